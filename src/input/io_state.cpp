/*
 * Keeps the input state in two copies: message handlers write g_IOWindow at any moment, while
 * scripts and events read g_IOFrame, which IO_Update renews once per frame. The update drops the
 * old pressed, released and wheel flags, then takes in either a recorded frame or the window state
 * followed by gamepads and virtual keys, and finally records the result if asked. Setters and
 * clears that must outlast the next update change both copies. IO_Init has to run before the first
 * update, and IO_End closes what it opened.
 */
#include "input/io_state.h"

#include <cstring>

#include "platform/window/window.h"
#include "world/command_line.h"
#include "input/gamepad.h"
#include "input/io_record.h"
#include "input/io_window_proc.h"
#include "input/virtual_keys.h"

IOFrameState g_IOFrame;
IOWindowState g_IOWindow;
// Length in units of the text that IO_OnChar extends. Whatever replaces g_IOWindow.text has to set
// this too, or typing continues at the wrong place.
int32_t g_IOTextCount = 0;

static bool s_firstUpdate = true;
static void (*s_pointToRoom)(int32_t, int32_t, int32_t*, int32_t*) = nullptr;

// ---------------------------------------------------------------------------------------------
// Platform

static int16_t WindowKeyState(int vk) { return Window_GetKeyState(vk); }
static bool WindowCursorPos(int32_t* x, int32_t* y) {
  int cx = 0, cy = 0, wx = 0, wy = 0;
  // On failure the outputs stay unset; the caller then keeps the last known cursor position.
  if (!Window_GetCursorPos(&cx, &cy)) return false;
  // The cursor position is relative to the window, so adding the window's own position gives
  // screen coordinates.
  Window_GetPosition(&wx, &wy);
  *x = cx + wx;
  *y = cy + wy;
  return true;
}
static const IOPlatform kWindowPlatform = {WindowKeyState, WindowCursorPos};
static IOPlatform s_platform = kWindowPlatform;

// The struct is copied, so the caller's need not outlive the call. Null restores the window
// functions, and single members may be null because the users check them.
void IO_SetPlatform(const IOPlatform* platform) { s_platform = platform ? *platform : kWindowPlatform; }

// ---------------------------------------------------------------------------------------------
// Keys

static bool KeyInRange(uint32_t key) { return key < uint32_t(IO_KEYS); }

int32_t IO_KeyDown(uint32_t key) { return KeyInRange(key) ? g_IOFrame.keyDown[key] : 0; }
int32_t IO_KeyPressed(uint32_t key) { return KeyInRange(key) ? g_IOFrame.keyPressed[key] : 0; }
int32_t IO_KeyReleased(uint32_t key) { return KeyInRange(key) ? g_IOFrame.keyReleased[key] : 0; }

void IO_KeyClear(uint32_t key) {
  if (!KeyInRange(key)) return;
  // Both copies must be cleared: the next update copies the window's held flags over the frame's,
  // so a key cleared only in the frame would come back. A key still physically held reads as up
  // until its next key-down message.
  g_IOFrame.keyDown[key] = g_IOFrame.keyPressed[key] = g_IOFrame.keyReleased[key] = 0;
  g_IOWindow.keyDown[key] = g_IOWindow.keyPressed[key] = g_IOWindow.keyReleased[key] = 0;
}

void IO_KeyClearAll() {
  g_IOFrame.lastKey = g_IOFrame.currentKey = 0;
  // previousKey may keep its old value, because IO_OnKeyUp returns to it only while its keyDown
  // flag is set, and those are cleared below.
  g_IOWindow.lastKey = g_IOWindow.currentKey = 0;
  g_IOFrame.lastChar = g_IOWindow.lastChar = 0;
  std::memset(g_IOFrame.keyDown, 0, sizeof g_IOFrame.keyDown);
  std::memset(g_IOFrame.keyPressed, 0, sizeof g_IOFrame.keyPressed);
  std::memset(g_IOFrame.keyReleased, 0, sizeof g_IOFrame.keyReleased);
  std::memset(g_IOWindow.keyDown, 0, sizeof g_IOWindow.keyDown);
  std::memset(g_IOWindow.keyPressed, 0, sizeof g_IOWindow.keyPressed);
  std::memset(g_IOWindow.keyReleased, 0, sizeof g_IOWindow.keyReleased);
}

