#include "core/durable_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "core/os_error.hpp"

namespace mirel {

namespace {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

std::filesystem::path parent_of(const std::filesystem::path& path) {
  auto parent = path.parent_path();
  return parent.empty() ? std::filesystem::path(".") : parent;
}

}  // namespace

void sync_directory(const std::filesystem::path& dir) {
  Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) throw_os_error("failed to open " + dir.string(), errno);
  if (::fsync(fd.get()) != 0) throw_os_error("failed to flush " + dir.string(), errno);
}

void write_file_durably(const std::filesystem::path& path, std::string_view bytes) {
  const std::string what = "failed to write " + path.string();
  struct stat before {};
  const bool existed = ::stat(path.c_str(), &before) == 0;

  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (fd.get() < 0) throw_os_error(what, errno);
  while (!bytes.empty()) {
    ssize_t n = ::write(fd.get(), bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw_os_error(what, errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::fsync(fd.get()) != 0) throw_os_error(what, errno);
  if (::close(fd.release()) != 0) throw_os_error(what, errno);
  if (!existed) sync_directory(parent_of(path));
}

void rename_durably(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0)
    throw_os_error("failed to rename " + from.string() + " to " + to.string(), errno);
  const auto to_dir = parent_of(to), from_dir = parent_of(from);
  sync_directory(to_dir);
  if (from_dir != to_dir) sync_directory(from_dir);
}

}  // namespace mirel
