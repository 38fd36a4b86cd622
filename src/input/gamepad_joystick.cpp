/*
 * Finds raw joysticks through the pad platform layer and publishes their buttons, hats and axes as
 * records of the gamepad table. Init fills the slot pool and enumerates; a later enumeration
 * detaches devices that are gone, then attaches new ones, and the per-frame update reads their
 * states and lays them out through Show. The device list and the slot pool are the shared state: a
 * slot moves from the pool to a device and goes back when the device is detached. Nothing is
 * enumerated or read while GamepadXInput_Active is false.
 */
#include "input/gamepad_joystick.h"

#include <algorithm>
#include <vector>

#include "platform/pad/pad.h"
#include "world/command_line.h"
#include "input/gamepad.h"
#include "input/gamepad_mapping.h"

namespace {

// Show cuts its value lists to these two limits before they reach the record.
constexpr int32_t kRecordButtons = 128;
constexpr int32_t kRecordAxes = 40;
constexpr int32_t kStandardButtons = 17;
constexpr int32_t kStandardAxes = 4;

// Mapping elements in the order of the standard layout's buttons, then its axes.
enum : int32_t {
  // These values index MappingRecord::elements, so their order has to match kElementNames in the
  // mapping code. E_BACK is element 20, although the button table below shows it as button 16.
  E_A,
  E_B,
  E_X,
  E_Y,
  E_LEFTSHOULDER,
  E_RIGHTSHOULDER,
  E_LEFTTRIGGER,
  E_RIGHTTRIGGER,
  E_GUIDE,
  E_START,
  E_LEFTSTICK,
  E_RIGHTSTICK,
  E_DPUP,
  E_DPDOWN,
  E_DPLEFT,
  E_DPRIGHT,
  E_LEFTX,
  E_LEFTY,
  E_RIGHTX,
  E_RIGHTY,
  E_BACK
};
const int32_t kButtonElements[kStandardButtons] = {E_A,
                                                   E_B,
                                                   E_X,
                                                   E_Y,
                                                   E_LEFTSHOULDER,
                                                   E_RIGHTSHOULDER,
                                                   E_LEFTTRIGGER,
                                                   E_RIGHTTRIGGER,
                                                   E_GUIDE,
                                                   E_START,
                                                   E_LEFTSTICK,
                                                   E_RIGHTSTICK,
                                                   E_DPUP,
                                                   E_DPDOWN,
                                                   E_DPLEFT,
                                                   E_DPRIGHT,
                                                   E_BACK};
const int32_t kAxisElements[kStandardAxes] = {E_LEFTX, E_LEFTY, E_RIGHTX, E_RIGHTY};

struct Device {
  int32_t instance = -1;
  int32_t slot = -1;  // -1: no record
  bool mapped = false;
  MappingRecord mapping;  // a copy: the database may change under it
};

std::vector<Device> g_devices;  // newest first
std::vector<int32_t> g_pool;    // slots free for devices; the back is the top

int32_t TakeSlot() {
  if (g_pool.empty()) return -1;
  int32_t slot = g_pool.back();
  g_pool.pop_back();
  return slot;
}

// A device that gets no record stays in the list with slot -1, so later enumerations still know it
// and do not attach it again.
void Attach(Device* d, const pad::JoystickInfo& info) {
  d->instance = info.instance;
  if (const MappingRecord* m = Mapping_Find(info.guid.c_str(), kJoystickMappingPlatform)) {
    d->mapped = true;
    d->mapping = *m;
  }
  d->slot = TakeSlot();
  GamepadRecord* r = Gamepad_Get(d->slot);
  if (!r) {
    d->slot = -1;
    return;
  }
  r->SetDescription(d->mapped ? d->mapping.name.c_str() : info.name.c_str());
  r->SetConnected(true);
}

// Puts the slot back on top of the pool, which makes it the next one handed out. A slot goes back
// only when it has a record.
void Detach(Device* d) {
  if (GamepadRecord* r = Gamepad_Get(d->slot)) {
    r->SetConnected(false);
    r->SetDescription("");
    g_pool.push_back(d->slot);
  }
  d->slot = -1;
}

// Reads one mapped element as a value. An unset element, or an index the device does not have,
// reads as 0. The used flags note which raw inputs the standard layout has taken, so that Show can
// append the rest.
float Source(const MappingElement& e, const pad::JoystickState& s, bool asButton,
             std::vector<bool>* usedButtons, std::vector<bool>* usedAxes) {
  switch (e.kind) {
    case MAP_AXIS:
      if (e.index < 0 || size_t(e.index) >= s.axes.size()) return 0;
      // -32768 becomes 0, 0 becomes 0.5 and 32767 almost 1. The axis is not marked here, so Show
      // still lists it among the raw axes unless an axis element uses it too.
      if (asButton) return (float(s.axes[size_t(e.index)]) / 32768.0f + 1.0f) / 2.0f;
      (*usedAxes)[size_t(e.index)] = true;
      return float(s.axes[size_t(e.index)]) / 32768.0f;
    case MAP_BUTTON:
      if (e.index < 0 || size_t(e.index) >= s.buttons.size()) return 0;
      if (asButton) (*usedButtons)[size_t(e.index)] = true;
      return s.buttons[size_t(e.index)] ? 1.0f : 0.0f;
    case MAP_HAT:
      if (e.index < 0 || size_t(e.index) >= s.hats.size()) return 0;
      // With hatMask 8 a hat state of 9 gives 1 and a state of 1 gives 0.
      return (s.hats[size_t(e.index)] & e.hatMask) ? 1.0f : 0.0f;
    default: return 0;
  }
}

void Show(const Device& d, const pad::JoystickState& s, GamepadRecord* r) {
  std::vector<float> buttons, axes;
  if (!d.mapped) {
    for (uint8_t b : s.buttons) buttons.push_back(b ? 1.0f : 0.0f);
    // A hat state of 3 gives the four buttons 1, 1, 0, 0.
    for (uint8_t h : s.hats)
      for (uint8_t bit : {1, 2, 4, 8}) buttons.push_back((h & bit) ? 1.0f : 0.0f);
    for (int16_t a : s.axes) axes.push_back(float(a) / 32768.0f);
  } else {
    // Both element loops have to run before the leftovers are appended, since they set the flags
    // the leftover loops test.
    std::vector<bool> usedButtons(s.buttons.size(), false), usedAxes(s.axes.size(), false);
    for (int32_t e : kButtonElements)
      buttons.push_back(Source(d.mapping.elements[e], s, true, &usedButtons, &usedAxes));
    for (int32_t e : kAxisElements)
      axes.push_back(Source(d.mapping.elements[e], s, false, &usedButtons, &usedAxes));
    for (size_t i = 0; i < s.buttons.size(); i++)
      if (!usedButtons[i]) buttons.push_back(s.buttons[i] ? 1.0f : 0.0f);
    for (size_t i = 0; i < s.axes.size(); i++)
      if (!usedAxes[i]) axes.push_back(float(s.axes[i]) / 32768.0f);
  }
  // The minimum makes this a cut and not a growth: 140 buttons become 128, while 12 stay 12.
  buttons.resize(std::min(buttons.size(), size_t(kRecordButtons)));
  axes.resize(std::min(axes.size(), size_t(kRecordAxes)));
  r->SetCounts(int32_t(buttons.size()), int32_t(axes.size()));
  r->SetValues(buttons.data(), axes.data());
  // Brings a record back after a failed read in an earlier update marked it disconnected.
  r->SetConnected(true);
}

}  // namespace

