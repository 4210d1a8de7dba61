/*
 * Parses minisign public keys and signatures from text into fixed-size byte arrays, then checks a
 * package against them with libsodium. parse_public_key and parse_signature decode base64 lines
 * and check their lengths and algorithm tags. A Verifier built from their results takes the
 * package through update() and judges it once in finish(): key ids first, then the package
 * signature, then the global signature over the signature bytes and the trusted comment. verify()
 * runs that sequence on a whole package held in memory.
 */
#include "core/minisign.hpp"

#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include "core/command_error.hpp"

namespace mirel::minisign {

namespace {

// The 64-byte digest that a prehashed signature covers; hash init and final must use the same
// size.
constexpr std::size_t kHashBytes = crypto_generichash_BYTES_MAX;  // BLAKE2b-512
constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

// If sodium_init fails, the exception leaves the flag unset, so a later Verifier tries again.
void ensure_sodium() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (sodium_init() < 0) throw CommandError("the signature library could not start");
  });
}

// The buffer is as long as the text, which is never shorter than what it decodes to. The result is
// refused unless every character was consumed, so valid base64 followed by anything else fails.
std::optional<std::string> decode(std::string_view text) {
  std::string out(text.size(), '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(length);
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

// Splits on '\n' and drops one trailing '\r' per line. A final newline adds no empty line, and
// empty text gives no lines: "a\r\nb\n" gives ["a", "b"].
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// Copies exactly N bytes; every caller checks the decoded length first.
template <std::size_t N>
void copy_into(std::array<unsigned char, N>& to, std::string_view from) {
  std::memcpy(to.data(), from.data(), N);
}

// The decoded key is 2 + 8 + 32 = 42 bytes: the tag "Ed", the key id at offset 2 and the key at
// offset 10.
PublicKey key_from_line(std::string_view line) {
  auto bytes = decode(trim(line));
  if (!bytes || bytes->size() != 2 + 8 + crypto_sign_PUBLICKEYBYTES || bytes->compare(0, 2, "Ed") != 0)
    throw CommandError("the update public key is not a minisign public key");
  PublicKey key;
  copy_into(key.key_id, std::string_view(*bytes).substr(2, 8));
  copy_into(key.key, std::string_view(*bytes).substr(10));
  return key;
}

// Exactly two lines; the comment's text is only checked for its prefix.
PublicKey key_from_file(std::string_view text) {
  auto lines = lines_of(trim(text));
  if (lines.size() != 2 || lines[0].substr(0, kUntrusted.size()) != kUntrusted)
    throw CommandError("the update public key is not a minisign public key file");
  return key_from_line(lines[1]);
}

}  // namespace

// Several lines mean the key file. Exactly 56 characters is the single key line, since 42 bytes
// encode to 56 base64 characters. Anything else is decoded as base64 of the whole file.
PublicKey parse_public_key(std::string_view text) {
  text = trim(text);
  if (text.find('\n') != std::string_view::npos) return key_from_file(text);
  if (text.size() == 56) return key_from_line(text);
  auto file = decode(text);
  if (!file) throw CommandError("the update public key is not a minisign public key");
  return key_from_file(*file);
}

Signature parse_signature(std::string_view text) {
  auto lines = lines_of(trim(text));
  const auto damaged = [](const std::string& why) { return CommandError("the update's signature is damaged: " + why); };
  if (lines.size() != 4) throw damaged("expected four lines");
  if (lines[0].substr(0, kUntrusted.size()) != kUntrusted) throw damaged("the first line is not a comment");
  if (lines[2].substr(0, kTrusted.size()) != kTrusted) throw damaged("the trusted comment is missing");

  auto signature_line = decode(trim(lines[1]));
  if (!signature_line || signature_line->size() != 2 + 8 + crypto_sign_BYTES) throw damaged("unreadable signature");
  Signature signature;
  if (signature_line->compare(0, 2, "ED") == 0) signature.prehashed = true;
  else if (signature_line->compare(0, 2, "Ed") == 0) signature.prehashed = false;
  else throw damaged("unknown signature algorithm");
  copy_into(signature.key_id, std::string_view(*signature_line).substr(2, 8));
  copy_into(signature.signature, std::string_view(*signature_line).substr(10));

  // Kept exactly as written after the prefix, untrimmed, because the global signature covers these
  // bytes.
  signature.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  auto global = decode(trim(lines[3]));
  if (!global || global->size() != crypto_sign_BYTES) throw damaged("unreadable global signature");
  copy_into(signature.global_signature, *global);
  return signature;
}

Verifier::Verifier(const PublicKey& key, Signature signature) : key_(key), signature_(std::move(signature)) {
  ensure_sodium();
  // The hash state is prepared only for prehashed signatures; update() and finish() branch on the
  // same flag.
  if (signature_.prehashed) crypto_generichash_init(&hash_, nullptr, 0, kHashBytes);
}

void Verifier::expect_bytes(std::size_t size) {
  if (!signature_.prehashed) legacy_message_.reserve(size);
}

void Verifier::update(std::string_view bytes) {
  if (signature_.prehashed)
    crypto_generichash_update(&hash_, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  else
    legacy_message_.append(bytes);
}

// A key id mismatch is reported before any signature is checked.
void Verifier::finish() {
  if (signature_.key_id != key_.key_id) throw CommandError("the update was signed with another key");

  int signed_ok;
  if (signature_.prehashed) {
    unsigned char digest[kHashBytes];
    crypto_generichash_final(&hash_, digest, sizeof digest);
    signed_ok = crypto_sign_verify_detached(signature_.signature.data(), digest, sizeof digest, key_.key.data());
  } else {
    signed_ok = crypto_sign_verify_detached(signature_.signature.data(),
                                            reinterpret_cast<const unsigned char*>(legacy_message_.data()),
                                            legacy_message_.size(), key_.key.data());
    // Swapping with an empty string releases the memory that held the package.
    std::string().swap(legacy_message_);
  }
  if (signed_ok != 0) throw CommandError("the update does not match its signature");

  // The global signature's message is the 64 signature bytes followed by the trusted comment.
  std::string global(signature_.signature.begin(), signature_.signature.end());
  global += signature_.trusted_comment;
  if (crypto_sign_verify_detached(signature_.global_signature.data(),
                                  reinterpret_cast<const unsigned char*>(global.data()), global.size(),
                                  key_.key.data()) != 0)
    throw CommandError("the trusted comment of the update's signature does not verify");
}

// The signature is copied into the Verifier, and the package is fed in one update.
void verify(const PublicKey& key, const Signature& signature, std::string_view package) {
  Verifier verifier(key, signature);
  verifier.update(package);
  verifier.finish();
}

}  // namespace mirel::minisign
