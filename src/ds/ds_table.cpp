/*
 * Hands out script indices for six kinds of structure and walks all their values for the
 * collector. Each table is an array of untyped pointers, so the code that reads a slot casts it to
 * the class belonging to that table. Null slots are reused lowest first, with firstFree as the
 * point where the search starts.
 */
#include "ds/ds_table.h"

#include "core/memory_manager.h"
#include "ds/ds_grid.h"
#include "ds/ds_list.h"
#include "ds/ds_map.h"
#include "ds/ds_mutex.h"
#include "ds/ds_priority.h"
#include "ds/ds_stack.h"

// Static storage starts these tables at zero, so the first new index finds no capacity and
// allocates the array.
DsTable g_DsMapTable;
DsTable g_DsListTable;
DsTable g_DsStackTable;
DsTable g_DsQueueTable;
DsTable g_DsGridTable;
DsTable g_DsPriorityTable;

int32_t DsTableNewIndex(DsTable* t) {
  // Whether a slot is reused or appended, firstFree ends on the returned index, which is still
  // null until the caller fills it.
  for (int32_t i = t->firstFree < t->count ? t->firstFree : t->count; i < t->count; ++i)
    if (!t->items[i]) return t->firstFree = i;
  t->firstFree = t->count;
  if (t->count >= t->capacity) {
    // The steps run from 0 to 16, 32, 48 and then 72 slots, as half the count exceeds 16 only from
    // 34 on.
    int32_t newCapacity = t->count + (t->count / 2 > 16 ? t->count / 2 : 16);
    void** grown =
        static_cast<void**>(KQ_REALLOC(t->items, sizeof(void*) * static_cast<size_t>(newCapacity)));
    for (int32_t i = t->capacity; i < newCapacity; ++i) grown[i] = nullptr;
    t->items = grown;
    t->capacity = newCapacity;
  }
  return t->count++;
}

void DsTableFree(DsTable* t, int32_t index) {
  t->items[index] = nullptr;
  // The mark only moves down: with firstFree at 5, freeing 2 sets it to 2, and freeing 7 after
  // that leaves it there. The index must be in range, as nothing checks it here.
  if (index < t->firstFree) t->firstFree = index;
}

DsTable* DsTableOfKind(int32_t kind) {
  switch (kind) {
    case DS_TYPE_MAP: return &g_DsMapTable;
    case DS_TYPE_LIST: return &g_DsListTable;
    case DS_TYPE_STACK: return &g_DsStackTable;
    case DS_TYPE_QUEUE: return &g_DsQueueTable;
    case DS_TYPE_GRID: return &g_DsGridTable;
    case DS_TYPE_PRIORITY: return &g_DsPriorityTable;
    default: return nullptr;
  }
}

void DsMarkValues(void (*mark)(const RValue* value)) {
  // The lock is held for the whole walk, so mark runs under it.
  DsMutexHold hold;
  for (int32_t i = 0; i < g_DsMapTable.count; i++)
    if (auto* m = static_cast<CDS_Map*>(g_DsMapTable.items[i]))
      for (DsMapNode* n = m->FirstNode(); n; n = m->NextNode(n)) {
        mark(&n->data->key);
        mark(&n->data->value);
      }
  for (int32_t i = 0; i < g_DsListTable.count; i++)
    if (auto* l = static_cast<CDS_List*>(g_DsListTable.items[i]))
      for (int32_t k = 0; l->m_items && k < l->m_count; k++) mark(&l->m_items[k]);
  // Popped stack and dequeued queue slots keep their values until overwritten (the pop's result
  // points there): every slot counts.
  for (int32_t i = 0; i < g_DsStackTable.count; i++)
    if (auto* s = static_cast<CDS_Stack*>(g_DsStackTable.items[i]))
      for (int32_t k = 0; s->m_items && k < s->m_capacity; k++) mark(&s->m_items[k]);
  // The bound is m_allocated because a clear sets the capacity to 0 while the array stays.
  for (int32_t i = 0; i < g_DsQueueTable.count; i++)
    if (auto* q = static_cast<CDS_Queue*>(g_DsQueueTable.items[i]))
      for (int32_t k = 0; q->m_items && k < q->m_allocated; k++) mark(&q->m_items[k]);
  // The cell count is multiplied in 64 bits, so a large grid cannot overflow it.
  for (int32_t i = 0; i < g_DsGridTable.count; i++)
    if (auto* g = static_cast<CDS_Grid*>(g_DsGridTable.items[i]))
      for (int64_t k = 0; g->m_cells && k < int64_t(g->Width()) * g->Height(); k++) mark(&g->m_cells[k]);
  for (int32_t i = 0; i < g_DsPriorityTable.count; i++)
    if (auto* p = static_cast<CDS_Priority*>(g_DsPriorityTable.items[i])) {
      // Values and priorities have separate arrays and capacities, so each gets its own loop.
      for (int32_t k = 0; p->m_values && k < p->m_valueCapacity; k++) mark(&p->m_values[k]);
      for (int32_t k = 0; p->m_priorities && k < p->m_priorityCapacity; k++) mark(&p->m_priorities[k]);
    }
}
