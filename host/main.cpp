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
#include "core/update_install.hpp"
#include "core/update_manifest.hpp"
#include "core/updater.hpp"
#include "platform/desktop.hpp"
#include "sign_in_origin.hpp"
#include "update_source.hpp"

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

// The executable is found once at start: after an install its old name leads to the new file.
mirel::UpdaterSettings updater_settings(const std::filesystem::path& executable) {
  const mirel::UpdateSource source = mirel::update_source();
  mirel::UpdaterSettings settings;
  settings.endpoint = source.endpoint;
  settings.public_key = source.public_key;
  settings.allow_loopback_http = source.allow_loopback_http;
  settings.running_version = std::string(mirel::config::kVersion);
  settings.platform = std::string(mirel::build_platform());
  settings.executable = executable;
  settings.download_dir = std::filesystem::temp_directory_path();
  return settings;
}

// This start got this far, so an executable kept from before an update is no longer needed.
void finish_update(const std::filesystem::path& executable) {
  try {
    if (!executable.empty()) mirel::finish_update_after_start(executable);
  } catch (const std::exception& e) {
    spdlog::warn("{}", e.what());
  }
}

int run_windowless(mirel::GrantedFolders& registry, mirel::Updater& updater) {
  // A reader that goes away must not kill the writes in flight: answers to it then fail
  // with EPIPE, and the transport finishes what it read before it exits.
  std::signal(SIGPIPE, SIG_IGN);
  mirel::FsScope scope;
  StdioPlatform platform;
  mirel::FolderCommands folders(registry, scope, platform);
  mirel::TaskPool pool(kPoolThreads);
  mirel::Dispatcher dispatcher(folders, scope, platform, pool, &updater);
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
  // Under a file-size limit (ulimit -f) a write past it would kill the whole app; ignored,
  // that write fails with EFBIG like a write to a full disk, and the note stays as it was.
  std::signal(SIGXFSZ, SIG_IGN);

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
  std::filesystem::path executable;
  try {
    executable = mirel::running_executable();
  } catch (const std::exception& e) {
    spdlog::warn("{}", e.what());
  }
  mirel::Updater updater(updater_settings(executable));
  if (stdio) {
    finish_update(executable);
    return run_windowless(registry, updater);
  }

  const mirel::AppContext context = mirel::build_app_context();
  finish_update(executable);
  options.updater = &updater;
  options.test_sign_in_origin = mirel::test_sign_in_origin();
  return mirel::run_desktop(argc, argv, context, registry, options);
}
