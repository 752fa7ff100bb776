// Text routines that take address properties apart: the Name|address entry
// split, the word routines that cut recipient lists at delimiters, a
// replace-all, a search from a start position and a choice of two texts.
// Positions are 1-based; 0 means "none". Comparisons are by byte value. Lengths
// and positions are full size_t width: entries and lists of any length behave
// as the rules say.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace smtpqel {

// Membership for each of the 256 byte values.
using TDelimiters = std::bitset<256>;

// The set holding exactly the bytes of chars.
TDelimiters MakeDelimiters(std::string_view chars);
// {comma, semicolon}: what separates entries of a recipient list.
const TDelimiters& RecipientDelimiters();

// Without "|": Address is the whole entry and Name empty. Otherwise Name is the
// text before the first "|" and Address the text after it; nothing is trimmed.
void SplitAddress(std::string_view entry, std::string& address, std::string& name);
// Number of maximal runs of non-delimiter bytes.
std::size_t WordCount(std::string_view s, const TDelimiters& delimiters);
// Position of the first byte of word n; 0 when n is 0 or there are fewer words.
std::size_t WordPosition(std::size_t n, std::string_view s, const TDelimiters& delimiters);
// Word n; empty when WordPosition gives 0.
std::string ExtractWord(std::size_t n, std::string_view s, const TDelimiters& delimiters);
// Every occurrence of old replaced by replacement, left to right, without
// searching inserted text again; an empty old leaves s unchanged.
std::string ReplaceAll(std::string s, std::string_view old, std::string_view replacement);
// Position of the first sub in s at or after start (start <= 1: all of s); 0 if none or sub empty.
std::int64_t PosFrom(std::string_view sub, std::string_view s, std::int64_t start);
// whenTrue if condition holds, else whenFalse.
std::string IfThenStr(bool condition, std::string whenTrue, std::string whenFalse);

}  // namespace smtpqel
