// The world's side of its particle system: room units to metres and back, the scripts' group
// handles, the group definition built step by step, particle data written into byte buffers, and
// drawing every matching particle as one quad of a sprite frame.
#include <cmath>
#include <vector>

#include "core/value.h"
#include "gfx/batch.h"
#include "gfx/render_state.h"
#include "gfx/transform.h"
#include "lib/byte_buffer.h"
#include "assets/sprite.h"
#include "assets/texture.h"
#include "assets/tpage.h"
#include "physics/physics_checks.h"
#include "physics/physics_world.h"

namespace {

// The script colour keeps red in its lowest byte and blue in its third, so 0x0000FF is pure red.
// Alpha wraps rather than clamps: 0.5 gives 127, but 1.5 gives 382, which keeps only 126.
ParticleColour ColourOf(int32_t colour, float alpha) {
  ParticleColour c;
  c.r = uint8_t(colour & 0xFF);
  c.g = uint8_t((colour >> 8) & 0xFF);
  c.b = uint8_t((colour >> 16) & 0xFF);
  // Truncated toward zero, low 8 bits kept; a value past the integers' range counts as 0.
  double a = double(alpha) * 255.0;
  // The range test has to come before the cast, because converting an infinite or oversized double
  // to int32_t is undefined.
  c.a = std::isfinite(a) && std::fabs(a) < 2147483647.0 ? uint8_t(int32_t(a) & 0xFF) : 0;
  return c;
}

// Packs alpha into the top byte and blue into the lowest, the reverse colour order of what
// ColourOf reads: opaque script red 0x0000FF comes out as 0xFFFF0000.
uint32_t Argb(ParticleColour c) {
  return uint32_t(c.a) << 24 | uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b;
}

// Stops at the first bad value, so one call reports at most one refusal however many values are
// bad.
bool AllOk(std::initializer_list<double> values) {
  for (double v : values)
    if (!Physics_ValueOk(v)) {
      Physics_ReportRefusal("b2IsValid(value)");
      return false;
    }
  return true;
}

// While this is null, EmitQuads takes its vertices from GR_D3D_AllocVerts.
PhysicsParticleAllocFn s_alloc = nullptr;

}  // namespace

void Physics_SetParticleVertexAllocator(PhysicsParticleAllocFn alloc) { s_alloc = alloc; }

// The values are tested after scaling, as the engine will see them. A refusal returns -1 before
// anything is created.
int32_t CPhysicsWorld::CreateParticle(uint32_t flags, float x, float y, float vx, float vy, int32_t colour,
                                      float alpha, int32_t category) {
  if (!AllOk({x * double(scale), y * double(scale), vx * double(scale), vy * double(scale)})) return -1;
  ParticleDef def;
  def.flags = flags;
  def.position.Set(x * scale, y * scale);
  def.velocity.Set(vx * scale, vy * scale);
  def.colour = ColourOf(colour, alpha);
  def.userData = category;
  return particles->CreateParticle(def);
}

void CPhysicsWorld::DeleteParticle(int32_t index) { particles->DestroyParticle(index); }

// The circle is built around its own origin and the transform carries it to x, y. A negative
// radius counts as its absolute value.
void CPhysicsWorld::DeleteParticlesInCircle(float x, float y, float radius) {
  if (!AllOk({x * double(scale), y * double(scale), radius * double(scale)})) return;
  b2CircleShape c;
  c.m_radius = std::fabs(radius * scale);
  particles->DestroyParticlesInShape(c, b2Transform(b2Vec2(x * scale, y * scale), b2Rot(0)));
}

// Sizes are measured from the centre: halves of 10 and 5 cover 20 by 10 room units. Signs are
// dropped, so the box never turns inside out.
void CPhysicsWorld::DeleteParticlesInBox(float x, float y, float halfWidth, float halfHeight) {
  if (!AllOk({x * double(scale), y * double(scale), halfWidth * double(scale), halfHeight * double(scale)}))
    return;
  b2PolygonShape box;
  box.SetAsBox(std::fabs(halfWidth * scale), std::fabs(halfHeight * scale));
  particles->DestroyParticlesInShape(box, b2Transform(b2Vec2(x * scale, y * scale), b2Rot(0)));
}