int32_t IO_GetLastKey() { return g_IOFrame.lastKey; }
void IO_SetLastKey(int32_t key) {
  g_IOFrame.lastKey = g_IOWindow.lastKey = key;
  // keyboard_key reads 0 from the next frame on.
  g_IOWindow.currentKey = 0;
}
int32_t IO_GetCurrentKey() { return g_IOFrame.currentKey; }
void IO_SetCurrentKey(int32_t key) {
  // Changes only the frame copy, so a live update replaces it with the window's current key; the
  // first update is the exception and carries it over.
  if (KeyInRange(uint32_t(key))) g_IOFrame.currentKey = key;
}
uint16_t IO_GetLastChar() { return g_IOFrame.lastChar; }

// The text as UTF-8: each unit below 0x10000 as 1 to 3 bytes, a surrogate pair as one 4-byte
// character.
const char* IO_GetString() {
  // Three bytes per unit is the worst case, since a surrogate pair spends two units on four bytes.
  // The buffer is shared, so the returned text holds only until the next call.
  static char buffer[IO_TEXT_MAX * 3 + 1];
  size_t n = 0;
  const uint16_t* t = g_IOFrame.text;
  for (int i = 0; i < IO_TEXT_MAX && t[i]; i++) {
    uint32_t c = t[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < IO_TEXT_MAX && t[i + 1] >= 0xDC00 && t[i + 1] < 0xE000) {
      // For the pair D83D DE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A surrogate without its
      // partner is not joined and goes out as three bytes of its own.
      c = 0x10000 + ((c - 0xD800) << 10) + (t[i + 1] - 0xDC00);
      i++;
    }
    if (c < 0x80) {
      buffer[n++] = char(c);
    } else if (c < 0x800) {
      buffer[n++] = char(0xC0 | (c >> 6));
      buffer[n++] = char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      buffer[n++] = char(0xE0 | (c >> 12));
      buffer[n++] = char(0x80 | ((c >> 6) & 0x3F));
      buffer[n++] = char(0x80 | (c & 0x3F));
    } else {
      buffer[n++] = char(0xF0 | (c >> 18));
      buffer[n++] = char(0x80 | ((c >> 12) & 0x3F));
      buffer[n++] = char(0x80 | ((c >> 6) & 0x3F));
      buffer[n++] = char(0x80 | (c & 0x3F));
    }
  }
  buffer[n] = 0;
  return buffer;
}

// One UTF-8 character at *p (advanced past it); a malformed byte reads as itself.
static uint32_t DecodeUtf8(const unsigned char** p) {
  const unsigned char* s = *p;
  uint32_t c = s[0];
  // The number of continuation bytes the lead byte announces. Stray continuation bytes (0x80 to
  // 0xBF) and bytes from 0xF8 up get 0 and so read as themselves.
  int extra = c >= 0xF0 && c < 0xF8 ? 3 : c >= 0xE0 ? (c < 0xF0 ? 2 : 0) : c >= 0xC0 ? 1 : 0;
  uint32_t v = extra == 3 ? (c & 0x07) : extra == 2 ? (c & 0x0F) : extra == 1 ? (c & 0x1F) : c;
  for (int i = 1; i <= extra; i++) {
    // The terminating zero fails this test too, so a character cut off by the end of the string
    // never leads the loop past it.
    if ((s[i] & 0xC0) != 0x80) {
      *p = s + 1;
      return c;
    }
    // Each continuation byte adds six bits: C3 A9 starts as 3 and becomes (3 << 6) | 0x29 = 0xE9.
    v = (v << 6) | (s[i] & 0x3F);
  }
  *p = s + 1 + extra;
  return v;
}

