/*
 * Keeps the table of gamepad slots, fills the controller positions from the pad layer and reports
 * pads that come and go. Gamepad_Setup builds the records and GamepadXInput_Load starts the pad
 * layer; until that has succeeded and the game's feature mask asks for pads, polling and updating
 * do nothing. Polling finds new and lost pads, while updating reads each connected pad into its
 * record and sends the stored vibration back. A record keeps two frames of values, and presses and
 * releases come from comparing them.
 */
#include "input/gamepad.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/pad/pad.h"
#include "core/console.h"
#include "ds/ds_map.h"
#include "gamedata/game_header.h"
#include "world/command_line.h"
#include "lib/async_events.h"
#include "input/gamepad_joystick.h"

namespace {

// Owns the records; slots are null after FreeTable or when SetCount grows the table, so code that
// walks it tests for null.
std::vector<GamepadRecord*> g_table;
bool g_padsLoaded = false;

// The map is made as the connection changes and queued like every ready-map event, so the notice
// takes its request id and map index in the order things happened.
void PostToAsyncList(const char* type, int32_t slot) {
  int32_t map = DsMapFromPairs(2, "event_type", 0.0, type, "pad_index", double(slot), (const char*)nullptr);
  Async_PostMapEvent(map, 75);  // the system asynchronous event
}

GamepadNotice g_notice = PostToAsyncList;

// The records go, the slots stay (empty) until the count is set.
void FreeTable() {
  GamepadJoystick_Release();
  for (GamepadRecord*& r : g_table) {
    delete r;
    r = nullptr;
  }
}

// As a button index, 4096 + 8192 + 2 = 12290 reads the negative half of axis 2. In AxisValue bit
// 4096 works the other way round and reads a button as an axis.
constexpr int32_t kBitAxisAsButton = 4096;
constexpr int32_t kBitNegative = 8192;
constexpr int32_t kBitInvert = 32768;

}  // namespace

GamepadRecord::GamepadRecord(int32_t buttons, int32_t axes)
    : m_buttonCount(std::max(buttons, 0)),
      m_axisCount(std::max(axes, 0)),
      m_prevButtons(size_t(m_buttonCount)),
      m_buttons(size_t(m_buttonCount)),
      m_axes(size_t(m_axisCount)),
      m_prevAxes(size_t(m_axisCount)) {
  DebugConsole->Output("GAMEPAD: %d axis values (last) at 0x%x\n", m_axisCount,
                       unsigned(uintptr_t(m_prevAxes.data())));
}

// A group whose size changes starts from 0 in both frames, so old values cannot show up as a press
// or release; the other group keeps its values.
void GamepadRecord::SetCounts(int32_t buttons, int32_t axes) {
  buttons = std::max(buttons, 0);
  axes = std::max(axes, 0);
  if (buttons != m_buttonCount) {
    m_buttonCount = buttons;
    m_prevButtons.assign(size_t(buttons), 0.0f);
    m_buttons.assign(size_t(buttons), 0.0f);
  }
  if (axes != m_axisCount) {
    m_axisCount = axes;
    m_axes.assign(size_t(axes), 0.0f);
    m_prevAxes.assign(size_t(axes), 0.0f);
  }
}

void GamepadRecord::ClearValues() {
  std::fill(m_prevButtons.begin(), m_prevButtons.end(), 0.0f);
  std::fill(m_buttons.begin(), m_buttons.end(), 0.0f);
  std::fill(m_axes.begin(), m_axes.end(), 0.0f);
  std::fill(m_prevAxes.begin(), m_prevAxes.end(), 0.0f);
}

// Current values move to the previous frame even when a pointer is null, so a held button stays
// down without counting as pressed again. Arrays that are given must hold at least the record's
// own counts.
void GamepadRecord::SetValues(const float* buttons, const float* axes) {
  m_prevButtons = m_buttons;
  if (buttons) std::copy(buttons, buttons + m_buttonCount, m_buttons.begin());
  if (m_axisCount > 0) {
    m_prevAxes = m_axes;
    if (axes) std::copy(axes, axes + m_axisCount, m_axes.begin());
  }
}

void GamepadRecord::SetConnected(bool connected) {
  bool changed = connected != m_connected;
  m_connected = connected;
  if (changed) {
    int32_t slot = -1;
    for (size_t i = 0; i < g_table.size(); i++)
      if (g_table[i] == this) slot = int32_t(i);
    // m_connected already holds the new state when the notice goes out; slot is -1 for a record
    // that is not in the table.
    Gamepad_PostNotice(connected ? "gamepad discovered" : "gamepad lost", slot);
  }
  // Both frames are cleared, so a button held when the pad is lost gives no release.
  if (!connected) ClearValues();
}

