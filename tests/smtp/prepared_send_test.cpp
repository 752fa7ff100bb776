// A prepared message through a whole session: the envelope from the
// properties, the message bytes as given but canonicalised and dot-stuffed,
// and nothing of the component's own header block.
#include <gtest/gtest.h>

#include "smtp/SessionHarness.h"

namespace smtpqel::testing_support {
namespace {

TEST_F(SessionTest, APreparedMessageGoesOutAsItStandsWithCrLfAndDotsStuffed) {
  smtp.SetSubject("not this subject");
  smtp.Body().Add("not this body");
  smtp.SetCC("c@z");
  smtp.SetPreparedMessage(ParsePreparedMessage("Subject: mine\n folded\nX-Own: kept\n\n.leading dot\n.\nbare\rend\n"));
  EXPECT_EQ(Run(), Outcome{});
  EXPECT_EQ(peer.Message(), "Subject: mine\r\n folded\r\nX-Own: kept\r\n\r\n.leading dot\r\n.\r\nbare\r\nend\r\n");
  // On the wire both lines that start with a dot got one more.
  EXPECT_NE(peer.RawData().find("\r\n..leading dot\r\n..\r\n"), std::string::npos) << peer.RawData();
  EXPECT_TRUE(peer.Problems().empty()) << testing::PrintToString(peer.Problems());
  const auto transcript = peer.Transcript();
  EXPECT_EQ(std::count(transcript.begin(), transcript.end(), "C: RCPT TO:<c@z>"), 1);
}

TEST_F(SessionTest, APreparedMessageWithoutBodyStillEndsItsHeaderBlock) {
  smtp.SetPreparedMessage(ParsePreparedMessage("Subject: empty\n"));
  EXPECT_EQ(Run(), Outcome{});
  EXPECT_EQ(peer.Message(), "Subject: empty\r\n\r\n");
}

TEST_F(SessionTest, ClearingThePreparedMessageBringsBackTheBuiltOne) {
  smtp.SetPreparedMessage(ParsePreparedMessage("Subject: gone\n\n"));
  smtp.ClearPreparedMessage();
  smtp.SetSubject("built");
  EXPECT_EQ(Run(), Outcome{});
  EXPECT_NE(peer.Message().find("Subject:  built\r\n"), std::string::npos) << peer.Message();
}

}  // namespace
}  // namespace smtpqel::testing_support
