#include "core/folder_commands.hpp"

#include "core/config.hpp"
#include "core/utf8.hpp"

namespace mirel {

std::optional<std::string> FolderCommands::pick_folder() {
  registry_.close_adoption();
  auto chosen = platform_.choose_folder(config::kFolderChooserTitle);
  if (!chosen) return std::nullopt;
  if (!is_valid_utf8(*chosen)) throw CommandError("The folder path is not valid UTF-8: " + *chosen);
  scope_.grant(*chosen);
  registry_.add(*chosen);
  return chosen;
}

void FolderCommands::allow_directory(const std::string& path) {
  registry_.close_adoption();
  if (!registry_.contains(path)) throw CommandError("Not a folder that was opened in Mirel: " + path);
  scope_.grant(path);
}

bool FolderCommands::adopt_folders(const std::vector<std::string>& paths) {
  if (!registry_.close_adoption()) return false;
  registry_.add_all(paths);
  return true;
}

void FolderCommands::forget_folder(const std::string& path) {
  registry_.close_adoption();
  registry_.forget(path);
}

}  // namespace mirel
