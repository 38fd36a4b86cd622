// The services' built-in table against the list of every name with its argument count and pure
// flag; the answers of the families that have no service here; constants and variables.
#include <cstring>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "platform/os/os_query.h"
#include "core/constants.h"
#include "core/function_table.h"
#include "core/ref_array.h"
#include "core/runtime_error.h"
#include "core/value.h"
#include "gfx/d3d_device.h"
#include "world/program_state.h"
#include "world/variable_access.h"
#include "app/event_passes.h"
#include "tests/services/services_game.h"
#include "tests/support/builtin_call.h"

namespace {

// Checks the services' script built-ins two ways: by looking them up in the global function table,
// and by calling them by name through the fixture. A list of names with expected counts and flags
// drives the table test, and a second list of calls with expected value, error and console text
// drives the test of fixed answers. Later tests take up leaderboard mapping, tiles, launching a
// game, cloud saves, constants and variables. The tests share global state, chiefly ErrorLast, the
// two console pointers and the pending game change, so whatever a test swaps in it must put back.
struct Registered {
  const char* name;
  // A count of -1 marks a built-in that takes a varying number of arguments: analytics_event_ext
  // has -1 and is called below with one and with three. A fixed count is no barrier in these
  // tests, because CallValue hands winphone_tile_title two arguments although its row says 1, and
  // the built-in then answers with its usage line.
  int32_t argc;
  bool pure;
};

// Every name the services answer, in registration order, with its argument count and pure flag.
const Registered kNames[] = {
    {"Tesk_AddVirtualKey", 5, false},
    {"Tesk_DeleteVirtualKey", 1, false},
    {"Tesk_ShowVirtualKey", 1, false},
    {"Tesk_HideVirtualKey", 1, false},
    {"virtual_key_add", 5, false},
    {"virtual_key_delete", 1, false},
    {"virtual_key_show", 1, false},
    {"virtual_key_hide", 1, false},
    {"Tesk_LoginAchievements", 0, false},
    {"Tesk_LogoutAchievements", 0, false},
    {"Tesk_PostAchievement", 2, false},
    {"Tesk_PostScore", 2, false},
    {"Tesk_AchievementsAvailable", 0, false},
    {"achievement_available", 0, false},
    {"achievement_post_score", 2, false},
    {"achievement_post", 2, false},
    {"achievement_increment", 2, false},
    {"achievement_event", 1, false},
    {"achievement_login", 0, false},
    {"achievement_logout", 0, false},
    {"achievement_reset", 0, false},
    {"achievement_show_achievements", 0, false},
    {"achievement_show", 2, false},
    {"achievement_show_leaderboards", 0, false},
    {"achievement_load_friends", 0, false},
    {"achievement_load_leaderboard", 4, false},
    {"achievement_get_pic", 1, false},
    {"achievement_get_info", 1, false},
    {"achievement_load_progress", 0, false},
    {"achievement_send_challenge", 5, false},
    {"achievement_get_challenges", 0, false},
    {"achievement_show_challenge_notifications", 3, false},
    {"cloud_file_save", 2, true},
    {"cloud_string_save", 2, true},
    {"cloud_synchronise", 0, true},
    {"Tesk_OpenURL", 1, false},
    {"Tesk_OpenURL_ext", 2, false},
    {"Tesk_OpenURL_full", 3, false},
    {"url_open", 1, false},
    {"url_open_ext", 2, false},
    {"url_open_full", 3, false},
    {"url_get_domain", 1, false},
    {"Tesk_EnableAds", 5, false},
    {"Tesk_DisableAds", 0, false},
    {"Tesk_LeaveRating", 4, false},
    {"ads_enable", 3, false},
    {"ads_disable", 1, false},
    {"ads_event", 1, false},
    {"ads_event_preload", 1, false},
    {"ads_get_display_width", 1, false},
    {"ads_get_display_height", 1, false},
    {"ads_move", 3, false},
    {"ads_interstitial_available", 0, false},
    {"ads_interstitial_display", 0, false},
    {"ads_engagement_available", 1, false},
    {"ads_engagement_launch", 1, false},
    {"ads_engagement_active", 1, false},
    {"ads_setup", 2, false},
    {"ads_set_reward_callback", 1, false},
    {"clickable_add", 6, false},
    {"clickable_add_ext", 8, false},
    {"clickable_change", 4, false},
    {"clickable_change_ext", 5, false},
    {"clickable_delete", 1, false},
    {"clickable_exists", 1, false},
    {"clickable_set_style", 2, false},
    {"shop_leave_rating", 4, false},
    {"Tesk_GetTimer", 0, false},
    {"Tesk_GetPlatform", 0, false},
    {"Tesk_GetDevice", 0, false},
    {"Tesk_GetCPUDetails", 0, false},
    {"Tesk_GetConfig", 0, false},
    {"Tesk_GetSessionKey", 0, false},
    {"get_timer", 0, false},
    {"os_get_config", 0, false},
    {"os_get_info", 0, false},
    {"os_get_language", 0, false},
    {"os_get_region", 0, false},
    {"os_request_permission", 1, false},
    {"os_check_permission", 1, false},
    {"code_is_compiled", 0, false},
    {"display_get_dpi_x", 0, false},
    {"display_get_dpi_y", 0, false},
    {"display_set_gui_size", 2, false},
    {"display_get_gui_width", 0, false},
    {"display_get_gui_height", 0, false},
    {"display_set_gui_maximise", 2, false},
    {"Tesk_OF_StartDashboard", 0, false},
    {"Tesk_OF_AddAchievement", 2, false},
    {"Tesk_OF_AddLeaderboard", 3, false},
    {"Tesk_OF_SendChallenge", 3, false},
    {"Tesk_OF_SendInvite", 1, false},
    {"Tesk_OF_SendSocial", 3, false},
    {"Tesk_OF_SetURL", 1, false},
    {"Tesk_OF_AcceptChallenge", 0, false},
    {"Tesk_OF_IsOnline", 0, false},
    {"Tesk_OF_SendChallengeResult", 2, false},
    {"openfeint_start", 0, false},
    {"achievement_map_achievement", 2, false},
    {"achievement_map_leaderboard", 3, false},
    {"openfeint_send_challenge", 3, false},
    {"openfeint_send_invite", 1, false},
    {"openfeint_send_social", 3, false},
    {"openfeint_set_url", 1, false},
    {"openfeint_accept_challenge", 0, false},
    {"achievement_login_status", 0, false},
    {"openfeint_send_result", 2, false},
    {"Tesk_MouseCheckButton", 2, false},
    {"Tesk_MouseCheckButtonPressed", 2, false},
    {"Tesk_MouseCheckButtonReleased", 2, false},
    {"Tesk_MouseX", 1, false},
    {"Tesk_MouseY", 1, false},
    {"Tesk_MouseXRaw", 1, false},
    {"Tesk_MouseYRaw", 1, false},
    {"Tesk_GetTiltX", 0, false},
    {"Tesk_GetTiltY", 0, false},
    {"Tesk_GetTiltZ", 0, false},
    {"Tesk_IsKeypadOpen", 0, false},
    {"device_mouse_check_button", 2, false},
    {"device_mouse_check_button_pressed", 2, false},
    {"device_mouse_check_button_released", 2, false},
    {"device_mouse_x", 1, false},
    {"device_mouse_y", 1, false},
    {"device_mouse_raw_x", 1, false},
    {"device_mouse_raw_y", 1, false},
    {"device_mouse_x_to_gui", 1, false},
    {"device_mouse_y_to_gui", 1, false},
    {"device_get_tilt_x", 0, false},
    {"device_get_tilt_y", 0, false},
    {"device_get_tilt_z", 0, false},
    {"device_is_keypad_open", 0, false},
    {"facebook_init", 0, false},
    {"facebook_login", 2, false},
    {"facebook_status", 0, false},
    {"facebook_graph_request", 4, false},
    {"facebook_dialog", 3, false},
    {"facebook_logout", 0, false},
    {"facebook_user_id", 0, false},
    {"facebook_accesstoken", 0, false},
    {"facebook_launch_offerwall", 1, false},
    {"facebook_post_message", 7, false},
    {"facebook_send_invite", 5, false},
    {"facebook_check_permission", 1, false},
    {"facebook_request_read_permissions", 1, false},
    {"facebook_request_publish_permissions", 1, false},
    {"Tesk_OSPauseEvent", 0, false},
    {"os_is_paused", 0, false},
    {"window_has_focus", 0, false},
    {"base64_encode", 1, false},
    {"base64_decode", 1, false},
    {"md5_string_unicode", 1, false},
    {"md5_string_utf8", 1, false},
    {"md5_file", 1, false},
    {"sha1_string_unicode", 1, false},
    {"sha1_string_utf8", 1, false},
    {"sha1_file", 1, false},
    {"os_is_network_connected", 0, false},
    {"os_powersave_enable", 1, false},
    {"os_lock_orientation", 1, false},
    {"analytics_event", 1, false},
    {"analytics_event_ext", -1, false},
    {"winphone_tile_title", 1, false},
    {"winphone_tile_count", 1, false},
    {"winphone_tile_back_title", 1, false},
    {"winphone_tile_back_content", 1, false},
    {"winphone_tile_back_content_wide", 1, false},
    {"winphone_tile_front_image", 1, false},
    {"winphone_tile_front_image_small", 1, false},
    {"winphone_tile_front_image_wide", 1, false},
    {"winphone_tile_back_image", 1, false},
    {"winphone_tile_back_image_wide", 1, false},
    {"winphone_tile_background_color", 1, false},
    {"winphone_tile_background_colour", 1, false},
    {"winphone_tile_icon_image", 1, false},
    {"winphone_tile_small_icon_image", 1, false},
    {"winphone_tile_wide_content", 2, false},
    {"winphone_tile_cycle_images", -1, false},
    {"winphone_tile_small_background_image", 1, false},
    {"kql_release_mode", 1, true},
    {"application_surface_draw_enable", 1, true},
    {"application_get_position", 0, false},
    {"application_surface_enable", 1, true},
    {"application_surface_is_enabled", 0, true},
    {"zvg_player_run", 4, false},
    {"zvg_player_restarted", 0, false},
    {"zvg_player_launch_args", 0, false},
    {"extension_stubfunc_real", 0, false},
    {"extension_stubfunc_string", 0, false},
    {"ps4_share_screenshot_enable", 1, true},
    {"ps4_share_video_enable", 1, true},
    {"xboxone_get_user_count", 0, true},
    {"xboxone_get_user", 1, true},
    {"xboxone_get_activating_user", 1, true},
    {"xboxone_user_is_active", 1, true},
    {"xboxone_user_is_guest", 1, true},
    {"xboxone_user_is_signed_in", 1, true},
    {"xboxone_user_is_remote", 1, true},
    {"xboxone_gamedisplayname_for_user", 1, true},
    {"xboxone_appdisplayname_for_user", 1, true},
    {"xboxone_user_id_for_user", 1, true},
    {"xboxone_agegroup_for_user", 1, true},
    {"xboxone_gamerscore_for_user", 1, true},
    {"xboxone_reputation_for_user", 1, true},
    {"xboxone_user_for_pad", 1, true},
    {"xboxone_pad_count_for_user", 1, true},
    {"xboxone_pad_for_user", 2, true},
    {"xboxone_sponsor_for_user", 2, true},
    {"xboxone_show_account_picker", 2, true},
    {"xboxone_sprite_add_from_gamerpicture", 4, true},
    {"xboxone_show_profile_card_for_user", 2, true},
    {"xboxone_generate_player_session_id", 0, true},
    {"xboxone_set_savedata_user", 1, true},
    {"xboxone_get_savedata_user", 0, true},
    {"xboxone_get_file_error", 0, true},
    {"xboxone_was_terminated", 0, true},
    {"xboxone_is_suspending", 0, true},
    {"xboxone_is_constrained", 0, true},
    {"xboxone_suspend", 0, true},
    {"xboxone_show_help", 1, true},
    {"xboxone_check_privilege", 3, true},
    {"xboxone_fire_event", -1, true},
    {"xboxone_get_stats_for_user", -1, true},
    {"xboxone_stats_setup", 2, true},
    {"xboxone_stats_set_stat_real", 3, true},
    {"xboxone_stats_set_stat_int", 3, true},
    {"xboxone_stats_set_stat_string", 3, true},
    {"xboxone_stats_delete_stat", 2, true},
    {"xboxone_stats_get_stat", 2, true},
    {"xboxone_stats_get_stat_names", 1, true},
    {"xboxone_stats_add_user", 1, true},
    {"xboxone_stats_remove_user", 1, true},
    {"xboxone_stats_flush_user", 2, true},
    {"xboxone_stats_get_leaderboard", 6, true},
    {"xboxone_stats_get_social_leaderboard", 7, true},
    {"xboxone_achievements_set_progress", 3, true},
    {"xboxone_set_rich_presence", 3, true},
    {"xboxone_matchmaking_create", 4, true},
    {"xboxone_matchmaking_find", 3, true},
    {"xboxone_matchmaking_start", 1, true},
    {"xboxone_matchmaking_stop", 1, true},
    {"xboxone_matchmaking_session_get_users", 1, true},
    {"xboxone_matchmaking_session_leave", 1, true},
    {"xboxone_matchmaking_send_invites", 3, true},
    {"xboxone_matchmaking_set_joinable_session", 2, true},
    {"xboxone_matchmaking_join_invite", 4, true},
    {"xboxone_matchmaking_join_session", 3, true},
    {"xboxone_chat_add_user_to_channel", 2, true},
    {"xboxone_chat_remove_user_from_channel", 2, true},
    {"xboxone_chat_set_muted", 1, true},
    {"xboxone_set_service_configuration_id", 1, true},
    {"xboxone_read_player_leaderboard", 4, true},
    {"xboxlive_get_user_count", 0, true},
    {"xboxlive_get_user", 1, true},
    {"xboxlive_get_activating_user", 1, true},
    {"xboxlive_user_is_active", 1, true},
    {"xboxlive_user_is_guest", 1, true},
    {"xboxlive_user_is_signed_in", 1, true},
    {"xboxlive_user_is_signing_in", 1, true},
    {"xboxlive_user_is_remote", 1, true},
    {"xboxlive_gamedisplayname_for_user", 1, true},
    {"xboxlive_appdisplayname_for_user", 1, true},
    {"xboxlive_gamertag_for_user", -1, true},
    {"xboxlive_user_id_for_user", 1, true},
    {"xboxlive_agegroup_for_user", 1, true},
    {"xboxlive_gamerscore_for_user", 1, true},
    {"xboxlive_reputation_for_user", 1, true},
    {"xboxlive_user_for_pad", 1, true},
    {"xboxlive_pad_count_for_user", 1, true},
    {"xboxlive_pad_for_user", 2, true},
    {"xboxlive_sponsor_for_user", 2, true},
    {"xboxlive_show_account_picker", 2, true},
    {"xboxlive_sprite_add_from_gamerpicture", 4, true},
    {"xboxlive_show_profile_card_for_user", 2, true},
    {"xboxlive_generate_player_session_id", 0, true},
    {"xboxlive_read_player_leaderboard", 4, true},
    {"xboxlive_set_savedata_user", 1, true},
    {"xboxlive_get_savedata_user", 0, true},
    {"xboxlive_get_file_error", 0, true},
    {"uwp_was_terminated", 0, true},
    {"uwp_is_suspending", 0, true},
    {"uwp_is_constrained", 0, true},
    {"uwp_suspend", 0, true},
    {"uwp_show_help", 1, true},
    {"uwp_check_privilege", 3, true},
    {"xboxlive_fire_event", -1, true},
    {"xboxlive_get_stats_for_user", -1, true},
    {"xboxlive_stats_setup", 2, true},
    {"xboxlive_stats_set_stat_real", 3, true},
    {"xboxlive_stats_set_stat_int", 3, true},
    {"xboxlive_stats_set_stat_string", 3, true},
    {"xboxlive_stats_delete_stat", 2, true},
    {"xboxlive_stats_get_stat", 2, true},
    {"xboxlive_stats_get_stat_names", 1, true},
    {"xboxlive_stats_add_user", 1, true},
    {"xboxlive_stats_remove_user", 1, true},
    {"xboxlive_stats_flush_user", 2, true},
    {"xboxlive_stats_get_leaderboard", 6, true},
    {"xboxlive_stats_get_social_leaderboard", 7, true},
    {"xboxlive_achievements_set_progress", 3, true},
    {"xboxlive_set_rich_presence", 3, true},
    {"xboxlive_matchmaking_create", 4, true},
    {"xboxlive_matchmaking_find", 3, true},
    {"xboxlive_matchmaking_start", 1, true},
    {"xboxlive_matchmaking_stop", 1, true},
    {"xboxlive_matchmaking_session_get_users", 1, true},
    {"xboxlive_matchmaking_session_leave", 1, true},
    {"xboxlive_matchmaking_send_invites", 3, true},
    {"xboxlive_matchmaking_set_joinable_session", 2, true},
    {"xboxlive_matchmaking_join_invite", 4, true},
    {"xboxlive_matchmaking_join_session", 3, true},
    {"xboxlive_chat_add_user_to_channel", 2, true},
    {"xboxlive_chat_remove_user_from_channel", 2, true},
    {"xboxlive_chat_set_muted", 2, true},
    {"xboxlive_set_service_configuration_id", 1, true},
    {"psn_get_leaderboard_score_range", 4, true},
    {"psn_default_user_name", 0, true},
    {"psn_name_for_pad", 1, true},
    {"psn_unlock_trophy", 2, true},
    {"psn_get_trophy_unlock_state", 1, true},
    {"psn_init_np_libs", 3, true},
    {"psn_exit_np_libs", 0, true},
    {"psn_get_leaderboard_score", 2, true},
    {"psn_post_leaderboard_score", 3, true},
    {"psn_post_leaderboard_score_comment", 4, true},
    {"psn_check_np_availability", 2, true},
    {"psn_tick_error_dialog", 0, true},
    {"psn_get_friends_scores", 4, true},
    {"psn_name_for_user", 1, true},
    {"psn_default_user", 0, true},
    {"psn_user_for_pad", 1, true},
    {"matchmaking_reset_create_params", 0, true},
    {"matchmaking_add_create_param", 2, true},
    {"matchmaking_session_create", 2, true},
    {"matchmaking_session_get_users", 1, true},
    {"matchmaking_session_get_owner", 1, true},
    {"matchmaking_session_set_closed", 1, true},
    {"matchmaking_session_set_open", 1, true},
    {"matchmaking_session_set_hidden", 1, true},
    {"matchmaking_reset_find_params", 0, true},
    {"matchmaking_add_find_param", 3, true},
    {"matchmaking_session_find", 0, true},
    {"matchmaking_session_join", 1, true},
    {"matchmaking_session_leave", 1, true},
    {"matchmaking_session_update", 1, true},
    {"matchmaking_start", 2, true},
    {"matchmaking_stop", 0, true},
    {"matchmaking_session_invite_start", 1, true},
    {"matchmaking_send_invites_no_ui", 4, true},
    {"matchmaking_send_invites", 3, true},
    {"matchmaking_tick_invites", 0, true},
    {"matchmaking_join_invite", 1, true},
    {"psn_np_notify_plus_feature", 3, true},
    {"psn_set_content_restriction", 1, true},
    {"psn_load_modules", 0, true},
    {"psn_get_avatar_url", 1, true},
    {"psn_get_tus_data", 2, true},
    {"psn_set_tus_data", 4, true},
    {"psn_get_tus_variable", 2, true},
    {"psn_set_tus_variable", 3, true},
    {"psn_delete_tus_data", 2, true},
    {"psn_content_restriction_add", 2, true},
    {"psn_net_check", 1, true},
    {"psn_setup_trophies", 0, true},
    {"psn_tick", 0, true},
    {"psn_init_trophy", 1, true},
    {"psn_np_status", 1, true},
    {"psn_show_error_dialog", 1, true},
    {"psn_check_free_space", 2, true},
    {"video_open", 1, true},
    {"video_close", 0, true},
    {"video_draw", 0, true},
    {"video_set_volume", 1, true},
};

using ServicesTable = ServicesGame;

// Goes from the list to the table and not back: a table entry that kNames lacks passes unnoticed,
// and the order of the rows is not compared. A new service therefore has to be given its row by
// hand. The suite is called ServicesTable through an alias, while the fixture that runs is
// ServicesGame.
TEST_F(ServicesTable, EveryNameIsEnteredOnceWithItsArgumentCountAndPureFlag) {
  // Pins the length of the list, so a row that is dropped or added by accident shows up here.
  // Without it, deleting a row would just stop that name from being checked. Whoever adds a
  // service changes this number along with the list.
  EXPECT_EQ(sizeof(kNames) / sizeof(kNames[0]), 372u);
  // Counts how often each name stands in the table, in one pass, before the list is gone through.
  // Looking up a name that was never counted gives 0, so a missing name fails as 0 against 1 and a
  // name entered twice fails as 2 against 1.
  std::map<std::string, int> seen;
  for (int32_t i = 0; i < Function_Count(); i++) {
    FunctionEntry* e = nullptr;
    // The four pointers after the index receive the entry, the function, the argument count and
    // the pure flag, in that order; the tests pass null for the ones they do not need.
    Function_GetEntry(i, &e, nullptr, nullptr, nullptr);
    seen[e->name]++;
  }
  for (const Registered& r : kNames) {
    // Puts the built-in's name into the message of a failure inside this round, since the numbers
    // alone would not tell which of the rows was wrong.
    SCOPED_TRACE(r.name);
    EXPECT_EQ(seen[r.name], 1);
    int32_t index = -1;
    // Has to be an ASSERT, because the index it fills is used to read the entry just below and
    // would still be -1 after a failed search. The price is that the first missing name ends the
    // test, so later rows and the shared-function check do not run.
    ASSERT_TRUE(Function_Find(r.name, &index));
    // Starts from -2 and not -1, because -1 is a count that the list really expects. If the call
    // left the variable alone, a start of -1 would match the row of analytics_event_ext by
    // accident.
    int32_t argc = -2;
    // Starts as the opposite of the expected flag, so the comparison can pass only when the call
    // has really written the variable. A fixed start of false would agree with every row listed as
    // false.
    bool pure = !r.pure;
    Function_GetEntry(index, nullptr, nullptr, &argc, &pure);
    EXPECT_EQ(argc, r.argc);
    EXPECT_EQ(pure, r.pure);
  }
  // The older names share their current names' functions, whoever enters those.
  const char* pairs[][2] = {
      {"Tesk_AddVirtualKey", "virtual_key_add"},        {"Tesk_HideVirtualKey", "virtual_key_hide"},
      {"Tesk_PostScore", "achievement_post_score"},     {"Tesk_OpenURL_full", "url_open_full"},
      {"Tesk_OF_IsOnline", "achievement_login_status"}, {"Tesk_OSPauseEvent", "os_is_paused"},
      {"Tesk_MouseXRaw", "device_mouse_raw_x"},         {"Tesk_GetConfig", "os_get_config"}};
  // Sharing is shown by comparing the two function pointers, so two separate functions that happen
  // to behave alike would fail. That keeps an older name from drifting away from its current one
  // when just one of them is edited.
  for (auto& p : pairs) {
    int32_t a = -1, b = -1;
    BuiltinFunction fa = nullptr, fb = nullptr;
    // Both names must be found before either index is used. There is no trace scope in this loop,
    // so the older name is added to the message by hand to tell the pairs apart.
    ASSERT_TRUE(Function_Find(p[0], &a) && Function_Find(p[1], &b)) << p[0];
    Function_GetEntry(a, nullptr, &fa, nullptr, nullptr);
    Function_GetEntry(b, nullptr, &fb, nullptr, nullptr);
    EXPECT_EQ(fa, fb) << p[0];
  }
}

// What a call answers: a number, a text, or nothing (undefined); the run-time error it reports and
// what it prints on the release console.
struct Answer {
  // Label for the failure message. The built-in's name would not do, since several rows call the
  // same one: achievement_post alone has four, which differ in their arguments.
  const char* what;
  const char* name;
  // A function that builds the arguments, not the arguments themselves, so the values come into
  // being when the row's turn comes and each call gets fresh ones. A lambda in a row must capture
  // nothing, or it will not convert to this plain pointer.
  std::vector<RValue> (*args)();
  // Decides which of the next two fields counts. Number compares the number, String compares the
  // text, and Undefined looks at neither, so the 0 in the row for facebook_status is just a
  // filler.
  enum { Number, String, Undefined } kind;
  // Compared exactly, with no tolerance. That holds because the rows expect small whole numbers
  // (-1, 0 and 1), which a double represents without rounding.
  double number;
  const char* text;
  // A fragment that must occur somewhere in the reported error, so a row need not repeat the whole
  // message. An empty text is stricter: it demands that no error was reported at all.
  const char* error;
  // The whole output on the release console, compared exactly and with its line break, unlike the
  // error fragment. An empty text demands that the call printed nothing there.
  const char* printed;
};

// Shared by the rows whose call takes no arguments, so they can name a function and need no empty
// lambda of their own.
std::vector<RValue> None() { return {}; }

// Each row is one call, and rows for the same built-in are set next to each other to mark a limit.
// For ads_disable, slot 4 passes without an error while 5 and -1 are both refused, so changing the
// number of slots means changing those rows too.
TEST_F(ServicesTable, FixedAnswersOfTheFamiliesWithoutAService) {
  const Answer answers[] = {
      {"facebook status", "facebook_status", None, Answer::String, 0, "IDLE", "", ""},
      {"facebook user id", "facebook_user_id", None, Answer::String, 0, "", "", ""},
      {"facebook login", "facebook_login",
       [] {
         return std::vector<RValue>{Num(1), Num(2)};
       },
       Answer::Number, 0, "", "", ""},
      {"interstitial", "ads_interstitial_available", None, Answer::Number, 0, "", "", ""},
      {"xbox user count", "xboxone_get_user_count", None, Answer::Number, -1, "", "", ""},
      {"psn default user", "psn_default_user", None, Answer::Number, -1, "", "", ""},
      {"video", "video_set_volume", [] { return std::vector<RValue>{Num(1)}; }, Answer::Number, -1, "", "",
       ""},
      {"session key", "Tesk_GetSessionKey", None, Answer::Number, 0, "", "", ""},
      {"accept challenge", "openfeint_accept_challenge", None, Answer::String, 0, "", "", ""},
      {"stub text", "extension_stubfunc_string", None, Answer::String, 0, "", "", ""},
      {"stub real", "extension_stubfunc_real", None, Answer::Number, 0, "", "", ""},
      {"clickable", "clickable_exists", [] { return std::vector<RValue>{Num(1)}; }, Answer::Undefined, 0, "",
       "", ""},
      {"domain", "url_get_domain", [] { return std::vector<RValue>{Num(1)}; }, Answer::String, 0, "localhost",
       "", ""},
      {"compiled", "code_is_compiled", None, Answer::Number, 1, "", "", ""},
      {"platform", "Tesk_GetPlatform", None, Answer::Number, 0, "", "", ""},
      {"device", "Tesk_GetDevice", None, Answer::Number, -1, "", "", ""},
      {"permission", "os_request_permission", [] { return std::vector<RValue>{Text("camera")}; },
       Answer::Number, 0, "", "", ""},
      {"tilt", "device_get_tilt_z", None, Answer::Number, 0, "", "", ""},
      {"keypad", "Tesk_IsKeypadOpen", None, Answer::Number, 0, "", "", ""},
      {"config", "os_get_config", None, Answer::String, 0, "Default", "", ""},
      {"orientation", "os_lock_orientation", [] { return std::vector<RValue>{Num(1)}; }, Answer::Number, 0,
       "", "", ""},
      {"achievements there", "achievement_available", None, Answer::Number, 0, "", "", ""},
      {"login status", "achievement_login_status", None, Answer::Number, 0, "", "", ""},
      {"login", "achievement_login", None, Answer::Undefined, 0, "", "", ""},
      {"leaderboards", "achievement_show_leaderboards", None, Answer::Undefined, 0, "", "", ""},
      {"post", "achievement_post",
       [] {
         return std::vector<RValue>{Text("a"), Num(100)};
       },
       Answer::Number, 0, "", "", ""},
      {"post, three arguments", "achievement_post",
       [] {
         // One argument more than the two that achievement_post is entered with. The call still
         // answers 0, as the good call does, so a script can tell the two apart only by the
         // reported error.
         return std::vector<RValue>{Text("a"), Num(100), Num(1)};
       },
       Answer::Number, 0, "", "Illegal argument count", ""},
      {"post, a number for the name", "achievement_post",
       [] {
         // The name must be a text: the number 5 is refused and not turned into "5".
         // cloud_string_save, tested further down, does turn a number into text, so the two must
         // not be given the same argument reading.
         return std::vector<RValue>{Num(5), Num(100)};
       },
       Answer::Number, 0, "", "Illegal argument type", ""},
      {"post, progress as text", "achievement_post",
       [] {
         // The mirror case: the name is fine, but progress given as "100" is refused although the
         // text looks like a number. Progress is not parsed out of a text.
         return std::vector<RValue>{Text("a"), Text("100")};
       },
       Answer::Number, 0, "", "Illegal argument type", ""},
      {"post score", "achievement_post_score",
       [] {
         return std::vector<RValue>{Text("board"), Num(1234)};
       },
       Answer::Number, 0, "", "", ""},
      {"increment", "achievement_increment",
       [] {
         return std::vector<RValue>{Text("a"), Num(2)};
       },
       Answer::Number, 0, "", "", ""},
      {"event", "achievement_event", [] { return std::vector<RValue>{Text("e")}; }, Answer::Number, 0, "", "",
       ""},
      {"ads slot 5", "ads_disable", [] { return std::vector<RValue>{Num(5)}; }, Answer::Undefined, 0, "",
       "Illegal advertising slot number", ""},
      {"ads slot -1", "ads_disable", [] { return std::vector<RValue>{Num(-1)}; }, Answer::Undefined, 0, "",
       "Illegal advertising slot number", ""},
      {"ads slot 4", "ads_disable", [] { return std::vector<RValue>{Num(4)}; }, Answer::Undefined, 0, "", "",
       ""},
      {"older ads name without its slot", "Tesk_DisableAds", None, Answer::Undefined, 0, "", "", ""},
      {"ads width slot 7", "ads_get_display_width", [] { return std::vector<RValue>{Num(7)}; },
       Answer::Number, 0, "", "Illegal advertising slot number", ""},
      {"ads move slot 9", "ads_move",
       [] {
         // The slot comes last in ads_move. Of the three numbers 9 is the one beyond slot 4, the
         // highest that ads_disable accepts above, so the error must come from the third argument
         // and not from the 1 or the 2.
         return std::vector<RValue>{Num(1), Num(2), Num(9)};
       },
       Answer::Undefined, 0, "", "Illegal advertising slot number", ""},
      {"analytics pair", "analytics_event_ext",
       [] {
         // After the event name the arguments go in pairs of a text and a number. Three arguments
         // make one full pair, "score" with 10, and the row further down with the name alone shows
         // that no pair at all is accepted as well.
         return std::vector<RValue>{Text("ev"), Text("score"), Num(10)};
       },
       Answer::Undefined, 0, "", "", ""},
      {"analytics numbers", "analytics_event_ext",
       [] {
         // As many arguments as in the good call, so the count cannot be what is wrong. The pair
         // starts with the number 1 where a text has to stand, and that alone brings the error.
         return std::vector<RValue>{Text("ev"), Num(1), Num(2)};
       },
       Answer::Undefined, 0, "", "malformed analytics parameter must be string, number pair", ""},
      {"analytics name alone", "analytics_event_ext", [] { return std::vector<RValue>{Text("ev")}; },
       Answer::Undefined, 0, "", "", ""},
      {"tile title", "winphone_tile_title", [] { return std::vector<RValue>{Text("t")}; }, Answer::Number, 0,
       "", "", "Windows Phone functionality not supported on this platform\n"},
      {"tile title, a number", "winphone_tile_title", [] { return std::vector<RValue>{Num(1)}; },
       Answer::Number, 0, "", "", "incorrect arguments to winphone_tile_title( title )\n"},
      {"tile title, two texts", "winphone_tile_title",
       [] {
         // Both arguments have the right type, so it is the count that leads to the usage line.
         // Note that the row expects no run-time error: this built-in complains on the console and
         // nowhere else.
         return std::vector<RValue>{Text("a"), Text("b")};
       },
       Answer::Number, 0, "", "", "incorrect arguments to winphone_tile_title( title )\n"},
      {"tile count", "winphone_tile_count", [] { return std::vector<RValue>{Num(3)}; }, Answer::Undefined, 0,
       "", "", "Windows Phone functionality not supported on this platform\n"},
      {"tile wide content", "winphone_tile_wide_content",
       [] {
         // The same two texts that winphone_tile_title turned down in the row before last are
         // right here, because this built-in takes two. It therefore gets as far as the
         // not-supported line.
         return std::vector<RValue>{Text("a"), Text("b")};
       },
       Answer::Number, 0, "", "", "Windows Phone functionality not supported on this platform\n"},
      {"tile images, two", "winphone_tile_cycle_images",
       [] {
         // Two names lie within the one to nine that the usage line speaks of, so the call passes
         // the argument check and ends in the not-supported line.
         return std::vector<RValue>{Text("a"), Text("b")};
       },
       Answer::Number, 0, "", "", "Windows Phone functionality not supported on this platform\n"},
      {"tile images, ten", "winphone_tile_cycle_images",
       [] {
         // Ten names, one more than the usage line's last, filename9. This is the row where one
         // mistake is reported twice, as a run-time error and as a usage line on the console, so
         // both fields are filled in.
         std::vector<RValue> v;
         for (int i = 0; i < 10; i++) v.push_back(Text("f"));
         return v;
       },
       Answer::Number, 0, "", "Illegal argument count",
       "incorrect arguments to winphone_tile_cycle_images( filename1, filename2, ... up to filename9 )\n"},
  };
  for (const Answer& a : answers) {
    SCOPED_TRACE(a.what);
    // The last error stays until something overwrites it. Without this reset the refused slot -1
    // would leave its message behind, and the next row, slot 4, would fail although its own call
    // reported nothing.
    ValueSetString(&ErrorLast, "");
    CaptureConsole console;
    // The captured console lives only for this round of the loop, so the global pointer must be
    // set back before the round ends. It is done straight after the call, ahead of the ASSERT
    // lines, because a failing ASSERT leaves the test at once and would leave the pointer aimed at
    // a dead object.
    tagIConsole* saved = ReleaseConsole;
    ReleaseConsole = &console;
    RValue r = CallValue(a.name, a.args());
    ReleaseConsole = saved;
    switch (a.kind) {
      case Answer::Number:
        // The kind is checked before the number is read, since the field means nothing for a value
        // of another kind. A wrong kind ends the whole test, and the rows after it are not tried.
        ASSERT_EQ(ValueKind(&r), VALUE_REAL);
        EXPECT_EQ(r.real, a.number);
        break;
      case Answer::String:
        ASSERT_EQ(ValueKind(&r), VALUE_STRING);
        EXPECT_STREQ(ValueGetString(&r), a.text);
        break;
      // An EXPECT is enough here, as nothing is read out of an undefined value; a wrong kind is
      // noted and the next row still runs.
      case Answer::Undefined: EXPECT_EQ(ValueKind(&r), VALUE_UNDEFINED); break;
    }
    // The result may own a text, so it is released once the comparisons are done. It must not move
    // up, because the String case still reads the characters that belong to the value.
    ValueRelease(&r);
    // Searching for an empty text succeeds in any string, at position 0. For rows that expect no
    // error this line can therefore never fail, which is why the stricter comparison follows.
    EXPECT_NE(LastError().find(a.error), std::string::npos) << LastError();
    if (!a.error[0]) {
      EXPECT_EQ(LastError(), "");
    }
    EXPECT_EQ(console.text, a.printed);
  }
  // The achievement event's call is said on the error console, not the release console.
  CaptureConsole errors;
  // The row for this built-in in the list above shows just that the release console stays silent.
  // Here the call is made again with the error console captured, and that pointer is set back
  // before anything is compared.
  tagIConsole* saved = ErrorConsole;
  ErrorConsole = &errors;
  RValue r = CallValue("achievement_event", {Text("e")});
  ErrorConsole = saved;
  ValueRelease(&r);
  EXPECT_EQ(errors.text, "Calling F_Tesk_AchievementEvent\n");
}

// A leaderboard mapping reads its third argument only when it is called with exactly three: with four
// the third is not read, so one no reader takes is not reported.
TEST_F(ServicesTable, ALeaderboardMappingReadsItsThirdArgumentOnlyFromACallOfThree) {
  // Puts in an end handler that does nothing while errors are provoked, and keeps the old one to
  // set back at the end. The checks in between are EXPECT, so a failure does not skip the line
  // that restores it.
  ErrorEndFn oldEnd = RuntimeError_SetEndHandler([] {});
  // Stands third in two of the cases and is also handed to ReaderErrorArguments, so both places
  // have to use the same value. It has to differ from the ordinary arguments 1, 2 and 4.
  const double u = -99;
  struct Case {
    std::vector<double> args;
    // The numbers of the reported arguments as one text, each expected number after a blank: " 3"
    // means the third, counted from one. An empty text means that no argument was reported.
    const char* reported;
  } cases[] = {{{1, 2, u}, " 3"}, {{1, 2, u, 4}, ""}, {{1, 2}, ""}};
  for (const Case& c : cases) {
    // The number of arguments is enough to name a case in a failure message, because the three
    // cases have 3, 4 and 2 of them. A further case of the same length would need another label.
    SCOPED_TRACE(c.args.size());
    std::string expected;
    EXPECT_EQ(ReaderErrorArguments("achievement_map_leaderboard", c.args, u, &expected), c.reported);
  }
  RuntimeError_SetEndHandler(oldEnd);
}

// The one-text tile built-ins answer 0; a single text gets the not-supported line, anything else the
// built-in's own usage line.
TEST_F(ServicesTable, OneTextTilesNameTheirUsage) {
  // Each row pairs a built-in with the word its usage line puts between the brackets, which
  // differs between title, content and filename. winphone_tile_count is not among them, since it
  // takes a number and answers undefined, and winphone_tile_title has its rows in the earlier
  // test.
  const char* const tiles[][2] = {
      {"winphone_tile_back_title", "title"},
      {"winphone_tile_back_content", "content"},
      {"winphone_tile_back_content_wide", "content"},
      {"winphone_tile_front_image", "filename"},
      {"winphone_tile_front_image_small", "filename"},
      {"winphone_tile_front_image_wide", "filename"},
      {"winphone_tile_back_image", "filename"},
      {"winphone_tile_back_image_wide", "filename"},
      {"winphone_tile_icon_image", "filename"},
      {"winphone_tile_small_icon_image", "filename"},
      {"winphone_tile_small_background_image", "filename"},
  };
  for (const auto& tile : tiles) {
    SCOPED_TRACE(tile[0]);
    // Puts the expected line together from the row, so for the first one it reads "incorrect
    // arguments to winphone_tile_back_title( title )" and a line break. A built-in that printed a
    // neighbour's name or word would fail.
    const std::string usage = std::string("incorrect arguments to ") + tile[0] + "( " + tile[1] + " )\n";
    // One good call, one with the wrong type and one with the wrong count. The last two expect the
    // same line, so a script's author is not told which of the two mistakes was made.
    const std::pair<std::vector<RValue>, std::string> calls[] = {
        {{Text("a")}, "Windows Phone functionality not supported on this platform\n"},
        {{Num(1)}, usage},
        {{Text("a"), Text("b")}, usage},
    };
    for (const auto& call : calls) {
      // A new console for every call, because the comparison is with the whole captured text. With
      // one shared between the three, the second would still hold the first call's line.
      CaptureConsole console;
      tagIConsole* saved = ReleaseConsole;
      ReleaseConsole = &console;
      RValue r = CallValue(tile[0], call.first);
      ReleaseConsole = saved;
      EXPECT_EQ(console.text, call.second);
      // The answer is 0 for good and bad calls alike, so the number says nothing about success and
      // the console line is what tells them apart.
      ASSERT_EQ(ValueKind(&r), VALUE_REAL);
      EXPECT_EQ(r.real, 0);
    }
  }
}

// Another game is launched from the save area first, then beside the program; the launch waits for the
// end of the frame and is said on the release console.
TEST_F(ServicesTable, PlayerRunRecordsTheLaunchAndSaysSo) {
  // Each file is written to one folder only, so the path recorded for its name shows which folder
  // it was found in. The content does not matter here: the launch is merely recorded, and the test
  // takes it away before it could be carried out.
  WriteFile(SaveFolder() + "saved.win", "x");
  WriteFile(DataFolder() + "bundled.win", "x");
  // First the name as a script would give it, then the full path that should be recorded for it.
  const std::pair<const char*, std::string> games[] = {{"saved.win", SaveFolder() + "saved.win"},
                                                       {"bundled.win", DataFolder() + "bundled.win"}};
  for (const auto& g : games) {
    SCOPED_TRACE(g.first);
    CaptureConsole console;
    tagIConsole* saved = ReleaseConsole;
    ReleaseConsole = &console;
    // The second argument, "slot", is the one that comes back at the end of the round as part of
    // the save prefix. The call itself returns nothing, as the change of game has not happened
    // yet.
    RValue r = CallValue("zvg_player_run", {Text(g.first), Text("slot"), Num(0), Num(0)});
    ReleaseConsole = saved;
    EXPECT_EQ(ValueKind(&r), VALUE_UNDEFINED);
    EXPECT_EQ(console.text, "Launching game from zvg_player_run..\n");
    // Takes the recorded launch out of its global place as well as returning it. That empties the
    // place for the second round, and the check after the loop depends on both rounds having done
    // so.
    PendingGameChange p = GameChange_Take();
    // Stops the test if nothing was recorded, since the fields read below have a meaning only for
    // a pending change.
    ASSERT_TRUE(p.pending);
    EXPECT_EQ(p.change.game, g.second);
    EXPECT_TRUE(p.change.hasExitGame);
    // The prefix is the save folder with the script's text put straight behind it, with nothing
    // inserted between them. It is built from the save folder even for bundled.win, which was
    // found in the data folder.
    EXPECT_EQ(p.savePrefix, SaveFolder() + "slot");
  }
  // Nothing may be left waiting at the end, or a launch made up by this test could still be acted
  // on after it.
  EXPECT_FALSE(GameChange_Pending());
}

TEST_F(ServicesTable, CloudSavesCheckTheirInputAndAnswerTheNextRequestId) {
  // Looks at the next request id without using it up. Every successful call below is compared with
  // this one number, so the test also shows that these built-ins answer an id without taking it
  // from the counter.
  int32_t next = AsyncRequest_PeekNextId();
  EXPECT_EQ(Call("cloud_synchronise", {}), next);
  // One string among the two is enough; the number becomes text.
  RValue r = CallValue("cloud_string_save", {Num(5), Text("five")});
  EXPECT_EQ(r.real, next);
  EXPECT_EQ(LastError(), "");
  // With no text among the two the call is refused, and it answers 0. cloud_file_save gives the
  // same 0 for a file it cannot open, so 0 is what a failed save looks like in both.
  r = CallValue("cloud_string_save", {Num(5), Num(6)});
  EXPECT_EQ(r.real, 0);
  EXPECT_NE(LastError().find("Illegal argument type"), std::string::npos);
  // Nothing asked for an id: the counter has not moved.
  EXPECT_EQ(AsyncRequest_PeekNextId(), next);

  // Stays in place over both file calls and not just one. The comparison afterwards can then show
  // two things at once: the failing call printed its line, and the good call added nothing to it.
  CaptureConsole console;
  tagIConsole* saved = ReleaseConsole;
  ReleaseConsole = &console;
  // Comes before any file is written by this test, and the name is one that it never creates, so
  // the call has to fail on opening it.
  r = CallValue("cloud_file_save", {Text("nowhere.txt"), Text("d")});
  EXPECT_EQ(r.real, 0);
  // Puts the file into the save folder and hands the built-in the bare name, so the second call
  // succeeds only if the name is looked for there.
  WriteFile(SaveFolder() + "cloud.txt", "saved");
  RValue found = CallValue("cloud_file_save", {Text("cloud.txt"), Text("d")});
  ReleaseConsole = saved;
  EXPECT_EQ(console.text, "ERROR!!! :: Failed to open file: nowhere.txt\n");
  // Still the id read at the start: neither the calls that failed nor those that succeeded have
  // moved the counter on.
  EXPECT_EQ(found.real, next);
}

double Constant(const char* name) {
  RValue* v = Code_Constant_Find(name);
  return v ? v->real : -12345;
}

TEST_F(ServicesTable, ConstantsAndVariables) {
  const std::pair<const char*, double> constants[] = {{"os_windows", 0},
                                                      {"os_win32", 0},
                                                      {"os_psp", 2},
                                                      {"os_amazon", 19},
                                                      {"os_llvm_winphone", 65543},
                                                      {"device_tablet", 2},
                                                      {"device_ios_ipad", 2},
                                                      {"device_emulator", 256},
                                                      {"browser_not_a_browser", -1},
                                                      {"browser_ie_mobile", 10},
                                                      {"achievement_challenge_launched", 1011},
                                                      {"asset_timeline", 8},
                                                      {"ds_type_priority", 6},
                                                      {"fb_login_forcing_safari", 5},
                                                      {"leaderboard_type_time_mins_secs", 1},
                                                      {"of_challenge_tie", 2}};
  // Each mismatch is reported with its name and the loop goes on, so one run lists all the wrong
  // constants. os_windows and os_win32 are both expected to be 0, two names for the same value.
  for (auto& c : constants) EXPECT_EQ(Constant(c.first), c.second) << c.first;

  // Reads a built-in variable by way of its table entry, with no instance and no array index. It
  // also requires that there is a getter and no setter, so a variable that became writable would
  // fail here even with the right value.
  auto read = [](const char* name) {
    const BuiltinVariableEntry* e = BuiltinVariableGet(BuiltinVariableFind(name));
    RValue v;
    // Gives the value a defined kind before the getter is handed its address, since the
    // declaration alone is not relied on to do so.
    ValueSetUndefined(&v);
    // An EXPECT only notes the failure and carries on, so the entry is tested again before the
    // getter is called. An ASSERT could not be used, because it returns without a value and this
    // lambda returns a number.
    EXPECT_TRUE(e && e->getter && !e->setter) << name;
    if (e && e->getter) e->getter(nullptr, ARRAY_NO_INDEX, &v);
    return v.real;
  };
  // Agrees with the constant os_windows, checked as 0 above, which is what a script compares
  // os_type with. Likewise the -1 expected of os_browser is the value of browser_not_a_browser.
  EXPECT_EQ(read("os_type"), 0);
  EXPECT_EQ(read("os_device"), -1);
  EXPECT_EQ(read("os_browser"), -1);
  EXPECT_EQ(read("os_version"), os::KernelVersionNumber());
  // The comparison before this one would also hold if both sides were 0. The lower bound makes
  // sure that a real version number came back.
  EXPECT_GT(read("os_version"), 65536);
  // The browser size follows the back buffer and is not fixed, so it is compared with the device's
  // own fields and holds for whatever size the fixture set up.
  EXPECT_EQ(read("browser_width"), g_D3D.backBufferWidth);
  EXPECT_EQ(read("browser_height"), g_D3D.backBufferHeight);
}

}  // namespace
