// smtpqel: sends one message through an SMTP server from a shell script or a
// cron job. A thin front end over TSMTP: it reads the command line and the
// local files, sets the component's properties, calls Send, and turns the
// outcome into an exit status and one line on standard error.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "cli/CharsetChoice.h"
#include "cli/CommandLine.h"
#include "cli/ExitStatus.h"
#include "cli/FailureReport.h"
#include "cli/HelpText.h"
#include "cli/LocalFiles.h"
#include "cli/Secrets.h"
#include "cli/SessionWatcher.h"
#include "cli/Terminal.h"
#include "cli/TerminalText.h"
#include "smtp/Smtp.h"
#include "smtp/TextForm.h"

namespace smtpqel::cli {
namespace {

// Attachments from this total size on get a progress bar on a terminal.
constexpr std::uint64_t kLargeAttachments = 4u << 20;

// The line may quote the server or a file name: it is printed terminal-safe,
// and whole (a NUL inside would end a %s early).
int Refuse(ExitStatus status, const std::string& line) {
  const std::string safe = TerminalSafe(line);
  std::fprintf(stderr, "smtpqel: %.*s\n", static_cast<int>(safe.size()), safe.data());
  return ToInt(status);
}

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

void SetMessage(TSMTP& smtp, const SendRequest& request, const std::string& body, TCharSet charSet) {
  smtp.SetServer(request.server);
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
  if (request.timeoutSeconds) smtp.SetTimeOut(*request.timeoutSeconds);
  smtp.SetLogFileName(request.logFile);
  smtp.SetSecurity(request.security);
  smtp.SetCAFile(request.caFile);
  smtp.SetVerifyCertificate(!request.insecure);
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

void SetLogin(TSMTP& smtp, const SendRequest& request, LoginSecrets secrets) {
  smtp.SetUserName(request.userName);
  smtp.SetPassword(std::move(secrets.password));
  smtp.SetAccessToken(std::move(secrets.accessToken));
  smtp.SetAllowPlainTextLogin(request.allowPlainTextLogin);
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

int Send(const SendRequest& request) {
  // Secrets first: a password prompt comes before a body typed on the terminal.
  LoginSecrets secrets;
  try {
    secrets = ReadLoginSecrets(request);
  } catch (const SecretProblem& problem) {
    return Refuse(ExitStatus::LocalFileError, problem.what());
  }
  std::string body;
  std::uint64_t attachmentBytes = 0;
  try {
    body = LoadBody(request);
    attachmentBytes = CheckAttachments(request.attachments);
    if (!request.logFile.empty()) CheckLogFile(request.logFile);
    if (!request.caFile.empty()) CheckReadableFile(request.caFile, "CA file (--cacert)");
  } catch (const LocalFileProblem& problem) {
    return Refuse(ExitStatus::LocalFileError, problem.what());
  }

  // Without MIME the body has no header of its own in the classic layout, and
  // readers that ignore the single-part header a component would add see
  // quoted-printable; the program refuses instead of sending text that may
  // arrive changed.
  if (request.uuencode) {
    if (const std::string why = UuencodeBodyProblem(body); !why.empty()) return Refuse(ExitStatus::UsageError, why);
  }

  if (request.insecure)
    std::fputs("smtpqel: warning: --insecure: the server's certificate is not checked, so anyone on the way "
               "can read and change the session\n", stderr);
  // Declared before the watcher, so that the log file is written (when the
  // component is destroyed) after every handler is gone.
  TSMTP smtp;
  SetMessage(smtp, request, body,
             ChooseCharSet(request.charSet, {body, request.subject, request.fromName, request.to, request.cc}));
  SetLogin(smtp, request, std::move(secrets));
  SessionWatcher::Settings watch;
  watch.echoLog = request.verbose;
  watch.showProgress = !request.verbose && attachmentBytes >= kLargeAttachments && IsTerminal(stderr);
  watch.attachments = request.attachments;
  SessionWatcher watcher(smtp, std::move(watch));
  try {
    smtp.Send();
    watcher.Finish();
    return ToInt(ReportRefusedRecipients(smtp));
  } catch (const std::exception& error) {
    watcher.Finish();
    const Failure failure = DescribeFailure(error, watcher.Facts(request.server, smtp.TimeOut()));
    return Refuse(failure.status, failure.line);
  }
}

int Run(const std::vector<std::string>& args) {
  const ParsedCommandLine parsed = ParseCommandLine(args);
  if (std::holds_alternative<ShowHelp>(parsed)) {
    std::fputs(HelpText().c_str(), stdout);
    return ToInt(ExitStatus::Success);
  }
  if (std::holds_alternative<ShowVersion>(parsed)) {
    std::fputs(VersionText().c_str(), stdout);
    return ToInt(ExitStatus::Success);
  }
  if (const auto* usage = std::get_if<UsageError>(&parsed))
    return Refuse(ExitStatus::UsageError, usage->message + " (see smtpqel --help)");
  return Send(std::get<SendRequest>(parsed));
}

}  // namespace
}  // namespace smtpqel::cli

int main(int argc, char** argv) {
  try {
    return smtpqel::cli::Run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::exception& error) {
    // Nothing should get here; if it does, say so in one line all the same.
    return smtpqel::cli::Refuse(smtpqel::cli::ExitStatus::OtherFailure, std::string("internal error: ") + error.what());
  }
}
