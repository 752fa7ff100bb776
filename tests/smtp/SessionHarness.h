// What the session tests share: a component pointed at a fake peer, with the
// clock and the message identifier pinned, and the outcome of one Send as the
// error class and message.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "encoders/MIMEError.h"
#include "mailbase/MailErrors.h"
#include "smtp/Smtp.h"
#include "support/FakeSmtpPeer.h"

namespace smtpqel::testing_support {

constexpr const char* kPinnedDate = "Mon, 01 Jan 2024 12:00:00 +0000";

struct Outcome {
  std::string error;    // "" when Send returned, else the class name
  std::string message;
  bool operator==(const Outcome&) const = default;
};

inline void PrintTo(const Outcome& o, std::ostream* os) { *os << "{" << o.error << ", \"" << o.message << "\"}"; }

inline Outcome RunSend(TSMTP& smtp) {
  try {
    smtp.Send();
    return {};
  } catch (const ECanceledError& e) {
    return {"ECanceledError", e.Message()};
  } catch (const ETimedOutError& e) {
    return {"ETimedOutError", e.Message()};
  } catch (const ESocketError& e) {
    return {"ESocketError", e.Message()};
  } catch (const EMailError& e) {
    return {"EMailError", e.Message()};
  } catch (const EMIMEError& e) {
    return {"EMIMEError", e.Message()};
  } catch (const Exception& e) {
    return {"Exception", e.Message()};
  }
}

inline std::vector<std::string> LinesOf(const TStringList& list) { return {list.begin(), list.end()}; }

// Lines joined, each followed by CR LF: how a message reads on the wire.
inline std::string CrLfText(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// A folder of its own under the system's temporary folder (a random part
// keeps test processes that run at once apart), removed at the end.
class TempFolder {
 public:
  explicit TempFolder(const std::string& name)
      : path_(std::filesystem::temp_directory_path() /
              ("smtpqel_" + name + "_" + std::to_string(std::random_device{}()) + "_" + std::to_string(Counter()++))) {
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  // Writes bytes to a file in the folder and gives its path.
  std::string Write(const std::string& name, const std::string& bytes) const {
    const std::filesystem::path file = path_ / name;
    std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return file.string();
  }
  std::string PathOf(const std::string& name) const { return (path_ / name).string(); }
  std::string Read(const std::string& name) const {
    std::ifstream in(path_ / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

 private:
  static int& Counter() {
    static int counter = 0;
    return counter;
  }
  std::filesystem::path path_;
};

// Points a component at a peer with a small wait and a plain envelope: from
// ann@site to b@y.
inline void AimAt(TSMTP& smtp, const FakeSmtpPeer& peer) {
  smtp.SetServer(peer.Server());
  smtp.SetTimeOut(2);
  smtp.SetFrom("ann@site");
  smtp.SetRecipient("b@y");
}

// The command lines the peer read ("C: " lines of its transcript), as read.
inline std::vector<std::string> ClientLines(const FakeSmtpPeer& peer) {
  std::vector<std::string> lines;
  for (const std::string& line : peer.Transcript())
    if (line.rfind("C: ", 0) == 0) lines.push_back(line);
  return lines;
}

// A component aimed at a fresh fake peer, with small waits and pinned stamps.
class SessionTest : public testing::Test {
 protected:
  SessionTest() {
    AimAt(smtp, peer);
    smtp.SetFrom("Ann|ann@site");
    smtp.DateSource = [] { return std::string(kPinnedDate); };
    smtp.MessageIdSource = [](const std::string& domain) { return "<id@" + domain + ">"; };
  }

  // Runs one session against the peer and waits (bounded) until the peer is done.
  Outcome Run() {
    peer.Start();
    Outcome outcome = RunSend(smtp);
    EXPECT_TRUE(peer.WaitDone(5000)) << "the peer did not see the session end";
    return outcome;
  }

  // The header block of a message from Ann to b@y with nothing else set, as
  // far as the lines that stand before the MIME lines.
  static std::vector<std::string> PlainHeaderStart() {
    return {"From:     Ann <ann@site>", std::string("Date:     ") + kPinnedDate, "Message-ID: <id@site>",
            "To:       <b@y>", "X-mailer: QEL SMTP ASP Component (v1.0)"};
  }

  FakeSmtpPeer peer;
  TSMTP smtp;
};

}  // namespace smtpqel::testing_support
