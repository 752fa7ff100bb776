#include "cli/DeliveryLog.h"

#include <cstdio>

#include "cli/SessionSettings.h"
#include "mailbase/AddressRoutines.h"
#include "message/MessageStamps.h"
#include "message/RecipientList.h"
#include "platform/PrivateOutput.h"
#include "smtp/Smtp.h"

namespace smtpqel::cli {
namespace {

std::string Field(std::string_view name, std::string_view value) {
  std::string clean;
  bool quote = value.empty();
  for (const char c : value) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 32 || u == 127) {
      clean += ' ';
      quote = true;
      continue;
    }
    if (c == ' ' || c == '=') quote = true;
    if (c == '"' || c == '\\') {
      clean += '\\';
      quote = true;
    }
    clean += c;
  }
  return " " + std::string(name) + "=" + (quote ? "\"" + clean + "\"" : clean);
}

// The addresses of comma-joined entries, without their names.
std::string AddressesOf(const std::string& entries) {
  std::string addresses;
  for (const std::string& entry : RecipientEntries(entries)) {
    std::string address, name;
    SplitAddress(entry, address, name);
    if (!addresses.empty()) addresses += ',';
    addresses += address;
  }
  return addresses;
}

}  // namespace

std::string DeliveryLogLine(std::string_view time, const DeliveryRecord& record) {
  std::string line(time);
  line += Field("account", record.account.empty() ? "-" : record.account);
  line += Field("from", record.sender);
  line += Field("to", AddressesOf(record.recipients));
  line += Field("size", std::to_string(record.size));
  line += Field("server", record.server);
  line += Field("tls", record.tls.empty() ? "none" : record.tls);
  line += Field("outcome", record.outcome);
  line += Field("reply", record.reply);
  line += Field("exit", std::to_string(record.exitStatus));
  if (!record.note.empty()) line += Field("note", record.note);
  return line;
}

std::optional<TLogFacility> SyslogFacility(std::string_view name) {
  if (name == "on" || name == "mail") return TLogFacility::Mail;
  if (name == "user") return TLogFacility::User;
  if (name == "daemon") return TLogFacility::Daemon;
  if (name.size() == 6 && name.substr(0, 5) == "local" && name[5] >= '0' && name[5] <= '7')
    return static_cast<TLogFacility>(static_cast<int>(TLogFacility::Local0) + (name[5] - '0'));
  return std::nullopt;
}

void TakeSessionFacts(const TSMTP& smtp, DeliveryRecord& record) {
  if (smtp.Port() != 0) {
    const std::string& server = smtp.Server();
    record.server = server.substr(0, server.find(':')) + ":" + std::to_string(smtp.Port());
  }
  const TStringList& log = smtp.Log();
  const auto& kinds = smtp.LogKinds();
  bool quitting = false;  // the reply to QUIT says nothing of the message
  for (std::size_t i = 0; i < kinds.size() && i < log.Count(); ++i) {
    const std::string_view text = log[i];
    if (kinds[i] == TLogKind::Command) quitting = text == "QUIT";
    if (kinds[i] == TLogKind::Reply && !quitting) record.reply = std::string(text);
    if (kinds[i] == TLogKind::Tls) {
      // "TLS: TLSv1.3, cipher, ...": the protocol is its first word.
      const std::size_t start = text.find(' ') + 1;
      record.tls = std::string(text.substr(start, text.find(',', start) - start));
    }
  }
}

void RecordDelivery(const SendRequest& request, const DeliveryRecord& record) {
  if (request.deliveryLog.empty() && request.syslog.empty()) return;
  const std::string line = DeliveryLogLine(CurrentIso8601Time(), record);
  if (!request.deliveryLog.empty()) {
    std::string why;
    std::FILE* file = OpenPrivateOutput(request.deliveryLog, TOutputMode::Append, why);
    const bool written = file && std::fprintf(file, "%s\n", line.c_str()) > 0;
    if (file && std::fclose(file) != 0 && why.empty()) why = "it could not be written";
    if (!written || !why.empty())
      PrintProblem("warning: the delivery log " + request.deliveryLog + " cannot be written: " +
                   (why.empty() ? std::string("it could not be written") : why));
  }
  if (const auto facility = SyslogFacility(request.syslog)) {
    std::string why;
    if (!WriteSystemLog(*facility, "smtpqel", line, record.exitStatus != 0 && record.outcome != "queued", why))
      PrintProblem("warning: nothing went to syslog: " + why);
  }
}

}  // namespace smtpqel::cli
