#include "lib/external_calls.h"

#include <cstring>
#include <vector>

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/system/system.h"
#include "core/arg_readers.h"
#include "core/console.h"
#include "core/value.h"
#include "ds/ds_map.h"
#include "world/command_line.h"
#include "world/event_dispatch.h"
#include "lib/async_events.h"
#include "lib/builtins.h"

namespace {

struct Library {
  std::string name;  // as the game gave it
  void* handle = nullptr;
};

struct Declared {
  std::string dllName;
  void* function = nullptr;
  int32_t argCount = 0;
  uint32_t stringMask = 0;  // bit i: argument i is a string
  bool stringResult = false;
  bool loaded = true;
};

std::vector<Library> g_libraries;
std::vector<Declared> g_functions;
std::string g_folder;

std::string Folder() {
  std::string f = g_folder.empty() ? sys::ExecutableFolder() : g_folder;
  if (!f.empty() && f.back() != '/') f += '/';
  return f;
}

// The name as a path below the folder, or empty when it would leave it.
std::string RelativeName(const char* name) {
  std::string n = name ? name : "";
  for (char& c : n)
    if (c == '\\') c = '/';
  if (n.empty() || n[0] == '/' || n.find(':') != std::string::npos) return "";
  size_t start = 0;
  while (start <= n.size()) {
    size_t end = n.find('/', start);
    if (end == std::string::npos) end = n.size();
    if (n.compare(start, end - start, "..") == 0 && end - start == 2) return "";
    start = end + 1;
  }
  return n;
}

bool InsideFolder(const std::string& path, const std::string& folder) {
  char real[PATH_MAX], realFolder[PATH_MAX];
  if (!realpath(path.c_str(), real) || !realpath(folder.c_str(), realFolder)) return false;
  std::string r = real, f = realFolder;
  if (f.back() != '/') f += '/';
  return r.compare(0, f.size(), f) == 0;
}

// Checked before it is loaded (loading runs its initialisers): a regular file that only its owner
// may change, owned by this user or by root, so no other account can swap the code in.
bool TrustedFile(const std::string& path, std::string* why) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    *why = "it cannot be read";
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    *why = "it is not a regular file";
    return false;
  }
  if (st.st_mode & (S_IWGRP | S_IWOTH)) {
    *why = "others than its owner may change it";
    return false;
  }
  if (st.st_uid != geteuid() && st.st_uid != 0) {
    *why = "it belongs to another user";
    return false;
  }
  return true;
}

// A library that cannot be loaded is said on the error console, whatever the reason.
void* Load(const char* dllName) {
  for (const Library& l : g_libraries)
    if (l.name == dllName) return l.handle;
  std::string relative = RelativeName(dllName);
  if (relative.empty()) {
    ErrorConsole->Output("External library '%s' refused: only libraries in the game's folder can be loaded\n",
                         dllName);
    return nullptr;
  }
  std::string folder = Folder();
  std::vector<std::string> candidates = {relative};
  if (relative.size() > 4 && strcasecmp(relative.c_str() + relative.size() - 4, ".dll") == 0)
    candidates.push_back(relative.substr(0, relative.size() - 4) + ".so");
  // A game may ship the Windows library beside ours: the loader's reasons are said only when no
  // candidate loads, and "not found" only when none is there.
  std::vector<std::string> failures;
  for (const std::string& c : candidates) {
    std::string path = folder + c;
    if (!InsideFolder(path, folder)) continue;
    std::string why;
    if (!TrustedFile(path, &why)) {
      ErrorConsole->Output("External library '%s' refused: %s\n", path.c_str(), why.c_str());
      return nullptr;
    }
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* reason = dlerror();
      failures.push_back("External library '" + path + "' could not be loaded: " + (reason ? reason : "") +
                         "\n");
      continue;
    }
    g_libraries.push_back({dllName, handle});
    return handle;
  }
  if (failures.empty())
    ErrorConsole->Output("External library '%s' not found in %s\n", dllName, folder.c_str());
  for (const std::string& f : failures) ErrorConsole->Output("%s", f.c_str());
  return nullptr;
}

