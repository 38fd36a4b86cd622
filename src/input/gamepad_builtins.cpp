/*
 * Gives scripts their gamepad functions and turns the gp_ constants into the index numbering of
 * the pad records. A typical built-in reads the slot from its first argument, fetches the record
 * and answers 0 if there is none; button and axis reads first pass through a translation that
 * depends on the kind of slot. InitGamepadFunctions registers the functions, reads the controller
 * mappings and then starts the pad layer. If that layer did not load, the functions still answer,
 * and a notice is written once.
 */
#include "input/gamepad_builtins.h"

#include <cstdlib>
#include <cstring>

#include "core/arg_readers.h"
#include "core/console.h"
#include "core/function_table.h"
#include "core/value.h"
#include "world/error_report.h"
#include "input/gamepad.h"
#include "input/gamepad_mapping.h"

namespace {

bool g_warned = false;

// The pad functions still work without pads (everything reads 0); they say so once per run.
void CheckLoaded() {
  if (GamepadXInput_Loaded() || g_warned) return;
  g_warned = true;
  ReleaseConsole->Output("!!!!! %s not found. Gamepad support disabled", "xinput1_3.dll");
}

// Sixteen buttons, 32769 to 32784, are followed directly by four axes, 32785 to 32788; the
// translations below rely on this order.
constexpr int32_t kGpFirst = 32769;       // gp_face1
constexpr int32_t kGpLastButton = 32784;  // gp_padr
constexpr int32_t kGpLastAxis = 32788;    // gp_axisrv

void Answer(RValue* r, double d) { ValueMakeReal(r, d); }

// The controller positions need their own translation, since their button order and vertical axis
// direction differ from those of the raw joystick slots.
bool IsPadSlot(int32_t slot) { return slot >= 0 && slot < 4; }

#define BUILTIN(name) void name(RValue* result, CInstance*, CInstance*, int32_t, RValue* args)

GamepadRecord* Slot(RValue* args) { return Gamepad_Get(ArgInt32(args, 0)); }

BUILTIN(F_gamepad_is_supported) { Answer(result, GamepadXInput_Loaded() ? 1 : 0); }
BUILTIN(F_gamepad_get_device_count) { Answer(result, Gamepad_Count()); }
BUILTIN(F_gamepad_is_connected) {
  GamepadRecord* r = Slot(args);
  Answer(result, r && r->Connected() ? 1 : 0);
}
BUILTIN(F_gamepad_get_description) {
  GamepadRecord* r = Slot(args);
  ValueMakeString(result, r ? r->Description() : "");
}
BUILTIN(F_gamepad_get_button_threshold) {
  GamepadRecord* r = Slot(args);
  Answer(result, r ? r->threshold : 0);
}
BUILTIN(F_gamepad_set_button_threshold) {
  GamepadRecord* r = Slot(args);
  Answer(result, 0);
  if (!r) return;
  double v = ArgReal(args, 1);
  // NaN fails both comparisons, so it is reported as well, and the old threshold stays.
  if (v >= 0 && v <= 1)
    r->threshold = float(v);
  else
    Error_Report("Button threshold is outside the accepted range", false);
}
BUILTIN(F_gamepad_get_axis_deadzone) {
  GamepadRecord* r = Slot(args);
  Answer(result, r ? r->deadZone : 0);
}
BUILTIN(F_gamepad_set_axis_deadzone) {
  GamepadRecord* r = Slot(args);
  Answer(result, 0);
  if (!r) return;
  double v = ArgReal(args, 1);
  // Both ends are accepted: in AxisValue, 0 passes the axis through unscaled and 1 lets only full
  // deflection count.
  if (v >= 0 && v <= 1)
    r->deadZone = float(v);
  else
    Error_Report("Axis dead zone is outside the accepted range", false);
}
BUILTIN(F_gamepad_button_count) {
  CheckLoaded();
  GamepadRecord* r = Slot(args);
  // The answer is also 0 while the record exists but its pad is disconnected.
  Answer(result, r ? r->ButtonCount() : 0);
}
BUILTIN(F_gamepad_axis_count) {
  CheckLoaded();
  GamepadRecord* r = Slot(args);
  Answer(result, r ? r->AxisCount() : 0);
}
// The pad of argument 1 and, when there is one, its button or axis of argument 2 as the pad numbers it:
// the slot is read once, since the translation needs it too.
GamepadRecord* PadInput(RValue* args, int32_t (*translate)(int32_t, int32_t), int32_t* input) {
  int32_t slot = ArgInt32(args, 0);
  GamepadRecord* r = Gamepad_Get(slot);
  // Without a record the input is left untouched, so callers set it to 0 first.
  if (r) *input = translate(slot, ArgInt32(args, 1));
  return r;
}
BUILTIN(F_gamepad_button_check) {
  CheckLoaded();
  int32_t button = 0;
  GamepadRecord* r = PadInput(args, Gamepad_TranslateButton, &button);
  // The record compares against its own threshold, and an index carrying bit 4096 reads half an
  // axis as a button.
  Answer(result, r && r->ButtonDown(button) ? 1 : 0);
}
BUILTIN(F_gamepad_button_check_pressed) {
  CheckLoaded();
  int32_t button = 0;
  GamepadRecord* r = PadInput(args, Gamepad_TranslateButton, &button);
  Answer(result, r && r->ButtonPressed(button) ? 1 : 0);
}
BUILTIN(F_gamepad_button_check_released) {
  CheckLoaded();
  int32_t button = 0;
  GamepadRecord* r = PadInput(args, Gamepad_TranslateButton, &button);
  Answer(result, r && r->ButtonReleased(button) ? 1 : 0);
}
BUILTIN(F_gamepad_button_value) {
  CheckLoaded();
  int32_t button = 0;
  GamepadRecord* r = PadInput(args, Gamepad_TranslateButton, &button);
  // Gives the stored value without applying the threshold, so a half-pulled trigger reads about
  // 0.5.
  Answer(result, r ? r->ButtonValue(button) : 0);
}
BUILTIN(F_gamepad_axis_value) {
  CheckLoaded();
  int32_t slot = ArgInt32(args, 0);
  GamepadRecord* r = Gamepad_Get(slot);
  if (!r) return Answer(result, 0);
  int32_t axis = Gamepad_TranslateAxis(slot, ArgInt32(args, 1));
  // Outside the XInput slots a value at or above 32768 that is no axis constant passes unchanged and
  // names no axis: its top bit is not the inverted-axis mark that only the XInput translation sets.
  if (!IsPadSlot(slot) && axis >= 32768) return Answer(result, 0);
  Answer(result, r->AxisValue(axis));
}
BUILTIN(F_gamepad_set_vibration) {
  CheckLoaded();
  Answer(result, 0);
  GamepadRecord* r = Slot(args);
  if (!r) return;
  float left = ArgFloat(args, 1), right = ArgFloat(args, 2);
  // Only stores the strengths; the motors of a connected controller position get them at the next
  // GamepadXInput_Update.
  r->SetVibration(left, right);
}
BUILTIN(F_gamepad_set_colour) {
  CheckLoaded();
  Answer(result, 0);
  if (!Slot(args)) return;
  uint32_t c = ArgUInt32(args, 1);
  // Swaps the lowest and third bytes and keeps the middle one: 0x112233 becomes 0x332211.
  uint32_t rgb = ((c & 0xff) << 16) | (c & 0xff00) | ((c >> 16) & 0xff);
  ReleaseConsole->Output("setting pad color to 0x%x\n", 0x01000000u | rgb);
}
// No result: it stays as the call gate preset it.
void F_gamepad_add_hardware_mapping_from_string(RValue*, CInstance*, CInstance*, int32_t, RValue* args) {
  CArgString text = ArgString(args, 0);
  if (!Mapping_ParseLine(text.c_str()))
    ErrorConsole->Output("Unable to parse mapping string - %s\n", text.c_str() ? text.c_str() : "");
}
BUILTIN(F_gamepad_add_hardware_mapping_from_file) {
  CArgString name = ArgString(args, 0);
  // Without a file name nothing is loaded and the answer is 0.
  Answer(result, name.c_str() ? Mapping_LoadFile(name.c_str()) : 0);
}
BUILTIN(F_gamepad_get_hardware_mappings) { ValueMakeString(result, Mapping_Describe().c_str()); }

}  // namespace

