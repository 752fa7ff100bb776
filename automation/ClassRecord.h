// The registration record of an automation class: what its registry entries
// say and how the class factory makes an object. Which classes a library
// serves is the library's own list; the framework only searches one.
#pragma once

#include <span>
#include <string>

#include <windows.h>

namespace smtpqel {

class TAutoObject;
struct TClassTypes;

// How many objects one creation request may share.
enum TInstancing : int {
  acInternal = 0,        // not creatable by clients, never registered
  acSingleInstance = 1,  // one object per server
  acMultiInstance = 2,   // every creation request makes a new object
};

struct TRegistryClass {
  std::string ProgID;
  std::string ClassIDText;  // the CLSID in brace form, as written in the record
  CLSID ClassID;            // ClassIDText parsed
  std::string Description;
  TInstancing Instancing;
  // Makes a new object with a reference count of 1; raises on failure.
  TAutoObject* (*Create)();
  // The class's type library entries; null for a class without one.
  const TClassTypes* Types = nullptr;
};

// The record, with ClassIDText parsed by CLSIDFromString.
TRegistryClass MakeRegistryClass(std::string progId, std::string classIdText, std::string description,
                                 TInstancing instancing, TAutoObject* (*create)());

// The class in classes with this CLSID, or null.
const TRegistryClass* FindRegisteredClass(std::span<const TRegistryClass> classes, REFCLSID classId);

}  // namespace smtpqel
