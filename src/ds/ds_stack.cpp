/*
 * Keeps script values in growable arrays, as a stack that works at one end and as a queue whose
 * head index follows its tail, and saves and restores both as hexadecimal text. Values go in as
 * copies and come out as pointers into the array, so a caller copies a result before it changes
 * the structure again. New slots start as zero, which lets a push, enqueue or clear release a slot
 * without knowing whether it was ever used. The native queue functions reach their object by index
 * through the shared queue table.
 */
#include "ds/ds_stack.h"

#include <vector>

#include "core/memory_manager.h"
#include "core/value.h"
#include "ds/ds_limits.h"
#include "ds/ds_record.h"
#include "ds/ds_report.h"
#include "ds/ds_stream.h"
#include "ds/ds_table.h"
#include "ds/ds_values.h"

// Grows an owned value array to capacity slots, the new ones zero (the real 0).
static RValue* GrowValues(RValue* items, int32_t* allocated, int64_t capacity) {
  // A request that already fits returns the same array, which is how a cleared queue reuses its
  // storage.
  if (capacity <= *allocated) return items;
  items = static_cast<RValue*>(KQ_REALLOC(items, sizeof(RValue) * static_cast<size_t>(capacity)));
  // The old size marks where the new slots begin, so it must be updated after this call.
  DsZeroValues(items + *allocated, capacity - *allocated);
  *allocated = static_cast<int32_t>(capacity);
  return items;
}

// Reads count values of the given mode into a vector; false, nothing kept, when the text breaks off.
static bool ReadValues(DsStream* s, uint32_t count, DsReadMode mode, std::vector<RValue>* out) {
  out->resize(count);
  for (uint32_t i = 0; i < count; ++i) {
    if (!ReadValue(&(*out)[i], s, mode)) {
      // Values read before the failing one may own references, so they are released before the
      // vector drops them.
      for (uint32_t j = 0; j < i; ++j) ValueRelease(&(*out)[j]);
      out->clear();
      return false;
    }
  }
  return true;
}

// The legacy flag wins over the tag; without it, tag 101 or 201 selects DS_READ_PREVIOUS.
static DsReadMode ModeFor(bool legacy, bool previous) {
  return legacy ? DS_READ_LEGACY : (previous ? DS_READ_PREVIOUS : DS_READ_CURRENT);
}

// ---- stack ---------------------------------------------------------------------------------------

CDS_Stack::~CDS_Stack() { Clear(); }

bool CDS_Stack::Push(const RValue* value) {
  if (m_count >= m_capacity) {
    // The sum is made in 64 bits so that it cannot wrap. A full array of 16 slots grows to 32, and
    // a refusal leaves the stack as it was.
    if (int64_t(m_count) + 16 > DS_MAX_ELEMENTS) return false;
    m_items = GrowValues(m_items, &m_capacity, int64_t(m_count) + 16);
  }
  RValue* slot = &m_items[m_count];
  ValueRelease(slot);  // a value left by an earlier pop
  ValueCopy(slot, value);
  ++m_count;
  return true;
}

// Only the count drops. The returned slot keeps its value until the next Push, which releases that
// very slot.
RValue* CDS_Stack::Pop() {
  if (m_count == 0) return nullptr;
  return &m_items[--m_count];
}

RValue* CDS_Stack::Top() { return m_count ? &m_items[m_count - 1] : nullptr; }

void CDS_Stack::Clear() {
  // Popped slots above count hold values no script can reach; they go now rather than leak.
  for (int32_t i = 0; i < m_capacity; ++i) ValueRelease(&m_items[i]);
  KQ_FREE(m_items);
  m_items = nullptr;
  m_count = m_capacity = 0;
}

void CDS_Stack::Copy(const CDS_Stack* source) {
  if (source == this) return;
  Clear();
  if (!source) return;
  // After Clear there is no array, so this gives exactly the source's capacity in zero slots.
  // Popped slots are copied along with the live ones.
  m_items = GrowValues(m_items, &m_capacity, source->m_capacity);
  for (int32_t i = 0; i < source->m_capacity; ++i) ValueCopy(&m_items[i], &source->m_items[i]);
  m_count = source->m_count;
}

