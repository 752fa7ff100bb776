// The registration record of the mailer class: ProgID "SMTPqel.Mailer", its
// CLSID, description and instancing, how the class factory makes one, and its
// entries in the type library (Mailer.idl, embedded in the DLL).
#pragma once

#include "automation/ClassRecord.h"
#include "automation/TypeLibrary.h"

namespace smtpqel {

// The Progress event of MailerEvents.
inline constexpr DISPID kMailerProgressEvent = 1;

const TClassTypes& MailerTypes();
TRegistryClass MailerClass();

}  // namespace smtpqel
