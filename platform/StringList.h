// An ordered list of text lines, the container that bodies, attachment lists,
// session logs, encoded parts and encoder output are made of.
//
// Lines are stored compactly: all text lives in a few large blocks and each line
// is a (block, offset, length) record, so appending a line never allocates on
// its own. Encoders append millions of lines; this keeps them fast and the
// memory close to the size of the text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/PrivateOutput.h"

namespace smtpqel {

class TStream;

class TStringList {
 public:
  TStringList() = default;
  TStringList(std::initializer_list<std::string_view> lines);
  TStringList(const TStringList& other);
  TStringList& operator=(const TStringList& other);
  TStringList(TStringList&&) noexcept = default;
  TStringList& operator=(TStringList&&) noexcept = default;

  // Number of lines.
  std::size_t Count() const noexcept { return lines_.size(); }
  bool Empty() const noexcept { return lines_.empty(); }
  // Line i (0-based); the view stays valid until the list is cleared or destroyed.
  std::string_view operator[](std::size_t i) const noexcept;
  // Appends one line (it may itself hold line breaks; they are kept as they are).
  void Add(std::string_view line);
  // Appends a line of length bytes and gives where its text goes, for a
  // writer that makes the line in place; the caller fills all of it before
  // the next call on the list. Null for an empty line.
  char* AddInPlace(std::size_t length);
  // Inserts one line before index (index == Count() appends).
  void Insert(std::size_t index, std::string_view line);
  // Appends every line of other.
  void AddStrings(const TStringList& other);
  // Removes every line.
  void Clear() noexcept;
  // Replaces every line by the lines of other.
  void Assign(const TStringList& other);
  // Replaces every line by the lines of text, cut at CR LF, lone CR and lone LF.
  // The text ends at its first zero byte; a final line break adds no empty line.
  void SetText(std::string_view text);
  // Every line followed by CR LF.
  std::string Text() const;
  // Total bytes of Text(): the lines plus two per line.
  std::uint64_t TextSize() const noexcept;
  // Reserves room for about bytes of text in lines lines, so that a producer
  // that knows its output size (an encoder) never grows the store twice.
  void Reserve(std::size_t bytes, std::size_t lines);
  // Writes Text() to a new file (an existing one is replaced). The lists
  // written to files are session logs, so the file is private
  // (PrivateOutput.h: mode 0600 natively, never through a symbolic link or
  // into another user's file). Raises EFOpenError with the reason when the
  // file cannot be created or is refused, EStreamError when a write fails.
  void SaveToFile(const std::string& path) const;
  // Writes the lines from index first on to the end of the file, creating it
  // when missing; raises like SaveToFile.
  void AppendToFile(const std::string& path, std::size_t first) const;

  bool operator==(const TStringList& other) const;

  class const_iterator {
   public:
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    const_iterator() = default;
    const_iterator(const TStringList* list, std::size_t i) : list_(list), i_(i) {}
    std::string_view operator*() const { return (*list_)[i_]; }
    const_iterator& operator++() { ++i_; return *this; }
    const_iterator operator++(int) { auto t = *this; ++i_; return t; }
    bool operator==(const const_iterator& o) const { return i_ == o.i_; }
   private:
    const TStringList* list_ = nullptr;
    std::size_t i_ = 0;
  };
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, lines_.size()}; }

 private:
  void WriteLinesToFile(const std::string& path, TOutputMode mode, std::size_t first) const;

  struct Line {
    std::uint32_t block;
    std::uint32_t length;
    std::size_t offset;
  };
  using BlockData = std::unique_ptr<char, void (*)(char*)>;
  struct Block {
    BlockData data;
    std::size_t size = 0;
    std::size_t capacity = 0;
  };
  static constexpr std::size_t kBlockSize = 1 << 20;

  char* Allocate(std::size_t length, Line& where);

  std::vector<Block> blocks_;
  std::vector<Line> lines_;
  std::uint64_t text_bytes_ = 0;
  std::size_t next_block_size_ = kBlockSize;
};

}  // namespace smtpqel
