// The xtext form of ESMTP parameter values (RFC 3461 4): every byte outside
// "!" to "~", and "+" and "=" themselves, as "+" and two upper-case hex
// digits. Pure.
#pragma once

#include <string>
#include <string_view>

namespace smtpqel {

std::string XtextEncode(std::string_view text);

}  // namespace smtpqel
