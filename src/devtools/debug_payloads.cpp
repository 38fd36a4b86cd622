/*
 * Encodes the game's state as packed fields for a remote debugger and decodes the requests that
 * come back. DebugRequest reads incoming bytes behind a sticky failure flag, while the writers
 * append to an IBuffer whose field order is the protocol, so a section that is turned off or
 * missing still leaves a marker or a zero count. Data structures are sent in pages and edited by
 * the same positions the pages use. The running and paused state writers assemble the smaller
 * sections, with flags choosing how much each one contains. Lists of unknown length write a zero
 * count first and patch it once the items are out.
 */
#include "devtools/debug_payloads.h"

#include <cstring>

#include "core/console.h"
#include "core/hash_map.h"
#include "core/ref_array.h"
#include "core/ref_string.h"
#include "core/runtime_error.h"
#include "core/value.h"
#include "core/variable_names.h"
#include "ds/ds_grid.h"
#include "ds/ds_list.h"
#include "ds/ds_map.h"
#include "ds/ds_mutex.h"
#include "ds/ds_priority.h"
#include "ds/ds_stack.h"
#include "ds/ds_table.h"
#include "gamedata/game_header.h"
#include "gfx/render_state.h"
#include "gfx/transform.h"
#include "world/geometry.h"
#include "world/instance.h"
#include "world/room.h"
#include "world/run_room.h"
#include "world/script.h"
#include "world/script_object.h"
#include "world/variable_access.h"
#include "lib/byte_buffer.h"
#include "assets/texture.h"
#include "draw/primitives.h"
#include "draw/room_draw.h"
#include "draw/surface.h"
#include "vm/js_runtime.h"
#include "vm/vm_internal.h"

// ------------------------------------------------------------------------------------------------
// Requests

bool DebugRequest::Need(size_t n) {
  // pos_ never passes size_, so the subtraction cannot wrap, whereas pos_ + n could for a huge n.
  // Failure is sticky: with 10 bytes and pos_ at 8, a U32 fails, and a U8 after it fails too
  // although two bytes remain.
  if (!ok_ || n > size_ - pos_) {
    ok_ = false;
    return false;
  }
  return true;
}

uint8_t DebugRequest::U8() {
  if (!Need(1)) return 0;
  return p_[pos_++];
}

uint32_t DebugRequest::U32() {
  if (!Need(4)) return 0;
  uint32_t v;
  // Copied rather than read through a cast pointer, because fields are packed and pos_ may be
  // unaligned. The bytes are taken in the host's own order, so the little-endian wire format
  // relies on a little-endian host.
  std::memcpy(&v, p_ + pos_, 4);
  pos_ += 4;
  return v;
}

uint64_t DebugRequest::U64() {
  if (!Need(8)) return 0;
  uint64_t v;
  std::memcpy(&v, p_ + pos_, 8);
  pos_ += 8;
  return v;
}

double DebugRequest::F64() {
  if (!Need(8)) return 0;
  double v;
  std::memcpy(&v, p_ + pos_, 8);
  pos_ += 8;
  return v;
}

// Callers can tell no text from empty text through present: a count of 0 succeeds with present
// false, while a count of 1 holding just the NUL succeeds with an empty string and present true.
// On failure the request is marked failed as well, so a handler may check Ok() once after several
// reads.
bool Debug_ReadString(DebugRequest& request, std::string* out, bool* present) {
  out->clear();
  if (present) *present = false;
  uint32_t n = request.U32();
  if (!request.Ok()) return false;
  if (n == 0) return true;
  const uint8_t* bytes = nullptr;
  // Bytes checks n against what is left before anything is allocated, and n is at least 1 here, so
  // n - 1 is a valid index. The final NUL must be confirmed before the assign below, which scans
  // for a terminator.
  if (!request.Bytes(n, &bytes) || bytes[n - 1] != 0) {
    request.Fail();
    return false;
  }
  out->assign(reinterpret_cast<const char*>(bytes));  // a NUL inside ends the text
  if (present) *present = true;
  return true;
}

// Hands out a pointer into the request's own bytes without copying, so it is usable only as long
// as those bytes are. On failure *out is left untouched.
bool DebugRequest::Bytes(size_t n, const uint8_t** out) {
  if (!Need(n)) return false;
  *out = p_ + pos_;
  pos_ += n;
  return true;
}

// ------------------------------------------------------------------------------------------------
// Fields

namespace {

void Put(IBuffer* b, int32_t type, RValue v) { b->Write(type, &v); }

}  // namespace

