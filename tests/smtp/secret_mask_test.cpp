// The secret mask on its own: a secret, the Base64 texts sent for it and its
// Base64 inside a longer Base64 text at every alignment become "<hidden>";
// occurrences that overlap or touch become one; text that holds no secret
// (short secrets' bytes included) comes back unchanged. And the reply reader
// masks a reply's text but keeps its code, and the raw prompt for decoding.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "encoders/Base64Text.h"
#include "smtp/ReplyReader.h"
#include "smtp/SecretMask.h"

namespace smtpqel {
namespace {

TSecretMask MaskOf(const std::vector<std::string>& secrets, const std::vector<std::string>& sent = {}) {
  TSecretMask mask;
  for (const std::string& secret : secrets) mask.AddSecret(secret);
  for (const std::string& text : sent) mask.AddSentText(text);
  return mask;
}

struct MaskCase {
  const char* name;
  std::vector<std::string> secrets;
  std::vector<std::string> sent;
  std::string text;
  std::string masked;
};

TEST(SecretMask, EachFormBecomesHiddenAndOtherTextStays) {
  // The Base64 texts were worked out with Python's base64 module.
  const MaskCase cases[] = {
      {"the secret itself", {"hunter22"}, {}, "5.7.8 hunter22 is wrong", "5.7.8 <hidden> is wrong"},
      {"its Base64, padded", {"hunter22"}, {}, "5.7.8 aHVudGVyMjI= refused", "5.7.8 <hidden>I= refused"},
      {"Base64 at the first byte of a group", {"hunter22"}, {}, "x aHVudGVyMjI", "x <hidden>I"},
      {"Base64 after one other byte", {"hunter22"}, {}, "AGh1bnRlcjIy", "AG<hidden>"},
      {"Base64 after two other bytes", {"hunter22"}, {}, "AABodW50ZXIyMg==", "AAB<hidden>g=="},
      {"inside a longer Base64 echo", {"hunter22"}, {}, "eHk6IGh1bnRlcjIyIHdhcyByZWZ1c2Vk",
       "eHk6IG<hidden>IHdhcyByZWZ1c2Vk"},
      {"a Base64 text sent, whole", {}, {"AGFubgBodW50ZXIyMg=="}, "got AGFubgBodW50ZXIyMg== from you",
       "got <hidden> from you"},
      {"every occurrence", {"hunter22"}, {}, "hunter22, hunter22", "<hidden>, <hidden>"},
      {"overlapping occurrences become one", {"abab"}, {}, "xababab-y", "x<hidden>-y"},
      {"touching occurrences become one", {"abab"}, {}, "ababab" "ab", "<hidden>"},
      {"two secrets that overlap", {"pass-word", "word-pass"}, {}, "pass-word-pass!", "<hidden>!"},
      {"a replacement is not searched again", {"hidden"}, {}, "hidden hidden", "<hidden> <hidden>"},
      {"no secret in the text", {"hunter22"}, {"AGFubgBodW50ZXIyMg=="}, "535 5.7.8 Bad credentials hunter2",
       "535 5.7.8 Bad credentials hunter2"},
      {"case differs", {"hunter22"}, {}, "HUNTER22 Hunter22", "HUNTER22 Hunter22"},
      {"empty text", {"hunter22"}, {}, "", ""},
      {"a short secret's bytes stay", {"ab1"}, {}, "tab1e YWIx", "tab1e YWIx"},
      {"a short secret's sent Base64 goes", {"ab1"}, {"YWIx"}, "tab1e YWIx", "tab1e <hidden>"},
      {"an empty sent text masks nothing", {}, {""}, "250 ok", "250 ok"},
  };
  for (const MaskCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MaskOf(c.secrets, c.sent).Mask(c.text), c.masked);
  }
}

// The Base64 of a secret between any other bytes: what is left visible around
// "<hidden>" is the echo's own text, and of it at most one character on each
// side carries bits of the secret (the one it shares with a neighbour). The
// test tells them apart by encoding the same bytes with every bit of the
// secret flipped: a character that changes carries the secret's bits.
TEST(SecretMask, Base64OfASecretIsHiddenBetweenAnyBytesWhateverTheirCount) {
  for (const std::string secret : {"pw4!", "pw5!x", "pw-six", "seven77", "an8bytes", "ten-bytes!"}) {
    std::string flipped = secret;
    for (char& c : flipped) c = static_cast<char>(~c);
    const TSecretMask mask = MaskOf({secret});
    for (std::size_t before = 0; before <= 5; ++before) {
      for (std::size_t after = 0; after <= 3; ++after) {
        SCOPED_TRACE(secret + " after " + std::to_string(before) + " bytes, before " + std::to_string(after));
        const std::string lead = std::string("[echo]").substr(0, before), tail = std::string("<@>").substr(0, after);
        const std::string echo = EncodeBase64Text(lead + secret + tail);
        const std::string other = EncodeBase64Text(lead + flipped + tail);
        const std::string masked = mask.Mask(echo);
        const std::size_t at = masked.find(TSecret::kShown);
        ASSERT_NE(at, std::string::npos) << masked;
        const std::string left = masked.substr(0, at), right = masked.substr(at + std::string(TSecret::kShown).size());
        EXPECT_EQ(right.find(TSecret::kShown), std::string::npos) << masked;
        ASSERT_EQ(echo.compare(0, left.size(), left), 0) << masked;
        ASSERT_EQ(echo.compare(echo.size() - right.size(), right.size(), right), 0) << masked;
        int carriers = 0;
        for (std::size_t i = 0; i < left.size(); ++i) carriers += echo[i] != other[i];
        EXPECT_LE(carriers, 1) << masked;
        carriers = 0;
        for (std::size_t i = echo.size() - right.size(); i < echo.size(); ++i) carriers += echo[i] != other[i];
        EXPECT_LE(carriers, 1) << masked;
      }
    }
  }
}

TEST(SecretMask, InnerRunsAreTheCharactersTheSecretAloneDecides) {
  // Worked out by hand from the Base64 of "hunter22" after 0, 1 and 2 zero bytes.
  EXPECT_EQ(InnerBase64Runs("hunter22"), (std::vector<std::string>{"aHVudGVyMj", "h1bnRlcjIy", "odW50ZXIyM"}));
  // One byte decides one whole character at two of the alignments only.
  EXPECT_EQ(InnerBase64Runs("a").size(), 2u);
  EXPECT_TRUE(InnerBase64Runs("").empty());
}

TEST(SecretMask, AnEmptyOrClearedMaskChangesNothing) {
  TSecretMask mask;
  EXPECT_TRUE(mask.Empty());
  EXPECT_EQ(mask.Mask("535 hunter22"), "535 hunter22");
  mask.AddSecret("hunter22");
  EXPECT_FALSE(mask.Empty());
  EXPECT_EQ(mask.Mask("535 hunter22"), "535 <hidden>");
  mask.Clear();
  EXPECT_TRUE(mask.Empty());
  EXPECT_EQ(mask.Mask("535 hunter22"), "535 hunter22");
}

TEST(SecretMask, AReplyIsMaskedAfterItsCodeAndKeepsItsPromptForDecoding) {
  TSecretMask mask;
  mask.AddSecret("535 hunter22");
  mask.AddSentText("aHVudGVyMjI=");
  TReplyReader reply;
  reply.Feed("535-535 hunter22\r\n535 5.7.8 aHVudGVyMjI= hunter22x\r\n");
  ASSERT_EQ(reply.State(), TReplyReader::TState::Complete);
  reply.Mask(mask);
  EXPECT_EQ(reply.Lines(), (std::vector<std::string>{"535-<hidden>", "535 5.7.8 <hidden> hunter22x"}));
  EXPECT_EQ(reply.DecidingLine(), "535 5.7.8 <hidden> hunter22x");
  EXPECT_EQ(reply.Code(), 535);
  EXPECT_EQ(reply.UnmaskedDecidingLine(), "535 5.7.8 aHVudGVyMjI= hunter22x");
  reply.Mask(mask);  // a second time changes nothing
  EXPECT_EQ(reply.UnmaskedDecidingLine(), "535 5.7.8 aHVudGVyMjI= hunter22x");
  reply.Reset();
  reply.Feed("334 aHVudGVyMjI=\r\n");
  EXPECT_EQ(reply.UnmaskedDecidingLine(), "334 aHVudGVyMjI=");
  reply.Mask(mask);
  EXPECT_EQ(reply.DecidingLine(), "334 <hidden>");
  // A line without a code is masked whole.
  reply.Reset();
  reply.Feed("hunter22\r\n");
  reply.Mask(MaskOf({"hunter22"}));
  EXPECT_EQ(reply.DecidingLine(), "<hidden>");
}

}  // namespace
}  // namespace smtpqel
