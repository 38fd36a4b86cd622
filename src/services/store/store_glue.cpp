// Loading the store client library, start-up, the per-frame callbacks and shutdown.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <set>

#include <dlfcn.h>
#include <sys/stat.h>

#include "platform/system/system.h"
#include "core/console.h"
#include "gamedata/game_header.h"
#include "world/async_requests.h"
#include "lib/async_events.h"
#include "lib/save_area.h"
#include "services/store/store.h"
#include "services/store/store_internal.h"

// Opens the store client library from the program's folder, resolves its entry points and runs the
// store from start-up to shutdown. Steam_Init loads the library, starts the client, fetches the
// interface record and calls the modules' init hooks; a failure on the way unloads the library and
// blocks another try until Steam_SetLoader. Steam_Update pumps the library's callbacks and
// delivers the queued failures. Steam_Shutdown lets go of modules and waiting requests first,
// while the entry points still work, then stops the client and closes the library.
SteamInterfaces* g_SteamInterfaces = nullptr;
// Set after the modules' init hooks have run and cleared only after the client has stopped, so
// those init hooks see the store as off and the shutdown hooks see it as on.
bool g_bSteamInitialised = false;

namespace {

// ---- the library ------------------------------------------------------------------------------------

// True when the file's real path lies in the real path of the folder it is named in: a link leading
// out of the program's folder is not followed.
bool StaysInFolder(const std::string& path) {
  size_t slash = path.rfind('/');
  char real[PATH_MAX], folder[PATH_MAX];
  if (slash == std::string::npos || !realpath(path.c_str(), real) ||
      !realpath(path.substr(0, slash + 1).c_str(), folder))
    return false;
  // Both paths are resolved before they are compared. The added slash makes "/game/" the prefix,
  // so "/game2/lib" does not pass for a file in "/game"; the size test refuses the folder itself.
  std::string r = real, f = folder;
  if (f.back() != '/') f += '/';
  return r.size() > f.size() && r.compare(0, f.size(), f) == 0;
}

void* DefaultOpen(const std::string& path, int* error) {
  struct stat st;
  // stat follows links, so a link to a regular file passes here and StaysInFolder then judges
  // where it leads. Relative paths, folders and devices are reported like an absent file.
  if (path.empty() || path[0] != '/' || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    *error = ENOENT;
    return nullptr;
  }
  if (!StaysInFolder(path)) {
    *error = EACCES;
    return nullptr;
  }
  // dlopen reports through dlerror and need not set errno. Clearing it keeps an older error from
  // being reported as this one; if it stays 0, ENOEXEC stands in below.
  errno = 0;
  // An absolute path: dlopen never searches the system's library path or the working folder for it.
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) *error = errno ? errno : ENOEXEC;
  return library;
}
void* DefaultSymbol(void* library, const char* name) { return dlsym(library, name); }
void DefaultClose(void* library) { dlclose(library); }
const StoreClientLoader kDefaultLoader = {DefaultOpen, DefaultSymbol, DefaultClose};

const StoreClientLoader* g_loader = &kDefaultLoader;
std::string g_folder;  // tests; empty: the program's folder

