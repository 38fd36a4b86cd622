// The table of live structures of one kind: a script's index is a slot position, a null slot is a
// destroyed structure. Slots are never removed (count never shrinks), and a new structure takes the
// lowest null slot, so indices stay small and are reused.
#pragma once
#include <cstdint>

struct DsTable {
  int32_t capacity;   // slots allocated
  void** items;       // capacity slots (tracked allocator); slots beyond count are null
  int32_t count;      // highest index ever handed out + 1
  int32_t firstFree;  // no slot below it is null (slots are emptied with DsTableFree, which keeps this)
};

// The lowest null slot below count, else count (the array growing by half, at least 16 slots,
// when full). The caller stores the new object in the returned slot. The search starts at
// firstFree, so making many structures costs no walk over the live ones.
int32_t DsTableNewIndex(DsTable* t);
// Empties a slot (the structure is destroyed by the caller).
void DsTableFree(DsTable* t, int32_t index);

// The object of a live slot, null for any index outside 0 .. count - 1 or a null slot.
inline void* DsTableGet(const DsTable* t, int32_t index) {
  return (index >= 0 && index < t->count) ? t->items[index] : nullptr;
}
inline bool DsTableInRange(const DsTable* t, int32_t index) { return index >= 0 && index < t->count; }

// The six tables, one per kind.
extern DsTable g_DsMapTable;
extern DsTable g_DsListTable;
extern DsTable g_DsStackTable;
extern DsTable g_DsQueueTable;
extern DsTable g_DsGridTable;
extern DsTable g_DsPriorityTable;

// Kind numbers of ds_exists (the ds_type_* constants).
enum : int32_t {
  DS_TYPE_MAP = 1,
  DS_TYPE_LIST = 2,
  DS_TYPE_STACK = 3,
  DS_TYPE_QUEUE = 4,
  DS_TYPE_GRID = 5,
  DS_TYPE_PRIORITY = 6
};

// The table of a kind number, null for any other number.
DsTable* DsTableOfKind(int32_t kind);

// For the collector: every value every structure holds (map keys and values, list items, every slot
// of stacks, queues and priority queues, grid cells), under DsMutex; the values of the maps pending
// asynchronous events will hand over are among them.
struct RValue;
void DsMarkValues(void (*mark)(const RValue* value));

// Frees every structure of every kind (shut-down). Afterwards every slot is null; counts stay.
void DsFreeAll();
