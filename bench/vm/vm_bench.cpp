// The byte-code interpreter beside Lua 5.4 and beside compiled game code, in the same run: each
// workload runs as byte code (assembled, built into a game's data and run by the runner on one of the
// game's instances), as the same Lua program (liblua5.4, in this process, the chunk compiled once
// before timing) and as the same logic in C++ written the way compiled game code is (values and
// frames of the runner, scripts called through their compiled functions, with-blocks through the
// runner's iterator). The three run alternately, round after round; each figure is the median of the
// thread's CPU time.
//
//   BM_Fact       fact(20) 100,000 times, the recursion through script calls (2 million calls)
//   BM_Loop       s += i for i from 0 to 10^7 - 1 (Lua's numeric for is given apart: another construct)
//   BM_Concat     s = s + "ab" 10,000 times (each step copies the text: immutable strings)
//   BM_With       with (oThing) count += 1 over 1,000 instances, 100 times
//   BM_Fib        fib(27) recursive, fib(n) = fib(n - 1) + fib(n - 2) (317,811 calls)
//   BM_Array      a[i] = i for i from 0 to 10^6 - 1, element by element, then the sum of a[i] read back
//                 (a script index of 32,000 or more reaches the next row: the array has 32 rows)
//
// Numbers are doubles on every side (Lua's are given as floats: 20.0, 0.0).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/call_frame.h"
#include "core/code.h"
#include "core/ref_array.h"
#include "core/value.h"
#include "core/variable_names.h"
#include "world/instance.h"
#include "world/script.h"
#include "world/variable_access.h"
#include "world/with_iterator.h"
#include "vm/vm.h"
#include "vm/vm_internal.h"
#include "tests/support/built_game.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

namespace {

constexpr int kThings = 1000;
constexpr int kFirstThing = 100001;
constexpr int kRunnerId = kFirstThing + kThings;

const char* kByteCode = R"(
.code fact_code args=1
        push.v arg.0
        push.i.e 1
        set.i.v le
        bf more
        push.i.e 1
        conv.i.v
        ret.v
more:   push.v arg.0
        push.i.e 1
        sub.i.v
        call.i fact 1
        push.v arg.0
        mul.v.v
        ret.v

.code bench_fact_code
.local i r
        push.i.e 0
        conv.i.v
        pop.v.v local.i
loop:   push.v local.i
        push.i 100000
        set.i.v lt
        bf done
        push.i.e 20
        conv.i.v
        call.i fact 1
        pop.v.v local.r
        push.v local.i
        push.i.e 1
        add.i.v
        pop.v.v local.i
        b loop
done:   push.v local.r
        ret.v

.code bench_loop_code
.local i s
        push.i.e 0
        conv.i.v
        pop.v.v local.s
        push.i.e 0
        conv.i.v
        pop.v.v local.i
loop:   push.v local.i
        push.i 10000000
        set.i.v lt
        bf done
        push.v local.s
        push.v local.i
        add.v.v
        pop.v.v local.s
        push.v local.i
        push.i.e 1
        add.i.v
        pop.v.v local.i
        b loop
done:   push.v local.s
        ret.v

.code bench_concat_code
.local i s
        push.s ""
        conv.s.v
        pop.v.v local.s
        push.i.e 0
        conv.i.v
        pop.v.v local.i
loop:   push.v local.i
        push.i 10000
        set.i.v lt
        bf done
        push.v local.s
        push.s "ab"
        add.s.v
        pop.v.v local.s
        push.v local.i
        push.i.e 1
        add.i.v
        pop.v.v local.i
        b loop
done:   push.v local.s
        ret.v

.code bench_with_code
.local r
        push.i.e 0
        conv.i.v
        pop.v.v local.r
loop:   push.v local.r
        push.i.e 100
        set.i.v lt
        bf done
        push.e 0
        pushenv with_end
with_body:
        push.v self.count
        push.i.e 1
        add.i.v
        pop.v.v self.count
with_end:
        popenv with_body
        push.v local.r
        push.i.e 1
        add.i.v
        pop.v.v local.r
        b loop
done:   exit.i

.code fib_code args=1
        push.v arg.0
        push.i.e 2
        set.i.v lt
        bf more
        push.v arg.0
        ret.v
more:   push.v arg.0
        push.i.e 1
        sub.i.v
        call.i fib 1
        push.v arg.0
        push.i.e 2
        sub.i.v
        call.i fib 1
        add.v.v
        ret.v

.code bench_fib_code
        push.i.e 27
        conv.i.v
        call.i fib 1
        ret.v

.code bench_array_code
.local i s a
        push.i.e 0
        conv.i.v
        pop.v.v local.i
fill:   push.v local.i
        push.i 1000000
        set.i.v lt
        bf summing
        push.v local.i
        push.v local.i
        conv.v.i
        pop.v.v local.a[]
        push.v local.i
        push.i.e 1
        add.i.v
        pop.v.v local.i
        b fill
summing:
        push.i.e 0
        conv.i.v
        pop.v.v local.s
        push.i.e 0
        conv.i.v
        pop.v.v local.i
sum:    push.v local.i
        push.i 1000000
        set.i.v lt
        bf done
        push.v local.s
        push.v local.i
        conv.v.i
        push.v local.a[]
        add.v.v
        pop.v.v local.s
        push.v local.i
        push.i.e 1
        add.i.v
        pop.v.v local.i
        b sum
done:   push.v local.s
        ret.v

.code thing_create
        push.i.e 0
        conv.i.v
        pop.v.v self.count
)";

