// Saves, file operations and the folder record on a disk that fills up or turns read-only
// part way. Whatever fails, the bytes that were there stay, and nothing half written or
// temporary is left. Each body runs in a child on a small disk (small_disk.hpp) and
// reports what it did and what it found; the test compares the reports.
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "child_process.hpp"
#include "core/command_error.hpp"
#include "core/fs_operations.hpp"
#include "core/fs_scope.hpp"
#include "core/granted_folders.hpp"
#include "core/note_save.hpp"
#include "file_fixtures.hpp"
#include "small_disk.hpp"
#include "temp_dir.hpp"

namespace mirel {
namespace {

namespace fs = std::filesystem;
using testing::DiskKind;
using testing::get;
using testing::listing;
using testing::put;
using testing::SmallDisk;

constexpr std::size_t kDiskBytes = 1024 * 1024;
constexpr std::size_t kDiskInodes = 64;
constexpr std::size_t kRoom = 16 * 1024;  // left free once the disk is filled

// A note bigger than the room, and an edit of it far bigger still.
const std::string kOld = std::string(20 * 1024, 'o') + "\nthe end of the old note\n";
const std::string kNew = std::string(256 * 1024, 'n') + "\nthe end of the new note\n";
const std::string kSmall = "a short note\n";

bool running_as_root() { return ::geteuid() == 0; }

constexpr time_t kOldTime = 1'600'000'000;

// Gives the file an old modification time, so that any write to it shows.
void age(const fs::path& path) {
  const timespec times[2] = {{kOldTime, 0}, {kOldTime, 0}};
  ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// " (untouched)" when the file still has the time age() gave it: the revision callers
// compare, which a write that failed must not move either.
std::string untouched(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && st.st_mtim.tv_sec == kOldTime ? " (untouched)" : "";
}

// What is in the file, told apart from the texts these tests write.
std::string contents(const fs::path& path) {
  std::error_code ec;
  if (!fs::exists(path, ec)) return "missing";
  const std::string bytes = get(path);
  if (bytes == kOld) return "old";
  if (bytes == kNew) return "new";
  if (bytes == kSmall) return "small";
  return "damaged (" + std::to_string(bytes.size()) + " bytes)";
}

// "error (os error N)" for a CommandError, else "ok" (or what `f` returns).
std::string outcome(const std::function<std::string()>& f) {
  try {
    return f();
  } catch (const CommandError& e) {
    const std::string text = e.what();
    const auto at = text.rfind("(os error ");
    return "error " + (at == std::string::npos ? text : text.substr(at));
  }
}

const char* how_name(SaveOutcome::How how) {
  switch (how) {
    case SaveOutcome::How::replaced: return "replaced";
    case SaveOutcome::How::in_place_folder: return "in place, folder refused";
    case SaveOutcome::How::in_place_note: return "in place, note refused";
    case SaveOutcome::How::in_place_remembered: return "in place, remembered";
    case SaveOutcome::How::conflict: return "conflict";
  }
  return "?";
}

std::string drop_privileges() {
  if (::setgroups(0, nullptr) != 0 || ::setresgid(testing::kUnprivilegedId, testing::kUnprivilegedId,
                                                  testing::kUnprivilegedId) != 0 ||
      ::setresuid(testing::kUnprivilegedId, testing::kUnprivilegedId, testing::kUnprivilegedId) != 0) {
    return "<could not drop privileges>";
  }
  return "";
}

class FullDiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const DiskKind kind = testing::small_disk_kind();
    RecordProperty("disk", testing::name_of(kind));
    std::printf("[ disk     ] a full disk is a %s here\n", testing::name_of(kind));
    std::fflush(stdout);  // or the forked children print it again
  }

  static DiskKind kind() { return testing::small_disk_kind(); }
  // A case that needs what only a tmpfs gives (inodes, a read-only remount) is skipped, and
  // says so, when the small disk is a file-size limit instead.
  static bool skipped_without_tmpfs(bool needs_tmpfs, const char* name) {
    if (!needs_tmpfs || kind() == DiskKind::tmpfs) return false;
    std::printf("[ skipped  ] %s: needs a tmpfs\n", name);
    std::fflush(stdout);
    return true;
  }
  // The suffix a write that does not fit fails with on this machine's small disk.
  static std::string no_space() { return kind() == DiskKind::tmpfs ? "(os error 28)" : "(os error 27)"; }