void Debug_WriteU32(IBuffer* b, uint32_t v) {
  RValue r;
  // A double holds each 32-bit integer exactly, so passing through a real value loses nothing.
  ValueMakeReal(&r, double(v));
  Put(b, buffer_u32, r);
}
void Debug_WriteS32(IBuffer* b, int32_t v) {
  RValue r;
  ValueMakeReal(&r, double(v));
  Put(b, buffer_s32, r);
}
void Debug_WriteU16(IBuffer* b, uint16_t v) {
  RValue r;
  ValueMakeReal(&r, double(v));
  Put(b, buffer_u16, r);
}
void Debug_WriteU64(IBuffer* b, uint64_t v) {
  RValue r;
  // Goes as an int64 because a double is exact only up to 2^53, and addresses or 64-bit values may
  // be larger. The cast keeps the bit pattern, so values with the top bit set still arrive whole.
  ValueMakeInt64(&r, int64_t(v));
  Put(b, buffer_u64, r);
}
void Debug_WriteF32(IBuffer* b, float v) {
  RValue r;
  ValueMakeReal(&r, double(v));
  Put(b, buffer_f32, r);
}
void Debug_WriteF64(IBuffer* b, double v) {
  RValue r;
  ValueMakeReal(&r, v);
  Put(b, buffer_f64, r);
}

// The count includes the NUL: "abc" goes as 4 followed by four bytes, and "" as 1 followed by one.
// A count of 0 is therefore never produced here; Debug_ReadString takes that to mean no text.
void Debug_WriteString(IBuffer* b, const char* text) {
  if (!text) text = "<null>";
  size_t n = std::strlen(text);
  Debug_WriteU32(b, uint32_t(n + 1));
  b->WriteBytes(text, 1, int64_t(n + 1));
}

void Debug_WriteCodeBlob(IBuffer* b, const uint8_t* bytes, uint32_t count) {
  Debug_WriteU32(b, count);
  if (count) b->WriteBytes(bytes, 1, count);
  static const uint8_t kZero[4] = {0, 0, 0, 0};
  // Rounds up to the next multiple of 4 and takes the difference: a count of 5 gives 8 - 5 = 3
  // zeros, a count of 8 gives none. The count field holds the unpadded size, so a reader has to
  // work out the padding itself.
  uint32_t pad = ((count + 3) & ~3u) - count;
  if (pad) b->WriteBytes(kZero, 1, pad);
}

// The position is taken in the initialiser, before the placeholder is written, so it marks the
// count itself. It is kept as an offset because a growing buffer may move its storage.
CountedList::CountedList(IBuffer* b) : buffer(b), at(b->Position()) { Debug_WriteU32(b, 0); }

// Has to be called once the items are written, on the paths that write none too; otherwise the
// count stays 0 and a reader would take the items for the next section.
void CountedList::Finish(uint32_t count) {
  RValue r;
  ValueMakeReal(&r, double(count));
  buffer->Poke(at, buffer_u32, &r);
}

namespace {
// A single hook: setting another replaces it, and null, the initial state, turns the notice off.
void (*s_arraySent)(RefArray* array) = nullptr;
}

void Debug_SetArraySentHook(void (*sent)(RefArray* array)) { s_arraySent = sent; }

// The kind word goes out whole, but the choice of payload ignores its top four bits, so flags kept
// there reach the debugger without changing the layout. Arrays, pointers and objects are sent as
// addresses and are not followed, which keeps a value small and makes cyclic data harmless to the
// writer.
void VM_DebugWriteValue(const RValue* v, IBuffer* b) {
  Debug_WriteU32(b, v->kind);
  if ((v->kind & 0x0FFFFFFFu) == VALUE_ARRAY && v->arr && s_arraySent) s_arraySent(v->arr);
  switch (v->kind & 0x0FFFFFFFu) {
    case VALUE_REAL:
    case VALUE_BOOL: Debug_WriteF64(b, v->real); break;
    case VALUE_STRING: Debug_WriteString(b, v->str ? v->str->text : nullptr); break;
    case VALUE_ARRAY:
    case VALUE_PTR:
    case VALUE_OBJECT: Debug_WriteU64(b, uint64_t(reinterpret_cast<uintptr_t>(v->ptr))); break;
    case VALUE_INT32: Debug_WriteS32(b, v->v32); break;
    case VALUE_INT64: Debug_WriteU64(b, uint64_t(v->v64)); break;
    // Other kinds, such as unset or undefined, have no payload: the kind word is the complete
    // record.
    default: break;
  }
}

// ------------------------------------------------------------------------------------------------
// Data structures

int32_t VM_DebugWriteRange(IBuffer* b, int32_t count, int32_t* start) {
  int32_t n;
  if (*start < 0) {
    *start = 0;
    n = count <= kDebugPageSize ? count : 0;
  } else {
    // A start at or past the end yields an empty page, which also keeps the subtraction from going
    // negative.
    n = *start >= count ? 0 : count - *start;
    if (n > kDebugPageSize) n = kDebugPageSize;
  }
  if (n < 0) n = 0;
  Debug_WriteU32(b, uint32_t(count));
  Debug_WriteU32(b, uint32_t(n));
  return n;
}

