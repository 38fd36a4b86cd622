// The game window, its message pump, the cursor, the clipboard and the display queries, over SDL2.
//
// There is one game window. Its events become Windows-shaped messages (event_translate.h) that
// Window_ProcessMessages hands, one at a time and in order, to the registered window procedure.
// Without a display, or when headless is chosen, the window lives in memory only: it has its
// size, title, cursor and the last presented frame, takes injected events like real ones, and
// nothing ever waits for a user.
//
// Main thread only, except where a function says otherwise.
#pragma once
#include <cstdint>
#include <string>

#include "platform/window/picture_fit.h"
#include "platform/window/win_defs.h"

union SDL_Event;

// The window procedure. Its result is what the message's sender would receive.
typedef intptr_t (*TWindowProc)(uint32_t message, uintptr_t wParam, intptr_t lParam);

struct TWindowDesc {
  int width = 640;  // client area
  int height = 480;
  const char* title = "";
  // Kept for the window's life: the window built-ins that would change the frame do nothing.
  bool resizable = false;
  bool borderless = false;
  bool fullscreen = false;
  bool hidden = true;  // shown by Window_Show or by the first present
};

// Headless keeps the window in memory and makes every dialog print and take its default answer.
// Choose it before Window_Create; it also governs dialogs shown while no window exists.
void Window_SetHeadless(bool on);
bool Window_IsHeadless();

// The thread whose pump does any work. Window_Create records its caller when none is set.
void Window_SetMainThread();
// Whether the caller is that thread (true while none is recorded).
bool Window_OnMainThread();

// Creates the game window (false only when one already exists). Falls back to the in-memory
// window when the display cannot be opened, and says so on stderr.
bool Window_Create(const TWindowDesc& desc);
// Destroys the window and drops every message still queued for it, so that a quit posted to the
// old window cannot end the next pass of the program.
void Window_Destroy();
bool Window_Exists();
bool Window_IsInMemory();
// True when a user can be shown something: not headless and a real display (not SDL's dummy or
// offscreen drivers) can be opened.
bool Window_DisplayAvailable();
// True when DISPLAY or WAYLAND_DISPLAY names a display (and SDL_VIDEODRIVER chooses no driver) but
// none answers; *why gets SDL's reason. False when headless.
bool Window_NamedDisplaySilent(std::string* why);

// The procedure that receives every message; null sends everything to Window_DefProc.
void Window_SetProc(TWindowProc proc);
// What happens to a message the procedure does not handle itself: Alt+F4 asks to close the
// window, Alt+Enter's WM_SYSCHAR 13 becomes the system command (SC_KEYMENU, 13), a close
// request posts WM_QUIT.
intptr_t Window_DefProc(uint32_t message, uintptr_t wParam, intptr_t lParam);

// Translates the waiting events and dispatches every queued message. Returns true when it took
// WM_QUIT: it stops right there and later messages stay queued. Does nothing on other threads.
bool Window_ProcessMessages();
// The frame wait's pause between pumps: blocks the main thread at most the given microseconds and
// returns as soon as the display has sent something or another thread has posted or injected (the
// caller pumps then). Returns at once on other threads and for a window it cannot watch.
void Window_WaitForMessages(int64_t microseconds);
// Queue a message for the window procedure (any thread may post).
void Window_PostMessage(uint32_t message, uintptr_t wParam, intptr_t lParam);
// Posts WM_QUIT (both parameters 0).
void Window_PostQuit();
// Queue an event as if the window system had delivered it; taken by the next pump.
void Window_InjectEvent(const SDL_Event& ev);

// Key and mouse-button state as of the message being handled (see key_state.h): negative when
// down, bit 0 when toggled.
int16_t Window_GetKeyState(int vk);

// The client area's size. The in-memory window made full screen covers the display (its
// windowed size comes back when it leaves full screen); a size set meanwhile is that windowed size.
void Window_GetClientSize(int* width, int* height);
void Window_SetClientSize(int width, int height);
void Window_GetPosition(int* x, int* y);  // screen position of the client area
void Window_SetPosition(int x, int y);
void Window_SetTitle(const char* utf8);
std::string Window_GetTitle();
void Window_Show();
bool Window_IsVisible();
void Window_SetFullscreen(bool on);
bool Window_IsFullscreen();
// The client sizes a user may give the window by dragging its frame (0: no limit), handed to the
// window manager as size hints; they stay for windows made later. The in-memory window keeps a size
// change it is given within them, as a window manager honouring the hints would.
void Window_SetSizeLimits(int minWidth, int minHeight, int maxWidth, int maxHeight);
// The limits as last set (0: none).
void Window_GetSizeLimits(int* minWidth, int* minHeight, int* maxWidth, int* maxHeight);
// Brings a client size within the limits (a minimum wins over a smaller maximum).
void Window_ClampToSizeLimits(int* width, int* height);
bool Window_HasFocus();
void Window_Raise();

