/*
 * Tests the folder registry's load and save against the files it keeps under a temporary home's
 * config folder. Each test plants something at the record path or at the temporary name a save
 * uses, then calls GrantedFolders::load and add and checks what is left on disk and what was
 * logged. LogCapture swaps spdlog's default logger for an in-memory one so log lines can be
 * compared as text. entries_starting lists the aside copies that a save leaves.
 */
#include "core/granted_folders.hpp"

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>

#include "child_process.hpp"
#include "core/os_error.hpp"
#include "file_fixtures.hpp"
#include "temp_dir.hpp"

namespace mirel {
namespace {

namespace fs = std::filesystem;
using testing::get;
using testing::put;
using testing::TempDir;

// Routes spdlog into memory for the life of the object, one "<level> <text>" line each.
class LogCapture {
 public:
  // Keeps the current default logger so the destructor can put it back; the trace level lets every
  // message through to the ring buffer.
  LogCapture() : previous_(spdlog::default_logger()) {
    // Each line comes out as the level name, a space and the message, e.g. "warning the folder
    // record ...", which is the form the expected strings use.
    sink_->set_pattern("%l %v");
    auto logger = std::make_shared<spdlog::logger>("capture", sink_);
    logger->set_level(spdlog::level::trace);
    spdlog::set_default_logger(logger);
  }
  ~LogCapture() { spdlog::set_default_logger(previous_); }
  std::string text() const {
    std::string out;
    // Formatted lines keep their line ending, so joining them gives one line per message; the ring
    // buffer holds only the last 32 messages.
    for (const auto& line : sink_->last_formatted()) out += line;
    return out;
  }

 private:
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_ = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(32);
  std::shared_ptr<spdlog::logger> previous_;
};

// Names in `dir` that start with `prefix`, sorted.
std::vector<std::string> entries_starting(const fs::path& dir, const std::string& prefix) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    // rfind at position 0 is a starts-with test.
    if (name.rfind(prefix, 0) == 0) names.push_back(name);
  }
  // Sorted so the result doesn't depend on directory order.
  std::sort(names.begin(), names.end());
  return names;
}

class GrantedFoldersTest : public ::testing::Test {
 protected:
  TempDir home;
  fs::path config = home / "config";
  fs::path record = config / "granted-folders.json";
  // The name a save is expected to write before the record is replaced; the tests plant things
  // here.
  fs::path tmp = config / "granted-folders.json.tmp";
  void SetUp() override { fs::create_directories(config); }
};

TEST_F(GrantedFoldersTest, SaveNeverWritesThroughWhateverHoldsTheTemporaryName) {
  const fs::path victim = home / "victim.md";
  const fs::path outside = home / "outside";
  const fs::path missing_target = home / "created-through-link";
  struct Case {
    std::string name;
    std::function<void()> plant;
  } cases[] = {
      {"symbolic link to a file", [&] { fs::create_symlink(victim, tmp); }},
      {"dangling symbolic link", [&] { fs::create_symlink(missing_target, tmp); }},
      {"hard link to a file", [&] { fs::create_hard_link(victim, tmp); }},
      {"symbolic link to a folder", [&] { fs::create_symlink(outside, tmp); }},
      {"stale file from an interrupted save", [&] { put(tmp, std::string(4096, 'x')); }},
  };
  // Each plant call fails if tmp still exists, so a save that left its temporary entry behind
  // would also break the next case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    put(victim, "precious note");
    fs::create_directories(outside);
    c.plant();
    auto registry = GrantedFolders::load(record);
    ASSERT_NO_THROW(registry.add("/srv/notes"));

    EXPECT_EQ(get(victim), "precious note");
    // The dangling link points at missing_target, so writing through it would create that file.
    EXPECT_FALSE(fs::exists(fs::symlink_status(missing_target)));
    EXPECT_TRUE(fs::is_empty(outside));
    // symlink_status doesn't follow a link, so a link left at the record name is not counted as a
    // regular file.
    EXPECT_EQ(fs::symlink_status(record).type(), fs::file_type::regular);
    EXPECT_EQ(get(record), "[\n  \"/srv/notes\"\n]");
    EXPECT_FALSE(fs::exists(fs::symlink_status(tmp))) << "no temporary entry is left";
    // Removed so every case starts from a missing record.
    fs::remove(record);
  }
}

