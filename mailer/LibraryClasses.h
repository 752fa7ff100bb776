// The classes smtpqel.dll serves: what its exports register, unregister and
// make class factories for.
#pragma once

#include <span>

#include "automation/ClassRecord.h"

namespace smtpqel {

// Every class of the library, newest first. Built on first use, before any
// export answers.
std::span<const TRegistryClass> RegisteredClasses();

}  // namespace smtpqel
