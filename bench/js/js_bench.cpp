// The object runtime's Array.prototype.join beside Lua 5.4's table.concat, in the same run: both join
// the same 1,000,000 elements with ",", the runtime's an Array object's elements through the generic
// method (an element name looked up per element), Lua's a sequence table (the table built before
// timing on both sides). Each figure is the median of the thread's CPU time over the rounds.
//
//   BM_JoinNumbers   the numbers 0 .. 999,999 (Lua's integers: the same texts)
//   BM_JoinStrings   the texts of those numbers, as strings
//   BM_JoinMissing   an Array(1,000,000) of missing elements (every name looked up along the prototype
//                    chain and found nowhere); Lua's figure is the numbers' for scale
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/variable_names.h"
#include "world/instance.h"
#include "vm/js_runtime.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

namespace {

constexpr int kElements = 1000000;

const char* kLua = R"(
numbers, strings = {}, {}
for i = 1, 1000000 do
  numbers[i] = i - 1
  strings[i] = tostring(i - 1)
end
function join(t) return #table.concat(t, ",") end
)";

struct Setup {
  bool ok = false;
  std::string error;
  lua_State* lua = nullptr;
  RValue join;  // Array.prototype.join
  ZVObjectBase* numbers = nullptr;
  ZVObjectBase* strings = nullptr;
  ZVObjectBase* missing = nullptr;
};

Setup& World() {
  static Setup s = [] {
    Setup s;
    VariableTablesInit(64, 64, 0);
    Instance_SetVariableCount(0);
    CreateJsGlobals(ZVObjectBase::Alloc(0, (int32_t)VALUE_UNSET, false));
    ValueSetUndefined(&s.join);
    JS_GetPropertyValue(g_JS.arrayProto, &s.join, "join");
    s.numbers = JS_CreateArray(0);
    s.strings = JS_CreateArray(0);
    for (int i = 0; i < kElements; i++) {
      RValue v;
      ValueMakeReal(&v, i);
      JS_ArrayPut(s.numbers, (uint32_t)i, &v);
      JS_MakeString(&v, std::to_string(i).c_str());
      JS_ArrayPut(s.strings, (uint32_t)i, &v);
      ValueRelease(&v);
    }
    s.missing = JS_CreateArray(kElements);
    s.lua = luaL_newstate();
    luaL_openlibs(s.lua);
    if (luaL_dostring(s.lua, kLua) != LUA_OK) {
      s.error = lua_tostring(s.lua, -1);
      return s;
    }
    s.ok = JS_IsCallable(&s.join);
    if (!s.ok) s.error = "Array.prototype.join is not callable";
    return s;
  }();
  return s;
}

double CpuMs() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// The length of the text the runtime's join gives for an array (-1 when it gave no string).
double RuntimeJoin(ZVObjectBase* array) {
  RValue separator, result;
  JS_MakeString(&separator, ",");
  ValueSetUndefined(&result);
  JS_Call(array, &result, &World().join, 1, &separator);
  const char* text = ValueKind(&result) == VALUE_STRING ? ValueGetString(&result) : nullptr;
  double length = text ? double(strlen(text)) : -1;
  ValueRelease(&result);
  ValueRelease(&separator);
  return length;
}

double LuaJoin(const char* table) {
  lua_State* L = World().lua;
  lua_getglobal(L, "join");
  lua_getglobal(L, table);
  if (lua_pcall(L, 1, 1, 0) != LUA_OK) {
    std::fprintf(stderr, "lua: %s\n", lua_tostring(L, -1));
    lua_pop(L, 1);
    return NAN;
  }
  double r = lua_tonumber(L, -1);
  lua_pop(L, 1);
  return r;
}

// Both sides round after round; the runtime's text must be as long as Lua's (`sameLength`).
void Compare(benchmark::State& state, ZVObjectBase* array, const char* luaTable, bool sameLength) {
  if (!World().ok) return state.SkipWithError(World().error.c_str());
  std::vector<double> runtime, lua;
  for (auto _ : state) {
    double a = CpuMs();
    double got = RuntimeJoin(array);
    double b = CpuMs();
    double want = LuaJoin(luaTable);
    double c = CpuMs();
    runtime.push_back(b - a);
    lua.push_back(c - b);
    if (got < 0 || (sameLength && got != want)) {
      char text[160];
      std::snprintf(text, sizeof text, "the runtime's text has %.0f bytes, Lua's %.0f", got, want);
      return state.SkipWithError(text);
    }
  }
  double r = Median(runtime), l = Median(lua);
  state.counters["runtime_ms"] = r;
  state.counters["lua_ms"] = l;
  state.counters["runtime_over_lua"] = l > 0 ? r / l : 0;
}

void BM_JoinNumbers(benchmark::State& state) { Compare(state, World().numbers, "numbers", true); }
BENCHMARK(BM_JoinNumbers)->Iterations(7)->Unit(benchmark::kMillisecond);

void BM_JoinStrings(benchmark::State& state) { Compare(state, World().strings, "strings", true); }
BENCHMARK(BM_JoinStrings)->Iterations(7)->Unit(benchmark::kMillisecond);

void BM_JoinMissing(benchmark::State& state) { Compare(state, World().missing, "numbers", false); }
BENCHMARK(BM_JoinMissing)->Iterations(7)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
