/*
 * Drives the Dispatcher both directly through dispatch and through run_stdio over pipes. It uses a
 * real temporary home, granted-folder registry, FsScope and TaskPool of four, with a scripted
 * platform. The fixture's call blocks on one answer, send hands back a future, and stdio_output
 * feeds lines into one pipe while threads write the input and collect the answers. The tests cover
 * exact refusal texts for bad arguments and requests, limits on nesting, NUL bytes and size, and
 * file access confined to granted folders. They also cover which URL schemes open, per-note
 * ordering of answers, a reader that goes away, and which requests a held-open folder chooser
 * delays.
 */
#include "core/dispatcher.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "core/request.hpp"
#include "core/stdio_transport.hpp"
#include "child_process.hpp"
#include "fake_platform.hpp"
#include "file_fixtures.hpp"
#include "temp_dir.hpp"

namespace mirel {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::string_literals;

// The scripted platform, whose chooser can be held open until the test closes it, as a
// user may keep it open for as long as they like.
class HeldChooserPlatform : public testing::FakePlatform {
 public:
  // Marks the chooser open and wakes wait_until_open, then blocks until close clears held_, and
  // only then takes the scripted choice. Without an earlier hold, held_ is false and it returns at
  // once.
  std::optional<std::string> choose_folder(std::string_view title) override {
    std::unique_lock lock(mutex_);
    open_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return !held_; });
    open_ = false;
    return FakePlatform::choose_folder(title);
  }
  // Must come before the request that opens the chooser, or choose_folder may pass straight
  // through.
  void hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
  }
  void wait_until_open() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return open_; });
  }
  // One condition variable serves both waits; notify_all wakes the chooser, and a waiter in
  // wait_until_open just rechecks open_.
  void close() {
    std::lock_guard lock(mutex_);
    held_ = false;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false, open_ = false;
};

class DispatcherTest : public ::testing::Test {
 protected:
  // Members are built top to bottom and torn down in reverse. home exists before the registry
  // loads from it, and the dispatcher is destroyed before the pool, folders and platform it was
  // given.
  testing::TempDir home;
  GrantedFolders registry = GrantedFolders::load(home / "config/granted-folders.json");
  FsScope scope;
  HeldChooserPlatform platform;
  FolderCommands folders{registry, scope, platform};
  TaskPool pool{4};
  Dispatcher dispatcher{folders, scope, platform, pool};

  // Sends a request without waiting for its answer.
  std::future<Outcome> send(std::string_view cmd, const json& args) {
    // The promise sits in a shared_ptr held by the callback, so it lives as long as the callback
    // whichever thread answers. call keeps its promise on the stack instead and blocks in get
    // until it is set.
    auto answer = std::make_shared<std::promise<Outcome>>();
    dispatcher.dispatch(cmd, args, [answer](Outcome o) { answer->set_value(std::move(o)); });
    return answer->get_future();
  }

  Outcome call(std::string_view cmd, const json& args) {
    std::promise<Outcome> answer;
    dispatcher.dispatch(cmd, args, [&](Outcome o) { answer.set_value(std::move(o)); });
    return answer.get_future().get();
  }

  // Full round trip through the stdio transport: lines in, the answers' text out. With
  // `slow_reader`, the answers go into a non-blocking pipe that is read only a while later.
  std::string stdio_output(const std::string& input, bool slow_reader = false) {
    int in[2], out[2];
    EXPECT_EQ(::pipe(in), 0);
    EXPECT_EQ(::pipe(out), 0);
    // Only the end run_stdio writes to is made non-blocking, so a full pipe makes its writes fail
    // with EAGAIN instead of waiting. The reader's 300 ms delay lets the pipe fill first.
    if (slow_reader) ::fcntl(out[1], F_SETFL, O_NONBLOCK);
    // Input is written on its own thread because run_stdio reads on this one; writing more than a
    // pipe holds here would block before anything read it.
    std::thread writer([&] {
      std::string_view rest = input;
      while (!rest.empty()) {
        ssize_t n = ::write(in[1], rest.data(), rest.size());
        if (n <= 0) break;
        rest.remove_prefix(static_cast<std::size_t>(n));
      }
      ::close(in[1]);
    });
    std::string output;
    std::thread reader([&] {
      if (slow_reader) std::this_thread::sleep_for(std::chrono::milliseconds(300));
      char buf[4096];
      ssize_t n;
      while ((n = ::read(out[0], buf, sizeof buf)) > 0) output.append(buf, static_cast<std::size_t>(n));
    });
    // out[1] is closed only after run_stdio returns, so the reader sees end of file once the last
    // answer is in the pipe.
    EXPECT_EQ(run_stdio(dispatcher, pool, in[0], out[1]), 0);
    ::close(out[1]);
    writer.join();
    reader.join();
    ::close(in[0]);
    ::close(out[0]);
    return output;
  }

