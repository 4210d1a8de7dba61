#include "core/fs_scope.hpp"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <system_error>

#include "core/command_error.hpp"
#include "core/os_error.hpp"

namespace mirel {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void refuse(const std::string& path) {
  throw CommandError("forbidden path: " + path + " is outside the folders opened in Mirel");
}

}  // namespace

void FsScope::grant(const std::string& path) {
  std::error_code ec;
  if (path.empty() || path.find('\0') != std::string::npos || !fs::is_directory(path, ec)) {
    throw CommandError("Not a directory: " + path);
  }
  fs::path root = fs::canonical(path, ec);
  if (ec) throw CommandError("Not a directory: " + path);

  std::unique_lock lock(mutex_);
  if (std::find(roots_.begin(), roots_.end(), root) != roots_.end()) return;
  // Held for the whole run: the walk enters the folder through this descriptor, so the
  // scope stays the folder granted even if its path is taken over later.
  const int fd = ::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw CommandError("Not a directory: " + path);
  root_fds_.push_back(make_beneath_root(root, fd));
  roots_.push_back(std::move(root));
}

FsScope::~FsScope() {
  for (const auto& root : root_fds_) ::close(root.fd);
}

static void check_path_length(const std::string& path) {
  // The system's own limit: a longer path could not be passed to any call, and walking
  // it would only cost time.
  if (path.size() >= PATH_MAX) {
    throw_os_error("path of " + std::to_string(path.size()) + " bytes is longer than the system allows", ENAMETOOLONG);
  }
}

Located FsScope::locate(const std::string& path, LastLink last) const {
  // A NUL would silently cut the path short at the system call.
  if (path.empty() || path.find('\0') != std::string::npos) refuse(path);
  check_path_length(path);
  fs::path normal = fs::path(path).lexically_normal();
  if (!normal.is_absolute()) refuse(path);
  const bool dir_only = !normal.has_filename() && normal != normal.root_path();
  if (dir_only) normal = normal.parent_path();

  std::optional<Located> found;
  {
    // Held through the walk, which reads the roots; a grant waits for that short while.
    std::shared_lock lock(mutex_);
    found = locate_beneath(root_fds_, normal, dir_only ? LastLink::follow : last, dir_only);
  }
  if (!found) refuse(path);
  return std::move(*found);
}

fs::path FsScope::resolve(const std::string& path) const { return locate(path, LastLink::follow).path; }

std::vector<fs::path> FsScope::granted() const {
  std::shared_lock lock(mutex_);
  return roots_;
}

}  // namespace mirel
