#include "core/beneath.hpp"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace mirel {

namespace fs = std::filesystem;

namespace {

// Same bound as the kernel's: more links than this on one walk means a cycle.
constexpr int kMaxLinks = 40;
constexpr int kStepFlags = O_PATH | O_NOFOLLOW | O_CLOEXEC;
// Descriptors kept open for the deepest folders walked; shallower ones are opened again,
// from the nearest one still open, only if a link climbs back up to them. This keeps a
// deep path from taking a descriptor per component.
constexpr size_t kOpenLevels = 32;

std::optional<std::string> read_link_at(int fd) {
  std::string target(256, '\0');
  for (;;) {
    // An O_PATH descriptor of the link itself with an empty name reads that link.
    ssize_t n = ::readlinkat(fd, "", target.data(), target.size());
    if (n < 0) return std::nullopt;
    if (static_cast<size_t>(n) < target.size()) {
      target.resize(static_cast<size_t>(n));
      return target;
    }
    if (target.size() >= PATH_MAX * 4) return std::nullopt;
    target.resize(target.size() * 2);
  }
}

std::vector<std::string> components_of(const fs::path& p) {
  std::vector<std::string> parts;
  for (const auto& part : p.relative_path()) parts.push_back(part.string());
  return parts;
}

class Walk {
 public:
  Walk(const std::vector<BeneathRoot>& roots, LastLink last) : roots_(roots), last_(last) {}

  std::optional<Located> run(const fs::path& normal, bool dir_only) {
    const std::vector<std::string> parts = components_of(normal);
    start(parts);
    for (size_t i = parts.size(); i-- > depth();) pending_.push_back(parts[i]);
    while (!pending_.empty()) {
      std::string part = std::move(pending_.back());
      pending_.pop_back();
      if (!step(std::move(part))) return std::nullopt;
    }
    return finish(dir_only);
  }

 private:
  struct Level {
    std::string name;
    UniqueFd fd;          // -1: not opened yet (above the starting root) or missing
    bool missing = false;
    int root = -1;  // index of the granted folder this level is, or -1
    bool is_directory = false;
  };

  size_t depth() const { return levels_.size() - 1; }

  // Index of the root spelled exactly by levels 1..depth(), or -1.
  int root_here() const {
    for (size_t r = 0; r < roots_.size(); ++r) {
      const auto& rp = roots_[r].parts;
      if (rp.size() != depth()) continue;
      bool same = true;
      for (size_t k = rp.size(); k-- > 0 && same;) same = rp[k] == levels_[k + 1].name;
      if (same) return static_cast<int>(r);
    }
    return -1;
  }

  void push(std::string name, UniqueFd fd, bool missing, bool is_directory) {
    levels_.push_back(Level{std::move(name), std::move(fd), missing, -1, is_directory});
    if (levels_.size() > kOpenLevels) levels_[levels_.size() - 1 - kOpenLevels].fd = UniqueFd();
    if (missing) return;
    if (int r = root_here(); r >= 0) {
      // Enter a granted folder through its own descriptor, never through whatever its
      // name leads to now.
      levels_.back().fd = UniqueFd(::fcntl(roots_[r].fd, F_DUPFD_CLOEXEC, 0));
      levels_.back().root = r;
      levels_.back().is_directory = true;
    }
  }

  // Starts at the deepest root the path lies in lexically, or at "/".
  void start(const std::vector<std::string>& parts) {
    levels_.push_back(Level{"", UniqueFd(), false, -1, true});
    if (int r = root_here(); r >= 0) {  // "/" itself granted
      levels_[0].fd = UniqueFd(::fcntl(roots_[r].fd, F_DUPFD_CLOEXEC, 0));
      levels_[0].root = r;
    }
    int best = -1;
    for (size_t r = 0; r < roots_.size(); ++r) {
      const auto& rp = roots_[r].parts;
      if (rp.size() > parts.size() || (best >= 0 && rp.size() <= roots_[best].parts.size())) continue;
      bool prefix = true;
      for (size_t k = 0; k < rp.size() && prefix; ++k) prefix = rp[k] == parts[k];
      if (prefix) best = static_cast<int>(r);
    }
    if (best < 0) return;
    // Levels above the root are opened only if a link climbs up there; push() gives
    // the root, and any granted folder on the way, its own descriptor.
    for (const auto& name : roots_[best].parts) push(name, UniqueFd(), false, true);
  }

