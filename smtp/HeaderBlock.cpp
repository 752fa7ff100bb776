#include "smtp/HeaderBlock.h"

#include "mailbase/AddressRoutines.h"
#include "smtp/EncodedWords.h"
#include "smtp/RecipientList.h"

namespace smtpqel {

namespace {

// RFC 2047, section 2: a line that holds an encoded word is at most 76
// characters long.
constexpr std::size_t kEncodedLineLimit = 76;

// Builds one header field as physical lines. Plain text stays on the current
// line exactly as given; only text that goes out as encoded words can start a
// continuation line (RFC 5322 folding: CR LF and a blank), so a header
// without encoded words is always a single line.
class THeaderFolder {
 public:
  THeaderFolder(std::string label, TCharSet charSet) : charSet_(charSet), labelSize_(label.size()) {
    lines_.push_back(std::move(label));
  }

  // Text kept as it is. When it begins with a blank and the line already
  // holds an encoded word and would grow past the limit, the line is folded
  // at that blank.
  void AddText(std::string_view text) {
    if (holdsEncodedWord_ && !text.empty() && text.front() == ' ' &&
        Current().size() + text.size() > kEncodedLineLimit) {
      lines_.emplace_back(text);
      holdsEncodedWord_ = false;
      return;
    }
    Current() += text;
  }

  // Human-readable text (a subject, a display name): encoded words when it
  // holds bytes of 128 and above and the character set is not us-ascii,
  // otherwise as AddText.
  void AddPhrase(std::string_view text) {
    if (charSet_ == csUSASCII || IsAscii(text)) {
      AddText(text);
      return;
    }
    const std::size_t used = Current().size();
    const std::size_t room = used < kEncodedLineLimit ? kEncodedLineLimit - used : 0;
    bool first = true;
    for (const std::string& word : EncodeWords(text, CharSetName(charSet_), room)) {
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
    if (charSet_ != csUSASCII && !IsAscii(text) && Current().size() > labelSize_) {
      const std::vector<std::string> whole = EncodeWords(text, CharSetName(charSet_), kEncodedLineLimit - 1);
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

  TCharSet charSet_;
  std::size_t labelSize_;
  std::vector<std::string> lines_;
  bool holdsEncodedWord_ = false;
};

void AddAddressList(THeaderFolder& folder, std::string_view list) {
  bool first = true;
  for (const std::string& entry : RecipientEntries(list)) {
    std::string address, name;
    SplitAddress(entry, address, name);
    if (!first) folder.AddText(",");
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
void AddAddressHeader(std::vector<std::string>& block, std::string label, std::string_view list, TCharSet charSet) {
  THeaderFolder folder(std::move(label), charSet);
  AddAddressList(folder, list);
  for (std::string& line : folder.TakeLines()) block.push_back(ReplaceAll(std::move(line), "|", " "));
}

void AddLines(std::vector<std::string>& block, THeaderFolder folder) {
  for (std::string& line : folder.TakeLines()) block.push_back(std::move(line));
}

}  // namespace

std::vector<std::string> BuildHeaderBlock(const THeaderFields& f) {
  std::vector<std::string> block;
  std::string address, name;
  SplitAddress(f.From, address, name);

  THeaderFolder from("From:     ", f.CharSet);
  from.AddPhrase(name);
  from.AddText(" <" + address + ">");
  AddLines(block, std::move(from));
  block.push_back("Date:     " + f.Date);
  block.push_back("Message-ID: " + f.MessageId);
  AddAddressHeader(block, "To:       ", f.Recipient, f.CharSet);
  if (!f.CC.empty()) AddAddressHeader(block, "CC:       ", f.CC, f.CharSet);
  if (f.ReturnReceipt) block.push_back("Return-Receipt-To: <" + address + ">");
  if (f.Priority != 1) block.push_back("X-Priority: " + std::to_string(f.Priority));
  if (!f.Subject.empty()) {
    THeaderFolder subject("Subject:  ", f.CharSet);
    subject.AddPhrase(f.Subject);
    AddLines(block, std::move(subject));
  }
  block.push_back("X-mailer: QEL SMTP ASP Component (v1.0)");
  if (f.Urgent) block.push_back("Priority: urgent");
  if (f.Encoding == etUU && f.HasAttachments) block.push_back("X-Encoding:      UUENCODE");
  if (f.Encoding == etMIME) {
    block.push_back("Mime-Version: 1.0");
    if (f.HasAttachments) {
      block.push_back("Content-Type: multipart/mixed; boundary=\"" + f.Boundary + "\"");
      block.push_back("X-Encoding: MIME");
      block.push_back("");
      block.push_back("This is a multi-part message in MIME format.");
      block.push_back("");
      block.push_back("--" + f.Boundary);
    }
    block.push_back("Content-Type: text/plain; charset=\"" + std::string(CharSetName(f.CharSet)) + "\"");
    block.push_back(f.CharSet == csUSASCII ? "Content-Transfer-Encoding: 7bit"
                                           : "Content-Transfer-Encoding: quoted-printable");
  }
  return block;
}

std::string FormatAddressList(std::string_view list) {
  THeaderFolder folder("", csUSASCII);
  AddAddressList(folder, list);
  return folder.TakeLines().front();
}

}  // namespace smtpqel
