#include "core/note_save.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "child_process.hpp"
#include "core/command_error.hpp"
#include "core/file_time.hpp"
#include "file_fixtures.hpp"
#include "temp_dir.hpp"

namespace mirel {
namespace {

namespace fs = std::filesystem;
using testing::get;
using testing::put;
using testing::error_of;
using How = SaveOutcome::How;

struct stat stat_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st;
}

const char* name_of(How how) {
  switch (how) {
    case How::replaced: return "replaced";
    case How::in_place_folder: return "in place, folder refused";
    case How::in_place_note: return "in place, note refused";
    case How::in_place_remembered: return "in place, remembered";
    case How::conflict: return "conflict";
  }
  return "?";
}

bool running_as_root() { return ::geteuid() == 0; }

// <tmp>/notes is granted; <tmp>/outside is not.
class NoteSaveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_);
    fs::create_directories(outside_);
    scope_.grant(root_.string());
  }

  // Every temporary file a save made is gone again, wherever it was made.
  void expect_no_temporary_files() {
    for (const auto& entry : fs::recursive_directory_iterator(tmp_.path())) {
      EXPECT_FALSE(entry.path().filename().string().ends_with(".mirel-tmp")) << entry.path();
    }
  }

  SaveOutcome save(const fs::path& note, const std::string& text, const std::optional<Mtime>& expected = std::nullopt) {
    return saver_.save(scope_, note.string(), text, expected);
  }

  testing::TempDir tmp_;
  fs::path root_ = tmp_ / "notes";
  fs::path outside_ = tmp_ / "outside";
  FsScope scope_;
  NoteSaver saver_;
};

TEST(TempFileName, KeepsTheNoteNameUnlessTheResultPasses255Bytes) {
  const std::string tag = "0a1b2c3d";
  struct Case {
    const char* name;
    std::string note;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"ordinary", "todo.md", "todo.md.0a1b2c3d.mirel-tmp"},
      {"exactly 255 bytes", std::string(236, 'n'), std::string(236, 'n') + ".0a1b2c3d.mirel-tmp"},
      {"one byte over", std::string(237, 'n'), "0a1b2c3d.mirel-tmp"},
      {"a 250-byte name", std::string(247, 'n') + ".md", "0a1b2c3d.mirel-tmp"},
      {"counted in bytes, not characters", std::string(118, 'x') + "é" + std::string(117, 'x'),
       "0a1b2c3d.mirel-tmp"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(temp_file_name(c.note, tag), c.expected);
  }
}

TEST_F(NoteSaveTest, ReplacesTheNoteKeepingItsModeAndOwner) {
  struct Case {
    mode_t mode;
    uid_t owner;
  };
  const std::vector<Case> cases = {
      {0600, 0}, {0640, 0}, {0644, 0}, {0755, 0}, {0444, 0}, {0600, testing::kUnprivilegedId},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::oct << c.mode << std::dec << " owned by " << c.owner);
    if (c.owner != ::geteuid() && !running_as_root()) continue;
    const fs::path note = root_ / "note.md";
    put(note, "before");
    ASSERT_EQ(::chmod(note.c_str(), c.mode), 0);
    ASSERT_EQ(::chown(note.c_str(), c.owner, c.owner), 0);
    const ino_t before = stat_of(note).st_ino;

    const SaveOutcome saved = save(note, "after ✓");
    EXPECT_EQ(saved.how, How::replaced) << name_of(saved.how);
    const struct stat after = stat_of(note);
    EXPECT_EQ(get(note), "after ✓");
    EXPECT_EQ(after.st_mode & 07777, c.mode);
    EXPECT_EQ(after.st_uid, c.owner);
    EXPECT_EQ(after.st_gid, c.owner);
    EXPECT_NE(after.st_ino, before) << "a new file took the note's place";
    EXPECT_EQ(saved.mtime, mtime_ms(after));
    fs::remove(note);
  }
  expect_no_temporary_files();
}

TEST_F(NoteSaveTest, ANoteWithALongNameIsReplacedThroughAShortTemporaryName) {
  // With the long form the temporary name would pass the file system's 255-byte limit.
  const fs::path note = root_ / (std::string(247, 'n') + ".md");
  put(note, "before");
  const ino_t before = stat_of(note).st_ino;
  EXPECT_EQ(save(note, "after").how, How::replaced);
  EXPECT_EQ(get(note), "after");
  EXPECT_NE(stat_of(note).st_ino, before);
  expect_no_temporary_files();
}

