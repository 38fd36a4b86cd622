// Message boxes and the error dialog.
//
// With a display they are modal SDL message boxes. Headless, or without a display, they print
// to stderr and take their default answer at once; nothing ever waits for a user.
#pragma once
#include <string>

// An information box with an OK button. Headless: "<caption>: <text>" on stderr.
void Window_MessageBox(const char* text, const char* caption);

// The error dialog, titled "Code Error", showing text (as prepared by ErrorDialog_FormatText)
// with the buttons "Abort", "Ignore" (only when ignoreAllowed), "Copy" (puts the text on the
// clipboard) and "Clear" (blanks the text and drops it, so a later Copy copies nothing). It
// closes only through Abort (returns 1) or Ignore (returns 0); closing the box or Escape leaves
// it open. Headless, without a display, or when the box cannot be shown, it prints the text to
// stderr and answers Ignore when that is allowed, else Abort.
int Window_ErrorDialog(const char* text, bool ignoreAllowed);

// The error text as the dialog shows it: a first line break, a rule of 43 underscores and a line
// break, then the text with each CR, LF, CR LF or LF LF as one "\r\n" and each tab as seven
// blanks. Grows as needed, whatever the text holds.
std::string ErrorDialog_FormatText(const char* text);

// What a dialog asks of whoever shows it.
struct TDialogRequest {
  const char* title;
  const char* text;                 // line breaks as "\n"
  const char* const* buttons;       // left to right
  int buttonCount;
  bool error;                       // error icon rather than information
};
// Shows the request modally and returns the index of the pressed button, -1 when the box was
// closed without one, or -2 when it could not be shown.
typedef int (*TDialogBackend)(const TDialogRequest& request);

// Replaces the SDL message boxes (null puts them back). With a backend set, dialogs are shown
// through it whenever the run is not headless, display or not: tests drive the buttons with it.
void Window_SetDialogBackend(TDialogBackend backend);

// Whether the next dialog will be shown to someone rather than printed.
bool Window_DialogsInteractive();
