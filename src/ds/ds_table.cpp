#include "ds/ds_table.h"

#include "core/memory_manager.h"

DsTable g_DsMapTable;
DsTable g_DsListTable;
DsTable g_DsStackTable;
DsTable g_DsQueueTable;
DsTable g_DsGridTable;
DsTable g_DsPriorityTable;

int32_t DsTableNewIndex(DsTable* t) {
  for (int32_t i = t->firstFree < t->count ? t->firstFree : t->count; i < t->count; ++i)
    if (!t->items[i]) return t->firstFree = i;
  t->firstFree = t->count;
  if (t->count >= t->capacity) {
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
