/*
 * Keeps a run-time table that maps constant names to script values, and resolves names given as
 * text, either to a constant alone or to an asset index first and a constant second. Init appends
 * the built-in list and then runs the platform hook; Prepare appends the names the game declares,
 * each with the value 0. All additions end in Code_Constant_Add, which copies the name and value
 * into the shared arrays, and lookups scan those arrays from the newest entry back. So the order
 * of the start-up calls decides which of two equal names is seen. Free empties the table but
 * leaves the installed hooks in place.
 */
#include "core/constants.h"

#include <cstdio>
#include <cstring>

#include <strings.h>

#include "core/memory_manager.h"
#include "core/ref_string.h"
#include "core/text_helpers.h"
#include "core/value.h"

// Names and values are two parallel arrays: the table is filled once at start-up (sized then for the
// built-in constants and the platform's, growing by half when more come) and read only when names
// given as text are resolved.
static char** s_names;
// Slot i belongs to s_names[i]. Both arrays must grow, fill and be freed together, or names would
// pair with the wrong values.
static RValue* s_values;
// Entries in use. Slots from s_count up to s_capacity hold nothing valid and must not be read or
// released.
static int32_t s_count;
// Slots allocated in each of the two arrays; s_count never exceeds it.
static int32_t s_capacity;

// Run at the end of Code_Constant_Init; null means the platform adds nothing.
static void (*s_platformHook)();
// Borrowed from the caller, not copied: the array and its strings must stay alive for as long as
// Code_Constant_Prepare may run.
static const char* const* s_gameNames;
static int32_t s_gameNameCount;
// Static storage starts zeroed, so until finders are installed every slot is null and names
// resolve to constants only.
static ConstantAssetFinders s_assetFinders;
// Receives the text about an invalid constant name; while null, that text goes to standard error.
static void (*s_showMessage)(const char* text);

// One row of the fixed list below. A double holds whole numbers of this size exactly, so 0xFFFFFF
// arrives in scripts as 16777215 with no rounding.
struct BuiltinConstant {
  const char* name;
  double value;
};

