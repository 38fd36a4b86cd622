// The overlay, persona names, the logged-on state and the user's id, and the screenshot hook.
#include <deque>
#include <string>

#include "core/arg_readers.h"
#include "core/console.h"
#include "core/value.h"
#include "ds/ds_map.h"
#include "lib/save_area.h"
#include "services/store/store_internal.h"

namespace {

// Persona-name requests whose name the client is still fetching, answered when it has it; the oldest
// are given up past this many.
constexpr size_t kMaxPendingNames = 256;

// A request still waiting for its name: requestId is the number the caller got back, and user is
// what an incoming persona change is matched against.
struct PendingName {
  int32_t requestId;
  uint64_t user;
};

// Builds the event that answers a name request; its id entry lets the script pair it with the
// number it was given. The user id is added separately as a 64-bit integer, because a double is
// exact only up to 2^53 and an id such as 76561197960265729 lies beyond that.
void PostPersonaName(int32_t requestId, uint64_t user, const std::string& name) {
  int32_t map = DsMapFromPairs(3, "id", double(requestId), (const char*)nullptr, "event_type", 0.0,
                               "user_persona_name", "persona_name", 0.0, name.c_str());
  DsMapAddInt64(map, "steamid", int64_t(user));
  Steam_PostEvent(map);
}

store::Friends* Friends() { return g_SteamInterfaces ? g_SteamInterfaces->friends() : nullptr; }

// Both callback members are declared after the data their handlers change, so that data is built
// before them and destroyed after them. Keep this order when adding fields.
class CSteamFriendsCallbacks {
 public:
  CSteamFriendsCallbacks()
      : overlay_(this, &CSteamFriendsCallbacks::OnGameOverlayActivated),
        persona_(this, &CSteamFriendsCallbacks::OnPersonaStateChange) {}
  bool overlayActive = false;
  std::deque<PendingName> pending;

 private:
  void OnGameOverlayActivated(store::OverlayActivated* r) {
    overlayActive = r->active != 0;
    ReleaseConsole->Output(overlayActive ? "Steam overlay now active\n" : "Steam overlay now inactive\n");
  }
  void OnPersonaStateChange(store::PersonaStateChange* r) {
    store::Friends* friends = Friends();
    if (!friends) return;
    // One change can answer several requests: with users A, B, A waiting, a change for A posts two
    // events and leaves B. The iterator is advanced by hand because erase already returns the next
    // element.
    for (auto it = pending.begin(); it != pending.end();) {
      if (it->user != r->userId) {
        ++it;
        continue;
      }
      PostPersonaName(it->requestId, it->user, Steam_Text(friends->GetFriendPersonaName(it->user), 256));
      it = pending.erase(it);
    }
  }
  StoreCallback<CSteamFriendsCallbacks, store::OverlayActivated> overlay_;
  StoreCallback<CSteamFriendsCallbacks, store::PersonaStateChange> persona_;
};

class ScreenshotCallbacks {
 public:
  ScreenshotCallbacks() : requested_(this, &ScreenshotCallbacks::OnScreenshotRequested) {}
  // Stays true until steam_is_screenshot_requested reads it, so two requests before one read count
  // as one.
  bool screenshotRequested = false;

 private:
  void OnScreenshotRequested(store::ScreenshotRequested*) { screenshotRequested = true; }
  StoreCallback<ScreenshotCallbacks, store::ScreenshotRequested> requested_;
};

CSteamFriendsCallbacks* g_friends = nullptr;
ScreenshotCallbacks* g_screenshots = nullptr;

// Indexed by the kind passed to steam_activate_overlay, from 0 for Friends to 5 for Achievements;
// the bound tested there must change along with this list.
const char* const kDialogs[] = {"Friends",  "Community",         "Players",
                                "Settings", "OfficialGameGroup", "Achievements"};

// Returns the id that the answering event carries, or 0 without a friends interface.
// RequestUserInformation gives false when the client already has the name, so the event is posted
// at once; true means it is being fetched and OnPersonaStateChange posts it later.
double Steam_GetUserPersonaName(uint64_t user) {
  store::Friends* friends = Friends();
  if (!friends) return 0;
  if (!friends->RequestUserInformation(user, true)) {
    int32_t id = Steam_NextRequestId();
    PostPersonaName(id, user, Steam_Text(friends->GetFriendPersonaName(user), 256));
    return id;
  }
  int32_t id = Steam_NextRequestId();
  if (g_friends) {
    // Making room before adding keeps the limit exact: at 256 waiting the front one goes, leaving
    // 255, and the new one brings it back to 256.
    if (g_friends->pending.size() >= kMaxPendingNames) g_friends->pending.pop_front();
    g_friends->pending.push_back({id, user});
  }
  return id;
}

// A file of the save area, else beside the program; empty when neither.
std::string LocalFile(const char* name) {
  if (LoadSave_SaveFileExists(name)) return LoadSave_SavePath(name);
  if (LoadSave_BundleFileExists(name)) return LoadSave_BundlePath(name);
  return std::string();
}

// Gives -1 when the file is in neither place, 0 without a screenshots interface, and otherwise the
// handle from the library. The null argument means that no thumbnail is supplied.
double Steam_SendScreenshot(const char* file, int32_t width, int32_t height) {
  std::string path = LocalFile(file);
  if (path.empty()) {
    ReleaseConsole->Output("steam_send_screenshot: failed to find file %s\n", file);
    return -1;
  }
  store::Screenshots* s = g_SteamInterfaces ? g_SteamInterfaces->screenshots() : nullptr;
  return s ? double(s->AddScreenshotToLibrary(path.c_str(), nullptr, width, height)) : 0;
}

}  // namespace

