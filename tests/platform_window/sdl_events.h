// Hand-made SDL events for the window-layer tests.
#pragma once
#include <cstring>

#include <SDL_events.h>

// Without a sym, the keycode is derived from the scancode by setting SDL's mask bit, so
// SDL_SCANCODE_A does not yield SDLK_a; pass sym where the character matters.
inline SDL_Event KeyEvent(bool down, SDL_Scancode sc, SDL_Keycode sym = SDLK_UNKNOWN, uint8_t repeat = 0,
                          uint16_t mod = 0) {
  SDL_Event e;
  // Zeroing the whole union leaves fields not set below, such as the window ID and timestamp, at
  // 0.
  std::memset(&e, 0, sizeof(e));
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.repeat = repeat;
  e.key.keysym.scancode = sc;
  e.key.keysym.sym = sym != SDLK_UNKNOWN ? sym : SDL_SCANCODE_TO_KEYCODE(sc);
  e.key.keysym.mod = mod;
  return e;
}

inline SDL_Event TextEvent(const char* utf8) {
  SDL_Event e;
  std::memset(&e, 0, sizeof(e));
  e.type = SDL_TEXTINPUT;
  // Copying at most one byte less than the array keeps the zeroed last byte as terminator; longer
  // text is cut, possibly inside a UTF-8 character.
  std::strncpy(e.text.text, utf8, sizeof(e.text.text) - 1);
  return e;
}

inline SDL_Event MotionEvent(int x, int y) {
  SDL_Event e;
  std::memset(&e, 0, sizeof(e));
  e.type = SDL_MOUSEMOTION;
  e.motion.x = x;
  e.motion.y = y;
  return e;
}

inline SDL_Event ButtonEvent(bool down, uint8_t button, int x, int y) {
  SDL_Event e;
  std::memset(&e, 0, sizeof(e));
  e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  e.button.button = button;
  e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.button.x = x;
  e.button.y = y;
  return e;
}

// Flipping changes only the direction field; y is passed on with its sign as given.
inline SDL_Event WheelEvent(int y, bool flipped = false) {
  SDL_Event e;
  std::memset(&e, 0, sizeof(e));
  e.type = SDL_MOUSEWHEEL;
  e.wheel.y = y;
  e.wheel.direction = flipped ? SDL_MOUSEWHEEL_FLIPPED : SDL_MOUSEWHEEL_NORMAL;
  return e;
}

// The meaning of data1 and data2 depends on the event: for SDL_WINDOWEVENT_SIZE_CHANGED they are
// width and height.
inline SDL_Event WindowEvent(uint8_t what, int data1 = 0, int data2 = 0) {
  SDL_Event e;
  std::memset(&e, 0, sizeof(e));
  e.type = SDL_WINDOWEVENT;
  e.window.event = what;
  e.window.data1 = data1;
  e.window.data2 = data2;
  return e;
}

inline SDL_Event PlainEvent(uint32_t type) {
  SDL_Event e;
  std::memset(&e, 0, sizeof(e));
  e.type = type;
  return e;
}
