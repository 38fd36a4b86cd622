/*
 * Checks that runs of SDL events turn into the exact window messages a Windows program would
 * expect. Each table row feeds its events through one translator and compares the whole message
 * list, order included. The translator carries state from event to event, namely held keys and
 * buttons, focus, window position and size, and the mouse position, so many rows begin with events
 * that only set up that state. Rows are independent because RunTable starts a new translator for
 * each.
 */
#include "platform/window/event_translate.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "tests/platform_window/sdl_events.h"

using namespace win;

namespace {

// lParam of a key message, built the way the keyboard driver builds it.
intptr_t KeyL(uint8_t scan, bool extended = false, bool alt = false, bool wasDown = false, bool up = false) {
  // The low word is the repeat count, here 1, and the scan code starts at bit 16: KeyL(0x1E) is
  // 0x001E0001.
  uint32_t l = 1u | ((uint32_t)scan << 16);
  if (extended) l |= KF_EXTENDED;
  if (alt) l |= KF_ALTDOWN;
  // A release implies that the key was down before, so up sets this flag whatever wasDown says.
  if (wasDown || up) l |= KF_REPEAT;
  if (up) l |= KF_UP;
  return (intptr_t)l;
}

// An empty expected list is a real check: the events must give no message at all.
struct TCase {
  const char* name;
  std::vector<SDL_Event> events;
  std::vector<TMsg> expected;  // every message of the whole sequence, in order
};

// A key event whose scancode field holds any 32-bit value, written as raw bytes (damaged or future
// events carry values outside the enumeration).
SDL_Event RawScancodeKey(int32_t raw) {
  // Starts from a valid key press so that only the scancode is odd. The bytes are copied in
  // because converting an out-of-range number to the enumeration is undefined in C++.
  SDL_Event e = KeyEvent(true, SDL_SCANCODE_A);
  std::memcpy(&e.key.keysym.scancode, &raw, sizeof raw);
  return e;
}

// The caller owns the translator, so state lasts across the sequence and can be read afterwards.
// One event may give several messages or none; only the first n entries of out are filled, so only
// those are appended.
std::vector<TMsg> TranslateAll(const std::vector<SDL_Event>& events, TEventTranslator* t) {
  std::vector<TMsg> all;
  for (const SDL_Event& e : events) {
    TMsg out[EVENT_TRANSLATE_MAX];
    int n = EventTranslate(t, e, out);
    all.insert(all.end(), out, out + n);
  }
  return all;
}

void ExpectSame(const char* name, const std::vector<TMsg>& got, const std::vector<TMsg>& want) {
  // Stops this helper on a length mismatch, since the loop below would read past the end of a
  // shorter got. ASSERT returns from this function only, so the remaining rows still run.
  ASSERT_EQ(got.size(), want.size()) << name;
  for (size_t i = 0; i < want.size(); i++) {
    EXPECT_EQ(got[i].message, want[i].message) << name << " message " << i;
    EXPECT_EQ(got[i].wParam, want[i].wParam) << name << " message " << i;
    EXPECT_EQ(got[i].lParam, want[i].lParam) << name << " message " << i;
  }
}

void RunTable(const std::vector<TCase>& cases) {
  for (const TCase& c : cases) {
    // A key still held at the end of one row would turn the next row's first press into a repeat.
    TEventTranslator t;
    EventTranslator_Init(&t, 854, 480);
    ExpectSame(c.name, TranslateAll(c.events, &t), c.expected);
  }
}

}  // namespace

