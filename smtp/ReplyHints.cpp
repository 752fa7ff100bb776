/*
 * Takes a server's reply apart and words it for the user. ParseServerReply yields the code,
 * enhanced code and joined text; the hint functions match these against fixed codes and phrases,
 * and RefusalText puts step, reply and hint into one sentence. The hint rules are tried in order,
 * so their position in the table matters. Nothing is kept between calls.
 */
#include "smtp/ReplyHints.h"

#include <algorithm>
#include <functional>

namespace smtpqel {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

// lowerWords must already be in lower case: only the reply is lowered, so "TLS" would find
// nothing.
bool Mentions(const TServerReply& reply, std::string_view lowerWords) {
  return Lower(reply.text).find(lowerWords) != std::string::npos;
}

// The length of an enhanced status code at the start of text ("5.7.139 ..."
// gives 7), or 0: class 2, 4 or 5, then two numbers of one to three digits.
std::size_t EnhancedCodeLength(std::string_view text) {
  // Five characters is the shortest form, as in "5.1.1"; the check also covers the reads of
  // text[0] and text[1].
  if (text.size() < 5 || (text[0] != '2' && text[0] != '4' && text[0] != '5') || text[1] != '.') return 0;
  std::size_t at = 2;
  // Each number stops after three digits, so "5.1234.1" has a '4' where the dot must be and gives
  // 0.
  for (int part = 0; part < 2; ++part) {
    const std::size_t start = at;
    while (at < text.size() && IsDigit(text[at]) && at - start < 3) ++at;
    if (at == start) return 0;
    if (part == 0) {
      if (at >= text.size() || text[at] != '.') return 0;
      ++at;
    }
  }
  if (at < text.size() && text[at] != ' ' && text[at] != '\t') return 0;
  return at;
}

// The npos case needs its own answer, because substr(npos) would throw for a text of blanks alone.
std::string_view TrimmedStart(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  return first == std::string_view::npos ? std::string_view() : text.substr(first);
}

// "tls" alone is not enough: "Must issue a STARTTLS command first" contains it too, but names no
// version and so stays free for the STARTTLS rule further down.
bool RefusesOldTls(const TServerReply& reply) {
  if (!Mentions(reply, "tls")) return false;
  for (std::string_view word : {"version", "1.0", "1.1", "1.2", "1.3"})
    if (Mentions(reply, word)) return true;
  return false;
}

// Judged by the words of the reply, since the rules are given no host name.
bool FromGmail(const TServerReply& reply) { return Mentions(reply, "google") || Mentions(reply, "gsmtp"); }

struct THintRule {
  std::function<bool(const TServerReply&)> applies;
  std::string_view hint;
};

// The first rule that applies gives the hint, so the narrow ones come first.
const THintRule kHintRules[] = {
    {[](const TServerReply& r) { return r.enhancedCode == "5.7.30"; },
     "Microsoft 365 no longer accepts passwords for SMTP: use an OAuth 2.0 access token (AccessToken) or "
     "ask the administrator to allow SMTP AUTH"},
    {[](const TServerReply& r) {
       return r.enhancedCode == "5.7.139" || Mentions(r, "smtpclientauthentication is disabled");
     },
     "SMTP login is switched off for the tenant: ask the administrator to allow SMTP AUTH for this mailbox"},
    {[](const TServerReply& r) { return r.enhancedCode == "4.7.66" || RefusesOldTls(r); },
     "The server needs TLS 1.2 or later"},
    {[](const TServerReply& r) {
       // Other servers may use these codes too. A 535 with 5.7.8 that does not mention Gmail's
       // words goes on to the last rule, the general one for a refused password.
       return (r.enhancedCode == "5.7.8" || r.enhancedCode == "5.7.9" || r.code == 534) && FromGmail(r);
     },
     "Wrong user name or password: Gmail needs an app password here, not the account's own password"},
    {[](const TServerReply& r) {
       return r.code == 530 && r.enhancedCode == "5.7.0" && Mentions(r, "must issue a starttls command first");
     },
     "The server accepts this only over an encrypted connection: use STARTTLS"},
    {[](const TServerReply& r) { return r.code == 535; }, "The user name or password was refused"},
};

}  // namespace