  // The same, answers by id.
  std::map<std::string, json> over_stdio(const std::string& input) {
    std::map<std::string, json> answers;
    std::istringstream lines(stdio_output(input));
    for (std::string line; std::getline(lines, line);) {
      json answer = json::parse(line);  // every answer is one JSON line
      // Keys are the id's JSON text, so string ids keep their quotes ("\"two\"") and a refusal
      // whose id could not be told lands under "null". A second answer with the same key replaces
      // the first.
      answers[answer["id"].dump()] = answer;
    }
    return answers;
  }
};

TEST_F(DispatcherTest, MalformedRequestsGetClearErrors) {
  struct Case {
    std::string cmd;
    json args;
    std::string error;
  } cases[] = {
      {"no_such_command", json::object(), "unknown command: no_such_command"},
      {"fs.read_text_file", json::array(), "invalid arguments for fs.read_text_file: expected an object"},
      {"fs.read_text_file", json::object(), "invalid argument `path`: expected a string"},
      {"fs.read_text_file", {{"path", 12}}, "invalid argument `path`: expected a string"},
      {"fs.write_text_file", {{"path", "/x"}}, "invalid argument `text`: expected a string"},
      {"fs.remove", {{"path", "/x"}, {"recursive", "yes"}}, "invalid argument `recursive`: expected true or false"},
      {"adopt_folders", {{"paths", {"/a", 1}}}, "invalid argument `paths`: expected a list of strings"},
      {"opener.reveal_item_in_dir", {{"paths", json::array()}}, "invalid argument `paths`: expected exactly one path"},
      {"event.listen", {{"event", "tauri://anything"}}, "unknown event: tauri://anything"},
      {"dialog.confirm", {{"message", "Sure?"}}, "dialog.confirm needs the desktop window"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cmd + " " + c.args.dump());
    // A missing path and a numeric one give the same text: the check is on the type, and the error
    // names the argument.
    Outcome o = call(c.cmd, c.args);
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.error, c.error);
  }
}

