// The local files of one send, checked before any connection is made: the
// body file (or standard input), every attachment and the log file. The
// component turns an unreadable attachment into a note in the body and sends
// anyway; a script would never notice, so the CLI refuses first.
#pragma once

#include <cstdint>
#include <istream>
#include <stdexcept>
#include <string>
#include <vector>

#include "message/LineReader.h"

namespace smtpqel::cli {

// A local file that cannot be used; the message names the file and the reason.
class LocalFileProblem : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The whole content of a body file, byte for byte.
std::string ReadBodyFile(const std::string& path);
// Everything left on a stream (standard input).
std::string ReadBodyStream(std::istream& in, const std::string& name);
// The same checks made as a message is read in pieces while it is sent: the
// file is opened (and refused) at once, a read error or a zero byte raises
// LocalFileProblem with the same words when it is met.
TByteReader BodyFileReader(const std::string& path);
// in is read until it ends; it must outlive the reader.
TByteReader BodyStreamReader(std::istream& in, const std::string& name);
// Refuses a body that the component's line list would cut short (a zero byte).
void CheckBodyText(const std::string& body, const std::string& name);

// Every attachment is a regular file that can be opened for reading; returns
// their total size in bytes.
std::uint64_t CheckAttachments(const std::vector<std::string>& paths);
// The size of the file at path in bytes; 0 when it cannot be told (for a log line).
std::uint64_t SizeOrZero(const std::string& path);
// A file named by an option (what) exists and can be read.
void CheckReadableFile(const std::string& path, const std::string& what);
// The log file can be created or replaced (it is written only at the end, when
// a failure could no longer be reported): natively not a symbolic link and
// not another user's file (PrivateOutput.h); a missing one is created 0600.
void CheckLogFile(const std::string& path);

}  // namespace smtpqel::cli