// Registration order matters: a later entry hides an earlier one of the same name.
// pi is the single-precision value widened to a double, which is what scripts have always seen.
static const BuiltinConstant s_builtinConstants[] = {
    // basic
    {"self", -1},
    {"other", -2},
    {"all", -3},
    {"noone", -4},
    {"global", -5},
    {"local", -7},
    {"true", 1},
    {"false", 0},
    {"pi", 3.1415927410125732},
    // primitive kinds
    {"pr_pointlist", 1},
    {"pr_linelist", 2},
    {"pr_linestrip", 3},
    {"pr_trianglelist", 4},
    {"pr_trianglestrip", 5},
    {"pr_trianglefan", 6},
    // colours (0xBBGGRR)
    {"c_aqua", 0xFFFF00},
    {"c_black", 0x000000},
    {"c_blue", 0xFF0000},
    {"c_dkgray", 0x404040},
    {"c_fuchsia", 0xFF00FF},
    {"c_gray", 0x808080},
    {"c_green", 0x008000},
    {"c_lime", 0x00FF00},
    {"c_ltgray", 0xC0C0C0},
    {"c_maroon", 0x000080},
    {"c_navy", 0x800000},
    {"c_olive", 0x008080},
    {"c_purple", 0x800080},
    {"c_red", 0x0000FF},
    {"c_silver", 0xC0C0C0},
    {"c_teal", 0x808000},
    {"c_white", 0xFFFFFF},
    {"c_yellow", 0x00FFFF},
    {"c_orange", 0x40A0FF},
    // blend modes and factors
    {"bm_normal", 0},
    {"bm_add", 1},
    {"bm_max", 2},
    {"bm_subtract", 3},
    {"bm_zero", 1},
    {"bm_one", 2},
    {"bm_src_color", 3},
    {"bm_src_colour", 3},
    {"bm_inv_src_color", 4},
    {"bm_inv_src_colour", 4},
    {"bm_src_alpha", 5},
    {"bm_inv_src_alpha", 6},
    {"bm_dest_alpha", 7},
    {"bm_inv_dest_alpha", 8},
    {"bm_dest_color", 9},
    {"bm_dest_colour", 9},
    {"bm_inv_dest_colour", 10},
    {"bm_src_alpha_sat", 11},
    // texture filters
    {"tf_point", 0},
    {"tf_linear", 1},
    {"tf_anisotropic", 2},
    // mipmapping
    {"mip_off", 0},
    {"mip_on", 1},
    {"mip_markedonly", 2},
    // audio fall-off models
    {"audio_falloff_none", 0},
    {"audio_falloff_inverse_distance", 1},
    {"audio_falloff_inverse_distance_clamped", 2},
    {"audio_falloff_linear_distance", 3},
    {"audio_falloff_linear_distance_clamped", 4},
    {"audio_falloff_exponent_distance", 5},
    {"audio_falloff_exponent_distance_clamped", 6},
    // audio system and channels
    {"audio_old_system", 0},
    {"audio_new_system", 1},
    {"audio_mono", 0},
    {"audio_stereo", 1},
    {"audio_3d", 2},
    // text alignment
    {"fa_left", 0},
    {"fa_center", 1},
    {"fa_right", 2},
    {"fa_top", 0},
    {"fa_middle", 1},
    {"fa_bottom", 2},
    // mouse buttons
    {"mb_any", -1},
    {"mb_none", 0},
    {"mb_left", 1},
    {"mb_right", 2},
    {"mb_middle", 3},
    // virtual keys (Windows key codes)
    {"vk_nokey", 0},
    {"vk_anykey", 1},
    {"vk_enter", 13},
    {"vk_return", 13},
    {"vk_shift", 16},
    {"vk_control", 17},
    {"vk_alt", 18},
    {"vk_escape", 27},
    {"vk_space", 32},
    {"vk_backspace", 8},
    {"vk_tab", 9},
    {"vk_pause", 19},
    {"vk_printscreen", 44},
    {"vk_left", 37},
    {"vk_right", 39},
    {"vk_up", 38},
    {"vk_down", 40},
    {"vk_home", 36},
    {"vk_end", 35},
    {"vk_delete", 46},
    {"vk_insert", 45},
    {"vk_pageup", 33},
    {"vk_pagedown", 34},
    {"vk_f1", 112},
    {"vk_f2", 113},
    {"vk_f3", 114},
    {"vk_f4", 115},
    {"vk_f5", 116},
    {"vk_f6", 117},
    {"vk_f7", 118},
    {"vk_f8", 119},
    {"vk_f9", 120},
    {"vk_f10", 121},
    {"vk_f11", 122},
    {"vk_f12", 123},
    {"vk_numpad0", 96},
    {"vk_numpad1", 97},
    {"vk_numpad2", 98},
    {"vk_numpad3", 99},
    {"vk_numpad4", 100},
    {"vk_numpad5", 101},
    {"vk_numpad6", 102},
    {"vk_numpad7", 103},
    {"vk_numpad8", 104},
    {"vk_numpad9", 105},
    {"vk_divide", 111},
    {"vk_multiply", 106},
    {"vk_subtract", 109},
    {"vk_add", 107},
    {"vk_decimal", 110},
    {"vk_lshift", 160},
    {"vk_lcontrol", 162},
    {"vk_lalt", 164},
    {"vk_rshift", 161},
    {"vk_rcontrol", 163},
    {"vk_ralt", 165},
    // gamepad buttons and axes
    {"gp_face1", 32769},
    {"gp_face2", 32770},
    {"gp_face3", 32771},
    {"gp_face4", 32772},
    {"gp_shoulderl", 32773},
    {"gp_shoulderr", 32774},
    {"gp_shoulderlb", 32775},
    {"gp_shoulderrb", 32776},
    {"gp_select", 32777},
    {"gp_start", 32778},
    {"gp_stickl", 32779},
    {"gp_stickr", 32780},
    {"gp_padu", 32781},
    {"gp_padd", 32782},
    {"gp_padl", 32783},
    {"gp_padr", 32784},
    {"gp_axislh", 32785},
    {"gp_axislv", 32786},
    {"gp_axisrh", 32787},
    {"gp_axisrv", 32788},
    // event kinds and sub-kinds
    {"ev_create", 0},
    {"ev_destroy", 1},
    {"ev_clean_up", 12},
    {"ev_step", 3},
    {"ev_alarm", 2},
    {"ev_keyboard", 5},
    {"ev_mouse", 6},
    {"ev_collision", 4},
    {"ev_other", 7},
    {"ev_draw", 8},
    {"ev_keypress", 9},
    {"ev_keyrelease", 10},
    {"ev_trigger", 11},
    {"ev_cleanup", 12},
    {"ev_gesture", 13},
    {"ev_pre_create", 14},
    {"ev_left_button", 0},
    {"ev_right_button", 1},
    {"ev_middle_button", 2},
    {"ev_no_button", 3},
    {"ev_left_press", 4},
    {"ev_right_press", 5},
    {"ev_middle_press", 6},
    {"ev_left_release", 7},
    {"ev_right_release", 8},
    {"ev_middle_release", 9},
    {"ev_mouse_enter", 10},
    {"ev_mouse_leave", 11},
    {"ev_global_press", 12},
    {"ev_global_release", 13},
    {"ev_joystick1_left", 16},
    {"ev_joystick1_right", 17},
    {"ev_joystick1_up", 18},
    {"ev_joystick1_down", 19},
    {"ev_joystick1_button1", 21},
    {"ev_joystick1_button2", 22},
    {"ev_joystick1_button3", 23},
    {"ev_joystick1_button4", 24},
    {"ev_joystick1_button5", 25},
    {"ev_joystick1_button6", 26},
    {"ev_joystick1_button7", 27},
    {"ev_joystick1_button8", 28},
    {"ev_joystick2_left", 31},
    {"ev_joystick2_right", 32},
    {"ev_joystick2_up", 33},
    {"ev_joystick2_down", 34},
    {"ev_joystick2_button1", 36},
    {"ev_joystick2_button2", 37},
    {"ev_joystick2_button3", 38},
    {"ev_joystick2_button4", 39},
    {"ev_joystick2_button5", 40},
    {"ev_joystick2_button6", 41},
    {"ev_joystick2_button7", 42},
    {"ev_joystick2_button8", 43},
    {"ev_global_left_button", 50},
    {"ev_global_right_button", 51},
    {"ev_global_middle_button", 52},
    {"ev_global_left_press", 53},
    {"ev_global_right_press", 54},
    {"ev_global_middle_press", 55},
    {"ev_global_left_release", 56},
    {"ev_global_right_release", 57},
    {"ev_global_middle_release", 58},
    {"ev_mouse_wheel_up", 60},
    {"ev_mouse_wheel_down", 61},
    {"ev_outside", 0},
    {"ev_boundary", 1},
    {"ev_game_start", 2},
    {"ev_game_end", 3},
    {"ev_room_start", 4},
    {"ev_room_end", 5},
    {"ev_no_more_lives", 6},
    {"ev_animation_end", 7},
    {"ev_end_of_path", 8},
    {"ev_no_more_health", 9},
    {"ev_user0", 10},
    {"ev_user1", 11},
    {"ev_user2", 12},
    {"ev_user3", 13},
    {"ev_user4", 14},
    {"ev_user5", 15},
    {"ev_user6", 16},
    {"ev_user7", 17},
    {"ev_user8", 18},
    {"ev_user9", 19},
    {"ev_user10", 20},
    {"ev_user11", 21},
    {"ev_user12", 22},
    {"ev_user13", 23},
    {"ev_user14", 24},
    {"ev_user15", 25},
    {"ev_close_button", 30},
    {"ev_step_normal", 0},
    {"ev_step_begin", 1},
    {"ev_step_end", 2},
    {"ev_gesture_tap", 0},
    {"ev_gesture_double_tap", 1},
    {"ev_gesture_drag_start", 2},
    {"ev_gesture_dragging", 3},
    {"ev_gesture_drag_end", 4},
    {"ev_gesture_flick", 5},
    {"ev_gesture_pinch_start", 6},
    {"ev_gesture_pinch_in", 7},
    {"ev_gesture_pinch_out", 8},
    {"ev_gesture_pinch_end", 9},
    {"ev_gesture_rotate_start", 10},
    {"ev_gesture_rotating", 11},
    {"ev_gesture_rotate_end", 12},
    {"ev_global_gesture_tap", 64},
    {"ev_global_gesture_double_tap", 65},
    {"ev_global_gesture_drag_start", 66},
    {"ev_global_gesture_dragging", 67},
    {"ev_global_gesture_drag_end", 68},
    {"ev_global_gesture_flick", 69},
    {"ev_global_gesture_pinch_start", 70},
    {"ev_global_gesture_pinch_in", 71},
    {"ev_global_gesture_pinch_out", 72},
    {"ev_global_gesture_pinch_end", 73},
    {"ev_global_gesture_rotate_start", 74},
    {"ev_global_gesture_rotating", 75},
    {"ev_global_gesture_rotate_end", 76},
    {"ev_async", 62},
    {"ev_dialog", 63},
    {"ev_gui", 64},
    {"ev_cloud", 67},
    {"ev_networking", 68},
    {"ev_steam", 69},
    {"ev_social", 70},
    {"ev_push_notification", 71},
    {"ev_save_load", 72},
    {"ev_audio_recording", 73},
    {"ev_audio_playback", 74},
    {"ev_system_event", 75},
    // extension argument types
    {"ty_real", 0},
    {"ty_string", 1},
    // DLL calling conventions
    {"dll_cdecl", 0},
    {"dll_stdcall", 1},
    // file attributes
    {"fa_readonly", 1},
    {"fa_hidden", 2},
    {"fa_sysfile", 4},
    {"fa_volumeid", 8},
    {"fa_directory", 16},
    {"fa_archive", 32},
    // cursors
    {"cr_default", 0},
    {"cr_none", -1},
    {"cr_arrow", -2},
    {"cr_cross", -3},
    {"cr_beam", -4},
    {"cr_size_nesw", -6},
    {"cr_size_ns", -7},
    {"cr_size_nwse", -8},
    {"cr_size_we", -9},
    {"cr_uparrow", -10},
    {"cr_hourglass", -11},
    {"cr_drag", -12},
    {"cr_nodrop", -13},
    {"cr_hsplit", -14},
    {"cr_vsplit", -15},
    {"cr_multidrag", -16},
    {"cr_sqlwait", -17},
    {"cr_no", -18},
    {"cr_appstart", -19},
    {"cr_help", -20},
    {"cr_handpoint", -21},
    {"cr_size_all", -22},
    // particle shapes
    {"pt_shape_pixel", 0},
    {"pt_shape_disk", 1},
    {"pt_shape_square", 2},
    {"pt_shape_line", 3},
    {"pt_shape_star", 4},
    {"pt_shape_circle", 5},
    {"pt_shape_ring", 6},
    {"pt_shape_sphere", 7},
    {"pt_shape_flare", 8},
    {"pt_shape_spark", 9},
    {"pt_shape_explosion", 10},
    {"pt_shape_cloud", 11},
    {"pt_shape_smoke", 12},
    {"pt_shape_snow", 13},
    // particle emitter distributions
    {"ps_distr_linear", 0},
    {"ps_distr_gaussian", 1},
    {"ps_distr_invgaussian", 2},
    // particle emitter shapes
    {"ps_shape_rectangle", 0},
    {"ps_shape_ellipse", 1},
    {"ps_shape_diamond", 2},
    {"ps_shape_line", 3},
    // particle attractor forces
    {"ps_force_constant", 0},
    {"ps_force_linear", 1},
    {"ps_force_quadratic", 2},
    // particle deflectors
    {"ps_deflect_vertical", 0},
    {"ps_deflect_horizontal", 1},
    // particle changers
    {"ps_change_all", 0},
    {"ps_change_shape", 1},
    {"ps_change_motion", 2},
    // effects
    {"ef_explosion", 0},
    {"ef_ring", 1},
    {"ef_ellipse", 2},
    {"ef_firework", 3},
    {"ef_smoke", 4},
    {"ef_smokeup", 5},
    {"ef_star", 6},
    {"ef_spark", 7},
    {"ef_flare", 8},
    {"ef_cloud", 9},
    {"ef_rain", 10},
    {"ef_snow", 11},
    // display orientations
    {"display_landscape", 0},
    {"display_portrait", 1},
    {"display_landscape_flipped", 2},
    {"display_portrait_flipped", 3},
    // operating systems
    {"os_unknown", -1},
    {"os_win32", 0},
    {"os_windows", 0},
    {"os_macosx", 1},
    {"os_psp", 2},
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
    // physics joint properties
    {"phy_joint_anchor_1_x", 0},
    {"phy_joint_anchor_1_y", 1},
    {"phy_joint_anchor_2_x", 2},
    {"phy_joint_anchor_2_y", 3},
    {"phy_joint_reaction_force_x", 4},
    {"phy_joint_reaction_force_y", 5},
    {"phy_joint_reaction_torque", 6},
    {"phy_joint_angle", 8},
    {"phy_joint_motor_speed", 7},
    {"phy_joint_motor_torque", 9},
    {"phy_joint_max_motor_torque", 10},
    {"phy_joint_translation", 11},
    {"phy_joint_speed", 12},
    {"phy_joint_motor_force", 13},
    {"phy_joint_max_motor_force", 14},
    {"phy_joint_length_1", 15},
    {"phy_joint_length_2", 16},
    {"phy_joint_damping_ratio", 17},
    {"phy_joint_frequency", 18},
    // physics debug drawing flags
    {"phy_debug_render_shapes", 1},
    {"phy_debug_render_joints", 2},
    {"phy_debug_render_coms", 4},
    {"phy_debug_render_aabb", 8},
    {"phy_debug_render_obb", 16},
    {"phy_debug_render_core_shapes", 32},
    {"phy_debug_render_collision_pairs", 64},
    // audio fall-off models (again, same values)
    {"audio_falloff_none", 0},
    {"audio_falloff_inverse_distance", 1},
    {"audio_falloff_inverse_distance_clamped", 2},
    {"audio_falloff_linear_distance", 3},
    {"audio_falloff_linear_distance_clamped", 4},
    {"audio_falloff_exponent_distance", 5},
    {"audio_falloff_exponent_distance_clamped", 6},
    // audio system and channels (again, same values)
    {"audio_old_system", 0},
    {"audio_new_system", 1},
    {"audio_mono", 0},
    {"audio_stereo", 1},
    {"audio_3d", 2},
    // matrix kinds
    {"matrix_view", 0},
    {"matrix_projection", 1},
    {"matrix_world", 2},
    // Steam overlay pages
    {"ov_friends", 0},
    {"ov_community", 1},
    {"ov_players", 2},
    {"ov_settings", 3},
    {"ov_gamegroup", 4},
    {"ov_achievements", 5},
    // leaderboard sorting
    {"lb_sort_none", 0},
    {"lb_sort_ascending", 1},
    {"lb_sort_descending", 2},
    // leaderboard display
    {"lb_disp_none", 0},
    {"lb_disp_numeric", 1},
    {"lb_disp_time_sec", 2},
    {"lb_disp_time_ms", 3},
    // Steam user-generated content
    {"ugc_result_success", 1},
    {"ugc_filetype_community", 0},
    {"ugc_filetype_microtrans", 1},
    {"ugc_visibility_public", 0},
    {"ugc_visibility_friends_only", 1},
    {"ugc_visibility_private", 2},
    {"ugc_query_RankedByVote", 0},
    {"ugc_query_RankedByPublicationDate", 1},
    {"ugc_query_AcceptedForGameRankedByAcceptanceDate", 2},
    {"ugc_query_RankedByTrend", 3},
    {"ugc_query_FavoritedByFriendsRankedByPublicationDate", 4},
    {"ugc_query_CreatedByFriendsRankedByPublicationDate", 5},
    {"ugc_query_RankedByNumTimesReported", 6},
    {"ugc_query_CreatedByFollowedUsersRankedByPublicationDate", 7},
    {"ugc_query_NotYetRated", 8},
    {"ugc_query_RankedByTotalVotesAsc", 9},
    {"ugc_query_RankedByVotesUp", 10},
    {"ugc_query_RankedByTextSearch", 11},
    {"ugc_sortorder_CreationOrderDesc", 0},
    {"ugc_sortorder_CreationOrderAsc", 1},
    {"ugc_sortorder_TitleAsc", 2},
    {"ugc_sortorder_LastUpdatedDesc", 3},
    {"ugc_sortorder_SubscriptionDateDesc", 4},
    {"ugc_sortorder_VoteScoreDesc", 5},
    {"ugc_sortorder_ForModeration", 6},
    {"ugc_list_Published", 0},
    {"ugc_list_VotedOn", 1},
    {"ugc_list_VotedUp", 2},
    {"ugc_list_VotedDown", 3},
    {"ugc_list_WillVoteLater", 4},
    {"ugc_list_Favorited", 5},
    {"ugc_list_Subscribed", 6},
    {"ugc_list_UsedOrPlayed", 7},
    {"ugc_list_Followed", 8},
    {"ugc_match_Items", 0},
    {"ugc_match_Items_Mtx", 1},
    {"ugc_match_Items_ReadyToUse", 2},
    {"ugc_match_Collections", 3},
    {"ugc_match_Artwork", 4},
    {"ugc_match_Videos", 5},
    {"ugc_match_Screenshots", 6},
    {"ugc_match_AllGuides", 7},
    {"ugc_match_WebGuides", 8},
    {"ugc_match_IntegratedGuides", 9},
    {"ugc_match_UsableInGame", 10},
    {"ugc_match_ControllerBindings", 11},
    // time zones
    {"timezone_local", 0},
    {"timezone_utc", 1},
    // buffer kinds and data types
    {"buffer_fixed", 0},
    {"buffer_grow", 1},
    {"buffer_wrap", 2},
    {"buffer_fast", 3},
    {"buffer_vbuffer", 4},
    {"buffer_network", 5},
    {"buffer_u8", 1},
    {"buffer_s8", 2},
    {"buffer_u16", 3},
    {"buffer_s16", 4},
    {"buffer_u32", 5},
    {"buffer_s32", 6},
    {"buffer_f16", 7},
    {"buffer_f32", 8},
    {"buffer_f64", 9},
    {"buffer_bool", 10},
    {"buffer_string", 11},
    {"buffer_u64", 12},
    {"buffer_text", 13},
    // buffer seek bases
    {"buffer_seek_start", 0},
    {"buffer_seek_relative", 1},
    {"buffer_seek_end", 2},
};
// Code_Constant_Init reserves room from CONSTANT_BUILTIN_COUNT, so adding or removing a row above
// means changing that count in the same edit. Repeated names count as rows of their own, and so do
// the dll_ rows that Init may leave out.
static_assert(sizeof(s_builtinConstants) / sizeof(s_builtinConstants[0]) == CONSTANT_BUILTIN_COUNT,
              "the built-in constant table has a fixed size");

