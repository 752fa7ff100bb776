#include "message/Message.h"

#include <string_view>
#include <utility>

#include "mailbase/MailErrors.h"
#include "message/AttachmentNames.h"

namespace smtpqel {

void TMessage::SetEncoding(TEncoding value) noexcept {
  if (value == Encoding_) return;
  Encoding_ = value;
  if (value == etUU) CharSet_ = csUSASCII;
}

void TMessage::SetCharSet(TCharSet value) noexcept {
  // A value outside the three known sets is ignored like any refused write.
  if (value > csUTF8) return;
  if (value != CharSet_ && Encoding_ == etMIME) CharSet_ = value;
}

std::string TMessage::AddInlineImage(const std::string& path) {
  std::string id = ContentIdOfPath(path);
  // Two images under one Content-ID: the HTML could show only one of them.
  for (std::string_view existing : FInlineIds) {
    if (existing == id) throw EMailError("An inline image with the Content-ID '" + id + "' is already added");
  }
  FInlineImages.Add(path);
  FInlineIds.Add(id);
  return id;
}

void TMessage::ClearInlineImages() noexcept {
  FInlineImages.Clear();
  FInlineIds.Clear();
}

void TMessage::AddHeader(std::string name, std::string value) {
  CheckOwnHeader(name, value);
  FOwnHeaders.emplace_back(std::move(name), std::move(value));
}

}  // namespace smtpqel
