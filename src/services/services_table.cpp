// The module's one registration table (in registration order), its constants and variables, and its
// life cycle.
#include <string_view>

#include "core/constants.h"
#include "core/function_table.h"
#include "core/value.h"
#include "gamedata/game_header.h"
#include "world/variable_access.h"
#include "services/achievements.h"
#include "services/callbacks.h"
#include "services/platform_layer.h"
#include "services/services.h"
#include "services/services_internal.h"

namespace {

// Enters the module's built-ins, constants and read-only variables into the runner's tables, and
// forwards the frame and shut-down steps to the achievement cache, the platform layer and the
// pause event. Built-ins come from two static tables: one pairs each name with its own function or
// with another layer's built-in, the other lists names that share a single answer. Registration
// walks both in row order, after the achievement cache and the platform layer have been set up.
// The variables are getters that ask the platform layer or give a fixed value, so this code keeps
// no changing state of its own.
struct Entry {
  // The name scripts call. An older name and its current one are separate rows, even where both
  // lead to the same function, as with Tesk_OpenURL and url_open.
  const char* name;
  // Null only in the rows that set aliasOf; registration then fills in the owner's function. A row
  // with both fields null would enter a name with no function behind it.
  BuiltinFunction function;
  // Belongs to the name and not to the function: svc::ads_disable is entered with 0 under its
  // older name and 1 under its current one. Rows such as analytics_event_ext carry -1 in place of
  // a count.
  int32_t argc;
  // Handed on to Function_Add as it stands. Few rows here set it: the three cloud names,
  // kql_release_mode and three of the application_surface names. application_get_position, which
  // sits among them, does not.
  bool pure;
  // For an older name of a built-in another layer enters: that built-in's current name.
  const char* aliasOf;
};

// virtual_key_add, virtual_key_delete, virtual_key_show and virtual_key_hide are entered by the input
// layer, which owns the key table, and display_set_gui_size, display_set_gui_maximise,
// display_get_gui_width and display_get_gui_height by the drawing layer, which owns the GUI
// settings; the older Tesk_ names of the keys share the input layer's functions. A name is entered
// once in the whole table.
const Entry kEntries[] = {
    {"Tesk_AddVirtualKey", nullptr, 5, false, "virtual_key_add"},
    {"Tesk_DeleteVirtualKey", nullptr, 1, false, "virtual_key_delete"},
    {"Tesk_ShowVirtualKey", nullptr, 1, false, "virtual_key_show"},
    {"Tesk_HideVirtualKey", nullptr, 1, false, "virtual_key_hide"},
    // virtual_key_add: the input layer's
    // virtual_key_delete: the input layer's
    // virtual_key_show: the input layer's
    // virtual_key_hide: the input layer's
    {"Tesk_LoginAchievements", svc::achievement_login, 0, false, nullptr},
    {"Tesk_LogoutAchievements", svc::achievement_logout, 0, false, nullptr},
    {"Tesk_PostAchievement", svc::achievement_post, 2, false, nullptr},
    {"Tesk_PostScore", svc::achievement_post_score, 2, false, nullptr},
    {"Tesk_AchievementsAvailable", svc::achievement_available, 0, false, nullptr},
    {"achievement_available", svc::achievement_available, 0, false, nullptr},
    {"achievement_post_score", svc::achievement_post_score, 2, false, nullptr},
    {"achievement_post", svc::achievement_post, 2, false, nullptr},
    {"achievement_increment", svc::achievement_increment, 2, false, nullptr},
    {"achievement_event", svc::achievement_event, 1, false, nullptr},
    {"achievement_login", svc::achievement_login, 0, false, nullptr},
    {"achievement_logout", svc::achievement_logout, 0, false, nullptr},
    {"achievement_reset", svc::achievement_reset, 0, false, nullptr},
    {"achievement_show_achievements", svc::achievement_show_achievements, 0, false, nullptr},
    {"achievement_show", svc::achievement_show, 2, false, nullptr},
    {"achievement_show_leaderboards", svc::achievement_show_leaderboards, 0, false, nullptr},
    {"achievement_load_friends", svc::achievement_load_friends, 0, false, nullptr},
    {"achievement_load_leaderboard", svc::achievement_load_leaderboard, 4, false, nullptr},
    {"achievement_get_pic", svc::achievement_get_pic, 1, false, nullptr},
    {"achievement_get_info", svc::achievement_get_info, 1, false, nullptr},
    {"achievement_load_progress", svc::achievement_load_progress, 0, false, nullptr},
    {"achievement_send_challenge", svc::achievement_send_challenge, 5, false, nullptr},
    {"achievement_get_challenges", svc::achievement_get_challenges, 0, false, nullptr},
    {"achievement_show_challenge_notifications", svc::achievement_show_challenge_notifications, 3, false,
     nullptr},
    {"cloud_file_save", svc::cloud_file_save, 2, true, nullptr},
    {"cloud_string_save", svc::cloud_string_save, 2, true, nullptr},
    {"cloud_synchronise", svc::cloud_synchronise, 0, true, nullptr},
    {"Tesk_OpenURL", svc::url_open, 1, false, nullptr},
    {"Tesk_OpenURL_ext", svc::url_open_ext, 2, false, nullptr},
    {"Tesk_OpenURL_full", svc::url_open_full, 3, false, nullptr},
    {"url_open", svc::url_open, 1, false, nullptr},
    {"url_open_ext", svc::url_open_ext, 2, false, nullptr},
    {"url_open_full", svc::url_open_full, 3, false, nullptr},
    {"url_get_domain", svc::url_get_domain, 1, false, nullptr},
    {"Tesk_EnableAds", svc::Tesk_EnableAds, 5, false, nullptr},
    {"Tesk_DisableAds", svc::ads_disable, 0, false, nullptr},
    {"Tesk_LeaveRating", svc::shop_leave_rating, 4, false, nullptr},
    {"ads_enable", svc::ads_enable, 3, false, nullptr},
    {"ads_disable", svc::ads_disable, 1, false, nullptr},
    {"ads_event", svc::ads_event, 1, false, nullptr},
    {"ads_event_preload", svc::ads_event_preload, 1, false, nullptr},
    {"ads_get_display_width", svc::ads_get_display_width, 1, false, nullptr},
    {"ads_get_display_height", svc::ads_get_display_height, 1, false, nullptr},
    {"ads_move", svc::ads_move, 3, false, nullptr},
    {"ads_interstitial_available", svc::answer_zero, 0, false, nullptr},
    {"ads_interstitial_display", svc::answer_zero, 0, false, nullptr},
    {"ads_engagement_available", svc::answer_zero, 1, false, nullptr},
    {"ads_engagement_launch", svc::answer_nothing, 1, false, nullptr},
    {"ads_engagement_active", svc::answer_zero, 1, false, nullptr},
    {"ads_setup", svc::ads_setup, 2, false, nullptr},
    {"ads_set_reward_callback", svc::answer_nothing, 1, false, nullptr},
    {"clickable_add", svc::answer_nothing, 6, false, nullptr},
    {"clickable_add_ext", svc::answer_nothing, 8, false, nullptr},
    {"clickable_change", svc::answer_nothing, 4, false, nullptr},
    {"clickable_change_ext", svc::answer_nothing, 5, false, nullptr},
    {"clickable_delete", svc::answer_nothing, 1, false, nullptr},
    {"clickable_exists", svc::answer_nothing, 1, false, nullptr},
    {"clickable_set_style", svc::answer_nothing, 2, false, nullptr},
    {"shop_leave_rating", svc::shop_leave_rating, 4, false, nullptr},
    {"Tesk_GetTimer", svc::get_timer, 0, false, nullptr},
    {"Tesk_GetPlatform", svc::answer_zero, 0, false, nullptr},
    {"Tesk_GetDevice", svc::Tesk_GetDevice, 0, false, nullptr},
    {"Tesk_GetCPUDetails", svc::answer_zero, 0, false, nullptr},
    {"Tesk_GetConfig", svc::os_get_config, 0, false, nullptr},
    {"Tesk_GetSessionKey", svc::answer_zero, 0, false, nullptr},
    {"get_timer", svc::get_timer, 0, false, nullptr},
    {"os_get_config", svc::os_get_config, 0, false, nullptr},
    {"os_get_info", svc::os_get_info, 0, false, nullptr},
    {"os_get_language", svc::os_get_language, 0, false, nullptr},
    {"os_get_region", svc::os_get_region, 0, false, nullptr},
    {"os_request_permission", svc::answer_zero, 1, false, nullptr},
    {"os_check_permission", svc::answer_zero, 1, false, nullptr},
    {"code_is_compiled", svc::code_is_compiled, 0, false, nullptr},
    {"display_get_dpi_x", svc::display_get_dpi_x, 0, false, nullptr},
    {"display_get_dpi_y", svc::display_get_dpi_y, 0, false, nullptr},
    // display_set_gui_size: the drawing layer's
    // display_get_gui_width: the drawing layer's
    // display_get_gui_height: the drawing layer's
    // display_set_gui_maximise: the drawing layer's
    {"Tesk_OF_StartDashboard", svc::openfeint_start, 0, false, nullptr},
    {"Tesk_OF_AddAchievement", svc::achievement_map_achievement, 2, false, nullptr},
    {"Tesk_OF_AddLeaderboard", svc::achievement_map_leaderboard, 3, false, nullptr},
    {"Tesk_OF_SendChallenge", svc::openfeint_send_challenge, 3, false, nullptr},
    {"Tesk_OF_SendInvite", svc::openfeint_send_invite, 1, false, nullptr},
    {"Tesk_OF_SendSocial", svc::openfeint_send_social, 3, false, nullptr},
    {"Tesk_OF_SetURL", svc::openfeint_set_url, 1, false, nullptr},
    {"Tesk_OF_AcceptChallenge", svc::openfeint_accept_challenge, 0, false, nullptr},
    {"Tesk_OF_IsOnline", svc::achievement_login_status, 0, false, nullptr},
    {"Tesk_OF_SendChallengeResult", svc::openfeint_send_result, 2, false, nullptr},
    {"openfeint_start", svc::openfeint_start, 0, false, nullptr},
    {"achievement_map_achievement", svc::achievement_map_achievement, 2, false, nullptr},
    {"achievement_map_leaderboard", svc::achievement_map_leaderboard, 3, false, nullptr},
    {"openfeint_send_challenge", svc::openfeint_send_challenge, 3, false, nullptr},
    {"openfeint_send_invite", svc::openfeint_send_invite, 1, false, nullptr},
    {"openfeint_send_social", svc::openfeint_send_social, 3, false, nullptr},
    {"openfeint_set_url", svc::openfeint_set_url, 1, false, nullptr},
    {"openfeint_accept_challenge", svc::openfeint_accept_challenge, 0, false, nullptr},
    {"achievement_login_status", svc::achievement_login_status, 0, false, nullptr},
    {"openfeint_send_result", svc::openfeint_send_result, 2, false, nullptr},
    {"Tesk_MouseCheckButton", svc::device_mouse_check_button, 2, false, nullptr},
    {"Tesk_MouseCheckButtonPressed", svc::device_mouse_check_button_pressed, 2, false, nullptr},
    {"Tesk_MouseCheckButtonReleased", svc::device_mouse_check_button_released, 2, false, nullptr},
    {"Tesk_MouseX", svc::device_mouse_x, 1, false, nullptr},
    {"Tesk_MouseY", svc::device_mouse_y, 1, false, nullptr},
    {"Tesk_MouseXRaw", svc::device_mouse_raw_x, 1, false, nullptr},
    {"Tesk_MouseYRaw", svc::device_mouse_raw_y, 1, false, nullptr},
    {"Tesk_GetTiltX", svc::answer_zero, 0, false, nullptr},
    {"Tesk_GetTiltY", svc::answer_zero, 0, false, nullptr},
    {"Tesk_GetTiltZ", svc::answer_zero, 0, false, nullptr},
    {"Tesk_IsKeypadOpen", svc::device_is_keypad_open, 0, false, nullptr},
    {"device_mouse_check_button", svc::device_mouse_check_button, 2, false, nullptr},
    {"device_mouse_check_button_pressed", svc::device_mouse_check_button_pressed, 2, false, nullptr},
    {"device_mouse_check_button_released", svc::device_mouse_check_button_released, 2, false, nullptr},
    {"device_mouse_x", svc::device_mouse_x, 1, false, nullptr},
    {"device_mouse_y", svc::device_mouse_y, 1, false, nullptr},
    {"device_mouse_raw_x", svc::device_mouse_raw_x, 1, false, nullptr},
    {"device_mouse_raw_y", svc::device_mouse_raw_y, 1, false, nullptr},
    {"device_mouse_x_to_gui", svc::device_mouse_x_to_gui, 1, false, nullptr},
    {"device_mouse_y_to_gui", svc::device_mouse_y_to_gui, 1, false, nullptr},
    {"device_get_tilt_x", svc::answer_zero, 0, false, nullptr},
    {"device_get_tilt_y", svc::answer_zero, 0, false, nullptr},
    {"device_get_tilt_z", svc::answer_zero, 0, false, nullptr},
    {"device_is_keypad_open", svc::device_is_keypad_open, 0, false, nullptr},
    {"facebook_init", svc::answer_zero, 0, false, nullptr},
    {"facebook_login", svc::facebook_login, 2, false, nullptr},
    {"facebook_status", svc::facebook_status, 0, false, nullptr},
    {"facebook_graph_request", svc::facebook_graph_request, 4, false, nullptr},
    {"facebook_dialog", svc::facebook_dialog, 3, false, nullptr},
    {"facebook_logout", svc::answer_zero, 0, false, nullptr},
    {"facebook_user_id", svc::answer_empty_text, 0, false, nullptr},
    {"facebook_accesstoken", svc::answer_empty_text, 0, false, nullptr},
    {"facebook_launch_offerwall", svc::answer_zero, 1, false, nullptr},
    {"facebook_post_message", svc::facebook_post_message, 7, false, nullptr},
    {"facebook_send_invite", svc::facebook_send_invite, 5, false, nullptr},
    {"facebook_check_permission", svc::answer_zero, 1, false, nullptr},
    {"facebook_request_read_permissions", svc::answer_zero, 1, false, nullptr},
    {"facebook_request_publish_permissions", svc::answer_zero, 1, false, nullptr},
    {"Tesk_OSPauseEvent", svc::os_is_paused, 0, false, nullptr},
    {"os_is_paused", svc::os_is_paused, 0, false, nullptr},
    {"window_has_focus", svc::window_has_focus, 0, false, nullptr},
    {"base64_encode", svc::base64_encode, 1, false, nullptr},
    {"base64_decode", svc::base64_decode, 1, false, nullptr},
    {"md5_string_unicode", svc::md5_string_unicode, 1, false, nullptr},
    {"md5_string_utf8", svc::md5_string_utf8, 1, false, nullptr},
    {"md5_file", svc::md5_file, 1, false, nullptr},
    {"sha1_string_unicode", svc::sha1_string_unicode, 1, false, nullptr},
    {"sha1_string_utf8", svc::sha1_string_utf8, 1, false, nullptr},
    {"sha1_file", svc::sha1_file, 1, false, nullptr},
    {"os_is_network_connected", svc::os_is_network_connected, 0, false, nullptr},
    {"os_powersave_enable", svc::os_powersave_enable, 1, false, nullptr},
    {"os_lock_orientation", svc::os_lock_orientation, 1, false, nullptr},
    {"analytics_event", svc::analytics_event, 1, false, nullptr},
    {"analytics_event_ext", svc::analytics_event_ext, -1, false, nullptr},
    {"winphone_tile_title", svc::winphone_tile_title, 1, false, nullptr},
    {"winphone_tile_count", svc::winphone_tile_not_supported, 1, false, nullptr},
    {"winphone_tile_back_title", svc::winphone_tile_back_title, 1, false, nullptr},
    {"winphone_tile_back_content", svc::winphone_tile_back_content, 1, false, nullptr},
    {"winphone_tile_back_content_wide", svc::winphone_tile_back_content_wide, 1, false, nullptr},
    {"winphone_tile_front_image", svc::winphone_tile_front_image, 1, false, nullptr},
    {"winphone_tile_front_image_small", svc::winphone_tile_front_image_small, 1, false, nullptr},
    {"winphone_tile_front_image_wide", svc::winphone_tile_front_image_wide, 1, false, nullptr},
    {"winphone_tile_back_image", svc::winphone_tile_back_image, 1, false, nullptr},
    {"winphone_tile_back_image_wide", svc::winphone_tile_back_image_wide, 1, false, nullptr},
    {"winphone_tile_background_color", svc::winphone_tile_not_supported, 1, false, nullptr},
    {"winphone_tile_background_colour", svc::winphone_tile_not_supported, 1, false, nullptr},
    {"winphone_tile_icon_image", svc::winphone_tile_icon_image, 1, false, nullptr},
    {"winphone_tile_small_icon_image", svc::winphone_tile_small_icon_image, 1, false, nullptr},
    {"winphone_tile_wide_content", svc::winphone_tile_wide_content, 2, false, nullptr},
    {"winphone_tile_cycle_images", svc::winphone_tile_cycle_images, -1, false, nullptr},
    {"winphone_tile_small_background_image", svc::winphone_tile_small_background_image, 1, false, nullptr},
    {"kql_release_mode", svc::kql_release_mode, 1, true, nullptr},
    {"application_surface_draw_enable", svc::application_surface_draw_enable, 1, true, nullptr},
    {"application_get_position", svc::application_get_position, 0, false, nullptr},
    {"application_surface_enable", svc::application_surface_enable, 1, true, nullptr},
    {"application_surface_is_enabled", svc::application_surface_is_enabled, 0, true, nullptr},
    {"zvg_player_run", svc::zvg_player_run, 4, false, nullptr},
    {"zvg_player_restarted", svc::zvg_player_restarted, 0, false, nullptr},
    {"zvg_player_launch_args", svc::zvg_player_launch_args, 0, false, nullptr},
    {"extension_stubfunc_real", svc::answer_zero, 0, false, nullptr},
    {"extension_stubfunc_string", svc::answer_empty_text, 0, false, nullptr},
};

// The console platforms' names: one function that reads nothing and answers -1, each pure.
struct ConsoleName {
  // Has to differ from every name in kEntries as well, because both tables are entered into the
  // same function table.
  const char* name;
  // The one thing besides the name that varies between these rows. As in Entry, -1 stands in place
  // of a count, for instance for xboxone_fire_event.
  int32_t argc;
};
// Kept apart from kEntries because the function and the pure flag are the same for every row, so
// the loop supplies both. The names stay registered so that a script mentioning them still finds a
// built-in. To give one of them real behaviour, move its row to kEntries with its own function and
// reconsider the pure flag; leaving it here too would enter the name twice. The list also holds
// the matchmaking_ and video_ names, which get the same -1 as the console ones.
const ConsoleName kConsoleNames[] = {
    {"ps4_share_screenshot_enable", 1},
    {"ps4_share_video_enable", 1},
    {"xboxone_get_user_count", 0},
    {"xboxone_get_user", 1},
    {"xboxone_get_activating_user", 1},
    {"xboxone_user_is_active", 1},
    {"xboxone_user_is_guest", 1},
    {"xboxone_user_is_signed_in", 1},
    {"xboxone_user_is_remote", 1},
    {"xboxone_gamedisplayname_for_user", 1},
    {"xboxone_appdisplayname_for_user", 1},
    {"xboxone_user_id_for_user", 1},
    {"xboxone_agegroup_for_user", 1},
    {"xboxone_gamerscore_for_user", 1},
    {"xboxone_reputation_for_user", 1},
    {"xboxone_user_for_pad", 1},
    {"xboxone_pad_count_for_user", 1},
    {"xboxone_pad_for_user", 2},
    {"xboxone_sponsor_for_user", 2},
    {"xboxone_show_account_picker", 2},
    {"xboxone_sprite_add_from_gamerpicture", 4},
    {"xboxone_show_profile_card_for_user", 2},
    {"xboxone_generate_player_session_id", 0},
    {"xboxone_set_savedata_user", 1},
    {"xboxone_get_savedata_user", 0},
    {"xboxone_get_file_error", 0},
    {"xboxone_was_terminated", 0},
    {"xboxone_is_suspending", 0},
    {"xboxone_is_constrained", 0},
    {"xboxone_suspend", 0},
    {"xboxone_show_help", 1},
    {"xboxone_check_privilege", 3},
    {"xboxone_fire_event", -1},
    {"xboxone_get_stats_for_user", -1},
    {"xboxone_stats_setup", 2},
    {"xboxone_stats_set_stat_real", 3},
    {"xboxone_stats_set_stat_int", 3},
    {"xboxone_stats_set_stat_string", 3},
    {"xboxone_stats_delete_stat", 2},
    {"xboxone_stats_get_stat", 2},
    {"xboxone_stats_get_stat_names", 1},
    {"xboxone_stats_add_user", 1},
    {"xboxone_stats_remove_user", 1},
    {"xboxone_stats_flush_user", 2},
    {"xboxone_stats_get_leaderboard", 6},
    {"xboxone_stats_get_social_leaderboard", 7},
    {"xboxone_achievements_set_progress", 3},
    {"xboxone_set_rich_presence", 3},
    {"xboxone_matchmaking_create", 4},
    {"xboxone_matchmaking_find", 3},
    {"xboxone_matchmaking_start", 1},
    {"xboxone_matchmaking_stop", 1},
    {"xboxone_matchmaking_session_get_users", 1},
    {"xboxone_matchmaking_session_leave", 1},
    {"xboxone_matchmaking_send_invites", 3},
    {"xboxone_matchmaking_set_joinable_session", 2},
    {"xboxone_matchmaking_join_invite", 4},
    {"xboxone_matchmaking_join_session", 3},
    {"xboxone_chat_add_user_to_channel", 2},
    {"xboxone_chat_remove_user_from_channel", 2},
    {"xboxone_chat_set_muted", 1},
    {"xboxone_set_service_configuration_id", 1},
    {"xboxone_read_player_leaderboard", 4},
    {"xboxlive_get_user_count", 0},
    {"xboxlive_get_user", 1},
    {"xboxlive_get_activating_user", 1},
    {"xboxlive_user_is_active", 1},
    {"xboxlive_user_is_guest", 1},
    {"xboxlive_user_is_signed_in", 1},
    {"xboxlive_user_is_signing_in", 1},
    {"xboxlive_user_is_remote", 1},
    {"xboxlive_gamedisplayname_for_user", 1},
    {"xboxlive_appdisplayname_for_user", 1},
    {"xboxlive_gamertag_for_user", -1},
    {"xboxlive_user_id_for_user", 1},
    {"xboxlive_agegroup_for_user", 1},
    {"xboxlive_gamerscore_for_user", 1},
    {"xboxlive_reputation_for_user", 1},
    {"xboxlive_user_for_pad", 1},
    {"xboxlive_pad_count_for_user", 1},
    {"xboxlive_pad_for_user", 2},
    {"xboxlive_sponsor_for_user", 2},
    {"xboxlive_show_account_picker", 2},
    {"xboxlive_sprite_add_from_gamerpicture", 4},
    {"xboxlive_show_profile_card_for_user", 2},
    {"xboxlive_generate_player_session_id", 0},
    {"xboxlive_read_player_leaderboard", 4},
    {"xboxlive_set_savedata_user", 1},
    {"xboxlive_get_savedata_user", 0},
    {"xboxlive_get_file_error", 0},
    {"uwp_was_terminated", 0},
    {"uwp_is_suspending", 0},
    {"uwp_is_constrained", 0},
    {"uwp_suspend", 0},
    {"uwp_show_help", 1},
    {"uwp_check_privilege", 3},
    {"xboxlive_fire_event", -1},
    {"xboxlive_get_stats_for_user", -1},
    {"xboxlive_stats_setup", 2},
    {"xboxlive_stats_set_stat_real", 3},
    {"xboxlive_stats_set_stat_int", 3},
    {"xboxlive_stats_set_stat_string", 3},
    {"xboxlive_stats_delete_stat", 2},
    {"xboxlive_stats_get_stat", 2},
    {"xboxlive_stats_get_stat_names", 1},
    {"xboxlive_stats_add_user", 1},
    {"xboxlive_stats_remove_user", 1},
    {"xboxlive_stats_flush_user", 2},
    {"xboxlive_stats_get_leaderboard", 6},
    {"xboxlive_stats_get_social_leaderboard", 7},
    {"xboxlive_achievements_set_progress", 3},
    {"xboxlive_set_rich_presence", 3},
    {"xboxlive_matchmaking_create", 4},
    {"xboxlive_matchmaking_find", 3},
    {"xboxlive_matchmaking_start", 1},
    {"xboxlive_matchmaking_stop", 1},
    {"xboxlive_matchmaking_session_get_users", 1},
    {"xboxlive_matchmaking_session_leave", 1},
    {"xboxlive_matchmaking_send_invites", 3},
    {"xboxlive_matchmaking_set_joinable_session", 2},
    {"xboxlive_matchmaking_join_invite", 4},
    {"xboxlive_matchmaking_join_session", 3},
    {"xboxlive_chat_add_user_to_channel", 2},
    {"xboxlive_chat_remove_user_from_channel", 2},
    {"xboxlive_chat_set_muted", 2},
    {"xboxlive_set_service_configuration_id", 1},
    {"psn_get_leaderboard_score_range", 4},
    {"psn_default_user_name", 0},
    {"psn_name_for_pad", 1},
    {"psn_unlock_trophy", 2},
    {"psn_get_trophy_unlock_state", 1},
    {"psn_init_np_libs", 3},
    {"psn_exit_np_libs", 0},
    {"psn_get_leaderboard_score", 2},
    {"psn_post_leaderboard_score", 3},
    {"psn_post_leaderboard_score_comment", 4},
    {"psn_check_np_availability", 2},
    {"psn_tick_error_dialog", 0},
    {"psn_get_friends_scores", 4},
    {"psn_name_for_user", 1},
    {"psn_default_user", 0},
    {"psn_user_for_pad", 1},
    {"matchmaking_reset_create_params", 0},
    {"matchmaking_add_create_param", 2},
    {"matchmaking_session_create", 2},
    {"matchmaking_session_get_users", 1},
    {"matchmaking_session_get_owner", 1},
    {"matchmaking_session_set_closed", 1},
    {"matchmaking_session_set_open", 1},
    {"matchmaking_session_set_hidden", 1},
    {"matchmaking_reset_find_params", 0},
    {"matchmaking_add_find_param", 3},
    {"matchmaking_session_find", 0},
    {"matchmaking_session_join", 1},
    {"matchmaking_session_leave", 1},
    {"matchmaking_session_update", 1},
    {"matchmaking_start", 2},
    {"matchmaking_stop", 0},
    {"matchmaking_session_invite_start", 1},
    {"matchmaking_send_invites_no_ui", 4},
    {"matchmaking_send_invites", 3},
    {"matchmaking_tick_invites", 0},
    {"matchmaking_join_invite", 1},
    {"psn_np_notify_plus_feature", 3},
    {"psn_set_content_restriction", 1},
    {"psn_load_modules", 0},
    {"psn_get_avatar_url", 1},
    {"psn_get_tus_data", 2},
    {"psn_set_tus_data", 4},
    {"psn_get_tus_variable", 2},
    {"psn_set_tus_variable", 3},
    {"psn_delete_tus_data", 2},
    {"psn_content_restriction_add", 2},
    {"psn_net_check", 1},
    {"psn_setup_trophies", 0},
    {"psn_tick", 0},
    {"psn_init_trophy", 1},
    {"psn_np_status", 1},
    {"psn_show_error_dialog", 1},
    {"psn_check_free_space", 2},
    {"video_open", 1},
    {"video_close", 0},
    {"video_draw", 0},
    {"video_set_volume", 1},
};

}  // namespace

