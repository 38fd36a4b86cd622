/*
 * Turns a text script of input commands into a run of encoded input frames. The text is split at
 * semicolons and line ends, and the pieces run in order: key, text, mouse and wheel commands
 * become window messages for the shared IO state, while waits, holds, taps and clicks also step
 * that state and append one encoded record per update. The IO code polls shift keys and the cursor
 * through callbacks that answer from the scenario's own state, reached through a file-level
 * pointer. That pointer must be set while the callbacks are installed, so only one build can run
 * at a time.
 */
#include "tools/input_scenario/input_scenario.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "platform/window/win_defs.h"
#include "input/io_handlers.h"
#include "input/io_record.h"
#include "input/io_state.h"

namespace {

struct Key {
  uint32_t vk;
  bool extended;
};

struct ScenarioState {
  bool shift[2] = {false, false};  // left, right: the update polls them
  int32_t mouseX = 0, mouseY = 0;
  bool pendingChange = false;  // something happened that no frame has shown yet
  bool tooLong = false;        // the frame limit was reached
};
ScenarioState* s_state = nullptr;

// Answers only for the two sided shift keys and reports everything else as up. -128 sets the top
// bit of the 16-bit result, which is how Windows key-state calls mark a key as held.
int16_t ScenarioKeyState(int vk) {
  if (vk == win::VK_LSHIFT) return s_state->shift[0] ? int16_t(-128) : int16_t(0);
  if (vk == win::VK_RSHIFT) return s_state->shift[1] ? int16_t(-128) : int16_t(0);
  return 0;
}
bool ScenarioCursor(int32_t* x, int32_t* y) {
  *x = s_state->mouseX;
  *y = s_state->mouseY;
  return true;
}

std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower((unsigned char)c));
  return s;
}

// The whole word must be a decimal number, so "12x" fails. A number too large for strtoll comes
// back clamped and is then refused by the range check. *out is written only on success.
bool ParseInt(const std::string& word, int64_t min, int64_t max, int64_t* out) {
  if (word.empty()) return false;
  char* end = nullptr;
  long long v = std::strtoll(word.c_str(), &end, 10);
  if (*end || v < min || v > max) return false;
  *out = v;
  return true;
}

// The order of the tests settles ambiguous words: "8" is the digit key (code 56), not code 8, and
// "f" is the letter, while "f5" is a function key. Only a number of two or more digits reaches the
// raw key code test, so "13" means the same as "return".
bool ParseKey(const std::string& word, Key* key) {
  std::string w = Lower(word);
  key->extended = false;
  if (w.size() == 1 && std::isalnum((unsigned char)w[0])) {
    key->vk = uint32_t(std::toupper((unsigned char)w[0]));
    return true;
  }
  static const struct {
    const char* name;
    uint32_t vk;
    bool extended;
  } kNames[] = {
      {"return", 13, false},  {"enter", 13, false},   {"space", 32, false},    {"escape", 27, false},
      {"esc", 27, false},     {"tab", 9, false},      {"backspace", 8, false}, {"left", 37, true},
      {"up", 38, true},       {"right", 39, true},    {"down", 40, true},      {"shift", 16, false},
      {"control", 17, false}, {"ctrl", 17, false},    {"alt", 18, false},      {"rcontrol", 17, true},
      {"rctrl", 17, true},    {"ralt", 18, true},     {"home", 36, true},      {"end", 35, true},
      {"pageup", 33, true},   {"pagedown", 34, true}, {"insert", 45, true},    {"delete", 46, true},
      {"rshift", 16, false},
  };
  for (const auto& n : kNames)
    if (w == n.name) {
      key->vk = n.vk;
      key->extended = n.extended;
      return true;
    }
  int64_t n = 0;
  if (w.size() >= 2 && w[0] == 'f' && ParseInt(w.substr(1), 1, 12, &n)) {
    key->vk = uint32_t(win::VK_F1 + n - 1);
    return true;
  }
  if (w.rfind("numpad", 0) == 0 && ParseInt(w.substr(6), 0, 9, &n)) {
    key->vk = uint32_t(win::VK_NUMPAD0 + n);
    return true;
  }
  if (ParseInt(w, 1, 255, &n)) {
    key->vk = uint32_t(n);
    return true;
  }
  return false;
}

