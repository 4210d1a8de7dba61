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

bool own_origin(const Url& url) {
  if (url.scheme == config::kScheme) return url.host == config::kSchemeHost;
  if (url.scheme == "http" || url.scheme == "https") return url.host == config::kLocalHttpHost;
  return false;
}

}  // namespace

bool navigation_allowed(std::string_view label, std::string_view text) {
  if (label != config::kMainWindowLabel) return true;

  auto url = parse_url(text);
  if (!url) return false;
  if (own_origin(*url)) return true;
  if (url->scheme == "about") return url->path == "blank" || url->path == "srcdoc";
  if (url->scheme == "https") {
    return std::find(kSignInHosts.begin(), kSignInHosts.end(), url->host) != kSignInHosts.end();
  }
  return false;
}

}  // namespace mirel
