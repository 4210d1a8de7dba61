#pragma once
// Shared by the fuzz targets: a private folder for the run, made once, and a small tree of
// notes and links inside it to walk. Targets that touch the disk stay inside it; the
// folder is removed when the process exits.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace mirel::fuzzing {

inline const std::filesystem::path& run_folder() {
  static const std::filesystem::path folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "mirel-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    std::filesystem::path made = std::filesystem::canonical(pattern);
    std::atexit([] { std::error_code ignored; std::filesystem::remove_all(run_folder(), ignored); });
    return made;
  }();
  return folder;
}

// notes/ (granted) with a.md, sub/b.md, a link out of the folder, a link back in, a
// dangling link and a loop; outside/ beside it holds a file no walk may reach.
inline std::filesystem::path notes_tree() {
  namespace fs = std::filesystem;
  const fs::path root = run_folder() / "notes";
  if (fs::exists(root)) return root;
  fs::create_directories(root / "sub");
  fs::create_directories(run_folder() / "outside");
  std::ofstream(root / "a.md") << "# a\n- [ ] task\n";
  std::ofstream(root / "sub" / "b.md") << "b";
  std::ofstream(run_folder() / "outside" / "secret.md") << "secret";
  fs::create_symlink(run_folder() / "outside", root / "out");
  fs::create_symlink("../outside/secret.md", root / "up.md");
  fs::create_symlink("sub", root / "in");
  fs::create_symlink("missing.md", root / "dangling.md");
  fs::create_symlink("loop", root / "loop");
  return root;
}

}  // namespace mirel::fuzzing
