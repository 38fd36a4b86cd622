// The physics particle built-ins: particles, particle groups, particle data into buffers, drawing
// with a sprite frame, and the particle system's parameters. Each reports a missing world with its
// own name and otherwise calls one operation of the current room's world; lengths in room units
// become metres with the world's scale.
#include <string>
#include <vector>

#include "core/arg_readers.h"
#include "core/value.h"
#include "ds/ds_list.h"
#include "lib/buffer_table.h"
#include "assets/sprite.h"
#include "physics/physics_builtins.h"
#include "physics/physics_checks.h"
#include "physics/physics_world.h"

namespace {

// Built-ins that answer a number call this twice: first with -1, so that an early return for a
// missing world or a bad argument leaves -1 as the answer, then with the value once the world has
// given it.
void Number(RValue* result, double v) { ValueMakeReal(result, v); }

// The world, or null after "<name>() The current room does not have a physics world representation".
CPhysicsWorld* World(const char* name) {
  // The world is looked up afresh on each call, so a built-in holds the pointer no longer than its
  // own run. The report is already made when null comes back, and callers simply return.
  CPhysicsWorld* w = Physics_CurrentWorld();
  if (!w) {
    std::string text = std::string(name) + "() The current room does not have a physics world representation";
    Physics_ReportError(text.c_str());
  }
  return w;
}

// `n` numbers from argument `first` on, read in order: reading them inside one call's argument list
// would read (and report) them from the last to the first.
void ReadFloats(const RValue* args, int32_t first, int32_t n, float* out) {
  for (int32_t i = 0; i < n; i++) out[i] = Physics_ArgFloat(args, first + i);
}

// Turns argument i into a buffer. An index that finds none is reported here, so a caller that gets
// null only has to return.
IBuffer* BufferArg(const RValue* args, int32_t i) {
  IBuffer* b = Buffer_Get(ArgInt32(args, i));
  if (!b) Physics_ReportError("Illegal Buffer Index");
  return b;
}

// The eight arguments are read one statement at a time, in script order, so that a report about a
// bad one comes in that order too. The answer stays -1 until CreateParticle replaces it.
BUILTIN(physics_particle_create) {
  Number(result, -1);
  CPhysicsWorld* w = World("physics_particle_create");
  if (!w) return;
  uint32_t flags = ArgUInt32(args, 0);
  // Arguments 1 to 4; colour, alpha and category follow as 5, 6 and 7.
  float v[4];
  ReadFloats(args, 1, 4, v);
  int32_t colour = ArgInt32(args, 5);
  float alpha = Physics_ArgFloat(args, 6);
  int32_t category = ArgInt32(args, 7);
  Number(result, w->CreateParticle(flags, v[0], v[1], v[2], v[3], colour, alpha, category));
}

BUILTIN(physics_particle_delete) {
  CPhysicsWorld* w = World("physics_particle_delete");
  if (!w) return;
  // An index outside the particles is ignored.
  w->DeleteParticle(ArgInt32(args, 0));
}

// Takes three numbers, passed to the world in room units as they stand.
BUILTIN(physics_particle_delete_region_circle) {
  CPhysicsWorld* w = World("physics_particle_delete_region_circle");
  if (!w) return;
  float v[3];
  ReadFloats(args, 0, 3, v);
  w->DeleteParticlesInCircle(v[0], v[1], v[2]);
}

BUILTIN(physics_particle_delete_region_box) {
  CPhysicsWorld* w = World("physics_particle_delete_region_box");
  if (!w) return;
  float v[4];
  ReadFloats(args, 0, 4, v);
  w->DeleteParticlesInBox(v[0], v[1], v[2], v[3]);
}

// Reads the outline from a list of numbers, two per point. An unknown list is reported, while an
// empty one ends the call without a report.
BUILTIN(physics_particle_delete_region_poly) {
  CPhysicsWorld* w = World("physics_particle_delete_region_poly");
  if (!w) return;
  CDS_List* list = DsListGet(ArgInt32(args, 0));
  if (!list) return Physics_ReportError("Data structure with index does not exist.");
  int32_t n = list->m_count;
  if (n <= 0) return;
  // The size is rounded down to whole points, so an odd last item is dropped: 7 items give 7 / 2 =
  // 3 points and 6 numbers. A list with a single item passes on 0 points.
  std::vector<float> xy(size_t(n / 2) * 2);
  for (size_t i = 0; i < xy.size(); i++) {
    const RValue& item = list->m_items[i];
    // The items are expected to be numbers; anything else counts as 0.
    xy[i] = item.kind == VALUE_REAL ? float(item.real) : 0.0f;
  }
  // The point count is n / 2, which matches the size of xy by construction; keep the two in step
  // when changing either.
  w->DeleteParticlesInPolygon(xy.data(), n / 2);
}

BUILTIN(physics_particle_set_flags) {
  CPhysicsWorld* w = World("physics_particle_set_flags");
  if (!w) return;
  // Read into a local first because C++ leaves open the order in which a call's arguments are
  // evaluated; two reads inside one call could report their errors in the wrong order.
  int32_t index = ArgInt32(args, 0);
  w->SetParticleFlags(index, ArgUInt32(args, 1));
}

BUILTIN(physics_particle_set_category_flags) {
  CPhysicsWorld* w = World("physics_particle_set_category_flags");
  if (!w) return;
  // The category comes before the flags, and is read in its own statement to keep that order.
  int32_t category = ArgInt32(args, 0);
  w->SetParticleFlagsByCategory(category, ArgUInt32(args, 1));
}

BUILTIN(physics_particle_draw) {
  CPhysicsWorld* w = World("physics_particles_draw");
  if (!w) return;
  uint32_t typeMask = ArgUInt32(args, 0);
  // Declarators in one statement are evaluated from left to right, so these three reads keep
  // argument order, unlike reads inside a call's argument list.
  int32_t category = ArgInt32(args, 1), spriteIndex = ArgInt32(args, 2), subimage = ArgInt32(args, 3);
  CSprite* sprite = Sprite_Data(spriteIndex);
  // An index without a sprite draws nothing and makes no report here.
  if (!sprite) return;
  w->DrawParticles(typeMask, category, sprite, subimage);
}

BUILTIN(physics_particle_draw_ext) {
  CPhysicsWorld* w = World("physics_particles_draw");
  if (!w) return;
  uint32_t typeMask = ArgUInt32(args, 0);
  int32_t category = ArgInt32(args, 1), spriteIndex = ArgInt32(args, 2), subimage = ArgInt32(args, 3);
  // Arguments 4 to 6. The third is an angle in degrees, and it is turned into radians on its way
  // to the world.
  float v[3];
  ReadFloats(args, 4, 3, v);
  int32_t colour = ArgInt32(args, 7);
  float alpha = Physics_ArgFloat(args, 8);
  // Looked up only after all nine arguments have been read, so a bad number is still reported when
  // the sprite is missing too.
  CSprite* sprite = Sprite_Data(spriteIndex);
  if (!sprite) return;
  w->DrawParticlesExt(typeMask, category, sprite, subimage, v[0], v[1], Physics_ToRadians(v[2]), colour,
                      alpha);
}

BUILTIN(physics_particle_count) {
  Number(result, -1);
  CPhysicsWorld* w = World("physics_particle_count");
  if (!w) return;
  // Particles marked for deletion are still counted here: they stay in the arrays until the next
  // step removes them.
  Number(result, w->particles->Count());
}

// The answer is -1 whether or not data was written, since nothing sets it after the first line.
// The data itself goes into the buffer, chosen by the flags in argument 1.
BUILTIN(physics_particle_get_data) {
  Number(result, -1);
  CPhysicsWorld* w = World("physics_particle_data");
  if (!w) return;
  IBuffer* b = BufferArg(args, 0);
  if (!b) return;
  w->GetParticleData(b, ArgUInt32(args, 1));
}

BUILTIN(physics_particle_get_data_particle) {
  Number(result, -1);
  CPhysicsWorld* w = World("physics_particle_get_data_particle");
  if (!w) return;
  // The particle index is read before the buffer is looked up, so argument reports keep their
  // order; the world then gets the index, the buffer and the flags.
  int32_t index = ArgInt32(args, 0);
  IBuffer* b = BufferArg(args, 1);
  if (!b) return;
  w->GetParticleDataOne(index, b, ArgUInt32(args, 2));
}

// Passes on the settings of a new particle group, twelve arguments in all. The shape, its points
// and the end of the group come through separate built-ins, so the world has to keep these values
// between calls.
BUILTIN(physics_particle_group_begin) {
  CPhysicsWorld* w = World("physics_particle_group_begin");
  if (!w) return;
  uint32_t flags = ArgUInt32(args, 0), groupFlags = ArgUInt32(args, 1);
  // Arguments 2 to 7. After them come colour (8), alpha (9), strength (10) and category (11),
  // again read in order.
  float v[6];
  ReadFloats(args, 2, 6, v);
  int32_t colour = ArgInt32(args, 8);
  float alpha = Physics_ArgFloat(args, 9), strength = Physics_ArgFloat(args, 10);
  int32_t category = ArgInt32(args, 11);
  w->BeginParticleGroup(flags, groupFlags, v[0], v[1], v[2], v[3], v[4], v[5], colour, alpha, strength,
                        category);
}

BUILTIN(physics_particle_group_circle) {
  CPhysicsWorld* w = World("physics_particle_group_circle");
  if (!w) return;
  w->SetGroupCircle(Physics_ArgFloat(args, 0));
}

BUILTIN(physics_particle_group_box) {
  CPhysicsWorld* w = World("physics_particle_group_box");
  if (!w) return;
  float v[2];
  ReadFloats(args, 0, 2, v);
  w->SetGroupBox(v[0], v[1]);
}

BUILTIN(physics_particle_group_polygon) {
  CPhysicsWorld* w = World("physics_particle_group_polygon");
  if (!w) return;
  w->SetGroupPolygon();
}

BUILTIN(physics_particle_group_add_point) {
  CPhysicsWorld* w = World("physics_particle_group_add_point");
  if (!w) return;
  float v[2];
  ReadFloats(args, 0, 2, v);
  w->AddParticleGroupPoint(v[0], v[1]);
}

// Answers with what EndParticleGroup gives for the group, or -1 without a world.
BUILTIN(physics_particle_group_end) {
  Number(result, -1);
  CPhysicsWorld* w = World("physics_particle_group_end");
  if (!w) return;
  Number(result, w->EndParticleGroup());
}

BUILTIN(physics_particle_group_join) {
  CPhysicsWorld* w = World("physics_particle_group_join");
  if (!w) return;
  // Read on its own so that the first group is converted before the second; the order also tells
  // the world which group is which.
  int32_t group = ArgInt32(args, 0);
  w->JoinParticleGroups(group, ArgInt32(args, 1));
}

BUILTIN(physics_particle_group_delete) {
  CPhysicsWorld* w = World("physics_particle_group_delete");
  if (!w) return;
  w->DeleteParticleGroup(ArgInt32(args, 0));
}

BUILTIN(physics_particle_group_count) {
  Number(result, -1);
  CPhysicsWorld* w = World("physics_particle_group_count");
  if (!w) return;
  Number(result, w->GetGroupParticleCount(ArgInt32(args, 0)));
}

BUILTIN(physics_particle_group_get_data) {
  Number(result, -1);
  CPhysicsWorld* w = World("physics_particle_group_get_data");
  if (!w) return;
  int32_t group = ArgInt32(args, 0);
  IBuffer* b = BufferArg(args, 1);
  if (!b) return;
  w->GetGroupData(group, b, ArgUInt32(args, 2));
}

// Shared body of the ten group getters below. The name is used only for the missing-world report,
// and `which` picks the value, from 0 for the mass to 9 for the angle. These numbers are an
// agreement with GetGroupValue, so renumbering has to happen on both sides.
void GroupValue(RValue* result, const RValue* args, const char* name, int32_t which) {
  Number(result, -1);
  CPhysicsWorld* w = World(name);
  if (!w) return;
  Number(result, w->GetGroupValue(ArgInt32(args, 0), which));
}

BUILTIN(physics_particle_group_get_mass) { GroupValue(result, args, "physics_particle_group_get_mass", 0); }
BUILTIN(physics_particle_group_get_inertia) {
  GroupValue(result, args, "physics_particle_group_get_inertia", 1);
}
BUILTIN(physics_particle_group_get_centre_x) {
  GroupValue(result, args, "physics_particle_group_get_centre_x", 2);
}
BUILTIN(physics_particle_group_get_centre_y) {
  GroupValue(result, args, "physics_particle_group_get_centre_y", 3);
}
BUILTIN(physics_particle_group_get_vel_x) { GroupValue(result, args, "physics_particle_group_get_vel_x", 4); }
BUILTIN(physics_particle_group_get_vel_y) { GroupValue(result, args, "physics_particle_group_get_vel_y", 5); }
BUILTIN(physics_particle_group_get_ang_vel) {
  GroupValue(result, args, "physics_particle_group_get_ang_vel", 6);
}
BUILTIN(physics_particle_group_get_x) { GroupValue(result, args, "physics_particle_group_get_x", 7); }
BUILTIN(physics_particle_group_get_y) { GroupValue(result, args, "physics_particle_group_get_y", 8); }
BUILTIN(physics_particle_group_get_angle) { GroupValue(result, args, "physics_particle_group_get_angle", 9); }

BUILTIN(physics_particle_set_group_flags) {
  CPhysicsWorld* w = World("physics_particle_set_group_flags");
  if (!w) return;
  int32_t group = ArgInt32(args, 0);
  w->SetGroupFlags(group, ArgUInt32(args, 1));
}

BUILTIN(physics_particle_get_group_flags) {
  Number(result, -1);
  CPhysicsWorld* w = World("physics_particle_get_group_flags");
  if (!w) return;
  Number(result, w->GetGroupFlags(ArgInt32(args, 0)));
}

// The limit that was set, where 0 means that only the system's hard limit applies.
BUILTIN(physics_particle_get_max_count) {
  Number(result, -1);
  if (CPhysicsWorld* w = World("physics_particle_max_count")) Number(result, w->particles->maxCount);
}
// The radius is stored in metres and comes back in room units. With a scale of 0.1, a radius set
// as 5 is stored as 0.5 and read as 0.5 * 10 = 5, apart from rounding.
BUILTIN(physics_particle_get_radius) {
  Number(result, -1);
  if (CPhysicsWorld* w = World("physics_particle_radius"))
    Number(result, w->particles->radius * (1.0f / w->scale));
}
// The density comes back as stored, without any conversion by the world's scale.
BUILTIN(physics_particle_get_density) {
  Number(result, -1);
  if (CPhysicsWorld* w = World("physics_particle_density")) Number(result, w->particles->density);
}
BUILTIN(physics_particle_get_damping) {
  Number(result, -1);
  if (CPhysicsWorld* w = World("physics_particle_damping")) Number(result, w->particles->damping);
}
BUILTIN(physics_particle_get_gravity_scale) {
  Number(result, -1);
  if (CPhysicsWorld* w = World("physics_particle_gravity_scale")) Number(result, w->particles->gravityScale);
}

BUILTIN(physics_particle_set_max_count) {
  CPhysicsWorld* w = World("physics_particle_set_max_count");
  if (!w) return;
  int32_t n = ArgInt32(args, 0);
  // A negative limit becomes 0, which the particle system takes as no limit of its own. A limit
  // below the present count removes nothing; it only stops new particles.
  w->particles->maxCount = n < 0 ? 0 : n;
}
BUILTIN(physics_particle_set_radius) {
  CPhysicsWorld* w = World("physics_particle_set_radius");
  if (!w) return;
  // A radius the spatial hash can work with: positive and finite.
  float r = Physics_ArgFloat(args, 0) * w->scale;
  // Written as a negation so that NaN is refused as well, since NaN compares false with
  // everything. The test is on the radius in metres. The step divides by the diameter, so 0 must
  // not get through.
  if (!(r > 0) || !Physics_LengthOk(r)) return Physics_ReportRefusal("radius > 0.0f");
  w->particles->radius = r;
}
BUILTIN(physics_particle_set_density) {
  CPhysicsWorld* w = World("physics_particle_set_density");
  if (!w) return;
  float d = Physics_ArgFloat(args, 0);
  // The pressure solver divides by the density, so 0 is refused, and NaN fails the same negated
  // comparison.
  if (!(d > 0) || !Physics_ValueOk(d)) return Physics_ReportRefusal("density > 0.0f");
  w->particles->density = d;
}
BUILTIN(physics_particle_set_damping) {
  CPhysicsWorld* w = World("physics_particle_set_damping");
  if (!w) return;
  float d = Physics_ArgFloat(args, 0);
  // Unlike the density, 0 is allowed here: contacts are then damped only by the part that grows
  // with the approach speed.
  if (!(d >= 0) || !Physics_ValueOk(d)) return Physics_ReportRefusal("damping >= 0.0f");
  w->particles->damping = d;
}
BUILTIN(physics_particle_set_gravity_scale) {
  CPhysicsWorld* w = World("physics_particle_set_gravity_scale");
  if (!w) return;
  float g = Physics_ArgFloat(args, 0);
  // Zero and negative scales pass, giving particles that float or rise against the world's
  // gravity.
  if (!Physics_ValueOk(g)) return Physics_ReportRefusal("b2IsValid(gravityScale)");
  w->particles->gravityScale = g;
}

}  // namespace

