// The text-input dialog this platform's message boxes cannot show: a small window of our own with
// the prompt, one or two text lines (a hidden one shows bullets), OK and Cancel. Text is drawn with
// FreeType from a sans font of the system; without one (or without a display) it answers -2 and
// the window layer falls back to its box.
#pragma once
#include "platform/window/dialogs.h"
#include "lib/dialog_text.h"

// A TInputBackend: 1 OK (the fields hold what was typed), 0 Cancel, -2 cannot be shown.
// Enter is OK, Escape and the close box Cancel, Tab moves to the next line, Ctrl+V pastes.
int DialogWindow_Input(TInputRequest& request);