// `levels` brackets deep, e.g. [[[]]] for 3.
std::string nested(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

TEST_F(DispatcherTest, ParseRequestRefusesBadMessages) {
  // Depth counts every object and array: the request is level one, args level two, and nested(63)
  // inside args reaches 65, one past the limit, while nested(62) in the next test reaches exactly
  // 64.
  const std::string deep = "malformed request: nested deeper than 64 levels";
  struct Case {
    std::string what, text, error, id;
  } cases[] = {
      {"not JSON", "{not json", "malformed request: not JSON", "null"},
      {"an id in text that is not JSON", "{\"id\":3,\"cmd\":", "malformed request: not JSON", "null"},
      {"not an object", "[1,2]", "malformed request: expected a JSON object", "null"},
      {"no command", "{\"id\":3}", "malformed request: `cmd` must be a string", "3"},
      {"a numeric command", "{\"id\":3,\"cmd\":7}", "malformed request: `cmd` must be a string", "3"},
      {"arguments not an object", "{\"id\":3,\"cmd\":\"x\",\"args\":\"a\"}", "malformed request: `args` must be an object", "3"},
      {"arguments nested 100000 deep", "{\"id\":4,\"cmd\":\"app.name\",\"args\":{\"a\":" + nested(100000) + "}}", deep, "4"},
      {"an id nested 100000 deep", "{\"id\":" + nested(100000) + ",\"cmd\":\"app.name\"}", deep, "null"},
      {"unclosed brackets", "{\"id\":\"u\",\"cmd\":\"x\",\"args\":" + std::string(100000, '{'), deep, "\"u\""},
      {"one level too deep", "{\"id\":5,\"cmd\":\"x\",\"args\":{\"a\":" + nested(63) + "}}", deep, "5"},
      {"bytes after a NUL", "{\"id\":6,\"cmd\":\"app.name\"}\0{\"x\":1}"s, "malformed request: a NUL byte in the text", "6"},
      {"a NUL inside a string", "{\"id\":7,\"cmd\":\"app.na\0me\"}"s, "malformed request: a NUL byte in the text", "7"},
      {"a NUL after an id that is not JSON", "{\"id\":7x,\"cmd\":\"a\"}\0"s, "malformed request: a NUL byte in the text", "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string id;
    try {
      parse_request(c.text, &id);
      ADD_FAILURE() << "accepted";
    } catch (const CommandError& e) {
      EXPECT_EQ(e.what(), c.error);
    }
    // The id out-parameter is written even when parse_request throws. It is "null" when the text
    // is not JSON or the id cannot be read (nested too deep, 7x). Otherwise it is the id's own
    // text, even when depth or a NUL byte is the reason for refusal.
    EXPECT_EQ(id, c.id) << "a refusal is matched to its request when the id can be told";
  }
}

// The id is kept as its raw JSON text, so numbers beyond 64 bits or double precision keep every
// digit and string escapes stay unexpanded. Whitespace around the id is dropped. With two ids the
// later wins, an id inside args does not count, and an escaped key still names id.
TEST_F(DispatcherTest, ParseRequestKeepsTheIdAsSentAndTakesNestingUpToTheLimit) {
  struct Case {
    std::string what, text, id;
  } cases[] = {
      {"beyond 64 bits", R"({"id":123456789012345678901234567890,"cmd":"app.name"})", "123456789012345678901234567890"},
      {"a negative beyond 64 bits", R"({"cmd":"app.name", "id" : -98765432109876543210987 })", "-98765432109876543210987"},
      {"a fraction with more digits than a double", R"({"id":0.10000000000000000000001,"cmd":"x"})", "0.10000000000000000000001"},
      {"a string with escapes", R"({"id":"\u00e9\"q","cmd":"x"})", R"("\u00e9\"q")"},
      {"an array", R"({"args":{"id":1},"id":[1,{"id":2}],"cmd":"x"})", R"([1,{"id":2}])"},
      {"the last of two, as parsed", R"({"id":1,"cmd":"x","id":2})", "2"},
      {"under an escaped name", R"({"\u0069d":8,"cmd":"x"})", "8"},
      {"none", R"({"cmd":"x","args":{"id":3}})", "null"},
      {"64 levels, the most taken", R"({"id":1,"cmd":"x","args":{"a":)" + nested(62) + "}}", "1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string id;
    try {
      Request request = parse_request(c.text, &id);
      EXPECT_EQ(request.id, c.id);
    } catch (const CommandError& e) {
      ADD_FAILURE() << e.what();
    }
    EXPECT_EQ(id, c.id);
  }
}

TEST_F(DispatcherTest, StdioAnswersHostileLinesAndGoesOn) {
  const std::string output = stdio_output(
      "{\"id\":1,\"cmd\":\"app.name\",\"args\":{\"a\":" + nested(100000) + "}}\n" +
      "{\"id\":" + nested(100000) + ",\"cmd\":\"app.name\"}\n" + "{\"id\":2,\"cmd\":\"app.name\"}\0tail\n"s +
      "{\"id\":123456789012345678901234567890,\"cmd\":\"app.name\"}\n");
  std::vector<std::string> lines;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // Sorting keeps the check independent of the order answers come out. The NUL line shows the
  // whole line, tail included, is judged as one request, and the long id comes back with all its
  // digits.
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{
                       R"({"id":1,"error":"malformed request: nested deeper than 64 levels"})",
                       R"({"id":123456789012345678901234567890,"ok":"Mirel"})",
                       R"({"id":2,"error":"malformed request: a NUL byte in the text"})",
                       R"({"id":null,"error":"malformed request: nested deeper than 64 levels"})",
                   }));
}

