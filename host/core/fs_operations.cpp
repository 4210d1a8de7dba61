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

#include "core/command_error.hpp"
#include "core/durable_file.hpp"
#include "core/file_time.hpp"
#include "core/no_replace_rename.hpp"
#include "core/os_error.hpp"
#include "core/utf8.hpp"

namespace mirel::fs_ops {

namespace fs = std::filesystem;

namespace {

bool is_root(const FsScope& scope, const fs::path& resolved) {
  auto roots = scope.granted();
  return std::find(roots.begin(), roots.end(), resolved) != roots.end();
}

[[noreturn]] void refuse_root(const std::string& path) {
  throw CommandError("forbidden path: " + path + " is a folder opened in Mirel, not an entry inside it");
}

// The entry a path names, without following a symbolic link in its last component:
// removing, renaming or creating over a link acts on the link, never on what it points
// to. When the parent is not in the scope (the path is a granted folder itself, or a
// link from outside into it) the fully resolved path is the only one the scope admits.
fs::path resolve_entry(const FsScope& scope, const std::string& path) {
  if (path.empty() || path.find('\0') != std::string::npos) return scope.resolve(path);
  fs::path normal = fs::path(path).lexically_normal();
  if (!normal.is_absolute()) return scope.resolve(path);
  if (!normal.has_filename()) normal = normal.parent_path();  // trailing separator
  if (normal == normal.root_path()) return scope.resolve(path);
  fs::path parent;
  try {
    parent = scope.resolve(normal.parent_path().string());
  } catch (const CommandError&) {
    return scope.resolve(path);
  }
  return parent / normal.filename();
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
  const fs::path resolved = scope.resolve(path);
  const std::string what = "failed to read directory " + path;

  DIR* dir = ::opendir(resolved.c_str());
  if (dir == nullptr) throw_os_error(what, errno);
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
  const fs::path resolved = scope.resolve(path);
  const std::string what = "failed to read " + path;

  // The resolved path has no link left in it; O_NOFOLLOW catches one swapped in since.
  // O_NONBLOCK keeps a FIFO from hanging the open; it is refused just below.
  mirel::UniqueFd fd(::open(resolved.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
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

// Creates `path` (O_EXCL: never an existing entry, a dangling link included), writes and
// flushes it and its folder.
void write_new(const FsScope& scope, const std::string& path, std::string_view bytes) {
  const fs::path entry = resolve_entry(scope, path);
  const std::string what = "failed to write " + path;
  mirel::UniqueFd fd(::open(entry.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_CREAT | O_EXCL, 0666));
  if (fd.get() < 0) throw_os_error(what, errno);
  write_sync_close(fd, bytes, what);
  sync_directory(entry.parent_path(), what);
}

void write_bytes(const FsScope& scope, const std::string& path, std::string_view bytes, Existing existing) {
  if (existing == Existing::refuse) return write_new(scope, path, bytes);
  const fs::path resolved = scope.resolve(path);
  const std::string what = "failed to write " + path;

  // Try exclusive creation first so that we know whether a new name appeared in the
  // folder, which then has to be synced as well.
  constexpr int kFlags = O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
  bool created = true;
  int raw = ::open(resolved.c_str(), kFlags | O_CREAT | O_EXCL, 0666);
  if (raw < 0 && errno == EEXIST) {
    created = false;
    raw = ::open(resolved.c_str(), kFlags | O_CREAT | O_TRUNC, 0666);
  }
  mirel::UniqueFd fd(raw);
  if (fd.get() < 0) throw_os_error(what, errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) throw_os_error(what, errno);
  if (!S_ISREG(st.st_mode)) throw_os_error(what, EINVAL);

  write_sync_close(fd, bytes, what);
  if (created) sync_directory(resolved.parent_path(), what);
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
  const fs::path resolved = resolve_entry(scope, path);
  if (::mkdir(resolved.c_str(), 0777) != 0) throw_os_error("failed to create directory " + path, errno);
}

void remove(const FsScope& scope, const std::string& path, bool recursive) {
  const fs::path resolved = resolve_entry(scope, path);
  // Never what the interface means, and it would empty the user's whole folder.
  if (is_root(scope, resolved)) refuse_root(path);
  const std::string what = "failed to remove " + path;

  struct stat st {};
  if (::lstat(resolved.c_str(), &st) != 0) throw_os_error(what, errno);
  if (recursive && S_ISDIR(st.st_mode)) {
    std::error_code ec;
    fs::remove_all(resolved, ec);
    if (ec) throw_os_error(what, ec.value());
    return;
  }
  int rc = S_ISDIR(st.st_mode) ? ::rmdir(resolved.c_str()) : ::unlink(resolved.c_str());
  if (rc != 0) throw_os_error(what, errno);
}

void rename(const FsScope& scope, const std::string& from, const std::string& to, Replace replace) {
  const fs::path source = resolve_entry(scope, from);
  const fs::path target = resolve_entry(scope, to);
  // Moving a granted folder would leave the scope pointing at nothing; replacing one
  // (with an empty folder) would swap the user's folder out from under them.
  if (is_root(scope, source)) refuse_root(from);
  if (is_root(scope, target)) refuse_root(to);
  const std::string what = "failed to rename " + from + " to " + to;

  if (replace == Replace::refused) return rename_no_replace_durably(source, target, what);
  rename_durably(source, target, what);
}

bool exists(const FsScope& scope, const std::string& path) {
  const fs::path resolved = resolve_entry(scope, path);
  struct stat st {};
  if (::lstat(resolved.c_str(), &st) == 0) return true;
  if (errno == ENOENT || errno == ENOTDIR) return false;
  throw_os_error("failed to check " + path, errno);
}

FileStat stat(const FsScope& scope, const std::string& path) {
  const fs::path resolved = scope.resolve(path);
  struct stat st {};
  if (::stat(resolved.c_str(), &st) != 0) throw_os_error("failed to read metadata of " + path, errno);

  FileStat result;
  result.is_file = S_ISREG(st.st_mode);
  result.is_directory = S_ISDIR(st.st_mode);
  result.size = static_cast<std::uint64_t>(st.st_size);
  result.mtime_ms = mtime_ms(st);
  return result;
}

}  // namespace mirel::fs_ops
