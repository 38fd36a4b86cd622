// The families that have no service on this platform: advertising, store ratings, the challenge
// service, social networks, analytics, phone tiles, extension stubs and the console platforms. Each
// reads its arguments as the service would (so wrong kinds are reported the same way) and answers
// a fixed value.
#include <cstring>
#include <string>
#include <vector>

#include "core/arg_readers.h"
#include "core/console.h"
#include "core/value.h"
#include "world/error_report.h"
#include "services/services_internal.h"

namespace {

// Carries its own line end, since Print adds none.
constexpr const char* kNotSupported = "Windows Phone functionality not supported on this platform\n";

// Advertising slots run from 0 to 4; compared unsigned, a negative slot is above 4 too.
bool SlotOk(int32_t slot) {
  if (uint32_t(slot) <= 4) return true;
  Error_Report("Illegal advertising slot number", false);
  return false;
}

// The text is passed as an argument of "%s", so a percent sign in it is printed as it stands.
// Without a console nothing is printed.
void Print(const char* text) {
  if (ReleaseConsole) ReleaseConsole->Output("%s", text);
}

// The one-text tile built-ins: exactly one argument whose kind word is exactly string.
void OneTextTile(RValue* result, int32_t argc, RValue* args, const char* usage) {
  // The result is 0 for right and wrong arguments alike; only the printed line differs. The count
  // is tested before the kind, so args[0] is not looked at when there are no arguments.
  ValueMakeReal(result, 0);
  Print(argc == 1 && args[0].kind == VALUE_STRING ? kNotSupported : usage);
}

}  // namespace

