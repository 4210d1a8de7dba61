// The folder record: whatever bytes granted-folders.json holds, loading it never fails
// and gives exactly the strings of a JSON array of strings, or nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "core/granted_folders.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  spdlog::set_level(spdlog::level::off);  // every malformed record is logged
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto record = mirel::fuzzing::run_folder() / "granted-folders.json";
  {
    std::ofstream out(record, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const auto folders = mirel::GrantedFolders::load(record).folders();

  std::set<std::string> expected;
  const auto json = nlohmann::json::parse(data, data + size, nullptr, /*allow_exceptions=*/false);
  bool all_strings = json.is_array();
  if (all_strings) {
    for (const auto& item : json) {
      if (!item.is_string()) all_strings = false;
      else expected.insert(item.get<std::string>());
    }
  }
  if (!all_strings) expected.clear();
  const std::set<std::string> got(folders.begin(), folders.end());
  if (got.size() != folders.size()) std::abort();  // listed twice
  // Folders the loader sets aside (not absolute, say) may be fewer, never others.
  for (const auto& folder : got)
    if (!expected.count(folder)) std::abort();
  return 0;
}
