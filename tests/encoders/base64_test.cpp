// TBase64: vectors, line lengths, progress, cancel, errors (its agreement
// with the bit-array method and the block-size sweep: chunk_encoders_test).
#include "encoders/Base64.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "EncoderOracles.h"
#include "EncoderTestSupport.h"
#include "encoders/LineEncoding.h"

namespace {

using encoder_test::EncodeBytes;
using smtpqel::TBase64;
using smtpqel::TMemoryStream;
using smtpqel::TStringList;
using Lines = std::vector<std::string>;

std::string Repeat(std::string_view s, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

// expected holds the whole list of lines, including the empty last line that follows an input
// ending exactly on a line boundary. input is a std::string so that it can carry zero bytes, and
// name is printed when a row fails.
struct Vector {
  const char* name;
  std::string input;
  Lines expected;
};

TEST(Base64, Vectors) {
  // "QUFB" is three bytes of "A", so 19 groups cover 57 bytes and give 19 * 4 = 76 characters, one
  // full line.
  const std::string full = Repeat("QUFB", 19);  // 57 times "A"
  const Vector vectors[] = {
      {"empty source: one empty line", "", {""}},
      {"RFC 4648 f", "f", {"Zg=="}},
      {"RFC 4648 fo", "fo", {"Zm8="}},
      {"RFC 4648 foo", "foo", {"Zm9v"}},
      {"RFC 4648 foob", "foob", {"Zm9vYg=="}},
      {"RFC 4648 fooba", "fooba", {"Zm9vYmE="}},
      {"RFC 4648 foobar", "foobar", {"Zm9vYmFy"}},
      {"1 byte: 2 characters and two =", "M", {"TQ=="}},
      {"3 bytes: 4 characters", "Man", {"TWFu"}},
      {"high bits", "\xff\xff\xff", {"////"}},
      {"zero bytes", std::string(3, '\0'), {"AAAA"}},
      {"62 and 63", "\xfb\xff", {"+/8="}},
      {"56 bytes: one short line", std::string(56, 'A'), {Repeat("QUFB", 18) + "QUE="}},
      {"57 bytes: a full line, then the empty line", std::string(57, 'A'), {full, ""}},
      {"58 bytes: 76 characters, then 2 and ==", std::string(58, 'A'), {full, "QQ=="}},
      {"114 bytes: two full lines and an empty one", std::string(114, 'A'), {full, full, ""}},
      {"115 bytes", std::string(115, 'A'), {full, full, "QQ=="}},
  };
  // Each row also checks the oracle against the literal text. Other tests compare the encoder with
  // the oracle alone, so an error shared by both would show up here.
  for (const Vector& v : vectors) {
    EXPECT_EQ(EncodeBytes<TBase64>(v.input), v.expected) << v.name;
    EXPECT_EQ(oracle::Base64(v.input), v.expected) << "oracle: " << v.name;
  }
}

TEST(Base64, Alphabet) {
  EXPECT_EQ(TBase64::Alphabet, oracle::kBase64Alphabet);
  std::string all;  // 48 bytes whose 6-bit groups count 0 to 63
  for (int v = 0; v < 64; v += 4) {
    // Packs four consecutive indices into 24 bits, highest first. For v = 0 the indices 0, 1, 2, 3
    // give 0x001083, so the bytes 00 10 83, which encode as the first four characters of the
    // alphabet.
    unsigned bits = (v << 18) | ((v + 1) << 12) | ((v + 2) << 6) | (v + 3);
    all += static_cast<char>(bits >> 16);
    all += static_cast<char>((bits >> 8) & 0xFF);
    all += static_cast<char>(bits & 0xFF);
  }
  // 48 bytes stay below the 57 of a full line, so the 64 characters come out as a single line with
  // no empty one after it.
  EXPECT_EQ(EncodeBytes<TBase64>(all), Lines{std::string(TBase64::Alphabet)});
}

TEST(Base64, LineLengths) {
  // The sizes sit just below, at and just above a line boundary: 57, 114 = 2 * 57, 5700 = 100 * 57
  // and 58368 = 1024 * 57.
  for (std::size_t size : {0u, 1u, 2u, 3u, 56u, 57u, 58u, 113u, 114u, 115u, 5700u, 5701u, 58367u, 58368u, 58369u}) {
    Lines lines = EncodeBytes<TBase64>(oracle::RandomBytes(size, 7));
    // The + 1 is the short or empty last line: 58 bytes give 58 / 57 + 1 = 2 lines, and 114 bytes
    // give 3, the last one empty.
    ASSERT_EQ(lines.size(), size / 57 + 1) << size;
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) ASSERT_EQ(lines[i].size(), 76u) << size;
    // Rounds the remainder up to whole groups of four characters. For 115 bytes the remainder is 1
    // and (1 + 2) / 3 * 4 = 4; for 114 it is 0 and the integer division 2 / 3 makes the length 0.
    EXPECT_EQ(lines.back().size(), (size % 57 + 2) / 3 * 4) << size;
  }
}

using Recorder = encoder_test::ProgressRecorder<TBase64>;

// As documented: "lines 1 to 5 give 0 and each fires; lines 95 to 105 give 10 and
// each fires; lines 995 to 1,000 and the empty line give 100 and each fires,
// and the final steps fire once more with 100."
TEST(Base64, ProgressOf57000Bytes) {
  // 57000 bytes are 1000 full lines, so each line adds exactly 0.1 % and the rounding ties fall on
  // known line numbers.
  TMemoryStream source(oracle::RandomBytes(57000, 5));
  TStringList dest;
  TBase64 encoder(source, dest);
  Recorder recorder;
  recorder.Attach(encoder);
  encoder.Encode();
  ASSERT_EQ(dest.Count(), 1001u);

  std::vector<std::pair<std::size_t, std::int32_t>> expected;
  for (std::size_t k = 1; k <= 1001; ++k) {
    std::size_t bytes = std::min<std::size_t>(k, 1000) * 57;
    // bytes × 100 / 57000 = k / 10, rounded half to even.
    std::size_t tenths = bytes * 100 * 10 / 57000;
    std::int32_t p = static_cast<std::int32_t>(tenths / 10);
    if (tenths % 10 > 5 || (tenths % 10 == 5 && p % 2 == 1)) ++p;
    // An event is expected only where the rounded percentage is a multiple of ten, the step in
    // force when ProgressStep is left alone.
    if (p % 10 == 0) expected.emplace_back(k, p);
  }
  expected.emplace_back(1001, 100);
  EXPECT_EQ(recorder.events, expected);
  // The documented behaviour, checked on the list above.
  for (std::size_t k : {1u, 5u}) EXPECT_NE(std::find(expected.begin(), expected.end(), std::make_pair(k, 0)), expected.end());
  for (std::size_t k : {95u, 100u, 105u}) EXPECT_NE(std::find(expected.begin(), expected.end(), std::make_pair(k, 10)), expected.end());
  EXPECT_EQ(std::find(expected.begin(), expected.end(), std::make_pair(std::size_t{6}, 0)), expected.end());
  EXPECT_EQ(std::find(expected.begin(), expected.end(), std::make_pair(std::size_t{94}, 9)), expected.end());
  EXPECT_EQ(std::count_if(expected.begin(), expected.end(), [](auto& e) { return e.second == 100; }), 8);  // 995..1001, final
  EXPECT_EQ(encoder.Progress, 100);
  EXPECT_FALSE(encoder.Canceled);
}

TEST(Base64, ProgressStepOtherThanTen) {
  TMemoryStream source(oracle::RandomBytes(5700, 5));  // 100 lines and the empty one
  TStringList dest;
  TBase64 encoder(source, dest);
  encoder.ProgressStep = 25;
  Recorder recorder;
  recorder.Attach(encoder);
  encoder.Encode();
  std::vector<std::int32_t> values;
  for (auto& e : recorder.events) values.push_back(e.second);
  EXPECT_EQ(values, (std::vector<std::int32_t>{25, 50, 75, 100, 100, 100}));
}

// an empty source is 100 % done at once; no division by zero.
TEST(Base64, EmptySourceFailsNoDivision) {
  TMemoryStream source("");
  TStringList dest;
  TBase64 encoder(source, dest);
  Recorder recorder;
  recorder.Attach(encoder);
  EXPECT_NO_THROW(encoder.Encode());
  EXPECT_EQ(encoder_test::Lines(dest), Lines{""});
  // The first event belongs to the single empty line, the second to the final steps.
  EXPECT_EQ(recorder.events, (std::vector<std::pair<std::size_t, std::int32_t>>{{1, 100}, {1, 100}}));
}

// Encoding begins at the stream's current position, while the percentage counts bytes encoded
// against the size of the whole stream. Half of 57000 bytes therefore ends at 50, and only the
// final steps report 100.
TEST(Base64, SourcePositionedPastItsStart) {
  std::string data = oracle::RandomBytes(57000, 9);
  TMemoryStream source(data);
  source.SetPosition(28500);
  TStringList dest;
  TBase64 encoder(source, dest);
  Recorder recorder;
  recorder.Attach(encoder);
  encoder.Encode();
  EXPECT_EQ(encoder_test::Lines(dest), oracle::Base64(std::string_view(data).substr(28500)));
  ASSERT_GE(recorder.events.size(), 2u);
  for (std::size_t i = 0; i + 1 < recorder.events.size(); ++i) EXPECT_LT(recorder.events[i].second, 100);
  EXPECT_EQ(recorder.events.back().second, 100);
  EXPECT_EQ(recorder.events[recorder.events.size() - 2].second, 50);
}

// Cancelling does not skip the final steps: Progress is still set to 100, OnProgress fires once
// more and OnFinish runs.
TEST(Base64, CancelFromOnProgressStopsAfterTheCurrentLine) {
  TMemoryStream source(oracle::RandomBytes(57000, 11));
  TStringList dest;
  TBase64 encoder(source, dest);
  std::vector<std::int32_t> values;
  std::size_t linesAtCancel = 0;
  bool finished = false;
  encoder.OnProgress = [&](TBase64& sender) {
    values.push_back(sender.Progress);
    if (sender.Progress == 10 && linesAtCancel == 0) {
      linesAtCancel = sender.Dest.Count();
      sender.Canceled = true;
    }
  };
  encoder.OnFinish = [&](TBase64& sender) {
    finished = true;
    // Pins the order of the final steps: the lines of a cancelled run are dropped before OnFinish
    // is called, so the handler cannot see partial output.
    EXPECT_TRUE(sender.Dest.Empty());
  };
  encoder.Encode();
  EXPECT_EQ(linesAtCancel, 95u);
  EXPECT_TRUE(encoder.Canceled);
  EXPECT_TRUE(dest.Empty());
  EXPECT_EQ(encoder.Progress, 100);
  EXPECT_TRUE(finished);
  // 0 five times, 10 once (then the stop), the final 100.
  EXPECT_EQ(values, (std::vector<std::int32_t>{0, 0, 0, 0, 0, 10, 100}));
}

// ProcessMessages runs once for each read, including the one that returns 0 bytes. Setting
// Canceled in its third run means that no fourth read takes place.
TEST(Base64, CancelFromProcessMessagesAndOnePassPerBlock) {
  encoder_test::CountingStream source(oracle::RandomBytes(57 * 100, 13));
  TStringList dest;
  TBase64 encoder(source, dest);
  encoder.BlockSize = 57 * 10;
  int passes = 0;
  encoder.ProcessMessages = [&] { ++passes; };
  encoder.Encode();
  EXPECT_EQ(source.reads, 11);  // ten full blocks, then the read of 0 bytes
  EXPECT_EQ(passes, 11);
  EXPECT_EQ(dest.Count(), 101u);

  // dest still holds the 101 lines of the first run, so the final check also shows that a
  // cancelled run leaves none of the earlier content behind.
  encoder_test::CountingStream again(oracle::RandomBytes(57 * 100, 13));
  TBase64 second(again, dest);
  second.BlockSize = 57 * 10;
  passes = 0;
  second.ProcessMessages = [&] {
    if (++passes == 3) second.Canceled = true;
  };
  second.Encode();
  EXPECT_EQ(passes, 3);
  EXPECT_EQ(again.reads, 3);
  EXPECT_TRUE(second.Canceled);
  EXPECT_TRUE(dest.Empty());
}

// OnStart runs while the destination still has its old content. The list is emptied after that and
// before the first new line, so "old line" is counted by OnStart but absent from the result.
TEST(Base64, StartAndFinishAndTheResetOfEncode) {
  TMemoryStream source("abc");
  TStringList dest{"old line"};
  TBase64 encoder(source, dest);
  std::vector<std::string> order;
  encoder.OnStart = [&](TBase64& sender) {
    order.push_back("start, " + std::to_string(sender.Dest.Count()) + " line(s)");
  };
  encoder.OnProgress = [&](TBase64& sender) { order.push_back("progress " + std::to_string(sender.Progress)); };
  encoder.OnFinish = [&](TBase64& sender) { order.push_back("finish " + std::to_string(sender.Progress)); };
  encoder.Canceled = true;  // reset by Encode
  encoder.Encode();
  EXPECT_FALSE(encoder.Canceled);
  EXPECT_EQ(encoder_test::Lines(dest), Lines{"YWJj"});
  EXPECT_EQ(order, (std::vector<std::string>{"start, 1 line(s)", "progress 100", "progress 100", "finish 100"}));
}

TEST(Base64, SourceErrorRunsTheFinalStepsThenReachesTheCaller) {
  // The limit of 57 * 30 bytes is a multiple of the block size set below, so the error comes
  // between two blocks and the lines already written are whole: 3 reads of 10 lines give 30.
  encoder_test::FailingStream source(oracle::RandomBytes(57 * 100, 17), 57 * 30);
  TStringList dest;
  TBase64 encoder(source, dest);
  encoder.BlockSize = 57 * 10;  // three full reads, then the fourth raises
  std::vector<std::int32_t> values;
  bool finished = false;
  encoder.OnProgress = [&](TBase64& sender) { values.push_back(sender.Progress); };
  encoder.OnFinish = [&](TBase64&) { finished = true; };
  EXPECT_THROW(encoder.Encode(), smtpqel::EStreamError);
  EXPECT_TRUE(finished);
  ASSERT_FALSE(values.empty());
  EXPECT_EQ(values.back(), 100);
  EXPECT_EQ(encoder.Progress, 100);
  EXPECT_EQ(dest.Count(), 30u);  // not canceled: the lines stay
}

TEST(Base64, HandlerErrorRunsTheFinalSteps) {
  TMemoryStream source(oracle::RandomBytes(5700, 19));
  TStringList dest;
  TBase64 encoder(source, dest);
  int calls = 0;
  bool finished = false;
  encoder.OnProgress = [&](TBase64& sender) {
    if (++calls == 2) throw std::runtime_error("handler");
    // The handler is called again after it has thrown. That third call must come from the final
    // steps, so it has to see 100 and not the percentage of a further line.
    EXPECT_TRUE(calls == 1 || sender.Progress == 100);
  };
  encoder.OnFinish = [&](TBase64&) { finished = true; };
  EXPECT_THROW(encoder.Encode(), std::runtime_error);
  EXPECT_EQ(calls, 3);  // line 10 (10 %), line 20 raised, the final 100
  EXPECT_TRUE(finished);
  EXPECT_EQ(dest.Count(), 20u);
}

// The percentage arithmetic on its own: exact, rounded as asked, no overflow.
TEST(Base64, PercentageArithmetic) {
  using smtpqel::encoders_detail::Percentage;
  using smtpqel::encoders_detail::Rounding;
  // A size of 0 counts as complete whatever the total is, which keeps the division from being
  // reached with a zero divisor.
  EXPECT_EQ(Percentage(0, 0, Rounding::HalfEven), 100);
  EXPECT_EQ(Percentage(5, 0, Rounding::Truncate), 100);
  EXPECT_EQ(Percentage(1, 200, Rounding::HalfEven), 0);   // 0.5 -> 0
  EXPECT_EQ(Percentage(3, 200, Rounding::HalfEven), 2);   // 1.5 -> 2
  EXPECT_EQ(Percentage(5, 200, Rounding::HalfEven), 2);   // 2.5 -> 2
  EXPECT_EQ(Percentage(199, 200, Rounding::HalfEven), 100);  // 99.5 -> 100
  EXPECT_EQ(Percentage(199, 200, Rounding::Truncate), 99);
  // With the largest 64-bit value, total * 100 no longer fits in 64 bits, so a plain
  // multiplication would wrap and give a wrong percentage.
  const std::uint64_t big = ~std::uint64_t{0};
  EXPECT_EQ(Percentage(big, big, Rounding::HalfEven), 100);
  EXPECT_EQ(Percentage(big - 1, big, Rounding::Truncate), 99);
  EXPECT_EQ(Percentage(big - 1, big, Rounding::HalfEven), 100);
  // big is odd, so big / 2 is slightly less than half. The exact result is just below 50 and
  // reaches it only by rounding.
  EXPECT_EQ(Percentage(big / 2, big, Rounding::HalfEven), 50);
  EXPECT_EQ(Percentage(big, 1, Rounding::HalfEven), 2147483647);  // saturates
#ifdef __SIZEOF_INT128__
  __extension__ typedef unsigned __int128 uint128;
  std::mt19937_64 random(23);
  for (int i = 0; i < 200000; ++i) {
    // The random shift of 0 to 63 bits spreads the sizes over all magnitudes, where unshifted
    // values would nearly all be huge. A shift down to 0 is replaced by 1, because the remainders
    // below divide by size.
    std::uint64_t size = random() >> (random() % 64);
    if (size == 0) size = 1;
    std::uint64_t total = size == 1 ? 1 : random() % size;
    // Every third round moves total to within 2 of size, to exercise results at or near 100 %.
    // total % 3 is at most total, which is at most size, so the subtraction cannot wrap.
    if (i % 3 == 0) total = size - total % 3;
    uint128 product = static_cast<uint128>(total) * 100;
    std::uint64_t q = static_cast<std::uint64_t>(product / size);
    uint128 r = product % size;
    std::uint64_t even = q;
    // Compares twice the remainder with the divisor, which avoids fractions. For 3 of 200 the
    // product is 300, q = 1 and r = 100: an exact tie with q odd, so the result is 2. For 1 of
    // 200, q = 0 is even and stays.
    if (r * 2 > size || (r * 2 == size && (q & 1))) ++even;
    ASSERT_EQ(Percentage(total, size, Rounding::Truncate), static_cast<std::int32_t>(q)) << total << " " << size;
    ASSERT_EQ(Percentage(total, size, Rounding::HalfEven), static_cast<std::int32_t>(even)) << total << " " << size;
  }
#endif
}

}  // namespace
