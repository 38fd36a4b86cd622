// The world's particle system through its built-ins: group handles (first free slot, freed by
// deleting and joining), the group shapes, particle data written into byte buffers, 20,000
// particles drawn each exactly once in whole-quad reservations, the frame a drawing takes and the
// frames it cannot draw, a drop of water that settles on the ground without leaving the numbers or
// passing through it, and a step beside particles and bodies past the numbers.
#include "physics/physics_particles.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "gfx/batch.h"
#include "world/error_report.h"
#include "world/instance.h"
#include "world/room.h"
#include "world/run_room.h"
#include "lib/buffer_table.h"
#include "lib/byte_buffer.h"
#include "assets/sprite.h"
#include "assets/tpage.h"
#include "particles/particles.h"
#include "physics/physics_builtins.h"
#include "physics/physics_object.h"
#include "physics/physics_world.h"
#include "tests/physics/physics_test_game.h"
#include "tests/support/builtin_call.h"

namespace {

class PhysicsParticles : public physicstest::PhysicsGame {
 protected:
  static double Circle(double x, double y, double radius) {
    Call("physics_particle_group_begin", {0, 0, x, y, 0, 0, 0, 0, 0xFF, 1, 1, 0});
    Call("physics_particle_group_circle", {radius, 0});
    return Call("physics_particle_group_end", {});
  }
};

TEST_F(PhysicsParticles, GroupHandlesTakeTheFirstFreeSlot) {
  EXPECT_EQ(Circle(100, 100, 20), 0);
  EXPECT_EQ(Circle(200, 100, 20), 1);
  int32_t n0 = int32_t(Call("physics_particle_group_count", {0}));
  int32_t n1 = int32_t(Call("physics_particle_group_count", {1}));
  EXPECT_GT(n0, 0);
  EXPECT_EQ(n0, n1);
  EXPECT_EQ(Call("physics_particle_count", {}), n0 + n1);
  Call("physics_particle_group_delete", {0});
  EXPECT_EQ(Call("physics_particle_group_count", {0}), 0);
  EXPECT_EQ(Circle(300, 100, 20), 0);
  // Joining 1 into 0 frees handle 1; an invalid handle does nothing.
  Call("physics_particle_group_join", {0, 1});
  EXPECT_EQ(Call("physics_particle_group_count", {1}), 0);
  EXPECT_EQ(Call("physics_particle_group_count", {0}), 2 * n0);
  Call("physics_particle_group_join", {0, 7});
  Call("physics_particle_group_join", {-1, 0});
  EXPECT_EQ(Call("physics_particle_group_count", {0}), 2 * n0);
  EXPECT_EQ(Circle(300, 300, 20), 1);
  // The deleted group's particles go at the next step; the others keep their groups whole.
  Frames(1);
  EXPECT_EQ(Call("physics_particle_count", {}), 3 * n0);
  // Group queries in room units: a group at rest begun at (300, 300) is centred there.
  EXPECT_NEAR(Call("physics_particle_group_get_x", {1}), 300, 1e-3);
  EXPECT_NEAR(Call("physics_particle_group_get_centre_x", {1}), 300, 1.0);
  EXPECT_GT(Call("physics_particle_group_get_mass", {1}), 0);
  EXPECT_EQ(Call("physics_particle_group_get_mass", {9}), 0);
  Call("physics_particle_set_group_flags", {1, 3});
  EXPECT_EQ(Call("physics_particle_get_group_flags", {1}), 3);
}

TEST_F(PhysicsParticles, GroupShapes) {
  CPhysicsWorld* w = World();
  // A half width of 0 counts as one room unit.
  Call("physics_particle_group_begin", {0, 0, 100, 100, 0, 0, 0, 0, 0xFF, 1, 1, 0});
  Call("physics_particle_group_box", {0, 20, 0});
  EXPECT_NEAR(w->groupBox.m_vertices[2].x, 0.1f, 1e-6f);
  EXPECT_NEAR(w->groupBox.m_vertices[2].y, 2.0f, 1e-6f);
  // A ninth point is ignored, and points after a circle are not taken.
  Call("physics_particle_group_polygon", {0});
  const double pts[9][2] = {{0, -20},  {14, -14}, {20, 0},    {14, 14}, {0, 20},
                            {-14, 14}, {-20, 0},  {-14, -14}, {0, -21}};
  for (auto& p : pts) Call("physics_particle_group_add_point", {p[0], p[1], 0});
  EXPECT_EQ(w->groupPoints.size(), 8u);
  Call("physics_particle_group_circle", {10, 0});
  Call("physics_particle_group_add_point", {1, 1, 0});
  EXPECT_EQ(w->groupShape, CPhysicsWorld::kGroupShapeCircle);
  // The group's particles lie inside the shape placed at the group's position.
  Call("physics_particle_group_polygon", {0});
  for (int k = 0; k < 8; k++) Call("physics_particle_group_add_point", {pts[k][0], pts[k][1], 0});
  double g = Call("physics_particle_group_end", {});
  ASSERT_GE(g, 0);
  const PhysicsParticleSystem* ps = w->particles;
  ASSERT_GT(ps->Count(), 0);
  for (int32_t i = 0; i < ps->Count(); i++) {
    b2Vec2 p = ps->position[size_t(i)];
    EXPECT_LE(std::hypot(p.x - 10.0f, p.y - 10.0f), 2.0f + 1e-4f);
  }
  // A shape that would need more particles than a world holds makes an empty group, and says so.
  const uint8_t abortBefore = ErrorAbort;  // an earlier fatal error would hide every later report
  ErrorAbort = 0;
  ValueFree(&ErrorLast);
  const int32_t before = ps->Count();
  double huge = Circle(100, 100, 1e6);
  EXPECT_NE(
      LastError().find(":\n\n\nphysics_particle_group_end() The group needs more particles than a world "
                       "holds\n#"),
      std::string::npos)
      << LastError();
  ASSERT_GE(huge, 0);
  EXPECT_EQ(Call("physics_particle_group_count", {huge}), 0);
  EXPECT_EQ(ps->Count(), before);
  ErrorAbort = abortBefore;
}

TEST_F(PhysicsParticles, DataBuffersHoldTheSelectedFieldsAheadOfThePosition) {
  for (int k = 0; k < 3; k++)
    EXPECT_EQ(Call("physics_particle_create", {0, 10.0 + k, 20.0 + k, 0, 0, 0x0000FF, 1, 5}), k);
  int32_t buffer = Buffer_Create(64, 1, 1);  // grow
  IBuffer* b = Buffer_Get(buffer);
  ASSERT_TRUE(b);
  // Flags 2: six f32 (x, y of each), the position left where writing began.
  EXPECT_EQ(Call("physics_particle_get_data", {double(buffer), 2}), -1);
  EXPECT_EQ(b->Position(), 0);
  float xy[6];
  std::memcpy(xy, b->Data(), sizeof xy);
  for (int k = 0; k < 3; k++) {
    EXPECT_NEAR(xy[2 * k], 10.0f + k, 1e-4f);
    EXPECT_NEAR(xy[2 * k + 1], 20.0f + k, 1e-4f);
  }
  // Flags 2 + 8 on one particle: two f32, then the colour as ARGB (red of alpha 1).
  b->Seek(buffer_seek_start, 4);
  Call("physics_particle_get_data_particle", {1, double(buffer), 2 + 8});
  EXPECT_EQ(b->Position(), 4);
  float p[2];
  uint32_t colour = 0;
  std::memcpy(p, b->Data() + 4, sizeof p);
  std::memcpy(&colour, b->Data() + 12, sizeof colour);
  EXPECT_NEAR(p[0], 11.0f, 1e-4f);
  EXPECT_EQ(colour, 4294901760u);
  // Flags, velocity and category of every particle: 1 + 2 + 1 + 1 values of 4 bytes each.
  b->Seek(buffer_seek_start, 0);
  std::memset(b->Data(), 0xEE, 64);
  Call("physics_particle_get_data", {double(buffer), 1 + 4 + 16});
  int32_t words[12];
  std::memcpy(words, b->Data(), sizeof words);
  EXPECT_EQ(words[0], 0);
  EXPECT_EQ(words[3], 5);
  EXPECT_EQ(words[11], 5);
  // An index equal to the count, and a group that is not there, write nothing.
  std::memset(b->Data(), 0xEE, 64);
  Call("physics_particle_get_data_particle", {3, double(buffer), 31});
  Call("physics_particle_group_get_data", {4, double(buffer), 31});
  EXPECT_EQ(b->Data()[0], 0xEE);
  EXPECT_EQ(Call("physics_particle_get_data", {9999, 2}), -1);
  EXPECT_NE(LastError().find("Illegal Buffer Index"), std::string::npos);
  Buffer_Delete(buffer);

  // Flags by category (0: every particle), by index (out of range ignored), deletion by index.
  Call("physics_particle_set_category_flags", {0, 4});
  const PhysicsParticleSystem* ps = World()->particles;
  for (int32_t i = 0; i < 3; i++) EXPECT_EQ(ps->flags[size_t(i)], 4u);
  Call("physics_particle_set_flags", {3, 0});
  Call("physics_particle_set_flags", {-1, 0});
  Call("physics_particle_set_flags", {0, 0});
  EXPECT_EQ(ps->flags[0], 0u);
  Call("physics_particle_delete", {1});
  Call("physics_particle_delete", {3});
  Call("physics_particle_delete", {-7});
  Frames(1);
  EXPECT_EQ(Call("physics_particle_count", {}), 2);
}

// The particle area's systems and the world's own particle system are two types under two names,
// used side by side in one program: a room with both makes, steps and frees each as its own. When
// both were named ParticleSystem, the program held two different classes under one name, and freeing
// the particle area's systems ran the world's destructor on them.
static_assert(!std::is_same_v<ParticleSystem, PhysicsParticleSystem>);

TEST_F(PhysicsParticles, ParticleAreaSystemsAndTheWorldsParticlesLiveSideBySide) {
  EXPECT_EQ(Circle(100, 100, 20), 0);
  int32_t inWorld = int32_t(Call("physics_particle_count", {}));
  ASSERT_GT(inWorld, 0);
  int32_t type = ParticleType_Create();
  ParticleType_Life(type, 1000, 1000);
  std::vector<int32_t> systems;
  for (int i = 0; i < 4; i++) {
    systems.push_back(ParticleSystem_Create(-1, true));
    ParticleSystem_CreateParticles(systems.back(), 10.0f * float(i), 20.0f, type, 50);
    EXPECT_EQ(ParticleSystem_ParticleCount(systems.back()), 50);
  }
  for (int32_t system : systems) ParticleSystem_Destroy(system);
  for (int32_t system : systems) EXPECT_FALSE(ParticleSystem_Exists(system));
  ParticleType_Destroy(type);
  EXPECT_EQ(Call("physics_particle_count", {}), inWorld) << "the world's particles are untouched";
}

// Without a world every particle built-in reports itself by name: its own, except the two draws
// ("physics_particles_draw"), the data read ("physics_particle_data") and the five getters of the
// world's parameters, which go without their "get".
TEST_F(PhysicsParticles, WithoutAWorldEachBuiltinReportsItself) {
  const std::map<std::string, std::string> renamed = {
      {"physics_particle_draw", "physics_particles_draw"},
      {"physics_particle_draw_ext", "physics_particles_draw"},
      {"physics_particle_get_data", "physics_particle_data"},
      {"physics_particle_get_max_count", "physics_particle_max_count"},
      {"physics_particle_get_radius", "physics_particle_radius"},
      {"physics_particle_get_density", "physics_particle_density"},
      {"physics_particle_get_damping", "physics_particle_damping"},
      {"physics_particle_get_gravity_scale", "physics_particle_gravity_scale"},
  };
  void* saved = CurrentRoom->physicsWorld;
  CurrentRoom->physicsWorld = nullptr;
  int32_t count = 0;
  const PhysicsBuiltin* table = Physics_BuiltinTable(&count);
  for (int32_t i = 0; i < count; i++) {
    const std::string name = table[i].name;
    if (name.rfind("physics_particle", 0) != 0) continue;
    auto it = renamed.find(name);
    const std::string shown = it == renamed.end() ? name : it->second;
    ValueFree(&ErrorLast);
    Call(table[i].name, std::vector<double>(size_t(table[i].argc), 0));
    const std::string text = LastError();
    const std::string expected = shown + "() The current room does not have a physics world representation";
    EXPECT_NE(text.find("\n\n\n" + expected + "\n#"), std::string::npos) << name << ": " << text;
  }
  EXPECT_EQ(Call("physics_particle_count", {}), -1);
  CurrentRoom->physicsWorld = saved;
}

// In a room with a world, a buffer or list index that names nothing is reported in the built-in's
// own words, and the data built-ins keep their result of -1.
TEST_F(PhysicsParticles, ABufferOrListThatIsNotThereIsReportedExactly) {
  const uint8_t abortBefore = ErrorAbort;  // an earlier fatal error would hide every later report
  ErrorAbort = 0;
  const std::string noBuffer = "Illegal Buffer Index", noList = "Data structure with index does not exist.";
  struct Case {
    const char* name;
    std::vector<double> args;
    const std::string& report;
    double result;  // 0 also stands for a result left undefined
  } cases[] = {
      {"physics_particle_get_data", {9999, 2}, noBuffer, -1},
      {"physics_particle_get_data_particle", {0, 9999, 2}, noBuffer, -1},
      {"physics_particle_group_get_data", {0, 9999, 2}, noBuffer, -1},
      {"physics_particle_delete_region_poly", {9999}, noList, 0},
  };
  for (const Case& c : cases) {
    ValueFree(&ErrorLast);
    EXPECT_EQ(Call(c.name, c.args), c.result) << c.name;
    const std::string text = LastError();
    EXPECT_NE(text.find(":\n\n\n" + c.report + "\n#"), std::string::npos) << c.name << ": " << text;
  }
  ErrorAbort = abortBefore;
}

TEST_F(PhysicsParticles, TwentyThousandParticlesAreDrawnEachOnceInWholeQuads) {
  // Every other particle is category 2, every third has flags 4.
  for (int32_t i = 0; i < 20000; i++)
    Call("physics_particle_create", {i % 3 == 0 ? 4.0 : 0.0, double(i % 200), double(i / 200), 0, 0, 0xFFFFFF,
                                     1, i % 2 == 0 ? 2.0 : 1.0});
  // Each reservation gets a block of its own, kept for the checks.
  static std::vector<std::vector<VertexPCT>> blocks;
  blocks.clear();
  Physics_SetParticleVertexAllocator([](int, CD3DTexture*, uint32_t, int n) -> uint8_t* {
    blocks.emplace_back(size_t(n));
    return reinterpret_cast<uint8_t*>(blocks.back().data());
  });
  Call("physics_particle_draw", {4, 0, 0, 0});
  size_t total = 0;
  for (auto& b : blocks) {
    EXPECT_EQ(b.size() % 6, 0u);
    EXPECT_LE(b.size(), size_t(GR_D3D_MaxBatchVerts()));
    total += b.size();
  }
  EXPECT_GT(blocks.size(), 1u);
  // Type mask 4: the particles with flags 4 (every third) and those with flags 0 (the rest).
  EXPECT_EQ(total, 120000u);
  // In particle order, each once: the quad's left-top corner is the particle's position minus the
  // sprite's origin.
  size_t q = 0;
  for (auto& b : blocks)
    for (size_t k = 0; k < b.size(); k += 6, q++) {
      ASSERT_FLOAT_EQ(b[k].x, float(q % 200) - 3) << q;
      ASSERT_FLOAT_EQ(b[k].y, float(q / 200) - 3) << q;
      ASSERT_EQ(b[k].colour >> 24, 255u);
    }
  // Category 2 alone: half of them; type mask 0 and flags 4: only the flags-0 ones.
  blocks.clear();
  Call("physics_particle_draw", {0, 2, 0, 0});
  total = 0;
  for (auto& b : blocks) total += b.size();
  int32_t expected = 0;
  for (int32_t i = 0; i < 20000; i++) expected += (i % 2 == 0 && i % 3 != 0);
  EXPECT_EQ(total, size_t(expected) * 6);
  // The extended form turned by 90 degrees puts the quad's right edge above the particle.
  blocks.clear();
  Call("physics_particle_draw_ext", {4, 0, 0, -1, 1, 1, 90, 0xFFFFFF, 0.5});
  ASSERT_FALSE(blocks.empty());
  const std::vector<VertexPCT>& v = blocks[0];
  // Corner 1 is (right, top) = offset (3, -3) turned counter-clockwise on the screen: (-3, -3).
  EXPECT_NEAR(v[1].x, 0 - 3, 1e-4);
  EXPECT_NEAR(v[1].y, 0 - 3, 1e-4);
  EXPECT_NEAR(v[2].x, 0 + 3, 1e-4);  // (right, bottom) = (3, 3) -> (3, -3)
  EXPECT_NEAR(v[2].y, 0 - 3, 1e-4);
  EXPECT_EQ(v[0].colour >> 24, 127u);
  Physics_SetParticleVertexAllocator(nullptr);
}

// The frame drawn is the one given modulo the sprite's frame count; a frame whose texture is not in
// use draws nothing, and a crop width of 0 counts (and is kept) as 1. A particle's alpha 1 is vertex
// alpha 255, its alpha 0 vertex alpha 0.
TEST_F(PhysicsParticles, TheFrameDrawnAndFramesThatCannotBeDrawn) {
  Call("physics_particle_create", {0, 100, 100, 0, 0, 0xFFFFFF, 1, 0});
  Call("physics_particle_create", {0, 200, 100, 0, 0, 0xFFFFFF, 0, 0});
  static std::vector<VertexPCT> verts;
  Physics_SetParticleVertexAllocator([](int, CD3DTexture*, uint32_t, int n) -> uint8_t* {
    verts.resize(verts.size() + size_t(n));
    return reinterpret_cast<uint8_t*>(&verts[verts.size() - size_t(n)]);
  });
  auto draw = [](const char* builtIn, double frame) {
    verts.clear();
    if (std::string(builtIn) == "physics_particle_draw")
      Call(builtIn, {0, 0, kFour, frame});
    else
      Call(builtIn, {0, 0, kFour, frame, 1, 1, 0, 0xFFFFFF, 1});
    return verts;
  };
  auto sameTexels = [](const std::vector<VertexPCT>& a, const std::vector<VertexPCT>& b) {
    if (a.size() != b.size() || a.empty()) return false;
    for (size_t i = 0; i < a.size(); i++)
      if (a[i].u != b[i].u || a[i].v != b[i].v) return false;
    return true;
  };
  for (const char* builtIn : {"physics_particle_draw", "physics_particle_draw_ext"}) {
    SCOPED_TRACE(builtIn);
    const std::vector<VertexPCT> frame0 = draw(builtIn, 0), frame1 = draw(builtIn, 1),
                                 frame3 = draw(builtIn, 3);
    ASSERT_EQ(frame0.size(), 12u);
    EXPECT_FALSE(sameTexels(frame0, frame3));
    EXPECT_TRUE(sameTexels(draw(builtIn, -1), frame3));
    EXPECT_TRUE(sameTexels(draw(builtIn, 5), frame1));
    EXPECT_TRUE(sameTexels(draw(builtIn, -4), frame0));
  }
  std::vector<VertexPCT> v = draw("physics_particle_draw", 0);
  ASSERT_EQ(v.size(), 12u);
  EXPECT_EQ(v[0].colour >> 24, 255u);
  EXPECT_EQ(v[6].colour >> 24, 0u);

  TPageEntry* entry = Sprite_Data(kFour)->FrameEntry(2);
  ASSERT_TRUE(entry);
  const TPageEntry kept = *entry;
  entry->texture = 32000;  // no such texture
  EXPECT_TRUE(draw("physics_particle_draw", 2).empty());
  EXPECT_TRUE(draw("physics_particle_draw_ext", 2).empty());
  *entry = kept;
  entry->cropWidth = 0;
  v = draw("physics_particle_draw", 2);
  ASSERT_EQ(v.size(), 12u);
  EXPECT_FLOAT_EQ(v[1].x - v[0].x, 1.0f);
  EXPECT_EQ(entry->cropWidth, 1);
  *entry = kept;
  Physics_SetParticleVertexAllocator(nullptr);
}

TEST_F(PhysicsParticles, ADropOfWaterSettlesOnTheGroundWithoutPassingThrough) {
  // A basin: ground from 120 to 520 (top at 430) between two walls.
  CInstance* ground = Make(320, 440, kGround);
  CInstance* left = Make(130, 360, kGround);
  CInstance* right = Make(510, 360, kGround);
  BindBox(ground, 200, 10, 0);
  BindBox(left, 10, 70, 0);
  BindBox(right, 10, 70, 0);
  Call("physics_particle_set_radius", {2});
  EXPECT_NEAR(Call("physics_particle_get_radius", {}), 2, 1e-5);
  double g = Circle(320, 330, 30);
  ASSERT_EQ(g, 0);
  int32_t n = int32_t(Call("physics_particle_count", {}));
  ASSERT_GT(n, 100);
  const PhysicsParticleSystem* ps = World()->particles;
  auto meanSpeed = [&] {
    float sum = 0;
    for (int32_t i = 0; i < n; i++)
      sum += std::hypot(ps->velocity[size_t(i)].x, ps->velocity[size_t(i)].y) * 10;
    return sum / float(n);
  };
  Frames(60);  // landed, splashing
  float splashing = meanSpeed();
  Frames(150);
  ASSERT_EQ(ps->Count(), n);
  float sumY = 0;
  for (int32_t i = 0; i < n; i++) {
    b2Vec2 p = 10.0f * ps->position[size_t(i)];
    ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y)) << i;
    // Inside the basin: above the ground's top, between the walls' inner faces.
    EXPECT_LE(p.y, 430.0f) << i;
    EXPECT_GE(p.x, 140.0f) << i;
    EXPECT_LE(p.x, 500.0f) << i;
    sumY += p.y;
  }
  EXPECT_GT(sumY / float(n), 400.0f);
  EXPECT_LT(meanSpeed(), splashing / 2);
}

