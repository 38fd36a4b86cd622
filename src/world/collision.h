// The collision pass: once a frame, after motion, every pair of live instances whose objects have a
// collision event with each other (the collision pair list) is tested, and each overlapping pair is
// handled in a fixed order: when either is solid both go back to their previous positions, both
// collision events run, and when either is solid both step again and go back once more if they
// still overlap. Pushing and blocking in the game depend on this order.
//
// Without the fast-collision option the pass walks every instance pair of every object pair of the
// collision pair list. With it, the runner keeps the instances' boxes in a tree and a list of the
// instances that moved; only those search the tree, and each pair found is handled the same way.
#pragma once
#include <cstdint>

class CInstance;

void HandleCollision();
// Steps 3 to 5 of handling one overlapping pair, a first: put back, both events, step and put back.
void Collision_HandlePair(CInstance* a, CInstance* b);

// Every change of an instance's position or shape (the instance services' collisionMarkMoved).
void Collision_MarkMoved(CInstance* instance);

// The fast option's tree and lists; each does nothing while the option is off. A deleted instance
// leaves them through Collision_RemoveInstance (the instance services' collisionRemove); entries of
// an instance deleted without it are recognised by the id table and passed over, and a tree made
// for another room is rebuilt before it is used.
void Collision_LinkMoved(CInstance* instance);
void Collision_AddInstance(CInstance* instance);  // a new instance (the room's hook)
void Collision_RemoveInstance(CInstance* instance);
void Collision_UpdateInstance(CInstance* instance);  // from Compute_BoundingBox
void Collision_UpdateDirty();
void Collision_DeleteTree();   // the room's removal pass, before removing many instances
void Collision_RebuildTree();  // and after: every live active instance of the current room
// True while the option is on and a tree exists (for the current room).
bool Collision_TreeActive();
int32_t Collision_TreeHeight();
// Live instances whose boxes overlap the box {left, top, right, bottom}, edges included, until hit
// answers false; the number of entries met. The boxes of moved instances are brought up to date
// first (Collision_UpdateDirty).
int32_t Collision_SearchTree(const int32_t* box, bool (*hit)(CInstance* instance, void* context),
                             void* context);
// The place tests ask it first; no instance is excluded.
bool Collision_IsExcluded(CInstance* instance);

// Hands the room its collision hooks (new instances, the tree around large removals).
void Collision_Install();

// Tests and hits of the last pass (diagnostics).
int64_t Collision_TestCount();
int64_t Collision_HitCount();
