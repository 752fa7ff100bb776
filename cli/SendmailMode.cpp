// The sendmail-compatible mode: a message on standard input, recipients as
// arguments or (-t) from its fields, the server and the login from the
// configuration file, the outcome as a sysexits.h status.
#include <cstdint>
#include <exception>
#include <memory>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "cli/Aliases.h"
#include "cli/ConfigFile.h"
#include "cli/ConfigLoad.h"
#include "cli/DeliveryLog.h"
#include "cli/LocalFiles.h"
#include "cli/Modes.h"
#include "cli/Outbox.h"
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

// Prints line, as Refuse does, and hands it back for the delivery log.
std::string Refused(Sysexit status, const std::string& line) {
  Refuse(status, line);
  return line;
}

constexpr const char* kHeaderlessNote =
    "the input has no header block: all of it is the body, with From, To, Date and Message-ID added";

// Only the part of an argument before its first '=' is compared, so "--server=HOST" and a bare
// "--server" both match; without a '=', npos makes substr take the whole argument.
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

// Cuts at the last '@', because a quoted local part may hold one too: "a@b"@example.org gives
// example.org. An address without '@' gives an empty string.
std::string DomainOf(const std::string& address) {
  const auto at = address.rfind('@');
  return at == std::string::npos ? std::string() : address.substr(at + 1);
}

}  // namespace

int RunSendmail(const std::vector<std::string>& args) {
  const ParsedSendmailLine parsedLine = ParseSendmailCommandLine(args);
  if (const auto* usage = std::get_if<UsageError>(&parsedLine)) return Refuse(Sysexit::Usage, usage->message);
  const SendmailRequest& line = std::get<SendmailRequest>(parsedLine);

  const ConfigChoice choice = TakeConfigChoice(line.ownOptions);
  std::vector<std::string> fileArgs;
  try {
    fileArgs = LoadConfigArguments(choice);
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
  SendRequest request = std::get<SendRequest>(parsed);
  request.account = choice.account;
  AliasTable aliases;
  try {
    if (!request.aliasesFile.empty()) aliases = LoadAliases(request.aliasesFile);
  } catch (const ConfigProblem& problem) {
    return Refuse(Sysexit::Config, problem.what());
  }
  const bool outbox = !request.queueDir.empty();

  // A secret that cannot be read is the configuration's fault; the message
  // on standard input is read after the session files are checked.
  SessionPreamble preamble(request, true, {ToInt(Sysexit::Config), ToInt(Sysexit::NoInput)});
  // Only the header block is read here; the body follows while it is sent.
  // With an outbox all of it is read first: a message kept for later must be whole.
  std::optional<SendmailMessage> read;
  std::exception_ptr formatProblem;
  auto size = std::make_shared<std::uint64_t>(0);
  const auto readInput = [&] {
    UseBinaryStandardInput();
    TByteReader input = CountingReader(BodyStreamReader(std::cin, "standard input"), size);
    if (line.dotEndsInput) input = UntilDotLineReader(std::move(input));
    try {
      read = outbox ? ParseSendmailMessage(WholeInput(input)) : ReadSendmailMessage(std::move(input));
    } catch (const EMessageFormatError&) {
      formatProblem = std::current_exception();
    }
  };
  if (const std::optional<int> status = preamble.ReadLocal({}, readInput)) return *status;
  preamble.Warn();
  DeliveryRecord record;
  record.account = request.account;
  record.sender = request.fromAddress;
  record.server = request.server;
  const auto finish = [&](Sysexit status, const std::string& outcome, const std::string& reply) {
    record.outcome = outcome;
    record.exitStatus = ToInt(status);
    if (!reply.empty()) record.reply = reply;
    RecordDelivery(request, record);
    return ToInt(status);
  };
  try {
    if (formatProblem) std::rethrow_exception(formatProblem);
    TPreparedMessage& message = read->message;
    PreparedEnvelope envelope = TakeEnvelope(request, message);
    envelope.recipients = ApplyAliases(envelope.recipients, aliases);
    record.sender = envelope.from;
    record.recipients = envelope.recipients;
    // A script's "echo text | sendmail bob": the fields a submission server would add, To too.
    const std::string to = read->headerless ? ApplyAliases(request.to, aliases) : std::string();
    AddMissingFields(message, {envelope.from, line.fullName, CurrentRfc5322Date(), NewMessageId(DomainOf(envelope.from)), to});
    if (read->headerless) {
      record.note = kHeaderlessNote;
      if (request.verbose) PrintProblem(kHeaderlessNote);
    }
    const std::string kept = outbox ? MessageText(message) : std::string();
    TSMTP smtp;
    preamble.Apply(smtp);
    const Failure outcome = DeliverPrepared(smtp, request, envelope, std::move(message));
    record.size = *size;
    TakeSessionFacts(smtp, record);
    const Sysexit status = SendmailStatus(outcome);
    if (status == Sysexit::Ok) return finish(status, "sent", {});
    if (outbox && status == Sysexit::TempFail) {
      try {
        const QueuedMessage queued = QueueMessage(request.queueDir, kept, {envelope.from, envelope.recipients, choice.account});
        PrintProblem("warning: not sent now, queued as " + queued.messagePath + " for smtpqel --flush: " + outcome.line);
        record.note += std::string(record.note.empty() ? "" : "; ") + "queued as " + queued.id;
        return finish(Sysexit::Ok, "queued", outcome.line);
      } catch (const OutboxProblem& problem) {
        PrintProblem(outcome.line);
        PrintProblem("not queued either: " + std::string(problem.what()));
        return finish(status, "failed", outcome.line + "; not queued: " + problem.what());
      }
    }
    PrintProblem(outcome.line);
    return finish(status, "failed", outcome.line);
  } catch (const EMessageFormatError& problem) {
    record.size = *size;
    return finish(Sysexit::DataError, "refused", Refused(Sysexit::DataError, "cannot send the message on standard input: " + problem.Message()));
  } catch (const LocalFileProblem& problem) {
    // Met in the body, after the preamble: the status the preamble gives it.
    record.size = *size;
    return finish(Sysexit::NoInput, "refused", Refused(Sysexit::NoInput, problem.what()));
  }
}

}  // namespace smtpqel::cli