// Reads xy as x, y pairs in room units and ignores points after the eighth.
void CPhysicsWorld::DeleteParticlesInPolygon(const float* xy, int32_t count) {
  int32_t n = count > 8 ? 8 : count;
  std::vector<b2Vec2> points;
  for (int32_t i = 0; i < n; i++) points.push_back(b2Vec2(xy[2 * i] * scale, xy[2 * i + 1] * scale));
  const char* why = nullptr;
  // Tested before Set, which expects a polygon it can build; a refusal deletes nothing.
  if (!Physics_PolygonOk(points.data(), n, &why)) {
    Physics_ReportRefusal(why);
    return;
  }
  b2PolygonShape shape;
  shape.Set(points.data(), n);
  // The points are already world positions, so the transform must not move them.
  b2Transform identity;
  identity.SetIdentity();
  particles->DestroyParticlesInShape(shape, identity);
}

// Replaces the whole flag word rather than adding bits. An index outside the live particles is
// ignored.
void CPhysicsWorld::SetParticleFlags(int32_t index, uint32_t flags) {
  if (index >= 0 && index < particles->Count()) particles->flags[size_t(index)] = flags;
}

// Category 0 selects every particle, so particles whose own category is 0 cannot be addressed
// separately.
void CPhysicsWorld::SetParticleFlagsByCategory(int32_t category, uint32_t flags) {
  for (int32_t i = 0; i < particles->Count(); i++)
    if (category == 0 || particles->userData[size_t(i)] == category) particles->flags[size_t(i)] = flags;
}

// ---------------------------------------------------------------------------------------------
// Groups

void CPhysicsWorld::BeginParticleGroup(uint32_t flags, uint32_t groupFlags, float x, float y, float angle,
                                       float vx, float vy, float angularSpeed, int32_t colour, float alpha,
                                       float strength, int32_t category) {
  // Values are only stored here, already in metres and radians. EndParticleGroup checks them and
  // creates the group; the shape comes from the SetGroup calls.
  groupDef.flags = flags;
  groupDef.groupFlags = groupFlags;
  groupDef.position.Set(x * scale, y * scale);
  // The angle changes sign on its way into the engine, so 90 degrees is stored as about -1.571
  // radians. The angular speed below keeps its sign.
  groupDef.angle = Physics_ToRadians(-double(angle));
  groupDef.linearVelocity.Set(vx * scale, vy * scale);
  groupDef.angularVelocity = Physics_ToRadians(angularSpeed);
  groupDef.colour = ColourOf(colour, alpha);
  groupDef.strength = strength;
  groupDef.destroyAutomatically = true;
  groupDef.userData = category;
}

void CPhysicsWorld::SetGroupCircle(float radius) {
  groupShape = kGroupShapeCircle;
  // Starting from a fresh shape keeps nothing of an earlier circle. The radius is checked later,
  // in EndParticleGroup.
  groupCircle = b2CircleShape();
  groupCircle.m_radius = std::fabs(radius * scale);
}

// Takes half sizes and drops their signs: 0 by -16 becomes half sizes of 1 and 16 room units.
void CPhysicsWorld::SetGroupBox(float halfWidth, float halfHeight) {
  groupShape = kGroupShapeBox;
  // A half size of exactly 0 counts as one room unit.
  float hw = halfWidth == 0 ? 1 : halfWidth, hh = halfHeight == 0 ? 1 : halfHeight;
  groupBox.SetAsBox(std::fabs(hw * scale), std::fabs(hh * scale));
}

// Has to come before the points, since AddParticleGroupPoint ignores them under another shape.
// Calling it again starts the outline over.
void CPhysicsWorld::SetGroupPolygon() {
  groupShape = kGroupShapePolygon;
  groupPoints.clear();
}

// Points after the eighth are dropped silently; whether the outline is usable is decided only in
// EndParticleGroup.
void CPhysicsWorld::AddParticleGroupPoint(float x, float y) {
  if (groupShape != kGroupShapePolygon || groupPoints.size() >= 8) return;
  groupPoints.push_back(b2Vec2(x * scale, y * scale));
}

