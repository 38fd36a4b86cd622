// The gamepad table: numbered slots, each a GamepadRecord with this frame's and last frame's
// button and axis values, threshold, dead zone, vibration and description. Slots 0..3 are the
// controller positions of platform/pad (16 buttons, 4 axes); slots 4..11 are raw-joystick records
// (128 buttons, 40 axes).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class GamepadRecord {
 public:
  GamepadRecord(int32_t buttons, int32_t axes);
  void SetCounts(int32_t buttons, int32_t axes);
  void ClearValues();
  void SetValues(const float* buttons, const float* axes);
  // A change raises "gamepad discovered" / "gamepad lost" for the record's slot; a disconnected
  // pad reads 0 everywhere.
  void SetConnected(bool connected);
  void SetDescription(const char* text);
  bool Connected() const { return m_connected; }
  const char* Description() const { return m_description; }
  int32_t ButtonCount() const { return m_connected ? m_buttonCount : 0; }
  int32_t AxisCount() const { return m_connected ? m_axisCount : 0; }
  bool ButtonDown(int32_t index) const;
  bool ButtonPressed(int32_t index) const;
  bool ButtonReleased(int32_t index) const;
  float ButtonValue(int32_t index) const;
  float AxisValue(int32_t index) const;
  void SetVibration(float left, float right);
  float VibrationLeft() const { return m_vibrationLeft; }
  float VibrationRight() const { return m_vibrationRight; }

  float threshold = 0.5f;
  float deadZone = 0.0f;

 private:
  // A button index, or an axis half read as a button (bit 12; bit 13 the negative half).
  float ButtonAt(int32_t index, bool previous) const;

  bool m_connected = false;
  int32_t m_buttonCount;
  int32_t m_axisCount;
  std::vector<float> m_prevButtons, m_buttons, m_axes, m_prevAxes;
  float m_vibrationLeft = 0, m_vibrationRight = 0;
  char m_description[512] = {};
};

int32_t Gamepad_Count();
GamepadRecord* Gamepad_Get(int32_t slot);  // null outside the table
void Gamepad_SetCount(int32_t n);
// Raises "gamepad discovered" for every connected slot (after a game restart).
void Gamepad_PostDiscovered();
// Where connection changes go: by default the asynchronous list (system event 75 with a map of
// "event_type" and "pad_index"); tests install their own.
using GamepadNotice = void (*)(const char* eventType, int32_t slot);
void Gamepad_SetNotice(GamepadNotice notice);
void Gamepad_PostNotice(const char* eventType, int32_t slot);

// The slots: 4 controller positions plus `rawSlots` raw-joystick records, then a connection scan.
void Gamepad_Setup(int32_t rawSlots);
// Frees every record and sets the count to 0 (said on the error console).
void Gamepad_End();

// The controller positions: load once, scan on device changes, read every frame.
bool GamepadXInput_Load();
bool GamepadXInput_Loaded();
// Loaded, and the game reads pads (bit 2 of its feature mask): only then are pads scanned and read.
bool GamepadXInput_Active();
void GamepadXInput_Poll();
void GamepadXInput_Update();
// Before the window's messages are read: the controller layer may start now that a device
// appeared (what it finds then comes as device changes). Only for games that read pads.
void GamepadXInput_CheckDevices();
// Tests: forget the loaded state.
void GamepadXInput_Reset();
