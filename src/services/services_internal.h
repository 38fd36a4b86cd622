// The module's built-ins, shared between the file that implements each family and the one table
// that enters them all (services_table.cpp). Every built-in has the common signature; the call gate
// has set the result to undefined before the call.
#pragma once
#include <cstdint>

#include "core/function_entry.h"

// Declares in one place the native functions behind the module's script built-ins, so that several
// source files can implement them while services_table.cpp takes their addresses. A script name
// never appears here as text: the table pairs names with these functions, and one function may
// stand behind several names. A new built-in therefore needs a declaration here, a body in one
// family's file and a row in the table. The two types are declared at global scope because the
// signatures use them only through pointers.
class CInstance;
struct RValue;

// Expands to a declaration without its semicolon, so the same line can also head a definition. The
// parameter list has to stay in step with BuiltinFunction, since the table stores these functions
// through that type; a change here reaches every built-in at once.
#define SVC_BUILTIN(name) \
  void name(RValue* result, CInstance* self, CInstance* other, int32_t argc, RValue* args)

namespace svc {

// achievements.cpp
SVC_BUILTIN(achievement_login);
SVC_BUILTIN(achievement_logout);
SVC_BUILTIN(achievement_available);
SVC_BUILTIN(achievement_login_status);
SVC_BUILTIN(achievement_post);
SVC_BUILTIN(achievement_increment);
SVC_BUILTIN(achievement_post_score);
SVC_BUILTIN(achievement_event);
SVC_BUILTIN(achievement_reset);
SVC_BUILTIN(achievement_show_achievements);
SVC_BUILTIN(achievement_show);
SVC_BUILTIN(achievement_show_leaderboards);
SVC_BUILTIN(achievement_load_friends);
SVC_BUILTIN(achievement_load_leaderboard);
SVC_BUILTIN(achievement_get_pic);
SVC_BUILTIN(achievement_get_info);
SVC_BUILTIN(achievement_load_progress);
SVC_BUILTIN(achievement_send_challenge);
SVC_BUILTIN(achievement_get_challenges);
SVC_BUILTIN(achievement_show_challenge_notifications);
SVC_BUILTIN(achievement_map_achievement);
SVC_BUILTIN(achievement_map_leaderboard);

// cloud.cpp
SVC_BUILTIN(cloud_file_save);
SVC_BUILTIN(cloud_string_save);
SVC_BUILTIN(cloud_synchronise);

// url_open.cpp
SVC_BUILTIN(url_open);
SVC_BUILTIN(url_open_ext);
SVC_BUILTIN(url_open_full);
SVC_BUILTIN(url_get_domain);

// fixed_answers.cpp: advertising, ratings, the challenge service, social networks, analytics,
// phone tiles, extension stubs and the console platforms.
SVC_BUILTIN(Tesk_EnableAds);
SVC_BUILTIN(ads_enable);
// Entered with no arguments as Tesk_DisableAds and with one as ads_disable, so the body cannot
// count on args[0] being there.
SVC_BUILTIN(ads_disable);
SVC_BUILTIN(ads_event);
SVC_BUILTIN(ads_event_preload);
SVC_BUILTIN(ads_get_display_width);
SVC_BUILTIN(ads_get_display_height);
SVC_BUILTIN(ads_move);
SVC_BUILTIN(ads_setup);
// Shared by names with nothing else in common, from ads_interstitial_available to
// device_get_tilt_x. Changing its answer for one of them changes it for all; a name that needs its
// own answer needs its own function.
SVC_BUILTIN(answer_zero);
SVC_BUILTIN(answer_nothing);
// Stands behind every row of the console-name table, whose argument counts run from -1 to 7.
SVC_BUILTIN(answer_minus_one);
SVC_BUILTIN(answer_empty_text);
SVC_BUILTIN(shop_leave_rating);
SVC_BUILTIN(openfeint_start);
SVC_BUILTIN(openfeint_send_challenge);
SVC_BUILTIN(openfeint_send_invite);
SVC_BUILTIN(openfeint_send_social);
SVC_BUILTIN(openfeint_set_url);
SVC_BUILTIN(openfeint_accept_challenge);
SVC_BUILTIN(openfeint_send_result);
SVC_BUILTIN(facebook_login);
SVC_BUILTIN(facebook_status);
SVC_BUILTIN(facebook_graph_request);
SVC_BUILTIN(facebook_dialog);
SVC_BUILTIN(facebook_post_message);
SVC_BUILTIN(facebook_send_invite);
SVC_BUILTIN(analytics_event);
SVC_BUILTIN(analytics_event_ext);
SVC_BUILTIN(winphone_tile_title);
SVC_BUILTIN(winphone_tile_back_title);
SVC_BUILTIN(winphone_tile_back_content);
SVC_BUILTIN(winphone_tile_back_content_wide);
SVC_BUILTIN(winphone_tile_front_image);
SVC_BUILTIN(winphone_tile_front_image_small);
SVC_BUILTIN(winphone_tile_front_image_wide);
SVC_BUILTIN(winphone_tile_back_image);
SVC_BUILTIN(winphone_tile_back_image_wide);
SVC_BUILTIN(winphone_tile_icon_image);
SVC_BUILTIN(winphone_tile_small_icon_image);
SVC_BUILTIN(winphone_tile_small_background_image);
// Serves three names: winphone_tile_count and both spellings of winphone_tile_background_color.
SVC_BUILTIN(winphone_tile_not_supported);
SVC_BUILTIN(winphone_tile_wide_content);
SVC_BUILTIN(winphone_tile_cycle_images);

// device_queries.cpp: OS, device, display, application surface and runner.
SVC_BUILTIN(get_timer);
SVC_BUILTIN(os_get_config);
SVC_BUILTIN(os_get_info);
SVC_BUILTIN(os_get_language);
SVC_BUILTIN(os_get_region);
SVC_BUILTIN(code_is_compiled);
SVC_BUILTIN(display_get_dpi_x);
SVC_BUILTIN(display_get_dpi_y);
SVC_BUILTIN(Tesk_GetDevice);
SVC_BUILTIN(device_mouse_raw_x);
SVC_BUILTIN(device_mouse_raw_y);
SVC_BUILTIN(device_mouse_x_to_gui);
SVC_BUILTIN(device_mouse_y_to_gui);
SVC_BUILTIN(device_is_keypad_open);
SVC_BUILTIN(window_has_focus);
SVC_BUILTIN(os_is_network_connected);
SVC_BUILTIN(os_powersave_enable);
SVC_BUILTIN(os_lock_orientation);
SVC_BUILTIN(kql_release_mode);
SVC_BUILTIN(application_surface_draw_enable);
SVC_BUILTIN(application_get_position);
SVC_BUILTIN(application_surface_enable);
SVC_BUILTIN(application_surface_is_enabled);
SVC_BUILTIN(zvg_player_run);
SVC_BUILTIN(zvg_player_restarted);
SVC_BUILTIN(zvg_player_launch_args);

// platform_layer.cpp: the device-mouse built-ins.
SVC_BUILTIN(device_mouse_check_button);
SVC_BUILTIN(device_mouse_check_button_pressed);
SVC_BUILTIN(device_mouse_check_button_released);
SVC_BUILTIN(device_mouse_x);
SVC_BUILTIN(device_mouse_y);

// callbacks.cpp
SVC_BUILTIN(os_is_paused);

// digests.cpp
SVC_BUILTIN(base64_encode);
SVC_BUILTIN(base64_decode);
SVC_BUILTIN(md5_string_unicode);
SVC_BUILTIN(md5_string_utf8);
SVC_BUILTIN(md5_file);
SVC_BUILTIN(sha1_string_unicode);
SVC_BUILTIN(sha1_string_utf8);
SVC_BUILTIN(sha1_file);

}  // namespace svc
