#include "core/granted_folders.hpp"

#include <cerrno>
#include <fstream>
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>
#include <sstream>

#include "core/durable_file.hpp"
#include "core/os_error.hpp"

namespace mirel {

GrantedFolders::GrantedFolders(std::filesystem::path record_path, std::set<std::string> folders, bool adoption_open)
    : record_path_(std::move(record_path)), folders_(std::move(folders)), adoption_open_(adoption_open) {}

GrantedFolders::GrantedFolders(GrantedFolders&& other) noexcept
    : record_path_(std::move(other.record_path_)),
      folders_(std::move(other.folders_)),
      adoption_open_(other.adoption_open_) {}

GrantedFolders GrantedFolders::load(std::filesystem::path record_path) {
  std::ifstream in(record_path, std::ios::binary);
  std::stringstream text;
  if (!in || !(text << in.rdbuf())) return GrantedFolders(std::move(record_path), {}, true);
  try {
    auto parsed = nlohmann::json::parse(text.str());
    if (!parsed.is_array()) throw std::runtime_error("expected a JSON array of folder paths");
    std::set<std::string> folders;
    for (const auto& item : parsed) {
      if (!item.is_string()) throw std::runtime_error("expected a JSON array of folder paths");
      folders.insert(item.get<std::string>());
    }
    return GrantedFolders(std::move(record_path), std::move(folders), false);
  } catch (const std::exception& e) {
    spdlog::warn("the folder record could not be read, taking folders over again: {}", e.what());
    return GrantedFolders(std::move(record_path), {}, true);
  }
}

bool GrantedFolders::close_adoption() {
  std::lock_guard lock(adoption_mutex_);
  return std::exchange(adoption_open_, false);
}

bool GrantedFolders::contains(const std::string& path) const {
  std::lock_guard lock(folders_mutex_);
  return folders_.contains(path);
}

void GrantedFolders::add(const std::string& path) { add_all({path}); }

void GrantedFolders::add_all(const std::vector<std::string>& paths) {
  std::lock_guard lock(folders_mutex_);
  auto before = folders_;
  folders_.insert(paths.begin(), paths.end());
  try {
    save_locked();
  } catch (...) {
    folders_ = std::move(before);  // memory keeps matching the record on disk
    throw;
  }
}

void GrantedFolders::forget(const std::string& path) {
  std::lock_guard lock(folders_mutex_);
  auto node = folders_.extract(path);
  if (node.empty()) return;
  try {
    save_locked();
  } catch (...) {
    folders_.insert(std::move(node));
    throw;
  }
}

std::vector<std::string> GrantedFolders::folders() const {
  std::lock_guard lock(folders_mutex_);
  return {folders_.begin(), folders_.end()};
}

void GrantedFolders::save_locked() const {
  const auto dir = record_path_.parent_path();
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) throw_os_error("failed to create " + dir.string(), ec.value());

  std::string text = "[]";
  if (!folders_.empty()) {
    text = "[\n";
    bool first = true;
    for (const auto& folder : folders_) {
      if (!first) text += ",\n";
      first = false;
      text += "  " + nlohmann::json(folder).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    text += "\n]";
  }
  auto tmp = record_path_;
  tmp += ".tmp";
  write_file_durably(tmp, text);
  rename_durably(tmp, record_path_, "failed to replace " + record_path_.string());
}

}  // namespace mirel