void GamepadRecord::SetDescription(const char* text) {
  if (!text || std::strncmp(text, m_description, sizeof m_description) == 0) return;
  std::strncpy(m_description, text, sizeof m_description - 1);
  // strncpy writes no terminator when the text fills its limit; longer descriptions are cut to 511
  // characters.
  m_description[sizeof m_description - 1] = 0;
}

float GamepadRecord::ButtonAt(int32_t index, bool previous) const {
  if (index < 0) return 0.0f;
  if (index & kBitAxisAsButton) {
    int32_t axis = index & ~(kBitAxisAsButton | kBitNegative | 16384);
    // An axis number beyond the record names nothing: it reads as released.
    if (axis < 0 || axis >= m_axisCount) return 0.0f;
    float v = (previous ? m_prevAxes : m_axes)[size_t(axis)];
    // With a dead zone of 0.2, an axis at -0.8 reads 0.8 as its negative half and 0 as its
    // positive half.
    if (index & kBitNegative) return v < -deadZone ? std::fabs(v) : 0.0f;
    return v > deadZone ? v : 0.0f;
  }
  if (index >= m_buttonCount) return 0.0f;
  return (previous ? m_prevButtons : m_buttons)[size_t(index)];
}

bool GamepadRecord::ButtonDown(int32_t index) const { return ButtonAt(index, false) >= threshold; }
// Compares the last two SetValues calls: with threshold 0.5, 0.3 followed by 0.6 is a press, while
// 0.6 followed by 0.6 is not.
bool GamepadRecord::ButtonPressed(int32_t index) const {
  return ButtonAt(index, false) >= threshold && ButtonAt(index, true) < threshold;
}
bool GamepadRecord::ButtonReleased(int32_t index) const {
  return ButtonAt(index, false) < threshold && ButtonAt(index, true) >= threshold;
}
// Takes plain button indices and, unlike ButtonAt, does not decode the axis bits.
float GamepadRecord::ButtonValue(int32_t index) const {
  return index < 0 || index >= m_buttonCount ? 0.0f : m_buttons[size_t(index)];
}

float GamepadRecord::AxisValue(int32_t index) const {
  if (index < 0) return 0.0f;
  if (index & kBitAxisAsButton) return ButtonValue(index - kBitAxisAsButton);
  float sign = 1.0f;
  if (index & kBitInvert) {
    sign = -1.0f;
    index &= ~kBitInvert;
  }
  if (index >= m_axisCount) return 0.0f;
  float v = m_axes[size_t(index)];
  float dz = deadZone;
  float side = v >= 0 ? 1.0f : -1.0f;
  if (dz <= 0) return v * sign;
  if (std::fabs(v) < dz) return 0.0f;
  // A dead zone of 1 would divide by zero below; only full deflection gets this far.
  if (dz >= 1) return side * sign;
  // Rescales what lies beyond the dead zone, so the value does not jump at its edge: dead zone 0.2
  // and value -0.6 give 0.4 / 0.8 = 0.5, and the side makes it -0.5.
  return ((std::fabs(v) - dz) / (1 - dz)) * side * sign;
}

void GamepadRecord::SetVibration(float left, float right) {
  // NaN passes a clamp untouched and would reach the motors' integer conversion: it means still.
  m_vibrationLeft = left == left ? std::clamp(left, 0.0f, 1.0f) : 0.0f;
  m_vibrationRight = right == right ? std::clamp(right, 0.0f, 1.0f) : 0.0f;
}

int32_t Gamepad_Count() { return int32_t(g_table.size()); }
GamepadRecord* Gamepad_Get(int32_t slot) {
  return slot < 0 || slot >= Gamepad_Count() ? nullptr : g_table[size_t(slot)];
}

void Gamepad_SetCount(int32_t n) {
  ErrorConsole->Output("Attempting to set gamepadcount to %d\n", n);
  n = std::max(n, 0);
  if (n == Gamepad_Count()) return;
  for (size_t i = size_t(n); i < g_table.size(); i++) delete g_table[i];
  g_table.resize(size_t(n), nullptr);
}

void Gamepad_PostDiscovered() {
  for (int32_t i = 0; i < Gamepad_Count(); i++)
    if (g_table[size_t(i)] && g_table[size_t(i)]->Connected()) Gamepad_PostNotice("gamepad discovered", i);
}

void Gamepad_SetNotice(GamepadNotice notice) { g_notice = notice ? notice : PostToAsyncList; }
void Gamepad_PostNotice(const char* type, int32_t slot) { g_notice(type, slot); }

