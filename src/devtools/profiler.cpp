/*
 * Measures nested sections of a running frame, gathers them in a call tree and reports the totals
 * as a debugger reply or a text table. BeginFrame decides whether the frame is measured and goes
 * back to the root; Begin steps down to a child node and pushes a stack entry, End pops it and
 * books the elapsed time, and EndFrame adds the frame to the totals. The shared overhead counter
 * ties the timings together: Begin raises it and the section, step and frame times subtract it.
 * Init has to run first, because BeginFrame measures nothing until it has.
 */
#include "devtools/profiler.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/code.h"
#include "core/console.h"
#include "core/function_table.h"
#include "core/timing.h"
#include "gamedata/game_data.h"
#include "gamedata/game_header.h"
#include "lib/byte_buffer.h"
#include "lib/save_area.h"

CProfiler g_Profiler;
uint64_t ProfilerLastFrameOverhead = 0;

static void SinkBegin(uint32_t category, uint32_t id) { g_Profiler.Begin(category, id); }
static void SinkEnd() { g_Profiler.End(); }
static const ProfileSink kProfilerSink = {SinkBegin, SinkEnd};

void Profiler_Install() { Profile_SetSink(&kProfilerSink); }

// Indexed by marker id, so the order must follow the marker constants. A missing string at the end
// would leave a null pointer that DumpText passes to a %s.
const char* const ProfilerMarkerNames[kProfileMarkerCount] = {
    "HandleCollision",
    "Collision_Instance",
    "Compute_BoundingBox",
    "PreciseCollision",
    "HandleStep",
    "HandleInstanceMovement",
    "PhysicsWorldUpdate",
    "UpdateActiveLists",
    "HandleAlarm",
    "HandleMouse",
    "HandleOther",
    "ParticleSystem_UpdateAll",
    "DrawRoom",
    "DrawTheRoom",
    "GraphicsFlush",
    "SpriteDraw",
    "SpriteDrawSimple",
    "SoundTick",
    "ProcessMessages",
    "Mainloop_Process",
    "RoomSpeedSync",
    "DoAStep",
    "RoundTrip",
    "ProfileCode",
    "TickDebugger",
    "Start_Frame",
    "End_Frame",
};

namespace {

constexpr int32_t kInitialNodes = 128;
constexpr int32_t kInitialStack = 10;
constexpr int32_t kInitialSamples = 32768;

// Packs the key in decimal: category 2 with id 5 is key 0x20000005 and becomes 200005.
uint32_t DumpCode(uint32_t key) { return (key >> 28) * 100000u + (key & 0x0FFFFFFFu); }

void PutU32(IBuffer* b, uint32_t v) { b->WriteUInt32(int32_t(v)); }
void PutS32(IBuffer* b, int32_t v) { b->WriteInt32(v); }
void PutF32(IBuffer* b, float v) {
  RValue r;
  ValueMakeReal(&r, double(v));
  b->Write(buffer_f32, &r);
}

// Declared apart from the definition because GCC does not take the attribute on a definition. It
// lets the compiler check the arguments against the format.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  char text[1024];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(text, 1023, format, ap);  // at most 1,022 characters
  va_end(ap);
  return text;
}

}  // namespace

void CProfileNodeArray::Init(int32_t initialCapacity) {
  capacity = initialCapacity;
  count = 0;
  nodes.assign(size_t(capacity), ProfileNode{});
}

int32_t CProfileNodeArray::Add(const ProfileNode& node) {
  // With a capacity of 128 the add that finds 127 nodes doubles it to 256 first. The resize may
  // move the storage, so a reference to a node must not be held across Add.
  if (count >= capacity - 1) {
    capacity *= 2;
    nodes.resize(size_t(capacity));
  }
  nodes[size_t(count)] = node;
  return count++;
}

void CProfileCallStack::Init(int32_t initialCapacity) {
  capacity = initialCapacity;
  count = 0;
  entries.assign(size_t(capacity), ProfileCallEntry{});
}

void CProfileCallStack::Grow() {
  capacity += 10;
  entries.resize(size_t(capacity));
}

