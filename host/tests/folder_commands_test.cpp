/*
 * Tests FolderCommands against a temporary home folder and a JSON record file of granted folders.
 * Each HostRun loads GrantedFolders from the record, builds an empty FsScope and a FakePlatform,
 * and hands all three to FolderCommands. The tests check four things. adopt_folders is accepted
 * only as the first command of a run and only while no readable record exists. allow_directory
 * admits only recorded folders that still exist. pick_folder and forget_folder rewrite the record.
 * A failed record write leaves the chosen folder out of both the registry and the scope.
 * Reachability is checked by calling fs_ops::read_dir on the run's scope.
 */
#include "core/folder_commands.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include <fstream>
#include <sstream>

#include "core/fs_operations.hpp"
#include "child_process.hpp"
#include "fake_platform.hpp"
#include "temp_dir.hpp"

namespace mirel {
namespace {

namespace fs = std::filesystem;
using testing::FakePlatform;
using testing::TempDir;

// Reads the whole file through its stream buffer. A missing file gives an empty string rather than
// an exception, so a test fails on the comparison instead of aborting.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Creates the parent folders first, so a test can write a record under config/com.mirel.app before
// any HostRun has made that folder.
void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// One run of the host: a registry loaded from the record, a fresh scope, the commands.
struct HostRun {
  // Members are initialised in declaration order: registry, scope and platform are all built
  // before commands, which receives them.
  explicit HostRun(const fs::path& record) : registry(GrantedFolders::load(record)), commands(registry, scope, platform) {}
  GrantedFolders registry;
  FsScope scope;
  FakePlatform platform;
  FolderCommands commands;
};

class FolderCommandsTest : public ::testing::Test {
 protected:
  TempDir home;
  // Neither the record nor its two parent folders exist after SetUp.
  // FirstRunAdoptsOnceAndWritesTheRecord therefore shows that FolderCommands creates them itself
  // when it first writes.
  fs::path record = home / "config/com.mirel.app/granted-folders.json";
  fs::path notes = home / "notes";
  fs::path work = home / "work";

