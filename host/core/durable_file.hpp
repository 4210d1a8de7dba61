#pragma once
// Writes that survive a crash or power cut once they return: data and directory
// entries are flushed to the disk. Failures throw CommandError ending in "(os error N)".
#include <string>
#include <string_view>
#include <utility>

namespace mirel {

class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  ~UniqueFd();
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// Writes every byte (retrying partial writes) and fsyncs; the descriptor stays open.
void write_all_and_sync(const UniqueFd& fd, std::string_view bytes, const std::string& what);

// Replaces the contents of an open regular file with `bytes`, keeping its inode. Growth
// that clearly does not fit (past the file-size limit or the free blocks) is refused
// before the file is touched; otherwise what grows the file is written and flushed first,
// and if the disk runs out there the file gets its old length (and, where permitted, its
// modification time) back, the old bytes never written over. Then the rest is written
// over the start, the file is cut to the new length and fsynced.
void overwrite_and_sync(const UniqueFd& fd, std::string_view bytes, const std::string& what);

// Closes the descriptor of a file already synced; a real close failure throws.
void close_synced(UniqueFd& fd, const std::string& what);

// write_all_and_sync, then close_synced.
void write_sync_close(UniqueFd& fd, std::string_view bytes, const std::string& what);

// Flushes the folder behind `dirfd` (any descriptor of it, O_PATH included).
void sync_directory_at(int dirfd, const std::string& what);
// Flushes both folders an entry moved between: the destination's, then the source's
// when it is another one.
void sync_directories_at(int from_dir, int to_dir, const std::string& what);

// renameat(2) between entries named relative to folder descriptors, then flushes the
// folders with sync_directories_at.
void rename_durably_at(int from_dir, const std::string& from_name, int to_dir, const std::string& to_name,
                       const std::string& what);

// True when the two descriptors lead to one folder.
bool same_folder(int a, int b);

}  // namespace mirel