// Turns the stored definition into a group and returns its handle, or -1 when a value or the shape
// is refused. The definition itself is left unchanged, so a second call uses the same values
// again.
int32_t CPhysicsWorld::EndParticleGroup() {
  if (!AllOk({groupDef.position.x, groupDef.position.y, groupDef.angle, groupDef.linearVelocity.x,
              groupDef.linearVelocity.y, groupDef.angularVelocity}))
    return -1;
  b2PolygonShape polygon;
  // The shape pointer is set only in this copy. The polygon is a local, and a pointer to it kept
  // in groupDef would dangle after the return.
  ParticleGroupDef def = groupDef;
  def.shape = nullptr;
  const char* why = nullptr;
  switch (groupShape) {
    case kGroupShapeCircle:
      if (!Physics_LengthOk(groupCircle.m_radius)) return Physics_ReportRefusal("b2IsValid(radius)"), -1;
      def.shape = &groupCircle;
      break;
    case kGroupShapeBox:
      // SetAsBox stores the corner (hx, hy) as vertex 2, so this tests both half sizes at once.
      if (!Physics_LengthOk(groupBox.m_vertices[2].x) || !Physics_LengthOk(groupBox.m_vertices[2].y))
        return Physics_ReportRefusal("b2IsValid(hx) && b2IsValid(hy)"), -1;
      def.shape = &groupBox;
      break;
    case kGroupShapePolygon:
      // The engine would stop on a polygon it cannot build: refused with the report instead.
      if (!Physics_PolygonOk(groupPoints.data(), int32_t(groupPoints.size()), &why))
        return Physics_ReportRefusal(why), -1;
      polygon.Set(groupPoints.data(), int32_t(groupPoints.size()));
      def.shape = &polygon;
      break;
    // With no known shape selected, def.shape stays null and goes to CreateGroup that way.
    default: break;
  }
  bool tooMany = false;
  ParticleGroup* g = particles->CreateGroup(def, &tooMany);
  if (tooMany)
    Physics_ReportError("physics_particle_group_end() The group needs more particles than a world holds");
  // Looked up only after the checks, so a refused definition never grows the table.
  int32_t slot = FindFreeGroupSlot();
  groupTable[size_t(slot)] = g;
  return slot;
}

// Returns the lowest empty slot, which means the number of a deleted group is handed out again. A
// full table grows from 0 to 1, 3, 6 and then 10 entries, and the first new one is returned.
int32_t CPhysicsWorld::FindFreeGroupSlot() {
  for (size_t i = 0; i < groupTable.size(); i++)
    if (!groupTable[i]) return int32_t(i);
  size_t old = groupTable.size();
  groupTable.resize((old * 3 + 3) / 2, nullptr);
  return int32_t(old);
}

// Gives null for a negative handle, one past the table and one whose slot was cleared, so callers
// must test the result.
ParticleGroup* CPhysicsWorld::Group(int32_t handle) const {
  return handle >= 0 && size_t(handle) < groupTable.size() ? groupTable[size_t(handle)] : nullptr;
}

// Joining a group with itself has to stop here, or the line that clears the second handle would
// drop the group's only one.
void CPhysicsWorld::JoinParticleGroups(int32_t group, int32_t other) {
  ParticleGroup* a = Group(group);
  ParticleGroup* b = Group(other);
  if (!a || !b || a == b) return;
  // Cleared before the join, so the table does not keep a pointer to a group that has been handed
  // over.
  groupTable[size_t(other)] = nullptr;
  particles->JoinGroups(a, b);
}

// Clears the slot before the particles go, so a repeated call with this handle finds nothing until
// the slot is reused.
void CPhysicsWorld::DeleteParticleGroup(int32_t group) {
  ParticleGroup* g = Group(group);
  if (!g) return;
  groupTable[size_t(group)] = nullptr;
  particles->DestroyParticlesInGroup(g);
}

void CPhysicsWorld::SetGroupFlags(int32_t group, uint32_t flags) {
  if (ParticleGroup* g = Group(group)) g->groupFlags = flags;
}

uint32_t CPhysicsWorld::GetGroupFlags(int32_t group) {
  ParticleGroup* g = Group(group);
  return g ? g->groupFlags : 0;
}

int32_t CPhysicsWorld::GetGroupParticleCount(int32_t group) {
  ParticleGroup* g = Group(group);
  return g ? g->count : 0;
}

