// The type library embedded in this file, registered with the class and
// removed with it: HKEY_CLASSES_ROOT\Typelib and the Interface keys of its
// dispinterfaces, written by the system's RegisterTypeLib from the resource.
// For the current user the same keys are written under
// HKEY_CURRENT_USER\Software\Classes by this code, not by
// RegisterTypeLibForUser, which is not per user on every system (Wine's writes
// the machine's keys). Removal, in either scope, takes this bitness's entry
// (Typelib\{...}\1.0\0\win64 or win32); the version key and the Interface
// keys go only when no registration of the other bitness is left beside it.
#pragma once

#include <string>

#include <windows.h>

#include "automation/Registration.h"
#include "automation/TypeLibrary.h"

namespace smtpqel {

// SELFREG_E_TYPELIB when the library cannot be loaded or registered.
HRESULT RegisterOwnTypeLibrary(TRegistrationScope scope);
// Unregisters the library of types for this file's bitness when the
// registration there names libraryPath; one that is not registered, or is
// another copy's, is no failure and is left alone.
HRESULT UnregisterOwnTypeLibrary(TRegistrationScope scope, const TClassTypes& types, const std::string& libraryPath);

}  // namespace smtpqel