TEST_F(GrantedFoldersTest, UnusableRecordIsKeptAsideAtTheFirstSave) {
  struct Case {
    std::string name;
    std::function<void()> make;
    std::string log;   // expected line of the load's log ("" for none)
    bool kept_aside;   // what stood as the record survives under a .damaged-<time> name
  } cases[] = {
      {"missing", [] {}, "", false},
      {"an object", [&] { put(record, "{\"folders\":[\"/a\"]}"); },
       "warning the folder record could not be read, taking folders over again: expected a JSON array", true},
      {"a non-string element", [&] { put(record, "[\"/a\", 3]"); }, "warning the folder record could not be read", true},
      {"cut short", [&] { put(record, "[\"/a\""); }, "warning the folder record could not be read", true},
      {"unreadable: a folder in its place",
       [&] {
         fs::create_directories(record);
         put(record / "inside", "kept");
       },
       "warning the folder record " + record.string() + " is unreadable", true},
      {"empty", [&] { put(record, ""); }, "info the folder record " + record.string() + " is empty", false},
      {"blank", [&] { put(record, " \n"); }, "info the folder record " + record.string() + " is empty", false},
  };
  // Aside names end in eight digits, a T, six digits and a Z.
  const std::regex aside_name(R"(granted-folders\.json\.damaged-[0-9]{8}T[0-9]{6}Z)");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh config folder for each case, so aside entries and a folder record from the last case
    // are gone.
    fs::remove_all(config);
    fs::create_directories(config);
    c.make();
    const bool was_folder = fs::is_directory(record);
    // A folder can't be read as text; its content is checked through its "inside" file instead.
    const std::string before = was_folder ? "" : get(record);

    LogCapture log;
    auto registry = GrantedFolders::load(record);
    if (c.log.empty()) {
      EXPECT_EQ(log.text(), "");
    } else {
      // rfind at 0 returns 0 only when the captured log begins with the expected line, so later
      // text such as the aside message is allowed.
      EXPECT_EQ(log.text().rfind(c.log, 0), 0u) << log.text();
    }
    EXPECT_TRUE(registry.folders().empty());
    EXPECT_TRUE(registry.close_adoption()) << "adoption opens";
    // Only cases that log; a missing record has no content to compare.
    if (!c.log.empty()) {
      EXPECT_EQ(fs::is_directory(record) ? "" : get(record), before) << "loading alone changes nothing";
    }

    registry.add("/srv/notes");
    registry.add("/srv/work");  // a second save keeps nothing more aside
    EXPECT_EQ(get(record), "[\n  \"/srv/notes\",\n  \"/srv/work\"\n]");
    const auto aside = entries_starting(config, "granted-folders.json.damaged-");
    if (!c.kept_aside) {
      EXPECT_TRUE(aside.empty());
      continue;
    }
    // Exactly one entry: the first save moves the unusable record aside once.
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_TRUE(std::regex_match(aside[0], aside_name)) << aside[0];
    if (was_folder) {
      EXPECT_EQ(get(config / aside[0] / "inside"), "kept");
    } else {
      EXPECT_EQ(get(config / aside[0]), before);
    }
    EXPECT_NE(log.text().find("the unusable folder record was kept as " + (config / aside[0]).string()),
              std::string::npos)
        << log.text();

    auto next = GrantedFolders::load(record);
    EXPECT_FALSE(next.close_adoption()) << "the new record is read in the next run";
  }
}

TEST_F(GrantedFoldersTest, StepFailingAfterTheSaveUndoesTheAddition) {
  // Runs once for a new path and once for one already in the record; for the latter the record
  // holds the path either way, so that case checks that a failing step does not drop an entry that
  // was there before.
  for (const std::string path : {"/srv/new", "/srv/notes"}) {
    SCOPED_TRACE(path);
    put(record, "[\n  \"/srv/notes\"\n]");
    auto registry = GrantedFolders::load(record);
    bool ran = false;
    // The step runs after the record is written; throwing from it must leave both the in-memory
    // list and the file as they were.
    EXPECT_THROW(registry.add(path,
                              [&] {
                                ran = get(record).find(path) != std::string::npos;  // saved before the step
                                throw CommandError("Not a directory: " + path);
                              }),
                 CommandError);
    EXPECT_TRUE(ran);
    EXPECT_EQ(registry.folders(), std::vector<std::string>{"/srv/notes"});
    EXPECT_EQ(get(record), "[\n  \"/srv/notes\"\n]");
  }
}

// A record its owner may not read, briefly: a real permission refusal needs a process
// without root's override.
TEST_F(GrantedFoldersTest, RecordUnreadableForAMomentIsKeptNotReplaced) {
  put(record, "[\n  \"/srv/notes\"\n]");
  // The unprivileged process must own the config folder and the record so that it can move the
  // record aside and write a new one there.
  ASSERT_EQ(::chown(config.c_str(), testing::kUnprivilegedId, testing::kUnprivilegedId), 0);
  ASSERT_EQ(::chown(record.c_str(), testing::kUnprivilegedId, testing::kUnprivilegedId), 0);
  // Lets the unprivileged process reach config through home.
  ASSERT_EQ(::chmod(home.path().c_str(), 0755), 0);
  // Mode 0 refuses reading even to the owner, so a process without root's override gets EACCES.
  ASSERT_EQ(::chmod(record.c_str(), 0), 0);

  const std::string outcome = testing::as_unprivileged([&] {
    LogCapture log;
    auto registry = GrantedFolders::load(record);
    std::string out = log.text();
    out += registry.close_adoption() ? "adoption open; " : "adoption closed; ";
    registry.add("/srv/other");
    out += get(record) + "; ";
    for (const auto& name : entries_starting(config, "granted-folders.json.damaged-")) {
      ::chmod((config / name).c_str(), 0600);
      out += "kept: " + get(config / name);
    }
    return out;
  });
  // The log line ends with its newline before the outcome parts; the old record's content survives
  // only in the aside copy.
  EXPECT_EQ(outcome, "warning " + os_error_text("the folder record " + record.string() +
                                                    " is unreadable, taking folders over again; it will be kept aside",
                                                EACCES) +
                         "\nadoption open; [\n  \"/srv/other\"\n]; kept: [\n  \"/srv/notes\"\n]");
}

}  // namespace
}  // namespace mirel
