#include "ConcurrentSends.h"

#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>

#include <windows.h>
#include <objbase.h>

#include "HandleCount.h"
#include "MailerCalls.h"
#include "mailer/ServerLibrary.h"

namespace mailer_stress {
namespace {

// Built by appending: mingw's GCC 12 reports a false -Wrestrict overlap for
// "literal" + std::to_string(n).
std::string ThreadName(int thread) {
  std::string name = "t";
  name += std::to_string(thread);
  return name;
}

// The 'm' keeps the two numbers apart: thread 1, message 12 gives "t1m12", while thread 11,
// message 2 gives "t11m2".
std::string Tag(int thread, int message) {
  std::string tag = ThreadName(thread);
  tag += 'm';
  tag += std::to_string(message);
  return tag;
}

// The body of one message: a few lines naming it, one of them starting with a
// dot (stuffed on the wire, un-stuffed by the sink).
std::string Body(int thread, int message) {
  const std::string tag = Tag(thread, message);
  std::string body;
  for (int line = 0; line < 8; ++line) body += "line " + std::to_string(line) + " of " + tag + "\r\n";
  body += '.';
  body += tag;
  body += " starts with a dot";
  return body;
}

// Widens char by char, which is right for ASCII only; the names, tags and bodies built here are
// ASCII.
std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// One worker thread: its own apartment, its own object, its messages in turn.
void Worker(const std::wstring& server, int thread, int perThread, std::size_t& sent,
            std::vector<std::string>& faults) {
  // A failed initialisation must not be balanced by CoUninitialize, hence the early return.
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
    faults.push_back("thread " + std::to_string(thread) + ": CoInitializeEx failed");
    return;
  }
  {
    // The inner block ends the life of both references before CoUninitialize closes the apartment
    // they belong to.
    mailer_test::Ref<IClassFactory> factory;
    mailer_test::Ref<IDispatch> mailer;
    if (mailer_test::Library().GetClassObject(mailer_test::kMailerClassId, IID_IClassFactory, factory.out()) != S_OK ||
        factory->CreateInstance(nullptr, IID_IDispatch, mailer.out()) != S_OK) {
      faults.push_back("thread " + std::to_string(thread) + ": no object");
    } else {
      const std::string self = ThreadName(thread);
      // The chain stops at the first put that fails, and the loop below is then skipped, so a bad
      // setup gives one fault here instead of one per message.
      bool ok = PutText(mailer.get(), L"RemoteHost", server).Result == S_OK &&
                PutText(mailer.get(), L"FromName", Wide("Thread " + std::to_string(thread))).Result == S_OK &&
                PutText(mailer.get(), L"FromAddress", Wide(self + "@sender.test")).Result == S_OK &&
                PutText(mailer.get(), L"Recipient", Wide(self + "@rcpt.test")).Result == S_OK;
      if (!ok) faults.push_back("thread " + std::to_string(thread) + ": setting the object failed");
      for (int message = 0; ok && message < perThread; ++message) {
        PutText(mailer.get(), L"Subject", Wide("message " + Tag(thread, message)));
        PutText(mailer.get(), L"BodyText", Wide(Body(thread, message)));
        const SendResult result = SendMail(mailer.get());
        if (result.Result != S_OK || !result.Sent) {
          faults.push_back(Tag(thread, message) + ": not sent: " + Narrow(result.LastError));
          // The break comes with the 21st fault. Messages not attempted after it are still
          // reported by CheckArrivals as never arrived.
          if (faults.size() > 20) break;  // a broken run says enough after a few
        } else {
          ++sent;
        }
      }
    }
  }
  CoUninitialize();
}

// The header's value, without the alignment spaces after the colon.
std::string HeaderValue(const std::string& data, const std::string& name) {
  // The added CR LF lets a header on the very first line match the same pattern as the others.
  const std::string all = "\r\n" + data;
  const std::size_t at = all.find("\r\n" + name + ":");
  if (at == std::string::npos) return {};
  // Skips the CR LF, the name and the colon: for "Subject" that is 2 + 7 + 1 = 10 characters.
  std::size_t start = at + name.size() + 3;
  while (start < all.size() && all[start] == ' ') ++start;
  return all.substr(start, all.find("\r\n", start) - start);
}

void CheckArrivals(const std::vector<SinkMessage>& messages, int threads, int perThread,
                   std::vector<std::string>& faults) {
  std::map<std::string, int> seen;
  for (const SinkMessage& m : messages) {
    const std::string subject = HeaderValue(m.data, "Subject");
    const std::string tag = subject.rfind("message ", 0) == 0 ? subject.substr(8) : std::string();
    int thread = -1, number = -1;
    if (std::sscanf(tag.c_str(), "t%dm%d", &thread, &number) != 2 || tag != Tag(thread, number) ||
        thread < 0 || thread >= threads || number < 0 || number >= perThread) {
      faults.push_back("a message with subject '" + subject + "'");
      continue;
    }
    if (++seen[tag] > 1) faults.push_back(tag + " arrived more than once");
    const std::string self = ThreadName(thread);
    if (m.from != "<" + self + "@sender.test>") faults.push_back(tag + ": MAIL FROM " + m.from);
    if (m.recipients.size() != 1 || m.recipients[0] != "<" + self + "@rcpt.test>")
      faults.push_back(tag + ": went to another object's recipient");
    const std::string body = "\r\n\r\n" + Body(thread, number) + "\r\n";
    if (m.data.size() < body.size() || m.data.compare(m.data.size() - body.size(), body.size(), body) != 0)
      faults.push_back(tag + ": body damaged or mixed");
  }
  for (int t = 0; t < threads; ++t)
    for (int n = 0; n < perThread; ++n)
      if (!seen.count(Tag(t, n))) faults.push_back(Tag(t, n) + " never arrived");
}

}  // namespace

ConcurrentOutcome SendConcurrently(MailSink& sink, int threads, int perThread) {
  ConcurrentOutcome outcome;
  const std::size_t already = sink.Count();
  std::vector<std::size_t> sent(threads, 0);
  std::vector<std::vector<std::string>> faults(threads);
  outcome.HandlesBefore = ProcessHandleCount();
  const auto start = std::chrono::steady_clock::now();
  {
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
      workers.emplace_back(Worker, sink.WideServer(), t, perThread, std::ref(sent[t]), std::ref(faults[t]));
    for (std::thread& worker : workers) worker.join();
  }
  outcome.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  outcome.HandlesAfter = ProcessHandleCount();
  for (int t = 0; t < threads; ++t) {
    outcome.Sent += sent[t];
    outcome.Faults.insert(outcome.Faults.end(), faults[t].begin(), faults[t].end());
  }
  // A message is in the sink before the reply to "." that made SendMail true.
  sink.WaitForCount(already + outcome.Sent, 5000);
  std::vector<SinkMessage> messages = sink.Messages();
  messages.erase(messages.begin(), messages.begin() + static_cast<std::ptrdiff_t>(already));
  outcome.Arrived = messages.size();
  CheckArrivals(messages, threads, perThread, outcome.Faults);
  return outcome;
}

}  // namespace mailer_stress
