// The remote debugger's payloads: the field encodings (wire strings, code blocks, values), the pages
// of the data structures and their element writes, and the state of the game (running and paused).
// Everything is written packed and little-endian into a reply buffer (a grow buffer of alignment 1).
//
// Requests are outside input: DebugRequest reads them with every field checked against the bytes
// that are left, so a count or length that claims more than the packet holds fails the read instead
// of driving a loop or an allocation.
#pragma once
#include <cstdint>
#include <string>

class IBuffer;
class CInstance;
class ZVObjectBase;
struct RValue;
struct VMExecContext;

// A request's bytes, read in order. A read past the end fails (Ok() turns false and every later read
// gives 0), so a handler checks Ok() before it trusts a count.
class DebugRequest {
 public:
  DebugRequest(const uint8_t* bytes, size_t size) : p_(bytes), size_(size) {}
  uint8_t U8();
  uint32_t U32();
  int32_t S32() { return int32_t(U32()); }
  uint64_t U64();
  double F64();
  // Raw bytes (a condition, code): false when fewer than n are left.
  bool Bytes(size_t n, const uint8_t** out);
  // Whether `count` records of at least `minimum` bytes each can still follow.
  bool CanHold(uint64_t count, uint64_t minimum) const { return ok_ && count * minimum <= size_ - pos_; }
  bool Ok() const { return ok_; }
  void Fail() { ok_ = false; }
  size_t Position() const { return pos_; }
  size_t Left() const { return ok_ ? size_ - pos_ : 0; }

 private:
  bool Need(size_t n);
  const uint8_t* p_;
  size_t size_;
  size_t pos_ = 0;
  bool ok_ = true;
};

// Reads a wire string: u32 count (length + 1), the bytes and a NUL. A count of 0 is no text: *out is
// empty and *present (when asked) false. False (and the read failed) when the count claims more than
// is left or the last byte is not a NUL; a NUL inside ends the text.
bool Debug_ReadString(DebugRequest& request, std::string* out, bool* present = nullptr);

// Fields.
void Debug_WriteU32(IBuffer* b, uint32_t v);
void Debug_WriteS32(IBuffer* b, int32_t v);
void Debug_WriteU64(IBuffer* b, uint64_t v);
void Debug_WriteU16(IBuffer* b, uint16_t v);
void Debug_WriteF32(IBuffer* b, float v);
void Debug_WriteF64(IBuffer* b, double v);
// A wire string; null goes as "<null>".
void Debug_WriteString(IBuffer* b, const char* text);
// A code block: u32 count, the bytes, zeros up to a multiple of 4.
void Debug_WriteCodeBlob(IBuffer* b, const uint8_t* bytes, uint32_t count);
// A u32 count written as 0 before items counted while written, patched afterwards.
struct CountedList {
  explicit CountedList(IBuffer* b);
  void Finish(uint32_t count);
  IBuffer* buffer;
  int64_t at;
};

// Values: the kind word, then the payload of its kind (the handle of an array, pointer or object is
// its address, the debugger's only name for it).
void VM_DebugWriteValue(const RValue* value, IBuffer* b);
// Told of every array record whose handle goes out in a value (the link keeps those it may follow).
struct RefArray;
void Debug_SetArraySentHook(void (*sent)(RefArray* array));

// Data-structure kinds of the snapshot and write requests.
enum : int32_t {
  DEBUG_DS_LIST = 0,
  DEBUG_DS_MAP = 1,
  DEBUG_DS_STACK = 2,
  DEBUG_DS_QUEUE = 3,
  DEBUG_DS_PRIORITY = 4,
  DEBUG_DS_GRID = 5
};
constexpr int32_t kDebugPageSize = 50;
constexpr int32_t kDebugGridCells = 400;

