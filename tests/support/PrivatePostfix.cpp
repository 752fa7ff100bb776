#include "support/PrivatePostfix.h"

#ifndef _WIN32

#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <thread>

#include "support/TestCertificates.h"

namespace smtpqel::testing_support {

namespace {

const std::string kScripts = SMTPQEL_SOURCE_DIR "/tests/support/";
constexpr int kPollMs = 50;
const std::regex kDiscarded(R"(postfix/discard\[\d+\]: (\w+): to=<([^>]*)>,.* status=sent \(discarded\))");

// Runs a shell command with its standard error joined to its output; the
// output and whether it exited with 0.
std::pair<std::string, bool> RunScript(const std::string& command) {
  std::string output;
  FILE* pipe = ::popen((command + " 2>&1 </dev/null").c_str(), "r");
  if (pipe == nullptr) return {"cannot run " + command, false};
  std::array<char, 4096> chunk;
  std::size_t got;
  while ((got = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0) output.append(chunk.data(), got);
  // pclose waits for the shell; a non-zero exit, a death by signal and a failed wait all give a
  // status other than 0.
  const int status = ::pclose(pipe);
  return {output, status == 0};
}

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// A file that cannot be opened yields no lines, so polling may begin before the log exists.
std::vector<std::string> ReadLines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream file(path);
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  return lines;
}

// The queued message's size, and the lines of the smtpd process that received
// it from its "connect from" to its "disconnect from" (empty while that
// session has not ended). One smtpd serves sessions one after another, so the
// session is the stretch of its lines around the one naming the queue ID.
PrivatePostfix::Delivery DeliveryFrom(const std::vector<std::string>& log, const std::string& queueId) {
  PrivatePostfix::Delivery d;
  d.queueId = queueId;
  std::smatch m;
  std::size_t received = log.size();
  std::string smtpd;
  for (std::size_t i = 0; i < log.size(); ++i) {
    if (std::regex_search(log[i], m, std::regex(R"((postfix/smtpd\[\d+\]): )" + queueId + ": client=")) &&
        received == log.size()) {
      received = i;
      smtpd = m[1];
    }
    if (std::regex_search(log[i], m, std::regex(queueId + R"(: from=<[^>]*>, size=(\d+))"))) d.size = std::stol(m[1]);
    if (log[i].find(": " + queueId + ": ") != std::string::npos) d.queueLines.push_back(log[i]);
  }
  if (received == log.size()) return d;
  const auto mine = [&](std::size_t i, const char* what) {
    return log[i].find(smtpd + ": " + what) != std::string::npos;
  };
  std::size_t first = received;
  while (first > 0 && !mine(first, "connect from")) --first;
  std::size_t last = received;
  while (last < log.size() && !mine(last, "disconnect from")) ++last;
  if (last == log.size()) return d;
  for (std::size_t i = first; i <= last; ++i)
    if (log[i].find(smtpd + ": ") != std::string::npos) d.session.push_back(log[i]);
  return d;
}

}  // namespace

PrivatePostfix::PrivatePostfix() {
  if (::geteuid() != 0) {
    unavailable_ = true;
    problem_ = "Postfix's master runs only as root";
    return;
  }
  const auto [fetched, fetchOk] = RunScript(Quoted(kScripts + "postfix-program") + " postfix");
  if (!fetchOk) {
    unavailable_ = true;
    problem_ = fetched;
    return;
  }
  // Set only when a start is about to be attempted, since the destructor takes a non-empty folder_
  // as the sign that there is something to stop, even after a failed start.
  folder_ = (std::filesystem::temp_directory_path() / ("smtpqel_postfix_" + std::to_string(std::random_device{}())))
                .string();
  std::filesystem::remove_all(folder_);
  const auto [output, ok] = RunScript(Quoted(kScripts + "private-postfix") + " start " + Quoted(folder_) + " --certs " +
                                         Quoted(TestCertificateFolder()));
  // The matches point into output, which must outlive them. For example, "starttls=4025 tls=4465"
  // gives the ports 4025 and 4465.
  std::smatch ports;
  if (!ok || !std::regex_search(output, ports, std::regex(R"(starttls=(\d+) tls=(\d+))"))) {
    problem_ = output;
    return;
  }
  starttlsPort_ = static_cast<std::uint16_t>(std::stoi(ports[1]));
  tlsPort_ = static_cast<std::uint16_t>(std::stoi(ports[2]));
}

PrivatePostfix::~PrivatePostfix() {
  if (folder_.empty()) return;
  RunScript(Quoted(kScripts + "private-postfix") + " stop " + Quoted(folder_));
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

std::string PrivatePostfix::StartTlsServer() const { return "localhost:" + std::to_string(starttlsPort_); }

std::string PrivatePostfix::TlsServer() const { return "localhost:" + std::to_string(tlsPort_); }

std::vector<PrivatePostfix::Delivery> PrivatePostfix::WaitForDeliveries(const std::string& recipient,
                                                                         std::size_t count, int ms) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    const std::vector<std::string> log = ReadLines(folder_ + "/maillog");
    std::vector<Delivery> found;
    for (const std::string& line : log) {
      std::smatch discarded;
      if (std::regex_search(line, discarded, kDiscarded) && discarded[2] == recipient) {
        Delivery d = DeliveryFrom(log, discarded[1]);
        if (!d.session.empty()) found.push_back(std::move(d));
      }
    }
    // Tested after a full pass, so even ms = 0 reads the log once; at the deadline the result may
    // hold fewer than count.
    if (found.size() >= count || std::chrono::steady_clock::now() >= deadline) return found;
    std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
  }
}

}  // namespace smtpqel::testing_support

#endif  // _WIN32