const char* Profiler_PlatformName(int32_t osType) {
  static const char* const kNames[] = {"Win32",   "MacOSX", "PSP",          "iOS",        "Android",
                                       "Symbian", "Linux",  "WindowsPhone", "Tizen",      "Windows8Native",
                                       "WiiU",    "3DS",    "PSVita",       "BB10",       "PS4",
                                       "XboxOne", "PS3",    "Xbox360",      "Windows UWP"};
  if (osType < 0 || osType >= int32_t(sizeof kNames / sizeof kNames[0])) return "?";
  return kNames[osType];
}

uint64_t CProfiler::Now() const { return uint64_t(Timing_Time()); }

// Expects an empty array, so that the root lands on index 0; BeginFrame and End use 0 as the root
// without looking it up. Begin hands out child nodes only, so the root's own calls and time stay
// 0.
void CProfiler::AddRoot() { currentNode = nodes.Add(ProfileNode{0, 0, 0, -1, -1, 0}); }

void CProfiler::Init(const char* dumpFile, int32_t dumpIntervalSeconds) {
  dumpToFile = dumpFile != nullptr;
  initialised = true;
  enabled = paused = inFrame = false;
  // Per-frame records are for the debugger reply, so a run that dumps to a file does not collect
  // them, nor does a game in layer mode.
  recordPerFrame = dumpFile == nullptr && !g_GameHeader.layerMode;
  lastDumpTime = 0;
  codeNames.clear();
  codeNamesBuilt = false;
  dumpFileName.clear();
  frameCount = 0;
  // A frameStart of 0 means there is no earlier frame to measure wall time from.
  frameStart = totalFrameTime = totalWallTime = stepStart = totalStepTime = lastStepTime = 0;
  overhead = 0;
  dumpInterval = dumpIntervalSeconds;
  callStack.Init(kInitialStack);
  nodes.Init(kInitialNodes);
  ProfilerActive = 0;
  AddRoot();
  sampleCount = 0;
  // Per-frame samples get their storage at the first frame recorded (EndFrame): a run that never
  // turns the profiler on does not clear 128 KB for it at start.
  sampleCapacity = recordPerFrame ? kInitialSamples : 0;
  samples.clear();
  if (dumpToFile) {
    enabled = true;
    // A bare file name goes into the per-user save area. A name with a folder (even the root's) is
    // the path the user who runs the program asked for, against the current folder: the command line
    // is theirs, not a script's, so it is not held to the save area.
    bool hasFolder = std::strpbrk(dumpFile, "/\\") != nullptr;
    dumpFileName = hasFolder ? LoadSave_FullPath(dumpFile) : LoadSave_SavePath(dumpFile);
  }
}

void CProfiler::Free() {
  // A second call does nothing. The dump name is cleared below, so DumpAtExit has to come before
  // this.
  if (!initialised) return;
  initialised = enabled = false;
  ProfilerActive = 0;
  callStack = CProfileCallStack{};
  nodes = CProfileNodeArray{};
  samples.clear();
  samples.shrink_to_fit();
  sampleCapacity = sampleCount = 0;
  codeNames.clear();
  codeNamesBuilt = false;
  dumpFileName.clear();
}

// The only place that turns ProfilerActive on, so enabling or resuming takes effect at a frame
// boundary and no frame is measured from its middle.
void CProfiler::BeginFrame() {
  if (initialised && enabled && !paused) {
    ProfilerActive = 1;
    inFrame = true;
    // Saved before the counter is cleared for the new frame.
    ProfilerLastFrameOverhead = overhead;
    overhead = 0;
    // Drops sections the previous frame left open, for instance when pausing it made their End be
    // skipped.
    callStack.count = 0;
    currentNode = 0;
    uint64_t t = Now();
    // Wall time runs from one frame start to the next, so it includes the time between frames that
    // totalFrameTime leaves out.
    if (frameStart != 0) totalWallTime += t - frameStart;
    frameStart = t;
  } else {
    ProfilerActive = 0;
    // Forgets the last start, so the time spent paused or disabled is not added to the wall time
    // later.
    frameStart = 0;
  }
}

