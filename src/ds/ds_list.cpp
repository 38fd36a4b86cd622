/*
 * Stores script values in one contiguous array that grows on demand, and keeps lists in an indexed
 * table for native callers. Slots below the count are items, and the rest up to the capacity are
 * spare. Adding, inserting and setting go through GrowTo for room, while clearing destroys marked
 * nested structures before it releases the items. Reading a text form decodes all of it before
 * touching the list. The functions at the end find a list by index and forward to its methods.
 */
#include "ds/ds_list.h"

#include <vector>

#include "core/memory_manager.h"
#include "core/random.h"
#include "core/value.h"
#include "ds/ds_compare.h"
#include "ds/ds_limits.h"
#include "ds/ds_mutex.h"
#include "ds/ds_nested.h"
#include "ds/ds_record.h"
#include "ds/ds_report.h"
#include "ds/ds_sort.h"
#include "ds/ds_stream.h"
#include "ds/ds_table.h"
#include "ds/ds_values.h"

CDS_List::~CDS_List() {
  Clear();
  KQ_FREE(m_items);
}

RValue* CDS_List::GetItem(int32_t position) {
  return (position >= 0 && position < m_count) ? &m_items[position] : nullptr;
}

// Grows to exactly the capacity asked for, so callers add their own slack. It never shrinks, and
// past the limit it returns false with the array untouched.
bool CDS_List::GrowTo(int64_t capacity) {
  if (capacity <= m_capacity) return true;
  if (capacity > DS_MAX_ELEMENTS) return false;
  m_items = static_cast<RValue*>(KQ_REALLOC(m_items, sizeof(RValue) * static_cast<size_t>(capacity)));
  DsZeroValues(m_items + m_capacity, capacity - m_capacity);  // new slots hold the real 0
  m_capacity = static_cast<int32_t>(capacity);
  return true;
}

void CDS_List::Add(const RValue* value) {
  if (m_count >= m_capacity) {
    // Growth is an eighth of the capacity but at least 16 slots: a full list of 800 goes to 900, a
    // full one of 80 to 96.
    int32_t step = m_capacity >> 3;
    if (!GrowTo(int64_t(m_count) + (step > 16 ? step : 16))) {
      DsReportError("ds_list_add: list is too large", false);
      return;
    }
  }
  RValue* slot = &m_items[m_count];
  ValueRelease(slot);
  ValueCopy(slot, value);
  ++m_count;
}

void CDS_List::Insert(int32_t position, const RValue* value) {
  if (position < 0 || position > m_count) return;
  if (m_count >= m_capacity && !GrowTo(int64_t(m_count) + 16)) {
    DsReportError("ds_list_insert: list is too large", false);
    return;
  }
  ValueRelease(&m_items[m_count]);  // a spare slot owns nothing, but stays safe if it ever did
  // Runs from the end down so that no item is overwritten before it has moved: with 4 items and
  // position 1, slots 3, 2, 1 go to 4, 3, 2.
  for (int32_t i = m_count; i > position; --i) DsMoveValue(&m_items[i], &m_items[i - 1]);
  // The old bits here now belong to the next slot, so they are wiped without a release.
  DsZeroValues(&m_items[position], 1);
  ValueCopy(&m_items[position], value);
  ++m_count;
}

bool CDS_List::Set(int32_t position, const RValue* value, RValue* old) {
  if (position < 0) return false;
  // The margin of 16 keeps the growth below within the limit: the highest position accepted is the
  // limit minus 17, which asks for exactly the limit.
  if (position >= DS_MAX_ELEMENTS - 16) return false;
  // Setting position 6 in a list of 3 makes the count 7, and spare slots 3 to 5 become items too.
  int32_t newCount = position >= m_count ? position + 1 : m_count;
  if (newCount >= m_capacity && !GrowTo(int64_t(newCount) + 16)) return false;
  m_count = newCount;
  RValue* slot = &m_items[position];
  if (old) {
    ValueRelease(old);
    ValueCopy(old, slot);
  }
  DsAssign(slot, value);
  return true;
}

void CDS_List::Replace(int32_t position, const RValue* value) {
  if (position < 0 || position >= m_count) return;
  DsAssign(&m_items[position], value);
}

void CDS_List::Delete(int32_t position) {
  if (position < 0 || position >= m_count) return;
  ValueRelease(&m_items[position]);
  for (int32_t i = position; i < m_count - 1; ++i) DsMoveValue(&m_items[i], &m_items[i + 1]);
  ValueMakeReal(&m_items[m_count - 1], 0.0);  // the vacated slot's bits moved down: it holds a number now
  --m_count;
}

void CDS_List::Clear() {
  DsMutexHold hold;
  // While this is raised, DsDestroyNested skips this list, so a nested structure that refers back
  // to it cannot delete it halfway through.
  ++m_clearing;
  for (int32_t i = 0; i < m_count; ++i) {
    RValue* item = &m_items[i];
    DsDestroyNested(item);
    // The ownership marks sit above the low 16 bits. They are needed by the call above and dropped
    // before the release.
    item->kind &= 0x0000FFFF;
    ValueRelease(item);
  }
  m_count = 0;
  --m_clearing;
}

int32_t CDS_List::FindIndex(const RValue* value) {
  for (int32_t i = 0; i < m_count; ++i)
    if (ValueCompare(&m_items[i], value, g_DsPrecision) == 0) return i;
  return -1;
}

struct ListSortContext {
  const RValue* items;
  int32_t direction;
};

