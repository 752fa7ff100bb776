// Byte streams: a readable sequence with a position and a size, read in chunks.
// TFileStream reads attachment files; TMemoryStream holds the body while it is
// converted.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace smtpqel {

class TStream {
 public:
  virtual ~TStream() = default;
  // Reads up to count bytes at the position into buffer and advances; returns
  // the number read (0 at the end). Raises EStreamError when reading fails.
  virtual std::size_t Read(void* buffer, std::size_t count) = 0;
  virtual std::uint64_t Position() const = 0;
  virtual void SetPosition(std::uint64_t position) = 0;
  virtual std::uint64_t Size() const = 0;
};

// A file opened for reading. The constructor raises EFOpenError (the message
// names the file) when the path cannot be opened as a regular file.
class TFileStream final : public TStream {
 public:
  explicit TFileStream(const std::string& path);
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  std::size_t Read(void* buffer, std::size_t count) override;
  std::uint64_t Position() const override { return position_; }
  void SetPosition(std::uint64_t position) override;
  std::uint64_t Size() const override { return size_; }

 private:
  std::FILE* file_ = nullptr;
  std::string path_;
  std::uint64_t position_ = 0;
  std::uint64_t size_ = 0;
};

// A growable block of memory that can be written and read back.
class TMemoryStream final : public TStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::string_view bytes) : data_(bytes.begin(), bytes.end()) {}

  // Writes bytes at the position (growing the stream) and advances.
  void Write(const void* bytes, std::size_t count);
  void Write(std::string_view bytes) { Write(bytes.data(), bytes.size()); }
  std::size_t Read(void* buffer, std::size_t count) override;
  std::uint64_t Position() const override { return position_; }
  void SetPosition(std::uint64_t position) override { position_ = position; }
  std::uint64_t Size() const override { return data_.size(); }

 private:
  std::vector<char> data_;
  std::uint64_t position_ = 0;
};

// A file written piece by piece that takes the place of path only when it is
// whole: the pieces go to a temporary file beside it (natively with the mode
// of the file it replaces), and Commit renames that over path. Until then,
// and when anything fails, the file at path is as it was; the destructor
// removes an uncommitted temporary file. Raises EFOpenError (the message
// names path) when the temporary file cannot be created or cannot take the
// place of path, EStreamError when a write fails.
class TFileReplacement {
 public:
  explicit TFileReplacement(const std::string& path);
  ~TFileReplacement();
  TFileReplacement(const TFileReplacement&) = delete;
  TFileReplacement& operator=(const TFileReplacement&) = delete;

  void Write(std::string_view bytes);
  void Commit();

 private:
  void Discard() noexcept;

  std::string path_;
  std::string temporary_;
  std::FILE* file_ = nullptr;
};

// Writes bytes as the whole content of the file at path (UTF-8, opened by its
// Unicode name on Windows), replacing any file there; raises EFOpenError when
// it cannot be created and EStreamError when a write fails.
void WriteWholeFile(const std::string& path, std::string_view bytes);

}  // namespace smtpqel
