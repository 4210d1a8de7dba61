#pragma once
// Saving a note in one call: the revision check and the atomic replace happen in the
// host under one per-note lock, so nothing can slip in between them.
//
// The replace writes a temporary file beside the note's final target (a symbolic link
// is saved through, the link kept, when its target is inside the scope), gives it the
// note's mode and, where permitted, owner, flushes it, renames it over the note and
// flushes the folder. Where the folder refuses new files, or the note refuses being
// replaced (EACCES/EPERM), the text is written in place instead and the folder or note
// is spared the atomic attempt for a minute; there, the room for the text is taken before
// the old text is written over. Any other failure (a full disk, a read-only file system) throws
// CommandError ending in "(os error N)" and leaves the note as it was; no temporary file
// is left.
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "core/fs_scope.hpp"

namespace mirel {

// A note's revision: its modification time in ms, nullopt for a missing note.
using Mtime = std::optional<std::int64_t>;

struct SaveOutcome {
  enum class How {
    replaced,               // atomically, through a temporary file
    in_place_folder,        // in place: the folder refused the temporary file
    in_place_note,          // in place: the note refused being replaced
    in_place_remembered,    // in place: refused within the last minute, not tried again
    conflict,               // nothing written: the note was not at the expected revision
  };
  How how = How::replaced;
  Mtime mtime;  // after the save, or the one found on a conflict
};

// "<name>.<tag>.mirel-tmp", or "<tag>.mirel-tmp" where that would pass 255 bytes.
std::string temp_file_name(const std::string& note_name, const std::string& tag);

class NoteSaver {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kRefusalMemory{60'000};

  explicit NoteSaver(std::function<Clock::time_point()> now = Clock::now) : now_(std::move(now)) {}

  // `expected`: when given, the revision the caller last saw (nullopt: the note must
  // not exist); a note found at another one is left alone and reported as a conflict.
  SaveOutcome save(const FsScope& scope, const std::string& path, const std::string& text,
                   const std::optional<Mtime>& expected = std::nullopt);

 private:
  bool refused_recently(const std::filesystem::path& path);
  void remember_refusal(const std::filesystem::path& path);
  std::mutex& lock_for(const std::filesystem::path& target);

  std::function<Clock::time_point()> now_;
  std::mutex refusals_mutex_;
  std::map<std::filesystem::path, Clock::time_point> refused_until_;
  // Striped by path: two saves of one note never overlap, saves of others rarely wait.
  std::array<std::mutex, 64> path_locks_;
};

}  // namespace mirel
