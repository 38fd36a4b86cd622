// Fuzz target of the byte-code interpreter: any bytes as a code buffer, prepared (every operand, target,
// variable and call index checked, the stack followed through every path) and, when accepted, run
// under the fast loop or the debugging loop, or both; any buffer also goes through the disassembler.
// Runs are bounded so that no input takes more than a fraction of a second under the sanitizers (every
// allocation costs microseconds there, and a string operation allocates): a stop is asked for after
// 1,024 branches, the 1,025th script call (or nested run) ends the run, and strings stop at 4 KB.
//
// The object runtime is installed (its operator modes, members of object values, calls of function
// values, the "@@...@@" built-ins and the standard objects); flag bit 4 also switches its rules on for
// the run. The standard objects are made again for every run, and the objects a run leaves (the old
// standard objects among them) are collected after it.
//
// Input: byte 0 flags (bit 0 the debugging loop, bit 1 both loops, bits 2-3 the argument count, bit 4 the
// object runtime's rules), byte 1 a second code entry (a word index; 0 for none: script 1 is missing), then
// the code. Script 0 is the code's first entry. Globals and instance variables "a" to "h", locals 8, strings
// "", "a", "text %d"; built-ins fz_value (its first argument), fz_array (an array of its arguments),
// fz_reenter (runs script 0 again, nested), and, after the object runtime's, fz_fixed3 (registered with three
// arguments, which it reads directly: a call with fewer runs it on three slots, the missing unset) and
// fz_collect (a collection where the code stands).
//
// Flag bit 5 runs the code as three steps of a game: the state (instances, globals, standard objects)
// stays from one to the next, a collection runs between them, and every fz_ built-in collects before
// its work, so collections also run inside the code, nested runs included, with the interpreter's
// stacks and frames as roots. Disposed-of objects are deleted, not recycled: one still in use shows.
// KQ_FUZZ_LIST=1 prints each input's listing; KQ_FUZZ_WRITE_SEED=<dir> writes assembled programs to seed with
// (tests/fuzz/seeds/vm holds them).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core/code.h"
#include "core/function_table.h"
#include "core/memory_manager.h"
#include "core/ref_array.h"
#include "core/runtime_error.h"
#include "core/variable_names.h"
#include "world/builtin_variables.h"
#include "world/instance.h"
#include "world/script_object.h"
#include "world/variable_access.h"
#include "vm/js_runtime.h"
#include "vm/vm.h"
#include "vm/vm_assembler.h"
#include "vm/vm_disasm.h"
#include "vm/vm_internal.h"
#include "vm/vm_operand.h"
#include "app/builtin_globals.h"
#include "tests/fuzz/fuzz_max_len.h"

