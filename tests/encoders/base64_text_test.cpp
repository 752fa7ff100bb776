// The one-shot Base64 of short strings: RFC 4648's vectors both ways, every
// byte value through a round trip, agreement with the line encoder, and the
// strict decoder refusing each kind of non-canonical text.
#include "encoders/Base64Text.h"

#include <gtest/gtest.h>

#include <string>

#include "EncoderTestSupport.h"
#include "encoders/Base64.h"

namespace {

using smtpqel::DecodeBase64Text;
using smtpqel::EncodeBase64Text;

TEST(Base64Text, Rfc4648VectorsBothWays) {
  const std::pair<std::string, std::string> vectors[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
      {std::string("\0user\0pass", 10), "AHVzZXIAcGFzcw=="},
      {"\xFF\xFE\xFD", "//79"},
  };
  for (const auto& [bytes, text] : vectors) {
    EXPECT_EQ(EncodeBase64Text(bytes), text);
    EXPECT_EQ(DecodeBase64Text(text), bytes) << text;
  }
}

TEST(Base64Text, EveryByteAtEveryOffsetRoundTripsAndAgreesWithTheLineEncoder) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  // Lengths up to one full line, so the line encoder gives a single line
  // (plus its empty line after exactly 57 bytes).
  for (std::size_t offset = 0; offset < 3; ++offset) {
    for (std::size_t length = 1; length <= smtpqel::TBase64::kChunkBytes; ++length) {
      const std::string bytes = all.substr(offset * 80, length);
      const std::string text = EncodeBase64Text(bytes);
      EXPECT_EQ(encoder_test::EncodeBytes<smtpqel::TBase64>(bytes).front(), text) << length;
      EXPECT_EQ(DecodeBase64Text(text), bytes) << length;
    }
  }
  EXPECT_EQ(DecodeBase64Text(EncodeBase64Text(all)), all);
}

TEST(Base64Text, RefusesWhatIsNotCanonical) {
  const char* refused[] = {
      "Zg",         // length not a multiple of four
      "Zg=",        // padding cut short
      "Z===",       // three padding characters
      "Zh==",       // bits left over after the last byte
      "Zm9=",       // likewise with one padding character
      "Zg==Zg==",   // padding before the end
      "=Zg=",       // padding first
      "Zm9v\r\n",   // a line break
      "Zm 9",       // a blank
      "Zm9-",       // the URL-safe alphabet
      "Zm9_",
      "Zm9\x80",    // a byte above ASCII
      "VXNlcm5hbWU6\n",
  };
  for (const char* text : refused) EXPECT_FALSE(DecodeBase64Text(text).has_value()) << text;
  EXPECT_FALSE(DecodeBase64Text(std::string("Zm9\0", 4)).has_value());
}

}  // namespace
