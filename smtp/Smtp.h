// TSMTP: one outgoing message and the SMTP session that delivers it.
//
// Holds sender, recipients, subject, body lines, attachment paths and encoding
// choices; Send() runs one whole session in lock step (RFC 5321, "HELO", no
// extensions): connect, greeting, HELO, attachments encoded, MAIL FROM, RCPT TO
// per recipient, DATA, header block, body, parts, ".", QUIT. Every failure is
// raised as the mail error family (or EMIMEError) after the socket was closed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mailbase/MailBase.h"
#include "platform/StringList.h"

namespace smtpqel {

enum TEncoding : std::uint8_t { etUU = 0, etMIME = 1 };
enum TCharSet : std::uint8_t { csUSASCII = 0, csISO8859 = 1, csUTF8 = 2 };

class TSMTP;
class TBase64;
class TQuotedPrintable;
class TUUCode;

// A callback bound to an object, taking the sender.
using TNotifyEvent = std::function<void(TSMTP& sender)>;

class TSMTP : public TMailBase {
 public:
  TSMTP();
  ~TSMTP() override;

  // Runs one whole session; returns when the server accepted the message and
  // answered QUIT, raises otherwise. The socket is closed on every exit.
  void Send();

  // One attachment file path per line.
  TStringList& Attachments() noexcept { return FAttachments; }
  const TStringList& Attachments() const noexcept { return FAttachments; }
  void SetAttachments(const TStringList& paths) { FAttachments.Assign(paths); }
  // Sender: a bare address or "name|address".
  const std::string& From() const noexcept { return From_; }
  void SetFrom(std::string from) { From_ = std::move(from); }
  // Recipient lists: entries separated by commas or semicolons.
  const std::string& Recipient() const noexcept { return Recipient_; }
  void SetRecipient(std::string value) { Recipient_ = std::move(value); }
  const std::string& CC() const noexcept { return CC_; }
  void SetCC(std::string value) { CC_ = std::move(value); }
  const std::string& BCC() const noexcept { return BCC_; }
  void SetBCC(std::string value) { BCC_ = std::move(value); }
  const std::string& Subject() const noexcept { return Subject_; }
  void SetSubject(std::string value) { Subject_ = std::move(value); }
  // Body items; an item may hold line breaks (it is cut into lines when sent).
  TStringList& Body() noexcept { return FBody; }
  const TStringList& Body() const noexcept { return FBody; }
  void SetBody(const TStringList& lines) { FBody.Assign(lines); }
  // A write that changes the value stores it; etUU also resets CharSet to csUSASCII.
  TEncoding Encoding() const noexcept { return Encoding_; }
  void SetEncoding(TEncoding value);
  // A write is taken only when the value differs and Encoding is etMIME.
  TCharSet CharSet() const noexcept { return CharSet_; }
  void SetCharSet(TCharSet value);
  bool ReturnReceipt() const noexcept { return ReturnReceipt_; }
  void SetReturnReceipt(bool value) noexcept { ReturnReceipt_ = value; }
  std::uint8_t Priority() const noexcept { return Priority_; }
  void SetPriority(std::uint8_t value) noexcept { Priority_ = value; }
  bool UseDomainAddress() const noexcept { return UseDomainAddress_; }
  void SetUseDomainAddress(bool value) noexcept { UseDomainAddress_ = value; }
  bool Urgent() const noexcept { return Urgent_; }
  void SetUrgent(bool value) noexcept { Urgent_ = value; }

  // Fired at every phase change / when the percentage is reported.
  TNotifyEvent OnStatusChange;
  TNotifyEvent OnProgress;

  // Current phase code (0 to 9) and percentage (0 to 100), for event handlers.
  std::uint8_t Status() const noexcept { return FStatus; }
  std::int32_t Progress() const noexcept { return FProgress; }
  const std::string& Boundary() const noexcept { return FBoundary; }

  void Cancel() override;

 protected:
  void ResetFlags() override;
  void Prepare() override;
  // Sends the header block; a descendant may replace the whole block.
  virtual void SendHeaders();

  // (The session's stages, the line engine and the encoding routines are
  // declared here by the implementation.)

  std::uint8_t FStatus = 0;
  std::int32_t FProgress = 0;
  std::string FBoundary;
  std::vector<std::unique_ptr<TStringList>> FEncodedParts;

 private:
  TStringList FAttachments;
  TStringList FBody;
  std::string From_, Recipient_, CC_, BCC_, Subject_;
  TEncoding Encoding_ = etMIME;
  TCharSet CharSet_ = csUSASCII;
  bool ReturnReceipt_ = false;
  std::uint8_t Priority_ = 1;
  bool UseDomainAddress_ = true;
  bool Urgent_ = false;
};

// Eight characters, each a digit from "0" to "8", from the process-wide
// generator reseeded from the time of day (UTC milliseconds since midnight).
std::string MakeBoundary();

}  // namespace smtpqel
