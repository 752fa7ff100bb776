// session_loop SERVER COUNT [CAFILE]: sends COUNT small messages to SERVER
// ("127.0.0.1:PORT"), one SMTP session each, one after the other, from one
// TSMTP, and prints the wall time. With CAFILE every session goes over
// STARTTLS with the certificate checked against it (SERVER then names the
// certificate's host, "localhost:PORT"), so one handshake a session shows.
// Exits 1 at the first failed session.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "smtp/Smtp.h"

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: session_loop SERVER COUNT [CAFILE]\n");
    return 2;
  }
  const long count = std::strtol(argv[2], nullptr, 10);
  smtpqel::TSMTP smtp;
  smtp.SetServer(argv[1]);
  if (argc == 4) {
    smtp.SetSecurity(smtpqel::tsStartTLS);
    smtp.SetCAFile(argv[3]);
  }
  smtp.SetFrom("bench@example.com");
  smtp.SetRecipient("sink@example.com");
  smtp.SetSubject("bench");
  smtp.Body().Add("A short message, one of many.");
  // An assigned handler stands in for the 50 message passes per phase
  // change, as in the command-line sender.
  smtp.OnStatusChange = [](smtpqel::TSMTP&) {};
  const auto start = std::chrono::steady_clock::now();
  for (long i = 0; i < count; ++i) {
    try {
      smtp.Send();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "session %ld failed: %s\n", i + 1, e.what());
      return 1;
    }
  }
  const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
  std::printf("%ld sessions in %.3f s\n", count, wall.count());
  return 0;
}
