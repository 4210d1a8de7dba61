// The path scope: whatever path the interface sends, what resolve() and locate() accept
// lies inside the granted folder, and nothing reaches the folder beside it through links,
// "..", separators or odd bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/command_error.hpp"
#include "core/fs_scope.hpp"
#include "fuzz_support.hpp"

namespace {

bool inside(const std::filesystem::path& path, const std::filesystem::path& root) {
  const std::string text = path.string(), base = root.string();
  return text == base || (text.size() > base.size() && text.compare(0, base.size(), base) == 0 && text[base.size()] == '/');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::filesystem::path root = mirel::fuzzing::notes_tree();
  static mirel::FsScope scope;
  static const bool granted = (scope.grant(root.string()), true);
  (void)granted;
  if (size == 0) return 0;

  // The first byte picks a relative path, one under the granted folder, or one as sent.
  std::string path(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] % 3 == 0) path = root.string() + "/" + path;
  else if (data[0] % 3 == 1) path = root.string() + path;

  try {
    const auto resolved = scope.resolve(path);
    if (!inside(resolved, root)) std::abort();
  } catch (const mirel::CommandError&) {
  }
  for (const auto last : {mirel::LastLink::follow, mirel::LastLink::keep}) {
    try {
      const auto located = scope.locate(path, last);
      if (!inside(located.path, root)) std::abort();
    } catch (const mirel::CommandError&) {
    }
  }
  return 0;
}