std::string ProgramFolder() {
  std::string folder = g_folder.empty() ? sys::ExecutableFolder() : g_folder;
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

// Filled by Steam_ResolveEntryPoints. The pointers are not cleared when the library is unloaded,
// so they may be called only while g_library is set.
struct EntryPoints {
  StoreClientStartFn start;
  StoreClientStartCheckedFn startChecked;
  StoreClientObjectFn client;
  StoreClientRunCallbacksFn runCallbacks;
  StoreClientStopFn stop;
  StoreClientUserHandleFn userHandle;
  StoreClientPipeHandleFn pipeHandle;
  StoreClientRegisterCallbackFn registerCallback;
  StoreClientUnregisterCallbackFn unregisterCallback;
  StoreClientRegisterCallResultFn registerCallResult;
  StoreClientUnregisterCallResultFn unregisterCallResult;
};

// Once set, Steam_Init returns early, so a missing library is not looked for again; only
// Steam_SetLoader clears it.
bool g_startFailed = false;
// Points at text that must outlive the call that sets it: a literal or a static string. Null means
// that no step gave a reason.
const char* g_failReason = nullptr;
void* g_library = nullptr;
EntryPoints g_entry = {};
bool g_entryMissing = false;
// Call results whose request gave no call handle, answered as failures at the next update.
std::deque<store::CallbackBase*> g_failLater;
// Every request handler still waiting for its answer.
std::set<StoreRequest*> g_requests;

const std::string& LibraryName() {
  static const std::string name = store::kLibraryFileName;
  return name;
}

// A missing function does not stop the resolving: each one gets its own log line, and the flag
// makes the whole load fail at the end.
template <class F>
void Resolve(F* slot, const char* name) {
  *slot = reinterpret_cast<F>(g_loader->symbol(g_library, name));
  if (!*slot) {
    ReleaseConsole->Output("ERROR: Failed to find function %s error %d\n", name, ENOENT);
    g_entryMissing = true;
  }
}

// The index ties each slot to its place in kEntryPointNames. Reordering that table without these
// lines would put a function behind the wrong signature, which the cast in Resolve hides.
bool Steam_ResolveEntryPoints() {
  const char* const* n = store::kEntryPointNames;
  Resolve(&g_entry.start, n[0]);
  Resolve(&g_entry.startChecked, n[1]);
  Resolve(&g_entry.client, n[2]);
  Resolve(&g_entry.runCallbacks, n[3]);
  Resolve(&g_entry.stop, n[4]);
  Resolve(&g_entry.userHandle, n[5]);
  Resolve(&g_entry.pipeHandle, n[6]);
  Resolve(&g_entry.registerCallback, n[7]);
  Resolve(&g_entry.unregisterCallback, n[8]);
  Resolve(&g_entry.registerCallResult, n[9]);
  Resolve(&g_entry.unregisterCallResult, n[10]);
  return !g_entryMissing;
}

bool LoadSteamLib() {
  int error = 0;
  g_library = g_loader->open(ProgramFolder() + LibraryName(), &error);
  if (!g_library) {
    ReleaseConsole->Output("ERROR: Failed to load %s error %d\n", LibraryName().c_str(), error);
    // Static because g_failReason keeps only the pointer and Steam_Init prints it after this
    // function has returned.
    static const std::string reason = "Error loading " + LibraryName();
    g_failReason = reason.c_str();
    return false;
  }
  // The library stays open on this failure; Steam_Init closes it on its common failure path.
  if (!Steam_ResolveEntryPoints()) {
    g_failReason = "Failed to find store client functions";
    return false;
  }
  return true;
}

void Steam_UnloadLibrary() {
  if (!g_library) return;
  g_loader->close(g_library);
  g_library = nullptr;
}

// The text is passed as an argument, not as the format, so a percent sign in it is printed as it
// stands.
void Steam_WarningHook(int32_t, const char* text) { ReleaseConsole->Output("%s", Steam_Text(text).c_str()); }

// Fills the record in kInterfaceNames order, which the accessors of SteamInterfaces index by
// number. On false the record may be partly filled, and the caller must free it.
bool AcquireInterfaces() {
  g_SteamInterfaces = new SteamInterfaces;
  int32_t user = g_entry.userHandle();
  int32_t pipe = g_entry.pipeHandle();
  store::Client* client = g_entry.client();
  if (!client) return false;
  for (int32_t i = 0; i < store::kInterfaceCount; i++) {
    const char* name = store::kInterfaceNames[i];
    // The utilities interface is asked for with the pipe alone; the others also need the user
    // handle.
    void* p = i == store::kUtilsInterface ? client->GetUtilsInterface(pipe, name)
                                          : client->GetInterface(user, pipe, name);
    if (!p) return false;
    g_SteamInterfaces->all[i] = p;
  }
  return true;
}

void FreeInterfaces() {
  delete g_SteamInterfaces;
  g_SteamInterfaces = nullptr;
}

bool InitialisationSequence() {
  ReleaseConsole->Output("Steam - store_client_start_checked\n");
  if (!g_entry.startChecked()) {
    ReleaseConsole->Output("store_client_start_checked() failed\n");
    g_failReason = "The store client did not start (is it running?)";
    return false;
  }
  // The client is already running here, so it must be stopped before the library is closed. No
  // reason is set on this path, and Steam_Init logs its "no msg" line.
  if (!AcquireInterfaces()) {
    FreeInterfaces();
    g_entry.stop();
    return false;
  }
  ReleaseConsole->Output("Steam - store_client_object()->SetWarningMessageHook()\n");
  g_entry.client()->SetWarningMessageHook(Steam_WarningHook);
  ReleaseConsole->Output("Steam - Steam_UserStats_Init()\n");
  // The hooks come after the interface record is complete, because they may use it.
  Steam_UserStats_Init();
  ReleaseConsole->Output("Steam - Steam_RemoteStorage_Init()\n");
  Steam_RemoteStorage_Init();
  ReleaseConsole->Output("Steam - Steam_Screenshots_Init()\n");
  Steam_Screenshots_Init();
  ReleaseConsole->Output("Steam - Steam_Friends_Init()\n");
  Steam_Friends_Init();
  ReleaseConsole->Output("Steam - Steam_UGC_Init()\n");
  Steam_UGC_Init();
  g_bSteamInitialised = true;
  ReleaseConsole->Output("g_bSteamInitialised being set to true");
  return true;
}

// A positive id is written as bare digits with no newline; a negative one writes no file and is
// logged without its sign, so -1234 shows as 1234. INT32_MIN has no positive counterpart and is
// shown as INT32_MAX. A failed write is logged and start-up goes on.
void WriteAppIdFile(int32_t appId) {
  std::string folder = ProgramFolder();
  std::string path = folder + "store_app_id.txt";
  ReleaseConsole->Output("steamfile:%s\n", path.c_str());
  if (appId > 0) {
    // No folder known: nowhere to write (never the root or the working folder).
    FILE* f = folder.empty() ? nullptr : LoadSave_fopen(path, "wb");
    if (!f) {
      ReleaseConsole->Output("Failed to open %s\n", path.c_str());
      return;
    }
    std::fprintf(f, "%d", appId);
    std::fclose(f);
  } else {
    ReleaseConsole->Output("Steam being initialised with appId %d\n",
                           appId == INT32_MIN ? INT32_MAX : -appId);
  }
}

}  // namespace

