#pragma once
// Verification of signatures in the published minisign format, with libsodium.
//
// Contract:
// - A public key is "Ed" + an 8-byte key id + a 32-byte Ed25519 key, written in base64 on
//   the second line of the key file. parse_public_key takes that line, the two-line file,
//   or the base64 encoding of the whole two-line file (the 152-character build setting).
// - A signature file has four lines: an untrusted comment, "Ed" (legacy: the package
//   itself is signed) or "ED" (its BLAKE2b-512 hash is signed) + key id + 64-byte
//   signature, "trusted comment: " + text, and a global signature over the 64 signature
//   bytes followed by that text.
// - A package verifies only when the key ids match, the signature holds for its bytes and
//   the global signature holds for the trusted comment. Anything else throws CommandError
//   saying which; nothing is trusted on the untrusted comment.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include <sodium.h>

namespace mirel::minisign {

using KeyId = std::array<unsigned char, 8>;

struct PublicKey {
  KeyId key_id{};
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> key{};
};

struct Signature {
  bool prehashed = true;  // "ED"; false for the legacy "Ed"
  KeyId key_id{};
  std::array<unsigned char, crypto_sign_BYTES> signature{};
  std::string trusted_comment;
  std::array<unsigned char, crypto_sign_BYTES> global_signature{};
};

PublicKey parse_public_key(std::string_view text);
Signature parse_signature(std::string_view text);

// Verifies a package fed in pieces, so a large one need not be held whole: the prehashed
// algorithm hashes as it goes; the legacy one has to keep the bytes for the final check.
class Verifier {
 public:
  Verifier(const PublicKey& key, Signature signature);
  // The package's size when known beforehand, so the legacy algorithm keeps it in one piece.
  void expect_bytes(std::size_t size);
  void update(std::string_view bytes);
  // Throws CommandError unless every check passes. Call once.
  void finish();

 private:
  PublicKey key_;
  Signature signature_;
  crypto_generichash_state hash_{};
  std::string legacy_message_;
};

// The whole package at once.
void verify(const PublicKey& key, const Signature& signature, std::string_view package);

}  // namespace mirel::minisign
