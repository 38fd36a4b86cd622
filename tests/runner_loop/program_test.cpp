// The program's exit codes: 0 for a clean end, 1 when start-up fails, 2 when the game was aborted;
// and the headless run that ends after the first room creation code.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <zlib.h>

#include "platform/window/win_defs.h"
#include "platform/window/window.h"
#include "core/runtime_error.h"
#include "core/timing.h"
#include "world/command_line.h"
#include "world/program_state.h"
#include "lib/save_area.h"
#include "devtools/debug_overlay.h"
#include "app/entry.h"
#include "app/main_loop.h"
#include "app/room_switch.h"
#include "tests/program_run.h"
#include "tests/runner_loop/loop_test_game.h"
#include "tests/support/built_game.h"
#include "tests/support/builtin_call.h"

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
      // A program with its game built in runs that game, and says that it does not read the file named.
      {"kq_fixture_runner", "-headless -game " + temp + "kq_other_game.win", 0,
       "this program runs its own game data and ignores -game"},
  };
  for (const Case& c : cases) {
    ProgramRun r = RunProgram(c.program, c.arguments);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.program << " " << c.arguments << "\n" << r.out;
    EXPECT_NE(r.out.find(c.output), std::string::npos) << r.out;
  }
}

// A display named but not answering (DISPLAY left over from a closed session): the program says so
// and runs headless, ending after the first room's creation code, instead of running for ever in a
// window nobody sees.
TEST(Program, ASilentDisplayMakesTheRunHeadless) {
  struct Saved {
    const char* name;
    std::string value;
    bool set;
  } saved[] = {{"DISPLAY", "", false}, {"WAYLAND_DISPLAY", "", false}, {"SDL_VIDEODRIVER", "", false}};
  for (Saved& s : saved)
    if (const char* v = std::getenv(s.name)) s.value = v, s.set = true;
  setenv("DISPLAY", ":4093", 1);  // no X server there
  unsetenv("WAYLAND_DISPLAY");
  unsetenv("SDL_VIDEODRIVER");
  ProgramRun r = RunProgram("kq_fixture_runner", "");
  for (const Saved& s : saved)
    if (s.set)
      setenv(s.name, s.value.c_str(), 1);
    else
      unsetenv(s.name);
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_NE(r.out.find("kqrunner: no display answered ("), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("); running headless\n"), std::string::npos) << r.out;
  // Headless as -headless is: the consoles echo nothing (the input start-up's error-console line
  // among them).
  EXPECT_EQ(r.out.find("Attempting to set gamepadcount"), std::string::npos) << r.out;
}

// The sound libraries' own complaints (ALSA's, on a machine without a sound card) go to the debug
// log, which is off here: the run prints at most the one line that says the sound goes nowhere.
TEST(Program, SoundLibraryComplaintsStayOffTheTerminal) {
  ProgramRun r = RunProgram("kq_fixture_runner", "-frames 3");
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(r.out.find("ALSA lib"), std::string::npos) << r.out;
  size_t first = r.out.find("No audio output devices found.");
  if (first != std::string::npos) {
    EXPECT_EQ(r.out.find("No audio output devices found.", first + 1), std::string::npos) << r.out;
  }
}

