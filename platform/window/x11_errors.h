// What an X protocol error does to the program. Xlib's default handler prints the error and ends
// the process; that stays so for every error our own requests make on our own resources. Answers
// to other programs can fail through no fault of ours, though: the other program's window can
// vanish before the answer arrives (a clipboard requestor closed at once), or its request named
// no property to answer into (an old convention). Such an error is written on stderr with what
// Xlib says of it, and the program goes on.
#pragma once
#include <X11/Xlib.h>

// Puts the handler in front of the one installed now (SDL installs its own as its video starts;
// call this after that). Every error the handler does not tolerate goes to that previous handler.
// Installing again while it is in front changes nothing.
void X11Errors_Install();

// True for an error the handler lets pass: BadWindow about a window that this connection did not
// create (the server gives each client its own range of resource ids), and BadAtom for the atom
// None in a property change (the property a requestor left unnamed).
bool X11Errors_CausedByPeer(Display* display, const XErrorEvent& error);

// How many errors the handler has let pass in this process.
int X11Errors_Tolerated();
