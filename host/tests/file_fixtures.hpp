#pragma once
// Small helpers the file-system tests share: whole-file bytes in and out, and the text
// of the CommandError an operation throws.
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "core/command_error.hpp"

namespace mirel::testing {

inline void put(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string get(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The text of the CommandError that `f` throws, or a marker that never matches.
inline std::string error_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const CommandError& e) {
    return e.what();
  }
  return "<nothing thrown>";
}

}  // namespace mirel::testing
