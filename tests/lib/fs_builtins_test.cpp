// File-system built-ins: existence, delete, rename, copy, folders (never followed links, never the
// save area itself), search, name parts, the command line, programs without a shell.
#include "lib/fs_builtins.h"

#include <filesystem>
#include <utility>
#include <vector>

#include "core/runtime_error.h"
#include "lib/file_support.h"
#include "tests/core/error_capture.h"
#include "tests/lib/file_fixture.h"

using namespace filetest;

class FileSystem : public FileTest {};

TEST_F(FileSystem, ExistsDeleteRenameCopy) {
  Put(data + "bundle.txt", "b");
  Put(save + "saved.txt", "s");
  EXPECT_EQ(CallReal(F_file_exists, {S("bundle.txt")}), 1);
  EXPECT_EQ(CallReal(F_file_exists, {S("saved.txt")}), 1);
  EXPECT_EQ(CallReal(F_file_exists, {S("none.txt")}), 0);
  EXPECT_EQ(CallReal(F_file_exists, {S(".")}), 0);  // folders are not files

  Result r;
  CallInto(&r, F_file_delete, {S("bundle.txt")});
  EXPECT_TRUE(r.Undefined());  // only beside the program: nothing done
  EXPECT_TRUE(Exists(data + "bundle.txt"));

  EXPECT_EQ(CallReal(F_file_copy, {S("bundle.txt"), S("copies/b2.txt")}), 0);
  EXPECT_EQ(Get(save + "copies/b2.txt"), "b");
  EXPECT_EQ(CallReal(F_file_copy, {S("none.txt"), S("x.txt")}), -1);
  EXPECT_NE(log.text.find("Unable to open source file none.txt\n"), std::string::npos);
  EXPECT_EQ(CallReal(F_file_copy, {S("bundle.txt"), S("/etc/kq_never.txt")}), -1);
  EXPECT_NE(log.text.find("Unable to open destination file /etc/kq_never.txt\n"), std::string::npos);

  EXPECT_EQ(CallReal(F_file_rename, {S("saved.txt"), S("renamed.txt")}), 1);
  EXPECT_EQ(Get(save + "renamed.txt"), "s");
  EXPECT_EQ(CallReal(F_file_rename, {S("renamed.txt"), S("../out.txt")}), 0);
  EXPECT_FALSE(Exists(root + "/out.txt"));
  EXPECT_EQ(CallReal(F_file_delete, {S("renamed.txt")}), 1);
  EXPECT_FALSE(Exists(save + "renamed.txt"));
}

TEST_F(FileSystem, DirectoriesStayInsideAndFollowNoLinks) {
  EXPECT_EQ(CallReal(F_directory_create, {S("a/b/c")}), 1);
  EXPECT_TRUE(std::filesystem::is_directory(save + "a/b/c"));
  EXPECT_EQ(CallReal(F_directory_exists, {S("a/b")}), 1);
  EXPECT_EQ(CallReal(F_directory_exists, {S("zz")}), 0);

  // A link inside the folder to a folder outside: the link goes, the outside stays.
  Put(root + "/precious/keep.txt", "keep");
  Put(save + "a/b/c/file.txt", "x");
  std::filesystem::create_directory_symlink(root + "/precious", save + "a/b/link");
  CallReal(F_directory_destroy, {S("a")});
  EXPECT_FALSE(Exists(save + "a"));
  EXPECT_EQ(Get(root + "/precious/keep.txt"), "keep");

  // Never the save area itself, and nothing outside it. A name the save path refuses was said by it,
  // once; the save area itself is refused with a line of its own.
  Put(save + "SaveGame.sav", "progress");
  struct Case {
    std::string name, line;
  } cases[] = {
      {".", "directory_destroy: refused to delete '.'\n"},
      {"", ""},
      {"./", "directory_destroy: refused to delete './'\n"},
      {save, "directory_destroy: refused to delete '" + save + "'\n"},
      {"/", "Error! not allowing save with filename '/'\n"},
      {"../data", "directory_destroy: refused to delete '../data'\n"},  // the current folder: the save area
      {"../elsewhere", "Error! not allowing save with filename '" + root + "/elsewhere'\n"},
  };
  for (const Case& c : cases) {
    log.text.clear();
    CallReal(F_directory_destroy, {S(c.name.c_str())});
    EXPECT_EQ(Get(save + "SaveGame.sav"), "progress") << c.name;
    EXPECT_EQ(log.text, c.line) << c.name;
  }
  EXPECT_TRUE(Exists(data));
}