// Has to run after the input layer has registered its functions, because the four older
// virtual-key names are looked up in the function table as it stands at that moment. The set-up
// calls come first and the names after them, so no built-in of this module can be found before its
// cache and platform state exist. It is a start-up step: a second call would empty the cache again
// and enter every name again.
void RegisterServicesFunctions() {
  // Comes before the load further down; the other way round, the entries just loaded would be
  // thrown away.
  AchievementCache_Reset();
  Services_InitCallbacks();
  // Fills the cache that Services_Shutdown later saves. It runs before Platform_Init, so loading
  // must not come to depend on anything the platform layer sets up.
  AchievementCache_Load();
  // Clears the achievements-available flag, so each start begins with achievements unavailable,
  // whatever the cache load brought in.
  Platform_Init();
  // Row order is registration order. Reordering rows changes the positions the functions take in
  // the table, even though each name keeps its function.
  for (const Entry& e : kEntries) {
    // A local copy, because the table is const and an alias row has to have its null replaced
    // before it is entered.
    BuiltinFunction f = e.function;
    if (e.aliasOf) {
      // Starts out of range, so a lookup that reports success without setting an index is still
      // turned away by the test below. That test accepts 0 up to the count less one: with 500
      // functions entered, 499 passes and 500 does not. Skipping the row also keeps its null
      // function out of the table.
      int32_t index = -1;
      // The owner registers before this module; without it the older name is left out too.
      if (!Function_Find(e.aliasOf, &index) || index < 0 || index >= Function_Count()) continue;
      // Asks for the owner's function only; the null arguments leave out the other details. The
      // pointer is copied once, so Tesk_AddVirtualKey calls the input layer's function directly
      // and would not follow if the owner's entry were changed later.
      Function_GetEntry(index, nullptr, &f, nullptr, nullptr);
    }
    // The argument count and the pure flag come from this row even for an alias. If the owner
    // changes how many arguments virtual_key_add takes, the 5 in the Tesk_AddVirtualKey row has to
    // be changed by hand as well.
    Function_Add(e.name, f, e.argc, e.pure);
  }
  // Every name here gets the same function and is marked pure, which holds only while
  // svc::answer_minus_one reads nothing and has no effect. A script calling psn_tick or
  // xboxlive_get_user_count gets -1 from the same code.
  for (const ConsoleName& c : kConsoleNames) Function_Add(c.name, svc::answer_minus_one, c.argc, true);
}

