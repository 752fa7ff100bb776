// The sendmail mode's pure parts: its command line as callers write it, the
// end of the input under the old "." rule, the fields it adds, and its exit
// statuses.
#include <gtest/gtest.h>

#include <memory>

#include "cli/FailureReport.h"
#include "cli/SendmailCommandLine.h"
#include "cli/SendmailInput.h"
#include "cli/SendmailStatus.h"
#include "mailbase/MailErrors.h"
#include "platform/Platform.h"
#include "support/PieceReader.h"

namespace smtpqel::cli {
namespace {

using Args = std::vector<std::string>;

SendmailRequest Parsed(const Args& args) {
  const ParsedSendmailLine parsed = ParseSendmailCommandLine(args);
  if (const auto* usage = std::get_if<UsageError>(&parsed)) ADD_FAILURE() << "refused: " << usage->message;
  return std::holds_alternative<SendmailRequest>(parsed) ? std::get<SendmailRequest>(parsed) : SendmailRequest{};
}

TEST(SendmailCommandLine, TheCallsOfCommonProgramsAreUnderstood) {
  // cron (Debian): -FCronDaemon -i -B8BITMIME -oem root; with MAILFROM: -f.
  SendmailRequest r = Parsed({"-FCronDaemon", "-i", "-B8BITMIME", "-oem", "root@example.com"});
  EXPECT_EQ(r.fullName, "CronDaemon");
  EXPECT_FALSE(r.dotEndsInput);
  EXPECT_EQ(r.recipients, Args{"root@example.com"});
  // mail(1): -i and the recipients; PHP: -t -i; git send-email: -i and a list.
  r = Parsed({"-ti"});
  EXPECT_TRUE(r.recipientsFromHeaders);
  EXPECT_FALSE(r.dotEndsInput);
  EXPECT_TRUE(r.recipients.empty());
  r = Parsed({"-f", "ann@x", "-F", "Ann Smith", "-oi", "-odi", "-v", "--", "-odd@x", "b@y"});
  EXPECT_EQ(r.sender, "ann@x");
  EXPECT_EQ(r.fullName, "Ann Smith");
  EXPECT_FALSE(r.dotEndsInput);
  EXPECT_TRUE(r.verbose);
  EXPECT_EQ(r.recipients, (Args{"-odd@x", "b@y"}));
  // -r is the old -f; "-o i" takes its setting from the next argument.
  r = Parsed({"-rann@x", "-o", "i", "-bm", "-U", "-N", "never", "b@y"});
  EXPECT_EQ(r.sender, "ann@x");
  EXPECT_FALSE(r.dotEndsInput);
  EXPECT_EQ(r.recipients, Args{"b@y"});
  // Without -i the old rule holds; our own option is passed on.
  r = Parsed({"--account", "home", "--account=work", "b@y"});
  EXPECT_TRUE(r.dotEndsInput);
  EXPECT_EQ(r.ownOptions, (Args{"--account", "home", "--account=work"}));
}

TEST(SendmailCommandLine, DeliveryStatusOptionsAreTakenInSendmailsSpelling) {
  const struct {
    Args args;
    const char* notify;
    const char* ret;  // as the long option takes it
    const char* envelopeId;
  } cases[] = {
      {{"b@y"}, "", "", ""},
      {{"-N", "never", "b@y"}, "never", "", ""},
      {{"-Nsuccess,failure,delay", "-Rhdrs", "b@y"}, "success,failure,delay", "headers", ""},
      {{"-R", "full", "-V", "q123.456", "b@y"}, "", "full", "q123.456"},
      {{"-ti", "-NFAILURE", "-Vid"}, "FAILURE", "", "id"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const SendmailRequest r = Parsed(c.args);
    EXPECT_EQ(r.dsnNotify, c.notify);
    EXPECT_EQ(r.dsnReturn, c.ret);
    EXPECT_EQ(r.envelopeId, c.envelopeId);
  }
}

TEST(SendmailCommandLine, WhatCannotWorkIsRefusedWithWords) {
  const std::string kConfigRefused =
      "--config is refused in sendmail mode: its arguments may come from someone else, so the configuration comes "
      "only from SMTPQEL_CONFIG, ~/.config/smtpqel/config or /etc/smtpqel.conf";
  const struct {
    Args args;
    std::string message;
  } cases[] = {
      {{}, "no recipient: give addresses as arguments or -t to read them from the message"},
      {{"-i"}, "no recipient: give addresses as arguments or -t to read them from the message"},
      {{"-bs"}, "-bs is not supported: only sending a message (-bm) is"},
      {{"-bi"}, "-bi is not supported: only sending a message (-bm) is"},
      {{"-q30m"}, "-q is not supported: this sendmail keeps no queue"},
      {{"-f"}, "-f needs a value"},
      {{"-Z", "b@y"}, "unknown option -Z"},
      {{"-N", "never,delay", "b@y"}, "-N takes never, or any of success, failure and delay joined by commas, not never,delay"},
      {{"-Rheaders", "b@y"}, "-R takes full or hdrs, not headers"},
      {{"b@y", "-V"}, "-V needs a value"},
      {{"--subject=x", "b@y"}, "unknown option --subject=x (in sendmail mode only --account)"},
      {{"b@y", "--account"}, "--account needs a value"},
      // A caller's arguments never choose the configuration, in any spelling.
      {{"b@y", "--config"}, kConfigRefused},
      {{"--config", "/tmp/theirs", "b@y"}, kConfigRefused},
      {{"--config=/tmp/theirs", "b@y"}, kConfigRefused},
      {{"-t", "--", "b@y", "--config=/tmp/theirs"}, ""},
  };
  for (const auto& c : cases) {
    const ParsedSendmailLine parsed = ParseSendmailCommandLine(c.args);
    if (c.message.empty()) {
      // After "--" it is a recipient like any other argument (refused later as an address).
      ASSERT_TRUE(std::holds_alternative<SendmailRequest>(parsed)) << testing::PrintToString(c.args);
      EXPECT_EQ(std::get<SendmailRequest>(parsed).recipients, (Args{"b@y", "--config=/tmp/theirs"}));
      EXPECT_TRUE(std::get<SendmailRequest>(parsed).ownOptions.empty());
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<UsageError>(parsed)) << testing::PrintToString(c.args);
    EXPECT_EQ(std::get<UsageError>(parsed).message, c.message);
  }
}

TEST(SendmailInput, ALineWithASingleDotEndsTheInput) {
  const struct {
    std::string input, kept;
  } cases[] = {
      {"Subject: s\n\nbody\n.\nafter\n", "Subject: s\n\nbody\n"},
      {"Subject: s\r\n\r\nbody\r\n.\r\nafter", "Subject: s\r\n\r\nbody\r\n"},
      {"Subject: s\n\nbody\n.", "Subject: s\n\nbody\n"},
      {".\n", ""},
      // Only a line of a single dot: not one that starts with a dot or holds more.
      {"Subject: s\n\n..\n.x\n .\n", "Subject: s\n\n..\n.x\n .\n"},
      {"Subject: s\n\nno end", "Subject: s\n\nno end"},
  };
  for (const auto& c : cases) EXPECT_EQ(UntilDotLine(c.input), c.kept) << c.input;
}

// The same rule as the input is read in pieces of any size: a "." or ".\r"
// held at the start of a line until the next byte tells, and everything after
// the line read to the end and dropped.
TEST(SendmailInput, TheDotLineEndsAStreamInAnyPiecesAndTheRestIsReadAway) {
  const std::string inputs[] = {"Subject: s\n\nbody\n.\nafter\n", "Subject: s\r\n\r\nbody\r\n.\r\nafter",
                                "Subject: s\n\nbody\n.",        "Subject: s\n\nbody\n.\r",
                                ".\n",                            "Subject: s\n\n..\n.x\n .\n.\r.\n\r.\n",
                                "Subject: s\n\nno end",          std::string(70000, 'l') + "\n.\n" + std::string(70000, 'r')};
  for (const std::string& input : inputs) {
    const std::string_view kept = UntilDotLine(input);
    for (const std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{4096}}) {
      auto given = std::make_shared<std::size_t>(0);
      TByteReader reader = UntilDotLineReader(testing_support::PieceReader(input, piece, given));
      std::string got;
      char out[3];
      while (const std::size_t n = reader(out, sizeof out)) got.append(out, n);
      EXPECT_EQ(got, kept) << piece << ": " << input.substr(0, 40);
      EXPECT_EQ(*given, input.size()) << "the rest was not read: " << input.substr(0, 40);
    }
  }
  EXPECT_EQ(UntilDotLine("Subject: s\n\nbody\n.\r"), "Subject: s\n\nbody\n");
  EXPECT_EQ(UntilDotLine(".\r.\n"), ".\r.\n");
}

TEST(SendmailInput, MissingFromDateAndMessageIdAreAddedAndPresentOnesKept) {
  const MissingFieldValues values{"ann@x", "Ann, the; admin|", "Mon, 01 Jan 2024 12:00:00 +0000", "<id@x>", ""};
  TPreparedMessage bare = ParsePreparedMessage("Subject: s\n\nbody");
  AddMissingFields(bare, values);
  EXPECT_EQ(bare.fields, (std::vector<std::string>{"From: Ann the admin <ann@x>", "Date: Mon, 01 Jan 2024 12:00:00 +0000",
                                                   "Message-ID: <id@x>", "Subject: s"}));
  TPreparedMessage whole = ParsePreparedMessage("from: B <b@y>\nDATE: x\nMessage-Id: <m@y>\n\n");
  const auto before = whole.fields;
  AddMissingFields(whole, values);
  EXPECT_EQ(whole.fields, before);
}

// Everything a body reader gives, joined by CR LF as the sender joins its pieces.
std::string BodyOf(TPreparedMessage& message) {
  if (!message.bodySource) return message.body;
  std::string body;
  std::string_view piece;
  while (message.bodySource->Next(piece)) body += std::string(piece) + "|";
  return body;
}

// Input whose first line is no header field is all body, whether read in
// pieces of one byte or at once, streamed or held whole; a header block is
// read as before. Nothing of the first line is lost by looking at it.
TEST(SendmailInput, InputWithoutAHeaderBlockIsAllBody) {
  const struct {
    std::string input;
    bool headerless;
    std::vector<std::string> fields;
    std::string streamedBody;  // pieces as the body reader gives them, each ended by "|"
  } cases[] = {
      {"disk almost full\n", true, {}, "disk almost full|"},
      // A first word and a colon make a header field, for sendmail too.
      {"disk: almost full at 91%\n", false, {"disk: almost full at 91%"}, ""},
      {"\nafter a blank line\n", true, {}, "\nafter a blank line|"},
      {"", true, {}, ""},
      {"From the cron job\r\nSubject: late\r\n\r\nx\r\n", true, {}, "From the cron job\r\nSubject: late\r\n\r\nx|"},
      {"Subject: s\n\nbody\n", false, {"Subject: s"}, "body|"},
      {"Subject:s\r\nTo: b@y\r\n\r\n", false, {"Subject:s", "To: b@y"}, ""},
      {std::string(1200, 'x') + "\nend\n", true, {}, std::string(1200, 'x')},
  };
  for (const auto& c : cases) {
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{1} << 20}) {
      SCOPED_TRACE(c.input.substr(0, 40) + " in pieces of " + std::to_string(piece));
      if (c.input.size() > 1000) {
        // A first line too long for SMTP is refused as the body is read.
        SendmailMessage read = ReadSendmailMessage(testing_support::PieceReader(c.input, piece));
        EXPECT_TRUE(read.headerless);
        EXPECT_THROW(BodyOf(read.message), EMessageFormatError);
        continue;
      }
      SendmailMessage read = ReadSendmailMessage(testing_support::PieceReader(c.input, piece));
      EXPECT_EQ(read.headerless, c.headerless);
      EXPECT_EQ(read.message.fields, c.fields);
      EXPECT_EQ(BodyOf(read.message), c.streamedBody);
    }
    if (c.input.size() > 1000) {
      EXPECT_THROW(ParseSendmailMessage(c.input), EMessageFormatError);
      continue;
    }
    SendmailMessage whole = ParseSendmailMessage(c.input);
    EXPECT_EQ(whole.headerless, c.headerless) << c.input;
    EXPECT_EQ(whole.message.fields, c.fields) << c.input;
    if (c.headerless) {
      // Held whole: the input as it came, but for its last line break.
      std::string body = c.input;
      if (!body.empty() && body.back() == '\n') body.pop_back();
      if (!body.empty() && body.back() == '\r') body.pop_back();
      EXPECT_EQ(MessageText(whole.message), "\r\n" + body + "\r\n") << c.input;
    }
  }
}

