// Whole messages through a real SMTP server (aiosmtpd on loopback), taken
// apart again by Python's email package and by uudecode: what a reader gets
// must be exactly what was sent.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/RealSmtpServer.h"
#include "tests/smtp/SessionHarness.h"

namespace smtpqel::testing_support {
namespace {

// Sizes around the encoders' line lengths (57 bytes a Base64 line, 45 a
// uuencode line), the empty file, and one of several MiB.
const std::size_t kSizes[] = {0, 1, 57, 58, 5 * 1024 * 1024 + 7};

std::string RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 engine(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(engine() & 0xFF);
  return bytes;
}

// Text with CR LF line ends, as a text attachment is stored for MIME: lines of
// varying length (some beyond the 65-character fold, some with "=", dots and
// 8-bit bytes), cut to exactly size bytes.
std::string RandomText(std::size_t size, unsigned seed) {
  std::mt19937 engine(seed);
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyz ABCDEFGHIJ0123456789.,;:=-_\xE9\xFC";
  std::string text;
  while (text.size() < size) {
    const std::size_t length = engine() % 120;
    std::string line;
    for (std::size_t i = 0; i < length; ++i) line += kChars[engine() % (sizeof kChars - 1)];
    while (!line.empty() && line.back() == ' ') line.pop_back();  // readers strip trailing blanks
    text += line + "\r\n";
  }
  text.resize(size);
  if (!text.empty() && text.back() == ' ') text.back() = 'x';
  return text;
}

class EndToEnd : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.Ready()) << "aiosmtpd did not start (python3-aiosmtpd under /usr/bin/python3)";
    smtp.SetServer(server.Server());
    smtp.SetTimeOut(10);
    smtp.SetFrom("Ann|ann@site.example");
    smtp.SetRecipient("Bob|bob@example.org");
    smtp.SetSubject("End to end");
    smtp.Body().Add("Hello.");
  }

  // Sends the component's message and takes the one message received apart.
  InspectedMessage SendAndInspect() {
    EXPECT_EQ(RunSend(smtp), Outcome{});
    const std::vector<std::string> files = server.WaitForMessages(1, 10000);
    EXPECT_EQ(files.size(), 1u);
    if (files.size() != 1) return {};
    InspectedMessage message = InspectMessage(files[0], folder.PathOf("inspected"));
    EXPECT_TRUE(message.ok);
    EXPECT_EQ(message.defects, 0);
    return message;
  }

  RealSmtpServer server;
  TempFolder folder{"e2e"};
  TSMTP smtp;
};

TEST_F(EndToEnd, MimeBase64AttachmentsComeBackByteForByte) {
  std::vector<std::string> originals;
  for (std::size_t size : kSizes) {
    originals.push_back(RandomBytes(size, static_cast<unsigned>(size)));
    smtp.Attachments().Add(folder.Write("bin-" + std::to_string(size) + ".bin", originals.back()));
  }
  const InspectedMessage message = SendAndInspect();
  ASSERT_EQ(message.parts.size(), originals.size());
  for (std::size_t i = 0; i < originals.size(); ++i) {
    EXPECT_EQ(message.parts[i].name, "bin-" + std::to_string(kSizes[i]) + ".bin");
    EXPECT_EQ(message.parts[i].contentType, "application/octet-stream");
    EXPECT_TRUE(message.parts[i].bytes == originals[i]) << "size " << kSizes[i] << " came back with "
                                                        << message.parts[i].bytes.size() << " bytes";
  }
  EXPECT_EQ(message.body, "Hello.\r\n");
}

TEST_F(EndToEnd, MimeQuotedPrintableAttachmentsComeBackByteForByte) {
  std::vector<std::string> originals;
  for (std::size_t size : kSizes) {
    originals.push_back(RandomText(size, static_cast<unsigned>(size) + 1));
    smtp.Attachments().Add(folder.Write("text-" + std::to_string(size) + ".txt", originals.back()));
  }
  const InspectedMessage message = SendAndInspect();
  ASSERT_EQ(message.parts.size(), originals.size());
  for (std::size_t i = 0; i < originals.size(); ++i) {
    EXPECT_EQ(message.parts[i].contentType, "text/plain");
    EXPECT_TRUE(message.parts[i].bytes == originals[i]) << "size " << kSizes[i] << " came back with "
                                                        << message.parts[i].bytes.size() << " bytes";
  }
}

