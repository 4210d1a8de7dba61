#pragma once
// Registry of the folders the user granted, kept across runs in granted-folders.json.
//
// The record is replaced atomically: the new text goes to granted-folders.json.tmp,
// created afresh (a stale entry of that name, link or not, is removed first and never
// followed) and flushed, then renamed over the record and the folder flushed. A record
// that exists but cannot be used is not lost: the first save moves it aside to
// granted-folders.json.damaged-<UTC time> before the new record takes its place.
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace mirel {

class GrantedFolders {
 public:
  // Reads the record. Missing: empty and open for one adoption. Unreadable (an I/O or
  // permission error), empty or not a JSON array of strings: the same, logged (a warning
  // unless it is empty), and kept aside at the first save.
  static GrantedFolders load(std::filesystem::path record_path);

  GrantedFolders(const GrantedFolders&) = delete;
  GrantedFolders(GrantedFolders&& other) noexcept;

  // Returns whether adoption was open and closes it, in one locked step.
  bool close_adoption();
  bool contains(const std::string& path) const;
  // Inserts and writes the record, then runs `then` (if given) with the registry still
  // locked. Throws CommandError with the system's text; when the write or `then` fails,
  // the set and the record are as they were before the call.
  void add(const std::string& path, const std::function<void()>& then = {});
  void add_all(const std::vector<std::string>& paths);
  // Removes and writes the record if present; does nothing otherwise.
  void forget(const std::string& path);

  std::vector<std::string> folders() const;
  const std::filesystem::path& record_path() const { return record_path_; }

 private:
  GrantedFolders(std::filesystem::path record_path, std::set<std::string> folders, bool adoption_open,
                 bool keep_aside);
  void save_locked();  // caller holds folders_mutex_

  std::filesystem::path record_path_;
  mutable std::mutex folders_mutex_;
  std::set<std::string> folders_;  // byte-wise order
  bool keep_aside_;                // the record on disk is unusable: move it aside before replacing it
  std::mutex adoption_mutex_;
  bool adoption_open_;
};

}  // namespace mirel
