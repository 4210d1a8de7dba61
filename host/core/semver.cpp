/*
 * Parses semantic-version text into a SemVer and orders two of them by precedence. parse_version
 * reads the text from the right: build metadata after the first '+', then pre-release identifiers
 * after the first '-' of what remains, then exactly three dot-separated numbers. Because the '+'
 * part is cut off first, a '-' inside build metadata never starts a pre-release. The anonymous
 * helpers check characters, read numbers with an overflow check and split on a separator. compare
 * relies on parse_version having rejected leading zeros, because compare_identifiers ranks numeric
 * identifiers by length before their text.
 */
#include "core/semver.hpp"

#include <algorithm>
#include <limits>

namespace mirel {

namespace {

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool identifier_chars(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

std::optional<std::uint64_t> number(std::string_view s) {
  // Rejects the empty string and a leading zero such as "01"; "0" on its own passes.
  if (!all_digits(s) || (s.size() > 1 && s.front() == '0')) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : s) {
    const unsigned digit = static_cast<unsigned>(c - '0');
    // Stops before value * 10 + digit would pass the uint64 maximum: 18446744073709551615 is read,
    // while 18446744073709551616 gives nullopt.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// Always yields at least one part: "" gives one empty part and "a..b" gives "a", "", "b". This
// lets callers catch empty identifiers through identifier_chars.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  for (;;) {
    auto at = s.find(sep);
    parts.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return parts;
    s.remove_prefix(at + 1);
  }
}

int compare_identifiers(const std::string& a, const std::string& b) {
  const bool a_num = all_digits(a), b_num = all_digits(b);
  if (a_num && b_num) {
    // Without leading zeros, a shorter digit string is the smaller number, so "9" comes before
    // "10".
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;  // no leading zeros
    return a.compare(b);
  }
  // A numeric identifier ranks below an alphanumeric one.
  if (a_num != b_num) return a_num ? -1 : 1;
  return a.compare(b);
}

}  // namespace

std::optional<SemVer> parse_version(std::string_view text) {
  SemVer v;
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    auto build = text.substr(plus + 1);
    for (auto part : split(build, '.'))
      if (!identifier_chars(part)) return std::nullopt;
    v.build = std::string(build);
    text = text.substr(0, plus);
  }
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    for (auto part : split(text.substr(dash + 1), '.')) {
      // A numeric identifier must also read as a number, which rejects leading zeros and values
      // beyond uint64.
      if (!identifier_chars(part) || (all_digits(part) && !number(part))) return std::nullopt;
      v.pre_release.emplace_back(part);
    }
    text = text.substr(0, dash);
  }
  auto core = split(text, '.');
  if (core.size() != 3) return std::nullopt;
  auto major = number(core[0]), minor = number(core[1]), patch = number(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}

int compare(const SemVer& a, const SemVer& b) {
  if (a.major != b.major) return a.major < b.major ? -1 : 1;
  if (a.minor != b.minor) return a.minor < b.minor ? -1 : 1;
  if (a.patch != b.patch) return a.patch < b.patch ? -1 : 1;
  // When the numbers are equal, a version without a pre-release comes after one with it, so
  // 1.0.0-rc.1 precedes 1.0.0.
  if (a.pre_release.empty() != b.pre_release.empty()) return a.pre_release.empty() ? 1 : -1;
  const std::size_t shared = std::min(a.pre_release.size(), b.pre_release.size());
  for (std::size_t i = 0; i < shared; ++i)
    if (int c = compare_identifiers(a.pre_release[i], b.pre_release[i]); c != 0) return c < 0 ? -1 : 1;
  // When all shared identifiers are equal, the shorter list comes first, so 1.0.0-alpha precedes
  // 1.0.0-alpha.1.
  if (a.pre_release.size() != b.pre_release.size()) return a.pre_release.size() < b.pre_release.size() ? -1 : 1;
  return 0;
}

}  // namespace mirel
