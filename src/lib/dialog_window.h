// The dialogs this platform's message boxes cannot show, in windows of our own (lib/dialog_canvas.h):
// text input, with the prompt, one or two text lines (a hidden one shows bullets), OK and Cancel;
// and the error dialog, whose waiting keeps the program's clipboard served. Text is drawn with
// FreeType from a sans font of the system; without one (or without a display) they answer -2 and
// the window layer falls back to its box.
#pragma once
#include "platform/window/dialogs.h"
#include "lib/dialog_text.h"

// A TInputBackend: 1 OK (the fields hold what was typed), 0 Cancel, -2 cannot be shown.
// Enter is OK, Escape and the close box Cancel, Tab moves to the next line, Ctrl+V pastes.
int DialogWindow_Input(TInputRequest& request);

// A TErrorDialogBackend, laid out as the Windows dialog is: the text read-only in a box with a
// scroll bar (wheel, arrow and page keys too), Copy and Clear at the bottom right, Abort and Ignore
// (only when ignoreAllowed) at the bottom left. Tab moves between the buttons, Space or Enter
// presses the one with the focus (Copy at first); Escape and the close box do nothing.
int DialogWindow_Error(TErrorDialogText* text, bool ignoreAllowed);
