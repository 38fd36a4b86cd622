// The ds_map built-ins. Every one but the secure save and load built-ins holds DsMutex for its
// whole body.
#include "ds/ds_builtin_util.h"
#include "ds/ds_builtins.h"
#include "ds/ds_limits.h"
#include "ds/ds_list.h"
#include "ds/ds_map.h"
#include "ds/ds_mutex.h"
#include "ds/ds_nested.h"

static CDS_Map* MapArg(RValue* args) { return DsArgStructure<CDS_Map>(&g_DsMapTable, args, 0); }

DS_BUILTIN_DEF(ds_map_create) {
  DsMutexHold hold;
  int32_t buckets = 256;
  if (argc == 1) {
    int32_t n = ArgInt32(args, 0);
    if (n >= 1 && n <= DS_MAX_MAP_BUCKETS)
      buckets = n;
    else
      DsReportError("ds_map_create: bucket count out of range, 256 used", false);
  }
  int32_t index = DsTableNewIndex(&g_DsMapTable);
  g_DsMapTable.items[index] = new CDS_Map(buckets);
  DsResultReal(result, index);
}

DS_BUILTIN_DEF(ds_map_destroy) {
  DsMutexHold hold;
  int32_t index = ArgInt32(args, 0);
  if (!DsTableInRange(&g_DsMapTable, index)) {
    DsBadIndex();
    return;
  }
  DsMapDestroyIndex(index);  // an index already destroyed passes silently
}

DS_BUILTIN_DEF(ds_map_clear) {
  DsMutexHold hold;
  if (CDS_Map* m = MapArg(args)) m->Clear();
}

DS_BUILTIN_DEF(ds_map_copy) {
  DsMutexHold hold;
  CDS_Map* dest = MapArg(args);
  if (!dest) return;
  if (CDS_Map* source = DsArgStructure<CDS_Map>(&g_DsMapTable, args, 1)) dest->Copy(source);
}

DS_BUILTIN_DEF(ds_map_size) {
  DsMutexHold hold;
  if (CDS_Map* m = MapArg(args)) DsResultReal(result, m->Size());
}

DS_BUILTIN_DEF(ds_map_empty) {
  DsMutexHold hold;
  if (CDS_Map* m = MapArg(args)) DsResultReal(result, m->Empty() ? 1 : 0);
}

DS_BUILTIN_DEF(ds_map_add) {
  DsMutexHold hold;
  CDS_Map* m = MapArg(args);
  DsResultReal(result, m && m->Add(&args[1], &args[2]) ? 1 : 0);
}

DS_BUILTIN_DEF(ds_map_set) {
  DsMutexHold hold;
  if (CDS_Map* m = MapArg(args)) m->Set(&args[1], &args[2], nullptr);
}

DS_BUILTIN_DEF(ds_map_set_pre) {
  DsMutexHold hold;
  DsResultCopy(result, &args[2]);
  if (CDS_Map* m = MapArg(args)) m->Set(&args[1], &args[2], nullptr);
}

DS_BUILTIN_DEF(ds_map_set_post) {
  DsMutexHold hold;
  CDS_Map* m = MapArg(args);
  if (!m) return;
  m->Set(&args[1], &args[2], result);
  result->kind &= VALUE_KIND_MASK;  // an old nested index comes back as a plain number
}

// The value of ds_map_add_list / ds_map_add_map: a plain number naming a live list or map.
static bool NestedValue(RValue* arg, bool map, RValue* out) {
  bool live = false;
  if (arg->kind == VALUE_REAL) {
    int32_t index = ArgInt32(arg, 0);
    live = map ? DsMapGet(index) != nullptr : DsListGet(index) != nullptr;
  }
  if (!live) {
    DsReportError(map ? "Invalid map index for value" : "Invalid list index for value", false);
    return false;
  }
  *out = *arg;
  out->kind = map ? VALUE_MARK_MAP : VALUE_MARK_LIST;
  return true;
}

DS_BUILTIN_DEF(ds_map_add_list) {
  DsMutexHold hold;
  CDS_Map* m = MapArg(args);
  if (!m) return;
  RValue v;
  DsResultReal(result, NestedValue(&args[2], false, &v) && m->Add(&args[1], &v) ? 1 : 0);
}

DS_BUILTIN_DEF(ds_map_add_map) {
  DsMutexHold hold;
  CDS_Map* m = MapArg(args);
  if (!m) return;
  // A map may be nested into itself: its clearing never destroys the map being cleared.
  RValue v;
  DsResultReal(result, NestedValue(&args[2], true, &v) && m->Add(&args[1], &v) ? 1 : 0);
}

