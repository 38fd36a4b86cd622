// The script constants the game's code uses (compiled code has them as plain numbers).
#pragma once
#include <cstdint>

namespace kc {

// Instance targets.
inline constexpr int32_t self = -1, other = -2, all = -3, noone = -4, global = -5;

// Virtual-key codes (letters are their upper-case character codes, as ord("A")).
inline constexpr int32_t vk_nokey = 0, vk_anykey = 1, vk_backspace = 8, vk_tab = 9, vk_enter = 13,
                         vk_shift = 16, vk_control = 17, vk_alt = 18, vk_escape = 27, vk_space = 32,
                         vk_left = 37, vk_up = 38, vk_right = 39, vk_down = 40;
constexpr int32_t ord(char letter) { return int32_t(uint8_t(letter)); }

// Gamepad buttons and axes.
inline constexpr int32_t gp_face1 = 32769, gp_face2 = 32770, gp_face3 = 32771, gp_face4 = 32772,
                         gp_shoulderl = 32773, gp_shoulderr = 32774, gp_shoulderlb = 32775,
                         gp_shoulderrb = 32776, gp_select = 32777, gp_start = 32778, gp_stickl = 32779,
                         gp_stickr = 32780, gp_padu = 32781, gp_padd = 32782, gp_padl = 32783,
                         gp_padr = 32784, gp_axislh = 32785, gp_axislv = 32786, gp_axisrh = 32787,
                         gp_axisrv = 32788;

// Mouse buttons.
inline constexpr int32_t mb_left = 1, mb_right = 2, mb_middle = 3;

// Operating systems (os_type).
inline constexpr int32_t os_windows = 0, os_macosx = 1, os_ios = 3, os_android = 4, os_linux = 6,
                         os_winphone = 7;

// Colours (0xBBGGRR).
inline constexpr int32_t c_black = 0, c_white = 16777215, c_teal = 8421376, c_silver = 12632256,
                         c_gray = 8421504, c_red = 255, c_yellow = 65535, c_green = 32768, c_orange = 4235519;

// Text alignment.
inline constexpr int32_t fa_left = 0, fa_center = 1, fa_right = 2, fa_top = 0, fa_middle = 1, fa_bottom = 2;

// Event kinds (event_type) and the sub-kinds the game names.
inline constexpr int32_t ev_create = 0, ev_destroy = 1, ev_alarm = 2, ev_step = 3, ev_collision = 4,
                         ev_keyboard = 5, ev_mouse = 6, ev_other = 7, ev_draw = 8, ev_keypress = 9,
                         ev_keyrelease = 10;
inline constexpr int32_t ev_other_animation_end = 7, ev_other_system_event = 75;

// Simple effects (effect_create_above).
inline constexpr int32_t ef_rain = 10;

// Audio.
inline constexpr int32_t audio_falloff_none = 0;

}  // namespace kc
