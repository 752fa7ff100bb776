// Whole messages through a real SMTP server (aiosmtpd on loopback), taken
// apart again by Python's email package and by uudecode: what a reader gets
// must be exactly what was sent.
#include <algorithm>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/smtp/EndToEndFixture.h"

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
// varying length (some beyond the 76-character fold, some with "=", dots,
// 8-bit bytes, and blanks or tabs at their ends, which decoders strip unless
// they are quoted), cut to exactly size bytes.
std::string RandomText(std::size_t size, unsigned seed) {
  std::mt19937 engine(seed);
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyz ABCDEFGHIJ0123456789.,;:=-_\t\xE9\xFC";
  std::string text;
  while (text.size() < size) {
    const std::size_t length = engine() % 120;
    std::string line;
    for (std::size_t i = 0; i < length; ++i) line += kChars[engine() % (sizeof kChars - 1)];
    text += line + "\r\n";
  }
  text.resize(size);
  return text;
}

// Words of three to nine letters with a blank between them, size characters.
std::string Words(std::size_t size, unsigned seed) {
  std::mt19937 engine(seed);
  std::string text;
  while (text.size() < size) {
    if (!text.empty()) text += ' ';
    const std::size_t length = 3 + engine() % 7;
    for (std::size_t i = 0; i < length; ++i) text += static_cast<char>('a' + engine() % 26);
  }
  text.resize(size);
  if (text.back() == ' ') text.back() = 'z';
  return text;
}

// Every message here has the body "Hello." unless the test changes it.
class EndToEnd : public EndToEndFixture {
 protected:
  EndToEnd() : EndToEndFixture("e2e", "End to end") {}

  void SetUp() override {
    EndToEndFixture::SetUp();
    smtp.Body().Add("Hello.");
  }
};

// Files from the streaming size on are encoded while they go out: as a middle
// part, between smaller ones, and as the last part (its closing boundary in
// the tail), they must decode exactly like the ones encoded beforehand.
TEST_F(EndToEnd, StreamedAttachmentsComeBackByteForByte) {
  const std::size_t sizes[] = {TSMTP::kStreamedFileBytes, 58, TSMTP::kStreamedFileBytes + 57 * 3 + 1};
  std::vector<std::string> originals;
  for (std::size_t size : sizes) {
    originals.push_back(RandomBytes(size, static_cast<unsigned>(size) + 1));
    smtp.Attachments().Add(folder.Write("s-" + std::to_string(size) + ".bin", originals.back()));
  }
  const InspectedMessage message = SendAndInspect();
  ASSERT_EQ(message.parts.size(), originals.size());
  for (std::size_t i = 0; i < originals.size(); ++i) {
    EXPECT_TRUE(message.parts[i].bytes == originals[i]) << "size " << sizes[i] << " came back with "
                                                        << message.parts[i].bytes.size() << " bytes";
  }
  EXPECT_EQ(message.defects, 0);
}

// A text file from the streaming size on is quoted-printable encoded twice:
// once to learn which boundary lines it holds, once as it goes out. Its lines
// hold the boundary the component would draw first, and the file ends without
// a line break (the last line then carries the soft break).
TEST_F(EndToEnd, StreamedTextAttachmentsComeBackByteForByteAndCannotHoldTheBoundary) {
  std::vector<std::string> drawn = {"22222222", "33333333"};
  std::size_t next = 0;
  smtp.BoundarySource = [&] { return drawn[std::min(next++, drawn.size() - 1)]; };
  std::string text = RandomText(TSMTP::kStreamedFileBytes + 4321, 7);
  text.insert(1000, "\r\n--" + smtp.Boundary() + "\r\n--22222222 with more\r\n");
  if (text.ends_with("\r\n")) text += "tail without a break";
  smtp.Attachments().Add(folder.Write("big-text.txt", text));
  smtp.Attachments().Add(folder.Write("small.bin", "after it"));
  const InspectedMessage message = SendAndInspect();
  ASSERT_EQ(message.parts.size(), 2u);
  EXPECT_EQ(message.parts[0].contentType, "text/plain");
  EXPECT_TRUE(message.parts[0].bytes == text) << "came back with " << message.parts[0].bytes.size() << " bytes";
  EXPECT_EQ(message.parts[1].bytes, "after it");
  EXPECT_EQ(smtp.Boundary(), "33333333");
  EXPECT_EQ(message.defects, 0);
}

