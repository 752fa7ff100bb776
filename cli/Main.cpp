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
#include "cli/SessionWatcher.h"
#include "cli/Terminal.h"
#include "smtp/Smtp.h"
#include "smtp/TextForm.h"

namespace smtpqel::cli {
namespace {

// Attachments from this total size on get a progress bar on a terminal.
constexpr std::uint64_t kLargeAttachments = 4u << 20;

int Refuse(ExitStatus status, const std::string& line) {
  std::fprintf(stderr, "smtpqel: %s\n", line.c_str());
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
  std::string body;
  std::uint64_t attachmentBytes = 0;
  try {
    body = LoadBody(request);
    attachmentBytes = CheckAttachments(request.attachments);
    if (!request.logFile.empty()) CheckLogFile(request.logFile);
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

  // Declared before the watcher, so that the log file is written (when the
  // component is destroyed) after every handler is gone.
  TSMTP smtp;
  SetMessage(smtp, request, body,
             ChooseCharSet(request.charSet, {body, request.subject, request.fromName, request.to, request.cc}));
  SessionWatcher::Settings watch;
  watch.echoLog = request.verbose;
  watch.showProgress = !request.verbose && attachmentBytes >= kLargeAttachments && IsTerminal(stderr);
  watch.attachments = request.attachments;
  SessionWatcher watcher(smtp, std::move(watch));
  try {
    smtp.Send();
    watcher.Finish();
    return ToInt(ExitStatus::Success);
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
