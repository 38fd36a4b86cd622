// The game's code kit: what every compiled event, script and room function of the game is written
// over. The game meets the runner only as compiled code does: its variables and built-ins are bound
// by name when the game loads, built-ins are called through the call gate, and every function links
// a call frame for error reports.
//
// A function of the game:
//
//   KQL_EVENT(kql_Object_oMonte_Step_0) {
//     int row = int(Get(c.self, bv::y).Num());
//     ...
//   }
//
// `c` is the context (self, other, the call frame). Values own what they hold; conditions use
// `True()` (a number above 0.5), numbers compare with `Eq`/`Less`/`Greater` (within the comparison
// epsilon), texts with `Is` (exactly the same bytes).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/call_frame.h"
#include "core/ref_array.h"
#include "core/value.h"

class CInstance;
struct VariableRef;
struct FunctionRef;
struct CompiledGameDescriptor;

namespace kq {

// ---- values -------------------------------------------------------------------------------------

// An owning script value: copies count references, the destructor releases.
class Value {
 public:
  Value() { ValueSetUndefined(&v_); }
  template <class T, std::enable_if_t<std::is_arithmetic_v<T>, int> = 0>
  Value(T n) {  // NOLINT: numbers convert implicitly, as in the scripts
    ValueMakeReal(&v_, double(n));
  }
  Value(const char* text);                                           // NOLINT
  Value(std::string_view text);                                      // NOLINT
  Value(const std::string& text) : Value(std::string_view(text)) {}  // NOLINT
  Value(const Value& o) { ValueCopy(&v_, &o.v_); }
  // A move hands an array's writer role on with the bits (ValueMove), so the record never names a
  // value that no longer holds it.
  Value(Value&& o) noexcept {
    ValueMove(&v_, &o.v_);
    ValueSetUndefined(&o.v_);
  }
  ~Value() { ValueFree(&v_); }
  Value& operator=(const Value& o);
  Value& operator=(Value&& o) noexcept;

  // Takes over the reference `raw` holds; `raw` is left undefined.
  static Value Adopt(RValue* raw);
  // A counted copy of `raw`.
  static Value Copy(const RValue* raw);

  RValue* Raw() { return &v_; }
  const RValue* Raw() const { return &v_; }
  uint32_t Kind() const { return ValueKind(&v_); }
  bool IsNumber() const;  // real, 32/64-bit integer or boolean
  bool IsString() const { return Kind() == VALUE_STRING; }
  bool IsUndefined() const { return Kind() == VALUE_UNDEFINED || Kind() == VALUE_UNSET; }
  bool IsArray() const { return Kind() == VALUE_ARRAY; }

  // The number a condition or arithmetic takes (texts by the C library's rule, undefined 0, an
  // array its first element; other kinds report the run-time error and give 0).
  double Num() const;
  // Truncated towards zero.
  int32_t Int() const;
  // True when the number is greater than 0.5.
  bool True() const { return Num() > 0.5; }
  // A string's bytes; empty for every other kind.
  std::string_view Str() const;
  // A string with exactly these bytes.
  bool Is(std::string_view text) const { return IsString() && Str() == text; }

 private:
  RValue v_;
};

// Numbers within the comparison epsilon; a value that is not a number never equals a number.
bool Eq(const Value& a, double b);
// The script `==`: numbers within the epsilon, strings byte for byte, other kinds by identity.
bool Eq(const Value& a, const Value& b);
bool Less(const Value& a, double b);     // a - b below minus the epsilon
bool Greater(const Value& a, double b);  // a - b above the epsilon
bool LessEq(const Value& a, double b);
bool GreaterEq(const Value& a, double b);
// a - b at or above minus the epsilon: a threshold reached. A NaN reaches none (GreaterEq lets it
// through, being "not below").
bool AtLeast(const Value& a, double b);

// a + b as the scripts add: by the left value's kind (a number adds the right one's number, a text
// only another text); any other pair is the operator's type error for "+=", and a is given back.
Value Add(const Value& a, const Value& b);
// v + n as `v += n` compiles: the kind is kept (a real stays real, an integer an integer, undefined
// stays undefined); a string is the run-time error "unable to add a number to string".
Value AddInt(const Value& v, int32_t n);
// v - n as `v -= n` compiles: the kind is kept; a value that is no number is the operator's type
// error for "-=" and is given back as it was.
Value SubInt(const Value& v, int32_t n);

// The packed index of a two-index array access, a[i, j].
constexpr int32_t Idx(int32_t i, int32_t j) { return i * 32000 + j; }
constexpr int32_t kNoIndex = ARRAY_NO_INDEX;

// Text concatenation: parts are texts or string values (a number part is the script error
// "unable to add a number to string"; the game converts with `Text`).
template <class... P>
Value Cat(const P&... parts);

// ---- context ------------------------------------------------------------------------------------

struct Ctx {
  CInstance* self = nullptr;
  CInstance* other = nullptr;
  ScriptStackFrame* frame = nullptr;
  // The current source line of this function, for error reports.
  void Line(int32_t line) const {
    if (frame) frame->line = line;
  }
};

// A script's arguments; a position past the arguments given reads as undefined.
class Args {
 public:
  Args(int argc, RValue** argv) : argc_(argc), argv_(argv) {}
  int Count() const { return argc_; }
  Value operator[](int i) const;

