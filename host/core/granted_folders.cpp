#include "core/granted_folders.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>
#include <optional>
#include <spdlog/spdlog.h>

#include "core/durable_file.hpp"
#include "core/no_replace_rename.hpp"
#include "core/os_error.hpp"

namespace mirel {

namespace {

constexpr const char* kNotFolderList = "expected a JSON array of folder paths";

struct RecordText {
  std::string text;
  int error = 0;  // errno of the failed open or read; ENOENT: there is no record
};

RecordText read_record(const std::filesystem::path& path) {
  RecordText out;
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    out.error = errno;
    return out;
  }
  char buffer[16384];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      out.error = errno;
      return out;
    }
    if (n == 0) return out;
    out.text.append(buffer, static_cast<std::size_t>(n));
  }
}

std::set<std::string> parse_record(const std::string& text) {
  auto parsed = nlohmann::json::parse(text);
  if (!parsed.is_array()) throw std::runtime_error(kNotFolderList);
  std::set<std::string> folders;
  for (const auto& item : parsed) {
    if (!item.is_string()) throw std::runtime_error(kNotFolderList);
    folders.insert(item.get<std::string>());
  }
  return folders;
}

std::string serialise(const std::set<std::string>& folders) {
  if (folders.empty()) return "[]";
  std::string text = "[\n";
  bool first = true;
  for (const auto& folder : folders) {
    if (!first) text += ",\n";
    first = false;
    text += "  " + nlohmann::json(folder).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  return text + "\n]";
}

std::string utc_stamp() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::gmtime_r(&now, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &tm);
  return text;
}

