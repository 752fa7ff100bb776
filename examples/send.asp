<%@ Language="VBScript" %>
<%
' A contact form that mails what a visitor typed to the shop's own address.
' The visitor's address goes into the text of the message only, never into the
' sender or recipient fields, so the form cannot be used to send mail to others.
Option Explicit
Dim Mailer, Sent, Problem
If Request.ServerVariables("REQUEST_METHOD") = "POST" Then
  Set Mailer = Server.CreateObject("SMTPqel.Mailer")
  ' The shop's mail service, over STARTTLS, with the login kept in the Windows
  ' Credential Manager of the application pool's identity (stored once with
  ' cmdkey /generic:mail/web /user:web@example.com /pass, logged on as it).
  Mailer.RemoteHost = "smtp.example.com:587"
  Mailer.Security = "starttls"
  Mailer.CredentialName = "mail/web"
  ' Or: Mailer.UserName = "web@example.com" and Mailer.Password = "..." (in the page).
  ' For a server whose certificate comes from your own CA:
  ' Mailer.CAFile = "C:\certs\private-ca.pem"
  Mailer.FromName = "Contact form"
  Mailer.FromAddress = "web@example.com"
  Mailer.Recipient = "Shop|shop@example.com"
  Mailer.Subject = "Contact form message"
  Mailer.BodyText = "From: " & Request.Form("email") & vbCrLf & vbCrLf & Request.Form("message")
  Mailer.AllowRefusedRecipients = True   ' one refused copy recipient does not stop the message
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
