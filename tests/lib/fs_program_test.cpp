// The file-system and process built-ins as a game meets them: small byte-code games run by the program
// itself, with a save area of their own, print what the built-ins answered.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>
#include <zip.h>

#include "core/value.h"
#include "world/program_state.h"
#include "tests/support/built_game.h"
#include "tests/support/builtin_call.h"
#include "tests/support/program_game.h"
#include "tools/gamedata_builder/gamedata_builder.h"

namespace {

// The lines of `out` after the line `marker`, up to the first empty one.
std::vector<std::string> LinesAfter(const std::string& out, const std::string& marker) {
  std::vector<std::string> lines;
  std::istringstream in(out);
  std::string line;
  bool on = false;
  while (std::getline(in, line)) {
    if (!on) {
      on = line == marker;
      continue;
    }
    if (line.empty()) break;
    lines.push_back(line);
  }
  return lines;
}

// A zip archive at `path` holding one entry.
void WriteZip(const std::string& path, const char* entry, const std::string& bytes) {
  int error = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(z, nullptr) << path;
  zip_file_add(z, entry, zip_source_buffer(z, bytes.data(), bytes.size(), 0), ZIP_FL_ENC_UTF_8);
  ASSERT_EQ(zip_close(z), 0);
}

}  // namespace

// Dot files are this platform's hidden files: a search for any file takes them like any other, and a
// search for hidden files finds exactly them.
TEST(FilesFromTheProgram, ASearchTakesDotFilesAsHiddenFiles) {
  const std::string home = Home("kq_find_");
  const std::string folder = home + "/kqfind/finds/";
  std::filesystem::create_directories(folder + "sub");
  std::ofstream(folder + "plain.txt") << "p";
  std::ofstream(folder + ".hidden.txt") << "h";
  struct Case {
    int attributes;
    std::set<std::string> names;
  } cases[] = {
      {0, {"plain.txt", ".hidden.txt"}},
      {2, {".hidden.txt"}},
      {16, {"plain.txt", ".hidden.txt", "sub"}},
  };
  std::string code;
  for (const Case& c : cases) {
    code += "  push.s \"search " + std::to_string(c.attributes) +
            "\"\n  conv.s.v\n  call.i show_debug_message 1\n  popz.v\n";
    code += "  push.i.e " + std::to_string(c.attributes) +
            "\n  conv.i.v\n  push.s \"finds/*\"\n  conv.s.v\n  call.i file_find_first 2\n"
            "  call.i show_debug_message 1\n  popz.v\n";
    for (int i = 0; i < 4; i++)
      code += "  call.i file_find_next 0\n  call.i show_debug_message 1\n  popz.v\n";
    code += "  call.i file_find_close 0\n  popz.v\n";
  }
  ProgramRun r = RunGame(ScriptGame("kqfind", code), home);
  ASSERT_EQ(r.exitCode, 0) << r.out;
  for (const Case& c : cases) {
    std::vector<std::string> found = LinesAfter(r.out, "search " + std::to_string(c.attributes));
    EXPECT_EQ(std::set<std::string>(found.begin(), found.end()), c.names) << "attributes " << c.attributes;
    EXPECT_EQ(found.size(), c.names.size()) << "attributes " << c.attributes << ": a name twice";
  }
  std::filesystem::remove_all(home);
}

