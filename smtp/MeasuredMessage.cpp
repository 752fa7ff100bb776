// The message measured before its envelope: the size MAIL FROM declares
// (RFC 1870), the limit check that spares a transfer the server would refuse,
// and the bytes of "BDAT n LAST" (RFC 3030), which carry no dot-stuffing and
// no end marker, so their count must be exact.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "mailbase/MailErrors.h"
#include "message/HeaderBlock.h"
#include "message/MessageWriter.h"
#include "smtp/DataLines.h"
#include "smtp/Smtp.h"

namespace smtpqel {

namespace {

// The message's lines end in CR LF on the wire whatever their source, so the
// stored form is the one a chunk carries and the one its size counts.
void AppendLines(std::string_view item, std::string& text) { AppendMessageLines(item, text); }

}  // namespace

void TSMTP::MeasureMessage() {
  FMessageSize.reset();
  FHeaderLines.clear();
  FChunk.clear();
  FQuitSent = false;
  if (!SpareRoundTrips_) return;
  const bool chunking = FExtensions.Has("CHUNKING");
  if (!chunking && !FExtensions.Has("SIZE")) return;
  // The header block names the addresses as this server will take them.
  ChooseAddressForm();
  std::string whole;
  if (FPrepared) {
    // A body read as it is sent can be read once: it is not measured.
    if (FPrepared->bodySource) return;
    for (const std::string& field : FPrepared->fields) AppendLines(field, whole);
    AppendLines("", whole);
    if (!FPrepared->body.empty()) AppendLines(FPrepared->body, whole);
  } else {
    FHeaderLines = BuildHeaderBlock(FMessage, MessageComposition());
    for (const std::string& line : FHeaderLines) AppendLines(line, whole);
    AppendLines("", whole);
    bool streamed = false;
    for (const TMessagePart& part : FEncodedParts) streamed = streamed || part.streamedSize != 0;
    // The phases and percentages the caller hears belong to the transfer.
    TMessageWriter writer = MessageWriter(false);
    if (streamed) {
      // A large file is counted, not kept, so memory stays bounded.
      std::uint64_t content = 0;
      std::string lines;
      const auto count = [&](std::string_view item) {
        lines.clear();
        AppendLines(item, lines);
        content += lines.size();
      };
      // A Base64 file's lines are counted from its size; only a streamed
      // text (its quoted-printable lines depend on every byte) is encoded.
      writer.WriteContent({.item = count, .line = count, .measuredBytes = [&](std::uint64_t bytes) { content += bytes; }});
      FMessageSize = whole.size() + content;
      whole.clear();
    } else {
      const auto keep = [&whole](std::string_view item) { AppendLines(item, whole); };
      writer.WriteContent({.item = keep, .line = keep});
    }
  }
  if (!FMessageSize) FMessageSize = whole.size();
  const std::uint64_t limit = FExtensions.SizeLimit();
  if (limit != 0 && *FMessageSize > limit) {
    throw EMailError("the message is " + std::to_string(*FMessageSize) + " bytes, more than the server's limit of " +
                     std::to_string(limit) + " bytes; nothing was sent");
  }
  if (chunking) FChunk = std::move(whole);
}

std::string TSMTP::ChunkCommand() const {
  if (FChunk.empty()) return std::string();
  return "BDAT " + std::to_string(FChunk.size()) + " LAST";
}

bool TSMTP::QuitJoinsMessageEnd() const {
  // RFC 2920 3.1: QUIT may end a pipelined group. A kept connection says
  // nothing after its message; lock step waits for every reply.
  return SpareRoundTrips_ && Pipelining_ && FExtensions.Has("PIPELINING") && !KeepConnection_;
}

void TSMTP::FinishChunkedMessage() {
  FChunk.clear();
  FProgress = 0;
  DoProgress();
}

}  // namespace smtpqel