 private:
  int argc_;
  RValue** argv_;
};

// ---- variables ----------------------------------------------------------------------------------

// A variable of the game (global or instance: one name, one slot), bound by name when the game loads.
// Declare at namespace scope (`inline Var moveCaixa{"moveCaixa"};` in a header, or a file-local
// static); the same name declared twice shares one slot.
class Var {
 public:
  explicit Var(const char* name);
  int32_t Id() const;
  const char* Name() const;

 protected:
  Var(const char* name, bool builtin);
  VariableRef* ref_;
};

// A built-in variable of the runner (x, hspeed, alarm ...), bound by name when the game loads.
class BuiltinVar : public Var {
 public:
  explicit BuiltinVar(const char* name) : Var(name, true) {}
};

// Self's (or any instance's) variable; `index` for an array element (Idx(i, j) for two indices).
Value Get(CInstance* inst, const Var& v, int32_t index = kNoIndex);
void Set(CInstance* inst, const Var& v, const Value& value, int32_t index = kNoIndex);
// Item `index` of a menu's item list (a one-row array in the variable), as the menus' cursor reads it:
// an index outside the row is the fatal error "first index out of bounds request <index> maximum size
// is <length>", a value that is no array the array read's error; *found is then false.
Value Item(CInstance* inst, const Var& v, int32_t index, bool* found);
// Element `index` of the array in self's (or any instance's) variable, read as compiled code reads
// `v[index]`, or `v[i, j]` with Idx(i, j): an index outside the array (a row past the last is the first
// index's error, a column past its row's end the second's), or a value that is no array, is the array
// read's run-time error, and *found is then false. (Get with an index is the quiet read of an element.)
Value Element(CInstance* inst, const Var& v, int32_t index, bool* found);
// global.v
Value Global(const Var& v, int32_t index = kNoIndex);
void SetGlobal(const Var& v, const Value& value, int32_t index = kNoIndex);
// obj.v / id.v read: the first live instance of an object (with its descendants) or the instance
// with that id; undefined, and no error, when there is none.
Value GetOn(int32_t target, const Var& v, int32_t index = kNoIndex);
// obj.v = value: every live instance of the object (the game's own variable: nothing, and no error,
// when there is none); id.v = value: that instance (the run-time error when it does not exist).
void SetOn(int32_t target, const Var& v, const Value& value, int32_t index = kNoIndex);

// The global object (the `global` of the scripts).
CInstance* GlobalObject();
// The live instance with this id, or null.
CInstance* Instance(double id);

// ---- calls --------------------------------------------------------------------------------------

// A built-in (or script) of the runner, bound by name when the game loads: a game whose built-ins
// are missing does not load, and says which.
class Fn {
 public:
  explicit Fn(const char* name);
  const char* Name() const;
  template <class... A>
  Value operator()(const Ctx& c, A&&... args) const {
    Value list[sizeof...(A) + 1] = {Value(std::forward<A>(args))...};
    return Invoke(c, int32_t(sizeof...(A)), list);
  }
  Value Invoke(const Ctx& c, int32_t argc, Value* args) const;

 private:
  FunctionRef* ref_;
};

// A built-in that a platform may lack (platform services): looked up on use; absent, the call does
// nothing and answers undefined.
class OptionalFn {
 public:
  explicit OptionalFn(const char* name) : name_(name) {}
  bool Available() const;
  template <class... A>
  Value operator()(const Ctx& c, A&&... args) const {
    Value list[sizeof...(A) + 1] = {Value(std::forward<A>(args))...};
    return Invoke(c, int32_t(sizeof...(A)), list);
  }
  Value Invoke(const Ctx& c, int32_t argc, Value* args) const;

