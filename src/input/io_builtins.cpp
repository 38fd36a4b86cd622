#include "input/io_builtins.h"

#include "platform/system/system.h"
#include "platform/window/win_defs.h"
#include "platform/window/window.h"
#include "core/arg_readers.h"
#include "core/function_table.h"
#include "core/value.h"
#include "world/error_report.h"
#include "world/program_state.h"
#include "input/gesture.h"
#include "input/io_state.h"
#include "input/virtual_keys.h"

namespace {

bool CheckKeys(int32_t key, int32_t (*flag)(uint32_t)) {
  if (key == 0 || key == 1) {
    bool any = false;
    for (uint32_t k = 0; k < uint32_t(IO_KEYS) && !any; k++) any = flag(k) != 0;
    return key == 1 ? any : !any;
  }
  return key >= 2 && key <= 255 && flag(uint32_t(key)) != 0;
}

void Answer(RValue* r, double d) { ValueMakeReal(r, d); }

#define BUILTIN(name) void name(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)

BUILTIN(F_keyboard_check) { Answer(result, CheckKeys(ArgInt32(args, 0), IO_KeyDown)); }
BUILTIN(F_keyboard_check_pressed) { Answer(result, CheckKeys(ArgInt32(args, 0), IO_KeyPressed)); }
BUILTIN(F_keyboard_check_released) { Answer(result, CheckKeys(ArgInt32(args, 0), IO_KeyReleased)); }

// The clears take in the messages already waiting first, so those do not show up as presses in
// the next frame.
BUILTIN(F_keyboard_clear) {
  int32_t key = ArgInt32(args, 0);
  ProcessMessages();
  IO_KeyClear(uint32_t(key));
}
BUILTIN(F_mouse_clear) {
  int32_t button = ArgInt32(args, 0);
  ProcessMessages();
  if (button == -1)
    for (int32_t b = 1; b <= 3; b++) IO_ButtonClear(b, 0);
  else
    IO_ButtonClear(button, 0);
}
BUILTIN(F_io_clear) {
  ProcessMessages();
  IO_Clear();
}
BUILTIN(F_io_handle) { ProcessMessages(); }
BUILTIN(F_keyboard_set_map) {
  int32_t key = ArgInt32(args, 0), key2 = ArgInt32(args, 1);
  IO_SetKeyMap(uint32_t(key), uint32_t(key2));
}
BUILTIN(F_keyboard_get_map) { Answer(result, double(IO_GetKeyMap(uint32_t(ArgInt32(args, 0))))); }
BUILTIN(F_keyboard_unset_map) { IO_ResetKeyMap(); }
BUILTIN(F_mouse_wheel_up) { Answer(result, IO_WheelUp(0) != 0); }
BUILTIN(F_mouse_wheel_down) { Answer(result, IO_WheelDown(0) != 0); }
BUILTIN(F_no_effect) {}

// Synthesised keys are posted to the game window's own queue: they reach the handlers with the
// next pump, as a real key would, and never leave this program.
void PostKey(uint32_t vk, bool down) {
  uintptr_t lParam = 1u | (down ? 0u : (win::KF_UP | win::KF_REPEAT));
  Window_PostMessage(down ? win::WM_KEYDOWN : win::WM_KEYUP, vk & 0xFF, intptr_t(lParam));
}
bool NumLockOn() { return Window_GetKeyState(win::VK_NUMLOCK) > 0; }
BUILTIN(F_keyboard_get_numlock) { Answer(result, NumLockOn()); }
BUILTIN(F_keyboard_set_numlock) {
  if (ArgBool(args, 0) == NumLockOn()) return;
  PostKey(win::VK_NUMLOCK, true);
  PostKey(win::VK_NUMLOCK, false);
}
BUILTIN(F_keyboard_key_press) { PostKey(uint32_t(ArgInt32(args, 0)), true); }
BUILTIN(F_keyboard_key_release) { PostKey(uint32_t(ArgInt32(args, 0)), false); }
// The key as the window saw it last, whether or not it has the focus; the key map is not applied.
BUILTIN(F_keyboard_check_direct) {
  int32_t key = ArgInt32(args, 0);
  Answer(result, key >= 0 && key <= 255 && Window_GetKeyState(key) < 0);
}
BUILTIN(F_mouse_check_button) { Answer(result, IO_MouseCheckButton(ArgInt32(args, 0), 0)); }
BUILTIN(F_mouse_check_button_pressed) { Answer(result, IO_MouseCheckButtonPressed(ArgInt32(args, 0), 0)); }
BUILTIN(F_mouse_check_button_released) { Answer(result, IO_MouseCheckButtonReleased(ArgInt32(args, 0), 0)); }

// No joystick of the older interface exists on this platform. The arguments are read all the same,
// so one that is no number is reported as by every other built-in.
BUILTIN(F_joystick_zero) {
  ArgInt32(args, 0);
  Answer(result, 0);
}
BUILTIN(F_joystick_check_button) {
  ArgInt32(args, 0);
  ArgInt32(args, 1);
  Answer(result, 0);
}
BUILTIN(F_joystick_direction) {
  ArgInt32(args, 0);
  Answer(result, 101);
}
BUILTIN(F_joystick_name) {
  ArgInt32(args, 0);
  ValueMakeString(result, "");
}
BUILTIN(F_joystick_pov) {
  ArgInt32(args, 0);
  Answer(result, -1);
}

// The waits pump messages until a key or button arrives; they give up when the game is ending
// (the window closed), so a closed window never leaves the program hanging.
BUILTIN(F_keyboard_wait) {
  IO_SetLastKey(0);
  ProcessMessages();
  while (g_IOWindow.lastKey == 0 && RunnerRunning) {
    sys::SleepMilliseconds(50);
    ProcessMessages();
  }
  Answer(result, g_IOWindow.lastKey);
}
BUILTIN(F_mouse_wait) {
  g_IOFrame.lastButton[0] = g_IOWindow.lastButton = 0;
  ProcessMessages();
  while (g_IOWindow.lastButton == 0 && RunnerRunning) {
    sys::SleepMilliseconds(50);
    ProcessMessages();
  }
  Answer(result, g_IOWindow.lastButton);
}

// Virtual keys: handles are index + 1.
BUILTIN(F_virtual_key_add) {
  VirtualKey* k = IO_AllocVirtualKey();
  if (!k) {
    Answer(result, -1);
    return;
  }
  k->left = ArgInt32(args, 0);
  k->top = ArgInt32(args, 1);
  k->width = ArgInt32(args, 2);
  k->height = ArgInt32(args, 3);
  k->key = ArgInt32(args, 4);
  k->right = int32_t(int64_t(k->left) + k->width);
  k->bottom = int32_t(int64_t(k->top) + k->height);
  k->u = k->v = k->button = 0;
  k->flags = VKEY_IN_USE;
  Answer(result, k->index + 1);
}
VirtualKey* KeyByHandle(RValue* args) {
  int32_t handle = ArgInt32(args, 0);
  if (handle < 1 || handle > IO_VirtualKeyCount() || !IO_VirtualKeys()) {
    Error_Report("Illegal virtual key handle", false);
    return nullptr;
  }
  return &IO_VirtualKeys()[handle - 1];
}
BUILTIN(F_virtual_key_delete) {
  if (VirtualKey* k = KeyByHandle(args)) k->flags = 0;
}
// Show and hide touch only the visible bit, in use or not: a deleted key that is shown keeps a
// non-zero flags word, so its record is not handed out again until the room clears the table.
BUILTIN(F_virtual_key_show) {
  if (VirtualKey* k = KeyByHandle(args)) k->flags |= VKEY_VISIBLE;
}
BUILTIN(F_virtual_key_hide) {
  if (VirtualKey* k = KeyByHandle(args)) k->flags &= uint16_t(~VKEY_VISIBLE);
}

#undef BUILTIN

struct Entry {
  const char* name;
  BuiltinFunction function;
  int32_t argc;
};

}  // namespace

