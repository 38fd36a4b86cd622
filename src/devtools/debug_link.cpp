#include "devtools/debug_link.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

#include <arpa/inet.h>
#include <malloc.h>
#include <sys/socket.h>

#include "platform/net/sockets.h"
#include "platform/system/system.h"
#include "core/code.h"
#include "core/console.h"
#include "core/function_table.h"
#include "core/memory_manager.h"
#include "core/ref_array.h"
#include "core/runtime_error.h"
#include "core/timing.h"
#include "core/value.h"
#include "core/variable_names.h"
#include "gamedata/debug_symbols.h"
#include "gamedata/game_header.h"
#include "gfx/game_window.h"
#include "gfx/screen_copy.h"
#include "gfx/texture.h"
#include "world/command_line.h"
#include "world/commands.h"
#include "world/frame_clock.h"
#include "world/geometry.h"
#include "world/instance.h"
#include "world/program_state.h"
#include "world/room.h"
#include "world/run_room.h"
#include "world/script.h"
#include "world/script_object.h"
#include "lib/buffer_table.h"
#include "lib/byte_buffer.h"
#include "lib/library.h"
#include "assets/texture.h"
#include "draw/surface.h"
#include "input/io_state.h"
#include "net/framing.h"
#include "net/net_internal.h"
#include "vm/vm.h"
#include "vm/vm_breakpoints.h"
#include "vm/vm_internal.h"
#include "devtools/debug_game_data.h"
#include "devtools/debug_overlay.h"
#include "devtools/debug_payloads.h"
#include "devtools/profiler.h"

