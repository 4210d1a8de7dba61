#pragma once
// The window's content-security policy and the per-response nonces of served pages.
#include <string>
#include <string_view>

namespace mirel {

// Placeholders a page may carry in nonce attributes; each response gets fresh values.
inline constexpr std::string_view kScriptNoncePlaceholder = "__MIREL_SCRIPT_NONCE__";
inline constexpr std::string_view kStyleNoncePlaceholder = "__MIREL_STYLE_NONCE__";

// The policy without nonces, directives in their fixed order.
std::string content_security_policy();

struct ServedPage {
  std::string html;    // placeholders replaced
  std::string policy;  // value of the Content-Security-Policy header
};

// Replaces every nonce placeholder of `html` by a fresh random nonce (one per kind per
// response) and adds that nonce to the matching directive; a kind the page does not
// carry leaves its directive untouched.
ServedPage serve_page(std::string_view html);

// Random token, URL-safe, from the system's secure generator.
std::string random_token(std::size_t bytes = 16);

}  // namespace mirel
