// smtpqel: sends one message through an SMTP server from a shell script or a
// cron job. A thin front end over TSMTP: it reads the command line and the
// local files, sets the component's properties, calls Send, and turns the
// outcome into an exit status and one line on standard error. The other
// modes (--send, --probe, the sendmail mode) live in files of their own
// (Modes.h); main and Run only pick one.
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>
#include <variant>
#include <vector>

#include "cli/CharsetChoice.h"
#include "cli/CommandLine.h"
#include "cli/ConfigFile.h"
#include "cli/ConfigLoad.h"
#include "cli/ExitStatus.h"
#include "cli/FailureReport.h"
#include "cli/HelpText.h"
#include "cli/LocalFiles.h"
#include "cli/Modes.h"
#include "cli/Secrets.h"
#include "cli/SessionSettings.h"
#include "cli/SessionWatcher.h"
#include "cli/Terminal.h"
#include "cli/TerminalText.h"
#include "message/TextForm.h"
#include "smtp/Smtp.h"

namespace smtpqel::cli {
namespace {

// Attachments from this total size on get a progress bar on a terminal.
constexpr std::uint64_t kLargeAttachments = 4u << 20;

// The line may quote the server or a file name: it is printed terminal-safe,
// and whole (a NUL inside would end a %s early).
int Refuse(ExitStatus status, const std::string& line) {
  PrintProblem(line);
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

void SetMessage(TSMTP& smtp, const SendRequest& request, const std::string& body, const std::string& html,
                TCharSet charSet) {
  ApplyConnectionSettings(smtp, request);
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

int Send(const SendRequest& request) {
  const bool saving = !request.saveFile.empty();
  // Secrets first: a password prompt comes before a body typed on the terminal.
  // A saved message logs in nowhere.
  LoginSecrets secrets;
  try {
    if (!saving) secrets = ReadLoginSecrets(request);
  } catch (const SecretProblem& problem) {
    return Refuse(ExitStatus::LocalFileError, problem.what());
  }
  std::string body, html;
  std::uint64_t attachmentBytes = 0;
  try {
    body = LoadBody(request);
    if (!request.htmlFile.empty()) html = ReadBodyFile(request.htmlFile);
    CheckAttachments(request.inlineImages);
    attachmentBytes = CheckAttachments(request.attachments);
    CheckSessionFiles(request);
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

  WarnIfInsecure(request);
  // Declared before the watcher, so that the log file is written (when the
  // component is destroyed) after every handler is gone.
  TSMTP smtp;
  std::string headerValues;
  for (const auto& header : request.headers) headerValues += header.second + "\n";
  const TCharSet charSet = ChooseCharSet(request.charSet, {body, html, request.subject, request.fromName, request.to,
                                                           request.cc, request.replyTo, headerValues});
  try {
    SetMessage(smtp, request, body, html, charSet);
  } catch (const std::exception& refusal) {
    return Refuse(ExitStatus::UsageError, refusal.what());
  }
  if (saving) return Save(smtp, request);
  ApplyLogin(smtp, request, std::move(secrets));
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

// The configuration file's settings before the command line's, when --config
// or --account asks for one.
std::variant<std::vector<std::string>, int> WithConfiguration(const std::vector<std::string>& args) {
  const ConfigChoice choice = TakeConfigChoice(args);
  if (!choice.given) return args;
  if (choice.file.empty() && std::find(args.begin(), args.end(), "--config") != args.end())
    return Refuse(ExitStatus::UsageError, "--config needs a file name");
  try {
    return MergeArguments(LoadConfigArguments(choice), choice.rest);
  } catch (const ConfigProblem& problem) {
    return Refuse(ExitStatus::LocalFileError, problem.what());
  }
}

int Run(const std::vector<std::string>& given) {
  const auto configured = WithConfiguration(given);
  if (const int* status = std::get_if<int>(&configured)) return *status;
  const ParsedCommandLine parsed = ParseCommandLine(std::get<std::vector<std::string>>(configured));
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
  const SendRequest& request = std::get<SendRequest>(parsed);
  if (request.probe) return RunProbe(request);
  if (!request.preparedFiles.empty()) return RunPreparedSend(request);
  return Send(request);
}

// The name the program was started under, without folder and ".exe".
std::string ProgramName(const char* argv0) {
  std::string name = argv0 ? argv0 : "";
  name = name.substr(name.find_last_of("/\\") + 1);
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".exe") == 0) name.resize(name.size() - 4);
  return name;
}

}  // namespace
}  // namespace smtpqel::cli

int main(int argc, char** argv) {
  try {
    const std::vector<std::string> args(argv + 1, argv + argc);
    // Programs that send mail call "sendmail": a link of that name, or --sendmail first.
    if (smtpqel::cli::ProgramName(argc > 0 ? argv[0] : nullptr) == "sendmail") return smtpqel::cli::RunSendmail(args);
    if (!args.empty() && args[0] == "--sendmail")
      return smtpqel::cli::RunSendmail(std::vector<std::string>(args.begin() + 1, args.end()));
    return smtpqel::cli::Run(args);
  } catch (const std::exception& error) {
    // Nothing should get here; if it does, say so in one line all the same.
    return smtpqel::cli::Refuse(smtpqel::cli::ExitStatus::OtherFailure, std::string("internal error: ") + error.what());
  }
}
