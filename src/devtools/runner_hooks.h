// What the runner's start-up, main loop, frame and shut-down call of the developer tools.
#pragma once
#include <cstdint>

#include "devtools/profiler.h"

// Profiler sections (category, id), opened only while CProfiler_Active() is true.
inline bool CProfiler_Active() { return ProfilerActive != 0; }
inline void CProfiler_Begin(int32_t category, int32_t id) { g_Profiler.Begin(uint32_t(category), uint32_t(id)); }
inline void CProfiler_End() { g_Profiler.End(); }
// The main loop's start: the profiler is set up (with the -profiledump file and seconds when given)
// unless the game data disables the debugger.
void DevTools_MainLoopStart();
// Before shut-down: the profile dump; then the profiler is freed.
void DevTools_DumpAtExit();
void CProfiler_Free();