// Positions and linear velocities return to room units and angles to degrees, while mass and
// inertia stay in the engine's units. An unknown handle or selector gives 0.
float CPhysicsWorld::GetGroupValue(int32_t group, int32_t which) {
  ParticleGroup* g = Group(group);
  if (!g) return 0;
  ParticleGroupStats s = particles->GroupStats(g);
  // Undoes the scaling done on input: at a scale of 0.1, 3.2 metres become 32 room units.
  float inverse = 1.0f / scale;
  switch (which) {
    case 0: return s.mass;
    case 1: return s.inertia;
    case 2: return s.centre.x * inverse;
    case 3: return s.centre.y * inverse;
    case 4: return s.linearVelocity.x * inverse;
    case 5: return s.linearVelocity.y * inverse;
    case 6: return Physics_ToDegrees(s.angularVelocity);
    // The origin of the group's transform, which is a different point from the centre given by 2
    // and 3.
    case 7: return g->transform.p.x * inverse;
    case 8: return g->transform.p.y * inverse;
    case 9: return Physics_ToDegrees(g->transform.q.GetAngle());
    default: return 0;
  }
}

// ---------------------------------------------------------------------------------------------
// Particle data into buffers

void CPhysicsWorld::WriteParticleData(IBuffer* buffer, uint32_t dataFlags, int32_t first, int32_t end) {
  int32_t count = particles->Count();
  // The range is half open, with end excluded. With no particles even 0 to 0 fails the test, and
  // nothing is written.
  if (!buffer || !(first >= 0 && first < count && first <= end && end <= count)) return;
  int64_t start = buffer->Position();
  float inverse = 1.0f / scale;
  RValue v;
  auto put = [&](int32_t type, double d) {
    // Every value travels as a double, which holds any 32-bit integer exactly, so flags and
    // colours lose no bits.
    ValueMakeReal(&v, d);
    buffer->Write(type, &v);
  };
  // Each particle's fields follow one another in fixed order: flags, position, velocity, colour,
  // category. With dataFlags 31 that is seven 4-byte values, 28 bytes, plus whatever padding the
  // buffer's alignment adds.
  for (int32_t i = first; i < end; i++) {
    size_t k = size_t(i);
    if (dataFlags & 1) put(buffer_u32, particles->flags[k]);
    if (dataFlags & 2) {
      put(buffer_f32, particles->position[k].x * inverse);
      put(buffer_f32, particles->position[k].y * inverse);
    }
    if (dataFlags & 4) {
      put(buffer_f32, particles->velocity[k].x * inverse);
      put(buffer_f32, particles->velocity[k].y * inverse);
    }
    if (dataFlags & 8) put(buffer_u32, Argb(particles->colour[k]));
    if (dataFlags & 16) put(buffer_s32, particles->userData[k]);
  }
  // Puts the position back at the first record, so the caller can read at once; otherwise it would
  // stand behind the data.
  buffer->Seek(buffer_seek_start, start);
}

void CPhysicsWorld::GetParticleData(IBuffer* buffer, uint32_t dataFlags) {
  WriteParticleData(buffer, dataFlags, 0, particles->Count());
}

void CPhysicsWorld::GetParticleDataOne(int32_t index, IBuffer* buffer, uint32_t dataFlags) {
  // Checking the index first also keeps index + 1 from overflowing.
  if (index < 0 || index >= particles->Count()) return;
  WriteParticleData(buffer, dataFlags, index, index + 1);
}

// Relies on a group's particles lying side by side in the arrays, from first up to first + count.
void CPhysicsWorld::GetGroupData(int32_t group, IBuffer* buffer, uint32_t dataFlags) {
  ParticleGroup* g = Group(group);
  if (!g || g->count <= 0) return;
  WriteParticleData(buffer, dataFlags, g->first, g->first + g->count);
}

// ---------------------------------------------------------------------------------------------
// Drawing

