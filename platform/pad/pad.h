// Controller positions 0..3. The state of one pad: a button word (bit 0 pad up, 1 down, 2 left,
// 3 right, 4 start, 5 back, 6 left stick, 7 right stick, 8 left shoulder, 9 right shoulder, 12 A,
// 13 B, 14 X, 15 Y), triggers 0..255 and sticks -32768..32767 with y up positive.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pad {

constexpr int32_t kPadCount = 4;

struct PadState {
  uint16_t buttons = 0;
  uint8_t leftTrigger = 0;
  uint8_t rightTrigger = 0;
  int16_t leftX = 0, leftY = 0, rightX = 0, rightY = 0;
};

// Sub-types reported by Pad_SubType: 1 a standard gamepad, then the kinds of pad that SDL can
// tell apart from a gamepad: 2 a wheel, 3 an arcade stick, 4 a flight stick, 5 a dance pad,
// 6 a guitar, 8 a drum kit.
constexpr int32_t kSubTypeGamepad = 1;

// Raw joysticks: attached devices that are not game controllers (those are only ever shown in the
// controller positions). At most 128 buttons, 8 axes and 4 hats are read, as the raw slots hold.
constexpr int32_t kJoystickButtons = 128;
constexpr int32_t kJoystickAxes = 8;
constexpr int32_t kJoystickHats = 4;

struct JoystickInfo {
  int32_t instance = -1;  // stays the same while the device is attached
  std::string guid;       // 32 lowercase hex digits, as in the controller database
  std::string name;
  int32_t buttons = 0, axes = 0, hats = 0;
};

// Buttons 0 or 1, axes -32768..32767 (y down positive), hats as bits 1 up, 2 right, 4 down, 8 left.
struct JoystickState {
  std::vector<uint8_t> buttons;
  std::vector<int16_t> axes;
  std::vector<uint8_t> hats;
};

class PadBackend {
 public:
  virtual ~PadBackend() = default;
  virtual bool Load() = 0;
  // Looked at as the window's messages are read (often: cheap when nothing changed). A back end
  // that starts its device layer late may start it here: true when it did (the devices it finds
  // then come as device-change messages, like devices plugged in).
  virtual bool CheckDevices() { return false; }
  // Rescans the attached controllers after a device change.
  virtual void Rescan() = 0;
  virtual bool GetState(int32_t pad, PadState* state) = 0;
  virtual int32_t SubType(int32_t pad) = 0;
  virtual void SetVibration(int32_t pad, uint16_t left, uint16_t right) = 0;
  // The attached raw joysticks, oldest first (opened as found).
  virtual void Joysticks(std::vector<JoystickInfo>* out) { out->clear(); }
  // Once a frame, before the joysticks are read.
  virtual void RefreshJoysticks() {}
  // One joystick's values; false when the device is gone.
  virtual bool GetJoystick(int32_t, JoystickState*) { return false; }
};

// The back end in use: SDL2 unless a test installed another (null restores SDL2).
void Pad_SetBackend(PadBackend* backend);
PadBackend& Pad_Backend();

// The SDL2 back end, watching `devFolder` until it starts SDL's controller layer, the watch read at
// most every `lookMilliseconds` (the program's own: /dev, 100). Tests make their own.
std::unique_ptr<PadBackend> Pad_NewSdlBackend(const std::string& devFolder, int lookMilliseconds);

// False when no controller support is available; then every query answers "none".
bool Pad_Load();
bool Pad_CheckDevices();
void Pad_Rescan();
bool Pad_GetState(int32_t pad, PadState* state);
int32_t Pad_SubType(int32_t pad);
void Pad_SetVibration(int32_t pad, uint16_t left, uint16_t right);
void Pad_Joysticks(std::vector<JoystickInfo>* out);
void Pad_RefreshJoysticks();
bool Pad_GetJoystick(int32_t instance, JoystickState* state);

}  // namespace pad
