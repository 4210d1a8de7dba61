#pragma once
// Stands in for the windowing layer in headless tests: the "user" picks whatever the
// test scripts, and every call is recorded.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/host_platform.hpp"

namespace mirel::testing {

class FakePlatform : public WindowlessPlatform {
 public:
  std::optional<std::string> next_choice;  // nullopt: the user cancels
  std::vector<std::string> opened_urls;
  std::vector<std::filesystem::path> revealed;

  std::optional<std::string> choose_folder(std::string_view title) override {
    chooser_titles.emplace_back(title);
    return next_choice;
  }
  void open_url(const std::string& url) override { opened_urls.push_back(url); }
  void reveal_item(const std::filesystem::path& path) override { revealed.push_back(path); }

  std::vector<std::string> chooser_titles;
};

}  // namespace mirel::testing
