' End-to-end cases of the SMTPqel.Mailer object as VBScript drives it.
' Usage: cscript //nologo mailer_cases.vbs CASE PORT WORKDIR
'   CASE     one of the Case names below
'   PORT     the loopback SMTP server's port, "-" for the "smtp" service port
'   WORKDIR  a folder holding files\ (the attachments); the log goes there
' Exits 0 when every step went as expected, otherwise 1 after a line that
' starts with FAIL. Uncaught errors would end cscript silently with 0, so every
' step is checked here.
Option Explicit
On Error Resume Next

Dim CaseName, Port, WorkDir, Files, Host
CaseName = WScript.Arguments(0)
Port = WScript.Arguments(1)
WorkDir = WScript.Arguments(2)
Files = WorkDir & "\files\"
Host = "127.0.0.1"
If Port <> "-" Then Host = Host & ":" & Port

Sub Fail(what)
  WScript.Echo "FAIL " & CaseName & ": " & what
  WScript.Quit 1
End Sub

' Ends the script when the statement before raised an error.
Sub NoError(what)
  If Err.Number <> 0 Then Fail what & " raised " & Err.Number & " " & Err.Source & ": " & Err.Description
End Sub

Sub Expect(condition, what)
  If Not condition Then Fail what
End Sub

Function NewMailer()
  Set NewMailer = CreateObject("SMTPqel.Mailer")
  NoError "CreateObject"
End Function

' A new object set up for one plain message from shop@sender.test.
Function NewMessage(recipient, subject, body)
  Set NewMessage = NewMailer()
  NewMessage.RemoteHost = Host
  NewMessage.FromAddress = "shop@sender.test"
  NewMessage.Recipient = recipient
  NewMessage.Subject = subject
  NewMessage.BodyText = body
  NoError "setting the message"
End Function

Sub SendOrFail(mailer)
  Dim sent
  sent = mailer.SendMail
  NoError "SendMail"
  Expect sent = True, "SendMail returned " & sent & ", LastError: " & mailer.LastError
  Expect mailer.LastError = "", "LastError after a sent message: " & mailer.LastError
End Sub

Dim Mailer, Sent, Number, Text, Start

Select Case CaseName

Case "mime"
  ' Properties as a page sets them, two attachments (one textual, one binary),
  ' a session log written when the object goes.
  Set Mailer = NewMailer()
  Mailer.RemoteHost = Host
  Mailer.FromName = "Web Shop"
  Mailer.FromAddress = "shop@sender.test"
  Mailer.Recipient = "Ann Reader|ann@rcpt.test; bob@rcpt.test"
  Mailer.CC = "carol@rcpt.test"
  Mailer.BCC = "hidden@rcpt.test"
  Mailer.Subject = "Order 1234"
  Mailer.BodyText = "Thank you for your order." & vbCrLf & ".A line that starts with a dot" & vbCrLf & "Bye"
  Mailer.Priority = "3"
  Mailer.Urgent = 1
  Mailer.SMTPLog = WorkDir & "\session.log"
  NoError "setting the properties"
  Expect Mailer.ClearAttachments() = True, "ClearAttachments is not True"
  ' Expect tests "Not result": a true other than -1 would fail here.
  Expect Mailer.AddAttachment(Files & "notes.txt"), "AddAttachment notes.txt"
  Expect Mailer.AddAttachment(Files & "data.bin"), "AddAttachment data.bin"
  NoError "AddAttachment"
  Expect Mailer.Priority = "3", "Priority reads back as written"
  Expect Mailer.Urgent = True, "Urgent reads back True"
  SendOrFail Mailer
  Set Mailer = Nothing

Case "two-messages"
  ' One object, two messages: the second carries only its own body.
  Set Mailer = NewMessage("first@rcpt.test", "First", "Reset link for the first user: https://site.test/r/AAA111")
  SendOrFail Mailer
  Mailer.Recipient = "second@rcpt.test"
  Mailer.Subject = "Second"
  Mailer.BodyText = "Reset link for the second user: https://site.test/r/BBB222"
  NoError "setting the second message"
  SendOrFail Mailer

