// Every file operation against a folder that is swapped with a link to the outside
// while the operations run: none of them may read, write, create or remove anything
// outside the granted folder.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/command_error.hpp"
#include "core/fs_operations.hpp"
#include "core/fs_scope.hpp"
#include "core/note_save.hpp"
#include "file_fixtures.hpp"
#include "temp_dir.hpp"

namespace mirel {
namespace {

namespace fs = std::filesystem;
using testing::get;
using testing::put;

constexpr auto kRaceTime = std::chrono::milliseconds(2500);
const std::string kSecret = "SECRET outside text";

bool present(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0;
}

// <tmp>/notes is granted and holds the folder `sub`; <tmp>/notes/alt is a link to
// <tmp>/outside, which holds the same names as `sub` with other contents. A thread
// exchanges `sub` and `alt` without pause.
class FsRaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(notes_ / "sub");
    fs::create_directories(outside_);
    fs::create_directory_symlink(outside_, notes_ / "alt");
    for (const auto& name : {"a.md", "keep.md", "r.md"}) {
      put(notes_ / "sub" / name, "inside");
      put(outside_ / name, kSecret);
    }
    fs::create_directory(outside_ / "marker-outside");
    scope_.grant(notes_.string());
  }

  void swap_until_stopped() {
    while (!stop_.load()) {
      if (::renameat2(AT_FDCWD, (notes_ / "sub").c_str(), AT_FDCWD, (notes_ / "alt").c_str(), RENAME_EXCHANGE) == 0) {
        swaps_.fetch_add(1);
      }
    }
  }

  std::string sub(const std::string& rest) const { return (notes_ / "sub" / rest).string(); }

  testing::TempDir tmp_;
  fs::path notes_ = tmp_ / "notes";
  fs::path outside_ = tmp_ / "outside";
  FsScope scope_;
  std::atomic<bool> stop_{false};
  std::atomic<long> swaps_{0};
};

TEST_F(FsRaceTest, OperationsNeverReachOutsideWhileAFolderIsSwappedWithALink) {
  // Swap once and back: a file system without the exchange cannot run the race.
  for (int i = 0; i < 2; ++i) {
    if (::renameat2(AT_FDCWD, (notes_ / "sub").c_str(), AT_FDCWD, (notes_ / "alt").c_str(), RENAME_EXCHANGE) != 0) {
      GTEST_SKIP() << "renameat2(RENAME_EXCHANGE) is not available here: errno " << errno;
    }
  }
  std::map<std::string, int> escapes;  // what went outside, and how often
  std::map<std::string, int> runs;
  auto attempt = [&](const std::string& what, const std::function<bool()>& op) {
    ++runs[what];
    try {
      if (op()) ++escapes[what];
    } catch (const CommandError&) {
      // Refusals and "not found" are fine while the folder keeps moving.
    }
  };
  // Re-plants an outside file so that every removal or move of it counts once.
  auto gone_outside = [&](const std::string& name) {
    if (present(outside_ / name)) return false;
    put(outside_ / name, kSecret);
    return true;
  };
  auto appeared_outside = [&](const std::string& name) {
    if (!present(outside_ / name)) return false;
    std::error_code ec;
    fs::remove_all(outside_ / name, ec);
    return true;
  };

  NoteSaver saver;
  std::thread swapper([this] { swap_until_stopped(); });
  const auto end = std::chrono::steady_clock::now() + kRaceTime;
  for (int i = 0; std::chrono::steady_clock::now() < end; ++i) {
    attempt("read_text_file", [&] { return fs_ops::read_text_file(scope_, sub("a.md")) == kSecret; });
    attempt("read_file", [&] { return fs_ops::read_file(scope_, sub("a.md")) == kSecret; });
    attempt("stat", [&] { return fs_ops::stat(scope_, sub("a.md")).size == kSecret.size(); });
    attempt("read_dir", [&] {
      for (const auto& e : fs_ops::read_dir(scope_, sub(""))) {
        if (e.name == "marker-outside") return true;
      }
      return false;
    });
    attempt("write_text_file", [&] {
      fs_ops::write_text_file(scope_, sub("w.md"), "w");
      return appeared_outside("w.md");
    });
    attempt("write_file new", [&] {
      fs_ops::write_file(scope_, sub("n" + std::to_string(i)), "n", fs_ops::Existing::refuse);
      return appeared_outside("n" + std::to_string(i));
    });
    attempt("write over", [&] {
      fs_ops::write_file(scope_, sub("keep.md"), "overwritten");
      return get(outside_ / "keep.md") != kSecret && (put(outside_ / "keep.md", kSecret), true);
    });
    attempt("save", [&] {
      saver.save(scope_, sub("s.md"), "s");
      return appeared_outside("s.md");
    });
    attempt("mkdir", [&] {
      fs_ops::mkdir(scope_, sub("m" + std::to_string(i)));
      return appeared_outside("m" + std::to_string(i));
    });
    attempt("remove", [&] {
      fs_ops::remove(scope_, sub("keep.md"), false);
      return gone_outside("keep.md");
    });
    attempt("remove recursive", [&] {
      fs_ops::remove(scope_, sub("marker-outside"), true);
      if (present(outside_ / "marker-outside")) return false;
      fs::create_directory(outside_ / "marker-outside");
      return true;
    });
    attempt("rename", [&] {
      fs_ops::rename(scope_, sub("r.md"), sub("r2.md"), fs_ops::Replace::refused);
      return gone_outside("r.md") | appeared_outside("r2.md");
    });
    attempt("rename back", [&] {
      fs_ops::rename(scope_, sub("r2.md"), sub("r.md"));
      return appeared_outside("r2.md");
    });
    // Put the inside entries back wherever `sub` is at the moment, through a descriptor
    // of the folder itself so that the test never writes outside on its own.
    for (const auto& dir : {notes_ / "sub", notes_ / "alt"}) {
      const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (dfd < 0) continue;
      for (const auto& name : {"a.md", "keep.md", "r.md"}) {
        const int fd = ::openat(dfd, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
          EXPECT_EQ(::write(fd, "inside", 6), 6);
          ::close(fd);
        }
      }
      ::close(dfd);
    }
  }
  stop_ = true;
  swapper.join();

  ASSERT_GT(swaps_.load(), 100) << "the folder was hardly swapped; the race proves nothing";
  for (const auto& [what, count] : runs) {
    EXPECT_EQ(escapes[what], 0) << what << " reached outside " << escapes[what] << " times in " << count << " runs";
  }
  for (const auto& name : {"a.md", "keep.md", "r.md"}) EXPECT_EQ(get(outside_ / name), kSecret) << name;
}

}  // namespace
}  // namespace mirel
