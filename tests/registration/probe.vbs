' Creates the mailer by its ProgID, as every script does, and says whether it
' could. Usage: cscript //nologo probe.vbs   (exit 0: created, 1: not)
Option Explicit
Dim m
On Error Resume Next
Set m = CreateObject("SMTPqel.Mailer")
If Err.Number <> 0 Then
  WScript.Echo "cannot create: " & Err.Description
  WScript.Quit 1
End If
m.Subject = "probe"
If m.Subject <> "probe" Then
  WScript.Echo "created, but a property does not keep its value"
  WScript.Quit 1
End If
WScript.Echo "created"
WScript.Quit 0