namespace {

const std::vector<std::string> kStrings = {"", "a", "text %d"};
CInstance* g_Self = nullptr;
CInstance* g_Other = nullptr;
CCode* g_Scripts[2] = {nullptr, nullptr};
// Branches and script calls a run may make. Calls are not branches: a script that calls itself runs its
// body once per level, down to the runner's call depth bound of 65,536.
constexpr uint32_t kBranchBudget = 1024;
constexpr int32_t kCallBudget = 1024;
int32_t g_Calls = 0;

void Quiet(const char*) {}
void QuietRuntime(const char*, bool) {}
// A fatal run-time error ends the game in the runner: here it ends the run (an unhandled throw at every
// level of a deep recursion would otherwise walk every frame at every level).
void NoEnd() {
  VM_RequestStop();
  for (VMExecContext* c = VM_CurrentContext; c; c = c->parent) c->stop = true;
}
// The runner pumps messages every 4,096 branches; the run starts its count kBranchBudget short of that.
void Pump() { VM_RequestStop(); }
bool CallAllowed() {
  if (++g_Calls <= kCallBudget) return true;
  NoEnd();
  return false;
}

void Collect();
bool g_CollectInRuns = false;
void CollectInRun() {
  if (g_CollectInRuns) Collect();
}

void Value(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  CollectInRun();
  ValueRelease(result);
  if (argc > 0) ValueCopy(result, &args[0]);
}
void MakeArray(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  CollectInRun();
  ValueRelease(result);
  result->kind = VALUE_ARRAY;
  result->arr = nullptr;
  for (int32_t i = 0; i < argc; i++) ValueAssign(result, &args[i], i);
}
void Fixed3(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  int32_t unset = 0;
  for (int32_t i = 0; i < 3; i++) unset += (args[i].kind & VALUE_KIND_MASK) == VALUE_UNSET;
  if (argc < 3 && unset < 3 - argc) std::abort();  // a slot not given must read unset
  ValueRelease(result);
  ValueMakeReal(result, unset);
}
void ForceCollect(RValue* result, CInstance*, CInstance*, int32_t, RValue*) {
  Collect();
  ValueRelease(result);
  ValueMakeReal(result, 0);
}
void Reenter(RValue* result, CInstance* self, CInstance* other, int32_t, RValue*) {
  CollectInRun();
  if (g_Scripts[0] && CallAllowed()) VMExec(g_Scripts[0], self, other, result, nullptr, 0, nullptr);
}

bool ScriptExists(int32_t i) { return i >= 0 && i < 2 && g_Scripts[i]; }
// Asked at every script call (the preparation only asks whether a script exists).
CCode* ScriptCode(int32_t i) { return ScriptExists(i) && CallAllowed() ? g_Scripts[i] : nullptr; }
const VMScriptLookup kScripts = {ScriptExists, ScriptCode};

const char* const kNames[] = {"a", "b", "c", "d", "e", "f", "g", "h"};

ZVObjectBase* g_JsGlobal = nullptr;  // the standard objects' global object, made again for every run

// What outlives a run: the standard objects, the instances, the global object, the exception value;
// inside a run, what the code under way holds.
void MarkRoots(uint32_t* bits, int32_t size) {
  VM_MarkRoots();
  JS_MarkRoots();  // the standard objects (g_JsGlobal among them), the exception, for-in loops
  for (ZVObjectBase* o : {static_cast<ZVObjectBase*>(GlobalObject_Get()), static_cast<ZVObjectBase*>(g_Self),
                          static_cast<ZVObjectBase*>(g_Other)})
    if (o) o->Mark(bits, size);
}

// Objects made by a run go again (the collector only works with the object runtime's rules on).
void Collect() {
  bool was = ScriptObject_ObjectRuntime();
  ScriptObject_SetObjectRuntime(true);
  GarbageCollect(nullptr);
  ScriptObject_SetObjectRuntime(was);
}

void Setup() {
  BuiltinVariables_Init();
  static const BuiltinVariableHooks kBuiltinNames = {BuiltinVariableFind, BuiltinVariableName};
  Variable_SetBuiltinHooks(&kBuiltinNames);
  VariableTablesInit(64, 64, 0);
  Function_Add("fz_value", Value, -1, true);
  Function_Add("fz_array", MakeArray, -1, false);
  Function_Add("fz_reenter", Reenter, 0, false);
  JS_InstallInterpreterHooks();
  Instance_SetVariableCount(64);
  for (const char* n : kNames) GlobalVariableAdd(n);
  VM_SetStrings(&kStrings);
  VM_SetLocalsSize(8);
  VM_SetScriptLookup(&kScripts);
  VM_SetErrorReporter(Quiet);
  RuntimeError_SetReportHandler(QuietRuntime);
  RuntimeError_SetEndHandler(NoEnd);
  VM_SetBranchPump(Pump);
  // A string grown in a loop is copied at every step: a small limit keeps a run's copies short (the
  // refusal itself is the same at any limit; 4 KB is still past the memory manager's pools).
  VM_StringLimit = 4 << 10;
  // Last, so that the indices of the others stay those the seeds were written with.
  Function_Add("fz_fixed3", Fixed3, 3, false);
  Function_Add("fz_collect", ForceCollect, 0, false);
}

void ResetState();

// Fresh instances and globals for every run, so that a finding replays alone.
void ResetState() {
  GlobalObject_Create(64);
  Variable_SetGlobalObject(GlobalObject_Get());
  GlobalSlotFlagsInit();
  delete g_Self;
  delete g_Other;
  Instance_TableInit();
  g_Self = new CInstance(10, 20, 100001, -1, false);
  g_Other = new CInstance(30, 40, 100002, -1, false);
  Instance_TableAdd(g_Self);
  Instance_TableAdd(g_Other);
  for (const char* n : kNames) VariableSlotFindOrAdd(g_Self, n);
}

// Seeds: programs of the kinds the tests run (loops, recursion, with-blocks, strings, arrays, dup).
const char* const kSeeds[] = {
    R"(.code main
.local i s
        push.i.e 0
        conv.i.v
        pop.v.v local.i
        push.s "a"
        conv.s.v
        pop.v.v local.s
loop:   push.v local.i
        push.i 100
        set.i.v lt
        bf done
        push.v local.s
        push.s "text %d"
        add.s.v
        pop.v.v local.s
        push.v local.i
        push.i.e 1
        add.i.v
        pop.v.v local.i
        b loop
done:   push.v local.s
        ret.v
)",
    R"(.code sum args=1
        push.v arg.0
        push.i.e 0
        set.i.v le
        bf rec
        push.i.e 0
        conv.i.v
        ret.v
rec:    push.v arg.0
        push.i.e 1
        sub.i.v
        call.i sum 1
        push.v arg.0
        add.v.v
        ret.v
)",
    R"(.code main
        push.i.e -2
        pushenv outer_end
