#pragma once
// The application's own folders, following the XDG base-directory rules.
#include <filesystem>

namespace mirel {

// $XDG_CONFIG_HOME/com.mirel.app (default ~/.config/com.mirel.app). Throws
// CommandError when no home folder can be found.
std::filesystem::path config_dir();
// $XDG_DATA_HOME/com.mirel.app (default ~/.local/share/com.mirel.app): web-view storage.
std::filesystem::path data_dir();
// $XDG_CACHE_HOME/com.mirel.app (default ~/.cache/com.mirel.app).
std::filesystem::path cache_dir();

}  // namespace mirel
