#include "message/RichEntity.h"

#include <array>
#include <utility>

#include "encoders/ContentType.h"
#include "encoders/Utf8.h"
#include "message/AttachmentNames.h"
#include "message/EncodedWords.h"
#include "message/HtmlText.h"
#include "message/NameParameter.h"
#include "message/TextForm.h"

namespace smtpqel {

namespace {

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

// A text part's lines: its MIME headers, a blank line, the text, and the
// blank line whose line break the next boundary takes, so the text decodes
// with its final line break.
void AddTextPart(TStringList& to, const std::string& boundary, const TTextPart& part) {
  to.Add("--" + boundary);
  AddAll(to, part.headers);
  to.Add("");
  to.AddStrings(part.lines);
  to.Add("");
}

}  // namespace

TTextPartForm TextPartForm(const TStringList& text, std::string_view subtype, TCharSet messageSet) {
  const TTextScan scan = ScanLines(text);
  TTextPartForm form;
  form.quoted = messageSet != csUSASCII || scan.NeedsEncoding();
  form.headers.push_back("Content-Type: text/" + std::string(subtype) + "; charset=\"" +
                         std::string(TextCharSetName(scan, messageSet)) + "\"");
  form.headers.push_back(form.quoted ? "Content-Transfer-Encoding: quoted-printable"
                                     : "Content-Transfer-Encoding: 7bit");
  return form;
}

TStringList RichPlainText(const TMessage& message) {
  TStringList plain(message.Body());
  const std::string& html = message.HTMLBody();
  if (!html.empty() && AllEmpty(plain)) {
    plain.Clear();
    const TCharSet charSet = message.CharSet();
    const bool utf8 = charSet == csUTF8 || (charSet == csUSASCII && IsValidUtf8(html));
    plain.Add(PlainTextOfHtml(html, utf8));
  }
  return plain;
}

void AddInlineImagePart(TStringList& to, const std::string& relatedBoundary, const std::string& path,
                        std::string_view contentId, const TStringList& encoded) {
  const std::string name = FileNameOfPath(path);
  to.Add("--" + relatedBoundary);
  for (const std::string& line : HeaderWithName("Content-Type: " + InlineImageType(path), "name", name, TNameForm::EncodedWord)) to.Add(line);
  to.Add("Content-Transfer-Encoding: base64");
  to.Add("Content-ID: <" + std::string(contentId) + ">");
  for (const std::string& line : HeaderWithName("Content-Disposition: inline", "filename", name)) to.Add(line);
  to.Add("");
  to.AddStrings(encoded);
  to.Add("");
}

TRichEntity BuildRichEntity(const TTextPart& text, const TTextPart* html, const TStringList& images,
                            const std::string& alternativeBoundary, const std::string& relatedBoundary) {
  const std::string relatedHeader = "Content-Type: multipart/related; boundary=\"" + relatedBoundary +
                                    "\"; type=\"text/" + std::string(html != nullptr ? "html" : "plain") + "\"";
  // The related entity around root (the HTML, or the text without HTML).
  const auto addRelated = [&](TStringList& to, const TTextPart& root) {
    AddTextPart(to, relatedBoundary, root);
    to.AddStrings(images);
    to.Add("--" + relatedBoundary + "--");
  };

  TRichEntity entity;
  TStringList& body = entity.lines;
  if (html == nullptr) {
    entity.headers = {relatedHeader};
    addRelated(body, text);
  } else {
    entity.headers = {"Content-Type: multipart/alternative; boundary=\"" + alternativeBoundary + "\""};
    AddTextPart(body, alternativeBoundary, text);
    if (images.Empty()) {
      AddTextPart(body, alternativeBoundary, *html);
    } else {
      body.Add("--" + alternativeBoundary);
      body.Add(relatedHeader);
      body.Add("");
      addRelated(body, *html);
    }
    body.Add("--" + alternativeBoundary + "--");
  }
  return entity;
}

}  // namespace smtpqel