// Cursor: shown or hidden over the client area, and its shape by slot of the game's cursor table:
// 0 arrow, 1 none, 2 cross, 3 I-beam, 4 NE-SW, 5 N-S, 6 NW-SE, 7 W-E sizing, 8 up arrow, 9 wait,
// 10 hand, 11 no, 12 arrow with hourglass, 13 help, 14 four-way sizing.
void Window_ShowCursor(bool show);
bool Window_IsCursorShown();
void Window_SetCursorShape(int slot);
int Window_GetCursorShape();
// Mouse position in client coordinates; false when unknown.
bool Window_GetCursorPos(int* x, int* y);
void Window_SetCursorPos(int x, int y);
// Keep the mouse events coming while a button is held outside the window.
void Window_SetCapture(bool on);

// The desktop's size, refresh rate and colour depth. The in-memory window reports 1920 x 1080,
// 60 Hz, 32 bits unless a test sets another size.
void Window_GetDisplaySize(int* width, int* height);
int Window_GetDisplayRefreshRate();
int Window_GetDisplayBitsPerPixel();
void Window_SetMemoryDisplaySize(int width, int height);
// The first display's dots per inch, horizontal and vertical; false (and nothing stored) when the
// display cannot say, as the in-memory window cannot unless a test gives it figures.
bool Window_GetDisplayDpi(float* x, float* y);
// Tests: what the in-memory window answers (0: nothing, its default).
void Window_SetMemoryDisplayDpi(float x, float y);
// Screen metrics by their Windows index (0, 1 screen size; 4 caption; 33 sizing frame;
// 11, 12 icon; 49, 50 small icon). Unknown indices answer 0.
int Window_GetSystemMetric(int index);

// Plain-text clipboard (UTF-8). Without a display the clipboard lives inside the process.
bool Window_SetClipboardText(const char* utf8);
std::string Window_GetClipboardText();

// Present sink: shows a finished frame (32-bit pixels, bytes B, G, R, A in memory; pitch in
// bytes), stretched to the client area. Shows the window on its first present. The in-memory
// window keeps a copy that Window_GetPresentedFrame returns (tightly packed, width * 4 a row).
void Window_Present(const void* bgra, int width, int height, int pitch);
// The same, told what changed since an earlier frame (see TPictureChanges; null: all of it): a real
// window that still shows that frame takes only the changed parts, and a frame in a shared-memory
// segment is read from there, without a copy. True when the frame's pixels are still being read
// after this returns: they must not change before Window_FinishReading.
bool Window_PresentChanges(const void* bgra, int width, int height, int pitch,
                           const TPictureChanges* changes);
// Whether presents use what changed since the last frame (the X11 window): the in-memory window and
// SDL's renderer take whole frames.
bool Window_TakesPictureChanges();
// Whether frames in a shared-memory segment are read where they lie (a local X display).
bool Window_ReadsSegments();
// Returns once the last frame's pixels are read.
void Window_FinishReading();
// Returns once the display has taken every frame presented so far (nothing to wait for without an
// X window), with the window's own events up to then taken into account: a client that reads the
// screen next sees them (for the tests).
void Window_FinishPresent();
// What the last present into an X window copied into an image of its own, and the pixels it sent
// (for the tests and the benchmarks); false when the frames do not go to one.
bool Window_LastPresentCost(int64_t* pixelsCopied, int64_t* pixelsSent);
const uint8_t* Window_GetPresentedFrame(int* width, int* height);
// Whether the in-memory window keeps that copy (it does unless told otherwise). A program that never
// reads its frames back turns it off: a present then copies nothing and the window holds no picture
// (Window_GetPresentedFrame answers null), which saves a whole frame of memory and its copy each frame.
void Window_KeepPresentedFrames(bool on);
int Window_GetPresentCount();
// Whether a present waits for the display's vertical blank (so presenting paces the frames by
// itself); never for the in-memory window.
bool Window_PresentWaitsForDisplay();
// Whether presents are to wait for the display's vertical blank: the device's presentation interval,
// handed over with each frame. A renderer that can wait then does (Window_PresentWaitsForDisplay).
void Window_SetPresentVsync(bool on);
bool Window_PresentVsync();
