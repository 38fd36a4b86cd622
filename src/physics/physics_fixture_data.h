// What the runner keeps with every engine fixture, in the fixture's user data: the collision filter
// with 32-bit category and mask sets (the engine's own filter is 16 bits wide, so the world's
// contact filter decides from these instead), and whether the fixture is the back face of a chain.
//
// The engine's own filter in the fixture, unused for filtering, carries the object index of the
// body's instance (its category and mask words, low and high half): each of the thousands of
// contacts of a step then learns its objects from the fixtures it already holds. An instance's
// object changes only through the object change, which rebuilds its body.
#pragma once
#include <cstdint>

#include <box2d/box2d.h>

struct PhysicsFixtureData {
  uint32_t categoryBits = 0, maskBits = 0;
  int16_t groupIndex = 0;
  // Chains collide from one side only in this engine; a chain is made of two fixtures facing
  // opposite ways, and the second (the twin) is skipped wherever the chain counts once.
  bool twin = false;
};

inline PhysicsFixtureData* FixtureData(const b2Fixture* f) {
  return reinterpret_cast<PhysicsFixtureData*>(const_cast<b2Fixture*>(f)->GetUserData().pointer);
}

inline b2Filter FixtureObjectFilter(int32_t objectIndex, int16_t groupIndex) {
  b2Filter f;
  f.categoryBits = uint16_t(uint32_t(objectIndex) & 0xFFFFu);
  f.maskBits = uint16_t(uint32_t(objectIndex) >> 16);
  f.groupIndex = groupIndex;
  return f;
}

inline int32_t FixtureObject(const b2Fixture* f) {
  const b2Filter& x = f->GetFilterData();
  return int32_t(uint32_t(x.categoryBits) | uint32_t(x.maskBits) << 16);
}