std::string CDS_Stack::Write() const {
  DsStream s;
  s.WriteU32(102);
  s.WriteU32(static_cast<uint32_t>(m_count));
  // Popped slots are left out here, whereas the queue's text holds every slot up to its capacity.
  for (int32_t i = 0; i < m_count; ++i) WriteValue(&s, &m_items[i]);
  return s.ToHex();
}

bool CDS_Stack::Read(const char* text, bool legacy) {
  DsStream s;
  if (!s.FromHex(text)) return false;
  uint32_t tag = s.ReadU32();
  if (s.Overrun() || (tag != 101 && tag != 102)) return false;
  uint32_t n = s.ReadU32();
  // The count is held to one value per four bytes left, so with 40 bytes left a count of 11 is
  // refused before memory is set aside for it.
  if (s.Overrun() || n > s.Remaining() / 4 || n > DS_MAX_ELEMENTS) return false;
  std::vector<RValue> values;
  if (!ReadValues(&s, n, ModeFor(legacy, tag == 101), &values)) return false;
  // The old contents go only after every value has been read, so a broken text leaves the stack
  // unchanged.
  Clear();
  m_items = GrowValues(m_items, &m_capacity, n);
  // The raw move hands each value's reference to the slot, so the vector's values must not be
  // released afterwards.
  for (uint32_t i = 0; i < n; ++i) DsMoveValue(&m_items[i], &values[i]);
  m_count = static_cast<int32_t>(n);
  return true;
}

// ---- queue ---------------------------------------------------------------------------------------

CDS_Queue::~CDS_Queue() {
  Clear();
  KQ_FREE(m_items);
}

bool CDS_Queue::Enqueue(const RValue* value) {
  if (m_tail >= m_capacity) {
    if (int64_t(m_tail) + 16 > DS_MAX_ELEMENTS) return false;
    m_items = GrowValues(m_items, &m_allocated, int64_t(m_tail) + 16);
    // Capacity can lie below m_allocated: after a clear of a 48-slot queue it is 0, and the next
    // enqueue sets it to 16 while the array stays.
    m_capacity = m_tail + 16;
  }
  RValue* slot = &m_items[m_tail];
  ValueRelease(slot);  // a value left by an earlier dequeue or compaction
  ValueCopy(slot, value);
  ++m_tail;
  return true;
}

RValue* CDS_Queue::Dequeue() {
  if (m_head == m_tail) return nullptr;
  RValue* result = &m_items[m_head++];
  // With head 17 and tail 33, the 16 live items are copied to slots 0 to 15 and the result stays
  // in slot 16. The next Enqueue writes slot 16, so the result must be copied before then.
  if (m_head > 16 && m_head > m_tail / 2) {
    // The copies land in slots 0 .. tail - head - 1, all below the returned slot.
    for (int32_t i = m_head; i < m_tail; ++i) DsAssign(&m_items[i - m_head], &m_items[i]);
    m_tail -= m_head;
    m_head = 0;
  }
  return result;
}

RValue* CDS_Queue::Head() { return m_head != m_tail ? &m_items[m_head] : nullptr; }
RValue* CDS_Queue::Tail() { return m_head != m_tail ? &m_items[m_tail - 1] : nullptr; }

void CDS_Queue::Clear() {
  for (int32_t i = 0; i < m_allocated; ++i) ValueRelease(&m_items[i]);
  m_head = m_tail = 0;
  m_capacity = 0;
}

void CDS_Queue::Copy(const CDS_Queue* source) {
  if (source == this) return;
  Clear();
  if (!source) return;
  m_items = GrowValues(m_items, &m_allocated, source->m_capacity);
  for (int32_t i = 0; i < source->m_capacity; ++i) ValueCopy(&m_items[i], &source->m_items[i]);
  m_head = source->m_head;
  m_tail = source->m_tail;
  m_capacity = source->m_capacity;
}

