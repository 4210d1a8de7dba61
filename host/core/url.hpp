#pragma once
// Just enough URL parsing for the navigation guard and the scheme handler.
#include <optional>
#include <string>
#include <string_view>

namespace mirel {

struct Url {
  std::string scheme;  // lower case, without ':'
  std::string host;    // lower case, no port, no brackets; empty when absent
  std::optional<int> port;
  std::string path;    // as written, "" when absent; never includes query or fragment
  std::string query;   // without '?'
};

// Returns nullopt for text that is not an absolute URL.
std::optional<Url> parse_url(std::string_view text);

}  // namespace mirel