TEST_F(DispatcherTest, StdioWaitsForAFullNonBlockingOutputInsteadOfDroppingAnswers) {
  constexpr int kRequests = 6000;  // answers of some 150 KB, more than a pipe holds
  std::string input;
  for (int i = 0; i < kRequests; ++i) input += "{\"id\":" + std::to_string(i) + ",\"cmd\":\"app.name\"}\n";
  const std::string output = stdio_output(input, /*slow_reader=*/true);
  // Every request must produce exactly one newline-ended answer even while the non-blocking output
  // is full, so writes refused with EAGAIN have to be retried, not dropped.
  EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), kRequests);
}

TEST_F(DispatcherTest, ErrorTextsKeepWhatFollowsANulInAPath) {
  const fs::path notes = home / "notes";
  fs::create_directories(notes);
  platform.next_choice = notes.string();
  ASSERT_TRUE(call("pick_folder", json::object()).ok);
  // One path with a NUL inside a granted folder and one outside. Each error must show the NUL as
  // backslash and 0 followed by the rest of the path; for notes/a\0b.md the rest is "b.md".
  for (const std::string& path : {(notes / "a").string() + "\0b.md"s, "/elsewhere\0/b.md"s}) {
    SCOPED_TRACE(json(path).dump());
    Outcome o = call("fs.read_text_file", {{"path", path}});
    ASSERT_FALSE(o.ok);
    const std::string tail = path.substr(path.find('\0') + 1);
    EXPECT_NE(o.error.find("\\0" + tail), std::string::npos) << o.error;
  }
}

TEST_F(DispatcherTest, FileOperationsRunThroughTheScope) {
  const fs::path notes = home / "notes";
  fs::create_directories(notes);
  platform.next_choice = notes.string();
  ASSERT_TRUE(call("pick_folder", json::object()).ok);

  const std::string note = (notes / "a.md").string();
  EXPECT_TRUE(call("fs.write_text_file", {{"path", note}, {"text", "# Hello ✓\n"}}).ok);
  EXPECT_EQ(call("fs.read_text_file", {{"path", note}}).value, "# Hello ✓\n");
  Outcome stat = call("fs.stat", {{"path", note}});
  // The size counts UTF-8 bytes: eight for "# Hello ", three for the check mark and one for the
  // newline make 12.
  EXPECT_EQ(stat.value["size"], 12);
  EXPECT_TRUE(stat.value["isFile"]);
  EXPECT_TRUE(stat.value["mtime"].is_number_integer());
  EXPECT_EQ(call("fs.read_dir", {{"path", notes.string()}}).value,
            json::parse(R"([{"name":"a.md","isDirectory":false,"isFile":true,"isSymlink":false}])"));

  Outcome outside = call("fs.read_text_file", {{"path", (home / "secret").string()}});
  EXPECT_FALSE(outside.ok);
  // rfind from position 0 tests that the error starts with the prefix; a path outside every
  // granted folder is refused before any file is opened.
  EXPECT_EQ(outside.error.rfind("forbidden path: ", 0), 0u) << outside.error;
  Outcome missing = call("fs.read_text_file", {{"path", (notes / "gone.md").string()}});
  // ENOENT, error 2, for a missing file inside the folder comes through at the end of the text.
  EXPECT_TRUE(missing.error.ends_with("(os error 2)")) << missing.error;

  Outcome reveal_outside = call("opener.reveal_item_in_dir", {{"paths", {(home / "secret").string()}}});
  EXPECT_FALSE(reveal_outside.ok);
  EXPECT_TRUE(call("opener.reveal_item_in_dir", {{"paths", {note}}}).ok);
  // Only the path inside the scope reached the platform; the refused reveal never did.
  EXPECT_EQ(platform.revealed, std::vector<fs::path>{fs::path(note)});
}

