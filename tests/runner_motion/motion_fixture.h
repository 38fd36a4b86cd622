// A small game for the motion and collision tests, written with the builder library and loaded in
// process as embedded data, plus stand-in sprites and paths through the geometry and path seams.
//
// Objects (index: name, sprite, flags, events):
//   0 oWall     sprite 0, solid
//   1 oPlayer   sprite 0         collision with oWall, collision with oHeap (pushes the heap)
//   2 oHeap     sprite 0
//   3 oSame     sprite 1         collision with oSame
//   4 oSpawner  sprite 0         collision with oWall (creates another oSpawner where it stands)
//   5 oPlain    no sprite        create, destroy, clean-up and pre-create (traced)
// Sprites: 0 a 32 x 32 box with its origin at the top left; 1 a 16 x 16 box with its origin at the
// centre (8, 8); 2 a 16 x 16 precise sprite whose pixel tests answer PreciseAnswer(); 3 the same
// box, precise, without frames.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CInstance;

enum MotionObject : int32_t { M_WALL, M_PLAYER, M_HEAP, M_SAME, M_SPAWNER, M_PLAIN };

struct CollisionTrace {
  std::string event;
  int32_t self, other;
  float selfX, selfY, otherX, otherY;
};
std::vector<CollisionTrace>& MotionTrace();

// Called by oPlayer's collision with oWall after its trace entry, when set; LoadMotionGame clears it.
void (*&PlayerWallCall())(CInstance* self, CInstance* other);

// What the precise stand-in answers, and how often it was asked.
bool& PreciseAnswer();
int32_t& PreciseCalls();

// Loads the game and installs the stand-in sprites and a straight test path (path 0 from (0, 0) to
// (100, 0), path 1 from (0, 0) to (100, 0) at half speed factor, path 2 from (10, 20) to (10, 120)).
void LoadMotionGame();

// Instances made for a test; deleted (before the objects go) by Clear.
struct InstanceSet {
  ~InstanceSet() { Clear(); }
  CInstance* Make(int32_t object, float x, float y);
  void Clear();
  std::vector<std::unique_ptr<CInstance>> items;
  int32_t nextId = 100000;
};
// The spawner's creations, owned here.
InstanceSet& Spawned();