outer:  push.i 100001
        pushenv inner_end
inner:  push.v other.a
        push.v self.b
        call.i fz_array 2
        pop.v.v global.c
inner_end:
        popenv inner
        push.i.e -1
        pushenv left_end
left:   popenv.break
        b after
left_end:
        popenv left
after:  push.d 2.5
        conv.d.v
        push.i.e 3
        pop.v.v self.d[]
outer_end:
        popenv outer
        push.v self.d
        ret.v
)",
    R"(.code main
        push.d 1
        push.d 2
        push.d 3
        dup.d 2
        add.d.d
        mul.d.d
        div.d.d
        rem.d.d
        conv.d.i
        push.i 33
        shl.i.i
        push.l 9000000000
        conv.l.i
        xor.i.i
        not.i.i
        neg.i.i
        conv.i.v
        push.s "text %d"
        conv.s.v
        call.i fz_value 2
        pop.v.v global.a
        push.g.v a
        push.b.v @room
        set.v.v eq
        conv.b.v
        ret.v
)",
    R"(.code main
        push.i 1
        bt skip
        call.i fz_reenter 0
        popz.v
skip:   push.l.v a
        push.v lself.100000
        push.e -6
        pop.v.v stack.e
        call.i 1 0
        ret.v
)",
    // The object runtime's forms (written with flag bit 4): members by name and key, operator modes,
    // the delete form.
    R"(.code main
.local o
        push.i.e 2
        conv.i.v
        push.s "a"
        conv.s.v
        call.i @@NewObject@@ 2
        pop.v.v local.o
        push.v local.o
        push.v member.a
        push.v arg.0
        add.v.v mode=1
        push.v local.o
        pop.v.v member.b
        push.s "a"
        conv.s.v
        push.v local.o
        push.v keyed.c
        neg.v.v mode=1
        push.i.e 3
        shr.i.v mode=1 unsigned
        push.v local.o
        pop.v.~ member.a
        popz.v
        ret.v
)",
    // A built-in registered with three arguments called with one, then with all three.
    R"(.code main
        push.i 7
        conv.i.v
        call.i fz_fixed3 1
        push.i 3
        conv.i.v
        push.s "a"
        conv.s.v
        push.i 2
        conv.i.v
        call.i fz_fixed3 3
        add.v.v
        ret.v
)",
    // Steps with collections (written with flag bits 4 and 5): the object the last step kept goes onto
    // the stack, a new one takes its place, and collections run with the old one held by the stack only.
    R"(.code main
        push.v self.a
        push.i.e 1
        conv.i.v
        push.s "a"
        conv.s.v
        call.i @@NewObject@@ 2
        pop.v.v self.a
        push.i.e 0
        conv.i.v
        call.i fz_value 1
        popz.v
        call.i fz_collect 0
        popz.v
        dup.v 0
        push.v member.a
        popz.v
        ret.v
)",
};

int32_t SeedVariable(void*, const std::string& name, VMAsmVariableKind kind) {
  if (kind == VM_ASM_BUILTIN) return BuiltinVariableFind(name.c_str());
  for (int32_t i = 0; i < 8; i++)
    if (name == kNames[i]) return 100000 + i;
  return -1;
}
int32_t SeedFunction(void* context, const std::string& name) {
  int32_t entry = static_cast<const VMAsmProgram*>(context)->FindEntry(name);
  if (entry >= 0) return 100000 + entry;
  int32_t index = -1;
  return Function_Find(name.c_str(), &index) ? index : -1;
}
int32_t SeedString(void*, const std::string& text) {
  for (size_t i = 0; i < kStrings.size(); i++)
    if (kStrings[i] == text) return int32_t(i);
  return -1;
}

