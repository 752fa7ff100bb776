' Bad input as a VBScript page hands it to SMTPqel.Mailer: every property
' written with Empty, Null, whole numbers, halves, a date, currency, Booleans,
' an object, an array and text, from variables (by reference) and as literals
' (by value); then SendMail. A write may raise (the error is trapped and must
' carry a description); SendMail must never raise, must answer a Boolean, and
' a false must come with a LastError. Then attachment paths that cannot be
' read and a log path that cannot be written.
' Usage: cscript //nologo bad_input.vbs PORT WORKDIR
' Prints "sent N" (the messages SendMail reported sent) and exits 0, or
' prints FAIL lines and exits 1.
Option Explicit
On Error Resume Next

Dim Host, WorkDir, Failures, SentCount
Host = "127.0.0.1:" & WScript.Arguments(0)
WorkDir = WScript.Arguments(1)
Failures = 0
SentCount = 0

Sub Fail(what)
  WScript.Echo "FAIL " & what
  Failures = Failures + 1
End Sub

Function NewMessage(subject)
  Set NewMessage = CreateObject("SMTPqel.Mailer")
  If Err.Number <> 0 Then
    WScript.Echo "FAIL CreateObject: " & Err.Description
    WScript.Quit 1
  End If
  NewMessage.RemoteHost = Host
  NewMessage.FromAddress = "page@sender.test"
  NewMessage.Recipient = "ann@rcpt.test"
  NewMessage.Subject = subject
  NewMessage.BodyText = "Body of " & subject
End Function

' Writes value into the property called name; Set for objects.
Sub Assign(mailer, name, value)
  If IsObject(value) Then
    Select Case name
      Case "Recipient": Set mailer.Recipient = value
      Case "CC": Set mailer.CC = value
      Case "BCC": Set mailer.BCC = value
      Case "Subject": Set mailer.Subject = value
      Case "FromName": Set mailer.FromName = value
      Case "FromAddress": Set mailer.FromAddress = value
      Case "BodyText": Set mailer.BodyText = value
      Case "SMTPLog": Set mailer.SMTPLog = value
      Case "Encoding": Set mailer.Encoding = value
      Case "Priority": Set mailer.Priority = value
      Case "Urgent": Set mailer.Urgent = value
    End Select
  Else
    Select Case name
      Case "Recipient": mailer.Recipient = value
      Case "CC": mailer.CC = value
      Case "BCC": mailer.BCC = value
      Case "Subject": mailer.Subject = value
      Case "FromName": mailer.FromName = value
      Case "FromAddress": mailer.FromAddress = value
      Case "BodyText": mailer.BodyText = value
      Case "SMTPLog": mailer.SMTPLog = value
      Case "Encoding": mailer.Encoding = value
      Case "Priority": mailer.Priority = value
      Case "Urgent": mailer.Urgent = value
    End Select
  End If
End Sub

' SendMail on mailer: never raises, a Boolean, a false explained.
Sub CheckSend(mailer, what)
  Dim sent
  Err.Clear
  sent = mailer.SendMail
  If Err.Number <> 0 Then
    Fail what & ": SendMail raised " & Err.Number & " " & Err.Description
    Err.Clear
    Exit Sub
  End If
  If VarType(sent) <> vbBoolean Then
    Fail what & ": SendMail answered VarType " & VarType(sent)
  ElseIf sent Then
    SentCount = SentCount + 1
    If mailer.LastError <> "" Then Fail what & ": LastError after a sent message: " & mailer.LastError
  ElseIf mailer.LastError = "" Then
    Fail what & ": SendMail returned false without a LastError"
  End If
  WScript.Echo "  " & what & ": SendMail " & sent & " " & mailer.LastError
End Sub

Dim Names, Values, Labels, Dictionary, i, j, Mailer, Value, Described
Names = Array("Recipient", "CC", "BCC", "Subject", "FromName", "FromAddress", "BodyText", _
              "SMTPLog", "Encoding", "Priority", "Urgent")
Set Dictionary = CreateObject("Scripting.Dictionary")
Values = Array(Empty, Null, 3, 70000, 0.5, 2.5, -1.5, #1/2/2024 10:30:00#, CCur(2.5), True, False, _
               "", "1", "text", Array(1, "two"), Dictionary)
Labels = Array("Empty", "Null", "3", "70000", "0.5", "2.5", "-1.5", "a date", "CCur(2.5)", "True", "False", _
               "empty text", "text 1", "text", "an array", "an object")

For i = 0 To UBound(Names)
  For j = 0 To UBound(Values)
    Set Mailer = NewMessage(Names(i) & " " & Labels(j))
    ' From a variable: the engine passes a reference to it.
    If IsObject(Values(j)) Then
      Set Value = Values(j)
    Else
      Value = Values(j)
    End If
    Err.Clear
    Assign Mailer, Names(i), Value
    Described = "ok"
    If Err.Number <> 0 Then
      If Err.Description = "" Or Err.Source <> "TMailer" Then
        Fail Names(i) & " = " & Labels(j) & ": error " & Err.Number & " without our report"
      End If
      Described = "raised " & Err.Description
      Err.Clear
    End If
    CheckSend Mailer, Names(i) & " = " & Labels(j) & " (" & Described & ")"
    Set Mailer = Nothing
  Next
Next

' Literals go by value.
Set Mailer = NewMessage("literals")
Err.Clear
Mailer.Subject = Null
Mailer.Priority = 2.5
Mailer.Urgent = "yes"
If Err.Number = 0 Then Fail "Urgent = ""yes"" did not raise"
Err.Clear
Mailer.Encoding = #1/1/2024#
Err.Clear
CheckSend Mailer, "Subject = Null literal"
If Mailer.LastError <> "Invalid variant type conversion" Then Fail "LastError after Subject = Null: " & Mailer.LastError

' Attachments that cannot be read: the message still goes, with a note.
Dim Paths
Paths = Array("", WorkDir, WorkDir & "\missing.txt", WorkDir & "\" & String(5000, "a") & ".txt", _
              WorkDir & "\caf" & Chr(233) & " " & Chr(128) & ".txt")
For i = 0 To UBound(Paths)
  Set Mailer = NewMessage("attachment " & i)
  Err.Clear
  If Not Mailer.AddAttachment(Paths(i)) Then Fail "AddAttachment returned false"
  If Err.Number <> 0 Then Fail "AddAttachment raised " & Err.Description
  Err.Clear
  CheckSend Mailer, "attachment path " & i
Next
Set Mailer = NewMessage("attachment Null")
Err.Clear
Mailer.AddAttachment Null
If Err.Description <> "Invalid variant type conversion" Then Fail "AddAttachment Null: " & Err.Description
Err.Clear

' A log path that cannot be written: SendMail is not concerned, and the
' release that writes it does not raise.
Set Mailer = NewMessage("log in a folder")
Mailer.SMTPLog = WorkDir
CheckSend Mailer, "SMTPLog = a folder"
Err.Clear
Set Mailer = Nothing
If Err.Number <> 0 Then Fail "releasing the object raised " & Err.Description
Set Mailer = NewMessage("log in a missing folder")
Mailer.SMTPLog = WorkDir & "\no such folder\x.log"
CheckSend Mailer, "SMTPLog = a missing folder"
Err.Clear
Set Mailer = Nothing
If Err.Number <> 0 Then Fail "releasing the object raised " & Err.Description

WScript.Echo "sent " & SentCount
If Failures > 0 Then WScript.Quit 1
WScript.Quit 0