const char* kLua = R"(
local function fact(n)
  if n <= 1 then return 1.0 end
  return fact(n - 1) * n
end
function bench_fact()
  local i, r = 0.0, nil
  while i < 100000 do
    r = fact(20.0)
    i = i + 1
  end
  return r
end
function bench_loop()
  local s, i = 0.0, 0.0
  while i < 10000000 do
    s = s + i
    i = i + 1
  end
  return s
end
function bench_loop_for()
  local s = 0.0
  for i = 0.0, 10000000 - 1 do s = s + i end
  return s
end
function bench_concat()
  local s, i = "", 0.0
  while i < 10000 do
    s = s .. "ab"
    i = i + 1
  end
  return s
end
local function fib(n)
  if n < 2 then return n end
  return fib(n - 1) + fib(n - 2)
end
function bench_fib()
  return fib(27.0)
end
function bench_array()
  local a, i = {}, 0.0
  while i < 1000000 do
    a[i] = i
    i = i + 1
  end
  local s = 0.0
  i = 0.0
  while i < 1000000 do
    s = s + a[i]
    i = i + 1
  end
  return s
end
things = {}
for i = 1, 1000 do things[i] = { count = 0.0 } end
function bench_with()
  local r = 0.0
  while r < 100 do
    for k = 1, #things do
      local o = things[k]
      o.count = o.count + 1
    end
    r = r + 1
  end
end
)";

// ---- the game the byte code runs in ----------------------------------------------------------------

GameDescription Game() {
  GameDescription g;
  g.header.gameName = "vm_bench";
  g.byteCode = kByteCode;
  g.scripts = {{"fact", "fact_code"},
               {"bench_fact", "bench_fact_code"},
               {"bench_loop", "bench_loop_code"},
               {"bench_concat", "bench_concat_code"},
               {"bench_with", "bench_with_code"},
               {"fib", "fib_code"},
               {"bench_fib", "bench_fib_code"},
               {"bench_array", "bench_array_code"}};
  ObjectDescription thing, runner;
  thing.name = "oThing";
  EventDescription create;
  create.kind = 0;
  create.code = "thing_create";
  thing.events = {create};
  runner.name = "oRunner";
  g.objects = {thing, runner};
  RoomDescription room;
  room.name = "r0";
  for (int i = 0; i < kThings; i++) {
    InstanceDescription inst;
    inst.object = "oThing";
    inst.id = kFirstThing + i;
    inst.x = int32_t(i % 40) * 16;
    inst.y = int32_t(i / 40) * 16;
    room.instances.push_back(inst);
  }
  InstanceDescription r;
  r.object = "oRunner";
  r.id = kRunnerId;
  room.instances.push_back(r);
  g.rooms = {room};
  return g;
}

struct Setup {
  bool ok = false;
  std::string error;
  lua_State* lua = nullptr;
  CInstance* runner = nullptr;
  int32_t countId = -1;
};

