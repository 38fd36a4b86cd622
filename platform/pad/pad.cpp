/*
 * Finds game controllers and raw joysticks through SDL2 and translates their input into the
 * structs of pad.h. Load either starts SDL's controller layer or leaves a folder watch running,
 * and CheckDevices later turns a noticed node into that start. Rescan fills the controller
 * positions and Joysticks opens the remaining devices, so reading a device depends on one of them
 * having opened it first. The free functions at the end forward to the installed back end, or to
 * the built-in SDL one.
 */
#include "platform/pad/pad.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include <SDL.h>

#include "platform/pad/device_watch.h"

namespace pad {
namespace {

// SDL's y axis grows downward. Negating -32768 would give 32768, which an int16_t cannot hold, so
// it becomes 32767.
int16_t Up(int16_t y) { return y == INT16_MIN ? INT16_MAX : int16_t(-y); }
// SDL triggers run 0..32767; dropping seven bits gives 0..255 (16384 becomes 128, 32767 becomes
// 255). Negative values become 0 before the cast could wrap them.
uint8_t Trigger(int16_t v) { return v <= 0 ? 0 : uint8_t(v >> 7); }

// Goes through three states: not loaded, loaded but waiting on the watch (m_loaded without m_up),
// and up. While waiting, the queries answer as if nothing were attached.
class SdlPads final : public PadBackend {
 public:
  SdlPads(std::string devFolder, int lookMilliseconds)
      : m_lookEvery(std::chrono::milliseconds(lookMilliseconds)), m_watch(std::move(devFolder)) {}

  // SDL's controller layer starts now when a device it could open is there, else when one appears:
  // it parses its whole controller database as it starts, which a process without controllers
  // never needs. Started late, it raises the device events of what it finds as for devices plugged
  // in. It cannot fail to start here (its virtual driver always does), so the support is known now.
  // A device named by SDL_JOYSTICK_DEVICE may be anywhere: then it starts at once.
  bool Load() override {
    // Only success is remembered, so a failed start is tried again by the next call.
    if (m_loaded) return true;
    // If the folder cannot be watched, nothing would report a later device, so control falls
    // through to starting SDL now.
    if (!std::getenv("SDL_JOYSTICK_DEVICE") && m_watch.Start()) {
      if (!m_watch.MaybeDevices()) {  // watched from before the look: none missed
        m_nextLook = Clock::now() + m_lookEvery;
        return m_loaded = true;
      }
      m_watch.Stop();
    }
    return m_loaded = StartSdl();
  }

  // The watch is read at most every look interval (a tenth of a second in the program): the window's
  // messages are read many times a frame while it waits, and a device takes longer than that to be
  // set up once plugged in.
  bool CheckDevices() override {
    // Once SDL is up it follows devices itself, and this has nothing left to do.
    if (!m_loaded || m_up) return false;
    const Clock::time_point now = Clock::now();
    if (now < m_nextLook) return false;
    // Counted from this look rather than from the time it was due, so a long pause is not followed
    // by a burst of looks.
    m_nextLook = now + m_lookEvery;
    // Changed uses up the notices even when no node is readable yet; a later permission change on
    // the node brings a new one.
    if (!m_watch.Changed() || !m_watch.MaybeDevices()) return false;
    m_watch.Stop();
    return StartSdl();
  }

