// The readers of the login's secrets: a file's first line with its blanks and
// without its line break, an environment variable, a command's first output
// line, and the refusals with words that never hold the secret. Secrets are
// compared without printing them.
#include "cli/Secrets.h"

#include "cli/Terminal.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "smtp/Smtp.h"

#ifdef _WIN32
#include <windows.h>
#include <wincred.h>
#else
#include <sys/prctl.h>
#include <unistd.h>
#endif

namespace smtpqel::cli {
namespace {

namespace fs = std::filesystem;

// Runs the readers of a login's secrets on files, variables and shell commands made for the test,
// and checks the value read or the exact words of the refusal. ExpectSecret and ProblemOf make
// those two checks, and SecretFiles gives a test its own folder. Later tests go through
// ReadLoginSecrets, which takes its source from a SendRequest. Variables, standard input and the
// core-dump flag belong to the whole process, so a test that changes one first sets the state it
// needs.
const std::string kSecret = " s3cret pass ";  // blanks at both ends are part of it

// EXPECT_EQ would print both strings on a failure, so the comparison is made inside EXPECT_TRUE
// and only the number of bytes read is shown.
void ExpectSecret(const TSecret& secret, const std::string& expected, const std::string& what) {
  EXPECT_TRUE(secret.Reveal() == expected) << what << ": not the secret expected (" << secret.Reveal().size()
                                           << " bytes read)";
}

// Runs the callable and returns the words of the SecretProblem it throws; an exception of another
// type passes through. Each message is also searched for s3cret, so test data with that text in it
// checks for leaks too. When nothing is thrown the failure is recorded and the empty result then
// fails the caller's comparison as well.
std::string ProblemOf(const std::function<void()>& read) {
  try {
    read();
  } catch (const SecretProblem& problem) {
    const std::string message = problem.what();
    EXPECT_EQ(message.find("s3cret"), std::string::npos) << "a message shows the secret";
    return message;
  }
  ADD_FAILURE() << "no SecretProblem was thrown";
  return {};
}

// A null value removes the variable. On Windows that is done by setting it to an empty string.
void SetVariable(const char* name, const char* value) {
#ifdef _WIN32
  _putenv_s(name, value ? value : "");
#else
  if (value) setenv(name, value, 1); else unsetenv(name);
#endif
}

class SecretFiles : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("smtpqel-secrets-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    // Clears what a run that was cut short may have left under the same test name.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::string Write(const std::string& name, const std::string& bytes) {
    const fs::path path = folder_ / name;
    // The stream is closed by the end of this statement, before the permissions are set. Binary
    // mode keeps the line breaks exactly as the test wrote them.
    std::ofstream(path, std::ios::binary) << bytes;
    // A secret's file must be its owner's alone.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    return path.string();
  }

