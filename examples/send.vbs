' Sends one message with an attachment through the SMTPqel.Mailer object,
' over STARTTLS with a login kept in the Windows Credential Manager.
'
'   cscript //nologo send.vbs [server[:port] [recipient [attachment [credential]]]]
'
' The server defaults to "smtp.example.com:587", the credential to
' "mail/orders"; store it once, as the account that runs the script, with
'   cmdkey /generic:mail/orders /user:orders@example.com /pass
' A credential of "-" sends without TLS and without a login, to a relay on
' your own network (Security "auto" then keeps the plain session).
' Save this file as ANSI, or as UTF-16 with a byte-order mark: Windows Script
' Host reads UTF-8 as ANSI and mangles non-ASCII text.
' Prints what happened and exits 0 when the message was sent, 1 when it was
' not, 2 when the object could not be created (is smtpqel.dll registered?).
Option Explicit

Dim Args, Server, Recipient, Attachment, Credential, Mailer
Set Args = WScript.Arguments
Server = "smtp.example.com:587"
Recipient = "Pat Reader|pat@example.com"
Attachment = ""
Credential = "mail/orders"
If Args.Count > 0 Then Server = Args(0)
If Args.Count > 1 Then Recipient = Args(1)
If Args.Count > 2 Then Attachment = Args(2)
If Args.Count > 3 Then Credential = Args(3)

On Error Resume Next
Set Mailer = CreateObject("SMTPqel.Mailer")
If Err.Number <> 0 Then
  WScript.Echo "Cannot create SMTPqel.Mailer (" & Err.Description & "). Register smtpqel.dll with regsvr32 first."
  WScript.Quit 2
End If
On Error GoTo 0

Mailer.RemoteHost = Server
If Credential <> "-" Then
  ' STARTTLS, required: the message never travels unencrypted.
  Mailer.Security = "starttls"
  ' The login from the Credential Manager: no password in this file.
  Mailer.CredentialName = Credential
  ' Or, with the password in the script (anyone who can read the file can read it):
  ' Mailer.UserName = "orders@example.com"
  ' Mailer.Password = "the password"
  ' A server whose certificate comes from your own CA, not one Windows trusts:
  ' Mailer.CAFile = "C:\certs\private-ca.pem"
End If
Mailer.FromName = "Order Desk"
Mailer.FromAddress = "orders@example.com"
Mailer.Recipient = Recipient
Mailer.Subject = "Your order 4711"
Mailer.BodyText = "Hello," & vbCrLf & vbCrLf & _
                  "thank you for your order. The invoice is attached." & vbCrLf & _
                  "It ships tomorrow." & vbCrLf & vbCrLf & "The Order Desk"
If Attachment <> "" Then Mailer.AddAttachment Attachment
' A recipient the server refuses does not stop the others' message.
Mailer.AllowRefusedRecipients = True

If Mailer.SendMail Then
  WScript.Echo "Sent to " & Recipient & " through " & Server & "."
  If Mailer.RefusedRecipients <> "" Then WScript.Echo "Refused: " & Mailer.RefusedRecipients
  WScript.Quit 0
Else
  WScript.Echo "Not sent: " & Mailer.LastError
  WScript.Quit 1
End If
