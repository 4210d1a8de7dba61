/*
 * Tests the fs_ops functions against an FsScope granted one temporary folder, notes. Every
 * operation takes the scope and a path string and throws CommandError. The text begins "forbidden
 * path: <path>" when the path lies outside every granted folder. Otherwise it is "<what failed>
 * <path>: ..." ending in "(os error N)" when the system refuses. The tests pin down byte-exact
 * reads and writes and strict UTF-8 for the text reader. They also cover listing, following or
 * acting on links, the no-overwrite modes Existing::refuse and Replace::refused, and trailing
 * separators. Walking a path must use the granted folder itself, not its name, and few
 * descriptors.
 */
#include "core/fs_operations.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "core/command_error.hpp"
#include "core/note_save.hpp"
#include "file_fixtures.hpp"
#include "temp_dir.hpp"

namespace mirel {
namespace {

namespace fs = std::filesystem;
using testing::put;
using testing::get;
using testing::error_of;

// <tmp>/notes is granted and holds a.md; <tmp>/outside holds a secret the scope must
// protect; <tmp>/notes-evil only shares the prefix.
class FsOperationsTest : public ::testing::Test {
 protected:
  // notes-evil starts with the same characters as notes, so a check on the path text alone would
  // admit it. Only root_ is granted, which keeps outside_ and notes-evil out of scope.
  void SetUp() override {
    fs::create_directories(root_);
    fs::create_directories(outside_);
    fs::create_directories(tmp_ / "notes-evil");
    put(root_ / "a.md", "alpha");
    put(outside_ / "secret.txt", "secret");
    put(tmp_ / "notes-evil" / "x.md", "x");
    scope_.grant(root_.string());
  }

  // Joins rest onto root_ without normalising, so tests can pass "..", trailing separators and
  // links through unchanged.
  std::string in(const std::string& rest) const { return (root_ / rest).string(); }