TEST(Program, HeadlessRunEndsAfterTheFirstRoomCreationCodeBeforeRoomStart) {
  std::string out = ::testing::TempDir() + "kq_loop_output.txt";
  std::remove(out.c_str());
  ProgramRun r = RunProgram("kq_fixture_runner", "-headless -output " + out + " -debugoutput " +
                                                     ::testing::TempDir() + "kq_loop_debug.txt");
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
  // The start-up's steps, each said before it runs, in their order.
  size_t at = 0;
  for (const char* step : {"Create Error Form\n",
                           "*     Tesk Games Runner v1.0(999)[r32908]    *\n",
                           "Get Resolution\n",
                           "Create Window\n",
                           "Init Graphics\n",
                           "GR_D3D_Init()\n",
                           "Background_InitTextures()\n",
                           "Sprite_InitTextures()\n",
                           "Font_InitTextures()\n",
                           "IO Init\n",
                           "Process Messages\n",
                           "Splash!\n",
                           "Start Frame\n",
                           "Part Create Textures\n",
                           "Debug Init Remote Interface\n",
                           "VM Init\n",
                           "Create Score Form\n",
                           "Create Load Form\n",
                           "Do The Work\n",
                           "LoadGameData()\n",
                           "initialise everything!\n",
                           "PrepareGame()\n",
                           "Extension_Prepare() \n",
                           "Code_Constant_Prepare() \n",
                           "Script_Prepare() \n",
                           "TimeLine_Prepare() \n",
                           "Object_Prepare() \n",
                           "Room_Prepare() \n",
                           "Sound_Prepare() \n",
                           "InitGraphics() \n",
                           "Finished PrepareGame() \n",
                           "Run_Start\n"}) {
    size_t found = log.find(step, at);
    EXPECT_NE(found, std::string::npos) << step << log;
    if (found != std::string::npos) at = found + std::strlen(step);
  }
  // The preparation begins with its first step proper, no line of the runner's own before it.
  EXPECT_NE(log.find("PrepareGame()\nExtension_Prepare() \n"), std::string::npos) << log;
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
                      std::getenv("KQ_BINARY_DIR") + "/bin/kq_fixture_runner " + root + "/prog/ && touch " +
                      root + "/prog/x@y.dat " + root + "/cwd/p@q.dat";
  ASSERT_EQ(std::system(setup.c_str()), 0);
  std::string run = "cd " + root + "/cwd && ../prog/kq_fixture_runner -headless > /dev/null 2>&1";
  EXPECT_EQ(std::system(run.c_str()), 0);
  EXPECT_TRUE(Exists(root + "/prog/x/y.dat"));
  EXPECT_FALSE(Exists(root + "/prog/x@y.dat"));
  EXPECT_TRUE(Exists(root + "/cwd/p@q.dat"));
  EXPECT_FALSE(Exists(root + "/cwd/p/q.dat"));
  std::system(("rm -rf " + root).c_str());
}

// Whether the process has a handler of its own for the signal (the caught-signal mask in /proc).
bool CatchesSignal(pid_t pid, int sig) {
  FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
  if (!f) return false;
  char line[256];
  unsigned long long caught = 0;
  while (std::fgets(line, sizeof line, f))
    if (std::sscanf(line, "SigCgt: %llx", &caught) == 1) break;
  std::fclose(f);
  return (caught >> (sig - 1)) & 1;
}

