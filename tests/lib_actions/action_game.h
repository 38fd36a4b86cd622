// A small game for the action built-ins, written with the builder library and loaded in process,
// with a stand-in sprite through the geometry seam. The level grid is 52 pixels, as in the game.
//
// Objects (index: name, sprite, flags, events):
//   0 oWall   sprite 0, solid
//   1 oMover  sprite 0   step: on the grid, moves right at MoverSpeed() when MoverWantsMove() (once),
//                        else stops with the stop mask
//   2 oPlain  no sprite  pre-create, create, destroy, clean-up, no more lives, no more health (traced;
//                        create also records the relative flag it saw)
//   3 oGhost  sprite 0   not solid
//   4 oChild  no sprite, parent oPlain   create calls action_inherited
// Sprite 0: a 52 x 52 box with its origin at the top left.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/value.h"

class CInstance;

enum ActionObject : int32_t { A_WALL, A_MOVER, A_PLAIN, A_GHOST, A_CHILD };

// "<event>:<id>" for each traced event, in order.
std::vector<std::string>& ActionTrace();
// The relative flag each create event of oPlain saw.
std::vector<int32_t>& RelativeSeenByCreate();
bool& MoverWantsMove();
float& MoverSpeed();

// A value built for a call; released with the object.
struct Arg {
  Arg(double d) { ValueMakeReal(&v, d); }
  Arg(int i) { ValueMakeReal(&v, i); }
  Arg(const char* s) { ValueMakeString(&v, s); }
  Arg(const Arg& o) { ValueCopy(&v, &o.v); }
  Arg& operator=(const Arg&) = delete;
  ~Arg() { ValueRelease(&v); }
  RValue v;
};

class ActionTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // A new instance in the running room (creation events not run).
  CInstance* Make(int32_t object, float x, float y);
  // Calls a built-in by name through the table and the call gate; the result as a value.
  RValue CallValue(const char* name, std::initializer_list<Arg> args, CInstance* self = nullptr);
  // The same as a number (NaN when the result stayed undefined).
  double Call(const char* name, std::initializer_list<Arg> args, CInstance* self = nullptr);
  // One frame: the step events, then the movement phase, then removals.
  void Frame();
  static std::vector<std::string>& Reports();
};
