// The dispatcher: any request on the file-system operations, with "$ROOT" in the input
// standing for a granted folder of notes, is answered exactly once and never touches
// the folder beside it. The folder commands are left out: adopting folders is how the
// interface legitimately widens the scope, so a fuzzer could grant itself "/".
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <spdlog/spdlog.h>
#include <sstream>
#include <string>

#include "core/command_error.hpp"
#include "core/dispatcher.hpp"
#include "core/folder_commands.hpp"
#include "core/granted_folders.hpp"
#include "core/request.hpp"
#include "fuzz_support.hpp"

namespace {

struct World {
  std::filesystem::path root = mirel::fuzzing::notes_tree();
  std::filesystem::path outside = mirel::fuzzing::run_folder() / "outside";
  mirel::GrantedFolders registry = mirel::GrantedFolders::load(mirel::fuzzing::run_folder() / "record.json");
  mirel::FsScope scope;
  mirel::WindowlessPlatform platform;
  mirel::FolderCommands folders{registry, scope, platform};
  mirel::TaskPool pool{2};
  mirel::Dispatcher dispatcher{folders, scope, platform, pool};
  World() { scope.grant(root.string()); }
};

bool folder_command(const std::string& cmd) {
  return cmd == "pick_folder" || cmd == "allow_directory" || cmd == "adopt_folders" || cmd == "forget_folder";
}

std::string read_all(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  spdlog::set_level(spdlog::level::off);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static World world;
  std::string text(reinterpret_cast<const char*>(data), size);
  for (std::size_t at = text.find("$ROOT"); at != std::string::npos; at = text.find("$ROOT", at))
    text.replace(at, 5, world.root.string());

  mirel::Request request;
  try {
    request = mirel::parse_request(text);
  } catch (const mirel::CommandError&) {
    return 0;
  }
  if (folder_command(request.cmd)) return 0;

  std::mutex mutex;
  std::condition_variable done;
  int answers = 0;
  world.dispatcher.dispatch(request.cmd, request.args, [&](mirel::Outcome) {
    std::lock_guard lock(mutex);
    ++answers;
    done.notify_all();
  });
  {
    std::unique_lock lock(mutex);
    done.wait(lock, [&] { return answers > 0; });
  }
  world.pool.wait_idle();
  if (answers != 1) std::abort();

  // The folder beside the granted one is exactly as it was made.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(world.outside)) ++entries;
  if (entries != 1 || read_all(world.outside / "secret.md") != "secret") std::abort();
  return 0;
}
