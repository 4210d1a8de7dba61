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

namespace fs = std::filesystem;

namespace {

// True when `name` is spelled exactly so among the entries of `dir`. On a
// case-insensitive file system a lookup of "A.md" finds "a.md", but the listing shows
// only the spelling that is stored.
bool listed_exactly(const fs::path& dir, std::string_view name) {
  DIR* raw = ::opendir(dir.empty() ? "." : dir.c_str());
  if (raw == nullptr) return true;  // cannot tell: treat as a separate entry, i.e. refuse
  std::unique_ptr<DIR, int (*)(DIR*)> guard(raw, ::closedir);
  while (const dirent* ent = ::readdir(raw)) {
    if (name == ent->d_name) return true;
  }
  return false;
}

// `from` and `to` reach one inode and `to` is not stored under its own name: the
// rename only changes the spelling of one entry.
bool is_spelling_of_same_entry(const fs::path& from, const fs::path& to) {
  struct stat a {}, b {};
  if (::lstat(from.c_str(), &a) != 0 || ::lstat(to.c_str(), &b) != 0) return false;
  if (a.st_dev != b.st_dev || a.st_ino != b.st_ino) return false;
  return !listed_exactly(to.parent_path(), to.filename().string());
}

void sync_folders(const fs::path& from, const fs::path& to, const std::string& what) {
  sync_directory(to.parent_path(), what);
  if (from.parent_path() != to.parent_path()) sync_directory(from.parent_path(), what);
}

}  // namespace

namespace detail {

int rename_by_link(const fs::path& from, const fs::path& to) {
  // linkat without AT_SYMLINK_FOLLOW links a symbolic link itself, as rename would move it.
  if (::linkat(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), 0) != 0) return errno;
  if (::unlink(from.c_str()) != 0) {
    const int error = errno;
    ::unlink(to.c_str());
    return error;
  }
  return 0;
}

}  // namespace detail

void rename_no_replace_durably(const fs::path& from, const fs::path& to, const std::string& what) {
  if (from == to) {
    // Renaming an entry to its own name changes nothing; it must still exist.
    struct stat st {};
    if (::lstat(from.c_str(), &st) != 0) throw_os_error(what, errno);
    return;
  }
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return sync_folders(from, to, what);
  }
  int error = errno;
  if (error == EEXIST && is_spelling_of_same_entry(from, to)) {
    if (::rename(from.c_str(), to.c_str()) != 0) throw_os_error(what, errno);
    return sync_folders(from, to, what);
  }
  if (error == EINVAL || error == ENOSYS) {
    struct stat st {};
    if (::lstat(from.c_str(), &st) != 0) throw_os_error(what, errno);
    // A folder cannot be hard-linked, and checking first then renaming could replace
    // one that appears in between: refuse rather than risk it.
    if (S_ISDIR(st.st_mode)) throw_os_error(what, error);
    error = detail::rename_by_link(from, to);
    if (error == 0) return sync_folders(from, to, what);
  }
  throw_os_error(what, error);
}

}  // namespace mirel
