// TUUCode: vectors, line lengths, progress, cancel, errors (its agreement
// with the bit-array method and the block-size sweep: chunk_encoders_test).
#include "encoders/UUCode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "EncoderOracles.h"
#include "EncoderTestSupport.h"

namespace {

using encoder_test::EncodeBytes;
using smtpqel::TMemoryStream;
using smtpqel::TStringList;
using smtpqel::TUUCode;
using Lines = std::vector<std::string>;

// Runs TUUCode over byte strings in memory and compares the lines it leaves and the callbacks it
// fires with values written out by hand or given by the oracle. A test sets the block size, step
// and handlers on an encoder before Encode, which calls the handlers as it goes; the destination
// list and the recorded events are read afterwards. Cancelling empties the list, while a failing
// read keeps the lines already written. Each test builds its own streams and lists, so none
// depends on another.
struct Vector {
  const char* name;
  std::string input;
  Lines expected;
};

TEST(UUCode, Vectors) {
  // 45 zero bytes are 360 bits, or 60 groups of six, and the value 0 is written as a backquote.
  const std::string zeros60(60, '`');
  // "Cat" is 43 61 74, whose bits in groups of six are 16, 54, 5 and 52: the characters 0, V, %
  // and T, after # for a count of 3.
  const Vector vectors[] = {
      {"empty source: no line at all", "", {}},
      {"Cat", "Cat", {"#0V%T"}},
      {"1 byte: count ! and 2 characters", std::string(1, '\0'), {"!``"}},
      {"1 byte of ones", "\xff", {"!_P"}},
      {"2 bytes: 3 characters", "\xff\xff", {"\"__\\"}},
      {"3 bytes: 4 characters, not 5", "\xff\xff\xff", {"#____"}},
      {"45 bytes: one full line and no zero-count line", std::string(45, '\0'), {"M" + zeros60}},
      {"46 bytes: M and 60, then ! and 2", std::string(46, '\0'), {"M" + zeros60, "!``"}},
      {"48 bytes: M and 60, then # and 4", std::string(48, '\0'), {"M" + zeros60, "#````"}},
      {"90 bytes: two full lines, nothing after", std::string(90, '\0'), {"M" + zeros60, "M" + zeros60}},
      {"44 bytes", std::string(44, '\0'), {"L" + std::string(59, '`')}},
  };
  for (const Vector& v : vectors) {
    EXPECT_EQ(EncodeBytes<TUUCode>(v.input), v.expected) << v.name;
    // The oracle is held to the same table, so the tests that compare with it alone rest on a
    // checked reference.
    EXPECT_EQ(oracle::UU(v.input), v.expected) << "oracle: " << v.name;
  }
}

// A value v is the character v + 32, except 0, which is a backquote where that sum would give a
// space.
TEST(UUCode, Alphabet) {
  EXPECT_EQ(TUUCode::Alphabet, oracle::UUAlphabet());
  EXPECT_EQ(TUUCode::Alphabet[0], '`');
  EXPECT_EQ(TUUCode::Alphabet[1], '!');
  EXPECT_EQ(TUUCode::Alphabet[45], 'M');
  EXPECT_EQ(TUUCode::Alphabet[63], '_');
}

// Line lengths: a count character and ceil(4n / 3) data characters.
TEST(UUCode, LineLengths) {
  for (std::size_t n = 1; n <= 45; ++n) {
    // The extra 45 bytes fill the first line, so the second holds exactly n bytes and is the one
    // measured.
    Lines lines = EncodeBytes<TUUCode>(oracle::RandomBytes(45 + n, static_cast<std::uint32_t>(n)));
    if (n == 45) {
      ASSERT_EQ(lines.size(), 2u);
    } else {
      ASSERT_EQ(lines.size(), 2u) << n;
    }
    EXPECT_EQ(lines[0].size(), 61u);
    EXPECT_EQ(lines[1][0], TUUCode::Alphabet[n]) << n;
    // Without the count character. One byte left over is 8 bits and takes 2 characters, two are 16
    // bits and take 3: n = 44 gives 4 * 14 + 3 = 59.
    std::size_t data = lines[1].size() - 1;
    if (n == 45) {
      EXPECT_EQ(data, 60u);
    }
    else if (n % 3 == 0) EXPECT_EQ(data, 4 * n / 3) << n;
    else if (n % 3 == 1) EXPECT_EQ(data, 4 * (n / 3) + 2) << n;
    else EXPECT_EQ(data, 4 * (n / 3) + 3) << n;
  }
}

// The bits after the data of a short line are zero (the encoder's choice).
TEST(UUCode, BitsAfterTheDataAreZero) {
  std::string data = std::string(45, '\xff') + "\xff";
  Lines lines = EncodeBytes<TUUCode>(data);
  ASSERT_EQ(lines.size(), 2u);
  // 111111 is 63, written _, and 110000 is 48, written P.
  EXPECT_EQ(lines[1], "!_P");  // 111111 11 then 0000
}

using Recorder = encoder_test::ProgressRecorder<TUUCode>;

// With whole data characters: progress after line k is k div 10; lines 1 to 9 give 0
// and each fires, lines 100 to 109 give 10, line 1,000 gives 100; no zero-count
// line follows; the final steps fire once more with 100.
TEST(UUCode, ProgressOf45000Bytes) {
  TMemoryStream source(oracle::RandomBytes(45000, 5));
  TStringList dest;
  TUUCode encoder(source, dest);
  Recorder recorder;
  recorder.Attach(encoder);
  encoder.Encode();
  ASSERT_EQ(dest.Count(), 1000u);
  std::vector<std::pair<std::size_t, std::int32_t>> expected;
  for (std::size_t k = 1; k <= 1000; ++k) {
    std::int32_t p = static_cast<std::int32_t>(k * 45 * 100 / 45000);
    if (p % 10 == 0) expected.emplace_back(k, p);
  }
  expected.emplace_back(1000, 100);
  EXPECT_EQ(recorder.events, expected);
  EXPECT_EQ(expected[0], std::make_pair(std::size_t{1}, 0));
  EXPECT_EQ(expected[8], std::make_pair(std::size_t{9}, 0));
  EXPECT_EQ(expected[9], std::make_pair(std::size_t{100}, 10));
  EXPECT_EQ(expected[18], std::make_pair(std::size_t{109}, 10));
  // Nine events at 0, ten for each of 10 to 90, then the two at 100: 101 in all.
  EXPECT_EQ(expected.size(), 9u + 9 * 10 + 2);
}

// an empty source writes nothing, fails nothing, and fires the final 100.
TEST(UUCode, EmptySource) {
  TMemoryStream source("");
  TStringList dest;
  TUUCode encoder(source, dest);
  Recorder recorder;
  recorder.Attach(encoder);
  EXPECT_NO_THROW(encoder.Encode());
  EXPECT_TRUE(dest.Empty());
  EXPECT_EQ(recorder.events, (std::vector<std::pair<std::size_t, std::int32_t>>{{0, 100}}));
  EXPECT_EQ(encoder.Progress, 100);
}

TEST(UUCode, ProgressTruncates) {
  TMemoryStream source(oracle::RandomBytes(45 * 3, 5));  // 33.3, 66.6, 100
  TStringList dest;
  TUUCode encoder(source, dest);
  std::vector<std::int32_t> seen;
  // With a step of 1 any whole percentage fires, so the values between the tens can be seen.
  // Rounding would turn 66.6 into 67.
  encoder.ProgressStep = 1;
  encoder.OnProgress = [&](TUUCode& sender) { seen.push_back(sender.Progress); };
  encoder.Encode();
  EXPECT_EQ(seen, (std::vector<std::int32_t>{33, 66, 100, 100}));
}

TEST(UUCode, CancelFromOnProgress) {
  TMemoryStream source(oracle::RandomBytes(45000, 11));
  TStringList dest;
  TUUCode encoder(source, dest);
  std::vector<std::int32_t> values;
  std::size_t linesAtCancel = 0;
  bool finished = false;
  encoder.OnProgress = [&](TUUCode& sender) {
    values.push_back(sender.Progress);
    if (sender.Progress == 10) {
      // Taken inside the handler, because the list is empty once Encode returns.
      linesAtCancel = sender.Dest.Count();
      sender.Canceled = true;
    }
  };
  encoder.OnFinish = [&](TUUCode&) { finished = true; };
  encoder.Encode();
  EXPECT_EQ(linesAtCancel, 100u);
  EXPECT_TRUE(encoder.Canceled);
  EXPECT_TRUE(dest.Empty());
  EXPECT_TRUE(finished);
  EXPECT_EQ(values, (std::vector<std::int32_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, 10, 100}));
}