namespace {

void* Live(DsTable* t, int32_t index) { return DsTableGet(t, index); }

// Stands where the entry count would be, so a structure that does not exist differs from an empty
// one, which sends 0 and 0.
void Missing(IBuffer* b) { Debug_WriteU32(b, 0xFFFFFFFFu); }

// Positions are counted in the map's iteration order by stepping from the first node, so the cost
// grows with the position, and null comes back if the nodes run out. Paging and writing both use
// this walk, so a position names the same entry in both only while the map is unchanged.
DsMapNode* MapNodeAt(CDS_Map* map, int32_t position) {
  DsMapNode* n = map->FirstNode();
  for (int32_t i = 0; n && i < position; i++) n = map->NextNode(n);
  return n;
}

}  // namespace

void VM_DebugWriteDsList(IBuffer* b, int32_t index, int32_t start) {
  auto* list = static_cast<CDS_List*>(Live(&g_DsListTable, index));
  if (!list) return Missing(b);
  int32_t n = VM_DebugWriteRange(b, list->Size(), &start);
  for (int32_t i = 0; i < n; i++) VM_DebugWriteValue(list->GetItem(start + i), b);
}

// Position 0 is the top of the stack, the last item in storage. With 5 items and start 1, the
// first entry sent is m_items[5 - 1 - 1 - 0], or index 3. VM_DebugSetDsStack mirrors this and must
// change with it.
void VM_DebugWriteDsStack(IBuffer* b, int32_t index, int32_t start) {
  auto* stack = static_cast<CDS_Stack*>(Live(&g_DsStackTable, index));
  if (!stack) return Missing(b);
  int32_t count = stack->Size();
  int32_t n = VM_DebugWriteRange(b, count, &start);
  for (int32_t i = 0; i < n; i++) VM_DebugWriteValue(&stack->m_items[count - 1 - start - i], b);
}

void VM_DebugWriteDsQueue(IBuffer* b, int32_t index, int32_t start) {
  auto* queue = static_cast<CDS_Queue*>(Live(&g_DsQueueTable, index));
  if (!queue) return Missing(b);
  int32_t n = VM_DebugWriteRange(b, queue->Size(), &start);
  // Positions count from the front of the queue, which sits at m_head rather than at index 0 of
  // the storage.
  for (int32_t i = 0; i < n; i++) VM_DebugWriteValue(&queue->m_items[queue->m_head + start + i], b);
}

// Each entry is a pair, the value and then its priority as a bare f64 without a kind word. Entries
// follow storage order; nothing here sorts them by priority.
void VM_DebugWriteDsPriority(IBuffer* b, int32_t index, int32_t start) {
  auto* queue = static_cast<CDS_Priority*>(Live(&g_DsPriorityTable, index));
  if (!queue) return Missing(b);
  int32_t n = VM_DebugWriteRange(b, queue->Size(), &start);
  for (int32_t i = 0; i < n; i++) {
    VM_DebugWriteValue(&queue->m_values[start + i], b);
    double priority;
    std::memcpy(&priority, &queue->m_priorities[start + i], 8);  // the payload read as a double
    Debug_WriteF64(b, priority);
  }
}

void VM_DebugWriteDsMap(IBuffer* b, int32_t index, int32_t start) {
  // Held from the lookup to the return, so finding the map, measuring it and walking its nodes
  // happen under one hold.
  DsMutexHold hold;
  auto* map = static_cast<CDS_Map*>(Live(&g_DsMapTable, index));
  if (!map) return Missing(b);
  int32_t size = map->Size();
  int32_t n = VM_DebugWriteRange(b, size, &start);
  DsMapNode* node = MapNodeAt(map, start);
  for (int32_t i = 0; i < n; i++) {
    if (!node) {
      ReleaseConsole->Output("GetDSMap ERROR: mapSize=%d startIndex=%d count=%d\n", size, start, n);
      continue;
    }
    VM_DebugWriteValue(&node->data->key, b);
    VM_DebugWriteValue(&node->data->value, b);
    node = map->NextNode(node);
  }
}

// Pages by column instead of by entry. A negative start sends the complete grid if it has at most
// 400 cells: 20 x 20 gives k = 20, while 21 x 20 is 420 cells and gives k = 0. Any other start
// sends that one column, or none when it lies past the width.
void VM_DebugWriteDsGrid(IBuffer* b, int32_t index, int32_t start) {
  auto* grid = static_cast<CDS_Grid*>(Live(&g_DsGridTable, index));
  if (!grid) return Missing(b);
  int32_t w = grid->Width(), h = grid->Height();
  int32_t k;
  if (start < 0) {
    start = 0;
    // Widened to 64 bits before multiplying, so large dimensions cannot overflow and slip under
    // the limit.
    k = int64_t(w) * h <= kDebugGridCells ? w : 0;
  } else {
    k = start < w ? 1 : 0;
  }
  Debug_WriteU32(b, uint32_t(w));
  Debug_WriteU32(b, uint32_t(h));
  Debug_WriteU32(b, uint32_t(k));
  // Cells go column by column, with y running fastest, and the debugger must read them in that
  // order.
  for (int32_t x = start; x < start + k; x++)
    for (int32_t y = 0; y < h; y++) VM_DebugWriteValue(grid->Cell(x, y), b);
}

