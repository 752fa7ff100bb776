// The mailer object around real sessions that need no mail server: the log
// file written when the last reference goes, and calls that arrive through
// message processing while SendMail waits for the network.
#include <gtest/gtest.h>

#include <winsock2.h>
#include <ws2tcpip.h>

#include <fstream>
#include <iterator>
#include <string>

#include "DispatchCalls.h"
#include "ServerLibrary.h"
#include "support/FakeSmtpPeer.h"

using namespace mailer_test;

namespace {

std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A loopback TCP socket of the test's own (127.0.0.1, or ::1 for IPv6);
// listening or merely bound.
class LoopbackSocket {
 public:
  explicit LoopbackSocket(bool listen, int family = AF_INET) : family_(family) {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    socket_ = ::socket(family, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in6 address{};  // room for either family
    int length = family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    if (family == AF_INET6) {
      address.sin6_family = AF_INET6;
      address.sin6_addr = in6addr_loopback;
    } else {
      auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
      v4->sin_family = AF_INET;
      v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    }
    bind(socket_, reinterpret_cast<sockaddr*>(&address), length);
    getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length);
    // Both families keep the port in the same place.
    port_ = ntohs(address.sin6_port);
    if (listen) ::listen(socket_, 4);
  }
  ~LoopbackSocket() {
    Close();
    WSACleanup();
  }
  void Close() {
    if (socket_ != INVALID_SOCKET) closesocket(socket_);
    socket_ = INVALID_SOCKET;
  }
  SOCKET get() const { return socket_; }
  std::wstring Server() const {
    return (family_ == AF_INET6 ? L"[::1]:" : L"127.0.0.1:") + std::to_wstring(port_);
  }

 private:
  int family_;
  SOCKET socket_ = INVALID_SOCKET;
  unsigned port_ = 0;
};

// A server address on which nothing listens: the port was free a moment ago.
std::wstring RefusingServer(int family = AF_INET) {
  LoopbackSocket bound(false, family);
  return bound.Server();
}

class Session : public ::testing::Test {
 protected:
  void SetUp() override {
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    folder_ = std::string(temp) + "smtpqel-session-" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(folder_.c_str(), nullptr);
    log_ = folder_ + "\\session.log";
    DeleteFileA(log_.c_str());
  }
  void TearDown() override {
    DeleteFileA(log_.c_str());
    RemoveDirectoryA(folder_.c_str());
  }
  std::string folder_, log_;
};

}  // namespace

TEST_F(Session, LogFileIsWrittenAsEachSendMailEnds) {
  Ref<IDispatch> mailer = MailerFor(RefusingServer());
  ASSERT_EQ(Write(mailer.get(), L"SMTPLog", Value::Text(Wide(log_).c_str())).Result, S_OK);
  EXPECT_EQ(CallMethod(mailer.get(), L"SendMail").Value, "Bool 0");
  EXPECT_NE(Read(mailer.get(), L"LastError").Value, "Text ''");
  EXPECT_EQ(FileText(log_), "Error: Winsock Error\r\n") << "an object that lives on does not keep its log to itself";
  EXPECT_EQ(CallMethod(mailer.get(), L"SendMail").Value, "Bool 0");
  EXPECT_EQ(FileText(log_), "Error: Winsock Error\r\nError: Winsock Error\r\n") << "the second session is added";
  mailer.Reset();
  EXPECT_EQ(FileText(log_), "Error: Winsock Error\r\nError: Winsock Error\r\n");
  EXPECT_EQ(Library().CanUnloadNow(), S_OK);
}

TEST_F(Session, AListOfServersIsTriedInTurnAndLastErrorNamesEach) {
  const std::wstring four = RefusingServer(), six = RefusingServer(AF_INET6);
  Ref<IDispatch> mailer = MailerFor(four + L"; " + six);
  ASSERT_EQ(Write(mailer.get(), L"SMTPLog", Value::Text(Wide(log_).c_str())).Result, S_OK);
  EXPECT_EQ(CallMethod(mailer.get(), L"SendMail").Value, "Bool 0");
  const std::string fourText(four.begin(), four.end()), sixText(six.begin(), six.end());
  EXPECT_EQ(Read(mailer.get(), L"LastError").Value,
            "Text 'no server took the session: connection refused by " + fourText + "; connection refused by " + sixText + "'");
  mailer.Reset();
  EXPECT_EQ(FileText(log_), "Note: " + fourText + " failed (connection refused by " + fourText + "); trying " + sixText +
                                "\r\nError: Winsock Error\r\n");
}

