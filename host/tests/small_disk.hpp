#pragma once
// A disk that fills up, for tests of what the file operations leave behind when it does.
//
// Where the machine lets a test mount, it is a small tmpfs mounted in a private mount
// namespace of a forked child: the mount goes away with the child, whatever the test
// does. Where mounting is refused, it is a plain folder and the file-size limit
// (RLIMIT_FSIZE) in the child: a write past the limit fails with EFBIG as a write past
// a full disk fails with ENOSPC. The test body runs in the child; what it finds on the
// disk comes back as text, since the tmpfs is gone once the child exits.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "child_process.hpp"

namespace mirel::testing {

enum class DiskKind { tmpfs, file_size_limit };

inline const char* name_of(DiskKind kind) { return kind == DiskKind::tmpfs ? "tmpfs" : "file-size limit"; }

class SmallDisk {
 public:
  static constexpr const char* kFiller = ".filler";

  SmallDisk(DiskKind kind, std::filesystem::path root) : kind_(kind), root_(std::move(root)) {}

  DiskKind kind() const { return kind_; }
  const std::filesystem::path& root() const { return root_; }

  // Leaves about `room` bytes for new data: a write that needs more fails with ENOSPC on the
  // tmpfs (a filler file takes the rest), EFBIG under the limit (no file may grow past
  // `room` bytes from now on; set files up before this).
  void fill(std::size_t room) {
    if (kind_ == DiskKind::file_size_limit) {
      std::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{room, room};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) throw std::runtime_error("setrlimit failed");
      return;
    }
    const int fd = ::open((root_ / kFiller).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("no filler file");
    // The last write comes back short, the next one with ENOSPC: the disk is full.
    const std::string chunk(64 * 1024, 'f');
    for (;;) {
      const ssize_t n = ::write(fd, chunk.data(), chunk.size());
      if (n > 0 || (n < 0 && errno == EINTR)) continue;
      break;
    }
    const off_t size = ::lseek(fd, 0, SEEK_END);
    const off_t page = 4096;
    const off_t keep = std::max<off_t>(0, size - static_cast<off_t>((room + page - 1) / page * page));
    const int rc = ::ftruncate(fd, keep);
    ::close(fd);
    if (rc != 0) throw std::runtime_error("could not make room");
  }

  // Uses up every inode (tmpfs only: a plain folder has no such limit).
  bool use_up_inodes() {
    if (kind_ != DiskKind::tmpfs) return false;
    const auto dir = root_ / ".inodes";
    std::filesystem::create_directory(dir);
    for (int i = 0;; ++i) {
      const int fd = ::open((dir / std::to_string(i)).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (fd < 0) return errno == ENOSPC;
      ::close(fd);
    }
  }

  // Remounts the tmpfs read-only (tmpfs only).
  bool make_read_only() {
    if (kind_ != DiskKind::tmpfs) return false;
    return ::mount(nullptr, root_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }

 private:
  DiskKind kind_;
  std::filesystem::path root_;
};

// The names below `dir`, relative, sorted, joined with ", "; "-" for an empty folder.
inline std::string listing(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(dir, ec); !ec && it != std::filesystem::end(it);
       it.increment(ec)) {
    names.push_back(std::filesystem::relative(it->path(), dir).string());
  }
  std::sort(names.begin(), names.end());
  std::string out;
  for (const auto& name : names) out += (out.empty() ? "" : ", ") + name;
  return out.empty() ? "-" : out;
}

namespace detail {

// In the calling (forked) process: a private mount namespace and a tmpfs at `where`.
inline bool mount_private_tmpfs(const std::filesystem::path& where, std::size_t bytes, std::size_t inodes) {
  if (::unshare(CLONE_NEWNS) != 0) return false;
  // Nothing mounted from here on may reach the namespace the tests started in.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  const std::string options = "size=" + std::to_string(bytes) + ",nr_inodes=" + std::to_string(inodes) + ",mode=0755";
  return ::mount("tmpfs", where.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
}

}  // namespace detail

// Whether a child can mount a tmpfs here (asked once; MIREL_TEST_NO_TMPFS=1 says no, to
// run the file-size-limit way on purpose).
inline DiskKind small_disk_kind() {
  static const DiskKind kind = [] {
    const char* forced = std::getenv("MIREL_TEST_NO_TMPFS");
    if (forced != nullptr && std::string(forced) == "1") return DiskKind::file_size_limit;
    const auto probe = std::filesystem::temp_directory_path() / ("mirel-tmpfs-probe-" + std::to_string(::getpid()));
    std::filesystem::create_directories(probe);
    const std::string answer =
        in_child([&] { return detail::mount_private_tmpfs(probe, 64 * 1024, 16) ? "mounted" : "refused"; });
    std::error_code ec;
    std::filesystem::remove(probe, ec);
    return answer == "mounted" ? DiskKind::tmpfs : DiskKind::file_size_limit;
  }();
  return kind;
}

// Runs `body` in a forked child on a disk of `bytes` bytes and `inodes` inodes at `where`
// (an empty folder). Returns what the body returns, or what went wrong setting up.
inline std::string on_small_disk(const std::filesystem::path& where, std::size_t bytes, std::size_t inodes,
                                 const std::function<std::string(SmallDisk&)>& body) {
  const DiskKind kind = small_disk_kind();
  return in_child([&]() -> std::string {
    if (kind == DiskKind::tmpfs && !detail::mount_private_tmpfs(where, bytes, inodes)) return "<mount failed>";
    SmallDisk disk(kind, where);
    return body(disk);
  });
}

}  // namespace mirel::testing
