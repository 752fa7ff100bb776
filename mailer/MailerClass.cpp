/*
 * Supplies the mailer's registration record; its captureless lambda converts to the plain function
 * pointer that Create holds.
 */
#include "mailer/MailerClass.h"

#include "mailer/Mailer.h"

namespace smtpqel {

TRegistryClass MailerClass() {
  return MakeRegistryClass("SMTPqel.Mailer", "{7C3A90D4-E815-4F2B-A6C3-5B19F0E2D847}", "SMTP Ole Auto Class",
                           acMultiInstance, []() -> TAutoObject* { return new TMailer(); });
}

}  // namespace smtpqel