  // tmp_ is declared first, so it exists before root_ and outside_ are built from it.
  testing::TempDir tmp_;
  fs::path root_ = tmp_ / "notes";
  fs::path outside_ = tmp_ / "outside";
  FsScope scope_;
};

// same.md receives the texts from longest to shortest. A write that did not truncate would leave a
// tail, and both the read and file_size would then differ. The embedded NUL text uses the length
// constructor (6 + 1 + 5 = 12 bytes), so it does not stop at the NUL.
TEST_F(FsOperationsTest, WriteThenReadRoundTrips) {
  // Written in this order to one file as well, so every shorter text must truncate.
  const std::vector<std::pair<const char*, std::string>> texts = {
      {"several lines", "# Title\n\nSome *text*.\r\nTrailing line without newline"},
      {"multi-byte", "Grüße — 日本語 🎉\n"},
      {"embedded NUL", std::string("before\0after", 12)},
      {"empty", ""},
  };
  // The counter gives each text its own fresh file, so creating a file is tested as well as
  // overwriting one.
  int i = 0;
  for (const auto& [name, text] : texts) {
    SCOPED_TRACE(name);
    const std::string fresh = in("fresh-" + std::to_string(i++) + ".md");
    fs_ops::write_text_file(scope_, fresh, text);
    EXPECT_EQ(get(fresh), text);
    EXPECT_EQ(fs_ops::read_text_file(scope_, fresh), text);

    fs_ops::write_text_file(scope_, in("same.md"), text);
    EXPECT_EQ(fs_ops::read_text_file(scope_, in("same.md")), text);
    EXPECT_EQ(fs::file_size(root_ / "same.md"), text.size());
  }
}

// The valid cases sit at the edges of what the reader accepts, and a leading byte order mark comes
// back unchanged. The invalid cases cover each way a sequence can be malformed, as their names
// say.
TEST_F(FsOperationsTest, ReadAcceptsOnlyStrictUtf8) {
  const std::vector<std::tuple<const char*, std::string, bool>> cases = {
      {"highest code point U+10FFFF", "\xf4\x8f\xbf\xbf", true},
      {"last before surrogates U+D7FF", "\xed\x9f\xbf", true},
      {"byte order mark", "\xef\xbb\xbf# x", true},
      {"stray 0xFF", "ok \xff", false},
      {"lone continuation byte", "\x80", false},
      {"sequence cut at the end", "abc\xe2\x82", false},
      {"bad continuation", "\xe2\x28\xa1", false},
      {"overlong two bytes", "\xc0\xaf", false},
      {"overlong three bytes", "\xe0\x80\xaf", false},
      {"surrogate half", "\xed\xa0\x80", false},
      {"above U+10FFFF", "\xf4\x90\x80\x80", false},
  };
  for (const auto& [name, bytes, valid] : cases) {
    SCOPED_TRACE(name);
    const std::string path = in("bytes.md");
    put(path, bytes);
    if (valid) {
      EXPECT_EQ(fs_ops::read_text_file(scope_, path), bytes);
    } else {
      // The refusal names the path, and it is the whole message, with no OS code appended.
      EXPECT_EQ(error_of([&] { fs_ops::read_text_file(scope_, path); }), path + " is not valid UTF-8 text");
    }
  }
}

// Each case checks only the beginning, "<what failed> <path>: ", and the end, "(os error N)", so
// the system's own wording in between may vary. The last two checks show that no failed call
// changed existing content.
TEST_F(FsOperationsTest, FailuresCarryTheOsErrorCode) {
  fs::create_directory(root_ / "dir");
  put(root_ / "dir" / "inner.md", "inner");
  const std::vector<std::tuple<const char*, std::function<void()>, std::string, const char*>> cases = {
      {"read a missing file", [&] { fs_ops::read_text_file(scope_, in("missing.md")); },
       "failed to read " + in("missing.md"), "(os error 2)"},
      {"read a folder", [&] { fs_ops::read_text_file(scope_, in("dir")); }, "failed to read " + in("dir"),
       "(os error 21)"},
      {"write onto a folder", [&] { fs_ops::write_text_file(scope_, in("dir"), "x"); },
       "failed to write " + in("dir"), "(os error 21)"},
      {"write into a missing folder", [&] { fs_ops::write_text_file(scope_, in("nope/n.md"), "x"); },
       "failed to write " + in("nope/n.md"), "(os error 2)"},
      {"list a missing folder", [&] { fs_ops::read_dir(scope_, in("nope")); },
       "failed to read directory " + in("nope"), "(os error 2)"},
      {"list a file", [&] { fs_ops::read_dir(scope_, in("a.md")); }, "failed to read directory " + in("a.md"),
       "(os error 20)"},
      {"mkdir without its parent", [&] { fs_ops::mkdir(scope_, in("nope/sub")); },
       "failed to create directory " + in("nope/sub"), "(os error 2)"},
      {"mkdir over an existing folder", [&] { fs_ops::mkdir(scope_, in("dir")); },
       "failed to create directory " + in("dir"), "(os error 17)"},
      {"remove a non-empty folder", [&] { fs_ops::remove(scope_, in("dir"), false); },
       "failed to remove " + in("dir"), "(os error 39)"},
      {"remove a missing entry", [&] { fs_ops::remove(scope_, in("missing.md"), true); },
       "failed to remove " + in("missing.md"), "(os error 2)"},
      {"rename into a missing folder", [&] { fs_ops::rename(scope_, in("a.md"), in("nope/a.md")); },
       "failed to rename " + in("a.md") + " to " + in("nope/a.md"), "(os error 2)"},
      {"rename a folder onto a non-empty one", [&] {
         // other is created inside the call, so the rename moves an existing folder onto dir,
         // which holds inner.md.
         fs::create_directory(root_ / "other");
         fs_ops::rename(scope_, in("other"), in("dir"));
       },
       "failed to rename " + in("other") + " to " + in("dir"), "(os error 39)"},
      {"stat a missing file", [&] { fs_ops::stat(scope_, in("missing.md")); }, "failed to read metadata of " + in("missing.md"),
       "(os error 2)"},
  };
  for (const auto& [name, run, prefix, suffix] : cases) {
    SCOPED_TRACE(name);
    const std::string text = error_of(run);
    EXPECT_TRUE(text.starts_with(prefix + ": ")) << text;
    EXPECT_TRUE(text.ends_with(suffix)) << text;
  }
  EXPECT_EQ(get(root_ / "dir" / "inner.md"), "inner");
  EXPECT_EQ(get(root_ / "a.md"), "alpha");
}

// Rows are sorted before comparing, so the order read_dir returns does not matter. loop points at
// "." and up at the temporary folder above notes; both are listed like the dangling link, flagged
// as a link only. The Latin-1 name is omitted, nested.md is not listed because listing goes one
// level deep, and the trailing separator on the folder is accepted.
TEST_F(FsOperationsTest, ReadDirReportsEachEntryByWhatItIs) {
  fs::create_directory(root_ / "folder");
  put(root_ / "folder" / "nested.md", "not listed");
  fs::create_symlink(root_ / "a.md", root_ / "file-link");
  fs::create_directory_symlink(root_ / "folder", root_ / "folder-link");
  fs::create_symlink(root_ / "gone.md", root_ / "dangling");
  fs::create_directory_symlink(".", root_ / "loop");
  fs::create_directory_symlink(tmp_.path(), root_ / "up");
  put(root_ / "caf\xe9.md", "latin-1 name");  // not UTF-8: left out
  put(root_ / "café.md", "UTF-8 name");

  auto entries = fs_ops::read_dir(scope_, root_.string() + "/");
  using Row = std::tuple<std::string, bool, bool, bool>;  // name, directory, file, link
  std::vector<Row> rows;
  for (const auto& e : entries) rows.emplace_back(e.name, e.is_directory, e.is_file, e.is_symlink);
  std::sort(rows.begin(), rows.end());
  // Links are described by what they lead to; a dangling one is neither file nor folder,
  // and so is one leading back around the folder, which a walk would follow forever.
  const std::vector<Row> expected = {
      {"a.md", false, true, false},         {"café.md", false, true, false},
      {"dangling", false, false, true},     {"file-link", false, true, true},
      {"folder", true, false, false},       {"folder-link", true, false, true},
      {"loop", false, false, true},         {"up", false, false, true},
  };
  EXPECT_EQ(rows, expected);
}

// mkdir makes a single level. "new/inner/" with a trailing separator works once new exists. An
// existing dangling link makes mkdir fail with the same code as an existing folder.
TEST_F(FsOperationsTest, MkdirCreatesOneFolderAndNotThroughALink) {
  fs_ops::mkdir(scope_, in("new"));
  EXPECT_TRUE(fs::is_directory(root_ / "new"));
  fs_ops::mkdir(scope_, in("new/inner/"));
  EXPECT_TRUE(fs::is_directory(root_ / "new" / "inner"));

  // A dangling link is an existing entry: mkdir must not create its target instead.
  fs::create_symlink(root_ / "target", root_ / "link");
  EXPECT_TRUE(error_of([&] { fs_ops::mkdir(scope_, in("link")); }).ends_with("(os error 17)"));
  EXPECT_FALSE(fs::exists(root_ / "target"));
}

// Each case builds victim in a different form and removes it. symlink_status then checks that no
// entry of that name is left, not even a link. The closing checks show that removing links,
// including a recursive removal of a link to kept, did not touch a.md or kept/k.md.
TEST_F(FsOperationsTest, RemoveDeletesEntriesAndLinksButNotTheirTargets) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    bool recursive;
  };
  fs::create_directory(root_ / "kept");
  put(root_ / "kept" / "k.md", "k");
  const std::vector<Case> cases = {
      {"file", [](const fs::path& p) { put(p, "x"); }, false},
      {"file, recursive", [](const fs::path& p) { put(p, "x"); }, true},
      {"empty folder", [](const fs::path& p) { fs::create_directory(p); }, false},
      {"folder tree, recursive",
       [](const fs::path& p) {
         fs::create_directories(p / "a" / "b");
         put(p / "a" / "b" / "deep.md", "x");
         put(p / "top.md", "x");
       },
       true},
      {"link to a file", [this](const fs::path& p) { fs::create_symlink(root_ / "a.md", p); }, false},
      {"link to a folder, recursive", [this](const fs::path& p) { fs::create_directory_symlink(root_ / "kept", p); },
       true},
      {"dangling link", [this](const fs::path& p) { fs::create_symlink(root_ / "gone", p); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The same name is reused across cases, so each removal must be complete before the next case
    // creates victim again.
    const fs::path target = root_ / "victim";
    c.make(target);
    fs_ops::remove(scope_, target.string(), c.recursive);
    EXPECT_FALSE(fs::exists(fs::symlink_status(target)));
  }
  EXPECT_EQ(get(root_ / "a.md"), "alpha");
  EXPECT_EQ(get(root_ / "kept" / "k.md"), "k");
}

// Five spellings that resolve to a granted folder: the plain path, one with a trailing separator,
// one through "sub/..", the granted sub, and a link outside notes that leads to it. Every spelling
// is refused in both modes, and afterwards a.md and sub are intact.
TEST_F(FsOperationsTest, RemovingAGrantedFolderIsRefused) {
  fs::create_directory(root_ / "sub");
  scope_.grant((root_ / "sub").string());
  const std::vector<std::string> spellings = {root_.string(), root_.string() + "/", in("sub/.."), in("sub"),
                                              (tmp_ / "notes-link").string()};
  // The link is created after the spellings list is built but before any of them is used.
  fs::create_directory_symlink(root_, tmp_ / "notes-link");
  for (const auto& path : spellings) {
    for (bool recursive : {false, true}) {
      SCOPED_TRACE(path + (recursive ? " recursive" : ""));
      EXPECT_TRUE(error_of([&] { fs_ops::remove(scope_, path, recursive); }).starts_with("forbidden path: " + path));
    }
  }
  EXPECT_EQ(get(root_ / "a.md"), "alpha");
  EXPECT_TRUE(fs::is_directory(root_ / "sub"));
}

// By default rename replaces an existing file. It moves a folder with its contents under a new
// name inside another folder, and moves a link as a link while its target keeps its bytes.
// Renaming the granted folder itself is refused.
TEST_F(FsOperationsTest, RenameReplacesTheDestinationAndMovesLinksThemselves) {
  put(root_ / "new.md", "new");
  put(root_ / "old.md", "old");
  fs_ops::rename(scope_, in("new.md"), in("old.md"));
  EXPECT_FALSE(fs::exists(root_ / "new.md"));
  EXPECT_EQ(get(root_ / "old.md"), "new");

  fs::create_directories(root_ / "from" / "inner");
  put(root_ / "from" / "inner" / "n.md", "n");
  fs::create_directory(root_ / "dest");
  fs_ops::rename(scope_, in("from"), in("dest/moved"));
  EXPECT_EQ(get(root_ / "dest" / "moved" / "inner" / "n.md"), "n");
  EXPECT_FALSE(fs::exists(root_ / "from"));

  fs::create_symlink(root_ / "a.md", root_ / "link");
  fs_ops::rename(scope_, in("link"), in("dest/link"));
  EXPECT_TRUE(fs::is_symlink(root_ / "dest" / "link"));
  EXPECT_EQ(get(root_ / "a.md"), "alpha");

  EXPECT_TRUE(error_of([&] { fs_ops::rename(scope_, root_.string(), in("dest/root")); }).starts_with("forbidden path: "));
  EXPECT_TRUE(fs::is_directory(root_));
}

// Replace::refused must fail with the existing-entry code whatever occupies the destination. That
// includes an empty file or folder and a dangling link, whose target must not appear. It also
// includes a hard link to the source's own file, where the system's plain rename would succeed
// without doing anything.
TEST_F(FsOperationsTest, RenameWithoutReplacingRefusesEveryTakenName) {
  // Each case: what sits at the destination before the rename; it must come out unchanged.
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make_destination;
    std::function<void(const fs::path&)> check_destination;
  };
  const auto holds = [](std::string bytes) { return [bytes](const fs::path& p) { EXPECT_EQ(get(p), bytes); }; };
  const std::vector<Case> cases = {
      {"a note", [](const fs::path& p) { put(p, "other note"); }, holds("other note")},
      {"an empty file", [](const fs::path& p) { put(p, ""); }, holds("")},
      {"an empty folder", [](const fs::path& p) { fs::create_directory(p); },
       [](const fs::path& p) { EXPECT_TRUE(fs::is_directory(fs::symlink_status(p))); }},
      {"a dangling link", [this](const fs::path& p) { fs::create_symlink(root_ / "nowhere.md", p); },
       [this](const fs::path& p) {
         EXPECT_TRUE(fs::is_symlink(p));
         EXPECT_FALSE(fs::exists(root_ / "nowhere.md"));
       }},
      {"a hard link to the note itself", [this](const fs::path& p) { fs::create_hard_link(root_ / "moving.md", p); },
       holds("moving")},
  };
  for (const auto& c : cases) {
    for (const bool folder : {false, true}) {
      // The hard link is made to moving.md, which exists only when a note is moved, so that case
      // is skipped for folders.
      if (folder && std::string(c.name) == "a hard link to the note itself") continue;
      SCOPED_TRACE(std::string(c.name) + (folder ? ", moving a folder" : ", moving a note"));
      const fs::path source = root_ / (folder ? "moving" : "moving.md");
      if (folder) {
        fs::create_directory(source);
        put(source / "inside.md", "inside");
      } else {
        put(source, "moving");
      }
      const fs::path dest = root_ / "taken";
      c.make_destination(dest);

      const std::string error = error_of([&] {
        fs_ops::rename(scope_, source.string(), dest.string(), fs_ops::Replace::refused);
      });
      const std::string what = "failed to rename " + source.string() + " to " + dest.string();
      EXPECT_TRUE(error.starts_with(what)) << error;
      EXPECT_TRUE(error.ends_with("(os error 17)")) << error;
      c.check_destination(dest);
      EXPECT_EQ(get(folder ? source / "inside.md" : source), folder ? "inside" : "moving");
      // Both names are cleared, so the next case starts with neither taken.
      fs::remove_all(source);
      fs::remove_all(dest);
    }
  }
}

// The moves build on each other. b.md comes from the first move and is moved again, dir becomes
// moved, and the link lands inside moved. Renaming a note to its own name with Replace::refused
// succeeds although the destination exists.
TEST_F(FsOperationsTest, RenameWithoutReplacingMovesToAFreeName) {
  fs::create_directories(root_ / "dir" / "inner");
  put(root_ / "dir" / "inner" / "n.md", "n");
  fs::create_symlink(root_ / "a.md", root_ / "link.md");
  const std::vector<std::tuple<const char*, std::string, std::string>> moves = {
      {"a note to a new name", "a.md", "b.md"},
      {"a note into a folder", "b.md", "dir/b.md"},
      {"a folder with contents", "dir", "moved"},
      {"a link, which stays a link", "link.md", "moved/link.md"},
      {"a note to its own name", "moved/b.md", "moved/b.md"},
  };
  for (const auto& [name, from, to] : moves) {
    SCOPED_TRACE(name);
    fs_ops::rename(scope_, in(from), in(to), fs_ops::Replace::refused);
    EXPECT_TRUE(fs::exists(fs::symlink_status(root_ / to)));
    if (from != to) {
      EXPECT_FALSE(fs::exists(fs::symlink_status(root_ / from)));
    }
  }
  EXPECT_EQ(get(root_ / "moved" / "b.md"), "alpha");
  EXPECT_EQ(get(root_ / "moved" / "inner" / "n.md"), "n");
  EXPECT_TRUE(fs::is_symlink(root_ / "moved" / "link.md"));
  // A missing source fails with the same code that reading a missing file gave above.
  EXPECT_TRUE(error_of([&] { fs_ops::rename(scope_, in("gone.md"), in("c.md"), fs_ops::Replace::refused); })
                  .ends_with("(os error 2)"));
}

// Existing::refuse must fail for a file, a folder, a dangling link and a link to a file, with the
// existing-entry code. a.md must keep its bytes, later.md, the dangling link's target, must not be
// created, and dir must stay empty. A free name is then written normally.
TEST_F(FsOperationsTest, CreatingNewNeverTouchesAnExistingEntry) {
  fs::create_directory(root_ / "dir");
  fs::create_symlink(root_ / "later.md", root_ / "dangling");
  fs::create_symlink(root_ / "a.md", root_ / "link.md");
  const std::vector<std::pair<const char*, std::function<void(const std::string&)>>> writers = {
      {"write_text_file", [&](const std::string& p) { fs_ops::write_text_file(scope_, p, "new", fs_ops::Existing::refuse); }},
      {"write_file", [&](const std::string& p) { fs_ops::write_file(scope_, p, "new", fs_ops::Existing::refuse); }},
  };
  for (const auto& [writer, write] : writers) {
    for (const std::string taken : {"a.md", "dir", "dangling", "link.md"}) {
      SCOPED_TRACE(std::string(writer) + " onto " + taken);
      EXPECT_TRUE(error_of([&] { write(in(taken)); }).ends_with("(os error 17)"));
    }
    const std::string fresh = in(std::string("fresh-") + writer + ".md");
    write(fresh);
    EXPECT_EQ(get(fresh), "new");
  }
  EXPECT_EQ(get(root_ / "a.md"), "alpha");
  EXPECT_FALSE(fs::exists(root_ / "later.md"));
  EXPECT_TRUE(fs::is_empty(root_ / "dir"));
}

// The payloads are every byte value, a PNG signature with embedded zeros built with an explicit
// length of 16, empty, and 200 KiB of one byte value so more than one read is needed.
TEST_F(FsOperationsTest, BytesRoundTripExactly) {
  std::string every_byte;
  // The cast keeps each byte's bit pattern whether char is signed or not.
  for (int b = 0; b < 256; ++b) every_byte.push_back(static_cast<char>(b));
  const std::vector<std::pair<const char*, std::string>> payloads = {
      {"every byte value", every_byte},
      {"a PNG signature", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)},
      {"empty", ""},
      {"larger than one read buffer", std::string(200 * 1024, '\xff')},
  };
  for (const auto& [name, bytes] : payloads) {
    SCOPED_TRACE(name);
    fs_ops::write_file(scope_, in("blob.bin"), bytes);
    EXPECT_EQ(get(root_ / "blob.bin"), bytes);
    EXPECT_EQ(fs_ops::read_file(scope_, in("blob.bin")), bytes);
  }
  // The text reader still refuses what is not UTF-8; the byte reader takes anything.
  EXPECT_TRUE(error_of([&] { fs_ops::read_text_file(scope_, in("blob.bin")); }).ends_with("is not valid UTF-8 text"));
}