// Waiting for a program: it counts as run once it has started and ended, whatever its exit code; only
// one that cannot be started fails.
TEST(FilesFromTheProgram, AWaitedProgramRunsWhateverItsExitCode) {
  const std::string home = Home("kq_execute_");
  std::string code = "  push.s \"results\"\n  conv.s.v\n  call.i show_debug_message 1\n  popz.v\n";
  const char* programs[][2] = {
      {"sh", "-c \\\"exit 3\\\""}, {"false", ""}, {"true", ""}, {"/no/such/program", ""}};
  for (const auto& p : programs)
    code += std::string("  push.i.e 1\n  conv.i.v\n  push.s \"") + p[1] + "\"\n  conv.s.v\n  push.s \"" +
            p[0] + "\"\n  conv.s.v\n  call.i execute_program 3\n  call.i show_debug_message 1\n  popz.v\n";
  code += "  push.s \"\"\n  conv.s.v\n  call.i show_debug_message 1\n  popz.v\n";  // the end of the list
  ProgramRun r = RunGame(ScriptGame("kqexecute", code), home);
  ASSERT_EQ(r.exitCode, 0) << r.out;
  std::vector<std::string> lines;
  for (const std::string& line : LinesAfter(r.out, "results"))
    if (line.rfind("Cannot execute", 0) != 0) lines.push_back(line);
  EXPECT_EQ(lines, (std::vector<std::string>{"0", "0", "0", "-1"})) << r.out;
  EXPECT_NE(r.out.find("Cannot execute /no/such/program\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Cannot execute sh"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Cannot execute false"), std::string::npos) << r.out;
  std::filesystem::remove_all(home);
}

// While it waits the game's window keeps being served: a close asked for before the program ends is
// taken then, not after.
TEST(FilesFromTheProgram, WaitingForAProgramPumpsTheWindowsMessages) {
  std::string error;
  ASSERT_TRUE(BuiltGame_Start(ScriptGame("kqpump", ""), &error)) << error;
  ASSERT_EQ(QuitRequested, 0);
  PostQuit();
  RValue r = CallValue("execute_program", {Text("true"), Text(""), Num(1)});
  EXPECT_EQ(ValueToReal(&r), 0);
  ValueRelease(&r);
  EXPECT_EQ(QuitRequested, 1);
  EXPECT_EQ(RunnerRunning, 0);
  BuiltGame_Stop();
}

// zip_unzip takes the archive from the save area, else beside the program, else tries its save path:
// an archive found nowhere is reported by the path it was looked for at, and a name the save area
// refuses by the name the game gave. Each call prints its entry count after a line of its own.
TEST(FilesFromTheProgram, AnArchiveThatCannotBeOpenedIsReportedByItsPath) {
  const std::string home = Home("kq_unzip_");
  const std::string save = home + "/kqunzip/";
  const std::string bundle = std::string(std::getenv("KQ_BINARY_DIR")) + "/bin/";
  const std::string bundled = "kq_unzip_bundled_" + std::to_string(getpid()) + ".zip";
  std::filesystem::create_directories(save);
  WriteZip(save + "saved.zip", "in/saved.txt", "from the save area");
  WriteZip(bundle + bundled, "in/bundled.txt", "from beside the program");
  struct Remove {
    std::string path;
    ~Remove() { std::filesystem::remove(path); }
  } removeBundled{bundle + bundled};
  struct Case {
    std::string name;
    const char* count;
    std::string report;  // "" when the archive opens
  } cases[] = {
      {"saved.zip", "1", ""},
      {bundled, "1", ""},
      {"missing.zip", "0", "Unable to open " + save + "missing.zip for decompression"},
      {"sub/missing.zip", "0", "Unable to open " + save + "sub/missing.zip for decompression"},
      {"/no/such/folder/x.zip", "0", "Unable to open /no/such/folder/x.zip for decompression"},
  };
  std::string code;
  for (const Case& c : cases)
    code += "  push.s \"unzip " + c.name + "\"\n  conv.s.v\n  call.i show_debug_message 1\n  popz.v\n" +
            "  push.s \"out\"\n  conv.s.v\n  push.s \"" + c.name +
            "\"\n  conv.s.v\n  call.i zip_unzip 2\n  call.i show_debug_message 1\n  popz.v\n" +
            "  push.s \"\"\n  conv.s.v\n  call.i show_debug_message 1\n  popz.v\n";
  ProgramRun r = RunGame(ScriptGame("kqunzip", code), home);
  ASSERT_EQ(r.exitCode, 0) << r.out;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> lines = LinesAfter(r.out, "unzip " + c.name);
    ASSERT_FALSE(lines.empty()) << r.out;
    EXPECT_EQ(lines.back(), c.count) << r.out;
    if (!c.report.empty()) {
      EXPECT_NE(r.out.find(c.report + "\n"), std::string::npos) << r.out;
    }
  }
  EXPECT_EQ(r.out.find("Unable to open  for"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Unable to open " + save + "saved.zip"), std::string::npos) << r.out;
  std::ifstream saved(save + "out/in/saved.txt"), bundledOut(save + "out/in/bundled.txt");
  std::string a, b;
  std::getline(saved, a);
  std::getline(bundledOut, b);
  EXPECT_EQ(a, "from the save area");
  EXPECT_EQ(b, "from beside the program");
  std::filesystem::remove_all(home);
}

// Files a game leaves open are still written when the program ends: the INI file it never closed,
// a text file and a binary file whose writes wait in their buffers.
TEST(FilesFromTheProgram, WhatTheGameLeftOpenIsWrittenWhenTheProgramEnds) {
  const std::string home = Home("kq_left_open_");
  const std::string save = home + "/kqleftopen/";
  const std::string code =
      "  push.s \"kept.ini\"\n  conv.s.v\n  call.i ini_open 1\n  popz.v\n"
      "  push.s \"c\"\n  conv.s.v\n  push.s \"b\"\n  conv.s.v\n  push.s \"a\"\n  conv.s.v\n"
      "  call.i ini_write_string 3\n  popz.v\n"
      "  push.s \"written\"\n  conv.s.v\n  push.s \"notes.txt\"\n  conv.s.v\n"
      "  call.i file_text_open_write 1\n  call.i file_text_write_string 2\n  popz.v\n"
      "  push.i.e 65\n  conv.i.v\n  push.i.e 1\n  conv.i.v\n  push.s \"data.bin\"\n  conv.s.v\n"
      "  call.i file_bin_open 2\n  call.i file_bin_write_byte 2\n  popz.v\n";
  ProgramRun r = RunGame(ScriptGame("kqleftopen", code), home);
  ASSERT_EQ(r.exitCode, 0) << r.out;
  auto read = [&](const char* name) {
    std::ifstream in(save + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  EXPECT_EQ(read("kept.ini"), "[a]\r\nb=\"c\"\r\n") << r.out;
  EXPECT_EQ(read("notes.txt"), "written") << r.out;
  EXPECT_EQ(read("data.bin"), "A") << r.out;
  std::filesystem::remove_all(home);
}

// The byte-code lines that print `text` on a line of its own.
static std::string Say(const std::string& text) {
  return "  push.s \"" + text + "\"\n  conv.s.v\n  call.i show_debug_message 1\n  popz.v\n";
}

// A file larger than the machine's memory (sparse, so it takes no disk) is a file that cannot be
// read: each reader gives its own failure and the game goes on; asking for the room ended the program.
// Nor does an open that keeps the file's bytes (append, read and write) take it: it fails.
TEST(FilesFromTheProgram, AFileLargerThanMemoryIsNotReadAndTheGameGoesOn) {
  const std::string home = Home("kq_huge_");
  const std::string save = home + "/kqhuge/";
  std::filesystem::create_directories(save);
  std::ofstream(save + "huge.bin").close();
  if (truncate((save + "huge.bin").c_str(), off_t(1) << 42) != 0) GTEST_SKIP() << "no sparse files here";
  std::string code =
      Say("text") +
      "  push.s \"huge.bin\"\n  conv.s.v\n  call.i file_text_open_read 1\n"
      "  call.i show_debug_message 1\n  popz.v\n" +
      Say("") + Say("binary") +
      "  push.i.e 0\n  conv.i.v\n  push.s \"huge.bin\"\n  conv.s.v\n  call.i file_bin_open 2\n"
      "  call.i show_debug_message 1\n  popz.v\n" +
      Say("") + Say("csv") +
      "  push.s \"huge.bin\"\n  conv.s.v\n  call.i load_csv 1\n  call.i show_debug_message 1\n"
      "  popz.v\n" +
      Say("") + Say("copy") +
      "  push.s \"copy.bin\"\n  conv.s.v\n  push.s \"huge.bin\"\n  conv.s.v\n  call.i file_copy 2\n"
      "  call.i show_debug_message 1\n  popz.v\n" +
      Say("") + Say("append") +
      "  push.s \"huge.bin\"\n  conv.s.v\n  call.i file_text_open_append 1\n"
      "  call.i show_debug_message 1\n  popz.v\n" +
      Say("") + Say("read and write") +
      "  push.i.e 2\n  conv.i.v\n  push.s \"huge.bin\"\n  conv.s.v\n  call.i file_bin_open 2\n"
      "  call.i show_debug_message 1\n  popz.v\n" +
      Say("") + Say("the end");
  ProgramRun r = RunGame(ScriptGame("kqhuge", code), home);
  ASSERT_EQ(r.exitCode, 0) << r.out;
  struct Case {
    const char* marker;
    const char* result;
  } cases[] = {{"text", "-1"}, {"binary", "-1"}, {"csv", "-1"},
               {"copy", "-1"}, {"append", "-1"}, {"read and write", "-1"}};
  for (const Case& c : cases) {
    std::vector<std::string> lines = LinesAfter(r.out, c.marker);
    ASSERT_FALSE(lines.empty()) << c.marker << "\n" << r.out;
    EXPECT_EQ(lines.back(), c.result) << c.marker << "\n" << r.out;
  }
  EXPECT_NE(r.out.find("ERROR!!! :: Failed to open file: huge.bin\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Error opening binary file huge.bin\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Unable to open source file huge.bin\n"), std::string::npos) << r.out;
  // Opened to add to it, it would have been replaced at the game's end by only what was added.
  EXPECT_NE(r.out.find("ERROR!!! :: Failed to open file: " + save + "huge.bin\n"), std::string::npos)
      << r.out;
  EXPECT_EQ(std::filesystem::file_size(save + "huge.bin"), uintmax_t(1) << 42);
  EXPECT_NE(r.out.find("the end\n"), std::string::npos) << r.out;
  EXPECT_FALSE(std::filesystem::exists(save + "copy.bin"));
  std::filesystem::remove_all(home);
}

// A name as long as the file system takes (250 bytes here) is written like any other: the file is
// replaced through a temporary file whose name must fit the same limit.
TEST(FilesFromTheProgram, AFileWithALongNameIsWritten) {
  const std::string home = Home("kq_long_name_");
  const std::string save = home + "/kqlongname/";
  const std::string text(250, 't'), binary(250, 'b'), ini(250, 'i');
  const std::string code =
      "  push.s \"kept\"\n  conv.s.v\n  push.s \"" + text +
      "\"\n  conv.s.v\n  call.i file_text_open_write 1\n  call.i file_text_write_string 2\n  popz.v\n"
      "  push.i.e 1\n  conv.i.v\n  call.i file_text_close 1\n  popz.v\n"
      "  push.i.e 65\n  conv.i.v\n  push.i.e 1\n  conv.i.v\n  push.s \"" +
      binary +
      "\"\n  conv.s.v\n  call.i file_bin_open 2\n  call.i file_bin_write_byte 2\n  popz.v\n"
      "  push.i.e 1\n  conv.i.v\n  call.i file_bin_close 1\n  popz.v\n"
      "  push.s \"" +
      ini +
      "\"\n  conv.s.v\n  call.i ini_open 1\n  popz.v\n"
      "  push.s \"c\"\n  conv.s.v\n  push.s \"b\"\n  conv.s.v\n  push.s \"a\"\n  conv.s.v\n"
      "  call.i ini_write_string 3\n  popz.v\n  call.i ini_close 0\n  popz.v\n";
  ProgramRun r = RunGame(ScriptGame("kqlongname", code), home);
  ASSERT_EQ(r.exitCode, 0) << r.out;
  auto read = [&](const std::string& name) {
    std::ifstream in(save + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  EXPECT_EQ(read(text), "kept") << r.out;
  EXPECT_EQ(read(binary), "A") << r.out;
  EXPECT_EQ(read(ini), "[a]\r\nb=\"c\"\r\n") << r.out;
  EXPECT_EQ(r.out.find("Error writing file"), std::string::npos) << r.out;
  for (const auto& entry : std::filesystem::directory_iterator(save))
    EXPECT_EQ(entry.path().filename().string().find(".tmp."), std::string::npos) << entry.path();
  std::filesystem::remove_all(home);
}

// A copy that cannot be written says so in one line, whatever the cause: a name the save area
// refuses (which the resolver also reports) or a folder that cannot be made because a file has its name.
TEST(FilesFromTheProgram, ACopyThatCannotBeWrittenIsReportedOnce) {
  const std::string home = Home("kq_copy_fail_");
  const std::string save = home + "/kqcopyfail/";
  std::filesystem::create_directories(save);
  std::ofstream(save + "src.txt") << "kept";
  auto copy = [](const char* to) {
    return std::string("  push.s \"") + to +
           "\"\n  conv.s.v\n  push.s \"src.txt\"\n  conv.s.v\n  call.i file_copy 2\n"
           "  call.i show_debug_message 1\n  popz.v\n";
  };
  const std::string code =
      Say("under a file") + copy("src.txt/x") + Say("") + Say("refused") + copy("/kq_never/x") + Say("");
  ProgramRun r = RunGame(ScriptGame("kqcopyfail", code), home);
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(LinesAfter(r.out, "under a file"),
            (std::vector<std::string>{"Unable to open destination file src.txt/x", "-1"}))
      << r.out;
  EXPECT_EQ(LinesAfter(r.out, "refused"),
            (std::vector<std::string>{"Error! not allowing save with filename '/kq_never/x'",
                                      "Unable to open destination file /kq_never/x", "-1"}))
      << r.out;
  std::filesystem::remove_all(home);
}

// A name longer than hiscore.dat reads back is written cut, at a character, so the next start still
// finds every place: written whole, it ended the reading there and lost the table.
TEST(FilesFromTheProgram, AHighScoreNameTooLongToReadBackIsSavedCut) {
  const std::string home = Home("kq_hiscore_long_");
  const std::string euro = "\xE2\x82\xAC";  // three bytes: 256 is no multiple of three
  auto add = [](const std::string& name, int score) {
    return "  push.i.e " + std::to_string(score) + "\n  conv.i.v\n" + name +
           "  call.i highscore_add 2\n  popz.v\n";
  };
  const std::string text = "  push.s \"Ann\"\n  conv.s.v\n";
  const std::string longName =
      "  push.i.e 100\n  conv.i.v\n  push.s \"" + euro + "\"\n  conv.s.v\n  call.i string_repeat 2\n";
  ProgramRun first = RunGame(ScriptGame("kqhiscorelong", add(text, 50) + add(longName, 100) +
                                                             add("  push.s \"Bob\"\n  conv.s.v\n", 10)),
                             home);
  ASSERT_EQ(first.exitCode, 0) << first.out;
  std::string show = Say("places");
  for (int place = 1; place <= 4; place++) {
    const std::string at = "  push.i.e " + std::to_string(place) + "\n  conv.i.v\n";
    show += at + "  call.i highscore_name 1\n  call.i show_debug_message 1\n  popz.v\n" + at +
            "  call.i highscore_value 1\n  call.i show_debug_message 1\n  popz.v\n";
  }
  ProgramRun second = RunGame(ScriptGame("kqhiscorelong", show + Say("")), home);
  ASSERT_EQ(second.exitCode, 0) << second.out;
  std::string cut;
  for (int i = 0; i < 85; i++) cut += euro;
  EXPECT_EQ(LinesAfter(second.out, "places"),
            (std::vector<std::string>{cut, "100", "Ann", "50", "Bob", "10", "<nobody>", "0"}))
      << second.out;
  std::filesystem::remove_all(home);
}

// file_rename never takes a name that is already there: the file of that name is kept and the
// rename fails (0); to its own name, or to a free name, it succeeds (1).
TEST(FilesFromTheProgram, ARenameOntoAnExistingFileFailsAndKeepsIt) {
  const std::string home = Home("kq_rename_");
  const std::string save = home + "/kqrename/";
  std::filesystem::create_directories(save);
  std::ofstream(save + "a.txt") << "first";
  std::ofstream(save + "b.txt") << "second";
  auto rename = [](const char* from, const char* to) {
    return std::string("  push.s \"") + to + "\"\n  conv.s.v\n  push.s \"" + from +
           "\"\n  conv.s.v\n  call.i file_rename 2\n  call.i show_debug_message 1\n  popz.v\n";
  };
  const std::string code = Say("renames") + rename("a.txt", "b.txt") + rename("a.txt", "a.txt") +
                           rename("a.txt", "c.txt") + Say("");
  ProgramRun r = RunGame(ScriptGame("kqrename", code), home);
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(LinesAfter(r.out, "renames"), (std::vector<std::string>{"0", "1", "1"})) << r.out;
  auto read = [&](const char* name) {
    std::ifstream in(save + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  EXPECT_EQ(read("b.txt"), "second");
  EXPECT_EQ(read("c.txt"), "first");
  EXPECT_FALSE(std::filesystem::exists(save + "a.txt"));
  std::filesystem::remove_all(home);
}

// A mask's final ".*" may match nothing, as on the game's platform: "*.*" is every file, and
// "name*.*" takes names with and without an extension.
TEST(FilesFromTheProgram, AMaskEndingInDotStarAlsoTakesNamesWithoutAnExtension) {
  const std::string home = Home("kq_find_masks_");
  const std::string folder = home + "/kqfindmasks/finds/";
  std::filesystem::create_directories(folder);
  for (const char* name : {"save1", "save2.dat", "notes.txt", "a.b.c"}) std::ofstream(folder + name) << "x";
  struct Case {
    const char* mask;
    std::set<std::string> names;
  } cases[] = {
      {"finds/*.*", {"save1", "save2.dat", "notes.txt", "a.b.c"}},
      {"finds/save*.*", {"save1", "save2.dat"}},
      {"finds/*.dat", {"save2.dat"}},
      {"finds/a.b.*", {"a.b.c"}},
      {"finds/*.", {}},
  };
  std::string code;
  for (const Case& c : cases) {
    code += Say(std::string("search ") + c.mask) + "  push.i.e 0\n  conv.i.v\n  push.s \"" + c.mask +
            "\"\n  conv.s.v\n  call.i file_find_first 2\n  call.i show_debug_message 1\n  popz.v\n";
    for (int i = 0; i < 4; i++)
      code += "  call.i file_find_next 0\n  call.i show_debug_message 1\n  popz.v\n";
    code += "  call.i file_find_close 0\n  popz.v\n";
  }
  ProgramRun r = RunGame(ScriptGame("kqfindmasks", code), home);
  ASSERT_EQ(r.exitCode, 0) << r.out;
  for (const Case& c : cases) {
    std::vector<std::string> found = LinesAfter(r.out, std::string("search ") + c.mask);
    EXPECT_EQ(std::set<std::string>(found.begin(), found.end()), c.names) << c.mask << "\n" << r.out;
  }
  std::filesystem::remove_all(home);
}