// u32 count, u32 n of the entries that follow from `start`: a negative start asks for all (n is the
// count when at most 50, else 0, and start becomes 0).
int32_t VM_DebugWriteRange(IBuffer* b, int32_t count, int32_t* start);
void VM_DebugWriteDsList(IBuffer* b, int32_t index, int32_t start);
void VM_DebugWriteDsMap(IBuffer* b, int32_t index, int32_t start);
void VM_DebugWriteDsStack(IBuffer* b, int32_t index, int32_t start);
void VM_DebugWriteDsQueue(IBuffer* b, int32_t index, int32_t start);
void VM_DebugWriteDsPriority(IBuffer* b, int32_t index, int32_t start);
void VM_DebugWriteDsGrid(IBuffer* b, int32_t index, int32_t start);
// One of the six by kind number; nothing for another kind.
void Debug_WriteDsSnapshot(IBuffer* b, int32_t kind, int32_t index, int32_t start);
// Six u32: the slot counts of the list, stack, map, queue, priority and grid tables.
void VM_DebugWriteDsCounts(IBuffer* b);

// Element writes: true when the structure exists and the position lies inside it.
bool VM_DebugSetDsList(int32_t index, int32_t position, const RValue* value);
bool VM_DebugSetDsMap(int32_t index, int32_t position, const RValue* value);
bool VM_DebugSetDsStack(int32_t index, int32_t position, const RValue* value);
bool VM_DebugSetDsQueue(int32_t index, int32_t position, const RValue* value);
bool VM_DebugSetDsPriority(int32_t index, int32_t position, const RValue* value);
bool VM_DebugSetDsGrid(int32_t index, int32_t x, int32_t y, const RValue* value);
bool Debug_SetDsItem(int32_t kind, int32_t a, int32_t b, int32_t c, const RValue* value);

// State flags of a state request.
enum : int32_t {
  DEBUG_STATE_INSTANCES = 1,
  DEBUG_STATE_RENDER = 2,
  DEBUG_STATE_SURFACES = 4,
  DEBUG_STATE_GLOBALS = 8,
  DEBUG_STATE_LOCALS = 16,
  DEBUG_STATE_SELF = 32,
  DEBUG_STATE_CALLSTACK = 64,
};
// Ids of variables in payloads.
constexpr int32_t kDebugInstanceVarBase = 100000;
constexpr int32_t kDebugLocalVarBase = 200000;

void VM_DebugWriteInstanceList(IBuffer* b, bool asked);
void VM_DebugWriteGlobals(IBuffer* b, bool asked);
// Every set slot of the object (contiguous or hashed), as {s32 slot + offset, value}.
void VM_DebugWriteLocals(IBuffer* b, ZVObjectBase* object, bool asked, int32_t idOffset);
void VM_DebugWriteSlots(IBuffer* b, ZVObjectBase* object, bool asked, int32_t idOffset);
// The instance section: 79 fields (80 in layer mode), then its own variables.
void VM_DebugWriteInstance(IBuffer* b, CInstance* instance);
// u32 0, or u32 38 and the render states 1-35, the draw colour, the draw alpha (0-255), the 3D flag.
void VM_DebugWriteGraphicsState(IBuffer* b, bool asked);
// u32 0, or the texture slots, the application surface and the surface ids.
void Debug_WriteSurfaces(IBuffer* b, bool asked);
// u32 0xFFFFFFFF when not asked; else the current arguments, then a counted list of call entries
// (code address, pc, self id, other id, arguments, locals) from the innermost run's callers outwards,
// each nested run's own position before its callers, at most 100 frames per run.
void VM_DebugWriteCallStack(IBuffer* b, const VMExecContext* context, bool asked);
// A counted list of {name, value}: the object's own properties (internal names included).
void VM_DebugWriteObject(IBuffer* b, ZVObjectBase* object, bool asked);
void VM_DebugWriteRunningState(IBuffer* b, int32_t flags);
// `output` and `pending` are the console text gathered since the last state and the pending message.
void VM_DebugWritePausedState(IBuffer* b, int32_t flags, const char* output, const char* pending);
