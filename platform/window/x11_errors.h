// What an X protocol error does to the program. Xlib's default handler prints the error and ends
// the process; that stays so for every error about this program's own requests on its own
// resources. Another program's window can vanish at any moment, though (a clipboard requestor
// closed before its answer arrives), and the answer then fails with BadWindow through no fault of
// ours: such an error is written on stderr with what Xlib says of it, and the program goes on.
#pragma once
#include <X11/Xlib.h>

// Puts the handler in front of the one installed now (SDL installs its own as its video starts;
// call this after that). Every error the handler does not tolerate goes to that previous handler.
// Installing again while it is in front changes nothing.
void X11Errors_Install();

// True for an error the handler lets pass: BadWindow about a window that this connection did not
// create (the server gives each client its own range of resource ids).
bool X11Errors_FromPeerWindow(Display* display, const XErrorEvent& error);

// How many errors the handler has let pass in this process.
int X11Errors_Tolerated();
