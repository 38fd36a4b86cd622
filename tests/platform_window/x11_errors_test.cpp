// The X error handler: an error about a window another program made and then destroyed, or about
// the property another program's request left unnamed, is noted and the program goes on; every other
// error, of our own windows or of another kind, still reaches the handler that was there before (in
// the program, SDL's and then Xlib's, which ends it).
#include "platform/window/x11_errors.h"

#include <vector>

#include <X11/Xatom.h>
#include <X11/Xproto.h>
#include <gtest/gtest.h>

#include "tests/support/xvfb.h"

namespace {

std::vector<XErrorEvent> g_passedOn;
int RecordPassedOn(Display*, XErrorEvent* e) {
  g_passedOn.push_back(*e);
  return 0;
}

void ChangeProperty(Display* d, Window w) {
  const unsigned char byte = 1;
  XChangeProperty(d, w, XA_STRING, XA_STRING, 8, PropModeReplace, &byte, 1);
  XSync(d, False);
}

}  // namespace

TEST(X11Errors, ErrorsAnotherProgramCausesAreToleratedAndEveryOtherErrorPassesOn) {
  xvfb::Server server;
  ASSERT_TRUE(server.Start(320, 240)) << "no virtual X display (Xvfb: scripts/setup installs it)";
  Display* ours = XOpenDisplay(server.name.c_str());
  Display* peer = XOpenDisplay(server.name.c_str());
  ASSERT_TRUE(ours && peer);
  Window mine = XCreateSimpleWindow(ours, DefaultRootWindow(ours), 0, 0, 8, 8, 0, 0, 0);
  Window theirs = XCreateSimpleWindow(peer, DefaultRootWindow(peer), 0, 0, 8, 8, 0, 0, 0);
  XSync(ours, False);
  XSync(peer, False);

  struct Case {
    XID resource;
    unsigned char code, request;
    bool tolerated;
  } cases[] = {
      {theirs, BadWindow, X_ChangeProperty, true},
      {theirs, BadWindow, X_SendEvent, true},
      {mine, BadWindow, X_ChangeProperty, false},
      {None, BadWindow, X_ChangeProperty, false},
      {theirs, BadMatch, X_ChangeProperty, false},
      {None, BadAtom, X_ChangeProperty, true},  // the property a requestor left unnamed
      {None, BadAtom, X_GetProperty, false},
      {0x7FFFFFF, BadAtom, X_ChangeProperty, false},
  };
  for (const Case& c : cases) {
    XErrorEvent e = {};
    e.display = ours;
    e.resourceid = c.resource;
    e.error_code = c.code;
    e.request_code = c.request;
    EXPECT_EQ(X11Errors_CausedByPeer(ours, e), c.tolerated)
        << c.resource << " " << int(c.code) << " " << int(c.request);
  }

  XErrorHandler before = XSetErrorHandler(RecordPassedOn);
  X11Errors_Install();
  X11Errors_Install();  // again: still in front of the same handler, never of itself
  const int tolerated = X11Errors_Tolerated();

  XDestroyWindow(peer, theirs);
  XSync(peer, False);
  ChangeProperty(ours, theirs);
  EXPECT_EQ(X11Errors_Tolerated(), tolerated + 1);
  EXPECT_TRUE(g_passedOn.empty());

  XDestroyWindow(ours, mine);
  XSync(ours, False);
  ChangeProperty(ours, mine);
  ASSERT_EQ(g_passedOn.size(), 1u);
  EXPECT_EQ(g_passedOn[0].error_code, BadWindow);
  EXPECT_EQ(g_passedOn[0].resourceid, mine);
  EXPECT_EQ(g_passedOn[0].request_code, X_ChangeProperty);

  XFree(XGetAtomName(ours, Atom(0x7FFFFFF)));  // no such atom
  ASSERT_EQ(g_passedOn.size(), 2u);
  EXPECT_EQ(g_passedOn[1].error_code, BadAtom);
  EXPECT_EQ(X11Errors_Tolerated(), tolerated + 1);

  XSetErrorHandler(before);
  XCloseDisplay(ours);
  XCloseDisplay(peer);
}
