#include "platform/Stream.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "platform/Exception.h"

namespace smtpqel {

namespace {

// Paths are UTF-8 (the automation object converts the script's Unicode
// names), so on Windows a file named in any script is found; a path that is
// not valid UTF-8 is taken in the ANSI code page as before.
#ifdef _WIN32
// The Unicode form of a UTF-8 path; false when it is not valid UTF-8.
bool WidePath(const std::string& path, std::wstring& name) {
  if (path.size() >= static_cast<std::size_t>(INT_MAX)) return false;
  const int size = static_cast<int>(path.size());
  const int wide = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), size, nullptr, 0);
  if (wide <= 0) return false;
  name.assign(static_cast<std::size_t>(wide), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), size, name.data(), wide);
  return true;
}
#endif

std::FILE* OpenFile(const std::string& path, const char* mode, const wchar_t* wideMode) {
#ifdef _WIN32
  std::wstring name;
  if (WidePath(path, name)) return _wfopen(name.c_str(), wideMode);
#else
  (void)wideMode;
#endif
  return std::fopen(path.c_str(), mode);
}

std::FILE* OpenForReading(const std::string& path) { return OpenFile(path, "rb", L"rb"); }

// Puts from in the place of to, replacing a file there.
bool RenameOver(const std::string& from, const std::string& to) {
#ifdef _WIN32
  std::wstring wideFrom, wideTo;
  if (WidePath(from, wideFrom) && WidePath(to, wideTo))
    return MoveFileExW(wideFrom.c_str(), wideTo.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
  return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
#else
  return std::rename(from.c_str(), to.c_str()) == 0;
#endif
}

void RemoveFile(const std::string& path) {
#ifdef _WIN32
  std::wstring name;
  if (WidePath(path, name)) {
    _wremove(name.c_str());
    return;
  }
#endif
  std::remove(path.c_str());
}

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

TFileReplacement::TFileReplacement(const std::string& path) : path_(path) {
  const std::string message = "Cannot create file \"" + path + "\"";
  if (path.empty() || path.find('\0') != std::string::npos) throw EFOpenError(message);
  static std::atomic<unsigned> counter{0};
#ifdef _WIN32
  const unsigned long process = GetCurrentProcessId();
#else
  const unsigned long process = static_cast<unsigned long>(getpid());
#endif
  temporary_ = path + "." + std::to_string(process) + "-" + std::to_string(counter++) + ".part";
  file_ = OpenFile(temporary_, "wb", L"wb");
  if (!file_) throw EFOpenError(message);
#ifndef _WIN32
  // A saved file that is replaced keeps who may read it.
  struct stat existing;
  if (stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode))
    (void)fchmod(fileno(file_), existing.st_mode & 07777);
#endif
}

TFileReplacement::~TFileReplacement() { Discard(); }

void TFileReplacement::Discard() noexcept {
  if (!file_) return;
  std::fclose(file_);
  file_ = nullptr;
  RemoveFile(temporary_);
}

void TFileReplacement::Write(std::string_view bytes) {
  if (!file_) throw EStreamError("Error writing file \"" + path_ + "\"");
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
    Discard();
    throw EStreamError("Error writing file \"" + path_ + "\"");
  }
}

void TFileReplacement::Commit() {
  if (!file_) throw EStreamError("Error writing file \"" + path_ + "\"");
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  if (!closed) {
    RemoveFile(temporary_);
    throw EStreamError("Error writing file \"" + path_ + "\"");
  }
  // The rename is where the file at path is made: a path that cannot be a
  // file (a folder's name) fails here, as opening it would have.
  if (!RenameOver(temporary_, path_)) {
    RemoveFile(temporary_);
    throw EFOpenError("Cannot create file \"" + path_ + "\"");
  }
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