TEST_F(Session, ASendMailThatNamesNoLogWritesNone) {
  Ref<IDispatch> mailer = MailerFor(RefusingServer());
  ASSERT_EQ(Write(mailer.get(), L"SMTPLog", Value::Text(Wide(log_).c_str())).Result, S_OK);
  CallMethod(mailer.get(), L"SendMail");
  ASSERT_EQ(Write(mailer.get(), L"SMTPLog", Value::Text(L"")).Result, S_OK);
  CallMethod(mailer.get(), L"SendMail");
  mailer.Reset();
  EXPECT_EQ(FileText(log_), "Error: Winsock Error\r\n") << "only the session that named the file";
}

TEST_F(Session, ALogThatCannotBeWrittenStaysInsideRelease) {
  Ref<IDispatch> mailer = MailerFor(RefusingServer());
  // A folder's name: the file cannot be created.
  ASSERT_EQ(Write(mailer.get(), L"SMTPLog", Value::Text(Wide(folder_).c_str())).Result, S_OK);
  CallMethod(mailer.get(), L"SendMail");
  EXPECT_EQ(mailer.Detach()->Release(), 0u);
  EXPECT_EQ(Library().CanUnloadNow(), S_OK);
}

namespace {

// What the timer callback saw and did while the outer SendMail waited.
struct Reentry {
  IDispatch* Mailer = nullptr;
  SOCKET Listener = INVALID_SOCKET;
  bool Ran = false;
  Outcome Clear, Add, Send, LastError;
} reentry;

void CALLBACK CallWhileSending(HWND, UINT, UINT_PTR timer, DWORD) {
  KillTimer(nullptr, timer);
  reentry.Ran = true;
  reentry.Clear = CallMethod(reentry.Mailer, L"ClearAttachments");
  reentry.Add = CallMethod(reentry.Mailer, L"AddAttachment", {Value::Text(L"C:\\x.txt")});
  reentry.Send = CallMethod(reentry.Mailer, L"SendMail");
  reentry.LastError = Read(reentry.Mailer, L"LastError");
  // The connection the outer SendMail made is waiting in the backlog: take it
  // and close it, so the outer session ends at once instead of timing out.
  SOCKET accepted = accept(reentry.Listener, nullptr, nullptr);
  if (accepted != INVALID_SOCKET) closesocket(accepted);
}

}  // namespace

TEST(Reentrancy, CallsArrivingWhileSendMailWaitsAreRefused) {
  LoopbackSocket silent(true);  // accepts the connection, never greets
  Ref<IDispatch> mailer = MailerFor(silent.Server());
  reentry = Reentry{};
  reentry.Mailer = mailer.get();
  reentry.Listener = silent.get();
  SetTimer(nullptr, 0, 300, CallWhileSending);

  EXPECT_EQ(CallMethod(mailer.get(), L"SendMail").Value, "Bool 0");
  ASSERT_TRUE(reentry.Ran) << "the wait did not process the thread's messages";
  EXPECT_EQ(reentry.Clear.Result, DISP_E_EXCEPTION);
  EXPECT_EQ(reentry.Clear.Description, "The object is sending a message");
  EXPECT_EQ(reentry.Add.Result, DISP_E_EXCEPTION);
  EXPECT_EQ(reentry.Send.Value, "Bool 0");
  EXPECT_EQ(reentry.LastError.Value, "Text 'The object is already sending a message'");
  // The outer call's own failure is what remains.
  EXPECT_NE(Read(mailer.get(), L"LastError").Value, reentry.LastError.Value);
}