Case "missing-attachment"
  ' A path that does not exist is taken; the message goes without parts,
  ' with a note at the end of its body.
  ' FailedAttachments then names every file the message went without.
  Set Mailer = NewMessage("ann@rcpt.test", "Missing", "See the attachments.")
  Expect Mailer.FailedAttachments = "", "FailedAttachments of a new object: " & Mailer.FailedAttachments
  Expect Mailer.RequireAttachments = False, "RequireAttachments of a new object: " & Mailer.RequireAttachments
  Expect Mailer.AddAttachment(Files & "notes.txt"), "AddAttachment notes.txt"
  Expect Mailer.AddAttachment(Files & "no such file.pdf"), "AddAttachment of a missing file"
  NoError "AddAttachment"
  SendOrFail Mailer
  Text = Split(Mailer.FailedAttachments, vbCrLf)
  NoError "FailedAttachments"
  Expect UBound(Text) = 1, "FailedAttachments holds " & (UBound(Text) + 1) & " lines: " & Mailer.FailedAttachments
  Expect Text(0) = Files & "notes.txt: not sent, because another attachment failed", "first line: " & Text(0)
  Expect InStr(Text(1), Files & "no such file.pdf: ") = 1, "second line: " & Text(1)

Case "required-attachment"
  ' With RequireAttachments the same message is not sent at all.
  Set Mailer = NewMessage("ann@rcpt.test", "Never sent", "See the attachments.")
  Mailer.RequireAttachments = True
  NoError "RequireAttachments = True"
  Expect Mailer.RequireAttachments = True, "RequireAttachments reads back " & Mailer.RequireAttachments
  Expect Mailer.AddAttachment(Files & "no such file.pdf"), "AddAttachment of a missing file"
  Sent = Mailer.SendMail
  NoError "SendMail"
  Expect Sent = False, "SendMail without its required attachment returned " & Sent
  Expect InStr(Mailer.LastError, "no such file.pdf") > 0, "LastError does not name the file: " & Mailer.LastError
  Expect InStr(Mailer.FailedAttachments, "no such file.pdf") > 0, "FailedAttachments: " & Mailer.FailedAttachments
  WScript.Echo "LastError: " & Mailer.LastError

Case "rejected-recipient"
  Set Mailer = NewMessage("ann@rcpt.test;reject-me@rcpt.test", "Never sent", "Nobody reads this.")
  Sent = Mailer.SendMail
  NoError "SendMail"
  Expect Sent = False, "SendMail to a refused recipient returned " & Sent
  ' The step, then the server's whole reply with its code.
  Expect Mailer.LastError = "RCPT TO:<reject-me@rcpt.test> refused: 550 5.1.1 <reject-me@rcpt.test>: mailbox unavailable", _
    "LastError does not give the step and the server's reply: " & Mailer.LastError
  WScript.Echo "LastError: " & Mailer.LastError

Case "partial-delivery"
  ' One refused recipient of three: the others get the message, and
  ' RefusedRecipients names the one that did not.
  Set Mailer = NewMessage("ann@rcpt.test;reject-me@rcpt.test;carol@rcpt.test", "Partly", "For those who can read it.")
  Expect Mailer.AllowRefusedRecipients = False, "AllowRefusedRecipients of a new object: " & Mailer.AllowRefusedRecipients
  Expect Mailer.RefusedRecipients = "", "RefusedRecipients of a new object: " & Mailer.RefusedRecipients
  Mailer.AllowRefusedRecipients = True
  NoError "AllowRefusedRecipients = True"
  SendOrFail Mailer
  Text = Split(Mailer.RefusedRecipients, vbCrLf)
  Expect UBound(Text) = 0, "RefusedRecipients holds " & (UBound(Text) + 1) & " lines: " & Mailer.RefusedRecipients
  Expect InStr(Text(0), "reject-me@rcpt.test: 550 ") = 1, "RefusedRecipients: " & Mailer.RefusedRecipients
  WScript.Echo "RefusedRecipients: " & Mailer.RefusedRecipients

Case "kept-connection"
  ' Two messages over one connection, then Disconnect; a third after it
  ' opens a new one.
  Set Mailer = NewMessage("first@rcpt.test", "First", "One of three.")
  Expect Mailer.KeepConnection = False, "KeepConnection of a new object: " & Mailer.KeepConnection
  Mailer.KeepConnection = True
  NoError "KeepConnection = True"
  SendOrFail Mailer
  Mailer.Recipient = "second@rcpt.test"
  SendOrFail Mailer
  Expect Mailer.Disconnect(), "Disconnect"
  NoError "Disconnect"
  Mailer.Recipient = "third@rcpt.test"
  SendOrFail Mailer
  Mailer.KeepConnection = False
  NoError "KeepConnection = False"

