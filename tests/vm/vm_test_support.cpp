/*
 * Turns assembler text into code objects, executes them and hands back the outcome as text that
 * tests can compare. The VmProgram constructor assembles and links, makes one VMBuffer per
 * assembled buffer and one CCode per entry, then publishes itself through file-level pointers that
 * the script lookup and the nested-run built-in read. Run points the error hooks at a list of its
 * own, executes an entry and describes the result. VmTestReset has to come before a program is
 * built, because linking adds names to the variable tables and may need the harness instance.
 */
#include "tests/vm/vm_test_support.h"

#include <cstdio>
#include <cstring>

#include <gtest/gtest.h>

#include "core/function_table.h"
#include "core/memory_manager.h"
#include "core/ref_array.h"
#include "core/ref_string.h"
#include "core/runtime_error.h"
#include "core/variable_names.h"
#include "world/builtin_variables.h"
#include "world/instance.h"
#include "world/variable_access.h"
#include "app/builtin_globals.h"

namespace {

// Points at the list local to the current Run and is null between runs, when reports are dropped.
std::vector<std::string>* g_Errors = nullptr;
CInstance* g_Self = nullptr;
CInstance* g_Other = nullptr;
// These two follow the program linked most recently; the VmProgram destructor clears them only if
// they still refer to it.
const VmProgram* g_Program = nullptr;
std::vector<CCode*>* g_Codes = nullptr;

void RecordError(const char* text) {
  if (g_Errors) g_Errors->push_back(text);
}
void RecordRuntime(const char* text, bool) { RecordError(text); }
void NoEnd() {}

void Record(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  std::string line;
  for (int32_t i = 0; i < argc; i++) line += (i ? ", " : "") + VmDescribe(args[i]);
  VmRecorded().push_back(line);
  ValueMakeReal(result, argc);
}
void Twice(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  ValueMakeReal(result, argc > 0 ? 2 * ValueToReal(&args[0]) : 0);
}
void Fixed2(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  ValueRelease(result);
  if (argc > 0) ValueCopy(result, &args[0]);
}
// Starts from an array value with no storage and lets ValueAssign fill it index by index. With no
// arguments the storage stays null, which VmDescribe prints as "array[]".
void MakeArray(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  ValueRelease(result);
  result->kind = VALUE_ARRAY;
  result->arr = nullptr;
  for (int32_t i = 0; i < argc; i++) ValueAssign(result, &args[i], i);
}

// Runs the program's "main" again from inside a run (a built-in that runs code).
void Reenter(RValue* result, CInstance* self, CInstance* other, int32_t, RValue*) {
  // Calls VMExec directly rather than Run, so errors of the nested run land in the list of the
  // outer one. Without a "main" the result is left untouched.
  if (g_Program && g_Program->Code("main"))
    VMExec(g_Program->Code("main"), self, other, result, nullptr, 0, nullptr);
}

bool ScriptExists(int32_t index) { return g_Codes && index >= 0 && size_t(index) < g_Codes->size(); }
CCode* ScriptCode(int32_t index) { return ScriptExists(index) ? (*g_Codes)[size_t(index)] : nullptr; }
const VMScriptLookup kScripts = {ScriptExists, ScriptCode};

// Global and instance names are created on demand, so linking a program can add slots; a built-in
// variable is only looked up.
int32_t ResolveVariable(void*, const std::string& name, VMAsmVariableKind kind) {
  switch (kind) {
    case VM_ASM_GLOBAL: return VmGlobalId(name);
    case VM_ASM_INSTANCE: return VmInstanceId(name);
    default: return BuiltinVariableFind(name.c_str());
  }
}

// The program's own entries win over built-ins of the same name. Entry 2 becomes 100002, while a
// built-in keeps its table index; -1 means neither was found.
int32_t ResolveFunction(void* context, const std::string& name) {
  const VMAsmProgram* p = static_cast<const VMAsmProgram*>(context);
  int32_t entry = p->FindEntry(name);
  if (entry >= 0) return 100000 + entry;
  int32_t index = -1;
  return Function_Find(name.c_str(), &index) ? index : -1;
}

}  // namespace

std::vector<std::string>& VmRecorded() {
  static std::vector<std::string> recorded;
  return recorded;
}

CInstance* VmSelf() { return g_Self; }
CInstance* VmOther() { return g_Other; }

int32_t VmGlobalId(const std::string& name) {
  int32_t slot = GlobalVariableFind(name.c_str());
  if (slot < 0) slot = GlobalVariableAdd(name.c_str());
  return 100000 + slot;
}