TEST_F(FileSystem, FindFirstAndNext) {
  Put(save + "lvl1.dat", "");
  Put(save + "lvl2.dat", "");
  Put(data + "lvl2.dat", "");
  Put(data + "lvl3.dat", "");
  Put(save + ".hidden.dat", "");
  std::filesystem::create_directories(save + "lvl9.dat");
  struct Case {
    const char* mask;
    int attributes;
    std::vector<std::string> names;  // in any order
  } cases[] = {
      {"*.dat", 0, {".hidden.dat", "lvl1.dat", "lvl2.dat", "lvl3.dat"}},
      {"*.dat", 16, {".hidden.dat", "lvl1.dat", "lvl2.dat", "lvl3.dat", "lvl9.dat"}},
      {".*", 2, {".hidden.dat"}},
      {"none*", 0, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> got;
    for (std::string n = CallText(F_file_find_first, {S(c.mask), R(c.attributes)}); !n.empty();
         n = CallText(F_file_find_next, {}))
      got.push_back(n);
    CallReal(F_file_find_close, {});
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, c.names) << c.mask << " " << c.attributes;
  }
  EXPECT_EQ(CallText(F_file_find_next, {}), "");
}

// The attributes are a real, truncated: a kind that is no number is the real reader's error, and a
// number past the int range asks for no attribute bit, so nothing is found.
TEST_F(FileSystem, FindFirstReadsItsAttributesAsAReal) {
  Put(save + "lvl1.dat", "");
  EXPECT_EQ(CallText(F_file_find_first, {S("*.dat"), R(0.9)}), "lvl1.dat");
  EXPECT_EQ(CallText(F_file_find_first, {S("*.dat"), R(1e10)}), "");
  ErrorCapture fatal;
  RValue undefined;
  ValueSetUndefined(&undefined);
  EXPECT_EQ(CallText(F_file_find_first, {S("*.dat"), undefined}), "lvl1.dat");
  std::string error = ErrorCapture::Only();
  EXPECT_EQ(error.substr(error.find(" argument")),
            " argument 2 incorrect type (undefined) expecting a Number (ZVGR)");
}