// Waits for the child to end, up to a minute (then it is killed); answers its status, or -1.
int WaitBounded(pid_t pid) {
  int status = 0;
  for (int i = 0; i < 6000; i++) {
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return status;
    if (done < 0) return -1;
    poll(nullptr, 0, 10);
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -1;
}

// Starts the program in a child with the signal dispositions and mask a shell gives it (none of this
// process's handlers, nothing blocked) and returns once the program runs: a pipe that closes on
// exec tells that the child is the program, no longer a copy of this process with its handlers.
pid_t StartProgram(const std::string& path) {
  int ran[2];
  if (pipe2(ran, O_CLOEXEC) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    close(ran[0]);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execl(path.c_str(), path.c_str(), (char*)nullptr);
    _exit(127);
  }
  close(ran[1]);
  char byte;
  while (pid > 0 && read(ran[0], &byte, 1) < 0 && errno == EINTR) {}
  close(ran[0]);
  return pid;
}

// An interrupt, a hang-up (the terminal closed) or a termination request ends the game the way closing
// the window does: the pass shuts down and the exit code is 0, whenever the request arrives once the
// program can take it (here: as soon as the program's own handler is in place, which is well inside
// start-up).
void ForeignHandler(int) {}

TEST(Program, TerminationSignalEndsTheGameCleanly) {
  std::string path = std::string(std::getenv("KQ_BINARY_DIR")) + "/bin/kq_fixture_runner";
  // Handlers of this process (as an earlier test in it may leave) must not make the child look ready.
  const int signals[] = {SIGTERM, SIGINT, SIGHUP};
  struct sigaction foreign = {}, old[3] = {};
  foreign.sa_handler = ForeignHandler;
  for (int i = 0; i < 3; i++) sigaction(signals[i], &foreign, &old[i]);
  for (int sig : signals) {
    pid_t pid = StartProgram(path);
    ASSERT_GT(pid, 0);
    // The program's caught-signal mask: exec cleared every handler, so a set bit is the runner's own.
    bool ready = false;
    for (int i = 0; i < 6000 && !ready; i++) {
      ready = CatchesSignal(pid, sig);
      if (!ready) poll(nullptr, 0, 10);
    }
    EXPECT_TRUE(ready) << sig;
    kill(pid, sig);
    int status = WaitBounded(pid);
    ASSERT_NE(status, -1) << "the program did not end after signal " << sig;
    EXPECT_TRUE(WIFEXITED(status)) << sig;
    if (WIFEXITED(status)) {
      EXPECT_EQ(WEXITSTATUS(status), 0) << sig;
    }
  }
  for (int i = 0; i < 3; i++) sigaction(signals[i], &old[i], nullptr);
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
  EXPECT_NE(std::find(LoopTrace().begin(), LoopTrace().end(), "kql_Object_oFail_Step_0:100003"),
            LoopTrace().end());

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

namespace {

int StepsOf(const char* function) {
  return int(std::count(LoopTrace().begin(), LoopTrace().end(), function));
}

// RunnerMain in process on the loop game, first room rB (no room creation code, so -headless does
// not end the run at its start), frames without waiting. oTrace's step ends the game at its 20th
// step whatever happens, so that a switch that is lost cannot make the run endless.
int RunLoopGame(std::vector<std::string> words) {
  LoopGame_SetFirstRoom(1);
  LoopTrace().clear();
  RoomRequestStep() = 20;
  RoomRequest() = -100;
  g_RunnerFlags = RunnerFlags();
  FirstPass = 1;
  MainLoop_SetWait(NoWait);
  RuntimeError_SetEndHandler(NoEnd);
  words.insert(words.begin(), "kq_tests_runner_loop");
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  int code = RunnerMain(int(argv.size()), argv.data(), LoopGame_Describe);
  RoomSwitch_SetCreationCodeHook(nullptr);  // -headless installed the exit at room creation code
  MainLoop_SetWait(nullptr);
  RuntimeError_SetEndHandler(nullptr);
  RoomRequestStep() = -1;
  LoopGame_SetFirstRoom(0);
  g_RunnerFlags = RunnerFlags();
  return code;
}

// A termination request while the program is still starting is kept until the main loop can act
// on it: the game ends before its first frame.
TEST(Program, TerminationRequestDuringStartUpIsKept) {
  struct sigaction current = {};
  sigaction(SIGTERM, nullptr, &current);
  if (current.sa_handler == SIG_IGN) GTEST_SKIP() << "SIGTERM is ignored here, and the runner leaves it so";
  // Also when a library's handler was put in before the runner's (SDL's, when its sound started in an
  // earlier run in this process): the runner takes the signal over, and gives the handler back after.
  for (bool foreignFirst : {false, true}) {
    SCOPED_TRACE(foreignFirst ? "a handler in place before" : "no handler before");
    struct sigaction foreign = {}, before = {}, after = {};
    foreign.sa_handler = ForeignHandler;
    if (foreignFirst) sigaction(SIGTERM, &foreign, nullptr);
    sigaction(SIGTERM, nullptr, &before);
    DuringStartup() = [] { raise(SIGTERM); };
    // In place, the grace must outlast any start-up: past it the process itself would end.
    int64_t grace = Runner_SetStopGrace(600000);
    int code = RunLoopGame({"-headless", "-frames", "10"});
    Runner_SetStopGrace(grace);
    DuringStartup() = nullptr;
    sigaction(SIGTERM, nullptr, &after);
    sigaction(SIGTERM, &current, nullptr);
    EXPECT_EQ(code, RUNNER_EXIT_OK);
    EXPECT_EQ(StepsOf("kql_Object_oTrace_GameStart:100002"), 1);
    EXPECT_EQ(StepsOf("kql_Object_oTrace_Step_0:100002"), 0);
    EXPECT_EQ(StepsOf("kql_Object_oTrace_GameEnd:100002"), 1);
    EXPECT_EQ(after.sa_handler, before.sa_handler) << "the handler found is back when the runner returns";
  }
}

// -oldexec: code execution is off, so no compiled function of the game runs at all.
TEST(Program, OldExecRunsNoGameCode) {
  EXPECT_EQ(RunLoopGame({"-headless", "-oldexec", "-frames", "3"}), RUNNER_EXIT_OK);
  EXPECT_TRUE(LoopTrace().empty()) << LoopTrace().front();
  // The next run without the switch runs code again.
  EXPECT_EQ(RunLoopGame({"-headless", "-frames", "3"}), RUNNER_EXIT_OK);
  EXPECT_EQ(StepsOf("kql_Object_oTrace_Step_0:100002"), 3);
}

// The runner's own switches survive a game change: with -exit, the pass that returns to the exit
// game is bounded by -frames as the first one was.
TEST(Program, FrameLimitSurvivesAGameChange) {
  EXPECT_EQ(RunLoopGame({"-headless", "-frames", "3", "-exit", "exit.win"}), RUNNER_EXIT_OK);
  EXPECT_EQ(StepsOf("kql_Object_oTrace_GameStart:100002"), 2);
  EXPECT_EQ(StepsOf("kql_Object_oTrace_Step_0:100002"), 6);
}

// How a headless run ends, in a child process: the exit code and why. A crash ends the process at
// once, as a run-time error does: what is known of the script on standard output (sent to standard
// error here, where the check reads), then the fault.
TEST(ProgramDeathTest, HeadlessRunsSayWhyTheyEnded) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* name;
    int32_t firstRoom;
    RoomCodeFault fault;
    int exitCode;
    const char* printed;  // a regular expression
  } cases[] = {
      // A fatal error in the first room's start: the exit at its creation code does not hide it.
      {"fatal error in the room start", 0, RoomCodeFault::FatalError, RUNNER_EXIT_ABORTED,
       "ended by an error:.*room start failed"},
      // A fatal run-time error in the first frame.
      {"fatal error in a step", 2, RoomCodeFault::None, RUNNER_EXIT_ABORTED, "ended by an error:.*boom 42"},
      {"crash", 0, RoomCodeFault::Crash, RUNNER_EXIT_START_FAILED,
       "\nException detected during headless!\nKQL stack frame is!\nkql_RoomCC_rA:1\n"
       "Exception happened code=0000000b address="},
      // Byte code under way: its function's name closes what goes to standard output.
      {"crash in byte code", 0, RoomCodeFault::CrashInByteCode, RUNNER_EXIT_START_FAILED,
       "KQL stack frame is!\nkql_RoomCC_rA:1\nFailing function is\nscr_pushException happened code=0000000b "
       "address="},
  };
  for (const Case& c : cases) {
    auto run = [](int32_t room, RoomCodeFault fault) {
      dup2(2, 1);
      LoopGame_SetFirstRoom(room);
      RoomCreationFault() = fault;
      g_RunnerFlags = RunnerFlags();
      MainLoop_SetWait(NoWait);
      RuntimeError_SetEndHandler(NoEnd);
      char program[] = "kq_tests_runner_loop", headless[] = "-headless", frames[] = "-frames", five[] = "5";
      char* argv[] = {program, headless, frames, five};
      std::exit(RunnerMain(4, argv, LoopGame_Describe));
    };
    EXPECT_EXIT(run(c.firstRoom, c.fault), ::testing::ExitedWithCode(c.exitCode), c.printed) << c.name;
  }
}

// A stop request while the game's code never returns (the first room's creation code spins): the
// main loop never gets to take it, so the process ends on its own soon after, as the signal ends a
// program, and says why. Before, the request waited for the code to return.
TEST(ProgramDeathTest, StopRequestEndsAGameWhoseCodeNeverReturns) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    struct sigaction current = {};
    sigaction(sig, nullptr, &current);
    if (current.sa_handler == SIG_IGN) continue;  // the runner leaves an ignored signal so
    auto run = [](int sig) {
      LoopGame_SetFirstRoom(0);
      RoomCreationFault() = RoomCodeFault::Endless;
      RoomCreationSignal() = sig;
      g_RunnerFlags = RunnerFlags();
      MainLoop_SetWait(NoWait);
      RuntimeError_SetEndHandler(NoEnd);
      char program[] = "kq_tests_runner_loop", headless[] = "-headless";
      char* argv[] = {program, headless};
      std::exit(RunnerMain(2, argv, LoopGame_Describe));
    };
    EXPECT_EXIT(run(sig), ::testing::KilledBySignal(sig), "did not stop when asked") << sig;
  }
}

