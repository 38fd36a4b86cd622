// Raw joysticks in slots 4..11 of the gamepad table: devices that are not game controllers, read
// through platform/pad. A device whose identifier has a mapping (for this platform) shows the
// standard layout that the gp_* constants address: 17 buttons (a, b, x, y, leftshoulder,
// rightshoulder, lefttrigger, righttrigger, guide, start, leftstick, rightstick, dpup, dpdown,
// dpleft, dpright, back) then the raw buttons no element uses, and 4 axes (leftx, lefty, rightx,
// righty) then the unused raw axes. Any other device shows its raw buttons, four buttons per hat
// (up, right, down, left) and its raw axes.
//
// The raw slots' records are a pool: a new device takes the record on top (at first slot 4, then
// 5 ...), a device that goes gives its record back on top. Devices beyond the eighth are read but
// shown nowhere.
#pragma once
#include <cstdint>

// After the slots are made: the pool from slots 4 .. count-1, then the first enumeration.
void GamepadJoystick_Init();
// Device change: known devices keep their slot, new ones take one, missing ones are lost.
void GamepadJoystick_Enumerate();
// Per frame: every device's values into its record.
void GamepadJoystick_Update();
// Before the records are freed: every device forgotten, the pool emptied.
void GamepadJoystick_Release();
// The mapping platform looked up for devices (6, this system).
constexpr int32_t kJoystickMappingPlatform = 6;
