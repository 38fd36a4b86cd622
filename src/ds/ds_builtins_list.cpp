// The ds_list built-ins.
#include "ds/ds_builtin_util.h"
#include "ds/ds_builtins.h"
#include "ds/ds_compare.h"
#include "ds/ds_list.h"
#include "ds/ds_nested.h"

// Turns script calls on lists into calls on CDS_List, with argument 0 resolved through the list
// table and a failed lookup reported before the built-in returns. Items may carry a mark in their
// kind that makes them nested lists or maps. The mark stays on the stored item, and the values
// read back from the list are copied without it, so scripts see a plain number.
static CDS_List* ListArg(RValue* args) { return DsArgStructure<CDS_List>(&g_DsListTable, args, 0); }

DS_BUILTIN_DEF(ds_list_create) { DsResultReal(result, DsListCreate()); }

DS_BUILTIN_DEF(ds_list_destroy) {
  int32_t index = ArgInt32(args, 0);
  // Only the range is tested, since ListArg would also report a slot that is in range but already
  // empty.
  if (!DsTableInRange(&g_DsListTable, index)) {
    DsBadIndex();
    return;
  }
  DsListDestroyIndex(index);  // an index already destroyed passes silently
}

DS_BUILTIN_DEF(ds_list_clear) {
  if (CDS_List* l = ListArg(args)) l->Clear();
}

DS_BUILTIN_DEF(ds_list_copy) {
  CDS_List* dest = ListArg(args);
  if (!dest) return;
  CDS_List* source = DsArgStructure<CDS_List>(&g_DsListTable, args, 1);
  if (source) dest->Copy(source);
}

DS_BUILTIN_DEF(ds_list_size) {
  if (CDS_List* l = ListArg(args)) DsResultReal(result, l->Size());
}

DS_BUILTIN_DEF(ds_list_empty) {
  if (CDS_List* l = ListArg(args)) DsResultReal(result, l->Empty() ? 1 : 0);
}

DS_BUILTIN_DEF(ds_list_add) {
  CDS_List* l = argc >= 2 ? ListArg(args) : nullptr;
  if (!l) {
    // Reports only the call with too few arguments. With two or more, ListArg has already reported
    // the bad index, and a second report would double it.
    if (argc < 2) DsBadIndex();
    return;
  }
  // Appends in argument order: with argc 4, arguments 1, 2 and 3 are added one after another.
  for (int32_t i = 1; i < argc; ++i) l->Add(&args[i]);
}

DS_BUILTIN_DEF(ds_list_insert) {
  if (CDS_List* l = ListArg(args)) l->Insert(ArgInt32(args, 1), &args[2]);
}

DS_BUILTIN_DEF(ds_list_replace) {
  if (CDS_List* l = ListArg(args)) l->Replace(ArgInt32(args, 1), &args[2]);
}

DS_BUILTIN_DEF(ds_list_delete) {
  if (CDS_List* l = ListArg(args)) l->Delete(ArgInt32(args, 1));
}

DS_BUILTIN_DEF(ds_list_find_index) {
  if (CDS_List* l = ListArg(args)) DsResultReal(result, l->FindIndex(&args[1]));
}

DS_BUILTIN_DEF(ds_list_find_value) {
  CDS_List* l = ListArg(args);
  if (!l) return;
  RValue* item = l->GetItem(ArgInt32(args, 1));
  if (item)
    DsResultCopyUnmarked(result, item);
  else
    ValueRelease(result);  // undefined, said outright: the interpreter starts a result at 0
}

static void MarkItem(RValue* result, RValue* args, uint32_t mark) {
  CDS_List* l = ListArg(args);
  if (!l) return;
  RValue* item = l->GetItem(ArgInt32(args, 1));
  if (!item) return;
  // Marks the item inside the list, adding to its kind and leaving its value alone. A missing item
  // returns earlier, with the result untouched.
  item->kind |= mark;
  DsResultCopyUnmarked(result, item);
}

DS_BUILTIN_DEF(ds_list_mark_as_list) { MarkItem(result, args, VALUE_MARK_LIST); }
DS_BUILTIN_DEF(ds_list_mark_as_map) { MarkItem(result, args, VALUE_MARK_MAP); }

DS_BUILTIN_DEF(ds_list_sort) {
  if (CDS_List* l = ListArg(args)) l->Sort(ArgBool(args, 1));
}

DS_BUILTIN_DEF(ds_list_shuffle) {
  if (CDS_List* l = ListArg(args)) l->Shuffle();
}

DS_BUILTIN_DEF(ds_list_write) {
  if (CDS_List* l = ListArg(args)) DsResultString(result, l->Write());
}

DS_BUILTIN_DEF(ds_list_read) {
  CDS_List* l = ListArg(args);
  if (!l) return;
  CArgString text = ArgString(args, 1);
  // Returning here keeps the list's items when there is no text, whereas ds_map_read goes on and
  // empties its map.
  if (text.IsNull()) return;
  l->Read(text.c_str(), DsLegacyArg(argc, args));
}

static void SetItem(RValue* result, RValue* args, bool post, bool pre) {
  CDS_List* l = ListArg(args);
  if (!l) return;
  int32_t position = ArgInt32(args, 1);
  RValue old;
  // Starts as undefined so that the release at the end is valid even when Set stores nothing into
  // it.
  ValueSetUndefined(&old);
  bool stored = l->Set(position, &args[2], post ? &old : nullptr);
  // A negative position gets no report here: -1 passes quietly, while a refused position of 0 or
  // more is reported.
  if (!stored && position >= 0) DsReportError("ds_list_set: position is beyond the largest list", false);
  if (stored && post) {
    // The old value goes to the script without its mark, so it cannot become a second owner.
    DsResultCopyUnmarked(result, &old);
  }
  // Answers the argument itself, not the stored item, and does so even if the store was refused.
  if (pre) DsResultCopy(result, &args[2]);
  ValueRelease(&old);
}

DS_BUILTIN_DEF(ds_list_set) { SetItem(result, args, false, false); }
DS_BUILTIN_DEF(ds_list_set_post) { SetItem(result, args, true, false); }
DS_BUILTIN_DEF(ds_list_set_pre) { SetItem(result, args, false, true); }
