#pragma once
// The system's link handler and file manager.
#include <filesystem>
#include <string>

namespace mirel::system_opener {

void open_url(const std::string& url);
void reveal_item(const std::filesystem::path& path);

}  // namespace mirel::system_opener
