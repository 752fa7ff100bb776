// The message content prepared before the envelope: the body in
// quoted-printable for an 8-bit character set, and every attachment read and
// encoded into a finished part (RFC 2045, 2046 for MIME; the traditional
// "begin 600 name" block for uuencode).
//
// A failure to read or encode an attachment does not fail the send: every
// part is dropped and a note at the end of the body says so. Only a cancel
// passes through.
//
// Textual MIME parts differ from the plain layout in two points, both so
// that the part decodes to exactly the file's bytes: when the file does not
// end with CR LF, its last encoded line gets a soft line break (otherwise the
// line break in front of the next boundary would be added to the file); and a
// textual part that is not the last has no empty line after its encoded
// lines (the empty line that precedes the next part already ends it).
#include <memory>
#include <string>

#include "encoders/Base64.h"
#include "encoders/ContentType.h"
#include "encoders/QuotedPrintable.h"
#include "encoders/UUCode.h"
#include "platform/Stream.h"
#include "smtp/AttachmentNames.h"
#include "smtp/Smtp.h"

namespace smtpqel {

namespace {

// Points ref at the encoder for the time it works, so that Cancel reaches it.
template <class TEncoder>
class TRunningEncoder {
 public:
  TRunningEncoder(TEncoder*& ref, TEncoder& encoder) : ref_(ref) { ref_ = &encoder; }
  ~TRunningEncoder() { ref_ = nullptr; }
  TRunningEncoder(const TRunningEncoder&) = delete;
  TRunningEncoder& operator=(const TRunningEncoder&) = delete;

 private:
  TEncoder*& ref_;
};

// Runs the encoder with ref pointing at it, the message pass as its
// ProcessMessages; true when a Cancel stopped it.
template <class TEncoder>
bool RunEncoder(TEncoder& encoder, TEncoder*& ref, void (*messagePass)()) {
  TRunningEncoder running(ref, encoder);
  encoder.ProcessMessages = messagePass;
  encoder.Encode();
  return encoder.Canceled;
}

bool EndsWithCrLf(TStream& stream) {
  const std::uint64_t size = stream.Size();
  if (size < 2) return false;
  char last[2];
  stream.SetPosition(size - 2);
  return stream.Read(last, 2) == 2 && last[0] == '\r' && last[1] == '\n';
}

}  // namespace

void TSMTP::EncodeBody() {
  if (CharSet_ == csUSASCII) return;
  TMemoryStream stream;
  for (std::string_view line : FBody) {
    stream.Write(line);
    stream.Write("\r\n");
  }
  stream.SetPosition(0);
  TStringList encoded;
  TQuotedPrintable encoder(stream, encoded);
  RunEncoder(encoder, FQPEncoder, &ProcessMessages);  // Cancel does not stop the body (phase 2)
  FBody.Assign(encoded);
}

void TSMTP::PrepareAttachments() {
  if (FAttachments.Empty()) return;
  FEncodedParts.clear();
  FAttachmentFailure.clear();
  FAttachmentIndex = 0;
  try {
    if (Encoding_ == etUU) {
      EncodeUUAttachments();
    } else {
      EncodeMIMEAttachments();
    }
  } catch (const ECanceledError&) {
    throw;
  } catch (const std::exception& failure) {
    RecordAttachmentFailure(failure.what());
  } catch (...) {
    RecordAttachmentFailure("unknown error");
  }
}

void TSMTP::AddNote() {
  FEncodedParts.clear();
  FBody.Add("");
  FBody.Add("**" + std::to_string(FAttachments.Count()) + " file(s) were attached to this");
  FBody.Add("**message.  They could not be sent due to error during encoding");
}

void TSMTP::DropPartsAndRaiseCanceled() {
  FEncodedParts.clear();
  throw ECanceledError();
}

void TSMTP::EncodeMIMEAttachments() {
  SetStatus(9);
  const std::size_t count = FAttachments.Count();
  for (std::size_t i = 0; i < count; ++i) {
    FAttachmentIndex = i;
    const std::string path(FAttachments[i]);
    const std::string contentType = GetContentType(path);
    auto part = std::make_unique<TStringList>();
    TFileStream stream(path);
    const bool textual = IsTextualContentType(contentType);
    const bool last = i + 1 == count;
    const std::string name = QuotedString(FileNameOfPath(path));
    const std::string boundaryLine = "--" + FBoundary;
    if (textual) {
      TStringList encoded;
      TQuotedPrintable encoder(stream, encoded);
      if (RunEncoder(encoder, FQPEncoder, &ProcessMessages)) DropPartsAndRaiseCanceled();
      part->Add(boundaryLine);
      part->Add("Content-Type: " + contentType + "; name=" + name);
      part->Add("Content-Transfer-Encoding: quoted-printable");
      part->Add("");
      const bool softEnd = !EndsWithCrLf(stream);
      for (std::size_t k = 0; k < encoded.Count(); ++k) {
        if (softEnd && k + 1 == encoded.Count()) {
          part->Add(std::string(encoded[k]) + "=");
        } else {
          part->Add(encoded[k]);
        }
      }
      if (last) part->Add("");
    } else {
      TBase64 encoder(stream, *part);
      encoder.OnProgress = [this](TBase64& sender) { Base64Progress(sender); };
      if (RunEncoder(encoder, FBase64Encoder, &ProcessMessages)) DropPartsAndRaiseCanceled();
      part->Insert(0, boundaryLine);
      part->Insert(1, "Content-Type: " + contentType + "; name=" + name);
      part->Insert(2, "Content-Transfer-Encoding: base64");
      part->Insert(3, "Content-Disposition: attachment; filename=" + name);
      part->Insert(4, "");
      part->Add("");
    }
    if (last) part->Add(boundaryLine + "--");
    FEncodedParts.push_back(std::move(part));
  }
}

void TSMTP::EncodeUUAttachments() {
  SetStatus(9);
  const std::size_t count = FAttachments.Count();
  for (std::size_t i = 0; i < count; ++i) {
    FAttachmentIndex = i;
    const std::string path(FAttachments[i]);
    auto part = std::make_unique<TStringList>();
    TFileStream stream(path);
    TUUCode encoder(stream, *part);
    encoder.OnProgress = [this](TUUCode& sender) { UUProgress(sender); };
    if (RunEncoder(encoder, FUUEncoder, &ProcessMessages)) DropPartsAndRaiseCanceled();
    part->Insert(0, "begin 600 " + LowerAscii(OneLineName(FileNameOfPath(path))));
    part->Add(TUUCode::Alphabet.substr(0, 1));
    part->Add("end");
    if (i + 1 != count) part->Add("");
    FEncodedParts.push_back(std::move(part));
  }
}

void TSMTP::Base64Progress(TBase64& sender) {
  FProgress = sender.Progress;
  DoProgress();
}

void TSMTP::UUProgress(TUUCode& sender) {
  FProgress = sender.Progress;
  DoProgress();
}

}  // namespace smtpqel