namespace {

// Both pointers can be relied on only after FrameOf has returned true.
struct Frame {
  TPageEntry* entry = nullptr;
  const TextureSlot* slot = nullptr;
};

// Frame numbers wrap in both directions: with 4 frames, 5 selects frame 1 and -1 selects frame 3.
bool FrameOf(CSprite* sprite, int32_t frame, Frame* out) {
  if (!sprite || sprite->frameCount <= 0) return false;
  int32_t f = frame % sprite->frameCount;
  // The remainder takes the sign of the dividend in C++, so a negative frame needs this shift.
  if (f < 0) f += sprite->frameCount;
  out->entry = sprite->FrameEntry(f);
  if (!out->entry) return false;
  out->slot = Texture_Slot(out->entry->texture);
  if (!out->slot) return false;
  // Changes the shared entry itself, not a copy. A size of 0 would collapse the quad to nothing.
  if (out->entry->cropWidth == 0) out->entry->cropWidth = 1;
  if (out->entry->cropHeight == 0) out->entry->cropHeight = 1;
  return true;
}

// A particle without flags matches any typeFlags; others need one bit in common, so flags 6 match
// 4 but not 1. Category 0 accepts all.
bool Matches(const PhysicsParticleSystem* ps, size_t i, uint32_t typeFlags, int32_t category) {
  uint32_t f = ps->flags[i];
  return (f == 0 || (f & typeFlags) != 0) && (category == 0 || ps->userData[i] == category);
}

// Writes the quads of the matching particles in reservations of whole quads; `quad` fills the six
// vertices of one particle.
template <typename QuadFn>
void EmitQuads(const PhysicsParticleSystem* ps, uint32_t typeFlags, int32_t category, CD3DTexture* texture,
               QuadFn quad) {
  // Counting first lets each reservation ask for exactly the vertices that will be filled.
  size_t n = size_t(ps->Count());
  int64_t matching = 0;
  for (size_t i = 0; i < n; i++)
    if (Matches(ps, i, typeFlags, category)) matching++;
  if (matching == 0) return;
  // Rounds down to whole quads. If a batch held 1000 vertices, that would be 166 quads, and 400
  // particles would go out as 166, 166 and 68.
  const int64_t perBatch = GR_D3D_MaxBatchVerts() / 6;
  size_t i = 0;
  while (matching > 0) {
    int64_t quads = matching < perBatch ? matching : perBatch;
    uint8_t* bytes =
        s_alloc ? s_alloc(4, texture, 24, int(quads * 6)) : GR_D3D_AllocVerts(4, texture, 24, int(quads * 6));
    // A failed reservation ends the drawing; batches filled earlier remain.
    if (!bytes) return;
    auto* v = reinterpret_cast<VertexPCT*>(bytes);
    // The particle index carries on from the previous batch. It needs no bound because quads never
    // exceeds the matches still ahead, which holds only while the quad callback leaves flags and
    // categories alone.
    for (int64_t q = 0; q < quads; i++) {
      if (!Matches(ps, i, typeFlags, category)) continue;
      quad(i, v + q * 6);
      q++;
    }
    matching -= quads;
  }
}

// Expands four corners, given clockwise from left top, into two triangles that share the diagonal
// from left top to right bottom.
void WriteCorners(VertexPCT* v, const float* x, const float* y, float z, uint32_t colour, float u0, float v0,
                  float u1, float v1) {
  // (left, top), (right, top), (right, bottom), (right, bottom), (left, bottom), (left, top)
  static const int kCorner[6] = {0, 1, 2, 2, 3, 0};
  const float us[4] = {u0, u1, u1, u0}, vs[4] = {v0, v0, v1, v1};
  for (int k = 0; k < 6; k++) {
    int c = kCorner[k];
    v[k] = VertexPCT{x[c], y[c], z, colour, us[c], vs[c]};
  }
}

// Clamps where ColourOf wraps: 1.5 gives 255 and -0.5 gives 0. Fractions are cut, so 0.5 gives
// 127.
uint32_t AlphaByte(double a) {
  double v = a * 255.0;
  return v >= 255.0 ? 255u : v > 0 ? uint32_t(v) : 0u;  // NaN gives 0
}

}  // namespace

