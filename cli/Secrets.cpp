#include "cli/Secrets.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>

#include "cli/PrivateFile.h"
#include "cli/Terminal.h"
#include "platform/Platform.h"
#include "platform/StoredCredential.h"

#ifdef _WIN32
#define popen _popen
#define pclose _pclose
#else
#include <sys/wait.h>
#endif

namespace smtpqel::cli {
namespace {

// Bytes of a command's output read past its first line before giving up on
// its end: enough for any chatter, bounded against a command that never stops.
constexpr std::size_t kMaxDrainedBytes = 1 << 20;

std::string Reason(int error) { return error ? std::strerror(error) : "unknown error"; }

TSecret Kept(std::string& text) {
  TSecret secret(text);
  TSecret::WipeText(text);
  return secret;
}

enum class LineOutcome { Line, Empty, TooLong, ReadError };

// Reads up to the first LF into line, without the LF and a CR before it.
LineOutcome ReadFirstLine(std::FILE* in, std::string& line) {
  int c;
  while ((c = std::getc(in)) != EOF && c != '\n') {
    if (line.size() == kMaxSecretBytes) return LineOutcome::TooLong;
    line += static_cast<char>(c);
  }
  if (c == EOF && std::ferror(in)) return LineOutcome::ReadError;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line.empty() ? LineOutcome::Empty : LineOutcome::Line;
}

std::string TooLongText(std::string_view source) {
  return "the first line of " + std::string(source) + " is longer than " + std::to_string(kMaxSecretBytes) + " bytes";
}

// What became of a command, as a phrase after "the password command".
std::optional<std::string> CommandFailure(int status) {
  if (status == -1) return "could not be waited for: " + Reason(errno);
#ifdef _WIN32
  if (status != 0) return "failed (exit status " + std::to_string(status) + ")";
#else
  if (WIFSIGNALED(status)) return "was stopped by signal " + std::to_string(WTERMSIG(status));
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127) return "could not be run (exit status 127: not found?)";
  if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
    return "failed (exit status " + std::to_string(WEXITSTATUS(status)) + ")";
#endif
  return std::nullopt;
}

// The command line for the shell with standard input from /dev/null: ours
// may be the message (the sendmail mode), which a command that reads would
// swallow. Windows' cmd has no such prefix; the command keeps our input there.
std::string WithoutOurInput(const std::string& command) {
#ifdef _WIN32
  return command;
#else
  return "exec </dev/null\n" + command;
#endif
}

struct PipeCloser {
  void operator()(std::FILE* pipe) const { pclose(pipe); }
};

}  // namespace

TSecret SecretFromFile(const std::string& path, std::string_view what) {
  const std::string name = std::string(what) + " file " + path;
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (status.type() == std::filesystem::file_type::not_found) throw SecretProblem(name + " does not exist");
  if (std::filesystem::is_directory(status)) throw SecretProblem(name + " is a folder, not a file");
  errno = 0;
  const OpenFile file = OpenTrusted<SecretProblem>(path, FileTrust::Secret, "the " + std::string(what) + " file");
  if (!file) throw SecretProblem(name + " cannot be read: " + Reason(errno));
  std::string line;
  switch (ReadFirstLine(file.get(), line)) {
    case LineOutcome::Line:
      return Kept(line);
    case LineOutcome::Empty:
      throw SecretProblem(name + " is empty (the " + std::string(what) + " is its first line)");
    case LineOutcome::TooLong:
      TSecret::WipeText(line);
      throw SecretProblem(TooLongText(name));
    case LineOutcome::ReadError:
      TSecret::WipeText(line);
      break;
  }
  throw SecretProblem(name + " cannot be read: " + Reason(errno));
}

TSecret SecretFromEnvironment(const std::string& variable, std::string_view what) {
  const char* value = std::getenv(variable.c_str());
  const std::string name = "environment variable " + variable + " (the " + std::string(what) + ")";
  if (!value) throw SecretProblem(name + " is not set");
  if (!*value) throw SecretProblem(name + " is empty");
  return TSecret(value);
}

TSecret SecretFromCommand(const std::string& command, std::string_view what) {
  // The command itself is not repeated in messages: it may carry an account
  // name or a path the user did not mean to show in a log.
  const std::string name = "the " + std::string(what) + " command";
  std::fflush(nullptr);  // what we wrote so far comes before the command's own output
  errno = 0;
  std::unique_ptr<std::FILE, PipeCloser> pipe(popen(WithoutOurInput(command).c_str(), "r"));
  if (!pipe) throw SecretProblem(name + " could not be started: " + Reason(errno));
  std::string line;
  const LineOutcome outcome = ReadFirstLine(pipe.get(), line);
  // Read what follows, so that a command that prints more is not stopped by
  // a broken pipe and reported as failed.
  for (std::size_t drained = 0; drained < kMaxDrainedBytes && std::getc(pipe.get()) != EOF;) ++drained;
  const int status = pclose(pipe.release());
  if (const auto failure = CommandFailure(status)) {
    TSecret::WipeText(line);
    throw SecretProblem(name + " " + *failure);
  }
  switch (outcome) {
    case LineOutcome::Line:
      return Kept(line);
    case LineOutcome::Empty:
      throw SecretProblem(name + " printed no " + std::string(what) + " (its first line is empty)");
    case LineOutcome::TooLong:
      TSecret::WipeText(line);
      throw SecretProblem(TooLongText(name + "'s output"));
    case LineOutcome::ReadError:
      TSecret::WipeText(line);
      break;
  }
  throw SecretProblem(name + "'s output cannot be read");
}

TSecret SecretFrom(const SecretOrigin& origin, std::string_view what) {
  switch (origin.source) {
    case SecretSource::File:
      return SecretFromFile(origin.where, what);
    case SecretSource::Environment:
      return SecretFromEnvironment(origin.where, what);
    case SecretSource::Command:
      return SecretFromCommand(origin.where, what);
    case SecretSource::None:
      break;
  }
  return TSecret();
}

LoginSecrets ReadLoginSecrets(const SendRequest& request) {
  // Before the first byte of a secret is read: every buffer it passes
  // through is then out of a core dump too.
  if (!request.userName.empty() || request.password.source != SecretSource::None ||
      request.accessToken.source != SecretSource::None)
    platform::KeepSecretsOutOfCoreDumps();
#ifdef _WIN32
  if (!request.credentialName.empty()) {
    platform::KeepSecretsOutOfCoreDumps();
    try {
      platform::TStoredLogin login = platform::ReadGenericCredential(request.credentialName);
      return LoginSecrets{TSecret(std::move(login.Password)), TSecret(), TSecret(), login.UserName};
    } catch (const platform::ECredentialException& e) {
      throw SecretProblem("--credential: " + e.Message());
    }
  }
#endif
  LoginSecrets secrets{SecretFrom(request.password, "password"), SecretFrom(request.accessToken, "access token"),
                       SecretFrom(request.oauth.clientSecret, "OAuth client secret"), {}};
  if (request.userName.empty() || !secrets.password.Empty() || !secrets.accessToken.Empty() || request.oauth.Active())
    return secrets;
  if (!IsTerminal(stdin))
    throw SecretProblem("--user needs a password: give --password-file, --password-env or --password-command "
                        "(standard input is not a terminal to ask on)");
  std::string typed;
  if (!ReadLineWithoutEcho("smtpqel: password for " + request.userName + ": ", typed) || typed.empty()) {
    TSecret::WipeText(typed);
    throw SecretProblem("no password was typed");
  }
  secrets.password = Kept(typed);
  return secrets;
}

}  // namespace smtpqel::cli
