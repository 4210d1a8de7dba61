#include "core/folder_commands.hpp"

#include "core/config.hpp"
#include "core/utf8.hpp"

namespace mirel {

std::optional<std::string> FolderCommands::pick_folder() {
  registry_.close_adoption();
  auto chosen = platform_.choose_folder(config::kFolderChooserTitle);
  if (!chosen) return std::nullopt;
  if (!is_valid_utf8(*chosen)) throw CommandError("The folder path is not valid UTF-8: " + *chosen);
  // The folder becomes reachable only once the record holds it, so a failed answer
  // leaves it out of both. The check first refuses a non-folder before anything is
  // written; the grant itself repeats it, and a folder gone in between is taken out of
  // the record again.
  FsScope().grant(*chosen);
  registry_.add(*chosen, [&] { scope_.grant(*chosen); });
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
