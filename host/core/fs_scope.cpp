#include "core/fs_scope.hpp"

#include <limits.h>
#include <sys/stat.h>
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

// Same bound as the kernel's: more links than this on one walk means a cycle.
constexpr int kMaxLinks = 40;

[[noreturn]] void refuse(const std::string& path) {
  throw CommandError("forbidden path: " + path + " is outside the folders opened in Mirel");
}

std::optional<std::string> read_link(const fs::path& link) {
  std::string target(256, '\0');
  for (;;) {
    ssize_t n = ::readlink(link.c_str(), target.data(), target.size());
    if (n < 0) return std::nullopt;
    if (static_cast<size_t>(n) < target.size()) {
      target.resize(static_cast<size_t>(n));
      return target;
    }
    if (target.size() >= PATH_MAX * 4) return std::nullopt;
    target.resize(target.size() * 2);
  }
}

// Pushes the components of `p` so that the first one is popped next.
void push_components(std::vector<std::string>& pending, const fs::path& p) {
  std::vector<std::string> parts;
  for (const auto& part : p.relative_path()) parts.push_back(part.string());
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) pending.push_back(*it);
}

// Walks `absolute` one component at a time, replacing every symbolic link by its target,
// dangling ones included: a dangling link is where open(O_CREAT) would create the file,
// so it is the target that has to be checked. Components that do not exist are kept as
// written, but the walk goes on past them because a link target may climb back out
// ("missing/../link") into entries that do exist. Returns nullopt on a link cycle.
std::optional<fs::path> resolve_links(const fs::path& absolute) {
  std::vector<std::string> pending;
  push_components(pending, absolute);
  fs::path current = "/";
  int links = 0;
  while (!pending.empty()) {
    std::string part = std::move(pending.back());
    pending.pop_back();
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // `current` never contains a link, so its lexical parent is its real parent.
      current = current.parent_path();
      continue;
    }
    fs::path next = current / part;
    struct stat st {};
    if (::lstat(next.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      current = std::move(next);
      continue;
    }
    if (++links > kMaxLinks) return std::nullopt;
    std::optional<std::string> target = read_link(next);
    if (!target || target->empty()) {
      current = std::move(next);
      continue;
    }
    fs::path target_path(*target);
    if (target_path.is_absolute()) current = "/";
    push_components(pending, target_path);
  }
  return current;
}

bool is_within(const fs::path& path, const fs::path& root) {
  auto [root_end, path_pos] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  return root_end == root.end();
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
  if (std::find(roots_.begin(), roots_.end(), root) == roots_.end()) roots_.push_back(std::move(root));
}

static void check_path_length(const std::string& path) {
  // The system's own limit: a longer path could not be passed to any call, and walking
  // it would only cost time.
  if (path.size() >= PATH_MAX) {
    throw_os_error("path of " + std::to_string(path.size()) + " bytes is longer than the system allows", ENAMETOOLONG);
  }
}

fs::path FsScope::resolve(const std::string& path) const {
  // A NUL would silently cut the path short at the system call.
  if (path.empty() || path.find('\0') != std::string::npos) refuse(path);
  check_path_length(path);
  fs::path given(path);
  if (!given.is_absolute()) refuse(path);

  std::optional<fs::path> resolved = resolve_links(given.lexically_normal());
  if (!resolved) refuse(path);

  std::shared_lock lock(mutex_);
  for (const auto& root : roots_) {
    if (is_within(*resolved, root)) return *resolved;
  }
  refuse(path);
}

std::vector<fs::path> FsScope::granted() const {
  std::shared_lock lock(mutex_);
  return roots_;
}

}  // namespace mirel
