// The text of a server's 334 login prompt (RFC 4954, section 4): Base64 that
// stands for the challenge. Read strictly, so a prompt that is not Base64 is
// refused before any answer, and never half understood.
#pragma once

#include <string>
#include <string_view>

namespace smtpqel {

// What a prompt refused as not Base64 says.
constexpr std::string_view kPromptNotBase64 = "the server's login prompt is not base64";

// The challenge a prompt's text (what follows "334 ") stands for; blanks
// around it are dropped and an empty text is an empty challenge. Throws
// EMailError (kPromptNotBase64) for anything else that is not Base64.
std::string DecodeLoginPrompt(std::string_view promptText);

}  // namespace smtpqel
