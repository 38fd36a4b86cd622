// What the runner's start-up, main loop, frame and shut-down call of the developer tools.
#pragma once
#include <cstdint>

#include "devtools/profiler.h"

// The main loop's start: the profiler is set up (with the -profiledump file and seconds when given)
// unless the game data disables the debugger.
void DevTools_MainLoopStart();
// Before shut-down: the profile dump; then the profiler is freed.
void DevTools_DumpAtExit();
void CProfiler_Free();