// Must be called before Code_Constant_Init to have an effect, since that is the one place that
// runs the hook. Null removes it.
void Code_Constant_SetPlatformHook(void (*registerPlatformConstants)()) {
  s_platformHook = registerPlatformConstants;
}
auto Code_Constant_PlatformHook() -> void (*)() { return s_platformHook; }

// Makes both arrays hold at least n entries. It never shrinks them and leaves s_count alone.
// Growing may move the arrays, so a pointer into them obtained earlier, such as a result of
// Code_Constant_Find, must not be used afterwards.
static void Reserve(int32_t n) {
  if (n <= s_capacity) return;
  // On the first call s_names and s_values are still null, so here the reallocation serves as the
  // first allocation as well.
  s_names = static_cast<char**>(KQ_REALLOC(s_names, sizeof(char*) * size_t(n)));
  // The values move as plain bytes, without copying or releasing them one by one, so whatever an
  // RValue refers to keeps the same number of owners.
  s_values = static_cast<RValue*>(KQ_REALLOC(s_values, sizeof(RValue) * size_t(n)));
  // The added slots are not initialised here; Code_Constant_Add prepares each one as it takes it.
  s_capacity = n;
}

// Appends to whatever the table already holds instead of clearing it, so a second call without
// Code_Constant_Free between them registers everything twice. Lookups would still work, as they
// stop at the newest match. With dllConventions false the table simply ends up shorter by the dll_
// names.
void Code_Constant_Init(bool dllConventions) {
  // Room for the platform's constants too (a few dozen), so the table is sized once.
  Reserve(s_count + CONSTANT_BUILTIN_COUNT + 128);
  // Only the first four characters are compared, so any row whose name starts with dll_ is left
  // out when the conventions are not wanted.
  for (const BuiltinConstant& c : s_builtinConstants)
    if (dllConventions || std::strncmp(c.name, "dll_", 4) != 0) Code_Constant_AddReal(c.name, c.value);
  // Runs after the built-ins so that a platform constant of the same name is the newer entry and
  // wins the lookup.
  if (s_platformHook) s_platformHook();
}

