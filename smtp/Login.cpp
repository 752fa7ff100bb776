// The login step (RFC 4954): after EHLO (and after TLS, when the session
// has it), one mechanism chosen from what the server offers, its AUTH line,
// an answer to each 334 prompt, and 235 as the only success. Secrets go to
// the wire only: the log gets each line's log text, never the line itself.
#include <cstring>
#include <string>

#include "platform/Platform.h"
#include "smtp/AccessTokenSource.h"
#include "smtp/LoginMechanism.h"
#include "platform/OnExit.h"
#include "smtp/ReplyHints.h"
#include "smtp/Smtp.h"

namespace smtpqel {

namespace {

std::string CodeOf(const std::string& line) { return line.substr(0, 3); }

}  // namespace

void TSMTP::SetPassword(TSecret value) {
  if (!value.Empty()) platform::KeepSecretsOutOfCoreDumps();
  Password_ = std::move(value);
}

void TSMTP::SetAccessToken(TSecret value) {
  if (!value.Empty()) platform::KeepSecretsOutOfCoreDumps();
  AccessToken_ = std::move(value);
}

void TSMTP::SendLoginLine(const TLoginLine& line) {
  FSecretMask.AddSentText(line.sentBase64.Reveal());
  AddLogLine(TLogKind::Command, line.logText);
  FOutput.append(line.wire.Reveal());
  FOutput.append("\r\n", 2);
  // The bytes of the secret line are wiped from the buffer once written, or
  // once the write failed: clearing it alone would leave them in its memory.
  TOnExit wipe([this] { TSecret::WipeText(FOutput); });
  WriteOut();
}

bool TSMTP::UsesTokenSource() const { return FTokenSource && AccessToken_.Empty() && !UserName_.empty(); }

void TSMTP::ObtainSourcedToken() {
  FSourcedToken = TSecret();
  if (!UsesTokenSource()) return;
  platform::KeepSecretsOutOfCoreDumps();
  FSourcedToken = FTokenSource->Token([this](const std::string& line) { AddLogLine(TLogKind::Note, line); });
}

void TSMTP::Login() {
  // Nothing secret may cross a connection anyone on the way can read, unless
  // the server is on this machine or the caller said so.
  if (!TlsRequested() && !AllowPlainTextLogin_ && !PeerAddress().IsLoopback()) {
    throw ETlsError("refusing to send the password over an unencrypted connection; set Security = \"starttls\"");
  }
  const bool sourced = UsesTokenSource();
  // A refused token is dropped and a fresh one tried once: the cache may
  // have kept one the server revoked before it expired.
  for (bool retry = sourced;; retry = false) {
    const TLoginCredentials credentials{UserName_, sourced ? TSecret() : Password_,
                                        sourced ? FSourcedToken : AccessToken_};
    const std::unique_ptr<TLoginMechanism> mechanism = ChooseLoginMechanism(FExtensions, credentials);
    FSecretMask.AddSecret(credentials.password.Reveal());
    FSecretMask.AddSecret(credentials.accessToken.Reveal());
    if (LoginOnce(*mechanism, retry)) return;
    AddLogLine(TLogKind::Note, "the server refused the token: asking the token endpoint for a new one");
    FTokenSource->Refused();
    FSourcedToken = FTokenSource->Token([this](const std::string& line) { AddLogLine(TLogKind::Note, line); });
  }
}

bool TSMTP::LoginOnce(TLoginMechanism& mechanism, bool retry) {
  const std::string step = "AUTH " + std::string(mechanism.Name());
  SendLoginLine(mechanism.Start());
  for (;;) {
    ReceiveReply();
    const std::string code = CodeOf(FReply.DecidingLine());
    if (code == "235") return true;
    if (code == "334") {
      // The prompt is decoded as the server sent it; only its masked form is shown.
      const std::string& line = FReply.UnmaskedDecidingLine();
      SendLoginLine(mechanism.Answer(line.size() > 4 ? std::string_view(line).substr(4) : std::string_view()));
      continue;
    }
    if (retry && code == "535" && mechanism.CredentialsRefused()) return false;
    const TServerReply reply = ParseServerReply(FReply.Lines());
    // The token endpoint took the credentials: what is left is the mail side's.
    std::string text = UsesTokenSource() ? RefusalText(step, reply, IssuedTokenRefusalHint(reply)) : RefusalText(step, reply);
    if (const std::string detail = FSecretMask.Mask(mechanism.FailureDetail()); !detail.empty())
      text += " (" + detail + ")";
    throw ELoginError(text);
  }
}

void TSMTP::LoginByCertificate() {
  const std::string step = "AUTH EXTERNAL";
  SendLine("AUTH EXTERNAL =");
  ReceiveReply();
  if (CodeOf(FReply.DecidingLine()) == "235") return;
  throw ELoginError(RefusalText(step, ParseServerReply(FReply.Lines())));
}

}  // namespace smtpqel
