#include "core/no_replace_rename.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "file_fixtures.hpp"
#include "temp_dir.hpp"

namespace mirel {
namespace {

namespace fs = std::filesystem;
using testing::get;
using testing::put;

int rename_by_link(const fs::path& from, const fs::path& to) {
  return rename_by_link_at(AT_FDCWD, from.string(), AT_FDCWD, to.string());
}

// The link-then-unlink fallback, used where the file system has no no-replace rename.
TEST(RenameByLink, MovesFilesAndLinksButNeverReplacesOrTakesFolders) {
  testing::TempDir tmp;
  put(tmp / "note.md", "note");
  put(tmp / "other.md", "other");
  fs::create_symlink("note.md", tmp / "link");
  fs::create_directory(tmp / "dir");
  fs::create_directory(tmp / "sub");

  EXPECT_EQ(rename_by_link(tmp / "note.md", tmp / "other.md"), EEXIST);
  EXPECT_EQ(get(tmp / "note.md"), "note");
  EXPECT_EQ(get(tmp / "other.md"), "other");

  EXPECT_EQ(rename_by_link(tmp / "dir", tmp / "dir2"), EPERM);
  EXPECT_TRUE(fs::is_directory(tmp / "dir"));
  EXPECT_FALSE(fs::exists(tmp / "dir2"));

  EXPECT_EQ(rename_by_link(tmp / "note.md", tmp / "sub" / "moved.md"), 0);
  EXPECT_FALSE(fs::exists(tmp / "note.md"));
  EXPECT_EQ(get(tmp / "sub" / "moved.md"), "note");
  EXPECT_EQ(fs::hard_link_count(tmp / "sub" / "moved.md"), 1u);

  EXPECT_EQ(rename_by_link(tmp / "link", tmp / "link2"), 0);
  EXPECT_TRUE(fs::is_symlink(tmp / "link2"));
  EXPECT_EQ(fs::read_symlink(tmp / "link2"), "note.md");

  EXPECT_EQ(rename_by_link(tmp / "missing.md", tmp / "x.md"), ENOENT);
}

}  // namespace
}  // namespace mirel
