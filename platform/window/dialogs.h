// Message boxes and the error dialog.
//
// With a display they are modal SDL message boxes, or windows of their own where one is installed
// (the error dialog's, the input dialog's). Headless, or without a display, they print to stderr
// and take their default answer at once; nothing ever waits for a user.
#pragma once
#include <string>

// An information box with an OK button. Headless: "<caption>: <text>" on stderr (the text alone
// without a caption).
void Window_MessageBox(const char* text, const char* caption);

// The error dialog, titled "Code Error", showing text (as prepared by ErrorDialog_FormatText)
// with the buttons "Abort", "Ignore" (only when ignoreAllowed), "Copy" (puts the text on the
// clipboard) and "Clear" (blanks the text and drops it, so a later Copy copies nothing). It
// closes only through Abort (returns 1) or Ignore (returns 0); closing the box or Escape leaves
// it open. Headless, without a display, or when the box cannot be shown, it prints the text to
// stderr and answers Ignore when that is allowed, else Abort.
int Window_ErrorDialog(const char* text, bool ignoreAllowed);

// What the error dialog shows and what its Copy puts on the clipboard. Clear blanks the one and
// drops the other, so a later Copy leaves the clipboard as it was.
struct TErrorDialogText {
  std::string shown;   // line breaks as "\n"
  std::string record;  // empty once cleared
};
void ErrorDialog_Copy(const TErrorDialogText& text);
void ErrorDialog_Clear(TErrorDialogText* text);

// A window of the error dialog's own, whose modal loop keeps serving the display (so the clipboard
// the dialog's Copy filled answers other programs while it is open). Copy and Clear act through the
// functions above without closing it; 1 Abort, 0 Ignore, -2 cannot be shown.
typedef int (*TErrorDialogBackend)(TErrorDialogText* text, bool ignoreAllowed);
// Sets it (null: the SDL message box, shown again after each Copy or Clear). A dialog backend set
// for tests (Window_SetDialogBackend) comes first.
void Window_SetErrorDialogBackend(TErrorDialogBackend backend);

// The error text as the dialog shows it: a first line break, a rule of 43 underscores and a line
// break, then the text with each CR, LF, CR LF or LF LF as one "\r\n" and each tab as seven
// blanks. Grows as needed, whatever the text holds.
std::string ErrorDialog_FormatText(const char* text);

// What a dialog asks of whoever shows it.
struct TDialogRequest {
  const char* title;
  const char* text;            // line breaks as "\n"
  const char* const* buttons;  // left to right
  int buttonCount;
  bool error;  // error icon rather than information
};
// Shows the request modally and returns the index of the pressed button, -1 when the box was
// closed without one, or -2 when it could not be shown.
typedef int (*TDialogBackend)(const TDialogRequest& request);

// Replaces the SDL message boxes (null puts them back). With a backend set, dialogs are shown
// through it whenever the run is not headless, display or not: tests drive the buttons with it.
void Window_SetDialogBackend(TDialogBackend backend);

// Whether the next dialog will be shown to someone rather than printed.
bool Window_DialogsInteractive();

// A Yes/No question: 1 for Yes, 0 for No. Closing the box or Escape leaves it open. When it
// cannot be shown it prints "<caption>: <text>" on stderr and answers Yes.
int Window_QuestionBox(const char* text, const char* caption);

// A dialog of one or more text fields (an input line; a user name and a hidden password) with
// OK and Cancel.
struct TInputField {
  const char* label;  // null: no label
  std::string value;  // the initial text in, the answer out
  bool hidden;        // typed characters are not shown (a password)
};
struct TInputRequest {
  const char* title;
  const char* prompt;  // null: none
  TInputField* fields;
  int fieldCount;
};
// Shows the request modally: 1 OK (the fields hold the answers), 0 Cancel, -2 cannot be shown.
typedef int (*TInputBackend)(TInputRequest& request);
// Replaces the window layer's own input dialog (null puts it back); as Window_SetDialogBackend.
void Window_SetInputBackend(TInputBackend backend);
// 1 OK, 0 Cancel. When it cannot be shown it prints the title and prompt (never a field's text)
// and answers OK with the fields as given.
int Window_InputDialog(TInputRequest& request);

// The system's open and save file dialogs. The filter is "description|pattern|description|...".
struct TFileRequest {
  bool save;
  const char* filter;
  const char* defaultName;
  const char* folder;  // null: the current folder
  const char* title;   // null: the dialog's own
};
// 1 when a file was chosen (its path in *chosen), 0 when cancelled.
typedef int (*TFileBackend)(const TFileRequest& request, std::string* chosen);
void Window_SetFileBackend(TFileBackend backend);
// SDL has no file chooser: without a backend, or when no dialog can be shown, it is cancelled.
bool Window_FileDialog(const TFileRequest& request, std::string* chosen);
