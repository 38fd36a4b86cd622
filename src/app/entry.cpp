#include "app/entry.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include "platform/d3d9/d3d9.h"
#include "platform/system/system.h"
#include "platform/window/dialogs.h"
#include "platform/window/window.h"
#include "core/call_frame.h"
#include "core/code.h"
#include "core/console.h"
#include "core/memory_manager.h"
#include "core/runtime_error.h"
#include "core/timing.h"
#include "gfx/d3d_device.h"
#include "world/command_line.h"
#include "world/error_report.h"
#include "world/run_room.h"
#include "input/gamepad.h"
#include "vm/vm.h"
#include "devtools/runner_hooks.h"
#include "app/at_file_unpack.h"
#include "app/main_loop.h"
#include "app/room_switch.h"
#include "app/shutdown.h"
#include "app/startup.h"

uint8_t RestartPending = 1;

void Entry_SetMainThread() { Window_SetMainThread(); }

// An interrupt, a hang-up (the terminal the program runs in was closed) or a termination request while
// no display layer catches it: ends the game the way the window's close box does, so the pass still
// shuts down and the exit code stays clean. The request is kept until a running main loop acts on it:
// start-up pumps messages too, and a quit taken there would be lost when the loop starts.
static volatile sig_atomic_t s_stopRequested = 0;
static volatile sig_atomic_t s_stopSignal = 0;
static bool s_mainLoopRunning = false;
static bool s_stopPosted = false;

// Game code that never returns (a first room's creation code that loops) or a start-up step that
// never ends would keep a request waiting for ever. So a request has a grace to be taken by the
// main loop, and the pass it ends a longer one for the game's end events and the shut-down; past
// either, or at a second request, the process ends as the signal ends a program. Saves are written
// atomically, so nothing the player keeps is lost.
static int64_t s_stopGraceMs = 1000;
constexpr int64_t kShutdownGraceMs = 10000;

static void ArmStopTimer(int64_t ms) {
  struct itimerval t = {};
  t.it_value.tv_sec = time_t(ms / 1000);
  t.it_value.tv_usec = suseconds_t(ms % 1000 * 1000);
  setitimer(ITIMER_REAL, &t, nullptr);
}

[[noreturn]] static void EndByStopSignal(int sig) {
  static const char text[] = "kqrunner: the game did not stop when asked; ending now\n";
  ssize_t written = write(STDERR_FILENO, text, sizeof text - 1);
  (void)written;
  struct sigaction dfl = {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  _exit(128 + sig);
}

// Set from the start of the game's code (its preparation's global initialisation and scripts' top
// levels, the game start and the first room) to the end of the pass: before it, start-up only reads and
// sets up, and always reaches the main loop.
static volatile sig_atomic_t s_gameCodeStarted = 0;

static void OnStopSignal(int sig) {
  if (s_stopRequested) EndByStopSignal(sig);
  s_stopRequested = 1;
  s_stopSignal = sig;
  if (s_gameCodeStarted) ArmStopTimer(s_stopGraceMs);
}

void Runner_GameCodeStarts() {
  s_gameCodeStarted = 1;
  if (s_stopRequested) ArmStopTimer(s_stopGraceMs);
}

static void OnStopTimer(int) { EndByStopSignal(s_stopSignal ? int(s_stopSignal) : SIGTERM); }

// The main loop has the request: the pass ends now, within the shut-down's grace.
static void StopTaken() { ArmStopTimer(kShutdownGraceMs); }

int64_t Runner_SetStopGrace(int64_t milliseconds) {
  int64_t old = s_stopGraceMs;
  s_stopGraceMs = milliseconds > 0 ? milliseconds : 1000;
  return old;
}

// The dispositions RunnerMain changes, as it found them: put back when it returns, so a process
// that runs it in place (a test) gets its own handlers back and its children inherit none of ours.
namespace {
constexpr int kChangedSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGALRM, SIGSEGV,
                                   SIGBUS, SIGFPE,  SIGILL, SIGABRT};
struct sigaction s_foundActions[sizeof kChangedSignals / sizeof kChangedSignals[0]];
}  // namespace

static void SaveSignalActions() {
  for (size_t i = 0; i < sizeof kChangedSignals / sizeof kChangedSignals[0]; i++)
    sigaction(kChangedSignals[i], nullptr, &s_foundActions[i]);
}

static void RestoreSignalActions() {
  for (size_t i = 0; i < sizeof kChangedSignals / sizeof kChangedSignals[0]; i++)
    sigaction(kChangedSignals[i], &s_foundActions[i], nullptr);
}