// Hands out the table of these built-ins and writes its length to count. The table is static, so
// the pointer stays valid and the caller must not free it.
const PhysicsBuiltin* Physics_ParticleBuiltinTable(int32_t* count) {
  static const PhysicsBuiltin kTable[] = {
#define P(name, argc) {#name, name, argc, true}
#define I(name, argc) \
  { #name, name, argc, false }
      P(physics_particle_create, 8),
      P(physics_particle_delete, 1),
      I(physics_particle_delete_region_circle, 3),
      I(physics_particle_delete_region_box, 4),
      I(physics_particle_delete_region_poly, 1),
      I(physics_particle_set_flags, 2),
      I(physics_particle_set_category_flags, 2),
      P(physics_particle_draw, 4),
      P(physics_particle_draw_ext, 9),
      P(physics_particle_count, 0),
      P(physics_particle_get_data, 2),
      P(physics_particle_get_data_particle, 3),
      P(physics_particle_group_begin, 12),
      P(physics_particle_group_circle, 2),
      P(physics_particle_group_box, 3),
      P(physics_particle_group_polygon, 1),
      P(physics_particle_group_add_point, 3),
      P(physics_particle_group_end, 0),
      P(physics_particle_group_join, 2),
      P(physics_particle_group_delete, 1),
      P(physics_particle_group_count, 1),
      P(physics_particle_group_get_data, 3),
      I(physics_particle_group_get_mass, 1),
      I(physics_particle_group_get_inertia, 1),
      I(physics_particle_group_get_centre_x, 1),
      I(physics_particle_group_get_centre_y, 1),
      I(physics_particle_group_get_vel_x, 1),
      I(physics_particle_group_get_vel_y, 1),
      I(physics_particle_group_get_ang_vel, 1),
      I(physics_particle_group_get_x, 1),
      I(physics_particle_group_get_y, 1),
      I(physics_particle_group_get_angle, 1),
      I(physics_particle_set_group_flags, 2),
      I(physics_particle_get_group_flags, 1),
      I(physics_particle_get_max_count, 0),
      I(physics_particle_get_radius, 0),
      I(physics_particle_get_density, 0),
      I(physics_particle_get_damping, 0),
      I(physics_particle_get_gravity_scale, 0),
      I(physics_particle_set_max_count, 1),
      I(physics_particle_set_radius, 1),
      I(physics_particle_set_density, 1),
      I(physics_particle_set_damping, 1),
      I(physics_particle_set_gravity_scale, 1),
#undef P
#undef I
  };
  *count = int32_t(sizeof kTable / sizeof kTable[0]);
  return kTable;
}
