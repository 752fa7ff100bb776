/*
 * Runs a Python mail sink as a child process, and turns a stored message into a struct through a
 * second script. The constructor spawns the sink with pipes on its stdin and stdout and waits for
 * "ready"; the destructor ends it and deletes the folder. In between, WaitForMessages polls that
 * folder for .eml files, whose paths can go to InspectMessage. That function runs the examining
 * script to its end, then parses the summary.txt in the output folder, one keyed line at a time.
 */
#include "support/RealSmtpServer.h"

#ifndef _WIN32

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "support/TestSockets.h"

extern char** environ;

namespace smtpqel::testing_support {

namespace {

namespace fs = std::filesystem;

// aiosmtpd is installed for the system's Python only.
constexpr const char* kPython = "/usr/bin/python3";
constexpr int kStartLimitMs = 15000;
constexpr int kStopLimitMs = 5000;

std::string SupportScript(const char* name) { return std::string(SMTPQEL_SOURCE_DIR) + "/tests/support/" + name; }

// Two digits make one byte, so "4f4b" gives "OK"; "-" stands for an empty text, and an odd last
// digit is dropped.
std::string FromHex(const std::string& hex) {
  if (hex == "-") return "";
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

// Runs a program with arguments and waits for it; its exit status, or -1.
int RunProgram(std::vector<std::string> args) {
  // These pointers reach into args, which must stay unchanged until the spawn returns. No PATH
  // search takes place, so args[0] has to be a path.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace

RealSmtpServer::RealSmtpServer(std::vector<std::string> options) {
  folder_ = (fs::temp_directory_path() / ("smtpqel_sink_" + std::to_string(std::random_device{}()))).string();
  fs::create_directories(folder_);
  port_ = FreeLoopbackPort();
  int in[2], out[2];
  if (pipe(in) != 0) return;
  if (pipe(out) != 0) {
    close(in[0]);
    close(in[1]);
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  // The child must not keep the parent's ends: holding in[1], it would keep its own stdin from
  // reaching end of file.
  posix_spawn_file_actions_addclose(&actions, in[1]);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<std::string> args = {kPython, SupportScript("smtp_sink.py"), std::to_string(port_), folder_};
  args.insert(args.end(), options.begin(), options.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  const bool started = posix_spawn(&pid, kPython, &actions, nullptr, argv.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  // With the parent's copy of out[1] gone, read can return 0 once the child has exited, which ends
  // the wait below early.
  close(in[0]);
  close(out[1]);
  if (!started) {
    close(in[1]);
    close(out[0]);
    return;
  }
  pid_ = pid;
  stdin_ = in[1];
  std::string said;
  pollfd p{out[0], POLLIN, 0};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartLimitMs);
  // The search covers everything read so far, as the word may arrive split, say "rea" and then
  // "dy\n".
  while (said.find("ready\n") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    if (poll(&p, 1, 100) <= 0) continue;
    char buffer[256];
    const ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    said.append(buffer, static_cast<std::size_t>(n));
  }
  close(out[0]);
  ready_ = said.find("ready\n") != std::string::npos;
}

RealSmtpServer::~RealSmtpServer() {
  if (stdin_ >= 0) close(stdin_);
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status;
    bool ended = false;
    // waitpid with WNOHANG returns 0 while the child runs, so this polls up to 250 times, 20 ms
    // apart, and reaps the child once it ends.
    for (int waited = 0; waited < kStopLimitMs && !ended; waited += 20) {
      ended = waitpid(pid_, &status, WNOHANG) == pid_;
      if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!ended) {
      // SIGKILL cannot be caught, so the blocking waitpid that follows comes back and leaves no
      // zombie.
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
  }
  std::error_code ignored;
  fs::remove_all(folder_, ignored);
}

std::string RealSmtpServer::Server() const { return "127.0.0.1:" + std::to_string(port_); }

std::string RealSmtpServer::NamedServer() const { return "localhost:" + std::to_string(port_); }

std::vector<std::string> RealSmtpServer::WaitForMessages(std::size_t count, int ms) const {
  std::vector<std::string> files;
  for (int waited = 0;; waited += 20) {
    files.clear();
    for (const auto& entry : fs::directory_iterator(folder_)) {
      if (entry.path().extension() == ".eml") files.push_back(entry.path().string());
    }
    // waited adds up the sleeps, not the clock. With count 0 or ms 0, one listing is enough.
    if (files.size() >= count || waited >= ms) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::sort(files.begin(), files.end());
  return files;
}

void RealSmtpServer::Clear() const {
  for (const std::string& file : WaitForMessages(0, 0)) fs::remove(file);
}

// Binary mode keeps CR LF as it is; a file that cannot be opened gives an empty string.
std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

InspectedMessage InspectMessage(const std::string& messageFile, const std::string& outFolder) {
  InspectedMessage result;
  if (RunProgram({kPython, SupportScript("examine_message.py"), messageFile, outFolder}) != 0) return result;
  std::ifstream summary(outFolder + "/summary.txt");
  std::string line;
  while (std::getline(summary, line)) {
    std::istringstream fields(line);
    std::string key;
    fields >> key;
    // These texts come as hex, so blanks and line breaks in them cannot split a field or a line.
    if (key == "subject" || key == "from_name" || key == "to_name" || key == "to_address" || key == "body") {
      std::string hex;
      fields >> hex;
      const std::string text = FromHex(hex);
      if (key == "subject") result.subject = text;
      if (key == "from_name") result.fromName = text;
      if (key == "to_name") result.toNames.push_back(text);
      if (key == "to_address") result.toAddresses.push_back(text);
      if (key == "body") result.body = text;
    } else if (key == "part") {
      // n is read just to step over the number; the part's bytes are in a file of their own, named
      // by the fourth field.
      int n;
      std::string name, type, file, charset;
      fields >> n >> name >> type >> file >> charset;
      result.parts.push_back({FromHex(name), type, ReadFileBytes(file), charset});
    } else if (key == "body_charset") {
      fields >> result.bodyCharSet;
    } else if (key == "longest_line") {
      fields >> result.longestLine;
    } else if (key == "uu") {
      int n, status;
      std::string name, file;
      fields >> n >> name >> file >> status;
      // A block that failed to decode keeps its status but gets empty bytes.
      result.uuBlocks.push_back({FromHex(name), status == 0 ? ReadFileBytes(file) : std::string(), status});
    } else if (key == "structure") {
      fields >> result.structure;
    } else if (key == "html") {
      std::string hex;
      fields >> hex;
      result.html = FromHex(hex);
    } else if (key == "inline") {
      int n;
      std::string id, type, file, disposition;
      fields >> n >> id >> type >> file >> disposition;
      result.inlines.push_back({FromHex(id), type, ReadFileBytes(file), disposition});
    } else if (key == "cid_ref") {
      std::string id;
      int resolved = 0;
      fields >> id >> resolved;
      result.cidReferences.emplace_back(FromHex(id), resolved == 1);
    } else if (key == "header") {
      std::string name, value;
      int count = 0;
      fields >> name >> count >> value;
      result.headers.push_back({FromHex(name), FromHex(value), count});
    } else if (key == "defects") {
      fields >> result.defects;
    }
  }
  // defects starts at -1, so a summary without a defects line leaves ok false even though the
  // script exited with 0.
  result.ok = result.defects >= 0;
  return result;
}

}  // namespace smtpqel::testing_support

#endif  // _WIN32
