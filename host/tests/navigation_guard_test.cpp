#include "core/navigation_guard.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/url.hpp"

namespace mirel {
namespace {

struct UrlCase {
  std::string text;
  std::string scheme;
  std::string host;
  std::optional<int> port;
  std::string path;
  std::string query;
};

TEST(UrlParse, SplitsComponents) {
  const std::vector<UrlCase> cases = {
      {"about:blank", "about", "", std::nullopt, "blank", ""},
      {"about:srcdoc", "about", "", std::nullopt, "srcdoc", ""},
      {"mirel://localhost/index.html", "mirel", "localhost", std::nullopt, "/index.html", ""},
      {"https://Login.Live.com:443/x?y#z", "https", "login.live.com", 443, "/x", "y"},
      {"HTTPS://user:pw@Example.COM/a/b", "https", "example.com", std::nullopt, "/a/b", ""},
      {"https://a@b@evil.com:8080/", "https", "evil.com", 8080, "/", ""},
      {"http://[::1]:3000/p?q=1&r=2", "http", "::1", 3000, "/p", "q=1&r=2"},
      {"http://[FE80::1]", "http", "fe80::1", std::nullopt, "", ""},
      {"data:text/html,<b>hi</b>", "data", "", std::nullopt, "text/html,<b>hi</b>", ""},
      {"file:///etc/passwd", "file", "", std::nullopt, "/etc/passwd", ""},
      {"https://example.com#frag?not-query", "https", "example.com", std::nullopt, "", ""},
      // '?' and '#' end the authority before any '@' behind them.
      {"https://evil.com?@accounts.google.com/", "https", "evil.com", std::nullopt, "", "@accounts.google.com/"},
      {"https://evil.com#@accounts.google.com/", "https", "evil.com", std::nullopt, "", ""},
      // So does a backslash, as browsers read http(s) URLs.
      {"https://evil.com\\@accounts.google.com/", "https", "evil.com", std::nullopt, "\\@accounts.google.com/", ""},
      // Surrounding blanks and embedded line breaks are dropped, as browsers do.
      {"  https://exa\nmple.com/\t ", "https", "example.com", std::nullopt, "/", ""},
      {"x-custom+1.0:opaque", "x-custom+1.0", "", std::nullopt, "opaque", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto url = parse_url(c.text);
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->scheme, c.scheme);
    EXPECT_EQ(url->host, c.host);
    EXPECT_EQ(url->port, c.port);
    EXPECT_EQ(url->path, c.path);
    EXPECT_EQ(url->query, c.query);
  }
}

TEST(UrlParse, RejectsTextThatIsNotAnAbsoluteUrl) {
  const std::vector<std::string> cases = {
      "",
      "index.html",
      "/index.html",
      "://example.com",
      "1http://example.com",
      "ht tp://example.com",
      "https://example.com:99999/",
      "https://example.com:12ab/",
      "https://[::1/",
      "https://[::1]x/",
      "https://[accounts.google.com]/",
      "https://exa mple.com/",
      "https://accounts%2egoogle.com/",
      "https://accounts.google\xE3\x80\x82" "com/",
  };
  for (const auto& text : cases) {
    EXPECT_FALSE(parse_url(text).has_value()) << text;
  }
}

struct NavigationCase {
  std::string label;
  std::string url;
  bool allowed;
};

TEST(NavigationGuard, DecidesByOriginAndHost) {
  const std::vector<NavigationCase> cases = {
      // The application's own origin.
      {"main", "mirel://localhost/index.html", true},
      {"main", "mirel://localhost", true},
      {"main", "MIREL://LOCALHOST/notes", true},
      {"main", "http://mirel.localhost/x", true},
      {"main", "https://mirel.localhost", true},
      {"main", "mirel://evil/", false},
      {"main", "mirel://localhost.evil.com/", false},
      {"main", "https://localhost/", false},
      {"main", "https://evil.mirel.localhost/", false},
      {"main", "ftp://mirel.localhost/", false},
      // Blank frames.
      {"main", "about:blank", true},
      {"main", "about:srcdoc", true},
      {"main", "about:config", false},
      {"main", "about:blankx", false},
      // Sign-in pages, over https only.
      {"main", "https://login.live.com/oauth20_authorize.srf?x=1", true},
      {"main", "https://login.microsoftonline.com/common/oauth2", true},
      {"main", "https://login.microsoft.com/", true},
      {"main", "https://accounts.google.com/o/oauth2/v2/auth", true},
      {"main", "https://apis.google.com/js/api.js", true},
      {"main", "https://docs.google.com/picker", true},
      {"main", "https://drive.google.com/", true},
      {"main", "https://content.googleapis.com/static/proxy.html", true},
      {"main", "http://login.live.com/", false},
      {"main", "http://login.microsoftonline.com/", false},
      {"main", "http://login.microsoft.com/", false},
      {"main", "http://accounts.google.com/", false},
      {"main", "http://apis.google.com/", false},
      {"main", "http://docs.google.com/", false},
      {"main", "http://drive.google.com/", false},
      {"main", "http://content.googleapis.com/", false},
      {"main", "https://ACCOUNTS.Google.COM/signin", true},
      {"main", "https://accounts.google.com:443/", true},
      {"main", "https://user@accounts.google.com/", true},
      // Look-alikes.
      {"main", "https://evil.accounts.google.com/", false},
      {"main", "https://accounts.google.com.evil.com/", false},
      {"main", "https://google.com/", false},
      {"main", "https://accounts.google.com@evil.com/", false},
      {"main", "https://accounts.google.com:443@evil.com/", false},
      {"main", "https://evil.com\\@accounts.google.com/", false},
      {"main", "https://evil.com?@accounts.google.com/", false},
      {"main", "https://accounts.google.com./", false},
      {"main", "https://[accounts.google.com]/", false},
      {"main", "wss://accounts.google.com/", false},
      // Everything else.
      {"main", "https://example.com/", false},
      {"main", "file:///etc/passwd", false},
      {"main", "javascript:alert(1)", false},
      {"main", "data:text/html,<script>alert(1)</script>", false},
      {"main", "blob:mirel://localhost/0f1e2d", false},
      {"main", "not a url", false},
      {"main", "", false},
      // The sign-in window: sign-in pages and the return to Mirel's own page, nothing else.
      {"sign-in", "https://login.microsoftonline.com/common/oauth2/v2.0/authorize?state=x", true},
      {"sign-in", "https://accounts.google.com/o/oauth2/v2/auth", true},
      {"sign-in", "mirel://localhost/?state=x#code=y", true},
      {"sign-in", "about:blank", true},
      {"sign-in", "http://accounts.google.com/", false},
      {"sign-in", "https://evil.accounts.google.com/", false},
      {"sign-in", "https://example.com/", false},
      {"sign-in", "http://127.0.0.1:8123/authorize", false},
      {"sign-in", "file:///etc/passwd", false},
      {"sign-in", "javascript:alert(1)", false},
      {"sign-in", "", false},
      // Other web views are not the guard's concern.
      {"preview", "https://example.com/", true},
      {"preview", "file:///etc/passwd", true},
      {"Main", "https://example.com/", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(navigation_allowed(c.label, c.url), c.allowed) << c.label << " -> " << c.url;
  }
}

struct TestOriginCase {
  std::string label;
  std::string test_origin;
  std::string url;
  bool allowed;
};

// A test build's loopback sign-in server counts for the sign-in window alone, and only
// when it really is on this computer.
TEST(NavigationGuard, TestOriginServesTheSignInWindowOnly) {
  const std::vector<TestOriginCase> cases = {
      {"sign-in", "http://127.0.0.1:8123", "http://127.0.0.1:8123/authorize?state=x", true},
      {"sign-in", "http://localhost:8123", "http://localhost:8123/", true},
      {"sign-in", "http://[::1]:8123", "http://[::1]:8123/a", true},
      {"sign-in", "http://127.0.0.1:8123", "http://127.0.0.1:8124/authorize", false},
      {"sign-in", "http://127.0.0.1:8123", "https://127.0.0.1:8123/authorize", false},
      {"sign-in", "http://127.0.0.1:8123", "http://127.0.0.2:8123/authorize", false},
      {"sign-in", "http://127.0.0.1:8123", "http://127.0.0.1/authorize", false},
      {"sign-in", "http://example.com:8123", "http://example.com:8123/authorize", false},
      {"sign-in", "file:///tmp", "file:///tmp/page.html", false},
      {"sign-in", "not a url", "https://example.com/", false},
      {"main", "http://127.0.0.1:8123", "http://127.0.0.1:8123/authorize", false},
      {"main", "http://127.0.0.1:8123", "mirel://localhost/", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(navigation_allowed(c.label, c.url, c.test_origin), c.allowed)
        << c.label << " with " << c.test_origin << " -> " << c.url;
  }
}

struct WindowCase {
  std::string url;
  std::string test_origin;
  bool allowed;
};

TEST(SignInWindow, OpensOnlyForSignInPagesOrBlank) {
  const std::vector<WindowCase> cases = {
      {"", "", true},
      {"about:blank", "", true},
      {"https://login.live.com/oauth20_authorize.srf", "", true},
      {"https://accounts.google.com/o/oauth2/v2/auth", "", true},
      {"http://127.0.0.1:8123/authorize", "http://127.0.0.1:8123", true},
      {"about:srcdoc", "", false},
      {"mirel://localhost/", "", false},
      {"https://example.com/", "", false},
      {"http://login.live.com/", "", false},
      {"http://127.0.0.1:8123/authorize", "", false},
      {"javascript:alert(1)", "", false},
      {"data:text/html,hi", "", false},
      {"not a url", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sign_in_window_allowed(c.url, c.test_origin), c.allowed) << c.url << " with " << c.test_origin;
  }
}

}  // namespace
}  // namespace mirel
