// A small game for the input tests, built with the builder library and started in process,
// headless, through the runner's own start-up.
//
// Objects: 0 oKeys (keyboard, key-press and key-release events for D, Return and the any-key and
// no-key sub-kinds; its keyboard event for D moves it 4 pixels right; the system asynchronous
// event notes "async:<event_type>:<pad_index>"), 1 oMouse (a 16 x 16 sprite
// at its position; button, press, release, global, enter, leave and wheel events).
// 2 oTouch (the same sprite; tap, double-tap and global tap gestures).
// Room 0: oKeys 100001 at (100, 100), oMouse 100002 at (50, 50), oTouch 100003 at (150, 150) and
// 100004 at (250, 150).
// Every event appends "<kind>:<sub>:<id>" to the trace.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "world/command_line.h"

class CInstance;

std::vector<std::string>& InputTrace();
// Called by oKeys's shared event (all but its keyboard event for D) and by oTouch's gesture event
// after they trace, with the instance, when set; Start clears it.
void (*&InputEventCall())(CInstance* self);

// One pass of the runner on the game: frames do not wait, run-time errors only report. `flags`
// are the command line's (record and playback among them).
class InputGamePass {
 public:
  ~InputGamePass() { End(); }
  bool Start(const RunnerFlags& flags = RunnerFlags());
  void Frames(int n);
  void End();
  std::string error;

 private:
  bool started_ = false;
};
