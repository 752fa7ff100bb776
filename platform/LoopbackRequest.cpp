// The HTTP both loopback listener back ends speak: a request head read up to
// its empty line, its request line's target, and the one answer.
#include "platform/LoopbackListener.h"

namespace smtpqel {
namespace {

// A request head longer than this is not a redirect from a browser.
constexpr std::size_t kHeadLimit = 16384;

}  // namespace

bool LoopbackHeadComplete(const std::string& head) {
  return head.find("\r\n\r\n") != std::string::npos || head.size() >= kHeadLimit;
}

std::string LoopbackRequestTarget(const std::string& head) {
  const std::size_t lineEnd = head.find("\r\n");
  if (lineEnd == std::string::npos) return {};
  const std::string line = head.substr(0, lineEnd);
  const std::size_t first = line.find(' ');
  const std::size_t last = line.rfind(' ');
  if (first == std::string::npos || last <= first + 1) return {};
  return line.substr(first + 1, last - first - 1);
}

std::string LoopbackReply(std::string_view html) {
  std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                      std::to_string(html.size()) + "\r\nConnection: close\r\nCache-Control: no-store\r\n\r\n";
  reply.append(html);
  return reply;
}

}  // namespace smtpqel
