// The program: the runner with the compiled game linked in (when there is one).
//
//   kqrunner [-game FILE] [-debugoutput FILE] [-output FILE] [-headless] [-frames N] ...
#include "platform/system/system.h"
#include "platform/window/window.h"
#include "app/entry.h"

#ifdef KQ_COMPILED_GAME
#include "gamedata/embedded_data.h"

// Provided by the compiled game linked into this program.
bool CompiledGame_Describe(CompiledGameDescriptor* descriptor);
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
#ifdef KQ_COMPILED_GAME
  return RunnerMain(argc, argv, CompiledGame_Describe);
#else
  return RunnerMain(argc, argv, nullptr);
#endif
}
