// Files the component writes that hold a session's dialogue (the session
// log): nobody but their owner reads one, and a name cannot be turned into a
// way to write somewhere else. Natively a missing file is created with mode
// 0600, and an existing one is written only when it is not a symbolic link
// and belongs to the user running us; Windows opens the file as any other.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace smtpqel {

enum class TOutputMode { Replace, Append };

// Opens path for writing, created when missing: emptied (Replace) or at its
// end (Append). Returns nullptr when it cannot, with why set to the reason in
// words ("it is a symbolic link", "it belongs to another user (uid 65534)",
// the system's text); an existing file that is refused is left untouched.
std::FILE* OpenPrivateOutput(const std::string& path, TOutputMode mode, std::string& why);

// Replaces path's content at once, so that a reader sees the old or the new
// bytes and never a part: content goes to a temporary file beside it
// (natively mode 0600, or the mode of the file it replaces), is flushed to
// the disk and renamed over path. Returns false with why set when it cannot;
// path is then untouched and the temporary file removed.
bool ReplacePrivateFile(const std::string& path, std::string_view content, std::string& why);

}  // namespace smtpqel
