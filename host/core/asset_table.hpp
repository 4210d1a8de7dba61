#pragma once
// Files of the built interface, stored compressed inside the executable.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mirel {

struct EmbeddedFile {
  std::string_view path;           // "/index.html", "/assets/index-abc.js", ...
  const unsigned char* data;       // zstd frame
  std::size_t size;                // compressed size
};

struct Asset {
  std::string path;       // the path that matched
  std::string mime_type;  // bare MIME type, e.g. "text/javascript"
  std::string body;       // decompressed
};

// The table generated at build time from the web interface.
std::span<const EmbeddedFile> embedded_files();

class AssetTable {
 public:
  explicit AssetTable(std::span<const EmbeddedFile> files);

  // Looks `request_path` up (query and fragment ignored), then the path + ".html",
  // then "/index.html". nullopt only when even the entry page is missing.
  std::optional<Asset> lookup(std::string_view request_path) const;

 private:
  std::vector<EmbeddedFile> files_;  // sorted by path
};

std::string mime_type_for(std::string_view path);

}  // namespace mirel