// A name not yet known is added through g_Self, so the harness instance must exist by then. Slot 0
// gives 100000.
int32_t VmInstanceId(const std::string& name) {
  int32_t slot = InstanceVariableFind(name.c_str());
  if (slot < 0) slot = VariableSlotFindOrAdd(g_Self, name.c_str());
  return 100000 + slot;
}

void VmTestReset() {
  // A game run in the same process (its shut-down) may have emptied the tables since.
  if (BuiltinVariableCount() == 0) BuiltinVariables_Init();
  int32_t index;
  // One missing name stands for the whole set: the five built-ins are added together, and later
  // resets skip them.
  if (!Function_Find("vm_record", &index)) {
    Function_Add("vm_record", Record, -1, false);
    Function_Add("vm_twice", Twice, 1, true);
    Function_Add("vm_fixed2", Fixed2, 2, true);
    Function_Add("vm_array", MakeArray, -1, false);
    Function_Add("vm_reenter", Reenter, 0, false);
  }
  // Static because its address is handed over and has to outlive this call.
  static const BuiltinVariableHooks kBuiltinNames = {BuiltinVariableFind, BuiltinVariableName};
  Variable_SetBuiltinHooks(&kBuiltinNames);
  VariableTablesInit(64, 64, 0);
  VmTestResetState();
  VmRecorded().clear();
  VM_SetDebugLoop(false);
}

void VmTestDropInstances() {
  delete g_Self;
  delete g_Other;
  // Nulling both makes the deletes in the next VmTestResetState harmless.
  g_Self = g_Other = nullptr;
}

void VmTestResetState() {
  Instance_SetVariableCount(64);
  GlobalObject_Create(64);
  Variable_SetGlobalObject(GlobalObject_Get());
  GlobalSlotFlagsInit();
  delete g_Self;
  delete g_Other;
  Instance_TableInit();
  // The ids are fixed so that assembler text can name an instance directly: 100002.hp reaches
  // g_Other.
  g_Self = new CInstance(10, 20, 100001, -1, false);
  g_Other = new CInstance(30, 40, 100002, -1, false);
  Instance_TableAdd(g_Self);
  Instance_TableAdd(g_Other);
}

// Seventeen significant digits keep distinct doubles distinct in the text. Strings are taken by
// stored length, not up to a zero byte. An array shows row 0 only, so elements in later rows do
// not appear.
std::string VmDescribe(const RValue& v) {
  char text[128];
  switch (v.kind & VALUE_KIND_MASK) {
    case VALUE_REAL: std::snprintf(text, sizeof text, "real %.17g", v.real); return text;
    case VALUE_BOOL: std::snprintf(text, sizeof text, "bool %.17g", v.real); return text;
    case VALUE_INT32: return "int32 " + std::to_string(v.v32);
    case VALUE_INT64: return "int64 " + std::to_string(v.v64);
    case VALUE_STRING:
      return v.str && v.str->text ? "string \"" + std::string(v.str->text, size_t(v.str->length)) + "\""
                                  : "string null";
    case VALUE_ARRAY: {
      std::string s = "array[";
      if (v.arr && v.arr->rowCount > 0)
        for (int32_t i = 0; i < v.arr->rows[0].length; i++)
          s += (i ? ", " : "") + VmDescribe(v.arr->rows[0].items[i]);
      return s + "]";
    }
    case VALUE_UNDEFINED: return "undefined";
    case VALUE_UNSET: return "unset";
    case VALUE_PTR: return "pointer";
    default: return "kind " + std::to_string(v.kind);
  }
}

std::string VmResult::Text() const {
  std::string s = value;
  for (const std::string& e : errors) s += " | " + e;
  return s;
}

