// Implicit TLS from JScript: the message goes to a server that speaks TLS
// from the first byte, with a certificate the test prefix trusts.
// With a token, the login is XOAUTH2: a wrong token first (the server's JSON
// error path), then the right one.
// Usage: cscript //nologo tls_cases.js PORT [TOKEN LOGFILE]
var port = WScript.Arguments(0);
var token = WScript.Arguments.length > 1 ? WScript.Arguments(1) : "";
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
  if (token) {
    mailer.UserName = "ann.login@example.org";
    mailer.SMTPLog = WScript.Arguments(2);
    mailer.AccessToken = "not-" + token;
    if (mailer.AccessToken !== "") fail("AccessToken reads back " + mailer.AccessToken);
    if (mailer.SendMail()) fail("a wrong token was accepted");
    if (mailer.LastError.indexOf("AUTH XOAUTH2 refused: 535 5.7.8 ") !== 0 || mailer.LastError.indexOf("status 401") < 0)
      fail("LastError: " + mailer.LastError);
    WScript.Echo("LastError: " + mailer.LastError);
    mailer.AccessToken = token;
  }
  if (!mailer.SendMail()) fail("SendMail returned false, LastError: " + mailer.LastError);
  // The log file is written as the object goes.
  mailer = null;
  CollectGarbage();
} catch (e) {
  fail("raised " + e.number + ": " + e.message);
}
WScript.Quit(0);
