/*
 * Checks that base64_encode and base64_decode turn each paired vector into the other and
 * round-trip all 256 byte values. It also checks that decoding returns std::nullopt for text that
 * is unpadded, holds characters outside the standard alphabet or whitespace, is only padding, or
 * goes on after its padding.
 */
#include "core/base64.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mirel {
namespace {

TEST(Base64, EncodesTheStandardTestVectorsAndDecodesThemBack) {
  // RFC 4648, section 10, plus bytes that are not text.
  const std::vector<std::pair<std::string, std::string>> vectors = {
      {"", ""},          {"f", "Zg=="},         {"fo", "Zm8="},           {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
      {std::string("\0\xff\xfe", 3), "AP/+"},
  };
  for (const auto& [bytes, text] : vectors) {
    SCOPED_TRACE(text);
    EXPECT_EQ(base64_encode(bytes), text);
    EXPECT_EQ(base64_decode(text), bytes);
  }
  std::string every_byte;
  // Each value 0 through 255 once, 256 bytes; 256 is one past a multiple of three, so the encoding
  // is 344 characters ending in two padding signs.
  for (int b = 0; b < 256; ++b) every_byte.push_back(static_cast<char>(b));
  EXPECT_EQ(base64_decode(base64_encode(every_byte)), every_byte);
}

TEST(Base64, RefusesAnythingButCanonicalPaddedText) {
  for (const std::string text : {"Zg", "Zg=", "Zm9v!", "Zm9v YmFy", "Zm9v\n", "Zm9v-_8=", "====", "Zg==Zg=="}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(base64_decode(text), std::nullopt);
  }
}

}  // namespace
}  // namespace mirel
