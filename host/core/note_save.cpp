#include "core/note_save.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <spdlog/spdlog.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/durable_file.hpp"
#include "core/file_time.hpp"
#include "core/os_error.hpp"

namespace mirel {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxNameBytes = 255;
constexpr std::string_view kTempSuffix = ".mirel-tmp";

bool is_refusal(int error) { return error == EACCES || error == EPERM; }

// Eight hexadecimal characters from the system's random source.
std::string random_tag() {
  static const bool ready = sodium_init() >= 0;
  (void)ready;
  unsigned char bytes[4];
  randombytes_buf(bytes, sizeof bytes);
  char hex[sizeof bytes * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
  return hex;
}

// Removes a temporary file; a failure is only logged, the save's own outcome matters more.
void remove_temp(int dir, const std::string& temp, const fs::path& shown) {
  if (::unlinkat(dir, temp.c_str(), 0) != 0 && errno != ENOENT) {
    spdlog::warn("could not remove the temporary file {}: {}", shown.string(), os_error_text("unlink", errno));
  }
}

// Writes the note where it is (the same inode: its mode, owner and links stay), creating
// it when missing. The old text is only written over once the room for the new one is
// taken, so a full disk fails the save with the note as it was (a note made here is
// removed again).
// Returns its new modification time.
std::int64_t write_in_place(int dir, const std::string& name, const std::string& text, const std::string& what) {
  bool created = true;
  int raw = ::openat(dir, name.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_CREAT | O_EXCL, 0666);
  if (raw < 0 && errno == EEXIST) {
    created = false;
    raw = ::openat(dir, name.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
  }
  UniqueFd fd(raw);
  if (fd.get() < 0) throw_os_error(what, errno);
  try {
    overwrite_and_sync(fd, text, what);
  } catch (...) {
    if (created) ::unlinkat(dir, name.c_str(), 0);
    throw;
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) throw_os_error(what, errno);
  close_synced(fd, what);
  if (created) sync_directory_at(dir, what);
  return mtime_ms(st);
}

}  // namespace

std::string temp_file_name(const std::string& note_name, const std::string& tag) {
  std::string name = note_name + "." + tag + std::string(kTempSuffix);
  if (name.size() > kMaxNameBytes) name = tag + std::string(kTempSuffix);
  return name;
}

bool NoteSaver::refused_recently(const fs::path& path) {
  std::lock_guard lock(refusals_mutex_);
  auto it = refused_until_.find(path);
  if (it == refused_until_.end()) return false;
  if (now_() < it->second) return true;
  refused_until_.erase(it);
  return false;
}

void NoteSaver::remember_refusal(const fs::path& path) {
  std::lock_guard lock(refusals_mutex_);
  refused_until_[path] = now_() + kRefusalMemory;
}

std::mutex& NoteSaver::lock_for(const fs::path& target) {
  return path_locks_[std::hash<std::string>{}(target.native()) % path_locks_.size()];
}

SaveOutcome NoteSaver::save(const FsScope& scope, const std::string& path, const std::string& text,
                            const std::optional<Mtime>& expected) {
  // Every link on the way is followed, so the entry found is the file that really holds
  // the note; a link leading out of the scope is refused here, before anything is
  // written. Everything below acts relative to the folder found, never by path again.
  const std::string what = "failed to save " + path;
  const Located found = scope.locate(path, LastLink::follow);
  if (found.error != 0) throw_os_error(what, found.error);
  // What the system answers for creating a file named with a trailing separator.
  if (found.dir_only) throw_os_error(what, EISDIR);
  const fs::path& target = found.path;
  const fs::path folder = target.parent_path();
  const int dir = found.dir.get();
  const std::string& name = found.name;
  std::lock_guard note_lock(lock_for(target));

  struct stat current {};
  bool exists = ::fstatat(dir, name.c_str(), &current, AT_SYMLINK_NOFOLLOW) == 0;
  if (!exists && errno != ENOENT) throw_os_error(what, errno);
  if (exists && S_ISDIR(current.st_mode)) throw_os_error(what, EISDIR);
  // A link swapped in since the scope resolved the path is not followed out of it.
  if (exists && !S_ISREG(current.st_mode)) throw_os_error(what, EINVAL);

  if (expected) {
    const Mtime found = exists ? Mtime(mtime_ms(current)) : std::nullopt;
    if (found != *expected) return {SaveOutcome::How::conflict, found};
  }

  if (refused_recently(folder) || refused_recently(target)) {
    return {SaveOutcome::How::in_place_remembered, write_in_place(dir, name, text, what)};
  }

  const std::string temp_name = temp_file_name(name, random_tag());
  const fs::path temp = folder / temp_name;
  // The mode given here passes through the umask; fchmod below sets the note's exactly.
  UniqueFd fd(::openat(dir, temp_name.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_CREAT | O_EXCL, 0666));
  if (fd.get() < 0) {
    const int error = errno;
    if (!is_refusal(error)) throw_os_error(what, error);
    remove_temp(dir, temp_name, temp);  // nothing should be there, but a refusal can come after creation
    spdlog::warn("the folder refuses new files; saving in place, not atomically: {} ({})", folder.string(),
                 os_error_text("open", error));
    remember_refusal(folder);
    return {SaveOutcome::How::in_place_folder, write_in_place(dir, name, text, what)};
  }

  std::int64_t written_mtime = 0;
  try {
    if (exists) {
      // Owner first: changing it clears set-id bits, which the mode then restores.
      if (::fchown(fd.get(), current.st_uid, current.st_gid) != 0 && errno != EPERM) throw_os_error(what, errno);
      if (::fchmod(fd.get(), current.st_mode & 07777) != 0) throw_os_error(what, errno);
    }
    write_all_and_sync(fd, text, what);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) throw_os_error(what, errno);
    written_mtime = mtime_ms(st);  // a rename keeps the file's modification time
    close_synced(fd, what);
  } catch (...) {
    if (fd.get() >= 0) ::close(fd.release());
    remove_temp(dir, temp_name, temp);
    throw;
  }

  if (::renameat(dir, temp_name.c_str(), dir, name.c_str()) != 0) {
    const int error = errno;
    remove_temp(dir, temp_name, temp);
    if (!is_refusal(error)) throw_os_error(what, error);
    spdlog::warn("the note refuses being replaced; saving in place, not atomically: {} ({})", target.string(),
                 os_error_text("rename", error));
    remember_refusal(target);
    return {SaveOutcome::How::in_place_note, write_in_place(dir, name, text, what)};
  }
  sync_directory_at(dir, what);
  return {SaveOutcome::How::replaced, written_mtime};
}

}  // namespace mirel
