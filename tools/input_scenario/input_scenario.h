// Playback files from a short scenario text, so tests and people can drive a game without
// recording by hand. Commands are separated by ';' or new lines, '#' starts a comment, names and
// words are case-insensitive:
//   wait N            N frames pass with the input as it is
//   hold KEY N        the key goes down, N frames pass, the key goes up
//   tap KEY           hold KEY 1
//   press KEY         the key goes down (no frame passes)
//   release KEY       the key goes up
//   type TEXT         the characters of TEXT (the rest of the command, UTF-8) are typed
//   mouse X Y         the mouse moves to window point (X, Y)
//   click [BUTTON]    the button (left, right, middle; default left) goes down for one frame
//   button BUTTON down|up
//   wheel up|down
// KEY is a letter, a digit, a name (Return, Enter, Space, Escape, Tab, Backspace, Left, Up, Right,
// Down, Shift, Control, Alt, RControl, RAlt, Home, End, PageUp, PageDown, Insert, Delete,
// F1..F12, NumPad0..NumPad9) or a key code in decimal.
//
// Each frame is what the runner's own update makes of the same window messages (the handlers and
// IO_Update of the input library run on them), so pressed shows in the first frame only and a
// release in the frame after it. When the scenario ends with a change not yet shown (a key let go),
// one more frame is written.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Appends the frames (3,034 bytes each) to *frames. False with *error naming the command on a
// mistake. Uses and resets the process's input state.
bool InputScenario_Build(const std::string& text, std::vector<uint8_t>* frames, std::string* error);
