// A byte source over text that gives it in pieces of at most a given size,
// as a pipe or a slow file would, and can count what it gave.
#pragma once

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "message/LineReader.h"

namespace smtpqel::testing_support {

inline TByteReader PieceReader(std::string text, std::size_t piece, std::shared_ptr<std::size_t> given = nullptr) {
  auto held = std::make_shared<std::string>(std::move(text));
  return [held, piece, given, offset = std::size_t{0}](char* buffer, std::size_t size) mutable {
    const std::size_t count = std::min({size, piece, held->size() - offset});
    std::memcpy(buffer, held->data() + offset, count);
    offset += count;
    if (given) *given += count;
    return count;
  };
}

}  // namespace smtpqel::testing_support
