// Building and sending one message: reads the body and the attachments, sets
// the component's properties, calls Send (or saves the message with --save),
// and turns the outcome into an exit status and one line on standard error.
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

#include "cli/CharsetChoice.h"
#include "cli/ExitStatus.h"
#include "cli/FailureReport.h"
#include "cli/DeliveryLog.h"
#include "cli/LocalFiles.h"
#include "cli/Modes.h"
#include "cli/SessionPreamble.h"
#include "cli/SessionSettings.h"
#include "cli/SessionWatcher.h"
#include "cli/Terminal.h"
#include "cli/TerminalText.h"
#include "smtp/Smtp.h"
#include "message/TextForm.h"

namespace smtpqel::cli {
namespace {

// Attachments from this total size on get a progress bar on a terminal.
constexpr std::uint64_t kLargeAttachments = 4u << 20;

std::string LoadBody(const SendRequest& request) {
  switch (request.bodySource) {
    case BodySource::Text:
      return request.bodyText;
    case BodySource::File:
      return ReadBodyFile(request.bodyFile);
    case BodySource::StandardInput:
      break;
  }
  UseBinaryStandardInput();
  if (IsTerminal(stdin))
    std::fprintf(stderr, "smtpqel: type the message body, then %s\n", EndOfInputKeys());
  return ReadBodyStream(std::cin, "standard input");
}

std::string JoinNameAndAddress(const std::string& name, const std::string& address) {
  return name.empty() ? address : name + "|" + address;
}

void SetMessage(TSMTP& smtp, const SendRequest& request, const std::string& body, const std::string& html,
                TCharSet charSet) {
  smtp.SetHTMLBody(html);
  smtp.SetFrom(JoinNameAndAddress(request.fromName, request.fromAddress));
  smtp.SetRecipient(request.to);
  smtp.SetCC(request.cc);
  smtp.SetBCC(request.bcc);
  smtp.SetSubject(request.subject);
  smtp.Body().SetText(body);
  for (const auto& path : request.attachments) smtp.Attachments().Add(path);
  // Encoding before CharSet: the component takes a character set only under MIME.
  smtp.SetEncoding(request.uuencode ? etUU : etMIME);
  smtp.SetCharSet(charSet);
  smtp.SetPriority(static_cast<std::uint8_t>(request.priority));
  smtp.SetUrgent(request.urgent);
  smtp.SetReturnReceipt(request.returnReceipt);
  smtp.SetReplyTo(request.replyTo);
  for (const auto& [name, value] : request.headers) smtp.AddHeader(name, value);
  // Under the file's base name, which is what the HTML names as cid:NAME.
  for (const auto& path : request.inlineImages) smtp.AddInlineImage(path);
  smtp.SetAllowRefusedRecipients(request.allowRefused);
}

// One warning line per recipient the server refused; the status says whether any was.
ExitStatus ReportRefusedRecipients(const TSMTP& smtp) {
  for (std::string_view line : smtp.RefusedRecipients()) {
    const std::string safe = TerminalSafe(std::string(line));
    std::fprintf(stderr, "smtpqel: warning: recipient refused: %.*s\n", static_cast<int>(safe.size()), safe.data());
  }
  return smtp.RefusedRecipients().Empty() ? ExitStatus::Success : ExitStatus::SentWithRefusals;
}

// Why --uuencode cannot carry this body, or "" when it can.
std::string UuencodeBodyProblem(const std::string& body) {
  TTextScan scan;
  scan.Feed(body);
  if (!scan.Ascii()) return "--uuencode sends the body as plain ASCII, and this body holds other characters (leave out --uuencode)";
  if (scan.NeedsEncoding())
    return "--uuencode sends the body as it is, and this body holds a line over 998 characters or a NUL (leave out --uuencode)";
  return {};
}

// Writes the message to request.saveFile instead of sending it.
int Save(TSMTP& smtp, const SendRequest& request) {
  try {
    smtp.SaveMessage(request.saveFile);
    return ToInt(ExitStatus::Success);
  } catch (const std::exception& error) {
    return Refuse(ExitStatus::LocalFileError, "cannot save the message to " + request.saveFile + ": " + error.what());
  }
}

}  // namespace

int RunSend(const SendRequest& request) {
  const bool saving = !request.saveFile.empty();
  // A saved message logs in nowhere. The body and the files it names are read
  // after the secrets (a password prompt comes before a body typed on the
  // terminal) and before the session files.
  SessionPreamble preamble(request, !saving, kLocalFileErrorStatuses);
  std::string body, html;
  std::uint64_t attachmentBytes = 0;
  const auto readMessage = [&] {
    body = LoadBody(request);
    if (!request.htmlFile.empty()) html = ReadBodyFile(request.htmlFile);
    CheckAttachments(request.inlineImages);
    attachmentBytes = CheckAttachments(request.attachments);
  };
  if (const std::optional<int> status = preamble.ReadLocal(readMessage)) return *status;

  // Without MIME the body has no header of its own in the classic layout, and
  // readers that ignore the single-part header a component would add see
  // quoted-printable; the program refuses instead of sending text that may
  // arrive changed. This refusal comes before the --insecure warning.
  if (request.uuencode) {
    if (const std::string why = UuencodeBodyProblem(body); !why.empty()) return Refuse(ExitStatus::UsageError, why);
  }

  preamble.Warn();
  // Declared before the watcher, so that the log file is written (when the
  // component is destroyed) after every handler is gone.
  TSMTP smtp;
  std::string headerValues;
  for (const auto& header : request.headers) headerValues += header.second + "\n";
  const TCharSet charSet = ChooseCharSet(request.charSet, {body, html, request.subject, request.fromName, request.to,
                                                           request.cc, request.replyTo, headerValues});
  try {
    // The connection settings first: a refused message still leaves the log
    // file it names (the component writes it when it goes away).
    preamble.Apply(smtp);
    SetMessage(smtp, request, body, html, charSet);
  } catch (const std::exception& refusal) {
    return Refuse(ExitStatus::UsageError, refusal.what());
  }
  if (saving) return Save(smtp, request);
  SessionWatcher::Settings watch;
  watch.echoLog = request.verbose;
  watch.showProgress = !request.verbose && attachmentBytes >= kLargeAttachments && IsTerminal(stderr);
  watch.attachments = request.attachments;
  SessionWatcher watcher(smtp, std::move(watch));
  DeliveryRecord record;
  record.account = request.account;
  record.sender = request.fromAddress;
  for (const std::string* list : {&request.to, &request.cc, &request.bcc})
    if (!list->empty()) record.recipients += (record.recipients.empty() ? "" : ",") + *list;
  // What was handed over: the texts and the files, before any encoding.
  record.size = body.size() + html.size() + attachmentBytes;
  record.server = request.server;
  try {
    smtp.Send();
    watcher.Finish();
    const int status = ToInt(ReportRefusedRecipients(smtp));
    TakeSessionFacts(smtp, record);
    record.outcome = status == ToInt(ExitStatus::Success) ? "sent" : "sent-with-refusals";
    record.exitStatus = status;
    RecordDelivery(request, record);
    return status;
  } catch (const std::exception& error) {
    watcher.Finish();
    const Failure failure = DescribeFailure(error, watcher.Facts());
    TakeSessionFacts(smtp, record);
    record.outcome = "failed";
    record.reply = failure.line;
    record.exitStatus = ToInt(failure.status);
    RecordDelivery(request, record);
    return Refuse(failure.status, failure.line);
  }
}

}  // namespace smtpqel::cli
