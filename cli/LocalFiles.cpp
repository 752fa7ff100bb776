#include "cli/LocalFiles.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

#include "platform/PrivateOutput.h"

namespace smtpqel::cli {
namespace {

namespace fs = std::filesystem;

std::string Reason(int error) { return error ? std::strerror(error) : "unknown error"; }

// The same tests for a body file and an attachment: there, a regular file, readable.
std::ifstream OpenForReading(const std::string& path, const std::string& what) {
  std::error_code ec;
  const auto status = fs::status(path, ec);
  if (status.type() == fs::file_type::not_found) throw LocalFileProblem(what + " " + path + " does not exist");
  if (ec) throw LocalFileProblem(what + " " + path + " cannot be read: " + ec.message());
  if (fs::is_directory(status)) throw LocalFileProblem(what + " " + path + " is a folder, not a file");
  if (!fs::is_regular_file(status)) throw LocalFileProblem(what + " " + path + " is not a regular file");
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) throw LocalFileProblem(what + " " + path + " cannot be read: " + Reason(errno));
  return in;
}

void CheckBodyPiece(std::string_view piece, const std::string& name) {
  if (piece.find('\0') != std::string_view::npos)
    throw LocalFileProblem(name + " holds a zero byte: send binary data with --attach");
}

// Up to size bytes, fewer only at the end of in.
std::size_t ReadPiece(std::istream& in, char* buffer, std::size_t size) {
  errno = 0;
  in.read(buffer, static_cast<std::streamsize>(size));
  return static_cast<std::size_t>(in.gcount());
}

}  // namespace

std::string ReadBodyFile(const std::string& path) {
  std::ifstream in = OpenForReading(path, "body file");
  std::string body{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) throw LocalFileProblem("body file " + path + " cannot be read: " + Reason(errno));
  CheckBodyText(body, "body file " + path);
  return body;
}

std::string ReadBodyStream(std::istream& in, const std::string& name) {
  std::ostringstream all;
  all << in.rdbuf();
  if (in.bad()) throw LocalFileProblem(name + " cannot be read");
  std::string body = std::move(all).str();
  CheckBodyText(body, name);
  return body;
}

void CheckBodyText(const std::string& body, const std::string& name) { CheckBodyPiece(body, name); }

TByteReader BodyFileReader(const std::string& path) {
  auto in = std::make_shared<std::ifstream>(OpenForReading(path, "body file"));
  return [in, name = "body file " + path](char* buffer, std::size_t size) {
    const std::size_t got = ReadPiece(*in, buffer, size);
    if (in->bad()) throw LocalFileProblem(name + " cannot be read: " + Reason(errno));
    CheckBodyPiece({buffer, got}, name);
    return got;
  };
}

TByteReader BodyStreamReader(std::istream& in, const std::string& name) {
  return [&in, name](char* buffer, std::size_t size) {
    const std::size_t got = ReadPiece(in, buffer, size);
    if (in.bad()) throw LocalFileProblem(name + " cannot be read");
    CheckBodyPiece({buffer, got}, name);
    return got;
  };
}

std::uint64_t CheckAttachments(const std::vector<std::string>& paths) {
  std::uint64_t total = 0;
  for (const auto& path : paths) {
    std::ifstream in = OpenForReading(path, "attachment");
    char probe;
    // Opening succeeds on some files that cannot be read (no permission to
    // the data on some file systems, a device): read one byte to be sure.
    if (!in.read(&probe, 1) && in.bad()) throw LocalFileProblem("attachment " + path + " cannot be read: " + Reason(errno));
    std::error_code ec;
    total += fs::file_size(path, ec);
  }
  return total;
}

void CheckReadableFile(const std::string& path, const std::string& what) {
  std::ifstream in = OpenForReading(path, what);
}

void CheckLogFile(const std::string& path) {
  std::error_code ec;
  if (fs::is_directory(path, ec)) throw LocalFileProblem("log file " + path + " is a folder");
  // Append mode creates a missing file and leaves an existing one as it is;
  // the component opens it the same private way when it writes the session.
  std::string why;
  std::FILE* file = OpenPrivateOutput(path, TOutputMode::Append, why);
  if (!file) throw LocalFileProblem("log file " + path + " cannot be written: " + why);
  std::fclose(file);
}

std::uint64_t SizeOrZero(const std::string& path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  return error ? 0 : static_cast<std::uint64_t>(size);
}

}  // namespace smtpqel::cli
