/*
 * Tests `build_platform` and `read_manifest`. `read_manifest` takes manifest JSON text, the
 * running version and a platform name. It gives nothing unless the manifest's version takes
 * precedence over the running one; otherwise it gives the version, notes, date and that platform's
 * url and signature. Malformed manifests throw, and their messages start with fixed prefixes.
 */
#include "core/update_manifest.hpp"

#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <string>

#include "file_fixtures.hpp"

namespace mirel {
namespace {

using testing::error_of;

// Splices text unescaped, so `platforms` must already be JSON object text.
std::string manifest(const std::string& version, const std::string& platforms) {
  return R"({"version":")" + version + R"(","notes":"Fixes","pub_date":"2026-12-16T00:00:00Z","platforms":)" +
         platforms + "}";
}
const std::string kLinux = R"({"linux-x86_64":{"url":"https://example.org/mirel","signature":"sig"}})";

TEST(UpdateManifest, NamesThisBuildsPlatformAsOsDashArch) {
  utsname u{};
  ASSERT_EQ(uname(&u), 0);
  // Expects "linux-" plus uname's machine field, so this passes only on a Linux host.
  EXPECT_EQ(build_platform(), std::string("linux-") + u.machine);
}

TEST(UpdateManifest, OffersOnlyANewerVersionForThisPlatform) {
  // Unknown keys ("future", "size") are ignored, and only the named platform's entry is read.
  auto offer = read_manifest(
      R"({"version":"0.5.0","notes":"Fixes","pub_date":"2026-12-16T00:00:00Z","future":[1,2],
          "platforms":{"darwin-aarch64":{"url":"https://example.org/mac","signature":"mac"},
                       "linux-x86_64":{"url":"https://example.org/mirel","signature":"sig","size":5}}})",
      "0.4.21", "linux-x86_64");
  ASSERT_TRUE(offer);
  EXPECT_EQ(offer->version, "0.5.0");
  EXPECT_EQ(offer->notes, "Fixes");
  EXPECT_EQ(offer->pub_date, "2026-12-16T00:00:00Z");
  EXPECT_EQ(offer->url, "https://example.org/mirel");
  EXPECT_EQ(offer->signature, "sig");

  // Notes and pub_date are optional; missing notes read as empty text.
  const auto minimal = read_manifest(R"({"version":"0.4.22","platforms":)" + kLinux + "}", "0.4.21", "linux-x86_64");
  ASSERT_TRUE(minimal);
  EXPECT_EQ(minimal->notes, "");

  // Older, equal, or only a pre-release of the running version: no update.
  for (const char* version : {"0.4.20", "0.4.21", "0.4.21-rc.1", "0.4.21+rebuilt"})
    EXPECT_FALSE(read_manifest(manifest(version, kLinux), "0.4.21", "linux-x86_64")) << version;
  // Nothing is offered, so a missing platform does not matter then.
  EXPECT_FALSE(read_manifest(manifest("0.4.0", "{}"), "0.4.21", "linux-x86_64"));
}

// The cases use version 1.0.0, newer than 0.4.21, so the platform checks are reached; a non-text
// version reads as no version.
TEST(UpdateManifest, RefusesWhatCannotBeAnOffer) {
  const struct {
    const char* name;
    std::string body;
    std::string error_start;
  } cases[] = {
      {"not JSON", "<html>502</html>", "the update manifest is not JSON"},
      {"empty", "", "the update manifest is not JSON"},
      {"an array", "[]", "the update manifest is not a JSON object"},
      {"no version", R"({"platforms":{}})", "the update manifest names no version"},
      {"version not text", R"({"version":5})", "the update manifest names no version"},
      {"version not semantic", manifest("v1.0", kLinux), "the update manifest's version is not a semantic version"},
      {"no platforms", R"({"version":"1.0.0"})", "the update manifest has no build for linux-x86_64"},
      {"only other platforms", manifest("1.0.0", R"({"windows-x86_64":{"url":"https://x/","signature":"s"}})"),
       "the update manifest has no build for linux-x86_64"},
      {"no signature", manifest("1.0.0", R"({"linux-x86_64":{"url":"https://x/"}})"),
       "the update manifest's build for linux-x86_64 lacks its url or signature"},
      {"url not text", manifest("1.0.0", R"({"linux-x86_64":{"url":1,"signature":"s"}})"),
       "the update manifest's build for linux-x86_64 lacks its url or signature"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // rfind(prefix, 0) == 0 is a prefix test, so messages may carry detail after it. The second
    // call only prints the full message on failure.
    EXPECT_EQ(error_of([&] { read_manifest(c.body, "0.4.21", "linux-x86_64"); }).rfind(c.error_start, 0), 0u)
        << error_of([&] { read_manifest(c.body, "0.4.21", "linux-x86_64"); });
  }
}

}  // namespace
}  // namespace mirel
