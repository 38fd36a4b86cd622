/*
 * Checks how files whose names hold `@` are moved into subfolders, each `@` standing for a folder
 * separator. Each test gets a fresh temporary root with two sibling folders: one to unpack in, and
 * one that must stay untouched. The tests plant files, links and folders, call the unpacker for
 * one name or the whole folder, then compare the result and what is on disk. A refused file must
 * keep its place and content.
 */
#include "src/app/at_file_unpack.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class AtUnpackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array.
    char tmpl[] = "/tmp/kq_atunpack_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    dir_ = root_ + "/program";
    outside_ = root_ + "/outside";
    fs::create_directory(dir_);
    fs::create_directory(outside_);
  }
  void TearDown() override {
    std::error_code ec;
    // Removing entries needs write permission on their folder, so the owner's rights are restored
    // first; the error code keeps a failure from throwing.
    fs::permissions(dir_, fs::perms::owner_all, ec);
    fs::remove_all(root_, ec);
  }
  void Write(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
  }
  // A missing file reads as "", so a match with non-empty text also proves the file is there.
  std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Looks at the name itself without following a link, so a dangling link counts as existing.
  bool Exists(const std::string& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
  }
  std::string root_, dir_, outside_;
};

}  // namespace

TEST_F(AtUnpackTest, NamesAndWhereTheyGo) {
  struct {
    const char* name;
    AtUnpackResult result;
    const char* target;
  } table[] = {
      {"x@y.dat", AT_UNPACK_MOVED, "x/y.dat"},          {"x@.dat", AT_UNPACK_MOVED, "x/.dat"},
      {"a@b@c.txt", AT_UNPACK_MOVED, "a/b/c.txt"},      {"plain.txt", AT_UNPACK_NOT_AT_NAME, nullptr},
      {"@etc@passwd", AT_UNPACK_REFUSED_NAME, nullptr},  // empty first part: a root path
      {"a@@b", AT_UNPACK_REFUSED_NAME, nullptr},        {"..@escape.txt", AT_UNPACK_REFUSED_NAME, nullptr},
      {"a@..@..@b", AT_UNPACK_REFUSED_NAME, nullptr},   {"a@.@b", AT_UNPACK_REFUSED_NAME, nullptr},
      {"a@", AT_UNPACK_REFUSED_NAME, nullptr},          {"a\\..@b", AT_UNPACK_REFUSED_NAME, nullptr},
  };
  // Rows share one folder: the first creates x, so the second moves into a folder already there.
  for (auto& row : table) {
    std::string source = dir_ + "/" + row.name;
    Write(source, row.name);
    EXPECT_EQ(UnpackAtFileName(dir_, row.name), row.result) << row.name;
    if (row.target) {
      EXPECT_FALSE(Exists(source)) << row.name;
      EXPECT_EQ(Read(dir_ + "/" + row.target), row.name) << row.name;
    } else {
      EXPECT_EQ(Read(source), row.name) << row.name;  // refused: left exactly where it was
    }
  }
  EXPECT_FALSE(Exists(root_ + "/escape.txt"));
  // Likewise program/a/../../b, with `a` already made by an earlier row.
  EXPECT_FALSE(Exists(root_ + "/b"));
}

TEST_F(AtUnpackTest, NeverReplacesAnExistingFile) {
  fs::create_directory(dir_ + "/x");
  Write(dir_ + "/x/y.dat", "old");
  Write(dir_ + "/x@y.dat", "new");
  EXPECT_EQ(UnpackAtFileName(dir_, "x@y.dat"), AT_UNPACK_EXISTS);
  EXPECT_EQ(Read(dir_ + "/x/y.dat"), "old");
  EXPECT_EQ(Read(dir_ + "/x@y.dat"), "new");
}

TEST_F(AtUnpackTest, GoesThroughNoLinkAndNoFile) {
  fs::create_directory_symlink(outside_, dir_ + "/link");
  Write(dir_ + "/link@f.txt", "data");
  EXPECT_EQ(UnpackAtFileName(dir_, "link@f.txt"), AT_UNPACK_REFUSED_LINK);
  EXPECT_FALSE(Exists(outside_ + "/f.txt"));
  EXPECT_EQ(Read(dir_ + "/link@f.txt"), "data");

  Write(dir_ + "/f", "a file");
  Write(dir_ + "/f@g.txt", "data");
  EXPECT_EQ(UnpackAtFileName(dir_, "f@g.txt"), AT_UNPACK_REFUSED_LINK);
  EXPECT_EQ(Read(dir_ + "/f"), "a file");

  // A link where the file would land is an existing name too.
  fs::create_directory(dir_ + "/d");
  // The link dangles, so a check that follows links would take the name as free.
  fs::create_symlink(outside_ + "/target", dir_ + "/d/t.txt");
  Write(dir_ + "/d@t.txt", "data");
  EXPECT_EQ(UnpackAtFileName(dir_, "d@t.txt"), AT_UNPACK_EXISTS);
  EXPECT_FALSE(Exists(outside_ + "/target"));
}

TEST_F(AtUnpackTest, WholeFolderLeavesHiddenReadOnlyAndFoldersAlone) {
  Write(dir_ + "/lvl@1.txt", "one");
  Write(dir_ + "/.h@idden", "hidden");
  Write(dir_ + "/r@o.txt", "read-only");
  // Renaming needs no write permission on the file itself, so the unpacker must look at its mode
  // to leave it.
  chmod((dir_ + "/r@o.txt").c_str(), 0444);
  fs::create_directory(dir_ + "/d@ir");
  fs::create_symlink(outside_ + "/somewhere", dir_ + "/s@ym");
  Write(dir_ + "/plain", "plain");

  EXPECT_EQ(UnpackAtFiles(dir_), 1);
  EXPECT_EQ(Read(dir_ + "/lvl/1.txt"), "one");
  EXPECT_EQ(Read(dir_ + "/.h@idden"), "hidden");
  EXPECT_EQ(Read(dir_ + "/r@o.txt"), "read-only");
  EXPECT_TRUE(fs::is_directory(dir_ + "/d@ir"));
  EXPECT_TRUE(fs::is_symlink(dir_ + "/s@ym"));
  // Skipped entries must not leave behind even the folder their first part names.
  EXPECT_FALSE(Exists(dir_ + "/d"));
  EXPECT_FALSE(Exists(dir_ + "/s"));
  EXPECT_EQ(Read(dir_ + "/plain"), "plain");

  EXPECT_EQ(UnpackAtFiles(root_ + "/no such folder"), 0);
}
