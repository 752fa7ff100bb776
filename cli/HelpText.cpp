#include "cli/HelpText.h"

#ifndef SMTPQEL_VERSION
#define SMTPQEL_VERSION "unknown"
#endif

namespace smtpqel::cli {

const std::string& HelpText() {
  static const std::string text = R"(Usage: smtpqel --server HOST[:PORT] --from ADDRESS --to LIST [options] [< body]
Sends one message through an SMTP server, for shell scripts and cron jobs.

Message:
  --server HOST[:PORT]   mail server (port 25 when none is given)
  --from ADDRESS         sender address
  --from-name NAME       sender's display name
  --to LIST              recipients: a@x, "Ann|ann@x", entries separated by , or ;
  --cc LIST              copy recipients (--to, --cc, --bcc may be repeated)
  --bcc LIST             blind-copy recipients: they appear in no header
  --subject TEXT         subject line
  --body TEXT            body text (default: read from standard input)
  --body-file FILE       body text from FILE (- for standard input)
  --attach FILE          attach FILE (repeatable); every file is checked first
  --uuencode             uuencode attachments instead of MIME parts
  --charset NAME         us-ascii, iso-8859-1 or utf-8 (default: chosen from the
                         text: us-ascii, else utf-8 if valid, else iso-8859-1)
  --priority N           1 to 5; 1 (the default) sends no priority header
  --urgent               mark the message urgent
  --return-receipt       ask for a return receipt to the sender

Session:
  --timeout SECONDS      longest wait for each step (default 60; 0: no limit)
  --log FILE             write the session log to FILE when done
  -v, --verbose          print the session log to standard error as it runs
  -h, --help             print this help
  --version              print the version

Exit status:
  0  sent                          4  server cannot be resolved or reached
  1  other failure                 5  server rejected the session, a recipient
  2  usage error                      or the message for good (5xx)
  3  body, attachment or log file  6  timed out waiting for the server
     cannot be used                7  server refused for now (4xx): retry later
On failure one line on standard error says why.

Examples:
  echo "Backup done" | smtpqel --server mail.example.com --from cron@example.com \
      --to admin@example.com --subject "Nightly backup"
  smtpqel --server 127.0.0.1:2525 --from me@example.com --to "Ann|ann@example.com" \
      --subject Report --body-file report.txt --attach report.pdf
See the manual, docs/smtpqel.1.md, for more.
)";
  return text;
}

std::string VersionText() { return std::string("smtpqel ") + SMTPQEL_VERSION + "\n"; }

}  // namespace smtpqel::cli
