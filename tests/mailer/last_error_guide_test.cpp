// The mailer's own LastError texts, as real objects produce them, against the
// tables of the scripting guide (docs/scripting.md): each must appear in a
// table row in backquotes. The session failures' words are checked natively
// (tests/smtp/last_error_docs_test.cpp); these come from the mailer and the
// Windows back end.
#include <gtest/gtest.h>

#include <winsock2.h>

#include <fstream>
#include <string>
#include <thread>

#include "DispatchCalls.h"
#include "ServerLibrary.h"

using namespace mailer_test;

namespace {

std::string GuideTableRows() {
  std::string path = "Z:" SMTPQEL_SOURCE_DIR "/docs/scripting.md";
  for (char& c : path)
    if (c == '/') c = '\\';
  std::ifstream in(path);
  std::string rows, line;
  while (std::getline(in, line))
    if (line.starts_with("|")) rows += line + "\n";
  return rows;
}

// LastError without the "Text '...'" of the dispatch helpers.
std::string LastErrorOf(IDispatch* mailer) {
  const std::string value = Read(mailer, L"LastError").Value;
  return value.size() > 7 ? value.substr(6, value.size() - 7) : value;
}

// A server on loopback that greets in plain SMTP whatever the client sends.
class PlainGreeter {
 public:
  PlainGreeter() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    int length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    listen(listener_, 1);
    thread_ = std::thread([this] {
      const SOCKET client = accept(listener_, nullptr, nullptr);
      if (client == INVALID_SOCKET) return;
      const char greeting[] = "220 mail.example.com ESMTP\r\n";
      send(client, greeting, sizeof greeting - 1, 0);
      char buffer[512];
      while (recv(client, buffer, sizeof buffer, 0) > 0) {
      }
      closesocket(client);
    });
  }
  ~PlainGreeter() {
    closesocket(listener_);
    thread_.join();
    WSACleanup();
  }
  std::wstring Server() const { return L"127.0.0.1:" + std::to_wstring(port_); }

 private:
  SOCKET listener_ = INVALID_SOCKET;
  unsigned port_ = 0;
  std::thread thread_;
};

}  // namespace

TEST(LastErrorGuide, TheMailersOwnTextsAreInATable) {
  const std::string rows = GuideTableRows();
  ASSERT_NE(rows, "") << "docs/scripting.md cannot be read";

  {
    SCOPED_TRACE("a credential that is not stored");
    Ref<IDispatch> mailer = MailerFor(L"127.0.0.1:1");
    ASSERT_EQ(Write(mailer.get(), L"CredentialName", Value::Text(L"mail/reports")).Result, S_OK);
    EXPECT_EQ(CallMethod(mailer.get(), L"SendMail").Value, "Bool 0");
    const std::string text = LastErrorOf(mailer.get());
    EXPECT_NE(rows.find("`" + text + "`"), std::string::npos) << "no table row shows `" << text << "`";
  }
  {
    SCOPED_TRACE("TLS from the first byte to a plain SMTP port");
    PlainGreeter server;
    Ref<IDispatch> mailer = MailerFor(server.Server());
    ASSERT_EQ(Write(mailer.get(), L"Security", Value::Text(L"tls")).Result, S_OK);
    ASSERT_EQ(Write(mailer.get(), L"Timeout", Value::I4(10)).Result, S_OK);
    EXPECT_EQ(CallMethod(mailer.get(), L"SendMail").Value, "Bool 0");
    const std::string text = LastErrorOf(mailer.get());
    EXPECT_NE(rows.find("`" + text + "`"), std::string::npos) << "no table row shows `" << text << "`";
  }
}