// A game file that is a FIFO, or a link to a device that never ends, is refused at once with the
// start-up failure's code and a reason, instead of waiting on the FIFO for ever or reading /dev/zero
// until memory runs out.
TEST(Program, AGameFileThatIsNotARegularFileIsRefusedAtOnce) {
  const std::string folder = ::testing::TempDir() + "kq_odd_game/";
  ASSERT_EQ(std::system(("rm -rf " + folder + " && mkdir -p " + folder).c_str()), 0);
  ASSERT_EQ(mkfifo((folder + "fifo.win").c_str(), 0600), 0);
  ASSERT_EQ(symlink("/dev/zero", (folder + "zero.win").c_str()), 0);
  for (const char* name : {"fifo.win", "zero.win"}) {
    ProgramRun r = RunProgram("kqrunner", "-headless -game " + folder + name);
    EXPECT_EQ(r.exitCode, 1) << name << "\n" << r.out;
    EXPECT_NE(r.out.find(std::string(name) + " is not read: it is not a regular file"), std::string::npos)
        << r.out;
  }
  std::system(("rm -rf " + folder).c_str());
}

// options.ini beside the game that is not a regular file (a FIFO, a link to /dev/zero) is left out
// with a warning, and the game starts without it. The start runs in a child bounded by an alarm, so
// a start that waits on the file fails the test instead of holding it.
TEST(ProgramDeathTest, AnOptionsFileThatIsNotARegularFileIsLeftOut) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* folder;
    void (*make)(const std::string& path);
  } cases[] = {
      {"kq_ini_fifo/", [](const std::string& path) { mkfifo(path.c_str(), 0600); }},
      {"kq_ini_zero/", [](const std::string& path) { symlink("/dev/zero", path.c_str()); }},
  };
  for (const Case& c : cases) {
    const std::string folder = ::testing::TempDir() + c.folder;
    ASSERT_EQ(std::system(("rm -rf " + folder + " && mkdir -p " + folder).c_str()), 0);
    c.make(folder + "options.ini");
    auto start = [](const std::string& folder) {
      alarm(60);  // only a bound on a start that hangs: a good one takes a fraction of it
      LoopPass pass;
      bool started = pass.Start(0, folder + "game.win");
      pass.End();
      std::exit(started ? 0 : 1);
    };
    EXPECT_EXIT(start(folder), ::testing::ExitedWithCode(0),
                "options.ini is not read \\(it is not a regular file\\)")
        << c.folder;
    std::system(("rm -rf " + folder).c_str());
  }
}