TEST_F(DispatcherTest, OnlyWebMailAndPhoneLinksAreOpened) {
  struct Case {
    std::string url;
    bool opens;
  } cases[] = {
      {"https://example.com/a?b#c", true}, {"http://example.com", true}, {"mailto:me@example.com", true},
      {"tel:+4912345", true},             {"HTTPS://EXAMPLE.COM", true}, {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},      {"mirel://localhost/", false}, {"/relative/path", false},
      {"smb://server/share", false},       {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(call("opener.open_url", {{"url", c.url}}).ok, c.opens);
  }
  // Five URLs open, their schemes matched regardless of case; file, javascript, the app's own
  // scheme, a relative path, other schemes and an empty string are refused before reaching the
  // platform.
  EXPECT_EQ(platform.opened_urls.size(), 5u);
}

TEST_F(DispatcherTest, StdioAnswersEveryLineAndSurvivesGarbage) {
  const fs::path notes = home / "notes";
  fs::create_directories(notes);
  std::string input =
      "{\"id\":1,\"cmd\":\"adopt_folders\",\"args\":{\"paths\":[\"" + notes.string() + "\"]}}\n"
      "\n"
      "this is not json\n"
      "{\"id\":\"two\",\"cmd\":\"allow_directory\",\"args\":{\"path\":\"" + notes.string() + "\"}}\n"
      "{\"id\":3,\"cmd\":\"fs.exists\",\"args\":{\"path\":\"/etc/passwd\"}}\n"
      "{\"id\":4,\"cmd\":\"app.version\"}";  // no newline before end of input
  auto answers = over_stdio(input);
  // Six lines give five answers: the empty line gets none, the non-JSON line one with id null, and
  // the last request is answered though no newline ends it.
  ASSERT_EQ(answers.size(), 5u);
  EXPECT_EQ(answers["1"]["ok"], true);
  EXPECT_EQ(answers["null"]["error"], "malformed request: not JSON");
  EXPECT_TRUE(answers["\"two\""]["ok"].is_null());
  // is_null alone would also pass with ok missing, since json's operator[] gives null for an
  // absent key; contains shows the answer really holds ok.
  EXPECT_TRUE(answers["\"two\""].contains("ok"));
  EXPECT_EQ(answers["3"]["error"].get<std::string>().rfind("forbidden path:", 0), 0u);
  EXPECT_EQ(answers["4"]["ok"], json::parse(std::ifstream(MIREL_PACKAGE_JSON))["version"]);
}

TEST_F(DispatcherTest, SavesAndBytesAnswerInTheShapesTheInterfaceReads) {
  const fs::path notes = home / "notes";
  fs::create_directories(notes);
  platform.next_choice = notes.string();
  ASSERT_TRUE(call("pick_folder", json::object()).ok);
  const std::string note = (notes / "a.md").string();

  Outcome created = call("fs.save_text_file", {{"path", note}, {"text", "one"}, {"expectedMtime", nullptr}});
  ASSERT_TRUE(created.ok) << created.error;
  const json mtime = created.value["mtime"];
  EXPECT_TRUE(mtime.is_number_integer());
  EXPECT_EQ(call("fs.stat", {{"path", note}}).value["mtime"], mtime);

  // With expectedMtime null the file is created, and its returned mtime matches stat. One less
  // than the real mtime is stale: no write, a conflict carrying the current mtime. A missing file
  // with an expected mtime gives a conflict with null, and omitting expectedMtime saves
  // unconditionally.
  Outcome stale = call("fs.save_text_file", {{"path", note}, {"text", "two"}, {"expectedMtime", mtime.get<std::int64_t>() - 1}});
  EXPECT_EQ(stale.value, (json{{"conflict", {{"mtime", mtime}}}}));
  Outcome gone = call("fs.save_text_file", {{"path", (notes / "b.md").string()}, {"text", "x"}, {"expectedMtime", 5}});
  EXPECT_EQ(gone.value, (json{{"conflict", {{"mtime", nullptr}}}}));
  EXPECT_TRUE(call("fs.save_text_file", {{"path", note}, {"text", "three"}}).value["mtime"].is_number_integer());
  EXPECT_EQ(call("fs.read_text_file", {{"path", note}}).value, "three");

  // Binary content travels as base64 text both ways, and read_file hands back exactly the text
  // written.
  EXPECT_TRUE(call("fs.write_file", {{"path", (notes / "img.png").string()}, {"base64", "iVBORw0KGgo="}}).ok);
  EXPECT_EQ(call("fs.read_file", {{"path", (notes / "img.png").string()}}).value, "iVBORw0KGgo=");

  struct Refusal {
    const char* cmd;
    json args;
    std::string error;
  } refusals[] = {
      {"fs.write_file", {{"path", note}, {"base64", "not base64!"}}, "invalid argument `base64`: not valid base64"},
      {"fs.save_text_file", {{"path", note}, {"text", "x"}, {"expectedMtime", "yesterday"}},
       "invalid argument `expectedMtime`: expected whole milliseconds or null"},
      {"fs.write_text_file", {{"path", note}, {"text", "x"}, {"createNew", true}}, "(os error 17)"},
      {"fs.write_file", {{"path", note}, {"base64", "eA=="}, {"createNew", true}}, "(os error 17)"},
      {"fs.rename", {{"from", (notes / "img.png").string()}, {"to", note}, {"noReplace", true}}, "(os error 17)"},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.cmd + std::string(" ") + r.args.dump());
    Outcome o = call(r.cmd, r.args);
    EXPECT_FALSE(o.ok);
    EXPECT_TRUE(o.error.ends_with(r.error)) << o.error;
  }
  // createNew and noReplace make an existing target fail with EEXIST, error 17, and this read
  // shows none of the refusals changed the note.
  EXPECT_EQ(call("fs.read_text_file", {{"path", note}}).value, "three");
  EXPECT_TRUE(call("fs.rename", {{"from", (notes / "img.png").string()}, {"to", note}}).ok) << "replacing by default";
}

