// Sends one message with an attachment through the SMTPqel.Mailer object.
//
//   cscript //nologo send.js [server[:port] [recipient [attachment]]]
//
// The server defaults to "localhost" (port 25). Exits 0 when the message was
// sent, 1 when it was not, 2 when the object could not be created.
var args = WScript.Arguments;
var server = args.length > 0 ? args(0) : "localhost";
var recipient = args.length > 1 ? args(1) : "Pat Reader|pat@example.com";
var attachment = args.length > 2 ? args(2) : "";

var mailer;
try {
  mailer = new ActiveXObject("SMTPqel.Mailer");
} catch (e) {
  WScript.Echo("Cannot create SMTPqel.Mailer (" + e.message + "). Register smtpqel.dll with regsvr32 first.");
  WScript.Quit(2);
}

mailer.RemoteHost = server;
mailer.FromName = "Order Desk";
mailer.FromAddress = "orders@example.com";
mailer.Recipient = recipient;
mailer.Subject = "Your order 4711";
mailer.BodyText = "Hello,\r\n\r\nthank you for your order. The invoice is attached.\r\n" +
                  "It ships tomorrow.\r\n\r\nThe Order Desk";
if (attachment !== "") mailer.AddAttachment(attachment);

if (mailer.SendMail()) {
  WScript.Echo("Sent to " + recipient + " through " + server + ".");
  WScript.Quit(0);
} else {
  WScript.Echo("Not sent: " + mailer.LastError);
  WScript.Quit(1);
}