TEST_F(FileSystem, NameParts) {
  Put(data + "here.txt", "");
  struct Case {
    BuiltinFunction f;
    const char* name;
    const char* arg2;
    std::string expected;
  } cases[] = {
      {F_filename_name, "a/b\\c.txt", nullptr, "c.txt"},
      {F_filename_ext, "a/b.c/d.tar.gz", nullptr, ".gz"},
      {F_filename_ext, "noext", nullptr, ""},
      {F_filename_change_ext, "pic.png", ".jpg", "pic.jpg"},
      {F_filename_change_ext, "pic", "jpg", "pic.jpg"},
      {F_filename_change_ext, "pic", ".jpg", "pic.jpg"},
      {F_filename_change_ext, "pic", "", "pic"},
      {F_filename_path, "/x/y/z.txt", nullptr, "/x/y/"},
      {F_filename_dir, "/x/y/z.txt", nullptr, "/x/y"},
      {F_filename_path, "here.txt", nullptr, data},
      {F_filename_path, "nowhere.txt", nullptr, ""},
      {F_filename_dir, "nowhere.txt", nullptr, ""},
      {F_filename_drive, "C:\\x", nullptr, "C:"},
      {F_filename_drive, "/x", nullptr, ""},
  };
  for (const Case& c : cases) {
    std::string got = c.arg2 ? CallText(c.f, {S(c.name), S(c.arg2)}) : CallText(c.f, {S(c.name)});
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

// A string value without its text (no script can make one from a literal) is refused by name.
TEST_F(FileSystem, FolderPartsOfANullStringAreFatalErrors) {
  struct Case {
    BuiltinFunction f;
    const char* error;
  } cases[] = {
      {F_filename_path, "null string passed to filename_path"},
      {F_filename_dir, "null string passed to filename_dir"},
  };
  static std::vector<std::pair<std::string, bool>> reports;
  ErrorReportFn oldReport = RuntimeError_SetReportHandler([](const char* text, bool fatal) {
    reports.push_back({text, fatal});
  });
  ErrorEndFn oldEnd = RuntimeError_SetEndHandler([] {});
  for (const Case& c : cases) {
    RValue none;
    ValueSetUndefined(&none);
    ValueSetStringRecord(&none, nullptr);
    Result r;
    reports.clear();
    CallInto(&r, c.f, {none});
    EXPECT_TRUE(r.Undefined()) << c.error;
    EXPECT_EQ(reports, (std::vector<std::pair<std::string, bool>>{{c.error, true}}));
  }
  RuntimeError_SetReportHandler(oldReport);
  RuntimeError_SetEndHandler(oldEnd);
}

TEST_F(FileSystem, ParametersAndEnvironment) {
  CParameterList saved = g_ParameterList;
  g_ParameterList.Clear();
  g_ParameterList.Add("kqrunner");
  g_ParameterList.Add("-game");
  EXPECT_EQ(CallReal(F_parameter_count, {}), 2);
  EXPECT_EQ(CallText(F_parameter_string, {R(1)}), "-game");
  EXPECT_EQ(CallText(F_parameter_string, {R(-1)}), "");
  EXPECT_EQ(CallText(F_parameter_string, {R(2)}), "");
  g_ParameterList = saved;
  setenv("KQ_LIB_TEST_VAR", "value é", 1);
  EXPECT_EQ(CallText(F_environment_get_variable, {S("KQ_LIB_TEST_VAR")}), "value é");
  EXPECT_EQ(CallText(F_environment_get_variable, {S("KQ_LIB_TEST_UNSET")}), "");
}

TEST_F(FileSystem, ProgramsRunWithoutAShell) {
  EXPECT_EQ(Execute_SplitArguments("a  \"b c\" d\"e f\""), (std::vector<std::string>{"a", "b c", "de f"}));
  // Shell syntax is only text: the marker file is not made by a shell.
  std::string marker = root + "/marker";
  EXPECT_EQ(CallReal(F_execute_program, {S("true"), S(("; touch " + marker).c_str()), R(1)}), 0);
  // (test's "no" is an exit code: the program still ran)
  EXPECT_EQ(CallReal(F_execute_program, {S("test"), S(("-e " + marker).c_str()), R(1)}), 0);
  EXPECT_FALSE(Exists(marker));
  EXPECT_EQ(CallReal(F_execute_program, {S("touch"), S(marker.c_str()), R(1)}), 0);
  EXPECT_TRUE(Exists(marker));
  EXPECT_EQ(CallReal(F_execute_program, {S("/no/such/program"), S(""), R(1)}), -1);
  EXPECT_NE(log.text.find("Cannot execute /no/such/program\n"), std::string::npos);

  // Only web and mail addresses reach the opener ("true" stands in for it here).
  File_SetOpenerForTest("true");
  EXPECT_EQ(CallReal(F_execute_shell, {S("https://example.org/"), S("")}), 0);
  EXPECT_EQ(CallReal(F_execute_shell, {S("mailto:a@b.c"), S("")}), 0);
  EXPECT_EQ(CallReal(F_execute_shell, {S("/bin/sh"), S("-c x")}), -1);
  EXPECT_EQ(CallReal(F_execute_shell, {S("file:///etc/passwd"), S("")}), -1);
  File_SetOpenerForTest(nullptr);
}
