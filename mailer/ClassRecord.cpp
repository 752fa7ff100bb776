#include "mailer/ClassRecord.h"

#include <vector>

#include <objbase.h>
#include "mailer/MailerClass.h"

namespace smtpqel {

TRegistryClass MakeRegistryClass(std::string progId, std::string classIdText, std::string description,
                                 TInstancing instancing, TAutoObject* (*create)()) {
  TRegistryClass record{std::move(progId), std::move(classIdText), CLSID{}, std::move(description), instancing,
                        create};
  std::wstring wide(record.ClassIDText.begin(), record.ClassIDText.end());  // brace form: ASCII
  if (FAILED(CLSIDFromString(wide.c_str(), &record.ClassID))) record.ClassID = CLSID{};
  return record;
}

std::span<const TRegistryClass> RegisteredClasses() {
  // A function-level static: built on the first export call, never inside the
  // loader's notification, where calling into other libraries is unsafe.
  static const std::vector<TRegistryClass> classes{MailerClass()};
  return classes;
}

const TRegistryClass* FindRegisteredClass(REFCLSID classId) {
  for (const TRegistryClass& registered : RegisteredClasses())
    if (IsEqualCLSID(registered.ClassID, classId)) return &registered;
  return nullptr;
}

}  // namespace smtpqel