// A streamed text without "--" anywhere cannot hold a boundary line, so it is
// encoded once only, as it goes out: it still comes back whole, soft end
// included, and keeps the first boundary drawn.
TEST_F(EndToEnd, StreamedTextWithoutDoubleHyphensComesBackByteForByte) {
  smtp.BoundarySource = [] { return std::string("22222222"); };
  std::string text = RandomText(TSMTP::kStreamedFileBytes + 777, 11);
  std::replace(text.begin(), text.end(), '-', '+');
  if (text.ends_with("\r\n")) text += "tail without a break";
  smtp.Attachments().Add(folder.Write("big-text.txt", text));
  const std::string first = smtp.Boundary();
  const InspectedMessage message = SendAndInspect();
  ASSERT_EQ(message.parts.size(), 1u);
  EXPECT_TRUE(message.parts[0].bytes == text) << "came back with " << message.parts[0].bytes.size() << " bytes";
  EXPECT_EQ(smtp.Boundary(), first) << "the boundary was drawn again";
  EXPECT_EQ(message.defects, 0);
}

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

// Uuencoded files from the streaming size on go out block by block: one whose
// last line of 14 bytes starts with "." (dot-stuffed on the wire), one just at
// the size, around a small one, with a plain body and with one that makes
// every line quoted-printable.
TEST_F(EndToEnd, StreamedUuencodedAttachmentsComeBackThroughUudecode) {
  smtp.SetEncoding(etUU);
  // The streaming size is 23 bytes past a whole number of 45-byte lines.
  const std::size_t sizes[] = {TSMTP::kStreamedFileBytes + 36, 58, TSMTP::kStreamedFileBytes};
  static_assert((TSMTP::kStreamedFileBytes + 36) % 45 == 14);
  std::vector<std::string> originals;
  for (std::size_t size : sizes) {
    originals.push_back(RandomBytes(size, static_cast<unsigned>(size) + 3));
    smtp.Attachments().Add(folder.Write("uu-" + std::to_string(size) + ".bin", originals.back()));
  }
  for (const char* body : {"Plain", "Sch\xC3\xB6ne Gr\xC3\xBC\xC3\x9F" "e"}) {
    smtp.Body().Clear();
    smtp.Body().Add(body);
    const InspectedMessage message = SendAndInspect();
    EXPECT_EQ(message.body.rfind(std::string(body) + "\r\n", 0), 0u) << message.body.substr(0, 40);
    ASSERT_EQ(message.uuBlocks.size(), originals.size()) << body;
    for (std::size_t i = 0; i < originals.size(); ++i) {
      EXPECT_EQ(message.uuBlocks[i].status, 0) << "uudecode failed for size " << sizes[i];
      EXPECT_TRUE(message.uuBlocks[i].bytes == originals[i]) << body << ", size " << sizes[i];
    }
    server.Clear();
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

// aiosmtpd refuses a line over 998 octets ("500 Line too long"): the classic
// block wrote every recipient on one To line, the Subject on one line, and
// the body lines as they were.
TEST_F(EndToEnd, LongRecipientListsSubjectsAndBodyLinesArriveWhole) {
  const struct {
    const char* name;
    std::size_t recipients;
    std::string subject;
    std::string bodyLine;
  } cases[] = {
      {"60 recipients", 60, "sixty", "short"},
      {"300 recipients", 300, "three hundred", "short"},
      {"a 3,000-character Subject of words", 1, Words(3000, 1), "short"},
      {"a 3,000-character Subject without a blank", 1, std::string(3000, 'S'), "short"},
      {"a 5,000-character body line", 1, "wide", Words(4990, 2) + " = end\t"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string list;
    std::vector<std::string> addresses, names;
    for (std::size_t i = 0; i < c.recipients; ++i) {
      addresses.push_back("r" + std::to_string(i) + "@example.org");
      names.push_back(i % 2 ? "Reader " + std::to_string(i) : "");
      list += (i ? "," : "") + (names.back().empty() ? addresses.back() : names.back() + "|" + addresses.back());
    }
    smtp.SetRecipient(list);
    smtp.SetSubject(c.subject);
    smtp.Body().Clear();
    smtp.Body().Add(c.bodyLine);
    const InspectedMessage message = SendAndInspect();
    EXPECT_EQ(message.toAddresses, addresses);
    EXPECT_EQ(message.toNames, names);
    EXPECT_EQ(message.subject, c.subject);
    EXPECT_TRUE(message.body == c.bodyLine + "\r\n") << message.body.size() << " bytes came back";
    server.Clear();
  }
}

TEST_F(EndToEnd, TextualPartsNameTheirCharacterSet) {
  smtp.Attachments().Add(folder.Write("ascii.txt", "plain\r\n"));
  smtp.Attachments().Add(folder.Write("utf8.txt", "caf\xC3\xA9\r\n"));
  smtp.Attachments().Add(folder.Write("latin1.txt", "caf\xE9\r\n"));
  const InspectedMessage message = SendAndInspect();
  ASSERT_EQ(message.parts.size(), 3u);
  EXPECT_EQ(message.parts[0].charSet, "us-ascii");
  EXPECT_EQ(message.parts[1].charSet, "utf-8");
  EXPECT_EQ(message.parts[2].charSet, "iso-8859-1");
  EXPECT_EQ(message.parts[2].bytes, "caf\xE9\r\n");
}

// A 8-bit body under us-ascii was labelled 7bit and sent raw; a NUL went out
// as it was. Both now go quoted-printable under an honest label.
TEST_F(EndToEnd, An8BitBodyUnderUsAsciiArrivesByteForByte) {
  const struct {
    const char* name;
    std::string line, charset, decoded;
  } cases[] = {
      {"UTF-8 text", "Gr\xC3\xBC\xC3\x9F" "e", "utf-8", "Gr\xC3\xBC\xC3\x9F" "e"},
      {"Latin-1 text", "Gr\xFC\xDF" "e", "iso-8859-1", "Gr\xC3\xBC\xC3\x9F" "e"},
      {"a NUL", std::string("a\0b", 3), "us-ascii", std::string("a\0b", 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    smtp.Body().Clear();
    smtp.Body().Add(c.line);
    const InspectedMessage message = SendAndInspect();
    EXPECT_EQ(message.bodyCharSet, c.charset);
    EXPECT_EQ(message.body, c.decoded + "\r\n");
    server.Clear();
  }
}

// Without MIME the headers still tell a reader how to decode a body that is
// not plain 7-bit text, and the uuencoded block survives the encoding.
TEST_F(EndToEnd, AUuencodedMessageWithAnUtf8BodyTellsTheTruth) {
  smtp.SetEncoding(etUU);
  smtp.Body().Clear();
  smtp.Body().Add("Sch\xC3\xB6ne Gr\xC3\xBC\xC3\x9F" "e");
  const std::string data = RandomBytes(3000, 5);
  smtp.Attachments().Add(folder.Write("blob.bin", data));
  const InspectedMessage message = SendAndInspect();
  EXPECT_EQ(message.bodyCharSet, "utf-8");
  EXPECT_EQ(message.body.rfind("Sch\xC3\xB6ne Gr\xC3\xBC\xC3\x9F" "e\r\n", 0), 0u) << message.body.substr(0, 40);
  ASSERT_EQ(message.uuBlocks.size(), 1u);
  EXPECT_EQ(message.uuBlocks[0].status, 0);
  EXPECT_TRUE(message.uuBlocks[0].bytes == data);
}

TEST_F(EndToEnd, ANonAsciiAttachmentNameComesBackAsTheSameText) {
  const std::string name = "\xCE\xA9mega \xE6\x97\xA5\xE6\x9C\xAC \xE2\x80\x94 a name long enough to need "
                           "several continuation lines.bin";
  smtp.Attachments().Add(folder.Write(name, "data"));
  smtp.Attachments().Add(folder.Write("caf\xC3\xA9.txt", "text\r\n"));
  const InspectedMessage message = SendAndInspect();
  ASSERT_EQ(message.parts.size(), 2u);
  EXPECT_EQ(message.parts[0].name, name);
  EXPECT_EQ(message.parts[0].bytes, "data");
  EXPECT_EQ(message.parts[1].name, "caf\xC3\xA9.txt");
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
