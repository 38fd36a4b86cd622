// What the runner keeps with every engine fixture, in the fixture's user data: the collision filter
// with 32-bit category and mask sets (the engine's own filter is 16 bits wide, so the world's
// contact filter decides from these instead), whether the fixture is the back face of a chain, and
// the body's instance with its object when bound (so that a contact finds them at once).
#pragma once
#include <box2d/box2d.h>

#include <cstdint>

class CInstance;

struct PhysicsFixtureData {
  uint32_t categoryBits = 0, maskBits = 0;
  int16_t groupIndex = 0;
  // Chains collide from one side only in this engine; a chain is made of two fixtures facing
  // opposite ways, and the second (the twin) is skipped wherever the chain counts once.
  bool twin = false;
  // An instance's object changes only through the object change, which rebuilds its body.
  int32_t objectIndex = -1;
  CInstance* instance = nullptr;
};

inline PhysicsFixtureData* FixtureData(const b2Fixture* f) {
  return reinterpret_cast<PhysicsFixtureData*>(const_cast<b2Fixture*>(f)->GetUserData().pointer);
}