void Debug_WriteDsSnapshot(IBuffer* b, int32_t kind, int32_t index, int32_t start) {
  switch (kind) {
    case DEBUG_DS_LIST: return VM_DebugWriteDsList(b, index, start);
    case DEBUG_DS_MAP: return VM_DebugWriteDsMap(b, index, start);
    case DEBUG_DS_STACK: return VM_DebugWriteDsStack(b, index, start);
    case DEBUG_DS_QUEUE: return VM_DebugWriteDsQueue(b, index, start);
    case DEBUG_DS_PRIORITY: return VM_DebugWriteDsPriority(b, index, start);
    case DEBUG_DS_GRID: return VM_DebugWriteDsGrid(b, index, start);
    // An unknown kind writes nothing at all, not even the missing marker.
    default: return;
  }
}

// The order is fixed by the protocol and differs from the DEBUG_DS_ kind numbers: stack comes
// second here and map third.
void VM_DebugWriteDsCounts(IBuffer* b) {
  for (DsTable* t :
       {&g_DsListTable, &g_DsStackTable, &g_DsMapTable, &g_DsQueueTable, &g_DsPriorityTable, &g_DsGridTable})
    Debug_WriteU32(b, uint32_t(t->count));
}

namespace {

// Releases what the slot held before copying over it, so the old contents are not simply
// overwritten. The new value must not depend on those contents.
void Replace(RValue* slot, const RValue* value) {
  ValueRelease(slot);
  ValueCopy(slot, value);
}

}  // namespace

bool VM_DebugSetDsList(int32_t index, int32_t position, const RValue* value) {
  auto* list = static_cast<CDS_List*>(Live(&g_DsListTable, index));
  if (!list || position < 0 || position >= list->Size()) return false;
  Replace(list->GetItem(position), value);
  return true;
}

bool VM_DebugSetDsMap(int32_t index, int32_t position, const RValue* value) {
  DsMutexHold hold;
  auto* map = static_cast<CDS_Map*>(Live(&g_DsMapTable, index));
  if (!map || position < 0 || position >= map->Size()) return false;
  DsMapNode* node = MapNodeAt(map, position);
  if (!node) return false;
  // Only the value changes. The key stays, since the entry's place in the map depends on it.
  Replace(&node->data->value, value);
  return true;
}

bool VM_DebugSetDsStack(int32_t index, int32_t position, const RValue* value) {
  auto* stack = static_cast<CDS_Stack*>(Live(&g_DsStackTable, index));
  if (!stack || position < 0 || position >= stack->Size()) return false;
  // Counts from the top, as the page writer does: with 5 items, position 0 is index 4.
  Replace(&stack->m_items[stack->Size() - 1 - position], value);
  return true;
}

bool VM_DebugSetDsQueue(int32_t index, int32_t position, const RValue* value) {
  auto* queue = static_cast<CDS_Queue*>(Live(&g_DsQueueTable, index));
  if (!queue || position < 0 || position >= queue->Size()) return false;
  Replace(&queue->m_items[queue->m_head + position], value);
  return true;
}

bool VM_DebugSetDsPriority(int32_t index, int32_t position, const RValue* value) {
  auto* queue = static_cast<CDS_Priority*>(Live(&g_DsPriorityTable, index));
  if (!queue || position < 0 || position >= queue->Size()) return false;
  // The item keeps its priority; only the value stored beside it is replaced.
  Replace(&queue->m_values[position], value);
  return true;
}

// Takes a cell's coordinates instead of a position and stores through the grid's own setter, after
// Inside has rejected coordinates outside it.
bool VM_DebugSetDsGrid(int32_t index, int32_t x, int32_t y, const RValue* value) {
  auto* grid = static_cast<CDS_Grid*>(Live(&g_DsGridTable, index));
  if (!grid || !grid->Inside(x, y)) return false;
  grid->SetCell(x, y, value);
  return true;
}

