/*
 * Tests `parse_version` and `compare` against semantic-versioning rules. It checks which strings
 * parse, and that precedence orders a fixed ascending list correctly in every pair.
 */
#include "core/semver.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mirel {
namespace {

TEST(SemVer, ReadsOnlyWellFormedVersions) {
  // The last good case is 2^64-1 and the last bad case is one more, so each numeric part must fit
  // in 64 unsigned bits.
  for (const char* good : {"0.4.21", "1.2.3-rc.1", "1.2.3+build.5", "1.0.0-alpha-1.0+x.y", "10.20.30",
                           "18446744073709551615.0.0"})
    EXPECT_TRUE(parse_version(good)) << good;
  // Leading zeros are refused in numeric parts and numeric pre-release identifiers, and so are
  // empty identifiers, non-ASCII text and surrounding space.
  for (const char* bad : {"", "1.2", "1.2.3.4", "v1.2.3", "01.2.3", "1.02.3", "1.2.3-", "1.2.3-01", "1.2.3-a..b",
                          "1.2.3+", "1.2.3-é", " 1.2.3", "1.2.x", "18446744073709551616.0.0"})
    EXPECT_FALSE(parse_version(bad)) << bad;
}

TEST(SemVer, OrdersByPrecedence) {
  // Each one comes strictly before the next.
  const std::vector<std::string> ascending = {
      "0.4.9",        "0.4.21",       "0.10.0",         "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta",
      "1.0.0-beta",   "1.0.0-beta.2", "1.0.0-beta.11",  "1.0.0-rc.1",  "1.0.0",         "1.0.1",
      "1.10.0",       "2.0.0"};
  // Compares all 14 entries with each other and themselves: 196 comparisons. Pairs like
  // 0.4.9/0.4.21 and beta.2/beta.11 need numeric, not textual, ordering.
  for (std::size_t i = 0; i < ascending.size(); ++i)
    for (std::size_t j = 0; j < ascending.size(); ++j) {
      const int expected = i < j ? -1 : i > j ? 1 : 0;
      // Expects exactly -1, 0 or 1, not merely the sign.
      EXPECT_EQ(compare(*parse_version(ascending[i]), *parse_version(ascending[j])), expected)
          << ascending[i] << " vs " << ascending[j];
    }
  EXPECT_EQ(compare(*parse_version("1.2.3+a"), *parse_version("1.2.3+b")), 0) << "build metadata never counts";
}

}  // namespace
}  // namespace mirel