// The built-ins refuse values past the numbers, but a particle's velocity can still blow up in a
// step, and a body it pushes with it. Each case steps a system on its own world (no gravity) in
// which particle 0 falls onto a small ground whose top is at y = 0, beside such values: it must
// stop on the ground as it does alone, and the step must neither stop nor throw.
TEST(PhysicsParticleNumbers, ValuesPastTheNumbersLeaveTheOtherParticlesAlone) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    std::vector<b2Vec2> others;  // particles after the falling one
    bool nanBody;                // a dynamic body whose position is NaN
  };
  const Case cases[] = {
      // The box over the particles' paths forgot every particle before a NaN one, so the ground
      // under the falling particle was never gathered.
      {"a NaN particle before a far one", {{nan, nan}, {1000, 1000}}, false},
      // Their span is more than a float holds: the grid's size came out of NaN.
      {"particles at both ends of the float range", {{-3e38f, 0}, {3e38f, 0}}, false},
      // Its box is NaN: its grid cells were a NaN cast to an integer.
      {"a body at NaN", {{1000, 1000}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    b2World world(b2Vec2(0, 0));
    b2BodyDef groundDef;
    b2PolygonShape box;
    box.SetAsBox(1, 1, b2Vec2(0, -1), 0);
    world.CreateBody(&groundDef)->CreateFixture(&box, 0);
    if (c.nanBody) {
      b2BodyDef def;
      def.type = b2_dynamicBody;
      b2Body* body = world.CreateBody(&def);
      b2CircleShape circle;
      circle.m_radius = 1;
      body->CreateFixture(&circle, 1);
      body->SetTransform(b2Vec2(nan, nan), 0);
    }
    PhysicsParticleSystem ps(&world);
    ParticleDef falling;
    falling.position = b2Vec2(0, ps.radius + 0.05f);
    falling.velocity = b2Vec2(0, -10);  // 0.17 a step: into the ground unless it is pushed out
    ASSERT_EQ(ps.CreateParticle(falling), 0);
    for (b2Vec2 p : c.others) {
      ParticleDef other;
      other.position = p;
      ASSERT_GE(ps.CreateParticle(other), 0);
    }
    EXPECT_NO_THROW(ps.Step(1.0f / 60));
    b2Vec2 p = ps.position[0];
    EXPECT_TRUE(p.IsValid());
    EXPECT_NEAR(p.x, 0, 1e-3);
    EXPECT_GE(p.y, ps.radius - 1e-3f);
  }
}

}  // namespace