 private:
  int32_t Index() const;
  const char* name_;
  mutable int32_t index_ = -1;
  mutable int32_t tableSize_ = -1;
};

// Calls one of the game's own compiled functions (a script) directly, as compiled code does.
using Compiled = void (*)(CInstance*, CInstance*, RValue*, int, RValue**);
Value RunCompiled(const Ctx& c, Compiled fn, const char* name, int32_t argc, Value* args);
template <class... A>
Value Run(const Ctx& c, Compiled fn, const char* name, A&&... args) {
  Value list[sizeof...(A) + 1] = {Value(std::forward<A>(args))...};
  return RunCompiled(c, fn, name, int32_t(sizeof...(A)), list);
}
// KQL_RUN(c, kql_Script_scr_passou_fase, args...): a script of the game by its compiled name.
#define KQL_RUN(c, fn, ...) ::kq::Run((c), &fn, #fn __VA_OPT__(, ) __VA_ARGS__)

// ---- with ---------------------------------------------------------------------------------------

// with (target) { ... }:
//   for (With w(c, obj::oPortaoFechado); w.Next();) bi::instance_destroy(w.c);
// Inside, w.c.self is the visited instance and w.c.other the outer self. The instances are
// gathered at the start (last first), as the runner's with-blocks do.
class With {
 public:
  With(const Ctx& outer, double target);
  ~With();
  With(const With&) = delete;
  With& operator=(const With&) = delete;
  bool Next();
  Ctx c;

 private:
  void* it_;
  bool started_ = false;
  int32_t count_ = 0;
};

// os_type: the platform the game runs on (0, Windows, for this game on every platform it runs on);
// read from the runner's variable when it has one.
int32_t OsType();
// Tests only: OsType() answers `os` (a phone's, to reach the touch controls) until given -1.
void OsType_ForceForTest(int32_t os);

// ---- the game's language ------------------------------------------------------------------------

enum class Lang { None, English, Portuguese };
// global.idioma: "ingles" or "portugues" (exact bytes); any other value selects neither.
Lang CurrentLang();
// The frame for the current language: `english` for "ingles", `english + 1` for "portugues",
// `otherwise` for any other value. Sprites with words keep English on even, Portuguese on odd frames.
int32_t LangFrame(int32_t english, int32_t otherwise = -1);

// ---- text ---------------------------------------------------------------------------------------

// string(v): the runner's text of a value (integers without decimals, other numbers with two).
Value Text(const Value& v);
void AppendPart(std::string* out, const char* part);
void AppendPart(std::string* out, std::string_view part);
void AppendPart(std::string* out, const std::string& part);
void AppendPart(std::string* out, const Value& part);

template <class... P>
Value Cat(const P&... parts) {
  std::string out;
  (AppendPart(&out, parts), ...);
  return Value(std::string_view(out));
}

// show_debug_message(text)
void Debug(const Value& text);

// ---- the game's table ---------------------------------------------------------------------------

// Fills the descriptor from the game's compiled-script table, variables and built-ins (data left
// null: the caller gives the game data). Functions the description names that are not built yet
// run nothing.
bool Game_Describe(CompiledGameDescriptor* d);
// False for a name of the table whose function is not built (and for names outside the table).
bool Game_IsBuilt(const char* name);
// The table's names, in table order.
std::vector<std::string> Game_TableNames();
// The names of the table that are not built, in table order.
std::string Game_NotBuilt(int32_t* count);

}  // namespace kq

// Defines one compiled function of the game with its frame: the body sees `c` (self, other, frame).
#define KQL_EVENT(name)                                                  \
  static void name##_Body(const ::kq::Ctx& c);                           \
  void name(CInstance* self, CInstance* other, RValue*, int, RValue**) { \
    ScriptStackFrame frame(#name);                                       \
    name##_Body(::kq::Ctx{self, other, &frame});                         \
  }                                                                      \
  static void name##_Body(const ::kq::Ctx& c)

// A script: the body sees `c` and `args`, and returns its value.
#define KQL_SCRIPT(name)                                                                  \
  static ::kq::Value name##_Body(const ::kq::Ctx& c, const ::kq::Args& args);             \
  void name(CInstance* self, CInstance* other, RValue* result, int argc, RValue** argv) { \
    ScriptStackFrame frame(#name);                                                        \
    ::kq::Value r = name##_Body(::kq::Ctx{self, other, &frame}, ::kq::Args(argc, argv));  \
    if (result) {                                                                         \
      ValueFree(result);                                                                  \
      *result = *r.Raw();                                                                 \
      ValueSetUndefined(r.Raw());                                                         \
    }                                                                                     \
  }                                                                                       \
  static ::kq::Value name##_Body(const ::kq::Ctx& c, [[maybe_unused]] const ::kq::Args& args)

// An event or room function with no statements.
#define KQL_EMPTY(name) \
  void name(CInstance*, CInstance*, RValue*, int, RValue**) {}