Case "error-report"
  ' What a script sees of a failing property write and a wrong call.
  Set Mailer = NewMailer()
  Mailer.Encoding = Empty
  Number = Err.Number
  Expect Number = -2147467259, "Err.Number after Encoding = Empty: " & Number
  Expect Err.Source = "TMailer", "Err.Source: " & Err.Source
  Expect Err.Description = "Invalid variant operation", "Err.Description: " & Err.Description
  Err.Clear
  Expect Mailer.Encoding = 1, "Encoding changed by the failed write"
  Mailer.Priority = "urgent"
  Expect Err.Description = "Invalid variant type conversion", "Priority = ""urgent"": " & Err.Description
  Err.Clear
  Mailer.LastError = "mine"
  Expect Err.Number = 438, "writing LastError gave " & Err.Number
  Err.Clear
  Mailer.AddAttachment
  Expect Err.Number = 450, "AddAttachment without a path gave " & Err.Number
  Err.Clear
  Text = Mailer.subject
  NoError "a property name in lower case"
  Mailer.REMOTEHOST = Null
  Sent = Mailer.SENDMAIL
  NoError "SendMail with a Null server"
  Expect Sent = False, "SendMail with a Null server returned " & Sent
  Expect Mailer.LastError = "Invalid variant type conversion", "LastError: " & Mailer.LastError

Case "latin1"
  ' Text beyond ASCII from Latin-1 (Chr under code page 1252; Wine's VBScript
  ' has no ChrW): under "auto" it goes as UTF-8, under "iso-8859-1" as
  ' Latin-1, and a reader decodes the same characters from both.
  Set Mailer = NewMailer()
  Expect Mailer.CharSet = "auto", "CharSet of a new object: " & Mailer.CharSet
  Mailer.CharSet = "latin1"
  Expect Err.Description = "CharSet must be auto, us-ascii, iso-8859-1 or utf-8", "CharSet = latin1: " & Err.Description
  Err.Clear
  Mailer.RemoteHost = Host
  Mailer.FromName = "J" & Chr(246) & "rg M" & Chr(252) & "ller"
  Mailer.FromAddress = "joerg@sender.test"
  Mailer.Recipient = "Ren" & Chr(233) & "e Fran" & Chr(231) & "ois|renee@rcpt.test"
  Mailer.Subject = "Gr" & Chr(252) & Chr(223) & "e aus K" & Chr(246) & "ln " & String(40, Chr(233))
  Mailer.BodyText = "Caf" & Chr(233) & " = 3 " & Chr(163) & vbCrLf & "Ende " & Chr(191)
  NoError "setting the message"
  SendOrFail Mailer
  Mailer.CharSet = "ISO-8859-1"
  NoError "CharSet = ISO-8859-1"
  Expect Mailer.CharSet = "iso-8859-1", "CharSet reads back " & Mailer.CharSet
  SendOrFail Mailer

Case "html"
  ' An HTML body with its own text and an inline logo, Reply-To and a field of
  ' the script's own; the message saved first, then sent by the same object.
  Set Mailer = NewMessage("ann@rcpt.test", "News", "Plain news for text readers.")
  Expect Mailer.Timeout = 60, "Timeout of a new object: " & Mailer.Timeout
  Mailer.Timeout = 0
  Expect Err.Description = "Timeout must be a whole number of seconds greater than 0", "Timeout = 0: " & Err.Description
  Err.Clear
  Expect Mailer.Timeout = 60, "a refused Timeout changed it to " & Mailer.Timeout
  Mailer.Timeout = 20
  NoError "Timeout = 20"
  Mailer.HTMLBody = "<html><body><p>Our <b>news</b>:</p><img src=""cid:" & Mailer.AddInlineImage(Files & "logo.png") & """></body></html>"
  NoError "HTMLBody with AddInlineImage"
  Mailer.ReplyTo = "Help Desk|help@sender.test"
  Expect Mailer.AddHeader("X-Campaign", "spring"), "AddHeader X-Campaign"
  Mailer.AddHeader "Subject", "another"
  Expect Err.Description = "Header 'Subject' is written by the component itself and cannot be added", _
         "AddHeader Subject: " & Err.Description
  Err.Clear
  Mailer.AddHeader "X-Note", "two" & vbCrLf & "Bcc: evil@rcpt.test"
  Expect Err.Description = "Header 'X-Note': the value holds a line break or a NUL character", _
         "AddHeader with a line break: " & Err.Description
  Err.Clear
  Sent = Mailer.SaveMessage(WorkDir & "\saved.eml")
  NoError "SaveMessage"
  Expect Sent = True, "SaveMessage returned " & Sent & ", LastError: " & Mailer.LastError
  SendOrFail Mailer

Case "port25"
  ' No port given: the "smtp" service's port.
  Expect Host = "127.0.0.1", "the port25 case runs with PORT -"
  Set Mailer = NewMessage("ann@rcpt.test", "Through port 25", "Sent to the standard port.")
  SendOrFail Mailer

Case Else
  Fail "no such case"
End Select

WScript.Quit 0
