/*
 * Reads files and in-memory bytes through one stream interface, and writes a whole file in one
 * call. Paths go through OpenFile, which chooses between the wide and the narrow open on Windows.
 * A file stream whose constructor finished holds an open regular file until its destructor closes
 * it, and position_ follows the C library's own file position through each read and seek. A failed
 * open raises EFOpenError, a later failure EStreamError.
 */
#include "platform/Stream.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

#include "platform/Exception.h"

namespace smtpqel {

namespace {

// Paths are UTF-8 (the automation object converts the script's Unicode
// names), so on Windows a file named in any script is found; a path that is
// not valid UTF-8 is taken in the ANSI code page as before.
std::FILE* OpenFile(const std::string& path, const char* mode, const wchar_t* wideMode) {
#ifdef _WIN32
  if (path.size() < static_cast<std::size_t>(INT_MAX)) {
    const int size = static_cast<int>(path.size());
    // This call only measures. With an explicit length no terminator is counted, so the wstring
    // supplies its own; a result of 0, as for invalid UTF-8, falls through to fopen.
    const int wide = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), size, nullptr, 0);
    if (wide > 0) {
      std::wstring name(static_cast<std::size_t>(wide), L'\0');
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), size, name.data(), wide);
      return _wfopen(name.c_str(), wideMode);
    }
  }
#else
  (void)wideMode;
#endif
  return std::fopen(path.c_str(), mode);
}

std::FILE* OpenForReading(const std::string& path) { return OpenFile(path, "rb", L"rb"); }

bool SeekTo(std::FILE* file, std::uint64_t position) {
#ifdef _WIN32
  return _fseeki64(file, static_cast<long long>(position), SEEK_SET) == 0;
#else
  return fseeko(file, static_cast<off_t>(position), SEEK_SET) == 0;
#endif
}

}  // namespace

TFileStream::TFileStream(const std::string& path) : path_(path) {
  std::string message = "Cannot open file \"" + path + "\"";
  // c_str() ends at the first zero character, so "a.txt\0b" would open a.txt; such a path is
  // refused instead.
  if (path.empty() || path.find('\0') != std::string::npos) throw EFOpenError(message);
  file_ = OpenForReading(path);
  if (!file_) throw EFOpenError(message);
  // fopen succeeds on a folder on some systems; only a regular file is an attachment.
#ifdef _WIN32
  struct _stat64 info;
  bool regular = _fstat64(_fileno(file_), &info) == 0 && (info.st_mode & _S_IFREG);
#else
  struct stat info;
  bool regular = fstat(fileno(file_), &info) == 0 && S_ISREG(info.st_mode);
#endif
  // The destructor does not run for a constructor that throws, so the handle is closed here.
  if (!regular) {
    std::fclose(file_);
    file_ = nullptr;
    throw EFOpenError(message);
  }
  size_ = static_cast<std::uint64_t>(info.st_size);
}

TFileStream::~TFileStream() {
  if (file_) std::fclose(file_);
}

std::size_t TFileStream::Read(void* buffer, std::size_t count) {
  std::size_t got = std::fread(buffer, 1, count, file_);
  if (got < count && std::ferror(file_)) throw EStreamError("Error reading file \"" + path_ + "\"");
  position_ += got;
  return got;
}

void TFileStream::SetPosition(std::uint64_t position) {
  if (!SeekTo(file_, position)) throw EStreamError("Error seeking in file \"" + path_ + "\"");
  position_ = position;
}

void TMemoryStream::Write(const void* bytes, std::size_t count) {
  if (count == 0) return;
  std::size_t at = static_cast<std::size_t>(position_);
  // A position past the end leaves a gap that resize fills with zeros: 3 bytes held, position 5
  // and 2 bytes written give size 7.
  if (data_.size() < at + count) data_.resize(at + count);
  std::memcpy(data_.data() + at, bytes, count);
  position_ += count;
}

std::size_t TMemoryStream::Read(void* buffer, std::size_t count) {
  // Also keeps the subtraction below from wrapping when the position is past the end.
  if (position_ >= data_.size()) return 0;
  std::size_t n = std::min<std::size_t>(count, data_.size() - static_cast<std::size_t>(position_));
  std::memcpy(buffer, data_.data() + position_, n);
  position_ += n;
  return n;
}

void WriteWholeFile(const std::string& path, std::string_view bytes) {
  const std::string message = "Cannot create file \"" + path + "\"";
  if (path.empty() || path.find('\0') != std::string::npos) throw EFOpenError(message);
  std::FILE* file = OpenFile(path, "wb", L"wb");
  if (!file) throw EFOpenError(message);
  bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // fclose flushes buffered bytes, so a full disk may show only here.
  if (std::fclose(file) != 0) ok = false;
  if (!ok) throw EStreamError("Error writing file \"" + path + "\"");
}

}  // namespace smtpqel
