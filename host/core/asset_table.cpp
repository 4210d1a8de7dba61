/*
 * Serves the interface files compiled into the executable. The table is copied and sorted by path
 * once. Each lookup normalises the request path, tries a short list of candidates by binary search
 * and decompresses the first hit from its zstd frame. A path containing a ".." segment is only
 * matched against the entry page, and each returned asset gets a MIME type from its extension.
 */
#include "core/asset_table.hpp"

#include <zstd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace mirel {
namespace {

// A frame header claiming more than this is taken as damaged rather than allocated.
constexpr unsigned long long kMaxAssetSize = 512ull << 20;

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Malformed escapes stay as written; they simply match nothing.
std::string percent_decode(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    // i + 2 < size requires both hex digits to lie inside the text. For "%41", hi=4 and lo=1 give
    // 4*16+1=65, which is 'A', and i then skips the two digits.
    if (in[i] == '%' && i + 2 < in.size()) {
      int hi = hex_value(in[i + 1]);
      int lo = hex_value(in[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(in[i]);
  }
  return out;
}

bool has_parent_segment(std::string_view path) {
  std::size_t start = 0;
  // start <= size lets a trailing separator produce a final empty segment. Both '/' and '\\' split
  // segments, so "/a\\.." is caught too.
  while (start <= path.size()) {
    auto end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    if (path.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

std::optional<std::string> decompress(const EmbeddedFile& file) {
  const unsigned long long size = ZSTD_getFrameContentSize(file.data, file.size);
  // Frames must record their content size. An unknown, damaged or oversized size (512ull << 20 is
  // 512 MiB) is refused before anything is allocated.
  if (size == ZSTD_CONTENTSIZE_UNKNOWN || size == ZSTD_CONTENTSIZE_ERROR || size > kMaxAssetSize) {
    return std::nullopt;
  }
  std::string body(static_cast<std::size_t>(size), '\0');
  const std::size_t written = ZSTD_decompress(body.data(), body.size(), file.data, file.size);
  if (ZSTD_isError(written) || written != size) return std::nullopt;
  return body;
}

}  // namespace

AssetTable::AssetTable(std::span<const EmbeddedFile> files) : files_(files.begin(), files.end()) {
  // stable_sort keeps the generated order among equal paths, so lower_bound in lookup lands on the
  // first of any duplicates.
  std::stable_sort(files_.begin(), files_.end(),
                   [](const EmbeddedFile& a, const EmbeddedFile& b) { return a.path < b.path; });
}

std::optional<Asset> AssetTable::lookup(std::string_view request_path) const {
  // The path is cut at the first '?' or '#' before decoding, so an encoded %3F stays part of the
  // name.
  request_path = request_path.substr(0, request_path.find_first_of("?#"));
  std::string path = percent_decode(request_path);
  if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');
  if (path == "/") path = "/index.html";

  // For example, "/docs?x=1" becomes "/docs", and then "/docs", "/docs.html" and "/index.html" are
  // tried in that order.
  std::vector<std::string> candidates;
  // A path climbing out of the root is never served; it gets the entry page.
  if (!has_parent_segment(path)) {
    candidates.push_back(path);
    candidates.push_back(path + ".html");
  }
  candidates.emplace_back("/index.html");

  for (const auto& candidate : candidates) {
    auto it = std::lower_bound(files_.begin(), files_.end(), candidate,
                               [](const EmbeddedFile& f, const std::string& p) { return f.path < p; });
    if (it == files_.end() || it->path != candidate) continue;
    // A candidate whose frame fails to decompress is skipped, so the loop moves on and can still
    // fall back to the entry page.
    if (auto body = decompress(*it)) return Asset{candidate, mime_type_for(candidate), std::move(*body)};
  }
  return std::nullopt;
}

std::string mime_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 20> kTypes = {{
      {"html", "text/html"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"css", "text/css"},
      {"json", "application/json"},
      {"map", "application/json"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"ico", "image/x-icon"},
      {"woff2", "font/woff2"},
      {"woff", "font/woff"},
      {"ttf", "font/ttf"},
      {"wasm", "application/wasm"},
      {"txt", "text/plain"},
      {"webmanifest", "application/manifest+json"},
      {"htm", "text/html"},
  }};
  // If there is no '/', npos + 1 wraps to 0 and the whole path is taken. The extension is lowered
  // before matching, so "LOGO.PNG" gives image/png.
  const auto name = path.substr(path.find_last_of('/') + 1);
  const auto dot = name.find_last_of('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  std::string ext(name.substr(dot + 1));
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const auto& [known, type] : kTypes) {
    if (known == ext) return std::string(type);
  }
  return "application/octet-stream";
}

}  // namespace mirel