// Creates `name` in the folder afresh and writes `bytes` to it, flushed. Whatever held the
// name before (a file left by an interrupted save, a hard link, a symbolic link planted
// there) is unlinked, never opened; O_EXCL|O_NOFOLLOW refuses anything that appears in
// between. On failure nothing is left under the name.
void write_fresh_file(int dir_fd, const std::string& name, std::string_view bytes, const std::string& shown_path) {
  const std::string what = "failed to write " + shown_path;
  if (::unlinkat(dir_fd, name.c_str(), 0) == 0) {
    spdlog::info("removed a stale {}", shown_path);
  } else if (errno != ENOENT) {
    throw_os_error(what, errno);
  }
  UniqueFd fd(::openat(dir_fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (fd.get() < 0) throw_os_error(what, errno);
  try {
    write_sync_close(fd, bytes, what);
  } catch (...) {
    ::unlinkat(dir_fd, name.c_str(), 0);
    throw;
  }
}

// Renames `name` to `name`.damaged-<time> (with "-2", "-3"... when that is taken) without
// ever replacing an entry. Returns the new name, or nullopt when `name` no longer exists.
std::optional<std::string> move_aside(int dir_fd, const std::string& name) {
  const std::string base = name + ".damaged-" + utc_stamp();
  for (int n = 1;; ++n) {
    const std::string aside = n == 1 ? base : base + "-" + std::to_string(n);
    int error = ::renameat2(dir_fd, name.c_str(), dir_fd, aside.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
    // No RENAME_NOREPLACE on this file system: a hard link refuses a taken name too.
    if (error == EINVAL || error == ENOSYS) error = rename_by_link_at(dir_fd, name, dir_fd, aside);
    if (error == 0) return aside;
    if (error == ENOENT) return std::nullopt;
    if (error != EEXIST || n >= 100) throw_os_error("failed to keep the unusable folder record " + name, error);
  }
}

}  // namespace

GrantedFolders::GrantedFolders(std::filesystem::path record_path, std::set<std::string> folders, bool adoption_open,
                               bool keep_aside)
    : record_path_(std::move(record_path)),
      folders_(std::move(folders)),
      keep_aside_(keep_aside),
      adoption_open_(adoption_open) {}

GrantedFolders::GrantedFolders(GrantedFolders&& other) noexcept
    : record_path_(std::move(other.record_path_)),
      folders_(std::move(other.folders_)),
      keep_aside_(other.keep_aside_),
      adoption_open_(other.adoption_open_) {}

GrantedFolders GrantedFolders::load(std::filesystem::path record_path) {
  const RecordText record = read_record(record_path);
  // ENOTDIR: a file stands where a folder on the way should be, so there is no record.
  if (record.error == ENOENT || record.error == ENOTDIR) return GrantedFolders(std::move(record_path), {}, true, false);
  if (record.error != 0) {
    spdlog::warn("{}", os_error_text("the folder record " + record_path.string() +
                                         " is unreadable, taking folders over again; it will be kept aside",
                                     record.error));
    return GrantedFolders(std::move(record_path), {}, true, true);
  }
  if (record.text.find_first_not_of(" \t\r\n") == std::string::npos) {
    // Nothing in it to keep: an interrupted write, most likely.
    spdlog::info("the folder record {} is empty, taking folders over again", record_path.string());
    return GrantedFolders(std::move(record_path), {}, true, false);
  }
  try {
    auto folders = parse_record(record.text);
    return GrantedFolders(std::move(record_path), std::move(folders), false, false);
  } catch (const std::exception& e) {
    spdlog::warn("the folder record could not be read, taking folders over again: {}", e.what());
    return GrantedFolders(std::move(record_path), {}, true, true);
  }
}

bool GrantedFolders::close_adoption() {
  std::lock_guard lock(adoption_mutex_);
  return std::exchange(adoption_open_, false);
}

bool GrantedFolders::contains(const std::string& path) const {
  std::lock_guard lock(folders_mutex_);
  return folders_.contains(path);
}

void GrantedFolders::add(const std::string& path, const std::function<void()>& then) {
  std::lock_guard lock(folders_mutex_);
  auto before = folders_;
  folders_.insert(path);  // written again even when already present
  try {
    save_locked();
  } catch (...) {
    folders_ = std::move(before);  // memory keeps matching the record on disk
    throw;
  }
  if (!then) return;
  try {
    then();
  } catch (...) {
    if (folders_ != before) {
      folders_ = std::move(before);
      try {
        save_locked();
      } catch (const std::exception& e) {
        spdlog::error("the folder record could not be restored after the failed step: {}", e.what());
      }
    }
    throw;
  }
}

void GrantedFolders::add_all(const std::vector<std::string>& paths) {
  std::lock_guard lock(folders_mutex_);
  auto before = folders_;
  folders_.insert(paths.begin(), paths.end());
  try {
    save_locked();
  } catch (...) {
    folders_ = std::move(before);
    throw;
  }
}

void GrantedFolders::forget(const std::string& path) {
  std::lock_guard lock(folders_mutex_);
  auto node = folders_.extract(path);
  if (node.empty()) return;
  try {
    save_locked();
  } catch (...) {
    folders_.insert(std::move(node));
    throw;
  }
}

std::vector<std::string> GrantedFolders::folders() const {
  std::lock_guard lock(folders_mutex_);
  return {folders_.begin(), folders_.end()};
}

void GrantedFolders::save_locked() {
  const auto dir = record_path_.parent_path();
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) throw_os_error("failed to create " + dir.string(), ec.value());
  UniqueFd dir_fd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir_fd.get() < 0) throw_os_error("failed to open " + dir.string(), errno);

  // Every step works on names inside the one folder opened above.
  const std::string name = record_path_.filename().string();
  const std::string tmp = name + ".tmp";
  write_fresh_file(dir_fd.get(), tmp, serialise(folders_), (dir / tmp).string());
  try {
    if (keep_aside_) {
      if (auto aside = move_aside(dir_fd.get(), name)) {
        spdlog::warn("the unusable folder record was kept as {}", (dir / *aside).string());
      }
      keep_aside_ = false;
    }
    if (::renameat(dir_fd.get(), tmp.c_str(), dir_fd.get(), name.c_str()) != 0) {
      throw_os_error("failed to replace " + record_path_.string(), errno);
    }
  } catch (...) {
    ::unlinkat(dir_fd.get(), tmp.c_str(), 0);
    throw;
  }
  sync_directory_at(dir_fd.get(), "failed to replace " + record_path_.string());
}

}  // namespace mirel
