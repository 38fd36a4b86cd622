// The profiler: a call tree of measured sections (category, id), frame and step times, one compact
// record per frame for the remote debugger, and a text dump of the totals.
//
// Measured sites test ProfilerActive (one byte) before calling Begin and again before End, so the
// profiler costs one test per site while off. All times are microseconds of Timing_Time (tests swap
// the clock with Timing_SetSource); the time spent inside Begin is kept apart as overhead and
// subtracted from every later reading, so the profiler's own cost is not charged to the code it
// measures.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/profile_section.h"

class IBuffer;

extern const char* const ProfilerMarkerNames[kProfileMarkerCount];

struct ProfileNode {
  uint32_t key;  // (category << 28) | id
  uint64_t calls;
  uint64_t time;        // microseconds; each call adds the low 32 bits of its elapsed time
  int32_t firstChild;   // -1 none
  int32_t nextSibling;  // -1 none
  uint32_t frameTime;   // this frame's time (wraps); cleared when a frame record takes it
};

struct ProfileCallEntry {
  uint32_t category;
  uint32_t id;
  int32_t node;
  uint64_t start;  // profiler time
};

// Nodes addressed by index, so growing keeps the links valid. Never completely full: the capacity
// doubles when an add would leave no free slot.
struct CProfileNodeArray {
  int32_t capacity = 0;
  int32_t count = 0;
  std::vector<ProfileNode> nodes;
  void Init(int32_t initialCapacity);
  int32_t Add(const ProfileNode& node);
};

// The open sections, innermost last; grows by 10 entries when full.
struct CProfileCallStack {
  std::vector<ProfileCallEntry> entries;
  int32_t count = 0;
  int32_t capacity = 0;
  void Init(int32_t initialCapacity);
  void Grow();
};

class CProfiler {
 public:
  // Set-up: a dump file name (null: none) and the period of the dumps during the run in seconds
  // (0 or less: only the one at exit). A bare file name is resolved into the per-user save area; a
  // name with a folder is used as given (against the current folder).
  void Init(const char* dumpFile, int32_t dumpIntervalSeconds);
  void Free();

  void BeginFrame();
  void EndFrame();
  void BeginStep();
  void EndStep();
  void Begin(uint32_t category, uint32_t id);
  void End();

  void SetPaused(bool paused);
  void SetEnabled(bool enabled);
  // Appends the profiler section of the debugger's status reply, then starts a new statistics period.
  void WriteDebugSection(IBuffer* reply);
  void Reset();
  // Writes the dump file now; false when it could not be written.
  bool Dump();
  void DumpAtExit();
  // The dump text as Dump writes it.
  std::string DumpText();

  int32_t FindOrAddChild(uint32_t category, uint32_t id);

  // State, read by tests and the debugger.
  uint64_t overhead = 0;
  CProfileCallStack callStack;
  CProfileNodeArray nodes;
  bool initialised = false;
  bool enabled = false;
  bool paused = false;
  bool inFrame = false;
  bool recordPerFrame = false;
  bool dumpToFile = false;
  std::string dumpFileName;
  uint64_t lastDumpTime = 0;
  std::vector<const char*> codeNames;
  bool codeNamesBuilt = false;
  int32_t dumpInterval = 0;
  int32_t frameCount = 0;
  uint64_t frameStart = 0;
  uint64_t totalFrameTime = 0;
  uint64_t totalWallTime = 0;
  uint64_t stepStart = 0;
  uint64_t totalStepTime = 0;
  uint64_t lastStepTime = 0;
  int32_t currentNode = 0;
  std::vector<uint32_t> samples;
  int32_t sampleCapacity = 0;
  int32_t sampleCount = 0;

 private:
  uint64_t Now() const;
  void AddRoot();
};

extern CProfiler g_Profiler;
// The previous active frame's overhead, for the frame pacing.
extern uint64_t ProfilerLastFrameOverhead;

// Makes g_Profiler the sink of every measured section (core/profile_section.h); the program's start-up
// calls it.
void Profiler_Install();

// The platform name of the dump's first line for an operating-system code.
const char* Profiler_PlatformName(int32_t osType);

// Profiler sections (category, id), opened only while CProfiler_Active() is true.
inline bool CProfiler_Active() { return ProfilerActive != 0; }
inline void CProfiler_Begin(int32_t category, int32_t id) {
  g_Profiler.Begin(uint32_t(category), uint32_t(id));
}
inline void CProfiler_End() { g_Profiler.End(); }
