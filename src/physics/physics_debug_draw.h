// The engine's debug view drawn with the runner's primitives (lines, filled triangles, ellipses),
// every coordinate divided by the world's scale, and the contact listener and filter that plug the
// world into the engine's callbacks.
#pragma once
#include <cstdint>

#include <box2d/box2d.h>

class CPhysicsWorld;

class CPhysicsDebugRender : public b2Draw {
 public:
  explicit CPhysicsDebugRender(CPhysicsWorld* world) : world(world) {}
  void DrawPolygon(const b2Vec2* vertices, int32 count, const b2Color& colour) override;
  void DrawSolidPolygon(const b2Vec2* vertices, int32 count, const b2Color& colour) override;
  void DrawCircle(const b2Vec2& centre, float radius, const b2Color& colour) override;
  void DrawSolidCircle(const b2Vec2& centre, float radius, const b2Vec2& axis,
                       const b2Color& colour) override;
  void DrawSegment(const b2Vec2& p1, const b2Vec2& p2, const b2Color& colour) override;
  void DrawTransform(const b2Transform& xf) override;
  void DrawPoint(const b2Vec2& p, float size, const b2Color& colour) override;

  CPhysicsWorld* world;
};

// The runner colour (0x00BBGGRR) of an engine colour: each channel times 256, low 8 bits.
uint32_t Physics_DebugColour(const b2Color& colour);
// The engine draw flags the script's debug bits select.
uint32_t Physics_DebugFlags(uint32_t scriptBits);

class CRunnerContactListener : public b2ContactListener {
 public:
  explicit CRunnerContactListener(CPhysicsWorld* world) : world(world) {}
  void BeginContact(b2Contact* contact) override;
  void EndContact(b2Contact*) override {}
  void PreSolve(b2Contact*, const b2Manifold*) override {}
  void PostSolve(b2Contact* contact, const b2ContactImpulse* impulse) override;

  CPhysicsWorld* world;
};

// Two fixtures touch when each one's mask holds the other's category bit, unless they share a
// non-zero group index: a positive one always collides, a negative one never does.
class CRunnerContactFilter : public b2ContactFilter {
 public:
  bool ShouldCollide(b2Fixture* a, b2Fixture* b) override;
};
