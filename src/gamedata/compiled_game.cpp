#include "gamedata/compiled_game.h"

#include <cstring>
#include <set>
#include <string_view>
#include <vector>

static constexpr int32_t kScopeInstance = -1;
// Slot 3 becomes id 100003, well clear of the ids below kBuiltinLimit, so the id alone tells a
// slot from a built-in.
static constexpr int32_t kFirstSlotId = 100000;
static constexpr int32_t kBuiltinLimit = 10000;

// ---- stand-ins until the variable and function tables are linked ------------------------------

static std::vector<std::string> g_CodeVariables;

static void StandInTablesInit(int32_t, int32_t, int32_t) { g_CodeVariables.clear(); }
static int32_t StandInDefine(const char*, int32_t, int32_t slot) { return kFirstSlotId + slot; }
static void StandInGlobalAdd(const char*) {}
static int32_t StandInBuiltinFind(const char*) { return -1; }
// Numbers names in the order they are first asked for; an unknown name is added rather than
// refused. Built-in names take a place too: a game variable, a built-in and another game variable
// get 100000, 100001 and 100002, and CompiledGame_BindReferences then refuses the middle one.
static int32_t StandInIdFromName(const char* name) {
  for (size_t i = 0; i < g_CodeVariables.size(); i++)
    if (g_CodeVariables[i] == name) return kFirstSlotId + int32_t(i);
  g_CodeVariables.push_back(name);
  return kFirstSlotId + int32_t(g_CodeVariables.size() - 1);
}
static bool StandInFunctionFind(const char*, int32_t* index) {
  *index = -1;
  return false;
}

static BindingServices g_Services;

// Each member falls back on its own, so none is null afterwards and callers need not test them.
void CompiledGame_SetServices(const BindingServices* s) {
  BindingServices given = s ? *s : BindingServices{};
  g_Services.variableTablesInit = given.variableTablesInit ? given.variableTablesInit : StandInTablesInit;
  g_Services.variableDefine = given.variableDefine ? given.variableDefine : StandInDefine;
  g_Services.globalNameAdd = given.globalNameAdd ? given.globalNameAdd : StandInGlobalAdd;
  g_Services.builtinVariableFind = given.builtinVariableFind ? given.builtinVariableFind : StandInBuiltinFind;
  g_Services.variableIdFromName = given.variableIdFromName ? given.variableIdFromName : StandInIdFromName;
  g_Services.functionFind = given.functionFind ? given.functionFind : StandInFunctionFind;
}

static const BindingServices& Services() {
  // Static storage starts out null and CompiledGame_SetServices leaves no member null, so a null
  // here means that nothing has been installed yet.
  if (!g_Services.variableIdFromName) CompiledGame_SetServices(nullptr);
  return g_Services;
}

// ---- descriptor -------------------------------------------------------------------------------

template <typename Ref>
static int32_t CountRefs(Ref** list) {
  int32_t n = 0;
  if (list)
    while (list[n]) n++;
  return n;
}

template <typename Ref>
static void FindRepeats(Ref** list, const char* kind, std::string* error) {
  // The second set keeps a name listed three times from being reported twice. The views point at
  // the descriptor's own strings, so nothing is copied.
  std::set<std::string_view> seen, reported;
  for (int32_t i = 0; list && list[i]; i++) {
    const char* name = list[i]->name ? list[i]->name : "";
    if (!seen.insert(name).second && reported.insert(name).second)
      *error += std::string(error->empty() ? "" : ", ") + kind + " " + name + " is listed twice";
  }
}

