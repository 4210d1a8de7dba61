#pragma once
// The wire form shared by the web view's bridge and the stdio transport:
// request {"id":…, "cmd":"…", "args":{…}} and answer {"id":…,"ok":…} or {"id":…,"error":"…"}.
// A request is checked on its raw text before it becomes a JSON value: a NUL byte and
// nesting deeper than kMaxRequestDepth are refused, so nothing copies or serialises a
// value deep enough to exhaust the stack. The id is echoed as the very text that was
// sent, so an integer beyond 64 bits comes back unchanged.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/dispatcher.hpp"

namespace mirel {

// Brackets deep, counting the request's own object as 1.
inline constexpr std::size_t kMaxRequestDepth = 64;

struct Request {
  std::string id = "null";  // the id's JSON text as sent; "null" when absent or unreadable
  std::string cmd;
  nlohmann::json args;  // object or null
  std::string token;    // bridge messages carry the page's token
};

// Throws CommandError for text that is not a well-formed request. `id_out` receives the
// id's text as soon as it could be read, so that even a refusal can be matched to its
// request.
Request parse_request(std::string_view text, std::string* id_out = nullptr);

// `id` is JSON text (as Request::id holds it).
std::string encode_answer(std::string_view id, const Outcome& outcome);

// JSON text of a value; invalid UTF-8 is replaced rather than thrown on.
std::string to_json_text(const nlohmann::json& value);

}  // namespace mirel
