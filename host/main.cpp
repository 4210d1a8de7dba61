// Mirel's host: one window with a web view serving the embedded interface, or, with
// --ipc-stdio, the same commands over standard input and output without a window.
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "core/app_context.hpp"
#include "core/app_paths.hpp"
#include "core/config.hpp"
#include "core/dispatcher.hpp"
#include "core/folder_commands.hpp"
#include "core/stdio_transport.hpp"
#include "platform/desktop.hpp"

namespace {

constexpr unsigned kPoolThreads = 4;

// Without a window the "user" is whoever drives standard input; the folder they
// would pick comes from MIREL_PICK_FOLDER (unset: the chooser counts as cancelled).
class StdioPlatform final : public mirel::WindowlessPlatform {
 public:
  std::optional<std::string> choose_folder(std::string_view) override {
    const char* folder = std::getenv("MIREL_PICK_FOLDER");
    if (!folder || !*folder) return std::nullopt;
    return std::string(folder);
  }
};

int run_windowless(mirel::GrantedFolders& registry) {
  // A reader that goes away must not kill the writes in flight: answers to it then fail
  // with EPIPE, and the transport finishes what it read before it exits.
  std::signal(SIGPIPE, SIG_IGN);
  mirel::FsScope scope;
  StdioPlatform platform;
  mirel::FolderCommands folders(registry, scope, platform);
  mirel::TaskPool pool(kPoolThreads);
  mirel::Dispatcher dispatcher(folders, scope, platform, pool);
  return mirel::run_stdio(dispatcher, pool, STDIN_FILENO, STDOUT_FILENO);
}

void usage() {
  std::puts(
      "Usage: mirel [--ipc-stdio] [--automation] [--version]\n"
      "  --ipc-stdio   answer JSON requests on standard input, one per line, without a window\n"
      "  --automation  allow a WebDriver session to control the window");
}

}  // namespace

int main(int argc, char** argv) {
  // Warnings go to standard error: standard output carries the stdio protocol.
  spdlog::set_default_logger(spdlog::stderr_logger_mt("mirel"));
  spdlog::set_pattern("[%l] %v");

  bool stdio = false;
  mirel::DesktopOptions options;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--ipc-stdio") stdio = true;
    else if (arg == "--automation") options.automation = true;
    else if (arg == "--version") {
      std::printf("%s %s\n", mirel::config::kProductName.data(), mirel::config::kVersion.data());
      return 0;
    } else if (arg == "--help" || arg == "-h") {
      usage();
      return 0;
    } else {
      std::fprintf(stderr, "unknown argument: %s\n", argv[i]);
      usage();
      return 2;
    }
  }

  std::filesystem::path record;
  try {
    record = mirel::config_dir() / mirel::config::kRecordFileName;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "error: %s\n", e.what());
    return 1;
  }
  auto registry = mirel::GrantedFolders::load(record);
  if (stdio) return run_windowless(registry);

  const mirel::AppContext context = mirel::build_app_context();
  return mirel::run_desktop(argc, argv, context, registry, options);
}
