#pragma once
// Registry of the folders the user granted, kept across runs in granted-folders.json.
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace mirel {

class GrantedFolders {
 public:
  // Reads the record. Missing or unreadable: empty and open for one adoption. Not a JSON
  // array of strings: the same, with a warning.
  static GrantedFolders load(std::filesystem::path record_path);

  GrantedFolders(const GrantedFolders&) = delete;
  GrantedFolders(GrantedFolders&& other) noexcept;

  // Returns whether adoption was open and closes it, in one locked step.
  bool close_adoption();
  bool contains(const std::string& path) const;
  // Inserts and writes the record; throws CommandError with the system's text.
  void add(const std::string& path);
  void add_all(const std::vector<std::string>& paths);
  // Removes and writes the record if present; does nothing otherwise.
  void forget(const std::string& path);

  std::vector<std::string> folders() const;
  const std::filesystem::path& record_path() const { return record_path_; }

 private:
  GrantedFolders(std::filesystem::path record_path, std::set<std::string> folders, bool adoption_open);
  void save_locked() const;  // caller holds folders_mutex_

  std::filesystem::path record_path_;
  mutable std::mutex folders_mutex_;
  std::set<std::string> folders_;  // byte-wise order
  std::mutex adoption_mutex_;
  bool adoption_open_;
};

}  // namespace mirel
