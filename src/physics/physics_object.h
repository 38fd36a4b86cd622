// The physics body of one instance: the engine body plus what the room needs on top of it (the
// offset of the instance from the body origin, the position before the last step, the collision
// category) and the body's fixtures by their per-instance ids, which count from 0 and are never
// reused. Owned by the instance (its physics pointer); destroyed with the instance, its joints and
// body going with it, or freed by its world when the world goes first.
#pragma once
#include <cstdint>
#include <vector>

#include <box2d/box2d.h>

#include "world/instance.h"

class CPhysicsWorld;

// What the world's copy back last gave an instance, from which body place and scale.
struct PhysicsObjectCopy {
  bool valid = false;
  float bodyX = 0, bodyY = 0, bodyAngle = 0, inverse = 0;
  float x = 0, y = 0, imageAngle = 0;
};

class CPhysicsObject {
 public:
  CPhysicsObject(CPhysicsWorld* world, CInstance* instance, b2Body* body, int32_t category, float offsetX,
                 float offsetY);
  // Deletes the body's joints (through the joint registry) and the body.
  ~CPhysicsObject();
  CPhysicsObject(const CPhysicsObject&) = delete;
  CPhysicsObject& operator=(const CPhysicsObject&) = delete;

  // Positions and points in metres, angles in degrees unless named otherwise. Each refuses (with
  // the report) a value the engine cannot take.
  void SetPosition(float x, float y);
  void SetRotation(float degrees);
  void SetLinearVelocity(float vx, float vy);
  void SetAngularVelocity(float degreesPerSecond);
  void ApplyForce(float px, float py, float fx, float fy);
  void ApplyImpulse(float px, float py, float ix, float iy);
  void ApplyLocalForce(float px, float py, float fx, float fy);
  void ApplyLocalImpulse(float px, float py, float ix, float iy);
  void ApplyTorque(float torque);
  void ApplyAngularImpulse(float impulse);
  void SetMassProperties(float mass, float cx, float cy, float inertia);

  // The fixture map. A chain is two engine fixtures (front and back) under one id.
  int32_t AddFixture(b2Fixture* fixture, b2Fixture* twin);
  b2Fixture* Fixture(int32_t id) const;
  float GetFriction(int32_t id) const;
  float GetDensity(int32_t id) const;
  float GetRestitution(int32_t id) const;
  void SetFriction(int32_t id, float value);
  void SetDensity(int32_t id, float value);
  void SetRestitution(int32_t id, float value);
  bool RemoveFixture(int32_t id);

  // Outlines of the fixtures and joints with the current colour; factor: pixels per metre.
  void DebugDraw(float factor);

  struct Entry {
    b2Fixture* fixture = nullptr;
    b2Fixture* twin = nullptr;
  };

  b2Body* body;
  float offsetX, offsetY;
  float previousX, previousY;
  int32_t category;
  int32_t nextFixtureId = 0;
  std::vector<Entry> fixtures;  // indexed by id
  PhysicsObjectCopy lastCopy;
  CPhysicsWorld* world;
  CInstance* instance;
  CPhysicsObject* previous = nullptr;  // the world's list
  CPhysicsObject* next = nullptr;
};

// The instance's physics object, or null.
inline CPhysicsObject* PhysicsObjectOf(const CInstance* instance) {
  return instance ? static_cast<CPhysicsObject*>(instance->physicsObject) : nullptr;
}
