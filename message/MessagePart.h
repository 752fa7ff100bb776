// One MIME part or uuencoded block of a prepared message: its lines and, for
// a large file, the file whose encoded lines follow them as the message is
// written, then tail. The file is opened and measured while the message is
// prepared but encoded only as it is written, so memory stays bounded
// whatever its size.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/StringList.h"

namespace smtpqel {

struct TMessagePart {
  std::unique_ptr<TStringList> lines{};
  std::string streamedFile{};
  std::uint64_t streamedSize = 0;
  std::unique_ptr<TStringList> tail{};
  // How a streamed file is encoded as it is written; the uuencoded lines of
  // a message whose body is quoted-printable are quoted-printable too.
  enum class TStreamedForm : std::uint8_t { Base64, QuotedText, UUData, QuotedUUData };
  TStreamedForm form = TStreamedForm::Base64;
  bool softEnd = false;  // the text ends without a line break: the last line gets "="
};

}  // namespace smtpqel
