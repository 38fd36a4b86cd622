/*
 * Ties the game's compiled functions to the runner: owning script values, access to variables,
 * calls to built-ins and with-loops all pass through here. Var and Fn objects enter their names in
 * one registry as they are constructed. Game_Describe then numbers the game's variables, lists the
 * functions and hands over pointers to the shared records. Each Var or Fn keeps a pointer to its
 * record, so it sees the id or index current at the moment of use. A name entered after
 * Game_Describe has run is in its lists only from the next call on.
 */
#include "game/kit/kit.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/function_table.h"
#include "core/ref_array.h"
#include "core/ref_string.h"
#include "core/runtime_error.h"
#include "core/variable_names.h"
#include "gamedata/compiled_game.h"
#include "world/instance.h"
#include "world/object.h"
#include "world/script.h"
#include "world/variable_access.h"
#include "world/with_iterator.h"
#include "lib/library.h"

namespace kq {

// ---- values -------------------------------------------------------------------------------------

Value::Value(const char* text) {
  ValueSetUndefined(&v_);
  ValueMakeString(&v_, text ? text : "");
}

Value::Value(std::string_view text) {
  ValueSetUndefined(&v_);
  // A view need not end in a zero byte, so the bytes are copied to gain one. Only a pointer is
  // passed on, so the text stops at the first zero byte inside it.
  std::string copy(text);
  ValueMakeString(&v_, copy.c_str());
}

Value& Value::operator=(const Value& o) {
  if (this != &o) {
    RValue copy;
    // The copy is taken before the old value is freed: `o` may be an element of the array this
    // value holds, and freeing first could destroy it.
    ValueCopy(&copy, &o.v_);
    ValueFree(&v_);
    ValueMove(&v_, &copy);
  }
  return *this;
}

Value& Value::operator=(Value&& o) noexcept {
  if (this != &o) {
    ValueFree(&v_);
    ValueMove(&v_, &o.v_);
    // The source gives up its reference here; without this both destructors would release the same
    // one.
    ValueSetUndefined(&o.v_);
  }
  return *this;
}

// `v` starts undefined and holds nothing, so the move may overwrite it without a free. The caller
// need not free `raw` afterwards.
Value Value::Adopt(RValue* raw) {
  Value v;
  ValueMove(&v.v_, raw);
  ValueSetUndefined(raw);
  return v;
}

Value Value::Copy(const RValue* raw) {
  Value v;
  ValueCopy(&v.v_, raw);
  return v;
}

bool Value::IsNumber() const {
  switch (Kind()) {
    case VALUE_REAL:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_BOOL: return true;
    default: return false;
  }
}

double Value::Num() const { return ValueToReal(&v_); }

Value Add(const Value& a, const Value& b) {
  Value out;
  ValueAdd(out.Raw(), a.Raw(), b.Raw());
  return out;
}

Value AddInt(const Value& v, int32_t n) {
  Value out;
  ValueAddInt(out.Raw(), v.Raw(), n);
  return out;
}

Value SubInt(const Value& v, int32_t n) {
  Value out;
  ValueSubInt(out.Raw(), v.Raw(), n);
  return out;
}

int32_t Value::Int() const {
  double d = Num();
  // Only NaN differs from itself. This test and the two limits keep the cast defined, as
  // converting an out-of-range double is undefined behaviour: 2.9 gives 2, -2.9 gives -2 and 3e9
  // gives INT32_MAX.
  if (!(d == d)) return 0;
  if (d >= 2147483647.0) return INT32_MAX;
  if (d <= -2147483648.0) return INT32_MIN;
  return int32_t(d);
}

// The view does not own its bytes, so it must not be kept beyond the Value it came from, a
// temporary above all.
std::string_view Value::Str() const {
  if (!IsString()) return {};
  const char* text = ValueGetString(&v_);
  return text ? std::string_view(text) : std::string_view();
}

// Reads the stored number without ValueToReal's conversions of texts and arrays. Booleans keep
// theirs in the `real` field. Both Eq functions check IsNumber first, so the 0 for other kinds
// never decides a comparison.
static double NumberOf(const Value& v) {
  switch (v.Kind()) {
    case VALUE_REAL:
    case VALUE_BOOL: return v.Raw()->real;
    case VALUE_INT32: return double(v.Raw()->v32);
    case VALUE_INT64: return double(v.Raw()->v64);
    default: return 0;
  }
}

bool Eq(const Value& a, double b) { return a.IsNumber() && std::fabs(NumberOf(a) - b) <= g_MathEpsilon; }

bool Eq(const Value& a, const Value& b) {
  if (a.IsNumber() && b.IsNumber()) return std::fabs(NumberOf(a) - NumberOf(b)) <= g_MathEpsilon;
  if (a.IsString() && b.IsString()) return a.Str() == b.Str();
  // Numbers of different kinds were settled above, so an integer 1 equals a real 1. What is left
  // with differing kinds is unequal, such as 1 and "1", except undefined against unset.
  if (a.Kind() != b.Kind()) return a.IsUndefined() && b.IsUndefined();
  switch (a.Kind()) {
    case VALUE_UNDEFINED:
    case VALUE_UNSET:
    case VALUE_NULL: return true;
    case VALUE_ARRAY: return a.Raw()->arr == b.Raw()->arr;
    case VALUE_PTR: return a.Raw()->ptr == b.Raw()->ptr;
    case VALUE_OBJECT: return a.Raw()->obj == b.Raw()->obj;
    default: return false;
  }
}

bool Less(const Value& a, double b) { return a.Num() - b < -g_MathEpsilon; }
bool Greater(const Value& a, double b) { return a.Num() - b > g_MathEpsilon; }
// Written as a negation, so values within the epsilon are both LessEq and GreaterEq. A NaN is
// neither less nor greater and therefore passes both.
bool LessEq(const Value& a, double b) { return !Greater(a, b); }
bool GreaterEq(const Value& a, double b) { return !Less(a, b); }
bool AtLeast(const Value& a, double b) { return a.Num() - b >= -g_MathEpsilon; }

Value Args::operator[](int i) const {
  if (i < 0 || i >= argc_ || !argv_ || !argv_[i]) return Value();
  return Value::Copy(argv_[i]);
}

// ---- the registry of names bound at load --------------------------------------------------------

namespace {

// Filled by the Var and Fn constructors and read by Game_Describe. The records are held by pointer
// and never erased, so the addresses kept in Var and Fn stay valid while names are added.
struct Registry {
  // Owned references, by name; std::map keeps a stable, name-sorted order for the slot numbering,
  // so the numbering never depends on link or start-up order.
  std::map<std::string, std::unique_ptr<VariableRef>, std::less<>> variables;
  std::map<std::string, bool, std::less<>> builtinVariable;
  std::map<std::string, std::unique_ptr<FunctionRef>, std::less<>> functions;
  std::vector<VariableRef*> variableList;  // null-ended, rebuilt by Game_Describe
  std::vector<FunctionRef*> functionList;
  // A copy of kGameTable, since its null functions are replaced before the runner gets it.
  std::vector<CompiledScript> table;
  std::vector<bool> built;
};

Registry& Names() {
  // Built on first use: Vars and Fns at namespace scope in different source files are constructed
  // in no fixed order, and the first one needs the registry ready.
  static Registry registry;
  return registry;
}

}  // namespace

Var::Var(const char* name) : Var(name, false) {}

Var::Var(const char* name, bool builtin) {
  Registry& r = Names();
  auto found = r.variables.find(std::string_view(name));
  if (found == r.variables.end()) {
    auto ref = std::make_unique<VariableRef>();
    ref->name = name;
    ref->id = -1;
    found = r.variables.emplace(name, std::move(ref)).first;
    // The record's name now points at the map's own key, which lives as long as the entry, so the
    // caller's text need not outlast the constructor.
    found->second->name = found->first.c_str();
    r.builtinVariable[name] = builtin;
  } else if (r.builtinVariable[name] != builtin) {
    // One name cannot be both the runner's variable and the game's own.
    std::fprintf(stderr, "game kit: variable %s declared both as built-in and as the game's own\n", name);
  }
  ref_ = found->second.get();
}

int32_t Var::Id() const { return ref_->id; }
const char* Var::Name() const { return ref_->name; }

Value Get(CInstance* inst, const Var& v, int32_t index) {
  Value out;
  if (inst) VariableGetDirect(inst, v.Id(), index, out.Raw());
  return out;
}

Value Element(CInstance* inst, const Var& v, int32_t index, bool* found) {
  Value array = Get(inst, v);
  const bool isArray = ValueKind(array.Raw()) == VALUE_ARRAY;
  const RValue* item = ValueIndexRef(array.Raw(), index);  // reports what it cannot read
  *found = isArray && item;
  return *found ? Value::Copy(item) : Value();
}

Value Item(CInstance* inst, const Var& v, int32_t index, bool* found) {
  Value array = Get(inst, v);
  if (ValueKind(array.Raw()) == VALUE_ARRAY && array.Raw()->arr) {
    const RefArray* r = array.Raw()->arr;
    // Only row 0 counts as the list, and an array without rows has length 0. With 4 items, index 4
    // reports "request 4 maximum size is 4". Unchecked, index 32000 would be taken as row 1,
    // column 0.
    const int32_t length = r->rowCount > 0 ? r->rows[0].length : 0;
    if (index < 0 || index >= length) {
      // Counted by item, not as the row and column of the packed index.
      RuntimeError("first index out of bounds request %d maximum size is %d", index, length);
      *found = false;
      return Value();
    }
  }
  // A value that is no array arrives here too, and Element's read reports it.
  return Element(inst, v, index, found);
}

void Set(CInstance* inst, const Var& v, const Value& value, int32_t index) {
  if (inst) VariableSetDirect(inst, v.Id(), index, value.Raw());
}

CInstance* GlobalObject() { return Script_GlobalObject(); }

Value Global(const Var& v, int32_t index) { return Get(GlobalObject(), v, index); }
void SetGlobal(const Var& v, const Value& value, int32_t index) { Set(GlobalObject(), v, value, index); }

Value GetOn(int32_t target, const Var& v, int32_t index) {
  Value out;
  if (!VariableGetOnTarget(target, v.Id(), index, out.Raw())) return Value();
  return out;
}

void SetOn(int32_t target, const Var& v, const Value& value, int32_t index) {
  // obj.v = value with the game's own variable writes nothing, and reports nothing, when the object
  // has no instance (as compiled code's slot write does); built-in variables and instance ids go
  // through the reporting write.
  if (target >= 0 && target < OBJECT_INDEX_LIMIT && v.Id() >= VARIABLE_SLOT_BASE) {
    // The slot write counts from 0, so the base is taken off: an id of VARIABLE_SLOT_BASE + 5
    // writes slot 5.
    SlotSetOnTarget(target, v.Id() - VARIABLE_SLOT_BASE, index, value.Raw());
    return;
  }
  VariableSetOnTarget(target, v.Id(), index, value.Raw());
}

CInstance* Instance(double id) {
  // The negated test turns away NaN along with negative targets such as noone (-4). The upper
  // bound keeps the cast in range.
  if (!(id >= 0) || id > 2147483647.0) return nullptr;
  CInstance* inst = InstanceById(int32_t(id));
  return inst && inst->IsLive() ? inst : nullptr;
}

// ---- calls --------------------------------------------------------------------------------------

Fn::Fn(const char* name) {
  Registry& r = Names();
  auto found = r.functions.find(std::string_view(name));
  if (found == r.functions.end()) {
    auto ref = std::make_unique<FunctionRef>();
    // Stays -1 until the game's load binds it; Invoke tests for this.
    ref->index = -1;
    found = r.functions.emplace(name, std::move(ref)).first;
    found->second->name = found->first.c_str();
  }
  ref_ = found->second.get();
}

const char* Fn::Name() const { return ref_->name; }

static Value CallIndex(const Ctx& c, int32_t index, int32_t argc, Value* args) {
  RValue* pointers[16];
  std::vector<RValue*> many;
  RValue** p = pointers;
  // Up to 16 arguments use the stack array; more go to the vector, which must live until the call
  // returns. The pointers lead to the caller's own Values, which release their contents
  // afterwards.
  if (argc > 16) {
    many.resize(size_t(argc));
    p = many.data();
  }
  for (int32_t i = 0; i < argc; i++) p[i] = args[i].Raw();
  RValue result;
  // Set beforehand so that a built-in which writes no result still leaves something valid to
  // adopt.
  ValueSetUndefined(&result);
  CallBuiltinByIndex(c.self, c.other, &result, argc, index, p);
  return Value::Adopt(&result);
}

Value Fn::Invoke(const Ctx& c, int32_t argc, Value* args) const {
  // Binding at load refuses a game with an unbound built-in, so an index below 0 means the game was
  // never loaded (a unit test calling outside a game): nothing to call.
  if (ref_->index < 0) return Value();
  return CallIndex(c, ref_->index, argc, args);
}

int32_t OptionalFn::Index() const {
  // Indices never change once entered, but the table can grow (a test registers a double), so a
  // name not found is looked up again when the table has grown; and a table built anew (the runner
  // started again in the same process) may hold another entry where this one was.
  if (index_ >= 0) {
    FunctionEntry* entry = nullptr;
    if (index_ < Function_Count()) Function_GetEntry(index_, &entry, nullptr, nullptr, nullptr);
    if (entry && std::strcmp(entry->name, name_) == 0) return index_;
    index_ = -1;
    tableSize_ = -1;
  }
  int32_t size = Function_Count();
  // The size is remembered even when the search fails. If a name is missing from a table of 900
  // entries, later calls skip the search until the count changes, say to 901.
  if (size != tableSize_) {
    tableSize_ = size;
    int32_t found = -1;
    if (Function_Find(name_, &found) && found >= 0 && found < size) index_ = found;
  }
  return index_;
}

bool OptionalFn::Available() const { return Index() >= 0; }

Value OptionalFn::Invoke(const Ctx& c, int32_t argc, Value* args) const {
  // Looked up once, so the test and the call use the same index.
  int32_t index = Index();
  if (index < 0) return Value();
  return CallIndex(c, index, argc, args);
}

Value RunCompiled(const Ctx& c, Compiled fn, const char* name, int32_t argc, Value* args) {
  if (!fn) {
    // A script the game names that is not built yet runs nothing, as its table entry does.
    static std::map<std::string, bool> told;
    // The names already reported are kept, so a script run every step prints its message once.
    if (!told[name]) {
      told[name] = true;
      std::fprintf(stderr, "game: %s is not built\n", name);
    }
    return Value();
  }
  RValue* pointers[16];
  std::vector<RValue*> many;
  RValue** p = pointers;
  if (argc > 16) {
    many.resize(size_t(argc));
    p = many.data();
  }
  for (int32_t i = 0; i < argc; i++) p[i] = args[i].Raw();
  RValue result;
  // Must be undefined before the call: a KQL_SCRIPT function frees the result slot before storing
  // into it, and a KQL_EVENT function leaves it untouched.
  ValueSetUndefined(&result);
  fn(c.self, c.other, &result, argc, p);
  return Value::Adopt(&result);
}

// ---- with ---------------------------------------------------------------------------------------

With::With(const Ctx& outer, double target) : c(outer) {
  auto* it = new WithIterator();
  it_ = it;
  // NaN names nothing, as the lowest integer does.
  int32_t t = target >= 2147483647.0                        ? INT32_MAX
              : target <= -2147483648.0 || target != target ? INT32_MIN
                                                            : int32_t(target);
  // The iterator is given the addresses of this object's own `c`, so moving through the instances
  // never changes the outer context.
  count_ = WithIteratorBegin(it, &c.self, &c.other, t);
}

// Runs on a `break` or an early return from the loop as well, so the iterator is always ended
// before it is deleted.
With::~With() {
  auto* it = static_cast<WithIterator*>(it_);
  WithIteratorEnd(it, &c.self, &c.other);
  delete it;
}

bool With::Next() {
  if (count_ <= 0) return false;
  // The first instance is already in `c.self` after the constructor, so the first call only
  // reports it; advancing here would skip it. Each later call advances. With no instances the loop
  // body never runs.
  if (!started_) {
    started_ = true;
    return true;
  }
  return WithIteratorNext(static_cast<WithIterator*>(it_), &c.self);
}

// ---- language and text --------------------------------------------------------------------------

namespace {
// Shares its record with any other Var named "idioma", so it reads the same global the game's code
// sets.
Var g_Idioma{"idioma"};
Fn g_String{"string"};
Fn g_ShowDebugMessage{"show_debug_message"};
}  // namespace

namespace {
// A value below 0 means nothing is forced.
int32_t g_forcedOsType = -1;
}

void OsType_ForceForTest(int32_t os) { g_forcedOsType = os; }

int32_t OsType() {
  if (g_forcedOsType >= 0) return g_forcedOsType;
  int32_t index = BuiltinVariableFind("os_type");
  const BuiltinVariableEntry* entry = BuiltinVariableGet(index);
  // Without such a variable, or without a getter for it, the answer falls back to 0, as it does
  // when the getter fails below.
  if (!entry || !entry->getter) return 0;
  RValue v;
  ValueSetUndefined(&v);
  if (!entry->getter(GlobalObject(), ARRAY_NO_INDEX, &v)) return 0;
  return Value::Adopt(&v).Int();
}

Lang CurrentLang() {
  Value v = Global(g_Idioma);
  if (v.Is("ingles")) return Lang::English;
  if (v.Is("portugues")) return Lang::Portuguese;
  return Lang::None;
}

// For example LangFrame(4) gives 4 in English, 5 in Portuguese and -1 when neither is chosen.
int32_t LangFrame(int32_t english, int32_t otherwise) {
  switch (CurrentLang()) {
    case Lang::English: return english;
    case Lang::Portuguese: return english + 1;
    default: return otherwise;
  }
}

Value Text(const Value& v) { return g_String(Ctx{}, v); }

void AppendPart(std::string* out, const char* part) { out->append(part ? part : ""); }
void AppendPart(std::string* out, std::string_view part) { out->append(part); }
void AppendPart(std::string* out, const std::string& part) { out->append(part); }
void AppendPart(std::string* out, const Value& part) {
  if (part.IsString()) {
    out->append(part.Str());
    return;
  }
  // The scripts cannot add a number to a text; the error is theirs to see, the text goes on.
  RValue text;
  ValueSetUndefined(&text);
  // A plain copy of the bits that takes no reference, so only `text` is freed. The addition is
  // made for its error alone and `out` stays as it was: "x" followed by the number 5 yields "x".
  RValue number = *part.Raw();
  ValueMakeString(&text, "");
  ValueAdd(&text, &text, &number);
  ValueFree(&text);
}

void Debug(const Value& text) { g_ShowDebugMessage(Ctx{}, text); }

// ---- the descriptor -----------------------------------------------------------------------------

namespace {
// Its address goes into the descriptor, so it has to exist as long as the game does.
ScriptStackFrame* g_GameFrame = nullptr;
void NotBuilt(CInstance*, CInstance*, RValue*, int, RValue**) {}
}  // namespace

// The compiled-script table of the game, in table order (game_table.cpp).
extern const CompiledScript kGameTable[];
extern const int32_t kGameTableCount;

bool Game_Describe(CompiledGameDescriptor* d) {
  Registry& r = Names();
  // The game's own variables first, numbered from 0 (binding overwrites ids: start from these on
  // every load); the runner's built-in variables after them, marked -1.
  r.variableList.clear();
  // Slots follow the sorted names: if caixa, gameOver and idioma were the only ones, they would
  // get 0, 1 and 2. Built-ins take no slot.
  int32_t slot = 0;
  for (auto& [name, ref] : r.variables)
    if (!r.builtinVariable[name]) {
      ref->id = slot++;
      r.variableList.push_back(ref.get());
    }
  for (auto& [name, ref] : r.variables)
    if (r.builtinVariable[name]) {
      ref->id = -1;
      r.variableList.push_back(ref.get());
    }
  // The descriptor is given no length for this list or the function list, so the null entry marks
  // the end.
  r.variableList.push_back(nullptr);
  r.functionList.clear();
  for (auto& [name, ref] : r.functions) {
    ref->index = -1;
    r.functionList.push_back(ref.get());
  }
  r.functionList.push_back(nullptr);
  r.table.assign(kGameTable, kGameTable + kGameTableCount);
  r.built.assign(size_t(kGameTableCount), true);
  for (int32_t i = 0; i < kGameTableCount; i++)
    if (!r.table[size_t(i)].function) {
      // Gives the runner a function it can call for every entry, with no null to check.
      r.table[size_t(i)].function = NotBuilt;
      r.built[size_t(i)] = false;
    }
  d->data = nullptr;
  d->dataLength = 0;
  // Both counts are the same because one numbering serves global and instance variables alike.
  d->globalCount = slot;
  d->instanceCount = slot;
  d->functionCount = kGameTableCount;
  // These pointers lead into the registry's vectors. Another call refills them and may move their
  // storage, so a descriptor filled earlier must not be used after that.
  d->variableRefs = r.variableList.data();
  d->functionRefs = r.functionList.data();
  d->scripts = r.table.data();
  d->currentFrame = &g_GameFrame;
  return true;
}

// Looks at kGameTable itself, since the registry's copy has NotBuilt in place of null. It
// therefore also works before Game_Describe.
bool Game_IsBuilt(const char* name) {
  for (int32_t i = 0; i < kGameTableCount; i++)
    if (std::strcmp(kGameTable[i].name, name) == 0) return kGameTable[i].function != nullptr;
  return false;
}

std::vector<std::string> Game_TableNames() {
  std::vector<std::string> names;
  for (int32_t i = 0; i < kGameTableCount; i++) names.push_back(kGameTable[i].name);
  return names;
}

// Each name ends with a newline, the last included, and `count` may be null when only the list is
// wanted.
std::string Game_NotBuilt(int32_t* count) {
  std::string list;
  int32_t n = 0;
  for (int32_t i = 0; i < kGameTableCount; i++)
    if (!kGameTable[i].function) {
      list += kGameTable[i].name;
      list += '\n';
      n++;
    }
  if (count) *count = n;
  return list;
}

}  // namespace kq