void IO_SetLastCharacter(const char* utf8) {
  uint16_t c = 0;
  if (utf8 && *utf8) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8);
    uint32_t v = DecodeUtf8(&p);
    // The last character is a single 16-bit unit, so one that would need a surrogate pair becomes
    // 0xFFFD. A null or empty string stores 0.
    c = uint16_t(v < 0x10000 ? v : 0xFFFD);
  }
  g_IOFrame.lastChar = g_IOWindow.lastChar = c;
}

void IO_SetString(const char* utf8) {
  int32_t n = 0;
  if (utf8) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8);
    while (*p && n < IO_TEXT_MAX) {
      uint32_t c = DecodeUtf8(&p);
      if (c >= 0x10000 && c < 0x110000) {
        // A pair is stored whole or not at all; if only one unit is left, the text ends here.
        if (n + 2 > IO_TEXT_MAX) break;
        c -= 0x10000;
        g_IOFrame.text[n++] = uint16_t(0xD800 + (c >> 10));
        g_IOFrame.text[n++] = uint16_t(0xDC00 + (c & 0x3FF));
      } else {
        g_IOFrame.text[n++] = uint16_t(c < 0x10000 ? c : 0xFFFD);
      }
    }
  }
  // n can equal IO_TEXT_MAX, so the array needs one unit more than that for the terminator.
  g_IOFrame.text[n] = 0;
  g_IOTextCount = n;
  // Without this copy the next live update would bring back the old text, and typing would extend
  // it.
  std::memcpy(g_IOWindow.text, g_IOFrame.text, sizeof g_IOWindow.text);
}

// ---------------------------------------------------------------------------------------------
// Buttons

static bool DeviceInRange(int32_t device) { return device >= 0 && device < IO_DEVICES; }
static bool ButtonInRange(int32_t button) { return button >= 1 && button <= IO_BUTTONS; }

int32_t IO_GetButton(int32_t device) { return DeviceInRange(device) ? g_IOFrame.currentButton[device] : 0; }
void IO_SetButton(int32_t button, int32_t device) {
  // Frame copy only: for device 0 the next live update overwrites it, except for the first one.
  if (ButtonInRange(button) && DeviceInRange(device)) g_IOFrame.currentButton[device] = button;
}
int32_t IO_GetLastButton(int32_t device) { return DeviceInRange(device) ? g_IOFrame.lastButton[device] : 0; }
void IO_SetLastButton(int32_t button, int32_t device) {
  if (ButtonInRange(button) && DeviceInRange(device)) g_IOFrame.lastButton[device] = button;
}
int32_t IO_ButtonDown(int32_t button, int32_t device) {
  return ButtonInRange(button) && DeviceInRange(device) ? g_IOFrame.buttonDown[device][button - 1] : 0;
}
int32_t IO_ButtonPressed(int32_t button, int32_t device) {
  return ButtonInRange(button) && DeviceInRange(device) ? g_IOFrame.buttonPressed[device][button - 1] : 0;
}
int32_t IO_ButtonReleased(int32_t button, int32_t device) {
  return ButtonInRange(button) && DeviceInRange(device) ? g_IOFrame.buttonReleased[device][button - 1] : 0;
}
int32_t IO_WheelUp(int32_t device) { return DeviceInRange(device) ? g_IOFrame.wheelUp[device] : 0; }
int32_t IO_WheelDown(int32_t device) { return DeviceInRange(device) ? g_IOFrame.wheelDown[device] : 0; }

void IO_ButtonClear(int32_t button, int32_t device) {
  if (!ButtonInRange(button) || !DeviceInRange(device)) return;
  int b = button - 1;
  g_IOFrame.buttonDown[device][b] = g_IOFrame.buttonPressed[device][b] = g_IOFrame.buttonReleased[device][b] =
      0;
  // Only device 0 is fed from the window, so only it has a second copy to clear.
  if (device == 0) g_IOWindow.buttonDown[b] = g_IOWindow.buttonPressed[b] = g_IOWindow.buttonReleased[b] = 0;
}

