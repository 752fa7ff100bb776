// TReplyReader against arbitrary server bytes delivered in arbitrary pieces.
//
// Input: byte 0 holds the number of piece-size bytes (low 3 bits) and, when
// its five high bits are all set, a request to repeat the payload past
// kMaxReplyBytes (rarely, since such runs are slow); then the
// piece sizes, used in turn; then the payload. The payload is read as a run
// of replies, one after the other as a session would read them, and each is
// compared three ways: with a plain line-by-line model of the reply rules,
// with a reader given the whole rest at once, and with a reader given the
// same bytes in the pieces the input asks for.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "smtp/ReplyReader.h"

using smtpqel::TReplyReader;
using TState = TReplyReader::TState;

namespace {

constexpr std::size_t kMax = TReplyReader::kMaxReplyBytes;

struct TOutcome {
  TState state = TState::Incomplete;
  std::vector<std::string> lines;
  std::string deciding;
  std::size_t taken = 0;
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The reply rules written out plainly over a reply's whole bytes: lines end
// at CR LF, a lone CR or a lone LF (a CR is known to be alone only once the
// byte after it is there); each line is judged when whole. Bytes are taken up
// to the end of the deciding line's break; the byte that brings the count
// past kMax is the last one taken, and then the reply is too long.
TOutcome Model(std::string_view bytes) {
  TOutcome out;
  std::size_t start = 0;
  for (;;) {
    std::size_t brk = start;
    while (brk < bytes.size() && bytes[brk] != '\r' && bytes[brk] != '\n') ++brk;
    std::size_t end;  // one past the line's break
    if (brk == bytes.size()) {
      end = bytes.size() + 1;  // no break yet
    } else if (bytes[brk] == '\n') {
      end = brk + 1;
    } else if (brk + 1 < bytes.size()) {
      end = bytes[brk + 1] == '\n' ? brk + 2 : brk + 1;
    } else {
      end = bytes.size() + 1;  // a CR whose follower has not arrived
    }
    if (end > bytes.size()) {
      // The reply has not ended within the bytes at hand.
      if (bytes.size() > kMax) {
        out.state = TState::TooLong;
        out.taken = kMax + 1;
      } else {
        out.taken = bytes.size();
      }
      return out;
    }
    if (end > kMax) {
      out.state = TState::TooLong;
      out.taken = kMax + 1;
      return out;
    }
    std::string line(bytes.substr(start, brk - start));
    out.lines.push_back(line);
    out.taken = end;
    if (line.size() < 3 || !IsDigit(line[0]) || !IsDigit(line[1]) || !IsDigit(line[2])) {
      out.state = TState::Malformed;
      out.deciding = line;
      return out;
    }
    if (out.lines.size() > 1 && line.substr(0, 3) != out.lines.front().substr(0, 3)) {
      out.state = TState::MixedCodes;
      out.deciding = line;
      return out;
    }
    if (line.size() < 4 || line[3] != '-') {
      out.state = TState::Complete;
      out.deciding = line;
      return out;
    }
    start = end;
  }
}

TOutcome Observed(const TReplyReader& reader, std::size_t taken) {
  return TOutcome{reader.State(), reader.Lines(), reader.DecidingLine(), taken};
}

void CheckSame(const TOutcome& a, const TOutcome& b) {
  FUZZ_CHECK(a.state == b.state);
  FUZZ_CHECK(a.lines == b.lines);
  FUZZ_CHECK(a.deciding == b.deciding);
  FUZZ_CHECK(a.taken == b.taken);
}

// What every reader must show, however it was fed.
void CheckReader(const TReplyReader& reader, std::size_t taken, std::size_t given) {
  FUZZ_CHECK(taken <= given);
  FUZZ_CHECK(reader.Finished() == (reader.State() != TState::Incomplete));
  // Nothing but a too-long reply takes more than kMax bytes, and that one
  // only the byte that tells it.
  FUZZ_CHECK(taken <= kMax + (reader.State() == TState::TooLong ? 1 : 0));
  if (reader.State() == TState::Incomplete) FUZZ_CHECK(taken == given);
  std::size_t lineBytes = 0;
  for (const std::string& line : reader.Lines()) {
    FUZZ_CHECK(line.find_first_of("\r\n") == std::string::npos);
    lineBytes += line.size() + 1;  // each had a break of at least one byte
  }
  FUZZ_CHECK(lineBytes <= taken);
  const std::string& deciding = reader.DecidingLine();
  const bool decided = reader.State() == TState::Complete || reader.State() == TState::MixedCodes ||
                       reader.State() == TState::Malformed;
  // A whole reply's code is its lines' code; nothing else has one.
  if (reader.State() == TState::Complete) {
    for (const std::string& line : reader.Lines()) FUZZ_CHECK(std::stoi(line.substr(0, 3)) == reader.Code());
  } else {
    FUZZ_CHECK(reader.Code() == 0);
  }
  if (decided) {
    FUZZ_CHECK(!reader.Lines().empty() && reader.Lines().back() == deciding);
  } else {
    FUZZ_CHECK(deciding.empty());
  }
  const std::string rejection = reader.RejectionText();
  FUZZ_CHECK(rejection == (deciding.size() > 3 ? deciding.substr(3) : deciding));
}

// Feeds bytes in the given piece sizes (used in turn); gives the bytes taken.
std::size_t FeedInPieces(TReplyReader& reader, std::string_view bytes, const std::vector<std::size_t>& sizes) {
  std::size_t offset = 0;
  std::size_t taken = 0;
  std::size_t next = 0;
  while (offset < bytes.size()) {
    std::size_t size = sizes[next++ % sizes.size()];
    if (size == 0) {
      // An empty read takes nothing, whatever the state.
      FUZZ_CHECK(reader.Feed(std::string_view()) == 0);
      size = 1;
    }
    const std::string_view piece = bytes.substr(offset, size);
    const bool wasFinished = reader.Finished();
    const std::size_t used = reader.Feed(piece);
    FUZZ_CHECK(used <= piece.size());
    if (wasFinished) FUZZ_CHECK(used == 0);
    // Fewer bytes than given only once the reply has ended.
    if (used < piece.size()) FUZZ_CHECK(reader.Finished());
    taken += used;
    offset += piece.size();
    if (wasFinished) break;  // one more piece after the end has been shown to go unused
  }
  return taken;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t sizeCount = data[0] & 7;
  const bool repeat = (data[0] & 0xF8) == 0xF8;
  smtpqel_fuzz::TSettings settings(data, size, 1 + sizeCount);
  std::vector<std::size_t> sizes;
  for (std::size_t i = 0; i < sizeCount; ++i) {
    const std::size_t b = settings[1 + i];
    // Long replies are fed in larger pieces, or a run would take seconds.
    sizes.push_back(repeat ? b * 97 : b % 32);
  }
  if (sizes.empty()) sizes.push_back(1);

  std::string payload(settings.Payload());
  if (repeat && !payload.empty()) {
    const std::string unit = payload;
    while (payload.size() <= kMax + 64) payload += unit;
  }

  // Replies one after the other, as a session reads them: what a complete
  // reply leaves over starts the next.
  std::string_view rest = payload;
  TReplyReader reused;
  for (int reply = 0; reply < 64; ++reply) {
    const TOutcome expected = Model(rest);

    TReplyReader whole;
    const std::size_t wholeTaken = whole.Feed(rest);
    CheckReader(whole, wholeTaken, rest.size());
    CheckSame(Observed(whole, wholeTaken), expected);
    // Once finished, nothing more is taken.
    if (whole.Finished()) FUZZ_CHECK(whole.Feed(rest.substr(wholeTaken)) == 0 && whole.Feed("250 ok\r\n") == 0);

    reused.Reset();
    const std::size_t pieceTaken = FeedInPieces(reused, rest, sizes);
    CheckReader(reused, pieceTaken, rest.size());
    CheckSame(Observed(reused, pieceTaken), expected);

    if (expected.state != TState::Complete || expected.taken == rest.size()) break;
    rest.remove_prefix(expected.taken);
  }
  return 0;
}