TEST_F(DispatcherTest, StdioKeepsEachNoteInArrivalOrder) {
  const fs::path notes = home / "notes";
  fs::create_directories(notes);
  platform.next_choice = notes.string();
  // The grant comes first in the same batch: everything after it must see it.
  std::string input = R"({"id":"pick","cmd":"pick_folder"})" "\n";
  constexpr int kNotes = 40;
  for (int i = 0; i < kNotes; ++i) {
    const std::string path = (notes / ("n" + std::to_string(i) + ".md")).string();
    const std::string moved = (notes / ("m" + std::to_string(i) + ".md")).string();
    for (const json& request : {
             json{{"id", "w" + std::to_string(i)}, {"cmd", "fs.write_text_file"}, {"args", {{"path", path}, {"text", "first " + std::to_string(i)}}}},
             json{{"id", "s" + std::to_string(i)}, {"cmd", "fs.save_text_file"}, {"args", {{"path", path}, {"text", "saved " + std::to_string(i)}}}},
             json{{"id", "r" + std::to_string(i)}, {"cmd", "fs.read_text_file"}, {"args", {{"path", path}}}},
             json{{"id", "mv" + std::to_string(i)}, {"cmd", "fs.rename"}, {"args", {{"from", path}, {"to", moved}, {"noReplace", true}}}},
             json{{"id", "rm" + std::to_string(i)}, {"cmd", "fs.read_text_file"}, {"args", {{"path", moved}}}},
         })
      input += request.dump() + "\n";
  }
  auto answers = over_stdio(input);
  // Forty notes each get write, save, read, rename with noReplace, and a read of the new name, all
  // behind the pick in one batch: 201 answers. With four pool threads, both reads return the saved
  // text only if requests on one path run in arrival order and after the grant.
  ASSERT_EQ(answers.size(), 1u + 5u * kNotes);
  EXPECT_EQ(answers["\"pick\""]["ok"], notes.string());
  for (int i = 0; i < kNotes; ++i) {
    SCOPED_TRACE(i);
    const std::string n = std::to_string(i);
    EXPECT_TRUE(answers["\"w" + n + "\""].contains("ok")) << answers["\"w" + n + "\""];
    EXPECT_EQ(answers["\"r" + n + "\""]["ok"], "saved " + n);
    EXPECT_TRUE(answers["\"mv" + n + "\""].contains("ok")) << answers["\"mv" + n + "\""];
    EXPECT_EQ(answers["\"rm" + n + "\""]["ok"], "saved " + n);
  }
}

