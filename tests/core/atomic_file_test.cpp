// Replacing a kept file atomically: the new bytes land whole, a failure leaves the old file, and a
// writer killed at any moment never leaves a half-written file behind.
#include "platform/system/atomic_file.h"

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string Scratch(const char* name) {
  const char* t = getenv("TEST_TMPDIR");
  std::string dir = std::string(t ? t : "/tmp") + "/" + name;
  mkdir(dir.c_str(), 0700);
  return dir;
}

std::string ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

int CountEntries(const std::string& dir) {
  int n = 0;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") ++n;
    closedir(d);
  }
  return n;
}

}  // namespace

TEST(AtomicFile, WritesAndReplacesLeavingNoTemporaryFile) {
  std::string dir = Scratch("atomic_ok");
  std::string path = dir + "/SaveGame.sav";
  std::string error;
  ASSERT_TRUE(sys::AtomicReplaceFile(path, std::string("first"), &error)) << error;
  EXPECT_EQ(ReadAll(path), "first");
  ASSERT_TRUE(sys::AtomicReplaceFile(path, std::string("second, longer"), &error)) << error;
  EXPECT_EQ(ReadAll(path), "second, longer");
  ASSERT_TRUE(sys::AtomicReplaceFile(path, std::string(), &error)) << error;
  EXPECT_EQ(ReadAll(path), "");
  EXPECT_EQ(CountEntries(dir), 1);
}

TEST(AtomicFile, FailureKeepsTheOldFileAndSaysWhy) {
  std::string dir = Scratch("atomic_fail");
  std::string error;
  // Missing folder.
  EXPECT_FALSE(sys::AtomicReplaceFile(dir + "/missing/x.ini", std::string("a"), &error));
  EXPECT_NE(error.find("missing/x.ini"), std::string::npos) << error;
  // The target is a folder: the rename fails, the temporary file is gone.
  mkdir((dir + "/folder").c_str(), 0700);
  error.clear();
  EXPECT_FALSE(sys::AtomicReplaceFile(dir + "/folder", std::string("a"), &error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(CountEntries(dir), 1);
  EXPECT_FALSE(sys::AtomicReplaceFile("", std::string("a"), &error));
}

// A child rewrites the file over and over with one of two whole payloads; it is killed with
// SIGKILL at random moments. Whatever survives must be one payload, whole.
TEST(AtomicFile, WriterKilledAtRandomNeverLeavesAHalfWrittenFile) {
  std::string dir = Scratch("atomic_kill");
  std::string path = dir + "/SaveGame.sav";
  const std::string a(48 * 1024, 'A'), b(20 * 1024 + 7, 'b');
  std::string error;
  ASSERT_TRUE(sys::AtomicReplaceFile(path, a, &error)) << error;
  std::mt19937 rng(20261214);
  int writesSeen = 0;
  for (int round = 0; round < 25; ++round) {
    int pipefd[2];
    ASSERT_EQ(pipe(pipefd), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(pipefd[0]);
      for (unsigned i = 0;; ++i) {
        if (!sys::AtomicReplaceFile(path, (i & 1) ? b : a, nullptr)) _exit(2);
        char c = 1;
        if (write(pipefd[1], &c, 1) != 1) _exit(3);
      }
    }
    close(pipefd[1]);
    // Let a random number of writes finish, then kill the child somewhere inside the next one.
    int want = 1 + static_cast<int>(rng() % 20);
    for (int i = 0; i < want; ++i) {
      char c;
      ASSERT_EQ(read(pipefd[0], &c, 1), 1) << "writer stopped early";
      ++writesSeen;
    }
    if (rng() & 1) {
      volatile unsigned spin = rng() % 200000;
      while (spin) spin = spin - 1;
    }
    kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    close(pipefd[0]);
    std::string got = ReadAll(path);
    ASSERT_TRUE(got == a || got == b) << "round " << round << ": " << got.size() << " bytes";
  }
  EXPECT_GT(writesSeen, 25);
}