// Alt held without control turns keys into system keys, as does F10 alone. With control already
// down, even the Alt press is a plain WM_KEYDOWN, though its Alt flag stays set. Enter and
// backspace send their character straight after the key message with the same lParam, so no text
// event is needed for them.
TEST(EventTranslate, KeysBecomeKeyMessagesWithWindowsBits) {
  const SDL_Scancode A = SDL_SCANCODE_A, LALT = SDL_SCANCODE_LALT, RALT = SDL_SCANCODE_RALT;
  const SDL_Scancode LCTRL = SDL_SCANCODE_LCTRL, RCTRL = SDL_SCANCODE_RCTRL;
  // The virtual key comes from different places. Letters use the layout's symbol, so the Q
  // position with symbol a gives 'A' but keeps scan code 0x10. Digits use the position, so 1 stays
  // '1' though the layout gives an ampersand. Keypad 1 depends on num lock: VK_NUMPAD0 + 1 with
  // it, VK_END without, both with scan code 0x4F and no extended flag. A repeat is recognised from
  // the held state even when SDL's own repeat flag is 0.
  RunTable({
      {"letter down and up",
       {KeyEvent(true, A), KeyEvent(false, A)},
       {{WM_KEYDOWN, 'A', KeyL(0x1E)}, {WM_KEYUP, 'A', KeyL(0x1E, false, false, true, true)}}},
      {"auto-repeat sets bit 30",
       {KeyEvent(true, A), KeyEvent(true, A, SDLK_a, 1)},
       {{WM_KEYDOWN, 'A', KeyL(0x1E)}, {WM_KEYDOWN, 'A', KeyL(0x1E, false, false, true)}}},
      {"second down without the flag is still a repeat",
       {KeyEvent(true, A), KeyEvent(true, A)},
       {{WM_KEYDOWN, 'A', KeyL(0x1E)}, {WM_KEYDOWN, 'A', KeyL(0x1E, false, false, true)}}},
      {"left control", {KeyEvent(true, LCTRL)}, {{WM_KEYDOWN, VK_CONTROL, KeyL(0x1D)}}},
      {"right control is extended", {KeyEvent(true, RCTRL)}, {{WM_KEYDOWN, VK_CONTROL, KeyL(0x1D, true)}}},
      {"left alt is a system key",
       {KeyEvent(true, LALT), KeyEvent(false, LALT)},
       {{WM_SYSKEYDOWN, VK_MENU, KeyL(0x38, false, true)},
        {WM_SYSKEYUP, VK_MENU, KeyL(0x38, false, true, true, true)}}},
      {"right alt is extended", {KeyEvent(true, RALT)}, {{WM_SYSKEYDOWN, VK_MENU, KeyL(0x38, true, true)}}},
      {"right shift by its scan code",
       {KeyEvent(true, SDL_SCANCODE_RSHIFT)},
       {{WM_KEYDOWN, VK_SHIFT, KeyL(0x36)}}},
      {"alt+F4",
       {KeyEvent(true, LALT), KeyEvent(true, SDL_SCANCODE_F4)},
       {{WM_SYSKEYDOWN, VK_MENU, KeyL(0x38, false, true)}, {WM_SYSKEYDOWN, VK_F4, KeyL(0x3E, false, true)}}},
      {"control+alt keys are plain keys",
       {KeyEvent(true, LCTRL), KeyEvent(true, LALT), KeyEvent(true, A)},
       {{WM_KEYDOWN, VK_CONTROL, KeyL(0x1D)},
        {WM_KEYDOWN, VK_MENU, KeyL(0x38, false, true)},
        {WM_KEYDOWN, 'A', KeyL(0x1E, false, true)}}},
      {"F10 alone is a system key",
       {KeyEvent(true, SDL_SCANCODE_F10)},
       {{WM_SYSKEYDOWN, VK_F10, KeyL(0x44)}}},
      {"enter types its character",
       {KeyEvent(true, SDL_SCANCODE_RETURN)},
       {{WM_KEYDOWN, VK_RETURN, KeyL(0x1C)}, {WM_CHAR, 13, KeyL(0x1C)}}},
      {"backspace types 8",
       {KeyEvent(true, SDL_SCANCODE_BACKSPACE)},
       {{WM_KEYDOWN, VK_BACK, KeyL(0x0E)}, {WM_CHAR, 8, KeyL(0x0E)}}},
      {"alt+enter gives the system character",
       {KeyEvent(true, LALT), KeyEvent(true, SDL_SCANCODE_RETURN)},
       {{WM_SYSKEYDOWN, VK_MENU, KeyL(0x38, false, true)},
        {WM_SYSKEYDOWN, VK_RETURN, KeyL(0x1C, false, true)},
        {WM_SYSCHAR, 13, KeyL(0x1C, false, true)}}},
      {"arrows are extended", {KeyEvent(true, SDL_SCANCODE_LEFT)}, {{WM_KEYDOWN, VK_LEFT, KeyL(0x4B, true)}}},
      {"letters follow the layout",
       {KeyEvent(true, SDL_SCANCODE_Q, SDLK_a)},
       {{WM_KEYDOWN, 'A', KeyL(0x10)}}},
      {"digits stay positional",
       {KeyEvent(true, SDL_SCANCODE_1, SDLK_AMPERSAND)},
       {{WM_KEYDOWN, '1', KeyL(0x02)}}},
      {"keypad with num lock",
       {KeyEvent(true, SDL_SCANCODE_KP_1, SDLK_KP_1, 0, KMOD_NUM)},
       {{WM_KEYDOWN, VK_NUMPAD0 + 1, KeyL(0x4F)}}},
      {"keypad without num lock",
       {KeyEvent(true, SDL_SCANCODE_KP_1, SDLK_KP_1, 0, 0)},
       {{WM_KEYDOWN, VK_END, KeyL(0x4F)}}},
      {"keypad enter is extended",
       {KeyEvent(true, SDL_SCANCODE_KP_ENTER)},
       {{WM_KEYDOWN, VK_RETURN, KeyL(0x1C, true)}, {WM_CHAR, 13, KeyL(0x1C, true)}}},
      {"a key without a code gives nothing", {KeyEvent(true, SDL_SCANCODE_AC_BACK)}, {}},
      {"scancodes outside the key table give nothing",
       {RawScancodeKey(512), RawScancodeKey(-1), RawScancodeKey(0x7FFFFFFF), RawScancodeKey(-0x7FFFFFFF - 1)},
       {}},
  });
}