// Needs the game header to have been read already, because layerMode decides whether os_psp
// exists. The platform layer's own constants are entered first, then this table in row order.
void Services_DefineConstants() {
  Platform_DefineConstants();
  // Local to this function, as nothing else reads the table. The name pointers refer to string
  // literals, which live as long as the program.
  struct Constant {
    const char* name;
    // A double because Code_Constant_AddReal enters real numbers; the whole numbers in this table
    // are all represented exactly.
    double value;
  };
  // Values are unique only within a family, and not always there: os_win32 and os_windows are both
  // 0, and device_tablet equals device_ios_ipad at 2. The os_llvm_ values are the plain ones plus
  // 65536, so os_linux 6 gives os_llvm_linux 65542 and os_android 4 gives 65540. Compiled-in
  // answers elsewhere have to agree with these rows: OS_GetType returns the os_windows value and
  // GetOsBrowser the browser_not_a_browser one. Changing a value here without its counterpart
  // would make script comparisons fail silently.
  static const Constant kConstants[] = {
      {"os_unknown", -1},
      {"os_win32", 0},
      {"os_windows", 0},
      {"os_macosx", 1},
      {"os_ios", 3},
      {"os_android", 4},
      {"os_symbian", 5},
      {"os_linux", 6},
      {"os_winphone", 7},
      {"os_tizen", 8},
      {"os_win8native", 9},
      {"os_wiiu", 10},
      {"os_3ds", 11},
      {"os_psvita", 12},
      {"os_bb10", 13},
      {"os_ps4", 14},
      {"os_xboxone", 15},
      {"os_ps3", 16},
      {"os_xbox360", 17},
      {"os_uwp", 18},
      {"os_amazon", 19},
      {"os_llvm_win32", 65536},
      {"os_llvm_macosx", 65537},
      {"os_llvm_psp", 65538},
      {"os_llvm_ios", 65539},
      {"os_llvm_android", 65540},
      {"os_llvm_symbian", 65541},
      {"os_llvm_linux", 65542},
      {"os_llvm_winphone", 65543},
      {"device_ios_unknown", -1},
      {"device_ios_iphone", 0},
      {"device_ios_iphone_retina", 1},
      {"device_ios_ipad", 2},
      {"device_ios_ipad_retina", 3},
      {"device_ios_iphone5", 4},
      {"device_emulator", 256},
      {"device_tablet", 2},
      {"browser_not_a_browser", -1},
      {"browser_unknown", 0},
      {"browser_ie", 1},
      {"browser_firefox", 2},
      {"browser_chrome", 3},
      {"browser_safari", 4},
      {"browser_safari_mobile", 5},
      {"browser_opera", 6},
      {"browser_android_default", 7},
      {"browser_windows_store", 8},
      {"browser_tizen", 9},
      {"browser_ie_mobile", 10},
      {"of_challenge_win", 0},
      {"of_challenge_lose", 1},
      {"of_challenge_tie", 2},
      {"leaderboard_type_number", 0},
      {"leaderboard_type_time_mins_secs", 1},
      {"achievement_our_info", 1002},
      {"achievement_friends_info", 1003},
      {"achievement_leaderboard_info", 1004},
      {"achievement_achievement_info", 1005},
      {"achievement_pic_loaded", 1006},
      {"achievement_challenge_completed", 1007},
      {"achievement_challenge_completed_by_remote", 1008},
      {"achievement_challenge_received", 1009},
      {"achievement_challenge_list_received", 1010},
      {"achievement_challenge_launched", 1011},
      {"achievement_filter_all_players", 0},
      {"achievement_filter_friends_only", 1},
      {"achievement_filter_favorites_only", 2},
      {"achievement_filter_friends_alt", 3},
      {"achievement_type_achievement_challenge", 0},
      {"achievement_type_achievement_score", 1},
      {"asset_unknown", -1},
      {"asset_object", 0},
      {"asset_sprite", 1},
      {"asset_sound", 2},
      {"asset_room", 3},
      {"asset_background", 4},
      {"asset_path", 5},
      {"asset_script", 6},
      {"asset_font", 7},
      {"asset_timeline", 8},
      {"ds_type_map", 1},
      {"ds_type_list", 2},
      {"ds_type_stack", 3},
      {"ds_type_queue", 4},
      {"ds_type_grid", 5},
      {"ds_type_priority", 6},
      {"fb_login_default", 0},
      {"fb_login_fallback_to_webview", 1},
      {"fb_login_no_fallback_to_webview", 2},
      {"fb_login_forcing_webview", 3},
      {"fb_login_use_system_account", 4},
      {"fb_login_forcing_safari", 5},
  };
  // Enters the rows one by one in the order written, which is what lets the special case below
  // slip a constant in between two rows.
  for (const Constant& c : kConstants) {
    // The current row goes in first, so os_psp lands directly behind os_macosx and before os_ios.
    // With older data the run is 1, 2, 3; with layerMode set it is 1, 3, and a script naming
    // os_psp finds no such constant from this table. The check compares text and not pointers, so
    // it depends on the spelling of the os_macosx row: renaming or removing that row would drop
    // os_psp as well.
    Code_Constant_AddReal(c.name, c.value);
    // os_psp follows os_macosx, and only data of the older format has it.
    if (std::string_view(c.name) == "os_macosx" && !g_GameHeader.layerMode)
      Code_Constant_AddReal("os_psp", 2);
  }
}

