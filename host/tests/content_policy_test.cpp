/*
 * Checks the content security policy text and the pages served with it. For the plain policy it
 * checks directive order and sources. For serve_page it checks how script and style nonce
 * placeholders in HTML are swapped for fresh nonces that also appear in the matching directives.
 * For random_token it checks length and alphabet. split_policy cuts a policy at "; " into name and
 * sources, directive picks one by name, and nonce_in pulls a nonce out of those sources.
 */
#include "core/content_policy.hpp"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace mirel {
namespace {

// "a x y; b z" -> {{"a", "x y"}, {"b", "z"}} in order.
std::vector<std::pair<std::string, std::string>> split_policy(const std::string& policy) {
  std::vector<std::pair<std::string, std::string>> out;
  std::size_t start = 0;
  // The loop runs while start is at most the size, so an empty policy yields one pair of empty
  // strings and a policy ending in "; " yields a last empty pair. start = end + 2 skips the
  // separator and, at the end, passes the size to stop.
  while (start <= policy.size()) {
    auto end = policy.find("; ", start);
    if (end == std::string::npos) end = policy.size();
    std::string directive = policy.substr(start, end - start);
    auto space = directive.find(' ');
    out.emplace_back(directive.substr(0, space), space == std::string::npos ? "" : directive.substr(space + 1));
    start = end + 2;
  }
  return out;
}

std::string directive(const std::string& policy, const std::string& name) {
  for (const auto& [n, sources] : split_policy(policy)) {
    if (n == name) return sources;
  }
  // A missing directive fails the test yet returns "", so the caller's own checks still run and
  // report what they expected.
  ADD_FAILURE() << "no " << name << " in " << policy;
  return {};
}

// The nonce source of a directive, "" when there is none.
std::string nonce_in(const std::string& sources) {
  std::smatch m;
  const std::regex re("'nonce-([^']*)'");
  return std::regex_search(sources, m, re) ? m[1].str() : "";
}

// Nonces must be at least 16 characters from the URL-safe base64 alphabet.
const std::regex kNonceChars("[A-Za-z0-9_-]{16,}");

TEST(ContentPolicy, DirectivesInFixedOrderEachOnce) {
  const std::string policy = content_security_policy();
  const std::vector<std::string> expected = {"default-src", "script-src", "style-src", "font-src",
                                             "img-src",     "connect-src", "frame-src", "worker-src",
                                             "object-src",  "base-uri",   "form-action"};
  std::vector<std::string> names;
  for (const auto& [name, sources] : split_policy(policy)) names.push_back(name);
  EXPECT_EQ(names, expected);

  EXPECT_EQ(directive(policy, "default-src"), "'self'");
  EXPECT_EQ(directive(policy, "script-src"), "'self' https://apis.google.com https://accounts.google.com");
  EXPECT_EQ(directive(policy, "style-src"),
            "'self' 'unsafe-inline' https://fonts.googleapis.com https://accounts.google.com");
  EXPECT_EQ(directive(policy, "object-src"), "'none'");
  EXPECT_EQ(directive(policy, "form-action"), "'none'");
  EXPECT_EQ(policy.find("nonce"), std::string::npos);
  EXPECT_EQ(policy.find(";;"), std::string::npos);
  EXPECT_NE(policy.back(), ';');
}

struct PageCase {
  std::string name;
  std::string html;
  bool script_nonce;
  bool style_nonce;
};

TEST(ContentPolicy, NoncesOnlyForKindsThePageCarries) {
  const std::string s(kScriptNoncePlaceholder);
  const std::string t(kStyleNoncePlaceholder);
  const std::vector<PageCase> cases = {
      {"both", "<script nonce=\"" + s + "\"></script><style nonce=\"" + t + "\"></style><script nonce=\"" + s +
                   "\" src=\"/a.js\"></script>",
       true, true},
      {"script only", "<html><script type=module nonce=\"" + s + "\" src=\"/x.js\"></script></html>", true, false},
      {"style only", "<style nonce=\"" + t + "\">body{}</style>", false, true},
      {"none", "<html><body style=\"color:red\">plain</body></html>", false, false},
  };
  const std::string plain = content_security_policy();

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ServedPage page = serve_page(c.html);
    EXPECT_EQ(page.html.find(s), std::string::npos);
    EXPECT_EQ(page.html.find(t), std::string::npos);

    const std::string script_nonce = nonce_in(directive(page.policy, "script-src"));
    const std::string style_nonce = nonce_in(directive(page.policy, "style-src"));
    EXPECT_EQ(!script_nonce.empty(), c.script_nonce);
    EXPECT_EQ(!style_nonce.empty(), c.style_nonce);

    // Every placeholder of a kind carries that kind's nonce, and nothing else changed.
    std::string expected_html = c.html;
    // The expected page is the input with each placeholder replaced by the nonce read back from
    // the policy. So the served HTML passes only if it uses the same nonce the policy names and
    // changes nothing else. A kind with no nonce stays unreplaced, which matches because those
    // cases carry no such placeholder.
    for (const auto& [placeholder, nonce] : {std::pair{s, script_nonce}, std::pair{t, style_nonce}}) {
      if (nonce.empty()) continue;
      EXPECT_TRUE(std::regex_match(nonce, kNonceChars)) << nonce;
      for (auto pos = expected_html.find(placeholder); pos != std::string::npos;
           pos = expected_html.find(placeholder, pos)) {
        expected_html.replace(pos, placeholder.size(), nonce);
      }
    }
    EXPECT_EQ(page.html, expected_html);
    if (c.script_nonce && c.style_nonce) {
      EXPECT_NE(script_nonce, style_nonce);
    }

    // Apart from the nonces the policy is the plain one.
    std::string stripped = std::regex_replace(page.policy, std::regex(" 'nonce-[^']*'"), "");
    EXPECT_EQ(stripped, plain);
    EXPECT_NE(directive(page.policy, "style-src").find("'unsafe-inline'"), std::string::npos);
  }
}