// The meaning of the arguments depends on the kind: a is the structure's index, b is a position or
// a grid's x, and c is read only for a grid, as its y.
bool Debug_SetDsItem(int32_t kind, int32_t a, int32_t b, int32_t c, const RValue* value) {
  switch (kind) {
    case DEBUG_DS_LIST: return VM_DebugSetDsList(a, b, value);
    case DEBUG_DS_MAP: return VM_DebugSetDsMap(a, b, value);
    case DEBUG_DS_STACK: return VM_DebugSetDsStack(a, b, value);
    case DEBUG_DS_QUEUE: return VM_DebugSetDsQueue(a, b, value);
    case DEBUG_DS_PRIORITY: return VM_DebugSetDsPriority(a, b, value);
    case DEBUG_DS_GRID: return VM_DebugSetDsGrid(a, b, c, value);
    default: return false;
  }
}

// ------------------------------------------------------------------------------------------------
// State

void VM_DebugWriteInstanceList(IBuffer* b, bool asked) {
  CountedList list(b);
  uint32_t n = 0;
  // When not asked, or without a current room, the section is just a count of 0.
  if (asked && CurrentRoom) {
    for (CInstance* i = CurrentRoom->active.head; i; i = i->next, n++) {
      Debug_WriteU32(b, uint32_t(i->id));
      Debug_WriteU32(b, uint32_t(i->object_index));
    }
  }
  list.Finish(n);
}

// Sends each global under its plain slot number. Unset slots are skipped, which is why the number
// travels with the value and why the count is known only at the end.
void VM_DebugWriteGlobals(IBuffer* b, bool asked) {
  CountedList list(b);
  uint32_t n = 0;
  CInstance* global = asked ? Script_GlobalObject() : nullptr;
  if (global && global->Slots()) {
    int32_t count = GlobalVariableCount();
    // More global names may be known than the object has slots, so the smaller number bounds the
    // loop.
    if (count > global->slotCount) count = global->slotCount;
    for (int32_t i = 0; i < count; i++) {
      const RValue* v = &global->Slots()[i];
      if ((v->kind & VALUE_KIND_MASK) == VALUE_UNSET) continue;
      Debug_WriteS32(b, i);
      VM_DebugWriteValue(v, b);
      n++;
    }
  }
  list.Finish(n);
}

namespace {

// Shared by locals and instance variables. The offset moves slot numbers into separate id ranges:
// slot 3 becomes 100003 for an instance variable and 200003 for a local, while globals keep 3.
// Contiguous storage is used when there is any; otherwise the hash table is scanned.
void WriteSlots(IBuffer* b, ZVObjectBase* object, bool asked, int32_t idOffset, bool skipUnset) {
  CountedList list(b);
  uint32_t n = 0;
  auto one = [&](int32_t slot, const RValue* v) {
    if (skipUnset && (v->kind & VALUE_KIND_MASK) == VALUE_UNSET) return;
    Debug_WriteS32(b, slot + idOffset);
    VM_DebugWriteValue(v, b);
    n++;
  };
  if (asked && object) {
    if (object->Slots()) {
      for (int32_t i = 0; i < object->slotCount; i++) one(i, &object->Slots()[i]);
    } else if (object->HashedSlots()) {
      auto* map = object->HashedSlots();
      // Runs over the capacity, not the number of entries, because used elements are scattered.
      // Elements with a zero hash, the top hash bit set or no value are passed over. The resulting
      // order is that of the table, not of the slot numbers.
      for (int i = 0; i < map->capacity; i++) {
        const auto& e = map->elements[i];
        if (e.hash != 0 && (e.hash & 0x80000000u) == 0 && e.value) one(e.key, e.value);
      }
    }
  }
  list.Finish(n);
}

}  // namespace

void VM_DebugWriteLocals(IBuffer* b, ZVObjectBase* object, bool asked, int32_t idOffset) {
  // Locals keep their unset slots: such a slot is sent as its id and a bare kind word, so the
  // debugger can still list the variable.
  WriteSlots(b, object, asked, idOffset, false);
}

void VM_DebugWriteSlots(IBuffer* b, ZVObjectBase* object, bool asked, int32_t idOffset) {
  WriteSlots(b, object, asked, idOffset, true);
}