// Walks the children of the current node in the order they were first entered and appends a new
// one at the end. The same section under two parents gets two nodes. Category 1 with id 7 is
// stored as key 0x10000007.
int32_t CProfiler::FindOrAddChild(uint32_t category, uint32_t id) {
  int32_t last = -1;
  for (int32_t c = nodes.nodes[size_t(currentNode)].firstChild; c >= 0;
       c = nodes.nodes[size_t(c)].nextSibling) {
    uint32_t key = nodes.nodes[size_t(c)].key;
    if ((key & 0x0FFFFFFFu) == id && (key >> 28) == category) return c;
    last = c;
  }
  int32_t n = nodes.Add(ProfileNode{(category << 28) | (id & 0x0FFFFFFFu), 0, 0, -1, -1, 0});
  // Links are written by index after the add, since Add may have moved the nodes.
  if (last < 0)
    nodes.nodes[size_t(currentNode)].firstChild = n;
  else
    nodes.nodes[size_t(last)].nextSibling = n;
  return n;
}

void CProfiler::Begin(uint32_t category, uint32_t id) {
  uint64_t t0 = Now();
  int32_t n = FindOrAddChild(category, id);
  currentNode = n;
  if (callStack.count >= callStack.capacity) callStack.Grow();
  ProfileCallEntry& e = callStack.entries[size_t(callStack.count++)];
  e.category = category;
  e.id = id;
  e.node = n;
  uint64_t t1 = Now();
  overhead += t1 - t0;
  // Both sides include the cost of this call, so the start equals t0 less the earlier overhead.
  // With overhead 10, t0 100 and t1 103, overhead becomes 13 and the start 90.
  e.start = t1 - overhead;
}

void CProfiler::End() {
  // Nested Begin calls have raised the overhead since the start was stored, so their cost drops
  // out. For a start of 90 taken at clock 103, a nested Begin costing 4 raises overhead from 13 to
  // 17; ending at 150 gives 133, so 43 is booked: 47 on the clock less 4.
  uint64_t t = Now() - overhead;
  // An End without an open section, as after the stack was cleared, books nothing and returns to
  // the root.
  if (callStack.count == 0) {
    currentNode = 0;
    return;
  }
  const ProfileCallEntry& e = callStack.entries[size_t(--callStack.count)];
  uint64_t elapsed = t - e.start;
  ProfileNode& node = nodes.nodes[size_t(e.node)];
  node.calls += 1;
  node.time += uint32_t(elapsed);
  node.frameTime += uint32_t(elapsed);
  // Nodes hold no parent link; the entry now on top of the stack names the parent.
  currentNode = callStack.count > 0 ? callStack.entries[size_t(callStack.count - 1)].node : 0;
}

void CProfiler::BeginStep() {
  // Read before Begin, whose cost then cancels out because EndStep subtracts the raised overhead.
  stepStart = Now() - overhead;
  lastStepTime = 0;
  Begin(PROFILE_MARKER, kProfileDoAStep);
}

void CProfiler::EndStep() {
  End();
  uint64_t s = Now() - overhead - stepStart;
  totalStepTime += s;
  lastStepTime = s;
}