void WriteSeeds(const char* dir) {
  int n = 0;
  for (const char* text : kSeeds) {
    VMAsmProgram p;
    std::string error;
    VMAsmResolver r;
    r.context = &p;
    r.variable = SeedVariable;
    r.function = SeedFunction;
    r.string = SeedString;
    if (!VMAssemble(text, &p, &error) || !VMAsmLink(&p, r, &error)) {
      std::fprintf(stderr, "seed %d: %s\n", n, error.c_str());
      std::abort();
    }
    // Every seed must reach the loops.
    const std::vector<uint8_t>& c = p.buffers[0].code;
    uint8_t* copy = static_cast<uint8_t*>(KQ_ALLOC(c.size() + 1));
    std::memcpy(copy, c.data(), c.size());
    VMBuffer check(copy, int32_t(c.size()), true);
    check.name = "seed";
    check.entries.push_back(0);
    CCode entry(-1, 0);
    entry.byteCode = &check;
    g_Scripts[0] = &entry;
    bool ok = check.Prepare();
    g_Scripts[0] = nullptr;
    if (!ok) {
      std::fprintf(stderr, "seed %d refused: %s\n", n, check.error.c_str());
      std::abort();
    }
    std::string bytes = {char((n & 1 ? 0x06 : 0x02) | (n >= 7 ? 0x30 : n >= 5 ? 0x10 : 0)), 0};
    bytes.append(reinterpret_cast<const char*>(p.buffers[0].code.data()), p.buffers[0].code.size());
    std::ofstream(std::string(dir) + "/seed" + std::to_string(n++), std::ios::binary) << bytes;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  FuzzDefaultMaxLen(argc, argv, "-max_len=1024");
  Setup();
  ResetState();  // names the instance variables
  g_JsGlobal = ZVObjectBase::Alloc(0, int32_t(VALUE_UNSET), false);
  CreateJsGlobals(g_JsGlobal);
  GC_SetRootMarker(MarkRoots);
  ObjectPool_SetRecycling(false);
  if (const char* dir = std::getenv("KQ_FUZZ_WRITE_SEED")) {
    WriteSeeds(dir);
    std::exit(0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  uint8_t flags = data[0];
  int32_t second = int32_t(data[1]) * 4;
  int32_t length = int32_t(size - 2);
  // The buffer reads its code in place: a copy of exactly the input's length, so reads past it show.
  uint8_t* code = static_cast<uint8_t*>(KQ_ALLOC(size_t(length) + 1));
  std::memcpy(code, data + 2, size_t(length));
  std::string listing = VMDisassembleText("fuzz", code, length, 0);
  static const bool list = std::getenv("KQ_FUZZ_LIST") != nullptr;  // for looking at a finding
  if (list) std::fputs(listing.c_str(), stderr);

  VMBuffer buffer(code, length, true);
  buffer.name = "fuzz";
  buffer.entries.push_back(0);
  if (second > 0 && second < length) buffer.entries.push_back(second);
  CCode main(-1, 0), other(-1, 0);
  main.byteCode = other.byteCode = &buffer;
  main.name = "fuzz";
  other.name = "fuzz_second";
  main.entryWord = 0;
  other.entryWord = second;
  main.localCount = other.localCount = 8;
  main.argumentCount = other.argumentCount = (flags >> 2) & 3;
  main.flags = other.flags = 0;
  g_Scripts[0] = &main;
  g_Scripts[1] = buffer.entries.size() > 1 ? &other : nullptr;

  if (buffer.Prepare()) {
    RValue args[3];
    int32_t argc = (flags >> 2) & 3;
    for (int32_t loop = 0; loop < 2; loop++) {
      bool debug = loop == 0 ? (flags & 1) != 0 : (flags & 1) == 0;
      if (loop == 1 && !(flags & 2)) break;
      ResetState();
      ValueMakeReal(&args[0], 3);
      ValueMakeString(&args[1], "arg");
      ValueMakeReal(&args[2], -1);
      VM_BranchCounter = 4096 - kBranchBudget;
      g_Calls = 0;
      VM_StopRequested = false;
      VM_SetDebugLoop(debug);
      // Fresh standard objects for every run: a run may change them, and a finding must replay alone.
      g_JsGlobal = ZVObjectBase::Alloc(0, int32_t(VALUE_UNSET), false);
      CreateJsGlobals(g_JsGlobal);
      ScriptObject_SetObjectRuntime((flags & 16) != 0);
      g_CollectInRuns = (flags & 32) != 0;
      for (int32_t step = 0; step < (g_CollectInRuns ? 3 : 1); step++) {
        if (step > 0) {
          VM_BranchCounter = 4096 - kBranchBudget;
          g_Calls = 0;
          VM_StopRequested = false;
          JS_ClearException();
        }
        RValue result;
        ValueSetUndefined(&result);
        VMExec(&main, g_Self, g_Other, &result, nullptr, argc, args);
        ValueRelease(&result);
        if (g_CollectInRuns) Collect();
      }
      g_CollectInRuns = false;
      for (RValue& a : args) ValueRelease(&a);
      JS_ClearException();
      JS_ForInReleaseAll();
      ScriptObject_SetObjectRuntime(false);
      Collect();
    }
    VM_SetDebugLoop(false);
    VM_StopRequested = false;
  }
  g_Scripts[0] = g_Scripts[1] = nullptr;
  return 0;
}
