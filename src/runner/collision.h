// The collision pass: once a frame, after motion, every pair of live instances whose objects have a
// collision event with each other (the collision pair list) is tested, and each overlapping pair is
// handled in a fixed order: when either is solid both go back to their previous positions, both
// collision events run, and when either is solid both step again and go back once more if they
// still overlap. Pushing and blocking in the game depend on this order.
//
// The pass walks the pair list whatever the fast-collision option says; the moved-instance index
// that option would feed is not kept, so the hooks below that maintain it do nothing.
#pragma once
#include <cstdint>

class CInstance;

void HandleCollision();
// Steps 3 to 5 of handling one overlapping pair, a first: put back, both events, step and put back.
void Collision_HandlePair(CInstance* a, CInstance* b);

// Index maintenance hooks, called by setters, the geometry and the instance's life cycle.
void Collision_MarkMoved(CInstance* instance);
void Collision_LinkMoved(CInstance* instance);
void Collision_AddInstance(CInstance* instance);
void Collision_RemoveInstance(CInstance* instance);
void Collision_UpdateInstance(CInstance* instance, const int32_t* oldBox);
void Collision_UpdateDirty();
// The place tests ask it first; no instance is excluded.
bool Collision_IsExcluded(CInstance* instance);

// Tests and hits of the last pass (diagnostics).
int64_t Collision_TestCount();
int64_t Collision_HitCount();
