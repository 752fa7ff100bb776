// Eight mailer objects, each created on and used from a thread of its own,
// sending at once to one sink: every message arrives once and intact, with
// no cross-talk between objects, and the threads leave no handles behind.
// (The same run with 2,000 messages is bench/mailer_soak's concurrent row.)
#include <gtest/gtest.h>

#include "ConcurrentSends.h"
#include "HandleCount.h"
#include "MailerCalls.h"
#include "mailer/ServerLibrary.h"

using namespace mailer_stress;

namespace {

constexpr int kThreads = 8;
constexpr int kPerThread = 40;
// Handles that a run may leave without leaking. Under Wine the count rises by
// about eight over the first two rounds of eight threads and then stays put
// (objects the system creates lazily for the process and keeps); the warm-up
// below runs rounds until a round leaves the count where it found it. Past
// that, a leak of one handle per session shows as hundreds and one per thread
// or per object as eight. This margin stays below both, and above the up to
// three handles Wine itself was seen to add in a round after the warm-up (once
// in forty runs).
constexpr DWORD kHandleMargin = 4;
constexpr int kMostWarmUpRounds = 6;

}  // namespace

TEST(ConcurrentObjects, TheHandleCountSeesOneMoreHandle) {
  // The leak check below is only as good as the count it relies on.
  const DWORD before = ProcessHandleCount();
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(ProcessHandleCount(), before + 1);
  CloseHandle(event);
  EXPECT_EQ(ProcessHandleCount(), before);
}

TEST(ConcurrentObjects, EightThreadsEachWithItsOwnObjectDeliverEveryMessageOnceAndIntact) {
  MailSink sink(kThreads * 2);
  ASSERT_TRUE(sink.Listening());
  mailer_test::Library();  // loaded before the threads
  // Warm-up rounds create whatever Winsock, COM and the window classes keep
  // for the whole process, so that the counted run sees only its own.
  for (int round = 0; round < kMostWarmUpRounds; ++round) {
    const ConcurrentOutcome warm = SendConcurrently(sink, kThreads, 2);
    ASSERT_TRUE(warm.Faults.empty()) << warm.Faults.front();
    if (warm.HandlesAfter <= warm.HandlesBefore) break;
  }

  const ConcurrentOutcome run = SendConcurrently(sink, kThreads, kPerThread);
  for (const std::string& fault : run.Faults) ADD_FAILURE() << fault;
  EXPECT_EQ(run.Sent, static_cast<std::size_t>(kThreads * kPerThread));
  EXPECT_EQ(run.Arrived, static_cast<std::size_t>(kThreads * kPerThread));
  EXPECT_EQ(sink.BrokenSessions(), 0u);
  EXPECT_LE(run.HandlesAfter, run.HandlesBefore + kHandleMargin)
      << "handles before " << run.HandlesBefore << ", after " << run.HandlesAfter;
  std::printf("%d threads x %d messages: %.2f s, handles %lu before, %lu after\n", kThreads, kPerThread, run.Seconds,
              static_cast<unsigned long>(run.HandlesBefore), static_cast<unsigned long>(run.HandlesAfter));
  EXPECT_EQ(mailer_test::Library().CanUnloadNow(), S_OK);
}