// Draws the frame unscaled and unturned at each matching particle, tinted with that particle's own
// colour and alpha.
void CPhysicsWorld::DrawParticles(uint32_t typeFlags, int32_t category, CSprite* sprite, int32_t frame) {
  Frame fr;
  if (!FrameOf(sprite, frame, &fr)) return;
  const TPageEntry* e = fr.entry;
  float u0 = e->x * fr.slot->recipWidth, v0 = e->y * fr.slot->recipHeight;
  // Texture coordinates span width and height, while the quad is cropWidth by cropHeight, so the
  // image stretches wherever the two differ.
  float u1 = (e->x + e->width) * fr.slot->recipWidth, v1 = (e->y + e->height) * fr.slot->recipHeight;
  // The step from the particle to the quad's left top: an offset of 3 with an origin of 16 starts
  // the quad 13 units to the left.
  float dx = float(e->xOffset - sprite->xorigin), dy = float(e->yOffset - sprite->yorigin);
  float inverse = 1.0f / scale, z = GR_GetDepth();
  const PhysicsParticleSystem* ps = particles;
  EmitQuads(ps, typeFlags, category, fr.slot->texture, [&](size_t i, VertexPCT* v) {
    float px = ps->position[i].x * inverse, py = ps->position[i].y * inverse;
    float l = px + dx, t = py + dy, r = l + e->cropWidth, b = t + e->cropHeight;
    const float x[4] = {l, r, r, l}, y[4] = {t, t, b, b};
    ParticleColour c = ps->colour[i];
    // The trip through float gives back the stored byte, so an alpha of 127 is drawn as 127.
    uint32_t a = AlphaByte(double(float(c.a / 255.0)));
    uint32_t argb = a << 24 | uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b;
    WriteCorners(v, x, y, z, argb, u0, v0, u1, v1);
  });
}

// Uses one colour and alpha for the whole call and ignores those stored in the particles. The
// angle is in radians, as it goes straight to sin and cos.
void CPhysicsWorld::DrawParticlesExt(uint32_t typeFlags, int32_t category, CSprite* sprite, int32_t frame,
                                     float xscale, float yscale, float angle, int32_t colour, float alpha) {
  Frame fr;
  if (!FrameOf(sprite, frame, &fr)) return;
  const TPageEntry* e = fr.entry;
  float u0 = e->x * fr.slot->recipWidth, v0 = e->y * fr.slot->recipHeight;
  float u1 = (e->x + e->width) * fr.slot->recipWidth, v1 = (e->y + e->height) * fr.slot->recipHeight;
  // Scaling applies to offsets from the sprite origin, so the origin stays on the particle. A
  // negative scale mirrors the image.
  float l = float(e->xOffset - sprite->xorigin) * xscale, t = float(e->yOffset - sprite->yorigin) * yscale;
  float r = l + e->cropWidth * xscale, b = t + e->cropHeight * yscale;
  // Swaps red and blue and leaves green in place: script red 0x0000FF becomes 0xFF0000.
  uint32_t argb = AlphaByte(alpha) << 24 | uint32_t(colour & 0xFF) << 16 | uint32_t(colour & 0xFF00) |
                  uint32_t((colour >> 16) & 0xFF);
  // Written as a negation so that a NaN angle counts as turned instead of being drawn upright.
  bool turned = !(std::fabs(angle) < 0.001f);
  float s = std::sin(angle), c = std::cos(angle);
  float inverse = 1.0f / scale, z = GR_GetDepth();
  // Corner offsets are the same for all particles, so they are worked out once and only turned and
  // moved per particle.
  const float cx[4] = {l, r, r, l}, cy[4] = {t, t, b, b};
  const PhysicsParticleSystem* ps = particles;
  EmitQuads(ps, typeFlags, category, fr.slot->texture, [&](size_t i, VertexPCT* v) {
    float px = ps->position[i].x * inverse, py = ps->position[i].y * inverse;
    float x[4], y[4];
    for (int k = 0; k < 4; k++) {
      if (turned) {
        // With y pointing down, a positive angle turns counterclockwise: at a quarter turn the
        // offset (10, 0) lands 10 units above the particle.
        x[k] = px + cx[k] * c + cy[k] * s;
        y[k] = py - cx[k] * s + cy[k] * c;
      } else {
        x[k] = px + cx[k];
        y[k] = py + cy[k];
      }
    }
    WriteCorners(v, x, y, z, argb, u0, v0, u1, v1);
  });
}
