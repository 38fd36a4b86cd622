// Statistics and achievements: whether they have arrived, setting and reading them, and storing every
// change from the frame step.
#include "core/arg_readers.h"
#include "core/console.h"
#include "core/value.h"
#include "services/store/store.h"
#include "services/store/store_internal.h"

namespace {

// Set by the first successful receipt and cleared only by init and shutdown; a later failed
// receipt leaves it set.
bool g_statsReady = false;
// Means that some accepted change has not yet been handed to StoreStats.
bool g_statsDirty = false;

// A game id counts as ours only if its upper half is empty and its lower half is the app id. For
// app 1000, the id 1000 passes, but 2^32 + 1000 fails, although the cast alone would turn it into
// 1000.
bool ThisApp(uint64_t gameId) { return (gameId >> 32) == 0 && uint32_t(gameId) == Steam_AppId(); }

class UserStatCallbacks {
 public:
  UserStatCallbacks()
      : stored_(this, &UserStatCallbacks::OnUserStatsStored),
        achievementStored_(this, &UserStatCallbacks::OnUserAchievementStored),
        received_(this, &UserStatCallbacks::OnUserStatsReceived) {}

 private:
  void OnUserStatsReceived(store::UserStatsReceived* r) {
    if (!ThisApp(r->gameId)) return;
    if (r->result == store::kResultOk) {
      ReleaseConsole->Output("Received stats and achievements from Steam\n");
      g_statsReady = true;
    } else {
      ReleaseConsole->Output("RequestStats - failed: %d\n", r->result);
    }
  }
  // Only logs the outcome; g_statsDirty was already cleared when StoreStats took the request, and
  // no result here sets it again.
  void OnUserStatsStored(store::UserStatsStored* r) {
    if (!ThisApp(r->gameId)) return;
    if (r->result == store::kResultOk)
      ReleaseConsole->Output("StoreStats - success\n");
    else if (r->result == store::kResultInvalidParam)
      ReleaseConsole->Output("StoreStats - some failed to validate\n");
    else
      ReleaseConsole->Output("Error storing stats\n");
  }
  void OnUserAchievementStored(store::UserAchievementStored* r) {
    if (ThisApp(r->gameId)) ReleaseConsole->Output("achievement store SUCCESS\n");
  }

  StoreCallback<UserStatCallbacks, store::UserStatsStored> stored_;
  StoreCallback<UserStatCallbacks, store::UserAchievementStored> achievementStored_;
  StoreCallback<UserStatCallbacks, store::UserStatsReceived> received_;
};

UserStatCallbacks* g_callbacks = nullptr;

store::UserStats* Stats() { return g_SteamInterfaces ? g_SteamInterfaces->userStats() : nullptr; }

// The interface when the stats have arrived, else null.
store::UserStats* ReadyStats() { return g_statsReady ? Stats() : nullptr; }

// A name as text: a number is turned into its text.
std::string Name(RValue* args) {
  CArgString name = ArgString(args, 0);
  // Copied into a string of its own because the argument holder ends with this function; a null
  // text becomes an empty name.
  return name.c_str() ? name.c_str() : "";
}

// Turns the client's yes or no into the script's 1 or 0 and marks the stats for storing only on a
// yes, so a refused change causes no upload.
double Accepted(bool accepted) {
  if (!accepted) return 0;
  g_statsDirty = true;
  return 1;
}

}  // namespace

// The listener has to exist and the flags be cleared before the request goes out, since the
// arrival of its answer is what sets g_statsReady.
void Steam_UserStats_Init() {
  g_callbacks = new UserStatCallbacks;
  Steam_Leaderboards_Init();
  g_statsReady = false;
  g_statsDirty = false;
  if (store::UserStats* s = Stats()) s->RequestCurrentStats();
}

// Gathers changes: three accepted sets between two calls lead to one StoreStats. The flag is
// cleared only when the client takes the request, so a refusal is tried again on the next call.
void Steam_UserStats_Update() {
  if (!g_statsReady || !g_statsDirty) return;
  store::UserStats* s = Stats();
  if (!s) return;
  ReleaseConsole->Output("StoreStats called\n");
  if (s->StoreStats()) g_statsDirty = false;
}

