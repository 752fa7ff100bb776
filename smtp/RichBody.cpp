// A body with HTML or inline images, as the session prepares it: the checks
// before anything is sent, the text parts and images encoded under its
// cancel, the nested boundaries drawn, and the entity (RichEntity.h) in
// place of the body.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "encoders/Base64.h"
#include "message/Boundary.h"
#include "message/RichEntity.h"
#include "message/RunningEncoder.h"
#include "platform/Stream.h"
#include "smtp/Smtp.h"

namespace smtpqel {

namespace {

// Draws allowed for one boundary before the content is judged to hold every
// one (only a pinned BoundarySource can get there).
constexpr int kMaxBoundaryDraws = 1000;

}  // namespace

void TSMTP::CheckRichBody() const {
  if (!FMessage.HasRichBody()) return;
  if (FMessage.Encoding() != etMIME) throw EMailError("An HTML body and inline images need MIME; nothing was sent");
  for (std::string_view path : FMessage.InlineImages()) {
    try {
      TFileStream probe{std::string(path)};
    } catch (const std::exception&) {
      throw EMailError("Inline image '" + std::string(path) + "' cannot be read; nothing was sent");
    }
  }
}

void TSMTP::EncodeRichBody() {
  const auto textPart = [this](const TStringList& text, std::string_view subtype) {
    TTextPartForm form = TextPartForm(text, subtype, FMessage.CharSet());
    return TTextPart{.headers = std::move(form.headers), .lines = form.quoted ? EncodeLines(text) : text};
  };
  const TTextPart text = textPart(RichPlainText(FMessage), "plain");
  const bool hasHtml = !FMessage.HTMLBody().empty();
  TTextPart html;
  if (hasHtml) html = textPart(TStringList{FMessage.HTMLBody()}, "html");
  ChooseNestedBoundaries({&text.lines, &html.lines});

  // The images, each a finished part that opens with its boundary line.
  // They are part of the body, encoded in the body's phase: phase 9 and its
  // progress belong to the attachments, which watchers count.
  TStringList images;
  for (std::size_t i = 0; i < FMessage.InlineImages().Count(); ++i) {
    const std::string path(FMessage.InlineImages()[i]);
    TFileStream stream(path);
    TStringList encoded;
    TBase64 encoder(stream, encoded);
    if (RunEncoder(encoder, FBase64Encoder, &ProcessMessages)) throw ECanceledError();
    AddInlineImagePart(images, FRelatedBoundary, path, FMessage.InlineIds()[i], encoded);
  }

  TRichEntity entity =
      BuildRichEntity(text, hasHtml ? &html : nullptr, images, FAlternativeBoundary, FRelatedBoundary);
  FBodyHeaders = std::move(entity.headers);
  FMessage.Body().Assign(entity.lines);
}

void TSMTP::ChooseNestedBoundaries(const std::vector<const TStringList*>& texts) {
  const auto draw = [this, &texts](std::string& boundary, const std::string& other) {
    if (boundary.empty()) boundary = MakeBoundary();
    for (int draws = 0;; ++draws) {
      bool clash = boundary == FBoundary || boundary == other;
      for (const TStringList* lines : texts) clash = clash || BoundaryOccursIn(boundary, *lines);
      if (!clash) return;
      if (draws == kMaxBoundaryDraws) throw EMailError("No multipart boundary could be found that the message does not hold");
      boundary = BoundarySource ? BoundarySource() : MakeBoundary();
    }
  };
  draw(FAlternativeBoundary, FRelatedBoundary);
  draw(FRelatedBoundary, FAlternativeBoundary);
}

}  // namespace smtpqel
