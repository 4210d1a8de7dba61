#pragma once
// The set of directories the interface may reach in this run. It starts empty and
// grows only through grant(); every file-system operation asks resolve() first.
#include <filesystem>
#include <shared_mutex>
#include <string>
#include <vector>

namespace mirel {

class FsScope {
 public:
  // Admits `path` and everything below it. Throws CommandError("Not a directory: " + path)
  // unless it names an existing directory (symbolic links followed).
  void grant(const std::string& path);

  // Makes `path` absolute and normalised with symbolic links resolved (for a path
  // that does not exist yet, those of its parent) and returns it if it lies inside a
  // granted directory on a component boundary; throws CommandError otherwise.
  std::filesystem::path resolve(const std::string& path) const;

  std::vector<std::filesystem::path> granted() const;

 private:
  mutable std::shared_mutex mutex_;
  std::vector<std::filesystem::path> roots_;  // canonical
};

}  // namespace mirel
