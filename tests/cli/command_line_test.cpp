// The command line of smtpqel: what each option sets, what is refused and
// with which words, and that --help and --version win.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cli/CommandLine.h"

namespace smtpqel::cli {
namespace {

using Args = std::vector<std::string>;

// The smallest command line that sends.
Args Minimal() { return {"--server", "mail.example.com", "--from", "me@example.com", "--to", "you@example.com"}; }

Args With(Args extra) {
  Args args = Minimal();
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

// Turns a parse result into a request that the checks can read without looking at the variant
// again. A refusal is recorded as a failure together with its message, so the test log shows why
// the arguments were not accepted.
SendRequest Parsed(const Args& args) {
  const ParsedCommandLine parsed = ParseCommandLine(args);
  // ADD_FAILURE is used because the fatal ASSERT macros contain a plain return and do not compile
  // in a function that returns a value. The run therefore goes on after a refusal.
  if (const auto* usage = std::get_if<UsageError>(&parsed)) ADD_FAILURE() << "refused: " << usage->message;
  EXPECT_TRUE(std::holds_alternative<SendRequest>(parsed));
  // An empty request stands in when parsing gave something else, help or version included;
  // std::get on the wrong alternative would throw std::bad_variant_access. The caller's checks
  // then still run, and may add failures of their own below the real cause.
  return std::holds_alternative<SendRequest>(parsed) ? std::get<SendRequest>(parsed) : SendRequest{};
}

// One accepted command line with the checks on its result. The instantiations below supply the
// cases, and the single TEST_P body of Accepted runs them.
struct AcceptedCase {
  // Where an instantiation passes a name generator, this becomes the last part of the test's name.
  // It must then consist of letters, digits and underscores and be unique within that
  // instantiation, or GoogleTest rejects it.
  const char* name;
  // The arguments as the parser gets them, without a program name in front: Minimal() starts
  // directly with --server.
  Args args;
  // Runs on the parsed request. The lambdas use EXPECT macros, so one run reports several wrong
  // fields instead of stopping at the first.
  std::function<void(const SendRequest&)> check;
};

// Test names and failure messages show the case's name, not its bytes.
void PrintTo(const AcceptedCase& c, std::ostream* os) { *os << c.name; }

// An empty fixture that carries the parameter. Several instantiations share it, and GoogleTest
// needs a different prefix for each of them; the prefix CommandLine can still be used for Refused
// too, because the suite's name is part of the full test name.
class Accepted : public testing::TestWithParam<AcceptedCase> {};

// The check runs even if the arguments were refused, since Parsed then hands back an empty
// request; in that case look at the "refused:" line in the log first.
TEST_P(Accepted, SetsWhatTheOptionsSay) { GetParam().check(Parsed(GetParam().args)); }

// General cases, from the defaults through login and OAuth settings to headers, delivery options
// and saving. To add a case, give the arguments and check the fields they set; where an option
// could disturb a neighbour, check that the neighbour stayed at its default too, as the password
// and token cases do.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, Accepted,
    testing::Values(
        AcceptedCase{"Defaults", Minimal(),
                     [](const SendRequest& r) {
                       EXPECT_EQ(r.server, "mail.example.com");
                       EXPECT_EQ(r.fromAddress, "me@example.com");
                       EXPECT_EQ(r.to, "you@example.com");
                       EXPECT_EQ(r.cc, "");
                       // With neither --body nor --body-file, the text is to come from standard
                       // input. The request records the choice of source, so a missing body is not
                       // an error in the arguments.
                       EXPECT_EQ(r.bodySource, BodySource::StandardInput);
                       EXPECT_EQ(r.charSet, CharSetChoice::Automatic);
                       // Priority 1 is the default as well as the lowest value accepted; the cases
                       // with 0 and 6 are refused, and 5 is the upper bound.
                       EXPECT_EQ(r.priority, 1);
                       // The flags are joined with ||, so the line fails if one of them is set but
                       // does not tell which one.
                       EXPECT_FALSE(r.uuencode || r.urgent || r.returnReceipt || r.verbose);
                       // The timeout is optional so that "not given" differs from 0, which
                       // TimeoutZeroMeansNoLimit expects to arrive as a real value. Testing for 0
                       // here would mix up the two.
                       EXPECT_FALSE(r.timeoutSeconds.has_value());
                       EXPECT_TRUE(r.attachments.empty());
                     }},
        AcceptedCase{"EveryOption",
                     With({"--from-name", "Ann Example", "--cc", "c@x", "--bcc", "b@x", "--subject", "Hello",
                           "--body", "text", "--attach", "a.pdf", "--uuencode", "--charset", "us-ascii",
                           "--priority", "3", "--urgent", "--return-receipt", "--timeout", "5", "--log",
                           "s.log", "-v"}),
                     [](const SendRequest& r) {
                       EXPECT_EQ(r.fromName, "Ann Example");
                       EXPECT_EQ(r.cc, "c@x");
                       EXPECT_EQ(r.bcc, "b@x");
                       EXPECT_EQ(r.subject, "Hello");
                       EXPECT_EQ(r.bodySource, BodySource::Text);
                       EXPECT_EQ(r.bodyText, "text");
                       // One name still makes a list. The braces hold no comma, so the macro sees
                       // two arguments; with two names the expression needs parentheses around it,
                       // as in the case with repeated lists.
                       EXPECT_EQ(r.attachments, Args{"a.pdf"});
                       // Joined with && for the opposite reason to the defaults above: the line
                       // holds only if the four flags are set together, so one of them resetting
                       // another would show.
                       EXPECT_TRUE(r.uuencode && r.urgent && r.returnReceipt && r.verbose);
                       EXPECT_EQ(r.charSet, CharSetChoice::UsAscii);
                       EXPECT_EQ(r.priority, 3);
                       // An optional compares directly with a number, and an empty one is unequal
                       // to 5. A lost option therefore fails this line rather than throwing, as
                       // value() would.
                       EXPECT_EQ(r.timeoutSeconds, 5);
                       EXPECT_EQ(r.logFile, "s.log");
                     }},
        AcceptedCase{"ClientCertificate", With({"--client-cert", "me-with-key.pem"}),
                     [](const SendRequest& r) {
                       EXPECT_EQ(r.clientCertificate, "me-with-key.pem");
                       // A client certificate alone leaves the TLS mode at tsAuto. It needs no
                       // --tls beside it, although --tls none with it is refused.
                       EXPECT_EQ(r.security, tsAuto);
                     }},
        AcceptedCase{"BareIpv6Address", {"--server", "2001:db8::1", "--from", "a@x", "--to", "b@x"},
                     [](const SendRequest& r) { EXPECT_EQ(r.server, "2001:db8::1"); }},
        AcceptedCase{"ValuesAfterEquals", {"--server=127.0.0.1:2525", "--from=me@x", "--to=you@x", "--subject="},
                     [](const SendRequest& r) {
                       // The equals sign parts option and value, and the port's colon stays in the
                       // value. The host and port are kept together as one text in the request.
                       EXPECT_EQ(r.server, "127.0.0.1:2525");
                       EXPECT_EQ(r.fromAddress, "me@x");
                       // "--subject=" gives an empty value, which is allowed for a subject. A bare
                       // --subject as the last argument is a different matter and is refused with
                       // "needs a value". Options such as --save and --log accept the same form
                       // but then refuse the empty name.
                       EXPECT_EQ(r.subject, "");
                     }},
        AcceptedCase{"RepeatedListsAreJoinedWithCommas",
                     With({"--to", "Bob|b@x;c@x", "--cc", "d@x", "--cc", "e@x", "--attach", "1", "--attach", "2"}),
                     [](const SendRequest& r) {
                       // The first address comes from Minimal(), since With() appends. The options
                       // are joined with a comma in the order given, and the semicolon inside the
                       // second value stays as it is, so code that reads the list has to split at
                       // both characters.
                       EXPECT_EQ(r.to, "you@example.com,Bob|b@x;c@x");
                       EXPECT_EQ(r.cc, "d@x,e@x");
                       // Attachments stay separate entries instead of being joined, so a comma in
                       // a file name cannot split it. The parentheses around Args are needed: the
                       // preprocessor does not group by braces and would take the comma between
                       // the names as the end of a macro argument.
                       EXPECT_EQ(r.attachments, (Args{"1", "2"}));
                     }},
        AcceptedCase{"OnlyBlindCopies", {"--server", "h", "--from", "me@x", "--bcc", "hidden@x"},
                     [](const SendRequest& r) { EXPECT_EQ(r.bcc, "hidden@x"); }},
        AcceptedCase{"BodyFile", With({"--body-file", "mail.txt"}),
                     [](const SendRequest& r) {
                       // The name of the body file goes into its own field, and the source tells
                       // which of bodyText and bodyFile to use. The name "-" selects standard
                       // input instead, as the next case shows.
                       EXPECT_EQ(r.bodySource, BodySource::File);
                       EXPECT_EQ(r.bodyFile, "mail.txt");
                     }},
        AcceptedCase{"BodyFileDashIsStandardInput", With({"--body-file", "-"}),
                     [](const SendRequest& r) { EXPECT_EQ(r.bodySource, BodySource::StandardInput); }},
        AcceptedCase{"CharsetNamesInAnyCase", With({"--charset", "UTF-8"}),
                     [](const SendRequest& r) { EXPECT_EQ(r.charSet, CharSetChoice::Utf8); }},
        AcceptedCase{"Latin1", With({"--charset", "iso-8859-1"}),
                     [](const SendRequest& r) { EXPECT_EQ(r.charSet, CharSetChoice::Iso8859_1); }},
        AcceptedCase{"TimeoutZeroMeansNoLimit", With({"--timeout", "0"}),
                     [](const SendRequest& r) { EXPECT_EQ(r.timeoutSeconds, 0); }},
        AcceptedCase{"PriorityBounds", With({"--priority", "5"}),
                     [](const SendRequest& r) { EXPECT_EQ(r.priority, 5); }},
        AcceptedCase{"LoginWithAPasswordFile",
                     With({"--user", "ann@example.com", "--password-file", "pw.txt", "--allow-plaintext-login"}),
                     [](const SendRequest& r) {
                       EXPECT_EQ(r.userName, "ann@example.com");
                       // A secret is described by two fields, the kind of source and where to
                       // look. The request holds the name pw.txt here, not the password itself,
                       // and the same pair serves for access tokens and client secrets.
                       EXPECT_EQ(r.password.source, SecretSource::File);
                       EXPECT_EQ(r.password.where, "pw.txt");
                       // Password and token are separate secrets, and giving both is refused. The
                       // unused one must stay None so that later code can tell which login was
                       // chosen.
                       EXPECT_EQ(r.accessToken.source, SecretSource::None);
                       EXPECT_TRUE(r.allowPlainTextLogin);
                     }},
        AcceptedCase{"PasswordFromTheEnvironment", With({"--user=ann", "--password-env=SMTP_PASSWORD"}),
                     [](const SendRequest& r) {
                       EXPECT_EQ(r.password.source, SecretSource::Environment);
                       // The variable's name is stored, not its contents, so this case passes
                       // whether or not SMTP_PASSWORD is set where the tests run.
                       EXPECT_EQ(r.password.where, "SMTP_PASSWORD");
                       // Naming a password source does not by itself permit a plain-text login;
                       // that takes the option of its own, as in the case with the password file.
                       EXPECT_FALSE(r.allowPlainTextLogin);
                     }},
        AcceptedCase{"PasswordFromACommand", With({"--user", "ann", "--password-command", "pass show mail/ann"}),
                     [](const SendRequest& r) {
                       EXPECT_EQ(r.password.source, SecretSource::Command);
                       // The command is kept as one string with its blank. It is not cut into
                       // words while the arguments are read.
                       EXPECT_EQ(r.password.where, "pass show mail/ann");
                     }},
        AcceptedCase{"UserAloneIsAskedLater", With({"--user", "ann"}),
                     [](const SendRequest& r) {
                       EXPECT_EQ(r.userName, "ann");
                       // A user without a password is accepted, and None records that no source
                       // was named. The reverse is an error: a password or token source without
                       // --user is refused.
                       EXPECT_EQ(r.password.source, SecretSource::None);
                     }},
        AcceptedCase{"TokenFromAFile", With({"--user", "ann", "--oauth2-token-file", "token"}),
                     [](const SendRequest& r) {
                       EXPECT_EQ(r.accessToken.source, SecretSource::File);
                       EXPECT_EQ(r.accessToken.where, "token");
                       // The token must not end up in the password field. The two take different
                       // options but share the same type, so a mix-up would compile without
                       // complaint.
                       EXPECT_EQ(r.password.source, SecretSource::None);
                     }},
        AcceptedCase{"TokenFromACommand", With({"--user", "ann", "--oauth2-token-command", "oauth2l fetch"}),
                     [](const SendRequest& r) {
                       EXPECT_EQ(r.accessToken.source, SecretSource::Command);
                       // As with a password command, the blank between the words is part of the
                       // stored text.
                       EXPECT_EQ(r.accessToken.where, "oauth2l fetch");
                     }},
        AcceptedCase{"OAuthSettings",
                     With({"--user", "ann@example.org", "--oauth2-provider", "Microsoft", "--oauth2-tenant", "t",
                           "--oauth2-client-id", "app", "--oauth2-client-secret-command", "pass app",
                           "--oauth2-scope", "s", "--oauth2-token-url", "https://idp.example/token"}),
                     [](const SendRequest& r) {
                       // The provider was given as "Microsoft" and is expected in lower case, so
                       // later comparisons need one spelling only. Names outside the two accepted
                       // ones, such as azure, are refused.
                       EXPECT_EQ(r.oauth.provider, "microsoft");
                       EXPECT_EQ(r.oauth.tenant, "t");
                       EXPECT_EQ(r.oauth.clientId, "app");
                       // The client secret uses the same source and place pair as the password.
                       // Its file and command options exclude each other, which a refused case
                       // checks.
                       EXPECT_EQ(r.oauth.clientSecret.source, SecretSource::Command);
                       EXPECT_EQ(r.oauth.clientSecret.where, "pass app");
                       EXPECT_EQ(r.oauth.scope, "s");
                       EXPECT_EQ(r.oauth.tokenUrl, "https://idp.example/token");
                       // Active() is expected to be true once these settings are present. They are
                       // one of three ways to log in, and the refused cases show that they do not
                       // go with a password or an access token.
                       EXPECT_TRUE(r.oauth.Active());
                     }},
        AcceptedCase{"OAuthCredentialFiles",
                     With({"--user", "ann@example.org", "--oauth2-provider", "google", "--oauth2-certificate", "c.pem",
                           "--oauth2-service-account", "sa.json", "--oauth2-refresh-token-file", "r"}),
                     [](const SendRequest& r) {
                       EXPECT_EQ(r.oauth.certificate, "c.pem");
                       EXPECT_EQ(r.oauth.serviceAccount, "sa.json");
                       // Here the file name is a place to read the token from; together with
                       // --oauth2-login the same option names the file to write.
                       EXPECT_EQ(r.oauth.refreshTokenFile, "r");
                     }},
        AcceptedCase{"OAuthLoginNeedsNoServerOrMessage",
                     {"--oauth2-login", "--oauth2-provider", "microsoft", "--oauth2-client-id", "app",
                      "--oauth2-refresh-token-file", "r", "--oauth2-device-url", "https://idp.example/devicecode"},
                     [](const SendRequest& r) {
                       // This mode obtains a token and sends nothing, so it does without --server,
                       // --from, recipients and even --user. A message option beside it is
                       // refused: LoginWithAMessage gets the answer for --to, the first one that
                       // Minimal() supplies after the server and the sender.
                       EXPECT_TRUE(r.oauth.login);
                       EXPECT_EQ(r.oauth.deviceUrl, "https://idp.example/devicecode");
                       // The empty server confirms that none was demanded or made up, whereas an
                       // ordinary send without one stops at "missing --server".
                       EXPECT_EQ(r.server, "");
                     }},
        AcceptedCase{"NoLoginByDefault", Minimal(),
                     [](const SendRequest& r) {
                       EXPECT_EQ(r.userName, "");
                       EXPECT_EQ(r.password.source, SecretSource::None);
                       // Together with the line above this rules out a login that nobody asked
                       // for: without login options both secrets are None and the user name is
                       // empty.
                       EXPECT_EQ(r.accessToken.source, SecretSource::None);
                       EXPECT_FALSE(r.allowPlainTextLogin);
                     }},
        AcceptedCase{"NonAsciiTextIsKept", With({"--subject", "Gr\xC3\xBC\xC3\x9F" "e", "--from-name", "J\xC3\xB6rg"}),
                     [](const SendRequest& r) {
                       // The literal is split before the e because a hexadecimal escape takes in
                       // as many hex digits as follow it. Written in one piece, \x9Fe would be a
                       // single escape too large for a char.
                       EXPECT_EQ(r.subject, "Gr\xC3\xBC\xC3\x9F" "e");
                       // No split is needed here, since the r after \xB6 is not a hex digit. The
                       // bytes are UTF-8 and must come through unchanged.
                       EXPECT_EQ(r.fromName, "J\xC3\xB6rg");
                     }},
        AcceptedCase{"HtmlInlineImagesReplyToAndOwnHeaders",
                     With({"--html", "news.html", "--inline", "logo.png", "--inline=chart.gif", "--reply-to",
                           "Help|help@x", "--reply-to", "b@x", "--header", "X-Campaign: spring",
                           "--header=List-Id:<news.x>", "--header", "X-Empty:"}),
                     [](const SendRequest& r) {
                       EXPECT_EQ(r.htmlFile, "news.html");
                       // Images given with the separate and the "=" form land in one list, in the
                       // order of the command line.
                       EXPECT_EQ(r.inlineImages, (Args{"logo.png", "chart.gif"}));
                       // Repeated --reply-to options are joined with a comma like the recipient
                       // lists, and the display name before the bar stays in the text.
                       EXPECT_EQ(r.replyTo, "Help|help@x,b@x");
                       using Field = std::pair<std::string, std::string>;
                       // The name ends at the colon and the blank after it is dropped, so
                       // "X-Campaign: spring" gives "spring" without a leading space. "X-Empty:"
                       // is a header with an empty value, while a text without a colon is refused.
                       // The order is kept, and the outer parentheses protect the commas from the
                       // macro.
                       EXPECT_EQ(r.headers, (std::vector<Field>{
                                                {"X-Campaign", "spring"}, {"List-Id", "<news.x>"}, {"X-Empty", ""}}));
                       EXPECT_EQ(r.saveFile, "");
                     }},
        AcceptedCase{"DeliveryOptions",
                     With({"--dsn-notify", "failure,delay", "--dsn-return=headers", "--dsn-envelope-id", "job 42",
                           "--require-tls"}),
                     [](const SendRequest& r) {
                       // The list stays one string in the order given. It is checked while
                       // parsing, so "never,failure", an unknown word and an empty value are
                       // refused and do not get this far.
                       EXPECT_EQ(r.dsnNotify, "failure,delay");
                       EXPECT_EQ(r.dsnReturn, "headers");
                       // The identifier may hold a blank. Its length is limited to 100 characters;
                       // the refused case tries 101.
                       EXPECT_EQ(r.dsnEnvelopeId, "job 42");
                       EXPECT_TRUE(r.requireTls);
                     }},
        AcceptedCase{"DeliveryOptionsUnset", Minimal(),
                     [](const SendRequest& r) {
                       // Adding the three strings gives an empty result only if each of them is
                       // empty, so one line covers them all.
                       EXPECT_EQ(r.dsnNotify + r.dsnReturn + r.dsnEnvelopeId, "");
                       EXPECT_FALSE(r.requireTls);
                     }},
        AcceptedCase{"DsnNeverAndFull", With({"--dsn-notify=NEVER", "--dsn-return", "full"}),
                     [](const SendRequest& r) {
                       // The word is accepted in any case, as NEVER here and never in the refusal
                       // text, but is stored as typed, unlike the OAuth provider. Code that uses
                       // dsnNotify has to compare without regard to case.
                       EXPECT_EQ(r.dsnNotify, "NEVER");
                       EXPECT_EQ(r.dsnReturn, "full");
                     }},
        AcceptedCase{"SaveNeedsNoServer", {"--save", "out.eml", "--from", "me@x", "--to", "you@x"},
                     [](const SendRequest& r) {
                       EXPECT_EQ(r.saveFile, "out.eml");
                       // Saving lifts the demand for a server, but not the one for a sender: the
                       // refused case with --save and no --from still ends in "missing --from
                       // ADDRESS".
                       EXPECT_EQ(r.server, "");
                     }}),
    [](const testing::TestParamInfo<AcceptedCase>& info) { return std::string(info.param.name); });

TEST(CommandLine, ValueThatLooksLikeHelpIsAValue) {
  // An option that takes a value claims the next argument whatever it looks like. If the search
  // for --help ran over the raw arguments instead, this line would yield ShowHelp, and Parsed()
  // would record a failure.
  EXPECT_EQ(Parsed(With({"--subject", "--help"})).subject, "--help");
}

// One command line that must be turned down, with the message it must produce. The instantiations
// below fill it in the same way as AcceptedCase.
struct RefusedCase {
  // Follows the same rule as the name of an accepted case: letters, digits and underscores, and
  // unique within an instantiation that uses it as the test name.
  const char* name;
  Args args;
  std::string message;  // the whole message
};

// GoogleTest finds PrintTo by the type of its argument, so it has to stand in the same namespace
// as RefusedCase. Without it the parameter would be printed as raw bytes.
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

// The counterpart of Accepted for refusals. It is kept apart because its parameter type and its
// test body differ.
class Refused : public testing::TestWithParam<RefusedCase> {};

// Shared by the three --password cases, so the separate form, the "=" form and the bare option
// must give the identical text. The bare one shows that this refusal comes before the general
// "needs a value".
const char kNoPassword[] =
    "--password is not accepted: the process list would show it to every user; use --password-file, "
    "--password-env or --password-command";

// Compares with the complete message, so rewording a refusal in the parser means changing the
// cases here as well. Help, version or an accepted request in place of a refusal fails the test
// too.
TEST_P(Refused, SaysWhy) {
  const ParsedCommandLine parsed = ParseCommandLine(GetParam().args);
  // This one is fatal on purpose: without the early end, std::get on the next line would throw if
  // the arguments had been accepted.
  ASSERT_TRUE(std::holds_alternative<UsageError>(parsed));
  EXPECT_EQ(std::get<UsageError>(parsed).message, GetParam().message);
}

// Many cases sit just outside a limit: ports 0 and 65536, priorities 0 and 6, a timeout of 86401.
// Others fix which complaint comes first. An empty command line lacks server, sender and
// recipient, yet the answer names the server; with a server but no sender it names --from. A
// change to the order of the parser's checks can therefore break cases whose rule did not change.
// A new case should break one rule, unless the precedence itself is what it tests.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, Refused,
    testing::Values(
        RefusedCase{"Nothing", {}, "missing --server HOST[:PORT]"},
        RefusedCase{"HeaderWithoutColon", With({"--header", "X-Campaign spring"}),
                    "--header takes \"Name: value\", and 'X-Campaign spring' has no ':'"},
        RefusedCase{"HeaderTheProgramWrites", With({"--header", "Subject: other"}),
                    "--header: Header 'Subject' is written by the component itself and cannot be added"},
        RefusedCase{"HeaderContentField", With({"--header", "content-type: text/html"}),
                    "--header: Header 'content-type' is written by the component itself and cannot be added"},
        RefusedCase{"HeaderNameWithBlank", With({"--header", "X Campaign: a"}),
                    "--header: Header 'X\\x20Campaign': a name is printable ASCII without ':' or blanks"},
        RefusedCase{"HeaderValueWithLineBreak", With({"--header", "X-A: b\r\nBcc: c@x"}),
                    "--header: Header 'X-A': the value holds a line break or a NUL character"},
        RefusedCase{"ReplyToThatIsNoAddress", With({"--reply-to", "Smith, Ann|ann@x"}),
                    "--reply-to entry 'Smith' is not an address (a display name cannot hold ',' or ';')"},
        RefusedCase{"HtmlWithUuencode", With({"--html", "a.html", "--uuencode"}),
                    "--html and --inline need MIME: they do not go with --uuencode"},
        RefusedCase{"SaveWithoutAFile", With({"--save="}), "--save needs a file name"},
        RefusedCase{"SaveStillNeedsASender", {"--save", "out.eml", "--to", "you@x"}, "missing --from ADDRESS"},
        RefusedCase{"NoSender", {"--server", "h", "--to", "a@x"}, "missing --from ADDRESS"},
        RefusedCase{"NoRecipient", {"--server", "h", "--from", "a@x"}, "no recipient: give --to, --cc or --bcc"},
        RefusedCase{"EmptyRecipient", {"--server", "h", "--from", "a@x", "--to", ""},
                    "no recipient: give --to, --cc or --bcc"},
        RefusedCase{"UnknownOption", With({"--colour"}), "unknown option --colour"},
        RefusedCase{"UnknownOptionWithValue", With({"--colour=red"}), "unknown option --colour"},
        RefusedCase{"StrayArgument", With({"you@example.com"}), "unexpected argument 'you@example.com'"},
        RefusedCase{"MissingValue", With({"--subject"}), "--subject needs a value"},
        RefusedCase{"FlagWithValue", With({"--urgent=yes"}), "--urgent takes no value"},
        RefusedCase{"DsnNotifyNeverWithOthers", With({"--dsn-notify", "never,failure"}),
                    "--dsn-notify must be never, or any of success, failure and delay joined by commas"},
        RefusedCase{"DsnNotifyUnknown", With({"--dsn-notify=always"}),
                    "--dsn-notify must be never, or any of success, failure and delay joined by commas"},
        RefusedCase{"DsnNotifyEmpty", With({"--dsn-notify="}),
                    "--dsn-notify must be never, or any of success, failure and delay joined by commas"},
        RefusedCase{"DsnReturnSendmailWord", With({"--dsn-return", "hdrs"}), "--dsn-return must be full or headers"},
        RefusedCase{"DsnEnvelopeIdTooLong", With({"--dsn-envelope-id", std::string(101, 'x')}),
                    "--dsn-envelope-id needs an identifier of 1 to 100 characters"},
        RefusedCase{"RequireTlsWithValue", With({"--require-tls=yes"}), "--require-tls takes no value"},
        RefusedCase{"SingleOptionTwice", With({"--subject", "a", "--subject", "b"}), "--subject given more than once"},
        RefusedCase{"BodyAndBodyFile", With({"--body", "x", "--body-file", "f"}), "give --body or --body-file, not both"},
        RefusedCase{"EmptyServer", {"--server", "", "--from", "a@x", "--to", "b@x"},
                    "--server needs a host name or address"},
        RefusedCase{"PortNotANumber", {"--server", "h:smtp", "--from", "a@x", "--to", "b@x"},
                    "--server port must be a number from 1 to 65535"},
        RefusedCase{"PortZero", {"--server", "h:0", "--from", "a@x", "--to", "b@x"},
                    "--server port must be a number from 1 to 65535"},
        RefusedCase{"PortTooLarge", {"--server", "h:65536", "--from", "a@x", "--to", "b@x"},
                    "--server port must be a number from 1 to 65535"},
        RefusedCase{"NoHostBeforePort", {"--server", ":25", "--from", "a@x", "--to", "b@x"},
                    "--server needs a host name before ':'"},
        RefusedCase{"Ipv6WithoutClosingBracket", {"--server", "[::1:25", "--from", "a@x", "--to", "b@x"},
                    "--server takes [IPV6-ADDRESS] or [IPV6-ADDRESS]:PORT in brackets"},
        RefusedCase{"PriorityZero", With({"--priority", "0"}), "--priority must be a whole number from 1 to 5"},
        RefusedCase{"PrioritySix", With({"--priority", "6"}), "--priority must be a whole number from 1 to 5"},
        RefusedCase{"PriorityWithJunk", With({"--priority", "2x"}), "--priority must be a whole number from 1 to 5"},
        RefusedCase{"TimeoutNegative", With({"--timeout", "-1"}),
                    "--timeout must be a whole number of seconds from 0 to 86400"},
        RefusedCase{"TimeoutTooLong", With({"--timeout", "86401"}),
                    "--timeout must be a whole number of seconds from 0 to 86400"},
        RefusedCase{"UnknownCharset", With({"--charset", "latin1"}),
                    "--charset must be us-ascii, iso-8859-1 or utf-8"},
        RefusedCase{"UuencodeCannotAnnounceUtf8", With({"--uuencode", "--charset", "utf-8"}),
                    "--uuencode sends no MIME headers: only --charset us-ascii goes with it"},
        RefusedCase{"SubjectWithLineBreak", With({"--subject", "Hi\r\nBcc: x@y"}), "--subject must be a single line"},
        RefusedCase{"RecipientWithLineBreak", With({"--cc", "a@x\nRCPT TO:<b@y>"}), "--cc must be a single line"},
        RefusedCase{"SenderNameWithLineBreak", With({"--from-name", "A\rB"}), "--from-name must be a single line"},
        RefusedCase{"BarInSenderName", With({"--from-name", "A|B"}), "--from-name cannot hold '|'"},
        RefusedCase{"BarInSenderAddress", {"--server", "h", "--from", "A|a@x", "--to", "b@x"},
                    "--from cannot hold '|'"},
        RefusedCase{"SenderThatIsNoAddress", {"--server", "h", "--from", "not an address", "--to", "b@x"},
                    "--from must be one address with a domain, such as ann@example.com"},
        RefusedCase{"SenderWithoutDomain", {"--server", "h", "--from", "ann@", "--to", "b@x"},
                    "--from must be one address with a domain, such as ann@example.com"},
        RefusedCase{"SenderWithoutLocalPart", {"--server", "h", "--from", "@x", "--to", "b@x"},
                    "--from must be one address with a domain, such as ann@example.com"},
        RefusedCase{"TwoSenders", {"--server", "h", "--from", "a@x,b@y", "--to", "b@x"},
                    "--from must be one address with a domain, such as ann@example.com"},
        RefusedCase{"SenderWithBrackets", {"--server", "h", "--from", "<a@x>", "--to", "b@x"},
                    "--from must be one address with a domain, such as ann@example.com"},
        RefusedCase{"CommaInDisplayName", With({"--cc", "Smith, Ann|ann@x"}),
                    "--cc entry 'Smith' is not an address (a display name cannot hold ',' or ';')"},
        RefusedCase{"SemicolonInDisplayName", With({"--bcc", "c@x; Ann; Bob|bob@x"}),
                    "--bcc entry 'Ann' is not an address (a display name cannot hold ',' or ';')"},
        RefusedCase{"EmptyAttachment", With({"--attach", ""}), "--attach needs a file name"},
        RefusedCase{"EmptyLog", With({"--log="}), "--log needs a file name"},
        // The value is never echoed: it would be the password.
        RefusedCase{"PasswordOnTheCommandLine", With({"--user", "ann", "--password", "hunter2"}), kNoPassword},
        RefusedCase{"PasswordAfterEquals", With({"--user", "ann", "--password=hunter2"}), kNoPassword},
        RefusedCase{"PasswordAlone", With({"--password"}), kNoPassword},
        RefusedCase{"EmptyUser", With({"--user", ""}), "--user needs a name"},
        RefusedCase{"UserWithLineBreak", With({"--user", "ann\r\nRSET"}), "--user must be a single line"},
        RefusedCase{"PasswordWithoutUser", With({"--password-env", "PW"}), "a password or an access token needs --user NAME"},
        RefusedCase{"TokenWithoutUser", With({"--oauth2-token-file", "t"}), "a password or an access token needs --user NAME"},
        RefusedCase{"PlaintextLoginWithoutUser", With({"--allow-plaintext-login"}), "--allow-plaintext-login needs --user NAME"},
        RefusedCase{"TwoPasswordSources", With({"--user", "a", "--password-file", "f", "--password-env", "PW"}),
                    "give only one of --password-file, --password-env and --password-command"},
        RefusedCase{"TwoTokenSources", With({"--user", "a", "--oauth2-token-file", "f", "--oauth2-token-command", "c"}),
                    "give only one of --oauth2-token-file and --oauth2-token-command"},
        RefusedCase{"PasswordAndToken", With({"--user", "a", "--password-file", "f", "--oauth2-token-file", "t"}),
                    "give a password or an access token, not both"},
        RefusedCase{"EmptyPasswordFile", With({"--user", "a", "--password-file="}), "--password-file needs a file name"},
        RefusedCase{"EmptyPasswordVariable", With({"--user", "a", "--password-env", ""}),
                    "--password-env needs a variable name"},
        RefusedCase{"EmptyPasswordCommand", With({"--user", "a", "--password-command", ""}),
                    "--password-command needs a command"},
        RefusedCase{"EmptyTokenCommand", With({"--user", "a", "--oauth2-token-command="}),
                    "--oauth2-token-command needs a command"},
        RefusedCase{"UnknownOAuthProvider", With({"--user", "a", "--oauth2-provider", "azure"}),
                    "--oauth2-provider must be microsoft or google"},
        RefusedCase{"OAuthWithoutUser", With({"--oauth2-provider", "google", "--oauth2-refresh-token-file", "r"}),
                    "the --oauth2- settings need --user NAME: the mailbox to log in as"},
        RefusedCase{"OAuthSettingWithoutProvider", With({"--user", "a", "--oauth2-client-id", "app"}),
                    "--oauth2-client-id needs --oauth2-provider or --oauth2-token-url"},
        RefusedCase{"OAuthBesideAToken", With({"--user", "a", "--oauth2-provider", "google", "--oauth2-token-file", "t"}),
                    "give a password, an access token or the --oauth2- settings, only one of them"},
        RefusedCase{"OAuthBesideAPassword", With({"--user", "a", "--oauth2-provider", "google", "--password-env", "P"}),
                    "give a password, an access token or the --oauth2- settings, only one of them"},
        RefusedCase{"PlainHttpTokenUrl", With({"--user", "a", "--oauth2-token-url", "http://idp.example/token"}),
                    "--oauth2-token-url must be an https:// address"},
        RefusedCase{"TwoClientSecretSources",
                    With({"--user", "a", "--oauth2-provider", "microsoft", "--oauth2-client-secret-file", "f",
                          "--oauth2-client-secret-command", "c"}),
                    "give only one of --oauth2-client-secret-file and --oauth2-client-secret-command"},
        RefusedCase{"LoginForGoogleWithADeviceUrl",
                    With({"--oauth2-login", "--oauth2-provider", "google", "--oauth2-device-url", "https://idp.example/d"}),
                    "--oauth2-device-url is Microsoft's: Google's sign-in takes --oauth2-auth-url"},
        RefusedCase{"AuthUrlForMicrosoft",
                    With({"--oauth2-login", "--oauth2-provider", "microsoft", "--oauth2-auth-url", "https://idp.example/a"}),
                    "--oauth2-auth-url is Google's sign-in page: it needs --oauth2-provider google"},
        RefusedCase{"PlainHttpAuthUrl",
                    With({"--oauth2-login", "--oauth2-provider", "google", "--oauth2-client-id", "app",
                          "--oauth2-refresh-token-file", "r", "--oauth2-auth-url", "http://idp.example/auth"}),
                    "--oauth2-token-url, --oauth2-device-url and --oauth2-auth-url must be https:// addresses"},
        RefusedCase{"LoginWithoutRefreshTokenFile",
                    With({"--oauth2-login", "--oauth2-provider", "microsoft", "--oauth2-client-id", "app"}),
                    "--oauth2-login needs --oauth2-refresh-token-file FILE to write"},
        RefusedCase{"LoginWithAMessage",
                    With({"--oauth2-login", "--oauth2-provider", "microsoft", "--oauth2-client-id", "app",
                          "--oauth2-refresh-token-file", "r"}),
                    "--to does not go with --oauth2-login"},
        RefusedCase{"EmptyOAuthTenant", With({"--user", "a", "--oauth2-tenant="}), "--oauth2-tenant needs a tenant ID or domain"}),
    [](const testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

// --credential is the whole login from the Windows Credential Manager;
// natively there is none, and the option names the sources there are.
#ifdef _WIN32
TEST(CommandLine, CredentialNamesTheWholeLogin) {
  // There is no --user beside the credential, and --allow-plaintext-login is accepted all the
  // same, although without a login it is refused with "needs --user NAME".
  const SendRequest request = Parsed(With({"--credential", "mail/ann", "--allow-plaintext-login"}));
  EXPECT_EQ(request.credentialName, "mail/ann");
  // The user name stays empty in the request because parsing stores the credential's name and
  // leaves its contents alone. Code that needs the user must read the credential first.
  EXPECT_EQ(request.userName, "");
  EXPECT_TRUE(request.allowPlainTextLogin) << "the credential's user name counts as --user";
}

// Expected by three cases, one each for a user, a password source and a token source beside
// --credential. The one text names all three, so it does not depend on which of them was given.
constexpr char kCredentialAlone[] =
    "--credential gives the user name and the password: it does not go with --user, a password or a token";
// The prefix Credential is used again in the other branch of the #if. That is no clash, since just
// one branch is compiled on a platform.
INSTANTIATE_TEST_SUITE_P(
    Credential, Refused,
    testing::Values(RefusedCase{"WithUser", With({"--credential", "c", "--user", "ann"}), kCredentialAlone},
                    RefusedCase{"WithPassword", With({"--credential", "c", "--password-env", "PW"}), kCredentialAlone},
                    RefusedCase{"WithToken", With({"--credential", "c", "--oauth2-token-file", "t"}), kCredentialAlone},
                    RefusedCase{"Empty", With({"--credential="}), "--credential needs the name of a generic credential"}),
    [](const testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });
#else
// Elsewhere the option is known but refused with a pointer to the other sources, instead of being
// reported as an unknown option. The user gets a reason and not a hint at a typing error.
INSTANTIATE_TEST_SUITE_P(
    Credential, Refused,
    testing::Values(RefusedCase{"NoCredentialManager", With({"--credential", "mail/ann"}),
                                "--credential reads the Windows Credential Manager, which this system does not "
                                "have; use --user with --password-file, --password-env or --password-command"}),
    [](const testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });
#endif

// Checks the alternatives of the variant directly, because Parsed() would count help or version as
// a failure.
TEST(CommandLine, HelpAndVersionWinOverEverythingElse) {
  EXPECT_TRUE(std::holds_alternative<ShowHelp>(ParseCommandLine({"--help"})));
  // The unknown option stands before -h and would be refused by itself, so an error found earlier
  // in the arguments must not hide the request for help.
  EXPECT_TRUE(std::holds_alternative<ShowHelp>(ParseCommandLine({"--bogus", "-h"})));
  // The rest of this command line could be sent as it stands; --version at its end still replaces
  // the whole send.
  EXPECT_TRUE(std::holds_alternative<ShowVersion>(ParseCommandLine(With({"--version"}))));
  // With both options present and --version first, the version is shown. The opposite order is not
  // covered here.
  EXPECT_TRUE(std::holds_alternative<ShowVersion>(ParseCommandLine({"--version", "--help"})));
}

// Builds a command line with one --server option per entry, in the given order, and a fixed sender
// and recipient after them. It is needed because With() would add to the server of Minimal()
// instead of replacing it.
Args ToServers(Args servers) {
  Args args;
  // A list in a single element, such as "a:25;b,[::1]", becomes one option whose value holds
  // several servers. Both ways of giving a list can thus be tried with this helper.
  for (const std::string& server : servers) args.insert(args.end(), {"--server", server});
  args.insert(args.end(), {"--from", "me@x", "--to", "you@x"});
  return args;
}

// Servers tried in turn, and IPv6 addresses in brackets.
INSTANTIATE_TEST_SUITE_P(
    ServerList, Accepted,
    testing::Values(
        AcceptedCase{"RepeatedServersAreJoinedInTheirOrder", ToServers({"mail1.example.com:587", "[2001:db8::1]:587", "b"}),
                     [](const SendRequest& r) { EXPECT_EQ(r.server, "mail1.example.com:587; [2001:db8::1]:587; b"); }},
        AcceptedCase{"AListInOneValue", ToServers({"a:25;b,[::1]"}),
                     [](const SendRequest& r) { EXPECT_EQ(r.server, "a:25;b,[::1]"); }},
        AcceptedCase{"IPv6InBracketsWithoutAPort", ToServers({"[::1]"}),
                     [](const SendRequest& r) { EXPECT_EQ(r.server, "[::1]"); }}));

// The checks run on the entries of the list and not just on its first: good.example passes, and
// h:0 behind it is still refused. Blanks and separators alone count as no server. "a:b:25" has two
// colons without being an IPv6 address, so no port can be told apart. No name generator is passed
// here, so the tests are numbered 0, 1, 2 and so on; the case's own name shows in the failure
// output through PrintTo.
INSTANTIATE_TEST_SUITE_P(
    ServerList, Refused,
    testing::Values(
        RefusedCase{"EachEntryIsChecked", ToServers({"good.example", "h:0"}),
                    "--server port must be a number from 1 to 65535"},
        RefusedCase{"OnlyBlanksAndSeparators", ToServers({" ; , "}), "--server needs a host name or address"},
        RefusedCase{"BracketsHoldAnIPv6Address", ToServers({"[mail.example.com]:25"}),
                    "--server takes [IPV6-ADDRESS] or [IPV6-ADDRESS]:PORT in brackets"},
        RefusedCase{"UnclosedBracket", ToServers({"[::1:25"}),
                    "--server takes [IPV6-ADDRESS] or [IPV6-ADDRESS]:PORT in brackets"},
        RefusedCase{"BracketedPortOutOfRange", ToServers({"[::1]:65536"}),
                    "--server port must be a number from 1 to 65535"},
        RefusedCase{"SomethingAfterTheBracket", ToServers({"[::1]25"}), "--server port must be a number from 1 to 65535"},
        RefusedCase{"TwoColonsThatAreNoAddress", ToServers({"a:b:25"}),
                    "--server takes HOST, HOST:PORT or [IPV6-ADDRESS]:PORT"}));

// The modes that send a prepared message or only look at the server.
INSTANTIATE_TEST_SUITE_P(
    Modes, Accepted,
    testing::Values(
        AcceptedCase{"SendWithEnvelope", With({"--send", "a.eml", "--send=-"}),
                     [](const SendRequest& r) {
                       // Both spellings of --send add to the same list, and "-" is stored as it is
                       // for standard input. It can occur once only, since the input cannot be
                       // read a second time; the refused cases check that.
                       EXPECT_EQ(r.preparedFiles, (Args{"a.eml", "-"}));
                       // The envelope comes from the --from and --to of Minimal() in this case, so
                       // the headers of the message are not to be searched for recipients.
                       EXPECT_FALSE(r.recipientsFromHeaders);
                     }},
        AcceptedCase{"SendWithEnvelopeFromTheHeaders", {"--server", "h", "--send", "a.eml", "-t"},
                     [](const SendRequest& r) {
                       // With -t neither a sender nor a recipient is demanded. Both fields stay
                       // empty at this point, because parsing does not open the message; the
                       // addresses have to be read from its headers later.
                       EXPECT_TRUE(r.recipientsFromHeaders);
                       EXPECT_EQ(r.fromAddress, "");
                       EXPECT_EQ(r.to, "");
                     }},
        AcceptedCase{"SendToABareLocalName", With({"--send", "m", "--to", "root"}),
                     [](const SendRequest& r) { EXPECT_EQ(r.to, "you@example.com,root"); }},
        AcceptedCase{"Probe", {"--probe", "--server", "h:465", "--tls", "tls", "--insecure", "--timeout", "3"},
                     [](const SendRequest& r) {
                       EXPECT_TRUE(r.probe);
                       // The word tls selects implicit TLS. The other words used in these tests
                       // are starttls and none, and with no --tls at all the mode is tsAuto.
                       EXPECT_EQ(r.security, tsImplicitTLS);
                       // A probe takes the options that concern the connection, such as the
                       // timeout and --insecure. Those for recipients and login are refused.
                       EXPECT_EQ(r.timeoutSeconds, 3);
                     }}));

// Each mode turns down options that would have no effect in it, and the message names the
// offending one. SendWithoutRecipient shows that --send alone does not read the headers: it needs
// -t or a recipient. The certificate cases occur with and without --probe because the rule on
// --tls none has to hold on both paths. As with the server list, no name generator is given and
// the tests carry numbers.
INSTANTIATE_TEST_SUITE_P(
    Modes, Refused,
    testing::Values(
        RefusedCase{"HeadersWithoutSend", With({"-t"}), "-t needs --send FILE (it reads the message's headers)"},
        RefusedCase{"SendWithoutRecipient", {"--server", "h", "--from", "a@x", "--send", "m"},
                    "no recipient: give --to, --cc or --bcc"},
        RefusedCase{"SendWithASubject", With({"--send", "m", "--subject", "s"}),
                    "--subject does not go with --send: the message is sent as it stands"},
        RefusedCase{"SendWithAnAttachment", With({"--send", "m", "--attach", "f"}),
                    "--attach does not go with --send: the message is sent as it stands"},
        RefusedCase{"StandardInputTwice", With({"--send", "-", "--send", "-"}),
                    "--send - (standard input) can be given only once"},
        RefusedCase{"SendEmpty", With({"--send", ""}), "--send needs a file name (or - for standard input)"},
        RefusedCase{"ProbeWithoutServer", {"--probe"}, "missing --server HOST[:PORT]"},
        RefusedCase{"ProbeWithARecipient", {"--probe", "--server", "h", "--to", "a@x"},
                    "--to does not go with --probe: it sends no mail and logs in to nothing"},
        RefusedCase{"ProbeWithALogin", {"--probe", "--server", "h", "--user", "ann"},
                    "--user does not go with --probe: it sends no mail and logs in to nothing"},
        RefusedCase{"ProbeAndSend", {"--probe", "--server", "h", "--send", "m"}, "give --probe or --send, not both"},
        RefusedCase{"ProbeWithoutTlsButACa", {"--probe", "--server", "h", "--tls", "none", "--cacert", "c"},
                    "--cacert and --insecure need TLS: they do not go with --tls none"},
        RefusedCase{"ClientCertificateWithoutTls", With({"--tls", "none", "--client-cert", "c"}),
                    "--client-cert needs TLS: it does not go with --tls none"},
        RefusedCase{"ProbeWithoutTlsButAClientCertificate",
                    {"--probe", "--server", "h", "--tls", "none", "--client-cert", "c"},
                    "--client-cert needs TLS: it does not go with --tls none"},
        RefusedCase{"ClientCertificateEmpty", With({"--client-cert", ""}), "--client-cert needs a file name"}));

// The outbox's modes: a made message needs only the folder (and for --flush a
// server); the configuration's sender may come along, a message's options not.
INSTANTIATE_TEST_SUITE_P(
    Outbox, Accepted,
    testing::Values(
        AcceptedCase{"Flush", {"--flush", "--server", "h:587", "--queue", "/q", "--from", "a@x", "--user", "u"},
                     [](const SendRequest& r) {
                       // --from and --user are accepted here although a flush sends messages that
                       // are already made. A recipient, by contrast, is refused, because it would
                       // belong to a new message.
                       EXPECT_TRUE(r.flush);
                       EXPECT_EQ(r.queueDir, "/q");
                       EXPECT_EQ(r.server, "h:587");
                     }},
        AcceptedCase{"QueueListWithoutAServer", {"--queue-list", "--queue=/q"},
                     [](const SendRequest& r) {
                       // Listing needs the folder but no server, so it works with two arguments; a
                       // flush without a server is refused.
                       EXPECT_TRUE(r.queueList);
                       EXPECT_FALSE(r.flush);
                     }},
        AcceptedCase{"TheDailyOptionsOfASend",
                     With({"--delivery-log", "/d.log", "--syslog", "on", "--aliases", "/a", "--queue", "/q"}),
                     [](const SendRequest& r) {
                       EXPECT_EQ(r.deliveryLog, "/d.log");
                       EXPECT_EQ(r.syslog, "on");
                       EXPECT_EQ(r.aliasesFile, "/a");
                       EXPECT_EQ(r.queueDir, "/q");
                       // Naming a queue for an ordinary send must not turn it into a flush. The
                       // folder and the mode are separate settings, and the mode comes from its
                       // own option.
                       EXPECT_FALSE(r.flush);
                     }}),
    [](const testing::TestParamInfo<AcceptedCase>& info) { return std::string(info.param.name); });

// Both modes require the outbox folder, and its message comes with the name of the mode in front.
// FlushWithoutAnOutbox has a server and FlushWithoutAServer has a folder, so each case lacks a
// single thing and the expected text does not depend on the order of the two checks.
INSTANTIATE_TEST_SUITE_P(
    Outbox, Refused,
    testing::Values(
        RefusedCase{"FlushWithoutAnOutbox", {"--flush", "--server", "h"},
                    "--flush needs the outbox: set 'queue = FOLDER' in the configuration file or give --queue"},
        RefusedCase{"ListWithoutAnOutbox", {"--queue-list"},
                    "--queue-list needs the outbox: set 'queue = FOLDER' in the configuration file or give --queue"},
        RefusedCase{"FlushWithoutAServer", {"--flush", "--queue", "/q"}, "missing --server HOST[:PORT]"},
        RefusedCase{"FlushAndList", {"--flush", "--queue-list", "--queue", "/q", "--server", "h"},
                    "give --flush or --queue-list, not both"},
        RefusedCase{"FlushWithARecipient", {"--flush", "--queue", "/q", "--server", "h", "--to", "b@y"},
                    "--to does not go with --flush: the messages are made"},
        RefusedCase{"FlushWithSend", {"--flush", "--queue", "/q", "--server", "h", "--send", "m"},
                    "--flush does not go with --probe or --send"},
        RefusedCase{"EmptyQueue", With({"--queue", ""}), "--queue needs a folder"},
        RefusedCase{"EmptyDeliveryLog", With({"--delivery-log="}), "--delivery-log needs a file name"}),
    [](const testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace smtpqel::cli

namespace smtpqel::cli {
namespace {

// The prefix takes 7 characters and the digest 64, so the text is 71 long. The refused cases count
// on this layout: substr(7) leaves the digits without a prefix, substr(0, 69) leaves 62 digits,
// and replace(10, 1, "g") hits the fourth digit. The first half is in lower case and the second in
// upper case to show that both are accepted.
const char kPin[] = "SHA256:00112233445566778899aabbccddeeff00112233445566778899AABBCCDDEEFF";
// The same digest with a colon between its 32 pairs and the prefix in lower case. Index 9 is the
// first of those colons, which PinDoubleColon replaces with two.
const char kPinWithColons[] =
    "sha256:00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF";

// The EHLO name and the pinned certificate, as given and as a probe takes them.
INSTANTIATE_TEST_SUITE_P(
    Identity, Accepted,
    testing::Values(
        AcceptedCase{"NoHeloNoPinByDefault", Minimal(),
                     [](const SendRequest& r) {
                       // Without --helo the name stays empty in the request, so the choice of a
                       // default is left to the code that uses it.
                       EXPECT_EQ(r.heloName, "");
                       EXPECT_EQ(r.tlsFingerprint, "");
                     }},
        AcceptedCase{"HeloHostName", With({"--helo", "relay-1.example.com"}),
                     [](const SendRequest& r) { EXPECT_EQ(r.heloName, "relay-1.example.com"); }},
        AcceptedCase{"HeloSingleLabel", With({"--helo=localhost"}),
                     [](const SendRequest& r) { EXPECT_EQ(r.heloName, "localhost"); }},
        AcceptedCase{"HeloIpv4Literal", With({"--helo", "[192.0.2.1]"}),
                     [](const SendRequest& r) { EXPECT_EQ(r.heloName, "[192.0.2.1]"); }},
        AcceptedCase{"HeloIpv6Literal", With({"--helo", "[IPv6:2001:db8::1]"}),
                     [](const SendRequest& r) { EXPECT_EQ(r.heloName, "[IPv6:2001:db8::1]"); }},
        AcceptedCase{"Pin", With({"--tls-fingerprint", kPin, "--tls", "starttls"}),
                     [](const SendRequest& r) { EXPECT_EQ(r.tlsFingerprint, kPin); }},
        AcceptedCase{"PinWithColonsInAutoMode", With({"--tls-fingerprint", kPinWithColons}),
                     [](const SendRequest& r) { EXPECT_EQ(r.tlsFingerprint, kPinWithColons); }},
        AcceptedCase{"ProbeWithPinAndHelo",
                     {"--probe", "--server", "h:465", "--tls-fingerprint", kPin, "--helo", "client.example"},
                     [](const SendRequest& r) {
                       // The pin is kept as typed, in its mixed case. Here it is combined with
                       // --probe, which takes it like the other connection options, and with no
                       // --tls, so the automatic mode is enough for a pin.
                       EXPECT_EQ(r.tlsFingerprint, kPin);
                       EXPECT_EQ(r.heloName, "client.example");
                     }}),
    [](const testing::TestParamInfo<AcceptedCase>& info) { return std::string(info.param.name); });

// HeloTooLong builds 250 characters with dots at 60, 120 and 180 and adds ".example", 258 in
// total. Its last long label has 69 characters and would break the limit on labels too, so the
// case also fixes that the total length is reported first. HeloLabelOf64 is one character over the
// 63 that DNS allows in a label. A bare address is told from a bad host name and gets its own
// message with the brackets to add. A pin does not go with --insecure, on a send or on a probe.
INSTANTIATE_TEST_SUITE_P(
    Identity, Refused,
    testing::Values(
        RefusedCase{"HeloEmpty", With({"--helo="}), "--helo: the EHLO name is empty"},
        RefusedCase{"HeloWithBlank", With({"--helo", "my host"}),
                    "--helo: 'my host' is no host name: only letters, digits and hyphens in labels separated by dots"},
        RefusedCase{"HeloUnderscore", With({"--helo", "my_host.example"}),
                    "--helo: 'my_host.example' is no host name: only letters, digits and hyphens in labels "
                    "separated by dots"},
        RefusedCase{"HeloLeadingHyphen", With({"--helo", "-x.example"}),
                    "--helo: '-x.example' is no host name: only letters, digits and hyphens in labels separated by dots"},
        RefusedCase{"HeloEmptyLabel", With({"--helo", "a..example"}),
                    "--helo: 'a..example' is no host name: only letters, digits and hyphens in labels separated by dots"},
        RefusedCase{"HeloTrailingDot", With({"--helo", "a.example."}),
                    "--helo: 'a.example.' is no host name: only letters, digits and hyphens in labels separated by dots"},
        RefusedCase{"HeloLabelOf64", With({"--helo", std::string(64, 'a') + ".example"}),
                    "--helo: '" + std::string(64, 'a') +
                        ".example' is no host name: only letters, digits and hyphens in labels separated by dots"},
        RefusedCase{"HeloTooLong", With({"--helo", std::string(250, 'a').replace(60, 1, ".").replace(120, 1, ".")
                                                        .replace(180, 1, ".") + ".example"}),
                    "--helo: the EHLO name is longer than 255 characters"},
        RefusedCase{"HeloBareAddress", With({"--helo", "192.0.2.1"}),
                    "--helo: an address as EHLO name goes in brackets: [192.0.2.1]"},
        RefusedCase{"HeloBareIpv6", With({"--helo", "2001:db8::1"}),
                    "--helo: an address as EHLO name goes in brackets: [2001:db8::1] with IPv6: before it"},
        RefusedCase{"HeloIpv6WithoutTag", With({"--helo", "[2001:db8::1]"}),
                    "--helo: '[2001:db8::1]' is no address literal: write [192.0.2.1] or [IPv6:2001:db8::1]"},
        RefusedCase{"HeloIpv4WithTag", With({"--helo", "[IPv6:192.0.2.1]"}),
                    "--helo: '[IPv6:192.0.2.1]' is no address literal: write [192.0.2.1] or [IPv6:2001:db8::1]"},
        RefusedCase{"HeloNameInBrackets", With({"--helo", "[mail.example]"}),
                    "--helo: '[mail.example]' is no address literal: write [192.0.2.1] or [IPv6:2001:db8::1]"},
        RefusedCase{"HeloUnclosedLiteral", With({"--helo", "[192.0.2.1"}),
                    "--helo: '[192.0.2.1' is no address literal: write [192.0.2.1] or [IPv6:2001:db8::1]"},
        RefusedCase{"HeloLineBreak", With({"--helo", "a.example\r\nRCPT TO:<x@y>"}),
                    "--helo: 'a.example\r\nRCPT TO:<x@y>' is no host name: only letters, digits and hyphens in labels "
                    "separated by dots"},
        RefusedCase{"PinWithoutPrefix", With({"--tls-fingerprint", std::string(kPin).substr(7)}),
                    "--tls-fingerprint must be SHA256: followed by 64 hexadecimal digits (colons between pairs allowed)"},
        RefusedCase{"PinOtherDigest", With({"--tls-fingerprint", "SHA1:00112233445566778899aabbccddeeff00112233"}),
                    "--tls-fingerprint must be SHA256: followed by 64 hexadecimal digits (colons between pairs allowed)"},
        RefusedCase{"PinTooShort", With({"--tls-fingerprint", std::string(kPin).substr(0, 69)}),
                    "--tls-fingerprint must be SHA256: followed by 64 hexadecimal digits (colons between pairs allowed)"},
        RefusedCase{"PinTooLong", With({"--tls-fingerprint", std::string(kPin) + "00"}),
                    "--tls-fingerprint must be SHA256: followed by 64 hexadecimal digits (colons between pairs allowed)"},
        RefusedCase{"PinNotHex", With({"--tls-fingerprint", std::string(kPin).replace(10, 1, "g")}),
                    "--tls-fingerprint must be SHA256: followed by 64 hexadecimal digits (colons between pairs allowed)"},
        RefusedCase{"PinDoubleColon", With({"--tls-fingerprint", std::string(kPinWithColons).replace(9, 1, "::")}),
                    "--tls-fingerprint must be SHA256: followed by 64 hexadecimal digits (colons between pairs allowed)"},
        RefusedCase{"PinTrailingColon", With({"--tls-fingerprint", std::string(kPinWithColons) + ":"}),
                    "--tls-fingerprint must be SHA256: followed by 64 hexadecimal digits (colons between pairs allowed)"},
        RefusedCase{"PinWithoutTls", With({"--tls-fingerprint", kPin, "--tls", "none"}),
                    "--tls-fingerprint needs TLS: it does not go with --tls none"},
        RefusedCase{"PinWithChecksOff", With({"--tls-fingerprint", kPin, "--insecure"}),
                    "give --tls-fingerprint or --insecure, not both"},
        RefusedCase{"ProbePinWithChecksOff", {"--probe", "--server", "h", "--tls-fingerprint", kPin, "--insecure"},
                    "give --tls-fingerprint or --insecure, not both"}),
    [](const testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace smtpqel::cli