// Call it only while the store is off: it empties g_entry, which Steam_Update and Steam_Shutdown
// call untested, and an open library must be closed by the loader that opened it. Null brings back
// the default loader.
void Steam_SetLoader(const StoreClientLoader* loader) {
  g_loader = loader ? loader : &kDefaultLoader;
  // A new library: a failure of the previous one no longer holds.
  g_startFailed = false;
  g_failReason = nullptr;
  g_entryMissing = false;
  g_entry = {};
}

void Steam_SetProgramFolder(const std::string& folder) { g_folder = folder; }

bool Steam_IsInitialised() { return g_bSteamInitialised; }

void Steam_Init() {
  if (g_bSteamInitialised || g_startFailed) {
    ReleaseConsole->Output("Steam already initialised\n");
    return;
  }
  int32_t appId = int32_t(g_GameHeader.steamAppId);
  // An id of 0 means no store for this game: nothing is loaded, and it does not count as a failed
  // start.
  if (appId == 0) return;
  WriteAppIdFile(appId);
  ReleaseConsole->Output("Steam_Init\n");
  if (!LoadSteamLib()) {
    ReleaseConsole->Output("Failed LoadSteamLib() call: %s\n", g_failReason);
  } else {
    bool ok = InitialisationSequence();
    ReleaseConsole->Output("Steam_Init\n");
    if (ok) {
      ReleaseConsole->Output("LoadSteamLib and _steamInit both ok\n");
      return;
    }
  }
  g_startFailed = true;
  if (g_failReason)
    ReleaseConsole->Output("SteamInit failed: %s\n", g_failReason);
  else
    ReleaseConsole->Output("SteamInit failed with no msg\n");
  Steam_UnloadLibrary();
}

