#pragma once
// Semantic versions (semver.org 2.0.0): MAJOR.MINOR.PATCH, an optional pre-release after
// "-" and optional build metadata after "+".
//
// Contract: parse_version accepts only well-formed text (no leading "v", no leading
// zeros in numbers, no empty identifiers) and answers nullopt otherwise. compare orders
// by precedence: numbers first, a pre-release before its release, pre-release
// identifiers one by one (numeric ones by value and before alphanumeric ones, a shorter
// list first when all shared ones are equal); build metadata never counts.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirel {

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre_release;
  std::string build;
};

std::optional<SemVer> parse_version(std::string_view text);

// Negative, zero or positive as `a` comes before, level with or after `b`.
int compare(const SemVer& a, const SemVer& b);

}  // namespace mirel