TEST_F(NoteSaveTest, AMissingNoteIsCreatedWithTheModeTheUmaskGives) {
  for (const auto& [mask, expected] : std::vector<std::pair<mode_t, mode_t>>{{022, 0644}, {077, 0600}}) {
    SCOPED_TRACE(::testing::Message() << "umask " << std::oct << mask);
    const mode_t previous = ::umask(mask);
    const fs::path note = root_ / "new.md";
    const SaveOutcome saved = save(note, "fresh");
    ::umask(previous);
    EXPECT_EQ(saved.how, How::replaced);
    EXPECT_EQ(get(note), "fresh");
    EXPECT_EQ(stat_of(note).st_mode & 07777, expected);
    fs::remove(note);
  }
}

TEST_F(NoteSaveTest, ALinkedNoteIsSavedThroughToItsTargetAndStaysALink) {
  fs::create_directory(root_ / "real");
  put(root_ / "real" / "target.md", "old");
  ASSERT_EQ(::chmod((root_ / "real" / "target.md").c_str(), 0600), 0);
  fs::create_symlink("real/target.md", root_ / "link.md");
  fs::create_symlink("link.md", root_ / "link-to-link.md");
  fs::create_symlink("real/later.md", root_ / "dangling.md");

  const std::vector<std::tuple<const char*, std::string, fs::path>> cases = {
      {"one link", "link.md", root_ / "real" / "target.md"},
      {"a chain of links", "link-to-link.md", root_ / "real" / "target.md"},
      {"a dangling link inside the folder", "dangling.md", root_ / "real" / "later.md"},
  };
  for (const auto& [name, link, target] : cases) {
    SCOPED_TRACE(name);
    const fs::path before_link = fs::read_symlink(root_ / link);
    EXPECT_EQ(save(root_ / link, std::string("via ") + name).how, How::replaced);
    EXPECT_TRUE(fs::is_symlink(root_ / link));
    EXPECT_EQ(fs::read_symlink(root_ / link), before_link);
    EXPECT_EQ(get(target), std::string("via ") + name);
  }
  EXPECT_EQ(stat_of(root_ / "real" / "target.md").st_mode & 07777, 0600u);
  expect_no_temporary_files();
}

TEST_F(NoteSaveTest, ALinkLeadingOutsideTheFoldersIsRefusedAndNothingIsWritten) {
  put(outside_ / "secret.md", "secret");
  fs::create_symlink(outside_ / "secret.md", root_ / "to-secret.md");
  fs::create_symlink(outside_ / "planted.md", root_ / "to-nowhere.md");
  for (const std::string link : {"to-secret.md", "to-nowhere.md"}) {
    SCOPED_TRACE(link);
    const std::string path = (root_ / link).string();
    EXPECT_TRUE(error_of([&] { save(path, "stolen"); }).starts_with("forbidden path: " + path));
    EXPECT_TRUE(error_of([&] { save(path, "stolen", Mtime()); }).starts_with("forbidden path: " + path));
    EXPECT_TRUE(fs::is_symlink(root_ / link));
  }
  EXPECT_EQ(get(outside_ / "secret.md"), "secret");
  EXPECT_FALSE(fs::exists(outside_ / "planted.md"));
  EXPECT_EQ(std::distance(fs::directory_iterator(outside_), fs::directory_iterator()), 1);
  expect_no_temporary_files();
}

