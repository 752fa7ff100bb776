// A real SMTP server for end-to-end tests (native build only): aiosmtpd
// under /usr/bin/python3, started on a free loopback port in a folder of its
// own, keeping every message it accepts as a file. Stopped by its process id
// when the object goes; every wait has a bound.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace smtpqel::testing_support {

class RealSmtpServer {
 public:
  // Starts the server with the options of smtp_sink.py (--starttls CERT KEY,
  // --tls CERT KEY, --tls-max V); Ready() tells whether it listens.
  explicit RealSmtpServer(std::vector<std::string> options = {});
  ~RealSmtpServer();
  RealSmtpServer(const RealSmtpServer&) = delete;
  RealSmtpServer& operator=(const RealSmtpServer&) = delete;

  bool Ready() const noexcept { return ready_; }
  // "127.0.0.1:PORT", for the component's Server.
  std::string Server() const;
  // "localhost:PORT": for certificates made out to localhost.
  std::string NamedServer() const;
  // The files of the messages received so far, once there are at least count
  // of them or ms milliseconds passed.
  std::vector<std::string> WaitForMessages(std::size_t count, int ms) const;
  const std::string& Folder() const noexcept { return folder_; }
  // Removes the files of the messages received so far, so that a test can
  // send its next case and wait for one message again.
  void Clear() const;

 private:
  std::string folder_;
  std::uint16_t port_ = 0;
  int pid_ = -1;
  int stdin_ = -1;
  bool ready_ = false;
};

// What Python's email package makes of a received message (see
// examine_message.py), with texts decoded from hex.
struct InspectedMessage {
  bool ok = false;                            // the inspection ran
  std::string subject, fromName, body;
  std::vector<std::string> toNames, toAddresses;
  std::string bodyCharSet;                    // "-" when the body names none
  std::size_t longestLine = 0;                // octets of the longest line on the wire
  struct Part {
    std::string name, contentType, bytes, charSet;
  };
  std::vector<Part> parts;                    // MIME attachments, decoded
  struct Block {
    std::string name, bytes;
    int status = -1;                          // uudecode's exit status
  };
  std::vector<Block> uuBlocks;
  std::string structure;                      // content types as a tree: a(b,c(d))
  std::string html;                           // the text/html body, decoded
  struct Inline {
    std::string contentId, contentType, bytes, disposition;
  };
  std::vector<Inline> inlines;                // every part with a Content-ID
  std::vector<std::pair<std::string, bool>> cidReferences;  // "cid:" in the HTML, resolved or not
  struct Field {
    std::string name, value;                  // value: the first, decoded
    int count = 0;
  };
  std::vector<Field> headers;                 // the top-level fields
  int defects = -1;
};

InspectedMessage InspectMessage(const std::string& messageFile, const std::string& outFolder);

// The whole content of a file.
std::string ReadFileBytes(const std::string& path);

}  // namespace smtpqel::testing_support
