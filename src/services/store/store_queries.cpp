// User, app and language queries, and the registration of every steam_* built-in.
#include "core/function_table.h"
#include "core/value.h"
#include "services/store/store.h"
#include "services/store/store_internal.h"

// Gives 0 both when the user interface is absent and when the client is there but not logged on; a
// caller cannot tell the two apart. The result is a double so that the built-in can pass it
// straight on.
double Steam_IsLoggedOn() {
  store::User* user = g_SteamInterfaces ? g_SteamInterfaces->user() : nullptr;
  return user && user->LoggedOn() ? 1 : 0;
}

// 0 stands for no user interface. Steam_GetUserAccountID builds on this, so it gives 0 in that
// case too.
uint64_t Steam_GetUserSteamID() {
  store::User* user = g_SteamInterfaces ? g_SteamInterfaces->user() : nullptr;
  return user ? user->UserId() : 0;
}

// The account number is the low 32 bits of the Steam id, and the cast drops the rest:
// 76561197960265729 is 0x0110000100000001, which gives 1. Any 32-bit value fits a double exactly,
// so unlike the full id this one can be returned as a real.
double Steam_GetUserAccountID() { return double(uint32_t(Steam_GetUserSteamID())); }

double Steam_GetAppID() { return double(Steam_AppId()); }

// Returned by value, so the text no longer depends on the client's own buffer. Empty without an
// apps interface.
std::string Steam_GetCurrentGameLanguage() {
  store::Apps* apps = g_SteamInterfaces ? g_SteamInterfaces->apps() : nullptr;
  return apps ? Steam_Text(apps->GetCurrentGameLanguage()) : std::string();
}

// The client gives the languages as one comma-separated string, which is passed on unsplit;
// separating the names is left to the script.
std::string Steam_GetAvailableGameLanguages() {
  store::Apps* apps = g_SteamInterfaces ? g_SteamInterfaces->apps() : nullptr;
  return apps ? Steam_Text(apps->GetAvailableGameLanguages()) : std::string();
}

namespace steam {

// The off answer is an empty string, not -1, so the result is text either way. The temporary
// string behind c_str() lives until the whole call statement ends, which is long enough for
// ValueSetString to read it.
SVC_BUILTIN(steam_current_game_language) {
  ValueSetString(result, Steam_IsInitialised() ? Steam_GetCurrentGameLanguage().c_str() : "");
}

SVC_BUILTIN(steam_available_languages) {
  ValueSetString(result, Steam_IsInitialised() ? Steam_GetAvailableGameLanguages().c_str() : "");
}

SVC_BUILTIN(steam_get_app_id) {
  STEAM_OFF_ANSWER(-1);
  ValueMakeReal(result, Steam_GetAppID());
}

// -1 means Steam is off, while 0 means it is on but there was no user to ask.
SVC_BUILTIN(steam_get_user_account_id) {
  STEAM_OFF_ANSWER(-1);
  ValueMakeReal(result, Steam_GetUserAccountID());
}

}  // namespace steam

