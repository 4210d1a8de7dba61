#include "core/folder_commands.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/fs_operations.hpp"
#include "fake_platform.hpp"
#include "temp_dir.hpp"

namespace mirel {
namespace {

namespace fs = std::filesystem;
using testing::FakePlatform;
using testing::TempDir;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// One run of the host: a registry loaded from the record, a fresh scope, the commands.
struct HostRun {
  explicit HostRun(const fs::path& record) : registry(GrantedFolders::load(record)), commands(registry, scope, platform) {}
  GrantedFolders registry;
  FsScope scope;
  FakePlatform platform;
  FolderCommands commands;
};

class FolderCommandsTest : public ::testing::Test {
 protected:
  TempDir home;
  fs::path record = home / "config/com.mirel.app/granted-folders.json";
  fs::path notes = home / "notes";
  fs::path work = home / "work";

  void SetUp() override {
    fs::create_directories(notes);
    fs::create_directories(work);
  }
  std::string error_of(const std::function<void()>& call) {
    try {
      call();
    } catch (const CommandError& e) {
      return e.what();
    }
    return "(no error)";
  }
};

TEST_F(FolderCommandsTest, FirstRunAdoptsOnceAndWritesTheRecord) {
  HostRun run(record);
  EXPECT_TRUE(run.commands.adopt_folders({}));
  EXPECT_EQ(read_file(record), "[]");
  EXPECT_FALSE(run.commands.adopt_folders({notes.string()}));
  EXPECT_EQ(read_file(record), "[]") << "a closed adoption must record nothing";
}

TEST_F(FolderCommandsTest, AdoptedPathsAreRecordedSortedUnnormalisedAndNotGranted) {
  HostRun run(record);
  const std::string trailing = notes.string() + "/";
  ASSERT_TRUE(run.commands.adopt_folders({work.string(), notes.string(), trailing, work.string(), "/Z"}));
  // Byte order ("/Z" before lower-case paths), duplicates collapsed, stored as received.
  EXPECT_EQ(read_file(record), "[\n  \"/Z\",\n  \"" + notes.string() + "\",\n  \"" + trailing + "\",\n  \"" +
                                   work.string() + "\"\n]");
  EXPECT_THROW(fs_ops::read_dir(run.scope, notes.string()), CommandError) << "adoption grants nothing";
  run.commands.allow_directory(notes.string());
  EXPECT_NO_THROW(fs_ops::read_dir(run.scope, notes.string()));
}

TEST_F(FolderCommandsTest, AnyOtherCommandFirstClosesAdoption) {
  const std::vector<std::pair<std::string, std::function<void(HostRun&)>>> first_commands = {
      {"forget_folder", [](HostRun& r) { r.commands.forget_folder("/nowhere"); }},
      {"allow_directory", [](HostRun& r) { EXPECT_THROW(r.commands.allow_directory("/nowhere"), CommandError); }},
      {"pick_folder (cancelled)", [](HostRun& r) { EXPECT_FALSE(r.commands.pick_folder()); }},
  };
  for (const auto& [name, command] : first_commands) {
    SCOPED_TRACE(name);
    fs::remove(record);
    HostRun run(record);
    command(run);
    EXPECT_FALSE(run.commands.adopt_folders({notes.string()}));
    EXPECT_FALSE(fs::exists(record));
  }
}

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

TEST_F(FolderCommandsTest, ReadableRecordClosesAdoptionAndAllowsItsFolders) {
  write_file(record, "[\"" + notes.string() + "\"]");
  HostRun run(record);
  EXPECT_FALSE(run.commands.adopt_folders({work.string()}));
  run.commands.allow_directory(notes.string());
  EXPECT_NO_THROW(fs_ops::write_text_file(run.scope, (notes / "a.md").string(), "x"));
}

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

TEST_F(FolderCommandsTest, ForgetUnknownPathWritesNothingAndForgetKnownRewrites) {
  write_file(record, "[\n  \"" + notes.string() + "\",\n  \"" + work.string() + "\"\n]");
  const auto written = fs::last_write_time(record);
  HostRun run(record);
  fs::last_write_time(record, written - std::chrono::hours(1));
  run.commands.forget_folder("/not/recorded");
  EXPECT_EQ(fs::last_write_time(record), written - std::chrono::hours(1));

  run.commands.allow_directory(work.string());
  run.commands.forget_folder(work.string());
  EXPECT_EQ(read_file(record), "[\n  \"" + notes.string() + "\"\n]");
  // Forgetting does not take the folder out of this run's scope.
  EXPECT_NO_THROW(fs_ops::read_dir(run.scope, work.string()));
  EXPECT_THROW(run.commands.allow_directory(work.string()), CommandError);
}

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

TEST_F(FolderCommandsTest, RecordWriteFailureKeepsOldRecordAndMemory) {
  // The configuration folder's place is taken by a file: every save fails.
  fs::path blocked = home / "blocked/granted-folders.json";
  write_file(home / "blocked", "not a folder");
  HostRun run(blocked);
  run.platform.next_choice = notes.string();
  std::string error = error_of([&] { run.commands.pick_folder(); });
  EXPECT_NE(error.find("(os error "), std::string::npos) << error;
  EXPECT_TRUE(run.registry.folders().empty());

  // An existing record survives a failed rewrite, and no temporary file is left behind
  // as the record.
  write_file(record, "[\n  \"" + notes.string() + "\"\n]");
  HostRun ok(record);
  fs::create_directories(record.string() + ".tmp");  // the temporary name cannot be written
  ok.platform.next_choice = work.string();
  EXPECT_NE(error_of([&] { ok.commands.pick_folder(); }).find("(os error 21)"), std::string::npos);
  EXPECT_EQ(read_file(record), "[\n  \"" + notes.string() + "\"\n]");
  EXPECT_EQ(ok.registry.folders(), std::vector<std::string>{notes.string()});
}

}  // namespace
}  // namespace mirel