// Writes a fixed run of fields that the debugger reads by position, so each branch must write as
// many fields as its alternative. The instance must not be null; callers check that first.
void VM_DebugWriteInstance(IBuffer* b, CInstance* i) {
  // The box may lag behind the position, so it is brought up to date before its edges are sent
  // below.
  if (i->bboxDirty) Compute_BoundingBox(i, true);
  Debug_WriteU32(b, uint32_t(i->id));
  Debug_WriteU32(b, uint32_t(i->object_index));
  for (float f : {i->x, i->y, i->direction, i->friction, i->gravity, i->gravity_direction, i->hspeed,
                  i->vspeed, i->speed, i->xprevious, i->yprevious})
    Debug_WriteF32(b, f);
  Debug_WriteU32(b, uint32_t(i->sprite_index));
  Debug_WriteF32(b, i->image_alpha);
  Debug_WriteF32(b, i->image_angle);
  Debug_WriteU32(b, i->image_blend);
  Debug_WriteF32(b, i->image_index);
  Debug_WriteU32(b, uint32_t(i->sprite_index >= 0 ? i->GetImageNumber() : 0));
  Debug_WriteF32(b, i->image_speed);
  Debug_WriteF32(b, i->image_xscale);
  Debug_WriteF32(b, i->image_yscale);
  for (int32_t a = 0; a < 12; a++) Debug_WriteU32(b, uint32_t(i->GetAlarm(a)));
  Debug_WriteU32(b, uint32_t(i->path_index));
  Debug_WriteF32(b, i->path_position);
  Debug_WriteF32(b, i->path_positionprevious);
  Debug_WriteU32(b, uint32_t(i->path_endaction));
  Debug_WriteF32(b, i->path_scale);
  Debug_WriteF32(b, i->path_speed);
  Debug_WriteF32(b, i->path_orientation);
  Debug_WriteF32(b, i->xstart);
  Debug_WriteF32(b, i->ystart);
  Debug_WriteU32(b, i->persistent ? 1 : 0);
  Debug_WriteF32(b, i->depth);
  Debug_WriteU32(b, i->visible ? 1 : 0);
  Debug_WriteS32(b, i->mask_index);
  Debug_WriteU32(b, i->solid ? 1 : 0);
  Debug_WriteS32(b, i->bbox[1]);  // top, bottom, left, right
  Debug_WriteS32(b, i->bbox[3]);
  Debug_WriteS32(b, i->bbox[0]);
  Debug_WriteS32(b, i->bbox[2]);
  CollisionSpriteInfo sprite{};
  if (i->sprite_index >= 0 && Geometry_SpriteInfo(i->sprite_index, &sprite)) {
    // Size and origin are scaled and keep their sign: a width of 32 at an xscale of -2 goes as
    // -64.
    Debug_WriteF32(b, float(sprite.width) * i->image_xscale);
    Debug_WriteF32(b, float(sprite.height) * i->image_yscale);
    Debug_WriteF32(b, float(sprite.xorigin) * i->image_xscale);
    Debug_WriteF32(b, float(sprite.yorigin) * i->image_yscale);
  } else {
    for (int k = 0; k < 4; k++) Debug_WriteF32(b, 0.0f);
  }
  // Fields 57-74 from the body through the built-in variables' getters (flags as 1 or 0, the rest as
  // f32; 0 where a getter fails, as without a world in the room); eighteen zeros without a body.
  static const char* const kPhysics[18] = {"phy_active",
                                           "phy_fixed_rotation",
                                           "phy_angular_velocity",
                                           "phy_linear_velocity_x",
                                           "phy_linear_velocity_y",
                                           "phy_speed_x",
                                           "phy_speed_y",
                                           "phy_position_x",
                                           "phy_position_y",
                                           "phy_rotation",
                                           "phy_bullet",
                                           "phy_com_x",
                                           "phy_com_y",
                                           "phy_dynamic",
                                           "phy_kinematic",
                                           "phy_inertia",
                                           "phy_mass",
                                           "phy_sleeping"};
  static const bool kFlag[18] = {true,  true, false, false, false, false, false, false, false,
                                 false, true, false, false, true,  true,  false, false, true};
  // A getter may raise an error merely because the debugger looked. Errors are suppressed during
  // the loop and both flags put back afterwards, so the inspection does not change the game's own
  // error state.
  uint8_t savedSuppressed = ErrorsSuppressed, savedPending = ErrorPending;
  ErrorsSuppressed = 1;
  for (int k = 0; k < 18; k++) {
    RValue v;
    ValueMakeReal(&v, 0);
    // Without a body the id is -1, which skips the getter and leaves 0, so eighteen fields go out
    // either way.
    int32_t id = i->physicsObject ? BuiltinVariableFind(kPhysics[k]) : -1;
    double d = id >= 0 && VariableGetDirect(i, id, ARRAY_NO_INDEX, &v) ? ValueToReal(&v) : 0.0;
    ValueRelease(&v);
    // kFlag runs parallel to kPhysics, index by index; adding or moving a name means changing both
    // tables and the loop bound.
    if (kFlag[k])
      Debug_WriteU32(b, d > 0.5 ? 1 : 0);
    else
      Debug_WriteF32(b, float(d));
  }
  ErrorsSuppressed = savedSuppressed;
  ErrorPending = savedPending;
  Debug_WriteU32(b, uint32_t(i->timeline_index));
  Debug_WriteU32(b, i->timeline_running ? 1 : 0);
  Debug_WriteF32(b, i->timeline_speed);
  Debug_WriteF32(b, i->timeline_position);
  Debug_WriteU32(b, i->timeline_loop ? 1 : 0);
  // The extra field exists only in layer mode, so the reader must know the mode to find where the
  // variable list begins.
  if (g_GameHeader.layerMode) {
    // What the game's `layer` reads: -1 off a layer, on a layer that is gone or on one the runner made.
    RValue v;
    ValueMakeReal(&v, -1);
    int32_t id = BuiltinVariableFind("layer");
    double d = id >= 0 && VariableGetDirect(i, id, ARRAY_NO_INDEX, &v) ? ValueToReal(&v) : -1.0;
    ValueRelease(&v);
    Debug_WriteF32(b, float(d));
  }
  VM_DebugWriteSlots(b, i, true, kDebugInstanceVarBase);
}

