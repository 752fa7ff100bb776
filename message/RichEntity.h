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
// rule (TextForm.h). The encoding itself and the choice of the boundaries
// are the caller's: they run under its cancel and its boundary source.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "message/Message.h"
#include "platform/StringList.h"

namespace smtpqel {

// A text part's MIME headers and its lines as they go (encoded when its
// form says so).
struct TTextPart {
  std::vector<std::string> headers;
  TStringList lines;
};

// How one text goes: the part headers for subtype ("plain" or "html") and
// whether its lines must go quoted-printable.
struct TTextPartForm {
  std::vector<std::string> headers;
  bool quoted = false;
};
TTextPartForm TextPartForm(const TStringList& text, std::string_view subtype, TCharSet messageSet);

// The text of the text/plain part: Body, or, when Body holds only empty
// items and there is HTML, the text version of the HTML.
TStringList RichPlainText(const TMessage& message);

// Appends the part of one inline image, opening with its boundary line:
// its type, Content-ID, inline disposition and the Base64 lines encoded.
void AddInlineImagePart(TStringList& to, const std::string& relatedBoundary, const std::string& path,
                        std::string_view contentId, const TStringList& encoded);

// The entity's own header lines (its multipart content type) and its lines.
struct TRichEntity {
  std::vector<std::string> headers;
  TStringList lines;
};
// The entity around text, html (null without HTML) and the image parts
// (empty without inline images).
TRichEntity BuildRichEntity(const TTextPart& text, const TTextPart* html, const TStringList& images,
                            const std::string& alternativeBoundary, const std::string& relatedBoundary);

}  // namespace smtpqel
