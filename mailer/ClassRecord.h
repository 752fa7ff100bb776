// The registration record of an automation class, and the list of the classes
// this library serves. The record fixes what the registry entries say and how
// the class factory makes an object.
#pragma once

#include <span>
#include <string>

#include <windows.h>

namespace smtpqel {

class TAutoObject;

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
};

// The record, with ClassIDText parsed by CLSIDFromString.
TRegistryClass MakeRegistryClass(std::string progId, std::string classIdText, std::string description,
                                 TInstancing instancing, TAutoObject* (*create)());

// Every class of the library, newest first. Built on first use, before any
// export answers.
std::span<const TRegistryClass> RegisteredClasses();
// The registered class with this CLSID, or null.
const TRegistryClass* FindRegisteredClass(REFCLSID classId);

}  // namespace smtpqel