void VM_DebugWriteGraphicsState(IBuffer* b, bool asked) {
  if (!asked) return Debug_WriteU32(b, 0);
  // The number of words that follow: 35 render states, the colour, the alpha and the 3D flag.
  Debug_WriteU32(b, 38);
  uint8_t states[35 * 4];
  g_States.WriteRenderStates(states);
  b->WriteBytes(states, 1, sizeof states);
  Debug_WriteU32(b, GR_Draw_GetColour());
  float alpha = GR_Draw_GetAlpha();
  // Clamped before the conversion and then truncated: 0.5 gives 127.5 and is sent as 127.
  Debug_WriteU32(b, uint32_t(alpha <= 0 ? 0 : alpha >= 1 ? 255 : int32_t(alpha * 255.0f)));
  Debug_WriteU32(b, GR_Is3DMode() ? 1 : 0);
}

void Debug_WriteSurfaces(IBuffer* b, bool asked) {
  if (!asked) return Debug_WriteU32(b, 0);
  int32_t slots = Texture_Count();
  Debug_WriteS32(b, slots);
  // With no texture slots the section ends after the 0, exactly as when it is not asked for.
  if (slots > 0) {
    Debug_WriteS32(b, g_AppSurface.id);
    std::vector<int32_t> ids = GR_Surface_Ids();
    Debug_WriteU32(b, uint32_t(ids.size()));
    for (int32_t id : ids) Debug_WriteU32(b, uint32_t(id));
  }
}

void VM_DebugWriteRunningState(IBuffer* b, int32_t flags) {
  VM_DebugWriteGlobals(b, (flags & DEBUG_STATE_GLOBALS) != 0);
  VM_DebugWriteDsCounts(b);
  VM_DebugWriteInstanceList(b, (flags & DEBUG_STATE_INSTANCES) != 0);
}

namespace {

// An instance's id; 0 for none or for a script object that is not an instance.
uint32_t InstanceId(const CInstance* i) {
  return i && i->objectKind == OBJECT_KIND_INSTANCE ? uint32_t(i->id) : 0;
}

void WriteArguments(IBuffer* b, int32_t argc, const RValue* args) {
  // A negative count or a missing array becomes an empty list, so the count sent always matches
  // the values after it.
  if (argc < 0 || !args) argc = 0;
  Debug_WriteU32(b, uint32_t(argc));
  for (int32_t k = 0; k < argc; k++) VM_DebugWriteValue(&args[k], b);
}

void WriteCallEntry(IBuffer* b, const uint8_t* code, int32_t pc, const CInstance* self,
                    const CInstance* other, int32_t argc, const RValue* args, ZVObjectBase* locals) {
  Debug_WriteU64(b, uint64_t(reinterpret_cast<uintptr_t>(code)));
  Debug_WriteU32(b, uint32_t(pc));
  Debug_WriteU32(b, InstanceId(self));
  Debug_WriteU32(b, InstanceId(other));
  WriteArguments(b, argc, args);
  VM_DebugWriteLocals(b, locals, true, kDebugLocalVarBase);
}

// The arguments of the frame a run stands in: a called script's own, else the run's.
void RunArguments(const VMExecContext* ctx, int32_t* argc, const RValue** args) {
  const VMCallFrame* f = reinterpret_cast<const VMCallFrame*>(ctx->fp);
  // A frame with a callerBuffer was entered by a script call and carries its own arguments. The
  // run's first frame has none, so the arguments come from the context.
  if (f && f->callerBuffer) {
    *argc = f->argc;
    *args = f->args;
  } else {
    *argc = ctx->argc;
    *args = ctx->args;
  }
}

}  // namespace