// With the ready flag cleared, ReadyStats gives null and the setters and getters fall back to 0.
void Steam_UserStats_Shutdown() {
  delete g_callbacks;
  g_callbacks = nullptr;
  Steam_Leaderboards_Shutdown();
  g_statsReady = false;
  g_statsDirty = false;
}

namespace steam {

SVC_BUILTIN(steam_set_achievement) {
  STEAM_OFF_ANSWER(-1);
  std::string name = Name(args);
  store::UserStats* s = ReadyStats();
  ValueMakeReal(result, s ? Accepted(s->SetAchievement(name.c_str())) : 0);
}

SVC_BUILTIN(steam_get_achievement) {
  STEAM_OFF_ANSWER(-1);
  std::string name = Name(args);
  store::UserStats* s = ReadyStats();
  bool achieved = false;
  // 0 covers stats not yet arrived, a failed lookup and an achievement not earned; the script has
  // to ask steam_stats_ready to tell the first apart.
  ValueMakeReal(result, s && s->GetAchievement(name.c_str(), &achieved) && achieved ? 1 : 0);
}

SVC_BUILTIN(steam_clear_achievement) {
  STEAM_OFF_ANSWER(-1);
  std::string name = Name(args);
  store::UserStats* s = ReadyStats();
  ValueMakeReal(result, s ? Accepted(s->ClearAchievement(name.c_str())) : 0);
}

SVC_BUILTIN(steam_set_stat_int) {
  STEAM_OFF_ANSWER(-1);
  std::string name = Name(args);
  int32_t value = ArgInt32(args, 1);
  store::UserStats* s = ReadyStats();
  ValueMakeReal(result, s ? Accepted(s->SetStat(name.c_str(), value)) : 0);
}

SVC_BUILTIN(steam_set_stat_float) {
  STEAM_OFF_ANSWER(-1);
  std::string name = Name(args);
  // The variable's type selects the float form of SetStat, as int32_t selects the integer form
  // above; the script's double is narrowed here and loses precision.
  float value = float(ArgReal(args, 1));
  store::UserStats* s = ReadyStats();
  ValueMakeReal(result, s ? Accepted(s->SetStat(name.c_str(), value)) : 0);
}

// Passes what was counted in this session and how long the session lasted; the client works out
// the average itself.
SVC_BUILTIN(steam_set_stat_avg_rate) {
  STEAM_OFF_ANSWER(-1);
  std::string name = Name(args);
  float count = float(ArgReal(args, 1));
  double length = ArgReal(args, 2);
  store::UserStats* s = ReadyStats();
  ValueMakeReal(result, s ? Accepted(s->UpdateAvgRateStat(name.c_str(), count, length)) : 0);
}

SVC_BUILTIN(steam_get_stat_int) {
  STEAM_OFF_ANSWER(-1);
  std::string name = Name(args);
  store::UserStats* s = ReadyStats();
  int32_t value = 0;
  // A failed read also gives 0, so it looks the same as a stat whose value is 0.
  ValueMakeReal(result, s && s->GetStat(name.c_str(), &value) ? value : 0);
}

SVC_BUILTIN(steam_get_stat_float) {
  STEAM_OFF_ANSWER(-1);
  std::string name = Name(args);
  store::UserStats* s = ReadyStats();
  float value = 0;
  ValueMakeReal(result, s && s->GetStat(name.c_str(), &value) ? double(value) : 0);
}

// An average-rate stat is read back as a plain float, so the float getter serves for it unchanged.
SVC_BUILTIN(steam_get_stat_avg_rate) { steam_get_stat_float(result, self, other, argc, args); }

// Off: the result stays as the call gate set it (undefined).
SVC_BUILTIN(steam_reset_all_stats) {
  if (!Steam_IsInitialised()) return;
  if (store::UserStats* s = ReadyStats()) {
    // False resets the statistics but keeps the achievements; steam_reset_all_stats_achievements
    // passes true to clear both.
    s->ResetAllStats(false);
    g_statsDirty = true;
  }
}

SVC_BUILTIN(steam_reset_all_stats_achievements) {
  if (!Steam_IsInitialised()) return;
  if (store::UserStats* s = ReadyStats()) {
    s->ResetAllStats(true);
    g_statsDirty = true;
  }
}

SVC_BUILTIN(steam_stats_ready) {
  STEAM_OFF_ANSWER(-1);
  ValueMakeReal(result, g_statsReady ? 1 : 0);
}

}  // namespace steam
