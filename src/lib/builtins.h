// The general library's built-ins, in registration order: RegisterMathFunctions enters the first
// list (numbers, strings, arrays, type tests), RegisterMiscFunctions the second (events, alarms,
// the platform's window and clipboard built-ins, debug, variables, dates, game speed).
// X(name, function, argument count (-1 variable), flag byte).
#pragma once
#include <cstdint>

#include "core/function_entry.h"

// clang-format off
#define LIB_MATH_BUILTINS(X)                                                      \
  X(is_bool, F_is_bool, 1, false)                                                 \
  X(is_real, F_is_real, 1, false)                                                 \
  X(is_string, F_is_string, 1, false)                                             \
  X(is_array, F_is_array, 1, false)                                               \
  X(is_undefined, F_is_undefined, 1, false)                                       \
  X(is_int32, F_is_int32, 1, false)                                               \
  X(is_int64, F_is_int64, 1, false)                                               \
  X(is_ptr, F_is_ptr, 1, false)                                                   \
  X(is_vec3, F_is_vec3, 1, false)                                                 \
  X(is_vec4, F_is_vec4, 1, false)                                                 \
  X(is_matrix, F_is_matrix, 1, false)                                             \
  X(typeof, F_typeof, 1, false)                                                   \
  X(array_length_1d, F_array_length_1d, 1, false)                                 \
  X(array_length_2d, F_array_length_2d, 2, false)                                 \
  X(array_height_2d, F_array_height_2d, 1, false)                                 \
  X(array_get, F_array_get, 2, false)                                             \
  X(array_set, F_array_set, 3, false)                                             \
  X(array_set_pre, F_array_set_pre, 3, false)                                     \
  X(array_set_post, F_array_set_post, 3, false)                                   \
  X(array_get_2D, F_array_get_2D, 3, false)                                       \
  X(array_set_2D, F_array_set_2D, 4, false)                                       \
  X(array_set_2D_pre, F_array_set_2D_pre, 4, false)                               \
  X(array_set_2D_post, F_array_set_2D_post, 4, false)                             \
  X(array_equals, F_array_equals, 2, false)                                       \
  X(array_create, F_array_create, -1, false)                                      \
  X(array_copy, F_array_copy, 5, false)                                           \
  X(random, F_random, 1, false)                                                   \
  X(random_range, F_random_range, 2, false)                                       \
  X(irandom, F_irandom, 1, false)                                                 \
  X(irandom_range, F_irandom_range, 2, false)                                     \
  X(random_use_old_version, F_random_use_old_version, 1, false)                   \
  X(random_set_seed, F_random_set_seed, 1, false)                                 \
  X(random_get_seed, F_random_get_seed, 0, false)                                 \
  X(randomize, F_randomize, 0, false)                                             \
  X(randomise, F_randomize, 0, false)                                             \
  X(abs, F_abs, 1, false)                                                         \
  X(round, F_round, 1, false)                                                     \
  X(floor, F_floor, 1, false)                                                     \
  X(ceil, F_ceil, 1, false)                                                       \
  X(sign, F_sign, 1, false)                                                       \
  X(frac, F_frac, 1, false)                                                       \
  X(sqrt, F_sqrt, 1, false)                                                       \
  X(sqr, F_sqr, 1, false)                                                         \
  X(exp, F_exp, 1, false)                                                         \
  X(ln, F_ln, 1, false)                                                           \
  X(log2, F_log2, 1, false)                                                       \
  X(log10, F_log10, 1, false)                                                     \
  X(sin, F_sin, 1, false)                                                         \
  X(cos, F_cos, 1, false)                                                         \
  X(tan, F_tan, 1, false)                                                         \
  X(arcsin, F_arcsin, 1, false)                                                   \
  X(arccos, F_arccos, 1, false)                                                   \
  X(arctan, F_arctan, 1, false)                                                   \
  X(arctan2, F_arctan2, 2, false)                                                 \
  X(dsin, F_dsin, 1, false)                                                       \
  X(dcos, F_dcos, 1, false)                                                       \
  X(dtan, F_dtan, 1, false)                                                       \
  X(darcsin, F_darcsin, 1, false)                                                 \
  X(darccos, F_darccos, 1, false)                                                 \
  X(darctan, F_darctan, 1, false)                                                 \
  X(darctan2, F_darctan2, 2, false)                                               \
  X(degtorad, F_degtorad, 1, false)                                               \
  X(radtodeg, F_radtodeg, 1, false)                                               \
  X(power, F_power, 2, false)                                                     \
  X(logn, F_logn, 2, false)                                                       \
  X(min, F_min, -1, false)                                                        \
  X(max, F_max, -1, false)                                                        \
  X(min3, F_min, 3, false)                                                        \
  X(max3, F_max, 3, false)                                                        \
  X(mean, F_mean, -1, false)                                                      \
  X(median, F_median, -1, false)                                                  \
  X(choose, F_choose, -1, false)                                                  \
  X(clamp, F_clamp, 3, true)                                                      \
  X(lerp, F_lerp, 3, true)                                                        \
  X(real, F_real, 1, false)                                                       \
  X(bool, F_bool, 1, false)                                                       \
  X(string, F_string, 1, false)                                                   \
  X(int64, F_int64, 1, false)                                                     \
  X(ptr, F_ptr, 1, false)                                                         \
  X(string_format, F_string_format, 3, false)                                     \
  X(chr, F_chr, 1, false)                                                         \
  X(ansi_char, F_ansi_char, 1, false)                                             \
  X(ord, F_ord, 1, false)                                                         \
  X(string_length, F_string_length, 1, false)                                     \
  X(string_pos, F_string_pos, 2, false)                                           \
  X(string_copy, F_string_copy, 3, false)                                         \
  X(string_char_at, F_string_char_at, 2, false)                                   \
  X(string_ord_at, F_string_ord_at, 2, false)                                     \
  X(string_byte_length, F_string_byte_length, 1, false)                           \
  X(string_byte_at, F_string_byte_at, 2, false)                                   \
  X(string_set_byte_at, F_string_set_byte_at, 3, false)                           \
  X(string_delete, F_string_delete, 3, false)                                     \
  X(string_insert, F_string_insert, 3, false)                                     \
  X(string_lower, F_string_lower, 1, false)                                       \
  X(string_upper, F_string_upper, 1, false)                                       \
  X(string_repeat, F_string_repeat, 2, false)                                     \
  X(string_letters, F_string_letters, 1, false)                                   \
  X(string_digits, F_string_digits, 1, false)                                     \
  X(string_lettersdigits, F_string_lettersdigits, 1, false)                       \
  X(string_replace, F_string_replace, 3, false)                                   \
  X(string_replace_all, F_string_replace_all, 3, false)                           \
  X(string_count, F_string_count, 2, false)                                       \
  X(string_hash_to_newline, F_string_hash_to_newline, 1, false)                   \
  X(point_distance, F_point_distance, 4, false)                                   \
  X(point_direction, F_point_direction, 4, false)                                 \
  X(lengthdir_x, F_lengthdir_x, 2, false)                                         \
  X(lengthdir_y, F_lengthdir_y, 2, false)                                         \
  X(point_distance_3d, F_point_distance_3d, 6, false)                             \
  X(dot_product, F_dot_product, 4, false)                                         \
  X(dot_product_normalised, F_dot_product_normalised, 4, false)                   \
  X(dot_product_normalized, F_dot_product_normalised, 4, false)                   \
  X(dot_product_3d, F_dot_product_3d, 6, false)                                   \
  X(dot_product_3d_normalised, F_dot_product_3d_normalised, 6, false)             \
  X(dot_product_3d_normalized, F_dot_product_3d_normalised, 6, false)             \
  X(math_set_epsilon, F_math_set_epsilon, 1, false)                               \
  X(math_get_epsilon, F_math_get_epsilon, 0, false)                               \
  X(angle_difference, F_angle_difference, 2, false)