void VM_DebugWriteCallStack(IBuffer* b, const VMExecContext* context, bool asked) {
  // Zero would read as an empty argument list, so the marker is a count no list uses.
  if (!asked) return Debug_WriteU32(b, 0xFFFFFFFFu);
  WriteArguments(b, ScriptArgumentCount, ScriptArguments);
  CountedList list(b);
  uint32_t n = 0;
  // Goes outwards through nested runs. Say an event calls s1, s1 calls s2, and a built-in in s2
  // runs the code now paused. The outer run then gives three entries: where s2 stands, then s1,
  // then the event.
  for (const VMExecContext* ctx = context; ctx; ctx = ctx->parent) {
    // The innermost run's own position is left out because the paused state has already sent it
    // ahead of this section.
    if (ctx != context && ctx->code) {
      // A run that called a built-in which ran the code inside: where it stands.
      int32_t argc;
      const RValue* args;
      RunArguments(ctx, &argc, &args);
      WriteCallEntry(b, ctx->code, ctx->current, ctx->self, ctx->other, argc, args, ctx->locals);
      n++;
    }
    // Its script frames, the caller of the innermost first: each frame keeps its caller's state.
    int32_t frames = 0;
    // The cap bounds the reply when recursion is deep. It applies to each run separately, so
    // nested runs may together exceed 100 entries.
    for (const uint8_t* fp = ctx->fp; fp && frames < 100; frames++) {
      const VMCallFrame* f = reinterpret_cast<const VMCallFrame*>(fp);
      if (!f->callerBuffer) break;
      // A frame stores the state of its caller, not its own, so each step describes the code one
      // level further out.
      WriteCallEntry(b, f->callerBuffer->code, f->callerPc, f->callerSelf, f->callerOther, f->callerArgCount,
                     f->callerArgs, f->callerLocals);
      n++;
      fp = f->callerFp;
    }
  }
  list.Finish(n);
}

void VM_DebugWriteObject(IBuffer* b, ZVObjectBase* object, bool asked) {
  CountedList list(b);
  uint32_t n = 0;
  if (asked && object) {
    // Own properties only, internal names ("[[...") included, element-store entries after the rest.
    ForInIterator it(object, 0);
    it.includeInternal = 1;
    RValue name;
    ValueSetUndefined(&name);
    while (it.Next(&name)) {
      const char* text = ValueGetString(&name);
      RValue value;
      JS_GetOwnProperty(object, &value, text ? text : "");
      Debug_WriteString(b, text);
      VM_DebugWriteValue(&value, b);
      n++;
      // The name is released only after its text has been used for the lookup and written, since
      // text may point into it.
      ValueRelease(&name);
    }
  }
  list.Finish(n);
}

// Sends the position, self and other, locals, the instance and the call stack when code is
// running, then the sections that need no context. Sections without their flag still send an empty
// form, so the order holds for any flags.
void VM_DebugWritePausedState(IBuffer* b, int32_t flags, const char* output, const char* pending) {
  VMExecContext* ctx = VM_CurrentContext;
  if (ctx && ctx->code) {
    Debug_WriteU64(b, uint64_t(reinterpret_cast<uintptr_t>(ctx->code)));
    Debug_WriteU32(b, uint32_t(ctx->current));
    // The two forms differ in size: tagged values here, plain u32 ids otherwise. The reader has to
    // know which runtime the game uses.
    if (g_GameHeader.objectRuntime) {
      // Self and other may be any script object: they go as object values.
      for (CInstance* o : {ctx->self, ctx->other}) {
        RValue v;
        ValueMakeObject(&v, o);
        VM_DebugWriteValue(&v, b);
      }
    } else {
      Debug_WriteU32(b, InstanceId(ctx->self));
      Debug_WriteU32(b, InstanceId(ctx->other));
    }
    VM_DebugWriteLocals(b, ctx->locals, (flags & DEBUG_STATE_LOCALS) != 0, kDebugLocalVarBase);
    if ((flags & DEBUG_STATE_SELF) && ctx->self && ctx->self->objectKind == OBJECT_KIND_INSTANCE) {
      // A presence word, because the instance section has no count of its own to show that it is
      // absent.
      Debug_WriteU32(b, 1);
      VM_DebugWriteInstance(b, ctx->self);
    } else {
      Debug_WriteU32(b, 0);
    }
    VM_DebugWriteCallStack(b, ctx, (flags & DEBUG_STATE_CALLSTACK) != 0);
  } else {
    // All ones in place of the code address says that no code is running. The reader must then go
    // straight to the globals, since nothing about a context follows.
    Debug_WriteU64(b, ~uint64_t(0));
  }
  VM_DebugWriteGlobals(b, (flags & DEBUG_STATE_GLOBALS) != 0);
  // Null is turned into empty text here, because Debug_WriteString would send it as the literal
  // "<null>".
  Debug_WriteString(b, output ? output : "");
  VM_DebugWriteDsCounts(b);
  VM_DebugWriteInstanceList(b, (flags & DEBUG_STATE_INSTANCES) != 0);
  VM_DebugWriteGraphicsState(b, (flags & DEBUG_STATE_RENDER) != 0);
  Debug_WriteSurfaces(b, (flags & DEBUG_STATE_SURFACES) != 0);
  Debug_WriteString(b, pending ? pending : "");
}
