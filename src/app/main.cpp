// The program: the runner with the compiled game linked in (when there is one).
//
//   kqrunner [-game FILE] [-debugoutput FILE] [-output FILE] [-headless] [-frames N] ...
#include <cstdio>
#include <cstdlib>

#include "platform/system/system.h"
#include "platform/window/window.h"
#include "app/entry.h"

#ifdef KQ_COMPILED_GAME
#include "gamedata/embedded_data.h"

// Provided by the compiled game linked into this program.
bool CompiledGame_Describe(CompiledGameDescriptor* descriptor);
#endif

// Whether the address sanitizer, and its leak check at exit, is built in (GCC's macro; clang's test).
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

int main(int argc, char** argv) {
  // The start-up's rooms, objects and code objects come from the game data and take heap in step
  // with it (its images have stores of their own): half its size on large pages covers the puzzle
  // game's start, 4 MiB (the least) a small game's.
#ifdef KQ_COMPILED_GAME
  sys::HeapOnLargePages(EmbeddedGameData_Size() / 2);
#else
  sys::HeapOnLargePages(0);
#endif
  // Nothing in the program reads the in-memory window's frames back (only tests do): without a
  // display a present then costs no copy of the back buffer and no second one in memory.
  Window_KeepPresentedFrames(false);
  // The process ends with the run: its last pass leaves memory, the device and the window to the
  // system, and no destructor runs after it. A sanitizer build frees everything, so its leak check
  // at exit still covers the program.
  constexpr bool kLeaveAtOnce = !kAddressSanitizer;
  Runner_SetProcessEndsWithRun(kLeaveAtOnce);
#ifdef KQ_COMPILED_GAME
  const int code = RunnerMain(argc, argv, CompiledGame_Describe);
#else
  const int code = RunnerMain(argc, argv, nullptr);
#endif
  if (!kLeaveAtOnce) return code;
  std::fflush(nullptr);
  std::_Exit(code);
}
