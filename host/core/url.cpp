#include "core/url.hpp"

#include <algorithm>
#include <cctype>

namespace mirel {
namespace {

char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

std::string to_lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), lower);
  return out;
}

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Web views drop surrounding blanks/controls and embedded tabs and line breaks before
// parsing; doing the same keeps our idea of the host in step with theirs.
std::string normalise(std::string_view text) {
  auto is_blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
  }
  return out;
}

// Deliberately narrow: anything outside plain ASCII host characters (percent escapes,
// spaces, non-ASCII) is rejected rather than decoded, so it can never be mistaken for an
// allowed host.
bool valid_reg_name(std::string_view host) {
  return std::all_of(host.begin(), host.end(), [](char c) {
    return is_alpha(c) || is_digit(c) || c == '-' || c == '.' || c == '_' || c == '~';
  });
}

bool valid_ipv6(std::string_view host) {
  return !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
  });
}

// Splits "userinfo@host:port" into `url`; false when the authority is malformed.
bool parse_authority(std::string_view authority, Url& url) {
  // The last '@' ends the userinfo, as browsers read it: "a@b@evil.com" is evil.com.
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);

  std::string_view host;
  std::string_view port;
  if (!authority.empty() && authority.front() == '[') {
    auto close = authority.find(']');
    if (close == std::string_view::npos) return false;
    host = authority.substr(1, close - 1);
    auto rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return false;
      port = rest.substr(1);
    }
    if (!valid_ipv6(host)) return false;
  } else {
    auto colon = authority.find(':');
    host = authority.substr(0, colon);
    if (colon != std::string_view::npos) port = authority.substr(colon + 1);
    if (!valid_reg_name(host)) return false;
  }

  if (!port.empty()) {
    if (port.size() > 5 || !std::all_of(port.begin(), port.end(), is_digit)) return false;
    int value = std::stoi(std::string(port));
    if (value > 65535) return false;
    url.port = value;
  }
  url.host = to_lower(host);
  return true;
}

}  // namespace

std::optional<Url> parse_url(std::string_view input) {
  const std::string text = normalise(input);
  std::string_view rest = text;

  auto colon = rest.find(':');
  if (colon == std::string_view::npos || colon == 0 || !is_alpha(rest.front())) return std::nullopt;
  std::string_view scheme = rest.substr(0, colon);
  if (!std::all_of(scheme.begin(), scheme.end(),
                   [](char c) { return is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.'; })) {
    return std::nullopt;
  }
  Url url;
  url.scheme = to_lower(scheme);
  rest.remove_prefix(colon + 1);

  // The fragment is never needed; the query follows the path.
  if (auto hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
  if (auto question = rest.find('?'); question != std::string_view::npos) {
    url.query = std::string(rest.substr(question + 1));
    rest = rest.substr(0, question);
  }

  if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    // A backslash ends the authority too: browsers treat it as '/' in http(s) URLs, so
    // "https://evil.com\@good.com" is evil.com to them and must be to us.
    auto end = rest.find_first_of("/\\");
    if (!parse_authority(rest.substr(0, end), url)) return std::nullopt;
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
  }
  url.path = std::string(rest);
  return url;
}

}  // namespace mirel
