#pragma once
// Finding an entry beneath the granted folders by descriptors, never by name twice.
//
// The walk opens one component at a time relative to the folder found before it
// (O_PATH | O_NOFOLLOW), reads every symbolic link itself and follows it (at most 40 on
// one walk), and enters a granted folder through the descriptor held open on it since
// the grant. What it hands back is a descriptor of the folder holding the entry plus the
// entry's name: an operation done relative to that descriptor (openat, mkdirat,
// unlinkat, renameat2, fstatat) acts on what was checked, even if a folder on the way is
// swapped for a link meanwhile. Time and memory are linear in the path's length.
//
// Paths keep the lexical meaning they always had here: "a/../b" is "b" whatever "a" is,
// and a link's own target is walked component by component, ".." included.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/durable_file.hpp"

namespace mirel {

// A granted folder: its canonical path and a descriptor (O_PATH) held open on it.
struct BeneathRoot {
  std::filesystem::path path;
  int fd = -1;
  std::vector<std::string> parts;  // the components of `path`, for comparing without allocating
};

BeneathRoot make_beneath_root(std::filesystem::path path, int fd);

enum class LastLink {
  follow,  // the entry a link in the last component leads to (reading, writing)
  keep,    // the link itself (removing, renaming, creating over it)
};

struct Located {
  UniqueFd dir;                // O_PATH descriptor of the folder holding the entry; -1 when it is missing
  std::string name;            // the entry's name in `dir`; "." when the path names a granted folder
  std::filesystem::path path;  // where the entry lies, links resolved
  bool is_root = false;        // the path names a granted folder itself
  bool dir_only = false;       // the path ended in a separator: only a folder may be meant
  int error = 0;  // when nonzero the entry cannot exist: ENOENT or ENOTDIR for a missing or non-folder parent,
                  // ENOTDIR for a file named with a trailing separator
};

// `normal`: an absolute, lexically normal path without a trailing separator. nullopt
// when the entry lies outside every root, or on a link cycle.
std::optional<Located> locate_beneath(const std::vector<BeneathRoot>& roots, const std::filesystem::path& normal,
                                      LastLink last, bool dir_only);

}  // namespace mirel