// Appends one entry, with its own copy of the name; a null name is stored as an empty one. Equal
// names are not looked for: the new entry hides the older one, which stays in the table and still
// counts. The value passed in should not point into the table itself, because growing may move the
// array before the value is read.
void Code_Constant_Add(const char* name, const RValue* value) {
  // Grows by half plus 16. The 16 gets an empty table started: capacities run 0, 16, 40, 76, where
  // 40 is 16 + 8 + 16 and 76 is 40 + 20 + 16.
  if (s_count == s_capacity) Reserve(s_capacity + s_capacity / 2 + 16);
  int32_t n = s_count + 1;
  s_names[s_count] = TrackedStrDup(name ? name : "");
  // The slot is raw memory from the reallocation, so it is made a proper undefined value before
  // ValueCopy writes to it. Otherwise leftover bytes could be taken for an old value.
  ValueSetUndefined(&s_values[s_count]);
  ValueCopy(&s_values[s_count], value);
  // Raised last, once name and value are both in place, so an entry counted by s_count is
  // complete.
  s_count = n;
}

// Wraps the number in a temporary value, which Code_Constant_Add copies. A real refers to no other
// memory, so the temporary needs no release.
void Code_Constant_AddReal(const char* name, double value) {
  RValue v;
  ValueMakeReal(&v, value);
  Code_Constant_Add(name, &v);
}

