#include "core/durable_file.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "core/os_error.hpp"

namespace mirel {

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

namespace {

void write_all(const UniqueFd& fd, std::string_view bytes, const std::string& what) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd.get(), bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw_os_error(what, errno);
    }
    if (n == 0) throw_os_error(what, EIO);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void write_all_at(const UniqueFd& fd, std::string_view bytes, std::size_t offset, const std::string& what) {
  while (!bytes.empty()) {
    ssize_t n = ::pwrite(fd.get(), bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw_os_error(what, errno);
    }
    if (n == 0) throw_os_error(what, EIO);
    bytes.remove_prefix(static_cast<std::size_t>(n));
    offset += static_cast<std::size_t>(n);
  }
}

// Fails with EFBIG or ENOSPC, before the file is touched (its modification time
// included), when growing it from `old_size` to `new_size` bytes clearly cannot work:
// past this process's file-size limit, or more blocks than the file system has free.
void check_room(const UniqueFd& fd, std::size_t old_size, std::size_t new_size, const std::string& what) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && new_size > limit.rlim_cur) {
    throw_os_error(what, EFBIG);
  }
  struct statvfs disk {};
  if (::fstatvfs(fd.get(), &disk) != 0 || disk.f_frsize == 0) return;
  const auto blocks = [&](std::size_t bytes) { return (bytes + disk.f_frsize - 1) / disk.f_frsize; };
  // The superuser may also write into the blocks the file system keeps in reserve.
  const auto free_blocks = ::geteuid() == 0 ? disk.f_bfree : disk.f_bavail;
  if (blocks(new_size) > blocks(old_size) && blocks(new_size) - blocks(old_size) > free_blocks) {
    throw_os_error(what, ENOSPC);
  }
}

}  // namespace

void write_all_and_sync(const UniqueFd& fd, std::string_view bytes, const std::string& what) {
  write_all(fd, bytes, what);
  if (::fsync(fd.get()) != 0) throw_os_error(what, errno);
}

void overwrite_and_sync(const UniqueFd& fd, std::string_view bytes, const std::string& what) {
  // Truncating first would free the old blocks and leave the file short of the new text
  // the moment the disk runs out. So what clearly does not fit is refused untouched, and
  // the part past the old end is written first and made to stick (a network file system
  // may only say ENOSPC when flushing, a quota is not seen beforehand); if that fails, the
  // file is put back as it was. Writing over the old part then needs no new room.
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) throw_os_error(what, errno);
  const auto old_size = static_cast<std::size_t>(st.st_size);
  if (bytes.size() > old_size) {
    check_room(fd, old_size, bytes.size(), what);
    try {
      write_all_at(fd, bytes.substr(old_size), old_size, what);
      if (::fdatasync(fd.get()) != 0) throw_os_error(what, errno);
    } catch (...) {
      // As it was, down to its modification time where we may set it: that is the
      // revision callers compare.
      (void)::ftruncate(fd.get(), static_cast<off_t>(old_size));
      const timespec times[2] = {st.st_atim, st.st_mtim};
      (void)::futimens(fd.get(), times);
      throw;
    }
  }
  write_all_at(fd, bytes.substr(0, std::min(bytes.size(), old_size)), 0, what);
  if (bytes.size() < old_size && ::ftruncate(fd.get(), static_cast<off_t>(bytes.size())) != 0) {
    throw_os_error(what, errno);
  }
  if (::fsync(fd.get()) != 0) throw_os_error(what, errno);
}

void close_synced(UniqueFd& fd, const std::string& what) {
  // On Linux the descriptor is gone even when close reports EINTR, and the data was
  // already synced, so only other errors mean a failed write.
  if (::close(fd.release()) != 0 && errno != EINTR) throw_os_error(what, errno);
}

void write_sync_close(UniqueFd& fd, std::string_view bytes, const std::string& what) {
  write_all_and_sync(fd, bytes, what);
  close_synced(fd, what);
}

void sync_directory_at(int dirfd, const std::string& what) {
  // fsync needs a descriptor opened for reading; "." reopens the very same folder.
  UniqueFd fd(::openat(dirfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) throw_os_error(what, errno);
  // Some file systems cannot sync a folder at all (EINVAL); the file itself is safe.
  if (::fsync(fd.get()) != 0 && errno != EINVAL) throw_os_error(what, errno);
}

void sync_directories_at(int from_dir, int to_dir, const std::string& what) {
  sync_directory_at(to_dir, what);
  if (!same_folder(from_dir, to_dir)) sync_directory_at(from_dir, what);
}

bool same_folder(int a, int b) {
  struct stat sa {}, sb {};
  if (::fstat(a, &sa) != 0 || ::fstat(b, &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

void rename_durably_at(int from_dir, const std::string& from_name, int to_dir, const std::string& to_name,
                       const std::string& what) {
  if (::renameat(from_dir, from_name.c_str(), to_dir, to_name.c_str()) != 0) throw_os_error(what, errno);
  sync_directories_at(from_dir, to_dir, what);
}

}  // namespace mirel
