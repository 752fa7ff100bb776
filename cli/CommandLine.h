// The command line of smtpqel, taken apart into what one send needs. Pure: no
// file is opened and nothing is printed here, so every rule can be tested as a
// table of argument lists.
//
// Options take their value as the next argument or after "=" (--to=a@x).
// --to, --cc, --bcc, --attach and --send may be given more than once; the recipient
// lists are joined with commas, as the component takes them.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "smtp/Security.h"

namespace smtpqel::cli {

// Where the body text comes from.
enum class BodySource { StandardInput, Text, File };

// Where a password or an access token is read from (it is never given on
// the command line itself, where the process list would show it).
enum class SecretSource { None, File, Environment, Command };

// A secret's source and its file name, variable name or command.
struct SecretOrigin {
  SecretSource source = SecretSource::None;
  std::string where;
};

// The settings with which the component obtains OAuth 2.0 tokens itself
// (--oauth2-*): in use when a provider or a token URL is given.
struct OAuthRequest {
  std::string provider;          // "microsoft" or "google", lower case
  std::string tenant;
  std::string clientId;
  SecretOrigin clientSecret;     // --oauth2-client-secret-file / -command
  std::string certificate;       // a PEM file with the key and the certificate
  std::string serviceAccount;    // a Google service account's JSON key
  std::string refreshTokenFile;
  std::string tokenUrl;
  std::string scope;
  std::string deviceUrl;         // Microsoft's device code endpoint, overridden
  std::string authUrl;           // Google's authorization endpoint, overridden
  bool login = false;            // --oauth2-login: sign in once and write the refresh token file
  bool Active() const { return !provider.empty() || !tokenUrl.empty(); }
};

// The character sets the component knows, as --charset names them.
enum class CharSetChoice { Automatic, UsAscii, Iso8859_1, Utf8 };

// Everything one send needs, as the user gave it (files not yet read).
struct SendRequest {
  std::string server;  // HOST, HOST:PORT or [IPV6]:PORT; several (--server repeated) joined by "; "
  std::string fromAddress;
  std::string fromName;
  std::string to, cc, bcc;  // comma-joined entries: address or name|address
  std::string subject;
  BodySource bodySource = BodySource::StandardInput;
  std::string bodyText;      // with BodySource::Text
  std::string bodyFile;      // with BodySource::File
  std::vector<std::string> attachments;
  bool uuencode = false;
  CharSetChoice charSet = CharSetChoice::Automatic;
  int priority = 1;          // 1 sends no priority header
  bool urgent = false;
  bool returnReceipt = false;
  std::optional<int> timeoutSeconds;  // none: the component's default; 0: no limit
  std::string logFile;
  bool verbose = false;
  TSecurity security = tsAuto;  // --tls
  std::string caFile;           // --cacert
  std::string clientCertificate;  // --client-cert: PEM with the key
  bool insecure = false;        // --insecure: certificate checks off
  bool allowRefused = false;    // --allow-refused: send to the recipients that were accepted
  std::string userName;       // empty: no login
  std::string credentialName; // --credential (Windows): user name and password from the Credential Manager
  SecretOrigin password;      // none with a user name: prompted for on a terminal
  SecretOrigin accessToken;
  OAuthRequest oauth;
  bool allowPlainTextLogin = false;
  std::vector<std::string> preparedFiles;  // --send: whole messages ("-": standard input)
  bool recipientsFromHeaders = false;       // -t: the envelope also from From, To, CC, BCC
  bool probe = false;                       // --probe: look at the server, send nothing
  std::string htmlFile;                 // --html: the HTML body's file
  std::vector<std::string> inlineImages;  // --inline: images the HTML shows
  std::string replyTo;                  // --reply-to, comma-joined like --to
  std::vector<std::pair<std::string, std::string>> headers;  // --header "Name: value"
  std::string saveFile;                 // --save: write the message here instead of sending
  std::string dsnNotify;                // --dsn-notify: never, or success,failure,delay
  std::string dsnReturn;                // --dsn-return: full or headers
  std::string dsnEnvelopeId;            // --dsn-envelope-id
  bool requireTls = false;              // --require-tls
  std::string deliveryLog;              // --delivery-log (key "log"): one line a message, appended
  std::string syslog;                   // --syslog: "on" or a facility; empty: none
  std::string aliasesFile;              // --aliases: local names to addresses (sendmail mode)
  std::string queueDir;                 // --queue: the outbox of the sendmail mode
  bool flush = false;                   // --flush: send what waits in the outbox
  bool queueList = false;               // --queue-list: show what waits in the outbox
  std::string account;                  // the configuration file's account in use: set by the caller, no option
  std::string tlsFingerprint;           // --tls-fingerprint: the pinned SHA256:HEX
  std::string heloName;                 // --helo: the EHLO name; empty: the component's choice
};

struct ShowHelp {};
struct ShowVersion {};
// A command line that cannot be used; message is one line for standard error.
struct UsageError {
  std::string message;
};

using ParsedCommandLine = std::variant<SendRequest, ShowHelp, ShowVersion, UsageError>;

// Parses the arguments after the program name. --help and --version win over
// everything else given with them, also over mistakes.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args);

// Largest --timeout accepted, in seconds (a day: beyond that a cron job has
// surely hung).
constexpr int kMaxTimeoutSeconds = 86400;

}  // namespace smtpqel::cli
