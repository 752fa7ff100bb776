// Self-registration: the registry entries that let clients find a class by its
// ProgID and CLSID and load this library for it. Each class has five keys
// under HKEY_CLASSES_ROOT whose default values are set, in this order:
//   1 <ProgID>                          the description
//   2 <ProgID>\Clsid                    the CLSID text
//   3 CLSID\<CLSID text>                the description
//   4 CLSID\<CLSID text>\ProgID         the ProgID
//   5 CLSID\<CLSID text>\InprocServer32 the library's full path
// The threading model and the type library's entries are ClassDetails.h's;
// unregistration deletes the five keys deepest first.
#pragma once

#include <string>
#include <vector>

#include <windows.h>

#include "automation/ClassRecord.h"

namespace smtpqel {

struct TRegistryEntry {
  std::string Key;    // below HKEY_CLASSES_ROOT
  std::string Value;  // the key's default value
  bool operator==(const TRegistryEntry&) const = default;
};

// The five entries of one class, in the order they are written.
std::vector<TRegistryEntry> RegistryEntriesFor(const TRegistryClass& registered, const std::string& libraryPath);

// The full path of the file this code was loaded from.
std::string LibraryPath();

// Writes the entries in order: S_OK, or SELFREG_E_CLASS when a key or value
// cannot be written (later entries are then not written).
HRESULT WriteRegistryEntries(const std::vector<TRegistryEntry>& entries);
// Deletes the entries' keys in reverse order. A key that is already gone is
// no failure; any other failure gives SELFREG_E_CLASS after every key was tried.
HRESULT DeleteRegistryEntries(const std::vector<TRegistryEntry>& entries);

}  // namespace smtpqel
