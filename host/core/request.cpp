#include "core/request.hpp"

namespace mirel {

using nlohmann::json;

Request parse_request(std::string_view text, json* id_out) {
  if (text.size() > kMaxRequestBytes)
    throw CommandError("request too large: " + std::to_string(text.size()) + " bytes (at most " +
                       std::to_string(kMaxRequestBytes) + ")");
  json message = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (message.is_discarded()) throw CommandError("malformed request: not JSON");
  if (!message.is_object()) throw CommandError("malformed request: expected a JSON object");

  Request request;
  if (auto id = message.find("id"); id != message.end()) request.id = *id;
  if (id_out) *id_out = request.id;
  auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string()) throw CommandError("malformed request: `cmd` must be a string");
  request.cmd = cmd->get<std::string>();
  if (auto args = message.find("args"); args != message.end()) request.args = std::move(*args);
  if (!request.args.is_object() && !request.args.is_null())
    throw CommandError("malformed request: `args` must be an object");
  if (auto token = message.find("token"); token != message.end() && token->is_string())
    request.token = token->get<std::string>();
  return request;
}

std::string to_json_text(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string encode_answer(const json& id, const Outcome& outcome) {
  // Written by hand to keep "id" first, as readers of the stream expect to see it.
  return "{\"id\":" + to_json_text(id) + (outcome.ok ? ",\"ok\":" + to_json_text(outcome.value)
                                                     : ",\"error\":" + to_json_text(outcome.error)) + "}";
}

}  // namespace mirel
