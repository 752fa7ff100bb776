/*
 * Turns HTML into plain text in one forward pass, without building a tree. PlainTextOfHtml cuts
 * its input into comments, tags, character references and runs of text, and passes what matters to
 * a TTextBuilder, which settles blanks and line ends. The loop itself remembers the hidden element
 * being skipped, the depth of pre elements and the open link. The builder holds a blank back until
 * a character follows it, and ends lines in a bare LF until Finish, the last call, writes CR LF.
 */
#include "message/HtmlText.h"

#include <array>
#include <cctype>
#include <cstdint>
#include <utility>

#include "encoders/Utf8.h"

namespace smtpqel {

namespace {

// Longest character reference looked at, "&" and ";" included ("&#x10FFFF;").
constexpr std::size_t kLongestReference = 12;
constexpr std::uint32_t kLastLatin1 = 0xFF;

// Names match exactly, case included: "&AMP;" is not found and stays as written. The blank given
// for nbsp sends it down its own path in TTextBuilder::Reference.
constexpr std::array<std::pair<std::string_view, std::uint32_t>, 24> kNamedReferences{{
    {"amp", '&'},      {"lt", '<'},        {"gt", '>'},       {"quot", '"'},     {"apos", '\''},
    {"nbsp", ' '},     {"copy", 0xA9},     {"reg", 0xAE},     {"trade", 0x2122}, {"hellip", 0x2026},
    {"mdash", 0x2014}, {"ndash", 0x2013},  {"lsquo", 0x2018}, {"rsquo", 0x2019}, {"ldquo", 0x201C},
    {"rdquo", 0x201D}, {"euro", 0x20AC},   {"laquo", 0xAB},   {"raquo", 0xBB},   {"middot", 0xB7},
    {"bull", 0x2022},  {"deg", 0xB0},      {"eacute", 0xE9},  {"auml", 0xE4},
}};

// Elements that end the line they stand on; the first group also sets their
// content apart by a blank line.
constexpr std::array<std::string_view, 9> kParagraphElements{"p", "h1", "h2", "h3", "h4", "h5", "h6", "blockquote",
                                                             "pre"};
constexpr std::array<std::string_view, 19> kLineElements{
    "div", "li", "ul", "ol", "table", "tr", "hr", "section", "article", "header", "footer",
    "dl",  "dt", "dd", "address", "form", "nav", "main", "tbody"};
// Elements whose content is not text a reader sees.
constexpr std::array<std::string_view, 4> kHiddenElements{"script", "style", "head", "title"};

template <std::size_t N>
bool IsOneOf(std::string_view name, const std::array<std::string_view, N>& names) {
  for (std::string_view candidate : names) {
    if (candidate == name) return true;
  }
  return false;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// The code point of a reference's inside ("amp", "#233", "#xE9"), or 0.
std::uint32_t ReferenceCodePoint(std::string_view inside) {
  if (inside.size() > 1 && inside[0] == '#') {
    const bool hex = inside[1] == 'x' || inside[1] == 'X';
    std::uint32_t value = 0;
    const std::string_view digits = inside.substr(hex ? 2 : 1);
    if (digits.empty()) return 0;
    for (char c : digits) {
      unsigned digit;
      if (c >= '0' && c <= '9') {
        digit = static_cast<unsigned>(c - '0');
      } else if (hex && LowerAscii(c) >= 'a' && LowerAscii(c) <= 'f') {
        digit = static_cast<unsigned>(LowerAscii(c) - 'a' + 10);
      } else {
        return 0;
      }
      // For "#xE9" value goes 14, then 14 * 16 + 9 = 233. Testing the limit after each digit keeps
      // a long run of digits from wrapping round to a valid number.
      value = value * (hex ? 16 : 10) + digit;
      if (value > kLastCodePoint) return 0;
    }
    // Surrogates name no character.
    return IsSurrogate(value) ? 0 : value;
  }
  for (const auto& [name, cp] : kNamedReferences) {
    if (name == inside) return cp;
  }
  return 0;
}

class TTextBuilder {
 public:
  explicit TTextBuilder(bool utf8) : utf8_(utf8) {}

  // Collapsing turns "a", blank, line break, "b" into "a b". With keepBlanks each LF ends a line,
  // the CR of a CR LF is dropped so that the pair counts once, and a tab becomes one blank.
  void Text(std::string_view text, bool keepBlanks) {
    for (char c : text) {
      if (keepBlanks) {
        if (c == '\n') {
          BreakLine();
        } else if (c != '\r') {
          out_ += c == '\t' ? ' ' : c;
        }
      } else if (IsBlank(c)) {
        pendingBlank_ = true;
      } else {
        Char(c);
      }
    }
  }

  // A decoded character reference, or its text when it cannot be written.
  void Reference(std::uint32_t cp, std::string_view written) {
    if (cp == ' ') {
      // A no-break space does not collapse with the blanks around it.
      FlushBlank();
      // Goes past the pending flag, so two such references in a row give two blanks; at the end of
      // a line TrimLineEnd still removes them.
      out_ += ' ';
      return;
    }
    std::string bytes;
    // Without utf8_, "&eacute;" becomes the single byte 0xE9, while "&euro;" (0x20AC) goes out as
    // its six written characters.
    if (utf8_) {
      AppendUtf8(bytes, cp);
    } else if (cp <= kLastLatin1) {
      bytes += static_cast<char>(cp);
    } else {
      bytes = written;
    }
    for (char c : bytes) Char(c);
  }

  // Adds a line end even to an empty line, so a second br in a row leaves a blank line.
  void BreakLine() {
    TrimLineEnd();
    out_ += '\n';
    pendingBlank_ = false;
  }

  // Adds a line end only when the current line holds something, so block tags that follow each
  // other share one.
  void EndLine() {
    TrimLineEnd();
    if (!out_.empty() && out_.back() != '\n') out_ += '\n';
    pendingBlank_ = false;
  }

  // The end tag of one paragraph and the start tag of the next both come here; the test for two
  // line ends keeps them to one blank line. Paragraphs "a" and "b" give "a\n\nb\n\n", whose tail
  // Finish cuts.
  void Paragraph() {
    EndLine();
    if (!out_.empty() && !out_.ends_with("\n\n")) out_ += '\n';
  }

  void Blank() { pendingBlank_ = true; }
  std::size_t Size() const { return out_.size(); }
  std::string_view Since(std::size_t position) const { return std::string_view(out_).substr(position); }
  void Append(std::string_view text) {
    for (char c : text) Char(c);
  }

  std::string Finish() {
    TrimLineEnd();
    std::size_t first = out_.find_first_not_of('\n');
    if (first == std::string::npos) return {};
    std::size_t last = out_.find_last_not_of('\n');
    std::string text;
    for (std::size_t i = first; i <= last; ++i) {
      if (out_[i] == '\n') {
        text += "\r\n";
      } else {
        text += out_[i];
      }
    }
    return text;
  }

 private:
  void Char(char c) {
    FlushBlank();
    out_ += c;
  }
  // Drops the pending blank at the start of the output, at the start of a line and after a written
  // blank, so collapsed indentation does not reach the text.
  void FlushBlank() {
    if (pendingBlank_ && !out_.empty() && out_.back() != '\n' && out_.back() != ' ') out_ += ' ';
    pendingBlank_ = false;
  }
  void TrimLineEnd() {
    while (!out_.empty() && out_.back() == ' ') out_.pop_back();
  }

  bool utf8_;
  bool pendingBlank_ = false;
  std::string out_;
};

struct TTag {
  std::string name;  // lower case, without "/"
  bool closing = false;
  std::string href;  // of an <a>, as written
  std::string alt;   // of an <img>
};

// The value of attribute in the text of a tag (after its name), or "".
std::string AttributeValue(std::string_view tag, std::string_view attribute) {
  // Goes attribute by attribute instead of searching for the name, so "data-href" or an "href="
  // inside another value is not mistaken for it. The first match wins; attribute must be lower
  // case, as names are lowered before the comparison.
  std::size_t i = 0;
  while (i < tag.size()) {
    while (i < tag.size() && (IsBlank(tag[i]) || tag[i] == '/')) ++i;
    const std::size_t nameStart = i;
    while (i < tag.size() && !IsBlank(tag[i]) && tag[i] != '=' && tag[i] != '/') ++i;
    std::string name;
    for (char c : tag.substr(nameStart, i - nameStart)) name += LowerAscii(c);
    while (i < tag.size() && IsBlank(tag[i])) ++i;
    std::string value;
    if (i < tag.size() && tag[i] == '=') {
      ++i;
      while (i < tag.size() && IsBlank(tag[i])) ++i;
      if (i < tag.size() && (tag[i] == '"' || tag[i] == '\'')) {
        const char quote = tag[i++];
        const std::size_t end = tag.find(quote, i);
        value = tag.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i);
        i = end == std::string_view::npos ? tag.size() : end + 1;
      } else {
        // An unquoted value ends at a blank alone, so the slashes of a path stay in it.
        const std::size_t start = i;
        while (i < tag.size() && !IsBlank(tag[i])) ++i;
        value = tag.substr(start, i - start);
      }
    }
    if (name == attribute) return value;
    if (i == nameStart) ++i;
  }
  return {};
}

// The text with its character references decoded (an attribute value).
std::string DecodeReferences(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::size_t semicolon = text[i] == '&' ? text.find(';', i) : std::string_view::npos;
    // The limit keeps a lone "&" from pairing with a ";" far along the text. What does not decode
    // is copied as it stands, starting with the "&" itself.
    if (semicolon != std::string_view::npos && semicolon - i < kLongestReference) {
      const std::uint32_t cp = ReferenceCodePoint(text.substr(i + 1, semicolon - i - 1));
      if (cp != 0) {
        AppendUtf8(out, cp);
        i = semicolon;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

}  // namespace

std::string PlainTextOfHtml(std::string_view html, bool utf8) {
  TTextBuilder text(utf8);
  std::string hiddenIn;  // the element whose content is being skipped
  int preDepth = 0;
  std::size_t linkStart = 0;
  std::string linkHref;
  bool inLink = false;
  std::size_t i = 0;
  while (i < html.size()) {
    const char c = html[i];
    // Tested ahead of the tag rule, which also takes "<!": a comment may hold ">" and would end
    // too early there. An unclosed comment swallows the rest.
    if (c == '<' && html.substr(i, 4) == "<!--") {
      const std::size_t end = html.find("-->", i + 4);
      i = end == std::string_view::npos ? html.size() : end + 3;
      continue;
    }
    // A "<" before anything else, as in "a < b", starts no tag and is written as text by the last
    // lines of the loop.
    if (c == '<' && i + 1 < html.size() && (std::isalpha(static_cast<unsigned char>(html[i + 1])) || html[i + 1] == '/' ||
                                            html[i + 1] == '!' || html[i + 1] == '?')) {
      // The tag runs to the first ">" outside a quoted attribute value.
      std::size_t end = i + 1;
      char quote = 0;
      while (end < html.size() && (quote != 0 || html[end] != '>')) {
        if (quote == 0 && (html[end] == '"' || html[end] == '\'')) {
          quote = html[end];
        } else if (quote != 0 && html[end] == quote) {
          quote = 0;
        }
        ++end;
      }
      const std::string_view inside = html.substr(i + 1, end - i - 1);
      i = end < html.size() ? end + 1 : html.size();
      TTag tag;
      std::size_t n = 0;
      if (n < inside.size() && inside[n] == '/') {
        tag.closing = true;
        ++n;
      }
      while (n < inside.size() && !IsBlank(inside[n]) && inside[n] != '/' && inside[n] != '>') tag.name += LowerAscii(inside[n++]);
      const std::string_view attributes = inside.substr(n);
      // Other tags inside a hidden element are dropped too: a title within head does not change
      // hiddenIn, and the skip goes on until head ends.
      if (!hiddenIn.empty()) {
        if (tag.closing && tag.name == hiddenIn) hiddenIn.clear();
        continue;
      }
      if (!tag.closing && IsOneOf(tag.name, kHiddenElements)) {
        hiddenIn = tag.name;
        continue;
      }
      if (tag.name == "br") {
        text.BreakLine();
      } else if (IsOneOf(tag.name, kParagraphElements)) {
        text.Paragraph();
        // Counted so that nested pre elements keep blanks until the outermost ends; a stray end
        // tag leaves the depth at 0.
        if (tag.name == "pre") preDepth += tag.closing ? (preDepth > 0 ? -1 : 0) : 1;
      } else if (IsOneOf(tag.name, kLineElements)) {
        text.EndLine();
      } else if (tag.name == "td" || tag.name == "th") {
        // Cells are parted by a pending blank: "a" and "b" in one row give "a b", with none before
        // the first.
        text.Blank();
      } else if (tag.name == "img" && !tag.closing) {
        text.Append(DecodeReferences(AttributeValue(attributes, "alt")));
      } else if (tag.name == "a") {
        if (!tag.closing) {
          inLink = true;
          linkHref = DecodeReferences(AttributeValue(attributes, "href"));
          linkStart = text.Size();
        } else if (inLink) {
          inLink = false;
          const std::string_view shown = text.Since(linkStart);
          const bool sameAsShown = shown == linkHref || "mailto:" + std::string(shown) == linkHref;
          if (!linkHref.empty() && linkHref.front() != '#' && !sameAsShown) {
            if (shown.empty()) {
              text.Append(linkHref);
            } else {
              text.Blank();
              text.Append("(" + linkHref + ")");
            }
          }
        }
      }
      continue;
    }
    if (!hiddenIn.empty()) {
      ++i;
      continue;
    }
    if (c == '&') {
      const std::size_t semicolon = html.find(';', i);
      if (semicolon != std::string_view::npos && semicolon - i < kLongestReference) {
        const std::uint32_t cp = ReferenceCodePoint(html.substr(i + 1, semicolon - i - 1));
        if (cp != 0) {
          text.Reference(cp, html.substr(i, semicolon - i + 1));
          i = semicolon + 1;
          continue;
        }
      }
    }
    // Starting at i + 1 takes the character at i along, even a "<" or "&" that began nothing, so i
    // moves on in each pass.
    const std::size_t next = html.find_first_of("<&", i + 1);
    const std::size_t end = next == std::string_view::npos ? html.size() : next;
    text.Text(html.substr(i, end - i), preDepth > 0);
    i = end;
  }
  return text.Finish();
}

}  // namespace smtpqel
