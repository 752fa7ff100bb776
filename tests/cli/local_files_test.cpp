// A message file read in pieces as it is sent: the same refusals as a file
// read whole, a missing file at once, a zero byte when the read reaches it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "cli/LocalFiles.h"

namespace smtpqel::cli {
namespace {

namespace fs = std::filesystem;

// Puts bytes in a file in the temporary folder, reads them back through BodyFileReader, and
// compares the bytes or the exact words of the LocalFileProblem thrown. Write returns the path
// both for the reader and for the expected message. The file's name depends on the run's seed and
// not on the test, so the destructor's removal matters: the missing-file test needs the path to be
// free.
class BodyFileReaderTest : public testing::Test {
 protected:
  BodyFileReaderTest()
      : path_(fs::temp_directory_path() /
              ("smtpqel-reader-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + ".eml")) {}
  ~BodyFileReaderTest() override {
    std::error_code ignored;
    fs::remove(path_, ignored);
  }
  std::string Write(const std::string& bytes) {
    // The temporary stream closes at the end of this statement, so the bytes are written out
    // before a reader opens the path.
    std::ofstream(path_, std::ios::binary) << bytes;
    return path_.string();
  }
  fs::path path_;
};

TEST_F(BodyFileReaderTest, GivesTheFileByteForByteInPieces) {
  std::string bytes;
  for (int i = 0; bytes.size() < 300000; ++i) bytes += "line " + std::to_string(i) + "\r\n";
  TByteReader reader = BodyFileReader(Write(bytes));
  std::string got;
  std::string piece(65536, '\0');
  while (const std::size_t n = reader(piece.data(), piece.size())) got.append(piece.data(), n);
  // Compared inside EXPECT_TRUE so that a failure prints a size, not 300000 bytes twice.
  EXPECT_TRUE(got == bytes) << got.size();
}

TEST_F(BodyFileReaderTest, AZeroByteIsRefusedWithTheWordsOfAWholeReadWhenItIsReached) {
  // The zero byte is at offset 100000: past the first piece (0 to 65535) and inside the second.
  const std::string path = Write(std::string(100000, 'a') + std::string(1, '\0') + "b");
  TByteReader reader = BodyFileReader(path);
  std::string piece(65536, '\0');
  EXPECT_EQ(reader(piece.data(), piece.size()), piece.size());
  try {
    reader(piece.data(), piece.size());
    ADD_FAILURE() << "a zero byte was accepted";
  } catch (const LocalFileProblem& problem) {
    EXPECT_EQ(std::string(problem.what()), "body file " + path + " holds a zero byte: send binary data with --attach");
  }
  try {
    ReadBodyFile(path);
    ADD_FAILURE() << "a zero byte was accepted";
  } catch (const LocalFileProblem& problem) {
    EXPECT_EQ(std::string(problem.what()), "body file " + path + " holds a zero byte: send binary data with --attach");
  }
}

TEST_F(BodyFileReaderTest, AMissingFileIsRefusedBeforeAnythingIsRead) {
  try {
    BodyFileReader(path_.string());
    ADD_FAILURE() << "a missing file was accepted";
  } catch (const LocalFileProblem& problem) {
    EXPECT_EQ(std::string(problem.what()), "body file " + path_.string() + " does not exist");
  }
}

}  // namespace
}  // namespace smtpqel::cli