static int32_t CheckButton(int32_t button, int32_t device, int32_t (*flag)(int32_t, int32_t)) {
  // -1 asks whether any button is set and 0 whether none is: with just the left one held they give
  // 1 and 0. For a device out of range every flag reads 0, so button 0 answers 1.
  if (button == -1 || button == 0) {
    bool any = false;
    for (int32_t b = 1; b <= IO_BUTTONS; b++) any = any || flag(b, device) == 1;
    return button == -1 ? any : !any;
  }
  return ButtonInRange(button) ? flag(button, device) : 0;
}
int32_t IO_MouseCheckButton(int32_t button, int32_t device) {
  return CheckButton(button, device, IO_ButtonDown);
}
int32_t IO_MouseCheckButtonPressed(int32_t button, int32_t device) {
  return CheckButton(button, device, IO_ButtonPressed);
}
int32_t IO_MouseCheckButtonReleased(int32_t button, int32_t device) {
  return CheckButton(button, device, IO_ButtonReleased);
}

// ---------------------------------------------------------------------------------------------
// Key map and mouse position

uint32_t IO_GetKeyMap(uint32_t key) { return KeyInRange(key) ? g_IOFrame.keyMap[key] : key; }
void IO_SetKeyMap(uint32_t key, uint32_t target) {
  // The target is stored unchecked; the key handlers test it after mapping. Mapping is a single
  // step: with 65 to 66 and 66 to 67, key 65 reports 66.
  if (KeyInRange(key)) g_IOFrame.keyMap[key] = target;
}
void IO_ResetKeyMap() {
  for (uint32_t k = 0; k < uint32_t(IO_KEYS); k++) g_IOFrame.keyMap[k] = k;
}

void IO_DeviceMouseWindow(int32_t device, int32_t* x, int32_t* y) {
  *x = DeviceInRange(device) ? g_IOFrame.rawMouseX[device] : 0;
  *y = DeviceInRange(device) ? g_IOFrame.rawMouseY[device] : 0;
}
void IO_SetRoomMapping(void (*pointToRoom)(int32_t, int32_t, int32_t*, int32_t*)) {
  s_pointToRoom = pointToRoom;
}
auto IO_RoomMapping() -> void (*)(int32_t, int32_t, int32_t*, int32_t*) { return s_pointToRoom; }
void IO_WindowToRoom(int32_t wx, int32_t wy, int32_t* rx, int32_t* ry) {
  // Until a mapping is set, room and window coordinates are the same.
  if (s_pointToRoom) {
    s_pointToRoom(wx, wy, rx, ry);
  } else {
    *rx = wx;
    *ry = wy;
  }
}
static void DeviceMouseRoom(int32_t device, int32_t* x, int32_t* y) {
  // An absent device answers room position 0, 0 directly; sent through the mapping, window point
  // 0, 0 could come out as some other place in the room.
  if (!DeviceInRange(device)) {
    *x = *y = 0;
    return;
  }
  int32_t wx, wy;
  IO_DeviceMouseWindow(device, &wx, &wy);
  IO_WindowToRoom(wx, wy, x, y);
}
int32_t IO_DeviceMouseX(int32_t device) {
  int32_t x, y;
  DeviceMouseRoom(device, &x, &y);
  return x;
}
int32_t IO_DeviceMouseY(int32_t device) {
  int32_t x, y;
  DeviceMouseRoom(device, &x, &y);
  return y;
}

// ---------------------------------------------------------------------------------------------
// Clear, update, start and end