  fs::path folder_;
};

TEST_F(SecretFiles, FirstLineWithItsBlanksAndWithoutItsLineBreak) {
  // Each file must give the same 13 bytes, blanks included. A CR is dropped before LF and also
  // when it is the last byte of a file without LF.
  const std::pair<const char*, std::string> files[] = {
      {"crlf", kSecret + "\r\nsecond line\r\n"},
      {"lf", kSecret + "\nsecond line"},
      {"no line break", kSecret},
      {"cr at the end", kSecret + "\r"},
  };
  for (const auto& [name, bytes] : files) ExpectSecret(SecretFromFile(Write(name, bytes), "password"), kSecret, name);
}

TEST_F(SecretFiles, RefusesWhatGivesNoSecret) {
  const std::string missing = (folder_ / "missing").string();
  EXPECT_EQ(ProblemOf([&] { SecretFromFile(missing, "password"); }), "password file " + missing + " does not exist");
  EXPECT_EQ(ProblemOf([&] { SecretFromFile(folder_.string(), "password"); }),
            "password file " + folder_.string() + " is a folder, not a file");
  // In the third case the secret stands on the second line. An empty first line is refused rather
  // than skipped, and the message must not show what follows it.
  for (const char* bytes : {"", "\n", "\r\ns3cret\n"}) {
    const std::string path = Write("empty", bytes);
    EXPECT_EQ(ProblemOf([&] { SecretFromFile(path, "access token"); }),
              "access token file " + path + " is empty (the access token is its first line)");
  }
  // Six bytes over the limit: s3cret plus 65536 times x. Starting with s3cret lets ProblemOf
  // notice a message that quotes the line.
  const std::string path = Write("long", "s3cret" + std::string(kMaxSecretBytes, 'x') + "\n");
  EXPECT_EQ(ProblemOf([&] { SecretFromFile(path, "password"); }),
            "the first line of password file " + path + " is longer than 65536 bytes");
  // Exactly 65536 bytes are accepted, and the line break is not counted among them.
  ExpectSecret(SecretFromFile(Write("longest", std::string(kMaxSecretBytes, 'x') + "\n"), "password"),
               std::string(kMaxSecretBytes, 'x'), "a line of the largest size");
}

TEST_F(SecretFiles, AFileOthersCanReadOrWriteIsRefusedAndNothingOfItShows) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows files have no group and other permission bits";
#else
  const std::string path = Write("shared", kSecret + "\n");
  for (const auto& [bits, mode] : {std::pair{fs::perms::group_read, "0640"}, std::pair{fs::perms::others_read, "0604"},
                                  std::pair{fs::perms::others_write, "0602"}}) {
    // Replaces the whole mode, so the bits do not add up from one round to the next: 0600 plus one
    // bit gives 0640, 0604 and then 0602.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | bits);
    const std::string problem = ProblemOf([&] { SecretFromFile(path, "password"); });
    EXPECT_EQ(problem, "the password file " + path + " can be read or written by other users (mode " + mode +
                           "): chmod 600 " + path);
    EXPECT_EQ(problem.find(kSecret), std::string::npos);
  }
  // Only the owner's bits: taken.
  fs::permissions(path, fs::perms::owner_read);
  // Mode 0400 shows that the owner's write bit is not required.
  ExpectSecret(SecretFromFile(path, "password"), kSecret, "owner-only file");
#endif
}

TEST(Secrets, EnvironmentVariableIsTakenWhole) {
  SetVariable("SMTPQEL_TEST_SECRET", kSecret.c_str());
  ExpectSecret(SecretFromEnvironment("SMTPQEL_TEST_SECRET", "password"), kSecret, "variable");
  SetVariable("SMTPQEL_TEST_SECRET", nullptr);
  EXPECT_EQ(ProblemOf([] { SecretFromEnvironment("SMTPQEL_TEST_SECRET", "password"); }),
            "environment variable SMTPQEL_TEST_SECRET (the password) is not set");
  // (Windows has no empty variables: setting one to "" removes it.)
#ifndef _WIN32
  SetVariable("SMTPQEL_TEST_SECRET", "");
  EXPECT_EQ(ProblemOf([] { SecretFromEnvironment("SMTPQEL_TEST_SECRET", "password"); }),
            "environment variable SMTPQEL_TEST_SECRET (the password) is empty");
  SetVariable("SMTPQEL_TEST_SECRET", nullptr);
#endif
}

// Commands for the system's shell: /bin/sh here, cmd under Windows.
#ifdef _WIN32
const char kPrintsSecret[] = "echo s3cret pass&& echo second line";
// The blank after echo only separates it from its text, and the text runs up to the && with no
// blank before it, so this secret has no blanks at its ends.
const std::string kCommandSecret = "s3cret pass";
const char kFailsAfterPrinting[] = "echo s3cret& exit /b 3";
const char kPrintsEmptyLine[] = "echo.";
#else
// The shell's printf turns the doubled backslashes into CR LF, so the blank before them must be
// kept while both line-break bytes go.
const char kPrintsSecret[] = "printf ' s3cret pass \\r\\nsecond line\\n'";
const std::string kCommandSecret = kSecret;
// Prints a secret and then fails: the status decides, so the output must be neither used nor
// quoted in the problem.
const char kFailsAfterPrinting[] = "echo s3cret; exit 3";
const char kPrintsEmptyLine[] = "echo";
#endif

