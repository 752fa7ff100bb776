#include "message/BodyForm.h"

#include <string_view>

#include "message/PartLines.h"
#include "message/TextForm.h"

namespace smtpqel {

TBodyForm PlainBodyForm(const TMessage& message, bool withNameNotes) {
  TTextScan scan = ScanLines(message.Body());
  if (message.Encoding() == etUU) {
    for (std::string_view path : message.Attachments()) {
      if (withNameNotes) scan.Feed(UUNameNote(std::string(path)) + "\n");
      scan.Feed(UUBeginLine(std::string(path)) + "\n");
    }
  }
  // Anything but plain 7-bit text under us-ascii would reach the reader
  // changed (8-bit bytes, a NUL, a line a server must refuse).
  return {.charSet = std::string(TextCharSetName(scan, message.CharSet())),
          .quoted = message.CharSet() != csUSASCII || scan.NeedsEncoding(),
          .fitsEightBit = scan.FitsEightBit()};
}

}  // namespace smtpqel