  // Only notes and work are made real folders. The record stays absent, so each test starts as a
  // first run unless it writes one.
  void SetUp() override {
    fs::create_directories(notes);
    fs::create_directories(work);
  }
  // Only CommandError is caught, so any other exception fails the test instead of turning into
  // text. "(no error)" marks a call that did not throw.
  std::string error_of(const std::function<void()>& call) {
    try {
      call();
    } catch (const CommandError& e) {
      return e.what();
    }
    return "(no error)";
  }
};

// Adopting an empty list still succeeds and writes an empty array. The second call in the same run
// is refused, and the file keeps its bytes.
TEST_F(FolderCommandsTest, FirstRunAdoptsOnceAndWritesTheRecord) {
  HostRun run(record);
  EXPECT_TRUE(run.commands.adopt_folders({}));
  EXPECT_EQ(read_file(record), "[]");
  EXPECT_FALSE(run.commands.adopt_folders({notes.string()}));
  EXPECT_EQ(read_file(record), "[]") << "a closed adoption must record nothing";
}

// Five inputs with work given twice produce four entries. notes and notes + "/" are both kept
// because entries are compared as received, and the longer one sorts after its prefix. "/Z" is
// kept although it does not exist.
TEST_F(FolderCommandsTest, AdoptedPathsAreRecordedSortedUnnormalisedAndNotGranted) {
  HostRun run(record);
  const std::string trailing = notes.string() + "/";
  ASSERT_TRUE(run.commands.adopt_folders({work.string(), notes.string(), trailing, work.string(), "/Z"}));
  // Byte order ("/Z" before lower-case paths), duplicates collapsed, stored as received.
  EXPECT_EQ(read_file(record), "[\n  \"/Z\",\n  \"" + notes.string() + "\",\n  \"" + trailing + "\",\n  \"" +
                                   work.string() + "\"\n]");
  // Being recorded is not being granted: read_dir fails until allow_directory admits the folder,
  // and then it succeeds.
  EXPECT_THROW(fs_ops::read_dir(run.scope, notes.string()), CommandError) << "adoption grants nothing";
  run.commands.allow_directory(notes.string());
  EXPECT_NO_THROW(fs_ops::read_dir(run.scope, notes.string()));
}

// Each command runs as the first one of a fresh run with no record, including a failing
// allow_directory and a pick that is cancelled by leaving next_choice empty. After any of them,
// adoption is refused and no record appears.
TEST_F(FolderCommandsTest, AnyOtherCommandFirstClosesAdoption) {
  const std::vector<std::pair<std::string, std::function<void(HostRun&)>>> first_commands = {
      {"forget_folder", [](HostRun& r) { r.commands.forget_folder("/nowhere"); }},
      {"allow_directory", [](HostRun& r) { EXPECT_THROW(r.commands.allow_directory("/nowhere"), CommandError); }},
      {"pick_folder (cancelled)", [](HostRun& r) { EXPECT_FALSE(r.commands.pick_folder()); }},
  };
  for (const auto& [name, command] : first_commands) {
    SCOPED_TRACE(name);
    // Removing the record makes each iteration a first run again, independent of what the previous
    // one wrote.
    fs::remove(record);
    HostRun run(record);
    command(run);
    EXPECT_FALSE(run.commands.adopt_folders({notes.string()}));
    EXPECT_FALSE(fs::exists(record));
  }
}

// A wrong top-level type, a non-string element, truncated JSON, an empty file and null all load as
// an empty registry. Adoption then stays open, as if no record existed.
TEST_F(FolderCommandsTest, UnusableRecordIsTreatedAsMissing) {
  const std::vector<std::string> records = {"{\"folders\":[]}", "[\"/a\", 3]", "[\"/a\"", "", "null"};
  for (const auto& text : records) {
    SCOPED_TRACE(text);
    write_file(record, text);
    HostRun run(record);
    EXPECT_TRUE(run.registry.folders().empty());
    EXPECT_TRUE(run.commands.adopt_folders({notes.string()})) << "adoption stays open";
  }
}

// A record that parses closes adoption even though nothing was adopted in this run. Its folders
// can then be admitted, and writes inside them succeed.
TEST_F(FolderCommandsTest, ReadableRecordClosesAdoptionAndAllowsItsFolders) {
  write_file(record, "[\"" + notes.string() + "\"]");
  HostRun run(record);
  EXPECT_FALSE(run.commands.adopt_folders({work.string()}));
  run.commands.allow_directory(notes.string());
  EXPECT_NO_THROW(fs_ops::write_text_file(run.scope, (notes / "a.md").string(), "x"));
}

// gone is recorded and then deleted before the run. The refusals are: notes with a trailing
// separator, which does not match the recorded string; work, which was never recorded; and gone,
// which is recorded but no longer a directory. The record bytes are compared afterwards to show
// that no refusal rewrote it.
TEST_F(FolderCommandsTest, AllowDirectoryRefusals) {
  fs::path gone = home / "gone";
  fs::create_directories(gone);
  write_file(record, "[\n  \"" + gone.string() + "\",\n  \"" + notes.string() + "\"\n]");
  const std::string before = read_file(record);
  fs::remove(gone);

  HostRun run(record);
  struct Case {
    std::string path, error;
  } cases[] = {
      {notes.string() + "/", "Not a folder that was opened in Mirel: " + notes.string() + "/"},
      {work.string(), "Not a folder that was opened in Mirel: " + work.string()},
      {gone.string(), "Not a directory: " + gone.string()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_of([&] { run.commands.allow_directory(c.path); }), c.error);
  }
  EXPECT_EQ(read_file(record), before) << "a failed grant leaves the record alone";
}

// The file's time is set back an hour after loading. An unchanged time after forgetting an unknown
// path therefore proves that no rewrite happened, not merely a rewrite of the same bytes.
TEST_F(FolderCommandsTest, ForgetUnknownPathWritesNothingAndForgetKnownRewrites) {
  write_file(record, "[\n  \"" + notes.string() + "\",\n  \"" + work.string() + "\"\n]");
  const auto written = fs::last_write_time(record);
  HostRun run(record);
  fs::last_write_time(record, written - std::chrono::hours(1));
  run.commands.forget_folder("/not/recorded");
  EXPECT_EQ(fs::last_write_time(record), written - std::chrono::hours(1));

  // Forgetting removes the entry from the record, but the scope keeps the folder for this run.
  // allow_directory then refuses it because it is no longer recorded.
  run.commands.allow_directory(work.string());
  run.commands.forget_folder(work.string());
  EXPECT_EQ(read_file(record), "[\n  \"" + notes.string() + "\"\n]");
  // Forgetting does not take the folder out of this run's scope.
  EXPECT_NO_THROW(fs_ops::read_dir(run.scope, work.string()));
  EXPECT_THROW(run.commands.allow_directory(work.string()), CommandError);
}

// Picking the same folder twice opens the chooser twice, both times titled "Open Folder", but the
// record lists the folder once. A second HostRun reads that record and can admit the folder.
TEST_F(FolderCommandsTest, PickFolderGrantsAndRecordsOnce) {
  HostRun run(record);
  run.platform.next_choice = notes.string();
  EXPECT_EQ(run.commands.pick_folder(), notes.string());
  EXPECT_EQ(run.commands.pick_folder(), notes.string());
  EXPECT_EQ(run.platform.chooser_titles, (std::vector<std::string>{"Open Folder", "Open Folder"}));
  EXPECT_EQ(read_file(record), "[\n  \"" + notes.string() + "\"\n]");
  EXPECT_NO_THROW(fs_ops::read_dir(run.scope, notes.string()));

  // The next run finds it in the record and may re-admit it.
  HostRun next(record);
  EXPECT_NO_THROW(next.commands.allow_directory(notes.string()));
}

// Each refused choice gets a fresh run. An invalid UTF-8 answer and a plain file both throw with
// the chosen path in the message, and neither writes the record. Cancelling returns nullopt
// without an error.
TEST_F(FolderCommandsTest, PickFolderFailures) {
  write_file(home / "file.md", "x");
  struct Case {
    std::optional<std::string> choice;
    std::string error;
  } cases[] = {
      {std::string("/tmp/\xff\xfe"), "The folder path is not valid UTF-8: /tmp/\xff\xfe"},
      {(home / "file.md").string(), "Not a directory: " + (home / "file.md").string()},
  };
  for (const auto& c : cases) {
    HostRun run(record);
    run.platform.next_choice = c.choice;
    EXPECT_EQ(error_of([&] { run.commands.pick_folder(); }), c.error);
    EXPECT_FALSE(fs::exists(record)) << "nothing is recorded for a refused choice";
  }
  HostRun cancelled(record);
  EXPECT_EQ(cancelled.commands.pick_folder(), std::nullopt);
  EXPECT_FALSE(fs::exists(record));
}

// What a run looks like after a pick whose record could not be written: the answer, what
// the registry holds, whether the folder is reachable, and what the temporary name holds.
std::string after_failed_pick(const fs::path& record, const fs::path& chosen, const std::function<void()>& between = {}) {
  // The summary is one string, so each case in FailedRecordWriteLeavesTheFolderOutOfTheRun
  // compares its whole outcome in a single EXPECT_EQ.
  HostRun run(record);
  // between runs after the registry has loaded the record, so a case can change the disk that the
  // pick's write will meet.
  if (between) between();  // the disk changes after the record was read
  run.platform.next_choice = chosen.string();
  std::string answer;
  try {
    run.commands.pick_folder();
    answer = "answered the path";
  } catch (const CommandError& e) {
    const std::string text = e.what();
    // Keeps only the text from "(os error " onward, so the path-dependent start of the message
    // drops out. A message without a code is kept whole.
    const auto code = text.find("(os error ");
    answer = code == std::string::npos ? text : text.substr(code);
  }
  std::string recorded;
  // Each registry entry is followed by one space, so "recorded: " followed by nothing means an
  // empty registry.
  for (const auto& folder : run.registry.folders()) recorded += folder + " ";
  bool reachable = true;
  try {
    fs_ops::read_dir(run.scope, chosen.string());
  } catch (const CommandError&) {
    reachable = false;
  }
  // symlink_status inspects the .tmp entry itself without following it, so a folder placed there
  // is reported as a folder.
  const auto tmp = fs::symlink_status(record.string() + ".tmp").type();
  return answer + "; recorded: " + recorded + (reachable ? "; reachable" : "; unreachable") +
         (tmp == fs::file_type::not_found ? "; no temporary" : tmp == fs::file_type::directory ? "; temporary folder"
                                                                                                : "; temporary left");
}

// Each case makes the record write fail in a different way and runs after_failed_pick through the
// case's runner. The expected text names the OS error code and the registry afterwards: notes when
// the record loaded, nothing when its folder was blocked. In every case work stays unreachable,
// and the .tmp entry is either absent or the folder the case planted.
TEST_F(FolderCommandsTest, FailedRecordWriteLeavesTheFolderOutOfTheRun) {
  const std::string kept = "[\n  \"" + notes.string() + "\"\n]";
  const fs::path config = record.parent_path();
  const fs::path blocked = home / "blocked/granted-folders.json";
  struct Case {
    std::string name;
    fs::path record;
    std::function<void()> before_load, before_pick;
    std::function<std::string(const std::function<std::string()>&)> runner;
    std::string outcome;
  } cases[] = {
      {"a file in the configuration folder's place", blocked, [&] { write_file(home / "blocked", "not a folder"); }, {},
       testing::in_child, "(os error 20); recorded: ; unreachable; no temporary"},
      {"a folder in the temporary file's place", record, [&] { fs::create_directories(record.string() + ".tmp"); },
       {}, testing::in_child, "(os error 21); recorded: " + notes.string() + " ; unreachable; temporary folder"},
      {"configuration folder not writable", record, [&] { fs::permissions(home.path(), fs::perms(0755)); }, {},
       testing::as_unprivileged, "(os error 13); recorded: " + notes.string() + " ; unreachable; no temporary"},
      {"write cut short by the file size limit", record, {}, {},
       [](const std::function<std::string()>& body) {
         // The ignored signal and the size limit are set inside the body handed to in_child,
         // around the run. With SIGXFSZ ignored, a write past the limit fails with an error
         // instead of ending the process.
         return testing::in_child([&] {
           ::signal(SIGXFSZ, SIG_IGN);
           // An 8-byte soft and hard limit is smaller than any record holding two paths, so
           // rewriting the record is cut short.
           const rlimit limit{8, 8};
           ::setrlimit(RLIMIT_FSIZE, &limit);
           return body();
         });
       },
       "(os error 27); recorded: " + notes.string() + " ; unreachable; no temporary"},
      {"a folder in the record's place at the rename", record, {},
       [&] {
         // Runs after the record has been loaded. A non-empty folder now sits at the record's
         // name, so only the final rename onto that name can fail.
         fs::remove(record);
         fs::create_directories(record);
         write_file(record / "inside", "x");
       },
       testing::in_child, "(os error 21); recorded: " + notes.string() + " ; unreachable; no temporary"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Wiping the configuration folder removes the record and any .tmp left by the previous case
    // before the kept record is written again.
    fs::remove_all(config);
    write_file(record, kept);
    if (c.before_load) c.before_load();
    EXPECT_EQ(c.runner([&] { return after_failed_pick(c.record, work, c.before_pick); }), c.outcome);
    // The old bytes are compared only where the case used the real record and did not replace it
    // after loading.
    if (c.record == record && !c.before_pick) {
      EXPECT_EQ(read_file(record), kept) << "the old record stays";
    }
  }
}

}  // namespace
}  // namespace mirel
