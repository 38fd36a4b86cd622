// The joint registry: scripts hold joints by ids counted from 1 and never reused within a run. Each
// record knows its world, its engine joint and its kind as scripts see it (the rope is an engine
// distance joint with only its upper limit acting; the soft distance, wheel and weld joints keep
// their frequency and damping ratio here, the engine taking stiffness and damping made from them).
// Gear joints follow the two joints they couple: deleting either deletes the gear first, since the
// engine would keep using the freed joint.
#pragma once
#include <cstdint>

#include <box2d/box2d.h>

class CPhysicsWorld;

enum PhysicsJointKind : int32_t {
  kJointRevolute = 1,
  kJointPrismatic = 2,
  kJointDistance = 3,
  kJointPulley = 4,
  kJointGear = 6,
  kJointWheel = 7,
  kJointWeld = 8,
  kJointFriction = 9,
  kJointRope = 10,
};

class CPhysicsJoint {
 public:
  CPhysicsWorld* world;
  b2Joint* joint;
  int32_t id;
  int32_t kind;
  float frequency = 0, dampingRatio = 0;
  int32_t gearOf[2] = {0, 0};  // a gear joint's two joints (ids)

  void EnableMotor(bool on);
  double GetValue(int32_t code) const;
  void SetValue(int32_t code, float value);
};

// Creates the engine joint in the world and enters it; null (nothing made) when the world is
// stepping.
CPhysicsJoint* PhysicsJoint_Create(CPhysicsWorld* world, const b2JointDef* def, int32_t kind);
CPhysicsJoint* PhysicsJoint_Find(int32_t id);
CPhysicsJoint* PhysicsJoint_FindByJoint(const b2Joint* joint);
// Deletes the record and its engine joint (gears over it first); false when the id is not
// registered. The joint is destroyed in its own world.
bool PhysicsJoint_Delete(int32_t id);
// Every record of a world that is going away (its engine joints go with the engine world).
void PhysicsJoint_ForgetWorld(CPhysicsWorld* world);
// Program exit: every record goes; ids start again from 1.
void PhysicsJoint_FreeAll();
int32_t PhysicsJoint_Count();
// The engine stiffness and damping for a frequency and damping ratio between the two bodies.
void PhysicsJoint_LinearStiffness(float frequency, float ratio, const b2Body* a, const b2Body* b,
                                  float* stiffness, float* damping);
