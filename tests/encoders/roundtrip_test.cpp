// Round trips through decoders we did not write: Python's base64 and quopri
// (with binascii.a2b_uu as a strict second opinion on uuencode), and
// sharutils' uudecode on blocks framed as the SMTP component frames them
// ("begin 600 name", the lines, "`", "end"). The encoders read real files
// through TFileStream and the lines are saved as the message carries them,
// each ended by CR LF. Native builds only: it runs programs of this machine.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "EncoderOracles.h"
#include "encoders/Base64.h"
#include "encoders/QuotedPrintable.h"
#include "encoders/UUCode.h"
#include "platform/Stream.h"
#include "platform/StringList.h"

namespace {

namespace fs = std::filesystem;
using smtpqel::TFileStream;
using smtpqel::TStringList;

// Sizes around every line and chunk boundary, and a few large ones (769,500 is a multiple of
// both 57 and 45; 1 MiB + 7 and 3 MiB are neither).
const std::vector<std::size_t> kSizes = {0, 1, 2, 3, 44, 45, 46, 56, 57, 58, 114, 100003, 769500, (1u << 20) + 7, 3u << 20};

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A fresh folder per test: ctest runs the tests of this file in parallel.
fs::path Folder(const std::string& name) {
  fs::path folder = fs::path(SMTPQEL_ROUNDTRIP_DIR) / name;
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

// Runs a command; on failure the test shows its output.
void RunCommand(const std::string& command, const fs::path& log) {
  int status = std::system((command + " >'" + log.string() + "' 2>&1").c_str());
  EXPECT_EQ(status, 0) << command << "\n" << ReadAll(log);
}

// The lines, each followed by CR LF, as the message carries them. (Not
// TStringList::SaveToFile: it hands fwrite a null pointer for an empty line,
// which the sanitizers reject.)
void SaveLines(const TStringList& lines, const fs::path& path) { WriteAll(path, lines.Text()); }

std::string Name(std::size_t size) {
  char name[32];
  std::snprintf(name, sizeof name, "size-%08zu", size);
  return name;
}

template <class Encoder>
TStringList EncodeFile(const fs::path& path) {
  TFileStream source(path.string());
  TStringList dest;
  Encoder encoder(source, dest);
  encoder.Encode();
  return dest;
}

void RunDecodeCheck(const std::string& mode, const fs::path& folder) {
  RunCommand("/usr/bin/python3 '" SMTPQEL_DECODE_CHECK "' " + mode + " '" + folder.string() + "'", folder / "check.log");
}

TEST(RoundTrip, Base64ThroughPython) {
  fs::path folder = Folder("base64");
  for (std::size_t size : kSizes) {
    std::string data = oracle::RandomBytes(size, static_cast<std::uint32_t>(size) + 1);
    fs::path in = folder / (Name(size) + ".expect");
    WriteAll(in, data);
    TStringList lines = EncodeFile<smtpqel::TBase64>(in);
    ASSERT_EQ(lines.Count(), size / 57 + 1);
    SaveLines(lines, folder / (Name(size) + ".enc"));
  }
  RunDecodeCheck("base64", folder);
}

// What a decoder gives back for a quoted-printable text: each paragraph
// followed by CR LF, the paragraphs cut as the encoder does (CR LF one break, a
// lone CR or LF one break) and the source's last byte always data.
std::string DecodedText(std::string_view text) {
  std::string out;
  std::string paragraph;
  std::size_t i = 0;
  do {
    paragraph.clear();
    while (i < text.size()) {
      char c = text[i++];
      if (i == text.size()) {
        paragraph += c;
        break;
      }
      if (c == '\r') {
        if (text[i] == '\n') ++i;
        break;
      }
      if (c == '\n') break;
      paragraph += c;
    }
    out += paragraph + "\r\n";
  } while (i < text.size());
  return out;
}

TEST(RoundTrip, QuotedPrintableThroughPython) {
  fs::path folder = Folder("qp");
  std::vector<std::string> texts;
  for (std::size_t size : kSizes) texts.push_back(oracle::RandomQPText(size, static_cast<std::uint32_t>(size) + 3));
  texts.push_back("Line one\r\nLine two with = and \xe9\r\n\r\nLast line, no break");
  texts.push_back(oracle::RandomBytes(200000, 99));  // binary: every byte value, paragraphs of any length
  for (std::size_t n = 0; n < texts.size(); ++n) {
    fs::path in = folder / ("text-" + std::to_string(100 + n) + ".in");
    WriteAll(in, texts[n]);
    WriteAll(fs::path(in).replace_extension(".expect"), DecodedText(texts[n]));
    TStringList lines = EncodeFile<smtpqel::TQuotedPrintable>(in);
    for (std::string_view line : lines) ASSERT_LE(line.size(), smtpqel::TQuotedPrintable::kMaxLineLength);
    SaveLines(lines, fs::path(in).replace_extension(".enc"));
  }
  RunDecodeCheck("qp", folder);
}

TEST(RoundTrip, UUEncodeThroughUUDecodeAndPython) {
  fs::path folder = Folder("uu");
  for (std::size_t size : kSizes) {
    std::string data = oracle::RandomBytes(size, static_cast<std::uint32_t>(size) + 5);
    std::string name = Name(size);
    fs::path in = folder / (name + ".expect");
    WriteAll(in, data);
    TStringList lines = EncodeFile<smtpqel::TUUCode>(in);
    ASSERT_EQ(lines.Count(), (size + 44) / 45);
    SaveLines(lines, folder / (name + ".enc"));

    // The block as the SMTP component sends it, CR LF and all.
    TStringList block;
    block.Add("begin 600 " + name + ".out");
    block.AddStrings(lines);
    block.Add(std::string(1, smtpqel::TUUCode::Alphabet[0]));
    block.Add("end");
    fs::path uue = folder / (name + ".uue");
    SaveLines(block, uue);
    fs::path out = folder / (name + ".out");
    RunCommand("cd '" + folder.string() + "' && uudecode -o '" + out.string() + "' '" + uue.string() + "'", folder / (name + ".log"));
    EXPECT_EQ(ReadAll(out), data) << "uudecode of " << size << " bytes";
  }
  RunDecodeCheck("uu", folder);
}

}  // namespace