// clang-format on

// clang-format off
#define LIB_DATE_BUILTINS(X)                                                      \
  X(date_current_datetime, F_date_current_datetime, 0, false)                     \
  X(date_current_date, F_date_current_datetime, 0, false)                         \
  X(date_current_time, F_date_current_datetime, 0, false)                         \
  X(date_create_datetime, F_date_create_datetime, 6, false)                       \
  X(date_create_date, F_date_create_date, 3, false)                               \
  X(date_create_time, F_date_create_time, 3, false)                               \
  X(date_valid_datetime, F_date_valid_datetime, 6, false)                         \
  X(date_valid_date, F_date_valid_date, 3, false)                                 \
  X(date_valid_time, F_date_valid_time, 3, false)                                 \
  X(date_inc_year, F_date_inc_year, 2, false)                                     \
  X(date_inc_month, F_date_inc_month, 2, false)                                   \
  X(date_inc_week, F_date_inc_week, 2, false)                                     \
  X(date_inc_day, F_date_inc_day, 2, false)                                       \
  X(date_inc_hour, F_date_inc_hour, 2, false)                                     \
  X(date_inc_minute, F_date_inc_minute, 2, false)                                 \
  X(date_inc_second, F_date_inc_second, 2, false)                                 \
  X(date_get_year, F_date_get_year, 1, false)                                     \
  X(date_get_month, F_date_get_month, 1, false)                                   \
  X(date_get_week, F_date_get_week, 1, false)                                     \
  X(date_get_day, F_date_get_day, 1, false)                                       \
  X(date_get_hour, F_date_get_hour, 1, false)                                     \
  X(date_get_minute, F_date_get_minute, 1, false)                                 \
  X(date_get_second, F_date_get_second, 1, false)                                 \
  X(date_get_weekday, F_date_get_weekday, 1, false)                               \
  X(date_get_day_of_year, F_date_get_day_of_year, 1, false)                       \
  X(date_get_hour_of_year, F_date_get_hour_of_year, 1, false)                     \
  X(date_get_minute_of_year, F_date_get_minute_of_year, 1, false)                 \
  X(date_get_second_of_year, F_date_get_second_of_year, 1, false)                 \
  X(date_year_span, F_date_year_span, 2, false)                                   \
  X(date_month_span, F_date_month_span, 2, false)                                 \
  X(date_week_span, F_date_week_span, 2, false)                                   \
  X(date_day_span, F_date_day_span, 2, false)                                     \
  X(date_hour_span, F_date_hour_span, 2, false)                                   \
  X(date_minute_span, F_date_minute_span, 2, false)                               \
  X(date_second_span, F_date_second_span, 2, false)                               \
  X(date_compare_datetime, F_date_compare_datetime, 2, false)                     \
  X(date_compare_date, F_date_compare_date, 2, false)                             \
  X(date_compare_time, F_date_compare_time, 2, false)                             \
  X(date_date_of, F_date_date_of, 1, false)                                       \
  X(date_time_of, F_date_time_of, 1, false)                                       \
  X(date_datetime_string, F_date_datetime_string, 1, false)                       \
  X(date_date_string, F_date_date_string, 1, false)                               \
  X(date_time_string, F_date_time_string, 1, false)                               \
  X(date_days_in_month, F_date_days_in_month, 1, false)                           \
  X(date_days_in_year, F_date_days_in_year, 1, false)                             \
  X(date_leap_year, F_date_leap_year, 1, false)                                   \
  X(date_is_today, F_date_is_today, 1, false)                                     \
  X(date_set_timezone, F_date_set_timezone, 1, false)                             \
  X(date_get_timezone, F_date_get_timezone, 0, false)