TEST(SendmailInput, AHeaderlessMessageGetsToFromTheArgumentsAndOthersKeepTheirs) {
  MissingFieldValues values{"robot@x", "Cron Daemon", "Mon, 01 Jan 2024 12:00:00 +0000", "<id@x>",
                            "admin@x,Bob Smith|bob@y"};
  SendmailMessage headerless = ParseSendmailMessage("disk almost full\n");
  AddMissingFields(headerless.message, values);
  EXPECT_EQ(MessageText(headerless.message),
            "From: Cron Daemon <robot@x>\r\nDate: Mon, 01 Jan 2024 12:00:00 +0000\r\nMessage-ID: <id@x>\r\n"
            "To: <admin@x>,Bob Smith <bob@y>\r\n\r\ndisk almost full\r\n");
  TPreparedMessage addressed = ParsePreparedMessage("to: Ann <a@z>\n\nx");
  AddMissingFields(addressed, values);
  EXPECT_EQ(addressed.Values("To"), std::vector<std::string>{" Ann <a@z>"});
  values.recipients.clear();
  TPreparedMessage unaddressed = ParsePreparedMessage("Subject: s\n\nx");
  AddMissingFields(unaddressed, values);
  EXPECT_FALSE(unaddressed.Has("To"));
}

TEST(SendmailStatus, EachOutcomeGetsTheStatusCallersActOn) {
  const struct {
    Failure outcome;
    Sysexit status;
  } cases[] = {
      {{ExitStatus::Success, ""}, Sysexit::Ok},
      {{ExitStatus::UsageError, "cannot send this message: x"}, Sysexit::DataError},
      {{ExitStatus::LocalFileError, "CA file x cannot be read"}, Sysexit::NoInput},
      {{ExitStatus::ConnectionFailed, "connection refused by h:25 (no mail server listening there?)"}, Sysexit::TempFail},
      {{ExitStatus::Rejected, "RCPT TO:<b@y> refused: 550 no"}, Sysexit::Unavailable},
      {{ExitStatus::TrustRefused, "TLS handshake failed: the certificate has expired"}, Sysexit::Unavailable},
      {{ExitStatus::TimedOut, "timed out"}, Sysexit::TempFail},
      {{ExitStatus::RefusedForNow, "451 later"}, Sysexit::TempFail},
      {{ExitStatus::OtherFailure, "internal error"}, Sysexit::Software},
  };
  for (const auto& c : cases) EXPECT_EQ(ToInt(SendmailStatus(c.outcome)), ToInt(c.status)) << c.outcome.line;
}

// A name that has no address is a lasting fault (a caller gives up); a name
// server that did not answer, or a server that did not take the connection,
// may do better later.
TEST(SendmailStatus, FailedConnectionsByTheirCause) {
  const struct {
    int code;
    Sysexit status;
  } cases[] = {
      {platform::kWsaHostNotFound, Sysexit::NoHost}, {platform::kWsaNoData, Sysexit::NoHost},
      {platform::kWsaNoRecovery, Sysexit::NoHost},   {platform::kWsaTryAgain, Sysexit::TempFail},
      {platform::kWsaEconnrefused, Sysexit::TempFail}, {platform::kWsaEtimedout, Sysexit::TempFail},
  };
  TFailureContext facts;
  facts.host = "mail.example.invalid";
  facts.port = 25;
  facts.started = true;
  facts.phase = TPhase::Preparing;
  for (const auto& c : cases) {
    const Failure failure = DescribeFailure(ClassifyFailure(ESocketError("socket error", c.code), facts));
    EXPECT_EQ(failure.status, ExitStatus::ConnectionFailed) << failure.line;
    EXPECT_EQ(ToInt(SendmailStatus(failure)), ToInt(c.status)) << failure.line;
  }
}

}  // namespace
}  // namespace smtpqel::cli