// The call itself: the function's own parameter list, each argument a double or a text pointer.
struct CallArg {
  double number;
  const char* text;
};

template <typename R, int N, typename... Done>
R CallMixed(void* fn, const CallArg* args, uint32_t mask, Done... done) {
  constexpr int i = int(sizeof...(Done));
  if constexpr (i == N) {
    (void)args;
    (void)mask;
    return reinterpret_cast<R (*)(Done...)>(fn)(done...);
  } else {
    if (mask & (1u << i)) return CallMixed<R, N>(fn, args, mask, done..., args[i].text);
    return CallMixed<R, N>(fn, args, mask, done..., args[i].number);
  }
}

template <typename R, int N, typename... Done>
R CallReals(void* fn, const CallArg* args, Done... done) {
  constexpr int i = int(sizeof...(Done));
  if constexpr (i == N) {
    (void)args;
    return reinterpret_cast<R (*)(Done...)>(fn)(done...);
  } else {
    return CallReals<R, N>(fn, args, done..., args[i].number);
  }
}

template <typename R>
R Invoke(const Declared& d, const CallArg* a) {
  switch (d.argCount) {
    case 0: return CallMixed<R, 0>(d.function, a, d.stringMask);
    case 1: return CallMixed<R, 1>(d.function, a, d.stringMask);
    case 2: return CallMixed<R, 2>(d.function, a, d.stringMask);
    case 3: return CallMixed<R, 3>(d.function, a, d.stringMask);
    case 4: return CallMixed<R, 4>(d.function, a, d.stringMask);
    case 5: return CallReals<R, 5>(d.function, a);
    case 6: return CallReals<R, 6>(d.function, a);
    case 7: return CallReals<R, 7>(d.function, a);
    case 8: return CallReals<R, 8>(d.function, a);
    case 9: return CallReals<R, 9>(d.function, a);
    case 10: return CallReals<R, 10>(d.function, a);
    case 11: return CallReals<R, 11>(d.function, a);
    case 12: return CallReals<R, 12>(d.function, a);
    case 13: return CallReals<R, 13>(d.function, a);
    case 14: return CallReals<R, 14>(d.function, a);
    case 15: return CallReals<R, 15>(d.function, a);
    default: return CallReals<R, 16>(d.function, a);
  }
}

// A number parameter's value: the kinds the number reader takes are read as it reads them (NaN and
// infinities give 0, a text the number it spells, an object its number); every other kind gives 0.
// The value is not an argument of the current call, so the reader's range check is lifted.
double ArgumentNumber(const RValue* v) {
  switch (ValueKind(v)) {
    case VALUE_REAL:
    case VALUE_STRING:
    case VALUE_OBJECT:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_BOOL: return ReadElement(ArgReal, v, 0);
    default: return 0;
  }
}

// The runner's operations a library receives through RegisterCallbacks (plain C calls).
void CallbackPostMapEvent(int32_t map, int32_t event) { Async_PostMapEvent(map, event); }
void CallbackMapAddReal(int32_t map, const char* key, double value) {
  DsMapAddRealUnchecked(map, key, value);
}
void CallbackMapAddString(int32_t map, const char* key, const char* value) {
  DsMapAddStringUnchecked(map, key, value ? value : "");
}

}  // namespace

