// The keyboard, mouse and joystick built-ins: keyboard_check and its siblings, the clears, the key
// map, the wheel, the mouse-button checks, synthesised keys (they go into this runner's own message
// queue, never to the desktop), the waits, and the older joystick queries (no such joystick here:
// they answer "absent").
#pragma once
#include <cstdint>

// keyboard_check's rule, the direct entry compiled games call: 0 no key held, 1 any key held,
// 2..255 that key held, anything else false.
bool F_KeyboardCheck(int32_t key);
bool F_KeyboardCheckPressed(int32_t key);
bool F_KeyboardCheckReleased(int32_t key);

void RegisterInputFunctions();
