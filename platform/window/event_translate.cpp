#include "platform/window/event_translate.h"

#include <cstring>

#include <SDL_events.h>

#include "platform/window/key_map.h"

using namespace win;

namespace {

// The device-change notice that asks for a new look at the devices.
const uintptr_t DBT_DEVNODES_CHANGED = 0x0007;

struct TOut {
  TMsg* msgs;
  int count;
  void Add(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (count < EVENT_TRANSLATE_MAX) msgs[count++] = {message, wParam, lParam};
  }
};

bool AltHeld(const TEventTranslator* t) {
  return t->keyDown[SDL_SCANCODE_LALT] || t->keyDown[SDL_SCANCODE_RALT];
}
bool ControlHeld(const TEventTranslator* t) {
  return t->keyDown[SDL_SCANCODE_LCTRL] || t->keyDown[SDL_SCANCODE_RCTRL];
}
bool ShiftHeld(const TEventTranslator* t) {
  return t->keyDown[SDL_SCANCODE_LSHIFT] || t->keyDown[SDL_SCANCODE_RSHIFT];
}

uintptr_t MouseKeyState(const TEventTranslator* t) {
  uintptr_t mk = t->mouseButtons;
  if (ShiftHeld(t)) mk |= MK_SHIFT;
  if (ControlHeld(t)) mk |= MK_CONTROL;
  return mk;
}

void TranslateKey(TEventTranslator* t, const SDL_KeyboardEvent& key, TOut* out) {
  // The field's bytes are read as a plain integer: a value outside the enumeration (a damaged or
  // future event) must not be loaded as the enum before the range check.
  int32_t sc;
  static_assert(sizeof sc == sizeof key.keysym.scancode);
  std::memcpy(&sc, &key.keysym.scancode, sizeof sc);
  if (sc < 0 || sc >= 512) return;
  bool down = key.type == SDL_KEYDOWN;
  bool wasDown = t->keyDown[sc];
  // Alt and Control are judged with the key itself counted as held, so that Alt's own down and
  // up are system keys, as they are on Windows.
  if (down) t->keyDown[sc] = true;
  bool alt = AltHeld(t);
  bool control = ControlHeld(t);
  if (!down) t->keyDown[sc] = false;

  TKeyCode code = KeyMap_FromSdl(sc, key.keysym.sym, (key.keysym.mod & KMOD_NUM) != 0);
  if (code.vk == 0) return;

  uint32_t lParam = 1u | ((uint32_t)code.scan << 16);
  if (code.extended) lParam |= KF_EXTENDED;
  if (alt) lParam |= KF_ALTDOWN;
  if (down) {
    if (wasDown || key.repeat) lParam |= KF_REPEAT;
  } else {
    lParam |= KF_REPEAT | KF_UP;
  }
  bool system = (alt && !control) || code.vk == VK_F10;
  uint32_t message = down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
  out->Add(message, code.vk, (intptr_t)lParam);

  // The four keys whose characters the text events never carry.
  if (message == WM_KEYDOWN) {
    uintptr_t ch = 0;
    switch (code.vk) {
      case VK_BACK: ch = 8; break;
      case VK_TAB: ch = 9; break;
      case VK_RETURN: ch = 13; break;
      case VK_ESCAPE: ch = 27; break;
    }
    if (ch != 0) out->Add(WM_CHAR, ch, (intptr_t)lParam);
  }
  // Alt+Enter's system character, which the default procedure turns into the full-screen switch.
  if (message == WM_SYSKEYDOWN && code.vk == VK_RETURN) out->Add(WM_SYSCHAR, 13, (intptr_t)lParam);
}

// UTF-8 to UTF-16 code units; a malformed byte becomes U+FFFD so nothing typed is silently lost.
void TranslateText(const char* text, size_t maxLen, TOut* out) {
  const unsigned char* s = (const unsigned char*)text;
  size_t i = 0;
  while (i < maxLen && s[i] != 0) {
    uint32_t c = s[i];
    int extra = 0;
    if (c < 0x80)
      extra = 0;
    else if ((c & 0xE0) == 0xC0) {
      c &= 0x1F;
      extra = 1;
    } else if ((c & 0xF0) == 0xE0) {
      c &= 0x0F;
      extra = 2;
    } else if ((c & 0xF8) == 0xF0) {
      c &= 0x07;
      extra = 3;
    } else {
      c = 0xFFFD;
      extra = -1;
    }
    i++;
    for (int k = 0; k < extra; k++) {
      if (i >= maxLen || (s[i] & 0xC0) != 0x80) {
        c = 0xFFFD;
        break;
      }
      c = (c << 6) | (s[i] & 0x3F);
      i++;
    }
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c >= 0x10000) {
      c -= 0x10000;
      out->Add(WM_CHAR, 0xD800 + (c >> 10), 1);
      out->Add(WM_CHAR, 0xDC00 + (c & 0x3FF), 1);
    } else {
      out->Add(WM_CHAR, c, 1);
    }
  }
}

