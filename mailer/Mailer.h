// TMailer: the automation class that scripts see as "SMTPqel.Mailer". A thin
// shell around one TSMTP: it keeps every property value as the client gave it
// (Encoding, Priority and Urgent judged on the way in) and only inside
// SendMail converts the values and copies them into the component, in a fixed
// order, before running one session. SendMail never raises: any failure is
// the result false, and LastError then says why.
//
// Deliberate differences from the classic form of this class:
// - each SendMail sends exactly the current BodyText (the classic class let
//   every earlier message's body run on into the next one);
// - the read-only property LastError (DispID 16);
// - CharSet (DispID 23): the script's text goes out in UTF-8 (or Latin-1 when
//   chosen and enough), converted from its Unicode strings with no ANSI code
//   page in between, and attachment paths are Unicode too;
// - ClearAttachments and AddAttachment answer with the standard true (-1),
//   not a Boolean holding 1;
// - SendMail, ClearAttachments and AddAttachment arriving on the same object
//   while a SendMail waits for the network (through message processing) are
//   refused instead of changing a session in flight.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "mailer/AutoObject.h"
#include "mailer/Variant.h"

namespace smtpqel {

class TSMTP;

// The members' DispIDs.
enum TMailerDispId : DISPID {
  dispSendMail = 1,
  dispClearAttachments = 2,
  dispAddAttachment = 3,
  dispRemoteHost = 4,
  dispRecipient = 5,
  dispCC = 6,
  dispBCC = 7,
  dispSubject = 8,
  dispFromName = 9,
  dispFromAddress = 10,
  dispBodyText = 11,
  dispSMTPLog = 12,
  dispEncoding = 13,
  dispPriority = 14,
  dispUrgent = 15,
  dispLastError = 16,
  dispCharSet = 23,
};

class TMailer final : public TAutoObject {
 public:
  // Raises when the component cannot be created.
  TMailer();

  // Copies the stored values into the component and runs one session: true
  // when the server accepted the message, false on any failure.
  bool SendMail();
  void ClearAttachments();
  // Appends the text of path to the attachment list; raises when it is not text.
  void AddAttachment(const VARIANT& path);
  // The failure of the latest SendMail; empty after a success and on a new object.
  const std::string& LastError() const noexcept { return FLastError; }

 protected:
  std::span<const TMemberInfo> Members() const noexcept override;
  const wchar_t* ClassName() const noexcept override { return L"TMailer"; }
  TVariant Call(const TMemberInfo& member, std::span<const VARIANT* const> arguments) override;
  void Write(const TMemberInfo& member, const VARIANT& value) override;

 private:
  // Frees the component first: its destruction writes the session log.
  ~TMailer() override;

  TVariant* StoredValue(DISPID id) noexcept;
  void CheckNotSending() const;
  void CopyValuesIntoComponent();

  std::unique_ptr<TSMTP> FSMTP;
  TVariant FRemoteHost;
  TVariant FRecipient;
  TVariant FCC;
  TVariant FBCC;
  TVariant FSubject;
  TVariant FFromName;
  TVariant FFromAddress;
  TVariant FBodyText;
  TVariant FSMTPLog;
  TVariant FEncoding;
  TVariant FPriority;
  TVariant FCharSet;
  std::int16_t FUrgent = 0;
  std::string FLastError;
  bool FSending = false;
};

// A sender or recipient entry "Name|Address"; Name alone when Address is empty.
std::string JoinAddress(std::string_view name, std::string_view address);

}  // namespace smtpqel