TEST_F(DispatcherTest, StdioRefusesOversizedRequestAndGoesOn) {
  std::string huge = "{\"id\":1,\"cmd\":\"fs.write_text_file\",\"args\":{\"path\":\"/x\",\"text\":\"";
  huge.append(kMaxRequestBytes, 'a');
  huge += "\"}}\n{\"id\":2,\"cmd\":\"app.name\"}\n";
  auto answers = over_stdio(huge);
  ASSERT_EQ(answers.size(), 2u);
  // The text alone is kMaxRequestBytes long, so the line exceeds the limit. It is refused with id
  // null, since its id is not read, and the next line is still answered.
  EXPECT_NE(answers["null"]["error"].get<std::string>().find("request too large"), std::string::npos);
  EXPECT_EQ(answers["2"]["ok"], "Mirel");
}

// The answers' reader goes away while big writes are in flight and the input stays open:
// the transport stops reading, finishes every write it read, whole, and returns.
TEST(StdioTransportTest, AReaderGoneEndsTheRunOnceTheRequestsReadAreDone) {
  testing::TempDir home;
  const fs::path notes = home / "notes";
  fs::create_directories(notes);
  constexpr int kWrites = 40;
  const auto note = [&](int i) { return notes / ("n" + std::to_string(i) + ".md"); };
  // Each text is 1 MiB (1 << 20 bytes) of one letter, so a file cut short or mixed shows as not
  // matching.
  const auto text = [](int i) { return std::string(1 << 20, static_cast<char>('a' + i % 26)); };

  const std::string result = testing::in_child([&]() -> std::string {
    // With SIGPIPE ignored, writes to the closed output fail with EPIPE instead of killing the
    // child.
    std::signal(SIGPIPE, SIG_IGN);  // as the host does
    ::alarm(30);                     // a transport waiting for input that never comes dies here
    GrantedFolders registry = GrantedFolders::load(home / "config/granted-folders.json");
    FsScope scope;
    testing::FakePlatform platform;
    platform.next_choice = notes.string();
    FolderCommands folders{registry, scope, platform};
    TaskPool pool{4};
    Dispatcher dispatcher{folders, scope, platform, pool};
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) return "<pipe failed>";
    std::string input = "{\"id\":0,\"cmd\":\"pick_folder\"}\n";
    for (int i = 0; i < kWrites; ++i)
      input += json{{"id", i + 1}, {"cmd", "fs.write_text_file"}, {"args", {{"path", note(i)}, {"text", text(i)}}}}.dump() + "\n";
    // Never closes its end: the run must end without an end of input.
    std::thread([fd = in[1], input] {
      for (std::string_view rest = input; !rest.empty();) {
        ssize_t n = ::write(fd, rest.data(), rest.size());
        if (n <= 0) return;
        rest.remove_prefix(static_cast<std::size_t>(n));
      }
    }).detach();
    // Takes two answer lines, then closes the read end, so every later answer finds no reader.
    std::thread reader([fd = out[0]] {
      int lines = 0;
      char c;
      while (lines < 2 && ::read(fd, &c, 1) == 1) lines += c == '\n';
      ::close(fd);
    });
    const int status = run_stdio(dispatcher, pool, in[0], out[1]);
    reader.join();
    return "returned " + std::to_string(status);
  });
  // The files are checked in the parent after the child exits. Some but not all of the 40 must
  // exist, each whole, so the transport finished the writes it had read and stopped reading the
  // rest.
  EXPECT_EQ(result, "returned 0");
  int written = 0;
  for (int i = 0; i < kWrites; ++i) {
    if (!fs::exists(note(i))) continue;
    ++written;
    EXPECT_TRUE(testing::get(note(i)) == text(i)) << note(i) << " is not whole";
  }
  EXPECT_GE(written, 1);
  EXPECT_LT(written, kWrites) << "went on reading after the reader was gone";
}

TEST_F(DispatcherTest, AnswersKeepTheIdFirstAndSurviveInvalidUtf8) {
  EXPECT_EQ(encode_answer("7", Outcome::success(nullptr)), "{\"id\":7,\"ok\":null}");
  // The id text goes first as given. An error holding byte 0xff, not valid UTF-8, still yields
  // parseable JSON; only the text before that byte is compared.
  std::string answer = encode_answer("\"x\"", Outcome::failure("Not a directory: /tmp/\xff"));
  EXPECT_EQ(answer.rfind("{\"id\":\"x\",\"error\":\"Not a directory: /tmp/", 0), 0u) << answer;
  EXPECT_NO_THROW(json::parse(answer));
}

}  // namespace
}  // namespace mirel

