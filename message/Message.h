// TMessage: what one outgoing message is, apart from any session that sends
// it: sender, recipient lists, subject, body, HTML body, attachments, inline
// images with their Content-IDs, the caller's own header fields and the
// message choices (encoding, character set, priority, urgency, receipt).
//
// Values are kept as given, except that the sender loses the blanks around
// it; the writes with rules of their own are SetEncoding, SetCharSet,
// AddInlineImage and AddHeader. Nothing here checks that the text may go on
// the wire: the session does that before it sends.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "message/MessageTypes.h"
#include "message/OwnHeaders.h"
#include "message/RecipientList.h"
#include "platform/StringList.h"

namespace smtpqel {

class TMessage {
 public:
  // One attachment file path per line.
  TStringList& Attachments() noexcept { return FAttachments; }
  const TStringList& Attachments() const noexcept { return FAttachments; }
  void SetAttachments(const TStringList& paths) { FAttachments.Assign(paths); }
  // Sender: a bare address or "name|address", stored without the blanks around it.
  const std::string& From() const noexcept { return From_; }
  void SetFrom(std::string from) { From_ = TrimBlanks(from); }
  // Recipient lists: entries separated by commas or semicolons.
  const std::string& Recipient() const noexcept { return Recipient_; }
  void SetRecipient(std::string value) { Recipient_ = std::move(value); }
  const std::string& CC() const noexcept { return CC_; }
  void SetCC(std::string value) { CC_ = std::move(value); }
  const std::string& BCC() const noexcept { return BCC_; }
  void SetBCC(std::string value) { BCC_ = std::move(value); }
  const std::string& Subject() const noexcept { return Subject_; }
  void SetSubject(std::string value) { Subject_ = std::move(value); }
  // Body items; an item may hold line breaks (it is cut into lines when written).
  TStringList& Body() noexcept { return FBody; }
  const TStringList& Body() const noexcept { return FBody; }
  void SetBody(const TStringList& lines) { FBody.Assign(lines); }
  // A write that changes the value stores it; etUU also resets CharSet to csUSASCII.
  TEncoding Encoding() const noexcept { return Encoding_; }
  void SetEncoding(TEncoding value) noexcept;
  // A write is taken only when the value is one of the three known sets,
  // differs and Encoding is etMIME.
  TCharSet CharSet() const noexcept { return CharSet_; }
  void SetCharSet(TCharSet value) noexcept;
  bool ReturnReceipt() const noexcept { return ReturnReceipt_; }
  void SetReturnReceipt(bool value) noexcept { ReturnReceipt_ = value; }
  std::uint8_t Priority() const noexcept { return Priority_; }
  void SetPriority(std::uint8_t value) noexcept { Priority_ = value; }
  bool Urgent() const noexcept { return Urgent_; }
  void SetUrgent(bool value) noexcept { Urgent_ = value; }

  // The HTML body; when set the message is multipart/alternative with the
  // text part (Body, or a text version of the HTML when Body is empty) first.
  const std::string& HTMLBody() const noexcept { return HTMLBody_; }
  void SetHTMLBody(std::string value) { HTMLBody_ = std::move(value); }
  // The paths of the images the HTML shows, one per line, and the Content-ID
  // of each, in the same order.
  const TStringList& InlineImages() const noexcept { return FInlineImages; }
  const TStringList& InlineIds() const noexcept { return FInlineIds; }
  // Adds an image shown inside the HTML and returns its Content-ID (the file's
  // base name, see ContentIdOfPath); raises EMailError when an image with
  // that Content-ID is already added.
  std::string AddInlineImage(const std::string& path);
  // Removes every inline image.
  void ClearInlineImages() noexcept;
  // Whether the body is more than text: an HTML body or inline images.
  bool HasRichBody() const noexcept { return !HTMLBody_.empty() || !FInlineImages.Empty(); }
  // Where replies go: a list like Recipient, written as Reply-To when set.
  const std::string& ReplyTo() const noexcept { return ReplyTo_; }
  void SetReplyTo(std::string value) { ReplyTo_ = std::move(value); }
  // Header fields of the caller's own, in the order added.
  const std::vector<TOwnHeader>& OwnHeaders() const noexcept { return FOwnHeaders; }
  // Adds a header field; raises EMailError by the rules of OwnHeaders.h.
  void AddHeader(std::string name, std::string value);
  // Removes every header field added by AddHeader.
  void ClearHeaders() noexcept { FOwnHeaders.clear(); }

 private:
  TStringList FAttachments;
  TStringList FBody;
  std::string HTMLBody_;
  TStringList FInlineImages;
  TStringList FInlineIds;  // the Content-ID of each inline image
  std::string ReplyTo_;
  std::vector<TOwnHeader> FOwnHeaders;
  std::string From_, Recipient_, CC_, BCC_, Subject_;
  TEncoding Encoding_ = etMIME;
  TCharSet CharSet_ = csUSASCII;
  bool ReturnReceipt_ = false;
  std::uint8_t Priority_ = 1;
  bool Urgent_ = false;
};

}  // namespace smtpqel
