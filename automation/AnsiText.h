// Text crossing between automation clients and the component. Clients pass
// wide-character BSTRs; the component works on single-byte text in the
// system's ANSI code page (CP_ACP). Characters the code page cannot hold become
// the code page's default character, as every ANSI-era server does.
#pragma once

#include <string>
#include <string_view>

#include <windows.h>
#include <oleauto.h>

namespace smtpqel {

// The ANSI text of a BSTR (null counts as empty). Embedded zero characters are kept.
std::string AnsiFromBstr(const BSTR text);
// The ANSI text of a zero-terminated wide text.
std::string AnsiFromWide(const wchar_t* text);
// A new BSTR holding the text; raises std::bad_alloc when none can be allocated.
BSTR BstrFromAnsi(std::string_view text);

}  // namespace smtpqel