// exists judges the entry itself, so a dangling link counts. A path below a file, or through
// missing folders, yields false instead of throwing.
TEST_F(FsOperationsTest, ExistsSeesEntriesIncludingDanglingLinks) {
  fs::create_symlink(root_ / "gone.md", root_ / "dangling");
  const std::vector<std::pair<std::string, bool>> cases = {
      {in("a.md"), true},   {root_.string(), true},  {in("dangling"), true},
      {in("gone.md"), false}, {in("a.md/below"), false}, {in("no/such/file.md"), false},
  };
  for (const auto& [path, expected] : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(fs_ops::exists(scope_, path), expected);
  }
}

// Milliseconds are floored. 123'456'789 ns adds 123 ms. 999'999 ns after the epoch is under one
// millisecond and gives 0. -1 s plus 999'999 ns is -999.000001 ms, floored to -1000 rather than
// cut toward zero to -999. "héllo" is 6 bytes because é takes two in UTF-8.
TEST_F(FsOperationsTest, StatReportsSizeTypeAndMillisecondMtime) {
  struct Case {
    const char* name;
    timespec mtime;
    std::int64_t expected_ms;
  };
  const std::vector<Case> cases = {
      {"sub-millisecond part dropped", {1'700'000'000, 123'456'789}, 1'700'000'000'123},
      {"the epoch", {0, 999'999}, 0},
      {"before 1970 rounds down", {-1, 999'999}, -1'000},
  };
  put(root_ / "sized.md", "héllo");  // 6 bytes
  fs::create_symlink(root_ / "sized.md", root_ / "link.md");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The access time is left alone with UTIME_OMIT, and only the modification time is set.
    const timespec times[2] = {{0, UTIME_OMIT}, c.mtime};
    ASSERT_EQ(::utimensat(AT_FDCWD, (root_ / "sized.md").c_str(), times, 0), 0);
    // The link reports the size, type and time of the file it leads to.
    for (const auto& path : {in("sized.md"), in("link.md")}) {
      const auto st = fs_ops::stat(scope_, path);
      EXPECT_TRUE(st.is_file);
      EXPECT_FALSE(st.is_directory);
      EXPECT_EQ(st.size, 6u);
      EXPECT_EQ(st.mtime_ms, c.expected_ms);
    }
  }
  const auto dir = fs_ops::stat(scope_, root_.string());
  EXPECT_TRUE(dir.is_directory);
  EXPECT_FALSE(dir.is_file);
}

// Each operation is tried with each path. The paths are: absolute outside, escaping through "..",
// through a link inside notes that leads outside, in the sibling sharing the prefix, and relative.
// Every combination must throw text starting "forbidden path: " followed by the path as given, and
// exists throws too rather than answering. Afterwards outside_ holds only secret.txt, so no
// "-new", "-moved" or "-dir" entry appeared there.
TEST_F(FsOperationsTest, EveryOperationRefusesPathsOutsideTheScope) {
  fs::create_directory_symlink(outside_, root_ / "out-link");
  const std::vector<std::pair<const char*, std::function<void(const std::string&)>>> operations = {
      {"read_dir", [&](const std::string& p) { fs_ops::read_dir(scope_, p); }},
      {"read_text_file", [&](const std::string& p) { fs_ops::read_text_file(scope_, p); }},
      {"write_text_file", [&](const std::string& p) { fs_ops::write_text_file(scope_, p, "overwritten"); }},
      {"write_text_file new", [&](const std::string& p) {
         fs_ops::write_text_file(scope_, p + "-new", "x", fs_ops::Existing::refuse);
       }},
      {"read_file", [&](const std::string& p) { fs_ops::read_file(scope_, p); }},
      {"write_file", [&](const std::string& p) { fs_ops::write_file(scope_, p, "overwritten"); }},
      {"rename without replacing, to outside", [&](const std::string& p) {
         fs_ops::rename(scope_, in("a.md"), p + "-moved", fs_ops::Replace::refused);
       }},
      {"mkdir", [&](const std::string& p) { fs_ops::mkdir(scope_, p + "-dir"); }},
      {"remove", [&](const std::string& p) { fs_ops::remove(scope_, p, false); }},
      {"remove recursive", [&](const std::string& p) { fs_ops::remove(scope_, p, true); }},
      {"rename from outside", [&](const std::string& p) { fs_ops::rename(scope_, p, in("taken.md")); }},
      {"rename to outside", [&](const std::string& p) { fs_ops::rename(scope_, in("a.md"), p); }},
      {"exists", [&](const std::string& p) { fs_ops::exists(scope_, p); }},
      {"stat", [&](const std::string& p) { fs_ops::stat(scope_, p); }},
  };
  const std::vector<std::string> paths = {
      (outside_ / "secret.txt").string(),
      in("../outside/secret.txt"),
      in("out-link/secret.txt"),
      (tmp_ / "notes-evil" / "x.md").string(),
      "notes/a.md",
  };
  for (const auto& [name, op] : operations) {
    for (const auto& path : paths) {
      SCOPED_TRACE(std::string(name) + " " + path);
      // The streamed message runs the operation again so a failure shows the actual text.
      EXPECT_TRUE(error_of([&] { op(path); }).starts_with("forbidden path: " + path)) << error_of([&] { op(path); });
    }
  }
  EXPECT_EQ(get(outside_ / "secret.txt"), "secret");
  EXPECT_EQ(std::distance(fs::directory_iterator(outside_), fs::directory_iterator()), 1);
  EXPECT_EQ(get(tmp_ / "notes-evil" / "x.md"), "x");
  EXPECT_EQ(get(root_ / "a.md"), "alpha");
  EXPECT_FALSE(fs::exists(root_ / "taken.md"));
}

// A dangling link leading outside is refused, and nothing is created at its target. A relative
// dangling link is resolved from its own folder, so writing through it creates later.md inside
// notes and the link stays a link.
TEST_F(FsOperationsTest, WritingThroughADanglingLinkFollowsItOnlyInsideTheScope) {
  fs::create_symlink(outside_ / "planted.md", root_ / "to-outside");
  fs::create_symlink("later.md", root_ / "to-inside");

  EXPECT_TRUE(error_of([&] { fs_ops::write_text_file(scope_, in("to-outside"), "x"); }).starts_with("forbidden path: "));
  EXPECT_FALSE(fs::exists(outside_ / "planted.md"));

  fs_ops::write_text_file(scope_, in("to-inside"), "later");
  EXPECT_EQ(get(root_ / "later.md"), "later");
  EXPECT_TRUE(fs::is_symlink(root_ / "to-inside"));
}

}  // namespace
}  // namespace mirel

namespace mirel {
namespace {

// A path ending in a separator names a folder only: a file named so is refused with the
// system's "Not a directory", and no file is ever created under such a name.
TEST_F(FsOperationsTest, ATrailingSeparatorNeverReachesOrCreatesAFile) {
  // For the existing file a.md, every operation, including NoteSaver::save, fails with the "Not a
  // directory" code. a.md keeps its bytes and rename creates no moved.md, while exists answers
  // false. For a name not yet taken, any error will do, but no entry of that name may appear.
  NoteSaver saver;
  const std::vector<std::tuple<const char*, std::function<void(const std::string&)>>> operations = {
      {"read_text_file", [&](const std::string& p) { fs_ops::read_text_file(scope_, p); }},
      {"read_file", [&](const std::string& p) { fs_ops::read_file(scope_, p); }},
      {"write_text_file", [&](const std::string& p) { fs_ops::write_text_file(scope_, p, "x"); }},
      {"write_file new", [&](const std::string& p) { fs_ops::write_file(scope_, p, "x", fs_ops::Existing::refuse); }},
      {"save", [&](const std::string& p) { saver.save(scope_, p, "x"); }},
      {"stat", [&](const std::string& p) { fs_ops::stat(scope_, p); }},
      {"read_dir", [&](const std::string& p) { fs_ops::read_dir(scope_, p); }},
      {"remove", [&](const std::string& p) { fs_ops::remove(scope_, p, false); }},
      {"rename", [&](const std::string& p) { fs_ops::rename(scope_, p, in("moved.md")); }},
  };
  for (const auto& [name, op] : operations) {
    SCOPED_TRACE(name);
    const std::string text = error_of([&] { op(in("a.md/")); });
    EXPECT_TRUE(text.ends_with("(os error 20)")) << text;
    EXPECT_EQ(get(root_ / "a.md"), "alpha");
    EXPECT_FALSE(fs::exists(root_ / "moved.md"));
  }
  EXPECT_FALSE(fs_ops::exists(scope_, in("a.md/")));

  for (const auto& [name, op] : operations) {
    SCOPED_TRACE(std::string(name) + " of a new name");
    // Only some error is required for a new name, since the operations may refuse in different
    // ways.
    EXPECT_NE(error_of([&] { op(in("new.md/")); }), "<nothing thrown>");
    EXPECT_FALSE(fs::exists(fs::symlink_status(root_ / "new.md")));
  }
  // Folders keep working with the separator.
  fs_ops::mkdir(scope_, in("folder/"));
  EXPECT_TRUE(fs::is_directory(root_ / "folder"));
  EXPECT_TRUE(fs_ops::stat(scope_, in("folder/")).is_directory);
  // A non-recursive removal works on an empty folder named with the separator.
  fs_ops::remove(scope_, in("folder/"), false);
  EXPECT_FALSE(fs::exists(root_ / "folder"));

  // A link to a folder named with the separator is refused, never the folder it leads to.
  fs::create_directory(root_ / "kept");
  put(root_ / "kept" / "n.md", "kept");
  fs::create_directory_symlink(root_ / "kept", root_ / "link");
  // The system resolves a trailing separator on a link to the folder it leads to. remove must
  // still refuse "link/" in both modes, while the bare name "link" deletes the link itself and
  // kept/n.md stays.
  for (const bool recursive : {false, true}) {
    SCOPED_TRACE(recursive ? "recursive" : "alone");
    const std::string text = error_of([&] { fs_ops::remove(scope_, in("link/"), recursive); });
    EXPECT_TRUE(text.ends_with("(os error 20)")) << text;
    EXPECT_EQ(get(root_ / "kept" / "n.md"), "kept");
    EXPECT_TRUE(fs::is_symlink(root_ / "link"));
  }
  fs_ops::remove(scope_, in("link"), true);
  EXPECT_FALSE(fs::exists(fs::symlink_status(root_ / "link")));
  EXPECT_EQ(get(root_ / "kept" / "n.md"), "kept");
}

// A link from one granted folder into another is followed as before: the operations act
// in the other folder, and on the link itself where they always did.
TEST_F(FsOperationsTest, LinksBetweenTwoGrantedFoldersKeepWorking) {
  // other becomes a second granted folder. One link to it is absolute, and the other is relative,
  // resolved from notes. Each round writes, makes, renames and removes through the link, all
  // landing in other/dir. The round then ends with only b.md listed, so the next link starts from
  // the same state.
  const fs::path other = tmp_ / "other";
  fs::create_directories(other / "dir");
  put(other / "dir" / "b.md", "beta");
  scope_.grant(other.string());
  fs::create_directory_symlink(other / "dir", root_ / "to-other");
  fs::create_directory_symlink("../other/dir", root_ / "relative-to-other");

  for (const auto& link : {"to-other", "relative-to-other"}) {
    SCOPED_TRACE(link);
    const std::string base = in(link);
    EXPECT_EQ(fs_ops::read_text_file(scope_, base + "/b.md"), "beta");
    fs_ops::write_text_file(scope_, base + "/w.md", link);
    EXPECT_EQ(get(other / "dir" / "w.md"), link);
    fs_ops::mkdir(scope_, base + "/m");
    EXPECT_TRUE(fs::is_directory(other / "dir" / "m"));
    fs_ops::rename(scope_, base + "/m", base + "/m2", fs_ops::Replace::refused);
    EXPECT_TRUE(fs::is_directory(other / "dir" / "m2"));
    fs_ops::remove(scope_, base + "/m2", true);
    fs_ops::remove(scope_, base + "/w.md", false);
    EXPECT_FALSE(fs::exists(other / "dir" / "m2"));
    EXPECT_FALSE(fs::exists(other / "dir" / "w.md"));
    EXPECT_EQ(fs_ops::read_dir(scope_, base).size(), 1u);
  }
  // Removing the link removes the link, not the folder it leads to.
  fs_ops::remove(scope_, in("to-other"), true);
  EXPECT_FALSE(fs::exists(fs::symlink_status(root_ / "to-other")));
  EXPECT_EQ(get(other / "dir" / "b.md"), "beta");
}

// The scope holds the granted folder itself, not its name: a link put in its place
// afterwards leads nowhere outside.
TEST_F(FsOperationsTest, AGrantedFolderReplacedByALinkIsNotFollowedOut) {
  // The granted folder is moved away and a link to outside_ put at its old name. Operations under
  // the old name still reach the moved folder: a.md reads "alpha" and new entries land in moved.
  // outside_ still holds only its two files.
  put(outside_ / "a.md", "secret");
  fs::rename(root_, tmp_ / "moved");
  fs::create_directory_symlink(outside_, root_);

  EXPECT_EQ(fs_ops::read_text_file(scope_, in("a.md")), "alpha");
  fs_ops::write_text_file(scope_, in("w.md"), "w");
  fs_ops::mkdir(scope_, in("m"));
  EXPECT_TRUE(fs::exists(tmp_ / "moved" / "w.md"));
  EXPECT_TRUE(fs::is_directory(tmp_ / "moved" / "m"));
  EXPECT_EQ(get(outside_ / "a.md"), "secret");
  EXPECT_EQ(std::distance(fs::directory_iterator(outside_), fs::directory_iterator()), 2);
}

// A deep path is walked without holding a descriptor per component.
TEST_F(FsOperationsTest, ADeepPathNeedsOnlyAFewDescriptors) {
  // Builds 600 nested "d" folders and lowers the soft open-file limit to 128. It then writes a
  // file and reads it back through a path that also steps back with "..". Holding one descriptor
  // per component would need far more than 128.
  std::string rest = "d";
  for (int i = 1; i < 600; ++i) rest += "/d";
  fs::create_directories(root_ / rest);
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  struct rlimit low = saved;
  low.rlim_cur = 128;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  std::string text = "<nothing>";
  const std::string error = error_of([&] {
    fs_ops::write_text_file(scope_, in(rest + "/deep.md"), "deep");
    text = fs_ops::read_text_file(scope_, in(rest + "/../d/deep.md"));
  });
  ::setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_EQ(error, "<nothing thrown>");
  EXPECT_EQ(text, "deep");
}

}  // namespace
}  // namespace mirel