static void InstallStopHandlers() {
  struct sigaction sa = {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction old = {};
    sigaction(sig, nullptr, &old);
    // Leave ignored signals ignored (a program started in the background). Any other handler goes:
    // the sound and gamepad layers' SDL puts in its own when it starts before us (in a process that
    // runs the runner more than once), and its quit event is never read by a headless run.
    if (!(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_IGN) continue;
    sigaction(sig, &sa, nullptr);
  }
  sa.sa_handler = OnStopTimer;
  sigaction(SIGALRM, &sa, nullptr);
}

// Before every pump: a stop request waiting for a running main loop becomes the quit message.
static void PostStopRequest() {
  if (s_stopRequested && s_mainLoopRunning && !s_stopPosted) {
    s_stopPosted = true;
    StopTaken();
    PostQuit();
  }
}

void Entry_BeforePump() {
  PostStopRequest();
  GamepadXInput_CheckDevices();
}

// -hold N FILE: the back buffer of the last frame goes to FILE (a PNG), a line on standard output
// says so, and the program stops the game there while its window keeps showing that picture,
// presented again as the window changes (a full-screen switch, the user's resizing), until the
// window is closed or the program is told to stop. A tool's way to compare what reaches the screen
// with what the device drew; an in-memory window only saves the picture and ends.
static void HoldPicture(int64_t frame) {
  const std::string& file = g_RunnerFlags.holdFile;
  bool saved = g_D3D.device && d3d9::SUCCEEDED(d3d9::SaveBackBufferToPng(g_D3D.device, file.c_str()));
  if (!saved) {
    std::fprintf(stderr, "kqrunner: the picture of frame %lld could not be written to %s\n", (long long)frame,
                 file.c_str());
    return;
  }
  std::printf("held frame %lld in %s\n", (long long)frame, file.c_str());
  std::fflush(stdout);
  if (Window_IsInMemory()) return;
  while (RunnerRunning == 1 && !s_stopRequested) {
    GR_D3D_Present();
    Timing_Wait(1000000 / 30);
    ProcessMessages();
  }
}

static bool s_processEndsWithRun = false;

void Runner_SetProcessEndsWithRun(bool ends) { s_processEndsWithRun = ends; }

bool Runner_EndPass() {
  RunnerRunning = 0;
  EndGame();
  Runner_ExitServices();
  PostQuit();
  const bool processEnds = s_processEndsWithRun && !GameChange_Pending() && !g_RunnerFlags.hasExitGame;
  ShutdownRunner(processEnds);
  // Taken before a pending game change is looked at: an exit game clears it for the next pass.
  bool aborted = ErrorAbort != 0;
  CheckGameChange();
  if (!processEnds) RunnerGlobals_Free();
  NewRoom = -1;
  return aborted;
}

// ---------------------------------------------------------------------------------------------
// Headless runs

// What is known of the script at the crash goes to standard output; the fault itself is the error
// that ends the run, on standard error as a headless run's errors are, and the process ends at once.
static void HeadlessCrash(int sig, siginfo_t* info, void*) {
  std::fprintf(stdout, "\nException detected during headless!\nKQL stack frame is!\n");
  // The entries debug_get_callstack gives: the name, and the line counted from 1 when there is one.
  for (ScriptStackFrame* f = CallFrame_Current(); f; f = f->previous) {
    if (f->line < 0)
      std::fprintf(stdout, "%s\n", f->name ? f->name : "");
    else
      std::fprintf(stdout, "%s:%d\n", f->name ? f->name : "", f->line + 1);
  }
  // The failing function's name closes what goes to standard output, with no line break after it.
  if (const char* code = VM_CurrentCodeName()) std::fprintf(stdout, "Failing function is\n%s", code);
  std::fflush(stdout);
  std::fprintf(stderr, "Exception happened code=%08x address=%p\n", unsigned(sig),
               info ? info->si_addr : nullptr);
  _exit(RUNNER_EXIT_START_FAILED);
}

static void InstallHeadlessCrashHandlers() {
  struct sigaction sa = {};
  sa.sa_sigaction = HeadlessCrash;
  sa.sa_flags = SA_SIGINFO | SA_RESETHAND;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigaction(sig, &sa, nullptr);
}

// A game launched by another game ends on a run-time error instead of the whole program: the
// report has already asked for the abort that returns to the launching game.
void Entry_EndLaunchedGameOnly() {}

// A headless run ends right after the first room creation code that runs: cleanly, unless an error
// has already ended the game (its text is on standard error).
void Entry_ExitAfterCreationCode() {
  std::fflush(nullptr);
  _exit(ErrorAbort ? RUNNER_EXIT_ABORTED : RUNNER_EXIT_OK);
}

// ---------------------------------------------------------------------------------------------
// The restart loop

int RunnerMain(int argc, char** argv, CompiledGameDescribeFn describe) {
  Entry_SetMainThread();
  SaveSignalActions();
  InstallStopHandlers();
  // The words as the system handed them over: already split, so nothing is joined or split again.
  const std::vector<std::string> commandLine(argv, argv + argc);
  // Only the program's own folder: never the folder the user happens to start it from.
  UnpackAtFiles(sys::ExecutableFolder());

  int exitCode = RUNNER_EXIT_OK;
  do {
    RestartPending = 0;
    g_RunnerFlags.hasDataFilePath = false;
    g_RunnerFlags.DataFilePath.clear();
    std::string beside = sys::ExecutableFolder() + "data.win";
    // Never opened here: a FIFO under that name would hold the start up. The reader refuses it.
    if (access(beside.c_str(), R_OK) == 0) {
      g_RunnerFlags.hasDataFilePath = true;
      g_RunnerFlags.DataFilePath = beside;
    }
    CGameChange next;
    if (GameChange_TakeNextPass(&next))
      CommandLine_ApplyGameChange(next);
    else
      ParseCommandLine(commandLine);
    // A display named but silent (a stale DISPLAY, a dead session): a window nobody sees would run
    // for ever, so the run is headless, as without any display.
    std::string silent;
    if (!g_RunnerFlags.headless && Window_NamedDisplaySilent(&silent)) {
      std::fprintf(stderr, "kqrunner: no display answered (%s); running headless\n", silent.c_str());
      CommandLine_SetHeadless(&g_RunnerFlags);
    }
    // After that decision: a run made headless echoes no console line, as -headless does not.
    Console_Configure(g_RunnerFlags.logOutput ? g_RunnerFlags.logOutputFile.c_str() : "",
                      g_RunnerFlags.debugOutput ? g_RunnerFlags.debugOutputFile.c_str() : "",
                      g_RunnerFlags.noConsoleEcho);
    Window_SetHeadless(g_RunnerFlags.headless);
    if (g_RunnerFlags.headless) InstallHeadlessCrashHandlers();
    Code_SetExecution(g_RunnerFlags.codeExecution);
    if (g_RunnerFlags.hasDataFilePath && !g_RunnerFlags.DataFilePath.empty()) {
      std::error_code ec;
      std::filesystem::path full = std::filesystem::absolute(g_RunnerFlags.DataFilePath, ec);
      if (!ec) g_RunnerFlags.DataFilePath = full.string();
    }

    InitSubsystems();
    RunnerStartOptions options;
    options.describe = describe;
    std::string error;
    bool started = StartRunner(options, &error);
    if (!started) {
      std::fprintf(stderr, "kqrunner: %s\n", error.empty() ? "the game could not be started" : error.c_str());
      RunnerRunning = 0;
    }
    // -frames N (a switch of this runner): end cleanly after N frames, so that tools and tests can
    // run a game for a bounded time with or without a display.
    const int64_t frames = g_RunnerFlags.frameLimit;
    if (started) DevTools_MainLoopStart();
    bool stopped = false;
    s_mainLoopRunning = true;
    for (int64_t n = 0; RunnerRunning == 1; n++) {
      if (s_stopRequested) {
        if (!s_stopPosted) StopTaken();
        stopped = true;
        break;
      }
      if (frames >= 0 && n >= frames) break;
      if (g_RunnerFlags.holdFrame >= 0 && n >= g_RunnerFlags.holdFrame) {
        HoldPicture(n);
        break;
      }
      RunFrame();
      ProcessMessages();
    }
    s_mainLoopRunning = false;
    s_stopPosted = false;
    if (s_stopRequested) {
      StopTaken();
      s_stopRequested = 0;
      stopped = true;
    }
    bool aborted = Runner_EndPass();
    s_gameCodeStarted = 0;
    if (stopped) {
      ArmStopTimer(0);
      s_stopSignal = 0;
    }
    // A stop request ends the program, not only the game it interrupted.
    if (stopped) RestartPending = 0;
    g_RunnerFlags.hasDataFilePath = false;
    g_RunnerFlags.DataFilePath.clear();
    FirstPass = 0;
    exitCode = !started ? RUNNER_EXIT_START_FAILED : aborted ? RUNNER_EXIT_ABORTED : RUNNER_EXIT_OK;
  } while (RestartPending);
  std::fflush(nullptr);
  ArmStopTimer(0);
  s_gameCodeStarted = 0;
  RestoreSignalActions();
  s_stopRequested = 0;
  s_stopSignal = 0;
  return exitCode;
}
