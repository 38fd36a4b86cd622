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

#include "core/value.h"
#include "world/program_state.h"
#include "tests/lib/program_game.h"
#include "tests/support/built_game.h"
#include "tests/support/builtin_call.h"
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
