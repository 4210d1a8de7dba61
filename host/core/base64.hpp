#pragma once
// Standard base64 (RFC 4648 alphabet, with padding): how file bytes cross the JSON
// protocol, which carries only text.
#include <optional>
#include <string>
#include <string_view>

namespace mirel {

std::string base64_encode(std::string_view bytes);

// nullopt for anything that is not canonical padded base64 (wrong alphabet, missing
// padding, stray characters or whitespace).
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace mirel
