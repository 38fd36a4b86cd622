// Shows finished pictures in an X window through an image of the window's own size, in memory the
// X server shares with us (MIT-SHM) where it can, plain requests where it cannot. No OpenGL: the
// picture is already drawn, and a software GL stack would only copy it once more, at a large cost
// in memory.
//
// The presenter has an X connection of its own, so that the window's events it needs never pass
// through the toolkit's queue: the window's size comes from its configure events (a full-screen
// request nobody honoured, or a size the user gave the window, never crops the picture), its lost
// pixels from its expose events, and the server's word that it has read the shared pixels from
// the completion event of the put. A picture told what changed since the one the window shows
// has only that sent; one that lies in a shared-memory segment of the caller's and fills the
// window is read by the server where it lies (nothing copied: the caller leaves the pixels alone
// until X11Present_FinishReading), else the changed parts are copied into the presenter's own
// image. Nothing waits for the server unless it is still reading when the pixels are wanted again.
#pragma once
#include <cstdint>

#include "platform/window/picture_fit.h"

struct TX11Presenter;

// Null when the window's visual does not hold 32-bit B, G, R, x pixels (the picture's layout) or
// the display cannot be used; `display` is the toolkit's X connection (Display*), whose display the
// presenter connects to again, `window` the X window.
TX11Presenter* X11Present_Open(void* display, unsigned long window);
void X11Present_Close(TX11Presenter* p);

// The window's size as its last configure event gave it; false when it cannot tell.
bool X11Present_WindowSize(TX11Presenter* p, int* width, int* height);

// Shows the picture (B, G, R, A bytes) fitted into the window, and returns where it went in *fit
// (empty when nothing was shown) and the window's size then. `changes` (may be null: all of it)
// says what changed since an earlier picture: when that is the one the window shows and the
// picture fills the window, only the changed parts are sent. Returns once the requests are on
// their way: true when the server still reads the caller's pixels (from their segment), which must
// then stay as they are until X11Present_FinishReading; false when they are the caller's again.
bool X11Present_Show(TX11Presenter* p, const uint8_t* bgra, int width, int height, int pitch,
                     const TPictureChanges* changes, TPictureFit* fit, int* windowWidth, int* windowHeight);

// Returns once the server has read the pixels of the last picture shown.
void X11Present_FinishReading(TX11Presenter* p);
// Whether pictures in a shared-memory segment are read where they lie (the display has the
// extension; a server that then refuses a segment gets its pictures copied).
bool X11Present_ReadsSegments(const TX11Presenter* p);

// Waits until the server has carried out every picture shown so far, and takes the window's events
// that came before (a size, lost pixels): a client that reads the screen next sees them.
void X11Present_Finish(TX11Presenter* p);

// A full-screen request is carried out by the window manager. Without one nobody would: the window
// is then made to cover its screen here, and true returned. False (nothing done) when a window
// manager runs, which then decides.
bool X11Present_CoverScreenIfUnmanaged(TX11Presenter* p);

// What the last picture shown cost (for the tests and the benchmarks): the pixels copied into the
// presenter's image, and the pixels the rectangles sent hold.
struct TX11PresentCost {
  int64_t pixelsCopied = 0;
  int64_t pixelsSent = 0;
};
TX11PresentCost X11Present_LastCost(const TX11Presenter* p);
