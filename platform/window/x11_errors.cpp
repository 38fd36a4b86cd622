/*
 * Sorts X errors as they arrive: those met in answering another program are printed and counted,
 * the rest go down the handler chain.
 */
#include "platform/window/x11_errors.h"

#include <atomic>
#include <cstdio>

#include <X11/Xlibint.h>  // a connection's range of resource ids
#include <X11/Xproto.h>

namespace {

XErrorHandler s_previous = nullptr;
std::atomic<int> s_tolerated{0};

int Handle(Display* display, XErrorEvent* error) {
  if (X11Errors_CausedByPeer(display, *error)) {
    char what[160] = "";
    XGetErrorText(display, error->error_code, what, sizeof what);
    std::fprintf(stderr, "X: %s from request %d (resource 0x%lx) answering another program; going on\n", what,
                 int(error->request_code), static_cast<unsigned long>(error->resourceid));
    s_tolerated++;
    return 0;
  }
  return s_previous ? s_previous(display, error) : 0;
}

}  // namespace

bool X11Errors_CausedByPeer(Display* display, const XErrorEvent& error) {
  if (!display) return false;
  if (error.error_code == BadAtom) return error.request_code == X_ChangeProperty && error.resourceid == None;
  if (error.error_code != BadWindow || error.resourceid == None) return false;
  const XID mask = display->resource_mask, base = display->resource_base;
  // Bits outside the mask identify the owning client: with mask 0x1fffff and base 0x400000, window
  // 0x400007 gives 0x400000, ours, while 0x600007 gives 0x600000, another's.
  return (error.resourceid & ~mask) != base;
}

void X11Errors_Install() {
  XErrorHandler before = XSetErrorHandler(Handle);
  // On a repeated install Xlib returns Handle itself; keeping that as the previous handler would
  // make it call itself without end.
  if (before != Handle) s_previous = before;
}

int X11Errors_Tolerated() { return s_tolerated.load(); }
