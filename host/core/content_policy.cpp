/*
 * Builds the Content-Security-Policy text from a directive table that is compiled in as JSON and
 * parsed on first use. It also issues per-response nonces for pages that carry placeholders.
 * serve_page puts a separate random token in place of each placeholder kind and adds a matching
 * 'nonce-' source to that directive. random_token initialises libsodium once before drawing bytes.
 */
#include "core/content_policy.hpp"

#include <sodium.h>

#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <utility>
#include <vector>

namespace mirel {
namespace {

using Directive = std::pair<std::string, std::vector<std::string>>;

const std::vector<Directive>& directives() {
  // The table is a JSON array of [name, [sources...]] pairs. A parse or shape error throws to the
  // caller, and because a throwing static initialiser leaves the static unset, a later call parses
  // again.
  static const std::vector<Directive> table = [] {
    std::vector<Directive> out;
    for (const auto& entry : nlohmann::json::parse(
#include "content_security_policy.inc"
             )) {
      out.emplace_back(entry.at(0).get<std::string>(), entry.at(1).get<std::vector<std::string>>());
    }
    return out;
  }();
  return table;
}

// `extra` lists sources to append to the named directives.
std::string render(const std::vector<Directive>& extra) {
  std::string policy;
  for (const auto& [name, sources] : directives()) {
    if (!policy.empty()) policy += "; ";
    policy += name;
    for (const auto& source : sources) policy += ' ' + source;
    // Extra sources follow the table's own sources and are added only to directives already
    // present in the table. An extra that names an unknown directive adds nothing.
    for (const auto& [extra_name, extra_sources] : extra) {
      if (extra_name != name) continue;
      for (const auto& source : extra_sources) policy += ' ' + source;
    }
  }
  return policy;
}

void replace_all(std::string& text, std::string_view placeholder, std::string_view value) {
  // The next search starts at pos + value.size(), past the inserted value, so a value that
  // contains the placeholder cannot be replaced again.
  for (auto pos = text.find(placeholder); pos != std::string::npos; pos = text.find(placeholder, pos + value.size())) {
    text.replace(pos, placeholder.size(), value);
  }
}

void init_sodium() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
  });
}

}  // namespace

std::string content_security_policy() { return render({}); }

ServedPage serve_page(std::string_view html) {
  ServedPage page{std::string(html), {}};
  std::vector<Directive> extra;
  // Only kinds the page actually carries get a nonce: a nonce in style-src would make
  // the browser ignore 'unsafe-inline' there and break inline style attributes.
  const std::pair<std::string_view, std::string> kinds[] = {
      {kScriptNoncePlaceholder, "script-src"},
      {kStyleNoncePlaceholder, "style-src"},
  };
  for (const auto& [placeholder, directive] : kinds) {
    if (page.html.find(placeholder) == std::string::npos) continue;
    const std::string nonce = random_token(16);
    replace_all(page.html, placeholder, nonce);
    extra.push_back({directive, {"'nonce-" + nonce + "'"}});
  }
  page.policy = render(extra);
  return page;
}

std::string random_token(std::size_t bytes) {
  init_sodium();
  std::vector<unsigned char> raw(bytes);
  randombytes_buf(raw.data(), raw.size());
  constexpr int kVariant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
  std::string encoded(sodium_base64_ENCODED_LEN(bytes, kVariant), '\0');
  sodium_bin2base64(encoded.data(), encoded.size(), raw.data(), raw.size(), kVariant);
  // The encoded length counts a terminating NUL, and cutting at it leaves only the text. For the
  // default 16 bytes that is 22 characters.
  encoded.resize(encoded.find('\0'));
  return encoded;
}

}  // namespace mirel