// clang-format on

// clang-format off
#define LIB_MISC_BUILTINS(X)                                                      \
  X(event_inherited, F_event_inherited, 0, false)                                 \
  X(event_perform, F_event_perform, 2, false)                                     \
  X(event_user, F_event_user, 1, false)                                           \
  X(event_perform_object, F_event_perform_object, 3, false)                       \
  X(external_define, F_external_define, -1, true)                                 \
  X(external_call, F_external_call, -1, true)                                     \
  X(external_free, F_external_free, 1, true)                                      \
  X(external_define0, F_external_define0, 3, true)                                \
  X(external_call0, F_external_call_n, 1, true)                                   \
  X(external_define1, F_external_define1, 4, true)                                \
  X(external_call1, F_external_call_n, 2, true)                                   \
  X(external_define2, F_external_define2, 5, true)                                \
  X(external_call2, F_external_call_n, 3, true)                                   \
  X(external_define3, F_external_define3, 6, true)                                \
  X(external_call3, F_external_call_n, 4, true)                                   \
  X(external_define4, F_external_define4, 7, true)                                \
  X(external_call4, F_external_call_n, 5, true)                                   \
  X(external_define5, F_external_define5, 3, true)                                \
  X(external_call5, F_external_call_n, 6, true)                                   \
  X(external_define6, F_external_define6, 3, true)                                \
  X(external_call6, F_external_call_n, 7, true)                                   \
  X(external_define7, F_external_define7, 3, true)                                \
  X(external_call7, F_external_call_n, 8, true)                                   \
  X(external_define8, F_external_define8, 3, true)                                \
  X(external_call8, F_external_call_n, 9, true)                                   \
  X(window_handle, F_window_handle, 0, false)                                     \
  X(window_device, F_window_device, 0, false)                                     \
  X(show_debug_message, F_show_debug_message, 1, false)                           \
  X(show_debug_overlay, F_show_debug_overlay, 1, false)                           \
  X(debug_event, F_debug_event, 1, false)                                         \
  X(debug_get_callstack, F_DebugGetCallstack, 0, false)                           \
  X(set_program_priority, F_set_program_priority, 1, false)                       \
  X(set_application_title, F_set_application_title, 1, false)                     \
  X(alarm_set, F_alarm_set, 2, false)                                             \
  X(alarm_get, F_alarm_get, 1, false)                                             \
  X(variable_global_exists, F_variable_global_exists, 1, false)                   \
  X(variable_global_get, F_variable_global_get, 1, false)                         \
  X(variable_global_set, F_variable_global_set, 2, false)                         \
  X(variable_instance_exists, F_variable_instance_exists, 2, false)               \
  X(variable_instance_get, F_variable_instance_get, 2, false)                     \
  X(variable_instance_set, F_variable_instance_set, 3, false)                     \
  X(variable_instance_get_names, F_variable_instance_get_names, 1, false)         \
  X(clipboard_has_text, F_clipboard_has_text, 0, false)                           \
  X(clipboard_set_text, F_clipboard_set_text, 1, false)                           \
  X(clipboard_get_text, F_clipboard_get_text, 0, false)                           \
  LIB_DATE_BUILTINS(X)                                                            \
  X(game_set_speed, F_game_set_speed, 2, true)                                    \
  X(game_get_speed, F_game_get_speed, 1, true)
