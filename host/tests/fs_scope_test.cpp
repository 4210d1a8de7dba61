/*
 * Tests FsScope against a granted folder that SetUp surrounds with links pointing inside, outside,
 * upward, nowhere and at themselves, plus a sibling sharing its name prefix. Each resolve test
 * expects either the canonical path under a grant or a thrown CommandError, and checks the refusal
 * text and the handling of over-long paths. The grant tests check that only existing directories
 * are accepted, that one folder spelled several ways is stored once, and that every grant admits
 * its own paths.
 */
#include "core/fs_scope.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/command_error.hpp"
#include "temp_dir.hpp"

namespace mirel {
namespace {

namespace fs = std::filesystem;

// <tmp>/notes is granted; next to it lie a folder the scope must never reach and a
// sibling whose name merely starts with "notes".
class FsScopeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(tmp_ / "notes" / "sub");
    fs::create_directories(tmp_ / "outside");
    fs::create_directories(tmp_ / "notes-evil");
    std::ofstream(tmp_ / "notes" / "a.md") << "a";
    std::ofstream(tmp_ / "outside" / "secret.txt") << "secret";
    std::ofstream(tmp_ / "notes-evil" / "x.md") << "x";

    // Points out of the grant, so any path through it must be refused even though it starts inside
    // notes.
    fs::create_directory_symlink(tmp_ / "outside", tmp_ / "notes" / "out-link");
    fs::create_symlink(tmp_ / "outside" / "secret.txt", tmp_ / "notes" / "secret-link.md");
    fs::create_directory_symlink(tmp_ / "notes", tmp_ / "in-link");
    // Relative "..", read from notes, so it leads to the temporary folder above the grant.
    fs::create_directory_symlink("..", tmp_ / "notes" / "up");
    // Dangling link whose missing target lies outside; resolve must refuse it even though nothing
    // exists there to follow.
    fs::create_symlink(tmp_ / "outside" / "created-by-write.md", tmp_ / "notes" / "dangling-out");
    // Dangling relative link to a missing file inside notes; resolving it should yield
    // notes/later.md.
    fs::create_symlink("later.md", tmp_ / "notes" / "dangling-in");
    // Climbs out through a folder that does not exist, then into a link leading outside.
    fs::create_symlink("missing/../out-link/new.md", tmp_ / "notes" / "detour");
    // Points at itself, so following it never reaches a real entry.
    fs::create_symlink("loop", tmp_ / "notes" / "loop");

    scope_.grant((tmp_ / "notes").string());
  }

  // Plain string concatenation, not a path join, so callers pass a rest starting with "/".
  std::string at(const std::string& rest) const { return tmp_.str() + rest; }

  testing::TempDir tmp_;
  FsScope scope_;
};

struct ResolveCase {
  const char* name;
  std::string path;                  // "{t}" stands for the temporary folder
  std::optional<std::string> expected;  // resolved path, or nullopt when refused
};

std::string expand(std::string s, const std::string& tmp) {
  // Replaces only the first "{t}"; every case below uses at most one.
  if (auto pos = s.find("{t}"); pos != std::string::npos) s.replace(pos, 3, tmp);
  return s;
}

