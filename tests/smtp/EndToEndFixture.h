// What the end-to-end tests share: a real SMTP server (aiosmtpd on loopback)
// for each test, a component pointed at it with a sender, a recipient and a
// subject, and one send taken apart by Python's email package.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/RealSmtpServer.h"
#include "tests/smtp/SessionHarness.h"

namespace smtpqel::testing_support {

class EndToEndFixture : public testing::Test {
 protected:
  EndToEndFixture(const std::string& folderName, std::string subject)
      : folder(folderName), subject_(std::move(subject)) {}

  void SetUp() override {
    ASSERT_TRUE(server.Ready()) << "aiosmtpd did not start (python3-aiosmtpd under /usr/bin/python3)";
    smtp.SetServer(server.Server());
    smtp.SetTimeOut(10);
    smtp.SetFrom("Ann|ann@site.example");
    smtp.SetRecipient("Bob|bob@example.org");
    smtp.SetSubject(subject_);
  }

  // Sends the component's message and takes the one message received apart
  // (kept under name in the folder); messages of earlier sends are cleared
  // first. No line on the wire may pass the 998 octets RFC 5322 allows.
  InspectedMessage SendAndInspect(const std::string& name = "inspected") {
    server.Clear();
    EXPECT_EQ(RunSend(smtp), Outcome{});
    const std::vector<std::string> files = server.WaitForMessages(1, 10000);
    EXPECT_EQ(files.size(), 1u);
    if (files.size() != 1) return {};
    InspectedMessage message = InspectMessage(files[0], folder.PathOf(name));
    EXPECT_TRUE(message.ok);
    EXPECT_EQ(message.defects, 0);
    EXPECT_LE(message.longestLine, 998u);
    return message;
  }

  RealSmtpServer server;
  TempFolder folder;
  TSMTP smtp;

 private:
  std::string subject_;
};

}  // namespace smtpqel::testing_support
