#include "core/fs_operations.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "core/command_error.hpp"
#include "core/durable_file.hpp"
#include "core/file_time.hpp"
#include "core/no_replace_rename.hpp"
#include "core/os_error.hpp"
#include "core/utf8.hpp"

namespace mirel::fs_ops {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void refuse_root(const std::string& path) {
  throw CommandError("forbidden path: " + path + " is a folder opened in Mirel, not an entry inside it");
}

// The entry a path names, without following a symbolic link in its last component:
// removing, renaming or creating over a link acts on the link, never on what it points
// to. When the parent is not in the scope (the path is a granted folder itself, or a
// link from outside into it) the fully resolved entry is the only one the scope admits.
Located locate_entry(const FsScope& scope, const std::string& path) {
  try {
    return scope.locate(path, LastLink::keep);
  } catch (const CommandError&) {
    return scope.locate(path, LastLink::follow);
  }
}

// The entry for an operation that cannot work where it is unreachable.
Located locate_reachable(const FsScope& scope, const std::string& path, LastLink last, const std::string& what) {
  Located found = last == LastLink::keep ? locate_entry(scope, path) : scope.locate(path, last);
  if (found.error != 0) throw_os_error(what, found.error);
  return found;
}

// True when the link `link` leads to `folder` itself or to a folder that contains it.
bool leads_around(const fs::path& link, const fs::path& folder) {
  std::error_code ec;
  const fs::path target = fs::canonical(link, ec);
  if (ec) return false;
  auto [target_end, folder_pos] = std::mismatch(target.begin(), target.end(), folder.begin(), folder.end());
  return target_end == target.end();
}

}  // namespace