void CProfiler::EndFrame() {
  inFrame = false;
  // Pausing or disabling in mid-frame clears the flag, so such a frame is not counted at all.
  if (!ProfilerActive) return;
  frameCount++;
  uint64_t t = Now();
  // BeginFrame zeroed the overhead, so it holds this frame's share only.
  uint64_t f = t - overhead - frameStart;
  totalFrameTime += f;
  if (recordPerFrame) {
    int32_t n = nodes.count;
    // Three words of header, then three per node, the root included. Four nodes take 15 words; a
    // lone root takes 3 and no node rows.
    int64_t words = 3 + (n > 1 ? 3 * int64_t(n) : 0);
    while (words + sampleCount > sampleCapacity)
      sampleCapacity = sampleCapacity > 0 ? sampleCapacity * 2 : kInitialSamples;
    // Pointers into the samples are taken only after this, as the resize may move them.
    if (samples.size() < size_t(sampleCapacity)) samples.resize(size_t(sampleCapacity));
    uint32_t* w = samples.data() + sampleCount;
    *w++ = uint32_t(f);
    *w++ = uint32_t(lastStepTime);
    *w++ = uint32_t(n);
    if (n > 1) {
      for (int32_t i = 0; i < n; i++) {
        // Each node is its code, its time this frame and its two links in one word, sibling in the
        // high half. A link of -1 becomes 0xFFFF.
        ProfileNode& node = nodes.nodes[size_t(i)];
        *w++ = DumpCode(node.key);
        *w++ = node.frameTime;
        node.frameTime = 0;
        *w++ = ((uint32_t(node.nextSibling) & 0xFFFFu) << 16) | (uint32_t(node.firstChild) & 0xFFFFu);
      }
    }
    sampleCount += int32_t(words);
  }
  if (dumpToFile && dumpInterval > 0) {
    // The first counted frame starts the interval, so no dump falls on it.
    if (lastDumpTime == 0) lastDumpTime = t;
    // Seconds to microseconds: an interval of 5 dumps at the first frame end more than 5000000
    // after the last dump. Dump resets nothing, so the totals keep growing from one dump to the
    // next.
    if (t - lastDumpTime > uint64_t(int64_t(dumpInterval) * 1000000)) {
      Dump();
      lastDumpTime = t;
    }
  }
}

// Pausing acts at once, while resuming waits for the next BeginFrame.
void CProfiler::SetPaused(bool b) {
  paused = b;
  if (b) ProfilerActive = 0;
}

void CProfiler::SetEnabled(bool b) {
  enabled = b;
  if (!b) ProfilerActive = 0;
}

void CProfiler::WriteDebugSection(IBuffer* reply) {
  // Refused inside a frame because the Reset below would empty the tree under sections still open.
  // A single 0 tells the reader that nothing follows.
  if (!initialised || inFrame || frameCount == 0) {
    PutS32(reply, 0);
    return;
  }
  PutS32(reply, frameCount);
  PutF32(reply, float(double(totalFrameTime) / 1000.0));
  PutF32(reply, float(double(totalStepTime) / 1000.0));
  PutF32(reply, float(double(totalWallTime) / 1000.0));
  PutS32(reply, nodes.count);
  // The node count is already written, so a reader that gets 1 knows there are no rows.
  if (nodes.count > 1) {
    for (int32_t i = 0; i < nodes.count; i++) {
      const ProfileNode& n = nodes.nodes[size_t(i)];
      PutU32(reply, DumpCode(n.key));
      PutU32(reply, uint32_t(n.calls));
      PutU32(reply, uint32_t(n.time));
      PutS32(reply, n.firstChild);
      PutS32(reply, n.nextSibling);
    }
  }
  if (recordPerFrame) {
    PutU32(reply, 1);
    reply->WriteBytes(samples.data(), 4, sampleCount);
    // Only the count is cleared; the storage is reused by the next period.
    sampleCount = 0;
  } else {
    PutU32(reply, 0);
  }
  Reset();
}

// Keeps the allocated storage and leaves frameStart alone, so wall time goes on from the last
// frame's start.
void CProfiler::Reset() {
  frameCount = 0;
  totalFrameTime = totalStepTime = totalWallTime = 0;
  callStack.count = 0;
  nodes.count = 0;
  AddRoot();
}