TEST_F(EndToEnd, UuencodedAttachmentsComeBackThroughUudecode) {
  smtp.SetEncoding(etUU);
  std::vector<std::string> originals;
  for (std::size_t size : kSizes) {
    originals.push_back(RandomBytes(size, static_cast<unsigned>(size) + 2));
    smtp.Attachments().Add(folder.Write("UU-" + std::to_string(size) + ".BIN", originals.back()));
  }
  const InspectedMessage message = SendAndInspect();
  ASSERT_EQ(message.uuBlocks.size(), originals.size());
  for (std::size_t i = 0; i < originals.size(); ++i) {
    EXPECT_EQ(message.uuBlocks[i].name, "uu-" + std::to_string(kSizes[i]) + ".bin");
    EXPECT_EQ(message.uuBlocks[i].status, 0) << "uudecode failed for size " << kSizes[i];
    EXPECT_TRUE(message.uuBlocks[i].bytes == originals[i]) << "size " << kSizes[i];
  }
}

TEST_F(EndToEnd, AnIsoBodyDecodesToItsText) {
  TStringList body;
  body.Add("Gr\xFC\xDF" "e aus K\xF6ln, caf\xE9 = 3 \xA3.");
  body.Add(".a line with a dot, and one of 70 characters: " + std::string(24, '\xE4'));
  smtp.SetBody(body);
  smtp.SetCharSet(csISO8859);
  const InspectedMessage message = SendAndInspect();
  EXPECT_EQ(message.body, "Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln, caf\xC3\xA9 = 3 \xC2\xA3.\r\n"
                          ".a line with a dot, and one of 70 characters: " +
                              [] {
                                std::string s;
                                for (int i = 0; i < 24; ++i) s += "\xC3\xA4";
                                return s;
                              }() +
                              "\r\n");
}

TEST_F(EndToEnd, Utf8SubjectNamesAndBodyComeBackAsTheSameText) {
  const std::string subject = "Gr\xC3\xBC\xC3\x9F" "e \xE2\x80\x94 \xE2\x9C\x89 a subject long enough to be folded "
                              "onto a second and a third line of the header, \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E";
  const std::string sender = "J\xC3\xB6rg M\xC3\xBCller";
  const std::string recipient = "Zo\xC3\xAB \xE6\x97\xA5\xE6\x9C\xAC";
  smtp.SetCharSet(csUTF8);
  smtp.SetSubject(subject);
  smtp.SetFrom(sender + "|jorg@site.example");
  smtp.SetRecipient(recipient + "|zoe@example.org, Plain Name|plain@example.org");
  TStringList body;
  body.Add("Hello \xE2\x80\x94 \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xE2\x9C\x93");
  smtp.SetBody(body);
  const InspectedMessage message = SendAndInspect();
  EXPECT_EQ(message.subject, subject);
  EXPECT_EQ(message.fromName, sender);
  EXPECT_EQ(message.toNames, (std::vector<std::string>{recipient, "Plain Name"}));
  EXPECT_EQ(message.body, "Hello \xE2\x80\x94 \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xE2\x9C\x93\r\n");
}

TEST_F(EndToEnd, ThreeAttachmentsOfWhichOneIsMissingGiveTheNoteAndNoPart) {
  smtp.Attachments().Add(folder.Write("one.bin", "first"));
  smtp.Attachments().Add(folder.PathOf("missing.bin"));
  smtp.Attachments().Add(folder.Write("three.txt", "third\r\n"));
  const InspectedMessage message = SendAndInspect();
  EXPECT_TRUE(message.parts.empty());
  EXPECT_EQ(message.body, "Hello.\r\n\r\n**3 file(s) were attached to this\r\n"
                          "**message.  They could not be sent due to error during encoding\r\n");
}

}  // namespace
}  // namespace smtpqel::testing_support