static bool ListBefore(int32_t a, int32_t b, void* context) {
  ListSortContext* c = static_cast<ListSortContext*>(context);
  return ValueCompare(&c->items[a], &c->items[b], g_DsPrecision) * c->direction < 0;
}

void CDS_List::Sort(bool ascending) {
  if (m_count < 2) return;
  // Stable ascending: equal items keep their order. Descending puts equal items in reverse of their
  // previous order, so the run is reversed before a stable descending sort.
  std::vector<int32_t> order(static_cast<size_t>(m_count));
  // For 5a, 5b, 3 descending, the start order is 3, 5b, 5a and the result 5b, 5a, 3.
  for (int32_t i = 0; i < m_count; ++i) order[static_cast<size_t>(i)] = ascending ? i : m_count - 1 - i;
  ListSortContext context = {m_items, ascending ? 1 : -1};
  DsStableSort(order.data(), m_count, ListBefore, &context);
  // Items move out in sorted order and then back, since moving them directly within the array
  // would overwrite some not yet placed.
  std::vector<RValue> sorted(static_cast<size_t>(m_count));
  for (int32_t i = 0; i < m_count; ++i)
    DsMoveValue(&sorted[static_cast<size_t>(i)], &m_items[order[static_cast<size_t>(i)]]);
  for (int32_t i = 0; i < m_count; ++i) DsMoveValue(&m_items[i], &sorted[static_cast<size_t>(i)]);
}

void CDS_List::Shuffle() {
  if (m_count == 0) return;
  for (int64_t n = int64_t(8) * m_count; n > 0; --n) {
    int32_t i = static_cast<int32_t>(WellRandomInt(m_count));
    int32_t j = static_cast<int32_t>(WellRandomInt(m_count));
    if (i != j) DsSwapValues(&m_items[i], &m_items[j]);
  }
}

void CDS_List::Copy(const CDS_List* source) {
  if (source == this) return;
  if (!source) {
    Clear();
    return;
  }
  if (source->m_capacity > m_capacity) GrowTo(source->m_capacity);
  // Covers the whole capacity, not just the count, so spare slots end up as real 0.
  for (int32_t i = 0; i < m_capacity; ++i) {
    RValue* slot = &m_items[i];
    ValueRelease(slot);
    if (i < source->m_count) {
      ValueCopy(slot, &source->m_items[i]);
      slot->kind &= VALUE_KIND_MASK;
    } else {
      ValueMakeReal(slot, 0.0);
    }
  }
  m_count = source->m_count;
}

std::string CDS_List::Write() const {
  DsStream s;
  s.WriteU32(302);
  s.WriteU32(static_cast<uint32_t>(m_count));
  for (int32_t i = 0; i < m_count; ++i) WriteValue(&s, &m_items[i]);
  return s.ToHex();
}

bool CDS_List::Read(const char* text, bool legacy) {
  DsStream s;
  if (!s.FromHex(text)) return false;
  uint32_t tag = s.ReadU32();
  if (s.Overrun() || (tag != 301 && tag != 302)) return false;
  uint32_t n = s.ReadU32();
  // A value takes at least 4 bytes, so with 40 bytes left a count above 10 is refused before any
  // memory is reserved for it.
  if (s.Overrun() || n > s.Remaining() / 4 || n > DS_MAX_ELEMENTS) return false;
  DsReadMode mode = legacy ? DS_READ_LEGACY : (tag == 301 ? DS_READ_PREVIOUS : DS_READ_CURRENT);
  // Everything is read aside first, so a text that breaks off leaves the list as it was.
  std::vector<RValue> values(n);
  for (uint32_t i = 0; i < n; ++i) {
    if (!ReadValue(&values[i], &s, mode)) {
      for (uint32_t j = 0; j < i; ++j) ValueRelease(&values[j]);
      return false;
    }
  }
  Clear();
  // The count was checked against the same limit above, so growth is not refused here after the
  // old items are gone.
  if (!GrowTo(n)) return false;
  for (uint32_t i = 0; i < n; ++i) DsMoveValue(&m_items[i], &values[i]);
  m_count = static_cast<int32_t>(n);
  return true;
}

CDS_List* DsListGet(int32_t index) { return static_cast<CDS_List*>(DsTableGet(&g_DsListTable, index)); }

int32_t DsListNewIndex() { return DsTableNewIndex(&g_DsListTable); }

int32_t DsListCreate() {
  int32_t index = DsListNewIndex();
  g_DsListTable.items[index] = new CDS_List();
  return index;
}

void DsListClear(int32_t index) {
  if (CDS_List* l = DsListGet(index))
    l->Clear();
  else
    DsBadIndex();
}

void DsListAddInt64(int32_t index, int64_t value) {
  CDS_List* l = DsListGet(index);
  if (!l) return;
  RValue v;
  ValueMakeInt64(&v, value);
  l->Add(&v);
}

void DsListAddMap(int32_t index, int32_t mapIndex) {
  CDS_List* l = DsListGet(index);
  if (!l) return;
  RValue v;
  ValueMakeReal(&v, mapIndex);
  l->Add(&v);
  // The mark goes on the stored item, making the list the owner: clearing it destroys the map.
  l->m_items[l->m_count - 1].kind |= VALUE_MARK_MAP;
}

bool DsListDestroyIndex(int32_t index) {
  CDS_List* l = DsListGet(index);
  if (!l) return false;
  DsTableFree(&g_DsListTable, index);  // null first: a cycle of nested marks finds it gone
  delete l;
  return true;
}
