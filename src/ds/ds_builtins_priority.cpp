// The ds_priority built-ins.
#include "ds/ds_builtin_util.h"
#include "ds/ds_builtins.h"
#include "ds/ds_priority.h"

// Looks up the structure named by argument 0. The built-ins that call it stop on null without
// writing the result, so a bad index reads back as the starting 0.
static CDS_Priority* PriorityArg(RValue* args) {
  return DsArgStructure<CDS_Priority>(&g_DsPriorityTable, args, 0);
}

DS_BUILTIN_DEF(ds_priority_create) {
  int32_t index = DsTableNewIndex(&g_DsPriorityTable);
  g_DsPriorityTable.items[index] = new CDS_Priority();
  DsResultReal(result, index);
}

DS_BUILTIN_DEF(ds_priority_destroy) {
  int32_t index;
  CDS_Priority* p = DsArgStructure<CDS_Priority>(&g_DsPriorityTable, args, 0, &index);
  if (!p) return;
  // DsTableFree gives up only the slot, so the object is deleted separately. The index is the one
  // DsArgStructure filled in along with the pointer.
  DsTableFree(&g_DsPriorityTable, index);
  delete p;
}

DS_BUILTIN_DEF(ds_priority_clear) {
  if (CDS_Priority* p = PriorityArg(args)) p->Clear();
}

DS_BUILTIN_DEF(ds_priority_copy) {
  // The destination is resolved first; when it is missing, argument 1 is not looked up.
  CDS_Priority* dest = PriorityArg(args);
  if (!dest) return;
  if (CDS_Priority* source = DsArgStructure<CDS_Priority>(&g_DsPriorityTable, args, 1)) dest->Copy(source);
}

DS_BUILTIN_DEF(ds_priority_size) {
  if (CDS_Priority* p = PriorityArg(args)) DsResultReal(result, p->Size());
}

DS_BUILTIN_DEF(ds_priority_empty) {
  if (CDS_Priority* p = PriorityArg(args)) DsResultReal(result, p->Empty() ? 1 : 0);
}

DS_BUILTIN_DEF(ds_priority_add) {
  CDS_Priority* p = PriorityArg(args);
  // A null p short-circuits the test, so the size message appears only when Add itself refused the
  // entry.
  if (p && !p->Add(&args[1], &args[2])) DsReportError("ds_priority_add: priority queue is too large", false);
}

DS_BUILTIN_DEF(ds_priority_change_priority) {
  if (CDS_Priority* p = PriorityArg(args)) p->ChangePriority(&args[1], &args[2]);
}

DS_BUILTIN_DEF(ds_priority_find_priority) {
  CDS_Priority* p = PriorityArg(args);
  if (!p) return;
  // Null here means no priority was found and becomes undefined, which a script can tell from the
  // 0 left by a bad index.
  RValue* v = p->FindPriority(&args[1]);
  if (v)
    DsResultCopy(result, v);
  else
    ValueRelease(result);  // undefined, said outright: the interpreter starts a result at 0
}

DS_BUILTIN_DEF(ds_priority_delete_value) {
  if (CDS_Priority* p = PriorityArg(args)) p->DeleteValue(&args[1]);
}

DS_BUILTIN_DEF(ds_priority_delete_min) {
  // DeleteMin fills the result itself, unlike FindMin below, whose returned pointer has to be
  // copied here.
  if (CDS_Priority* p = PriorityArg(args)) p->DeleteMin(result);
}

DS_BUILTIN_DEF(ds_priority_find_min) {
  CDS_Priority* p = PriorityArg(args);
  if (!p) return;
  RValue* v = p->FindMin();
  if (v)
    DsResultCopy(result, v);
  else
    ValueRelease(result);  // undefined, said outright: the interpreter starts a result at 0
}

DS_BUILTIN_DEF(ds_priority_delete_max) {
  if (CDS_Priority* p = PriorityArg(args)) p->DeleteMax(result);
}

DS_BUILTIN_DEF(ds_priority_find_max) {
  CDS_Priority* p = PriorityArg(args);
  if (!p) return;
  RValue* v = p->FindMax();
  if (v)
    DsResultCopy(result, v);
  else
    ValueRelease(result);  // undefined, said outright: the interpreter starts a result at 0
}

DS_BUILTIN_DEF(ds_priority_write) {
  if (CDS_Priority* p = PriorityArg(args)) DsResultString(result, p->Write());
}

DS_BUILTIN_DEF(ds_priority_read) {
  CDS_Priority* p = PriorityArg(args);
  if (!p) return;
  CArgString text = ArgString(args, 1);
  // The third argument is read only when exactly three were passed; with two, the && stops before
  // ArgBool and the flag is false. A null text leaves the queue as it was.
  if (!text.IsNull()) p->Read(text.c_str(), argc == 3 && ArgBool(args, 2));
}
