#pragma once
// The wire form shared by the web view's bridge and the stdio transport:
// request {"id":…, "cmd":"…", "args":{…}} and answer {"id":…,"ok":…} or {"id":…,"error":"…"}.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/dispatcher.hpp"

namespace mirel {

struct Request {
  nlohmann::json id;  // echoed back as given; null when absent
  std::string cmd;
  nlohmann::json args;  // object or null
  std::string token;    // bridge messages carry the page's token
};

// Throws CommandError for text that is not a well-formed request. `id` is filled in as
// soon as it could be read, so that even a refusal can be matched to its request.
Request parse_request(std::string_view text, nlohmann::json* id_out = nullptr);

std::string encode_answer(const nlohmann::json& id, const Outcome& outcome);

// JSON text of a value; invalid UTF-8 is replaced rather than thrown on.
std::string to_json_text(const nlohmann::json& value);

}  // namespace mirel