namespace {

// Commands.
enum : uint32_t {
  CMD_STATUS = 1,
  CMD_GAME_STRUCTURE = 2,
  CMD_PAUSE = 3,
  CMD_RESUME = 4,
  CMD_STEP = 6,
  CMD_INSTANCES = 7,
  CMD_OBJECTS = 8,
  CMD_BREAKPOINTS = 9,
  CMD_WATCHES = 10,
  CMD_STATE = 11,
  CMD_ARRAYS = 12,
  CMD_DATA_STRUCTURES = 13,
  CMD_RESTART = 14,
  CMD_PICKED = 15,
  CMD_BUFFERS = 16,
  CMD_SET = 17,
  CMD_PIXELS = 18,
  CMD_BATCH = 19,
  CMD_QUIT = 20,
  CMD_SYMBOLS = 21,
};

constexpr int64_t kHelloLimitMicros = 10'000'000;
constexpr int32_t kSendLimitMs = 5000;
constexpr int32_t kFrameRateSamples = 128;
constexpr uint32_t kOutputCapacity = 32768;

enum class ClientState { kNone, kGreeted, kConnected };

struct LinkState {
  sock::Handle listener = sock::kNoHandle;
  uint16_t port = 0;
  sock::Handle client = sock::kNoHandle;
  ClientState clientState = ClientState::kNone;
  int64_t acceptedAt = 0;
  std::vector<uint8_t> hello;
  std::unique_ptr<net::FrameReader> reader;
  bool connected = false;
  bool paused = false;
  bool waiting = false;
  // A breakpoint list has come (and stays come): a game waiting at its start holds its scripts' top
  // levels until the debugger has both let it go and said where to break.
  bool breakpointsReceived = false;
  bool firstRoomHeld = false;  // the game started without its first room while waiting
  int64_t lastTick = 0;        // when the link was last served at a frame's end
  // The announcement: a datagram every half second to where debuggers look for runners, until one
  // connects.
  sock::Handle pingSocket = sock::kNoHandle;
  sockaddr_in pingTo{};
  std::string pingAddress;
  int32_t pingPort = 0;
  int64_t lastPing = 0;
  bool quitRequested = false;
  bool closeRequested = false;
  std::string closeReason;
  int32_t pickedInstance = -1;
  bool lastMouseDown = false;
  float fpsSum = 0;
  int32_t fpsCount = 0;
  std::vector<float> fpsSamples;
  std::string pending;
};
LinkState s_link;

// True on the keep-alive thread, which serves the link while a modal dialog holds the main thread.
// There nothing runs game code or touches the window or the device: watches are not evaluated,
// pixels are not read back, and the window is not brought forward.
thread_local bool t_keepAlive = false;
// True while this thread serves the link. What a request runs (a watch's code) can reach the link
// again: the service from inside long byte code, a hold for an error report. Serving or holding there
// would read packets in the middle of the one being answered, so neither happens.
thread_local bool t_serving = false;
void ModalDialogHook(bool open);

// Console text gathered for the debugger while one is connected. The consoles may be written from
// any thread, so the text has its own lock and the switch is atomic.
std::atomic<bool> s_forwardOutput{false};
std::mutex s_outputLock;
std::string s_output;

// Tagged messages of the current reporting period (emptied by each status poll).
constexpr size_t kMaxTags = 4096;
std::vector<std::pair<uint32_t, std::string>> s_tags;
bool s_tagOverflowReported = false;

void TagSink(uint32_t category, const char* text) { Debug_AddTag(category, "%s", text ? text : ""); }

std::string TakeOutput() {
  std::lock_guard<std::mutex> hold(s_outputLock);
  std::string text;
  text.swap(s_output);
  return text;
}

void SetForwardOutput(bool on) {
  s_forwardOutput = on;
  if (!on) TakeOutput();
}

// The console output gathered since the last status or paused state, as a wire string; then emptied.
void Debug_WriteOutput(IBuffer* b) { Debug_WriteString(b, TakeOutput().c_str()); }

bool NewerFormat() { return g_GameHeader.layerMode; }

uint32_t MemoryInUse() {
  struct mallinfo2 info = mallinfo2();
  uint64_t used = info.uordblks + info.hblkhd;
  return used > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(used);
}

void WriteReplyHeader(IBuffer* b, uint32_t command) {
  Debug_WriteU32(b, kDebugPacketMagic);
  Debug_WriteU32(b, 0);  // the length, patched when the reply is complete
  Debug_WriteU32(b, command);
}

void FinishReply(IBuffer* b, std::vector<uint8_t>* out) {
  int64_t length = b->Position();
  RValue v;
  ValueMakeReal(&v, double(length));
  b->Poke(4, buffer_u32, &v);
  out->insert(out->end(), b->Data(), b->Data() + length);
}

// ------------------------------------------------------------------------------------------------
// Handlers: each reads its fields from the request and appends its payload; false for a request
// that does not hold what it claims.

bool Debug_ReplyStatus(DebugRequest& rq, IBuffer* b) {
  uint32_t echo = rq.U32();
  int32_t flags = rq.S32();
  if (!rq.Ok()) return false;
  Debug_WriteU32(b, s_link.paused ? 1 : 0);
  Debug_WriteU32(b, echo);
  if (NewerFormat()) {
    Debug_WriteU32(b, uint32_t(s_link.fpsSamples.size()));
    for (float f : s_link.fpsSamples) Debug_WriteF32(b, f);
    Debug_WriteS32(b, MainLoop_MeasuredFps());  // the frames counted in the last whole second
    s_link.fpsSamples.clear();
  } else {
    // Without a sampled frame since the last poll the average is 0.
    Debug_WriteS32(b, s_link.fpsCount > 0 ? int32_t(s_link.fpsSum / float(s_link.fpsCount)) : 0);
    s_link.fpsSum = 0;
    s_link.fpsCount = 0;
  }
  Debug_WriteU32(b, MemoryInUse());
  Debug_WriteU64(b, 0);
  if (NewerFormat()) {
    Debug_WriteU16(b, uint16_t(s_tags.size()));
    for (const auto& [category, text] : s_tags) {
      Debug_WriteU16(b, uint16_t(category));
      Debug_WriteString(b, text.c_str());
    }
  }
  s_tags.clear();
  s_tagOverflowReported = false;
  Debug_WriteOutput(b);
  g_Profiler.SetEnabled((flags & 1) != 0);
  MainLoop_SetPacing((flags & 2) == 0);
  g_Profiler.WriteDebugSection(b);
  return true;
}

bool Debug_ReplyState(DebugRequest& rq, IBuffer* b) {
  int32_t flags = rq.S32();
  if (!rq.Ok()) return false;
  Debug_WriteU32(b, s_link.paused ? 1 : 0);
  if (!s_link.paused) {
    VM_DebugWriteRunningState(b, flags);
    return true;
  }
  Debug_WriteU32(b, MemoryInUse());
  Debug_WriteU64(b, 0);
  VM_DebugWritePausedState(b, flags, TakeOutput().c_str(), s_link.pending.c_str());
  s_link.pending.clear();
  return true;
}

bool Debug_ReplyPickedInstance(IBuffer* b) {
  Debug_WriteU32(b, uint32_t(s_link.pickedInstance));
  return true;
}

bool Debug_ReplyInstances(DebugRequest& rq, IBuffer* b) {
  uint32_t n = rq.U32();
  if (!rq.CanHold(n, 4)) return false;
  Debug_WriteU32(b, n);
  for (uint32_t k = 0; k < n; k++) {
    int32_t id = rq.S32();
    CInstance* inst = id >= 0 ? InstanceById(id) : nullptr;
    Debug_WriteU32(b, uint32_t(id));
    Debug_WriteU32(b, inst ? 1 : 0);
    if (inst) VM_DebugWriteInstance(b, inst);
  }
  return rq.Ok();
}

// A handle names an object only when it is one of the live objects of the global object list: the
// address the debugger sends back is never followed otherwise.
bool LiveObject(uint64_t handle) {
  if (handle == 0) return false;
  // The list has holes where objects were disposed of: every slot is looked at. An object the last
  // pass left unmarked stays listed until the sweep reaches it, and is no longer live: reading it
  // would hand the debugger what the sweep is about to dispose of.
  // One found by address has been reached by no read of the program's: while a pass marks, it is
  // scanned first, as any object the program reads (the collector's read barrier).
  for (int32_t i = 0; i < g_ObjectList.capacity; i++)
    if (uint64_t(reinterpret_cast<uintptr_t>(g_ObjectList.items[i])) == handle) {
      if (GC_AwaitsSweep(i)) return false;
      g_ObjectList.items[i]->Touch();
      return true;
    }
  return false;
}

ZVObjectBase* ObjectFromHandle(uint64_t handle) { return reinterpret_cast<ZVObjectBase*>(uintptr_t(handle)); }

bool Debug_ReplyObjects(DebugRequest& rq, IBuffer* b) {
  uint32_t n = rq.U32();
  if (!rq.CanHold(n, 8)) return false;
  Debug_WriteU32(b, n);
  for (uint32_t k = 0; k < n; k++) {
    uint64_t handle = rq.U64();
    bool found = LiveObject(handle);
    Debug_WriteU64(b, handle);
    Debug_WriteU32(b, found ? 1 : 0);
    if (found) VM_DebugWriteObject(b, ObjectFromHandle(handle), true);
  }
  return rq.Ok();
}

// Array handles the debugger may follow: only arrays whose handles went out in this connection's
// replies, each kept alive by a reference the link holds, so a handle never names freed memory. What
// those references keep alive is bounded: at most kMaxArrayHandles handles, and the arrays the game
// has let go of (the link's reference is their last) hold at most s_arrayHandleBytes between them;
// past either, the handles sent longest ago are released and read as gone (an array without rows).
// Handles are released on the main thread only: after each packet, and when a new one needs the
// place of the oldest.
constexpr size_t kMaxArrayHandles = 65536;
constexpr int64_t kArrayHandleBytes = 64ll << 20;
int64_t s_arrayHandleBytes = kArrayHandleBytes;

struct ArrayHandle {
  std::list<RefArray*>::iterator order;
  // What the array keeps alive once the link holds its last reference (it can no longer change
  // then); -1 until then.
  int64_t bytes = -1;
};
std::list<RefArray*> s_arrayOrder;  // from the handle sent longest ago to the latest
std::unordered_map<RefArray*, ArrayHandle> s_arrays;

void ReleaseArray(RefArray* array) {
  RValue v;
  v.flags = 0;
  v.kind = VALUE_ARRAY;
  v.arr = array;
  ValueRelease(&v);
}

void ForgetArray(std::unordered_map<RefArray*, ArrayHandle>::iterator it) {
  RefArray* array = it->first;
  s_arrayOrder.erase(it->second.order);
  s_arrays.erase(it);
  ReleaseArray(array);
}

void ArraySent(RefArray* array) {
  auto found = s_arrays.find(array);
  if (found != s_arrays.end()) {
    s_arrayOrder.splice(s_arrayOrder.end(), s_arrayOrder, found->second.order);
    return;
  }
  if (s_arrays.size() >= kMaxArrayHandles) {
    // The keep-alive thread frees nothing: the new handle is answered as an array without rows.
    if (t_keepAlive) return;
    ForgetArray(s_arrays.find(s_arrayOrder.front()));
  }
  array->refcount++;
  s_arrayOrder.push_back(array);
  s_arrays[array].order = std::prev(s_arrayOrder.end());
}

// The bytes an array keeps alive: its rows, their elements' texts and the arrays they hold, counted
// whether or not something else shares them; the count stops once it passes `limit`.
int64_t ArrayBytes(const RefArray* a, int64_t limit, int32_t depth) {
  int64_t n =
      int64_t(sizeof(RefArray)) + int64_t(std::max(a->rowCapacity, a->rowCount)) * sizeof(RefArrayRow);
  for (int32_t r = 0; a->rows && r < a->rowCount && n <= limit; r++) {
    const RefArrayRow& row = a->rows[r];
    if (!row.items) continue;
    n += int64_t(std::max(row.capacity, row.length)) * sizeof(RValue);
    for (int32_t e = 0; e < row.length && n <= limit; e++) {
      const RValue& v = row.items[e];
      uint32_t kind = v.kind & VALUE_KIND_MASK;
      if (kind == VALUE_STRING && v.str)
        n += int64_t(sizeof(RefString)) + std::max(v.str->length, v.str->capacity) + 1;
      else if (kind == VALUE_ARRAY && v.arr && depth < 16)
        n += ArrayBytes(v.arr, limit - n, depth + 1);
    }
  }
  return n;
}

// Keeps the arrays only the link holds within their bytes, the latest sent first.
void TrimArrays() {
  int64_t held = 0;
  for (auto at = s_arrayOrder.end(); at != s_arrayOrder.begin();) {
    --at;
    RefArray* array = *at;
    if (array->refcount > 1) continue;
    auto it = s_arrays.find(array);
    if (it->second.bytes < 0) it->second.bytes = ArrayBytes(array, s_arrayHandleBytes, 0);
    if (held + it->second.bytes <= s_arrayHandleBytes) {
      held += it->second.bytes;
      continue;
    }
    at = std::next(at);
    ForgetArray(it);
  }
}

}  // namespace