  // The descriptor of level i, opened on demand from the nearest level above it that is
  // open (always beneath the same granted folder, when there is one above it).
  int fd_of(size_t i) {
    if (levels_[i].missing) return -1;
    if (levels_[i].fd.get() >= 0) return levels_[i].fd.get();
    size_t j = i;
    while (j > 0 && levels_[j].fd.get() < 0 && levels_[j].root < 0) --j;
    if (levels_[j].fd.get() < 0) {
      levels_[j].fd = levels_[j].root >= 0 ? UniqueFd(::fcntl(roots_[levels_[j].root].fd, F_DUPFD_CLOEXEC, 0))
                                           : UniqueFd(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
      if (levels_[j].fd.get() < 0) return -1;
    }
    for (size_t k = j + 1; k <= i; ++k) {
      // Walked before as a folder, not a link: anything else there now fails the walk.
      levels_[k].fd = UniqueFd(::openat(levels_[k - 1].fd.get(), levels_[k].name.c_str(), kStepFlags | O_DIRECTORY));
      if (levels_[k].fd.get() < 0) return -1;
      if (k - 1 + kOpenLevels < i) levels_[k - 1].fd = UniqueFd();
    }
    return levels_[i].fd.get();
  }

  // False on a cycle or when a folder already walked through vanished.
  bool step(std::string part) {
    if (part.empty() || part == ".") return true;
    if (part == "..") {
      if (depth() > 0) levels_.pop_back();
      if (missing_ > 0) --missing_;
      return true;
    }
    if (missing_ > 0) {
      push(std::move(part), UniqueFd(), true, false);
      ++missing_;
      return true;
    }
    const bool last = pending_.empty();
    const int parent = fd_of(depth());
    if (parent < 0) return false;
    UniqueFd fd(::openat(parent, part.c_str(), kStepFlags));
    if (fd.get() < 0) {
      missing_error_ = errno;
      push(std::move(part), UniqueFd(), true, false);
      missing_ = 1;
      return true;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return false;
    if (!S_ISLNK(st.st_mode) || (last && last_ == LastLink::keep)) {
      push(std::move(part), std::move(fd), false, S_ISDIR(st.st_mode));
      return true;
    }
    if (++links_ > kMaxLinks) return false;
    std::optional<std::string> target = read_link_at(fd.get());
    if (!target || target->empty()) {
      missing_error_ = ENOENT;
      push(std::move(part), UniqueFd(), true, false);
      missing_ = 1;
      return true;
    }
    const fs::path target_path(*target);
    if (target_path.is_absolute()) levels_.resize(1);
    const std::vector<std::string> parts = components_of(target_path);
    for (size_t i = parts.size(); i-- > 0;) pending_.push_back(parts[i]);
    return true;
  }

  std::optional<Located> finish(bool dir_only) {
    Located result;
    result.dir_only = dir_only;
    std::string path;
    for (size_t i = 1; i < levels_.size(); ++i) path.append("/").append(levels_[i].name);
    result.path = path.empty() ? fs::path("/") : fs::path(std::move(path));

    Level& entry = levels_.back();
    if (entry.root < 0 && depth() == 0) return std::nullopt;
    if (entry.root >= 0) {
      result.dir = UniqueFd(::fcntl(roots_[entry.root].fd, F_DUPFD_CLOEXEC, 0));
      result.name = std::string(1, '.');
      result.is_root = true;
      return result;
    }
    bool inside = false;
    for (size_t i = 0; i + 1 < levels_.size() && !inside; ++i) inside = levels_[i].root >= 0;
    if (!inside) return std::nullopt;

    const size_t parent = depth() - 1;
    result.name = entry.name;
    if (levels_[parent].missing) {
      result.error = missing_error_;
      return result;
    }
    const int dir = fd_of(parent);
    if (dir < 0) return std::nullopt;
    result.dir = UniqueFd(::fcntl(dir, F_DUPFD_CLOEXEC, 0));
    if (result.dir.get() < 0) return std::nullopt;
    if (dir_only && !entry.missing && !entry.is_directory) result.error = ENOTDIR;
    return result;
  }

  const std::vector<BeneathRoot>& roots_;
  LastLink last_;
  std::vector<Level> levels_;  // levels_[0] is "/"
  std::vector<std::string> pending_;  // components still to walk, the next one last
  size_t missing_ = 0;  // how many of the deepest levels do not exist
  int missing_error_ = 0;
  int links_ = 0;
};

}  // namespace

BeneathRoot make_beneath_root(fs::path path, int fd) {
  std::vector<std::string> parts = components_of(path);
  return BeneathRoot{std::move(path), fd, std::move(parts)};
}

std::optional<Located> locate_beneath(const std::vector<BeneathRoot>& roots, const fs::path& normal, LastLink last,
                                      bool dir_only) {
  return Walk(roots, last).run(normal, dir_only);
}

}  // namespace mirel