void Gamepad_Setup(int32_t rawSlots) {
  // The old records must go first: SetCount returns early when the count is unchanged, and the new
  // pointers below would then overwrite records never deleted.
  FreeTable();
  rawSlots = std::clamp(rawSlots, 0, 8);
  Gamepad_SetCount(4 + rawSlots);
  for (size_t i = 0; i < 4; i++) g_table[i] = new GamepadRecord(16, 4);
  for (size_t i = 4; i < g_table.size(); i++) g_table[i] = new GamepadRecord(128, 40);
  GamepadJoystick_Init();
  GamepadXInput_Poll();
}

// Shut-down empties the table through the count, which is said on the error console like every
// other change of it.
void Gamepad_End() {
  FreeTable();
  Gamepad_SetCount(0);
}

// The game's feature mask says whether it reads pads at all (bit 2).
bool GamepadXInput_Active() { return g_padsLoaded && (g_GameHeader.featureMask & 4) != 0; }

bool GamepadXInput_Load() {
  if (!g_padsLoaded) {
    // Set before the scan, because GamepadXInput_Poll returns at once while it is false. A failed
    // load leaves it false, and the next call tries again.
    g_padsLoaded = pad::Pad_Load();
    // The slots may exist already: find the pads plugged in before loading.
    GamepadJoystick_Enumerate();
    GamepadXInput_Poll();
  }
  return g_padsLoaded;
}
bool GamepadXInput_Loaded() { return g_padsLoaded; }
void GamepadXInput_CheckDevices() {
  if (GamepadXInput_Active()) pad::Pad_CheckDevices();
}
void GamepadXInput_Reset() { g_padsLoaded = false; }

void GamepadXInput_Poll() {
  if (!GamepadXInput_Active()) return;
  pad::Pad_Rescan();
  for (int32_t p = 0; p < pad::kPadCount && p < Gamepad_Count(); p++) {
    GamepadRecord* r = g_table[size_t(p)];
    if (!r) continue;
    pad::PadState s;
    if (pad::Pad_GetState(p, &s)) {
      // A pad that is already known is skipped, so its notice is raised once per connection.
      if (r->Connected()) continue;
      r->SetConnected(true);
      static const char* const kKinds[9] = {nullptr,
                                            "Xbox 360 Controller (XInput STANDARD GAMEPAD)",
                                            "Xbox 360 Controller (XInput WHEEL)",
                                            "Xbox 360 Controller (XInput ARCADE STICK)",
                                            "Xbox 360 Controller (XInput FLIGHT STICK)",
                                            "Xbox 360 Controller (XInput DANCE PAD)",
                                            "Xbox 360 Controller (XInput GUITAR)",
                                            nullptr,
                                            "Xbox 360 Controller (XInput DRUM KIT)"};
      int32_t kind = pad::Pad_SubType(p);
      if (kind >= 0 && kind < 9 && kKinds[kind]) r->SetDescription(kKinds[kind]);
    } else if (r->Connected()) {
      r->SetDescription("");
      r->SetConnected(false);
    }
  }
}

void GamepadXInput_Update() {
  if (!GamepadXInput_Active()) return;
  if (!g_RunnerFlags.noDirectInput) GamepadJoystick_Update();
  for (int32_t p = 0; p < pad::kPadCount && p < Gamepad_Count(); p++) {
    GamepadRecord* r = g_table[size_t(p)];
    if (!r || !r->Connected()) continue;
    pad::PadState s;
    if (!pad::Pad_GetState(p, &s)) {
      r->SetDescription("");
      r->SetConnected(false);
      continue;
    }
    float buttons[16];
    for (int32_t b = 0; b < 16; b++) buttons[b] = (s.buttons >> b) & 1 ? 1.0f : 0.0f;
    // The triggers take places 10 and 11 instead of those two bits; a trigger at 128 gives 0.5,
    // which already meets the default threshold.
    buttons[10] = float(s.leftTrigger) / 256.0f;
    buttons[11] = float(s.rightTrigger) / 256.0f;
    float axes[4] = {float(s.leftX) / 32768.0f, float(s.leftY) / 32768.0f, float(s.rightX) / 32768.0f,
                     float(s.rightY) / 32768.0f};
    r->SetValues(buttons, axes);
    // Scales 0..1 to 0..65535 and cuts the fraction, so 0.5 becomes 32767.
    pad::Pad_SetVibration(p, uint16_t(uint32_t(r->VibrationLeft() * 65535.0f)),
                          uint16_t(uint32_t(r->VibrationRight() * 65535.0f)));
  }
}
