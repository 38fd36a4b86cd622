/*
 * Shows modal boxes for messages, errors, questions, input fields and file choices, and falls back
 * to stderr with a fixed answer when nothing can be shown. Each kind of dialog first asks whether
 * the run is interactive, then hands a request to an installed backend or, except for file
 * choices, to an SDL message box. For the boxes, a result of -2 passes control on to the next way
 * of answering.
 */
#include "platform/window/dialogs.h"

#include <cstdio>

#include <SDL.h>

#include "platform/window/window.h"

namespace {

// A null pointer selects the built-in behaviour for that kind of dialog. The pointers are read
// again for each box, so a change takes effect from the next one on.
TDialogBackend g_backend = nullptr;
TInputBackend g_inputBackend = nullptr;
TFileBackend g_fileBackend = nullptr;
TErrorDialogBackend g_errorBackend = nullptr;

// A box that keeps coming back closed would otherwise hold the game forever.
const int MAX_CLOSED_REOPENS = 100;

// There is room for eight buttons, and a larger request shows only its first eight. Button ids are
// the array indexes, so the pressed id is returned as it is and callers look it up in their own
// list.
int SdlBackend(const TDialogRequest& request) {
  SDL_MessageBoxButtonData buttons[8];
  int n = request.buttonCount < 8 ? request.buttonCount : 8;
  for (int i = 0; i < n; i++) {
    buttons[i].flags = 0;
    buttons[i].buttonid = i;
    buttons[i].text = request.buttons[i];
  }
  SDL_MessageBoxData data = {};
  data.flags = (request.error ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_INFORMATION) |
               SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
  data.window = nullptr;
  data.title = request.title;
  data.message = request.text;
  data.numbuttons = n;
  data.buttons = buttons;
  // Starts at the value for a box closed without a button. A failed call is reported apart as -2,
  // because the error and question loops ask again after the one and stop showing after the other.
  int pressed = -1;
  if (SDL_ShowMessageBox(&data, &pressed) != 0) return -2;
  return pressed;
}

int ShowRequest(const TDialogRequest& request) {
  return g_backend ? g_backend(request) : SdlBackend(request);
}

// The dialog keeps Windows line breaks; a Linux box, terminal or clipboard wants plain "\n".
std::string PlainLineBreaks(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); i++) {
    // Only a CR directly before an LF is dropped; a lone CR stays. "a\r\nb\rc" becomes "a\nb\rc".
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

}  // namespace

void Window_SetDialogBackend(TDialogBackend backend) { g_backend = backend; }

bool Window_DialogsInteractive() {
  if (Window_IsHeadless()) return false;
  return g_backend != nullptr || Window_DisplayAvailable();
}

void Window_MessageBox(const char* text, const char* caption) {
  if (!text) text = "";
  if (!caption) caption = "";
  if (Window_DialogsInteractive()) {
    static const char* const kOk[] = {"OK"};
    TDialogRequest request = {caption, text, kOk, 1, false};
    if (ShowRequest(request) != -2) return;
  }
  if (*caption)
    std::fprintf(stderr, "%s: %s\n", caption, text);
  else
    std::fprintf(stderr, "%s\n", text);
}

void ErrorDialog_Copy(const TErrorDialogText& text) {
  if (!text.record.empty() && !Window_SetClipboardText(text.record.c_str()))
    std::fprintf(stderr, "error dialog: the text could not be put on the clipboard: %s\n", SDL_GetError());
}

void ErrorDialog_Clear(TErrorDialogText* text) {
  text->shown = " ";
  text->record.clear();
}

void Window_SetErrorDialogBackend(TErrorDialogBackend backend) { g_errorBackend = backend; }

int Window_ErrorDialog(const char* text, bool ignoreAllowed) {
  int defaultAnswer = ignoreAllowed ? 0 : 1;
  TErrorDialogText dialog;
  dialog.shown = PlainLineBreaks(text ? text : "");
  dialog.record = dialog.shown;
  if (Window_DialogsInteractive()) {
    if (!g_backend && g_errorBackend) {
      // The backend works on this function's own copy of the text, so if it clears the text and
      // then returns -2, the message box below opens with the cleared text.
      int answer = g_errorBackend(&dialog, ignoreAllowed);
      if (answer == 0 || answer == 1) return answer;
    }
    enum { ABORT, IGNORE, COPY, CLEAR };
    const char* withIgnore[] = {"Abort", "Ignore", "Copy", "Clear"};
    // A button's index depends on whether Ignore is present, so each button list has a matching
    // action list in the same order. Index 1 is IGNORE with four buttons but COPY with three.
    const int withIgnoreActions[] = {ABORT, IGNORE, COPY, CLEAR};
    const char* withoutIgnore[] = {"Abort", "Copy", "Clear"};
    const int withoutIgnoreActions[] = {ABORT, COPY, CLEAR};
    const char* const* buttons = ignoreAllowed ? withIgnore : withoutIgnore;
    const int* actions = ignoreAllowed ? withIgnoreActions : withoutIgnoreActions;
    int count = ignoreAllowed ? 4 : 3;
    int closedInARow = 0;
    for (;;) {
      // Built again on each turn because Clear assigns a new value to dialog.shown, after which an
      // earlier c_str() pointer may no longer be valid.
      TDialogRequest request = {"Code Error", dialog.shown.c_str(), buttons, count, true};
      int pressed = ShowRequest(request);
      if (pressed == -2) break;  // cannot be shown: print it and take the default below
      if (pressed < 0 || pressed >= count) {
        // Only closes in a row count, since Copy or Clear sets the counter back to 0. The 100th
        // close in a row gives the default answer without printing.
        if (++closedInARow >= MAX_CLOSED_REOPENS) return defaultAnswer;
        continue;
      }
      closedInARow = 0;
      switch (actions[pressed]) {
        case ABORT: return 1;
        case IGNORE: return 0;
        case COPY: ErrorDialog_Copy(dialog); break;
        case CLEAR: ErrorDialog_Clear(&dialog); break;
      }
    }
  }
  std::fprintf(stderr, "Code Error\n%s\n(no dialog shown; answered %s)\n", dialog.shown.c_str(),
               defaultAnswer == 1 ? "Abort" : "Ignore");
  return defaultAnswer;
}

