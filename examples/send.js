// Sends one message with an attachment through the SMTPqel.Mailer object,
// over STARTTLS with a login kept in the Windows Credential Manager.
//
//   cscript //nologo send.js [server[:port] [recipient [attachment [credential]]]]
//
// The server defaults to "smtp.example.com:587", the credential to
// "mail/orders" (cmdkey /generic:mail/orders /user:orders@example.com /pass
// stores it for the account that runs the script); "-" sends without TLS and
// without a login, to a relay on your own network. Exits 0 when the message
// was sent, 1 when it was not, 2 when the object could not be created.
var args = WScript.Arguments;
var server = args.length > 0 ? args(0) : "smtp.example.com:587";
var recipient = args.length > 1 ? args(1) : "Pat Reader|pat@example.com";
var attachment = args.length > 2 ? args(2) : "";
var credential = args.length > 3 ? args(3) : "mail/orders";

var mailer;
try {
  mailer = new ActiveXObject("SMTPqel.Mailer");
} catch (e) {
  WScript.Echo("Cannot create SMTPqel.Mailer (" + e.message + "). Register smtpqel.dll with regsvr32 first.");
  WScript.Quit(2);
}

mailer.RemoteHost = server;
if (credential !== "-") {
  mailer.Security = "starttls";         // required: never unencrypted
  mailer.CredentialName = credential;   // the login, without a password in this file
  // Or, with the password in the script:
  // mailer.UserName = "orders@example.com";
  // mailer.Password = "the password";
  // A server whose certificate comes from your own CA:
  // mailer.CAFile = "C:\\certs\\private-ca.pem";
}
mailer.FromName = "Order Desk";
mailer.FromAddress = "orders@example.com";
mailer.Recipient = recipient;
mailer.Subject = "Your order 4711";
mailer.BodyText = "Hello,\r\n\r\nthank you for your order. The invoice is attached.\r\n" +
                  "It ships tomorrow.\r\n\r\nThe Order Desk";
if (attachment !== "") mailer.AddAttachment(attachment);
mailer.AllowRefusedRecipients = true;   // a refused recipient does not stop the others' message

if (mailer.SendMail()) {
  WScript.Echo("Sent to " + recipient + " through " + server + ".");
  if (mailer.RefusedRecipients !== "") WScript.Echo("Refused: " + mailer.RefusedRecipients);
  WScript.Quit(0);
} else {
  WScript.Echo("Not sent: " + mailer.LastError);
  WScript.Quit(1);
}