Setup& World() {
  static Setup s = [] {
    Setup s;
    if (!BuiltGame_Start(Game(), &s.error)) return s;
    s.runner = InstanceById(kRunnerId);
    int32_t slot = InstanceVariableFind("count");
    if (!s.runner || slot < 0) {
      s.error = "the bench game has no runner or no count";
      return s;
    }
    s.countId = 100000 + slot;
    s.lua = luaL_newstate();
    luaL_openlibs(s.lua);
    if (luaL_dostring(s.lua, kLua) != LUA_OK) {
      s.error = lua_tostring(s.lua, -1);
      return s;
    }
    s.ok = true;
    return s;
  }();
  return s;
}

// The thread's CPU time in milliseconds: the machine is shared, and waiting for a core is not the
// interpreter's time.
double CpuMs() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Runs a byte-code script of the game on the runner instance; its result.
RValue RunByteCode(const char* script) {
  RValue result;
  ValueSetUndefined(&result);
  CCode* code = VM_ScriptCode(Script_Find(script));
  if (code) VMExec(code, World().runner, World().runner, &result, nullptr, 0, nullptr);
  return result;
}

// Calls a global Lua function; its result as a number (strings: their length).
double RunLua(const char* fn) {
  lua_State* L = World().lua;
  lua_getglobal(L, fn);
  if (lua_pcall(L, 0, 1, 0) != LUA_OK) {
    std::fprintf(stderr, "lua: %s\n", lua_tostring(L, -1));
    lua_pop(L, 1);
    return NAN;
  }
  double r = lua_type(L, -1) == LUA_TSTRING ? double(lua_rawlen(L, -1)) : lua_tonumber(L, -1);
  lua_pop(L, 1);
  return r;
}

// ---- the same logic as compiled game code -----------------------------------------------------------
// A compiled script: its frame, arguments as values, the result value handed back; a script called
// with pointers to argument values and a result value, as compiled calls do. Locals are values.

void CompiledFact(CInstance* self, CInstance* other, RValue* result, int argc, RValue** argv) {
  ScriptStackFrame frame("fact");
  RValue n;
  ValueSetUndefined(&n);
  if (argc > 0) ValueCopy(&n, argv[0]);
  RValue r;
  if (ValueToReal(&n) <= 1) {
    ValueMakeReal(&r, 1);
  } else {
    RValue arg, sub;
    ValueMakeReal(&arg, ValueToReal(&n) - 1);
    RValue* args[1] = {&arg};
    ValueSetUndefined(&sub);
    CompiledFact(self, other, &sub, 1, args);
    ValueMakeReal(&r, ValueToReal(&sub) * ValueToReal(&n));
    ValueFree(&sub);
    ValueFree(&arg);
  }
  ValueFree(&n);
  if (result) {
    ValueFree(result);
    *result = r;
  }
}

double CompiledBenchFact(CInstance* self) {
  ScriptStackFrame frame("bench_fact");
  RValue i, r;
  ValueMakeReal(&i, 0);
  ValueSetUndefined(&r);
  while (ValueToReal(&i) < 100000) {
    RValue arg;
    ValueMakeReal(&arg, 20);
    RValue* args[1] = {&arg};
    CompiledFact(self, self, &r, 1, args);
    ValueFree(&arg);
    ValueMakeReal(&i, ValueToReal(&i) + 1);
  }
  return ValueToReal(&r);
}

void CompiledFib(CInstance* self, CInstance* other, RValue* result, int argc, RValue** argv) {
  ScriptStackFrame frame("fib");
  RValue n;
  ValueSetUndefined(&n);
  if (argc > 0) ValueCopy(&n, argv[0]);
  RValue r;
  if (ValueToReal(&n) < 2) {
    ValueCopy(&r, &n);
  } else {
    RValue arg, a, b;
    ValueSetUndefined(&a);
    ValueSetUndefined(&b);
    RValue* args[1] = {&arg};
    ValueMakeReal(&arg, ValueToReal(&n) - 1);
    CompiledFib(self, other, &a, 1, args);
    ValueMakeReal(&arg, ValueToReal(&n) - 2);
    CompiledFib(self, other, &b, 1, args);
    ValueSetUndefined(&r);
    ValueAdd(&r, &a, &b);
    ValueFree(&a);
    ValueFree(&b);
  }
  ValueFree(&n);
  if (result) {
    ValueFree(result);
    *result = r;
  }
}

