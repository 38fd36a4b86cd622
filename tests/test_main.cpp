// The main of every test program: each program gets a temporary folder of its own (TEST_TMPDIR and
// TMPDIR point at it), so tests that CTest runs side by side, or two runs of the suite at once, never
// share a scratch file. The folder is removed when the tests end.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

int main(int argc, char** argv) {
  const char* base = getenv("TMPDIR");
  std::string pattern = std::string(base && base[0] == '/' ? base : "/tmp") + "/kq_test_XXXXXX";
  std::string dir;
  if (mkdtemp(pattern.data())) {
    dir = pattern;
    setenv("TEST_TMPDIR", dir.c_str(), 1);
    setenv("TMPDIR", dir.c_str(), 1);
  }
  pid_t self = getpid();
  testing::InitGoogleTest(&argc, argv);
  int rc = RUN_ALL_TESTS();
  // Death tests fork; only the process that made the folder removes it.
  if (!dir.empty() && getpid() == self) {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  return rc;
}