// A PNG file of w x h pixels of one opaque colour (0xRRGGBB).
std::string OneColourPng(int w, int h, uint32_t rgb) {
  auto be32 = [](std::string* out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out->push_back(char(v >> shift));
  };
  auto chunk = [&](std::string* out, const char* type, const std::string& body) {
    be32(out, uint32_t(body.size()));
    std::string typed = std::string(type) + body;
    out->append(typed);
    be32(out, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(typed.data()), uInt(typed.size()))));
  };
  std::string header, rows, packed(compressBound(uLong(h * (1 + 3 * w))), '\0');
  be32(&header, uint32_t(w));
  be32(&header, uint32_t(h));
  header += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB, no interlace
  for (int y = 0; y < h; y++) {
    rows.push_back(0);
    for (int x = 0; x < w; x++) rows += {char(rgb >> 16), char(rgb >> 8), char(rgb)};
  }
  uLongf size = uLongf(packed.size());
  compress(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(rows.data()),
           uLong(rows.size()));
  packed.resize(size);
  std::string png = "\x89PNG\r\n\x1a\n";
  chunk(&png, "IHDR", header);
  chunk(&png, "IDAT", packed);
  chunk(&png, "IEND", "");
  return png;
}

// splash.png beside the program (the data folder): five frames of it before the first room, fitted into the
// 320 x 240 back buffer with its shape kept (a 4:1 picture: black bands above and below). Headless runs show
// none; a file that is no picture says so and leaves the five frames black, and the start goes on.
TEST(Program, TheSplashPictureShowsFiveFramesBeforeTheGame) {
  std::string folder = ::testing::TempDir() + "kq_splash/";
  ASSERT_EQ(std::system(("rm -rf " + folder + " && mkdir -p " + folder).c_str()), 0);
  {
    std::string png = OneColourPng(40, 10, 0xFF0000);
    FILE* f = std::fopen((folder + "splash.png").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(png.data(), 1, png.size(), f);
    std::fclose(f);
  }
  struct Case {
    bool picture, headless;
    int frames;
  } cases[] = {{true, false, 5}, {true, true, 0}, {false, false, 5}};
  LoadSave_SetFoldersForTest((folder + "save").c_str(), folder.c_str());
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.picture ? "picture" : "damaged file") + (c.headless ? ", headless" : ""));
    if (!c.picture) {
      FILE* f = std::fopen((folder + "splash.png").c_str(), "wb");
      ASSERT_NE(f, nullptr);
      std::fputs("\x89PNG but not one", f);
      std::fclose(f);
    }
    LoopPass pass;
    pass.flags.noSplash = c.headless;
    ASSERT_TRUE(pass.Start(0, folder + "game.win")) << pass.error;
    EXPECT_EQ(Window_GetPresentCount(), c.frames);  // the window is new with the pass
    if (c.frames == 0) continue;
    int w = 0, h = 0;
    const uint8_t* frame = Window_GetPresentedFrame(&w, &h);
    ASSERT_TRUE(frame);
    ASSERT_EQ(w, 320);
    ASSERT_EQ(h, 240);
    auto pixel = [&](int x, int y) {
      const uint8_t* p = frame + (size_t(y) * size_t(w) + size_t(x)) * 4;
      return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    };
    for (int x : {2, 160, 317}) {
      EXPECT_EQ(pixel(x, 120), c.picture ? 0xFF0000u : 0u) << x;
      EXPECT_EQ(pixel(x, 80 - 3), 0u) << x;
      EXPECT_EQ(pixel(x, 160 + 3), 0u) << x;
    }
  }
  LoadSave_SetFoldersForTest(nullptr, nullptr);
  std::system(("rm -rf " + folder).c_str());
}

