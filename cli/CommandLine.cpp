/*
 * Turns the argument list into a SendRequest, a call for help or the version, or a UsageError.
 * ParseCommandLine looks for --help and --version first; then Parse walks the arguments from left
 * to right, where FindRule looks each option up in two static tables and the rule's apply checks
 * the value and stores it in the request. Once all are read, CheckComplete judges the options
 * together, with separate paths for the outbox, the sign-in and the probe. A refusal is a thrown
 * Refusal, however deep, so the first problem found is the one reported.
 */
#include "cli/CommandLine.h"

#include <algorithm>
#include <charconv>
#include <functional>
#include <set>
#include <string_view>

#include "cli/DeliveryLog.h"
#include "mailbase/MailErrors.h"
#include "mailbase/ServerAddress.h"
#include "message/OwnHeaders.h"
#include "message/RecipientList.h"
#include "smtp/CertificateFingerprint.h"
#include "smtp/DeliveryOptions.h"
#include "smtp/HeloName.h"

namespace smtpqel::cli {
namespace {

// Thrown inside the parser only; ParseCommandLine turns it into UsageError.
struct Refusal {
  // Reaches the user unchanged as the text of the UsageError, so it has to make sense alone.
  // ParseCommandLine has the one catch for it: a check called from elsewhere would let it escape.
  std::string message;
};

// Changes A to Z alone, by adding 32 ('T' is 84, 't' is 116), whatever the locale; the bytes of
// other letters in UTF-8 pass through. The results are matched against lower-case words, so "--tls
// STARTTLS" works like "--tls starttls".
std::string ToLower(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return lower;
}

// A whole decimal number in [low, high], or none.
std::optional<int> WholeNumber(std::string_view text, int low, int high) {
  int value = 0;
  // from_chars takes no leading blank or plus sign and stops at the first character that does not
  // belong to the number, so end must be the end of text: "25x" stops after "25" and is refused. A
  // number too large for int sets error and leaves value at 0, which is why the range test alone
  // would not do.
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < low || value > high)
    return std::nullopt;
  return value;
}

// Joins repeated options into one list: "a@x" and then "b@x,c@x" give "a@x,b@x,c@x". An empty
// value adds nothing, not even a comma, so the list never starts with a separator of ours.
void AppendEntries(std::string& list, const std::string& entries) {
  if (entries.empty()) return;
  if (!list.empty()) list += ',';
  list += entries;
}

// Header values and envelope addresses are sent as one line each: a line
// break inside one would start a new header or a new command.
void RequireOneLine(std::string_view option, const std::string& value) {
  // The length 3 is spelled out because the third character is a NUL: without it the view would
  // end before the NUL, and a value holding one would pass.
  if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
    throw Refusal{std::string(option) + " must be a single line"};
}

// The component reads "name|address": a bar of our own would move the split.
void RequireNoBar(std::string_view option, const std::string& value) {
  if (value.find('|') != std::string::npos) throw Refusal{std::string(option) + " cannot hold '|'"};
}

// --from is the envelope sender and the From: address: one address with a
// local part and a domain, nothing around it. Text such as "not an address"
// would otherwise fail only at the server, as a puzzling reply to HELO.
void CheckSender(const std::string& address) {
  // The last '@' needs text on both sides: "@example.com" gives at == 0, and "ann@" gives at + 1
  // == size. Line breaks and bars are not looked for, since CheckComplete runs RequireOneLine and
  // RequireNoBar on the address before this.
  const auto at = address.rfind('@');
  const bool oneAddress = address.find_first_of(" \t<>,;") == std::string::npos;
  if (!oneAddress || at == std::string::npos || at == 0 || at + 1 == address.size())
    throw Refusal{"--from must be one address with a domain, such as ann@example.com"};
}

// A display name inside a list cannot hold a comma or a semicolon: they
// separate entries, so "Smith, Ann|ann@x" is the entries "Smith" and
// "Ann|ann@x". An entry with neither a bar nor an "@" is such a piece of a
// name: refused here rather than sent as a recipient address.
void RequireWholeEntries(std::string_view option, const std::string& list) {
  for (const std::string& entry : RecipientEntries(list)) {
    if (entry.find_first_of("|@") == std::string::npos)
      throw Refusal{std::string(option) + " entry '" + entry + "' is not an address (a display name cannot hold ',' or ';')"};
  }
}

// One entry of --server: HOST, HOST:PORT, an IPv6 address as [ADDRESS] or
// [ADDRESS]:PORT. A bare IPv6 address is refused on the command line, where
// its last group and a port cannot be told apart at a glance; in brackets it
// is taken.
void CheckServerEntry(const std::string& server) {
  if (server.find_first_of(" \t\r\n") != std::string::npos) throw Refusal{"--server cannot hold blanks"};
  // front() needs a non-empty entry. For "[::1]:25" close is 4, the address is the three
  // characters from position 1, and the port starts at close + 2 = 6.
  if (server.front() == '[') {
    const auto close = server.find(']');
    if (close == std::string::npos || !IsIPv6Address(server.substr(1, close - 1)))
      throw Refusal{"--server takes [IPV6-ADDRESS] or [IPV6-ADDRESS]:PORT in brackets"};
    if (close + 1 == server.size()) return;
    // "[::1]:" leaves an empty port, which WholeNumber refuses, and "[::1]25" fails on the missing
    // colon.
    if (server[close + 1] != ':' || !WholeNumber(std::string_view(server).substr(close + 2), 1, 65535))
      throw Refusal{"--server port must be a number from 1 to 65535"};
    return;
  }
  // A bare IPv6 address is the host on the default port; with a port it
  // needs brackets, since its colons would hide the port's.
  if (IsIPv6Address(server)) return;
  const auto colon = server.find(':');
  if (colon == std::string::npos) return;
  // IPv6 addresses have returned by now, so a second colon fits no form: "host:25:26" ends here.
  // With a single colon, all that follows it must be the port.
  if (server.find(':', colon + 1) != std::string::npos)
    throw Refusal{"--server takes HOST, HOST:PORT or [IPV6-ADDRESS]:PORT"};
  if (colon == 0) throw Refusal{"--server needs a host name before ':'"};
  if (!WholeNumber(std::string_view(server).substr(colon + 1), 1, 65535))
    throw Refusal{"--server port must be a number from 1 to 65535"};
}

// --server, given once or more, each a server or a list of them ("a;b").
void CheckServer(const std::string& servers) {
  // The --server rule has already joined repeated options with "; ", so one split covers both ways
  // of giving several servers. One bad entry refuses the whole command line, even if the others
  // are well formed.
  const std::vector<std::string> entries = SplitServerList(servers);
  if (entries.empty()) throw Refusal{"--server needs a host name or address"};
  for (const std::string& entry : entries) CheckServerEntry(entry);
}

// Case does not matter, so "UTF-8" and "utf-8" are the same. There is no word for
// CharSetChoice::Automatic: "--charset auto" is refused.
CharSetChoice CharSetByName(const std::string& name) {
  const std::string lower = ToLower(name);
  if (lower == "us-ascii") return CharSetChoice::UsAscii;
  if (lower == "iso-8859-1") return CharSetChoice::Iso8859_1;
  if (lower == "utf-8") return CharSetChoice::Utf8;
  throw Refusal{"--charset must be us-ascii, iso-8859-1 or utf-8"};
}

// The later checks for options that need TLS compare with tsNone alone, so tsAuto passes them just
// as the two TLS modes do.
TSecurity SecurityByName(const std::string& name) {
  const std::string lower = ToLower(name);
  if (lower == "auto") return tsAuto;
  if (lower == "none") return tsNone;
  if (lower == "starttls") return tsStartTLS;
  if (lower == "tls") return tsImplicitTLS;
  throw Refusal{"--tls must be auto, none, starttls or tls"};
}

// All three password options pass this text to SetSecretOrigin, so the refusal reads the same
// whichever of them comes second.
const char kOnePasswordSource[] = "give only one of --password-file, --password-env and --password-command";
const char kOneTokenSource[] = "give only one of --oauth2-token-file and --oauth2-token-command";
const char kOneClientSecretSource[] =
    "give only one of --oauth2-client-secret-file and --oauth2-client-secret-command";

// The options that set a plain value of the OAuth settings, and what each needs.
struct OAuthValueOption {
  std::string_view name;
  // Tells which string of OAuthRequest the option fills. OAuthValueRules applies it to the
  // request's oauth member, so one lambda body serves the whole table.
  std::string OAuthRequest::*field;
  // Ends the sentence "OPTION needs ..." for an empty value, as in "--oauth2-scope needs a scope".
  std::string_view needs;
};
constexpr OAuthValueOption kOAuthValueOptions[] = {
    {"--oauth2-tenant", &OAuthRequest::tenant, "a tenant ID or domain"},
    {"--oauth2-client-id", &OAuthRequest::clientId, "the application (client) ID"},
    {"--oauth2-certificate", &OAuthRequest::certificate, "a file name"},
    {"--oauth2-service-account", &OAuthRequest::serviceAccount, "a file name"},
    {"--oauth2-refresh-token-file", &OAuthRequest::refreshTokenFile, "a file name"},
    {"--oauth2-token-url", &OAuthRequest::tokenUrl, "an https:// address"},
    {"--oauth2-scope", &OAuthRequest::scope, "a scope"},
    {"--oauth2-device-url", &OAuthRequest::deviceUrl, "an https:// address"},
    {"--oauth2-auth-url", &OAuthRequest::authUrl, "an https:// address"},
};

// Sets a secret's source, refusing an empty name and a second source.
void SetSecretOrigin(SecretOrigin& origin, SecretSource source, std::string_view option, const std::string& where,
                     std::string_view needs, std::string_view onlyOne) {
  // Options of one group share an origin: after "--password-file p" its source is File, so
  // "--password-env V" is refused by the next line. The same option given twice does not get this
  // far, because Parse refuses it first. Testing for an empty name before storing means that an
  // origin set here has a name with it.
  if (where.empty()) throw Refusal{std::string(option) + " needs " + std::string(needs)};
  if (origin.source != SecretSource::None) throw Refusal{std::string(onlyOne)};
  origin = SecretOrigin{source, where};
}

// "Name: value" (blanks after the colon dropped), by the component's rules.
std::pair<std::string, std::string> HeaderOption(const std::string& text) {
  // The first colon splits the text, so a value may hold more of them: "X-Note: a: b" gives the
  // name "X-Note" and the value "a: b".
  const auto colon = text.find(':');
  if (colon == std::string::npos) throw Refusal{"--header takes \"Name: value\", and '" + text + "' has no ':'"};
  std::string name = text.substr(0, colon);
  // "X-Note:" and "X-Note:  " both find nothing here and give an empty value, which goes on to
  // CheckOwnHeader like the others.
  const auto start = text.find_first_not_of(" \t", colon + 1);
  std::string value = start == std::string::npos ? std::string() : text.substr(start);
  try {
    // The component's own rules decide, so the command line does not keep a second copy of them.
    // The EMailError has to become a Refusal here, since ParseCommandLine would not catch it.
    CheckOwnHeader(name, value);
  } catch (const EMailError& refusal) {
    throw Refusal{"--header: " + refusal.Message()};
  }
  return {std::move(name), std::move(value)};
}

#ifdef _WIN32
const char kCredentialAlone[] =
    "--credential gives the user name and the password: it does not go with --user, a password or a token";
#else
// Used as the rule's refusal: --credential stays a known option on this system and gets this
// explanation instead of "unknown option".
const char kNoCredentialOption[] =
    "--credential reads the Windows Credential Manager, which this system does not have; use --user with "
    "--password-file, --password-env or --password-command";
#endif

// Used as a rule's refusal, so Parse stops at the option's name. With "--password=abc" the part
// after the equals sign is neither stored nor repeated in the message.
const char kNoPasswordOption[] =
    "--password is not accepted: the process list would show it to every user; use --password-file, "
    "--password-env or --password-command";

// What one option does with its value (empty for a flag).
struct OptionRule {
  // Parse keeps this view in its set of given options, so it must point at text that outlives the
  // parsing; both tables use string literals.
  std::string_view name;
  // Used by both passes over the arguments: Parse reads the value, and the first loop of
  // ParseCommandLine skips it. That keeps the two in agreement on which arguments are options.
  bool takesValue;
  // When false, Parse refuses a second use. An option marked true has to add to the request
  // instead of assigning, or the earlier value would be lost.
  bool repeatable;
  // Runs as soon as the option is read, so it can see what stands to its left but not what
  // follows. A check that depends on other options belongs in CheckComplete, unless it holds in
  // either order, as SetSecretOrigin's does. It reports a bad value by throwing Refusal.
  std::function<void(SendRequest&, const std::string&)> apply;
  // Set for an option that is refused before its value is even read.
  std::string_view refusal = {};
};

// Built at the first call and not changed afterwards, so the pointers that FindRule hands out stay
// valid.
const std::vector<OptionRule>& Rules() {
  static const std::vector<OptionRule> rules = {
      // Repeated: the servers to try in turn.
      {"--server", true, true,
       [](SendRequest& r, const std::string& v) {
         // "a" and then "b:25" give "a; b:25", the list form that CheckServer splits again. An
         // empty value adds no separator.
         r.server += (r.server.empty() || v.empty() ? "" : "; ") + v;
       }},
      {"--from", true, false, [](SendRequest& r, const std::string& v) { r.fromAddress = v; }},
      {"--from-name", true, false, [](SendRequest& r, const std::string& v) { r.fromName = v; }},
      {"--to", true, true, [](SendRequest& r, const std::string& v) { AppendEntries(r.to, v); }},
      {"--cc", true, true, [](SendRequest& r, const std::string& v) { AppendEntries(r.cc, v); }},
      {"--bcc", true, true, [](SendRequest& r, const std::string& v) { AppendEntries(r.bcc, v); }},
      {"--subject", true, false, [](SendRequest& r, const std::string& v) { r.subject = v; }},
      {"--body", true, false,
       [](SendRequest& r, const std::string& v) {
         // --body and --body-file write the same bodySource, so the later one would win silently;
         // CheckComplete refuses the pair by looking both names up in given.
         r.bodySource = BodySource::Text;
         r.bodyText = v;
       }},
      {"--body-file", true, false,
       [](SendRequest& r, const std::string& v) {
         if (v.empty()) throw Refusal{"--body-file needs a file name (or - for standard input)"};
         // bodyFile receives "-" as well, so bodySource is what tells standard input from a named
         // file.
         r.bodySource = v == "-" ? BodySource::StandardInput : BodySource::File;
         r.bodyFile = v;
       }},
      {"--attach", true, true,
       [](SendRequest& r, const std::string& v) {
         if (v.empty()) throw Refusal{"--attach needs a file name"};
         r.attachments.push_back(v);
       }},
      {"--html", true, false,
       [](SendRequest& r, const std::string& v) {
         if (v.empty()) throw Refusal{"--html needs a file name"};
         r.htmlFile = v;
       }},
      {"--inline", true, true,
       [](SendRequest& r, const std::string& v) {
         if (v.empty()) throw Refusal{"--inline needs a file name"};
         r.inlineImages.push_back(v);
       }},
      {"--reply-to", true, true, [](SendRequest& r, const std::string& v) { AppendEntries(r.replyTo, v); }},
      {"--header", true, true, [](SendRequest& r, const std::string& v) { r.headers.push_back(HeaderOption(v)); }},
      {"--save", true, false,
       [](SendRequest& r, const std::string& v) {
         if (v.empty()) throw Refusal{"--save needs a file name"};
         r.saveFile = v;
       }},
      {"--uuencode", false, false, [](SendRequest& r, const std::string&) { r.uuencode = true; }},
      {"--charset", true, false, [](SendRequest& r, const std::string& v) { r.charSet = CharSetByName(v); }},
      {"--priority", true, false,
       [](SendRequest& r, const std::string& v) {
         auto n = WholeNumber(v, 1, 5);
         if (!n) throw Refusal{"--priority must be a whole number from 1 to 5"};
         r.priority = *n;
       }},
      {"--urgent", false, false, [](SendRequest& r, const std::string&) { r.urgent = true; }},
      {"--return-receipt", false, false, [](SendRequest& r, const std::string&) { r.returnReceipt = true; }},
      {"--allow-refused", false, false, [](SendRequest& r, const std::string&) { r.allowRefused = true; }},
      {"--dsn-notify", true, false,
       [](SendRequest& r, const std::string& v) {
         if (v.empty() || !ValidDsnNotify(v))
           throw Refusal{"--dsn-notify must be never, or any of success, failure and delay joined by commas"};
         r.dsnNotify = v;
       }},
      {"--dsn-return", true, false,
       [](SendRequest& r, const std::string& v) {
         if (v.empty() || !ValidDsnReturn(v)) throw Refusal{"--dsn-return must be full or headers"};
         r.dsnReturn = v;
       }},
      {"--dsn-envelope-id", true, false,
       [](SendRequest& r, const std::string& v) {
         if (v.empty() || v.size() > TDeliveryOptions::kMaxEnvelopeIdBytes)
           throw Refusal{"--dsn-envelope-id needs an identifier of 1 to " +
                         std::to_string(TDeliveryOptions::kMaxEnvelopeIdBytes) + " characters"};
         r.dsnEnvelopeId = v;
       }},
      {"--require-tls", false, false, [](SendRequest& r, const std::string&) { r.requireTls = true; }},
      {"--timeout", true, false,
       [](SendRequest& r, const std::string& v) {
         // timeoutSeconds is optional, and the test below asks whether it holds a number, not
         // whether the number is zero: "--timeout 0" is accepted, while "--timeout 5s" leaves it
         // empty and is refused.
         r.timeoutSeconds = WholeNumber(v, 0, kMaxTimeoutSeconds);
         if (!r.timeoutSeconds)
           throw Refusal{"--timeout must be a whole number of seconds from 0 to " + std::to_string(kMaxTimeoutSeconds)};
       }},
      {"--tls", true, false, [](SendRequest& r, const std::string& v) { r.security = SecurityByName(v); }},
      {"--cacert", true, false,
       [](SendRequest& r, const std::string& v) {
         if (v.empty()) throw Refusal{"--cacert needs a file name"};
         r.caFile = v;
       }},
      {"--client-cert", true, false,
       [](SendRequest& r, const std::string& v) {
         if (v.empty()) throw Refusal{"--client-cert needs a file name"};
         r.clientCertificate = v;
       }},
      {"--insecure", false, false, [](SendRequest& r, const std::string&) { r.insecure = true; }},
      {"--tls-fingerprint", true, false,
       [](SendRequest& r, const std::string& v) {
         // Parsing serves here as a test of the form; the request keeps the text as it was typed,
         // not the parsed result.
         if (!ParseCertificateFingerprint(v)) throw Refusal{std::string("--tls-fingerprint must be ") + kFingerprintForm};
         r.tlsFingerprint = v;
       }},
      {"--helo", true, false,
       [](SendRequest& r, const std::string& v) {
         // HeloNameProblem answers with the reason as text, and an empty answer means the name is
         // accepted.
         if (const std::string problem = HeloNameProblem(v); !problem.empty()) throw Refusal{"--helo: " + problem};
         r.heloName = v;
       }},
      {"--log", true, false,
       [](SendRequest& r, const std::string& v) {
         if (v.empty()) throw Refusal{"--log needs a file name"};
         r.logFile = v;
       }},
      {"--verbose", false, false, [](SendRequest& r, const std::string&) { r.verbose = true; }},
      {"--user", true, false,
       [](SendRequest& r, const std::string& v) {
         // An empty name has to be refused here, because CheckComplete and CheckOAuth read an
         // empty userName as "no --user given".
         if (v.empty()) throw Refusal{"--user needs a name"};
         r.userName = v;
       }},
#ifdef _WIN32
      {"--credential", true, false,
       [](SendRequest& r, const std::string& v) {
         if (v.empty()) throw Refusal{"--credential needs the name of a generic credential"};
         r.credentialName = v;
       }},
#else
      {"--credential", true, false, [](SendRequest&, const std::string&) {}, kNoCredentialOption},
#endif
      {"--password-file", true, false,
       [](SendRequest& r, const std::string& v) {
         SetSecretOrigin(r.password, SecretSource::File, "--password-file", v, "a file name", kOnePasswordSource);
       }},
      {"--password-env", true, false,
       [](SendRequest& r, const std::string& v) {
         SetSecretOrigin(r.password, SecretSource::Environment, "--password-env", v, "a variable name", kOnePasswordSource);
       }},
      {"--password-command", true, false,
       [](SendRequest& r, const std::string& v) {
         SetSecretOrigin(r.password, SecretSource::Command, "--password-command", v, "a command", kOnePasswordSource);
       }},
      {"--oauth2-token-file", true, false,
       [](SendRequest& r, const std::string& v) {
         SetSecretOrigin(r.accessToken, SecretSource::File, "--oauth2-token-file", v, "a file name", kOneTokenSource);
       }},
      {"--oauth2-token-command", true, false,
       [](SendRequest& r, const std::string& v) {
         SetSecretOrigin(r.accessToken, SecretSource::Command, "--oauth2-token-command", v, "a command", kOneTokenSource);
       }},
      {"--oauth2-provider", true, false,
       [](SendRequest& r, const std::string& v) {
         const std::string lower = ToLower(v);
         if (lower != "microsoft" && lower != "google") throw Refusal{"--oauth2-provider must be microsoft or google"};
         // Stored in lower case because CheckLogin compares it exactly: "Google" kept as typed
         // would miss the rules for google.
         r.oauth.provider = lower;
       }},
      {"--oauth2-login", false, false, [](SendRequest& r, const std::string&) { r.oauth.login = true; }},
      {"--oauth2-client-secret-file", true, false,
       [](SendRequest& r, const std::string& v) {
         SetSecretOrigin(r.oauth.clientSecret, SecretSource::File, "--oauth2-client-secret-file", v, "a file name",
                         kOneClientSecretSource);
       }},
      {"--oauth2-client-secret-command", true, false,
       [](SendRequest& r, const std::string& v) {
         SetSecretOrigin(r.oauth.clientSecret, SecretSource::Command, "--oauth2-client-secret-command", v, "a command",
                         kOneClientSecretSource);
       }},
      {"--allow-plaintext-login", false, false,
       [](SendRequest& r, const std::string&) { r.allowPlainTextLogin = true; }},
      {"--password", false, false, [](SendRequest&, const std::string&) {}, kNoPasswordOption},
      {"--send", true, true,
       [](SendRequest& r, const std::string& v) {
         if (v.empty()) throw Refusal{"--send needs a file name (or - for standard input)"};
         // Files keep the order in which they were given. "-" goes into the list like a name, and
         // CheckModes sees to it that it appears once at most.
         r.preparedFiles.push_back(v);
       }},
      {"-t", false, false, [](SendRequest& r, const std::string&) { r.recipientsFromHeaders = true; }},
      {"--probe", false, false, [](SendRequest& r, const std::string&) { r.probe = true; }},
      {"--delivery-log", true, false,
       [](SendRequest& r, const std::string& v) {
         if (v.empty()) throw Refusal{"--delivery-log needs a file name"};
         r.deliveryLog = v;
       }},
      {"--syslog", true, false,
       [](SendRequest& r, const std::string& v) {
         if (!SyslogFacility(v)) throw Refusal{"--syslog takes on, or a facility: mail, user, daemon or local0 to local7"};
         r.syslog = v;
       }},
      {"--aliases", true, false,
       [](SendRequest& r, const std::string& v) {
         if (v.empty()) throw Refusal{"--aliases needs a file name"};
         r.aliasesFile = v;
       }},
      {"--queue", true, false,
       [](SendRequest& r, const std::string& v) {
         if (v.empty()) throw Refusal{"--queue needs a folder"};
         r.queueDir = v;
       }},
      {"--flush", false, false, [](SendRequest& r, const std::string&) { r.flush = true; }},
      {"--queue-list", false, false, [](SendRequest& r, const std::string&) { r.queueList = true; }},
  };
  return rules;
}

const std::vector<OptionRule>& OAuthValueRules() {
  // Made once, at the first call. The vector is complete before it is returned and does not grow
  // later, so pointers to its rules stay valid, as with Rules.
  static const std::vector<OptionRule> rules = [] {
    std::vector<OptionRule> made;
    for (const OAuthValueOption& option : kOAuthValueOptions) {
      // The lambda holds its own copy of the row, so it does not depend on the loop's variable
      // after the loop has ended.
      made.push_back({option.name, true, false, [option](SendRequest& r, const std::string& v) {
                        if (v.empty()) throw Refusal{std::string(option.name) + " needs " + std::string(option.needs)};
                        // option.field binds before the .* operator, so the row for
                        // "--oauth2-scope" sets r.oauth.scope.
                        r.oauth.*option.field = v;
                      }});
    }
    return made;
  }();
  return rules;
}

const OptionRule* FindRule(std::string_view name) {
  // The short form is replaced before the search, so the rule's name is the long one: "-v
  // --verbose" counts as one option given twice and is refused.
  if (name == "-v") name = "--verbose";
  for (const auto& rule : Rules())
    if (rule.name == name) return &rule;
  for (const auto& rule : OAuthValueRules())
    if (rule.name == name) return &rule;
  return nullptr;
}

// The OAuth settings go together: a provider or a token URL to use them, a
// user (the mailbox) to log in as, and no other login secret beside them.
void CheckOAuth(const SendRequest& request, const std::set<std::string_view>& given) {
  const OAuthRequest& o = request.oauth;
  // Holds the name of one given OAuth setting, to quote in the refusal. "--oauth2-token-file" and
  // "--oauth2-token-command" supply a ready access token and are not such settings, so their
  // common 15-character prefix is left out; "--oauth2-token-url" shares that prefix and is put
  // back after the loop. The set is sorted and the loop overwrites, so otherwise the last match in
  // that order stays.
  std::string first;
  for (const std::string_view name : given)
    if (name.substr(0, 9) == "--oauth2-" && name.substr(0, 15) != "--oauth2-token-") first = std::string(name);
  if (given.count("--oauth2-token-url")) first = "--oauth2-token-url";
  if (first.empty()) return;
  if (!o.Active()) throw Refusal{first + " needs --oauth2-provider or --oauth2-token-url"};
  // A probe may leave the mailbox out, since CheckModes lets it give --user with these settings
  // but does not ask for it.
  if (request.userName.empty() && !request.probe)
    throw Refusal{"the --oauth2- settings need --user NAME: the mailbox to log in as"};
  if (request.password.source != SecretSource::None || request.accessToken.source != SecretSource::None)
    throw Refusal{"give a password, an access token or the --oauth2- settings, only one of them"};
  if (!o.tokenUrl.empty() && o.tokenUrl.rfind("https://", 0) != 0)
    throw Refusal{"--oauth2-token-url must be an https:// address"};
}

// The options that shape the message itself: a prepared message or a probe has
// none of them.
constexpr std::string_view kMessageOptions[] = {"--subject", "--body", "--body-file", "--attach", "--uuencode",
                                                "--charset", "--priority", "--urgent", "--return-receipt", "--from-name"};

// The checks of the modes that do not build a message.
void CheckModes(const SendRequest& request, const std::set<std::string_view>& given) {
  const bool prepared = !request.preparedFiles.empty();
  if (request.probe && prepared) throw Refusal{"give --probe or --send, not both"};
  if (request.recipientsFromHeaders && !prepared) throw Refusal{"-t needs --send FILE (it reads the message's headers)"};
  // Both modes together were refused above and neither returns here, so below this line exactly
  // one is on. That is why request.probe alone can choose the wording of the refusal.
  if (!request.probe && !prepared) return;
  // Asks given and not the request's fields, so that an option with an empty value, such as
  // "--subject=", is refused too.
  for (const std::string_view option : kMessageOptions)
    if (given.count(option))
      throw Refusal{std::string(option) + (request.probe ? " does not go with --probe" : " does not go with --send: the message is sent as it stands")};
  // Standard input can be read to its end once; a second "-" would find nothing left to send.
  if (std::count(request.preparedFiles.begin(), request.preparedFiles.end(), "-") > 1)
    throw Refusal{"--send - (standard input) can be given only once"};
  if (request.probe) {
    for (const std::string_view option : {"--from", "--to", "--cc", "--bcc", "--user"})
      // With the OAuth settings --user names the mailbox the probed token is for.
      if (given.count(option) && !(option == "--user" && request.oauth.Active()))
        throw Refusal{std::string(option) + " does not go with --probe: it sends no mail and logs in to nothing"};
  }
}

// The outbox's modes send or show messages already made: they need the
// folder and nothing of a message.
void CheckOutboxModes(const SendRequest& request, const std::set<std::string_view>& given) {
  if (request.flush && request.queueList) throw Refusal{"give --flush or --queue-list, not both"};
  // CheckComplete calls this with at least one of the two set, and the line above refuses both, so
  // mode names the option the user gave.
  const std::string_view mode = request.flush ? "--flush" : "--queue-list";
  if (request.queueDir.empty())
    throw Refusal{std::string(mode) + " needs the outbox: set 'queue = FOLDER' in the configuration file or give --queue"};
  if (request.probe || !request.preparedFiles.empty()) throw Refusal{std::string(mode) + " does not go with --probe or --send"};
  for (const std::string_view option : {"--to", "--cc", "--bcc", "--subject", "--body", "--body-file", "--attach"})
    if (given.count(option)) throw Refusal{std::string(option) + " does not go with " + std::string(mode) + ": the messages are made"};
  // Sending needs a server, while --queue-list works without one. If --server comes with
  // --queue-list all the same, its form is still checked.
  if (request.flush && !given.count("--server")) throw Refusal{"missing --server HOST[:PORT]"};
  if (given.count("--server")) CheckServer(request.server);
}

// A pinned certificate is checked: not without TLS, nor with the checks off.
void CheckPin(const SendRequest& request) {
  if (request.tlsFingerprint.empty()) return;
  if (request.security == tsNone) throw Refusal{"--tls-fingerprint needs TLS: it does not go with --tls none"};
  if (request.insecure) throw Refusal{"give --tls-fingerprint or --insecure, not both"};
}

// Like CheckPin, this is run for a probe and for a message, the two paths of CheckComplete that
// look at the TLS options. The outbox modes and the sign-in return before it.
void CheckClientCertificateNeedsTls(const SendRequest& request) {
  if (request.security == tsNone && !request.clientCertificate.empty())
    throw Refusal{"--client-cert needs TLS: it does not go with --tls none"};
}

// The checks that need the whole command line.
// --oauth2-login signs in once: it needs the application, the file to write
// and no message or server.
void CheckLogin(const SendRequest& request, const std::set<std::string_view>& given) {
  const OAuthRequest& o = request.oauth;
  if (o.provider != "microsoft" && o.provider != "google" && o.deviceUrl.empty())
    throw Refusal{"--oauth2-login needs --oauth2-provider microsoft or google (or --oauth2-device-url and "
                  "--oauth2-token-url)"};
  // This test and the next tie each address to its provider: google may have an authorization URL
  // and no device URL, the others the reverse. Given together, the two URLs are refused whatever
  // the provider.
  if (o.provider == "google" && !o.deviceUrl.empty())
    throw Refusal{"--oauth2-device-url is Microsoft's: Google's sign-in takes --oauth2-auth-url"};
  if (o.provider != "google" && !o.authUrl.empty())
    throw Refusal{"--oauth2-auth-url is Google's sign-in page: it needs --oauth2-provider google"};
  if (o.clientId.empty()) throw Refusal{"--oauth2-login needs --oauth2-client-id"};
  if (o.refreshTokenFile.empty()) throw Refusal{"--oauth2-login needs --oauth2-refresh-token-file FILE to write"};
  if (!o.certificate.empty() || !o.serviceAccount.empty())
    throw Refusal{"--oauth2-login gives a refresh token: --oauth2-certificate and --oauth2-service-account do not go with it"};
  // An address that was left out is empty and passes. The token URL is tested here as well as in
  // CheckOAuth, because a sign-in returns from CheckComplete before CheckOAuth would run.
  for (const std::string& url : {o.tokenUrl, o.deviceUrl, o.authUrl})
    if (!url.empty() && url.rfind("https://", 0) != 0)
      throw Refusal{"--oauth2-token-url, --oauth2-device-url and --oauth2-auth-url must be https:// addresses"};
  for (const std::string_view option : {"--probe", "--send", "--save", "--to", "--cc", "--bcc", "--subject", "--body"})
    if (given.count(option)) throw Refusal{std::string(option) + " does not go with --oauth2-login"};
}

// The order of the steps matters, because each early return keeps a mode away from checks meant
// for a message. The outbox modes and the sign-in leave first, as they need no sender or
// recipients. CheckModes comes before the test for a server, so that "--probe --send m.eml" is
// reported as a clash of modes and not as a missing --server.
void CheckComplete(const SendRequest& request, const std::set<std::string_view>& given) {
  if (request.flush || request.queueList) return CheckOutboxModes(request, given);
  if (request.oauth.login) return CheckLogin(request, given);
  CheckModes(request, given);
  // A saved message goes to no server.
  const bool saving = given.count("--save") != 0;
  if (!saving && !given.count("--server")) throw Refusal{"missing --server HOST[:PORT]"};
  if (request.probe) {
    // A probe needs a server and settings for OAuth and TLS that agree with each other. The return
    // below spares it the demands for a sender and recipients.
    CheckServer(request.server);
    CheckOAuth(request, given);
    if (request.security == tsNone && (!request.caFile.empty() || request.insecure))
      throw Refusal{"--cacert and --insecure need TLS: they do not go with --tls none"};
    CheckPin(request);
    CheckClientCertificateNeedsTls(request);
    return;
  }
  // With -t the sender and the recipients may come from the message itself.
  const bool fromHeaders = request.recipientsFromHeaders;
  if (!given.count("--from") && !fromHeaders) throw Refusal{"missing --from ADDRESS"};
  // Looks at the lists and not at given: "--to=" adds no entry, so alone it still counts as no
  // recipient.
  if (request.to.empty() && request.cc.empty() && request.bcc.empty() && !fromHeaders)
    throw Refusal{"no recipient: give --to, --cc or --bcc"};
  if (given.count("--body") && given.count("--body-file")) throw Refusal{"give --body or --body-file, not both"};
  // --server may be missing here when the message is saved; one that is given must be well formed
  // even then.
  if (given.count("--server")) CheckServer(request.server);
  // After this and the test for a missing --from, an empty fromAddress can mean one thing: -t was
  // given without --from. That is the case in which CheckSender is skipped further down.
  if (request.fromAddress.empty() && given.count("--from")) throw Refusal{"--from needs an address"};
  // Options that were not given leave empty strings, which pass, so these calls need no look at
  // given. For the lists, the whole joined text is tested at once, and a line break in one --to
  // refuses them all.
  RequireOneLine("--from", request.fromAddress);
  RequireOneLine("--from-name", request.fromName);
  RequireOneLine("--to", request.to);
  RequireOneLine("--cc", request.cc);
  RequireOneLine("--bcc", request.bcc);
  RequireOneLine("--subject", request.subject);
  RequireOneLine("--reply-to", request.replyTo);
  // Just the two parts of the sender are refused a bar. The recipient lists may hold one, since
  // "Ann|ann@x" is how an entry there carries a display name.
  RequireNoBar("--from", request.fromAddress);
  RequireNoBar("--from-name", request.fromName);
  if (request.security == tsNone && (!request.caFile.empty() || request.insecure))
    throw Refusal{"--cacert and --insecure need TLS: they do not go with --tls none"};
  CheckPin(request);
  CheckClientCertificateNeedsTls(request);
  RequireOneLine("--user", request.userName);
#ifdef _WIN32
  if (!request.credentialName.empty() &&
      (!request.userName.empty() || request.password.source != SecretSource::None ||
       request.accessToken.source != SecretSource::None))
    throw Refusal{kCredentialAlone};
#endif
  // With --credential the user name comes from the credential, so an empty userName is in order.
  // Without either, a secret or --allow-plaintext-login would have no login to serve and is
  // refused.
  if (request.userName.empty() && request.credentialName.empty()) {
    if (request.password.source != SecretSource::None || request.accessToken.source != SecretSource::None)
      throw Refusal{"a password or an access token needs --user NAME"};
    if (request.allowPlainTextLogin) throw Refusal{"--allow-plaintext-login needs --user NAME"};
  }
  // SetSecretOrigin cannot catch this pair: the password and the access token are separate
  // origins, and each of them has a single source here.
  if (request.password.source != SecretSource::None && request.accessToken.source != SecretSource::None)
    throw Refusal{"give a password or an access token, not both"};
  CheckOAuth(request, given);
  if (!request.fromAddress.empty()) CheckSender(request.fromAddress);
  // A prepared message's recipients feed only the envelope, where a bare
  // local name ("root", as cron and sendmail callers give it) is the server's
  // to judge; built messages write the lists into their header block.
  if (request.preparedFiles.empty()) {
    RequireWholeEntries("--to", request.to);
    RequireWholeEntries("--cc", request.cc);
    RequireWholeEntries("--bcc", request.bcc);
  }
  RequireWholeEntries("--reply-to", request.replyTo);
  if (request.uuencode && (!request.htmlFile.empty() || !request.inlineImages.empty()))
    throw Refusal{"--html and --inline need MIME: they do not go with --uuencode"};
  // Uuencoded messages carry no MIME headers, so no character set can be announced.
  if (request.uuencode && (request.charSet == CharSetChoice::Iso8859_1 || request.charSet == CharSetChoice::Utf8))
    throw Refusal{"--uuencode sends no MIME headers: only --charset us-ascii goes with it"};
}

SendRequest Parse(const std::vector<std::string>& args) {
  SendRequest request;
  // Holds the names from the rules, not the words as typed. The checks ask this set, and not the
  // request, when an option with an empty value must still count as given.
  std::set<std::string_view> given;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" is refused at this point, but not as a value: in "--body-file -" the option has
    // already consumed it, so the loop does not see it here.
    if (arg.size() < 2 || arg[0] != '-') throw Refusal{"unexpected argument '" + arg + "'"};
    // The first equals sign ends the name, so "--subject=a=b" sets the subject to "a=b". Without
    // one, equals is npos and substr takes the whole argument as the name.
    const auto equals = arg.find('=');
    const std::string name = arg.substr(0, equals);
    const OptionRule* rule = FindRule(name);
    if (!rule) throw Refusal{"unknown option " + name};
    // Has to come before the value is fetched: "--password" with nothing after it then gets its
    // explanation, and a value written after it is not consumed.
    if (!rule->refusal.empty()) throw Refusal{std::string(rule->refusal)};
    std::string value;
    if (rule->takesValue) {
      if (equals != std::string::npos) {
        value = arg.substr(equals + 1);
      } else if (i + 1 < args.size()) {
        // The next argument is taken whatever it looks like, even if it starts with a dash:
        // "--subject --urgent" sends the subject "--urgent" and does not mark the message urgent.
        // "--subject=" is the other way to pass an empty value besides an empty argument.
        value = args[++i];
      } else {
        throw Refusal{std::string(rule->name) + " needs a value"};
      }
    } else if (equals != std::string::npos) {
      throw Refusal{std::string(rule->name) + " takes no value"};
    }
    // The name is entered before apply runs, so a repeated option is refused as such, without its
    // second value being judged. Repeatable options are entered once and pass this test each time.
    if (!given.insert(rule->name).second && !rule->repeatable)
      throw Refusal{std::string(rule->name) + " given more than once"};
    rule->apply(request, value);
  }
  // Waits until all options are read, so their order on the command line does not decide whether a
  // combination is allowed.
  CheckComplete(request, given);
  return request;
}

}  // namespace

// Goes through the arguments twice: the loop below looks for --help and --version alone, and Parse
// does the real work if neither is found. Returns the request, one of the two answers or a
// UsageError with the text of the first refusal.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args) {
  // --help and --version answer even a command line with mistakes in it (the
  // first of the two wins); a value that reads "--help" (--subject --help) is
  // still a value.
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--help" || args[i] == "-h") return ShowHelp{};
    if (args[i] == "--version") return ShowVersion{};
    // An argument such as "--subject=x" matches no rule here, because the whole text is looked up.
    // That is right for this loop: its value is in the same argument, so the next one must not be
    // skipped. Unknown options are passed over too, so "--bogus --help" still shows the help.
    const OptionRule* rule = FindRule(args[i]);
    // If the value is missing at the end of the line, this steps past the last argument and the
    // loop ends; Parse then reports the missing value.
    if (rule && rule->takesValue) ++i;
  }
  try {
    return Parse(args);
  } catch (const Refusal& refusal) {
    // Just Refusal becomes a UsageError. Other exceptions, such as a failed allocation, go on to
    // the caller.
    return UsageError{refusal.message};
  }
}

}  // namespace smtpqel::cli
