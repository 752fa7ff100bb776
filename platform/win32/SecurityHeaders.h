// The SSPI, Schannel and certificate headers in the order they need: windows.h
// first, UNICODE_STRING before schannel.h, and the switch that makes
// schannel.h declare SCH_CREDENTIALS (the credential form newer systems want).
#pragma once

#include "platform/win32/WindowsHeaders.h"

#ifndef SECURITY_WIN32
#define SECURITY_WIN32
#endif
#ifndef SCHANNEL_USE_BLACKLISTS
#define SCHANNEL_USE_BLACKLISTS
#endif

#include <subauth.h>
#include <wincrypt.h>
#include <security.h>
#include <schannel.h>
