#include "automation/ClassRecord.h"

#include <utility>

#include <objbase.h>

namespace smtpqel {

TRegistryClass MakeRegistryClass(std::string progId, std::string classIdText, std::string description,
                                 TInstancing instancing, TAutoObject* (*create)()) {
  TRegistryClass record{std::move(progId), std::move(classIdText), CLSID{}, std::move(description), instancing,
                        create};
  std::wstring wide(record.ClassIDText.begin(), record.ClassIDText.end());  // brace form: ASCII
  if (FAILED(CLSIDFromString(wide.c_str(), &record.ClassID))) record.ClassID = CLSID{};
  return record;
}

const TRegistryClass* FindRegisteredClass(std::span<const TRegistryClass> classes, REFCLSID classId) {
  for (const TRegistryClass& registered : classes)
    if (IsEqualCLSID(registered.ClassID, classId)) return &registered;
  return nullptr;
}

}  // namespace smtpqel
