// Controller positions 0..3. The state of one pad: a button word (bit 0 pad up, 1 down, 2 left,
// 3 right, 4 start, 5 back, 6 left stick, 7 right stick, 8 left shoulder, 9 right shoulder, 12 A,
// 13 B, 14 X, 15 Y), triggers 0..255 and sticks -32768..32767 with y up positive.
#pragma once
#include <cstdint>

namespace pad {

constexpr int32_t kPadCount = 4;

struct PadState {
  uint16_t buttons = 0;
  uint8_t leftTrigger = 0;
  uint8_t rightTrigger = 0;
  int16_t leftX = 0, leftY = 0, rightX = 0, rightY = 0;
};

// Sub-types reported by Pad_SubType: 1 a standard gamepad (the only kind SDL shows here).
constexpr int32_t kSubTypeGamepad = 1;

class PadBackend {
 public:
  virtual ~PadBackend() = default;
  virtual bool Load() = 0;
  // Rescans the attached controllers after a device change.
  virtual void Rescan() = 0;
  virtual bool GetState(int32_t pad, PadState* state) = 0;
  virtual int32_t SubType(int32_t pad) = 0;
  virtual void SetVibration(int32_t pad, uint16_t left, uint16_t right) = 0;
};

// The back end in use: SDL2 unless a test installed another (null restores SDL2).
void Pad_SetBackend(PadBackend* backend);
PadBackend& Pad_Backend();

// False when no controller support is available; then every query answers "none".
bool Pad_Load();
void Pad_Rescan();
bool Pad_GetState(int32_t pad, PadState* state);
int32_t Pad_SubType(int32_t pad);
void Pad_SetVibration(int32_t pad, uint16_t left, uint16_t right);

}  // namespace pad