bool F_KeyboardCheck(int32_t key) { return CheckKeys(key, IO_KeyDown); }
bool F_KeyboardCheckPressed(int32_t key) { return CheckKeys(key, IO_KeyPressed); }
bool F_KeyboardCheckReleased(int32_t key) { return CheckKeys(key, IO_KeyReleased); }

void RegisterInputFunctions() {
  static const Entry kEntries[] = {
      {"keyboard_check", F_keyboard_check, 1},
      {"keyboard_check_pressed", F_keyboard_check_pressed, 1},
      {"keyboard_check_released", F_keyboard_check_released, 1},
      {"keyboard_clear", F_keyboard_clear, 1},
      {"mouse_clear", F_mouse_clear, 1},
      {"io_clear", F_io_clear, 0},
      {"io_handle", F_io_handle, 0},
      {"keyboard_set_map", F_keyboard_set_map, 2},
      {"keyboard_get_map", F_keyboard_get_map, 1},
      {"keyboard_unset_map", F_keyboard_unset_map, 0},
      {"mouse_wheel_up", F_mouse_wheel_up, 0},
      {"mouse_wheel_down", F_mouse_wheel_down, 0},
      {"device_mouse_dbclick_enable", F_no_effect, 0},
      {"browser_input_capture", F_no_effect, 1},
      {"gpio_set", F_no_effect, 2},
      {"gpio_set_mode", F_no_effect, 2},
      // The pin-setting built-in is also known to scripts by this name; like the others it does nothing.
      {"F_GPIO_Set_Function", F_no_effect, 2},
      {"gpio_clear", F_no_effect, 1},
      {"gpio_get", F_no_effect, 1},
      {"keyboard_get_numlock", F_keyboard_get_numlock, 0},
      {"keyboard_set_numlock", F_keyboard_set_numlock, 1},
      {"keyboard_key_press", F_keyboard_key_press, 1},
      {"keyboard_key_release", F_keyboard_key_release, 1},
      {"keyboard_check_direct", F_keyboard_check_direct, 1},
      {"mouse_check_button", F_mouse_check_button, 1},
      {"mouse_check_button_pressed", F_mouse_check_button_pressed, 1},
      {"mouse_check_button_released", F_mouse_check_button_released, 1},
      {"joystick_exists", F_joystick_zero, 1},
      {"joystick_direction", F_joystick_direction, 1},
      {"joystick_name", F_joystick_name, 1},
      {"joystick_axes", F_joystick_zero, 1},
      {"joystick_buttons", F_joystick_zero, 1},
      {"joystick_has_pov", F_joystick_zero, 1},
      {"joystick_check_button", F_joystick_check_button, 2},
      {"joystick_xpos", F_joystick_zero, 1},
      {"joystick_ypos", F_joystick_zero, 1},
      {"joystick_zpos", F_joystick_zero, 1},
      {"joystick_rpos", F_joystick_zero, 1},
      {"joystick_upos", F_joystick_zero, 1},
      {"joystick_vpos", F_joystick_zero, 1},
      {"joystick_pov", F_joystick_pov, 1},
      {"keyboard_wait", F_keyboard_wait, 0},
      {"mouse_wait", F_mouse_wait, 0},
      {"virtual_key_add", F_virtual_key_add, 5},
      {"virtual_key_delete", F_virtual_key_delete, 1},
      {"virtual_key_show", F_virtual_key_show, 1},
      {"virtual_key_hide", F_virtual_key_hide, 1},
  };
  for (const Entry& e : kEntries) Function_Add(e.name, e.function, e.argc, false);
  // The gesture settings belong with the touch input they tune.
  InitGestureFunctions();
}