int32_t Gamepad_TranslateButton(int32_t slot, int32_t b) {
  // Smaller values are taken as the record's own indices and pass unchanged, including those with
  // the axis-half bits 4096 and 8192.
  if (b < 32768) return b;
  if (!IsPadSlot(slot)) {
    // Raw joystick slots number their buttons in constant order: 32769 becomes 0 and 32784 becomes
    // 15.
    if (b >= kGpFirst && b <= kGpLastButton) return b - kGpFirst;
    return b;
  }
  // Gives the place of each constant among the 16 values GamepadXInput_Update fills, 10 and 11
  // being the triggers: gp_face1 is 12 and gp_padr is 3.
  static const int32_t kPad[16] = {12, 13, 14, 15, 8, 9, 10, 11, 5, 4, 6, 7, 0, 1, 2, 3};
  if (b >= kGpFirst && b <= kGpLastButton) return kPad[b - kGpFirst];
  return 0;
}

// 32786 gives n = 1: a raw joystick slot returns 1, a controller position 32769, whose top bit
// makes AxisValue read axis 1 with its sign flipped.
int32_t Gamepad_TranslateAxis(int32_t slot, int32_t a) {
  if (a < 32768) return a;
  if (a > kGpLastButton && a <= kGpLastAxis) {
    int32_t n = a - kGpLastButton - 1;
    if (!IsPadSlot(slot)) return n;
    // Pads report y up positive; scripts expect down positive.
    return n == 1 || n == 3 ? n + 32768 : n;
  }
  return IsPadSlot(slot) ? 0 : a;
}

