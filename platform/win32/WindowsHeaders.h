// The Windows headers in the order Winsock 2 needs (winsock2.h before
// windows.h), without the A/W macros whose names the platform interface uses
// for its own functions.
#pragma once

#include <winsock2.h>
#include <windows.h>

#undef DefWindowProc
#undef PostMessage
