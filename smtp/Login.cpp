// The login step (RFC 4954): after EHLO (and after TLS, when the session
// has it), one mechanism chosen from what the server offers, its AUTH line,
// an answer to each 334 prompt, and 235 as the only success. Secrets go to
// the wire only: the log gets each line's log text, never the line itself.
#include <cstring>
#include <string>

#include "platform/Platform.h"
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

void TSMTP::Login() {
  // Nothing secret may cross a connection anyone on the way can read, unless
  // the server is on this machine or the caller said so.
  if (!TlsRequested() && !AllowPlainTextLogin_ && !PeerAddress().IsLoopback()) {
    throw ETlsError("refusing to send the password over an unencrypted connection; set Security = \"starttls\"");
  }
  const TLoginCredentials credentials{UserName_, Password_, AccessToken_};
  const std::unique_ptr<TLoginMechanism> mechanism = ChooseLoginMechanism(FExtensions, credentials);
  const std::string step = "AUTH " + std::string(mechanism->Name());
  FSecretMask.AddSecret(Password_.Reveal());
  FSecretMask.AddSecret(AccessToken_.Reveal());
  SendLoginLine(mechanism->Start());
  for (;;) {
    ReceiveReply();
    const std::string code = CodeOf(FReply.DecidingLine());
    if (code == "235") return;
    if (code == "334") {
      // The prompt is decoded as the server sent it; only its masked form is shown.
      const std::string& line = FReply.UnmaskedDecidingLine();
      SendLoginLine(mechanism->Answer(line.size() > 4 ? std::string_view(line).substr(4) : std::string_view()));
      continue;
    }
    std::string text = RefusalText(step, ParseServerReply(FReply.Lines()));
    if (const std::string detail = FSecretMask.Mask(mechanism->FailureDetail()); !detail.empty())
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