void Steam_Friends_Init() { g_friends = new CSteamFriendsCallbacks; }

// Names still waiting are discarded with the object. The pointer is cleared because
// steam_is_overlay_activated and Steam_GetUserPersonaName test it before use.
void Steam_Friends_Shutdown() {
  delete g_friends;
  g_friends = nullptr;
}

void Steam_Screenshots_Init() {
  g_screenshots = new ScreenshotCallbacks;
  // Hooking makes the client leave the capture to the game and send ScreenshotRequested instead,
  // so the listener is created first.
  if (store::Screenshots* s = g_SteamInterfaces ? g_SteamInterfaces->screenshots() : nullptr)
    s->HookScreenshots(true);
}

void Steam_Screenshots_Shutdown() {
  delete g_screenshots;
  g_screenshots = nullptr;
}

namespace steam {

// The kind is read before the store is tested, so a wrong kind is reported even without it.
SVC_BUILTIN(steam_activate_overlay) {
  int32_t kind = ArgInt32(args, 0);
  STEAM_OFF_ANSWER(-1);
  store::Friends* friends = Friends();
  // The unsigned cast lets one comparison reject both ends: -1 becomes 4294967295, which is above
  // 5 just as 6 is.
  if (!friends || uint32_t(kind) > 5) {
    ValueMakeReal(result, 0);
    return;
  }
  friends->ActivateOverlay(kDialogs[kind]);
  ValueMakeReal(result, 1);
}

SVC_BUILTIN(steam_activate_overlay_browser) {
  STEAM_OFF_ANSWER(0);
  CArgString url = ArgString(args, 0);
  store::Friends* friends = Friends();
  if (friends) friends->ActivateOverlayToWebPage(url.c_str() ? url.c_str() : "");
  ValueMakeReal(result, friends ? 1 : 0);
}

SVC_BUILTIN(steam_activate_overlay_user) {
  STEAM_OFF_ANSWER(0);
  CArgString dialog = ArgString(args, 0);
  int64_t user = ArgInt64(args, 1);
  store::Friends* friends = Friends();
  if (friends) friends->ActivateOverlayToUser(dialog.c_str() ? dialog.c_str() : "", uint64_t(user));
  ValueMakeReal(result, friends ? 1 : 0);
}

SVC_BUILTIN(steam_activate_overlay_store) {
  STEAM_OFF_ANSWER(0);
  uint32_t app = uint32_t(ArgInt32(args, 0));
  store::Friends* friends = Friends();
  if (friends) friends->ActivateOverlayToStore(app, 0);
  ValueMakeReal(result, friends ? 1 : 0);
}

SVC_BUILTIN(steam_is_overlay_enabled) {
  STEAM_OFF_ANSWER(-1);
  store::Utils* utils = g_SteamInterfaces ? g_SteamInterfaces->utils() : nullptr;
  ValueMakeReal(result, utils && utils->IsOverlayEnabled() ? 1 : 0);
}

SVC_BUILTIN(steam_is_overlay_activated) {
  STEAM_OFF_ANSWER(-1);
  ValueMakeReal(result, g_friends && g_friends->overlayActive ? 1 : 0);
}

// Text in every case: empty while Steam is not initialised, "Unknown" when it is but the friends
// interface is absent.
SVC_BUILTIN(steam_get_persona_name) {
  if (!Steam_IsInitialised()) {
    ValueSetString(result, "");
    return;
  }
  store::Friends* friends = Friends();
  ValueSetString(result, friends ? Steam_Text(friends->GetPersonaName(), 256).c_str() : "Unknown");
}

SVC_BUILTIN(steam_get_user_persona_name) {
  STEAM_OFF_ANSWER(0);
  ValueMakeReal(result, Steam_GetUserPersonaName(uint64_t(ArgInt64(args, 0))));
}

SVC_BUILTIN(steam_is_user_logged_on) {
  STEAM_OFF_ANSWER(-1);
  ValueMakeReal(result, Steam_IsLoggedOn());
}

// Answers with a 64-bit integer rather than a real, which would round the id. Without a user
// interface the answer is 0, as distinct from -1 when not initialised.
SVC_BUILTIN(steam_get_user_steam_id) {
  if (!Steam_IsInitialised()) {
    ValueMakeInt64(result, -1);
    return;
  }
  ValueMakeInt64(result, int64_t(Steam_GetUserSteamID()));
}

SVC_BUILTIN(steam_initialised) { ValueMakeReal(result, Steam_IsInitialised() ? 1 : 0); }

SVC_BUILTIN(steam_is_screenshot_requested) {
  STEAM_OFF_ANSWER(-1);
  bool requested = g_screenshots && g_screenshots->screenshotRequested;
  // Reading consumes the request, so a script sees 1 once and then 0 until the client asks again.
  if (requested) g_screenshots->screenshotRequested = false;
  ValueMakeReal(result, requested ? 1 : 0);
}

SVC_BUILTIN(steam_send_screenshot) {
  STEAM_OFF_ANSWER(-1);
  CArgString file = ArgString(args, 0);
  int32_t width = ArgInt32(args, 1), height = ArgInt32(args, 2);
  ValueMakeReal(result, Steam_SendScreenshot(file.c_str() ? file.c_str() : "", width, height));
}

}  // namespace steam
