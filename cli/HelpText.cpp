#include "cli/HelpText.h"

#include "platform/SecureChannel.h"

#ifndef SMTPQEL_VERSION
// Used only when the build defines no version, so that the file still compiles; the first version
// line then reads "smtpqel unknown". A build that sets the macro must include the quotes in its
// value, since VersionText joins it to a std::string: a bare 1.2 would be a number and would not
// compile.
#define SMTPQEL_VERSION "unknown"
#endif

namespace smtpqel::cli {

const std::string& HelpText() {
  static const std::string text = R"(Usage: smtpqel --server HOST[:PORT] --from ADDRESS --to LIST [options] [< body]
Sends one message through an SMTP server, for shell scripts and cron jobs.

Message:
  --server HOST[:PORT]   mail server (port 25 when none is given; [IPV6]:PORT for an
                         IPv6 address); repeat it, or separate by , or ;, for
                         servers tried in turn until one takes the session
  --from ADDRESS         sender address
  --from-name NAME       sender's display name
  --to LIST              recipients: a@x, "Ann|ann@x", entries separated by , or ;
  --cc LIST              copy recipients (--to, --cc, --bcc may be repeated)
  --bcc LIST             blind-copy recipients: they appear in no header
  --subject TEXT         subject line
  --body TEXT            body text (default: read from standard input)
  --body-file FILE       body text from FILE (- for standard input)
  --attach FILE          attach FILE (repeatable); every file is checked first
  --html FILE            HTML body from FILE; the body text (or, without one, a
                         text version of the HTML) goes first as its alternative
  --inline FILE          an image the HTML shows as <img src="cid:NAME">, NAME
                         being FILE's base name (repeatable)
  --reply-to LIST        where replies go (repeatable, like --to)
  --header "NAME: VALUE" a header field of your own (repeatable); the fields
                         the program writes itself cannot be given
  --uuencode             uuencode attachments instead of MIME parts
  --charset NAME         us-ascii, iso-8859-1 or utf-8 (default: chosen from the
                         text: us-ascii, else utf-8 if valid, else iso-8859-1)
  --priority N           1 to 5; 1 (the default) sends no priority header
  --urgent               mark the message urgent
  --return-receipt       ask for a return receipt to the sender
  --allow-refused        send to the recipients the server accepts even when it
                         refuses others (a warning each; exit status 8)
  --dsn-notify WHEN      ask for delivery status notifications: never, or any of
                         success, failure, delay joined by commas (when the
                         server offers DSN; otherwise the message goes without)
  --dsn-return WHAT      what a failure report returns: full or headers
  --dsn-envelope-id ID   an identifier the reports quote (up to 100 characters)

Prepared messages, probe, configuration:
  --send FILE            send FILE, a whole message, as it stands (- for standard
                         input; repeatable); -t: the sender and recipients also
                         from its From, To, CC, BCC fields (BCC is not sent)
  --probe                print what the server offers (greeting, extensions, TLS,
                         certificate, logins, size limit); sends no mail
  --config FILE          settings from FILE ("key = value", keys as the long
                         options; or the file $SMTPQEL_CONFIG names); --account
                         NAME: its [account NAME] part
  --sendmail             sendmail-compatible mode (also when started as
                         "sendmail"): message on standard input, recipients as
                         arguments, -t, -i, -f ADDRESS, -F NAME, -N, -R, -V; the settings
                         from $SMTPQEL_CONFIG or the usual places, never from
                         --config; see the manual
  --flush                send what the outbox (key "queue") holds, oldest first over
                         one connection, each removed after the server took it
  --queue-list           show what waits in the outbox

Security:
  --tls MODE             auto (default), none, starttls or tls. auto: tls when the
                         port is 465, starttls when --user is given, else none.
                         starttls: the server must offer STARTTLS (port 587);
                         tls: TLS from the first byte (port 465 when none given)
  --cacert FILE          also trust the CA certificates in FILE (PEM)
  --client-cert FILE     show the certificate in FILE (PEM, with its key) to a
                         server that asks; alone it logs in with AUTH EXTERNAL
  --insecure             do not check the server's certificate (warns)
  --tls-fingerprint SHA256:HEX
                         take only the certificate with this SHA-256 fingerprint
                         (as --probe shows it), self-signed too; dates and name
                         are still checked (auto: starttls)
  --require-tls          send only over TLS with the certificate checked, to a
                         server that offers REQUIRETLS, so every relay must use
                         TLS too; otherwise nothing is sent (auto: starttls)

Login (the password is never given on the command line):
  --user NAME            log in as NAME
  --password-file FILE   the password is FILE's first line (blanks kept)
  --password-env VAR     the password is the value of environment variable VAR
  --password-command CMD the password is the first line CMD prints
                         (without any of these: asked for on the terminal when
                         standard input is one; otherwise refused, status 3)
  --oauth2-token-file FILE     an OAuth 2.0 access token (XOAUTH2) from FILE
  --oauth2-token-command CMD   the token is the first line CMD prints
OAuth 2.0 tokens fetched, cached and renewed by smtpqel (with --user MAILBOX):
  --oauth2-provider NAME       microsoft or google (their token endpoints, scopes)
  --oauth2-tenant TENANT       Microsoft tenant ID or domain (default organizations;
                               required for client credentials)
  --oauth2-client-id ID        the application (client) ID
  --oauth2-client-secret-file FILE     the client secret is FILE's first line
  --oauth2-client-secret-command CMD   the client secret is CMD's first line
  --oauth2-certificate FILE    PEM file with the private key and certificate
                               (client credentials with a signed assertion)
  --oauth2-service-account FILE  Google service account JSON key (acts for --user)
  --oauth2-refresh-token-file FILE  refresh token, rewritten when it is renewed
  --oauth2-token-url URL       another token endpoint (https://)
  --oauth2-scope SCOPE         another scope than the provider's for mail
  --oauth2-login               sign in once (Microsoft: open the page shown, enter
                               the code; Google: open the page shown in a browser
                               here) and write the refresh token to
                               --oauth2-refresh-token-file
  --oauth2-device-url URL      another device code endpoint (https://)
  --oauth2-auth-url URL        another authorization endpoint (https://, Google)
)"
#ifdef _WIN32
                                         R"(  --credential NAME      log in with the user name and password of the generic
                         credential NAME in this user's Windows Credential
                         Manager (cmdkey /generic:NAME stores one)
)"
#endif
                                         R"(  --allow-plaintext-login      allow the login over an unencrypted connection

Session:
  --save FILE            write the message to FILE (CR LF lines, as it would be
                         sent) instead of sending it; no --server needed
  --helo NAME            the name EHLO and HELO give: a host name or an address
                         literal ([192.0.2.1], [IPv6:2001:db8::1])
  --timeout SECONDS      longest wait for each step (default 60; 0: no limit)
  --log FILE             write the session log to FILE when done
  --delivery-log FILE    append one line per message to FILE (key "log")
  --syslog on|FACILITY   the same line to syslog (facility mail, or user, daemon,
                         local0 to local7)
  --aliases FILE         sendmail mode: local names to addresses (name: address,...)
  --queue DIR            sendmail mode: keep messages the server could not take
                         for now in DIR (exit 0 with a warning); see --flush
  -v, --verbose          print the session log to standard error as it runs
  -h, --help             print this help
  --version              print the version

Exit status:
  0  sent                          4  server cannot be resolved or reached
  1  other failure                 5  server rejected the session, a recipient
  2  usage error                      or the message for good (5xx)
  3  body, attachment, log file,   6  timed out waiting for the server
     password or token unusable    7  server refused for now (4xx): retry later
  8  sent, but some recipients were refused (--allow-refused)
  9  the server's certificate or TLS was refused: fix the trust or the server;
     retrying will not help
On failure one line on standard error says why.

Examples:
  echo "Backup done" | smtpqel --server mail.example.com --from cron@example.com \
      --to admin@example.com --subject "Nightly backup"
  smtpqel --server 127.0.0.1:2525 --from me@example.com --to "Ann|ann@example.com" \
      --subject Report --body-file report.txt --attach report.pdf
  smtpqel --server smtp.example.com:587 --tls starttls --from me@example.com ...
  smtpqel --save news.eml --from me@example.com --to list@example.com \
      --subject News --html news.html --inline logo.png < news.txt
  smtpqel --server smtp.example.com:465 --from me@example.com ...   (implicit TLS)
See the manual (man smtpqel) for more.
)";
  return text;
}

// Returns a new string by value, with both lines already ended by a line break, so the caller
// prints it unchanged.
std::string VersionText() {
  // The first piece is made a std::string because two string literals cannot be joined with +; the
  // rest then appends from left to right.
  std::string text = std::string("smtpqel ") + SMTPQEL_VERSION + "\n";
  // The library is asked at run time, so the line describes the TLS library this program really
  // uses. TlsLibraryName must yield a string object, not a char pointer, for this + to compile.
  text += "TLS: " + platform::TlsLibraryName() + "\n";
  return text;
}

}  // namespace smtpqel::cli