TEST_F(FsScopeTest, ResolvesInsideAndRefusesEverythingElse) {
  const std::vector<ResolveCase> cases = {
      {"file inside", "{t}/notes/a.md", "{t}/notes/a.md"},
      {"the root itself", "{t}/notes", "{t}/notes"},
      {"trailing slash", "{t}/notes/sub/", "{t}/notes/sub"},
      {"doubled separators", "{t}//notes//sub//a.md", "{t}/notes/sub/a.md"},
      {"dot segments staying inside", "{t}/notes/./sub/../a.md", "{t}/notes/a.md"},
      {"new file inside", "{t}/notes/new.md", "{t}/notes/new.md"},
      {"new file in a new folder", "{t}/notes/new/deeper/n.md", "{t}/notes/new/deeper/n.md"},
      {"link from outside into the root", "{t}/in-link/a.md", "{t}/notes/a.md"},
      {"dangling link to a new file inside", "{t}/notes/dangling-in", "{t}/notes/later.md"},
      {"dot-dot escape to a sibling", "{t}/notes/../outside/secret.txt", std::nullopt},
      {"dot-dot escape to /etc", "{t}/notes/sub/../../../../../../../../etc/passwd", std::nullopt},
      {"the root's parent", "{t}/notes/..", std::nullopt},
      {"sibling sharing the prefix", "{t}/notes-evil/x.md", std::nullopt},
      {"new file in the sibling", "{t}/notes-evil/new.md", std::nullopt},
      {"relative path", "notes/a.md", std::nullopt},
      {"empty path", "", std::nullopt},
      {"embedded NUL", std::string("{t}/notes/a.md") + '\0' + "/../../outside", std::nullopt},
      {"folder link inside pointing outside", "{t}/notes/out-link/secret.txt", std::nullopt},
      {"the outward link itself", "{t}/notes/out-link", std::nullopt},
      {"file link inside pointing outside", "{t}/notes/secret-link.md", std::nullopt},
      {"relative link to the parent", "{t}/notes/up/outside/secret.txt", std::nullopt},
      {"new file below an outward link", "{t}/notes/out-link/new.md", std::nullopt},
      {"dangling link pointing outside", "{t}/notes/dangling-out", std::nullopt},
      {"link detouring through a missing folder", "{t}/notes/detour", std::nullopt},
      {"link cycle", "{t}/notes/loop", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = expand(c.path, tmp_.str());
    if (c.expected) {
      // The expected value is built as fs::path, so the test compares paths rather than raw
      // strings.
      EXPECT_EQ(scope_.resolve(path), fs::path(expand(*c.expected, tmp_.str())));
    } else {
      EXPECT_THROW(scope_.resolve(path), CommandError);
    }
  }
}

TEST_F(FsScopeTest, RefusalNamesThePathWithoutAnOsErrorSuffix) {
  // The message must echo this path exactly as given, dot-dot segments included, not its resolved
  // form.
  const std::string path = at("/notes/../outside/secret.txt");
  try {
    scope_.resolve(path);
    FAIL() << "resolved a path outside the scope";
  } catch (const CommandError& e) {
    EXPECT_EQ(std::string(e.what()), "forbidden path: " + path + " is outside the folders opened in Mirel");
  }
}

TEST_F(FsScopeTest, PathsPastTheSystemLimitAreRefusedAtOnce) {
  struct Case {
    const char* name;
    std::string path;
  };
  const std::vector<Case> cases = {
      {"many short components", at("/notes") + [] {
         std::string s;
         // 100000 components of "/x" make 200000 characters, far past the system path limit, so
         // resolve should fail with ENAMETOOLONG (os error 36 on Linux).
         for (int i = 0; i < 100000; ++i) s += "/x";
         return s;
       }()},
      {"one long name", at("/notes/") + std::string(5000, 'n')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      scope_.resolve(c.path);
      ADD_FAILURE() << "resolved";
    } catch (const CommandError& e) {
      const std::string text = e.what();
      EXPECT_NE(text.find("(os error 36)"), std::string::npos) << text;
      // With paths of 5000 or 200000 characters, a message under 200 characters shows that the
      // path was not copied into it.
      EXPECT_LT(text.size(), 200u) << "the message repeats the path";
    }
  }
}

TEST_F(FsScopeTest, NothingIsReachableBeforeAGrant) {
  FsScope empty;
  EXPECT_THROW(empty.resolve(at("/notes/a.md")), CommandError);
  // With no grant, even the file system root is refused.
  EXPECT_THROW(empty.resolve("/"), CommandError);
}

TEST_F(FsScopeTest, GrantRefusesWhatIsNotADirectory) {
  // dangling-in names a file that does not exist, and the empty string names nothing, so both fail
  // the directory check like a plain file or a missing path.
  const std::vector<std::string> paths = {at("/notes/a.md"), at("/missing"), at("/notes/dangling-in"), ""};
  for (const auto& path : paths) {
    SCOPED_TRACE(path);
    try {
      scope_.grant(path);
      ADD_FAILURE() << "granted";
    } catch (const CommandError& e) {
      EXPECT_EQ(std::string(e.what()), "Not a directory: " + path);
    }
  }
  // The failed grants above leave the list holding only the folder SetUp granted.
  EXPECT_EQ(scope_.granted(), std::vector<fs::path>{tmp_ / "notes"});
}

TEST_F(FsScopeTest, GrantStoresTheCanonicalFolderOnce) {
  FsScope scope;
  // A link, a trailing slash and a dot-dot spelling all reduce to the same canonical folder, so
  // the list ends with a single entry.
  scope.grant(at("/in-link"));       // link to notes
  scope.grant(at("/notes/"));        // the same folder again
  scope.grant(at("/notes/sub/.."));  // and once more, spelled differently
  EXPECT_EQ(scope.granted(), std::vector<fs::path>{tmp_ / "notes"});
  EXPECT_EQ(scope.resolve(at("/notes/a.md")), tmp_ / "notes" / "a.md");
}

TEST_F(FsScopeTest, NestedAndSeparateGrantsAllAdmit) {
  scope_.grant(at("/notes/sub"));
  scope_.grant(at("/outside"));
  EXPECT_EQ(scope_.resolve(at("/notes/sub/n.md")), tmp_ / "notes" / "sub" / "n.md");
  // out-link leads into outside, which is granted now, so the link is followed and the target's
  // real path is returned.
  EXPECT_EQ(scope_.resolve(at("/notes/out-link/secret.txt")), tmp_ / "outside" / "secret.txt");
  // No grant covers notes-evil, and sharing the prefix "notes" is not enough to be admitted.
  EXPECT_THROW(scope_.resolve(at("/notes-evil/x.md")), CommandError);
}

}  // namespace
}  // namespace mirel