// The polled shift state changes before the message goes out, so both sources agree by the next
// update. Left and right shift share one key code, hence the separate flag.
void KeyMessage(const Key& key, bool down, bool rightShift) {
  if (key.vk == win::VK_SHIFT) s_state->shift[rightShift ? 1 : 0] = down;
  uint32_t lParam = 1u | (key.extended ? win::KF_EXTENDED : 0u) | (down ? 0u : (win::KF_UP | win::KF_REPEAT));
  intptr_t result = 0;
  IO_HandleWindowMessage(down ? win::WM_KEYDOWN : win::WM_KEYUP, key.vk, intptr_t(lParam), &result);
  s_state->pendingChange = true;
}

// A playback file of this many frames is about 300 MB (close to an hour at 30 frames a second).
constexpr size_t kMaxTotalFrames = 100000;

// Each pass updates the IO state first and then encodes the result, so messages sent since the
// last frame show up in the next one. A count of 0 appends nothing and leaves a pending change
// pending. The limit counts whatever *frames already holds.
void EmitFrames(int64_t n, std::vector<uint8_t>* frames) {
  for (int64_t i = 0; i < n; i++) {
    if (frames->size() >= kMaxTotalFrames * IO_RECORD_FRAME_SIZE) {
      s_state->tooLong = true;
      return;
    }
    IO_Update();
    size_t at = frames->size();
    frames->resize(at + IO_RECORD_FRAME_SIZE);
    IO_EncodeFrame(g_IOFrame, frames->data() + at);
    s_state->pendingChange = false;
  }
}

// Packs y into the high 16 bits and x into the low 16. The masks keep a negative x from spilling
// into y: x = -1, y = 2 gives 0x0002FFFF.
intptr_t MousePos() {
  return intptr_t((uint32_t(s_state->mouseY & 0xFFFF) << 16) | uint32_t(s_state->mouseX & 0xFFFF));
}

bool ButtonMessage(const std::string& name, bool down) {
  std::string b = Lower(name);
  uint32_t msg;
  if (b == "left")
    msg = down ? win::WM_LBUTTONDOWN : win::WM_LBUTTONUP;
  else if (b == "right")
    msg = down ? win::WM_RBUTTONDOWN : win::WM_RBUTTONUP;
  else if (b == "middle")
    msg = down ? win::WM_MBUTTONDOWN : win::WM_MBUTTONUP;
  else
    return false;
  intptr_t result = 0;
  IO_HandleWindowMessage(msg, 0, MousePos(), &result);
  s_state->pendingChange = true;
  return true;
}