void IO_Clear() {
  // Clears text, keys, device 0's buttons and the wheel in both copies, so the next update cannot
  // restore them. Mouse positions, pointer records, the key map and the other devices keep their
  // values.
  std::memset(g_IOFrame.text, 0, sizeof g_IOFrame.text);
  std::memcpy(g_IOWindow.text, g_IOFrame.text, sizeof g_IOWindow.text);
  g_IOTextCount = 0;
  IO_KeyClearAll();
  g_IOFrame.lastButton[0] = g_IOFrame.currentButton[0] = 0;
  g_IOWindow.lastButton = g_IOWindow.currentButton = 0;
  g_IOFrame.wheelUp[0] = g_IOFrame.wheelDown[0] = 0;
  g_IOWindow.wheelUp = g_IOWindow.wheelDown = 0;
  std::memset(g_IOWindow.buttonDown, 0, sizeof g_IOWindow.buttonDown);
  std::memset(g_IOWindow.buttonPressed, 0, sizeof g_IOWindow.buttonPressed);
  std::memset(g_IOWindow.buttonReleased, 0, sizeof g_IOWindow.buttonReleased);
  std::memset(g_IOFrame.buttonDown[0], 0, sizeof g_IOFrame.buttonDown[0]);
  std::memset(g_IOFrame.buttonPressed[0], 0, sizeof g_IOFrame.buttonPressed[0]);
  std::memset(g_IOFrame.buttonReleased[0], 0, sizeof g_IOFrame.buttonReleased[0]);
}

// Left and right Shift come from the key state, not from messages.
static void PollShift(int vk) {
  // A negative state means the high bit is set, which marks the key as down.
  bool down = s_platform.getKeyState && s_platform.getKeyState(vk) < 0;
  if (down) {
    // The frame's keyDown still holds the previous frame's value here, which turns the polled
    // level into an edge: the first poll that finds the key down gives pressed 1, the next one 0.
    // The release below works the same way.
    g_IOWindow.keyPressed[vk] = g_IOFrame.keyDown[vk] != 1;
    g_IOWindow.keyDown[vk] = 1;
    g_IOWindow.keyReleased[vk] = 0;
  } else {
    g_IOWindow.keyReleased[vk] = g_IOFrame.keyDown[vk] != 0;
    g_IOWindow.keyDown[vk] = 0;
    g_IOWindow.keyPressed[vk] = 0;
  }
}

void IO_UpdateFromWindow() {
  IOFrameState& f = g_IOFrame;
  IOWindowState& w = g_IOWindow;
  // Some setters write only the frame copy, so without this step the copying further down would
  // replace their values with the window's.
  if (s_firstUpdate) {
    // Carries over only what scripts set before the first frame.
    std::memcpy(w.text, f.text, sizeof w.text);
    w.lastKey = f.lastKey;
    w.lastChar = f.lastChar;
    w.currentKey = f.currentKey;
    std::memcpy(w.keyDown, f.keyDown, sizeof w.keyDown);
    std::memcpy(w.keyPressed, f.keyPressed, sizeof w.keyPressed);
    std::memcpy(w.keyReleased, f.keyReleased, sizeof w.keyReleased);
    w.lastButton = f.lastButton[0];
    w.currentButton = f.currentButton[0];
    std::memcpy(w.buttonDown, f.buttonDown[0], sizeof w.buttonDown);
    std::memcpy(w.buttonPressed, f.buttonPressed[0], sizeof w.buttonPressed);
    std::memcpy(w.buttonReleased, f.buttonReleased[0], sizeof w.buttonReleased);
    w.wheelUp = f.wheelUp[0];
    w.wheelDown = f.wheelDown[0];
    s_firstUpdate = false;
  }
  int32_t cx, cy;
  if (s_platform.getCursorPos && s_platform.getCursorPos(&cx, &cy)) {
    f.cursorPos[0] = cx;
    f.cursorPos[1] = cy;
  }
  // The same window position goes to mouseX, to device 0 and to the first pointer record; other
  // devices are not touched.
  f.mouseX = f.rawMouseX[0] = w.pointer[0].x = w.mouseX;
  f.mouseY = f.rawMouseY[0] = w.pointer[0].y = w.mouseY;
  // Must run before the held flags are copied: it compares with the old ones in f and leaves its
  // results in w for the copies below.
  PollShift(160);
  PollShift(161);

  std::memcpy(f.text, w.text, sizeof f.text);
  f.currentKey = w.currentKey;
  f.lastKey = w.lastKey;
  f.lastChar = w.lastChar;
  std::memcpy(f.keyDown, w.keyDown, sizeof f.keyDown);
  for (int k = 0; k < IO_KEYS; k++) {
    // Pressed and released flags are added, not copied, so those already in the frame survive when
    // this runs without the clearing in IO_Update. Held flags are replaced whole.
    if (w.keyPressed[k]) f.keyPressed[k] = 1;
    if (w.keyReleased[k]) f.keyReleased[k] = 1;
  }
  f.currentButton[0] = w.currentButton;
  f.lastButton[0] = w.lastButton;
  std::memcpy(f.buttonDown[0], w.buttonDown, sizeof w.buttonDown);
  f.wheelUp[0] = w.wheelUp;
  f.wheelDown[0] = w.wheelDown;
  for (int b = 0; b < IO_BUTTONS; b++) {
    if (w.buttonPressed[b]) f.buttonPressed[0][b] = 1;
    if (w.buttonReleased[b]) f.buttonReleased[0][b] = 1;
  }
  // Each press, release and wheel turn is handed over once; left set, it would show again in every
  // later frame. The held flags stay, since only a message, a poll or a clear ends them.
  std::memset(w.keyPressed, 0, sizeof w.keyPressed);
  std::memset(w.keyReleased, 0, sizeof w.keyReleased);
  w.wheelUp = w.wheelDown = 0;
  std::memset(w.buttonPressed, 0, sizeof w.buttonPressed);
  std::memset(w.buttonReleased, 0, sizeof w.buttonReleased);
}