namespace {

// One row of the registration table; the three fields are handed to Function_Add as they are.
struct Entry {
  const char* name;
  BuiltinFunction function;
  int32_t argc;
};

// In registration order; none is pure (each asks the client).
#define E(name, argc) \
  { #name, steam::name, argc }
// The macro makes the script name and the function from one word, so the two cannot drift apart:
// E(steam_get_app_id, 0) becomes the text "steam_get_app_id", the function steam::steam_get_app_id
// and the count 0. A new built-in needs a declaration in namespace steam that is visible here, and
// a row in this table.
const Entry kEntries[] = {
    E(steam_activate_overlay, 1),
    E(steam_is_overlay_enabled, 0),
    E(steam_is_overlay_activated, 0),
    E(steam_get_persona_name, 0),
    E(steam_initialised, 0),
    E(steam_is_cloud_enabled_for_app, 0),
    E(steam_is_cloud_enabled_for_account, 0),
    E(steam_file_persisted, 1),
    E(steam_get_quota_total, 0),
    E(steam_get_quota_free, 0),
    E(steam_file_write, 3),
    E(steam_file_write_file, 2),
    E(steam_file_read, 1),
    E(steam_file_delete, 1),
    E(steam_file_exists, 1),
    E(steam_file_size, 1),
    E(steam_file_share, 1),
    E(steam_publish_workshop_file, 4),
    E(steam_is_screenshot_requested, 0),
    E(steam_send_screenshot, 3),
    E(steam_is_user_logged_on, 0),
    E(steam_get_user_steam_id, 0),
    E(steam_current_game_language, 1),
    E(steam_available_languages, 1),
    E(steam_activate_overlay_browser, 1),
    E(steam_activate_overlay_user, 2),
    E(steam_activate_overlay_store, 1),
    E(steam_get_user_persona_name, 1),
    E(steam_set_achievement, 1),
    E(steam_get_achievement, 1),
    E(steam_clear_achievement, 1),
    E(steam_set_stat_int, 2),
    E(steam_set_stat_float, 2),
    E(steam_set_stat_avg_rate, 3),
    E(steam_get_stat_int, 1),
    E(steam_get_stat_float, 1),
    E(steam_get_stat_avg_rate, 1),
    E(steam_reset_all_stats, 0),
    E(steam_reset_all_stats_achievements, 0),
    E(steam_stats_ready, 0),
    E(steam_create_leaderboard, 3),
    E(steam_upload_score, 2),
    E(steam_download_scores_around_user, 3),
    E(steam_download_scores, 3),
    E(steam_download_friends_scores, 1),
    E(steam_upload_score_buffer, 3),
    E(steam_upload_score_ext, 3),
    E(steam_upload_score_buffer_ext, 4),
    E(steam_get_app_id, 0),
    E(steam_get_user_account_id, 0),
    E(steam_ugc_download, 2),
    E(steam_ugc_create_item, 2),
    E(steam_ugc_start_item_update, 2),
    E(steam_ugc_set_item_title, 2),
    E(steam_ugc_set_item_description, 2),
    E(steam_ugc_set_item_visibility, 2),
    E(steam_ugc_set_item_tags, 2),
    E(steam_ugc_set_item_content, 2),
    E(steam_ugc_set_item_preview, 2),
    E(steam_ugc_submit_item_update, 2),
    E(steam_ugc_get_item_update_progress, 2),
    E(steam_ugc_subscribe_item, 1),
    E(steam_ugc_unsubscribe_item, 1),
    E(steam_ugc_num_subscribed_items, 0),
    E(steam_ugc_get_subscribed_items, 1),
    E(steam_ugc_get_item_install_info, 2),
    E(steam_ugc_get_item_update_info, 2),
    E(steam_ugc_request_item_details, 2),
    E(steam_ugc_create_query_user, 4),
    E(steam_ugc_create_query_user_ex, 7),
    E(steam_ugc_create_query_all, 3),
    E(steam_ugc_create_query_all_ex, 5),
    E(steam_ugc_query_set_cloud_filename_filter, 2),
    E(steam_ugc_query_set_match_any_tag, 2),
    E(steam_ugc_query_set_search_text, 2),
    E(steam_ugc_query_set_ranked_by_trend_days, 2),
    E(steam_ugc_query_add_required_tag, 2),
    E(steam_ugc_query_add_excluded_tag, 2),
    E(steam_ugc_query_set_return_long_description, 2),
    E(steam_ugc_query_set_return_total_only, 2),
    E(steam_ugc_query_set_allow_cached_response, 2),
    E(steam_ugc_send_query, 1),
};
#undef E

}  // namespace

// Nothing here depends on how Steam_Init turns out: the whole table is registered regardless, so
// scripts can still call these names with Steam off, and the built-ins themselves give the off
// answers.
void RegisterSteamFunctions() {
  Steam_Init();
  for (const Entry& e : kEntries) Function_Add(e.name, e.function, e.argc, false);
}