TEST(UUCode, CancelFromProcessMessagesAndOnePassPerBlock) {
  encoder_test::CountingStream source(oracle::RandomBytes(45 * 100, 13));
  TStringList dest;
  TUUCode encoder(source, dest);
  // Ten lines to a block, so 4,500 bytes make ten full reads. A full block does not tell that the
  // source has ended, hence the eleventh read.
  encoder.BlockSize = 45 * 10;
  int passes = 0;
  encoder.ProcessMessages = [&] { ++passes; };
  encoder.Encode();
  EXPECT_EQ(source.reads, 11);  // ten full blocks, then the read of 0 bytes, which writes no line
  EXPECT_EQ(passes, 11);
  EXPECT_EQ(dest.Count(), 100u);

  encoder_test::CountingStream again(oracle::RandomBytes(45 * 100, 13));
  // Writes to the list that still holds the 100 lines of the first run; they must be gone after
  // the cancel too.
  TUUCode second(again, dest);
  second.BlockSize = 45 * 10;
  // Without this the count would go on from 11, never equal 2, and the cancel would not happen.
  passes = 0;
  second.ProcessMessages = [&] {
    if (++passes == 2) second.Canceled = true;
  };
  second.Encode();
  EXPECT_EQ(again.reads, 2);
  EXPECT_TRUE(second.Canceled);
  EXPECT_TRUE(dest.Empty());
}

