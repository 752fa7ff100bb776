#include "cli/FailureReport.h"

#include <cstdint>
#include <string_view>
#include <utility>

#include "platform/Platform.h"

namespace smtpqel::cli {
namespace {

constexpr const char* kRefusedForNow = "the server refused for now; try again later";

// The two port mix-ups a failed session shows: a port that waits for a TLS
// ClientHello stays silent before the greeting, and a port that greets in
// plain text answers a ClientHello with bytes that are no TLS record.
constexpr const char* kWantsTlsFirst = "if this port expects TLS from the first byte, use --tls tls";
constexpr const char* kSpeaksPlainFirst = "this port speaks plain SMTP first: use --tls starttls";

// The ports where a plain greeting is the rule (RFC 5321 and RFC 6409), so a
// silent one is a slow server, not a mix-up.
bool IsPlainGreetingPort(std::uint16_t port) { return port == 25 || port == 587; }

std::string PortModeHint(const TFailure& failure) {
  if (failure.kind == TFailureKind::TimedOut && failure.connected && failure.step == "the greeting" &&
      failure.security == tsAuto && !failure.tlsFromFirstByte && !IsPlainGreetingPort(failure.port))
    return kWantsTlsFirst;
  if (failure.kind == TFailureKind::Tls && failure.tlsCause == platform::TlsFailure::NotTls && failure.tlsFromFirstByte)
    return kSpeaksPlainFirst;
  return {};
}

// Members as the component's words name them, and the options that set them here.
constexpr std::pair<std::string_view, std::string_view> kOptionNames[] = {
    {"set Security = \"starttls\"", "use --tls starttls"},
    {"(AccessToken)", "(--oauth2-token-file)"},
    {"OAuthClientSecret", "--oauth2-client-secret-file"},
    {"OAuthClientId", "--oauth2-client-id"},
    {"OAuthTenant", "--oauth2-tenant"},
    {"OAuthCertificate", "--oauth2-certificate"},
    {"OAuthServiceAccount", "--oauth2-service-account"},
    {"OAuthRefreshTokenFile", "--oauth2-refresh-token-file"},
    {"OAuthTokenUrl", "--oauth2-token-url"},
    {"OAuthScope", "--oauth2-scope"},
    {"(UserName)", "(--user)"},
    {"RequireTLS is set", "--require-tls is given"},
    {"DsnNotify", "--dsn-notify"},
    {"DsnReturn", "--dsn-return"},
    {"DsnEnvelopeId", "--dsn-envelope-id"},
};

ExitStatus StatusOf(const TFailure& failure) {
  switch (failure.kind) {
    case TFailureKind::LocalCheck:
      return ExitStatus::UsageError;
    case TFailureKind::HostUnknown:
    case TFailureKind::NameServerSilent:
    case TFailureKind::NameServerFailed:
    case TFailureKind::Unreachable:
    case TFailureKind::ConnectionLost:
      return ExitStatus::ConnectionFailed;
    case TFailureKind::Tls:
      return IsTrustRefusal(failure) ? ExitStatus::TrustRefused : ExitStatus::ConnectionFailed;
    case TFailureKind::TimedOut:
      return ExitStatus::TimedOut;
    case TFailureKind::Login:
      return ExitStatus::Rejected;
    case TFailureKind::Refused:
      // A 4xx reply is temporary (RFC 5321, 4.2.1): the same message may well
      // be taken later, so a script must be able to tell it from a refusal for good.
      return failure.temporary ? ExitStatus::RefusedForNow : ExitStatus::Rejected;
    case TFailureKind::Malformed:
      return failure.connected ? ExitStatus::OtherFailure : ExitStatus::ConnectionFailed;
    case TFailureKind::Unexpected:
      return ExitStatus::OtherFailure;
    case TFailureKind::BodyEncoding:
    case TFailureKind::LocalFile:
      return ExitStatus::LocalFileError;
    case TFailureKind::Canceled:
    case TFailureKind::Other:
    case TFailureKind::Internal:
      break;
  }
  return ExitStatus::OtherFailure;
}

}  // namespace

std::string WithOptionNames(std::string text) {
  for (const auto& [member, option] : kOptionNames) {
    for (std::size_t at = text.find(member); at != std::string::npos; at = text.find(member, at + option.size()))
      text.replace(at, member.size(), option);
  }
  return text;
}

bool IsReplyLine(const std::string& line) { return smtpqel::IsReplyLine(line); }

Failure DescribeFailure(const TFailure& failure, bool attachmentsUnencodable) {
  if (failure.kind == TFailureKind::Canceled && attachmentsUnencodable)
    return {ExitStatus::LocalFileError, "an attachment could not be encoded, so nothing was sent"};
  std::string line = WithOptionNames(FailureText(failure));
  switch (failure.kind) {
    case TFailureKind::LocalCheck:
      line = "cannot send this message: " + line;
      break;
    case TFailureKind::Refused:
      if (failure.temporary) line = kRefusedForNow + (": " + line);
      break;
    case TFailureKind::Unreachable:
      if (failure.socketCode == platform::kWsaEconnrefused) line += " (no mail server listening there?)";
      break;
    default:
      break;
  }
  const std::string hint = PortModeHint(failure);
  if (!hint.empty()) line += "; " + hint;
  const bool hostUnknown =
      failure.kind == TFailureKind::HostUnknown || failure.kind == TFailureKind::NameServerFailed;
  return {StatusOf(failure), line, hostUnknown, hint};
}

std::string LineWithoutHint(const Failure& failure) {
  if (failure.hint.empty()) return failure.line;
  return failure.line.substr(0, failure.line.size() - failure.hint.size() - 2);
}

Failure DescribeFailure(const std::exception& error, const SessionFacts& facts) {
  if (facts.failure) return DescribeFailure(*facts.failure, facts.attachmentsUnencodable);
  return DescribeFailure(ClassifyFailure(error, TFailureContext{}), facts.attachmentsUnencodable);
}

}  // namespace smtpqel::cli