// After this, CheckLoaded may write its notice again.
void Gamepad_ResetWarning() { g_warned = false; }

void InitGamepadFunctions() {
  struct Entry {
    const char* name;
    BuiltinFunction function;
    int32_t argc;
  };
  static const Entry kEntries[] = {
      {"gamepad_is_supported", F_gamepad_is_supported, 0},
      {"gamepad_get_device_count", F_gamepad_get_device_count, 0},
      {"gamepad_is_connected", F_gamepad_is_connected, 1},
      {"gamepad_get_description", F_gamepad_get_description, 1},
      {"gamepad_get_button_threshold", F_gamepad_get_button_threshold, 1},
      {"gamepad_set_button_threshold", F_gamepad_set_button_threshold, 2},
      {"gamepad_get_axis_deadzone", F_gamepad_get_axis_deadzone, 1},
      {"gamepad_set_axis_deadzone", F_gamepad_set_axis_deadzone, 2},
      {"gamepad_button_count", F_gamepad_button_count, 1},
      {"gamepad_button_check", F_gamepad_button_check, 2},
      {"gamepad_button_check_pressed", F_gamepad_button_check_pressed, 2},
      {"gamepad_button_check_released", F_gamepad_button_check_released, 2},
      {"gamepad_button_value", F_gamepad_button_value, 2},
      {"gamepad_axis_count", F_gamepad_axis_count, 1},
      {"gamepad_axis_value", F_gamepad_axis_value, 2},
      {"gamepad_set_vibration", F_gamepad_set_vibration, 3},
      {"gamepad_set_colour", F_gamepad_set_colour, 2},
      {"gamepad_set_color", F_gamepad_set_colour, 2},
      {"gamepad_add_hardware_mapping_from_string", F_gamepad_add_hardware_mapping_from_string, 1},
      {"gamepad_add_hardware_mapping_from_file", F_gamepad_add_hardware_mapping_from_file, 1},
      {"gamepad_get_hardware_mappings", F_gamepad_get_hardware_mappings, 0},
  };
  for (const Entry& e : kEntries) Function_Add(e.name, e.function, e.argc, false);
  // Mappings are read from the built-in text, then the file, then the environment, before
  // GamepadXInput_Load enumerates the joysticks.
  Mapping_Clear();
  const char* builtIn = Mapping_BuiltIn();
  Mapping_ParseText(builtIn, std::strlen(builtIn));
  Mapping_LoadFile("gamecontrollerdb.txt");
  // One line from the environment: one that does not parse adds nothing, silently.
  if (const char* env = std::getenv("SDL_GAMECONTROLLERCONFIG")) Mapping_ParseLine(env);
  GamepadXInput_Load();
}