// Flattens the tree into one line per section, whatever its parents. Times include nested
// sections, so the lines do not add up to the frame time.
std::string CProfiler::DumpText() {
  // Built once and indexed by code index. The entries are borrowed pointers, so the code objects'
  // names must outlive them.
  if (!codeNamesBuilt) {
    codeNamesBuilt = true;
    codeNames.assign(size_t(std::max(0, CodeListCount())), nullptr);
    for (CCode* c = CodeListHead(); c; c = c->next)
      if (c->index >= 0 && size_t(c->index) < codeNames.size()) codeNames[size_t(c->index)] = c->name;
  }
  float totalMs = float(double(totalFrameTime) / 1000.0);
  float totalStepMs = float(double(totalStepTime) / 1000.0);
  // Without a counted frame the averages are 0 rather than a division by zero.
  float frames = float(frameCount);
  float avgFrame = frameCount > 0 ? totalMs / frames : 0.0f;
  float avgStep = frameCount > 0 ? totalStepMs / frames : 0.0f;

  struct Entry {
    uint32_t key;
    uint64_t calls, time;
  };
  std::vector<Entry> entries;
  for (int32_t i = 1; i < nodes.count; i++) {
    const ProfileNode& n = nodes.nodes[size_t(i)];
    // The same key under two parents is merged: 2 calls of 300 in total and 1 call of 100 become 3
    // calls and 400.
    auto it = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.key == n.key; });
    if (it != entries.end()) {
      it->calls += n.calls;
      it->time += n.time;
    } else {
      entries.push_back(Entry{n.key, n.calls, n.time});
    }
  }
  // Largest time first; equal times keep the order of the tree.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return a.time > b.time; });

  std::string out;
  auto line = [&](const std::string& text) {
    out += text;
    out += '\n';
  };
  // The newline in the format and the one added by line leave an empty line under the title.
  line(Format("%s (%s)\n", g_GameData.gameFileName.c_str(), Profiler_PlatformName(0)));
  line(Format("%-30s %d", "Frame Count:", frameCount));
  line(Format("%-30s %d", "Frame total ms:", int32_t(totalMs)));
  line(Format("%-30s %.2f", "Average frame time(ms):", double(avgFrame)));
  line(Format("%-30s %.2f", "Average step time(ms):", double(avgStep)));
  line("");
  line(Format("%-50s %-12s %-12s %s", "CALL", "MS/FRAME", "MS/CALL", "CALLS/FRAME"));
  for (const Entry& e : entries) {
    uint32_t category = e.key >> 28, id = e.key & 0x0FFFFFFFu;
    // Stays when the id is out of range or has no name. Each branch checks the id before using it
    // as an index.
    std::string name = "<?>";
    if (category == PROFILE_MARKER && id < kProfileMarkerCount) {
      char bracketed[256];
      std::snprintf(bracketed, sizeof bracketed, "[%s]", ProfilerMarkerNames[id]);
      name = bracketed;
    } else if (category == PROFILE_CODE && id < codeNames.size() && codeNames[id]) {
      name = codeNames[id];
    } else if (category == PROFILE_BUILTIN && int32_t(id) < Function_Count()) {
      FunctionEntry* entry = nullptr;
      Function_GetEntry(int32_t(id), &entry, nullptr, nullptr, nullptr);
      if (entry) name = entry->name;
    }
    // Microseconds to milliseconds: 4000 over 10 frames and 20 calls prints 0.400 per frame, 0.200
    // per call and 2.000 calls per frame.
    float perFrame = frameCount > 0 ? float(double(e.time) / double(frameCount) * 0.001) : 0.0f;
    float perCall = e.calls > 0 ? float(double(e.time) / double(e.calls) * 0.001) : 0.0f;
    float callsPerFrame = frameCount > 0 ? float(double(e.calls) / double(frameCount)) : 0.0f;
    line(Format("%-50s %-12.3f %-12.3f %.3f", name.c_str(), double(perFrame), double(perCall),
                double(callsPerFrame)));
  }
  return out;
}

bool CProfiler::Dump() {
  ReleaseConsole->Output("Dumping profile data to %s\n", dumpFileName.c_str());
  // Remembered so that a failed write discards only names this call collected, not those of an
  // earlier dump.
  bool hadCodeNames = codeNamesBuilt;
  std::string text = DumpText();
  // Written whole through a temporary file and a rename, so a reader never sees half a dump. A folder
  // that does not exist is not made outside the save area: the write fails, and the console's two
  // lines are all that is said of it.
  std::string why;
  if (dumpFileName.empty() || !LoadSave_WriteResolved(dumpFileName, text.data(), text.size(), &why)) {
    ReleaseConsole->Output("...FAILED to open file\n");
    if (!hadCodeNames) {
      // Nothing changes: the code names are the first written dump's to take.
      codeNames.clear();
      codeNamesBuilt = false;
    }
    return false;
  }
  return true;
}

void CProfiler::DumpAtExit() {
  if (initialised && dumpToFile && !dumpFileName.empty()) Dump();
}
