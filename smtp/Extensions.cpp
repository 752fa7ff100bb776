/*
 * Turns the lines of an EHLO reply into a map from keyword to parameters and answers questions
 * from it. Parse upper-cases the keys and lookups upper-case the keyword they are given, so both
 * sides must keep doing so to match. AUTH parameters are upper-cased too, which OffersLogin relies
 * on; other parameters keep the server's spelling.
 */
#include "smtp/Extensions.h"

#include <algorithm>
#include <charconv>

namespace smtpqel {

namespace {

std::string Upper(std::string_view text) {
  std::string result(text);
  for (char& c : result) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return result;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::vector<std::string> SplitWords(std::string_view text) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsBlank(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !IsBlank(text[i])) ++i;
    if (i > start) words.emplace_back(text.substr(start, i - start));
  }
  return words;
}

}  // namespace

void TExtensions::Parse(const std::vector<std::string>& replyLines) {
  keywords_.clear();
  for (std::size_t i = 1; i < replyLines.size(); ++i) {
    const std::string_view line = replyLines[i];
    // "250-KEYWORD params" or "250 KEYWORD params": the code and its separator.
    if (line.size() <= 4) continue;
    std::vector<std::string> words = SplitWords(line.substr(4));
    if (words.empty()) continue;
    std::string keyword = Upper(words.front());
    words.erase(words.begin());
    // "AUTH=LOGIN PLAIN": the form from before AUTH was standardised.
    if (keyword.rfind("AUTH=", 0) == 0) {
      // For "AUTH=LOGIN PLAIN" the first word is "AUTH=LOGIN", so LOGIN is put back in front of
      // PLAIN; a bare "AUTH=" puts back an empty word, which the loop below drops.
      words.insert(words.begin(), keyword.substr(5));
      keyword = "AUTH";
    }
    // Creates the entry even without parameters, so Has sees the keyword; a repeated keyword adds
    // to the same list.
    std::vector<std::string>& parameters = keywords_[keyword];
    for (std::string& word : words) {
      if (keyword == "AUTH") {
        word = Upper(word);
        if (word.empty() || std::find(parameters.begin(), parameters.end(), word) != parameters.end()) continue;
      }
      parameters.push_back(std::move(word));
    }
  }
}

bool TExtensions::Has(std::string_view keyword) const { return keywords_.count(Upper(keyword)) != 0; }

const std::vector<std::string>& TExtensions::Parameters(std::string_view keyword) const {
  // Static, because the function returns a reference and needs an object that outlives the call.
  static const std::vector<std::string> kNone;
  const auto found = keywords_.find(Upper(keyword));
  return found == keywords_.end() ? kNone : found->second;
}

bool TExtensions::OffersLogin(std::string_view mechanism) const {
  const std::vector<std::string>& offered = Parameters("AUTH");
  return std::find(offered.begin(), offered.end(), Upper(mechanism)) != offered.end();
}

std::vector<std::string> TExtensions::LoginMechanisms() const { return Parameters("AUTH"); }

std::uint64_t TExtensions::SizeLimit() const {
  const std::vector<std::string>& parameters = Parameters("SIZE");
  if (parameters.empty()) return 0;
  std::uint64_t limit = 0;
  const std::string& text = parameters.front();
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), limit);
  // "10240000" gives that number, but "10M" stops before the end and a value beyond 64 bits sets
  // error, so both give 0.
  if (error != std::errc() || end != text.data() + text.size()) return 0;
  return limit;
}

}  // namespace smtpqel
