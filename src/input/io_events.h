// The frame step's input phases: they turn the frame's input state into events of the game's
// objects, in this order, after the alarms and before the step event.
//   IO_HandleKeyboardEvents  keyboard (5), key press (9) and key release (10) for codes 8..255,
//                            ascending, then the any-key / no-key sub-kinds 1 / 0 of each kind
//   IO_HandleJoystickEvents  the two older joysticks: there are none on this platform, so nothing
//   HandleMouse              button held, pressed and released events (under the mouse and global),
//                            enter and leave, then the wheel
// They read the frame state and never change it. Every event goes to every live instance of the
// objects that have it, in object order then instance order; an instance made during a dispatch
// waits for the next one.
#pragma once

void IO_HandleKeyboardEvents();
void IO_HandleJoystickEvents();
void HandleMouse();
// 1 for the joysticks present (bit 0 first, bit 1 second): always 0 here. Detection runs on a
// device-change message too.
void Joystick_Detect();
