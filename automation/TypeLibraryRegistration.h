// The type library embedded in this file, registered with the class and
// removed with it: HKEY_CLASSES_ROOT\TypeLib (or the current user's) and the
// Interface keys of its dispinterfaces, written by the system's
// RegisterTypeLib / RegisterTypeLibForUser from the resource.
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
