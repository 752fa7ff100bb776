/*
 * Checks file streams, memory streams and the saving of a string list, the file cases against real
 * files in the temp folder. The list's SaveToFile makes the input that TFileStream reads back, so
 * a fault in either one can fail the tests that use both. Each test that creates a file removes it
 * at its end.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/Exception.h"
#include "platform/Stream.h"
#include "platform/StringList.h"

namespace smtpqel {
namespace {

std::string TempPath(const std::string& name) {
  return (std::filesystem::temp_directory_path() / ("smtpqel_stream_" + name)).string();
}

TEST(FileStream, ReadsAFileInChunksWithSizeAndPosition) {
  std::string path = TempPath("read.bin");
  TStringList lines{"hello", "world"};
  lines.SaveToFile(path);
  TFileStream stream(path);
  // Each line is saved with a CR LF, the last one too: 5 + 2 + 5 + 2 = 14 bytes.
  EXPECT_EQ(stream.Size(), 14u);
  char buf[8];
  EXPECT_EQ(stream.Read(buf, 8), 8u);
  EXPECT_EQ(std::string(buf, 8), "hello\r\nw");
  EXPECT_EQ(stream.Position(), 8u);
  // Only 14 - 8 = 6 bytes remain, so the read comes up short; the next one returns 0 at the end
  // and does not throw.
  EXPECT_EQ(stream.Read(buf, 8), 6u);
  EXPECT_EQ(stream.Read(buf, 8), 0u);
  stream.SetPosition(1);
  EXPECT_EQ(stream.Read(buf, 4), 4u);
  EXPECT_EQ(std::string(buf, 4), "ello");
  std::remove(path.c_str());
}

TEST(FileStream, RefusesMissingFilesFoldersAndEmptyPaths) {
  const std::string bad[] = {TempPath("does-not-exist"), std::filesystem::temp_directory_path().string(), ""};
  for (const std::string& path : bad) {
    EXPECT_THROW(TFileStream stream(path), EFOpenError) << path;
  }
}

TEST(StringList, SaveToFileWritesEmptyLinesToo) {
  std::string path = TempPath("empty-lines.txt");
  TStringList lines{"", "a", ""};
  lines.SaveToFile(path);
  TFileStream stream(path);
  char buf[16];
  // Two empty lines of 2 bytes each and "a" with its 3 make 7.
  ASSERT_EQ(stream.Read(buf, sizeof buf), 7u);
  EXPECT_EQ(std::string(buf, 7), "\r\na\r\n\r\n");
  std::remove(path.c_str());
}

TEST(StringList, SaveToFileIntoMissingFolderRaises) {
  TStringList lines{"x"};
  EXPECT_THROW(lines.SaveToFile(TempPath("no/such/folder/log.txt")), EFOpenError);
}

TEST(MemoryStream, WritesThenReadsBack) {
  TMemoryStream stream;
  stream.Write("abc\r\n");
  stream.Write("de");
  EXPECT_EQ(stream.Size(), 7u);
  stream.SetPosition(0);
  char buf[16];
  EXPECT_EQ(stream.Read(buf, sizeof buf), 7u);
  EXPECT_EQ(std::string(buf, 7), "abc\r\nde");
  EXPECT_EQ(stream.Read(buf, sizeof buf), 0u);
}

}  // namespace
}  // namespace smtpqel