// The server refuses every connection: a failure that names the attachment
// shows that SendMail stopped before it tried to connect.
TEST_F(Session, RequiredAttachmentThatCannotBeReadFailsBeforeConnecting) {
  const std::string missing = folder_ + "\\missing.pdf";
  Ref<IDispatch> mailer = MailerFor(RefusingServer());
  ASSERT_EQ(CallMethod(mailer.get(), L"AddAttachment", {Value::Text(Wide(missing).c_str())}).Result, S_OK);

  EXPECT_EQ(CallMethod(mailer.get(), L"SendMail").Value, "Bool 0");
  const std::string refused = Read(mailer.get(), L"LastError").Value;
  EXPECT_EQ(refused.find("missing.pdf"), std::string::npos) << "not required: the connection fails first";

  ASSERT_EQ(Write(mailer.get(), L"RequireAttachments", Value::Bool(true)).Result, S_OK);
  EXPECT_EQ(CallMethod(mailer.get(), L"SendMail").Value, "Bool 0");
  EXPECT_EQ(Read(mailer.get(), L"LastError").Value, "Text 'Attachment '" + missing + "' cannot be read; nothing was sent'");
  EXPECT_EQ(Read(mailer.get(), L"FailedAttachments").Value,
            "Text '" + missing + ": Cannot open file \"" + missing + "\"'");
}

// The delivery members reach the component: an envelope identifier it cannot
// take fails SendMail before the (refused) connection is tried.
TEST_F(Session, DeliveryMembersReachTheComponentBeforeItConnects) {
  Ref<IDispatch> mailer = MailerFor(RefusingServer());
  ASSERT_EQ(Write(mailer.get(), L"DsnNotify", Value::Text(L"failure")).Result, S_OK);
  ASSERT_EQ(Write(mailer.get(), L"DsnEnvelopeId", Value::Text(std::wstring(100, L'x').c_str())).Result, S_OK);
  EXPECT_EQ(CallMethod(mailer.get(), L"SendMail").Value, "Bool 0");
  EXPECT_EQ(Read(mailer.get(), L"LastError").Value.find("DsnEnvelopeId"), std::string::npos)
      << "100 characters are taken: the connection fails first";
  ASSERT_EQ(Write(mailer.get(), L"DsnEnvelopeId", Value::Text(std::wstring(101, L'x').c_str())).Result, S_OK);
  EXPECT_EQ(CallMethod(mailer.get(), L"SendMail").Value, "Bool 0");
  EXPECT_EQ(Read(mailer.get(), L"LastError").Value,
            "Text 'DsnEnvelopeId is longer than 100 characters; nothing was sent'");
}

