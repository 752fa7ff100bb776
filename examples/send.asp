<%@ Language="VBScript" %>
<%
' A contact form that mails what a visitor typed to the shop's own address.
' The visitor's address goes into the text of the message only, never into the
' sender or recipient fields, so the form cannot be used to send mail to others.
Option Explicit
Dim Mailer, Sent, Problem
If Request.ServerVariables("REQUEST_METHOD") = "POST" Then
  Set Mailer = Server.CreateObject("SMTPqel.Mailer")
  Mailer.RemoteHost = "localhost"
  Mailer.FromName = "Contact form"
  Mailer.FromAddress = "web@example.com"
  Mailer.Recipient = "Shop|shop@example.com"
  Mailer.Subject = "Contact form message"
  Mailer.BodyText = "From: " & Request.Form("email") & vbCrLf & vbCrLf & Request.Form("message")
  Sent = Mailer.SendMail
  If Not Sent Then Problem = Mailer.LastError
  Set Mailer = Nothing
End If
%>
<!DOCTYPE html>
<html>
<head><title>Contact us</title></head>
<body>
<% If Sent Then %>
  <p>Thank you, your message is on its way.</p>
<% Else %>
  <% If Problem <> "" Then %><p>Sorry, the message could not be sent: <%= Server.HTMLEncode(Problem) %></p><% End If %>
  <form method="post" action="send.asp">
    <p><label>Your e-mail address <input type="email" name="email"></label></p>
    <p><label>Message<br><textarea name="message" rows="8" cols="60"></textarea></label></p>
    <p><button type="submit">Send</button></p>
  </form>
<% End If %>
</body>
</html>
