// The registration record of the mailer class: ProgID "SMTPqel.Mailer", its
// CLSID, description and instancing, and how the class factory makes one.
#pragma once

#include "automation/ClassRecord.h"

namespace smtpqel {

TRegistryClass MailerClass();

}  // namespace smtpqel
