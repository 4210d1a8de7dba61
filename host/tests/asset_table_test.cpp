/*
 * Tests AssetTable lookups and mime_type_for against small tables of zstd frames built in memory.
 * TestAssets compresses bodies and hands out EmbeddedFile entries that point into its own strings,
 * so it must outlive any table built from them. The lookup cases cover query and fragment
 * stripping, percent decoding, rejection of '..' segments, fallback to an .html sibling and to
 * /index.html, damaged frames, and tables with no usable entry page.
 */
#include "core/asset_table.hpp"

#include <gtest/gtest.h>
#include <zstd.h>

#include <string>
#include <vector>

namespace mirel {
namespace {

// Owns compressed copies of a few files and a table over them, in the generator's shape.
class TestAssets {
 public:
  // Compresses at level 3 into a buffer sized by ZSTD_compressBound, then trims the buffer to the
  // frame's real length.
  void add(std::string path, const std::string& body) {
    std::string frame(ZSTD_compressBound(body.size()), '\0');
    const std::size_t size = ZSTD_compress(frame.data(), frame.size(), body.data(), body.size(), 3);
    EXPECT_FALSE(ZSTD_isError(size));
    frame.resize(size);
    add_raw(std::move(path), std::move(frame));
  }
  // Stores the bytes unchanged, which lets tests add truncated frames or data that is not zstd at
  // all.
  void add_raw(std::string path, std::string frame) { files_.push_back({std::move(path), std::move(frame)}); }

  // The pointers refer to strings in files_, so calling add after table can leave earlier entries
  // dangling.
  std::vector<EmbeddedFile> table() const {
    std::vector<EmbeddedFile> out;
    for (const auto& f : files_) {
      out.push_back({f.path, reinterpret_cast<const unsigned char*>(f.frame.data()), f.frame.size()});
    }
    return out;
  }

