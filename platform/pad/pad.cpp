#include "platform/pad/pad.h"

#include <SDL.h>

namespace pad {
namespace {

int16_t Up(int16_t y) { return y == INT16_MIN ? INT16_MAX : int16_t(-y); }
uint8_t Trigger(int16_t v) { return v <= 0 ? 0 : uint8_t(v >> 7); }

class SdlPads final : public PadBackend {
 public:
  bool Load() override {
    if (m_loaded) return true;
    m_loaded = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
    if (m_loaded) Rescan();
    return m_loaded;
  }

  // Controllers keep their position while attached; new ones take the lowest free position.
  void Rescan() override {
    if (!m_loaded) return;
    SDL_GameControllerUpdate();
    for (auto& c : m_pads)
      if (c && !SDL_GameControllerGetAttached(c)) {
        SDL_GameControllerClose(c);
        c = nullptr;
      }
    int32_t count = SDL_NumJoysticks();
    for (int32_t i = 0; i < count; i++) {
      if (!SDL_IsGameController(i)) continue;
      SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(i);
      bool known = false;
      for (auto* c : m_pads)
        if (c && SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(c)) == id) known = true;
      if (known) continue;
      for (auto& c : m_pads)
        if (!c) {
          c = SDL_GameControllerOpen(i);
          break;
        }
    }
  }

  bool GetState(int32_t p, PadState* s) override {
    SDL_GameController* c = Get(p);
    if (!c) return false;
    static constexpr SDL_GameControllerButton kBits[16] = {
        SDL_CONTROLLER_BUTTON_DPAD_UP,      SDL_CONTROLLER_BUTTON_DPAD_DOWN,
        SDL_CONTROLLER_BUTTON_DPAD_LEFT,    SDL_CONTROLLER_BUTTON_DPAD_RIGHT,
        SDL_CONTROLLER_BUTTON_START,        SDL_CONTROLLER_BUTTON_BACK,
        SDL_CONTROLLER_BUTTON_LEFTSTICK,    SDL_CONTROLLER_BUTTON_RIGHTSTICK,
        SDL_CONTROLLER_BUTTON_LEFTSHOULDER, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER,
        SDL_CONTROLLER_BUTTON_INVALID,      SDL_CONTROLLER_BUTTON_INVALID,
        SDL_CONTROLLER_BUTTON_A,            SDL_CONTROLLER_BUTTON_B,
        SDL_CONTROLLER_BUTTON_X,            SDL_CONTROLLER_BUTTON_Y};
    *s = PadState{};
    for (int32_t bit = 0; bit < 16; bit++)
      if (kBits[bit] != SDL_CONTROLLER_BUTTON_INVALID && SDL_GameControllerGetButton(c, kBits[bit]))
        s->buttons = uint16_t(s->buttons | (1u << bit));
    s->leftTrigger = Trigger(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERLEFT));
    s->rightTrigger = Trigger(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
    s->leftX = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX);
    s->leftY = Up(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY));
    s->rightX = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTX);
    s->rightY = Up(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTY));
    return true;
  }

  int32_t SubType(int32_t p) override { return Get(p) ? kSubTypeGamepad : 0; }

  // Rumble lasts a little longer than a frame; it is sent again every frame.
  void SetVibration(int32_t p, uint16_t left, uint16_t right) override {
    if (SDL_GameController* c = Get(p)) SDL_GameControllerRumble(c, left, right, 100);
  }

 private:
  SDL_GameController* Get(int32_t p) {
    if (!m_loaded || p < 0 || p >= kPadCount) return nullptr;
    SDL_GameController* c = m_pads[p];
    return c && SDL_GameControllerGetAttached(c) ? c : nullptr;
  }

  bool m_loaded = false;
  SDL_GameController* m_pads[kPadCount] = {};
};

SdlPads g_sdl;
PadBackend* g_backend = nullptr;

}  // namespace

void Pad_SetBackend(PadBackend* backend) { g_backend = backend; }
PadBackend& Pad_Backend() { return g_backend ? *g_backend : static_cast<PadBackend&>(g_sdl); }
bool Pad_Load() { return Pad_Backend().Load(); }
void Pad_Rescan() { Pad_Backend().Rescan(); }
bool Pad_GetState(int32_t p, PadState* s) { return Pad_Backend().GetState(p, s); }
int32_t Pad_SubType(int32_t p) { return Pad_Backend().SubType(p); }
void Pad_SetVibration(int32_t p, uint16_t l, uint16_t r) { Pad_Backend().SetVibration(p, l, r); }

}  // namespace pad
