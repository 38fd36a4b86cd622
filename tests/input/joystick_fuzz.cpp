// Raw joysticks with any mapping line and any reported state: the standard layout and the raw
// layout must be built within the record's bounds whatever the counts and indices say.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/pad/pad.h"
#include "input/gamepad.h"
#include "input/gamepad_joystick.h"
#include "input/gamepad_mapping.h"

namespace {

// Turns arbitrary bytes into a mapping line and up to ten fake joysticks, then drives the gamepad
// code over them. The fuzz entry fills infos and states in step, so an instance number is also an
// index into states. GetState refuses every pad, which leaves the joystick calls as the sole
// source of input.
class FuzzPads final : public pad::PadBackend {
 public:
  bool Load() override { return true; }
  void Rescan() override {}
  bool GetState(int32_t, pad::PadState*) override { return false; }
  int32_t SubType(int32_t) override { return 0; }
  void SetVibration(int32_t, uint16_t, uint16_t) override {}
  void Joysticks(std::vector<pad::JoystickInfo>* out) override { *out = infos; }
  bool GetJoystick(int32_t instance, pad::JoystickState* s) override {
    if (instance < 0 || size_t(instance) >= states.size()) return false;
    *s = states[size_t(instance)];
    return true;
  }
  std::vector<pad::JoystickInfo> infos;
  std::vector<pad::JoystickState> states;
};

void Notice(const char*, int32_t) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Static because the backend is registered by pointer once per process and must outlive each
  // run.
  static FuzzPads pads;
  static bool ready = false;
  if (!ready) {
    pad::Pad_SetBackend(&pads);
    Gamepad_SetNotice(Notice);
    GamepadXInput_Load();
    ready = true;
  }
  // The first line is a mapping (its identifier names the devices); the bytes after it are states.
  const uint8_t* nl = static_cast<const uint8_t*>(std::memchr(data, '\n', size));
  size_t lineLength = nl ? size_t(nl - data) : size;
  std::string line(reinterpret_cast<const char*>(data), lineLength);
  Mapping_Clear();
  Mapping_ParseLine(line.c_str());
  // Without a comma, find gives npos and the whole line becomes the identifier.
  std::string guid = line.substr(0, line.find(','));
  const uint8_t* p = nl ? nl + 1 : data + size;
  size_t n = size_t(data + size - p);
  pads.infos.clear();
  pads.states.clear();
  for (int32_t d = 0; d < 10 && n >= 3; d++) {
    pad::JoystickState s;
    // The modulus is the limit plus one, so a count can be zero or exactly the limit.
    s.buttons.resize(p[0] % (pad::kJoystickButtons + 1));
    s.axes.resize(p[1] % (pad::kJoystickAxes + 1));
    s.hats.resize(p[2] % (pad::kJoystickHats + 1));
    p += 3;
    n -= 3;
    // Once the bytes run out, the remaining buttons read as 0.
    for (auto& b : s.buttons) b = n ? (n--, *p++) & 1 : 0;
    for (auto& a : s.axes) {
      int16_t v = 0;
      // A lone last byte is not enough for an axis and is left for the hats.
      if (n >= 2) {
        std::memcpy(&v, p, 2);
        p += 2;
        n -= 2;
      }
      a = v;
    }
    for (auto& h : s.hats) h = n ? (n--, *p++) & 15 : 0;
    // Devices 1, 3, 5 and so on carry the line's identifier, the others "none", so one input can
    // mix both kinds.
    pads.infos.push_back({d, d % 2 ? guid : std::string("none"), "Fuzz", int32_t(s.buttons.size()),
                          int32_t(s.axes.size()), int32_t(s.hats.size())});
    pads.states.push_back(s);
  }
  Gamepad_Setup(8);
  GamepadXInput_Update();
  GamepadXInput_Update();
  for (int32_t slot = 4; slot < Gamepad_Count(); slot++) {
    GamepadRecord* r = Gamepad_Get(slot);
    for (int32_t b = 0; b < r->ButtonCount(); b++) (void)r->ButtonDown(b);
    for (int32_t a = 0; a < r->AxisCount(); a++) (void)r->AxisValue(a);
  }
  // Drops the later half, so five devices become two and one becomes none; states keeps its
  // length.
  pads.infos.resize(pads.infos.size() / 2);
  GamepadJoystick_Enumerate();
  GamepadXInput_Update();
  Gamepad_End();
  return 0;
}
