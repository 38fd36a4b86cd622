// The input state, kept twice: the window-side copy that the message handlers (io_handlers.h)
// change whenever messages are pumped, and the frame-side copy that every reader (events,
// built-ins, built-in variables) sees, rebuilt once per frame by IO_Update as the frame step's
// first phase. So scripts see one stable picture of the input for a whole frame. Main thread only.
//
// Key codes are taken as unsigned: a code above 255 is outside every key array (reads 0, writes
// ignored). Mouse devices are 0..9 and buttons 1..3 (1 left, 2 right, 3 middle).
#pragma once
#include <cstdint>

constexpr int IO_KEYS = 256;
constexpr int IO_TEXT_UNITS = 1025;  // 1,024 characters and the terminating 0
constexpr int IO_TEXT_MAX = 1024;
constexpr int IO_DEVICES = 10;
constexpr int IO_BUTTONS = 3;
constexpr int IO_TOUCH_POINTS = 128;

// One finger, or the left button: flags bit 31 while down.
struct TouchPoint {
  uint32_t flags;
  int32_t x, y;
};
constexpr uint32_t TOUCH_DOWN = 0x80000000u;

struct IOFrameState {
  uint16_t lastChar;
  uint16_t text[IO_TEXT_UNITS];
  int32_t lastKey;
  int32_t currentKey;
  uint8_t keyDown[IO_KEYS];
  uint8_t keyPressed[IO_KEYS];
  uint8_t keyReleased[IO_KEYS];
  int32_t lastButton[IO_DEVICES];
  int32_t currentButton[IO_DEVICES];
  uint8_t buttonDown[IO_DEVICES][IO_BUTTONS];
  uint8_t buttonPressed[IO_DEVICES][IO_BUTTONS];
  uint8_t buttonReleased[IO_DEVICES][IO_BUTTONS];
  uint8_t wheelUp[IO_DEVICES];
  uint8_t wheelDown[IO_DEVICES];
  int32_t cursorPos[2];    // screen coordinates
  int32_t mouseX, mouseY;  // window client coordinates
  int32_t rawMouseX[IO_DEVICES], rawMouseY[IO_DEVICES];
  uint32_t keyMap[IO_KEYS];
  TouchPoint pointer[IO_TOUCH_POINTS];
};

struct IOWindowState {
  uint16_t lastChar;
  uint16_t text[IO_TEXT_UNITS];
  int32_t lastKey, currentKey;
  int32_t previousKey;  // the current key before the last key-down
  uint8_t keyDown[IO_KEYS];
  uint8_t keyPressed[IO_KEYS];
  uint8_t keyReleased[IO_KEYS];
  int32_t lastButton, currentButton;  // device 0
  uint8_t buttonDown[IO_BUTTONS];
  uint8_t buttonPressed[IO_BUTTONS];
  uint8_t buttonReleased[IO_BUTTONS];
  uint8_t wheelUp, wheelDown;
  int32_t mouseX, mouseY;
  TouchPoint pointer[IO_TOUCH_POINTS];  // only record 0 is written (the left button)
};

extern IOFrameState g_IOFrame;
extern IOWindowState g_IOWindow;
// The typed text's character count, shared by both copies' text.
extern int32_t g_IOTextCount;

// What the update asks of the platform: the key state of a virtual key (negative while down) and
// the cursor in screen coordinates (false when unknown). Default: the game window's. Tools and
// tests replace it; null restores the default.
struct IOPlatform {
  int16_t (*getKeyState)(int vk);
  bool (*getCursorPos)(int32_t* x, int32_t* y);
};
void IO_SetPlatform(const IOPlatform* platform);

// Keys.
int32_t IO_KeyDown(uint32_t key);
int32_t IO_KeyPressed(uint32_t key);
int32_t IO_KeyReleased(uint32_t key);
void IO_KeyClear(uint32_t key);
void IO_KeyClearAll();
int32_t IO_GetLastKey();
void IO_SetLastKey(int32_t key);
int32_t IO_GetCurrentKey();
void IO_SetCurrentKey(int32_t key);
uint16_t IO_GetLastChar();
// The first character of a UTF-8 text (below 0x10000) as the last char of both copies; the empty
// text gives 0.
void IO_SetLastCharacter(const char* utf8);
// The frame text as UTF-8, in a buffer that the next call overwrites.
const char* IO_GetString();
// The first 1,024 characters of a UTF-8 text (null: empty) into both copies.
void IO_SetString(const char* utf8);

// Mouse buttons and wheel.
int32_t IO_GetButton(int32_t device);
void IO_SetButton(int32_t button, int32_t device);
int32_t IO_GetLastButton(int32_t device);
void IO_SetLastButton(int32_t button, int32_t device);
int32_t IO_ButtonDown(int32_t button, int32_t device);
int32_t IO_ButtonPressed(int32_t button, int32_t device);
int32_t IO_ButtonReleased(int32_t button, int32_t device);
int32_t IO_WheelUp(int32_t device);
int32_t IO_WheelDown(int32_t device);
void IO_ButtonClear(int32_t button, int32_t device);

// The mouse tests shared with the device-mouse built-ins: button -1 any, 0 none, 1..3 one button.
int32_t IO_MouseCheckButton(int32_t button, int32_t device);
int32_t IO_MouseCheckButtonPressed(int32_t button, int32_t device);
int32_t IO_MouseCheckButtonReleased(int32_t button, int32_t device);

// The key map: applied by the key handlers only, so the arrays, events and built-ins see mapped
// keys.
uint32_t IO_GetKeyMap(uint32_t key);
void IO_SetKeyMap(uint32_t key, uint32_t target);
void IO_ResetKeyMap();

// The device's mouse position in window client coordinates ((0, 0) outside 0..9), and in room
// coordinates through the window's mapping (IO_SetRoomMapping; without one, the window position).
void IO_DeviceMouseWindow(int32_t device, int32_t* x, int32_t* y);
int32_t IO_DeviceMouseX(int32_t device);
int32_t IO_DeviceMouseY(int32_t device);
// A window point in room coordinates through the same mapping.
void IO_WindowToRoom(int32_t wx, int32_t wy, int32_t* rx, int32_t* ry);
// The view-aware mapping from a window point to the room, installed by the drawing layer.
void IO_SetRoomMapping(void (*pointToRoom)(int32_t wx, int32_t wy, int32_t* rx, int32_t* ry));
auto IO_RoomMapping() -> void (*)(int32_t, int32_t, int32_t*, int32_t*);  // as installed

// Clears the typed text, the keys and device 0's buttons and wheel in both copies.
void IO_Clear();
// The frame's update: pressed, released and wheel flags cleared, then the window state (or one
// frame of the playback file), the virtual keys, and the frame written to the record file.
void IO_Update();
// The window-side copy into the frame-side one (part of IO_Update).
void IO_UpdateFromWindow();
// Start-up (the record or playback file from the command line, the virtual-key table) and
// shut-down. IO_Reset puts every piece of state back as at program start (tests, passes).
void IO_Init();
void IO_End();
void IO_Reset();