// Text arrives as UTF-8 and leaves as one WM_CHAR per UTF-16 unit, with lParam 1 since no key is
// tied to it. F0 9F 98 80 is U+1F600; less 0x10000 that leaves 0xF600, whose upper ten bits 0x3D
// give 0xD83D and lower ten 0x200 give 0xDE00. A bad byte costs one 0xFFFD and the text after it
// survives. Left Alt suppresses text, but right Alt must not, as AltGr layouts need it to type
// characters such as @.
TEST(EventTranslate, TextBecomesUtf16Characters) {
  RunTable({
      {"ascii and accents", {TextEvent("a\xC3\xA9")}, {{WM_CHAR, 'a', 1}, {WM_CHAR, 0xE9, 1}}},
      {"outside the basic plane: a surrogate pair",
       {TextEvent("\xF0\x9F\x98\x80")},
       {{WM_CHAR, 0xD83D, 1}, {WM_CHAR, 0xDE00, 1}}},
      {"malformed byte kept as a replacement",
       {TextEvent("\xFFz")},
       {{WM_CHAR, 0xFFFD, 1}, {WM_CHAR, 'z', 1}}},
      {"no characters while left alt is held",
       {KeyEvent(true, SDL_SCANCODE_LALT), TextEvent("x")},
       {{WM_SYSKEYDOWN, VK_MENU, KeyL(0x38, false, true)}}},
      {"right alt (AltGr) types",
       {KeyEvent(true, SDL_SCANCODE_RALT), TextEvent("@")},
       {{WM_SYSKEYDOWN, VK_MENU, KeyL(0x38, true, true)}, {WM_CHAR, '@', 1}}},
  });
}

// The key state in wParam is taken after the button change: a press includes its own button, a
// release does not. Releasing left while right is held therefore reports MK_RBUTTON alone.
TEST(EventTranslate, MouseButtonsMovesAndWheel) {
  // Moves and buttons carry window coordinates, but the wheel carries screen ones: window at (100,
  // 50) plus mouse at (7, 8) gives (107, 58). Each notch is 120 in the high word of wParam,
  // negative for down, and a flipped wheel reverses the sign. With no earlier move or window
  // position the wheel reports (0, 0).
  RunTable({
      {"move keeps signed coordinates", {MotionEvent(10, -5)}, {{WM_MOUSEMOVE, 0, MakeLParam(10, -5)}}},
      {"left, then right while left is held, then releases",
       {ButtonEvent(true, SDL_BUTTON_LEFT, 3, 4), ButtonEvent(true, SDL_BUTTON_RIGHT, 3, 4),
        ButtonEvent(false, SDL_BUTTON_LEFT, 5, 6), ButtonEvent(false, SDL_BUTTON_RIGHT, 5, 6)},
       {{WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(3, 4)},
        {WM_RBUTTONDOWN, MK_LBUTTON | MK_RBUTTON, MakeLParam(3, 4)},
        {WM_LBUTTONUP, MK_RBUTTON, MakeLParam(5, 6)},
        {WM_RBUTTONUP, 0, MakeLParam(5, 6)}}},
      {"middle button",
       {ButtonEvent(true, SDL_BUTTON_MIDDLE, 1, 2)},
       {{WM_MBUTTONDOWN, MK_MBUTTON, MakeLParam(1, 2)}}},
      {"extra buttons give nothing", {ButtonEvent(true, SDL_BUTTON_X1, 1, 2)}, {}},
      {"shift and control in the key state",
       {KeyEvent(true, SDL_SCANCODE_LSHIFT), KeyEvent(true, SDL_SCANCODE_RCTRL), MotionEvent(1, 1)},
       {{WM_KEYDOWN, VK_SHIFT, KeyL(0x2A)},
        {WM_KEYDOWN, VK_CONTROL, KeyL(0x1D, true)},
        {WM_MOUSEMOVE, MK_SHIFT | MK_CONTROL, MakeLParam(1, 1)}}},
      {"wheel up one notch at the screen position",
       {WindowEvent(SDL_WINDOWEVENT_MOVED, 100, 50), MotionEvent(7, 8), WheelEvent(1)},
       {{WM_MOUSEMOVE, 0, MakeLParam(7, 8)}, {WM_MOUSEWHEEL, MakeWParam(0, 120), MakeLParam(107, 58)}}},
      {"wheel down two notches", {WheelEvent(-2)}, {{WM_MOUSEWHEEL, MakeWParam(0, -240), MakeLParam(0, 0)}}},
      {"flipped wheel", {WheelEvent(1, true)}, {{WM_MOUSEWHEEL, MakeWParam(0, -120), MakeLParam(0, 0)}}},
      {"sideways only: nothing", {WheelEvent(0)}, {}},
  });
}