// Like the other getters here, it ignores the instance and the integer it is given, writes the
// result and returns true. It goes through OS_GetType, so scripts and native callers see the same
// system. On Linux a script therefore finds os_type equal to os_windows, and a test against
// os_linux, which is 6, fails.
static bool GetOsType(CInstance*, int32_t, RValue* r) {
  ValueMakeReal(r, OS_GetType());
  return true;
}
// The platform layer's fixed -1 is also the value of device_ios_unknown, so a test against
// device_ios_unknown succeeds while none of the other device_ constants in this table match.
static bool GetOsDevice(CInstance*, int32_t, RValue* r) {
  ValueMakeReal(r, Platform_GetDeviceType());
  return true;
}
// Describes the system really running, unlike os_type, so the two do not belong together: os_type
// says Windows while this holds the Linux kernel's version. Version 5.15 gives 5 * 65536 + 15 =
// 327,695, from which a script gets back 5 by whole division by 65536 and 15 as the remainder. A
// negative result means the version could not be read.
static bool GetOsVersion(CInstance*, int32_t, RValue* r) {
  ValueMakeReal(r, Platform_GetOSVersion());
  return true;
}
static bool GetOsBrowser(CInstance*, int32_t, RValue* r) {
  // Written as a number, so it has to be kept equal to the browser_not_a_browser row of the
  // constants table.
  ValueMakeReal(r, -1);  // browser_not_a_browser
  return true;
}
// With no browser around the game, the width of the GUI layer stands in. It is asked for on every
// call and not remembered here, so a later read can differ from an earlier one.
static bool GetBrowserWidth(CInstance*, int32_t, RValue* r) {
  ValueMakeReal(r, Display_GetGuiWidth());
  return true;
}
// The counterpart of GetBrowserWidth. Both go through the same pair of platform-layer functions,
// so width and height describe the same surface.
static bool GetBrowserHeight(CInstance*, int32_t, RValue* r) {
  ValueMakeReal(r, Display_GetGuiHeight());
  return true;
}