  // Controllers keep their position while attached; new ones take the lowest free position.
  void Rescan() override {
    if (!m_up) return;
    SDL_GameControllerUpdate();
    // Taken by reference so that closing frees the position. With pads in 0 and 1, unplugging 0
    // leaves the other in 1, and the next new pad gets 0.
    for (auto& c : m_pads)
      if (c && !SDL_GameControllerGetAttached(c)) {
        SDL_GameControllerClose(c);
        c = nullptr;
      }
    int32_t count = SDL_NumJoysticks();
    for (int32_t i = 0; i < count; i++) {
      if (!SDL_IsGameController(i)) continue;
      // The index i shifts as devices come and go; the instance id does not, so open pads are
      // recognised by id.
      SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(i);
      bool known = false;
      for (auto* c : m_pads)
        if (c && SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(c)) == id) known = true;
      if (known) continue;
      // When all positions are taken the device is left unopened, and a later Rescan may place it.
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
    // The array index is the bit number in PadState's button word. The two invalid entries hold
    // bits 10 and 11 free, so that A lands on bit 12 (0x1000).
    static constexpr SDL_GameControllerButton kBits[16] = {SDL_CONTROLLER_BUTTON_DPAD_UP,
                                                           SDL_CONTROLLER_BUTTON_DPAD_DOWN,
                                                           SDL_CONTROLLER_BUTTON_DPAD_LEFT,
                                                           SDL_CONTROLLER_BUTTON_DPAD_RIGHT,
                                                           SDL_CONTROLLER_BUTTON_START,
                                                           SDL_CONTROLLER_BUTTON_BACK,
                                                           SDL_CONTROLLER_BUTTON_LEFTSTICK,
                                                           SDL_CONTROLLER_BUTTON_RIGHTSTICK,
                                                           SDL_CONTROLLER_BUTTON_LEFTSHOULDER,
                                                           SDL_CONTROLLER_BUTTON_RIGHTSHOULDER,
                                                           SDL_CONTROLLER_BUTTON_INVALID,
                                                           SDL_CONTROLLER_BUTTON_INVALID,
                                                           SDL_CONTROLLER_BUTTON_A,
                                                           SDL_CONTROLLER_BUTTON_B,
                                                           SDL_CONTROLLER_BUTTON_X,
                                                           SDL_CONTROLLER_BUTTON_Y};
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

  int32_t SubType(int32_t p) override {
    SDL_GameController* c = Get(p);
    if (!c) return 0;
    SDL_Joystick* j = SDL_GameControllerGetJoystick(c);
    // A missing joystick handle counts as an unknown type and so reports a standard gamepad.
    switch (j ? SDL_JoystickGetType(j) : SDL_JOYSTICK_TYPE_UNKNOWN) {
      case SDL_JOYSTICK_TYPE_WHEEL: return 2;
      case SDL_JOYSTICK_TYPE_ARCADE_STICK: return 3;
      case SDL_JOYSTICK_TYPE_FLIGHT_STICK: return 4;
      case SDL_JOYSTICK_TYPE_DANCE_PAD: return 5;
      case SDL_JOYSTICK_TYPE_GUITAR: return 6;
      case SDL_JOYSTICK_TYPE_DRUM_KIT: return 8;
      default: return kSubTypeGamepad;
    }
  }

  // Rumble lasts a little longer than a frame; it is sent again every frame.
  void SetVibration(int32_t p, uint16_t left, uint16_t right) override {
    // The duration is in milliseconds, so the motors stop by themselves when the calls cease.
    if (SDL_GameController* c = Get(p)) SDL_GameControllerRumble(c, left, right, 100);
  }

  void Joysticks(std::vector<JoystickInfo>* out) override {
    out->clear();
    if (!m_up) return;
    SDL_JoystickUpdate();
    // Departed devices leave without disturbing the order of the rest, and new ones join at the
    // back, which keeps the list oldest first.
    for (auto it = m_joysticks.begin(); it != m_joysticks.end();) {
      if (SDL_JoystickGetAttached(*it)) {
        ++it;
      } else {
        SDL_JoystickClose(*it);
        it = m_joysticks.erase(it);
      }
    }
    int32_t count = SDL_NumJoysticks();
    for (int32_t i = 0; i < count; i++) {
      if (SDL_IsGameController(i)) continue;
      // Without this check a joystick already open would be listed again on each call.
      if (Find(SDL_JoystickGetDeviceInstanceID(i))) continue;
      if (SDL_Joystick* j = SDL_JoystickOpen(i)) m_joysticks.push_back(j);
    }
    for (SDL_Joystick* j : m_joysticks) {
      JoystickInfo info;
      info.instance = SDL_JoystickInstanceID(j);
      // Room for 32 hex digits and the terminating zero.
      char guid[33] = {};
      SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(j), guid, sizeof guid);
      info.guid = guid;
      const char* name = SDL_JoystickName(j);
      // SDL may give no name, and a std::string must not be built from null.
      info.name = name ? name : "";
      // SDL reports an error as a negative count, which becomes 0; a device with 140 buttons shows
      // 128.
      info.buttons = std::clamp(SDL_JoystickNumButtons(j), 0, kJoystickButtons);
      info.axes = std::clamp(SDL_JoystickNumAxes(j), 0, kJoystickAxes);
      info.hats = std::clamp(SDL_JoystickNumHats(j), 0, kJoystickHats);
      out->push_back(std::move(info));
    }
  }