std::vector<DirEntry> read_dir(const FsScope& scope, const std::string& path) {
  const std::string what = "failed to read directory " + path;
  const Located found = locate_reachable(scope, path, LastLink::follow, what);
  const fs::path& resolved = found.path;

  UniqueFd fd(::openat(found.dir.get(), found.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) throw_os_error(what, errno);
  DIR* dir = ::fdopendir(fd.get());
  if (dir == nullptr) throw_os_error(what, errno);
  fd.release();
  std::unique_ptr<DIR, int (*)(DIR*)> guard(dir, ::closedir);

  std::vector<DirEntry> entries;
  for (;;) {
    errno = 0;
    const dirent* ent = ::readdir(dir);
    if (ent == nullptr) {
      if (errno != 0) throw_os_error(what, errno);
      break;
    }
    std::string_view name(ent->d_name);
    if (name == "." || name == "..") continue;
    // The JSON layer cannot carry such a name, and the interface could not address it.
    if (!is_valid_utf8(name)) continue;

    DirEntry entry;
    entry.name = std::string(name);
    unsigned char type = ent->d_type;
    if (type == DT_UNKNOWN) {
      struct stat st {};
      if (::fstatat(::dirfd(dir), ent->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone meanwhile
      type = S_ISLNK(st.st_mode) ? DT_LNK : S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
    }
    entry.is_symlink = type == DT_LNK;
    entry.is_directory = type == DT_DIR;
    entry.is_file = type == DT_REG;
    if (entry.is_symlink) {
      // A linked folder is a folder to the reader; whether its contents may be read is
      // the scope's decision when it is listed. A dangling link stays neither, and so
      // does a link back to this folder or one around it: whoever walks down into it
      // would never reach the bottom.
      struct stat target {};
      if (::fstatat(::dirfd(dir), ent->d_name, &target, 0) == 0) {
        entry.is_directory = S_ISDIR(target.st_mode) && !leads_around(resolved / entry.name, resolved);
        entry.is_file = S_ISREG(target.st_mode);
      }
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

namespace {

std::string read_bytes(const FsScope& scope, const std::string& path) {
  const std::string what = "failed to read " + path;
  const Located found = locate_reachable(scope, path, LastLink::follow, what);

  // The name found has no link left in it; O_NOFOLLOW catches one swapped in since.
  // O_NONBLOCK keeps a FIFO from hanging the open; it is refused just below.
  mirel::UniqueFd fd(::openat(found.dir.get(), found.name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (fd.get() < 0) throw_os_error(what, errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) throw_os_error(what, errno);
  if (S_ISDIR(st.st_mode)) throw_os_error(what, EISDIR);
  if (!S_ISREG(st.st_mode)) throw_os_error(what, EINVAL);

  std::string text;
  text.reserve(static_cast<size_t>(st.st_size));
  char buffer[64 * 1024];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw_os_error(what, errno);
    }
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  return text;
}

// Writes a file this call has just created; when that fails (a full disk, most likely)
// the file is removed again rather than left behind half written.
void fill_created(int dir, const char* name, UniqueFd& fd, std::string_view bytes, const std::string& what) {
  try {
    write_sync_close(fd, bytes, what);
  } catch (...) {
    ::unlinkat(dir, name, 0);
    throw;
  }
  sync_directory_at(dir, what);
}

// Creates `path` (O_EXCL: never an existing entry, a dangling link included), writes and
// flushes it and its folder.
void write_new(const FsScope& scope, const std::string& path, std::string_view bytes) {
  const std::string what = "failed to write " + path;
  const Located found = locate_reachable(scope, path, LastLink::keep, what);
  // What the system answers for creating a file named with a trailing separator.
  if (found.dir_only) throw_os_error(what, EISDIR);
  mirel::UniqueFd fd(
      ::openat(found.dir.get(), found.name.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_CREAT | O_EXCL, 0666));
  if (fd.get() < 0) throw_os_error(what, errno);
  fill_created(found.dir.get(), found.name.c_str(), fd, bytes, what);
}

void write_bytes(const FsScope& scope, const std::string& path, std::string_view bytes, Existing existing) {
  if (existing == Existing::refuse) return write_new(scope, path, bytes);
  const std::string what = "failed to write " + path;
  const Located found = locate_reachable(scope, path, LastLink::follow, what);
  if (found.dir_only) throw_os_error(what, EISDIR);
  const int dir = found.dir.get();
  const char* name = found.name.c_str();

  // Try exclusive creation first so that we know whether a new name appeared in the
  // folder, which then has to be synced as well.
  constexpr int kFlags = O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
  int raw = ::openat(dir, name, kFlags | O_CREAT | O_EXCL, 0666);
  if (raw >= 0) {
    mirel::UniqueFd fd(raw);
    return fill_created(dir, name, fd, bytes, what);
  }
  if (errno != EEXIST) throw_os_error(what, errno);
  // Not truncated on opening: the old contents stay until room for the new is reserved.
  mirel::UniqueFd fd(::openat(dir, name, kFlags));
  if (fd.get() < 0) throw_os_error(what, errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) throw_os_error(what, errno);
  if (!S_ISREG(st.st_mode)) throw_os_error(what, EINVAL);
  overwrite_and_sync(fd, bytes, what);
  close_synced(fd, what);
}

}  // namespace

std::string read_text_file(const FsScope& scope, const std::string& path) {
  std::string text = read_bytes(scope, path);
  // Handing back a lossy decoding would corrupt the file on the next save.
  if (!is_valid_utf8(text)) throw CommandError(path + " is not valid UTF-8 text");
  return text;
}

std::string read_file(const FsScope& scope, const std::string& path) { return read_bytes(scope, path); }

void write_text_file(const FsScope& scope, const std::string& path, const std::string& text, Existing existing) {
  write_bytes(scope, path, text, existing);
}

void write_file(const FsScope& scope, const std::string& path, const std::string& bytes, Existing existing) {
  write_bytes(scope, path, bytes, existing);
}

void mkdir(const FsScope& scope, const std::string& path) {
  const std::string what = "failed to create directory " + path;
  const Located found = locate_reachable(scope, path, LastLink::keep, what);
  if (::mkdirat(found.dir.get(), found.name.c_str(), 0777) != 0) throw_os_error(what, errno);
}

namespace {

// Removes the folder `name` in `dir` with everything in it, walking by descriptors: a
// link inside is removed itself, never followed, so nothing outside the folder is touched
// even if entries are swapped for links meanwhile.
void remove_tree_at(int dir, const std::string& name, const std::string& what) {
  UniqueFd fd(::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) {
    // No longer a folder (a link or a file took its place): remove that entry alone.
    if (errno == ENOTDIR || errno == ELOOP) {
      if (::unlinkat(dir, name.c_str(), 0) != 0 && errno != ENOENT) throw_os_error(what, errno);
      return;
    }
    throw_os_error(what, errno);
  }
  DIR* raw = ::fdopendir(fd.get());
  if (raw == nullptr) throw_os_error(what, errno);
  fd.release();
  std::unique_ptr<DIR, int (*)(DIR*)> folder(raw, ::closedir);
  std::vector<std::string> names;
  while (const dirent* ent = ::readdir(raw)) {
    std::string_view n(ent->d_name);
    if (n != "." && n != "..") names.emplace_back(n);
  }
  const int inner = ::dirfd(raw);
  for (const auto& child : names) {
    struct stat st {};
    if (::fstatat(inner, child.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;
      throw_os_error(what, errno);
    }
    if (S_ISDIR(st.st_mode)) {
      remove_tree_at(inner, child, what);
    } else if (::unlinkat(inner, child.c_str(), 0) != 0 && errno != ENOENT) {
      throw_os_error(what, errno);
    }
  }
  if (::unlinkat(dir, name.c_str(), AT_REMOVEDIR) != 0) throw_os_error(what, errno);
}

}  // namespace

void remove(const FsScope& scope, const std::string& path, bool recursive) {
  const std::string what = "failed to remove " + path;
  const Located found = locate_entry(scope, path);
  // Never what the interface means, and it would empty the user's whole folder.
  if (found.is_root) refuse_root(path);
  if (found.error != 0) throw_os_error(what, found.error);

  struct stat st {};
  if (::fstatat(found.dir.get(), found.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) throw_os_error(what, errno);
  // "link/" names the folder the link leads to: removing that would empty the folder
  // instead of dropping the link. Refused as rmdir(2) refuses it.
  if (const auto bare = path.find_last_not_of('/'); path.ends_with('/') && bare != std::string::npos) {
    const Located named = scope.locate(path.substr(0, bare + 1), LastLink::keep);
    struct stat own {};
    if (named.error == 0 && ::fstatat(named.dir.get(), named.name.c_str(), &own, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(own.st_mode)) {
      throw_os_error(what, ENOTDIR);
    }
  }
  if (recursive && S_ISDIR(st.st_mode)) return remove_tree_at(found.dir.get(), found.name, what);
  const int flags = S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0;
  if (::unlinkat(found.dir.get(), found.name.c_str(), flags) != 0) throw_os_error(what, errno);
}

void rename(const FsScope& scope, const std::string& from, const std::string& to, Replace replace) {
  const std::string what = "failed to rename " + from + " to " + to;
  const Located source = locate_entry(scope, from);
  const Located target = locate_entry(scope, to);
  // Moving a granted folder would leave the scope pointing at nothing; replacing one
  // (with an empty folder) would swap the user's folder out from under them.
  if (source.is_root) refuse_root(from);
  if (target.is_root) refuse_root(to);
  if (source.error != 0) throw_os_error(what, source.error);
  if (target.error != 0) throw_os_error(what, target.error);

  if (replace == Replace::refused) {
    return rename_no_replace_durably_at(source.dir.get(), source.name, target.dir.get(), target.name, what);
  }
  rename_durably_at(source.dir.get(), source.name, target.dir.get(), target.name, what);
}

bool exists(const FsScope& scope, const std::string& path) {
  const Located found = locate_entry(scope, path);
  const auto absent = [](int error) { return error == ENOENT || error == ENOTDIR; };
  const std::string what = "failed to check " + path;
  if (found.error != 0) {
    if (absent(found.error)) return false;
    throw_os_error(what, found.error);
  }
  struct stat st {};
  if (::fstatat(found.dir.get(), found.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return true;
  if (absent(errno)) return false;
  throw_os_error(what, errno);
}

FileStat stat(const FsScope& scope, const std::string& path) {
  const std::string what = "failed to read metadata of " + path;
  const Located found = locate_reachable(scope, path, LastLink::follow, what);
  struct stat st {};
  if (::fstatat(found.dir.get(), found.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) throw_os_error(what, errno);

  FileStat result;
  result.is_file = S_ISREG(st.st_mode);
  result.is_directory = S_ISDIR(st.st_mode);
  result.size = static_cast<std::uint64_t>(st.st_size);
  result.mtime_ms = mtime_ms(st);
  return result;
}

}  // namespace mirel::fs_ops