void Steam_Update() {
  if (!g_bSteamInitialised) return;
  g_entry.runCallbacks();
  // Only the failures pending now: one that a failure's handler makes waits for the next step.
  for (size_t n = g_failLater.size(); n > 0 && !g_failLater.empty() && g_bSteamInitialised; n--) {
    store::CallbackBase* callback = g_failLater.front();
    // Taken off the queue before it runs, since the handler may delete the callback or queue it
    // again.
    g_failLater.pop_front();
    std::vector<uint8_t> zero(size_t(callback->ResultSize()), 0);
    // The call number 0 equals the handle that StoreCallResult holds after Set(0), so its test for
    // stale answers lets this one through.
    callback->Run(zero.data(), true, 0);
  }
  Steam_UserStats_Update();
}

void Steam_Shutdown() {
  if (!g_bSteamInitialised) return;
  ReleaseConsole->Output("Steam_Shutdown\n");
  Steam_UserStats_Shutdown();
  Steam_RemoteStorage_Shutdown();
  Steam_Screenshots_Shutdown();
  Steam_Friends_Shutdown();
  Steam_UGC_Shutdown();
  // Deleting a request cancels its call result through the library's entry points, so this has to
  // come before the client stops and the library closes.
  Steam_FreeRequests();
  g_failLater.clear();
  g_entry.stop();
  g_bSteamInitialised = false;
  FreeInterfaces();
  Steam_UnloadLibrary();
}

// ---- registration -------------------------------------------------------------------------------------

void Steam_RegisterCallback(store::CallbackBase* callback, int32_t id) {
  // g_library is tested as well as the pointer, because g_entry keeps its old addresses after an
  // unload. A callback destroyed after shutdown thus calls nothing.
  if (g_library && g_entry.registerCallback) g_entry.registerCallback(callback, id);
}
void Steam_UnregisterCallback(store::CallbackBase* callback) {
  if (g_library && g_entry.unregisterCallback) g_entry.unregisterCallback(callback);
}
void Steam_RegisterCallResult(store::CallbackBase* callback, uint64_t call) {
  if (g_library && g_entry.registerCallResult) g_entry.registerCallResult(callback, call);
}
void Steam_UnregisterCallResult(store::CallbackBase* callback, uint64_t call) {
  if (g_library && g_entry.unregisterCallResult) g_entry.unregisterCallResult(callback, call);
}
void Steam_FailLater(store::CallbackBase* callback) {
  // Removes an earlier entry first, so a callback is in the queue at most once and fails once.
  Steam_ForgetFailLater(callback);
  g_failLater.push_back(callback);
}
void Steam_ForgetFailLater(store::CallbackBase* callback) {
  for (auto it = g_failLater.begin(); it != g_failLater.end();) {
    if (*it == callback)
      it = g_failLater.erase(it);
    else
      ++it;
  }
}

StoreRequest::StoreRequest() { g_requests.insert(this); }
StoreRequest::~StoreRequest() { g_requests.erase(this); }

// Each delete takes the request out of g_requests through its destructor, which ends the loop.
// Starting again from begin() avoids holding an iterator to an erased element.
void Steam_FreeRequests() {
  while (!g_requests.empty()) delete *g_requests.begin();
}

// ---- helpers ----------------------------------------------------------------------------------------

std::string Steam_Text(const char* text, size_t max) {
  // With strnlen a text without a terminator is read for at most max bytes.
  if (!text) return std::string();
  return std::string(text, strnlen(text, max));
}

void Steam_PostEvent(int32_t map) { Async_PostMapEvent(map, 69); }

int32_t Steam_NextRequestId() { return AsyncRequest_NextId(); }

uint32_t Steam_AppId() {
  store::Utils* utils = g_SteamInterfaces ? g_SteamInterfaces->utils() : nullptr;
  return utils ? utils->GetAppID() : 0;
}
