/*
 * Stages, verifies and swaps in a downloaded executable, then clears up after it. The download
 * lives in an unnamed or immediately unlinked file, and both verify_download and
 * install_executable read it with pread from offset 0. install_executable writes a hidden 0600
 * copy beside the target while feeding the same bytes to the verifier. It then keeps a hard link
 * to the current executable under the .previous name and renames the copy over the target.
 * EntryGuard removes the staged copy or the new link if anything throws first.
 * finish_update_after_start removes that link and stale staged copies.
 */
#include "core/update_install.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "core/os_error.hpp"

namespace mirel {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kChunk = 1u << 20;
constexpr auto kAbandonedAfter = std::chrono::hours(1);

// Turns eight random bytes into 16 lowercase hex characters, so names chosen by concurrent
// installs are unlikely to collide.
std::string random_suffix() {
  unsigned char bytes[8];
  randombytes_buf(bytes, sizeof bytes);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

// The hidden name an install writes the new executable under, before its random part.
std::string staged_prefix(const std::string& executable_name) {
  // For an executable named mirel this gives ".mirel.update-", and finish_update_after_start
  // matches entries on the same prefix.
  std::string prefix(".");
  prefix.append(executable_name).append(".update-");
  return prefix;
}

// The size of the file behind `fd`, to prepare a verifier; 0 when unknown.
std::size_t size_of(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0;
}

// Feeds every byte of `fd` from its start to `each`.
template <class Each>
void read_all(int fd, const std::string& what, Each each) {
  std::vector<char> buffer(kChunk);
  // pread starts at byte 0 and leaves the descriptor's file position untouched, whatever was
  // written or read before.
  for (off_t offset = 0;;) {
    ssize_t n = ::pread(fd, buffer.data(), buffer.size(), offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw_os_error(what, errno);
    }
    // A return of 0 means end of file; a short read just moves the offset on.
    if (n == 0) return;
    each(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    offset += n;
  }
}

// Removes the entry it names unless released: cleans up after a failed install.
class EntryGuard {
 public:
  EntryGuard(int dirfd, std::string name) : dirfd_(dirfd), name_(std::move(name)) {}
  ~EntryGuard() {
    if (!name_.empty()) ::unlinkat(dirfd_, name_.c_str(), 0);
  }
  void release() { name_.clear(); }
  EntryGuard(const EntryGuard&) = delete;
  EntryGuard& operator=(const EntryGuard&) = delete;

 private:
  int dirfd_;
  std::string name_;
};

}  // namespace

UniqueFd open_private_download(const fs::path& dir) {
  UniqueFd fd(::open(dir.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600));
  if (fd.get() >= 0) return fd;
  // Only these errors mean the file system or kernel lacks O_TMPFILE; any other failure throws.
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
    throw_os_error("could not make room for the update in " + dir.string(), errno);
  const fs::path name = dir / (".mirel-download-" + random_suffix());
  // O_EXCL with O_NOFOLLOW refuses any entry that already exists under that name, including a
  // symlink.
  fd = UniqueFd(::open(name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (fd.get() < 0) throw_os_error("could not make room for the update in " + dir.string(), errno);
  ::unlink(name.c_str());
  return fd;
}

void verify_download(int fd, const minisign::PublicKey& key, const minisign::Signature& signature) {
  minisign::Verifier verifier(key, signature);
  verifier.expect_bytes(size_of(fd));
  read_all(fd, "could not read the downloaded update", [&](std::string_view chunk) { verifier.update(chunk); });
  verifier.finish();
}

fs::path previous_executable(const fs::path& target) { return fs::path(target.string() + ".previous"); }

void install_executable(int download_fd, const minisign::PublicKey& key, const minisign::Signature& signature,
                        const fs::path& target) {
  const std::string what = "could not install the update at " + target.string();
  const std::string name = target.filename().string();
  UniqueFd dir(::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) throw_os_error(what, errno);

  struct stat current {};
  // AT_SYMLINK_NOFOLLOW makes a symlinked target fail the regular-file check instead of being
  // followed.
  if (::fstatat(dir.get(), name.c_str(), &current, AT_SYMLINK_NOFOLLOW) != 0) throw_os_error(what, errno);
  if (!S_ISREG(current.st_mode)) throw CommandError(what + ": it is not a regular file");

  // Written under a hidden name and without execute permission until every byte checks out.
  const std::string staged = staged_prefix(name) + random_suffix();
  UniqueFd out(::openat(dir.get(), staged.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (out.get() < 0) throw_os_error(what, errno);
  // From here on, any throw removes the staged copy.
  EntryGuard staged_guard(dir.get(), staged);

  minisign::Verifier verifier(key, signature);
  verifier.expect_bytes(size_of(download_fd));
  // The verifier sees exactly the bytes written to the copy, read in one pass, so what is checked
  // is what gets installed.
  read_all(download_fd, "could not read the downloaded update", [&](std::string_view chunk) {
    verifier.update(chunk);
    while (!chunk.empty()) {
      ssize_t n = ::write(out.get(), chunk.data(), chunk.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        throw_os_error(what, errno);
      }
      chunk.remove_prefix(static_cast<std::size_t>(n));
    }
  });
  // Runs before fsync and fchmod, so a copy that fails verification is removed by the guard
  // without ever getting execute permission.
  verifier.finish();
  if (::fsync(out.get()) != 0) throw_os_error(what, errno);
  // Copies only the permission bits; the current file's setuid, setgid and sticky bits are not
  // carried over.
  if (::fchmod(out.get(), current.st_mode & 0777) != 0) throw_os_error(what, errno);
  // A second fsync makes the mode change durable as well.
  if (::fsync(out.get()) != 0) throw_os_error(what, errno);
  close_synced(out, what);

  // The executable that last started stays until the new one has started once.
  const std::string previous = previous_executable(target).filename().string();
  std::optional<EntryGuard> previous_guard;
  // The hard link keeps the current executable under the .previous name. EEXIST means an earlier
  // one is already kept; it stays as it is with no guard, so a failed rename never removes it.
  if (::linkat(dir.get(), name.c_str(), dir.get(), previous.c_str(), 0) == 0) previous_guard.emplace(dir.get(), previous);
  else if (errno != EEXIST) throw_os_error(what, errno);

  // renameat replaces the target in one step, so the name points at either the old or the new
  // executable.
  if (::renameat(dir.get(), staged.c_str(), dir.get(), name.c_str()) != 0) throw_os_error(what, errno);
  staged_guard.release();
  // After the rename, both entries belong to the installed state and must survive the guards.
  if (previous_guard) previous_guard->release();
  sync_directory_at(dir.get(), what);
}

void finish_update_after_start(const fs::path& target) {
  const fs::path previous = previous_executable(target);
  if (::unlink(previous.c_str()) != 0 && errno != ENOENT) throw_os_error("could not remove " + previous.string(), errno);

  // New files an install left behind when it was cut off (a crash, a power cut). A recent
  // one may belong to an install still running in another instance: it is left alone.
  const std::string prefix = staged_prefix(target.filename().string());
  // Anything staged more than an hour ago counts as abandoned.
  const auto cut_off = fs::file_time_type::clock::now() - kAbandonedAfter;
  std::error_code ec;
  // Errors are ignored in this loop: an unreadable folder or entry is just skipped.
  for (const auto& entry : fs::directory_iterator(target.parent_path(), ec)) {
    const std::string name = entry.path().filename().string();
    // rfind at position 0 acts as a starts-with test on the staged prefix.
    if (name.rfind(prefix, 0) != 0 || !entry.is_regular_file(ec)) continue;
    // last_write_time runs before !ec is read, so ec reflects that call, and a failed time read
    // skips the entry.
    if (entry.last_write_time(ec) < cut_off && !ec) fs::remove(entry.path(), ec);
  }
}

fs::path running_executable() {
  std::error_code ec;
  // On Linux, /proc/self/exe is a link to the running binary.
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) throw_os_error("could not find the running executable", ec.value());
  return self;
}

}  // namespace mirel