namespace mirel {
namespace {

// While the folder chooser is open, the notes in the folders already open keep saving;
// what needs the folder being picked, and any later folder command, waits for it.
TEST_F(DispatcherTest, AnOpenFolderChooserHoldsBackOnlyWhatMayNeedItsFolder) {
  using namespace std::chrono_literals;
  const fs::path notes = home / "notes", picked = home / "picked";
  fs::create_directories(notes);
  fs::create_directories(picked);
  platform.next_choice = notes.string();
  ASSERT_TRUE(call("pick_folder", json::object()).ok);
  const std::string note = (notes / "a.md").string(), new_note = (picked / "b.md").string();
  ASSERT_TRUE(call("fs.write_text_file", {{"path", note}, {"text", "before"}}).ok);

  platform.next_choice = picked.string();
  // hold comes before send, so once wait_until_open returns the pick is known to be blocked inside
  // choose_folder.
  platform.hold();
  std::future<Outcome> pick = send("pick_folder", json::object());
  platform.wait_until_open();

  struct Request {
    const char* what;
    const char* cmd;
    json args;
    bool answers_while_open;
  };
  // Requests that touch only the already granted folder must finish while the chooser is open.
  // Those that may need the folder being picked must wait, and so must a grant, anything sent
  // after that grant (even within the open folder) and forgetting a folder.
  const Request requests[] = {
      {"save in an open folder", "fs.save_text_file", {{"path", note}, {"text", "autosaved"}}, true},
      {"read it back", "fs.read_text_file", {{"path", note}}, true},
      {"list the open folder", "fs.read_dir", {{"path", notes.string()}}, true},
      {"write in the folder being picked", "fs.write_text_file", {{"path", new_note}, {"text", "new"}}, false},
      {"a rename out of the open folder into it", "fs.rename", {{"from", note}, {"to", (picked / "c.md").string()}}, false},
      {"a grant", "allow_directory", {{"path", notes.string()}}, false},
      {"a save after that grant", "fs.save_text_file", {{"path", (notes / "d.md").string()}, {"text", "x"}}, false},
      {"forgetting a folder", "forget_folder", {{"path", notes.string()}}, false},
  };
  std::vector<std::future<Outcome>> answers;
  for (const auto& r : requests) answers.push_back(send(r.cmd, r.args));
  for (std::size_t i = 0; i < answers.size(); ++i) {
    SCOPED_TRACE(requests[i].what);
    if (requests[i].answers_while_open) {
      EXPECT_EQ(answers[i].wait_for(10s), std::future_status::ready);
    }
  }
  for (std::size_t i = 0; i < answers.size(); ++i) {
    SCOPED_TRACE(requests[i].what);
    if (!requests[i].answers_while_open) {
      // Those expected to finish get ten seconds; these get only 100 ms because they must not
      // finish at all while the chooser is held.
      EXPECT_EQ(answers[i].wait_for(100ms), std::future_status::timeout) << "answered before the chooser closed";
    }
  }
  EXPECT_EQ(pick.wait_for(0s), std::future_status::timeout);

  platform.close();
  // Releasing the chooser grants picked, and the held requests then all succeed. The rename moves
  // a.md, holding the autosaved text, into picked, so the original path is gone.
  EXPECT_EQ(pick.get().value, picked.string());
  std::vector<Outcome> outcomes;
  for (std::size_t i = 0; i < answers.size(); ++i) {
    SCOPED_TRACE(requests[i].what);
    outcomes.push_back(answers[i].get());
    EXPECT_TRUE(outcomes.back().ok) << outcomes.back().error;
  }
  EXPECT_EQ(outcomes[1].value, "autosaved");
  EXPECT_EQ(testing::get(new_note), "new");
  EXPECT_EQ(testing::get(picked / "c.md"), "autosaved");
  EXPECT_FALSE(fs::exists(note));
}

}  // namespace
}  // namespace mirel