  // A fresh disk each time: without a tmpfs it is a plain folder, which would keep files.
  std::string on_disk(const std::function<std::string(SmallDisk&)>& body) {
    const fs::path where = tmp_ / ("disk-" + std::to_string(++disks_));
    fs::create_directories(where);
    return testing::on_small_disk(where, kDiskBytes, kDiskInodes, body);
  }

  testing::TempDir tmp_;
  int disks_ = 0;
};

// ---- saves ----------------------------------------------------------------------------

struct SaveCase {
  const char* name;
  bool existing;      // the note is there before the saves
  bool unprivileged;  // saves as a user the notes folder refuses new files
  bool needs_tmpfs;
  std::function<bool(SmallDisk&)> fault;  // false: the fault cannot be made here
  std::vector<std::string> texts;         // saved in turn once the fault is in place
  std::string expected;                   // "<outcome>; ...; note: <contents>; left: <listing>"
};

TEST_F(FullDiskTest, SavesThatDoNotFitFailWithTheNoteAsItWasAndNoTemporaryFile) {
  const auto fill = [](SmallDisk& disk) {
    disk.fill(kRoom);
    return true;
  };
  const std::string full = "error " + no_space();
  const std::vector<SaveCase> cases = {
      {"replacing a note", true, false, false, fill, {kNew}, full + "; note: old (untouched); left: note.md"},
      {"a new note", false, false, false, fill, {kNew}, full + "; note: missing; left: -"},
      // The folder refuses the temporary file, so the note is written in place; the room
      // for the new text must be taken before the old text is written over.
      {"in place, the folder refusing new files", true, true, false, fill, {kNew}, full + "; note: old (untouched); left: note.md"},
      {"in place, a refusal remembered from the save before",
       true,
       true,
       false,
       fill,
       {kSmall, kNew},
       "in place, folder refused; " + full + "; note: small; left: note.md"},
      // No file can be made: that is a full disk too, never a reason to write in place.
      {"no inode left for the temporary file",
       true,
       false,
       true,
       [](SmallDisk& disk) { return disk.use_up_inodes(); },
       {kNew},
       "error (os error 28); note: old (untouched); left: note.md"},
      {"the file system turned read-only",
       true,
       false,
       true,
       [](SmallDisk& disk) { return disk.make_read_only(); },
       {kNew},
       "error (os error 30); note: old (untouched); left: note.md"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (skipped_without_tmpfs(c.needs_tmpfs, c.name)) continue;
    if (c.unprivileged && !running_as_root()) continue;
    const std::string report = on_disk([&](SmallDisk& disk) -> std::string {
      const fs::path notes = disk.root() / "notes";
      fs::create_directory(notes);  // root's, 0755: an unprivileged user may not add files
      const fs::path note = notes / "note.md";
      if (c.existing) {
        put(note, kOld);
        ::chmod(note.c_str(), 0666);
        age(note);
      }
      FsScope scope;
      scope.grant(notes.string());
      if (!c.fault(disk)) return "<fault not made>";
      if (c.unprivileged) {
        if (auto failed = drop_privileges(); !failed.empty()) return failed;
      }
      NoteSaver saver;
      std::string out;
      for (const auto& text : c.texts) {
        out += outcome([&] { return how_name(saver.save(scope, note.string(), text).how); }) + "; ";
      }
      return out + "note: " + contents(note) + untouched(note) + "; left: " + listing(notes);
    });
    EXPECT_EQ(report, c.expected);
  }
}

TEST_F(FullDiskTest, AFolderMadeReadOnlyHalfWayThroughASeriesOfSavesKeepsEveryNoteWhole) {
  if (!running_as_root()) GTEST_SKIP() << "needs root to switch to an unprivileged user";
  // The user owns the folder, so the first saves replace their notes; then the folder is
  // made read-only: the rest are written in place, and a new note cannot be made at all.
  // On a tmpfs the whole disk then turns read-only as well.
  const std::string report = on_disk([&](SmallDisk& disk) -> std::string {
    const fs::path notes = disk.root() / "notes";
    fs::create_directory(notes);
    for (const char* name : {"a.md", "b.md", "c.md", "d.md"}) {
      put(notes / name, kOld);
      ::chown((notes / name).c_str(), testing::kUnprivilegedId, testing::kUnprivilegedId);
    }
    ::chown(notes.c_str(), testing::kUnprivilegedId, testing::kUnprivilegedId);
    FsScope scope;
    scope.grant(notes.string());
    if (auto failed = drop_privileges(); !failed.empty()) return failed;
    NoteSaver saver;
    const auto save = [&](const char* name) {
      return std::string(name) + " " + outcome([&] { return how_name(saver.save(scope, (notes / name).string(), kSmall).how); });
    };
    std::string out = save("a.md");
    ::chmod(notes.c_str(), 0555);
    out += "; " + save("b.md");
    out += "; " + save("new.md");
    out += "; create " + outcome([&] {
      fs_ops::write_text_file(scope, (notes / "created.md").string(), kSmall, fs_ops::Existing::refuse);
      return std::string("ok");
    });
    out += "; a " + contents(notes / "a.md") + ", b " + contents(notes / "b.md") + "; left: " + listing(notes);
    return out;
  });
  EXPECT_EQ(report,
            "a.md replaced; b.md in place, folder refused; new.md error (os error 13); create error (os error 13); "
            "a small, b small; left: a.md, b.md, c.md, d.md");

  if (kind() != DiskKind::tmpfs) return;
  const std::string read_only = on_disk([&](SmallDisk& disk) -> std::string {
    const fs::path notes = disk.root() / "notes";
    fs::create_directory(notes);
    for (const char* name : {"a.md", "b.md"}) put(notes / name, kOld);
    FsScope scope;
    scope.grant(notes.string());
    NoteSaver saver;
    std::string out = outcome([&] { return how_name(saver.save(scope, (notes / "a.md").string(), kSmall).how); });
    if (!disk.make_read_only()) return "<not remounted>";
    out += "; " + outcome([&] { return how_name(saver.save(scope, (notes / "b.md").string(), kSmall).how); });
    return out + "; a " + contents(notes / "a.md") + ", b " + contents(notes / "b.md") + "; left: " + listing(notes);
  });
  EXPECT_EQ(read_only, "replaced; error (os error 30); a small, b old; left: a.md, b.md");
}

// ---- file operations --------------------------------------------------------------------

struct OperationCase {
  const char* name;
  bool needs_tmpfs;
  std::function<void(SmallDisk&)> fault;
  std::function<void(const FsScope&, const fs::path&)> run;  // given the notes folder
  std::string expected;  // "<outcome>; note: <contents of note.md>; left: <listing>"
};

TEST_F(FullDiskTest, FileOperationsOnAFullDiskLeaveNoPartialFileAndTheOldBytes) {
  const auto fill = [](SmallDisk& disk) { disk.fill(kRoom); };
  const std::string full = "error " + no_space();
  const std::vector<OperationCase> cases = {
      {"creating a note (never over an existing entry)", false, fill,
       [](const FsScope& s, const fs::path& d) {
         fs_ops::write_text_file(s, (d / "copy.md").string(), kNew, fs_ops::Existing::refuse);
       },
       full + "; note: old (untouched); left: note.md"},
      {"writing a new file", false, fill,
       [](const FsScope& s, const fs::path& d) { fs_ops::write_file(s, (d / "copy.md").string(), kNew); },
       full + "; note: old (untouched); left: note.md"},
      {"writing over a note", false, fill,
       [](const FsScope& s, const fs::path& d) { fs_ops::write_text_file(s, (d / "note.md").string(), kNew); },
       full + "; note: old (untouched); left: note.md"},
      {"writing a shorter text over a note needs no room", false, fill,
       [](const FsScope& s, const fs::path& d) { fs_ops::write_text_file(s, (d / "note.md").string(), kSmall); },
       "ok; note: small; left: note.md"},
      {"renaming needs no room", false, fill,
       [](const FsScope& s, const fs::path& d) {
         fs_ops::rename(s, (d / "note.md").string(), (d / "renamed.md").string(), fs_ops::Replace::refused);
         fs_ops::rename(s, (d / "renamed.md").string(), (d / "note.md").string(), fs_ops::Replace::refused);
       },
       "ok; note: old (untouched); left: note.md"},
      {"a folder with no inode left", true, [](SmallDisk& disk) { disk.use_up_inodes(); },
       [](const FsScope& s, const fs::path& d) { fs_ops::mkdir(s, (d / "folder").string()); },
       "error (os error 28); note: old (untouched); left: note.md"},
      {"creating a note with no inode left", true, [](SmallDisk& disk) { disk.use_up_inodes(); },
       [](const FsScope& s, const fs::path& d) {
         fs_ops::write_text_file(s, (d / "copy.md").string(), "", fs_ops::Existing::refuse);
       },
       "error (os error 28); note: old (untouched); left: note.md"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (skipped_without_tmpfs(c.needs_tmpfs, c.name)) continue;
    const std::string report = on_disk([&](SmallDisk& disk) -> std::string {
      const fs::path notes = disk.root() / "notes";
      fs::create_directory(notes);
      put(notes / "note.md", kOld);
      age(notes / "note.md");
      FsScope scope;
      scope.grant(notes.string());
      c.fault(disk);
      const std::string out = outcome([&] {
        c.run(scope, notes);
        return std::string("ok");
      });
      return out + "; note: " + contents(notes / "note.md") + untouched(notes / "note.md") + "; left: " + listing(notes);
    });
    EXPECT_EQ(report, c.expected);
  }
}

// ---- the folder record --------------------------------------------------------------------

// Paths long enough that a record of a few of them does not fit in the room left.
std::string long_path(char letter) { return "/" + std::string(8 * 1024, letter); }

TEST_F(FullDiskTest, TheFolderRecordOnAFullDiskKeepsItsPreviousContent) {
  struct Case {
    const char* name;
    bool needs_tmpfs;
    std::function<void(GrantedFolders&)> change;
    std::function<void(SmallDisk&)> fault;
    std::string expected;  // "<outcome>; in memory: <count>; record: <same|changed|missing>; left: <listing>"
  };
  const auto fill = [](SmallDisk& disk) { disk.fill(kRoom); };
  const std::string full = "error " + no_space();
  const std::vector<Case> cases = {
      {"adding a folder", false, [](GrantedFolders& g) { g.add(long_path('z')); }, fill,
       full + "; in memory: 4; record: same; left: granted-folders.json"},
      {"taking folders over", false, [](GrantedFolders& g) { g.add_all({long_path('x'), long_path('y')}); }, fill,
       full + "; in memory: 4; record: same; left: granted-folders.json"},
      {"forgetting a folder", false, [](GrantedFolders& g) { g.forget(long_path('a')); }, fill,
       full + "; in memory: 4; record: same; left: granted-folders.json"},
      {"no inode left for the new record", true, [](GrantedFolders& g) { g.forget(long_path('a')); },
       [](SmallDisk& disk) { disk.use_up_inodes(); },
       "error (os error 28); in memory: 4; record: same; left: granted-folders.json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (skipped_without_tmpfs(c.needs_tmpfs, c.name)) continue;
    const std::string report = on_disk([&](SmallDisk& disk) -> std::string {
      const fs::path config = disk.root() / "config";
      const fs::path record = config / "granted-folders.json";
      std::string before;
      {
        auto folders = GrantedFolders::load(record);
        folders.add_all({long_path('a'), long_path('b'), long_path('c'), "/notes"});
        before = get(record);
      }
      auto folders = GrantedFolders::load(record);
      c.fault(disk);
      const std::string out = outcome([&] {
        c.change(folders);
        return std::string("ok");
      });
      const std::string now = fs::exists(record) ? (get(record) == before ? "same" : "changed") : "missing";
      return out + "; in memory: " + std::to_string(folders.folders().size()) + "; record: " + now +
             "; left: " + listing(config);
    });
    EXPECT_EQ(report, c.expected);
  }
}

}  // namespace
}  // namespace mirel
