// The program's exit codes: 0 for a clean end, 1 when start-up fails, 2 when the game was aborted;
// and the headless run that ends after the first room creation code.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "runner/command_line.h"
#include "runner/entry.h"
#include "runner/main_loop.h"
#include "core/runtime_error.h"
#include "tests/program_run.h"
#include "tests/runner_loop/loop_test_game.h"

namespace {


TEST(Program, ExitCodes) {
  std::string temp = ::testing::TempDir();
  struct Case {
    const char* program;
    std::string arguments;
    int exitCode;
    const char* output;  // a line the run prints, or empty
  } cases[] = {
      // The fixture game's first room has creation code: a headless run ends right after it.
      {"kq_fixture_runner", "-headless", 0, ""},
      {"kq_fixture_runner", "-frames 3 -headless", 0, ""},
      {"kq_fixture_runner", "-frames 3", 0, ""},
      {"kqrunner", "-game " + temp + "kq_no_such_game.win", 1, "Unable to find game!!"},
  };
  for (const Case& c : cases) {
    ProgramRun r = RunProgram(c.program, c.arguments);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.program << " " << c.arguments << "\n" << r.out;
    EXPECT_NE(r.out.find(c.output), std::string::npos) << r.out;
  }
}

TEST(Program, HeadlessRunEndsAfterTheFirstRoomCreationCodeBeforeRoomStart) {
  std::string out = ::testing::TempDir() + "kq_loop_output.txt";
  std::remove(out.c_str());
  ProgramRun r = RunProgram("kq_fixture_runner",
                            "-headless -output " + out + " -debugoutput " + ::testing::TempDir() + "kq_loop_debug.txt");
  EXPECT_EQ(r.exitCode, 0) << r.out;
  // Headless: the consoles do not echo to standard output; the log file gets the debug lines.
  EXPECT_EQ(r.out.find("Run_Start"), std::string::npos) << r.out;
  std::string log;
  if (FILE* f = std::fopen(out.c_str(), "rb")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) log.append(buffer, n);
    std::fclose(f);
  }
  // The game started, and the run ended inside the first room's start, before the main loop.
  EXPECT_NE(log.find("Run_Start\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("Entering main loop"), std::string::npos) << log;
}

bool Exists(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f) std::fclose(f);
  return f != nullptr;
}

// File names holding '@' are unpacked in the program's own folder only, never in the folder the
// program was started from.
TEST(Program, AtSignFilesAreUnpackedOnlyInTheProgramFolder) {
  std::string root = ::testing::TempDir() + "kq_at_" + std::to_string(getpid());
  std::string setup = "rm -rf " + root + " && mkdir -p " + root + "/prog " + root + "/cwd && cp " +
                      std::getenv("KQ_BINARY_DIR") + "/bin/kq_fixture_runner " + root + "/prog/ && touch " + root +
                      "/prog/x@y.dat " + root + "/cwd/p@q.dat";
  ASSERT_EQ(std::system(setup.c_str()), 0);
  std::string run = "cd " + root + "/cwd && ../prog/kq_fixture_runner -headless > /dev/null 2>&1";
  EXPECT_EQ(std::system(run.c_str()), 0);
  EXPECT_TRUE(Exists(root + "/prog/x/y.dat"));
  EXPECT_FALSE(Exists(root + "/prog/x@y.dat"));
  EXPECT_TRUE(Exists(root + "/cwd/p@q.dat"));
  EXPECT_FALSE(Exists(root + "/cwd/p/q.dat"));
  std::system(("rm -rf " + root).c_str());
}

// An interrupt or a termination request ends the game the way closing the window does: the pass
// shuts down and the exit code is 0.
TEST(Program, TerminationSignalEndsTheGameCleanly) {
  std::string path = std::string(std::getenv("KQ_BINARY_DIR")) + "/bin/kq_fixture_runner";
  for (int sig : {SIGTERM, SIGINT}) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      signal(SIGINT, SIG_DFL);
      execl(path.c_str(), path.c_str(), (char*)nullptr);
      _exit(127);
    }
    usleep(300000);  // let it reach its main loop
    kill(pid, sig);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status)) << sig;
    if (WIFEXITED(status)) {
      EXPECT_EQ(WEXITSTATUS(status), 0) << sig;
    }
  }
}

void NoWait(int64_t) {}
void NoEnd() {}

// The whole program in process: a fatal error in the first frame aborts the game, exit code 2; a
// start-up that finds no game, exit code 1.
TEST(Program, RunnerMainExitCodes) {
  LoopGame_SetFirstRoom(2);
  LoopTrace().clear();
  g_RunnerFlags = RunnerFlags();
  MainLoop_SetWait(NoWait);
  // Run-time errors end the process unless told otherwise; here the game must end through the
  // error report instead, so that the program's own exit code shows.
  RuntimeError_SetEndHandler(NoEnd);
  char program[] = "kq_tests_runner_loop";
  char headless[] = "-headless";
  char* argv[] = {program, headless};
  EXPECT_EQ(RunnerMain(2, argv, LoopGame_Describe), RUNNER_EXIT_ABORTED);
  EXPECT_NE(std::find(LoopTrace().begin(), LoopTrace().end(), "kql_Object_oFail_Step_0:100003"), LoopTrace().end());

  std::string missing = ::testing::TempDir() + "kq_none.win";
  char game[] = "-game";
  char* argv2[] = {program, headless, game, missing.data()};
  EXPECT_EQ(RunnerMain(4, argv2, nullptr), RUNNER_EXIT_START_FAILED);
  MainLoop_SetWait(nullptr);
  RuntimeError_SetEndHandler(nullptr);
  LoopGame_SetFirstRoom(0);
  g_RunnerFlags = RunnerFlags();
}

// A game change ends the pass and runs another one, which starts the game afresh.
TEST(Program, GameChangeRunsAnotherPass) {
  LoopGame_SetFirstRoom(0);
  LoopTrace().clear();
  g_RunnerFlags = RunnerFlags();  // -headless stays from pass to pass, and so from the test before
  FirstPass = 1;                  // as at the start of the process
  GameChangeTest() = true;
  MainLoop_SetWait(NoWait);
  char program[] = "kq_tests_runner_loop";
  char* argv[] = {program};
  int code = RunnerMain(1, argv, LoopGame_Describe);
  GameChangeTest() = false;
  MainLoop_SetWait(nullptr);
  EXPECT_EQ(code, RUNNER_EXIT_OK);
  EXPECT_EQ(FirstPass, 0);
  // Each pass started the game and ended it.
  EXPECT_EQ(std::count(LoopTrace().begin(), LoopTrace().end(), "kql_Object_oTrace_GameStart:100001"), 2);
  EXPECT_EQ(std::count(LoopTrace().begin(), LoopTrace().end(), "kql_Object_oTrace_GameEnd:100001"), 2);
  // The next pass ran the game it was given, as a value.
  EXPECT_EQ(g_ParameterList.Get(0), "-game");
  EXPECT_EQ(g_ParameterList.Get(1), "next.win");
  g_RunnerFlags = RunnerFlags();
}

}  // namespace
