// End-to-end cases of the SMTPqel.Mailer object as JScript drives it.
// Usage: cscript //nologo mailer_cases.js CASE PORT WORKDIR  (as mailer_cases.vbs)
// Exits 0 when every step went as expected, otherwise 1 after a FAIL line.
var args = WScript.Arguments;
var caseName = args(0), port = args(1), workDir = args(2);
var files = workDir + "\\files\\";

function fail(what) {
  WScript.Echo("FAIL " + caseName + ": " + what);
  WScript.Quit(1);
}

function expect(condition, what) {
  if (!condition) fail(what);
}

var cases = {
  // Uuencoded attachments (Encoding = 1) and JScript's own kinds of values.
  "uuencode": function () {
    var mailer = new ActiveXObject("SMTPqel.Mailer");
    mailer.RemoteHost = "127.0.0.1:" + port;
    mailer.FromName = "Archive";
    mailer.FromAddress = "archive@sender.test";
    mailer.Recipient = "ann@rcpt.test";
    mailer.Subject = "Files, uuencoded";
    mailer.BodyText = "Two files follow.";
    mailer.Encoding = 1;
    mailer.Priority = 2.5;  // kept as written, sent rounded to the even neighbour: 2
    expect(mailer.Encoding === 0, "Encoding = 1 reads back " + mailer.Encoding);
    expect(mailer.AddAttachment(files + "notes.txt"), "AddAttachment notes.txt");
    expect(mailer.AddAttachment(files + "data.bin"), "AddAttachment data.bin");
    var sent = mailer.SendMail();
    expect(sent === true, "SendMail returned " + sent + ", LastError: " + mailer.LastError);
    expect(mailer.LastError === "", "LastError after a sent message: " + mailer.LastError);
  },

  // One refused recipient of three, from JScript.
  "partial-delivery": function () {
    var mailer = new ActiveXObject("SMTPqel.Mailer");
    mailer.RemoteHost = "127.0.0.1:" + port;
    mailer.FromAddress = "shop@sender.test";
    mailer.Recipient = "ann@rcpt.test;reject-me@rcpt.test;carol@rcpt.test";
    mailer.Subject = "Partly";
    mailer.BodyText = "For those who can read it.";
    mailer.AllowRefusedRecipients = true;
    expect(mailer.AllowRefusedRecipients === true, "AllowRefusedRecipients reads back " + mailer.AllowRefusedRecipients);
    var sent = mailer.SendMail();
    expect(sent === true, "SendMail returned " + sent + ", LastError: " + mailer.LastError);
    var refused = mailer.RefusedRecipients.split("\r\n");
    expect(refused.length === 1 && refused[0].indexOf("reject-me@rcpt.test: 550 ") === 0,
           "RefusedRecipients: " + mailer.RefusedRecipients);
  },

  // Nothing listens on the port: false at once, and LastError says so.
  "refused": function () {
    var mailer = new ActiveXObject("SMTPqel.Mailer");
    mailer.RemoteHost = "127.0.0.1:" + port;
    mailer.FromAddress = "shop@sender.test";
    mailer.Recipient = "ann@rcpt.test";
    var start = new Date().getTime();
    var sent = mailer.SendMail();
    var seconds = (new Date().getTime() - start) / 1000;
    expect(sent === false, "SendMail to a closed port returned " + sent);
    expect(mailer.LastError !== "", "LastError is empty after a refused connection");
    // The session's countdown is 60 s; a refusal must not wait for it.
    expect(seconds < 30, "SendMail took " + seconds + " s to notice the refusal");
    WScript.Echo("LastError: " + mailer.LastError);
  },

  // Text beyond Latin-1 (String.fromCharCode: Cyrillic, CJK, a character
  // outside the BMP as a surrogate pair), a body line over 998 characters and
  // an attachment with a non-ASCII name, found by its Unicode name.
  "unicode": function () {
    var S = String.fromCharCode;
    var mailer = new ActiveXObject("SMTPqel.Mailer");
    mailer.RemoteHost = "127.0.0.1:" + port;
    mailer.FromName = "Zo" + S(0xEB) + " " + S(0x65E5, 0x672C);
    mailer.FromAddress = "zoe@sender.test";
    mailer.Recipient = S(0x0418, 0x0432, 0x0430, 0x043D) + "|ivan@rcpt.test";
    mailer.Subject = S(0x2713) + " " + S(0x0417, 0x0434, 0x0440, 0x0430, 0x0432, 0x0441, 0x0442, 0x0432, 0x0443, 0x0439) +
                     " " + S(0xD83D, 0xDE00) + " " + S(0x20AC);
    var wide = "";
    for (var i = 0; i < 1200; i++) wide += S(0x41 + i % 26);
    mailer.BodyText = S(0x65E5, 0x672C, 0x8A9E) + " " + S(0x20AC) + "\r\n" + wide + "\r\nend";
    var name = files + S(0x3A9) + "mega-" + S(0x65E5, 0x672C) + ".txt";
    expect(mailer.AddAttachment(name), "AddAttachment of the Greek and Japanese name");
    var sent = mailer.SendMail();
    expect(sent === true, "SendMail returned " + sent + ", LastError: " + mailer.LastError);
  },

  // HTML alone: the text part is made from it. Headers cleared before the
  // send, a Timeout that is no whole number, a save that cannot be written.
  "html-text": function () {
    var mailer = new ActiveXObject("SMTPqel.Mailer");
    mailer.RemoteHost = "127.0.0.1:" + port;
    mailer.FromAddress = "news@sender.test";
    mailer.Recipient = "ann@rcpt.test";
    mailer.Subject = "Caf" + String.fromCharCode(0xE9) + " news";
    var id = mailer.AddInlineImage(files + "logo.png");
    expect(id === "logo.png", "AddInlineImage answered " + id);
    mailer.HTMLBody = "<h1>Caf" + String.fromCharCode(0xE9) + " &amp; more</h1><p>See <a href=\"https://shop.test/\">" +
                      "the shop</a><br>and the logo <img src=\"cid:" + id + "\"></p>";
    mailer.ReplyTo = "help@sender.test";
    expect(mailer.AddHeader("X-Dropped", "yes"), "AddHeader X-Dropped");
    expect(mailer.ClearHeaders(), "ClearHeaders");
    var refused = "";
    try {
      mailer.Timeout = 2.5;
    } catch (e) {
      refused = e.description;
    }
    expect(refused === "Timeout must be a whole number of seconds greater than 0", "Timeout = 2.5: " + refused);
    expect(mailer.Timeout === 60, "Timeout after the refused write: " + mailer.Timeout);
    var saved = mailer.SaveMessage(workDir + "\\no-such-folder\\m.eml");
    expect(saved === false, "SaveMessage into a missing folder returned " + saved);
    expect(mailer.LastError.indexOf("Cannot create file") === 0, "LastError: " + mailer.LastError);
    var sent = mailer.SendMail();
    expect(sent === true, "SendMail returned " + sent + ", LastError: " + mailer.LastError);
  },

  "error-report": function () {
    var mailer = new ActiveXObject("SMTPqel.Mailer");
    try {
      mailer.Encoding = undefined;  // arrives as Empty
      fail("Encoding = undefined raised nothing");
    } catch (e) {
      expect(e.number === -2147467259, "e.number " + e.number);
      expect(e.message === "Invalid variant operation", "e.message " + e.message);
    }
    try {
      mailer.Urgent = null;
      fail("Urgent = null raised nothing");
    } catch (e) {
      expect(e.message === "Invalid variant type conversion", "Urgent = null: " + e.message);
    }
    expect(mailer.Urgent === false, "Urgent changed by the failed write");
    mailer.Priority = 4.5;
    expect(mailer.Priority === 4.5, "Priority 4.5 reads back " + mailer.Priority);
    mailer.Priority = 9;
    expect(mailer.Priority === 4.5, "Priority 9 was not ignored");
  }
};

if (!cases.hasOwnProperty(caseName)) fail("no such case");
try {
  cases[caseName]();
} catch (e) {
  fail("raised " + e.number + ": " + e.message);
}
WScript.Quit(0);