// Enters a getter for each name and null where a setter would go, which is what makes these
// variables read-only. Because functions are entered and not values, nothing is asked of the
// platform layer here; the version and the GUI size are fetched when a getter runs. A new variable
// needs a getter of the same shape and a line here.
void Services_RegisterVariables() {
  BuiltinVariableAdd("os_type", GetOsType, nullptr);
  BuiltinVariableAdd("os_device", GetOsDevice, nullptr);
  BuiltinVariableAdd("os_version", GetOsVersion, nullptr);
  BuiltinVariableAdd("os_browser", GetOsBrowser, nullptr);
  // The browser_ pair is present even though os_browser reports no browser, so scripts that size
  // themselves by it still get usable numbers.
  BuiltinVariableAdd("browser_width", GetBrowserWidth, nullptr);
  BuiltinVariableAdd("browser_height", GetBrowserHeight, nullptr);
}

// The game relies on the Windows value: it picks its gamepad layout and its achievement service by
// it.
double OS_GetType() { return 0; }

// Meant for one call per frame, since each of the three steps advances its own part. The platform
// layer goes first, so the achievement queue and the pause event work with what it has brought up
// to date in this frame.
void Services_Update() {
  Platform_Update();
  // Steps the queue on the calling thread, so slow work added there would hold up the frame.
  AchievementCache_Update();
  OS_UpdatePauseEvent();
}

// Takes down what RegisterServicesFunctions set up. The names, constants and variables stay in the
// runner's tables; only the cache and the platform layer are dealt with here.
void Services_Shutdown() {
  // Saved while the platform layer is still running. Achievement changes made after this call are
  // not part of this save, so nothing should post achievements once shut-down has begun.
  AchievementCache_Save();
  Platform_Shutdown();
}
