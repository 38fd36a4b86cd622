/*
 * Turns Box2D's debug drawing callbacks into runner primitives and answers its contact callbacks.
 * DrawDebug sets the draw flags and starts the engine's pass, whose callbacks each set a colour,
 * convert world coordinates through Inverse and draw. During a step, the listener hands contacts
 * to the world's AddContact, and the filter decides from the fixture records which pairs may
 * touch.
 */
#include "physics/physics_debug_draw.h"

#include "draw/colour.h"
#include "draw/primitives.h"
#include "physics/physics_fixture_data.h"
#include "physics/physics_world.h"

uint32_t Physics_DebugColour(const b2Color& c) {
  auto channel = [](float v) { return int32_t(v * 256.0f) & 0xFF; };
  return Colour_MakeRGB(channel(c.r), channel(c.g), channel(c.b));
}

// The bits are mapped one by one because the engine numbers its flags differently. A value of 12
// (4 + 8) selects centres of mass and bounding boxes; 16 and 32 select nothing.
uint32_t Physics_DebugFlags(uint32_t bits) {
  uint32_t flags = 0;
  if (bits & 1) flags |= b2Draw::e_shapeBit;
  if (bits & 2) flags |= b2Draw::e_jointBit;
  if (bits & 4) flags |= b2Draw::e_centerOfMassBit;
  if (bits & 8) flags |= b2Draw::e_aabbBit;
  if (bits & 64) flags |= b2Draw::e_pairBit;
  return flags;
}

void CPhysicsWorld::DrawDebug(uint32_t scriptBits) {
  debugRender->SetFlags(Physics_DebugFlags(scriptBits));
  world->DebugDraw();
  // Clearing the flags keeps the renderer idle outside this call.
  debugRender->SetFlags(0);
}

namespace {

// The scale must not be 0. At 0.1, a point 5 metres out is drawn at 50.
float Inverse(const CPhysicsWorld* w) { return 1.0f / w->scale; }

}  // namespace

void CPhysicsDebugRender::DrawPolygon(const b2Vec2* v, int32 count, const b2Color& colour) {
  F_DrawSetColour(Physics_DebugColour(colour));
  float k = Inverse(world);
  for (int32 i = 0; i < count; i++) {
    b2Vec2 a = v[i], b = v[i + 1 < count ? i + 1 : 0];
    GR_Draw_Line(a.x * k, a.y * k, b.x * k, b.y * k);
  }
}

void CPhysicsDebugRender::DrawSolidPolygon(const b2Vec2* v, int32 count, const b2Color& colour) {
  F_DrawSetColour(Physics_DebugColour(colour));
  if (count < 3) return;
  float k = Inverse(world);
  // A fan from vertex 0, which fills convex polygons correctly: five vertices give three
  // triangles.
  for (int32 i = 1; i + 1 < count; i++)
    GR_Draw_Triangle(v[0].x * k, v[0].y * k, v[i].x * k, v[i].y * k, v[i + 1].x * k, v[i + 1].y * k, false);
}

void CPhysicsDebugRender::DrawCircle(const b2Vec2& c, float r, const b2Color& colour) {
  F_DrawSetColour(Physics_DebugColour(colour));
  float k = Inverse(world);
  GR_Draw_Ellipse((c.x - r) * k, (c.y - r) * k, (c.x + r) * k, (c.y + r) * k, true);
}

void CPhysicsDebugRender::DrawSolidCircle(const b2Vec2& c, float r, const b2Vec2&, const b2Color& colour) {
  F_DrawSetColour(Physics_DebugColour(colour));
  float k = Inverse(world);
  GR_Draw_Ellipse((c.x - r) * k, (c.y - r) * k, (c.x + r) * k, (c.y + r) * k, false);
}

void CPhysicsDebugRender::DrawSegment(const b2Vec2& p1, const b2Vec2& p2, const b2Color& colour) {
  F_DrawSetColour(Physics_DebugColour(colour));
  float k = Inverse(world);
  GR_Draw_Line(p1.x * k, p1.y * k, p2.x * k, p2.y * k);
}

void CPhysicsDebugRender::DrawTransform(const b2Transform& xf) {
  float k = Inverse(world);
  b2Vec2 p = xf.p;
  // The body's two axes, each 0.4 metres long, with x drawn in red and y in blue.
  b2Vec2 x = p + 0.4f * b2Vec2(xf.q.c, xf.q.s), y = p + 0.4f * b2Vec2(-xf.q.s, xf.q.c);
  F_DrawSetColour(255);
  GR_Draw_Line(p.x * k, p.y * k, x.x * k, x.y * k);
  F_DrawSetColour(255u << 16);
  GR_Draw_Line(p.x * k, p.y * k, y.x * k, y.y * k);
}

void CPhysicsDebugRender::DrawPoint(const b2Vec2& p, float size, const b2Color& colour) {
  F_DrawSetColour(Physics_DebugColour(colour));
  // The size is not scaled: a point of size 4 is 4 drawing units wide at any world scale.
  float k = Inverse(world), h = size * 0.5f;
  GR_Draw_Rectangle(p.x * k - h, p.y * k - h, p.x * k + h, p.y * k + h, false);
}

void CRunnerContactListener::BeginContact(b2Contact* contact) {
  // The engine never solves sensor contacts, so PostSolve would miss them; solid pairs are left to
  // PostSolve to avoid reporting them here as well.
  if (contact->GetFixtureA()->IsSensor() || contact->GetFixtureB()->IsSensor()) world->AddContact(contact);
}

void CRunnerContactListener::PostSolve(b2Contact* contact, const b2ContactImpulse*) {
  world->AddContact(contact);
}

bool CRunnerContactFilter::ShouldCollide(b2Fixture* a, b2Fixture* b) {
  const PhysicsFixtureData* x = FixtureData(a);
  const PhysicsFixtureData* y = FixtureData(b);
  if (!x || !y) return false;
  // Groups 3 and 3 collide and -2 and -2 do not, whatever their masks; 3 and 4 fall through to the
  // mask test.
  if (x->groupIndex == y->groupIndex && x->groupIndex != 0) return x->groupIndex > 0;
  return (x->maskBits & y->categoryBits) != 0 && (x->categoryBits & y->maskBits) != 0;
}
