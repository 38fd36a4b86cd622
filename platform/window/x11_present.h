// Shows finished pictures in an X window through an image of the window's own size, in memory the
// X server shares with us (MIT-SHM) where it can, plain requests where it cannot. No OpenGL: the
// picture is already drawn, and a software GL stack would only copy it once more, at a large cost
// in memory. The window's real size is asked of the X server at each picture, so a full-screen
// request nobody honoured, or a size the user gave the window, never crops the picture.
#pragma once
#include <cstdint>

#include "platform/window/picture_fit.h"

struct TX11Presenter;

// Null when the window's visual does not hold 32-bit B, G, R, x pixels (the picture's layout) or
// the display cannot be used; `display` is the X connection (Display*), `window` the X window.
TX11Presenter* X11Present_Open(void* display, unsigned long window);
void X11Present_Close(TX11Presenter* p);

// The window's size as the X server has it now; false when it cannot tell.
bool X11Present_WindowSize(TX11Presenter* p, int* width, int* height);

// Shows the picture (B, G, R, A bytes) fitted into the window, and returns where it went in *fit
// (empty when nothing was shown) and the window's size then. Returns once the server has taken
// the pixels.
void X11Present_Show(TX11Presenter* p, const uint8_t* bgra, int width, int height, int pitch, TPictureFit* fit,
                     int* windowWidth, int* windowHeight);

// A full-screen request is carried out by the window manager. Without one nobody would: the window
// is then made to cover its screen here, and true returned. False (nothing done) when a window
// manager runs, which then decides.
bool X11Present_CoverScreenIfUnmanaged(TX11Presenter* p);

// Whether the pictures go through shared memory (for the tests and the performance notes).
bool X11Present_UsesSharedMemory(const TX11Presenter* p);