void TranslateButton(TEventTranslator* t, const SDL_MouseButtonEvent& b, TOut* out) {
  uint32_t mk;
  uint32_t downMsg, upMsg;
  switch (b.button) {
    case SDL_BUTTON_LEFT:
      mk = MK_LBUTTON;
      downMsg = WM_LBUTTONDOWN;
      upMsg = WM_LBUTTONUP;
      break;
    case SDL_BUTTON_RIGHT:
      mk = MK_RBUTTON;
      downMsg = WM_RBUTTONDOWN;
      upMsg = WM_RBUTTONUP;
      break;
    case SDL_BUTTON_MIDDLE:
      mk = MK_MBUTTON;
      downMsg = WM_MBUTTONDOWN;
      upMsg = WM_MBUTTONUP;
      break;
    default: return;
  }
  t->mouseX = b.x;
  t->mouseY = b.y;
  bool down = b.type == SDL_MOUSEBUTTONDOWN;
  if (down)
    t->mouseButtons |= mk;
  else
    t->mouseButtons &= ~mk;
  out->Add(down ? downMsg : upMsg, MouseKeyState(t), MakeLParam(b.x, b.y));
}

void TranslateWheel(TEventTranslator* t, const SDL_MouseWheelEvent& w, TOut* out) {
  int notches = w.y;
  if (w.direction == SDL_MOUSEWHEEL_FLIPPED) notches = -notches;
  long delta = (long)notches * WHEEL_DELTA;
  if (delta > 32767) delta = 32767;
  if (delta < -32768) delta = -32768;
  if (delta == 0) return;  // sideways scrolling: no message the procedure knows
  uintptr_t wParam = (MouseKeyState(t) & 0xFFFF) | ((uintptr_t)(uint16_t)(int16_t)delta << 16);
  out->Add(WM_MOUSEWHEEL, wParam, MakeLParam(t->windowX + t->mouseX, t->windowY + t->mouseY));
}

void TranslateWindow(TEventTranslator* t, const SDL_WindowEvent& w, TOut* out) {
  switch (w.event) {
    case SDL_WINDOWEVENT_SIZE_CHANGED:
      t->clientWidth = w.data1;
      t->clientHeight = w.data2;
      out->Add(WM_SIZE, t->maximized ? SIZE_MAXIMIZED : SIZE_RESTORED, MakeLParam(w.data1, w.data2));
      break;
    case SDL_WINDOWEVENT_MAXIMIZED:
      t->maximized = true;
      out->Add(WM_SIZE, SIZE_MAXIMIZED, MakeLParam(t->clientWidth, t->clientHeight));
      break;
    case SDL_WINDOWEVENT_RESTORED:
      t->maximized = false;
      out->Add(WM_SIZE, SIZE_RESTORED, MakeLParam(t->clientWidth, t->clientHeight));
      break;
    case SDL_WINDOWEVENT_MINIMIZED: out->Add(WM_SIZE, SIZE_MINIMIZED, 0); break;
    case SDL_WINDOWEVENT_MOVED:
      t->windowX = w.data1;
      t->windowY = w.data2;
      break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      if (t->hasFocus) break;
      t->hasFocus = true;
      out->Add(WM_ACTIVATEAPP, 1, 0);
      out->Add(WM_ACTIVATE, WA_ACTIVE, 0);
      out->Add(WM_SETFOCUS, 0, 0);
      break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
      if (!t->hasFocus) break;
      t->hasFocus = false;
      // Keys and buttons released in another program never report here; forgetting them keeps
      // the next press from looking like a repeat.
      std::memset(t->keyDown, 0, sizeof(t->keyDown));
      t->mouseButtons = 0;
      // lParam 0: the focus went to another program, which the procedure treats as a pause.
      out->Add(WM_ACTIVATE, WA_INACTIVE, 0);
      out->Add(WM_ACTIVATEAPP, 0, 0);
      out->Add(WM_KILLFOCUS, 0, 0);
      break;
    case SDL_WINDOWEVENT_CLOSE: out->Add(WM_CLOSE, 0, 0); break;
    default: break;
  }
}

}  // namespace

void EventTranslator_Init(TEventTranslator* t, int clientWidth, int clientHeight) {
  std::memset(t, 0, sizeof(*t));
  t->clientWidth = clientWidth;
  t->clientHeight = clientHeight;
}

int EventTranslate(TEventTranslator* t, const SDL_Event& ev, TMsg* msgs) {
  TOut out = {msgs, 0};
  switch (ev.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: TranslateKey(t, ev.key, &out); break;
    case SDL_TEXTINPUT:
      // Left Alt makes system keys, which type no characters. (Right Alt is AltGr on Linux
      // layouts and types characters, as Control+Alt does on Windows.)
      if (t->keyDown[SDL_SCANCODE_LALT] && !ControlHeld(t)) break;
      TranslateText(ev.text.text, sizeof(ev.text.text), &out);
      break;
    case SDL_MOUSEMOTION:
      t->mouseX = ev.motion.x;
      t->mouseY = ev.motion.y;
      out.Add(WM_MOUSEMOVE, MouseKeyState(t), MakeLParam(ev.motion.x, ev.motion.y));
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: TranslateButton(t, ev.button, &out); break;
    case SDL_MOUSEWHEEL: TranslateWheel(t, ev.wheel, &out); break;
    case SDL_WINDOWEVENT: TranslateWindow(t, ev.window, &out); break;
    case SDL_QUIT:  // a signal or the desktop asking the program to end: same as the close box
      out.Add(WM_CLOSE, 0, 0);
      break;
    case SDL_JOYDEVICEADDED:
    case SDL_JOYDEVICEREMOVED: out.Add(WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0); break;
    default: break;
  }
  return out.count;
}
