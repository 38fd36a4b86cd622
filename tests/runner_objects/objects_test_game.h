// A small game for the object, event, script and time-line tests, written with the builder library
// and loaded in process as embedded data.
//
// Objects (index: name, parent, events):
//   0 oGrand              step 0, clean-up, user event 0 (performs itself again, for the
//                         nesting limit)
//   1 oParent  <- oGrand  step 0
//   2 oChild   <- oParent (no events: everything inherited)
//   3 oX                  collision with oParent, collision with oWall
//   4 oXChild  <- oX      collision with oParent (its own, over the inherited one)
//   5 oWall
//   6 oLeaf    <- oChild  (grandchild of oParent)
// Scripts: 0 scr_args, 1 scr_nested, 2 scr_globals (also the GLOB entry), 3 scr_args (same name).
// Time line 0 tl_steps: moments at 0, 2 and 5.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/value.h"

class CInstance;

enum TestObject : int32_t { O_GRAND, O_PARENT, O_CHILD, O_X, O_XCHILD, O_WALL, O_LEAF };

// One run of a compiled function: its name, the event context while it ran, and self's id.
struct TraceEntry {
  std::string name;
  int32_t eventObject, eventKind, eventSub;
  int32_t selfId;
};
std::vector<TraceEntry>& TestTrace();
std::vector<std::string> TraceNames();

// What the argument scripts saw: "<script>:<count>:<arg0>,<arg1>..." per run.
std::vector<std::string>& ArgumentLog();
// Levels reached by the user event that performs itself.
int32_t& NestingReached();
// Set by the recursive user event after its nested call returned at the deepest level.
int32_t& NestingResumed();

// Builds and loads the game (loaders registered, data checked, chunks dispatched); fails the test
// on an error. The bytes are kept for the process; each call loads them afresh.
void LoadTestGame();
// Builds the description with a change applied (for refusal tests) and returns the load result.
bool LoadModifiedGame(void (*patch)(std::vector<uint8_t>* bytes), std::string* error);

// Errors reported by the dispatcher and the preparation while the object lives.
struct CapturedErrors {
  CapturedErrors();
  ~CapturedErrors();
  std::vector<std::string> texts;
  std::vector<bool> fatal;
};
