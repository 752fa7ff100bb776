#include "platform/StringList.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

#include "platform/Exception.h"
#include "platform/PrivateOutput.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace smtpqel {

namespace {

constexpr std::size_t kHugePage = 2u << 20;

// Storage for one block. Large blocks (an encoder's whole output, reserved in
// one go) are aligned to huge pages and marked for them on Linux: the kernel
// then hands out 2 MiB at a time instead of faulting in every 4 KiB page, which
// was most of the time an encoder spent on a 100 MiB file.
void FreeBlock(char* data) { std::free(data); }

char* AllocateBlock(std::size_t capacity) {
#if defined(__linux__)
  if (capacity >= kHugePage) {
    // aligned_alloc wants a size that is a multiple of the alignment, so 3 MiB becomes 4 MiB; the
    // caller still records the capacity it asked for. If this fails, plain malloc is tried.
    std::size_t rounded = (capacity + kHugePage - 1) / kHugePage * kHugePage;
    if (void* p = std::aligned_alloc(kHugePage, rounded)) {
      madvise(p, rounded, MADV_HUGEPAGE);
      return static_cast<char*>(p);
    }
  }
#endif
  void* p = std::malloc(capacity);
  if (!p) throw std::bad_alloc();
  return static_cast<char*>(p);
}

}  // namespace

TStringList::TStringList(std::initializer_list<std::string_view> lines) {
  for (std::string_view line : lines) Add(line);
}

TStringList::TStringList(const TStringList& other) { AddStrings(other); }

TStringList& TStringList::operator=(const TStringList& other) {
  if (this != &other) Assign(other);
  return *this;
}

std::string_view TStringList::operator[](std::size_t i) const noexcept {
  const Line& line = lines_[i];
  // Empty lines own no storage, and a list of only empty lines may have no block at all, so
  // blocks_ is not touched here.
  if (line.length == 0) return {};
  return {blocks_[line.block].data.get() + line.offset, line.length};
}

char* TStringList::Allocate(std::size_t length, Line& where) {
  if (length > UINT32_MAX) throw std::length_error("line too long for a string list");
  where.length = static_cast<std::uint32_t>(length);
  if (length == 0) {
    where.block = 0;
    where.offset = 0;
    return nullptr;
  }
  // Only the last block is filled; room left in earlier ones stays unused. With 6 bytes free, a
  // 10-byte line opens a new block.
  if (blocks_.empty() || blocks_.back().capacity - blocks_.back().size < length) {
    // A line never spans two blocks; a line larger than a block gets one of its own.
    std::size_t capacity = length > next_block_size_ ? length : next_block_size_;
    next_block_size_ = kBlockSize;
    blocks_.push_back(Block{BlockData(AllocateBlock(capacity), &FreeBlock), 0, capacity});
  }
  Block& block = blocks_.back();
  where.block = static_cast<std::uint32_t>(blocks_.size() - 1);
  where.offset = block.size;
  block.size += length;
  return block.data.get() + where.offset;
}

void TStringList::Add(std::string_view line) {
  Line record{};
  if (char* to = Allocate(line.size(), record)) std::memcpy(to, line.data(), line.size());
  lines_.push_back(record);
  text_bytes_ += line.size() + 2;
}

char* TStringList::AddInPlace(std::size_t length) {
  Line record{};
  char* to = Allocate(length, record);
  lines_.push_back(record);
  text_bytes_ += length + 2;
  return to;
}

void TStringList::Insert(std::size_t index, std::string_view line) {
  if (index > lines_.size()) throw std::out_of_range("string list index out of bounds");
  Line record{};
  if (char* to = Allocate(line.size(), record)) std::memcpy(to, line.data(), line.size());
  // Only the record goes in at index; the text sits at the end of the last block, so no text
  // moves.
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(index), record);
  text_bytes_ += line.size() + 2;
}

void TStringList::AddStrings(const TStringList& other) {
  // Appending a list to itself goes through a copy, so the loop below reads from a list it does
  // not grow.
  if (&other == this) {
    TStringList copy(other);
    AddStrings(copy);
    return;
  }
  lines_.reserve(lines_.size() + other.Count());
  for (std::string_view line : other) Add(line);
}

void TStringList::Clear() noexcept {
  blocks_.clear();
  lines_.clear();
  text_bytes_ = 0;
  next_block_size_ = kBlockSize;
}

void TStringList::Assign(const TStringList& other) {
  if (&other == this) return;
  Clear();
  AddStrings(other);
}

void TStringList::SetText(std::string_view text) {
  // Clear frees the blocks before text is read, so text must not be a view into this list.
  Clear();
  std::size_t end = text.find('\0');
  if (end != std::string_view::npos) text = text.substr(0, end);
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t brk = text.find_first_of("\r\n", start);
    if (brk == std::string_view::npos) {
      Add(text.substr(start));
      break;
    }
    Add(text.substr(start, brk - start));
    start = brk + 1;
    // CR LF counts as one break: "a\r\nb\rc\n" is first cut at 1, resumes at 3, and yields a, b
    // and c.
    if (text[brk] == '\r' && start < text.size() && text[start] == '\n') ++start;
  }
}

std::string TStringList::Text() const {
  std::string out;
  out.reserve(static_cast<std::size_t>(text_bytes_));
  for (std::string_view line : *this) {
    out.append(line);
    out.append("\r\n");
  }
  return out;
}

std::uint64_t TStringList::TextSize() const noexcept { return text_bytes_; }

void TStringList::Reserve(std::size_t bytes, std::size_t lines) {
  lines_.reserve(lines_.size() + lines);
  // Only notes the size: Allocate uses it for the next block it makes, then returns to kBlockSize.
  // Clear drops the note, so Reserve has to come after it.
  if (bytes > kBlockSize && (blocks_.empty() || blocks_.back().capacity - blocks_.back().size < bytes))
    next_block_size_ = bytes;
}

void TStringList::SaveToFile(const std::string& path) const { WriteLinesToFile(path, TOutputMode::Replace, 0); }

void TStringList::AppendToFile(const std::string& path, std::size_t first) const {
  WriteLinesToFile(path, TOutputMode::Append, first);
}

void TStringList::WriteLinesToFile(const std::string& path, TOutputMode mode, std::size_t first) const {
  std::string why;
  std::FILE* file = OpenPrivateOutput(path, mode, why);
  if (!file) throw EFOpenError("Cannot create file \"" + path + "\": " + why);
  bool ok = true;
  for (std::size_t i = first; i < Count(); ++i) {
    const std::string_view line = (*this)[i];
    // An empty line has no data pointer, and fwrite must not be given null.
    bool written = line.empty() || std::fwrite(line.data(), 1, line.size(), file) == line.size();
    if (!written || std::fwrite("\r\n", 1, 2, file) != 2) {
      ok = false;
      break;
    }
  }
  if (std::fclose(file) != 0) ok = false;
  if (!ok) throw EStreamError("Error writing file \"" + path + "\"");
}

// Compares text, not storage, so lists with different block layouts can be equal.
bool TStringList::operator==(const TStringList& other) const {
  if (Count() != other.Count()) return false;
  for (std::size_t i = 0; i < Count(); ++i)
    if ((*this)[i] != other[i]) return false;
  return true;
}

}  // namespace smtpqel
