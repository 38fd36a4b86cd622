/*
 * Keeps queue pairs in two parallel arrays that are searched by linear scan: FindValue locates a
 * pair by its value, Best by its priority. Add appends at slot m_count, and a delete moves the
 * last pair into the hole, so slots follow insertion order only until a hole has been filled.
 * Clear releases slots up to the capacity, not the count, so slots past m_count must stay
 * releasable. Read parses a whole text into temporaries before it touches the queue.
 */
#include "ds/ds_priority.h"

#include <vector>

#include "core/memory_manager.h"
#include "core/value.h"
#include "ds/ds_compare.h"
#include "ds/ds_limits.h"
#include "ds/ds_record.h"
#include "ds/ds_stream.h"
#include "ds/ds_table.h"
#include "ds/ds_values.h"

// Only the slots from oldCapacity up are zeroed; the earlier ones keep their values. The block may
// move, so pointers into the old array end here. A null items with oldCapacity 0 makes a fresh
// array.
static RValue* GrowPairsArray(RValue* items, int32_t oldCapacity, int64_t capacity) {
  items = static_cast<RValue*>(KQ_REALLOC(items, sizeof(RValue) * static_cast<size_t>(capacity)));
  DsZeroValues(items + oldCapacity, capacity - oldCapacity);
  return items;
}

CDS_Priority::~CDS_Priority() { Clear(); }

bool CDS_Priority::Add(const RValue* value, const RValue* priority) {
  if (m_count >= m_valueCapacity) {
    // Grows by 16 slots past the count: 0 becomes 16, and a queue of 5 made by Copy or Read, whose
    // capacity is exact, becomes 21. The 64-bit sum is checked before either array changes, so a
    // refused Add leaves the queue as it was.
    int64_t c = int64_t(m_count) + 16;
    if (c > DS_MAX_ELEMENTS) return false;
    m_values = GrowPairsArray(m_values, m_valueCapacity, c);
    m_priorities = GrowPairsArray(m_priorities, m_priorityCapacity, c);
    m_valueCapacity = m_priorityCapacity = static_cast<int32_t>(c);
  }
  DsAssign(&m_values[m_count], value);
  DsAssign(&m_priorities[m_count], priority);
  ++m_count;
  return true;
}

// Returns the first slot whose value compares equal within g_DsPrecision. With duplicates,
// ChangePriority, DeleteValue and FindPriority therefore act on the lowest slot only.
int32_t CDS_Priority::FindValue(const RValue* value) {
  for (int32_t i = 0; i < m_count; ++i)
    if (ValueCompare(&m_values[i], value, g_DsPrecision) == 0) return i;
  return -1;
}

void CDS_Priority::ChangePriority(const RValue* value, const RValue* priority) {
  int32_t i = FindValue(value);
  if (i >= 0) DsAssign(&m_priorities[i], priority);
}

void CDS_Priority::DeleteValue(const RValue* value) {
  int32_t i = FindValue(value);
  if (i < 0) return;
  ValueRelease(&m_values[i]);
  ValueRelease(&m_priorities[i]);
  int32_t last = m_count - 1;
  if (i != last) {
    // The last pair fills the hole; its old slots are emptied so each value has one owner.
    DsMoveValue(&m_values[i], &m_values[last]);
    DsMoveValue(&m_priorities[i], &m_priorities[last]);
    ValueSetUndefined(&m_values[last]);
    ValueSetUndefined(&m_priorities[last]);
  }
  --m_count;
}

// Multiplying by sign turns one comparison into both searches. The strict test keeps the lower
// slot on a tie: for priorities 5, 2, 2 and sign -1, slot 1 beats slot 0 and slot 2 does not
// replace it.
int32_t CDS_Priority::Best(int32_t sign) {
  if (m_count == 0) return -1;
  int32_t best = 0;
  for (int32_t i = 1; i < m_count; ++i)
    if (ValueCompare(&m_priorities[i], &m_priorities[best], g_DsPrecision) * sign > 0) best = i;
  return best;
}

void CDS_Priority::DeleteBest(int32_t sign, RValue* out) {
  ValueRelease(out);
  ValueMakeReal(out, 0.0);
  int32_t best = Best(sign);
  if (best < 0) return;
  // The result is taken before the slot's own value is released.
  ValueCopy(out, &m_values[best]);
  ValueRelease(&m_values[best]);
  ValueRelease(&m_priorities[best]);
  int32_t last = m_count - 1;
  if (best != last) {
    DsMoveValue(&m_values[best], &m_values[last]);
    DsMoveValue(&m_priorities[best], &m_priorities[last]);
  }
  // Runs also when the best pair was the last one, so the released slot holds a plain 0 when Clear
  // later goes over it.
  ValueMakeReal(&m_values[last], 0.0);  // the moved values are owned only at their new place
  ValueMakeReal(&m_priorities[last], 0.0);
  --m_count;
}