int Window_QuestionBox(const char* text, const char* caption) {
  if (!text) text = "";
  if (!caption) caption = "";
  if (Window_DialogsInteractive()) {
    static const char* const kYesNo[] = {"Yes", "No"};
    // After 100 closes the loop runs out and control reaches the same printed Yes as when the box
    // cannot be shown.
    for (int closed = 0; closed < MAX_CLOSED_REOPENS; closed++) {
      TDialogRequest request = {caption, text, kYesNo, 2, false};
      int pressed = ShowRequest(request);
      if (pressed == -2) break;
      if (pressed == 0) return 1;
      if (pressed == 1) return 0;
      // Closed without an answer: only Yes or No ends a question.
    }
  }
  std::fprintf(stderr, "%s: %s\n(no dialog shown; answered Yes)\n", caption, text);
  return 1;
}

void Window_SetInputBackend(TInputBackend backend) { g_inputBackend = backend; }

namespace {

// Without a text field of its own the box shows the prompt and the text that would be answered;
// OK answers it unchanged.
int SdlInputBackend(TInputRequest& request) {
  std::string text = request.prompt ? request.prompt : "";
  for (int i = 0; i < request.fieldCount; i++) {
    const TInputField& f = request.fields[i];
    text += "\n";
    if (f.label) text += std::string(f.label) + ": ";
    // One star per byte of the value, so a hidden five-byte value appears as "*****".
    text += f.hidden ? std::string(f.value.size(), '*') : f.value;
  }
  static const char* const kOkCancel[] = {"OK", "Cancel"};
  TDialogRequest box = {request.title ? request.title : "", text.c_str(), kOkCancel, 2, false};
  int pressed = SdlBackend(box);
  if (pressed == -2) return -2;
  // Closing the box gives -1 and counts as Cancel, like the second button.
  return pressed == 0 ? 1 : 0;
}

}  // namespace

int Window_InputDialog(TInputRequest& request) {
  if (Window_DialogsInteractive()) {
    int answer = g_inputBackend ? g_inputBackend(request) : -2;
    // A backend that cannot show its dialog leaves it to the box, unless tests drive the boxes.
    if (answer == -2 && !g_backend) answer = SdlInputBackend(request);
    // Any answer but 1 is folded to 0, so callers see just OK or Cancel. Only -2 goes on to the
    // printed answer.
    if (answer != -2) return answer == 1 ? 1 : 0;
  }
  std::fprintf(stderr, "%s: %s\n(no dialog shown; answered OK)\n", request.title ? request.title : "",
               request.prompt ? request.prompt : "");
  return 1;
}

void Window_SetFileBackend(TFileBackend backend) { g_fileBackend = backend; }

bool Window_FileDialog(const TFileRequest& request, std::string* chosen) {
  if (g_fileBackend && Window_DialogsInteractive()) {
    // The backend fills a local string, so the caller's string changes only when a file was really
    // chosen. A result of 1 with an empty path counts as cancelled.
    std::string path;
    if (g_fileBackend(request, &path) == 1 && !path.empty()) {
      if (chosen) *chosen = path;
      return true;
    }
    return false;
  }
  std::fprintf(stderr, "%s: no file dialog shown (cancelled)\n",
               request.save ? "get_save_filename" : "get_open_filename");
  return false;
}

std::string ErrorDialog_FormatText(const char* text) {
  std::string out = "\r\n" + std::string(43, '_') + "\r\n";
  if (!text) return out;
  std::string line;
  for (const char* p = text; *p; p++) {
    char c = *p;
    if (c == '\r' || c == '\n') {
      out += line;
      out += "\r\n";
      line.clear();
      // Any two neighbouring break characters count as one break, so "\n\n" gives one "\r\n" and
      // "\n\n\n" gives two. At the end of the text p[1] is the terminating null and nothing is
      // skipped.
      if (p[1] == '\r' || p[1] == '\n') p++;
    } else if (c == '\t') {
      line += "       ";
    } else {
      line += c;
    }
  }
  out += line;
  return out;
}
