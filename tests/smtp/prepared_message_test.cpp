// Prepared messages taken apart: header fields with their folds, the body as
// given, the refusals; and the addresses read from To, CC and BCC values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "message/HeaderAddresses.h"
#include "message/PreparedMessage.h"

namespace smtpqel {
namespace {

using Lines = std::vector<std::string>;

// Fields are normalised, the body is not: the fold given as LF is kept as CR LF, while a leading
// dot, a lone LF and a CR CR LF stay in the body as they came. Just the one break at the very end
// is taken off.
TEST(PreparedMessage, FieldsKeepTheirFoldsAndTheBodyStaysAsGivenWithoutItsLastBreak) {
  const TPreparedMessage m =
      ParsePreparedMessage("Subject: one\n two\r\nTo: a@x\r\n\r\n.dot line\nsecond\r\r\nlast\n");
  EXPECT_EQ(m.fields, (Lines{"Subject: one\r\n two", "To: a@x"}));
  EXPECT_EQ(m.body, ".dot line\nsecond\r\r\nlast");
  // Values() ignores the case of the name and takes out the line break of a fold but not its
  // blank. The blank after the colon stays too, hence " one two".
  EXPECT_EQ(m.Values("subject"), (Lines{" one two"}));
}

TEST(PreparedMessage, AHeaderBlockWithoutABlankLineIsAMessageWithoutBody) {
  const TPreparedMessage m = ParsePreparedMessage("Subject: only headers\n");
  EXPECT_EQ(m.fields, (Lines{"Subject: only headers"}));
  EXPECT_EQ(m.body, "");
}

TEST(PreparedMessage, RemoveFieldsTakesEveryFieldOfThatNameWithItsContinuation) {
  TPreparedMessage m = ParsePreparedMessage("To: a@x\nBcc: b@y,\n c@z\nBCC: d@w\nSubject: s\n\nbody");
  EXPECT_TRUE(m.Has("bcc"));
  EXPECT_EQ(m.Values("Bcc"), (Lines{" b@y, c@z", " d@w"}));
  // The continuation " c@z" has to go with its field. Left behind, it would read as a continuation
  // of "To: a@x" and show a hidden recipient.
  m.RemoveFields("Bcc");
  EXPECT_EQ(m.fields, (Lines{"To: a@x", "Subject: s"}));
  EXPECT_FALSE(m.Has("bcc"));
  // A name that only starts like another is a different field.
  EXPECT_TRUE(ParsePreparedMessage("Bccx: y\n\n").Values("Bcc").empty());
}

TEST(PreparedMessage, RefusedTextsSayWhy) {
  const std::string longLine(999, 'a');
  const struct {
    std::string text;
    std::string words;
  } cases[] = {
      {"", "no header block"},
      {"\nbody only", "no header block"},
      {"Just a body line\nSubject: late\n\n", "no header block"},
      {" starts folded\n\n", "no header block"},
      {"Subject: s\nnot a field\n\nbody", "line 2 of the header block is not a header field"},
      {"Bad Name: s\n\n", "no header block"},
      {"Subject: s\n\nok\n" + longLine + "\n", "line 4 of the message is longer than 998 octets"},
      {"Subject: " + longLine + "\n\n", "line 1 of the message is longer than 998 octets"},
  };
  for (const auto& c : cases) {
    try {
      ParsePreparedMessage(c.text);
      ADD_FAILURE() << "accepted: " << c.text.substr(0, 40);
    } catch (const EMessageFormatError& e) {
      EXPECT_NE(e.Message().find(c.words), std::string::npos) << e.Message();
    }
  }
  // 998 octets is the limit itself, and it is allowed.
  EXPECT_NO_THROW(ParsePreparedMessage("Subject: s\n\n" + std::string(998, 'b')));
}

// Commas and semicolons both separate entries, except inside quotes or a comment, and empty
// entries give nothing. A group name before a colon is dropped. A single word such as "root"
// counts as a local address, but two words without "@" or angle brackets give none.
TEST(HeaderAddresses, EveryFormOfAnAddressListGivesTheBareAddresses) {
  const struct {
    std::string value;
    Lines addresses;
  } cases[] = {
      {" a@x", {"a@x"}},
      {" Ann Smith <ann@x>, bob@y", {"ann@x", "bob@y"}},
      {" \"Smith, Ann\" <ann@x>", {"ann@x"}},
      {" (the team) t@x (comment, with comma)", {"t@x"}},
      {" \"quoted <not@this>\" <real@x>", {"real@x"}},
      {" friends: a@x, B <b@y>; c@z", {"a@x", "b@y", "c@z"}},
      {" undisclosed-recipients:;", {}},
      {" root", {"root"}},
      {" Ann Smith", {}},
      {" a@x,, ;b@y", {"a@x", "b@y"}},
      {"", {}},
  };
  // Most values start with a blank because that is how TPreparedMessage::Values() returns them.
  for (const auto& c : cases) EXPECT_EQ(HeaderAddresses(c.value), c.addresses) << c.value;
}

// RFC 5322 3.4.1: a local part may be a quoted string, with blanks, brackets,
// commas and backslash pairs inside; it stays as it was written. A quoted
// string that "@" does not follow is a display name, as before.
TEST(HeaderAddresses, QuotedLocalPartsStayQuotedAndWhole) {
  const struct {
    std::string value;
    Lines addresses;
  } cases[] = {
      {" \"john smith\"@example.com", {"\"john smith\"@example.com"}},
      {" \"a>b\"@example.com", {"\"a>b\"@example.com"}},
      {" \"a>b\"@example.com, c@x", {"\"a>b\"@example.com", "c@x"}},
      {" John <\"john smith\"@example.com>", {"\"john smith\"@example.com"}},
      {" <\"a>b\"@example.com>, <\"c,d\"@y>", {"\"a>b\"@example.com", "\"c,d\"@y"}},
      {" \"Smith, Ann\" <\"ann smith\"@x>", {"\"ann smith\"@x"}},
      {" \"a,b;c\"@x; d@y", {"\"a,b;c\"@x", "d@y"}},
      {" \"say \\\"hi\\\"\"@x", {"\"say \\\"hi\\\"\"@x"}},
      {" \"john smith\" @example.com", {"\"john smith\"@example.com"}},
      {" team: \"a b\"@x, c@y;", {"\"a b\"@x", "c@y"}},
      {" \"just a name\"", {}},
      {" \"just a name\" (and a comment)", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(HeaderAddresses(c.value), c.addresses) << c.value;
}

}  // namespace
}  // namespace smtpqel
