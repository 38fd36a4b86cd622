/*
 * Reads the key, button and wheel flags of the current frame and performs the matching events on
 * instances. Dispatch sends an event without asking where the mouse is, while DispatchUnderMouse
 * first tests each instance against s_mouseX and s_mouseY, which HandleMouse must have set for the
 * frame. Each walk takes a new stamp from EventPassCounter; EnterAndLeave also uses a stamp to
 * mark the instances it has tested.
 */
#include "input/io_events.h"

#include "gamedata/game_header.h"
#include "world/event.h"
#include "world/event_dispatch.h"
#include "world/geometry.h"
#include "world/instance.h"
#include "world/object.h"
#include "world/object_lists.h"
#include "input/gamepad.h"
#include "input/gamepad_joystick.h"
#include "input/gesture.h"
#include "input/io_state.h"

namespace {

// The walks run over the instances that existed when the dispatch began (ObjectLists_ForEachLive):
// an input event may change a parent, which rebuilds the lists under the walk.
void Dispatch(int32_t kind, int32_t sub) {
  int64_t stamp = EventPassCounter++;
  ObjectLists_ForEachLive(kind, sub, stamp,
                          [kind, sub](CInstance* inst) { PerformInstanceEvent(inst, inst, kind, sub); });
}

// Device 0's position in room coordinates, read once per HandleMouse, so a handler that moves the
// view does not shift later tests in the same phase.
int32_t s_mouseX = 0, s_mouseY = 0;

void DispatchUnderMouse(int32_t sub) {
  int64_t stamp = EventPassCounter++;
  ObjectLists_ForEachLive(EV_MOUSE, sub, stamp, [sub](CInstance* inst) {
    if (Instance_CollisionPoint(inst, float(s_mouseX), float(s_mouseY), true))
      PerformInstanceEvent(inst, inst, EV_MOUSE, sub);
  });
}

void HeldEvents() {
  bool any = false;
  for (int32_t b = 1; b <= 3; b++) {
    // A button pressed and let go between two frames is no longer down, but still counts as held
    // for this one frame. Button 1 sends 0 under the mouse and 50 globally, button 3 sends 2 and
    // 52.
    if (IO_ButtonDown(b, 0) == 1 || IO_ButtonPressed(b, 0) == 1) {
      any = true;
      DispatchUnderMouse(b - 1);
      Dispatch(EV_MOUSE, 49 + b);
    }
  }
  if (!any) DispatchUnderMouse(3);
}

enum : int32_t { MOUSE_ENTER = 10, MOUSE_LEAVE = 11, WHEEL_UP = 60, WHEEL_DOWN = 61 };

void EnterAndLeave() {
  int64_t stamp = EventPassCounter++;
  auto test = [stamp](CInstance* inst) {
    // Testing twice would lose the change: a second test compares the new state with itself and
    // clears the change bits.
    if (inst->creationStamp >= stamp) return;
    inst->creationStamp = stamp;  // an instance of an object with both events is tested once
    int32_t now = Instance_CollisionPoint(inst, float(s_mouseX), float(s_mouseY), true) ? 1 : 2;
    // Bits 0 and 1 hold the state (1 over, 2 outside), bits 2 and 3 what changed. Going from
    // outside to over gives ((1 ^ 2) << 2) | 1 = 13, and 13 & 5 is 5, so enter runs; the way back
    // gives 14, and 14 & 10 is 10, so leave runs. Without a change only 1 or 2 remains and neither
    // matches.
    inst->mouseOver = ((now ^ (inst->mouseOver & 3)) << 2) | now;
  };
  ObjectLists_ForEachLive(EV_MOUSE, MOUSE_ENTER, stamp, test);
  ObjectLists_ForEachLive(EV_MOUSE, MOUSE_LEAVE, stamp, test);
  // Events start only after all tests are done, so a handler that moves an instance cannot alter
  // another's result. The new stamp is later than the mark the tests left in creationStamp.
  int64_t enter = EventPassCounter++;
  ObjectLists_ForEachLive(EV_MOUSE, MOUSE_ENTER, enter, [](CInstance* inst) {
    if ((inst->mouseOver & 5) == 5) PerformInstanceEvent(inst, inst, EV_MOUSE, MOUSE_ENTER);
  });
  int64_t leave = EventPassCounter++;
  ObjectLists_ForEachLive(EV_MOUSE, MOUSE_LEAVE, leave, [](CInstance* inst) {
    if ((inst->mouseOver & 10) == 10) PerformInstanceEvent(inst, inst, EV_MOUSE, MOUSE_LEAVE);
  });
}

}  // namespace

void IO_HandleKeyboardEvents() {
  bool down = false, pressed = false, released = false;
  for (uint32_t k = 8; k < uint32_t(IO_KEYS); k++) {
    // Read before the keyboard event runs, so a handler that clears the key there does not stop
    // its key press event. The release flag is read afterwards and is affected.
    bool p = IO_KeyPressed(k) != 0;
    if (IO_KeyDown(k) || p) {
      down = true;
      Dispatch(EV_KEYBOARD, int32_t(k));
      if (p) {
        pressed = true;
        Dispatch(EV_KEYPRESS, int32_t(k));
      }
    }
    if (IO_KeyReleased(k)) {
      released = true;
      Dispatch(EV_KEYRELEASE, int32_t(k));
    }
  }
  Dispatch(EV_KEYBOARD, down ? 1 : 0);
  Dispatch(EV_KEYPRESS, pressed ? 1 : 0);
  Dispatch(EV_KEYRELEASE, released ? 1 : 0);
}

// A device change rescans the raw joysticks and the pads. The older joystick interface has no
// counterpart here: both joysticks are absent, so their events never run.
void Joystick_Detect() {
  GamepadJoystick_Enumerate();
  GamepadXInput_Poll();
}
void IO_HandleJoystickEvents() {}

void HandleMouse() {
  Gesture_Process();
  bool layers = g_GameHeader.layerMode;
  s_mouseX = IO_DeviceMouseX(0);
  s_mouseY = IO_DeviceMouseY(0);
  if (!layers) HeldEvents();
  for (int32_t b = 1; b <= 3; b++) {
    if (IO_ButtonPressed(b, 0) != 1) continue;
    // Button 2 sends 5 under the mouse, then 12, then 54 globally. Sub-kind 12 goes out once per
    // pressed button, so two presses in one frame send it twice.
    DispatchUnderMouse(b + 3);
    Dispatch(EV_MOUSE, 12);
    Dispatch(EV_MOUSE, 52 + b);
  }
  // With layerMode set, the held events come after the pressed ones instead of before.
  if (layers) HeldEvents();
  for (int32_t b = 1; b <= 3; b++) {
    if (IO_ButtonReleased(b, 0) != 1) continue;
    DispatchUnderMouse(b + 6);
    Dispatch(EV_MOUSE, 13);
    Dispatch(EV_MOUSE, 55 + b);
  }
  EnterAndLeave();
  if (IO_WheelUp(0) == 1) Dispatch(EV_MOUSE, WHEEL_UP);
  if (IO_WheelDown(0) == 1) Dispatch(EV_MOUSE, WHEEL_DOWN);
}