// Looks a constant up without regard to letter case, so "C_Red" finds c_red; null when there is no
// match. The result points into the table: it is valid until the next addition, which may move the
// array, or until Code_Constant_Free, and the caller must not free it.
RValue* Code_Constant_Find(const char* name) {
  if (!name) return nullptr;
  // Newest to oldest, which is what lets later registrations hide earlier ones. audio_mono is
  // registered twice, and the second row is the one returned.
  for (int32_t i = s_count - 1; i >= 0; --i)
    if (strcasecmp(s_names[i], name) == 0) return &s_values[i];
  return nullptr;
}

// Plain ASCII ranges, so the answer does not change with the locale as isalpha's could.
static bool IsLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A valid name is a letter or underscore followed by letters, digits or underscores: "_hp2"
// passes, while "2hp", "max hp" and the empty string fail. Surrounding blanks are not trimmed
// here, so Code_Constant_Define does that first.
bool Code_Constant_IsValidName(const char* name) {
  if (!name || !name[0]) return false;
  // Read as unsigned bytes, so the bytes of accented or other non-ASCII characters become 128 and
  // up and fall outside every range tested.
  const unsigned char* p = reinterpret_cast<const unsigned char*>(name);
  if (!IsLetter(p[0]) && p[0] != '_') return false;
  // Starts at the second character, the first having passed the stricter test that allows no
  // digit.
  for (++p; *p; ++p)
    if (!IsLetter(*p) && !(*p >= '0' && *p <= '9') && *p != '_') return false;
  return true;
}