void GamepadJoystick_Init() {
  // Without emptying the pool first, a second call would push the same slots again and two devices
  // could share a record.
  GamepadJoystick_Release();
  // Pushed from the highest slot down, so that slot 4 ends on top and is taken first.
  for (int32_t slot = Gamepad_Count() - 1; slot >= 4; slot--) g_pool.push_back(slot);
  GamepadJoystick_Enumerate();
}

void GamepadJoystick_Enumerate() {
  if (!GamepadXInput_Active() || g_RunnerFlags.noDirectInput) return;
  std::vector<pad::JoystickInfo> found;
  pad::Pad_Joysticks(&found);
  std::vector<Device> kept;
  // Missing devices are detached before new ones are attached, so a slot freed here can be taken
  // again in the same call.
  for (Device& d : g_devices) {
    bool present =
        std::any_of(found.begin(), found.end(), [&d](const auto& f) { return f.instance == d.instance; });
    if (present)
      kept.push_back(std::move(d));
    else
      Detach(&d);
  }
  g_devices = std::move(kept);
  // New devices go at the front of the list, and so take records in the order they were found.
  for (const pad::JoystickInfo& info : found) {
    bool known = std::any_of(g_devices.begin(), g_devices.end(),
                             [&info](const Device& d) { return d.instance == info.instance; });
    if (known) continue;
    Device d;
    Attach(&d, info);
    g_devices.insert(g_devices.begin(), std::move(d));
  }
}

void GamepadJoystick_Update() {
  if (!GamepadXInput_Active() || g_devices.empty()) return;
  pad::Pad_RefreshJoysticks();
  for (Device& d : g_devices) {
    pad::JoystickState s;
    bool ok = pad::Pad_GetJoystick(d.instance, &s);
    GamepadRecord* r = Gamepad_Get(d.slot);
    if (!r) continue;
    if (ok)
      Show(d, s, r);
    else
      r->SetConnected(false);
  }
}

void GamepadJoystick_Release() {
  g_devices.clear();
  g_pool.clear();
}