DS_BUILTIN_DEF(ds_map_replace) {
  DsMutexHold hold;
  CDS_Map* m = MapArg(args);
  DsResultReal(result, m && m->Replace(&args[1], &args[2]) ? 1 : 0);
}

DS_BUILTIN_DEF(ds_map_replace_list) {
  DsMutexHold hold;
  CDS_Map* m = MapArg(args);
  if (!m) return;
  if (!DsListGet(ArgInt32(args, 2))) {
    DsReportError("Invalid list index for value", false);
    DsResultReal(result, 0);
    return;
  }
  RValue v = args[2];
  v.kind = (v.kind & 0x0FFFFFFF) | VALUE_MARK_LIST;
  DsResultReal(result, m->Replace(&args[1], &v) ? 1 : 0);
}

DS_BUILTIN_DEF(ds_map_replace_map) {
  DsMutexHold hold;
  // Each index read once, so a refused one is reported once.
  int32_t map = ArgInt32(args, 0);
  CDS_Map* m = static_cast<CDS_Map*>(DsTableGet(&g_DsMapTable, map));
  if (!m) return DsBadIndex();
  int32_t map2 = ArgInt32(args, 2);
  if (map2 == map) {
    DsReportError("Unable to use same map for replace", false);
    DsResultReal(result, 0);
    return;
  }
  if (!DsMapGet(map2)) {
    DsReportError("Invalid map index for value", false);
    DsResultReal(result, 0);
    return;
  }
  RValue v = args[2];
  v.kind = (v.kind & 0x0FFFFFFF) | VALUE_MARK_MAP;
  DsResultReal(result, m->Replace(&args[1], &v) ? 1 : 0);
}

DS_BUILTIN_DEF(ds_map_delete) {
  DsMutexHold hold;
  if (CDS_Map* m = MapArg(args)) m->Delete(&args[1]);
}

DS_BUILTIN_DEF(ds_map_exists) {
  DsMutexHold hold;
  if (CDS_Map* m = MapArg(args)) DsResultReal(result, m->Exists(&args[1]) ? 1 : 0);
}

// A pair's key or value as the result, or undefined when there is none: said outright, since the
// interpreter's call starts a built-in's result at the number 0, not at undefined.
static void ResultOrUndefined(RValue* result, const RValue* v) {
  if (v)
    DsResultCopyUnmarked(result, v);
  else
    ValueRelease(result);
}

DS_BUILTIN_DEF(ds_map_find_value) {
  DsMutexHold hold;
  CDS_Map* m = MapArg(args);
  if (!m) return;
  DsMapPair* p = m->Find(&args[1]);
  ResultOrUndefined(result, p ? &p->value : nullptr);
}

DS_BUILTIN_DEF(ds_map_find_previous) {
  DsMutexHold hold;
  CDS_Map* m = MapArg(args);
  if (!m) return;
  DsMapPair* p = m->FindPrevious(&args[1]);
  ResultOrUndefined(result, p ? &p->key : nullptr);
}

DS_BUILTIN_DEF(ds_map_find_next) {
  DsMutexHold hold;
  CDS_Map* m = MapArg(args);
  if (!m) return;
  DsMapPair* p = m->FindNext(&args[1]);
  ResultOrUndefined(result, p ? &p->key : nullptr);
}

DS_BUILTIN_DEF(ds_map_find_first) {
  DsMutexHold hold;
  CDS_Map* m = MapArg(args);
  if (!m) return;
  DsMapPair* p = m->FindFirst();
  ResultOrUndefined(result, p ? &p->key : nullptr);
}

DS_BUILTIN_DEF(ds_map_find_last) {
  DsMutexHold hold;
  CDS_Map* m = MapArg(args);
  if (!m) return;
  DsMapPair* p = m->FindLast();
  ResultOrUndefined(result, p ? &p->key : nullptr);
}

DS_BUILTIN_DEF(ds_map_write) {
  DsMutexHold hold;
  if (CDS_Map* m = MapArg(args)) DsResultString(result, m->Write());
}

DS_BUILTIN_DEF(ds_map_read) {
  DsMutexHold hold;
  CDS_Map* m = MapArg(args);
  if (!m) return;
  CArgString text = ArgString(args, 1);
  if (argc == 3) ArgInt32(args, 2);  // read, and of no effect
  // Unlike the other kinds, a map is emptied by a read that gives it nothing, a string without text
  // included.
  m->Read(text.c_str(), false);
}
