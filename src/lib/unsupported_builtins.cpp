/*
 * Puts script functions for Windows 8 shell and push features into the function table, with bodies
 * that do no work. A call sets a fixed number as its result; the shell names and the sending of a
 * local notification also print a line on the release console. The two Init functions do the
 * registering, and no state is kept between calls.
 */
#include "lib/unsupported_builtins.h"

#include <cstdint>

#include "core/console.h"
#include "core/function_table.h"
#include "core/value.h"

namespace {

// Every store-shell name runs this one body; the arguments are not read.
void F_win8_unsupported(RValue* result, CInstance*, CInstance*, int32_t, RValue*) {
  ValueMakeReal(result, 0);
  ReleaseConsole->Output("Windows8 functionality not supported\n");
}

void F_push_local_notification(RValue* result, CInstance*, CInstance*, int32_t, RValue*) {
  ValueMakeReal(result, 0);
  ReleaseConsole->Output("Push notification functionality not supported on this platform\n");
}

// Answers -1 without printing, unlike the other two bodies, which answer 0 and print. It serves
// the first, next and cancel names alike.
void F_push_none(RValue* result, CInstance*, CInstance*, int32_t, RValue*) { ValueMakeReal(result, -1); }

}  // namespace

void InitWin8Functions() {
  // Static storage and string literals keep the names valid for the whole run, whatever the
  // function table keeps of them.
  static const struct {
    const char* name;
    int32_t argc;
  } kNames[] = {
      {"win8_livetile_tile_notification", 4},
      {"win8_livetile_tile_clear", 0},
      {"win8_livetile_badge_notification", 1},
      {"win8_livetile_badge_clear", 0},
      {"win8_livetile_queue_enable", 1},
      {"win8_appbar_enable", 1},
      {"win8_appbar_add_element", 6},
      {"win8_appbar_remove_element", 1},
      {"win8_share_image", 3},
      {"win8_share_screenshot", 2},
      {"win8_share_file", 3},
      {"win8_share_url", 3},
      {"win8_share_text", 3},
      {"win8_settingscharm_add_entry", 2},
      {"win8_settingscharm_add_html_entry", 3},
      {"win8_settingscharm_add_xaml_entry", 4},
      {"win8_settingscharm_set_xaml_property", 4},
      {"win8_settingscharm_get_xaml_property", 3},
      {"win8_settingscharm_remove_entry", 1},
      {"win8_search_enable", 1},
      {"win8_search_disable", 0},
      {"win8_search_add_suggestions", 1},
      {"win8_device_touchscreen_available", 0},
      {"win8_secondarytile_pin", 8},
      {"win8_secondarytile_delete", 1},
      {"win8_secondarytile_badge_notification", 2},
      {"win8_livetile_notification_begin", 1},
      {"win8_livetile_notification_secondary_begin", 2},
      {"win8_livetile_notification_expiry", 1},
      {"win8_livetile_notification_tag", 1},
      {"win8_livetile_notification_text_add", 1},
      {"win8_livetile_notification_image_add", 1},
      {"win8_livetile_notification_end", 0},
  };
  // Only the name and argument count differ between entries: win8_secondarytile_pin goes in with
  // 8, win8_livetile_badge_clear with 0, both on the same body.
  for (const auto& n : kNames) Function_Add(n.name, F_win8_unsupported, n.argc, false);
}

void InitPushFunctions() {
  DebugConsole->Output("InitPushFunctions...");
  // The argument count is part of the registration even though the body reads none of the four.
  Function_Add("push_local_notification", F_push_local_notification, 4, false);
  Function_Add("push_get_first_local_notification", F_push_none, 1, false);
  Function_Add("push_get_next_local_notification", F_push_none, 1, false);
  Function_Add("push_cancel_local_notification", F_push_none, 1, false);
}