double CompiledBenchFib(CInstance* self) {
  ScriptStackFrame frame("bench_fib");
  RValue arg, r;
  ValueMakeReal(&arg, 27);
  ValueSetUndefined(&r);
  RValue* args[1] = {&arg};
  CompiledFib(self, self, &r, 1, args);
  double d = ValueToReal(&r);
  ValueFree(&r);
  return d;
}

// a[i] = i stores through the indexed assignment, a[i] reads through the indexed read: the two every
// compiled array access goes through.
double CompiledArray() {
  ScriptStackFrame frame("bench_array");
  RValue a, i, s, item;
  ValueSetUndefined(&a);
  ValueSetUndefined(&item);
  ValueMakeReal(&i, 0);
  while (ValueToReal(&i) < 1000000) {
    ValueAssign(&a, &i, ValueToInt32(&i));
    ValueMakeReal(&i, ValueToReal(&i) + 1);
  }
  ValueMakeReal(&s, 0);
  ValueMakeReal(&i, 0);
  while (ValueToReal(&i) < 1000000) {
    ValueIndexGet(&item, &a, ValueToInt32(&i));
    ValueMakeReal(&s, ValueToReal(&s) + ValueToReal(&item));
    ValueMakeReal(&i, ValueToReal(&i) + 1);
  }
  ValueFree(&item);
  ValueFree(&a);
  return ValueToReal(&s);
}

double CompiledLoop() {
  ScriptStackFrame frame("bench_loop");
  RValue s, i;
  ValueMakeReal(&s, 0);
  ValueMakeReal(&i, 0);
  while (ValueToReal(&i) < 10000000) {
    ValueMakeReal(&s, ValueToReal(&s) + ValueToReal(&i));
    ValueMakeReal(&i, ValueToReal(&i) + 1);
  }
  benchmark::DoNotOptimize(s);
  return ValueToReal(&s);
}

double CompiledConcat() {
  ScriptStackFrame frame("bench_concat");
  RValue s, ab, i;
  ValueMakeString(&s, "");
  ValueMakeString(&ab, "ab");
  ValueMakeReal(&i, 0);
  while (ValueToReal(&i) < 10000) {
    RValue sum;
    ValueSetUndefined(&sum);
    ValueAdd(&sum, &s, &ab);  // s = s + "ab": a new string each time, as the script says
    ValueFree(&s);
    s = sum;
    ValueMakeReal(&i, ValueToReal(&i) + 1);
  }
  double length = s.str ? double(s.str->length) : 0;
  ValueFree(&s);
  ValueFree(&ab);
  return length;
}

void CompiledWith(CInstance* self, int32_t countId) {
  ScriptStackFrame frame("bench_with");
  CInstance* other = self;
  for (double r = 0; r < 100; r++) {
    WithIterator it;
    CInstance* s = self;
    CInstance* o = other;
    if (WithIteratorBegin(&it, &s, &o, 0) > 0) do {
        RValue count, one, sum;
        ValueSetUndefined(&count);
        ValueSetUndefined(&sum);
        VariableGetDirect(s, countId, ARRAY_NO_INDEX, &count);
        ValueMakeReal(&one, 1);
        ValueAdd(&sum, &count, &one);
        VariableSetDirect(s, countId, ARRAY_NO_INDEX, &sum);
        ValueFree(&sum);
        ValueFree(&count);
      } while (WithIteratorNext(&it, &s));
    WithIteratorEnd(&it, &s, &o);
  }
}

double FirstCount() {
  RValue v;
  ValueSetUndefined(&v);
  VariableGetDirect(InstanceById(kFirstThing), World().countId, ARRAY_NO_INDEX, &v);
  double d = ValueToReal(&v);
  ValueFree(&v);
  return d;
}

// ---- the benchmarks ----------------------------------------------------------------------------------

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