// clang-format on

#define LIB_DECLARE_BUILTIN(name, function, argc, flag) \
  void function(RValue* result, CInstance* self, CInstance* other, int32_t argc_, RValue* args);
// Each row of the two lists becomes one prototype, so X(array_get, F_array_get, 2, false) declares
// void F_array_get with the five parameters every built-in shares. Only the function column is
// used here, which is why a script name that is a C++ keyword, such as bool, can stand in a row.
// The parameter is spelled argc_ because argc is the macro's own parameter and would be replaced
// by the row's count. Functions listed under two names, such as F_randomize and F_min, are
// declared twice, which C++ allows because the signatures are identical. A definition with other
// parameter types would be a separate overload, leaving the declared one undefined.
LIB_MATH_BUILTINS(LIB_DECLARE_BUILTIN)
LIB_MISC_BUILTINS(LIB_DECLARE_BUILTIN)
#undef LIB_DECLARE_BUILTIN

// The registration functions the runner's start-up calls.
void RegisterMathFunctions();
// The date built-ins come in through this second list: LIB_MISC_BUILTINS expands LIB_DATE_BUILTINS
// between clipboard_get_text and game_set_speed, so a row added to the date list moves the two
// game speed entries further down the order. Rows may share a function and differ only in argument
// count: external_call0 to external_call8 all name F_external_call_n, with a count one above the
// digit, so external_call3 takes 4. The external_define rows take the digit plus 3 up to
// external_define4, which takes 7, and a fixed 3 from external_define5 on.
void RegisterMiscFunctions();