int32_t DLL_Define(const char* dllName, const char* functionName, int32_t, int32_t argCount,
                   const uint8_t* argTypes, bool stringResult) {
  if (!dllName || !functionName || argCount < 0) return -1;
  if (argCount > DLL_MAX_ARGS) {
    ReleaseConsole->Output("ERROR :: DLL_Define :: function %s has too many parameters (limit 16) - has %d\n",
                           functionName, argCount);
    return -1;
  }
  Declared d;
  d.dllName = dllName;
  d.argCount = argCount;
  d.stringResult = stringResult;
  for (int32_t i = 0; i < argCount; i++)
    if (argTypes && argTypes[i] == 1) d.stringMask |= 1u << i;
  if (argCount > 4 && d.stringMask) {
    ReleaseConsole->Output(
        "ERROR :: DLL_Define :: function %s has more than 4 parameters and they are not all numbers\n",
        functionName);
    return -1;
  }
  void* handle = Load(dllName);
  if (!handle) return -1;
  dlerror();
  d.function = dlsym(handle, functionName);
  if (!d.function) {
    // The name a stdcall function is exported under: "_name@bytes", 8 a real and 4 a text.
    int32_t bytes = 0;
    for (int32_t i = 0; i < argCount; i++) bytes += (d.stringMask & (1u << i)) ? 4 : 8;
    std::string decorated = "_" + std::string(functionName) + "@" + std::to_string(bytes);
    d.function = dlsym(handle, decorated.c_str());
  }
  // A name the library does not export fails without a line (the library stays loaded); the
  // front ends say their own error.
  if (!d.function) return -1;
  g_functions.push_back(d);
  // A library that delivers results later gets the runner's operations for it. The contract is a
  // fixed one, whatever the library declared: void RegisterCallbacks(void*, void*, void*, void*),
  // called with the four operations in this order.
  if (std::strcmp(functionName, "RegisterCallbacks") == 0) {
    using Register = void (*)(void*, void*, void*, void*);
    reinterpret_cast<Register>(d.function)(
        reinterpret_cast<void*>(&CallbackPostMapEvent), reinterpret_cast<void*>(&DsMapFromPairs),
        reinterpret_cast<void*>(&CallbackMapAddReal), reinterpret_cast<void*>(&CallbackMapAddString));
  }
  return int32_t(g_functions.size() - 1);
}

void DLL_Call(int32_t id, int32_t count, const RValue* args, RValue* result) {
  ValueMakeReal(result, 0);
  if (id < 0 || size_t(id) >= g_functions.size()) return;
  const Declared& d = g_functions[size_t(id)];
  if (!d.loaded || count != d.argCount || count > DLL_MAX_ARGS) return;
  // -ext: definitions load and register as usual, but no function is called.
  if (g_RunnerFlags.externalCallsOff) return;
  CallArg a[DLL_MAX_ARGS] = {};
  for (int32_t i = 0; i < count; i++) {
    const RValue* v = &args[i];
    a[i].number = ArgumentNumber(v);
    // A text parameter gets a string's text or a pointer value's address (a buffer's memory, a
    // window handle); any other value, and a string without text, an empty text rather than null.
    const char* text = nullptr;
    if (ValueKind(v) == VALUE_STRING)
      text = ValueGetString(v);
    else if (ValueKind(v) == VALUE_PTR)
      text = static_cast<const char*>(v->ptr);
    a[i].text = text ? text : "";
  }
  if (d.stringResult) {
    const char* text = Invoke<const char*>(d, a);
    ValueSetString(result, text ? text : "");
  } else {
    ValueMakeReal(result, Invoke<double>(d, a));
  }
}

void DLL_Free(const char* dllName) {
  if (!dllName) return;
  for (size_t i = 0; i < g_libraries.size(); i++) {
    if (g_libraries[i].name != dllName) continue;
    dlclose(g_libraries[i].handle);
    g_libraries.erase(g_libraries.begin() + long(i));
    break;
  }
  for (Declared& d : g_functions)
    if (d.dllName == dllName) d.loaded = false;
}

void ExternalCalls_SetFolder(const std::string& folder) { g_folder = folder; }

void ExternalCalls_Reset() {
  for (Library& l : g_libraries) dlclose(l.handle);
  g_libraries.clear();
  g_functions.clear();
}

// ---------------------------------------------------------------------------------------------------
// The built-ins: argument checks, then the calls above.

static void DefineFailedMessage() { Event_ReportError("Error defining an external function.", false); }