struct Sides {
  std::vector<double> vm, lua, compiled, extra;
  void Report(benchmark::State& state) {
    double a = Median(vm), b = Median(lua), c = Median(compiled);
    state.counters["vm_ms"] = a;
    state.counters["lua_ms"] = b;
    state.counters["compiled_ms"] = c;
    state.counters["vm_over_lua"] = b > 0 ? a / b : 0;
    state.counters["vm_over_compiled"] = c > 0 ? a / c : 0;
    if (!extra.empty()) state.counters["lua_for_ms"] = Median(extra);
  }
};

// Times one side: the result it gave must be `want`.
template <class F>
bool Time(std::vector<double>* into, double want, benchmark::State& state, const char* side, F run) {
  double a = CpuMs();
  double got = run();
  into->push_back(CpuMs() - a);
  if (!(std::fabs(got - want) <= std::fabs(want) * 1e-12)) {
    char text[160];
    std::snprintf(text, sizeof text, "%s gave %.17g, not %.17g", side, got, want);
    state.SkipWithError(text);
    return false;
  }
  return true;
}

double ByteCodeNumber(const char* script) {
  RValue r = RunByteCode(script);
  double d = ValueKind(&r) == VALUE_STRING ? (r.str ? double(r.str->length) : 0) : ValueToReal(&r);
  ValueFree(&r);
  return d;
}

// The three sides of a workload whose byte code and Lua are one script each, round after round.
template <class F>
void ThreeSides(benchmark::State& state, double want, const char* script, const char* luaFunction,
                F compiled) {
  if (!World().ok) return state.SkipWithError(World().error.c_str());
  Sides t;
  for (auto _ : state) {
    if (!Time(&t.vm, want, state, "byte code", [&] { return ByteCodeNumber(script); }) ||
        !Time(&t.lua, want, state, "Lua", [&] { return RunLua(luaFunction); }) ||
        !Time(&t.compiled, want, state, "compiled", compiled))
      return;
  }
  t.Report(state);
}

void BM_Fact(benchmark::State& state) {
  ThreeSides(state, 2432902008176640000.0, "bench_fact", "bench_fact",
             [] { return CompiledBenchFact(World().runner); });
}
BENCHMARK(BM_Fact)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_Loop(benchmark::State& state) {
  if (!World().ok) return state.SkipWithError(World().error.c_str());
  const double want = 49999995000000.0;
  Sides t;
  for (auto _ : state) {
    if (!Time(&t.vm, want, state, "byte code", [] { return ByteCodeNumber("bench_loop"); }) ||
        !Time(&t.lua, want, state, "Lua", [] { return RunLua("bench_loop"); }) ||
        !Time(&t.extra, want, state, "Lua for", [] { return RunLua("bench_loop_for"); }) ||
        !Time(&t.compiled, want, state, "compiled", [] { return CompiledLoop(); }))
      return;
  }
  t.Report(state);
}
BENCHMARK(BM_Loop)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_Concat(benchmark::State& state) {
  ThreeSides(state, 20000, "bench_concat", "bench_concat", [] { return CompiledConcat(); });
}
BENCHMARK(BM_Concat)->Iterations(7)->Unit(benchmark::kMillisecond);

void BM_With(benchmark::State& state) {
  if (!World().ok) return state.SkipWithError(World().error.c_str());
  Sides t;
  for (auto _ : state) {
    // Each side adds 100 to every instance's count (Lua to its own tables).
    double before = FirstCount();
    if (!Time(&t.vm, before + 100, state, "byte code",
              [] {
                ByteCodeNumber("bench_with");
                return FirstCount();
              }) ||
        !Time(&t.lua, 0, state, "Lua", [] { return RunLua("bench_with"); }) ||
        !Time(&t.compiled, before + 200, state, "compiled", [] {
          CompiledWith(World().runner, World().countId);
          return FirstCount();
        }))
      return;
  }
  t.Report(state);
}
BENCHMARK(BM_With)->Iterations(7)->Unit(benchmark::kMillisecond);

void BM_Fib(benchmark::State& state) {
  ThreeSides(state, 196418, "bench_fib", "bench_fib", [] { return CompiledBenchFib(World().runner); });
}
BENCHMARK(BM_Fib)->Iterations(7)->Unit(benchmark::kMillisecond);

void BM_Array(benchmark::State& state) {
  ThreeSides(state, 499999500000.0, "bench_array", "bench_array", [] { return CompiledArray(); });
}
BENCHMARK(BM_Array)->Iterations(7)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
