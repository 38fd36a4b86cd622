// Unpacking zip archives: entries land under the folder; names that are absolute or climb out with
// ".." are refused while the rest still unpack; oversized entries are skipped; a damaged archive
// is reported and writes nothing.
#include "world/unzip.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zip.h>

#include "tests/support/console_capture.h"

namespace fs = std::filesystem;

namespace {

// Gives each test its own temporary folder, with the unpack target two levels down in inside/out.
// An entry that climbs one or two levels would still land under root, where the test can look for
// it and TearDown removes it.
class Unzip : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/kq_unzip_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
    fs::create_directories(root / "inside" / "out");
    // Limit and writer are process-wide. Setting them before each test keeps a writer installed by
    // an earlier one from receiving this test's files.
    Unzip_SetEntryLimit(64ull << 20);
    Unzip_SetWriter(nullptr);
  }
  void TearDown() override {
    Unzip_SetEntryLimit(64ull << 20);
    // The tests lower the limits to a few hundred bytes, so both go back to 64 MiB for an entry
    // and 256 MiB for an archive.
    Unzip_SetTotalLimit(256ull << 20);
    fs::remove_all(root);
  }
  // Writes an archive holding the given (name, content) entries.
  std::string MakeZip(const std::vector<std::pair<std::string, std::string>>& entries) {
    std::string path = (root / "test.zip").string();
    int error = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    EXPECT_NE(z, nullptr);
    for (const auto& e : entries) {
      // libzip does not copy the buffer, and the last argument 0 leaves freeing it to the caller.
      // The data is read in zip_close, so the entries must live until then.
      zip_source_t* src = zip_source_buffer(z, e.second.data(), e.second.size(), 0);
      EXPECT_GE(zip_file_add(z, e.first.c_str(), src, ZIP_FL_ENC_UTF_8), 0) << e.first;
    }
    // The archive is written here; until this succeeds there is nothing at path to unpack.
    EXPECT_EQ(zip_close(z), 0);
    return path;
  }
  // A file that cannot be opened reads as an empty string, so comparing with non-empty content
  // also proves the file exists.
  static std::string Read(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  fs::path root;
};

// The names go into one flat buffer of 2 rows of 256 bytes, so the second name begins at byte 256.
// Each is the full path, folder included.
TEST_F(Unzip, EntriesUnpackUnderTheFolderAndNamesAreReported) {
  std::string zip = MakeZip({{"a.txt", "alpha"}, {"sub/b.txt", "beta"}});
  std::string folder = (root / "inside" / "out").string();
  char names[2][256] = {};
  EXPECT_EQ(Command_Unzip(zip.c_str(), folder.c_str(), 2, 256, &names[0][0]), 2);
  EXPECT_EQ(Read(root / "inside" / "out" / "a.txt"), "alpha");
  EXPECT_EQ(Read(root / "inside" / "out" / "sub" / "b.txt"), "beta");
  EXPECT_EQ(std::string(names[0]), folder + "/a.txt");
  EXPECT_EQ(std::string(names[1]), folder + "/sub/b.txt");
}

// The result counts the refused entries too: six in the archive, six returned, one file written.
// The second name steps into sub and then up twice, which would end in inside. Passing 0, 0 and
// null asks for no names.
TEST_F(Unzip, NamesThatLeaveTheFolderAreRefusedAndTheRestStillUnpack) {
  std::string zip = MakeZip({{"../escaped.txt", "x"},
                             {"sub/../../escaped2.txt", "x"},
                             {"..\\escaped3.txt", "x"},
                             {"/tmp/kq_unzip_absolute.txt", "x"},
                             {"C:/escaped4.txt", "x"},
                             {"good.txt", "ok"}});
  std::string folder = (root / "inside" / "out").string();
  EXPECT_EQ(Command_Unzip(zip.c_str(), folder.c_str(), 0, 0, nullptr), 6);
  EXPECT_FALSE(fs::exists(root / "inside" / "escaped.txt"));
  EXPECT_FALSE(fs::exists(root / "escaped2.txt"));
  EXPECT_FALSE(fs::exists(root / "inside" / "escaped2.txt"));
  EXPECT_FALSE(fs::exists("/tmp/kq_unzip_absolute.txt"));
  EXPECT_EQ(Read(root / "inside" / "out" / "good.txt"), "ok");
}

// Two dots count only as a whole path component, so "..a/b" and "a..b" pass. "a/../b" is refused
// although it would stay inside the folder. Backslash separates like a slash, and a drive prefix
// or an empty name is refused.
TEST_F(Unzip, NameCheckTable) {
  const struct {
    const char* name;
    bool safe;
  } cases[] = {{"a.txt", true}, {"a/b/c.txt", true}, {"..a/b", true}, {"a..b", true},      {"..", false},
               {"../a", false}, {"a/../b", false},   {"a/..", false}, {"a\\..\\b", false}, {"/a", false},
               {"\\a", false},  {"c:x", false},      {"", false}};
  for (const auto& c : cases) EXPECT_EQ(Unzip_NameIsSafe(c.name), c.safe) << c.name;
}

