// The sendmail-compatible mode: a message on standard input, recipients as
// arguments or (-t) from its fields, the server and the login from the
// configuration file, the outcome as a sysexits.h status.
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "cli/ConfigFile.h"
#include "cli/ConfigLoad.h"
#include "cli/LocalFiles.h"
#include "cli/Modes.h"
#include "cli/PreparedDelivery.h"
#include "cli/SendmailCommandLine.h"
#include "cli/SendmailInput.h"
#include "cli/SendmailStatus.h"
#include "cli/SessionPreamble.h"
#include "cli/SessionSettings.h"
#include "cli/Terminal.h"
#include "message/MessageStamps.h"

namespace smtpqel::cli {
namespace {

int Refuse(Sysexit status, const std::string& line) {
  PrintProblem(line);
  return ToInt(status);
}

bool GivesOption(const std::vector<std::string>& args, std::string_view option) {
  for (const std::string& arg : args)
    if (arg.substr(0, arg.find('=')) == option) return true;
  return false;
}

// The long options that the sendmail command line stands for.
std::vector<std::string> LongOptions(const SendmailRequest& request) {
  std::vector<std::string> args = {"--send=-"};
  if (!request.sender.empty()) args.push_back("--from=" + request.sender);
  if (request.recipientsFromHeaders) args.push_back("-t");
  if (request.verbose) args.push_back("--verbose");
  if (!request.dsnNotify.empty()) args.push_back("--dsn-notify=" + request.dsnNotify);
  if (!request.dsnReturn.empty()) args.push_back("--dsn-return=" + request.dsnReturn);
  if (!request.envelopeId.empty()) args.push_back("--dsn-envelope-id=" + request.envelopeId);
  for (const std::string& recipient : request.recipients) args.push_back("--to=" + recipient);
  return args;
}

std::string DomainOf(const std::string& address) {
  const auto at = address.rfind('@');
  return at == std::string::npos ? std::string() : address.substr(at + 1);
}

}  // namespace

int RunSendmail(const std::vector<std::string>& args) {
  const ParsedSendmailLine parsedLine = ParseSendmailCommandLine(args);
  if (const auto* usage = std::get_if<UsageError>(&parsedLine)) return Refuse(Sysexit::Usage, usage->message);
  const SendmailRequest& line = std::get<SendmailRequest>(parsedLine);

  std::vector<std::string> fileArgs;
  try {
    fileArgs = LoadConfigArguments(TakeConfigChoice(line.ownOptions));
  } catch (const ConfigProblem& problem) {
    return Refuse(Sysexit::Config, problem.what());
  }
  const std::vector<std::string> merged = MergeArguments(fileArgs, LongOptions(line));
  if (!GivesOption(merged, "--server"))
    return Refuse(Sysexit::Config, "no server: set 'server = HOST' in ~/.config/smtpqel/config or /etc/smtpqel.conf (or in the file SMTPQEL_CONFIG names)");
  if (!GivesOption(merged, "--from"))
    return Refuse(Sysexit::Usage, "no sender: give -f ADDRESS or set 'from = ADDRESS' in the configuration file");
  const ParsedCommandLine parsed = ParseCommandLine(merged);
  if (const auto* usage = std::get_if<UsageError>(&parsed)) return Refuse(Sysexit::Usage, usage->message);
  const SendRequest& request = std::get<SendRequest>(parsed);

  // A secret that cannot be read is the configuration's fault; the message
  // on standard input is read after the session files are checked.
  SessionPreamble preamble(request, true, {ToInt(Sysexit::Config), ToInt(Sysexit::NoInput)});
  // Only the header block is read here; the body follows while it is sent.
  std::optional<TPreparedMessage> message;
  std::exception_ptr formatProblem;
  const auto readInput = [&] {
    UseBinaryStandardInput();
    TByteReader input = BodyStreamReader(std::cin, "standard input");
    if (line.dotEndsInput) input = UntilDotLineReader(std::move(input));
    try {
      message = ReadPreparedMessage(std::move(input));
    } catch (const EMessageFormatError&) {
      formatProblem = std::current_exception();
    }
  };
  if (const std::optional<int> status = preamble.ReadLocal({}, readInput)) return *status;
  preamble.Warn();
  try {
    if (formatProblem) std::rethrow_exception(formatProblem);
    const PreparedEnvelope envelope = TakeEnvelope(request, *message);
    AddMissingFields(*message, {envelope.from, line.fullName, CurrentRfc5322Date(), NewMessageId(DomainOf(envelope.from))});
    TSMTP smtp;
    preamble.Apply(smtp);
    const Failure outcome = DeliverPrepared(smtp, request, envelope, std::move(*message));
    if (outcome.status != ExitStatus::Success) PrintProblem(outcome.line);
    return ToInt(SendmailStatus(outcome));
  } catch (const EMessageFormatError& problem) {
    return Refuse(Sysexit::DataError, "cannot send the message on standard input: " + problem.Message());
  } catch (const LocalFileProblem& problem) {
    // Met in the body, after the preamble: the status the preamble gives it.
    return Refuse(Sysexit::NoInput, problem.what());
  }
}

}  // namespace smtpqel::cli