  void RefreshJoysticks() override {
    if (m_up && !m_joysticks.empty()) SDL_JoystickUpdate();
  }

  bool GetJoystick(int32_t instance, JoystickState* s) override {
    // Find searches open joysticks only, so an instance is readable once Joysticks has listed it.
    SDL_Joystick* j = Find(instance);
    if (!j || !SDL_JoystickGetAttached(j)) return false;
    // The same limits as in Joysticks, so the sizes agree with the reported counts.
    s->buttons.resize(size_t(std::clamp(SDL_JoystickNumButtons(j), 0, kJoystickButtons)));
    s->axes.resize(size_t(std::clamp(SDL_JoystickNumAxes(j), 0, kJoystickAxes)));
    s->hats.resize(size_t(std::clamp(SDL_JoystickNumHats(j), 0, kJoystickHats)));
    for (size_t i = 0; i < s->buttons.size(); i++) s->buttons[i] = SDL_JoystickGetButton(j, int(i)) ? 1 : 0;
    for (size_t i = 0; i < s->axes.size(); i++) s->axes[i] = SDL_JoystickGetAxis(j, int(i));
    for (size_t i = 0; i < s->hats.size(); i++) s->hats[i] = SDL_JoystickGetHat(j, int(i)) & 15;
    return true;
  }

 private:
  // The common gate for the position queries: null before SDL is up, outside 0..3, for an empty
  // position, and for a pad unplugged but not yet rescanned.
  SDL_GameController* Get(int32_t p) {
    if (!m_up || p < 0 || p >= kPadCount) return nullptr;
    SDL_GameController* c = m_pads[p];
    return c && SDL_GameControllerGetAttached(c) ? c : nullptr;
  }

  SDL_Joystick* Find(SDL_JoystickID id) {
    for (SDL_Joystick* j : m_joysticks)
      if (SDL_JoystickInstanceID(j) == id) return j;
    return nullptr;
  }

  bool StartSdl() {
    m_up = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
    // m_up has to be set first, because Rescan returns at once without it.
    if (m_up) Rescan();
    return m_up;
  }

  using Clock = std::chrono::steady_clock;
  bool m_loaded = false;  // answered Load
  bool m_up = false;      // SDL's controller layer started
  Clock::duration m_lookEvery;
  // No look at the watch before this time.
  Clock::time_point m_nextLook;
  DeviceWatch m_watch;
  // Open handles by position; null marks a free one.
  SDL_GameController* m_pads[kPadCount] = {};
  std::vector<SDL_Joystick*> m_joysticks;
};

SdlPads g_sdl("/dev", 100);
PadBackend* g_backend = nullptr;

}  // namespace

// The pointer is borrowed: the caller keeps the back end alive until another, or null, is
// installed.
void Pad_SetBackend(PadBackend* backend) { g_backend = backend; }
PadBackend& Pad_Backend() { return g_backend ? *g_backend : static_cast<PadBackend&>(g_sdl); }
std::unique_ptr<PadBackend> Pad_NewSdlBackend(const std::string& devFolder, int lookMilliseconds) {
  return std::make_unique<SdlPads>(devFolder, lookMilliseconds);
}
bool Pad_Load() { return Pad_Backend().Load(); }
bool Pad_CheckDevices() { return Pad_Backend().CheckDevices(); }
void Pad_Rescan() { Pad_Backend().Rescan(); }
bool Pad_GetState(int32_t p, PadState* s) { return Pad_Backend().GetState(p, s); }
int32_t Pad_SubType(int32_t p) { return Pad_Backend().SubType(p); }
void Pad_SetVibration(int32_t p, uint16_t l, uint16_t r) { Pad_Backend().SetVibration(p, l, r); }
void Pad_Joysticks(std::vector<JoystickInfo>* out) { Pad_Backend().Joysticks(out); }
void Pad_RefreshJoysticks() { Pad_Backend().RefreshJoysticks(); }
bool Pad_GetJoystick(int32_t instance, JoystickState* s) { return Pad_Backend().GetJoystick(instance, s); }

}  // namespace pad
