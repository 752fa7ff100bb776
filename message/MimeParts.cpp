#include "message/MimeParts.h"

#include <memory>
#include <utility>

#include "message/AttachmentNames.h"
#include "message/NameParameter.h"
#include "message/PartLines.h"

namespace smtpqel {

namespace {

void AddDisposition(TStringList& part, const std::string& name) {
  for (const std::string& line : HeaderWithName("Content-Disposition: attachment", "filename", name)) part.Add(line);
}

}  // namespace

std::vector<TMessagePart> MimeAttachmentParts(const std::vector<TAttachmentFile>& files, const std::string& boundary) {
  std::vector<TMessagePart> parts;
  const std::string boundaryLine = "--" + boundary;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const TAttachmentFile& file = files[i];
    const bool last = i + 1 == files.size();
    const std::string name = FileNameOfPath(file.path);
    auto part = std::make_unique<TStringList>();
    part->Add(boundaryLine);
    if (file.textual) {
      for (const std::string& line :
           HeaderWithName("Content-Type: " + file.contentType + "; charset=\"" + file.charSet + "\"", "name", name,
                          TNameForm::EncodedWord)) {
        part->Add(line);
      }
      part->Add("Content-Transfer-Encoding: quoted-printable");
      // A text is an attachment too (RFC 2183): without the disposition,
      // mail programs may show it inline and unpackers save it unnamed.
      AddDisposition(*part, name);
      part->Add("");
      if (file.streamedSize != 0) {
        auto tail = std::make_unique<TStringList>();
        if (last) {
          tail->Add("");
          tail->Add(boundaryLine + "--");
        }
        parts.push_back(TMessagePart{.lines = std::move(part),
                                     .streamedFile = file.path,
                                     .streamedSize = file.streamedSize,
                                     .tail = std::move(tail),
                                     .form = TMessagePart::TStreamedForm::QuotedText,
                                     .softEnd = file.softEnd});
        continue;
      }
      AddEncodedText(*part, file.lines, file.softEnd);
      if (last) part->Add("");
    } else {
      for (const std::string& line : HeaderWithName("Content-Type: " + file.contentType, "name", name, TNameForm::EncodedWord)) {
        part->Add(line);
      }
      part->Add("Content-Transfer-Encoding: base64");
      AddDisposition(*part, name);
      part->Add("");
      if (file.streamedSize != 0) {
        auto tail = std::make_unique<TStringList>();
        tail->Add("");
        if (last) tail->Add(boundaryLine + "--");
        parts.push_back(TMessagePart{.lines = std::move(part),
                                     .streamedFile = file.path,
                                     .streamedSize = file.streamedSize,
                                     .tail = std::move(tail)});
        continue;
      }
      part->AddStrings(file.lines);
      part->Add("");
    }
    if (last) part->Add(boundaryLine + "--");
    parts.push_back(TMessagePart{.lines = std::move(part)});
  }
  return parts;
}

}  // namespace smtpqel