void Debug_SetArrayHandleBytes(int64_t bytes) { s_arrayHandleBytes = bytes > 0 ? bytes : kArrayHandleBytes; }

void Debug_MarkHeld(void (*mark)(const RValue* value)) {
  for (RefArray* array : s_arrayOrder) {
    RValue v;
    v.flags = 0;
    v.kind = VALUE_ARRAY;
    v.arr = array;
    mark(&v);
  }
}

namespace {

void ReleaseArrays() {
  std::unordered_map<RefArray*, ArrayHandle> held;
  held.swap(s_arrays);
  s_arrayOrder.clear();
  for (auto& e : held) ReleaseArray(e.first);
}

bool Debug_ReplyArrays(DebugRequest& rq, IBuffer* b) {
  uint32_t n = rq.U32();
  if (!rq.CanHold(n, 12)) return false;
  Debug_WriteU32(b, n);
  for (uint32_t k = 0; k < n; k++) {
    uint64_t handle = rq.U64();
    int32_t first = rq.S32();
    auto found = s_arrays.find(reinterpret_cast<RefArray*>(uintptr_t(handle)));
    RefArray* a = found != s_arrays.end() ? found->first : nullptr;
    // Asked about: it becomes the latest, so no handle its rows send releases it while they are written.
    if (a) ArraySent(a);
    int32_t rows = a && a->rows && a->rowCount > 0 ? a->rowCount : 0;
    int32_t sent;
    if (first < 0) {
      first = 0;
      sent = rows <= 10 ? rows : 0;
    } else {
      sent = first < rows ? std::min(rows - first, 10) : 0;
    }
    Debug_WriteU64(b, handle);
    Debug_WriteU32(b, uint32_t(rows));
    Debug_WriteU32(b, uint32_t(first));
    Debug_WriteU32(b, uint32_t(sent));
    for (int32_t r = first; r < first + sent; r++) {
      const RefArrayRow& row = a->rows[r];
      int32_t length = row.items && row.length > 0 ? row.length : 0;
      Debug_WriteU32(b, uint32_t(length));
      for (int32_t e = 0; e < length; e++) VM_DebugWriteValue(&row.items[e], b);
    }
  }
  return rq.Ok();
}

bool Debug_ReplyDataStructures(DebugRequest& rq, IBuffer* b) {
  uint32_t n = rq.U32();
  if (!rq.CanHold(n, 12)) return false;
  Debug_WriteU32(b, n);
  for (uint32_t k = 0; k < n; k++) {
    int32_t kind = rq.S32(), index = rq.S32(), first = rq.S32();
    Debug_WriteU32(b, uint32_t(kind));
    Debug_WriteU32(b, uint32_t(index));
    Debug_WriteU32(b, uint32_t(first < 0 ? 0 : first));
    Debug_WriteDsSnapshot(b, kind, index, first);
  }
  return rq.Ok();
}

bool Debug_ReplyBuffers(DebugRequest& rq, IBuffer* b) {
  int32_t n = rq.S32();
  if (n < 0 || !rq.CanHold(uint32_t(n), 8)) return false;
  Debug_WriteU32(b, uint32_t(n));
  for (int32_t k = 0; k < n; k++) {
    int32_t index = rq.S32();
    uint32_t page = rq.U32();
    Debug_WriteU32(b, uint32_t(index));
    IBuffer* buffer = Buffer_Get(index);
    if (!buffer || buffer == b) {
      Debug_WriteU32(b, 0xFFFFFFFFu);
      continue;
    }
    int64_t used = buffer->UsedSize();
    Debug_WriteU32(b, uint32_t(used));
    Debug_WriteU32(b, uint32_t(buffer->Kind()));
    Debug_WriteU32(b, uint32_t(buffer->Alignment()));
    Debug_WriteU32(b, uint32_t(buffer->Position()));
    int64_t offset = int64_t(page) * 1024;
    if (offset >= used) offset = used > 0 ? (used - 1) / 1024 * 1024 : 0;
    int64_t count = used - offset;
    if (count > 1024) count = 1024;
    if (count < 0) count = 0;
    Debug_WriteU32(b, uint32_t(offset));
    Debug_WriteU32(b, uint32_t(count));
    if (count > 0) b->WriteBytes(buffer->Data() + offset, 1, count);
  }
  return rq.Ok();
}

bool Debug_ReplySetVariable(DebugRequest& rq, IBuffer* b) {
  int32_t kind = rq.S32(), a = rq.S32(), bb = rq.S32(), c = rq.S32();
  uint32_t type = rq.U32();
  RValue value;
  if (type == 1) {
    std::string text;
    if (!Debug_ReadString(rq, &text)) return false;
    ValueMakeString(&value, text.c_str());
  } else {
    double d = rq.F64();
    if (!rq.Ok()) return false;
    ValueMakeReal(&value, d);
  }
  Debug_WriteU32(b, Debug_SetDsItem(kind, a, bb, c, &value) ? 1 : 0);
  ValueRelease(&value);
  return true;
}

// Read-back pixels of one reply are bounded: a texture that would take the reply past this many
// bytes of pixels is answered as one that cannot be read.
constexpr uint64_t kMaxPixelBytes = 64ull << 20;

bool Debug_ReplySurfacePixels(DebugRequest& rq, IBuffer* b) {
  int32_t n = rq.S32();
  if (n < 0 || !rq.CanHold(uint32_t(n), 8)) return false;
  Debug_WriteU32(b, uint32_t(n));
  if (t_keepAlive) {
    for (int32_t k = 0; k < n; k++) {
      rq.U32();
      rq.U32();
      Debug_WriteS32(b, -1);
    }
    return rq.Ok();
  }
  uint64_t total = 0;
  for (int32_t k = 0; k < n; k++) {
    int32_t id = rq.S32();
    uint32_t source = rq.U32();
    int32_t texture = -1, surface = -1;
    if (source == 0) {
      if (CSurface* s = GR_Surface_Get(id)) {
        texture = s->texture;
        surface = id;
      }
    } else {
      texture = id;
    }
    CD3DTexture* t = texture >= 0 && Texture_Exists(texture) ? Texture_Get(texture) : nullptr;
    uint64_t bytes = t && t->width > 0 && t->height > 0 ? uint64_t(t->width) * uint64_t(t->height) * 4 : 0;
    uint8_t* pixels = nullptr;
    if (bytes > 0 && total + bytes <= kMaxPixelBytes)
      pixels = GR_D3D_GetTexturePixels(t, 0, 0, t->width, t->height);
    if (!pixels) {
      Debug_WriteS32(b, -1);
      continue;
    }
    total += bytes;
    Debug_WriteS32(b, texture);
    Debug_WriteS32(b, surface);
    Debug_WriteU32(b, uint32_t(t->width));
    Debug_WriteU32(b, uint32_t(t->height));
    Debug_WriteU32(b, uint32_t(bytes));
    b->WriteBytes(pixels, 1, int64_t(bytes));
    KQ_FREE(pixels);
  }
  return rq.Ok();
}

// A watch record: an expression the debugger compiled, with the places where this runner fills in
// its own variable ids, function indices and self pushes, and the strings of the code.
struct WatchRecord {
  std::string name;
  std::vector<uint8_t> code;
  std::vector<std::optional<std::string>> strings;  // no text: a null string
};

// Reads one record with every length and offset checked against the packet and the code, and links
// it into its own copy of the code. False: the request is malformed.
bool ReadWatchRecord(DebugRequest& rq, WatchRecord* w) {
  if (!Debug_ReadString(rq, &w->name)) return false;
  uint32_t size = rq.U32();
  const uint8_t* code = nullptr;
  if (!rq.Bytes(size, &code)) return false;
  w->code.assign(code, code + size);
  auto patch = [w](uint32_t at, uint32_t value, uint32_t keepMask) {
    uint32_t word;
    std::memcpy(&word, w->code.data() + at, 4);
    word = (word & keepMask) | (value & ~keepMask);
    std::memcpy(w->code.data() + at, &word, 4);
  };
  std::string name;
  uint32_t groups = rq.U32();
  if (!rq.CanHold(groups, 8)) return false;
  for (uint32_t g = 0; g < groups; g++) {
    if (!Debug_ReadString(rq, &name)) return false;
    uint32_t uses = rq.U32();
    if (!rq.CanHold(uses, 8)) return false;
    for (uint32_t u = 0; u < uses; u++) {
      uint32_t scope = rq.U32();
      uint32_t offset = rq.U32();
      if (!rq.Ok() || uint64_t(offset) + 8 > size) return false;
      // A name this game does not have links as -1, which the preparation then refuses.
      patch(offset + 4, uint32_t(VariableFindByName(name.c_str(), int32_t(scope))), 0xF0000000u);
    }
  }
  uint32_t functions = rq.U32();
  if (!rq.CanHold(functions, 8)) return false;
  for (uint32_t f = 0; f < functions; f++) {
    if (!Debug_ReadString(rq, &name)) return false;
    int32_t index = -1;
    if (!Function_Find(name.c_str(), &index)) index = -1;
    uint32_t uses = rq.U32();
    if (!rq.CanHold(uses, 4)) return false;
    for (uint32_t u = 0; u < uses; u++) {
      uint32_t offset = rq.U32();
      if (!rq.Ok() || uint64_t(offset) + 8 > size) return false;
      patch(offset + 4, uint32_t(index), 0);
    }
  }
  uint32_t strings = rq.U32();
  if (!rq.CanHold(strings, 4)) return false;
  w->strings.resize(strings);
  for (uint32_t k = 0; k < strings; k++) {
    std::string text;
    bool present = false;
    if (!Debug_ReadString(rq, &text, &present)) return false;
    if (present) w->strings[k] = std::move(text);
  }
  uint32_t selfs = rq.U32();
  if (!rq.CanHold(selfs, 4)) return false;
  for (uint32_t k = 0; k < selfs; k++) {
    uint32_t offset = rq.U32();
    if (!rq.Ok() || offset < 4 || offset > size) return false;
    patch(offset - 4, 0xC0070000u, 0);
  }
  return rq.Ok();
}

// A watch runs for at most this long; then the interpreter is asked to stop it.
constexpr int64_t kWatchLimitMicros = 250'000;
int64_t s_watchDeadline = 0;
bool s_watchTimedOut = false;
void (*s_savedPump)() = nullptr;
void WatchPump() {
  if (s_savedPump) s_savedPump();
  if (Timing_Time() > s_watchDeadline) {
    s_watchTimedOut = true;
    VM_RequestStop();
  }
}

// The instance a watch runs as when no byte code stands anywhere: never in the object lists.
CInstance* WatchInstance() {
  static CInstance* instance = new CInstance(0, 0, 0, 0, false);
  return instance;
}

// Runs a linked watch as a short run of its own, as self and other of where the game stands (with
// its locals), with run-time errors only noted. The debugger's byte code is never run unchecked: the
// interpreter's preparation checks every instruction, operand, branch and stack item first (refused
// code is "Unable to evaluate"), and a run is stopped after a quarter of a second.
// True when the run raised an error (the result is then "Unable to evaluate").
bool Debug_RunWatchCode(WatchRecord& w, RValue* result) {
  VMMakeUnset(result);
  // The code's own strings are those of push.ds; push.s reads the game's table as ever.
  const std::vector<std::optional<std::string>>* savedStrings = VM_DebugStrings();
  VM_SetDebugStrings(&w.strings);
  uint8_t savedSuppressed = ErrorsSuppressed, savedStep = VM_StepActive;
  bool savedStop = VM_StopRequested;
  // Errors a built-in shows itself (not through RuntimeError) open no dialog either.
  bool savedShowErrors = g_RunnerFlags.showErrors;
  ErrorsSuppressed = 1;
  g_RunnerFlags.showErrors = false;
  ErrorPending = 0;
  VM_StepActive = 0;  // a step under way is not taken inside the watch
  uint8_t* bytes = static_cast<uint8_t*>(KQ_ALLOC(w.code.size() + 1));
  if (!w.code.empty()) std::memcpy(bytes, w.code.data(), w.code.size());
  {
    VMBuffer buffer(bytes, int32_t(w.code.size()), true);
    buffer.name = "watch";
    buffer.entries.push_back(0);
    if (w.code.empty() || !buffer.Prepare()) {
      ErrorPending = 1;
    } else {
      CCode code(-1, 0);
      code.byteCode = &buffer;
      code.name = "watch";
      VMExecContext* at = VM_CurrentContext;
      CInstance* self = at ? at->self : WatchInstance();
      CInstance* other = at ? at->other : WatchInstance();
      s_savedPump = VM_BranchPump();
      s_watchDeadline = Timing_Time() + kWatchLimitMicros;
      VM_SetBranchPump(WatchPump);
      VM_StopRequested = false;
      s_watchTimedOut = false;
      VMExec(&code, self, other, result, at ? at->locals : nullptr, 0, nullptr);
      VM_SetBranchPump(s_savedPump);
      if (s_watchTimedOut) ErrorPending = 1;
      code.byteCode = nullptr;
      code.name = nullptr;
    }
  }
  bool failed = ErrorPending != 0;
  if (failed) {
    ValueRelease(result);
    ValueMakeString(result, "Unable to evaluate");
  }
  ErrorPending = 0;
  ErrorsSuppressed = savedSuppressed;
  g_RunnerFlags.showErrors = savedShowErrors;
  VM_StepActive = savedStep;
  VM_StopRequested = savedStop;
  VM_SetDebugStrings(savedStrings);
  return failed;
}

// Reads one watch record, links and runs it: true when it ran without an error (the result then
// holds its value; else "Unable to evaluate").
bool Debug_EvaluateExpression(DebugRequest& record, RValue* result) {
  WatchRecord w;
  if (!ReadWatchRecord(record, &w)) {
    ValueMakeString(result, "Unable to evaluate");
    return false;
  }
  return !Debug_RunWatchCode(w, result);
}

// A breakpoint's condition (a watch record): holds when it gives a number above 0.5, and when it
// cannot be evaluated (an error, a record refused or stopped), so that the debugger's user sees the
// place whose condition is broken rather than a breakpoint that silently never stops.
bool ConditionHolds(const std::vector<uint8_t>& condition) {
  DebugRequest rq(condition.data(), condition.size());
  RValue result;
  bool holds = !Debug_EvaluateExpression(rq, &result) || ValueToReal(&result) > 0.5;
  ValueRelease(&result);
  return holds;
}

bool Debug_ReplyWatches(DebugRequest& rq, IBuffer* b) {
  uint32_t n = rq.U32();
  if (!rq.CanHold(n, 8)) return false;
  Debug_WriteU32(b, n);
  for (uint32_t k = 0; k < n; k++) {
    uint32_t id = rq.U32();
    WatchRecord w;
    if (!ReadWatchRecord(rq, &w)) return false;
    RValue result;
    if (t_keepAlive) {
      ValueMakeString(&result, "Unable to evaluate");
    } else {
      Debug_RunWatchCode(w, &result);
    }
    Debug_WriteU32(b, id);
    VM_DebugWriteValue(&result, b);
    ValueRelease(&result);
  }
  return true;
}

bool Debug_ReadCommand(uint32_t command, DebugRequest& rq, IBuffer* b) {
  switch (command) {
    case CMD_STATUS: return Debug_ReplyStatus(rq, b);
    case CMD_INSTANCES: return Debug_ReplyInstances(rq, b);
    case CMD_OBJECTS: return Debug_ReplyObjects(rq, b);
    case CMD_WATCHES: return Debug_ReplyWatches(rq, b);
    case CMD_STATE: return Debug_ReplyState(rq, b);
    case CMD_ARRAYS: return Debug_ReplyArrays(rq, b);
    case CMD_DATA_STRUCTURES: return Debug_ReplyDataStructures(rq, b);
    case CMD_PICKED: return Debug_ReplyPickedInstance(b);
    case CMD_BUFFERS: return Debug_ReplyBuffers(rq, b);
    case CMD_SET: return Debug_ReplySetVariable(rq, b);
    case CMD_PIXELS: return Debug_ReplySurfacePixels(rq, b);
    default: ReleaseConsole->Output("Debug_ReadCommand: unknown command %d\n", int32_t(command)); return true;
  }
}

bool Debug_SetBreakpoints(DebugRequest& rq) {
  uint32_t n = rq.U32();
  s_link.breakpointsReceived = true;
  uint32_t minimum = NewerFormat() ? 16 : 12;
  if (!rq.CanHold(n, minimum)) return false;
  for (uint32_t k = 0; k < n; k++) {
    uint64_t address = rq.U64();
    uint32_t enable = rq.U32();
    const uint8_t* condition = nullptr;
    uint32_t size = 0;
    if (NewerFormat()) {
      size = rq.U32();
      if (!rq.Bytes(size, &condition)) return false;
    }
    if (!rq.Ok()) return false;
    // The address is checked against the live code buffers before anything is written there.
    const uint8_t* at = reinterpret_cast<const uint8_t*>(uintptr_t(address));
    if (enable) {
      if (VM_SetBreakpoint(at, size, condition) == BreakpointResult::kRefused)
        ErrorConsole->Output("Debugger: breakpoint refused at %llx (no instruction there)\n",
                             static_cast<unsigned long long>(address));
    } else {
      VM_RemoveBreakpoint(at);
    }
  }
  return true;
}

// Pausing and resuming forget where a step under way started, never the step itself.
// `asked`: the debugger's own resume, which brings the window forward even when nothing was paused.
void SetPausedState(bool paused, bool asked = false) {
  g_Profiler.SetPaused(paused);
  VM_ClearStepStart();
  bool resumed = !paused && (s_link.paused || asked);
  s_link.paused = paused;
  // A game let go comes forward, over the debugger's window.
  if (resumed && !t_keepAlive) GR_Window_BringToFront();
}

// From inside long-running byte code: at most every half second the link is served as at a frame's
// end, and a pause asked for meanwhile holds the game right there (a loop that never ends can still
// be looked into).
void OnBreak(const BreakpointEntry* entry, struct VMExecContext*);

void ServiceFromCode(VMExecContext* ctx) {
  if (t_serving || Timing_Time() - s_link.lastTick <= 500'000) return;
  Debug_Tick();
  if (s_link.paused && s_link.connected) {
    if (VM_BreakpointsArmed()) VM_DisarmBreakpoints();
    OnBreak(nullptr, ctx);
  }
}

// A game waiting for its debugger (-debugwait) is held before its scripts' top levels run at
// preparation: the link is served until the debugger has let it go and sent its breakpoints (so
// that they meet the code that runs at start), or asks it to quit.
void WaitBeforeScripts() {
  auto held = [] { return s_link.waiting || !s_link.breakpointsReceived; };
  while (s_link.listener != sock::kNoHandle && held() && !s_link.quitRequested) {
    Debug_Tick();
    if (!held()) break;
    // Waits for the debugger instead of spinning on the processor.
    if (s_link.client != sock::kNoHandle)
      sock::WaitReady(s_link.client, true, false, 10);
    else
      sys::SleepMilliseconds(10);
  }
}

// The game start asks whether to hold its first room: while the link waits for its debugger.
bool HoldFirstRoom() {
  if (!s_link.waiting) return false;
  s_link.firstRoomHeld = true;
  return true;
}

bool Debug_SendReply(uint32_t command, DebugRequest& rq, std::vector<uint8_t>* out) {
  IBuffer reply(0, buffer_grow, 1);
  WriteReplyHeader(&reply, command);
  if (command == CMD_BATCH) {
    int32_t count = rq.S32();
    if (count < 0 || !rq.CanHold(uint32_t(count), 4)) return false;
    Debug_WriteU32(&reply, uint32_t(count));
    for (int32_t k = 0; k < count; k++) {
      uint32_t sub = rq.U32();
      if (!rq.Ok()) return false;
      Debug_WriteU32(&reply, sub);
      if (!Debug_ReadCommand(sub, rq, &reply)) return false;
    }
  } else if (!Debug_ReadCommand(command, rq, &reply)) {
    return false;
  }
  FinishReply(&reply, out);
  return true;
}

void Debug_SendGameStructure(std::vector<uint8_t>* out) {
  IBuffer reply(0, buffer_grow, 1);
  WriteReplyHeader(&reply, CMD_GAME_STRUCTURE);
  Debug_WriteGameStructure(&reply);
  ReleaseConsole->Output("Debug_SendGameStructure: packet size %d\n", int32_t(reply.Position()));
  FinishReply(&reply, out);
}

void Debug_SendPickedInstance(std::vector<uint8_t>* out) {
  IBuffer reply(0, buffer_grow, 1);
  WriteReplyHeader(&reply, CMD_PICKED);
  Debug_ReplyPickedInstance(&reply);
  FinishReply(&reply, out);
}

void Debug_Quit() {
  s_link.quitRequested = true;
  ErrorConsole->Output("Got Debugger quit command\n");
}

void Debug_SendZVDebug(std::vector<uint8_t>* out) {
  IBuffer reply(0, buffer_grow, 1);
  Debug_WriteU32(&reply, kDebugPacketMagic);
  Debug_WriteU32(&reply, 0);
  if (g_DebugSymbols.data && g_DebugSymbols.size > 0)
    reply.WriteBytes(g_DebugSymbols.data, 1, g_DebugSymbols.size);
  else
    Debug_WriteU32(&reply, 0);
  ReleaseConsole->Output("Debug_SendZVDebug: packet size %d\n", int32_t(reply.Position()));
  FinishReply(&reply, out);
}

// ------------------------------------------------------------------------------------------------
// The connection

struct SocketSource : net::ByteSource {
  sock::Handle h;
  explicit SocketSource(sock::Handle handle) : h(handle) {}
  int64_t Available() override { return sock::Available(h); }
  int64_t Receive(uint8_t* into, int64_t max) override {
    return sock::Receive(h, into, int32_t(max > 0x7FFFFFFF ? 0x7FFFFFFF : max), 0);
  }
};

constexpr int64_t kPingIntervalMicros = 500'000;
const char kPingText[8] = {'K', 'Q', 'S', ':', 'P', 'i', 'n', 'g'};

void Debug_DestroyIPSocket() {
  if (s_link.pingSocket == sock::kNoHandle) return;
  ErrorConsole->Output("DebuggerDestroyIPSocket %d\n", int32_t(s_link.pingSocket));
  sock::Close(s_link.pingSocket);
  s_link.pingSocket = sock::kNoHandle;
}

void Debug_Ping() {
  if (s_link.pingSocket == sock::kNoHandle) return;
  int64_t now = Timing_Time();
  if (s_link.lastPing >= 0 && now - s_link.lastPing <= kPingIntervalMicros) return;
  s_link.lastPing = now;
  ErrorConsole->Output("PingIP %s Port:%d\n", s_link.pingAddress.c_str(), s_link.pingPort);
  // The socket layer's packet header, then the text without a terminator: 20 bytes.
  uint8_t datagram[20];
  const uint32_t header[3] = {0xDEADC0DEu, 12, sizeof kPingText};
  std::memcpy(datagram, header, 12);
  std::memcpy(datagram + 12, kPingText, sizeof kPingText);
  int32_t sent = sock::SendTo(s_link.pingSocket, datagram, int32_t(sizeof datagram), s_link.pingTo);
  ReleaseConsole->Output("---sent= %d\n", sent);
}

void Debug_ClearBreakpoints() { VM_ClearBreakpoints(); }

void Debug_SetConnected(bool connected) {
  s_link.connected = connected;
  SetForwardOutput(connected);
  if (connected) {
    ErrorConsole->Output("Debugger connected\n");
    return;
  }
  VM_ClearStep();
  ReleaseArrays();
  MainLoop_SetPacing(true);
  ErrorConsole->Output("Debugger disconnected\n");
  g_Profiler.SetEnabled(false);
}

void CloseClient(const char* why) {
  if (s_link.client == sock::kNoHandle) return;
  if (why) ErrorConsole->Output("Debugger link closed: %s\n", why);
  sock::Shutdown(s_link.client);
  sock::Close(s_link.client);
  s_link.client = sock::kNoHandle;
  bool wasConnected = s_link.clientState == ClientState::kConnected;
  s_link.clientState = ClientState::kNone;
  s_link.reader.reset();
  s_link.hello.clear();
  if (wasConnected) {
    Debug_ClearBreakpoints();
    SetPausedState(false);
    Debug_SetConnected(false);
  }
}

bool SendAll(const std::vector<uint8_t>& bytes) {
  size_t sent = 0;
  int64_t deadline = Timing_Time() + int64_t(kSendLimitMs) * 1000;
  while (sent < bytes.size()) {
    size_t left = bytes.size() - sent;
    int32_t r = sock::Send(s_link.client, bytes.data() + sent, int32_t(left > (1 << 20) ? (1 << 20) : left));
    if (r > 0) {
      sent += size_t(r);
      continue;
    }
    if (r < 0 && sock::LastError() != sock::kErrWouldBlock) return false;
    int64_t now = Timing_Time();
    if (now >= deadline) return false;
    sock::WaitReady(s_link.client, false, true, 50);
  }
  return true;
}

bool OnFrame(void*, const uint8_t* bytes, int64_t length) {
  uint32_t magic = 0, headerSize = 0;
  if (length >= 8) {
    std::memcpy(&magic, bytes, 4);
    std::memcpy(&headerSize, bytes + 4, 4);
  }
  if (magic != kDebugPacketMagic || headerSize != kDebugPacketHeaderSize) {
    s_link.closeRequested = true;
    s_link.closeReason = "bytes that are not a debugger packet";
    return false;
  }
  std::vector<uint8_t> out;
  if (!ProcessDebugPacket(bytes, size_t(length), &out)) {
    s_link.closeRequested = true;
    s_link.closeReason = "a malformed debugger packet";
    return false;
  }
  if (!out.empty() && !SendAll(out)) {
    s_link.closeRequested = true;
    s_link.closeReason = "a reply could not be sent";
    return false;
  }
  return true;
}

void Accept() {
  sockaddr_in peer{};
  sock::Handle h = sock::Accept(s_link.listener, &peer);
  if (h == sock::kNoHandle) return;
  if (s_link.client != sock::kNoHandle) {
    sock::Send(h, kGoodbye, int32_t(sizeof kGoodbye));
    sock::Close(h);
    return;
  }
  s_link.client = h;
  sock::SetNoDelay(h);  // replies go out at once, not held back for the peer's acknowledgements
  s_link.clientState = ClientState::kGreeted;
  s_link.acceptedAt = Timing_Time();
  s_link.hello.clear();
  if (sock::Send(h, kGreeting, int32_t(sizeof kGreeting)) != int32_t(sizeof kGreeting))
    CloseClient("the greeting could not be sent");
}

void ReadHello() {
  uint8_t bytes[16];
  int32_t want = int32_t(sizeof kHello - s_link.hello.size());
  int32_t r = sock::Receive(s_link.client, bytes, want, 0);
  if (r == 0) return CloseClient(nullptr);
  if (r < 0) {
    if (sock::LastError() != sock::kErrWouldBlock)
      CloseClient("the connection failed");
    else if (Timing_Time() - s_link.acceptedAt > kHelloLimitMicros)
      CloseClient("no hello within 10 seconds");
    return;
  }
  s_link.hello.insert(s_link.hello.end(), bytes, bytes + r);
  // The first 12 bytes identify this runner's peer; the last word is not read.
  if (std::memcmp(s_link.hello.data(), kHello, std::min<size_t>(s_link.hello.size(), 12)) != 0) {
    ErrorConsole->Output("ERROR: login failed\n");
    return CloseClient("a wrong hello");
  }
  if (s_link.hello.size() < sizeof kHello) return;
  sock::Send(s_link.client, kAcknowledgement, int32_t(sizeof kAcknowledgement));
  s_link.clientState = ClientState::kConnected;
  Debug_DestroyIPSocket();
  s_link.reader = std::make_unique<net::FrameReader>();
  Debug_SetConnected(true);
}

void ReadPackets() {
  uint8_t ready = 0;
  int32_t polled = sock::PollReadable(&s_link.client, 1, &ready);
  // The reader may hold the first bytes of a packet (a cut header waits its time out).
  bool held = s_link.reader->Held() > 0;
  if ((polled <= 0 || !ready) && !held) return;
  if (ready && sock::Available(s_link.client) <= 0) {
    // Readable with nothing to read: the debugger closed the connection (or it failed), whatever part
    // of a packet is held.
    uint8_t probe;
    int32_t r = sock::Receive(s_link.client, &probe, 1, MSG_PEEK);
    if (r == 0 || (r < 0 && sock::LastError() != sock::kErrWouldBlock)) return CloseClient(nullptr);
    if (!held) return;
  }
  SocketSource source(s_link.client);
  s_link.closeRequested = false;
  net::FrameReader::Result result = s_link.reader->Read(&source, OnFrame, nullptr, Timing_Time());
  if (s_link.closeRequested) {
    std::string why = s_link.closeReason;
    return CloseClient(why.c_str());
  }
  if (result == net::FrameReader::kBroken) {
    std::string why = s_link.reader->Error();
    CloseClient(why.c_str());
  }
}

void Service() {
  if (s_link.listener == sock::kNoHandle || t_serving) return;
  struct Serving {
    Serving() { t_serving = true; }
    ~Serving() { t_serving = false; }
  } serving;
  Accept();
  if (s_link.clientState == ClientState::kGreeted) ReadHello();
  if (s_link.clientState == ClientState::kConnected) ReadPackets();
}

// While paused, a press of the left mouse button picks the first live instance of the active list
// under the pointer (through the view under it); a press over none picks none. The window's own
// input state is read: the frame's input update is part of the step the pause skips.
void Debug_PickInstance() {
  bool down = g_IOWindow.buttonDown[0] != 0;
  if (down == s_link.lastMouseDown) return;
  s_link.lastMouseDown = down;
  if (!down) return;
  s_link.pickedInstance = -1;
  if (!CurrentRoom) return;
  int32_t wx = g_IOWindow.mouseX, wy = g_IOWindow.mouseY, rx = wx, ry = wy;
  int slot = CurrentRoom->viewsEnabled ? GR_Window_ViewUnderPoint(wx, wy) : -1;
  if (slot < 0 || !GR_Window_PointThroughView(slot, wx, wy, &rx, &ry))
    GR_Window_PointToRoom(wx, wy, CurrentRoom->width, CurrentRoom->height, &rx, &ry);
  for (CInstance* i = CurrentRoom->active.head; i; i = i->next) {
    if (i->markedForRemoval || i->deactivated) continue;
    if (Instance_CollisionPoint(i, float(rx), float(ry), true)) {
      s_link.pickedInstance = i->id;
      return;
    }
  }
}

// A breakpoint met by the debugging loop: the game stands here, serving the debugger, until it is
// resumed, the link goes or the program is asked to end.
void OnBreak(const BreakpointEntry* entry, struct VMExecContext*) {
  if (!s_link.connected || t_serving) return;
  // Conditions come only with the newer game format; a step's stop (no entry) always holds.
  if (entry && !entry->condition.empty() && NewerFormat()) {
    std::vector<uint8_t> condition = entry->condition;
    if (!ConditionHolds(condition)) return;
  }
  // A breakpoint that holds ends a step under way: the game stands at the breakpoint.
  if (entry) VM_ClearStep();
  SetPausedState(true);
  // A step asked for lets the game go on to the step's stop, even when a pause came after it.
  // The game's code also runs while the game is prepared (the scripts' top levels), before it runs.
  // The window is served too, so that closing it ends the hold (the program then ends as usual).
  while (s_link.paused && VM_StepKind() == VM_STEP_NONE && s_link.connected && !QuitRequested &&
         (RunnerRunning == 1 || Script_RunningTopLevels())) {
    Debug_PickInstance();
    s_link.lastTick = Timing_Time();
    ProcessMessages();
    if (QuitRequested) break;
    Service();
    // Waits for the debugger instead of spinning on the processor.
    if (s_link.paused && s_link.client != sock::kNoHandle) sock::WaitReady(s_link.client, true, false, 10);
  }
}

}  // namespace

namespace {
bool DispatchDebugPacket(const uint8_t* packet, size_t size, std::vector<uint8_t>* out);
}

bool ProcessDebugPacket(const uint8_t* packet, size_t size, std::vector<uint8_t>* out) {
  // Arrays whose handles go out in the replies become ones the debugger may follow.
  Debug_SetArraySentHook(ArraySent);
  bool ok = DispatchDebugPacket(packet, size, out);
  Debug_SetArraySentHook(nullptr);
  if (!t_keepAlive) TrimArrays();
  return ok;
}

namespace {
bool DispatchDebugPacket(const uint8_t* packet, size_t size, std::vector<uint8_t>* out) {
  // The frame reader only hands over packets of at least their header's 44 bytes; a caller that
  // hands over less has no command to read.
  if (size < 20) return false;
  uint32_t magic, headerSize, total, command;
  std::memcpy(&magic, packet, 4);
  std::memcpy(&headerSize, packet + 4, 4);
  std::memcpy(&total, packet + 8, 4);
  std::memcpy(&command, packet + 12, 4);
  if (magic != kDebugPacketMagic || headerSize != kDebugPacketHeaderSize || total != size) return false;
  DebugRequest rq(packet + 16, size - 16);
  switch (command) {
    case CMD_PAUSE: SetPausedState(true); return true;
    case CMD_RESUME:
      SetPausedState(false, true);
      s_link.waiting = false;
      return true;
    case CMD_STEP: {
      // A kind other than into, over and out lets the game go on with no stop to reach.
      int32_t kind = rq.S32();
      if (!rq.Ok()) return false;
      Debug_Step(kind);
      return true;
    }
    case CMD_BREAKPOINTS: return Debug_SetBreakpoints(rq);
    case CMD_RESTART:
      // The game's own restart: refused once an error has ended the game, and tagged for the debugger.
      Command_GameRestart();
      return true;
    case CMD_QUIT: Debug_Quit(); return true;
    case CMD_PICKED: Debug_SendPickedInstance(out); return true;
    case CMD_SYMBOLS: Debug_SendZVDebug(out); return true;
    case CMD_GAME_STRUCTURE: Debug_SendGameStructure(out); return true;
    case CMD_STATUS:
    case CMD_INSTANCES:
    case CMD_OBJECTS:
    case CMD_WATCHES:
    case CMD_STATE:
    case CMD_ARRAYS:
    case CMD_DATA_STRUCTURES:
    case CMD_BUFFERS:
    case CMD_SET:
    case CMD_PIXELS:
    case CMD_BATCH: return Debug_SendReply(command, rq, out);
    default:
      // 0, 5 and anything above 21.
      ErrorConsole->Output("ProcessDebugPacket called with unknown command %d\n", int32_t(command));
      return true;
  }
}

}  // namespace

void Debug_ResetState() {
  bool listening = s_link.listener != sock::kNoHandle;
  sock::Handle listener = s_link.listener;
  uint16_t port = s_link.port;
  s_link = LinkState{};
  SetForwardOutput(false);
  VM_ClearStep();
  ReleaseArrays();
  MainLoop_SetPacing(true);
  s_tags.clear();
  s_tagOverflowReported = false;
  if (listening) {
    s_link.listener = listener;
    s_link.port = port;
  }
}

bool Debug_StartServer(const char* address, uint16_t port, bool wait) {
  Debug_StopServer();
  sockaddr_in at{};
  if (!sock::Resolve(address && *address ? address : "127.0.0.1", &at, nullptr)) {
    ErrorConsole->Output("Debugger: cannot resolve the address %s\n", address);
    return false;
  }
  at.sin_port = htons(port);
  sock::Handle h = sock::CreateStream();
  if (h == sock::kNoHandle) return false;
  sock::SetReuseAddress(h);
  if (::bind(h, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0 || sock::Listen(h, 4) != 0 ||
      sock::SetNonBlocking(h, true) != 0) {
    ErrorConsole->Output("Debugger: cannot listen on %s port %u\n", sock::AddressText(at).c_str(),
                         unsigned(port));
    sock::Close(h);
    return false;
  }
  s_link = LinkState{};
  s_link.listener = h;
  s_link.port = sock::LocalPort(h);
  s_link.waiting = wait;
  if (wait) {
    SetPausedState(true);
    ErrorConsole->Output("...Waiting for debugger to connect...\n");
  }
  VM_SetBreakHandler(OnBreak);
  VM_SetDebugService(ServiceFromCode);
  StartGame_SetFirstRoomHold(HoldFirstRoom);
  Script_SetPrepareWait(WaitBeforeScripts);
  g_DebugTag = TagSink;
  g_ModalDialog = ModalDialogHook;
  DebugOverlay_SetPausedQuery(Debug_IsPaused);
  Console_SetDebuggerOutput(Debug_AppendOutput);
  // Breakpoints act only in the loop that decodes every word.
  VM_SetDebugLoop(true);
  ErrorConsole->Output("Debugger: listening on %s port %u\n", sock::AddressText(at).c_str(),
                       unsigned(s_link.port));
  return true;
}

uint16_t Debug_ServerPort() { return s_link.listener == sock::kNoHandle ? 0 : s_link.port; }

void Debug_StopServer() {
  if (Debug_KeepAliveRunning() && !t_keepAlive) Debug_StopKeepAlive();
  CloseClient(nullptr);
  ReleaseArrays();
  Debug_DestroyIPSocket();
  if (s_link.listener != sock::kNoHandle) {
    sock::Close(s_link.listener);
    ErrorConsole->Output("Killing debug server\n");
    VM_SetBreakHandler(nullptr);
    VM_SetDebugService(nullptr);
    StartGame_SetFirstRoomHold(nullptr);
    Script_SetPrepareWait(nullptr);
    g_ModalDialog = nullptr;
    DebugOverlay_SetPausedQuery(nullptr);
    Console_SetDebuggerOutput(nullptr);
    VM_SetDebugLoop(false);
  }
  s_link = LinkState{};
}

void Debug_InitHook() {
  // Tagged messages are kept whether or not a debugger listens (only its status poll empties them), so
  // a game that tags more than a period holds is told so in either case.
  g_DebugTag = TagSink;
  if (g_RunnerFlags.debugServerPort < 0) return;
  if (Debug_StartServer(g_RunnerFlags.debugServerAddress.c_str(), uint16_t(g_RunnerFlags.debugServerPort),
                        g_RunnerFlags.debugServerWait) &&
      g_RunnerFlags.debugPingPort > 0)
    Debug_StartPing("127.0.0.1", uint16_t(g_RunnerFlags.debugPingPort));
}

bool Debug_StartPing(const char* address, uint16_t port) {
  if (s_link.listener == sock::kNoHandle) return false;
  Debug_DestroyIPSocket();
  sockaddr_in to{};
  if (!sock::Resolve(address, &to, nullptr)) return false;
  to.sin_port = htons(port);
  sock::Handle h = sock::CreateDatagram();
  if (h == sock::kNoHandle) return false;
  sock::SetNonBlocking(h, true);
  s_link.pingSocket = h;
  s_link.pingTo = to;
  s_link.pingAddress = address;
  s_link.pingPort = port;
  s_link.lastPing = -1;  // the first goes out at the next service
  return true;
}

void Debug_Tick() {
  if (s_link.listener == sock::kNoHandle || t_serving) return;
  s_link.lastTick = Timing_Time();
  bool armed = VM_BreakpointsArmed();
  if (armed) VM_DisarmBreakpoints();
  Service();
  if (VM_BreakpointCount() > 0) VM_ArmBreakpoints();
  Debug_Ping();
  if (s_link.waiting && !s_link.paused) s_link.waiting = false;
  if (s_link.firstRoomHeld && !s_link.waiting) {
    // Let go: the first room starts now (its creation code meets the breakpoints already set).
    s_link.firstRoomHeld = false;
    StartGame_StartHeldRoom();
  }
  if (s_link.paused) Debug_PickInstance();
  if (!s_link.paused) {
    if (NewerFormat()) {
      if (int32_t(s_link.fpsSamples.size()) < kFrameRateSamples)
        s_link.fpsSamples.push_back(g_Overlay.fpsReal);
    } else {
      s_link.fpsSum += g_Overlay.fpsReal;
      s_link.fpsCount++;
    }
  }
  if (!s_link.connected && s_link.quitRequested) Debug_StopServer();
}

bool Debug_IsConnected() { return s_link.connected; }
bool Debug_IsPaused() { return s_link.paused; }
void Debug_SetPendingMessage(const char* text) { s_link.pending = text ? text : ""; }

int Debug_PauseLoop() {
  if (!s_link.connected) return 0;
  // The breakpoint table may change while the game stands here; it changes only disarmed.
  bool armed = VM_BreakpointsArmed();
  if (armed) VM_DisarmBreakpoints();
  OnBreak(nullptr, nullptr);
  if (armed && VM_BreakpointCount() > 0) VM_ArmBreakpoints();
  return VM_StepKind() != VM_STEP_NONE ? 1 : 0;
}

void Debug_Step(int32_t kind) {
  // Where the step starts is taken from the run standing now (none: the first instruction to run).
  VM_SetStep(kind);
  // The game goes on without bringing its window forward: it stops again at the step's end.
  g_Profiler.SetPaused(false);
  s_link.paused = false;
}

void Debug_AppendOutput(const char* text) {
  if (!text || !s_forwardOutput) return;
  size_t n = std::strlen(text);
  std::lock_guard<std::mutex> hold(s_outputLock);
  // A text that would fill the block is dropped whole rather than cut.
  if (s_output.size() + n < kOutputCapacity - 1) s_output.append(text, n);
}

void Debug_AddTag(uint32_t category, const char* format, ...) {
  if (s_tags.size() >= kMaxTags) {
    if (!s_tagOverflowReported)
      ErrorConsole->Output(
          "Tag name array exceeds max length of %i per frame (reduce calls to debug_event)\n",
          int32_t(kMaxTags));
    s_tagOverflowReported = true;
    return;
  }
  char text[512];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  s_tags.emplace_back(category, text);
}

size_t Debug_TagCount() { return s_tags.size(); }

namespace {
std::thread s_keepAliveThread;
std::atomic<bool> s_keepAliveStop{false};

// One service off the main thread, with the code read and changed without break words.
void Debug_KeepAliveThread() {
  bool armed = VM_BreakpointsArmed();
  if (armed) VM_DisarmBreakpoints();
  Service();
  if (VM_BreakpointCount() > 0) VM_ArmBreakpoints();
}

void ModalDialogHook(bool open) {
  if (open) {
    if (Debug_IsConnected()) Debug_StartKeepAlive();
  } else {
    Debug_StopKeepAlive();
  }
}
}  // namespace

void Debug_StartKeepAlive() {
  g_Profiler.SetPaused(true);
  if (s_keepAliveThread.joinable()) return;
  s_keepAliveStop = false;
  s_keepAliveThread = std::thread([] {
    t_keepAlive = true;
    Debug_KeepAliveThread();
    while (!s_keepAliveStop) {
      std::this_thread::sleep_for(std::chrono::milliseconds(16));
      if (!s_keepAliveStop) Debug_KeepAliveThread();
    }
  });
}

void Debug_StopKeepAlive() {
  g_Profiler.SetPaused(false);
  if (!s_keepAliveThread.joinable()) return;
  s_keepAliveStop = true;
  s_keepAliveThread.join();
}

bool Debug_KeepAliveRunning() { return s_keepAliveThread.joinable(); }
