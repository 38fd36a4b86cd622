/*
 * Runs each file test in a scratch folder of its own and calls built-ins for it. SetUp builds the
 * folder, moves the process into its program half and swaps both consoles for capturing ones;
 * TearDown puts the process-wide state back. The call helpers turn a built-in's result into a
 * plain C++ value before it is freed.
 */
#include "tests/lib/file_fixture.h"

#include <climits>
#include <cstdlib>
#include <filesystem>

#include "core/ref_string.h"

namespace filetest {

std::string Result::Text() const {
  if (ValueKind(&value) != VALUE_STRING) return "<not a string>";
  const char* t = ValueGetString(&value);
  return t ? t : "";
}

double CallReal(BuiltinFunction f, Args args) {
  Result r;
  // Args cannot be copied; the move empties the caller's list, so each string is freed once.
  CallInto(&r, f, std::move(args));
  return r.Real();
}

std::string CallText(BuiltinFunction f, Args args) {
  Result r;
  CallInto(&r, f, std::move(args));
  return r.Text();
}

void FileTest::SetUp() {
  const char* t = getenv("TEST_TMPDIR");
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  root = std::string(t ? t : "/tmp") + "/" + info->test_suite_name() + "_" + info->name();
  // Leftovers of an earlier run would otherwise satisfy existence checks.
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root + "/save");
  std::filesystem::create_directories(root + "/data");
  // Canonical, so getcwd and the folders agree even when TMPDIR goes through a link.
  root = std::filesystem::canonical(root).string();
  save = root + "/save/";
  data = root + "/data/";
  char buf[PATH_MAX];
  oldCwd_ = getcwd(buf, sizeof buf) ? buf : "/";
  ASSERT_EQ(chdir(data.c_str()), 0);
  LoadSave_SetFoldersForTest(save.c_str(), data.c_str());
  g_RunnerFlags.noDialogs = true;
  oldRelease_ = ReleaseConsole;
  oldError_ = ErrorConsole;
  ReleaseConsole = &log;
  ErrorConsole = &errors_;
}

void FileTest::TearDown() {
  if (chdir(oldCwd_.c_str()) != 0) ADD_FAILURE() << "cannot go back to " << oldCwd_;
  LoadSave_SetFoldersForTest(nullptr, nullptr);
  ChosenFileNames_Clear();
  // log and errors_ die with the fixture, so the globals must stop pointing at them.
  ReleaseConsole = oldRelease_;
  ErrorConsole = oldError_;
  ErrorAbort = 0;
}

void FileTest::Put(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream f(path, std::ios::binary);
  f << bytes;
}

// A missing file also reads as "", so only Exists tells it from an empty one.
std::string FileTest::Get(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

bool FileTest::Exists(const std::string& path) {
  struct stat st;
  // lstat does not follow links: a dangling link still exists.
  return lstat(path.c_str(), &st) == 0;
}

std::string FileTest::TakeError() {
  std::string e = errors_.text;
  errors_.text.clear();
  return e;
}

}  // namespace filetest