TEST_F(NoteSaveTest, ARevisionOtherThanTheExpectedOneIsAConflictAndWritesNothing) {
  const fs::path note = root_ / "note.md";
  const fs::path missing = root_ / "missing.md";
  put(note, "on disk");
  const timespec times[2] = {{0, UTIME_OMIT}, {1'700'000'000, 500'000'000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, note.c_str(), times, 0), 0);
  const std::int64_t current = 1'700'000'000'500;

  struct Case {
    const char* name;
    fs::path path;
    Mtime expected;
    Mtime conflict;  // the revision reported back
  };
  const std::vector<Case> conflicts = {
      {"an older revision", note, current - 1, current},
      {"a newer revision", note, current + 1000, current},
      {"expected missing, found", note, std::nullopt, current},
      {"expected present, missing", missing, current, std::nullopt},
  };
  for (const auto& c : conflicts) {
    SCOPED_TRACE(c.name);
    const SaveOutcome outcome = save(c.path, "mine", c.expected);
    EXPECT_EQ(outcome.how, How::conflict) << name_of(outcome.how);
    EXPECT_EQ(outcome.mtime, c.conflict);
  }
  EXPECT_EQ(get(note), "on disk");
  EXPECT_FALSE(fs::exists(missing));

  EXPECT_EQ(save(note, "mine", Mtime(current)).how, How::replaced);
  EXPECT_EQ(get(note), "mine");
  EXPECT_EQ(save(missing, "created", Mtime()).how, How::replaced);
  EXPECT_EQ(get(missing), "created");
  expect_no_temporary_files();
}

TEST_F(NoteSaveTest, OtherFailuresLeaveTheNoteAsItWas) {
  fs::create_directory(root_ / "dir");
  put(root_ / "dir" / "inside.md", "inside");
  const std::vector<std::tuple<const char*, fs::path, const char*>> cases = {
      {"a folder", root_ / "dir", "(os error 21)"},
      {"in a missing folder", root_ / "nope" / "n.md", "(os error 2)"},
  };
  for (const auto& [name, path, code] : cases) {
    SCOPED_TRACE(name);
    const std::string error = error_of([&] { save(path, "x"); });
    EXPECT_TRUE(error.starts_with("failed to save " + path.string() + ": ")) << error;
    EXPECT_TRUE(error.ends_with(code)) << error;
  }
  EXPECT_EQ(get(root_ / "dir" / "inside.md"), "inside");
  EXPECT_FALSE(fs::exists(root_ / "nope"));

  // A write that fails half way (the file size limit stands in for a full disk).
  const fs::path note = root_ / "note.md";
  put(note, "kept");
  const std::string error = testing::in_child([&] {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{1024, 1024};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    return error_of([&] { save(note, std::string(4096, 'x')); });
  });
  EXPECT_TRUE(error.ends_with("(os error 27)")) << error;
  EXPECT_EQ(get(note), "kept");
  expect_no_temporary_files();
}

// Real refusals: the saves run as an unprivileged user in a child process.
class NoteSaveRefusalTest : public NoteSaveTest {
 protected:
  void SetUp() override {
    if (!running_as_root()) GTEST_SKIP() << "needs root to switch to an unprivileged user";
    NoteSaveTest::SetUp();
  }

  // Saves `texts` in turn with one saver whose clock can be moved on between saves
  // ("+61s" moves it); returns how each save went, or its error.
  std::string saves_as_unprivileged(const fs::path& note, const std::vector<std::string>& steps) {
    return testing::as_unprivileged([&] {
      NoteSaver::Clock::duration offset{};
      NoteSaver saver([&] { return NoteSaver::Clock::now() + offset; });
      std::string log;
      for (const auto& step : steps) {
        if (step == "+61s") {
          offset += std::chrono::seconds(61);
          continue;
        }
        if (!log.empty()) log += "; ";
        try {
          log += name_of(saver.save(scope_, note.string(), step).how);
        } catch (const CommandError& e) {
          log += e.what();
        }
      }
      return log;
    });
  }
};

TEST_F(NoteSaveRefusalTest, AFolderRefusingNewFilesGetsTheNoteWrittenInPlaceAndIsRememberedForAMinute) {
  fs::create_directory(root_ / "locked");
  const fs::path note = root_ / "locked" / "note.md";
  put(note, "old");
  ASSERT_EQ(::chmod(note.c_str(), 0666), 0);  // the note is writable, its folder (0755, root's) is not
  const ino_t inode = stat_of(note).st_ino;

  EXPECT_EQ(saves_as_unprivileged(note, {"one", "two", "+61s", "three"}),
            "in place, folder refused; in place, remembered; in place, folder refused");
  EXPECT_EQ(get(note), "three");
  EXPECT_EQ(stat_of(note).st_ino, inode);
  EXPECT_EQ(stat_of(note).st_mode & 07777, 0666u);
  expect_no_temporary_files();
}

TEST_F(NoteSaveRefusalTest, ANoteRefusingReplacementIsWrittenInPlaceAndRememberedForAMinute) {
  // A sticky, world-writable folder: anyone may create files, only a file's owner may
  // replace it. The note is root's but writable by all.
  fs::create_directory(root_ / "shared");
  ASSERT_EQ(::chmod((root_ / "shared").c_str(), 01777), 0);
  const fs::path note = root_ / "shared" / "note.md";
  put(note, "old");
  ASSERT_EQ(::chmod(note.c_str(), 0666), 0);
  const ino_t inode = stat_of(note).st_ino;

  EXPECT_EQ(saves_as_unprivileged(note, {"one", "two"}), "in place, note refused; in place, remembered");
  EXPECT_EQ(get(note), "two");
  EXPECT_EQ(stat_of(note).st_ino, inode);
  EXPECT_EQ(stat_of(note).st_uid, 0u);
  expect_no_temporary_files();
}

TEST_F(NoteSaveRefusalTest, ANoteNobodyMayWriteFailsWithTheRefusalAndStaysUntouched) {
  fs::create_directory(root_ / "locked");
  const fs::path note = root_ / "locked" / "note.md";
  put(note, "read only");
  ASSERT_EQ(::chmod(note.c_str(), 0644), 0);

  const std::string log = saves_as_unprivileged(note, {"mine"});
  EXPECT_TRUE(log.starts_with("failed to save " + note.string() + ": ")) << log;
  EXPECT_TRUE(log.ends_with("(os error 13)")) << log;
  EXPECT_EQ(get(note), "read only");
  expect_no_temporary_files();
}

}  // namespace
}  // namespace mirel
