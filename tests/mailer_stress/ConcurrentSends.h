// Many mailer objects sending at once, as a web server's worker threads use
// the class: each thread enters a single-threaded apartment of its own,
// creates its own object through the class factory and sends its share of
// the messages one after the other to one sink. Every message carries its
// thread and number in the sender, recipient, subject and body, so that what
// arrives can be checked message by message for loss, duplication, damage
// and cross-talk between objects.
#pragma once

#include <string>
#include <vector>

#include <windows.h>

#include "support/MailSink.h"

namespace mailer_stress {

using smtpqel::testing_support::MailSink;
using smtpqel::testing_support::SinkMessage;

struct ConcurrentOutcome {
  std::vector<std::string> Faults;  // empty when every message went and arrived intact, once
  std::size_t Sent = 0;             // SendMail calls that answered true
  std::size_t Arrived = 0;
  DWORD HandlesBefore = 0, HandlesAfter = 0;
  double Seconds = 0;               // from the first thread's start to the last one's end
};

// threads objects on threads of their own, perThread messages each.
ConcurrentOutcome SendConcurrently(MailSink& sink, int threads, int perThread);

}  // namespace mailer_stress