// A failed assembly or link returns early with m_error set, before any code object exists or the
// published pointers change.
VmProgram::VmProgram(const std::string& text) {
  if (!VMAssemble(text, &m_asm, &m_error)) return;
  VMAsmResolver r;
  r.context = &m_asm;
  r.variable = ResolveVariable;
  r.function = ResolveFunction;
  if (!VMAsmLink(&m_asm, r, &m_error)) return;
  int32_t localsSize = 0;
  for (size_t b = 0; b < m_asm.buffers.size(); b++) {
    const VMAsmBuffer& ab = m_asm.buffers[b];
    // The extra byte keeps the request above zero for an empty buffer.
    uint8_t* code = static_cast<uint8_t*>(KQ_ALLOC(ab.code.size() + 1));
    if (!ab.code.empty()) std::memcpy(code, ab.code.data(), ab.code.size());
    auto buffer = std::make_unique<VMBuffer>(code, int32_t(ab.code.size()), true);
    buffer->name = ab.name;
    m_buffers.push_back(std::move(buffer));
    VM_SetLocalNames(ab.name, ab.locals);
    // Keeps the largest local count over all buffers and entries, since one size is set for the
    // whole program: counts of 2 and 6 give 6.
    if (int32_t(ab.locals.size()) > localsSize) localsSize = int32_t(ab.locals.size());
  }
  for (size_t i = 0; i < m_asm.entries.size(); i++) {
    const VMAsmEntry& e = m_asm.entries[i];
    VMBuffer* b = m_buffers[size_t(e.buffer)].get();
    b->entries.push_back(int32_t(e.offset));
    CCode* code = new CCode(-1, 0);
    code->byteCode = b;
    // Borrows the characters held in m_asm, so the entries must stay unchanged while the code
    // objects live.
    code->name = e.name.c_str();
    code->entryWord = int32_t(e.offset);
    code->localCount = m_asm.EntryLocals(i);
    code->argumentCount = e.args;
    code->flags = e.flags;
    if (code->localCount > localsSize) localsSize = code->localCount;
    m_codes.push_back(code);
  }
  VM_SetLocalsSize(localsSize);
  VM_SetStrings(&m_asm.strings);
  g_Program = this;
  g_Codes = &m_codes;
  VM_SetScriptLookup(&kScripts);
}

VmProgram::~VmProgram() {
  for (CCode* c : m_codes) delete c;
  // When a newer program has been linked since, its strings and script lookup stay in place.
  if (g_Program == this) {
    g_Program = nullptr;
    g_Codes = nullptr;
    VM_SetStrings(nullptr);
    VM_SetScriptLookup(nullptr);
  }
}

CCode* VmProgram::Code(const std::string& name) const {
  int32_t i = m_asm.FindEntry(name);
  return i >= 0 ? m_codes[size_t(i)] : nullptr;
}

std::string VmProgram::Prepare() {
  for (auto& b : m_buffers)
    if (!b->Prepare()) return b->error;
  return "";
}

VmResult VmProgram::Run(const std::string& entry, bool debugLoop, const std::vector<RValue>& args,
                        CInstance* self, CInstance* other) {
  VmResult r;
  CCode* code = Code(entry);
  if (!code) {
    r.value = "<no code " + entry + ">";
    return r;
  }
  std::vector<std::string> errors;
  g_Errors = &errors;
  VM_SetErrorReporter(RecordError);
  ErrorReportFn savedReport = RuntimeError_SetReportHandler(RecordRuntime);
  ErrorEndFn savedEnd = RuntimeError_SetEndHandler(NoEnd);
  VM_SetDebugLoop(debugLoop);
  RValue result;  // a marker that a run which returns nothing leaves as it is
  result.v64 = 0x5A5A;
  result.flags = 0;
  result.kind = VALUE_UNSET;
  // A run can write to its arguments; working on copies lets a second run start from the caller's
  // values.
  std::vector<RValue> copies(args);
  VMExec(code, self ? self : g_Self, other ? other : g_Other, &result, nullptr, int32_t(copies.size()),
         copies.empty() ? nullptr : copies.data());
  VM_SetDebugLoop(false);
  RuntimeError_SetReportHandler(savedReport);
  RuntimeError_SetEndHandler(savedEnd);
  VM_SetErrorReporter(nullptr);
  // Cleared before the local list goes out of scope, so a late report cannot reach a dead vector.
  g_Errors = nullptr;
  // Both kind and payload must still match the marker; an unset value with another payload is
  // described as "unset". The text is made before the release below drops the value.
  r.value = result.kind == 0xFFFFFFu && result.v64 == 0x5A5A ? "<none>" : VmDescribe(result);
  ValueRelease(&result);
  r.errors = errors;
  return r;
}

// Without a setup the debugging run starts from whatever instances and globals the fast run left.
// A mismatch is a non-fatal failure, so the fast result is returned either way.
VmResult VmRunBoth(VmProgram& p, const std::string& entry, const std::vector<RValue>& args,
                   const std::function<void()>& setup, CInstance* self, CInstance* other) {
  if (setup) setup();
  VmResult fast = p.Run(entry, false, args, self, other);
  if (setup) setup();
  VmResult debug = p.Run(entry, true, args, self, other);
  EXPECT_EQ(fast.Text(), debug.Text()) << "the fast loop and the debugging loop differ";
  return fast;
}
