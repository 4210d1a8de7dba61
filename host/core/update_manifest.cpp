/*
 * Reads a JSON update manifest and turns it into an offer for one platform, or into nothing when
 * its version is not newer than the running one. build_platform joins the compile-time OS and
 * architecture names into the key that read_manifest looks up under "platforms". read_manifest
 * checks in a fixed order: the JSON parses, the version is present and well formed, the version is
 * newer, and the platform entry exists. Every failure throws CommandError.
 */
#include "core/update_manifest.hpp"

#include <nlohmann/json.hpp>

#include "core/command_error.hpp"
#include "core/semver.hpp"

namespace mirel {

namespace {

#if defined(__linux__)
constexpr std::string_view kOs = "linux";
#elif defined(__APPLE__)
constexpr std::string_view kOs = "darwin";
#elif defined(_WIN32)
constexpr std::string_view kOs = "windows";
#else
#error "unknown operating system"
#endif

#if defined(__x86_64__) || defined(_M_X64)
constexpr std::string_view kArch = "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
constexpr std::string_view kArch = "aarch64";
#elif defined(__i386__) || defined(_M_IX86)
constexpr std::string_view kArch = "i686";
#elif defined(__arm__)
constexpr std::string_view kArch = "armv7";
#else
#error "unknown architecture"
#endif

std::string optional_text(const nlohmann::json& object, const char* name) {
  auto it = object.find(name);
  // A missing or non-text member gives empty text instead of an error.
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::string_view build_platform() {
  // Built once on the first call and kept static, so the returned view stays valid for the rest of
  // the program; Linux on x86_64 gives "linux-x86_64".
  static const std::string platform = std::string(kOs) + "-" + std::string(kArch);
  return platform;
}

std::optional<UpdateOffer> read_manifest(std::string_view body, std::string_view running_version,
                                         std::string_view platform) {
  nlohmann::json manifest;
  try {
    manifest = nlohmann::json::parse(body);
  } catch (const nlohmann::json::exception& e) {
    throw CommandError(std::string("the update manifest is not JSON: ") + e.what());
  }
  if (!manifest.is_object()) throw CommandError("the update manifest is not a JSON object");

  auto version_member = manifest.find("version");
  if (version_member == manifest.end() || !version_member->is_string())
    throw CommandError("the update manifest names no version");
  const std::string version = version_member->get<std::string>();
  auto offered = parse_version(version);
  if (!offered) throw CommandError("the update manifest's version is not a semantic version: " + version);
  auto running = parse_version(running_version);
  if (!running) throw CommandError("this build's version is not a semantic version: " + std::string(running_version));
  // The version test runs before the platform lookup, so a manifest that offers the running
  // version or an older one answers nullopt even when it has no entry for this platform.
  if (compare(*offered, *running) <= 0) return std::nullopt;

  // Built only when thrown, so both failed lookups below give the same message.
  const auto no_build = [&] { return CommandError("the update manifest has no build for " + std::string(platform)); };
  auto platforms = manifest.find("platforms");
  if (platforms == manifest.end() || !platforms->is_object()) throw no_build();
  auto entry = platforms->find(std::string(platform));
  if (entry == platforms->end() || !entry->is_object()) throw no_build();
  auto url = entry->find("url");
  auto signature = entry->find("signature");
  if (url == entry->end() || !url->is_string() || signature == entry->end() || !signature->is_string())
    throw CommandError("the update manifest's build for " + std::string(platform) + " lacks its url or signature");

  return UpdateOffer{version, optional_text(manifest, "notes"), optional_text(manifest, "pub_date"),
                     url->get<std::string>(), signature->get<std::string>()};
}

}  // namespace mirel