bool CompiledGame_CheckDescriptor(const CompiledGameDescriptor* d, std::string* error) {
  error->clear();
  // A game without scripts may leave the table null; a count above zero may not.
  if (d->functionCount < 0 || (d->functionCount > 0 && !d->scripts)) {
    *error = "the compiled-script table is missing";
    return false;
  }
  // CompiledGame_FindFunction compares these names without a null test and relies on this loop.
  for (int32_t i = 0; i < d->functionCount; i++)
    if (!d->scripts[i].name || !d->scripts[i].function) {
      *error = "compiled-script table entry " + std::to_string(i) + " has no name or no function";
      return false;
    }
  for (int32_t i = 0; i < CountRefs(d->variableRefs); i++)
    if (!d->variableRefs[i]->name) *error = "a variable reference has no name";
  for (int32_t i = 0; i < CountRefs(d->functionRefs); i++)
    if (!d->functionRefs[i]->name) *error = "a function reference has no name";
  // Missing names end the check here, since FindRepeats would take them for empty names and report
  // two of them as a repeat.
  if (!error->empty()) return false;
  // One name, one slot: with a repeated name the slot numbering and the name lists would part.
  FindRepeats(d->variableRefs, "variable", error);
  FindRepeats(d->functionRefs, "function", error);
  if (!error->empty()) return false;
  int32_t own = 0;
  for (int32_t i = 0; i < CountRefs(d->variableRefs); i++)
    if (d->variableRefs[i]->id != -1) own++;
  // Set-up indexes the list up to each count separately, so neither may pass its end. With ids 0,
  // 1 and -1, own is 2 and a globalCount of 3 is refused.
  if (d->globalCount > own || d->instanceCount > own) {
    *error = "the descriptor counts " + std::to_string(d->globalCount) + " global and " +
             std::to_string(d->instanceCount) + " instance variables but lists " + std::to_string(own);
    return false;
  }
  return true;
}

void CompiledGame_SetupVariables(const CompiledGameDescriptor* d, int32_t* globalCount,
                                 int32_t* instanceCount) {
  const BindingServices& s = Services();
  // A count of zero or less leaves the caller's number in place, so both must hold a value on
  // entry.
  if (d->globalCount > 0) *globalCount = d->globalCount;
  if (d->instanceCount > 0) *instanceCount = d->instanceCount;
  s.variableTablesInit(*globalCount, *instanceCount, 0);
  // The descriptor's own counts: the slot counts may be larger (byte code's variables come later).
  for (int32_t i = 0; i < d->instanceCount; i++)
    s.variableDefine(d->variableRefs[i]->name, kScopeInstance, i);
  for (int32_t i = 0; i < d->globalCount; i++) s.globalNameAdd(d->variableRefs[i]->name);
  for (int32_t i = 0; d->variableRefs && d->variableRefs[i]; i++)
    if (d->variableRefs[i]->id == -1)
      d->variableRefs[i]->id = s.builtinVariableFind(d->variableRefs[i]->name);
}

bool CompiledGame_BindReferences(const CompiledGameDescriptor* d, std::string* unbound) {
  const BindingServices& s = Services();
  unbound->clear();
  auto note = [&](const char* kind, const char* name) {
    *unbound += std::string(unbound->empty() ? "" : ", ") + kind + " " + name;
  };
  for (int32_t i = 0; d->variableRefs && d->variableRefs[i]; i++) {
    VariableRef* ref = d->variableRefs[i];
    // A reference meant for a built-in variable (its set-up id stayed negative) must find one;
    // otherwise a misspelt built-in would silently become a game variable.
    bool wantsBuiltin = ref->id < 0;
    // This overwrites the mark that wantsBuiltin was taken from, so the order of the two lines
    // matters.
    ref->id = s.variableIdFromName(ref->name);
    if (ref->id < 0 || (wantsBuiltin && ref->id >= kBuiltinLimit)) {
      ref->id = -1;
      note("variable", ref->name);
    }
  }
  for (int32_t i = 0; d->functionRefs && d->functionRefs[i]; i++) {
    FunctionRef* ref = d->functionRefs[i];
    int32_t index = -1;
    if (!s.functionFind(ref->name, &index) || index < 0) {
      // A lookup that fails may still have written a value, which the reference must not keep.
      index = -1;
      note("function", ref->name);
    }
    ref->index = index;
  }
  return unbound->empty();
}

int32_t CompiledGame_FindFunction(const CompiledGameDescriptor* d, const char* name) {
  // Of two entries with the same name the lower index wins; a count of zero gives -1 without
  // touching the table.
  for (int32_t i = 0; i < d->functionCount; i++)
    if (std::strcmp(d->scripts[i].name, name) == 0) return i;
  return -1;
}
