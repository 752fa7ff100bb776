// Many components at once, as a web server uses them: each thread has its own
// component and sends its share of the messages in sequence, all threads to
// one multi-connection sink on loopback. Every message must arrive exactly
// once with its own envelope, subject and body (no cross-talk between the
// components), and the process holds as many descriptors afterwards as before.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/MailSink.h"
#include "support/OpenDescriptors.h"
#include "mailbase/MailErrors.h"
#include "smtp/Smtp.h"

namespace smtpqel::testing_support {
namespace {

std::string Tag(int thread, int index) { return std::to_string(thread) + "-" + std::to_string(index); }

// The body of one message: its tag in several places, a line that starts with
// a dot (stuffed on the wire), and a line whose length differs per message.
std::vector<std::string> BodyOf(int thread, int index) {
  const std::string tag = Tag(thread, index);
  // Up to the 998-octet line limit: longer lines would go quoted-printable.
  const std::size_t length = 1 + static_cast<std::size_t>(thread * 131 + index * 17) % 998;
  return {"message " + tag, "." + tag + " starts with a dot", std::string(length, static_cast<char>('a' + index % 26)),
          "end of " + tag};
}

std::string CrLf(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// The value of the first header line with this label, "" when there is none.
std::string HeaderValue(const std::string& data, const std::string& label) {
  const std::size_t headersEnd = data.find("\r\n\r\n");
  const std::string key = "\r\n" + label;
  const std::size_t at = ("\r\n" + data.substr(0, headersEnd)).find(key);
  if (at == std::string::npos) return "";
  const std::size_t start = at + label.size();
  const std::size_t end = data.find("\r\n", start);
  std::string value = data.substr(start, end - start);
  while (!value.empty() && value.front() == ' ') value.erase(0, 1);
  return value;
}

TEST(ConcurrentSend, EveryMessageOfSixteenComponentsArrivesOnceAndIntact) {
  constexpr int kThreads = 16;
  constexpr int kPerThread = 125;  // 2,000 messages in all
  const int descriptorsBefore = OpenDescriptors();
  {
    MailSink sink(kThreads, true);
    ASSERT_TRUE(sink.Listening());

    std::vector<std::vector<std::string>> failures(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([t, &sink, &failures] {
        TSMTP smtp;
        smtp.SetServer(sink.Server());
        smtp.SetTimeOut(10);
        for (int i = 0; i < kPerThread; ++i) {
          const std::string tag = Tag(t, i);
          smtp.SetFrom("Sender " + tag + "|s" + tag + "@sender.test");
          smtp.SetRecipient("r" + tag + "@dest.test");
          smtp.SetSubject("subject " + tag);
          smtp.Body().Clear();
          for (const std::string& line : BodyOf(t, i)) smtp.Body().Add(line);
          try {
            smtp.Send();
          } catch (const Exception& e) {
            failures[t].push_back(tag + ": " + e.Message());
          }
        }
      });
    }
    for (std::thread& thread : threads) thread.join();

    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], std::vector<std::string>{}) << "thread " << t;
    EXPECT_EQ(sink.Problems(), std::vector<std::string>{});
    EXPECT_EQ(sink.Connections(), kThreads * kPerThread);

    const std::vector<SinkMessage> messages = sink.Messages();
    ASSERT_EQ(messages.size(), static_cast<std::size_t>(kThreads * kPerThread));
    std::map<std::string, int> seen;
    std::set<std::string> messageIds;
    for (const SinkMessage& m : messages) {
      const std::string subject = HeaderValue(m.data, "Subject:");
      ASSERT_EQ(subject.compare(0, 8, "subject "), 0) << m.data;
      const std::string tag = subject.substr(8);
      ++seen[tag];
      const std::size_t dash = tag.find('-');
      ASSERT_NE(dash, std::string::npos);
      const int t = std::stoi(tag.substr(0, dash));
      const int i = std::stoi(tag.substr(dash + 1));
      SCOPED_TRACE("message " + tag);
      // Envelope, headers and body all belong to the same message.
      EXPECT_EQ(m.from, "<s" + tag + "@sender.test>");
      EXPECT_EQ(m.recipients, std::vector<std::string>{"<r" + tag + "@dest.test>"});
      EXPECT_EQ(HeaderValue(m.data, "From:"), "Sender " + tag + " <s" + tag + "@sender.test>");
      EXPECT_EQ(HeaderValue(m.data, "To:"), "<r" + tag + "@dest.test>");
      const std::string body = CrLf(BodyOf(t, i));
      EXPECT_TRUE(m.data.size() >= body.size() && m.data.compare(m.data.size() - body.size(), body.size(), body) == 0)
          << m.data;
      messageIds.insert(HeaderValue(m.data, "Message-ID:"));
    }
    for (int t = 0; t < kThreads; ++t)
      for (int i = 0; i < kPerThread; ++i) EXPECT_EQ(seen[Tag(t, i)], 1) << "message " << Tag(t, i);
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kPerThread));
    EXPECT_EQ(messageIds.size(), static_cast<std::size_t>(kThreads * kPerThread)) << "a Message-ID was used twice";
  }
  EXPECT_EQ(OpenDescriptors(), descriptorsBefore) << "a descriptor was left open";
}

// Boundaries drawn by many threads at once come from the system's random
// source: well-formed, and as varied as eight digits from nine allow (the
// time-seeded generator gave every thread of one millisecond the same one).
TEST(ConcurrentSend, BoundariesDrawnByManyThreadsAtOnceAreWellFormedAndVaried) {
  constexpr int kThreads = 16;
  constexpr int kDraws = 2000;
  std::vector<std::vector<std::string>> drawn(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &drawn] {
      for (int i = 0; i < kDraws; ++i) drawn[t].push_back(MakeBoundary());
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::set<std::string> distinct;
  for (const std::vector<std::string>& boundaries : drawn) {
    for (const std::string& boundary : boundaries) {
      ASSERT_EQ(boundary.size(), 8u);
      ASSERT_EQ(boundary.find_first_not_of("012345678"), std::string::npos) << boundary;
      distinct.insert(boundary);
    }
  }
  // 32,000 draws from 9^8 values repeat about 12 times on average.
  EXPECT_GE(distinct.size(), static_cast<std::size_t>(kThreads * kDraws - 60));
}

}  // namespace
}  // namespace smtpqel::testing_support
