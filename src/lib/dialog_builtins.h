// The interaction built-ins: message boxes, Yes/No questions, text and number input, the login
// box and the asynchronous forms (dialog_queue.h), file dialogs, show_error, the splash and
// show-file built-ins (which show nothing on this platform), the high-score display built-ins, and
// the message-box look built-ins this platform does not offer (each writes its console line).
#pragma once
#include <cstdint>
#include <string>

struct RValue;

// Registers them and points the message and question actions at the same dialogs.
void RegisterInteractionFunctions();

// The title of the input and question dialogs: the game window's caption, or a short default
// while the window has none.
std::string Dialog_Caption();
// The text a message built-in shows for a value: its text with '#' as a line break ("\#" stays '#').
std::string Dialog_MessageText(const RValue* value);

// The modal forms: 1 Yes / 0 No; true with the answer in *answer on OK, false (answer untouched)
// on Cancel. The keyboard and mouse are not cleared here.
int32_t Dialog_Question(const char* caption, const char* prompt);
bool Dialog_InputQuery(const char* caption, const char* prompt, const char* defaultText, std::string* answer);

// The splash settings (kept for the platform's splash display, which shows nothing here).
struct SplashSettings {
  std::string caption;
  bool fullScreen = false;
  int32_t width = 640, height = 480;
  bool adapt = true, border = true, top = true;
  int32_t colour = 0;
  bool main = true;
  double scale = -1;
  bool cursor = true, interrupt = true, stopKey = true, stopMouse = true;
};
const SplashSettings& Splash_Settings();
