// The built-ins shared by every kind, and the shut-down release of all structures.
#include "ds/ds_builtin_util.h"
#include "ds/ds_builtins.h"
#include "ds/ds_compare.h"
#include "ds/ds_grid.h"
#include "ds/ds_list.h"
#include "ds/ds_map.h"
#include "ds/ds_mutex.h"
#include "ds/ds_nested.h"
#include "ds/ds_priority.h"
#include "ds/ds_stack.h"

DS_BUILTIN_DEF(ds_set_precision) { DsSetPrecision(ArgReal(args, 0)); }

DS_BUILTIN_DEF(ds_exists) {
  DsMutexHold hold;
  // The index is read before the kind, as the arguments stand.
  const int32_t index = ArgInt32(args, 0);
  DsTable* t = DsTableOfKind(ArgInt32(args, 1));
  DsResultReal(result, t && DsTableGet(t, index) ? 1 : 0);
}

void DsFreeAll() {
  DsMutexHold hold;
  // Maps and lists first, through their destroy, so nested structures go with them.
  for (int32_t i = 0; i < g_DsMapTable.count; ++i) DsMapDestroyIndex(i);
  for (int32_t i = 0; i < g_DsListTable.count; ++i) DsListDestroyIndex(i);
  for (int32_t i = 0; i < g_DsStackTable.count; ++i) {
    delete static_cast<CDS_Stack*>(g_DsStackTable.items[i]);
    DsTableFree(&g_DsStackTable, i);
  }
  for (int32_t i = 0; i < g_DsQueueTable.count; ++i) {
    delete static_cast<CDS_Queue*>(g_DsQueueTable.items[i]);
    DsTableFree(&g_DsQueueTable, i);
  }
  for (int32_t i = 0; i < g_DsPriorityTable.count; ++i) {
    delete static_cast<CDS_Priority*>(g_DsPriorityTable.items[i]);
    DsTableFree(&g_DsPriorityTable, i);
  }
  for (int32_t i = 0; i < g_DsGridTable.count; ++i) {
    delete static_cast<CDS_Grid*>(g_DsGridTable.items[i]);
    DsTableFree(&g_DsGridTable, i);
  }
}