TEST(UUCode, StartFinishAndErrors) {
  // The stream gives 900 bytes, two blocks of ten lines, and the third read throws.
  encoder_test::FailingStream source(oracle::RandomBytes(45 * 100, 17), 45 * 20);
  TStringList dest{"old"};
  TUUCode encoder(source, dest);
  encoder.BlockSize = 45 * 10;
  std::vector<std::string> order;
  encoder.OnStart = [&](TUUCode& sender) { order.push_back("start " + std::to_string(sender.Dest.Count())); };
  encoder.OnProgress = [&](TUUCode& sender) {
    if (sender.Progress == 100) order.push_back("progress 100");
  };
  encoder.OnFinish = [&](TUUCode&) { order.push_back("finish"); };
  EXPECT_THROW(encoder.Encode(), smtpqel::EStreamError);
  EXPECT_EQ(order, (std::vector<std::string>{"start 1", "progress 100", "finish"}));
  // The old line was still there in OnStart but is gone now, so the list is cleared between
  // OnStart and the first line.
  EXPECT_EQ(dest.Count(), 20u);
}

TEST(UUCode, SourcePositionedPastItsStart) {
  std::string data = oracle::RandomBytes(4500, 9);
  TMemoryStream source(data);
  // 2,250 bytes remain, which is 50 full lines.
  source.SetPosition(2250);
  TStringList dest;
  TUUCode encoder(source, dest);
  std::vector<std::int32_t> values;
  encoder.OnProgress = [&](TUUCode& sender) { values.push_back(sender.Progress); };
  encoder.Encode();
  EXPECT_EQ(encoder_test::Lines(dest), oracle::UU(std::string_view(data).substr(2250)));
  EXPECT_EQ(values, (std::vector<std::int32_t>{10, 20, 30, 40, 50, 100}));
}

}  // namespace