// The frame wait of a started program spends its margin blocked on the window, not spinning: a wait
// that is all margin takes next to no processor time of the main thread (spinning would take all of
// it; a loaded machine can only lower that), and a key pressed by another thread meanwhile wakes it
// and reaches the game.
TEST(Program, TheFrameWaitSleepsThroughItsMarginAndAKeyWakesIt) {
  LoopPass pass;
  ASSERT_TRUE(pass.Start(0)) << pass.error;
  RunFrame();  // the first room's first frame clears the input
  Timing_SetSleepMargin(1000);
  auto threadCpu = [] {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
  };
  std::thread presser([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Window_PostMessage(win::WM_KEYDOWN, 'K', 1);
  });
  const double cpu0 = threadCpu();
  Timing_WaitPlatform(600000);
  const double cpu = threadCpu() - cpu0;
  presser.join();
  Timing_SetSleepMargin(10);
  EXPECT_LT(cpu, 0.3);
  RunFrame();
  EXPECT_EQ(kqtest::Call("keyboard_check", {'K'}), 1.0);
}

// audio_debug and audio_sync_group_debug write the overlay's whole flag word, and the frame's overlay
// then draws their view: white text from (10, 100), where nothing of the game's picture is white.
TEST(Program, TheAudioSwitchesDrawTheirViewsInTheOverlay) {
  LoopPass pass;
  ASSERT_TRUE(pass.Start(0)) << pass.error;
  auto whiteInView = [] {
    RunFrame();
    int w = 0, h = 0;
    const uint8_t* frame = Window_GetPresentedFrame(&w, &h);
    int white = 0;
    for (int y = 96; frame && y < 100 + 14 * 3 && y < h; y++)
      for (int x = 8; x < 140 && x < w; x++) {
        const uint8_t* p = frame + (size_t(y) * size_t(w) + size_t(x)) * 4;
        white += p[0] == 0xFF && p[1] == 0xFF && p[2] == 0xFF;
      }
    return white;
  };
  EXPECT_EQ(whiteInView(), 0);
  kqtest::Call("show_debug_overlay", {1});
  kqtest::Call("audio_debug", {1});
  EXPECT_EQ(DebugOverlay_Flags(), 16u);  // the frame-rate bit went with the rest of the word
  EXPECT_GT(whiteInView(), 50);          // "Audio Debug!" and "Active Sources"
  kqtest::Call("audio_sync_group_debug", {0});
  EXPECT_EQ(DebugOverlay_Flags(), 32u);
  EXPECT_GT(whiteInView(), 30);  // "Audio Sync Count 0": there is no group 0
  kqtest::Call("audio_debug", {0});
  EXPECT_EQ(DebugOverlay_Flags(), 0u);
  EXPECT_EQ(whiteInView(), 0);
}

