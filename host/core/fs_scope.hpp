#pragma once
// The set of directories the interface may reach in this run. It starts empty and
// grows only through grant(); every file-system operation asks resolve() first.
#include <filesystem>
#include <shared_mutex>
#include <string>
#include <vector>

#include "core/beneath.hpp"

namespace mirel {

class FsScope {
 public:
  FsScope() = default;
  ~FsScope();
  FsScope(const FsScope&) = delete;
  FsScope& operator=(const FsScope&) = delete;

  // Admits `path` and everything below it. Throws CommandError("Not a directory: " + path)
  // unless it names an existing directory (symbolic links followed).
  void grant(const std::string& path);

  // Makes `path` absolute and normalised with symbolic links resolved (for a path
  // that does not exist yet, those of its parent) and returns it if it lies inside a
  // granted directory on a component boundary; throws CommandError otherwise. Only for
  // naming the entry: using the returned path again would race with the disk.
  std::filesystem::path resolve(const std::string& path) const;

  // The entry `path` names, found beneath a granted folder by descriptors (see
  // beneath.hpp): what every operation on the disk uses. Refuses like resolve(); a path
  // ending in a separator follows a link in its last component whatever `last` says.
  // A path of PATH_MAX bytes or more fails with "(os error 36)" before any walk.
  Located locate(const std::string& path, LastLink last) const;

  std::vector<std::filesystem::path> granted() const;

 private:
  mutable std::shared_mutex mutex_;
  std::vector<std::filesystem::path> roots_;  // canonical
  std::vector<BeneathRoot> root_fds_;         // the same folders, held open
};

}  // namespace mirel