TEST(Secrets, CommandsFirstOutputLine) {
  ExpectSecret(SecretFromCommand(kPrintsSecret, "password"), kCommandSecret, "command");
  EXPECT_EQ(ProblemOf([] { SecretFromCommand(kFailsAfterPrinting, "password"); }),
            "the password command failed (exit status 3)");
  EXPECT_EQ(ProblemOf([] { SecretFromCommand(kPrintsEmptyLine, "access token"); }),
            "the access token command printed no access token (its first line is empty)");
#ifndef _WIN32
  // A command that prints far more than a pipe holds after its first line
  // still succeeds (its output is read to the end, not cut off).
  ExpectSecret(SecretFromCommand("seq 1 100000", "password"), "1", "long output");
  // No output at all is reported in the same words as an empty first line.
  EXPECT_EQ(ProblemOf([] { SecretFromCommand("true", "password"); }),
            "the password command printed no password (its first line is empty)");
  // A shell exits with 127 when it finds no such command, and this status gets its own wording.
  // The redirection keeps the shell's complaint out of the test's output.
  EXPECT_EQ(ProblemOf([] { SecretFromCommand("smtpqel-no-such-command-x 2>/dev/null", "password"); }),
            "the password command could not be run (exit status 127: not found?)");
  // $$ is the shell's own process id, so the shell itself dies by the signal (SIGTERM is 15) and
  // leaves no exit status to report.
  EXPECT_EQ(ProblemOf([] { SecretFromCommand("kill -TERM $$", "password"); }),
            "the password command was stopped by signal 15");
#endif
}

#ifndef _WIN32
// Our standard input may be the message (the sendmail mode): a command that
// reads must find nothing there, and the input must still be ours after it.
TEST(Secrets, ACommandReadsNothingOfOurStandardInput) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "the message\n", 12), 12);
  // With the last write end closed, a read past the message meets the end of input instead of
  // waiting forever.
  close(fds[1]);
  // Keeps the real standard input so that it can be put back; a later test asks whether it is a
  // terminal.
  const int ours = dup(0);
  ASSERT_EQ(dup2(fds[0], 0), 0);
  close(fds[0]);
  // The command tells what it saw: nothing when its read meets the end of input, or read: and the
  // line if it got ours.
  const TSecret secret = SecretFromCommand("if IFS= read -r line; then echo \"read:$line\"; else echo nothing; fi", "password");
  char rest[32] = {};
  // Reads the descriptor directly, so no stream buffer can hide missing bytes: all 12 bytes of the
  // message must still be in the pipe.
  const ssize_t left = read(0, rest, sizeof rest);
  dup2(ours, 0);
  close(ours);
  ExpectSecret(secret, "nothing", "a command's view of standard input");
  // A failed read returns -1, which becomes an empty string here and not a huge length.
  EXPECT_EQ(std::string(rest, left > 0 ? static_cast<std::size_t>(left) : 0), "the message\n");
}

TEST_F(SecretFiles, AFileOfAnotherUserIsRefusedHoweverPrivate) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  const std::string path = Write("theirs", kSecret + "\n");
  // Write left the mode at 0600, so the owner is the only possible ground for refusal. The uid
  // 65534 comes back in the expected message.
  ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
  EXPECT_EQ(ProblemOf([&] { SecretFromFile(path, "password"); }),
            "the password file " + path +
                " belongs to another user (uid 65534), not to you or root: only a file of your own or root's is used");
}
#endif

TEST_F(SecretFiles, LoginSecretsComeFromTheRequestsSources) {
  SendRequest request;
  // Without a user name or any source, reading is no error and gives two empty secrets.
  LoginSecrets none = ReadLoginSecrets(request);
  EXPECT_TRUE(none.password.Empty() && none.accessToken.Empty());

  request.userName = "ann";
  request.accessToken = {SecretSource::File, Write("token", "t0ken\n")};
  LoginSecrets token = ReadLoginSecrets(request);
  ExpectSecret(token.accessToken, "t0ken", "token");
  EXPECT_TRUE(token.password.Empty());

  // The token source is emptied first, so that the missing password file is what ReadLoginSecrets
  // meets.
  request.accessToken = {};
  request.password = {SecretSource::File, (folder_ / "missing").string()};
  EXPECT_EQ(ProblemOf([&] { ReadLoginSecrets(request); }),
            "password file " + (folder_ / "missing").string() + " does not exist");

  request.password = {};
  // The user name is still set but no source is left, so a password would be asked for. At a
  // terminal that would wait for someone to type; the checks above have already run by then.
  if (IsTerminal(stdin)) GTEST_SKIP() << "standard input is a terminal: the password would be asked for";
  EXPECT_EQ(ProblemOf([&] { ReadLoginSecrets(request); }),
            "--user needs a password: give --password-file, --password-env or --password-command (standard input "
            "is not a terminal to ask on)");
}

