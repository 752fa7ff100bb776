' TLS cases of the SMTPqel.Mailer object as VBScript drives it.
' Usage: cscript //nologo tls_cases.vbs CASE PORT
'   CASE  starttls (a server with STARTTLS and a certificate the prefix trusts),
'         untrusted (the same with a self-signed certificate),
'         plain (a server without STARTTLS), values (no server),
'         login (a server that wants a login: LOGSECRET is the password;
'         a wrong one first, then the right one; the log goes to LOGFILE),
'         pinned (a self-signed server: another certificate's fingerprint
'         first, then its own)
'         credential (the same server; CREDENTIAL names the generic
'         credential in the Credential Manager that holds the login)
' Usage for login: cscript //nologo tls_cases.vbs login PORT LOGSECRET LOGFILE
' Usage for pinned: cscript //nologo tls_cases.vbs pinned PORT ITS-FINGERPRINT OTHER-FINGERPRINT
' Usage for credential: cscript //nologo tls_cases.vbs credential PORT CREDENTIAL LOGFILE
' Exits 0 when every step went as expected, otherwise 1 after a line that
' starts with FAIL.
Option Explicit
On Error Resume Next

Dim CaseName, Port, Mailer, Sent
CaseName = WScript.Arguments(0)
Port = WScript.Arguments(1)

Sub Fail(what)
  WScript.Echo "FAIL " & CaseName & ": " & what
  WScript.Quit 1
End Sub

Sub NoError(what)
  If Err.Number <> 0 Then Fail what & " raised " & Err.Number & " " & Err.Source & ": " & Err.Description
End Sub

Sub Expect(condition, what)
  If Not condition Then Fail what
End Sub

Set Mailer = CreateObject("SMTPqel.Mailer")
NoError "CreateObject"
' The certificate is made out to localhost: Schannel under Wine matches names only.
Mailer.RemoteHost = "localhost:" & Port
Mailer.FromAddress = "shop@sender.test"
Mailer.Recipient = "Pat|pat@rcpt.test"
Mailer.Subject = "Over TLS from VBScript"
Mailer.BodyText = "Sent with Security = " & CaseName
NoError "setting the message"

Select Case CaseName
Case "starttls"
  Mailer.Security = "StartTLS"
  NoError "Security = StartTLS"
  Expect Mailer.Security = "starttls", "Security reads back " & Mailer.Security
  Sent = Mailer.SendMail
  Expect Sent = True, "SendMail returned " & Sent & ", LastError: " & Mailer.LastError
Case "untrusted"
  Mailer.Security = "starttls"
  Sent = Mailer.SendMail
  Expect Sent = False, "a self-signed server was accepted"
  Expect Mailer.LastError = "TLS handshake failed: the certificate is not trusted", "LastError: " & Mailer.LastError
  Mailer.IgnoreCertificateErrors = True
  Expect Mailer.IgnoreCertificateErrors = True, "IgnoreCertificateErrors reads back False"
  Sent = Mailer.SendMail
  Expect Sent = True, "with the checks off: SendMail returned " & Sent & ", LastError: " & Mailer.LastError
Case "plain"
  Mailer.Security = "starttls"
  Sent = Mailer.SendMail
  Expect Sent = False, "a server without STARTTLS got the message"
  Expect Mailer.LastError = "the server does not offer STARTTLS", "LastError: " & Mailer.LastError
Case "values"
  Expect Mailer.Security = "auto", "a new object's Security is " & Mailer.Security
  Expect Mailer.IgnoreCertificateErrors = False, "a new object ignores certificate errors"
  Mailer.Security = "sometimes"
  Expect Err.Number <> 0, "Security = sometimes was taken"
  Expect Err.Description = "Security must be auto, none, starttls or tls", "the error says " & Err.Description
  Err.Clear
  Expect Mailer.Security = "auto", "a refused value changed Security to " & Mailer.Security
  Mailer.Security = "TLS"
  NoError "Security = TLS"
  Expect Mailer.Security = "tls", "Security reads back " & Mailer.Security
Case "login"
  Mailer.UserName = "ann.login@example.org"
  Mailer.Password = "not-" & WScript.Arguments(2)
  Mailer.SMTPLog = WScript.Arguments(3)
  Expect Mailer.Password = "", "Password reads back " & Mailer.Password
  ' Security "auto" with a user name: STARTTLS, required.
  Sent = Mailer.SendMail
  Expect Sent = False, "a wrong password was accepted"
  Expect Left(Mailer.LastError, 30) = "AUTH PLAIN refused: 535 5.7.8 ", "LastError: " & Mailer.LastError
  WScript.Echo "LastError: " & Mailer.LastError
  Mailer.Password = WScript.Arguments(2)
  Sent = Mailer.SendMail
  Expect Sent = True, "SendMail returned " & Sent & ", LastError: " & Mailer.LastError
Case "pinned"
  Mailer.Security = "starttls"
  Mailer.CertificateFingerprint = WScript.Arguments(3)
  NoError "CertificateFingerprint = another certificate's"
  Sent = Mailer.SendMail
  Expect Sent = False, "a certificate with another fingerprint was accepted"
  Expect Mailer.LastError = "TLS handshake failed: the certificate's SHA-256 fingerprint is not the pinned one", _
         "LastError: " & Mailer.LastError
  Mailer.CertificateFingerprint = LCase(WScript.Arguments(2))
  NoError "CertificateFingerprint = its own"
  Expect Mailer.CertificateFingerprint = LCase(WScript.Arguments(2)), "CertificateFingerprint reads back " & _
         Mailer.CertificateFingerprint
  Mailer.HeloName = "wine-box.example.net"
  NoError "HeloName"
  Sent = Mailer.SendMail
  Expect Sent = True, "pinned: SendMail returned " & Sent & ", LastError: " & Mailer.LastError
Case "credential"
  ' The credential's login counts, not the script's.
  Mailer.UserName = "someone.else@example.org"
  Mailer.Password = "not-the-password"
  Mailer.SMTPLog = WScript.Arguments(3)
  Mailer.CredentialName = "smtpqel-test/none such"
  Sent = Mailer.SendMail
  Expect Sent = False, "a missing credential sent the message"
  Expect Mailer.LastError = "No credential named 'smtpqel-test/none such' in the Windows Credential Manager " & _
    "of this user; nothing was sent", "LastError: " & Mailer.LastError
  Mailer.CredentialName = WScript.Arguments(2)
  Expect Mailer.CredentialName = WScript.Arguments(2), "CredentialName reads back " & Mailer.CredentialName
  Sent = Mailer.SendMail
  Expect Sent = True, "SendMail returned " & Sent & ", LastError: " & Mailer.LastError
Case Else
  Fail "unknown case"
End Select
NoError "the case"
' The log file is written as the object goes.
Set Mailer = Nothing
WScript.Quit 0
