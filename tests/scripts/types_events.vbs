' What Windows Script Host sees of the mailer's type information and events:
' TypeName of the object, and Progress events through WScript.CreateObject
' with a prefix. Arguments: the sink's port. Prints one line per finding and
' ends with "done"; exits 1 when the object cannot be created or the message
' is not sent.
Option Explicit
Dim mailer, heard, sent, prefixError
heard = ""
Sub m_Progress(phase, percent)
  heard = heard & phase & ":" & percent & " "
End Sub

On Error Resume Next
Set mailer = WScript.CreateObject("SMTPqel.Mailer", "m_")
If Err.Number <> 0 Then
  prefixError = Err.Number & " " & Err.Description
  Err.Clear
  Set mailer = WScript.CreateObject("SMTPqel.Mailer")
  WScript.Echo "events: WScript.CreateObject with a prefix failed: " & prefixError
End If
If Err.Number <> 0 Then
  WScript.Echo "cannot create the object: " & Err.Number & " " & Err.Description
  WScript.Quit 1
End If
WScript.Echo "typename: " & TypeName(mailer)
mailer.RemoteHost = "127.0.0.1:" & WScript.Arguments(0)
mailer.FromAddress = "a@sender.test"
mailer.Recipient = "b@rcpt.test"
mailer.Subject = "types and events"
mailer.BodyText = "Hello"
sent = mailer.SendMail
If Err.Number <> 0 Or Not sent Then
  WScript.Echo "not sent: " & Err.Number & " " & mailer.LastError
  WScript.Quit 1
End If
WScript.Echo "heard: " & heard
WScript.Echo "done"
WScript.Quit 0