std::string CDS_Queue::Write() const {
  DsStream s;
  s.WriteU32(202);
  s.WriteU32(static_cast<uint32_t>(m_tail));
  s.WriteU32(static_cast<uint32_t>(m_head));
  s.WriteU32(static_cast<uint32_t>(m_capacity));
  // Dead slots are written too: three enqueues and one dequeue on a new queue give tail 3, head 1,
  // capacity 16 and then 16 values.
  for (int32_t i = 0; i < m_capacity; ++i) WriteValue(&s, &m_items[i]);
  return s.ToHex();
}

bool CDS_Queue::Read(const char* text, bool legacy) {
  DsStream s;
  if (!s.FromHex(text)) return false;
  uint32_t tag = s.ReadU32();
  if (s.Overrun() || (tag != 201 && tag != 202)) return false;
  // A stored number above INT32_MAX turns negative here and is refused by the range checks below.
  int32_t tail = static_cast<int32_t>(s.ReadU32());
  int32_t head = static_cast<int32_t>(s.ReadU32());
  int32_t capacity = static_cast<int32_t>(s.ReadU32());
  // The stored positions must describe a queue: 0 <= head <= tail <= capacity.
  if (s.Overrun() || head < 0 || tail < head || capacity < tail || capacity > DS_MAX_ELEMENTS ||
      static_cast<uint32_t>(capacity) > s.Remaining() / 4)
    return false;
  std::vector<RValue> values;
  if (!ReadValues(&s, static_cast<uint32_t>(capacity), ModeFor(legacy, tag == 201), &values)) return false;
  Clear();
  m_items = GrowValues(m_items, &m_allocated, capacity);
  for (int32_t i = 0; i < capacity; ++i) DsMoveValue(&m_items[i], &values[static_cast<size_t>(i)]);
  m_head = head;
  m_tail = tail;
  m_capacity = capacity;
  return true;
}

// ---- tables and native entry points --------------------------------------------------------------

void** DsStackTable(int32_t* count) {
  *count = g_DsStackTable.count;
  return g_DsStackTable.items;
}

void** DsQueueTable(int32_t* count) {
  *count = g_DsQueueTable.count;
  return g_DsQueueTable.items;
}

static CDS_Queue* QueueAt(int32_t index) {
  return static_cast<CDS_Queue*>(DsTableGet(&g_DsQueueTable, index));
}

int32_t DsQueueCreate() {
  int32_t index = DsTableNewIndex(&g_DsQueueTable);
  // The slot must be filled before another index is asked for, or the same index would be handed
  // out again.
  g_DsQueueTable.items[index] = new CDS_Queue();
  return index;
}

void DsQueueEnqueueValues(int32_t index, int32_t n, const double* numbers, void* const* pointers) {
  CDS_Queue* q = QueueAt(index);
  if (!q) return;
  for (int32_t i = 0; i < n; ++i) {
    RValue v;
    // A non-null pointer wins over the number at the same position: pointers {p, null} with
    // numbers {1, 2} enqueue p and then 2.
    if (pointers && pointers[i])
      ValueMakePtr(&v, pointers[i]);
    else
      ValueMakeReal(&v, numbers ? numbers[i] : 0.0);
    q->Enqueue(&v);
  }
}

void DsQueueDequeue(int32_t index, RValue* out) {
  if (index < 0) return;
  CDS_Queue* q = QueueAt(index);
  if (!q) {
    DsBadIndex();
    return;
  }
  // An empty queue leaves out untouched. Otherwise out must already hold a valid value, because it
  // is released first.
  if (RValue* v = q->Dequeue()) {
    ValueRelease(out);
    ValueCopy(out, v);
  }
}

int32_t DsQueueSize(int32_t index) {
  CDS_Queue* q = QueueAt(index);
  return q ? q->Size() : 0;
}

void DsQueueClear(int32_t index) {
  if (index < 0) return;
  if (CDS_Queue* q = QueueAt(index))
    q->Clear();
  else
    DsBadIndex();
}