// 1000 bytes exceed the limit of 512 and 1 byte does not. The skipped entry is still part of the
// returned 2.
TEST_F(Unzip, EntriesOverTheSizeLimitAreSkipped) {
  std::string zip = MakeZip({{"big.bin", std::string(1000, 'b')}, {"small.bin", "s"}});
  Unzip_SetEntryLimit(512);
  std::string folder = (root / "inside" / "out").string();
  EXPECT_EQ(Command_Unzip(zip.c_str(), folder.c_str(), 0, 0, nullptr), 2);
  EXPECT_FALSE(fs::exists(root / "inside" / "out" / "big.bin"));
  EXPECT_EQ(Read(root / "inside" / "out" / "small.bin"), "s");
}

// a and b bring the total to 800; c would make it 1200, over 1000, and is skipped. d still fits at
// 801, so a skipped entry does not use up the total and does not end the run.
TEST_F(Unzip, EntriesPastTheArchiveTotalAreSkipped) {
  // Each entry is under the entry limit; together they are not (a zip bomb of many small parts).
  std::string zip = MakeZip({{"a.bin", std::string(400, 'a')},
                             {"b.bin", std::string(400, 'b')},
                             {"c.bin", std::string(400, 'c')},
                             {"d.bin", "d"}});
  Unzip_SetEntryLimit(512);
  Unzip_SetTotalLimit(1000);
  fs::path out = root / "inside" / "out";
  EXPECT_EQ(Command_Unzip(zip.c_str(), out.string().c_str(), 0, 0, nullptr), 4);
  EXPECT_TRUE(fs::exists(out / "a.bin"));
  EXPECT_TRUE(fs::exists(out / "b.bin"));
  EXPECT_FALSE(fs::exists(out / "c.bin"));
  EXPECT_EQ(Read(out / "d.bin"), "d");
  // The same archive from memory unpacks the same way.
  fs::remove_all(out);
  // The folder was removed first, so the files found below can only come from the unpacking out of
  // memory.
  std::string bytes = Read(zip);
  EXPECT_EQ(Command_UnzipMemory(bytes.data(), bytes.size(), out.string().c_str()), 4);
  EXPECT_TRUE(fs::exists(out / "b.bin"));
  EXPECT_FALSE(fs::exists(out / "c.bin"));
  // 9 is the length of the text without its terminator. Bytes that are no archive give 0 entries.
  EXPECT_EQ(Command_UnzipMemory("not a zip", 9, out.string().c_str()), 0);
}

// The archive holds a single entry of 4000 bytes. Both the cut file and the missing one return 0,
// and the target folder made in SetUp stays empty.
TEST_F(Unzip, ADamagedOrMissingArchiveIsReportedAndWritesNothing) {
  std::string zip = MakeZip({{"a.txt", std::string(4000, 'a')}});
  std::string bytes = Read(zip);
  {
    // The inner block closes the stream, so the shortened file is fully on disk before it is
    // opened as an archive.
    std::ofstream f(zip, std::ios::binary | std::ios::trunc);
    f << bytes.substr(0, bytes.size() / 2);  // cut in half: the directory at the end is gone
  }
  std::string folder = (root / "inside" / "out").string();
  EXPECT_EQ(Command_Unzip(zip.c_str(), folder.c_str(), 0, 0, nullptr), 0);
  EXPECT_EQ(Command_Unzip((root / "missing.zip").string().c_str(), folder.c_str(), 0, 0, nullptr), 0);
  EXPECT_TRUE(fs::is_empty(root / "inside" / "out"));
}

TEST_F(Unzip, TheInstalledWriterReceivesEveryFile) {
  // Static, so the lambda can use it without a capture and still be passed as a writer. It is
  // cleared by hand because it survives a repeated run of the test.
  static std::vector<std::string> written;
  written.clear();
  Unzip_SetWriter([](const char* path, const void*, size_t length) {
    written.push_back(std::string(path) + ":" + std::to_string(length));
    return true;
  });
  std::string zip = MakeZip({{"a.txt", "abc"}, {"empty.txt", ""}});
  // "save" is only a prefix here: the writer receives "save/a.txt" and puts nothing on disk. The
  // empty entry counts towards the 2 although the writer is not called for it.
  EXPECT_EQ(Command_Unzip(zip.c_str(), "save", 0, 0, nullptr), 2);
  EXPECT_EQ(written, (std::vector<std::string>{"save/a.txt:3"}));  // empty entries write nothing
}

// A file the save area refuses is said on the release console, in these words, and the other entries
// still unpack.
TEST_F(Unzip, AFileTheSaveAreaRefusesIsSaid) {
  static std::vector<std::string> written;
  written.clear();
  Unzip_SetWriter([](const char* path, const void*, size_t) {
    // Recorded before the answer is given, so the refused path is in the list as well. Returning
    // false is how a writer reports that it did not take the file.
    written.push_back(path);
    return std::string(path) != "save/refused.txt";
  });
  std::string zip = MakeZip({{"refused.txt", "no"}, {"b.txt", "yes"}});
  // Created before the command, so that the message falls within its lifetime.
  CaptureRelease release;
  // A refused write does not lower the count: both entries are included.
  EXPECT_EQ(Command_Unzip(zip.c_str(), "save", 0, 0, nullptr), 2);
  EXPECT_EQ(release.Text(), "UNZIP: Failed to write compressed file entry :o");
  EXPECT_EQ(written, (std::vector<std::string>{"save/refused.txt", "save/b.txt"}));
}

}  // namespace
