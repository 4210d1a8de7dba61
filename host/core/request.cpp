#include "core/request.hpp"

#include <algorithm>
#include <optional>

namespace mirel {

using nlohmann::json;

namespace {

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_json_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_json_space(text.back())) text.remove_suffix(1);
  return text;
}

// How deep brackets nest in `text`, strings skipped. One pass, no recursion.
std::size_t nesting_depth(std::string_view text) {
  std::size_t depth = 0, deepest = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

bool names_id(std::string_view quoted_key) {
  if (quoted_key == "\"id\"") return true;
  if (quoted_key.find('\\') == std::string_view::npos) return false;
  json key = json::parse(quoted_key, nullptr, /*allow_exceptions=*/false);  // "\u0069d" is "id" too
  return key.is_string() && key.get_ref<const std::string&>() == "id";
}

// The text of the top-level object's "id" member (the last one, as the parser keeps),
// found without building any value. The text need not be valid JSON; whatever is found
// in text that is not is never used but for a refusal.
std::optional<std::string_view> id_text(std::string_view text) {
  std::optional<std::string_view> id;
  std::size_t depth = 0, key_start = 0, value_start = std::string_view::npos;
  std::string_view key;
  bool in_string = false, escaped = false, expecting_key = true;
  const auto end_member = [&](std::size_t at) {
    if (!expecting_key && value_start != std::string_view::npos && names_id(key))
      id = trimmed(text.substr(value_start, at - value_start));
    expecting_key = true;
    value_start = std::string_view::npos;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') {
        in_string = false;
        if (depth == 1 && expecting_key) key = text.substr(key_start, i + 1 - key_start);
      }
      continue;
    }
    if (is_json_space(c)) continue;
    if (depth == 1 && !expecting_key && value_start == std::string_view::npos && c != ':') value_start = i;
    switch (c) {
      case '"':
        in_string = true;
        key_start = i;
        break;
      case '{':
      case '[':
        ++depth;
        break;
      case '}':
      case ']':
        if (depth == 1) {
          end_member(i);
          return id;
        }
        if (depth > 0) --depth;
        break;
      case ',':
        if (depth == 1) end_member(i);
        break;
      case ':':
        if (depth == 1) expecting_key = false;
        break;
      default:
        break;
    }
  }
  return id;
}

}  // namespace

Request parse_request(std::string_view text, std::string* id_out) {
  Request request;
  // A refused request is answered under its id when one can be told: text that is valid
  // JSON on its own, nested no deeper than a request may be.
  const auto id = id_text(text);
  const auto refuse = [&](const std::string& why, bool tell_id) {
    if (id && tell_id && !id->empty() && id->find('\0') == std::string_view::npos &&
        nesting_depth(*id) < kMaxRequestDepth && !json::parse(*id, nullptr, false).is_discarded())
      request.id = std::string(*id);
    if (id_out) *id_out = request.id;
    throw CommandError(why);
  };
  if (text.size() > kMaxRequestBytes)
    refuse("request too large: " + std::to_string(text.size()) + " bytes (at most " +
               std::to_string(kMaxRequestBytes) + ")",
           true);
  // The parser takes a NUL for the end of its input and would ignore what follows it.
  if (text.find('\0') != std::string_view::npos) refuse("malformed request: a NUL byte in the text", true);
  if (nesting_depth(text) > kMaxRequestDepth)
    refuse("malformed request: nested deeper than " + std::to_string(kMaxRequestDepth) + " levels", true);

  json message = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (message.is_discarded()) refuse("malformed request: not JSON", false);
  if (message.is_object() && id && message.contains("id")) request.id = std::string(*id);
  if (id_out) *id_out = request.id;
  if (!message.is_object()) throw CommandError("malformed request: expected a JSON object");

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

std::string encode_answer(std::string_view id, const Outcome& outcome) {
  // Written by hand to keep "id" first, as readers of the stream expect to see it.
  std::string answer = "{\"id\":";
  answer += id;
  answer += outcome.ok ? ",\"ok\":" + to_json_text(outcome.value) : ",\"error\":" + to_json_text(outcome.error);
  answer += '}';
  return answer;
}

}  // namespace mirel
