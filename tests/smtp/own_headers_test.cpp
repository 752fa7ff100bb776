// Header fields of the caller's own and Reply-To: which names and values are
// refused (with the header named), and where and how the block writes them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HeaderInputs.h"
#include "mailbase/MailErrors.h"
#include "message/HeaderBlock.h"
#include "message/OwnHeaders.h"
#include "support/EncodedWordDecoder.h"

namespace smtpqel {
namespace {

using Lines = std::vector<std::string>;

// The message shows a character that is a blank, a control character or beyond ASCII as \x and two
// hex digits, one byte at a time, so a UTF-8 letter gives two such groups. An empty value is
// accepted, an empty name is not. A line break in a value would let the rest, such as "Bcc: c@x",
// start a field of its own.
TEST(OwnHeaders, NamesAndValuesThatAreRefused) {
  const struct {
    std::string name, value, message;  // message: "" when accepted
  } cases[] = {
      {"X-Campaign", "spring 2024", ""},
      {"x-a.b_c!#$%&'*+^`|~", "", ""},
      {"List-Unsubscribe", "<mailto:off@example.org>", ""},
      {"", "v", "A header name cannot be empty"},
      {"X Campaign", "v", "Header 'X\\x20Campaign': a name is printable ASCII without ':' or blanks"},
      {"X-Tab\t", "v", "Header 'X-Tab\\x09': a name is printable ASCII without ':' or blanks"},
      {"X-Colon:", "v", "Header 'X-Colon:': a name is printable ASCII without ':' or blanks"},
      {"X-\xC3\xA9", "v", "Header 'X-\\xC3\\xA9': a name is printable ASCII without ':' or blanks"},
      {"X-Del\x7F", "v", "Header 'X-Del\\x7F': a name is printable ASCII without ':' or blanks"},
      {"X-Value", "a\r\nBcc: c@x", "Header 'X-Value': the value holds a line break or a NUL character"},
      {"X-Value", "a\nb", "Header 'X-Value': the value holds a line break or a NUL character"},
      {"X-Value", "a\rb", "Header 'X-Value': the value holds a line break or a NUL character"},
      {"X-Value", std::string("a\0b", 3), "Header 'X-Value': the value holds a line break or a NUL character"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      CheckOwnHeader(c.name, c.value);
      // Reached only when nothing was thrown. It therefore fails for a row that expects a message,
      // and the catch below fails for a row that expects none, so both directions are checked.
      EXPECT_EQ(c.message, "") << "accepted";
    } catch (const EMailError& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
}

TEST(OwnHeaders, EveryFieldTheComponentWritesIsRefusedInAnyCase) {
  for (const char* name : {"From", "to", "CC", "bcc", "SUBJECT", "Date", "message-id", "Mime-Version", "Reply-To",
                           "Content-Type", "content-transfer-encoding", "Content-Disposition", "Content-ID"}) {
    SCOPED_TRACE(name);
    try {
      CheckOwnHeader(name, "x");
      ADD_FAILURE() << "accepted";
    } catch (const EMailError& e) {
      // The message repeats the name in the letter case the caller used, although the comparison
      // with the component's fields ignores case.
      EXPECT_EQ(e.Message(), "Header '" + std::string(name) + "' is written by the component itself and cannot be added");
    }
  }
  // Only whole names: a field that merely starts like one of them is the caller's.
  EXPECT_NO_THROW(CheckOwnHeader("Tolerance", "x"));
  // "Tolerance" starts with To and this name with From: comparing by prefix would refuse both.
  EXPECT_NO_THROW(CheckOwnHeader("From-Department", "x"));
}

using testing_support::THeaderInputs;

THeaderInputs Fields() {
  THeaderInputs f = testing_support::PinnedHeaderInputs();
  f.message.SetSubject("Hi");
  return f;
}

TEST(OwnHeaders, ReplyToFollowsCcAndOwnFieldsComeBeforeTheMimeLines) {
  THeaderInputs f = Fields();
  f.message.SetCC("c@y");
  f.message.SetReplyTo("Help Desk|help@site; other@site");
  f.message.AddHeader("X-Campaign", "spring");
  f.message.AddHeader("List-Id", "<news.site>");
  EXPECT_EQ(BuildHeaderBlock(f.message, f.made),
            (Lines{"From:     Ann <ann@site>", "Date:     Mon, 01 Jan 2024 12:00:00 +0000", "Message-ID: <id.1@site>",
                   "To:       <b@y>", "CC:       <c@y>", "Reply-To: Help Desk <help@site>,<other@site>",
                   "Subject:  Hi", "X-mailer: QEL SMTP ASP Component (v1.0)", "X-Campaign: spring",
                   "List-Id: <news.site>", "Mime-Version: 1.0", "Content-Type: text/plain; charset=\"us-ascii\"",
                   "Content-Transfer-Encoding: 7bit"}));
}

TEST(OwnHeaders, LongValuesFoldAndTextBeyondAsciiBecomesEncodedWords) {
  const std::string words = "one two three four five six seven eight nine ten eleven twelve thirteen fourteen";
  const std::string accented = "Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln, und noch mehr Text, der weit \xC3\xBC" "ber "
                               "eine Zeile hinaus geht";
  THeaderInputs f = Fields();
  f.message.SetCharSet(csUTF8);
  f.message.AddHeader("X-Words", words);
  f.message.AddHeader("X-Greeting", accented);
  const Lines block = BuildHeaderBlock(f.message, f.made);
  // The folded lines of each field, found after X-mailer.
  std::vector<Lines> fields;
  for (const std::string& line : block) {
    if (line.starts_with("X-Words: ") || line.starts_with("X-Greeting: ")) {
      fields.push_back({line});
    } else if (!fields.empty() && line.starts_with(" ")) {
      fields.back().push_back(line);
    } else if (!fields.empty() && fields.size() == 2 && !line.starts_with(" ")) {
      break;
    }
  }
  ASSERT_EQ(fields.size(), 2u);
  std::string unfolded;
  for (const std::string& line : fields[0]) {
    EXPECT_LE(line.size(), 78u) << line;
    unfolded += line;
  }
  EXPECT_GT(fields[0].size(), 1u) << "a value of " << words.size() << " characters folds";
  EXPECT_EQ(unfolded, "X-Words: " + words);

  std::string encoded;
  for (const std::string& line : fields[1]) {
    EXPECT_LE(line.size(), 76u) << line;
    for (unsigned char c : line) EXPECT_LT(c, 128u) << line;
    encoded += line;
  }
  EXPECT_GT(fields[1].size(), 1u);
  EXPECT_EQ(testing_support::DecodeEncodedWords(encoded.substr(std::string("X-Greeting: ").size())), std::optional<std::string>(accented));
}

}  // namespace
}  // namespace smtpqel
