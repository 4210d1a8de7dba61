#include "core/navigation_guard.hpp"

#include <algorithm>
#include <array>

#include "core/config.hpp"
#include "core/url.hpp"

namespace mirel {
namespace {

// Sign-in pages the main window may visit. Matched exactly and over https only: a
// subdomain or a plain-http copy of these is someone else's page.
constexpr std::array<std::string_view, 8> kSignInHosts = {
    "login.live.com",     "login.microsoftonline.com", "login.microsoft.com", "accounts.google.com",
    "apis.google.com",    "docs.google.com",           "drive.google.com",    "content.googleapis.com",
};

constexpr std::array<std::string_view, 3> kLoopbackHosts = {"127.0.0.1", "localhost", "::1"};

bool own_origin(const Url& url) {
  if (url.scheme == config::kScheme) return url.host == config::kSchemeHost;
  if (url.scheme == "http" || url.scheme == "https") return url.host == config::kLocalHttpHost;
  return false;
}

bool blank_frame(const Url& url) { return url.scheme == "about" && (url.path == "blank" || url.path == "srcdoc"); }

bool sign_in_host(const Url& url) {
  return url.scheme == "https" && std::find(kSignInHosts.begin(), kSignInHosts.end(), url.host) != kSignInHosts.end();
}

// Same scheme, host and port as a loopback `test_origin`.
bool test_sign_in_page(const Url& url, std::string_view test_origin) {
  if (test_origin.empty()) return false;
  auto origin = parse_url(test_origin);
  if (!origin || (origin->scheme != "http" && origin->scheme != "https")) return false;
  if (std::find(kLoopbackHosts.begin(), kLoopbackHosts.end(), origin->host) == kLoopbackHosts.end()) return false;
  return url.scheme == origin->scheme && url.host == origin->host && url.port == origin->port;
}

bool sign_in_page(const Url& url, std::string_view test_origin) {
  return sign_in_host(url) || test_sign_in_page(url, test_origin);
}

}  // namespace

bool navigation_allowed(std::string_view label, std::string_view text, std::string_view test_origin) {
  const bool main = label == config::kMainWindowLabel;
  if (!main && label != config::kSignInWindowLabel) return true;

  auto url = parse_url(text);
  if (!url) return false;
  if (own_origin(*url) || blank_frame(*url)) return true;
  // The test origin is a sign-in page for the sign-in window only: the main window's
  // rules are the same in every build.
  return main ? sign_in_host(*url) : sign_in_page(*url, test_origin);
}

bool sign_in_window_allowed(std::string_view text, std::string_view test_origin) {
  if (text.empty()) return true;  // window.open() without an address starts blank
  auto url = parse_url(text);
  if (!url) return false;
  return (url->scheme == "about" && url->path == "blank") || sign_in_page(*url, test_origin);
}

}  // namespace mirel
