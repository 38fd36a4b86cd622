// The game window: creation over platform/window, its window procedure (input, focus, deferred
// resizes, Alt+Enter), the window module (caption, size and position requests, limits, cursors,
// background colour, view-port slots, window-to-room mapping) and the display queries.
#pragma once
#include <cstdint>
#include <string>

// What the window asks of the runner beyond input. Keys, characters, the mouse and the wheel go to the
// input layer's message handler (GR_Window_SetInputMessageHandler) alone; without it they only update
// the window state.
struct GR_WindowInputHandlers {
  void (*devicesChanged)() = nullptr;
  void (*pauseEvent)() = nullptr;
  // The game end request of Alt+F4 when the runner was launched by another game.
  void (*gameEnd)() = nullptr;
  bool (*launchedGame)() = nullptr;
};
void GR_Window_SetInputHandlers(const GR_WindowInputHandlers* handlers);
// The table as installed (every member null until then).
const GR_WindowInputHandlers& GR_Window_InputHandlers();
// The input area's whole-message handler (IO_HandleWindowMessage's shape): key, character, mouse,
// wheel and focus-loss messages go to it; until it is installed they only update the window state.
typedef bool (*GR_InputMessageHandler)(uint32_t message, uintptr_t wParam, intptr_t lParam, intptr_t* result);
void GR_Window_SetInputMessageHandler(GR_InputMessageHandler handler);
GR_InputMessageHandler GR_Window_InputMessageHandler();  // as installed

struct GR_GameWindow {
  bool exists = false;
  uint32_t infoFlags = 0;
  uint32_t windowedStyle = 0xCA0000, fullscreenStyle = 0x80000000u;
  int currentCursorSlot = 0;  // -1 hidden
  int captureCount = 0;
  bool sizingNow = false;
  bool movedByUser = false;
  bool showPending = true;
  bool hasFocus = false;
  int clientWidth = 0, clientHeight = 0;
  int outerWidth = 0, outerHeight = 0;
  // Options the runner sets: show the cursor (the options record's show-cursor option, which the
  // cursor action changes too: GR_Window_SetShowCursorOption), Alt+Enter switches full screen.
  bool showCursorOption = true;
  bool fullscreenSwitchOption = true;
};
extern GR_GameWindow g_GameWindow;

struct ViewPortSlot {
  uint8_t inUse = 0;
  float viewX = 0, viewY = 0, viewW = 0, viewH = 0;
  float portX = 0, portY = 0, portW = 0, portH = 0;
  float angle = 0;
  int32_t surfaceId = -1, cameraId = -1;
};

// Creation and the procedure.
bool GR_Window_Create(int width, int height, uint32_t infoFlags, const char* caption);
intptr_t GR_Window_Proc(uint32_t message, uintptr_t wParam, intptr_t lParam);
bool GR_Window_ShowPending();
void GR_Window_ApplyPendingSize();
void GR_Window_BringToFront();
void GR_Window_Destroy();

// The window module.
// Keeps the caption (window_get_caption, the message boxes' title) and, unless told not to, shows it
// as the window's title.
void GR_Window_SetCaption(const char* text, bool apply = true);
const char* GR_Window_GetCaption();
bool GR_Window_IsFullscreen();
void GR_Window_SetFullscreen(bool on);
void GR_Window_Center();
void GR_Window_SetPosition(int x, int y);
int GR_Window_GetX();
int GR_Window_GetY();
int GR_Window_GetClientWidth();
int GR_Window_GetClientHeight();
void GR_Window_SetSize(int w, int h);
void GR_Window_SetRectangle(int x, int y, int w, int h);
void GR_Window_SetMinWidth(int v);
void GR_Window_SetMaxWidth(int v);
void GR_Window_SetMinHeight(int v);
void GR_Window_SetMaxHeight(int v);
int GR_Window_GetWidth();
int GR_Window_GetHeight();
void GR_Window_SetRememberedSize(int w, int h);
void GR_Window_SetColour(uint32_t colour);
uint32_t GR_Window_GetColour();
// The background colour as stored (0xFF000000 or'ed with the 24-bit colour).
uint32_t GR_Window_GetColourARGB();
void GR_Window_SetCursor(int32_t kind);
// The show-cursor option: while it is off no cursor is shown and cursor kinds are only recorded.
void GR_Window_SetShowCursorOption(bool show);
int32_t GR_Window_GetCursor();
// Cursor kind (-22..0) to the slot of the cursor table, -1 for kinds outside.
int GR_Window_CursorSlot(int32_t kind);
void GR_Window_SetMousePosition(int x, int y);
void GR_Window_SetViewPortSlot(int i, float portX, float portY, float portW, float portH, float viewX,
                               float viewY, float viewW, float viewH, float angle, int32_t surfaceId,
                               int32_t cameraId);
void GR_Window_ClearViewPortSlot(int i);
void GR_Window_ResetViewPorts();
const ViewPortSlot* GR_Window_GetViewPortSlot(int i);
int GR_Window_ViewPortCount();
// Where the application surface appears in the back buffer.
void GR_AppSurface_GetDisplayRect(int* left, int* top, int* right, int* bottom);
// The application surface as the drawing layer reports it (size, active); 0 x 0 when none.
void GR_AppSurface_SetInfo(int width, int height, bool active);
// Maps a window point through a slot's view into the room; false when the slot maps nothing.
bool GR_Window_PointThroughView(int slot, int wx, int wy, int* rx, int* ry);
void GR_Window_RoomToWindow(int slot, float x, float y, int* wx, int* wy);
// The slot of the view drawn to the screen under a window point (highest slot first), -1 for none.
int GR_Window_ViewUnderPoint(int wx, int wy);
// Without views in use: the window point scaled to the room (room size given, 0 for none).
void GR_Window_PointToRoom(int wx, int wy, int roomWidth, int roomHeight, int* rx, int* ry);

// Per adapter, 8 doubles: the part of (x1, y1)-(x2, y2) on that display (zeros when none), then the
// display's work area. The caller owns the array (delete[]); null and 0 without adapters.
int GR_Window_GetVisibleRects(double x1, double y1, double x2, double y2, double** out);

// Display queries. Mode changes never touch the user's desktop: a request succeeds only when the
// display already is in the asked mode.
int Display_GetWidth();
int Display_GetHeight();
int Display_GetColourDepth();
int Display_GetFrequency();
bool Display_TestMode(int w, int h, int frequency, int bits);
bool GR_Display_SetMode(int w, int h, int frequency, int bits);
bool Display_SetSize(int w, int h);
bool Display_SetFrequency(int frequency);
bool Display_SetColourDepth(int bits);
int Display_GetMouseX();
int Display_GetMouseY();
void Display_SetMousePosition(int x, int y);
void Display_SetMultisample(int level, bool vsync);
void Display_MessageBox(const char* text);
