#include "message/HeaderBlock.h"

#include <optional>
#include <utility>

#include "mailbase/AddressRoutines.h"
#include "message/EncodedWords.h"
#include "message/InternationalAddress.h"
#include "message/RecipientList.h"
#include "message/TextForm.h"

namespace smtpqel {

namespace {

// RFC 5322, section 2.1.1: lines should stay within 78 characters (and must
// within 998); RFC 2047, section 2: a line that holds an encoded word is at
// most 76.
constexpr std::size_t kFoldWidth = 78;
constexpr std::size_t kEncodedLineLimit = 76;
// A run without blanks longer than this cannot be folded into a line of 78,
// so the text it belongs to goes as encoded words, which fold anywhere.
constexpr std::size_t kLongestPlainWord = kFoldWidth - 1;

bool HasUnfoldableWord(std::string_view text) {
  std::size_t run = 0;
  for (char c : text) {
    run = c == ' ' || c == '\t' ? 0 : run + 1;
    if (run > kLongestPlainWord) return true;
  }
  return false;
}

// Builds one header field as physical lines (RFC 5322 folding: a line break
// before a blank). Text is folded only in front of a blank it already holds,
// so unfolding gives it back exactly; encoded words may start a continuation
// line with a blank of their own, which decoders drop between two words.
class THeaderFolder {
 public:
  THeaderFolder(std::string label, TCharSet charSet) : charSet_(charSet), labelSize_(label.size()) {
    lines_.push_back(std::move(label));
  }

  // Plain ASCII text, folded in front of a blank where the line would grow
  // past its limit.
  void AddText(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t next = text.find(' ', start + 1);
      if (next == std::string_view::npos) next = text.size();
      const std::string_view piece = text.substr(start, next - start);
      if (piece.front() == ' ' && HasContent() && Current().size() + piece.size() > Limit()) {
        lines_.emplace_back(piece);
        holdsEncodedWord_ = false;
      } else {
        Current() += piece;
      }
      start = next;
    }
  }

  // Starts a continuation line (its first character a blank) unless the
  // next width characters still fit on this one.
  void MakeRoomFor(std::size_t width) {
    if (HasContent() && Current().size() + width > Limit()) {
      lines_.emplace_back(" ");
      holdsEncodedWord_ = false;
    }
  }

  // Human-readable text (a subject, a display name): encoded words when it
  // holds bytes of 128 and above or a word too long to fold, otherwise as
  // AddText.
  void AddPhrase(std::string_view text) {
    if (IsAscii(text) && !HasUnfoldableWord(text)) {
      AddText(text);
      return;
    }
    const std::size_t used = Current().size();
    const std::size_t room = used < kEncodedLineLimit ? kEncodedLineLimit - used : 0;
    bool first = true;
    for (const std::string& word : EncodeWords(text, TextCharSetName(text, charSet_), room)) {
      // Adjacent encoded words need a blank between them; it may be a fold.
      const std::size_t blank = first ? 0 : 1;
      if (Current().size() + blank + word.size() > kEncodedLineLimit) {
        lines_.push_back(" " + word);
      } else {
        Current() += (first ? "" : " ") + word;
      }
      holdsEncodedWord_ = true;
      first = false;
    }
  }

  // A display name after other text: when it fits in one encoded word but not
  // on the rest of the line, the word starts a continuation line instead of
  // being cut in two. Decoders that keep the blank between two adjacent words
  // of a phrase (Python's email does) would read a blank into the name.
  void AddDisplayName(std::string_view text) {
    if (!IsAscii(text) && Current().size() > labelSize_) {
      const std::vector<std::string> whole = EncodeWords(text, TextCharSetName(text, charSet_), kEncodedLineLimit - 1);
      if (whole.size() == 1 && Current().size() + whole.front().size() > kEncodedLineLimit) {
        lines_.push_back(" " + whole.front());
        holdsEncodedWord_ = true;
        return;
      }
    }
    AddPhrase(text);
  }

  std::vector<std::string> TakeLines() { return std::move(lines_); }

 private:
  std::string& Current() { return lines_.back(); }
  // Something to fold after: a line that holds more than its label or blank.
  bool HasContent() const { return lines_.back().size() > (lines_.size() == 1 ? labelSize_ : 1); }
  std::size_t Limit() const { return holdsEncodedWord_ ? kEncodedLineLimit : kFoldWidth; }

