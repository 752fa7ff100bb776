// The body of a message with HTML or inline images (RFC 2046 5.1.4, RFC 2387,
// RFC 2392), built as the lines of one multipart entity:
//
//   multipart/alternative            text first, the simplest form
//     text/plain                     Body, or the text version of the HTML
//     text/html                      (or, with images:)
//     multipart/related; type="text/html"
//       text/html
//       image/...                    Content-ID, Content-Disposition: inline
//
// Inline images without HTML go in multipart/related around the text part.
// With attachments the header block puts multipart/mixed around the entity.
// Each text part carries its charset and goes quoted-printable by the body's
// rule (TextForm.h). Every nested multipart has a boundary of its own, drawn
// like the outer one and drawn again when a line of the text or HTML starts
// with it; the outer boundary is then chosen against the whole entity.
#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "encoders/Base64.h"
#include "encoders/ContentType.h"
#include "message/AttachmentNames.h"
#include "message/Boundary.h"
#include "message/EncodedWords.h"
#include "message/HtmlText.h"
#include "message/NameParameter.h"
#include "message/RunningEncoder.h"
#include "message/TextForm.h"
#include "platform/Stream.h"
#include "smtp/Smtp.h"

namespace smtpqel {

namespace {

// Draws allowed for one boundary before the content is judged to hold every
// one (only a pinned BoundarySource can get there).
constexpr int kMaxBoundaryDraws = 1000;

// A text part's lines: its MIME headers, a blank line, the text encoded by
// the body's rule, and the blank line whose line break the next boundary
// takes, so the text decodes with its final line break.
struct TTextPart {
  std::vector<std::string> headers;
  TStringList lines;
};

// The image types readers show inline, by extension: the system's table
// (the registry on Windows) may know none of them, and an image labelled
// application/octet-stream is shown as an attachment, not in the HTML.
constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kImageTypes{{
    {".png", "image/png"},   {".gif", "image/gif"},   {".jpg", "image/jpeg"},   {".jpeg", "image/jpeg"},
    {".webp", "image/webp"}, {".bmp", "image/bmp"},   {".svg", "image/svg+xml"}, {".ico", "image/x-icon"}}};

std::string InlineImageType(const std::string& path) {
  std::string type = GetContentType(path);
  if (type != "application/octet-stream") return type;
  const std::string name = LowerAscii(FileNameOfPath(path));
  for (const auto& [extension, imageType] : kImageTypes) {
    if (name.ends_with(extension)) return std::string(imageType);
  }
  return type;
}

bool AllEmpty(const TStringList& lines) {
  for (std::string_view line : lines) {
    if (!line.empty()) return false;
  }
  return true;
}

void AddAll(TStringList& to, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) to.Add(line);
}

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
    const TTextScan scan = ScanLines(text);
    const bool quoted = FMessage.CharSet() != csUSASCII || scan.NeedsEncoding();
    TTextPart part;
    part.headers.push_back("Content-Type: text/" + std::string(subtype) + "; charset=\"" +
                           std::string(TextCharSetName(scan, FMessage.CharSet())) + "\"");
    part.headers.push_back(quoted ? "Content-Transfer-Encoding: quoted-printable" : "Content-Transfer-Encoding: 7bit");
    part.lines.Assign(quoted ? EncodeLines(text) : text);
    return part;
  };
  TStringList plain(FMessage.Body());
  const std::string& htmlBody = FMessage.HTMLBody();
  const bool hasHtml = !htmlBody.empty();
  if (hasHtml && AllEmpty(plain)) {
    plain.Clear();
    const bool utf8 = FMessage.CharSet() == csUTF8 || (FMessage.CharSet() == csUSASCII && IsValidUtf8(htmlBody));
    plain.Add(PlainTextOfHtml(htmlBody, utf8));
  }
  const TTextPart text = textPart(plain, "plain");
  TTextPart html;
  if (hasHtml) html = textPart(TStringList{htmlBody}, "html");
  ChooseNestedBoundaries({&text.lines, &html.lines});

  // The images, each a finished part that opens with its boundary line.
  // They are part of the body, encoded in the body's phase: phase 9 and its
  // progress belong to the attachments, which watchers count.
  TStringList images;
  for (std::size_t i = 0; i < FMessage.InlineImages().Count(); ++i) {
    const std::string path(FMessage.InlineImages()[i]);
    const std::string name = FileNameOfPath(path);
    TFileStream stream(path);
    TStringList encoded;
    TBase64 encoder(stream, encoded);
    if (RunEncoder(encoder, FBase64Encoder, &ProcessMessages)) throw ECanceledError();
    images.Add("--" + FRelatedBoundary);
    for (const std::string& line : HeaderWithName("Content-Type: " + InlineImageType(path), "name", name)) images.Add(line);
    images.Add("Content-Transfer-Encoding: base64");
    images.Add("Content-ID: <" + std::string(FMessage.InlineIds()[i]) + ">");
    for (const std::string& line : HeaderWithName("Content-Disposition: inline", "filename", name)) images.Add(line);
    images.Add("");
    images.AddStrings(encoded);
    images.Add("");
  }

  const auto addTextPart = [](TStringList& to, const std::string& boundary, const TTextPart& part) {
    to.Add("--" + boundary);
    AddAll(to, part.headers);
    to.Add("");
    to.AddStrings(part.lines);
    to.Add("");
  };
  const std::string relatedHeader = "Content-Type: multipart/related; boundary=\"" + FRelatedBoundary + "\"; type=\"text/" +
                                    std::string(hasHtml ? "html" : "plain") + "\"";
  // The related entity around root (the HTML, or the text without HTML).
  const auto addRelated = [&](TStringList& to, const TTextPart& root) {
    addTextPart(to, FRelatedBoundary, root);
    to.AddStrings(images);
    to.Add("--" + FRelatedBoundary + "--");
  };

  TStringList body;
  if (!hasHtml) {
    FBodyHeaders = {relatedHeader};
    addRelated(body, text);
  } else {
    FBodyHeaders = {"Content-Type: multipart/alternative; boundary=\"" + FAlternativeBoundary + "\""};
    addTextPart(body, FAlternativeBoundary, text);
    if (FMessage.InlineImages().Empty()) {
      addTextPart(body, FAlternativeBoundary, html);
    } else {
      body.Add("--" + FAlternativeBoundary);
      body.Add(relatedHeader);
      body.Add("");
      addRelated(body, html);
    }
    body.Add("--" + FAlternativeBoundary + "--");
  }
  FMessage.Body().Assign(body);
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
