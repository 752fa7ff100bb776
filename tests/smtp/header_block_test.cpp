// The header block, line for line: whole blocks for each layout, then the
// single fields as a table (label -> the exact lines of that field).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "HeaderInputs.h"
#include "mailbase/AddressRoutines.h"
#include "message/EncodedWords.h"
#include "message/HeaderBlock.h"
#include "support/EncodedWordDecoder.h"

namespace smtpqel {
namespace {

using Lines = std::vector<std::string>;

using testing_support::THeaderInputs;

// Each case calls this anew and changes its own copy. Setting the boundary here lets the multipart
// case spell out its Content-Type and "--01234567" lines literally.
THeaderInputs Fields() {
  THeaderInputs f = testing_support::PinnedHeaderInputs();
  f.made.Boundary = "01234567";
  return f;
}

// These lines follow from the pinned inputs, so a whole-block case may not change the sender or
// the recipient. Labels such as From: and To: are padded with blanks to ten characters, which the
// substr(10) calls further down rely on.
const Lines kCommonStart = {"From:     Ann <ann@site>", "Date:     Mon, 01 Jan 2024 12:00:00 +0000",
                            "Message-ID: <id.1@site>", "To:       <b@y>"};

// The first list is taken by value, so appending to it leaves kCommonStart as it was for the next
// case.
Lines Concat(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Comparing the whole list of lines also pins the order, the empty lines around the multipart
// preamble, and the absence of a field. X-Encoding, for one, must be missing from a uuencoded
// message without attachments.
TEST(HeaderBlock, WholeBlocksForEachLayout) {
  const struct {
    const char* name;
    std::function<void(THeaderInputs&)> set;
    Lines tail;  // after the common start
  } cases[] = {
      {"uuencode without attachments", [](THeaderInputs& f) { f.message.SetEncoding(etUU); },
       {"X-mailer: QEL SMTP ASP Component (v1.0)"}},
      {"uuencode with attachments",
       [](THeaderInputs& f) {
         // Both settings are needed to get X-Encoding: UUENCODE. The same attachment under MIME
         // gives the multipart lines instead.
         f.message.SetEncoding(etUU);
         f.message.Attachments().Add("attached.txt");
       },
       {"X-mailer: QEL SMTP ASP Component (v1.0)", "X-Encoding:      UUENCODE"}},
      {"MIME us-ascii", [](THeaderInputs&) {},
       {"X-mailer: QEL SMTP ASP Component (v1.0)", "Mime-Version: 1.0", "Content-Type: text/plain; charset=\"us-ascii\"",
        "Content-Transfer-Encoding: 7bit"}},
      {"MIME iso-8859-1", [](THeaderInputs& f) { f.message.SetCharSet(csISO8859); },
       {"X-mailer: QEL SMTP ASP Component (v1.0)", "Mime-Version: 1.0",
        "Content-Type: text/plain; charset=\"iso-8859-1\"", "Content-Transfer-Encoding: quoted-printable"}},
      {"MIME utf-8", [](THeaderInputs& f) { f.message.SetCharSet(csUTF8); },
       {"X-mailer: QEL SMTP ASP Component (v1.0)", "Mime-Version: 1.0", "Content-Type: text/plain; charset=\"utf-8\"",
        "Content-Transfer-Encoding: quoted-printable"}},
      {"MIME with attachments",
       [](THeaderInputs& f) { f.message.Attachments().Add("attached.txt"); },
       {"X-mailer: QEL SMTP ASP Component (v1.0)", "Mime-Version: 1.0",
        "Content-Type: multipart/mixed; boundary=\"01234567\"", "X-Encoding: MIME", "",
        "This is a multi-part message in MIME format.", "", "--01234567",
        "Content-Type: text/plain; charset=\"us-ascii\"", "Content-Transfer-Encoding: 7bit"}},
      {"every optional line",
       [](THeaderInputs& f) {
         // The setters run in a different order from the expected lines, since the block has a
         // fixed order of its own: Priority: urgent, for instance, comes after X-mailer and apart
         // from X-Priority. The receipt address is taken from the sender.
         f.message.SetCC("c@z");
         f.message.SetReturnReceipt(true);
         f.message.SetPriority(3);
         f.message.SetSubject("Hi");
         f.message.SetUrgent(true);
         f.message.SetEncoding(etUU);
         f.message.Attachments().Add("attached.txt");
       },
       {"CC:       <c@z>", "Return-Receipt-To: <ann@site>", "X-Priority: 3", "Subject:  Hi",
        "X-mailer: QEL SMTP ASP Component (v1.0)", "Priority: urgent", "X-Encoding:      UUENCODE"}},
  };
  for (const auto& c : cases) {
    THeaderInputs f = Fields();
    c.set(f);
    EXPECT_EQ(BuildHeaderBlock(f.message, f.made), Concat(kCommonStart, c.tail)) << c.name;
  }
}

// The lines of the field whose first line starts with label, with their
// continuation lines; empty when there is no such field.
Lines FieldLines(const Lines& block, const std::string& label) {
  // Only the first matching field is returned. A line counts as a continuation when it starts with
  // a blank; a tab would not do, and an empty line ends the field.
  Lines field;
  for (std::size_t i = 0; i < block.size(); ++i) {
    // The match is anchored at the start of the line, so "To:" does not find Return-Receipt-To:,
    // and "Priority:" would not find X-Priority:. A line shorter than the label, even an empty
    // one, simply compares unequal.
    if (block[i].compare(0, label.size(), label) != 0) continue;
    field.push_back(block[i]);
    while (i + 1 < block.size() && !block[i + 1].empty() && block[i + 1][0] == ' ') field.push_back(block[++i]);
    break;
  }
  return field;
}

// An empty list of lines means the field must be absent, which differs from a label with nothing
// after it: a copy list of ";" still writes "CC:       ", while "" writes no line. A bare sender
// has one blank more than a bare recipient, because the From line keeps the blank between name and
// address even when the name is empty.
TEST(HeaderBlock, FieldsAsTheyAreWritten) {
  const struct {
    const char* name;
    std::function<void(THeaderInputs&)> set;
    std::string label;
    Lines lines;
  } cases[] = {
      {"bare sender", [](THeaderInputs& f) { f.message.SetFrom("box@site"); }, "From:", {"From:      <box@site>"}},
      {"named sender", [](THeaderInputs& f) { f.message.SetFrom("Ann|box@site"); }, "From:", {"From:     Ann <box@site>"}},
      {"no sender", [](THeaderInputs& f) { f.message.SetFrom(""); }, "From:", {"From:      <>"}},
      {"receipt without sender",
       [](THeaderInputs& f) {
         // With no address to give, both From: and Return-Receipt-To: are still written, with "<>"
         // in its place.
         f.message.SetFrom("");
         f.message.SetReturnReceipt(true);
       },
       "Return-Receipt-To:", {"Return-Receipt-To: <>"}},
      {"named and bare recipients", [](THeaderInputs& f) { f.message.SetRecipient("Ann|a@x;b@y"); }, "To:",
       {"To:       Ann <a@x>,<b@y>"}},
      {"blanks around entries dropped", [](THeaderInputs& f) { f.message.SetRecipient(" a@x,\tBob|b@y "); }, "To:",
       {"To:       <a@x>,Bob <b@y>"}},
      {"second bar becomes a blank", [](THeaderInputs& f) { f.message.SetRecipient("A|B|c@d"); }, "To:",
       {"To:       A <B c@d>"}},
      {"empty entries skipped", [](THeaderInputs& f) { f.message.SetRecipient(";;a@x;"); }, "To:", {"To:       <a@x>"}},
      {"no recipients", [](THeaderInputs& f) { f.message.SetRecipient(""); }, "To:", {"To:       "}},
      {"copy list without entries", [](THeaderInputs& f) { f.message.SetCC(";"); }, "CC:", {"CC:       "}},
      {"no copy list", [](THeaderInputs& f) { f.message.SetCC(""); }, "CC:", {}},
      {"priority 1", [](THeaderInputs& f) { f.message.SetPriority(1); }, "X-Priority:", {}},
      {"priority 0", [](THeaderInputs& f) { f.message.SetPriority(0); }, "X-Priority:", {"X-Priority: 0"}},
      {"priority 255", [](THeaderInputs& f) { f.message.SetPriority(255); }, "X-Priority:", {"X-Priority: 255"}},
      {"no subject", [](THeaderInputs& f) { f.message.SetSubject(""); }, "Subject:", {}},
      {"ASCII subject under utf-8 unchanged",
       [](THeaderInputs& f) {
         // The text looks partly like an encoded word and holds an underscore, yet pure ASCII that
         // fits the line must stay as it is whatever the character set.
         f.message.SetSubject("Report =?x?= _ 100%");
         f.message.SetCharSet(csUTF8);
       },
       "Subject:", {"Subject:  Report =?x?= _ 100%"}},
      // The classic block sent these bytes raw under a us-ascii label.
      {"8-bit subject under us-ascii, not UTF-8: encoded words in Latin-1", [](THeaderInputs& f) { f.message.SetSubject("caf\xE9"); },
       "Subject:", {"Subject:  =?iso-8859-1?Q?caf=E9?="}},
      {"UTF-8 name under us-ascii: encoded words in UTF-8", [](THeaderInputs& f) { f.message.SetFrom("J\xC3\xB6rg|j@x"); }, "From:",
       {"From:     =?utf-8?B?SsO2cmc=?= <j@x>"}},
      {"utf-8 subject", [](THeaderInputs& f) {
         // These seven bytes take 12 characters in Base64 but 15 in Q (three plain letters and
         // four bytes of three characters each), so the B form is expected.
         f.message.SetSubject("Gr\xC3\xBC\xC3\x9F" "e");
         f.message.SetCharSet(csUTF8);
       },
       "Subject:", {"Subject:  =?utf-8?B?R3LDvMOfZQ==?="}},
      {"iso-8859-1 subject", [](THeaderInputs& f) {
         // Here Q wins: three letters and one quoted byte make 6 characters, against 8 in Base64.
         f.message.SetSubject("caf\xE9");
         f.message.SetCharSet(csISO8859);
       },
       "Subject:", {"Subject:  =?iso-8859-1?Q?caf=E9?="}},
      {"utf-8 sender name", [](THeaderInputs& f) {
         // The longer name tips the choice to Q: its 13 bytes take 17 characters there and 20 in
         // Base64, while "J\xC3\xB6rg" alone takes 9 and 8 and so goes as B. The blank becomes an
         // underscore.
         f.message.SetFrom("J\xC3\xB6rg Mueller|j@x");
         f.message.SetCharSet(csUTF8);
       },
       "From:", {"From:     =?utf-8?Q?J=C3=B6rg_Mueller?= <j@x>"}},
      {"utf-8 recipient names", [](THeaderInputs& f) {
         // Names are encoded one by one: the ASCII name next to the encoded one stays plain, and
         // addresses stay outside the encoded words.
         f.message.SetRecipient("J\xC3\xB6rg|j@x, Ann|a@x;b@y");
         f.message.SetCharSet(csUTF8);
       },
       "To:", {"To:       =?utf-8?B?SsO2cmc=?= <j@x>,Ann <a@x>,<b@y>"}},
  };
  for (const auto& c : cases) {
    THeaderInputs f = Fields();
    c.set(f);
    EXPECT_EQ(FieldLines(BuildHeaderBlock(f.message, f.made), c.label), c.lines) << c.name;
  }
}

// Long non-ASCII text folds onto continuation lines: each line that holds an
// encoded word stays within 76 characters, every continuation starts with a
// blank, and the words give the text back.
TEST(HeaderBlock, LongEncodedTextFoldsWithinTheLineLimit) {
  // The subject ends with a blank, which must survive the folding and decoding too.
  std::string subject;
  for (int i = 0; i < 12; ++i) subject += "R\xC3\xA9sum\xC3\xA9 n\xC2\xB0" + std::to_string(i) + " ";
  // The name is 60 bytes, 8 of them non-ASCII. That takes 76 characters in Q or 80 in Base64, plus
  // 12 for the "=?utf-8?Q?" and "?=" around it, so no single word of at most 75 characters can
  // hold it and a fold is certain.
  const std::string name = "Bj\xC3\xB6rk Gu\xC3\xB0mundsd\xC3\xB3ttir und die ganze Familie aus Reykjav\xC3\xADk";
  THeaderInputs f = Fields();
  f.message.SetCharSet(csUTF8);
  f.message.SetSubject(subject);
  f.message.SetFrom(name + "|bjork@example.is");
  // The long name stands once in the middle and once at the end of the list, after a comma and
  // after a semicolon, so folding starts at different columns.
  f.message.SetRecipient("a@x," + name + "|bjork@example.is;" + name + "|other@example.is");
  const Lines block = BuildHeaderBlock(f.message, f.made);

  const Lines subjectLines = FieldLines(block, "Subject:");
  ASSERT_GT(subjectLines.size(), 1u);
  std::string unfolded;
  for (std::size_t i = 0; i < subjectLines.size(); ++i) {
    EXPECT_LE(subjectLines[i].size(), 76u) << subjectLines[i];
    if (i > 0) {
      EXPECT_EQ(subjectLines[i][0], ' ');
    }
    unfolded += subjectLines[i];
  }
  // Skipping ten characters drops "Subject:  ". The blanks that the folds leave between
  // neighbouring encoded words are not part of the text and must vanish in decoding.
  EXPECT_EQ(testing_support::DecodeEncodedWords(unfolded.substr(10)), subject);

  for (const char* label : {"From:", "To:"}) {
    const Lines lines = FieldLines(block, label);
    ASSERT_GT(lines.size(), 1u) << label;
    std::string whole;
    for (const std::string& line : lines) {
      // The limit of 76 applies to lines with an encoded word; plain lines may run to 78, as the
      // next test checks.
      if (line.find("=?") != std::string::npos) {
        EXPECT_LE(line.size(), 76u) << line;
      }
      whole += line;  // unfolding removes the line breaks only
    }
    // Every address still follows its name, with one blank or one fold.
    EXPECT_NE(whole.find("?= <bjork@example.is>"), std::string::npos) << whole;
  }
  std::string to;
  for (const std::string& line : FieldLines(block, "To:")) to += line;
  EXPECT_NE(to.find("?= <other@example.is>"), std::string::npos) << to;
}

// The classic block wrote every field on one line: 300 recipients gave a
// To line of 6,609 octets, which strict servers refuse.
TEST(HeaderBlock, LongFieldsFoldAt78WithoutChangingTheirText) {
  std::string list, value;
  for (int i = 0; i < 300; ++i) {
    const std::string address = "r" + std::to_string(i) + "@example.org";
    list += (i ? "," : "") + std::string(i % 3 ? "" : "Reader|") + address;
    value += (i ? "," : "") + std::string(i % 3 ? "<" : "Reader <") + address + ">";
  }
  std::string words;
  for (int i = 0; i < 400; ++i) words += (i ? " " : "") + std::string("word") + std::to_string(i);
  THeaderInputs f = Fields();
  f.message.SetRecipient(list);
  f.message.SetCC(list);
  f.message.SetSubject(words);
  const Lines block = BuildHeaderBlock(f.message, f.made);
  for (const char* label : {"To:", "CC:", "Subject:"}) {
    const Lines lines = FieldLines(block, label);
    // Without this check a field that was cut short or not found could pass the loop below. The
    // subject alone is 3,089 characters, so it needs about 40 lines.
    ASSERT_GT(lines.size(), 10u) << label;
    std::string unfolded;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      EXPECT_LE(lines[i].size(), 78u) << lines[i];
      if (i > 0) {
        EXPECT_EQ(lines[i][0], ' ') << lines[i];
      }
      unfolded += lines[i];
    }
    // The two lists need their own comparison because their folds add a blank after a comma, which
    // ReplaceAll takes out again; the expected value holds no such pair itself. Both labels have
    // three characters, so seven blanks pad them to ten.
    if (std::string(label) == "Subject:") {
      EXPECT_EQ(unfolded, "Subject:  " + words);  // folded only in front of its own blanks
    } else {
      // Each list folds after a comma; the fold's blank is the only addition.
      EXPECT_EQ(ReplaceAll(unfolded, ", ", ","), std::string(label) + std::string(10 - std::string(label).size(), ' ') + value);
    }
  }
  for (const std::string& line : FieldLines(block, "To:")) {
    // A fold inside an entry, say between "Reader" and its address, would leave a line ending in
    // neither character.
    if (line.back() != '>') {
      EXPECT_EQ(line.back(), ',') << "a list line ends with an entry and its comma: " << line;
    }
  }
}

// The fold's blank counts towards the limit: 77 characters and one blank make exactly 78, while 78
// and the blank make 79, which no fold can mend.
TEST(HeaderBlock, TextWithoutBlanksTooLongToFoldGoesAsEncodedWords) {
  const struct {
    const char* name;
    std::string subject;
    bool encoded;
  } cases[] = {
      {"77 characters without a blank fit a line of their own", "short " + std::string(77, 'a'), false},
      {"78 do not", "short " + std::string(78, 'a'), true},
      {"3,000 characters", std::string(3000, 'S'), true},
  };
  for (const auto& c : cases) {
    THeaderInputs f = Fields();
    f.message.SetSubject(c.subject);
    const Lines lines = FieldLines(BuildHeaderBlock(f.message, f.made), "Subject:");
    std::string unfolded;
    for (const std::string& line : lines) {
      EXPECT_LE(line.size(), 78u) << c.name;
      unfolded += line;
    }
    EXPECT_EQ(unfolded.find("=?us-ascii?") != std::string::npos, c.encoded) << c.name;
    // Plain text can be compared directly, since its fold sits in front of a blank that the
    // subject already had.
    EXPECT_EQ(c.encoded ? testing_support::DecodeEncodedWords(unfolded.substr(10)) : unfolded.substr(10), c.subject)
        << c.name;
  }
}

// Without MIME the classic block said nothing about the body; a body that
// goes quoted-printable now gets the headers that tell a reader so.
TEST(HeaderBlock, AUuencodedMessageWithAQuotedBodyStillSaysWhatItIs) {
  THeaderInputs f = Fields();
  f.message.SetEncoding(etUU);
  f.message.Attachments().Add("attached.txt");
  // Whether the body is quoted, and under which character set, reaches the block as ready-made
  // input beside the message; the message's own settings are not changed here.
  f.made.BodyQuoted = true;
  f.made.BodyCharSet = "utf-8";
  const Lines block = BuildHeaderBlock(f.message, f.made);
  // With the body unquoted, the same layout ends at X-Encoding, as the whole-block table shows.
  // The three MIME lines must follow it.
  EXPECT_EQ(Lines(block.end() - 4, block.end()),
            (Lines{"X-Encoding:      UUENCODE", "Mime-Version: 1.0", "Content-Type: text/plain; charset=\"utf-8\"",
                   "Content-Transfer-Encoding: quoted-printable"}));
}

// The bare function keeps a second bar, giving "A <B|c@d>", whereas the To: field above shows a
// blank there. Entries that are empty or only blanks leave no stray comma.
TEST(FormatAddressList, JoinsEntriesWithoutBlanks) {
  EXPECT_EQ(FormatAddressList("Ann|a@x;b@y"), "Ann <a@x>,<b@y>");
  EXPECT_EQ(FormatAddressList(" a@x ,, ;"), "<a@x>");
  EXPECT_EQ(FormatAddressList("A|B|c@d"), "A <B|c@d>");
  EXPECT_EQ(FormatAddressList(""), "");
}

}  // namespace
}  // namespace smtpqel
