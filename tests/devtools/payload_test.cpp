// The debugger's payloads, decoded byte for byte by the tests' own reader: wire strings and code
// blocks, value records, the pages of lists, maps, stacks, queues, priority queues and grids, the
// element writes, the render state and the running and paused states without byte code; and the
// request reader's bounds.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/memory_manager.h"
#include "core/ref_string.h"
#include "core/value.h"
#include "core/variable_names.h"
#include "ds/ds_grid.h"
#include "ds/ds_list.h"
#include "ds/ds_map.h"
#include "ds/ds_mutex.h"
#include "ds/ds_priority.h"
#include "ds/ds_stack.h"
#include "ds/ds_table.h"
#include "world/instance.h"
#include "lib/byte_buffer.h"
#include "vm/js_runtime.h"
#include "devtools/debug_payloads.h"

#include "wire_reader.h"

namespace {

using devtest::ReadValue;
using devtest::WireReader;
using devtest::WireValue;

RValue Real(double d) {
  RValue v;
  ValueMakeReal(&v, d);
  return v;
}
// The returned value holds a string reference that the caller must give back with ValueRelease.
// Containers keep their own, so a test may release its copy right after Push or Add and still find
// the text in the snapshot.
RValue Text(const char* s) {
  RValue v;
  ValueMakeString(&v, s);
  return v;
}

// Puts an object the test built with new into a fresh slot of its table and returns that slot's
// index, which is what the payload writers and Debug_SetDsItem take in place of a pointer.
template <typename T>
int32_t Enter(DsTable* table, T* object) {
  int32_t i = DsTableNewIndex(table);
  table->items[i] = object;
  return i;
}

// Each test appends payloads to reply_ and then decodes them in exactly the order they were
// written. The records have no separators, so a field of the wrong size shifts everything after
// it, and the closing AtEnd check catches surplus bytes.
class DebuggerPayloads : public ::testing::Test {
 protected:
  void SetUp() override { reply_ = std::make_unique<IBuffer>(0, buffer_grow, 1); }
  void TearDown() override { DsFreeAll(); }
  // Covers the bytes from the start of the buffer up to the current write position, so it has to
  // be made after the last write; whatever is appended later lies outside it.
  WireReader Reader() const { return WireReader(reply_->Data(), size_t(reply_->Position())); }
  // Starts again with an empty buffer. The old one is destroyed, so a WireReader made before this
  // call points at freed bytes and must not be used again.
  void Reset() { reply_ = std::make_unique<IBuffer>(0, buffer_grow, 1); }
  IBuffer* b() { return reply_.get(); }
  // Element i holds the number i, so the values on a page show which position it started from.
  int32_t List(int32_t n) {
    int32_t index = DsListCreate();
    for (int32_t i = 0; i < n; i++) {
      RValue v = Real(i);
      DsListGet(index)->Add(&v);
    }
    return index;
  }
  std::unique_ptr<IBuffer> reply_;
};

TEST_F(DebuggerPayloads, WireStringsAndCodeBlocks) {
  struct Case {
    const char* text;
    std::vector<uint8_t> bytes;
  };
  // The count in front includes the closing NUL: "ab" gives 3 and an empty text gives 1. A null
  // pointer is sent as the six letters of "<null>", hence 7.
  const Case cases[] = {
      {nullptr, {7, 0, 0, 0, '<', 'n', 'u', 'l', 'l', '>', 0}},
      {"", {1, 0, 0, 0, 0}},
      {"ab", {3, 0, 0, 0, 'a', 'b', 0}},
  };
  for (const Case& c : cases) {
    Reset();
    Debug_WriteString(b(), c.text);
    EXPECT_EQ(std::vector<uint8_t>(b()->Data(), b()->Data() + b()->Position()), c.bytes);
  }
  const uint8_t code[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // Pairs of byte count and expected total size. The total is a 4-byte count plus the code padded
  // with zeros to a multiple of 4: 5 bytes take 4 + 8 = 12, as do 8 bytes, 1 byte takes 4 + 4 = 8,
  // and no code leaves the count alone.
  for (auto [count, size] : {std::pair{5u, 12}, std::pair{8u, 12}, std::pair{0u, 4}, std::pair{1u, 8}}) {
    Reset();
    Debug_WriteCodeBlob(b(), code, count);
    ASSERT_EQ(b()->Position(), size) << count;
    WireReader r = Reader();
    EXPECT_EQ(r.U32(), count);
    for (uint32_t i = 0; i < count; i++) EXPECT_EQ(r.U8(), code[i]);
    while (!r.AtEnd()) EXPECT_EQ(r.U8(), 0);
  }
}

TEST_F(DebuggerPayloads, ValueRecords) {
  RValue abc = Text("abc");
  RValue none;
  none.v64 = 0;
  none.flags = 0;
  none.kind = VALUE_STRING;  // a string value without a record
  RValue minus;
  ValueMakeInt32(&minus, -1);
  RValue marked = Real(3);
  // The mark is a bit set on top of the kind. A real has kind 0, so the word expected on the wire
  // below is the mark by itself.
  marked.kind |= VALUE_MARK_LIST;
  RValue big;
  ValueMakeInt64(&big, -2);
  RValue undefined;
  ValueSetUndefined(&undefined);
  RValue unset;
  unset.v64 = 0;
  unset.flags = 0;
  unset.kind = VALUE_UNSET;
  RValue yes;
  ValueMakeBool(&yes, true);
  int target = 0;
  RValue ptr;
  ValueMakePtr(&ptr, &target);
  // All nine records go into one reply; the reads below must keep this order.
  for (const RValue* v : {&abc, &none, &minus, &marked, &big, &undefined, &unset, &yes, &ptr})
    VM_DebugWriteValue(v, b());
  WireReader r = Reader();
  // "abc": kind 1, count 4, the letters and the NUL.
  EXPECT_EQ(r.U32(), 1u);
  EXPECT_EQ(r.U32(), 4u);
  EXPECT_EQ(r.U8(), 'a');
  EXPECT_EQ(r.U8(), 'b');
  EXPECT_EQ(r.U8(), 'c');
  EXPECT_EQ(r.U8(), 0);
  WireValue v = ReadValue(r);
  EXPECT_EQ(v.text, "<null>");
  v = ReadValue(r);
  EXPECT_EQ(v.kindWord, 7u);
  EXPECT_EQ(v.s32, -1);
  v = ReadValue(r);
  EXPECT_EQ(v.kindWord, VALUE_MARK_LIST);  // the ds_list mark travels with the kind word
  EXPECT_EQ(v.real, 3.0);
  v = ReadValue(r);
  EXPECT_EQ(v.kindWord, 10u);
  // Sent as 64 bits in two's complement, so -2 is read back as 0xFFFFFFFFFFFFFFFE.
  EXPECT_EQ(v.u64, uint64_t(-2));
  EXPECT_EQ(r.U32(), 5u);         // undefined: the kind alone
  EXPECT_EQ(r.U32(), 0xFFFFFFu);  // unset: the kind alone
  v = ReadValue(r);
  // A bool has its own kind, but its payload is a double, 1.0 for true.
  EXPECT_EQ(v.kindWord, 13u);
  EXPECT_EQ(v.real, 1.0);
  v = ReadValue(r);
  EXPECT_EQ(v.kindWord, 3u);
  // A pointer travels as its address widened to 64 bits, whatever the pointer size of the build.
  EXPECT_EQ(v.u64, uint64_t(reinterpret_cast<uintptr_t>(&target)));
  EXPECT_TRUE(r.AtEnd());
  ValueRelease(&abc);
}

TEST_F(DebuggerPayloads, ListPages) {
  struct Case {
    int32_t size, start;
    uint32_t n;
    int32_t first;
  };
  // Columns are list size, requested start, elements expected and the first one's value. A start
  // of -1 asks for the whole list, which is sent up to 50 elements; at 51 only the size goes out,
  // with a page count of 0. From 0 upwards a page has at most 50 elements, so 120 from 100 gives
  // the last 20, and a start at or past the end gives none.
  const Case cases[] = {{50, -1, 50, 0},  {51, -1, 0, 0},  {120, 100, 20, 100}, {120, 120, 0, 0},
                        {120, 130, 0, 0}, {120, 0, 50, 0}, {30, -1, 30, 0},     {0, -1, 0, 0}};
  for (const Case& c : cases) {
    Reset();
    int32_t list = List(c.size);
    VM_DebugWriteDsList(b(), list, c.start);
    WireReader r = Reader();
    // The full size comes first even when the page is empty, so the receiver can tell a list too
    // long to send at once from an empty one.
    EXPECT_EQ(r.U32(), uint32_t(c.size));
    ASSERT_EQ(r.U32(), c.n) << c.size << " from " << c.start;
    for (uint32_t i = 0; i < c.n; i++) EXPECT_EQ(ReadValue(r).real, double(c.first + int32_t(i)));
    EXPECT_TRUE(r.AtEnd());
  }
  // A destroyed list and an index outside the table: the single 0xFFFFFFFF.
  int32_t gone = List(3);
  // The list is deleted while its slot still leads to it; freeing the slot first would lose the
  // pointer this line fetches through the table.
  delete DsListGet(gone);
  DsTableFree(&g_DsListTable, gone);
  for (int32_t index : {gone, -1, 1000}) {
    Reset();
    VM_DebugWriteDsList(b(), index, 0);
    WireReader r = Reader();
    EXPECT_EQ(r.U32(), 0xFFFFFFFFu);
    EXPECT_TRUE(r.AtEnd());
  }
}

TEST_F(DebuggerPayloads, StackQueuePriorityAndGridPages) {
  auto* stack = new CDS_Stack;
  for (const char* s : {"a", "b", "c"}) {
    RValue v = Text(s);
    stack->Push(&v);
    ValueRelease(&v);
  }
  int32_t st = Enter(&g_DsStackTable, stack);
  // Positions count from the top of the stack: start 0 gives the last pushed "c" first, and start
  // 1 skips it. The size stays 3 in both replies; only the page count shrinks.
  for (auto [start, want] : {std::pair{0, std::vector<std::string>{"c", "b", "a"}},
                             std::pair{1, std::vector<std::string>{"b", "a"}}}) {
    Reset();
    VM_DebugWriteDsStack(b(), st, start);
    WireReader r = Reader();
    EXPECT_EQ(r.U32(), 3u);
    ASSERT_EQ(r.U32(), want.size());
    for (const std::string& s : want) EXPECT_EQ(ReadValue(r).text, s);
  }

  int32_t q = DsQueueCreate();
  auto* queue = static_cast<CDS_Queue*>(DsTableGet(&g_DsQueueTable, q));
  for (int i = 0; i < 8; i++) {
    RValue v = Real(i);
    queue->Enqueue(&v);
  }
  for (int i = 0; i < 5; i++) queue->Dequeue();
  // Eight items in and five out leave three live ones starting at slot 5. The assertion makes sure
  // the head really has moved, since otherwise a writer that wrongly began at slot 0 would pass
  // the checks below.
  ASSERT_EQ(queue->m_head, 5);
  Reset();
  VM_DebugWriteDsQueue(b(), q, 0);
  {
    WireReader r = Reader();
    EXPECT_EQ(r.U32(), 3u);
    EXPECT_EQ(r.U32(), 3u);
    for (double want : {5.0, 6.0, 7.0}) EXPECT_EQ(ReadValue(r).real, want);
  }

  auto* pq = new CDS_Priority;
  for (auto [value, priority] : {std::pair{"low", 1.0}, std::pair{"high", 9.0}, std::pair{"mid", 5.0}}) {
    RValue v = Text(value), p = Real(priority);
    pq->Add(&v, &p);
    ValueRelease(&v);
  }
  int32_t p = Enter(&g_DsPriorityTable, pq);
  Reset();
  VM_DebugWriteDsPriority(b(), p, -1);
  {
    WireReader r = Reader();
    EXPECT_EQ(r.U32(), 3u);
    EXPECT_EQ(r.U32(), 3u);
    // Storage order, not priority order.
    for (auto [value, priority] : {std::pair{"low", 1.0}, std::pair{"high", 9.0}, std::pair{"mid", 5.0}}) {
      EXPECT_EQ(ReadValue(r).text, value);
      // The priority follows its value as a bare double with no kind word, so it is read with F64
      // and not ReadValue.
      EXPECT_EQ(r.F64(), priority);
    }
    EXPECT_TRUE(r.AtEnd());
  }

  struct GridCase {
    int32_t w, h, start;
    uint32_t columns;
    int32_t first;
  };
  // Here start is a column. With -1 the whole grid is sent if it is small enough: 20 x 20 = 400
  // cells go out, 21 x 20 = 420 send no columns. A start of 3 gives that one column, and 21, just
  // past the last, gives none.
  for (GridCase c : {GridCase{20, 20, -1, 20, 0}, GridCase{21, 20, -1, 0, 0}, GridCase{21, 20, 3, 1, 3},
                     GridCase{21, 20, 21, 0, 0}}) {
    int32_t g = DsGridCreate(c.w, c.h);
    auto* grid = static_cast<CDS_Grid*>(DsTableGet(&g_DsGridTable, g));
    for (int32_t y = 0; y < c.h; y++)
      for (int32_t x = 0; x < c.w; x++) {
        // Encodes both coordinates: column 3, row 7 holds 307. Rows stay below 100, so no two
        // cells share a value and a mix-up of x and y shows.
        RValue v = Real(x * 100 + y);
        grid->SetCell(x, y, &v);
      }
    Reset();
    VM_DebugWriteDsGrid(b(), g, c.start);
    WireReader r = Reader();
    EXPECT_EQ(r.U32(), uint32_t(c.w));
    EXPECT_EQ(r.U32(), uint32_t(c.h));
    ASSERT_EQ(r.U32(), c.columns);
    // Cells arrive column by column, each from row 0 down.
    for (uint32_t k = 0; k < c.columns; k++)
      for (int32_t y = 0; y < c.h; y++)
        ASSERT_EQ(ReadValue(r).real, double((c.first + int32_t(k)) * 100 + y));
    EXPECT_TRUE(r.AtEnd());
  }
}

TEST_F(DebuggerPayloads, ElementWritesChangeWhatTheSnapshotShowsAtThatPosition) {
  int32_t m = DsMapCreate();
  {
    DsMutexHold hold;
    for (int i = 0; i < 5; i++) {
      // The keys 0, 7, 14, 21 and 28 are chosen so that 3 is a position but not a key; a write
      // that looked up key 3 would not find an entry.
      RValue k = Real(i * 7), v = Real(i);
      DsMapGet(m)->Add(&k, &v);
    }
  }
  RValue changed = Text("changed");
  ASSERT_TRUE(VM_DebugSetDsMap(m, 3, &changed));
  EXPECT_FALSE(VM_DebugSetDsMap(m, 5, &changed));
  VM_DebugWriteDsMap(b(), m, -1);
  WireReader r = Reader();
  EXPECT_EQ(r.U32(), 5u);
  ASSERT_EQ(r.U32(), 5u);
  // No particular order of the map's entries is assumed, only that the write and the snapshot
  // count positions alike. The first read in each turn skips the key.
  for (int i = 0; i < 5; i++) {
    ReadValue(r);
    WireValue v = ReadValue(r);
    EXPECT_EQ(v.text == "changed", i == 3) << i;
  }

  auto* stack = new CDS_Stack;
  for (int i = 0; i < 3; i++) {
    RValue v = Real(i);
    stack->Push(&v);
  }
  int32_t s = Enter(&g_DsStackTable, stack);
  EXPECT_TRUE(Debug_SetDsItem(DEBUG_DS_STACK, s, 0, 0, &changed));  // position 0 is the top
  EXPECT_EQ(ValueKind(stack->Top()), VALUE_STRING);
  int32_t q = DsQueueCreate();
  RValue one = Real(1);
  static_cast<CDS_Queue*>(DsTableGet(&g_DsQueueTable, q))->Enqueue(&one);
  EXPECT_FALSE(Debug_SetDsItem(DEBUG_DS_QUEUE, q, 1, 0, &changed));  // position equal to the size
  EXPECT_TRUE(Debug_SetDsItem(DEBUG_DS_QUEUE, q, 0, 0, &changed));
  int32_t list = List(3);
  EXPECT_FALSE(Debug_SetDsItem(DEBUG_DS_LIST, list, 3, 0, &changed));
  EXPECT_FALSE(Debug_SetDsItem(DEBUG_DS_LIST, list, -1, 0, &changed));
  EXPECT_TRUE(Debug_SetDsItem(DEBUG_DS_LIST, list, 2, 0, &changed));
  EXPECT_STREQ(DsListGet(list)->GetItem(2)->str->text, "changed");
  int32_t g = DsGridCreate(2, 2);
  // A grid takes two coordinates, each checked against its own side: (1, 1) is the last cell of a
  // 2 x 2 grid, while x = 2 is refused.
  EXPECT_TRUE(Debug_SetDsItem(DEBUG_DS_GRID, g, 1, 1, &changed));
  EXPECT_FALSE(Debug_SetDsItem(DEBUG_DS_GRID, g, 2, 0, &changed));
  EXPECT_FALSE(Debug_SetDsItem(9, g, 0, 0, &changed));
  EXPECT_FALSE(Debug_SetDsItem(DEBUG_DS_PRIORITY, 0, 0, 0, &changed));
  ValueRelease(&changed);
}

TEST_F(DebuggerPayloads, StatesWithoutByteCode) {
  // Running, flags 0: the globals' count 0, six table counts, the instance count 0.
  List(1);
  List(1);
  DsGridCreate(1, 1);
  VM_DebugWriteRunningState(b(), 0);
  {
    WireReader r = Reader();
    EXPECT_EQ(r.U32(), 0u);
    // The expected counts are taken from the tables themselves, so what is fixed here is their
    // order on the wire: lists, stacks, maps, queues, priority queues, grids.
    const uint32_t counts[6] = {uint32_t(g_DsListTable.count),     uint32_t(g_DsStackTable.count),
                                uint32_t(g_DsMapTable.count),      uint32_t(g_DsQueueTable.count),
                                uint32_t(g_DsPriorityTable.count), uint32_t(g_DsGridTable.count)};
    for (uint32_t c : counts) EXPECT_EQ(r.U32(), c);
    EXPECT_GE(counts[0], 2u);
    EXPECT_EQ(r.U32(), 0u);
    EXPECT_TRUE(r.AtEnd());
  }
  // Paused with no byte code running: eight 0xFF in place of the position, then the sections.
  Reset();
  // With flags 0 the optional sections shrink to a count of 0, but the output text, the six table
  // counts and the error text are still sent.
  VM_DebugWritePausedState(b(), 0, "out", "boom");
  {
    WireReader r = Reader();
    EXPECT_EQ(r.U64(), ~uint64_t(0));
    EXPECT_EQ(r.U32(), 0u);  // globals
    EXPECT_EQ(r.Text(), "out");
    for (int i = 0; i < 6; i++) r.U32();
    EXPECT_EQ(r.U32(), 0u);  // instances
    EXPECT_EQ(r.U32(), 0u);  // render state
    EXPECT_EQ(r.U32(), 0u);  // textures and surfaces
    EXPECT_EQ(r.Text(), "boom");
    EXPECT_TRUE(r.AtEnd());
  }
  // The render state: 38 words after its count.
  Reset();
  VM_DebugWriteGraphicsState(b(), true);
  WireReader r = Reader();
  EXPECT_EQ(r.U32(), 38u);
  EXPECT_EQ(r.Left(), 38u * 4u);
}

// Unset slots: a global never assigned is left out of the globals and an unset instance variable out of
// the instance's variables, while one that holds undefined is listed; a locals object lists every
// slot, unset ones included. Each list is {s32 id, value}.
TEST_F(DebuggerPayloads, UnsetSlotsAreLeftOutOfGlobalsAndInstanceVariablesButNotLocals) {
  VariableTablesInit(64, 64, 0);
  GlobalObject_Create(3);
  for (const char* name : {"g0", "g1", "g2"}) GlobalVariableAdd(name);
  ASSERT_EQ(GlobalVariableCount(), 3);
  RValue* globals = GlobalObject_Get()->Slots();
  globals[0] = Real(5);
  ValueSetUndefined(&globals[2]);  // g1 stays unset
  CInstance object(0, 0, 1, -1, false);
  auto* slots = static_cast<RValue*>(KQ_ALLOC_CLEAR(sizeof(RValue) * 3));
  slots[0] = Real(1);
  slots[1].kind = VALUE_UNSET;
  ValueSetUndefined(&slots[2]);
  object.SetSlots(slots);
  // SetSlots receives only the pointer, so the number of slots is set by hand; it must match the
  // three allocated above.
  object.slotCount = object.capacity = 3;

  VM_DebugWriteGlobals(b(), true);
  VM_DebugWriteSlots(b(), &object, true, kDebugInstanceVarBase);
  VM_DebugWriteLocals(b(), &object, true, kDebugLocalVarBase);
  // The globals can be freed before decoding because the reply already holds their values as
  // bytes.
  GlobalObject_Free();
  WireReader r = Reader();
  // Turns each entry into "id:kind". The mask drops marks above the low 24 bits, leaving 0 for a
  // real, 5 for undefined and 16777215 (0xFFFFFF) for unset.
  auto list = [&r] {
    std::vector<std::string> got;
    uint32_t n = r.U32();
    for (uint32_t i = 0; i < n; i++) {
      int32_t id = r.S32();
      WireValue v = ReadValue(r);
      got.push_back(std::to_string(id) + ":" + std::to_string(v.kindWord & 0x00FFFFFFu));
    }
    return got;
  };
  EXPECT_EQ(list(), (std::vector<std::string>{"0:0", "2:5"}));
  // The id is the base passed to the writer plus the slot index. Leaving out unset slot 1 does not
  // renumber slot 2, which stays 100002.
  EXPECT_EQ(list(), (std::vector<std::string>{"100000:0", "100002:5"}));
  EXPECT_EQ(list(), (std::vector<std::string>{"200000:0", "200001:16777215", "200002:5"}));
  EXPECT_TRUE(r.AtEnd());
}

TEST_F(DebuggerPayloads, ObjectPropertiesAreTheOwnOnesWithTheirValues) {
  VariableTablesInit(64, 64, 0);
  Instance_SetVariableCount(0);
  CreateJsGlobals(ZVObjectBase::Alloc(0, int32_t(VALUE_UNSET), false));
  ZVObjectBase* o = JS_NewPlainObjectRaw();
  RValue one = Real(1), word = Text("x");
  JS_SetOwn(o, "alpha", &one, 7);
  JS_SetOwn(o, "beta", &word, 6);  // not enumerable: still listed
  ZVObjectBase* array = JS_CreateArray(0);
  JS_ArrayPut(array, 0, &one);
  JS_ArrayPut(array, 1, &word);
  ValueRelease(&word);

  VM_DebugWriteObject(b(), o, true);
  VM_DebugWriteObject(b(), array, true);
  VM_DebugWriteObject(b(), o, false);
  VM_DebugWriteObject(b(), nullptr, true);
  WireReader r = Reader();
  // Turns each property into "name=value", with strings as they are and reals cut to integers.
  // Other kinds become "?", which is enough for an array's own properties, as only its last two
  // entries are compared.
  auto read = [&r] {
    std::vector<std::string> got;
    uint32_t n = r.U32();
    for (uint32_t i = 0; i < n; i++) {
      std::string name = r.Text();
      WireValue v = ReadValue(r);
      got.push_back(name + "=" +
                    (v.Kind() == 1   ? v.text
                     : v.Kind() == 0 ? std::to_string(int(v.real))
                                     : "?"));
    }
    return got;
  };
  EXPECT_EQ(read(), (std::vector<std::string>{"alpha=1", "beta=x"}));
  // An array's elements follow its own properties (its length is an accessor).
  std::vector<std::string> elements = read();
  // Guards the subtraction below: with fewer than two entries, size() - 2 would wrap round to a
  // huge index.
  ASSERT_GE(elements.size(), 2u);
  EXPECT_EQ(elements[elements.size() - 2], "0=1");
  EXPECT_EQ(elements.back(), "1=x");
  EXPECT_EQ(r.U32(), 0u);  // not asked
  EXPECT_EQ(r.U32(), 0u);  // no object
  EXPECT_TRUE(r.AtEnd());
}

TEST_F(DebuggerPayloads, RequestsAreReadWithinTheirBytes) {
  const uint8_t text[] = {3, 0, 0, 0, 'h', 'i', 0, 9, 0, 0, 0};
  DebugRequest ok(text, sizeof text);
  std::string s;
  bool present = false;
  EXPECT_TRUE(Debug_ReadString(ok, &s, &present));
  EXPECT_EQ(s, "hi");
  EXPECT_TRUE(present);
  EXPECT_EQ(ok.U32(), 9u);
  EXPECT_TRUE(ok.Ok());
  // A failed read returns 0, which could also be a genuine field, so only Ok tells the two apart.
  EXPECT_EQ(ok.U32(), 0u);  // past the end
  EXPECT_FALSE(ok.Ok());

  struct Case {
    std::vector<uint8_t> bytes;
    const char* what;
  };
  // Each entry breaks one rule: the count must fit in the bytes left (4 against 3 in the second),
  // the last counted byte must be NUL, and the count itself needs all four bytes.
  const Case bad[] = {
      {{0xFF, 0xFF, 0xFF, 0xFF, 'a', 0}, "a count of 4 GiB"},
      {{4, 0, 0, 0, 'a', 'b', 0}, "a count past the end"},
      {{3, 0, 0, 0, 'a', 'b', 'c'}, "no NUL"},
      {{2, 0}, "a cut count"},
  };
  for (const Case& c : bad) {
    DebugRequest r(c.bytes.data(), c.bytes.size());
    EXPECT_FALSE(Debug_ReadString(r, &s)) << c.what;
    EXPECT_FALSE(r.Ok()) << c.what;
  }
  // A count of 0 is no text, and the next field follows at once.
  const uint8_t none[] = {0, 0, 0, 0, 7, 0, 0, 0};
  DebugRequest empty(none, sizeof none);
  // Filled beforehand so that the check below proves the read clears the string. The present flag
  // then separates no text (count 0) from an empty one (count 1, just the NUL).
  s = "old";
  EXPECT_TRUE(Debug_ReadString(empty, &s, &present));
  EXPECT_EQ(s, "");
  EXPECT_FALSE(present);
  EXPECT_EQ(empty.U32(), 7u);
  EXPECT_TRUE(empty.Ok());

  DebugRequest counts(text, sizeof text);
  // Asks whether so many items of so many bytes fit in what is left: 2 x 4 = 8 fits in the 11
  // bytes, while the largest 32-bit count does not.
  EXPECT_TRUE(counts.CanHold(2, 4));
  EXPECT_FALSE(counts.CanHold(0xFFFFFFFFu, 4));
}

}  // namespace