static void ShowMessage(const char* text) {
  if (s_showMessage) {
    s_showMessage(text);
  } else {
    fprintf(stderr, "%s\n", text);
  }
}

// Null goes back to standard error. Code_Constant_Define frees the message as soon as the handler
// returns, so a handler that shows it later has to keep its own copy.
void Code_Constant_SetMessageHandler(void (*show)(const char* text)) { s_showMessage = show; }
auto Code_Constant_MessageHandler() -> void (*)(const char*) { return s_showMessage; }

// Registers a declared constant under its trimmed name with the value 0. An invalid name, which
// includes null or blank text, is reported through ShowMessage, adds nothing and gives false. A
// name already in the table is accepted and hides the older entry.
bool Code_Constant_Define(const char* text) {
  char* name = nullptr;
  // Leaves in name a block that this function owns; it is freed below on both paths. That is fine
  // after a successful add too, since the table keeps its own duplicate.
  Text_TrimCopy(&name, text ? text : "");

  bool ok = Code_Constant_IsValidName(name);
  if (ok) {
    Code_Constant_AddReal(name, 0.0);
  } else {
    // The message is formatted into a growable block: a game's constant name has no length limit.
    int n = snprintf(nullptr, 0, "Constant name %s  is not valid.", name);
    // The measuring call returned the length without the closing zero, hence the extra byte. For
    // the name 2x the text has 14 + 2 + 15 = 31 characters and the block 32 bytes. Both calls must
    // use the same format and argument, or the measured size no longer fits.
    char* message = static_cast<char*>(KQ_ALLOC(static_cast<size_t>(n) + 1));
    snprintf(message, static_cast<size_t>(n) + 1, "Constant name %s  is not valid.", name);
    ShowMessage(message);
    KQ_FREE(message);
  }
  KQ_FREE(name);
  return ok;
}

