// Self-registration: the registry entries that let clients find a class by its
// ProgID and CLSID and load this library for it, written under one classes
// root (HKEY_CLASSES_ROOT for the machine, HKEY_CURRENT_USER\Software\Classes
// for one user) and removed again without touching what is not ours.
//
// The entries are one table (RegistryEntriesFor); each names a key below the
// root, an optional value name ("" is the key's default value) and its text.
// Keys under "CLSID\" are per bitness: Windows keeps a 32-bit and a 64-bit view
// of them. Every other top-level key (the ProgID) is shared by both views.
// A new value is one more row in the table; writing and removal follow from it.
// Beside the five keys every class has (ProgID, its Clsid, the CLSID key, its
// ProgID and InprocServer32), the table holds the threading model and, for a
// class with a type library, its TypeLib, Version, VersionIndependentProgID,
// the ProgID's CurVer and the versioned ProgID with its Clsid. The type
// library itself is registered by the system from this file's resource
// (TypeLibraryRegistration.h).
//
// Removal, per class:
//   - the CLSID key tree goes only when its InprocServer32 names this file
//     (the same path, or the same file under another name); another copy's
//     registration stays, and extra subkeys ("Implemented Categories") go
//     with the tree instead of making the removal fail;
//   - a shared key goes only when no InprocServer32 of the class is left in
//     either registry view, and only when its Clsid is ours (or missing).
// All text here is UTF-8; the registry is written through the wide calls, so
// paths outside the ANSI code page are kept exactly.
#pragma once

#include <string>
#include <vector>

#include <windows.h>

#include "automation/ClassRecord.h"

namespace smtpqel {

struct TRegistryEntry {
  std::string Key;    // below the classes root
  std::string Value;  // the value's text
  std::string Name{};  // the value's name; empty: the key's default value
  bool operator==(const TRegistryEntry&) const = default;
};

// Where a registration lives.
enum class TRegistrationScope {
  Machine,  // HKEY_CLASSES_ROOT (stored under HKEY_LOCAL_MACHINE\Software\Classes)
  User,     // HKEY_CURRENT_USER\Software\Classes, for users who are not administrators
};

// The entries of one class, in the order they are written.
std::vector<TRegistryEntry> RegistryEntriesFor(const TRegistryClass& registered, const std::string& libraryPath);

// The full path of the file this code was loaded from.
std::string LibraryPath();

// Whether the class's InprocServer32 in this scope (this process's registry
// view) names the file at libraryPath.
bool ClassRegisteredByThisFile(TRegistrationScope scope, const TRegistryClass& registered,
                               const std::string& libraryPath);

// Writes the entries in order: S_OK, or SELFREG_E_CLASS when a key or value
// cannot be written (later entries are then not written).
HRESULT WriteRegistryEntries(TRegistrationScope scope, const std::vector<TRegistryEntry>& entries);

// Removes the class's registration by the rules above. The class's own keys
// are found from its entries; libraryPath is this library's file. A key that
// is already gone is no failure; one that cannot be removed gives
// SELFREG_E_CLASS after every other key was tried.
HRESULT DeleteRegistryEntries(TRegistrationScope scope, const TRegistryClass& registered,
                              const std::vector<TRegistryEntry>& entries, const std::string& libraryPath);

}  // namespace smtpqel
