// What becomes of attachments that cannot be sent. By default the message
// still goes, with a note in the body instead of the parts; a script that
// must not send without them sets RequireAttachments and gets a failure that
// names the file. Either way FailedAttachments says which files did not go,
// since a message that went out with the note otherwise looks like a success.
#include "platform/Stream.h"
#include "smtp/Smtp.h"

namespace smtpqel {

namespace {

// Why the files after the failing one did not go: encoding stops at the first
// failure and every part is dropped with it.
constexpr const char* kDroppedWithTheFailure = "not sent, because another attachment failed";

}  // namespace

void TSMTP::CheckAttachmentsReadable() {
  for (std::string_view path : FMessage.Attachments()) {
    try {
      TFileStream probe{std::string(path)};
    } catch (const std::exception& failure) {
      FFailedAttachments.Add(std::string(path) + ": " + failure.what());
      throw EMailError("Attachment '" + std::string(path) + "' cannot be read; nothing was sent");
    }
  }
}

void TSMTP::RecordAttachmentFailure(const std::string& reason) {
  FAttachmentFailure = reason;
  FFailedAttachments.Clear();
  for (std::size_t i = 0; i < FMessage.Attachments().Count(); ++i) {
    const std::string path(FMessage.Attachments()[i]);
    FFailedAttachments.Add(path + ": " + (i == FAttachmentIndex ? reason : kDroppedWithTheFailure));
  }
  if (RequireAttachments_) {
    FEncodedParts.clear();
    const std::string path(FMessage.Attachments()[FAttachmentIndex]);
    throw EMailError("Attachment '" + path + "' could not be sent (" + reason + "); nothing was sent");
  }
  AddNote();
}

}  // namespace smtpqel
