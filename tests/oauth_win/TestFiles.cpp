#include "oauth_win/TestFiles.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace smtpqel::tests {

namespace {

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') throw std::runtime_error(std::string(name) + " is not set: run through run-oauth-platform-tests");
  return value;
}

}  // namespace

std::string ReadWhole(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read " + path);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

unsigned short EndpointPort(const std::string& kind) {
  std::istringstream lines(ReadWhole(Variable("SMTPQEL_OAUTH_PORTS")));
  std::string name;
  unsigned port = 0;
  while (lines >> name >> port)
    if (name == kind) return static_cast<unsigned short>(port);
  throw std::runtime_error("no endpoint " + kind);
}

std::string EndpointUrl(const std::string& kind, const std::string& path) {
  return "https://localhost:" + std::to_string(EndpointPort(kind)) + path;
}

std::string CertFile(const std::string& name) { return Variable("SMTPQEL_OAUTH_CERTS") + "\\" + name; }
std::string KeyFile(const std::string& name) { return Variable("SMTPQEL_OAUTH_KEYS") + "\\" + name; }

}  // namespace smtpqel::tests