void CDS_Priority::DeleteMin(RValue* out) { DeleteBest(-1, out); }
void CDS_Priority::DeleteMax(RValue* out) { DeleteBest(1, out); }

// The pointer leads into m_priorities, so it holds only until the queue is next changed; FindMin
// and FindMax do the same with m_values.
RValue* CDS_Priority::FindPriority(const RValue* value) {
  int32_t i = FindValue(value);
  return i >= 0 ? &m_priorities[i] : nullptr;
}

RValue* CDS_Priority::FindMin() {
  int32_t i = Best(-1);
  return i >= 0 ? &m_values[i] : nullptr;
}

RValue* CDS_Priority::FindMax() {
  int32_t i = Best(1);
  return i >= 0 ? &m_values[i] : nullptr;
}

void CDS_Priority::Clear() {
  for (int32_t i = 0; i < m_valueCapacity; ++i) ValueRelease(&m_values[i]);
  for (int32_t i = 0; i < m_priorityCapacity; ++i) ValueRelease(&m_priorities[i]);
  KQ_FREE(m_values);
  KQ_FREE(m_priorities);
  m_values = m_priorities = nullptr;
  m_count = m_valueCapacity = m_priorityCapacity = 0;
}

void CDS_Priority::Copy(const CDS_Priority* source) {
  // Clear would empty the source as well if both were the same queue.
  if (source == this) return;
  Clear();
  if (!source || source->m_count == 0) return;
  int32_t c = source->m_count;
  m_values = GrowPairsArray(nullptr, 0, c);
  m_priorities = GrowPairsArray(nullptr, 0, c);
  for (int32_t i = 0; i < c; ++i) {
    ValueCopy(&m_values[i], &source->m_values[i]);
    ValueCopy(&m_priorities[i], &source->m_priorities[i]);
  }
  m_count = m_valueCapacity = m_priorityCapacity = c;
}

std::string CDS_Priority::Write() const {
  DsStream s;
  s.WriteU32(502);
  s.WriteU32(static_cast<uint32_t>(m_count));
  // All priorities go before all values; Read takes the two runs in this order.
  for (int32_t i = 0; i < m_count; ++i) WriteValue(&s, &m_priorities[i]);
  for (int32_t i = 0; i < m_count; ++i) WriteValue(&s, &m_values[i]);
  return s.ToHex();
}

// Reads n records or none: on a failure the records before the bad one are released here, and
// ReadValue has already released the bad one.
static bool ReadRun(DsStream* s, uint32_t n, DsReadMode mode, std::vector<RValue>* out) {
  out->resize(n);
  for (uint32_t i = 0; i < n; ++i) {
    if (!ReadValue(&(*out)[i], s, mode)) {
      for (uint32_t j = 0; j < i; ++j) ValueRelease(&(*out)[j]);
      out->clear();
      return false;
    }
  }
  return true;
}

bool CDS_Priority::Read(const char* text, bool legacy) {
  DsStream s;
  if (!s.FromHex(text)) return false;
  uint32_t tag = s.ReadU32();
  if (s.Overrun() || (tag != 501 && tag != 502)) return false;
  uint32_t n = s.ReadU32();
  // Each record has at least a 4-byte kind word, so a pair needs 8 bytes: with 80 bytes left, n
  // can be 10 at most. This bounds the resize in ReadRun before it allocates.
  if (s.Overrun() || n > s.Remaining() / 8 || n > DS_MAX_ELEMENTS) return false;
  // The legacy flag overrides the tag; otherwise 501 selects the previous record format and 502
  // the current one.
  DsReadMode mode = legacy ? DS_READ_LEGACY : (tag == 501 ? DS_READ_PREVIOUS : DS_READ_CURRENT);
  std::vector<RValue> priorities, values;
  if (!ReadRun(&s, n, mode, &priorities)) return false;
  if (!ReadRun(&s, n, mode, &values)) {
    for (RValue& v : priorities) ValueRelease(&v);
    return false;
  }
  // Nothing can be refused from here on, so the old pairs may go. A text with no pairs leaves the
  // queue empty and still succeeds.
  Clear();
  if (n == 0) return true;
  m_values = GrowPairsArray(nullptr, 0, n);
  m_priorities = GrowPairsArray(nullptr, 0, n);
  for (uint32_t i = 0; i < n; ++i) {
    // Ownership passes to the new slots, which is why the temporaries are not released afterwards.
    DsMoveValue(&m_values[i], &values[i]);
    DsMoveValue(&m_priorities[i], &priorities[i]);
  }
  m_count = m_valueCapacity = m_priorityCapacity = static_cast<int32_t>(n);
  return true;
}

void** DsPriorityTable(int32_t* count) {
  *count = g_DsPriorityTable.count;
  return g_DsPriorityTable.items;
}
