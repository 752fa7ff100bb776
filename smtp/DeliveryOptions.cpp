/*
 * Validates a message's delivery wishes and turns them into the text that SendEnvelope appends to
 * its commands. Both halves work on upper-cased copies, so the caller's case never matters. The
 * builders do not validate again: CheckDeliveryOptions has to pass first. A wish whose extension
 * the server did not offer is left out without an error.
 */
#include "smtp/DeliveryOptions.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "mailbase/MailErrors.h"
#include "smtp/Xtext.h"

namespace smtpqel {

namespace {

std::string Upper(std::string_view text) {
  std::string out(text);
  // Changes only a to z, whatever the locale; bytes above 127 pass unchanged.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c); });
  return out;
}

}  // namespace

bool ValidDsnNotify(std::string_view value) {
  if (value.empty()) return true;
  const std::string upper = Upper(value);
  if (upper == "NEVER") return true;
  static constexpr std::array<std::string_view, 3> kConditions = {"SUCCESS", "FAILURE", "DELAY"};
  std::array<bool, 3> seen{};
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = upper.find(',', start);
    // On the last item comma is npos, and substr clamps the huge count. "success," leaves an empty
    // last item, which is refused.
    const std::string_view item = std::string_view(upper).substr(start, comma - start);
    const auto found = std::find(kConditions.begin(), kConditions.end(), item);
    if (found == kConditions.end()) return false;
    // One flag per condition, so "delay,DELAY" fails at its second item.
    bool& already = seen[static_cast<std::size_t>(found - kConditions.begin())];
    if (already) return false;
    already = true;
    if (comma == std::string::npos) return true;
    start = comma + 1;
  }
}

bool ValidDsnReturn(std::string_view value) {
  const std::string upper = Upper(value);
  return upper.empty() || upper == "FULL" || upper == "HEADERS";
}

void CheckDeliveryOptions(const TDeliveryOptions& options) {
  if (!ValidDsnNotify(options.dsnNotify))
    throw EMailError("DsnNotify \"" + options.dsnNotify +
                     "\" is not \"never\" or success, failure and delay joined by commas; nothing was sent");
  if (!ValidDsnReturn(options.dsnReturn))
    throw EMailError("DsnReturn \"" + options.dsnReturn + "\" is not \"full\" or \"headers\"; nothing was sent");
  // Counted before XtextEncode, whose output may be longer.
  if (options.dsnEnvelopeId.size() > TDeliveryOptions::kMaxEnvelopeIdBytes)
    throw EMailError("DsnEnvelopeId is longer than " + std::to_string(TDeliveryOptions::kMaxEnvelopeIdBytes) +
                     " characters; nothing was sent");
}

std::string MailFromParameters(const TDeliveryOptions& options, const TExtensions& extensions) {
  std::string out;
  if (extensions.Has("DSN")) {
    const std::string ret = Upper(options.dsnReturn);
    // Any value but FULL becomes HDRS, which is right only for checked options.
    if (!ret.empty()) out += ret == "FULL" ? " RET=FULL" : " RET=HDRS";
    if (!options.dsnEnvelopeId.empty()) out += " ENVID=" + XtextEncode(options.dsnEnvelopeId);
  }
  if (options.requireTls && extensions.Has("REQUIRETLS")) out += " REQUIRETLS";
  return out;
}

std::string RcptToParameters(const TDeliveryOptions& options, const TExtensions& extensions) {
  if (options.dsnNotify.empty() || !extensions.Has("DSN")) return {};
  // "success,delay" gives " NOTIFY=SUCCESS,DELAY".
  return " NOTIFY=" + Upper(options.dsnNotify);
}

}  // namespace smtpqel