int64_t g_fakeNow = 0;
std::vector<int64_t> g_fakeSleeps;
int64_t FakeNow() { return g_fakeNow; }
// Once it has slept the wait is over: the clock jumps past any end.
void FakeSleep(int64_t ms) {
  g_fakeSleeps.push_back(ms);
  g_fakeNow += int64_t(3600) * 1000000;
}
// The milliseconds that a frame wait of `us` microseconds sleeps before its margin.
int64_t SleptByAFrameWait(int64_t us) {
  g_fakeSleeps.clear();
  Timing_SetSource(FakeNow, FakeSleep);
  Timing_WaitPlatform(us);
  Timing_SetSource(nullptr, nullptr);
  return g_fakeSleeps.empty() ? 0 : g_fakeSleeps[0];
}

// The game's "@@SleepMargin" option, display_get_sleep_margin and display_set_sleep_margin are the
// margin every frame wait sleeps by.
TEST(Program, TheSleepMarginBuiltinsAreTheFrameWaitsMargin) {
  GameDescription game;
  game.header.gameName = "margin";
  game.options.constants = {{"@@SleepMargin", "3"}};
  RoomDescription room;
  room.name = "rMargin";
  game.rooms = {room};
  std::string error;
  ASSERT_TRUE(BuiltGame_Start(game, &error)) << error;
  EXPECT_EQ(kqtest::Call("display_get_sleep_margin", {}), 3);
  EXPECT_EQ(SleptByAFrameWait(33333), 30);
  kqtest::Call("display_set_sleep_margin", {20});
  EXPECT_EQ(kqtest::Call("display_get_sleep_margin", {}), 20);
  EXPECT_EQ(SleptByAFrameWait(33333), 13);
  BuiltGame_Stop();
  Timing_SetSleepMargin(10);
}

// options.ini beside the game file: its [Windows] keys set what the command line left open.
TEST(Program, OptionsIniWindowsSection) {
  std::string folder = ::testing::TempDir() + "kq_ini_windows/";
  ASSERT_EQ(std::system(("mkdir -p " + folder).c_str()), 0);
  struct Case {
    const char* ini;
    bool sleepMarginGiven;  // -sleepmargin 4
    bool noVbGiven;         // -novb
    int sleepMargin;
    bool manualVsync, vertexBufferMethod0, noVertexBuffers;
  } cases[] = {
      {"[Windows]\nSleepMargin=7\nAlternateSyncMethod=1\nVertexBufferMethod=1\n", false, false, 7, true,
       false, false},
      {"[Windows]\nSleepMargin=-5\nVertexBufferMethod=2\n", false, false, 0, false, true, true},
      {"[Windows]\nSleepMargin=7\nVertexBufferMethod=1\n", true, true, 4, false, true, true},
      {"[Windows]\nVertexBufferMethod=9\n", false, false, 10, false, true, false},
      {"[DEFAULT]\nSleepMargin=7\n", false, false, 10, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ini);
    FILE* f = std::fopen((folder + "options.ini").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs(c.ini, f);
    std::fclose(f);
    LoopPass pass;
    pass.flags.sleepMarginGiven = c.sleepMarginGiven;
    if (c.sleepMarginGiven) pass.flags.sleepMargin = 4;
    pass.flags.vertexBufferMethodGiven = c.noVbGiven;
    pass.flags.noVertexBuffers = c.noVbGiven;
    ASSERT_TRUE(pass.Start(0, folder + "game.win")) << pass.error;
    EXPECT_EQ(Timing_GetSleepMargin(), c.sleepMargin);
    EXPECT_EQ(kqtest::Call("display_get_sleep_margin", {}), c.sleepMargin);
    EXPECT_EQ(g_RunnerFlags.manualVsync, c.manualVsync);
    EXPECT_EQ(g_RunnerFlags.vertexBufferMethod0, c.vertexBufferMethod0);
    EXPECT_EQ(g_RunnerFlags.noVertexBuffers, c.noVertexBuffers);
  }
  g_RunnerFlags = RunnerFlags();
  std::system(("rm -rf " + folder).c_str());
}

}  // namespace