TEST(ContentPolicy, FreshNonceOnEveryServe) {
  const std::string html = "<script nonce=\"" + std::string(kScriptNoncePlaceholder) + "\"></script><style nonce=\"" +
                           std::string(kStyleNoncePlaceholder) + "\"></style>";
  std::set<std::string> seen;
  // Four serves make eight nonces, and each insert must be new: nonces differ across kinds and
  // across serves.
  for (int i = 0; i < 4; ++i) {
    const ServedPage page = serve_page(html);
    EXPECT_TRUE(seen.insert(nonce_in(directive(page.policy, "script-src"))).second);
    EXPECT_TRUE(seen.insert(nonce_in(directive(page.policy, "style-src"))).second);
  }
}

TEST(ContentPolicy, RandomTokensAreUrlSafeAndDistinct) {
  struct Case {
    std::size_t bytes;
    std::size_t length;  // unpadded base64
  };
  // Length is ceil(8 × bytes / 6) with no padding: 16 bytes are 128 bits, 21.3 sextets, so 22
  // characters; 33 bytes are 264 bits, exactly 44.
  const std::vector<Case> cases = {{1, 2}, {16, 22}, {32, 43}, {33, 44}};
  const std::regex url_safe("[A-Za-z0-9_-]*");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    std::set<std::string> tokens;
    for (int i = 0; i < 8; ++i) {
      const std::string token = random_token(c.bytes);
      EXPECT_EQ(token.size(), c.length);
      EXPECT_TRUE(std::regex_match(token, url_safe)) << token;
      tokens.insert(token);
    }
    // One byte has only 256 values, so eight draws may repeat; from 16 bytes on all eight must
    // differ.
    if (c.bytes >= 16) {
      EXPECT_EQ(tokens.size(), 8u);
    }
  }
  EXPECT_EQ(random_token(0), "");
}

}  // namespace
}  // namespace mirel