// Gaining focus announces the application first, then the window, then the focus; losing it sends
// the window's message before the application's. A second gain in a row gives nothing. A focus
// loss also forgets held keys without sending a key-up, so the next press of A has no repeat flag.
TEST(EventTranslate, WindowFocusCloseAndDevices) {
  // Maximising reports at once with the size still known, 854 by 480, and the later size change
  // keeps the maximised kind instead of falling back to SIZE_RESTORED. Both the close box and a
  // quit request become WM_CLOSE.
  RunTable({
      {"resize",
       {WindowEvent(SDL_WINDOWEVENT_SIZE_CHANGED, 1000, 600)},
       {{WM_SIZE, SIZE_RESTORED, MakeLParam(1000, 600)}}},
      {"maximise then its new size",
       {WindowEvent(SDL_WINDOWEVENT_MAXIMIZED), WindowEvent(SDL_WINDOWEVENT_SIZE_CHANGED, 1920, 1050)},
       {{WM_SIZE, SIZE_MAXIMIZED, MakeLParam(854, 480)}, {WM_SIZE, SIZE_MAXIMIZED, MakeLParam(1920, 1050)}}},
      {"minimise", {WindowEvent(SDL_WINDOWEVENT_MINIMIZED)}, {{WM_SIZE, SIZE_MINIMIZED, 0}}},
      {"focus gained, again, then lost",
       {WindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED), WindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED),
        WindowEvent(SDL_WINDOWEVENT_FOCUS_LOST)},
       {{WM_ACTIVATEAPP, 1, 0},
        {WM_ACTIVATE, WA_ACTIVE, 0},
        {WM_SETFOCUS, 0, 0},
        {WM_ACTIVATE, WA_INACTIVE, 0},
        {WM_ACTIVATEAPP, 0, 0},
        {WM_KILLFOCUS, 0, 0}}},
      {"a key held across a focus loss is a fresh press afterwards",
       {WindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED), KeyEvent(true, SDL_SCANCODE_A),
        WindowEvent(SDL_WINDOWEVENT_FOCUS_LOST), WindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED),
        KeyEvent(true, SDL_SCANCODE_A)},
       {{WM_ACTIVATEAPP, 1, 0},
        {WM_ACTIVATE, WA_ACTIVE, 0},
        {WM_SETFOCUS, 0, 0},
        {WM_KEYDOWN, 'A', KeyL(0x1E)},
        {WM_ACTIVATE, WA_INACTIVE, 0},
        {WM_ACTIVATEAPP, 0, 0},
        {WM_KILLFOCUS, 0, 0},
        {WM_ACTIVATEAPP, 1, 0},
        {WM_ACTIVATE, WA_ACTIVE, 0},
        {WM_SETFOCUS, 0, 0},
        {WM_KEYDOWN, 'A', KeyL(0x1E)}}},
      {"close box", {WindowEvent(SDL_WINDOWEVENT_CLOSE)}, {{WM_CLOSE, 0, 0}}},
      {"quit request", {PlainEvent(SDL_QUIT)}, {{WM_CLOSE, 0, 0}}},
      {"controller plugged in", {PlainEvent(SDL_JOYDEVICEADDED)}, {{WM_DEVICECHANGE, 7, 0}}},
      {"exposed: nothing", {WindowEvent(SDL_WINDOWEVENT_EXPOSED)}, {}},
  });
}

// Reads the translator's fields directly, since messages alone would not show that the values are
// kept for later events.
TEST(EventTranslate, RemembersClientSizeAndMouse) {
  TEventTranslator t;
  EventTranslator_Init(&t, 854, 480);
  // The returned messages are ignored; only the state left in t matters. The new size differs from
  // the initial 854 by 480, so a stale value would fail.
  TranslateAll({WindowEvent(SDL_WINDOWEVENT_SIZE_CHANGED, 640, 360), MotionEvent(12, 34)}, &t);
  EXPECT_EQ(t.clientWidth, 640);
  EXPECT_EQ(t.clientHeight, 360);
  EXPECT_EQ(t.mouseX, 12);
  EXPECT_EQ(t.mouseY, 34);
}
