/*
 * Checks minisign public-key and signature parsing and verification against keys and signatures
 * made by the real tool. Two key pairs are made once and shared; signatures over a fixed
 * 100000-byte package are edited line by line or byte by byte to check that each kind of damage
 * gives its own error text. verify_error runs parsing and verification in one call and returns the
 * thrown message, or "<nothing thrown>" when all of it passes.
 */
#include "core/minisign.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/base64.hpp"
#include "file_fixtures.hpp"
#include "minisign_fixture.hpp"

namespace mirel {
namespace {

using testing::error_of;
using testing::MinisignKeyPair;

// Shared by every test here: making keys with the tool takes a moment.
const MinisignKeyPair& signer() {
  // Made on first use and kept for the whole run; the two pairs are separate, so their key ids
  // differ.
  static const MinisignKeyPair pair;
  return pair;
}
const MinisignKeyPair& stranger() {
  static const MinisignKeyPair pair;
  return pair;
}

const std::string kPackage = [] {
  std::string bytes;
  // Byte i is (i*131+7) mod 256, giving 7, 138, 13, ...; 131 is odd, so every byte value appears
  // once in each run of 256.
  for (int i = 0; i < 100000; ++i) bytes += static_cast<char>((i * 131 + 7) % 256);
  return bytes;
}();

std::string verify_error(const std::string& key_text, const std::string& signature_text, const std::string& package) {
  return error_of([&] {
    minisign::verify(minisign::parse_public_key(key_text), minisign::parse_signature(signature_text), package);
  });
}

// Splits on newlines, replaces the line at index and joins again with a newline after every line,
// so the result always ends in one; at throws if index is past the last line.
std::string replace_line(const std::string& text, int index, const std::string& line) {
  std::vector<std::string> lines;
  std::string current;
  for (char c : text) {
    if (c == '\n') {
      lines.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) lines.push_back(current);
  lines.at(index) = line;
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

std::string line_of(const std::string& text, int index) {
  std::size_t start = 0;
  // Each step moves past the next newline, so index 1 is the second line; the result excludes that
  // line's newline.
  for (int i = 0; i < index; ++i) start = text.find('\n', start) + 1;
  return text.substr(start, text.find('\n', start) - start);
}

TEST(Minisign, AcceptsTheToolsSignaturesInBothAlgorithmsFedWholeOrInPieces) {
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy Ed" : "prehashed ED");
    const std::string signature = signer().sign(kPackage, legacy);
    const auto parsed = minisign::parse_signature(signature);
    EXPECT_EQ(parsed.prehashed, !legacy);
    EXPECT_EQ(verify_error(signer().public_key_setting(), signature, kPackage), "<nothing thrown>");

    minisign::Verifier pieces(minisign::parse_public_key(signer().public_key_file()), parsed);
    // 4096-byte pieces: 24 full ones and a last one of 1696 bytes, which substr clamps at the end
    // of the package.
    for (std::size_t at = 0; at < kPackage.size(); at += 4096) pieces.update(std::string_view(kPackage).substr(at, 4096));
    EXPECT_NO_THROW(pieces.finish());
  }
}

TEST(Minisign, ReadsThePublicKeyInEachOfItsForms) {
  const std::string file = signer().public_key_file();
  const auto from_file = minisign::parse_public_key(file);
  const auto from_line = minisign::parse_public_key(line_of(file, 1));
  const auto from_setting = minisign::parse_public_key(signer().public_key_setting());
  // The setting is base64 of the whole two-line file, so its length follows from the file's fixed
  // layout.
  EXPECT_EQ(signer().public_key_setting().size(), 152u);
  EXPECT_EQ(from_file.key, from_line.key);
  EXPECT_EQ(from_file.key, from_setting.key);
  EXPECT_EQ(from_file.key_id, from_setting.key_id);

  for (const std::string& bad : std::vector<std::string>{"", "not a key", base64_encode("untrusted comment: x\nAAAA\n"),
                                "RWU" + std::string(53, 'A')}) {
    SCOPED_TRACE(bad);
    EXPECT_NE(error_of([&] { minisign::parse_public_key(bad); }).find("not a minisign public key"), std::string::npos);
  }
}

TEST(Minisign, RefusesEveryPackageThatIsNotExactlyWhatTheRightKeySigned) {
  const std::string key = signer().public_key_setting();
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy Ed" : "prehashed ED");
    const std::string good = signer().sign(kPackage, legacy);

    std::string altered = kPackage;
    // Flips the lowest bit of byte 50000.
    altered[kPackage.size() / 2] ^= 0x01;
    EXPECT_EQ(verify_error(key, good, altered), "the update does not match its signature");
    EXPECT_EQ(verify_error(key, good, kPackage.substr(0, kPackage.size() - 1)), "the update does not match its signature");

    // Another key pair: its key id differs.
    EXPECT_EQ(verify_error(key, stranger().sign(kPackage, legacy), kPackage), "the update was signed with another key");

    // Another key under the right key id: caught by the signature itself.
    const auto ours = *base64_decode(line_of(signer().public_key_file(), 1));
    const auto theirs = *base64_decode(line_of(stranger().public_key_file(), 1));
    // The decoded key line is a two-byte algorithm, an eight-byte key id and the key, so keeping
    // our first ten bytes puts the stranger's key under our id.
    const std::string forged_key = base64_encode(ours.substr(0, 10) + theirs.substr(10));
    EXPECT_EQ(verify_error(forged_key, good, kPackage), "the update does not match its signature");

    // A trusted comment changed after signing breaks the global signature.
    EXPECT_EQ(verify_error(key, replace_line(good, 2, "trusted comment: mirel update 99.0.0"), kPackage),
              "the trusted comment of the update's signature does not verify");
  }
}

TEST(Minisign, RefusesADamagedSignatureFile) {
  const std::string good = signer().sign(kPackage);
  const std::string signature_line = line_of(good, 1);
  auto bytes = *base64_decode(signature_line);
  std::string unknown_algorithm = bytes;
  // Changes the second byte of the algorithm tag.
  unknown_algorithm[1] = 'X';

  const std::vector<std::pair<std::string, std::string>> cases = {
      {"three lines", good.substr(0, good.rfind('\n', good.size() - 2) + 1)},
      {"no untrusted comment", replace_line(good, 0, "comment: x")},
      {"no trusted comment", replace_line(good, 2, "comment: x")},
      {"signature not base64", replace_line(good, 1, "!!" + signature_line.substr(2))},
      {"signature too short", replace_line(good, 1, base64_encode(bytes.substr(0, 70)))},
      {"unknown algorithm", replace_line(good, 1, base64_encode(unknown_algorithm))},
      {"global signature too short", replace_line(good, 3, base64_encode(std::string(63, 'x')))},
      {"empty", ""},
  };
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    // Only the start of the message is pinned; the detail after it may differ from case to case.
    EXPECT_EQ(error_of([&] { minisign::parse_signature(text); }).rfind("the update's signature is damaged", 0), 0u);
  }
  // A flipped bit inside the signature still parses, and then fails to verify.
  bytes[20] ^= 0x01;
  // Byte 20 lies inside the 64-byte signature, past the algorithm and key id, so parsing still
  // succeeds.
  EXPECT_EQ(verify_error(signer().public_key_setting(), replace_line(good, 1, base64_encode(bytes)), kPackage),
            "the update does not match its signature");
}

}  // namespace
}  // namespace mirel
