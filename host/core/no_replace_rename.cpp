#include "core/no_replace_rename.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string_view>

#include "core/durable_file.hpp"
#include "core/os_error.hpp"

namespace mirel {

namespace {

// True when `name` is spelled exactly so among the entries of the folder `dir`. On a
// case-insensitive file system a lookup of "A.md" finds "a.md", but the listing shows
// only the spelling that is stored.
bool listed_exactly(int dir, std::string_view name) {
  const int fd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* raw = fd < 0 ? nullptr : ::fdopendir(fd);
  if (raw == nullptr) {
    if (fd >= 0) ::close(fd);
    return true;  // cannot tell: treat as a separate entry, i.e. refuse
  }
  std::unique_ptr<DIR, int (*)(DIR*)> guard(raw, ::closedir);
  while (const dirent* ent = ::readdir(raw)) {
    if (name == ent->d_name) return true;
  }
  return false;
}

// The two names reach one inode and `to` is not stored under its own name: the rename
// only changes the spelling of one entry.
bool is_spelling_of_same_entry(int from_dir, const std::string& from, int to_dir, const std::string& to) {
  struct stat a {}, b {};
  if (::fstatat(from_dir, from.c_str(), &a, AT_SYMLINK_NOFOLLOW) != 0 ||
      ::fstatat(to_dir, to.c_str(), &b, AT_SYMLINK_NOFOLLOW) != 0) {
    return false;
  }
  if (a.st_dev != b.st_dev || a.st_ino != b.st_ino) return false;
  return !listed_exactly(to_dir, to);
}

}  // namespace

int rename_by_link_at(int from_dir, const std::string& from, int to_dir, const std::string& to) {
  // linkat without AT_SYMLINK_FOLLOW links a symbolic link itself, as rename would move it.
  if (::linkat(from_dir, from.c_str(), to_dir, to.c_str(), 0) != 0) return errno;
  if (::unlinkat(from_dir, from.c_str(), 0) != 0) {
    const int error = errno;
    ::unlinkat(to_dir, to.c_str(), 0);
    return error;
  }
  return 0;
}

void rename_no_replace_durably_at(int from_dir, const std::string& from, int to_dir, const std::string& to,
                                  const std::string& what) {
  if (from == to && same_folder(from_dir, to_dir)) {
    // Renaming an entry to its own name changes nothing; it must still exist.
    struct stat st {};
    if (::fstatat(from_dir, from.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) throw_os_error(what, errno);
    return;
  }
  if (::renameat2(from_dir, from.c_str(), to_dir, to.c_str(), RENAME_NOREPLACE) == 0) {
    return sync_directories_at(from_dir, to_dir, what);
  }
  int error = errno;
  if (error == EEXIST && is_spelling_of_same_entry(from_dir, from, to_dir, to)) {
    return rename_durably_at(from_dir, from, to_dir, to, what);
  }
  if (error == EINVAL || error == ENOSYS) {
    struct stat st {};
    if (::fstatat(from_dir, from.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) throw_os_error(what, errno);
    // A folder cannot be hard-linked, and checking first then renaming could replace
    // one that appears in between: refuse rather than risk it.
    if (S_ISDIR(st.st_mode)) throw_os_error(what, error);
    error = rename_by_link_at(from_dir, from, to_dir, to);
    if (error == 0) return sync_directories_at(from_dir, to_dir, what);
  }
  throw_os_error(what, error);
}

}  // namespace mirel