#ifdef _WIN32
// --credential: the user name and the password from the Credential Manager
// (Wine implements it); a missing credential is the problem.
TEST(Secrets, CredentialGivesUserNameAndPassword) {
  // The process id keeps two runs at once from sharing a credential. The name is plain ASCII,
  // which is what makes the character-by-character copy into credentialName below correct.
  const std::wstring target = L"smtpqel-test/cli-" + std::to_wstring(GetCurrentProcessId());
  const std::wstring password = L"pw \u00e4";
  CREDENTIALW credential{};
  credential.Type = CRED_TYPE_GENERIC;
  credential.TargetName = const_cast<wchar_t*>(target.c_str());
  credential.UserName = const_cast<wchar_t*>(L"ann@example.org");
  // The size is in bytes, not characters: 4 UTF-16 units make 8 bytes. The password is expected
  // back as UTF-8, where the last letter becomes the two bytes C3 A4.
  credential.CredentialBlobSize = static_cast<DWORD>(password.size() * sizeof(wchar_t));
  credential.CredentialBlob = reinterpret_cast<BYTE*>(const_cast<wchar_t*>(password.data()));
  credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
  ASSERT_TRUE(CredWriteW(&credential, 0));

  SendRequest request;
  request.credentialName = std::string(target.begin(), target.end());
  const LoginSecrets secrets = ReadLoginSecrets(request);
  // Deleted before the checks, so a failed expectation leaves no test credential behind.
  CredDeleteW(target.c_str(), CRED_TYPE_GENERIC, 0);
  EXPECT_EQ(secrets.userName, "ann@example.org");
  ExpectSecret(secrets.password, "pw \xC3\xA4", "password");
  EXPECT_TRUE(secrets.accessToken.Empty());

  request.credentialName = "smtpqel-test/none such";
  EXPECT_EQ(ProblemOf([&] { ReadLoginSecrets(request); }),
            "--credential: No credential named 'smtpqel-test/none such' in the Windows Credential Manager of this user");
}
#endif

#ifndef _WIN32
// A process that holds a password writes no core file with it: the process
// stops being dumpable when the login's secrets are read, not before (a send
// without a login keeps the usual core dumps for its bug reports).
TEST_F(SecretFiles, ReadingALoginsSecretsTurnsCoreDumpsOff) {
  // Sets the starting state, since an earlier test in the same process may already have turned the
  // flag off.
  ASSERT_EQ(prctl(PR_SET_DUMPABLE, 1, 0, 0, 0), 0);
  SendRequest request;
  ReadLoginSecrets(request);
  EXPECT_EQ(prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 1) << "no secret, yet no core dumps";

  request.userName = "ann";
  request.password = {SecretSource::File, Write("password", "pw\n")};
  const LoginSecrets secrets = ReadLoginSecrets(request);
  ExpectSecret(secrets.password, "pw", "password");
  // The flag stays at 0 after the read, as the secrets are still in memory.
  EXPECT_EQ(prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 0);

  // The component's own setters do the same for a caller that is not the CLI.
  ASSERT_EQ(prctl(PR_SET_DUMPABLE, 1, 0, 0, 0), 0);
  TSMTP smtp;
  // An empty secret is nothing to protect, so the flag must stay at 1; the token set next is what
  // turns it to 0.
  smtp.SetPassword(TSecret());
  EXPECT_EQ(prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 1);
  smtp.SetAccessToken(TSecret("t0ken"));
  EXPECT_EQ(prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 0);
}
#endif

}  // namespace
}  // namespace smtpqel::cli
