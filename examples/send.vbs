' Sends one message with an attachment through the SMTPqel.Mailer object.
'
'   cscript //nologo send.vbs [server[:port] [recipient [attachment]]]
'
' The server defaults to "localhost" (port 25). Prints what happened and
' exits 0 when the message was sent, 1 when it was not, 2 when the object
' could not be created (is smtpqel.dll registered?).
Option Explicit

Dim Args, Server, Recipient, Attachment, Mailer
Set Args = WScript.Arguments
Server = "localhost"
Recipient = "Pat Reader|pat@example.com"
Attachment = ""
If Args.Count > 0 Then Server = Args(0)
If Args.Count > 1 Then Recipient = Args(1)
If Args.Count > 2 Then Attachment = Args(2)

On Error Resume Next
Set Mailer = CreateObject("SMTPqel.Mailer")
If Err.Number <> 0 Then
  WScript.Echo "Cannot create SMTPqel.Mailer (" & Err.Description & "). Register smtpqel.dll with regsvr32 first."
  WScript.Quit 2
End If
On Error GoTo 0

Mailer.RemoteHost = Server
Mailer.FromName = "Order Desk"
Mailer.FromAddress = "orders@example.com"
Mailer.Recipient = Recipient
Mailer.Subject = "Your order 4711"
Mailer.BodyText = "Hello," & vbCrLf & vbCrLf & _
                  "thank you for your order. The invoice is attached." & vbCrLf & _
                  "It ships tomorrow." & vbCrLf & vbCrLf & "The Order Desk"
If Attachment <> "" Then Mailer.AddAttachment Attachment

If Mailer.SendMail Then
  WScript.Echo "Sent to " & Recipient & " through " & Server & "."
  WScript.Quit 0
Else
  WScript.Echo "Not sent: " & Mailer.LastError
  WScript.Quit 1
End If