void IO_Update() {
  IOFrameState& f = g_IOFrame;
  // Done in playback as well: once the recording has run out nothing is decoded, and these clears
  // keep the last frame's presses from repeating while held keys remain.
  std::memset(f.keyPressed, 0, sizeof f.keyPressed);
  std::memset(f.keyReleased, 0, sizeof f.keyReleased);
  std::memset(f.wheelUp, 0, sizeof f.wheelUp);
  std::memset(f.wheelDown, 0, sizeof f.wheelDown);
  std::memset(f.buttonPressed, 0, sizeof f.buttonPressed);
  std::memset(f.buttonReleased, 0, sizeof f.buttonReleased);
  if (IO_PlaybackActive()) {
    // Nothing live is read: a recording replays the same whatever pads are plugged in.
    IO_PlaybackFrame();
  } else {
    // The pointer records come over whole before the update; the virtual keys consume them.
    std::memcpy(f.pointer, g_IOWindow.pointer, sizeof f.pointer);
    // Goes before the gamepads and virtual keys because it overwrites the frame's held flags
    // whole, and would wipe any they had set.
    IO_UpdateFromWindow();
    GamepadXInput_Update();
    IO_UpdateVirtualKeys();
  }
  // Comes last so that the record holds the frame as scripts will see it. Record and playback are
  // never active together.
  if (IO_RecordActive()) IO_RecordFrame();
}

void IO_Reset() {
  std::memset(&g_IOFrame, 0, sizeof g_IOFrame);
  std::memset(&g_IOWindow, 0, sizeof g_IOWindow);
  g_IOTextCount = 0;
  // The key map lives in the frame state, so the memset above has set every entry to 0; without
  // this each key would report code 0.
  IO_ResetKeyMap();
  s_firstUpdate = true;
}

void IO_Init() {
  // IO_Clear does not touch the pointer records, so they are emptied here.
  std::memset(g_IOFrame.pointer, 0, sizeof g_IOFrame.pointer);
  IO_Clear();
  // The map starts out zeroed like the rest of the static state and must be made one-to-one before
  // the first key message.
  IO_ResetKeyMap();
  // Has to be open before the first IO_Update, which decides by it between live input and
  // playback.
  IO_OpenRecordFile();
  IO_CreateVirtualKeys();
  IO_LoadOptionsVirtualKeys();
  Gamepad_Setup(g_RunnerFlags.noDirectInput ? 0 : 8);
}

void IO_End() {
  // Also ends the record and playback modes, so a later IO_Update would read live input.
  IO_CloseRecordFile();
  IO_FreeVirtualKeys();
  Gamepad_End();
}
