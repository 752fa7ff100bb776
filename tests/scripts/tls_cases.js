// Implicit TLS from JScript: the message goes to a server that speaks TLS
// from the first byte, with a certificate the test prefix trusts.
// Usage: cscript //nologo tls_cases.js PORT
var port = WScript.Arguments(0);
function fail(what) {
  WScript.Echo("FAIL tls.js: " + what);
  WScript.Quit(1);
}
try {
  var mailer = new ActiveXObject("SMTPqel.Mailer");
  mailer.RemoteHost = "localhost:" + port;
  mailer.Security = "tls";
  mailer.FromAddress = "shop@sender.test";
  mailer.Recipient = "Pat|pat@rcpt.test";
  mailer.Subject = "Over TLS from JScript";
  mailer.BodyText = "Sent with Security = tls";
  if (!mailer.SendMail()) fail("SendMail returned false, LastError: " + mailer.LastError);
} catch (e) {
  fail("raised " + e.number + ": " + e.message);
}
WScript.Quit(0);
