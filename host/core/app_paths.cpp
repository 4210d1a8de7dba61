/*
 * Resolves the per-user config, data and cache folders. Each one uses its XDG variable when that
 * variable holds an absolute path; otherwise it uses the home folder plus a fixed fallback. The
 * identifier from config is then appended to the result.
 */
#include "core/app_paths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "core/command_error.hpp"
#include "core/config.hpp"

namespace mirel {

namespace {

std::filesystem::path home_dir() {
  // HOME is tried before the password database. Either one counts only if it starts with '/', so
  // an empty or relative value falls through to the next source.
  if (const char* home = std::getenv("HOME"); home && *home == '/') return home;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir == '/') return pw->pw_dir;
  throw CommandError("the home folder could not be determined");
}

// The variable is used only when it holds an absolute path, as the XDG rules require.
std::filesystem::path base_dir(const char* variable, const char* fallback) {
  if (const char* value = std::getenv(variable); value && *value == '/') return value;
  return home_dir() / fallback;
}

}  // namespace

std::filesystem::path config_dir() { return base_dir("XDG_CONFIG_HOME", ".config") / config::kIdentifier; }
std::filesystem::path data_dir() { return base_dir("XDG_DATA_HOME", ".local/share") / config::kIdentifier; }
std::filesystem::path cache_dir() { return base_dir("XDG_CACHE_HOME", ".cache") / config::kIdentifier; }

}  // namespace mirel