TEST_F(Session, SaveMessageWritesTheMessageWithoutConnecting) {
  LoopbackSocket listener(true);
  Ref<IDispatch> mailer = MailerFor(listener.Server());
  const std::string image = folder_ + "\\logo.png";
  std::ofstream(image, std::ios::binary) << "PNGDATA";
  ASSERT_EQ(FileText(image), "PNGDATA");
  const std::string saved = folder_ + "\\news.eml";
  ASSERT_EQ(Write(mailer.get(), L"HTMLBody", Value::Text(L"<p>Hi <img src=\"cid:logo.png\"></p>")).Result, S_OK);
  ASSERT_EQ(Write(mailer.get(), L"ReplyTo", Value::Text(L"Help|help@sender.test")).Result, S_OK);
  EXPECT_EQ(CallMethod(mailer.get(), L"AddInlineImage", {Value::Text(Wide(image).c_str())}).Value, "Text 'logo.png'");
  const Outcome added = CallMethod(mailer.get(), L"AddHeader", {Value::Text(L"X-Campaign"), Value::Text(L"spring")});
  EXPECT_EQ(added.Value, "Bool -1") << std::hex << added.Result << " " << added.Description;
  EXPECT_EQ(CallMethod(mailer.get(), L"SaveMessage", {Value::Text(Wide(saved).c_str())}).Value, "Bool -1");
  EXPECT_EQ(Read(mailer.get(), L"LastError").Value, "Text ''");
  const std::string text = FileText(saved);
  for (const char* piece : {"\r\nReply-To: Help <help@sender.test>\r\n", "\r\nX-Campaign: spring\r\n",
                            "\r\nContent-Type: multipart/alternative; boundary=", "\r\nHi\r\n",
                            "\r\nContent-ID: <logo.png>\r\n", "\r\nUE5HREFUQQ==\r\n"}) {
    EXPECT_NE(text.find(piece), std::string::npos) << piece << " in\n" << text;
  }
  // Nothing connected: the listener's backlog is empty.
  u_long nonBlocking = 1;
  ioctlsocket(listener.get(), FIONBIO, &nonBlocking);
  EXPECT_EQ(accept(listener.get(), nullptr, nullptr), INVALID_SOCKET);
  // ClearHeaders removes the field from the next message.
  EXPECT_EQ(CallMethod(mailer.get(), L"ClearHeaders").Value, "Bool -1");
  EXPECT_EQ(CallMethod(mailer.get(), L"SaveMessage", {Value::Text(Wide(saved).c_str())}).Value, "Bool -1");
  EXPECT_EQ(FileText(saved).find("X-Campaign"), std::string::npos);
  DeleteFileA(saved.c_str());
  DeleteFileA(image.c_str());
  // ClearAttachments forgets the inline image, which is gone now.
  EXPECT_EQ(CallMethod(mailer.get(), L"ClearAttachments").Value, "Bool -1");

  // A file that cannot be created (the folder's own name): False and why.
  EXPECT_EQ(CallMethod(mailer.get(), L"SaveMessage", {Value::Text(Wide(folder_).c_str())}).Value, "Bool 0");
  EXPECT_EQ(Read(mailer.get(), L"LastError").Value, "Text 'Cannot create file \"" + folder_ + "\"'");
}

TEST_F(Session, TimeoutIsTheLongestWaitOfASendMail) {
  // Accepted into the backlog and never greeted.
  LoopbackSocket silent(true);
  Ref<IDispatch> mailer = MailerFor(silent.Server());
  ASSERT_EQ(Write(mailer.get(), L"Timeout", Value::I4(1)).Result, S_OK);
  EXPECT_EQ(CallMethod(mailer.get(), L"SendMail").Value, "Bool 0");
  // The step and the length of the wait, as the command line says them.
  EXPECT_EQ(Read(mailer.get(), L"LastError").Value, "Text 'timed out waiting for the server's greeting after 1 second'");
}

// HeloName reaches the component: the name of the HELO (and, with the
// connection kept, of the EHLO) that the server sees; "" is the classic
// choice, the sender's domain. A fingerprint on a session without TLS is
// never asked for.
TEST_F(Session, TheHeloNameIsWhatTheServerIsGreetedWith) {
  const struct {
    const wchar_t* name;
    bool keep;
    const char* greeting;
  } cases[] = {
      {L"relay-7.example.net", false, "C: HELO relay-7.example.net"},
      {L"[192.0.2.1]", true, "C: EHLO [192.0.2.1]"},
      {L"", false, "C: HELO sender.test"},
  };
  for (const auto& c : cases) {
    smtpqel::testing_support::FakeSmtpPeer peer;
    Ref<IDispatch> mailer = MailerFor(Wide(peer.Server()));
    ASSERT_EQ(Write(mailer.get(), L"HeloName", Value::Text(c.name)).Result, S_OK);
    ASSERT_EQ(Write(mailer.get(), L"KeepConnection", Value::Bool(c.keep)).Result, S_OK);
    peer.Start();
    EXPECT_EQ(CallMethod(mailer.get(), L"SendMail").Value, "Bool -1") << Read(mailer.get(), L"LastError").Value;
    if (c.keep) CallMethod(mailer.get(), L"Disconnect");
    ASSERT_TRUE(peer.WaitDone());
    const auto transcript = peer.Transcript();
    ASSERT_GE(transcript.size(), 2u);
    EXPECT_EQ(transcript[1], c.greeting);
  }
}