// Only records the list; nothing is registered until Code_Constant_Prepare runs. A null list sets
// the count to 0, so the loop there never touches the pointer.
void Code_Constant_SetGameNames(const char* const* names, int32_t count) {
  s_gameNames = names;
  s_gameNameCount = names ? count : 0;
}

// Registers the recorded names in order and stops at the first invalid one. The names before it
// stay in the table, so false does not mean that nothing was added. With no names recorded the
// result is true. It should follow Code_Constant_Init if the game's names are to hide built-ins
// rather than be hidden by them.
bool Code_Constant_Prepare() {
  for (int32_t i = 0; i < s_gameNameCount; ++i)
    if (!Code_Constant_Define(s_gameNames[i])) return false;
  return true;
}

// Replaces the whole set. The structure is copied, so the caller's may go away afterwards, and
// null clears every finder.
void Code_Constant_SetAssetFinders(const ConstantAssetFinders* finders) {
  if (finders) {
    s_assetFinders = *finders;
  } else {
    s_assetFinders = ConstantAssetFinders{};
  }
}

// Changes one kind and leaves the others as they are; a kind outside the array is ignored. A null
// finder switches that kind off, because the lookup skips empty slots.
void Code_Constant_SetAssetFinder(ConstantAssetKind kind, ConstantAssetFinder find) {
  if (kind >= 0 && kind < ASSET_FIND_COUNT) s_assetFinders.find[kind] = find;
}

