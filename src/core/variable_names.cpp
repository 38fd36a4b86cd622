#include "core/variable_names.h"

#include <cstdint>
#include <cstring>

#include "core/memory_manager.h"
#include "core/ref_string.h"

static const char kUnknownVariable[] = "<unknown variable>";

// A growable list of tracked name copies whose positions are slots. A new name goes into the first
// empty slot below the count, or is appended. No slot is ever emptied again, so every slot below
// `filled` is known to hold a name and the search for an empty one starts there (adding n names costs
// n steps, not n^2 / 2).
struct NameList {
  int32_t capacity;
  int32_t count;
  char** items;
  int32_t filled;
};

static void NameListFree(NameList* list) {
  for (int32_t i = 0; i < list->capacity; ++i) KQ_FREE(list->items[i]);
  KQ_FREE(list->items);
  *list = NameList{};
}

static void NameListInit(NameList* list, int32_t capacity) {
  NameListFree(list);
  if (capacity < 0) capacity = 0;
  list->capacity = capacity;
  list->items = capacity ? static_cast<char**>(KQ_ALLOC_CLEAR(sizeof(char*) * capacity)) : nullptr;
}

static void NameListReserve(NameList* list, int32_t needed) {
  if (needed <= list->capacity) return;
  int32_t capacity = list->capacity ? list->capacity : 16;
  while (capacity < needed) capacity *= 2;
  list->items = static_cast<char**>(KQ_REALLOC(list->items, sizeof(char*) * capacity));
  memset(list->items + list->capacity, 0, sizeof(char*) * (capacity - list->capacity));
  list->capacity = capacity;
}

static void NameListSet(NameList* list, int32_t slot, const char* name) {
  NameListReserve(list, slot + 1);
  KQ_FREE(list->items[slot]);
  list->items[slot] = TrackedStrDup(name);
  if (list->count < slot + 1) list->count = slot + 1;
}

static int32_t NameListAdd(NameList* list, const char* name) {
  int32_t slot = list->filled;
  while (slot < list->count && list->items[slot]) slot++;
  NameListSet(list, slot, name);
  list->filled = slot + 1;
  return slot;
}

static int32_t NameListFind(const NameList* list, const char* name) {
  for (int32_t i = 0; i < list->count; ++i)
    if (list->items[i] && strcmp(list->items[i], name) == 0) return i;
  return -1;
}

// The instance-variable name map: open addressing with linear probing over a power-of-two table.
// Keys are compared as text, so names with equal hashes never alias.
struct NameMapEntry {
  char* key;  // null: empty
  uint32_t hash;
  int32_t value;
};
struct NameMap {
  int32_t capacity;
  int32_t count;
  NameMapEntry* entries;
};

static uint32_t NameHash(const char* s) {
  uint32_t h = 2166136261u;  // FNV-1a
  for (; *s; ++s) h = (h ^ static_cast<unsigned char>(*s)) * 16777619u;
  return h;
}

static void NameMapFree(NameMap* map) {
  for (int32_t i = 0; i < map->capacity; ++i) KQ_FREE(map->entries[i].key);
  KQ_FREE(map->entries);
  *map = NameMap{};
}

static void NameMapInit(NameMap* map, int32_t capacity) {
  NameMapFree(map);
  map->capacity = capacity;
  map->entries = static_cast<NameMapEntry*>(KQ_ALLOC_CLEAR(sizeof(NameMapEntry) * capacity));
}

static NameMapEntry* NameMapSlot(const NameMap* map, const char* key, uint32_t hash) {
  uint32_t mask = static_cast<uint32_t>(map->capacity) - 1;
  for (uint32_t i = hash & mask;; i = (i + 1) & mask) {
    NameMapEntry* e = &map->entries[i];
    if (!e->key || (e->hash == hash && strcmp(e->key, key) == 0)) return e;
  }
}

static void NameMapPut(NameMap* map, const char* key, int32_t value) {
  if (map->capacity == 0) NameMapInit(map, 128);
  if ((map->count + 1) * 10 > map->capacity * 7) {
    NameMap grown{};
    NameMapInit(&grown, map->capacity * 2);
    for (int32_t i = 0; i < map->capacity; ++i) {
      NameMapEntry* e = &map->entries[i];
      if (!e->key) continue;
      *NameMapSlot(&grown, e->key, e->hash) = *e;
      e->key = nullptr;
      ++grown.count;
    }
    NameMapFree(map);
    *map = grown;
  }
  uint32_t hash = NameHash(key);
  NameMapEntry* e = NameMapSlot(map, key, hash);
  if (!e->key) {
    e->key = TrackedStrDup(key);
    e->hash = hash;
    ++map->count;
  }
  e->value = value;
}

