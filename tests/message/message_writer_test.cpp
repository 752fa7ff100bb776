// The writer on its own: what goes to the sink as items (cut at line breaks
// by the sink) and what as encoded lines, in which order, and what it asks of
// its hooks while a streamed file is encoded.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "encoders/Base64.h"
#include "mailbase/MailErrors.h"
#include "message/MessageWriter.h"
#include "platform/Stream.h"

namespace smtpqel {
namespace {

// One call to the sink: 'i' for an item, 'l' for an encoded line.
using TCall = std::pair<char, std::string>;

class MessageWriterTest : public testing::Test {
 protected:
  void SetUp() override {
    message.SetFrom("ann@site");
    message.SetRecipient("b@y");
    message.Body().Add("first");
    message.Body().Add("second");
    made.Date = "Mon, 01 Jan 2024 12:00:00 +0000";
    made.MessageId = "<id.1@site>";
    hooks.progress = &progress;
    hooks.reportProgress = [this] { reported.push_back(progress); };
    hooks.partsBegin = [this] { ++partsBegun; };
    hooks.pass = [this] {
      ++passes;
      runningWhilePassing = runningWhilePassing && base64 != nullptr;
    };
    hooks.streamedEnd = [this] { ++streamedEnds; };
    hooks.quote = [](const TStringList& lines) { return lines; };
    hooks.base64 = &base64;
    hooks.quoted = &quoted;
    hooks.uu = &uu;
  }

  void TearDown() override {
    if (!file.empty()) std::filesystem::remove(file);
  }

  TMessageSink Sink() {
    return {.item = [this](std::string_view item) { calls.emplace_back('i', item); },
            .line = [this](std::string_view line) { calls.emplace_back('l', line); }};
  }

  // A part streamed from a file holding bytes, framed by head and tail lines.
  TMessagePart StreamedPart(const std::string& bytes) {
    const std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
    file = (std::filesystem::temp_directory_path() / ("message_writer_" + name + ".bin")).string();
    std::ofstream(file, std::ios::binary) << bytes;
    auto lines = std::make_unique<TStringList>();
    lines->Add("--b");
    lines->Add("Content-Transfer-Encoding: base64");
    lines->Add("");
    auto tail = std::make_unique<TStringList>();
    tail->Add("");
    tail->Add("--b--");
    return TMessagePart{
        .lines = std::move(lines), .streamedFile = file, .streamedSize = bytes.size(), .tail = std::move(tail)};
  }

  TMessage message;
  TComposition made;
  TWriterHooks hooks;
  std::int32_t progress = -1;
  std::vector<std::int32_t> reported;
  int partsBegun = 0, passes = 0, streamedEnds = 0;
  bool runningWhilePassing = true;
  TBase64* base64 = nullptr;
  TQuotedPrintable* quoted = nullptr;
  TUUCode* uu = nullptr;
  std::vector<TCall> calls;
  std::string file;
};

TEST_F(MessageWriterTest, AMessageWithoutAttachmentsIsItsHeaderBlockABlankLineAndItsBodyAllAsItems) {
  const std::vector<TMessagePart> parts;
  TMessageWriter(message, parts, "b", hooks).WriteMessage(made, Sink());
  std::vector<TCall> expected;
  for (const std::string& line : BuildHeaderBlock(message, made)) expected.emplace_back('i', line);
  expected.insert(expected.end(), {{'i', ""}, {'i', "first"}, {'i', "second"}});
  EXPECT_EQ(calls, expected);
  EXPECT_EQ(partsBegun, 0);
  EXPECT_EQ(reported, (std::vector<std::int32_t>{0, 100}));  // two body items: 0 % and 100 %
}

TEST_F(MessageWriterTest, AStreamedFileGoesAsEncodedLinesBetweenItsFrameAndItsTail) {
  const std::string bytes(200, 'x');  // Base64 of 200 bytes: more than one line
  std::vector<TMessagePart> parts;
  parts.push_back(StreamedPart(bytes));
  message.Attachments().Add(file);
  TMessageWriter(message, parts, "b", hooks).WriteContent(Sink());

  TStringList encoded;
  {
    TMemoryStream source;
    source.Write(bytes);
    source.SetPosition(0);
    TBase64(source, encoded).Encode();
  }
  ASSERT_GT(encoded.Count(), 1u);
  std::vector<TCall> expected{{'i', "first"}, {'i', "second"}, {'l', ""}, {'l', "--b"},
                              {'l', "Content-Transfer-Encoding: base64"}, {'l', ""}};
  for (std::string_view line : encoded) expected.emplace_back('l', line);
  expected.insert(expected.end(), {{'l', ""}, {'l', "--b--"}});
  EXPECT_EQ(calls, expected);
  EXPECT_EQ(partsBegun, 1);
  EXPECT_GE(passes, 1);
  EXPECT_TRUE(runningWhilePassing) << "a cancel must reach the encoder while the file is read";
  EXPECT_EQ(base64, nullptr) << "the slot is released once the file is written";
  EXPECT_EQ(streamedEnds, 1);
  EXPECT_EQ(progress, 100);
}

TEST_F(MessageWriterTest, AStreamedFileThatChangedSizeStopsTheMessage) {
  std::vector<TMessagePart> parts;
  parts.push_back(StreamedPart("abc"));
  parts.back().streamedSize = 4;  // measured larger than the file now is
  message.Attachments().Add(file);
  TMessageWriter writer(message, parts, "b", hooks);
  try {
    writer.WriteContent(Sink());
    FAIL() << "no error";
  } catch (const EMailError& e) {
    EXPECT_NE(e.Message().find(file), std::string::npos) << e.Message();
  }
  EXPECT_EQ(streamedEnds, 0);
  EXPECT_NE(calls.back(), (TCall{'l', "--b--"}));
}

// Attachments that failed leave no parts and a note in the body: under MIME
// the writer closes the multipart itself; uuencoded blocks need no close.
TEST_F(MessageWriterTest, WithoutPartsOnlyAMimeMessageGetsTheClosingBoundary) {
  message.Attachments().Add("lost.bin");
  const std::vector<TMessagePart> parts;
  for (const TEncoding encoding : {etMIME, etUU}) {
    calls.clear();
    message.SetEncoding(encoding);
    TMessageWriter(message, parts, "b", hooks).WriteContent(Sink());
    std::vector<TCall> expected{{'i', "first"}, {'i', "second"}};
    if (encoding == etMIME) expected.insert(expected.end(), {{'i', ""}, {'i', "--b--"}});
    EXPECT_EQ(calls, expected) << int{encoding};
  }
}

}  // namespace
}  // namespace smtpqel

namespace smtpqel {
namespace {

// The size a streamed Base64 file is declared with before the envelope must
// be the size its lines have when sent: the count from the file's size
// against the encoder's own lines, around every multiple of the 57-byte group.
TEST(Base64LineBytes, CountsTheLinesTheEncoderWrites) {
  for (std::size_t size = 1; size <= 3 * TBase64::kChunkBytes + 2; ++size) {
    TMemoryStream source(std::string(size, 'x'));
    TStringList lines;
    TBase64 encoder(source, lines);
    encoder.Encode();
    std::uint64_t bytes = 0;
    for (std::string_view line : lines) bytes += line.size() + 2;
    EXPECT_EQ(Base64LineBytes(size), bytes) << size << " bytes";
  }
}

}  // namespace
}  // namespace smtpqel
