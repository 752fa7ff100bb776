/*
 * Supplies the identity of the mailer class for type information and registration, and the
 * function that creates its objects.
 */
#include "mailer/MailerClass.h"

#include "mailer/Mailer.h"

namespace smtpqel {

const TClassTypes& MailerTypes() {
  // As Mailer.idl declares them.
  static constexpr TClassTypes types{
      {0xF7F0F948, 0xDA6D, 0x4494, {0xAC, 0x09, 0x16, 0x2B, 0x5E, 0xCB, 0x5B, 0xB5}},  // library SMTPqel
      1,
      0,
      {0x7C3A90D4, 0xE815, 0x4F2B, {0xA6, 0xC3, 0x5B, 0x19, 0xF0, 0xE2, 0xD8, 0x47}},  // coclass Mailer
      {0x16162FB4, 0x853E, 0x4359, {0x9C, 0x02, 0xFD, 0xC0, 0x5C, 0x62, 0x53, 0x1C}},  // dispinterface _Mailer
      {0xE1A5D22B, 0xC808, 0x479F, {0x83, 0x13, 0xB3, 0x9C, 0xEF, 0x3B, 0xB7, 0x0B}},  // dispinterface MailerEvents
  };
  return types;
}

TRegistryClass MailerClass() {
  // The CLSID is written twice, here as text and in MailerTypes as a number; the two must stay
  // equal.
  TRegistryClass record = MakeRegistryClass("SMTPqel.Mailer", "{7C3A90D4-E815-4F2B-A6C3-5B19F0E2D847}",
                                            "SMTP Ole Auto Class", acMultiInstance,
                                            []() -> TAutoObject* { return new TMailer(); });
  record.Types = &MailerTypes();
  return record;
}

}  // namespace smtpqel