static const NameMapEntry* NameMapGet(const NameMap* map, const char* key) {
  if (map->capacity == 0) return nullptr;
  const NameMapEntry* e = NameMapSlot(map, key, NameHash(key));
  return e->key ? e : nullptr;
}

static NameList s_globalNames;
static NameList s_instanceNames;
static NameMap s_instanceMap;
static NameList s_codeNames;  // grows by one per name; its count is the number of code variables

static BuiltinVariableHooks s_builtins;
static const CInstanceBase* s_globalObject;
static bool s_objectRuntime;
static bool s_newCodeFormat = true;

void Variable_SetBuiltinHooks(const BuiltinVariableHooks* hooks) {
  s_builtins = hooks ? *hooks : BuiltinVariableHooks{};
}
const BuiltinVariableHooks& Variable_BuiltinHooks() { return s_builtins; }
void Variable_SetGlobalObject(const CInstanceBase* globalObject) { s_globalObject = globalObject; }
void Variable_SetObjectRuntime(bool on) { s_objectRuntime = on; }
void Variable_SetNewCodeFormat(bool newer) { s_newCodeFormat = newer; }

static int32_t BuiltinFind(const char* name) { return s_builtins.find ? s_builtins.find(name) : -1; }

void VariableTablesInit(int32_t globalCount, int32_t instanceCount, int32_t localCount) {
  NameListInit(&s_globalNames, globalCount);
  NameListInit(&s_instanceNames, instanceCount);
  NameMapInit(&s_instanceMap, 128);
}

void VariableTablesFree() {}

void VariableTablesReset() {
  NameListFree(&s_globalNames);
  NameListFree(&s_instanceNames);
  NameMapFree(&s_instanceMap);
  NameListFree(&s_codeNames);
}

int32_t VariableNameListFindOrAdd(const char* name) {
  if (!name) return -1;
  int32_t i = NameListFind(&s_codeNames, name);
  if (i < 0) {
    i = s_codeNames.count;
    NameListSet(&s_codeNames, i, name);
  }
  return VARIABLE_SLOT_BASE + i;
}

int32_t VariableIdFromName(const char* name) {
  if (!name) return -1;
  int32_t builtin = BuiltinFind(name);
  if (builtin >= 0) return builtin;
  return VariableNameListFindOrAdd(name);
}

int32_t GlobalVariableFind(const char* name) { return name ? NameListFind(&s_globalNames, name) : -1; }

int32_t GlobalVariableAdd(const char* name) { return name ? NameListAdd(&s_globalNames, name) : -1; }

int32_t InstanceVariableFind(const char* name) {
  if (!name) return -1;
  const NameMapEntry* e = NameMapGet(&s_instanceMap, name);
  return e ? e->value : -1;
}

static int32_t (*s_findLocal)(const char* name) = nullptr;

int32_t VariableFindByName(const char* name, int32_t scopeKind) {
  if (!name) return -1;
  int32_t builtin = BuiltinFind(name);
  if (builtin >= 0) return builtin;
  if (scopeKind == 1 || scopeKind == 3) {
    int32_t slot = InstanceVariableFind(name);
    if (slot >= 0) return VARIABLE_SLOT_BASE + slot;
  }
  if (scopeKind == 0 || scopeKind == 3) {
    int32_t slot = GlobalVariableFind(name);
    if (slot >= 0) return VARIABLE_SLOT_BASE + slot;
  }
  // Locals are named per byte-code function, which only the interpreter knows.
  if ((scopeKind == 2 || scopeKind == 3) && s_findLocal) {
    int32_t slot = s_findLocal(name);
    if (slot >= 0) return VARIABLE_SLOT_BASE + slot;
  }
  return builtin < 0 ? builtin : -1;
}

void VariableFindByName_SetLocalFinder(int32_t (*find)(const char* name)) { s_findLocal = find; }