// Returns a copy, so a caller can keep it, install other finders for a while and hand it back to
// Code_Constant_SetAssetFinders.
ConstantAssetFinders Code_Constant_GetAssetFinders() { return s_assetFinders; }

// Resolves a name to an asset index or, failing that, to a constant's value. Assets come first, so
// an asset named like a constant hides it. The result tells whether anything was found, which out
// alone cannot: -1 is also the value of the constant self.
bool Code_Constant_AssetIndex(const char* name, RValue* out) {
  // Set before any test, so out holds a real -1 on every path that returns false, including a null
  // name.
  ValueMakeReal(out, -1.0);
  if (!name) return false;
  // Finders are asked in slot order, and the first to give an index of 0 or more decides. If two
  // kinds of asset share a name, the one in the lower slot wins.
  for (auto find : s_assetFinders.find) {
    if (!find) continue;
    int32_t index = find(name);
    if (index >= 0) {
      // out is already a real from the start of the function, so replacing the number is enough.
      out->real = index;
      return true;
    }
  }
  for (int32_t i = s_count - 1; i >= 0; --i) {
    // Letter case counts here, unlike in Code_Constant_Find: "c_red" matches and "C_RED" does not.
    if (strcmp(s_names[i], name) == 0) {
      // out still holds the -1 set at the top, which is let go before the constant's value is
      // copied in. The copy belongs to the caller and does not depend on the table staying in
      // place.
      ValueRelease(out);
      ValueCopy(out, &s_values[i]);
      return true;
    }
  }
  return false;
}

// Counts registrations, not distinct names: a name added twice counts twice.
int32_t Code_Constant_Count() { return s_count; }

// Gives access by position in registration order, 0 being the oldest, and hidden duplicates are
// included. For an index outside the table it returns false and leaves both outputs untouched. The
// pointers belong to the table and last only until it grows or is freed.
bool Code_Constant_Entry(int32_t index, const char** name, const RValue** value) {
  if (index < 0 || index >= s_count) return false;
  *name = s_names[index];
  *value = &s_values[index];
  return true;
}

// Releases the entries and then the arrays. The platform hook, game names, asset finders and
// message handler are kept, so Init and Prepare can fill the table again without setting them
// anew.
void Code_Constant_Free() {
  // Stops at s_count, not s_capacity, because the slots beyond it were never given a name or
  // value.
  for (int32_t i = 0; i < s_count; ++i) {
    KQ_FREE(s_names[i]);
    ValueRelease(&s_values[i]);
  }
  KQ_FREE(s_names);
  KQ_FREE(s_values);
  // Back to the start-up state: with null arrays and both counts 0, a later Reserve allocates
  // afresh, lookups find nothing, and a second Free has no entries to release.
  s_names = nullptr;
  s_values = nullptr;
  s_count = 0;
  s_capacity = 0;
}
