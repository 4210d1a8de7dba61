#pragma once
// The four folder commands: the only way a user folder enters the file-system scope.
#include <optional>
#include <string>
#include <vector>

#include "core/fs_scope.hpp"
#include "core/granted_folders.hpp"
#include "core/host_platform.hpp"

namespace mirel {

class FolderCommands {
 public:
  FolderCommands(GrantedFolders& registry, FsScope& scope, HostPlatform& platform)
      : registry_(registry), scope_(scope), platform_(platform) {}

  // Shows the chooser (blocking; call from a pool thread); nullopt when cancelled.
  std::optional<std::string> pick_folder();
  // Grants again, in this run, a folder recorded in an earlier one.
  void allow_directory(const std::string& path);
  // Takes over folders remembered by the interface, once, as the run's first command.
  bool adopt_folders(const std::vector<std::string>& paths);
  void forget_folder(const std::string& path);

 private:
  GrantedFolders& registry_;
  FsScope& scope_;
  HostPlatform& platform_;
};

}  // namespace mirel