 private:
  struct File {
    std::string path;
    std::string frame;
  };
  std::vector<File> files_;
};

// Keeps the first half of the frame, so a 20-byte frame becomes 10 bytes and cannot be
// decompressed.
std::string damaged(std::string frame) {
  frame.resize(frame.size() / 2);
  return frame;
}

struct LookupCase {
  std::string request;
  std::string path;  // "" = nothing found
  std::string body;
};

TEST(AssetTable, ResolvesRequests) {
  TestAssets assets;
  // Deliberately out of order: the table sorts what it is given.
  assets.add("/assets/app.js", "console.log(1)");
  assets.add("/index.html", "<html>entry</html>");
  assets.add("/about.html", "<html>about</html>");
  assets.add("/assets/style.css", "body{}");
  assets.add("/assets/my file.txt", "spaced");
  assets.add("/empty.txt", "");
  assets.add("/docs", "exact docs");
  assets.add("/docs.html", "docs page");
  // Keys no generator would produce, so that only the '..' check stands between a
  // climbing request and a hit.
  assets.add("/assets/../secret.txt", "secret");
  assets.add("/..dotted.txt", "dotted");
  // Sixty-four 'x' bytes are compressed at level 1 and then cut in half; "/broken" shares that
  // frame so that its lookup must fall through to "/broken.html".
  std::string broken(ZSTD_compressBound(64), '\0');
  std::string body(64, 'x');
  broken.resize(ZSTD_compress(broken.data(), broken.size(), body.data(), body.size(), 1));
  assets.add_raw("/broken.js", damaged(broken));
  assets.add_raw("/garbage.css", "not a zstd frame at all");
  assets.add_raw("/broken", damaged(broken));
  assets.add("/broken.html", "broken page");
  const auto table_files = assets.table();
  const AssetTable table(table_files);

  // "/docs" matches exactly rather than "/docs.html". A decoded "%3F" stays in the path, so it
  // finds nothing. An invalid escape such as "%zz" also ends at the entry page. A '..' segment is
  // rejected whether written plainly, percent-encoded or followed by a backslash, while "..dotted"
  // passes because it is not a whole segment.
  const std::vector<LookupCase> cases = {
      {"/index.html", "/index.html", "<html>entry</html>"},
      {"/assets/app.js", "/assets/app.js", "console.log(1)"},
      {"assets/style.css", "/assets/style.css", "body{}"},
      {"/empty.txt", "/empty.txt", ""},
      {"/", "/index.html", "<html>entry</html>"},
      {"", "/index.html", "<html>entry</html>"},
      {"/about", "/about.html", "<html>about</html>"},
      {"/about?tab=2", "/about.html", "<html>about</html>"},
      {"/docs", "/docs", "exact docs"},
      {"/deep/unknown/path", "/index.html", "<html>entry</html>"},
      {"/assets/app.js?v=123", "/assets/app.js", "console.log(1)"},
      {"/assets/app.js#top", "/assets/app.js", "console.log(1)"},
      {"/?x=1", "/index.html", "<html>entry</html>"},
      {"/assets/my%20file.txt", "/assets/my file.txt", "spaced"},
      {"/assets/%61pp.js", "/assets/app.js", "console.log(1)"},
      {"/assets/app.js%3Fv=1", "/index.html", "<html>entry</html>"},
      {"/assets/%zzapp.js", "/index.html", "<html>entry</html>"},
      // Climbing out of the root always ends at the entry page.
      {"/../about.html", "/index.html", "<html>entry</html>"},
      {"/assets/../about.html", "/index.html", "<html>entry</html>"},
      {"/assets/%2e%2e/about.html", "/index.html", "<html>entry</html>"},
      {"/assets/..%2fabout.html", "/index.html", "<html>entry</html>"},
      {"/..", "/index.html", "<html>entry</html>"},
      {"/assets/..\\about.html", "/index.html", "<html>entry</html>"},
      {"/assets/../secret.txt", "/index.html", "<html>entry</html>"},
      {"/assets/%2E%2E/secret.txt", "/index.html", "<html>entry</html>"},
      {"/assets/..", "/index.html", "<html>entry</html>"},
      {"/..dotted.txt", "/..dotted.txt", "dotted"},
      // A damaged frame counts as missing and the lookup falls through.
      {"/broken.js", "/index.html", "<html>entry</html>"},
      {"/garbage.css", "/index.html", "<html>entry</html>"},
      {"/broken", "/broken.html", "broken page"},
  };
  // Every case must resolve to something, and the MIME type follows the resolved path, not the
  // request.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    const auto asset = table.lookup(c.request);
    ASSERT_TRUE(asset.has_value());
    EXPECT_EQ(asset->path, c.path);
    EXPECT_EQ(asset->body, c.body);
    EXPECT_EQ(asset->mime_type, mime_type_for(c.path));
  }
}

// When the entry page is missing or fails to decompress, requests that would fall back find
// nothing, but exact hits still succeed. An empty table finds nothing at all.
TEST(AssetTable, NothingWithoutAUsableEntryPage) {
  TestAssets with_broken_entry;
  with_broken_entry.add("/app.js", "x");
  with_broken_entry.add_raw("/index.html", "\x28\xb5\x2f\xfd garbage");
  TestAssets without_entry;
  without_entry.add("/app.js", "x");

  for (const auto* assets : {&with_broken_entry, &without_entry}) {
    const auto files = assets->table();
    const AssetTable table(files);
    EXPECT_FALSE(table.lookup("/").has_value());
    EXPECT_FALSE(table.lookup("/missing").has_value());
    ASSERT_TRUE(table.lookup("/app.js").has_value());
  }
  EXPECT_FALSE(AssetTable({}).lookup("/index.html").has_value());
}

TEST(AssetTable, LargeBodyRoundTrips) {
  std::string body;
  // There are 200000 numbers below 10007, each followed by a comma, giving a body close to a
  // megabyte, well past zstd's 128 KB block size.
  for (int i = 0; i < 200000; ++i) body += std::to_string(i * 7919 % 10007) + ',';
  TestAssets assets;
  assets.add("/index.html", "entry");
  assets.add("/assets/data.json", body);
  const auto files = assets.table();
  const auto asset = AssetTable(files).lookup("/assets/data.json");
  ASSERT_TRUE(asset.has_value());
  EXPECT_EQ(asset->body, body);
  EXPECT_EQ(asset->mime_type, "application/json");
}

TEST(AssetTable, MimeTypes) {
  // The type comes from the final segment's extension, matched without regard to case. "b.js.map"
  // counts only "map", "/dir.js/file" has no extension, and "b." has an empty one.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/index.html", "text/html"},
      {"/a/b.js", "text/javascript"},
      {"/a/b.mjs", "text/javascript"},
      {"/a/b.css", "text/css"},
      {"/a/b.json", "application/json"},
      {"/a/b.js.map", "application/json"},
      {"/a/b.svg", "image/svg+xml"},
      {"/a/b.png", "image/png"},
      {"/favicon.ico", "image/x-icon"},
      {"/f/x.woff2", "font/woff2"},
      {"/f/x.woff", "font/woff"},
      {"/f/x.ttf", "font/ttf"},
      {"/w/x.wasm", "application/wasm"},
      {"/robots.txt", "text/plain"},
      {"/site.webmanifest", "application/manifest+json"},
      {"/LOGO.PNG", "image/png"},
      {"/a/b.bin", "application/octet-stream"},
      {"/Makefile", "application/octet-stream"},
      {"/dir.js/file", "application/octet-stream"},
      {"/a/b.", "application/octet-stream"},
      {"/a/bjs", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) {
    EXPECT_EQ(mime_type_for(path), type) << path;
  }
}

}  // namespace
}  // namespace mirel