int32_t VariableDefine(const char* name, int32_t scope, int32_t slot) {
  if (!name) return -1;
  // A slot whose id would pass the largest number names nothing (a damaged VARI record).
  if (slot > INT32_MAX - VARIABLE_SLOT_BASE) return -1;
  switch (scope) {
    case VARIABLE_SCOPE_LOOKUP: {
      int32_t found = GlobalVariableFind(name);
      if (found >= 0) return VARIABLE_SLOT_BASE + found;
      found = InstanceVariableFind(name);
      if (found >= 0) return VARIABLE_SLOT_BASE + found;
      return BuiltinFind(name);
    }
    case VARIABLE_SCOPE_GLOBAL:
      // A slot beyond the capacity grows the list rather than writing past it.
      if (slot < 0) return -1;
      NameListSet(&s_globalNames, slot, name);
      // Under the object runtime the global object's properties are named through the instance
      // names, and global k is its slot k: the global's name names that slot there too, so that a
      // property added later never takes it and the property of that name is the global.
      if (s_objectRuntime) {
        if (slot >= s_instanceNames.capacity || !s_instanceNames.items[slot])
          NameListSet(&s_instanceNames, slot, name);
        if (!NameMapGet(&s_instanceMap, name)) NameMapPut(&s_instanceMap, name, slot);
      }
      return VARIABLE_SLOT_BASE + slot;
    case VARIABLE_SCOPE_SELF:
      if (slot < 0) return -1;
      // The count follows the defined slots, so that a later dynamic name takes a free slot instead of
      // one that compiled code already uses.
      if (slot < s_instanceNames.capacity) NameListSet(&s_instanceNames, slot, name);
      NameMapPut(&s_instanceMap, name, slot);
      return VARIABLE_SLOT_BASE + slot;
    default: return VARIABLE_SLOT_BASE + slot;
  }
}

static bool IsGlobalNaming(const CInstanceBase* object) {
  return object && object == s_globalObject && !s_objectRuntime;
}

int32_t VariableSlotFind(const CInstanceBase* object, const char* name) {
  if (!name) return -1;
  return IsGlobalNaming(object) ? GlobalVariableFind(name) : InstanceVariableFind(name);
}

int32_t VariableSlotFindOrAdd(const CInstanceBase* object, const char* name) {
  int32_t slot = VariableSlotFind(object, name);
  if (slot >= 0 || !name) return slot;
  if (IsGlobalNaming(object)) return NameListAdd(&s_globalNames, name);
  slot = NameListAdd(&s_instanceNames, name);
  NameMapPut(&s_instanceMap, name, slot);
  return slot;
}

static bool IsInstanceScope(int32_t scope) {
  return scope == VARIABLE_SCOPE_SELF || scope == VARIABLE_SCOPE_SELF_ALT1 ||
         scope == VARIABLE_SCOPE_SELF_ALT2 || scope > VARIABLE_SLOT_BASE;
}

const char* VariableNameFromSlot(const char* codeName, int32_t scope, int32_t id) {
  int32_t s = id - VARIABLE_SLOT_BASE;
  if (!s_newCodeFormat) {
    if (s >= 0 && s < s_codeNames.count) return s_codeNames.items[s];
    return kUnknownVariable;
  }
  if (s < 0) return kUnknownVariable;
  if (scope == VARIABLE_SCOPE_GLOBAL) {
    if (s >= s_globalNames.count) return kUnknownVariable;
    return s_globalNames.items[s];  // null for an empty slot
  }
  if (IsInstanceScope(scope)) {
    if (s < s_instanceNames.count && s_instanceNames.items[s]) return s_instanceNames.items[s];
    for (int32_t i = s_instanceMap.capacity - 1; i >= 0; --i) {
      const NameMapEntry* e = &s_instanceMap.entries[i];
      if (e->key && e->value == s) return e->key;
    }
    return kUnknownVariable;
  }
  return kUnknownVariable;
}

const char* VariableName(const char* codeName, int32_t scope, int32_t id) {
  if (id >= 0 && id < VARIABLE_SLOT_BASE) {
    const char* name = s_builtins.name ? s_builtins.name(id) : nullptr;
    return name ? name : kUnknownVariable;
  }
  return VariableNameFromSlot(codeName, scope, id);
}

int32_t GlobalVariableCount() { return s_globalNames.count; }
int32_t InstanceVariableCount() { return s_instanceNames.count; }