// One command; false with *error set.
bool RunCommand(const std::string& command, std::vector<uint8_t>* frames, std::string* error) {
  std::istringstream in(command);
  std::string verb;
  in >> verb;
  verb = Lower(verb);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  auto fail = [&](const char* why) {
    *error = std::string(why) + ": \"" + command + "\"";
    return false;
  };
  const int64_t kMaxFrames = int64_t(kMaxTotalFrames);
  int64_t n = 0;
  Key key{};
  if (verb == "wait") {
    if (words.size() != 1 || !ParseInt(words[0], 0, kMaxFrames, &n)) return fail("wait takes a frame count");
    EmitFrames(n, frames);
  } else if (verb == "hold" || verb == "tap") {
    bool hold = verb == "hold";
    if (words.size() != (hold ? 2u : 1u) || !ParseKey(words[0], &key))
      return fail("unknown key or missing count");
    n = 1;
    if (hold && !ParseInt(words[1], 1, kMaxFrames, &n)) return fail("hold takes a frame count");
    bool right = Lower(words[0]) == "rshift";
    KeyMessage(key, true, right);
    // The key is down for exactly n frames. Its release is first seen by whichever frame comes
    // next.
    EmitFrames(n, frames);
    KeyMessage(key, false, right);
  } else if (verb == "press" || verb == "release") {
    if (words.size() != 1 || !ParseKey(words[0], &key)) return fail("unknown key");
    KeyMessage(key, verb == "press", Lower(words[0]) == "rshift");
  } else if (verb == "type") {
    // Skips the four letters of the verb and the blanks after it. The text is cut from the raw
    // command, not from the split words, so its case and inner spacing survive.
    size_t start = command.find_first_not_of(" \t", command.find_first_not_of(" \t") + 4);
    std::string text = start == std::string::npos ? "" : command.substr(start);
    // The text's UTF-16 units, as the window hands them over.
    std::vector<uint32_t> units;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text.c_str());
    while (*p) {
      uint32_t c = *p;
      // The lead byte gives the number of UTF-8 continuation bytes. For C3 A9, extra is 1, the
      // lead contributes 3, and (3 << 6) | 0x29 gives 0xE9.
      int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
      uint32_t v = extra ? (c & (0x3F >> extra)) : c;
      p++;
      for (int i = 0; i < extra && (*p & 0xC0) == 0x80; i++, p++) v = (v << 6) | (*p & 0x3F);
      // Code points above 16 bits become a surrogate pair: 0x1F600 gives 0xD83D and 0xDE00.
      if (v >= 0x10000) {
        units.push_back(0xD800 + ((v - 0x10000) >> 10));
        units.push_back(0xDC00 + ((v - 0x10000) & 0x3FF));
      } else {
        units.push_back(v);
      }
    }
    for (uint32_t u : units) {
      intptr_t result = 0;
      IO_HandleWindowMessage(win::WM_CHAR, u, 1, &result);
    }
    s_state->pendingChange = true;
  } else if (verb == "mouse") {
    int64_t x = 0, y = 0;
    if (words.size() != 2 || !ParseInt(words[0], -32768, 32767, &x) || !ParseInt(words[1], -32768, 32767, &y))
      return fail("mouse takes x and y");
    s_state->mouseX = int32_t(x);
    s_state->mouseY = int32_t(y);
    intptr_t result = 0;
    IO_HandleWindowMessage(win::WM_MOUSEMOVE, 0, MousePos(), &result);
  } else if (verb == "click") {
    std::string b = words.empty() ? "left" : words[0];
    if (words.size() > 1 || !ButtonMessage(b, true)) return fail("unknown button");
    EmitFrames(1, frames);
    ButtonMessage(b, false);
  } else if (verb == "button") {
    // The direction is checked before ButtonMessage runs, so a bad word sends no message.
    if (words.size() != 2 || (Lower(words[1]) != "down" && Lower(words[1]) != "up") ||
        !ButtonMessage(words[0], Lower(words[1]) == "down"))
      return fail("button takes left, right or middle and down or up");
  } else if (verb == "wheel") {
    std::string d = words.size() == 1 ? Lower(words[0]) : "";
    if (d != "up" && d != "down") return fail("wheel takes up or down");
    intptr_t result = 0;
    // The signed wheel step sits in the high word: -120 becomes 0xFF880000.
    IO_HandleWindowMessage(win::WM_MOUSEWHEEL, uintptr_t(uint32_t(d == "up" ? 120 : -120) << 16), MousePos(),
                           &result);
    s_state->pendingChange = true;
  } else {
    return fail("unknown command");
  }
  if (s_state->tooLong) return fail("the scenario runs past 100000 frames");
  return true;
}

}  // namespace

bool InputScenario_Build(const std::string& text, std::vector<uint8_t>* frames, std::string* error) {
  ScenarioState state;
  s_state = &state;
  IO_Reset();
  const IOPlatform platform = {ScenarioKeyState, ScenarioCursor};
  IO_SetPlatform(&platform);
  // The runner's first update carries over what scripts set before it; here nothing was set.
  IO_UpdateFromWindow();
  bool ok = true;
  std::string command;
  auto run = [&]() {
    size_t hash = command.find('#');
    if (hash != std::string::npos) command.erase(hash);
    // Once a command has failed, the rest are skipped, so *error keeps the first failure.
    if (command.find_first_not_of(" \t\r") != std::string::npos)
      ok = ok && RunCommand(command, frames, error);
    command.clear();
  };
  for (char c : text) {
    if (c == ';' || c == '\n')
      run();
    else
      command += c;
  }
  // The last command may have no separator after it.
  run();
  // Gives a trailing change, such as the release that ends a tap, a frame of its own. This frame
  // can itself hit the limit, hence the check that follows.
  if (ok && state.pendingChange) EmitFrames(1, frames);
  if (ok && state.tooLong) {
    *error = "the scenario runs past 100000 frames";
    ok = false;
  }
  // The callbacks dereference s_state, so they are removed before it is cleared.
  IO_SetPlatform(nullptr);
  IO_Reset();
  s_state = nullptr;
  return ok;
}
