' The Mailer object obtaining its OAuth token itself, as a VBScript drives it.
' Usage: cscript //nologo oauth_cases.vbs CASE SMTPPORT TOKENURL CAFILE CREDENTIAL LOG
'   CASE        secret, certificate (CREDENTIAL: a PEM file) or refused
'               (CREDENTIAL: a wrong secret; LastError is shown)
'   TOKENURL    the test token endpoint; CAFILE the test CA for it and SMTP
'   LOG         the SMTPLog file
' Prints "SENT" or "LASTERROR <text>" and exits 0 when every step went as
' expected, otherwise a line that starts with FAIL and exit 1 (an uncaught
' error would end cscript silently with 0).
Option Explicit
On Error Resume Next

Dim CaseName, Mailer, Sent
CaseName = WScript.Arguments(0)

Sub Fail(what)
  WScript.Echo "FAIL " & CaseName & ": " & what
  WScript.Quit 1
End Sub

Sub NoError(what)
  If Err.Number <> 0 Then Fail what & " raised " & Err.Number & " " & Err.Source & ": " & Err.Description
End Sub

Set Mailer = CreateObject("SMTPqel.Mailer")
NoError "CreateObject"
Mailer.RemoteHost = "localhost:" & WScript.Arguments(1)
Mailer.Security = "starttls"
Mailer.CAFile = WScript.Arguments(3)
Mailer.SMTPLog = WScript.Arguments(5)
Mailer.UserName = "reports@example.org"
Mailer.FromAddress = "reports@example.org"
Mailer.Recipient = "bob@example.org"
Mailer.Subject = "OAuth from VBScript"
Mailer.BodyText = "Sent with a token the component fetched."
Mailer.OAuthProvider = "Microsoft"
Mailer.OAuthTenant = "0d2c6c8e-5a1b-4c3d-9e7f-0123456789ab"
Mailer.OAuthClientId = "6731de76-14a6-49ae-97bc-6eba6914391e"
Mailer.OAuthTokenUrl = WScript.Arguments(2)
NoError "setting the message and the OAuth members"
If CaseName = "certificate" Then
  Mailer.OAuthCertificate = WScript.Arguments(4)
Else
  Mailer.OAuthClientSecret = WScript.Arguments(4)
  If Mailer.OAuthClientSecret <> "" Then Fail "OAuthClientSecret reads back what was written"
End If
NoError "setting the credential"
If Mailer.OAuthProvider <> "microsoft" Then Fail "OAuthProvider reads back " & Mailer.OAuthProvider

Sent = Mailer.SendMail
NoError "SendMail"
If Sent Then
  If Mailer.LastError <> "" Then Fail "LastError after a sent message: " & Mailer.LastError
  WScript.Echo "SENT"
Else
  WScript.Echo "LASTERROR " & Mailer.LastError
End If
WScript.Quit 0
