// The registry entries a class has beyond the five of Registration.h: its
// threading model (every class is apartment-threaded), and for a class with a
// type library the library's identity and version, the version-independent
// and the versioned ProgID. Under HKEY_CLASSES_ROOT, in the order written:
//   CLSID\<CLSID text>\InprocServer32  ThreadingModel = "Apartment"
//   CLSID\<CLSID text>\TypeLib          the library's GUID in brace form
//   CLSID\<CLSID text>\Version          "<major>.<minor>"
//   CLSID\<CLSID text>\VersionIndependentProgID  the ProgID
//   <ProgID>\CurVer                     "<ProgID>.<major>"
//   <ProgID>.<major>                    the description
//   <ProgID>.<major>\Clsid              the CLSID text
// The type library itself (HKEY_CLASSES_ROOT\TypeLib and the Interface keys
// of its dispinterfaces) is registered by the system's RegisterTypeLib from
// the resource embedded in this file.
#pragma once

#include <string>
#include <vector>

#include <windows.h>

#include "automation/ClassRecord.h"
#include "automation/TypeLibrary.h"

namespace smtpqel {

struct TRegistryValue {
  std::string Key;   // below HKEY_CLASSES_ROOT
  std::string Name;  // empty for the key's default value
  std::string Value;
  bool operator==(const TRegistryValue&) const = default;
};

// The entries of one class, in the order they are written.
std::vector<TRegistryValue> ClassDetailsFor(const TRegistryClass& registered);

// Writes the values in order: S_OK, or SELFREG_E_CLASS when one cannot be
// written (later ones are then not written).
HRESULT WriteClassDetails(const std::vector<TRegistryValue>& values);
// Removes them in reverse order: a default value goes with its key, a named
// value alone. What is already gone is no failure; any other failure gives
// SELFREG_E_CLASS after every entry was tried.
HRESULT DeleteClassDetails(const std::vector<TRegistryValue>& values);

// Registers the type library embedded in this file (SELFREG_E_TYPELIB when
// it cannot), and unregisters the library of types for this file's bitness
// (one that is not registered is no failure).
HRESULT RegisterOwnTypeLibrary();
HRESULT UnregisterOwnTypeLibrary(const TClassTypes& types);

}  // namespace smtpqel