namespace svc {

SVC_BUILTIN(answer_zero) { ValueMakeReal(result, 0); }
// Leaves the result as the caller set it, unlike its neighbours, which each write one.
SVC_BUILTIN(answer_nothing) {}
SVC_BUILTIN(answer_minus_one) { ValueMakeReal(result, -1); }
SVC_BUILTIN(answer_empty_text) { ValueSetString(result, ""); }

SVC_BUILTIN(Tesk_EnableAds) {
  ArgInt32(args, 0);
  ArgInt32(args, 1);
}
SVC_BUILTIN(ads_enable) {
  ArgInt32(args, 0);
  ArgInt32(args, 1);
  ArgInt32(args, 2);
}
SVC_BUILTIN(ads_disable) {
  // The older name is registered without arguments: nothing to read, nothing to disable.
  if (argc < 1) return;
  // The answer of SlotOk is dropped because no step follows that a bad slot would have to skip;
  // the call is here for its error report.
  SlotOk(ArgInt32(args, 0));
}
SVC_BUILTIN(ads_move) {
  // The slot is the last argument but is read and checked first. A slot of 5 is reported and ends
  // the call, so the other two arguments are then not read and a wrong kind in them is not
  // reported.
  int32_t slot = ArgInt32(args, 2);
  if (!SlotOk(slot)) return;
  ArgInt32(args, 1);
  ArgInt32(args, 0);
}
SVC_BUILTIN(ads_get_display_width) {
  // A bad slot is reported, yet the width is still answered as 0, so the script gets a number
  // either way.
  SlotOk(ArgInt32(args, 0));
  ValueMakeReal(result, 0);
}
SVC_BUILTIN(ads_get_display_height) {
  SlotOk(ArgInt32(args, 0));
  ValueMakeReal(result, 0);
}
SVC_BUILTIN(ads_event) { CArgString s = ArgString(args, 0); }
SVC_BUILTIN(ads_event_preload) { CArgString s = ArgString(args, 0); }
SVC_BUILTIN(ads_setup) { CArgString s = ArgString(args, 0); }
SVC_BUILTIN(shop_leave_rating) {
  // Declarators in one declaration are evaluated from left to right, so wrong kinds are met in
  // argument order. Passing the four reads as arguments of one call would not promise that order.
  CArgString a = ArgString(args, 0), b = ArgString(args, 1), c = ArgString(args, 2), d = ArgString(args, 3);
}

SVC_BUILTIN(openfeint_start) {}
SVC_BUILTIN(openfeint_send_challenge) {
  CArgString a = ArgString(args, 0), b = ArgString(args, 1), c = ArgString(args, 2);
}
SVC_BUILTIN(openfeint_send_social) {
  CArgString a = ArgString(args, 0), b = ArgString(args, 1), c = ArgString(args, 2);
}
SVC_BUILTIN(openfeint_send_invite) { CArgString a = ArgString(args, 0); }
SVC_BUILTIN(openfeint_set_url) { CArgString a = ArgString(args, 0); }
// Answers a text, not a number, so a script can go on treating the result as a string.
SVC_BUILTIN(openfeint_accept_challenge) { ValueSetString(result, ""); }
SVC_BUILTIN(openfeint_send_result) {
  ArgInt32(args, 0);
  CArgString b = ArgString(args, 1);
}

SVC_BUILTIN(facebook_login) {
  ArgInt32(args, 0);
  ArgInt32(args, 1);
  ValueMakeReal(result, 0);
}
// The state is a constant: facebook_login stores nothing, so a script that waits for another
// status after logging in will not see one.
SVC_BUILTIN(facebook_status) { ValueSetString(result, "IDLE"); }
SVC_BUILTIN(facebook_graph_request) {
  CArgString a = ArgString(args, 0), b = ArgString(args, 1);
  ArgInt32(args, 2);
  ArgInt32(args, 3);
  ValueMakeReal(result, 0);
}
SVC_BUILTIN(facebook_dialog) {
  CArgString a = ArgString(args, 0);
  ArgInt32(args, 1);
  ArgInt32(args, 2);
  ValueMakeReal(result, 0);
}
SVC_BUILTIN(facebook_post_message) {
  // Reads arguments 0 to 6 in order; each text lives for one pass of the loop.
  for (int32_t i = 0; i < 7; i++) CArgString s = ArgString(args, i);
  ValueMakeReal(result, 0);
}
SVC_BUILTIN(facebook_send_invite) {
  // Arguments 0 to 3 are texts, and the number follows them as argument 4.
  for (int32_t i = 0; i < 4; i++) CArgString s = ArgString(args, i);
  ArgInt32(args, 4);
  ValueMakeReal(result, 0);
}

SVC_BUILTIN(analytics_event) { CArgString s = ArgString(args, 0); }

// An event name, then key and value pairs: keys strings, values numbers; a last key without its
// value is ignored. Nothing is sent on this platform.
SVC_BUILTIN(analytics_event_ext) {
  CArgString name = ArgString(args, 0);
  // With argc 6 there are (6 - 1) / 2 = 2 pairs in args[1] to args[4], and args[5] is the key left
  // over. The name alone gives 0 pairs.
  int32_t pairs = argc > 1 ? (argc - 1) / 2 : 0;
  bool malformed = false;
  for (int32_t i = 0; i < pairs; i++) {
    // Pair 0 is args[1] and args[2], pair 1 is args[3] and args[4]. The highest index is 2 *
    // pairs, which stays below argc.
    const RValue& key = args[1 + 2 * i];
    const RValue& value = args[2 + 2 * i];
    // The kinds are compared exactly and nothing is converted, so a number in a string is
    // malformed as a value. The flag is only collected here, so several bad pairs give one message
    // after the loop.
    if (key.kind != VALUE_STRING || value.kind != VALUE_REAL) malformed = true;
  }
  if (malformed) Error_Show("malformed analytics parameter must be string, number pair", false);
}

// This and the tile built-ins below that call OneTextTile differ only in the usage line they pass,
// which has to name the built-in itself.
SVC_BUILTIN(winphone_tile_title) {
  OneTextTile(result, argc, args, "incorrect arguments to winphone_tile_title( title )\n");
}
SVC_BUILTIN(winphone_tile_back_title) {
  OneTextTile(result, argc, args, "incorrect arguments to winphone_tile_back_title( title )\n");
}
SVC_BUILTIN(winphone_tile_back_content) {
  OneTextTile(result, argc, args, "incorrect arguments to winphone_tile_back_content( content )\n");
}
SVC_BUILTIN(winphone_tile_back_content_wide) {
  OneTextTile(result, argc, args, "incorrect arguments to winphone_tile_back_content_wide( content )\n");
}
SVC_BUILTIN(winphone_tile_front_image) {
  OneTextTile(result, argc, args, "incorrect arguments to winphone_tile_front_image( filename )\n");
}
SVC_BUILTIN(winphone_tile_front_image_small) {
  OneTextTile(result, argc, args, "incorrect arguments to winphone_tile_front_image_small( filename )\n");
}
SVC_BUILTIN(winphone_tile_front_image_wide) {
  OneTextTile(result, argc, args, "incorrect arguments to winphone_tile_front_image_wide( filename )\n");
}
SVC_BUILTIN(winphone_tile_back_image) {
  OneTextTile(result, argc, args, "incorrect arguments to winphone_tile_back_image( filename )\n");
}
SVC_BUILTIN(winphone_tile_back_image_wide) {
  OneTextTile(result, argc, args, "incorrect arguments to winphone_tile_back_image_wide( filename )\n");
}
SVC_BUILTIN(winphone_tile_icon_image) {
  OneTextTile(result, argc, args, "incorrect arguments to winphone_tile_icon_image( filename )\n");
}
SVC_BUILTIN(winphone_tile_small_icon_image) {
  OneTextTile(result, argc, args, "incorrect arguments to winphone_tile_small_icon_image( filename )\n");
}
SVC_BUILTIN(winphone_tile_small_background_image) {
  OneTextTile(result, argc, args,
              "incorrect arguments to winphone_tile_small_background_image( filename )\n");
}
// Looks at no argument and leaves the result alone, so it can stand for calls with differing
// argument lists.
SVC_BUILTIN(winphone_tile_not_supported) { Print(kNotSupported); }
SVC_BUILTIN(winphone_tile_wide_content) {
  ValueMakeReal(result, 0);
  Print(kNotSupported);
}
SVC_BUILTIN(winphone_tile_cycle_images) {
  ValueMakeReal(result, 0);
  // One to nine arguments are taken and the first has to be a string; the kinds of the others are
  // not looked at. The count is tested first, so args[0] is read only when it exists.
  if (argc >= 1 && argc <= 9 && args[0].kind == VALUE_STRING) {
    Print(kNotSupported);
    return;
  }
  // Unlike OneTextTile, a refusal here goes to Error_Report as well, after the usage line. The
  // result is already 0.
  Print("incorrect arguments to winphone_tile_cycle_images( filename1, filename2, ... up to filename9 )\n");
  Error_Report("Illegal argument count", false);
}

}  // namespace svc