  TCharSet charSet_;
  std::size_t labelSize_;
  std::vector<std::string> lines_;
  bool holdsEncodedWord_ = false;
};

// address as the block writes it: as given, or with its domain in A-labels
// for a server that takes no UTF-8 (the session refused what has no such form).
std::string HeaderAddress(std::string address, bool ascii) {
  if (!ascii) return address;
  std::optional<std::string> form = AsciiFormAddress(address);
  return form ? std::move(*form) : address;
}

void AddAddressList(THeaderFolder& folder, std::string_view list, bool ascii = false) {
  bool first = true;
  for (const std::string& entry : RecipientEntries(list)) {
    std::string address, name;
    SplitAddress(entry, address, name);
    address = HeaderAddress(std::move(address), ascii);
    if (!first) {
      folder.AddText(",");
      // Lists fold after a comma: an entry starts a line when it would not fit.
      folder.MakeRoomFor(name.size() + address.size() + 3);
    }
    if (!name.empty()) {
      folder.AddDisplayName(name);
      folder.AddText(" <" + address + ">");
    } else {
      folder.AddText("<" + address + ">");
    }
    first = false;
  }
}

// An address header: the "|" that only an address can still hold (an entry
// with two bars) becomes a blank, as the envelope keeps it.
void AddAddressHeader(std::vector<std::string>& block, std::string label, std::string_view list, TCharSet charSet,
                      bool ascii) {
  THeaderFolder folder(std::move(label), charSet);
  AddAddressList(folder, list, ascii);
  for (std::string& line : folder.TakeLines()) block.push_back(ReplaceAll(std::move(line), "|", " "));
}

void AddLines(std::vector<std::string>& block, THeaderFolder folder) {
  for (std::string& line : folder.TakeLines()) block.push_back(std::move(line));
}

}  // namespace

std::vector<std::string> BuildHeaderBlock(const TMessage& message, const TComposition& made) {
  std::vector<std::string> block;
  std::string address, name;
  SplitAddress(message.From(), address, name);
  address = HeaderAddress(std::move(address), made.AsciiAddresses);
  const TCharSet charSet = message.CharSet();
  const TEncoding encoding = message.Encoding();
  const bool hasAttachments = !message.Attachments().Empty();

  THeaderFolder from("From:     ", charSet);
  from.AddPhrase(name);
  from.AddText(" <" + address + ">");
  AddLines(block, std::move(from));
  block.push_back("Date:     " + made.Date);
  block.push_back("Message-ID: " + made.MessageId);
  AddAddressHeader(block, "To:       ", message.Recipient(), charSet, made.AsciiAddresses);
  if (!message.CC().empty()) AddAddressHeader(block, "CC:       ", message.CC(), charSet, made.AsciiAddresses);
  if (!message.ReplyTo().empty()) AddAddressHeader(block, "Reply-To: ", message.ReplyTo(), charSet, made.AsciiAddresses);
  if (message.ReturnReceipt()) block.push_back("Return-Receipt-To: <" + address + ">");
  if (message.Priority() != 1) block.push_back("X-Priority: " + std::to_string(message.Priority()));
  if (!message.Subject().empty()) {
    THeaderFolder subject("Subject:  ", charSet);
    subject.AddPhrase(message.Subject());
    AddLines(block, std::move(subject));
  }
  block.push_back("X-mailer: QEL SMTP ASP Component (v1.0)");
  if (message.Urgent()) block.push_back("Priority: urgent");
  if (encoding == etUU && hasAttachments) block.push_back("X-Encoding:      UUENCODE");
  for (const auto& [fieldName, value] : message.OwnHeaders()) {
    // A value beyond ASCII goes as encoded words, a long one folds at blanks.
    THeaderFolder field(fieldName + ": ", charSet);
    field.AddPhrase(value);
    AddLines(block, std::move(field));
  }
  if (encoding == etMIME) {
    block.push_back("Mime-Version: 1.0");
    if (hasAttachments) {
      block.push_back("Content-Type: multipart/mixed; boundary=\"" + made.Boundary + "\"");
      block.push_back("X-Encoding: MIME");
      block.push_back("");
      block.push_back("This is a multi-part message in MIME format.");
      block.push_back("");
      block.push_back("--" + made.Boundary);
    }
  }
  if (encoding == etMIME && !made.BodyHeaders.empty()) {
    block.insert(block.end(), made.BodyHeaders.begin(), made.BodyHeaders.end());
  } else if (made.BodyEightBit) {
    block.push_back("Mime-Version: 1.0");
    const std::string bodyCharSet = made.BodyCharSet.empty() ? std::string(CharSetName(charSet)) : made.BodyCharSet;
    block.push_back("Content-Type: text/plain; charset=\"" + bodyCharSet + "\"");
    block.push_back("Content-Transfer-Encoding: 8bit");
  } else if (encoding == etMIME || made.BodyQuoted) {
    // Without MIME a body that is not plain 7-bit text still says what it is.
    if (encoding != etMIME) block.push_back("Mime-Version: 1.0");
    const std::string bodyCharSet = made.BodyCharSet.empty() ? std::string(CharSetName(charSet)) : made.BodyCharSet;
    block.push_back("Content-Type: text/plain; charset=\"" + bodyCharSet + "\"");
    block.push_back(charSet == csUSASCII && !made.BodyQuoted ? "Content-Transfer-Encoding: 7bit"
                                                             : "Content-Transfer-Encoding: quoted-printable");
  }
  return block;
}

std::string FormatAddressList(std::string_view list) {
  THeaderFolder folder("", csUSASCII);
  AddAddressList(folder, list);
  std::string value;
  for (const std::string& line : folder.TakeLines()) value += line;
  return value;
}

}  // namespace smtpqel