// A line without three leading digits is kept as text from its first character. Only the first
// line can set the code, which stays 0 if that line has none.
TServerReply ParseServerReply(const std::vector<std::string>& lines) {
  TServerReply reply;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    const bool coded = line.size() >= 3 && IsDigit(line[0]) && IsDigit(line[1]) && IsDigit(line[2]);
    if (coded) {
      if (i == 0) reply.code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
      // The limit matters for a bare "250": remove_prefix must not take more than the three
      // characters there are.
      line.remove_prefix(std::min<std::size_t>(line.size(), 4));  // the code and its '-' or blank
    }
    line = TrimmedStart(line);
    if (const std::size_t length = EnhancedCodeLength(line)) {
      if (i == 0) reply.enhancedCode = std::string(line.substr(0, length));
      // On the first line this compares the code with itself, so it is dropped. A later line loses
      // its code only if it is the same one; a different code stays in the text, as does one that
      // follows a first line without any.
      if (line.substr(0, length) == reply.enhancedCode) line = TrimmedStart(line.substr(length));
    }
    // Skipped before the joining blank is added, so an empty line leaves no double blank.
    if (line.empty()) continue;
    if (!reply.text.empty()) reply.text += ' ';
    reply.text += line;
  }
  return reply;
}

std::string ReplyHint(const TServerReply& reply) {
  for (const THintRule& rule : kHintRules)
    if (rule.applies(reply)) return std::string(rule.hint);
  return {};
}

std::string RefusalText(std::string_view step, const TServerReply& reply) {
  return RefusalText(step, reply, ReplyHint(reply));
}

// For logins with a freshly issued token, where the table's advice about passwords would mislead.
std::string IssuedTokenRefusalHint(const TServerReply& reply) {
  if (reply.enhancedCode == "5.7.3")
    return "The token endpoint issued the token but the server refused it. For app-only SMTP Microsoft requires the "
           "application permission SMTP.SendAsApp (Office 365 Exchange Online) with admin consent, the application's "
           "service principal registered in Exchange Online, and permission for it on the mailbox; a token for "
           "another audience (Microsoft Graph) is refused the same way";
  // Has to come before the test for 535, which would otherwise answer a 535 5.7.139 with advice
  // about scope and user name.
  if (reply.enhancedCode == "5.7.139" || Mentions(reply, "smtpclientauthentication is disabled"))
    return "SMTP AUTH is switched off for this mailbox or the whole tenant: it must be switched on (for the mailbox: "
           "Set-CASMailbox -SmtpClientAuthenticationDisabled $false) before a token can log in";
  // The shared table serves the other codes; a 535 must not reach it, as its last rule blames the
  // user name or password.
  if (reply.code != 535) return ReplyHint(reply);
  return "The server refused the access token the token endpoint issued: check that its scope is the mail "
         "server's (OAuthScope) and that the user name is the mailbox the token is for";
}

// Parts the reply lacks are left out together with their blank, so an empty reply without a hint
// gives just "STEP refused:".
std::string RefusalText(std::string_view step, const TServerReply& reply, std::string_view hint) {
  std::string text = std::string(step) + " refused:";
  if (reply.code != 0) text += " " + std::to_string(reply.code);
  if (!reply.enhancedCode.empty()) text += " " + reply.enhancedCode;
  if (!reply.text.empty()) text += " " + reply.text;
  // text holds at least " refused:", so back() has a character to read. "535 Bad login" gets ". "
  // before the hint, "535 Bad login." only a blank.
  if (!hint.empty()) text += (text.back() == '.' ? " " : ". ") + std::string(hint);
  return text;
}

}  // namespace smtpqel