static void DefineFixed(RValue* r, RValue* a, int32_t argCount, int32_t typeArgs, int32_t resultArg) {
  CArgString dll = ArgString(a, 0), function = ArgString(a, 1);
  uint8_t types[17] = {};
  for (int32_t i = 0; i < typeArgs; i++) types[i] = ArgInt32(a, 2 + i) == 1 ? 1 : 0;
  bool stringResult = ArgInt32(a, resultArg) == 1;
  int32_t id = DLL_Define(dll.c_str(), function.c_str(), 0, argCount, types, stringResult);
  if (id == -1) DefineFailedMessage();
  ValueMakeReal(r, id);
}

void F_external_define(RValue* r, CInstance*, CInstance*, int32_t argc, RValue* a) {
  ValueMakeReal(r, -1);
  if (argc < 5) {
    Event_ReportError("Wrong number of arguments to external_define()", false);
    return;
  }
  CArgString dll = ArgString(a, 0), function = ArgString(a, 1);
  int32_t convention = ArgInt32(a, 2);
  bool stringResult = ArgInt32(a, 3) == 1;
  int32_t n = ArgInt32(a, 4);
  if ((int64_t)argc != (int64_t)n + 5) {
    Event_ReportError("Wrong number of arguments to external_define()", false);
    return;
  }
  if (n >= 17) {
    Event_ReportError("DLL functions can have at most 16 arguments", false);
    return;
  }
  uint8_t types[17] = {};
  for (int32_t i = 0; i < n; i++) types[i] = ArgInt32(a, 5 + i) == 1 ? 1 : 0;
  if (n > 4) {
    for (int32_t i = 0; i < n; i++)
      if (ArgInt32(a, 5 + i) != 0) {
        Event_ReportError("DLL functions with more than 4 arguments cannot have string arguments", false);
        return;
      }
  }
  int32_t id = DLL_Define(dll.c_str(), function.c_str(), convention, n, types, stringResult);
  if (id == -1) DefineFailedMessage();
  ValueMakeReal(r, id);
}

void F_external_define0(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) { DefineFixed(r, a, 0, 0, 2); }
void F_external_define1(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) { DefineFixed(r, a, 1, 1, 3); }
void F_external_define2(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) { DefineFixed(r, a, 2, 2, 4); }
void F_external_define3(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) { DefineFixed(r, a, 3, 3, 5); }
void F_external_define4(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) { DefineFixed(r, a, 4, 4, 6); }

// external_define5 to external_define8 share one body: the argument count is the name's digit.
static void DefineReals(RValue* r, RValue* a, int32_t n) { DefineFixed(r, a, n, 0, 2); }
void F_external_define5(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) { DefineReals(r, a, 5); }
void F_external_define6(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) { DefineReals(r, a, 6); }
void F_external_define7(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) { DefineReals(r, a, 7); }
void F_external_define8(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) { DefineReals(r, a, 8); }

void F_external_call(RValue* r, CInstance*, CInstance*, int32_t argc, RValue* a) {
  int32_t id = argc > 0 ? ArgInt32(a, 0) : -1;
  if (id < 0) {
    ValueMakeReal(r, -1);
    return;
  }
  RValue out;
  DLL_Call(id, argc - 1, argc > 0 ? a + 1 : nullptr, &out);
  ValueFree(r);
  *r = out;
}

void F_external_call_n(RValue* r, CInstance*, CInstance*, int32_t argc, RValue* a) {
  int32_t id = argc > 0 ? ArgInt32(a, 0) : -1;
  RValue out;
  DLL_Call(id, argc - 1, argc > 0 ? a + 1 : nullptr, &out);
  ValueFree(r);
  *r = out;
}

void F_external_free(RValue*, CInstance*, CInstance*, int32_t, RValue* a) {
  CArgString dll = ArgString(a, 0);
  if (dll.c_str()) DLL_Free(dll.c_str());
}
