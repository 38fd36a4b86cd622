// The particle engine without a running game: the type table and settings, the random range sampler,
// the order of random draws in particle set-up and bursts (replayed from the same seed), the life pass
// and its compaction, colour and alpha over life, motion with gravity and wiggle, emitter regions,
// the vertices of a shape quad and the blend switches around additive types, the depth queries, and
// the particle limit that bounds spawn chains.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/console.h"
#include "core/random.h"
#include "gamedata/game_header.h"
#include "gfx/batch.h"
#include "gfx/render_state.h"
#include "gfx/texture.h"
#include "gfx/transform.h"
#include "world/command_line.h"
#include "world/error_report.h"
#include "draw/colour.h"
#include "particles/particles.h"
#include "tests/support/builtin_call.h"

namespace {

constexpr uint32_t kSeed = 12345;

class Particles : public ::testing::Test {
 protected:
  void SetUp() override {
    g_GameHeader.layerMode = false;
    g_RunnerFlags.noDialogs = true;
    ErrorAbort = 0;
    Particle_Reset();
    ParticleSystem_SetParticleLimit(0);
    WellRandomSeed(kSeed);
    saved = ReleaseConsole;
    ReleaseConsole = &console;
  }
  void TearDown() override {
    ReleaseConsole = saved;
    Particle_SetVertexAllocator(nullptr);
    Particle_Reset();
  }
  // A system holding `n` particles of a fresh type with the given life.
  int32_t SystemWith(int32_t* type, int32_t life, int32_t n) {
    *type = ParticleType_Create();
    ParticleType_Life(*type, life, life);
    int32_t s = ParticleSystem_Create(-1, true);
    ParticleSystem_CreateParticles(s, 0, 0, *type, n);
    return s;
  }
  Particle& P(int32_t system, int32_t i) { return ParticleSystem_Get(system)->particles[size_t(i)]; }
  CaptureConsole console;
  tagIConsole* saved = nullptr;
};

double R() { return WellRandomReal(1.0); }

TEST_F(Particles, TypeTableReusesTheLowestFreeSlotAndClearKeepsBlendAndLastColours) {
  EXPECT_EQ(ParticleType_Create(), 0);
  EXPECT_EQ(ParticleType_Create(), 1);
  EXPECT_EQ(ParticleType_Create(), 2);
  ParticleType_Destroy(0);
  EXPECT_FALSE(ParticleType_Exists(0));
  EXPECT_EQ(ParticleType_Create(), 0);
  EXPECT_EQ(ParticleType_Create(), 3);  // no free slot: the count before the call

  ParticleType_Blend(1, true);
  ParticleType_ColourRGB(1, 1, 2, 3, 4, 5, 6);
  ParticleType_Life(1, 5, 7);
  ParticleType_Clear(1);
  const ParticleType* t = ParticleType_Get(1);
  EXPECT_TRUE(t->additive);
  EXPECT_EQ(t->colourMode, 0);
  EXPECT_EQ(t->colour[0], 0xFFFFFFu);
  EXPECT_EQ(t->colour[2], 0xFFFFFFu);
  EXPECT_EQ(t->colour[3], 4u);
  EXPECT_EQ(t->colour[5], 6u);
  EXPECT_EQ(t->lifeMin, 100);
  EXPECT_FLOAT_EQ(t->gravityDirection, 270);

  ParticleType_Sprite(1, 5, false, true, true);
  EXPECT_EQ(t->sprite, 5);
  ParticleType_Shape(1, 4);
  EXPECT_EQ(t->sprite, -1);  // a shape switches drawing back from the sprite
  ParticleType_Sprite(1, -1, true, false, false);
  EXPECT_EQ(t->shape, 4);
  ParticleType_Alpha2(1, 1, 0);
  EXPECT_FLOAT_EQ(t->alphaMiddle, 0.5f);

  // Nothing on indices that name no type.
  for (int32_t bad : {-1, 4, 99}) {
    ParticleType_Life(bad, 1, 2);
    ParticleType_Destroy(bad);
    EXPECT_FALSE(ParticleType_Exists(bad));
  }
}

TEST_F(Particles, RandomRangeDrawsNothingForAnEmptyRangeAndShapesItsDistributions) {
  uint32_t index = g_WellRandom.index;
  EXPECT_EQ(Particle_Random(5, 5, 0), 5);
  EXPECT_EQ(Particle_Random(5, 2, 1), 5);
  EXPECT_EQ(g_WellRandom.index, index);  // the sequence did not move

  int middle[3] = {}, ends[3] = {};
  for (int d = 0; d < 3; d++)
    for (int i = 0; i < 6000; i++) {
      float v = Particle_Random(10, 20, d);
      ASSERT_GE(v, 10);
      ASSERT_LE(v, 20);
      if (v >= 13.5f && v < 16.5f) middle[d]++;
      if (v < 11.5f || v >= 18.5f) ends[d]++;
    }
  // Linear: 30% each; gaussian gathers at the middle, inverse gaussian at both ends.
  EXPECT_NEAR(middle[0], 1800, 200);
  EXPECT_NEAR(ends[0], 1800, 200);
  EXPECT_GT(middle[1], 3000);
  EXPECT_LT(ends[1], 600);
  EXPECT_GT(ends[2], 3000);
  EXPECT_LT(middle[2], 600);
}

TEST_F(Particles, SetUpDrawsItsRandomNumbersInTheFixedOrder) {
  int32_t t = ParticleType_Create();
  ParticleType_Speed(t, 1, 3, 0, 0);
  ParticleType_Direction(t, 0, 360, 0, 0);
  ParticleType_Orientation(t, 10, 20, 0, 0, false);
  ParticleType_Life(t, 10, 20);
  ParticleType_ColourRGB(t, 0, 255, 10, 20, 300, 301);  // blue keeps the low byte of 300
  ParticleType_Size(t, 0.5f, 1, 0, 0);
  ParticleType_Alpha3(t, 0.25f, 1, 1);
  ParticleType_Sprite(t, -1, true, false, true);
  Particle p;
  WellRandomSeed(kSeed);
  Particle_Init(7, 8, t, &p);

  WellRandomSeed(kSeed);
  float speed = float(1 + R() * 2), direction = float(R() * 360), orientation = float(10 + R() * 10);
  int32_t life = int32_t(float(10 + R() * 10));
  uint32_t red = uint32_t(int32_t(float(R() * 255))) & 0xFF, green = uint32_t(int32_t(float(10 + R() * 10)));
  uint32_t blue = uint32_t(int32_t(float(300 + R()))) & 0xFF;
  float size = float(0.5 + R() * 0.5);
  int32_t image = int32_t(WellRandomInt(10000)), seed = int32_t(WellRandomInt(100000));

  EXPECT_TRUE(p.alive);
  EXPECT_EQ(p.x, 7);
  EXPECT_EQ(p.yprevious, 8);
  EXPECT_FLOAT_EQ(p.speed, speed);
  EXPECT_FLOAT_EQ(p.direction, direction);
  EXPECT_FLOAT_EQ(p.orientation, orientation);
  EXPECT_EQ(p.life, life);
  EXPECT_EQ(p.age, 0);
  EXPECT_EQ(p.colour, red | green << 8 | blue << 16);
  EXPECT_EQ(blue, 44u);
  EXPECT_FLOAT_EQ(p.alpha, 0.25f);
  EXPECT_FLOAT_EQ(p.size, size);
  EXPECT_EQ(p.imageStart, image);
  EXPECT_EQ(p.wiggleSeed, seed);

  // A type that does not exist leaves the record and the sequence alone.
  uint32_t index = g_WellRandom.index;
  Particle untouched;
  Particle_Init(1, 1, 99, &untouched);
  EXPECT_FALSE(untouched.alive);
  EXPECT_EQ(g_WellRandom.index, index);
}

TEST_F(Particles, LivesSpreadOverTheRangeAndBothLimitsEqualGiveThatLife) {
  int32_t t = ParticleType_Create();
  ParticleType_Life(t, 10, 20);
  int seen[21] = {};
  Particle p;
  for (int i = 0; i < 2000; i++) {
    Particle_Init(0, 0, t, &p);
    ASSERT_GE(p.life, 10);
    ASSERT_LE(p.life, 20);
    seen[p.life]++;
  }
  for (int l = 10; l < 20; l++) EXPECT_GT(seen[l], 120) << l;
  ParticleType_Life(t, 20, 20);
  Particle_Init(0, 0, t, &p);
  EXPECT_EQ(p.life, 20);
}

TEST_F(Particles, ColourAndAlphaFollowTheAgeTable) {
  int32_t two = ParticleType_Create(), three = ParticleType_Create(), mix = ParticleType_Create();
  ParticleType_Colour2(two, 0x0000FF, 0xFF0000);
  ParticleType_Colour3(three, 0x0000FF, 0x00FF00, 0xFF0000);
  ParticleType_ColourMix(mix, 0x000000, 0xFFFFFF);
  ParticleType_Alpha3(two, 1, 0.5f, 0);
  for (int32_t t : {two, three, mix}) ParticleType_Life(t, 10, 10);
  int32_t s = ParticleSystem_Create(-1, true);
  for (int32_t t : {two, three, mix}) ParticleSystem_CreateParticles(s, 0, 0, t, 1);
  uint32_t mixed = P(s, 2).colour;
  EXPECT_EQ(P(s, 0).colour, 0x0000FFu);
  struct Row {
    int32_t age;
    uint32_t two, three;
    float alpha;
  };
  const Row rows[] = {
      {1, Colour_Merge(0x0000FF, 0xFF0000, 0.1f), Colour_Merge(0x0000FF, 0x00FF00, 0.2f), 0.9f},
      {5, Colour_Merge(0x0000FF, 0xFF0000, 0.5f), 0x00FF00u, 0.5f},
      {9, Colour_Merge(0x0000FF, 0xFF0000, 0.9f), Colour_Merge(0x00FF00, 0xFF0000, 0.8f), 0.1f},
  };
  int32_t age = 0;
  for (const Row& r : rows) {
    while (age < r.age) {
      ParticleSystem_Update(s);
      age++;
    }
    EXPECT_EQ(P(s, 0).colour, r.two) << r.age;
    EXPECT_EQ(P(s, 1).colour, r.three) << r.age;
    EXPECT_EQ(P(s, 2).colour, mixed) << r.age;
    EXPECT_NEAR(P(s, 0).alpha, r.alpha, 1e-6) << r.age;
  }
  EXPECT_EQ(Colour_Merge(0x0000FF, 0xFF0000, 0.5f), 0x800080u);
  ParticleSystem_Update(s);  // age 10: all three die before being drawn again
  EXPECT_EQ(ParticleSystem_ParticleCount(s), 0);
}

TEST_F(Particles, LifePassCompactsInAgeOrderAndSpawnsWhereTheParentStood) {
  int32_t t = ParticleType_Create();
  int32_t s = ParticleSystem_Create(-1, true);
  // Lives 3, 1, 4, 2, 5 in creation order; each keeps its x as its name.
  const int32_t lives[] = {3, 1, 4, 2, 5};
  for (int32_t i = 0; i < 5; i++) {
    ParticleType_Life(t, lives[i], lives[i]);
    ParticleSystem_CreateParticles(s, float(i), 0, t, 1);
  }
  const std::vector<std::vector<float>> after = {{0, 2, 3, 4}, {0, 2, 4}, {2, 4}, {4}, {}};
  for (const auto& expected : after) {
    ParticleSystem_AgeParticles(s);
    std::vector<float> xs;
    for (int32_t i = 0; i < ParticleSystem_ParticleCount(s); i++) xs.push_back(P(s, i).x);
    EXPECT_EQ(xs, expected);
  }
  EXPECT_EQ(ParticleSystem_Get(s)->capacity, 100);  // slots stay for the next particles

  // Death particles appear at the place the parent stood after the previous step's move.
  int32_t child = ParticleType_Create();
  ParticleType_Life(child, 50, 50);
  ParticleType_Life(t, 2, 2);
  ParticleType_Speed(t, 10, 10, 0, 0);
  ParticleType_Death(t, -1, child);  // -1: one, with a chance of 1 in 1
  ParticleSystem_CreateParticles(s, 0, 0, t, 1);
  ParticleSystem_Update(s);  // moves to x 10
  ParticleSystem_Update(s);  // dies there
  ASSERT_EQ(ParticleSystem_ParticleCount(s), 1);
  EXPECT_EQ(P(s, 0).type, child);
  EXPECT_FLOAT_EQ(P(s, 0).x, 10);

  // A particle of life 1 made now is gone at the next life pass, never drawn.
  ParticleSystem_ClearParticles(s);
  ParticleType_Life(t, 1, 1);
  ParticleType_Death(t, 0, 0);
  ParticleSystem_CreateParticles(s, 0, 0, t, 3);
  ParticleSystem_Update(s);
  EXPECT_EQ(ParticleSystem_ParticleCount(s), 0);
}

TEST_F(Particles, ChanceNumbersAndTheSameTypeRule) {
  int32_t t = ParticleType_Create(), child = ParticleType_Create();
  ParticleType_Life(t, 1000000, 1000000);
  ParticleType_Life(child, 2, 2);   // made and aged once in one pass, gone in the next
  ParticleType_Step(t, -3, child);  // one with a chance of 1 in 3 each step
  int32_t s = ParticleSystem_Create(-1, true);
  ParticleSystem_CreateParticles(s, 0, 0, t, 1);
  int made = 0;
  for (int i = 0; i < 3000; i++) {
    ParticleSystem_AgeParticles(s);
    made += ParticleSystem_ParticleCount(s) - 1;
  }
  EXPECT_NEAR(made, 1000, 100);

  // A type that makes itself every step: reported each step for each particle, never made.
  ParticleType_Step(t, 2, t);
  ParticleSystem_CreateParticles(s, 0, 0, t, 1);
  ErrorOccurred = 0;
  for (int i = 0; i < 3; i++) ParticleSystem_AgeParticles(s);
  EXPECT_EQ(ParticleSystem_ParticleCount(s), 2);
  EXPECT_EQ(ErrorOccurred, 1);
  EXPECT_NE(LastError().find("Error: a particle cannot spawn another of the same type"), std::string::npos);
}

TEST_F(Particles, SpawnChainsStopAtTheParticleLimitWithOneConsoleLine) {
  ParticleSystem_SetParticleLimit(5000);
  int32_t a = ParticleType_Create(), b = ParticleType_Create();
  // Two types that make each other every step, and a type of life 1 that makes itself when it dies:
  // without a limit neither pass would end.
  ParticleType_Step(a, 1, b);
  ParticleType_Step(b, 1, a);
  int32_t c = ParticleType_Create();
  ParticleType_Life(c, 1, 1);
  ParticleType_Death(c, 2, c);
  int32_t s1 = ParticleSystem_Create(-1, true), s2 = ParticleSystem_Create(-1, true);
  ParticleSystem_CreateParticles(s1, 0, 0, a, 1);
  ParticleSystem_CreateParticles(s2, 0, 0, c, 1);
  ParticleSystem_Update(s1);
  ParticleSystem_Update(s2);
  EXPECT_EQ(ParticleSystem_ParticleCount(s1), 5000);
  EXPECT_LE(ParticleSystem_ParticleCount(s2), 5000);
  ParticleSystem_CreateParticles(s1, 0, 0, a, 1000000000);  // asks for far more than the limit at once
  EXPECT_EQ(ParticleSystem_ParticleCount(s1), 5000);
  EXPECT_EQ(console.writes.size(), 1u);
  EXPECT_NE(console.text.find("limit of 5000"), std::string::npos);
}

TEST_F(Particles, SystemsGrowByAHundredAndReportMissingSystemsAndTypes) {
  int32_t t = ParticleType_Create();
  int32_t s = ParticleSystem_Create(-1, true);
  ParticleSystem_CreateParticles(s, 0, 0, t, 1);
  EXPECT_EQ(ParticleSystem_Get(s)->capacity, 100);
  ParticleSystem_CreateParticles(s, 0, 0, t, 149);
  EXPECT_EQ(ParticleSystem_Get(s)->capacity, 200);
  EXPECT_EQ(ParticleSystem_ParticleCount(s), 150);

  ParticleSystem_CreateParticles(s, 0, 0, t, 0);
  ParticleSystem_CreateParticles(s, 0, 0, t, -5);
  EXPECT_EQ(ParticleSystem_ParticleCount(s), 150);
  EXPECT_EQ(console.text, "");
  ParticleSystem_CreateParticles(s + 1, 0, 0, t, 1);
  ParticleSystem_CreateParticles(s, 0, 0, t + 1, 1);
  EXPECT_EQ(console.writes,
            (std::vector<std::string>{"part_particles_create :: particle system does not exist!",
                                      "part_particles_create :: particle type does not exist!"}));

  // Clearing frees the emitters too and puts every setting back.
  ParticleSystem_EmitterCreate(s);
  ParticleSystem_Depth(s, 5);
  ParticleSystem_Position(s, 3, 4);
  ParticleSystem_AutomaticDraw(s, false);
  ParticleSystem_DrawOrder(s, false);
  ParticleSystem_Clear(s);
  const ParticleSystem* ps = ParticleSystem_Get(s);
  EXPECT_EQ(ps->count, 0);
  EXPECT_TRUE(ps->emitters.empty());
  EXPECT_TRUE(ps->automaticDraw && ps->automaticUpdate && ps->oldToNew);
  EXPECT_EQ(ps->depth, 0);
  EXPECT_EQ(ps->x, 0);
  EXPECT_EQ(ParticleSystem_GetLayer(s), 0);  // without room layers
  EXPECT_EQ(ParticleSystem_GetLayer(s + 7), -1);

  EXPECT_EQ(ParticleSystem_Create(-1, true), 1);
  EXPECT_EQ(ParticleSystem_Create(-1, true), 2);
  ParticleSystem_Destroy(0);
  EXPECT_EQ(ParticleSystem_Create(-1, true), 0);
}

TEST_F(Particles, GravityPullsDownAndWiggleMovesAParticleWithoutSpeed) {
  int32_t t = ParticleType_Create(), w = ParticleType_Create();
  ParticleType_Gravity(t, 0.5f, 270);
  ParticleType_Speed(w, 0, 0, 0, 2);
  int32_t s = ParticleSystem_Create(-1, true);
  ParticleSystem_CreateParticles(s, 0, 0, t, 1);
  ParticleSystem_CreateParticles(s, 0, 0, w, 1);
  float y = 0, most = 0;
  for (int step = 1; step <= 6; step++) {
    ParticleSystem_MoveParticles(s);
    EXPECT_NEAR(P(s, 0).y - y, 0.5 * step, 1e-4) << step;
    EXPECT_NEAR(P(s, 0).x, 0, 1e-4);
    EXPECT_NEAR(P(s, 0).direction, 270, 1e-3);
    y = P(s, 0).y;
    float moved = std::fabs(P(s, 1).x - P(s, 1).xprevious);
    EXPECT_LE(moved, 2.0001f);
    most = std::max(most, moved);
    EXPECT_EQ(P(s, 1).speed, 0);  // the stored speed stays
    P(s, 1).age++;                // the wiggle runs with age
  }
  EXPECT_GT(most, 0.1f);

  float d = 123, len = 7;
  Particle_VectorToDirection(0, 0, &d, &len);
  EXPECT_EQ(d, 123);  // the zero vector keeps its direction
  EXPECT_EQ(len, 0);
  Particle_VectorToDirection(0, -2, &d, &len);
  EXPECT_EQ(d, 90);
  Particle_VectorToDirection(-1, 1, &d, &len);
  EXPECT_FLOAT_EQ(d, 225);
}

// ---- emitters ----

std::vector<Particle> Burst(int32_t shape, int32_t distribution, float x1, float x2, float y1, float y2,
                            int32_t n) {
  int32_t t = ParticleType_Create();
  int32_t s = ParticleSystem_Create(-1, true);
  int32_t e = ParticleSystem_EmitterCreate(s);
  ParticleSystem_EmitterRegion(s, e, x1, x2, y1, y2, shape, distribution);
  ParticleSystem_EmitterBurst(s, e, t, n);
  const ParticleSystem* ps = ParticleSystem_Get(s);
  return std::vector<Particle>(ps->particles.begin(), ps->particles.begin() + ps->count);
}

TEST_F(Particles, EmitterShapesKeepEveryParticleInsideTheirRegion) {
  for (int32_t d = 0; d < 3; d++) {
    for (const Particle& p : Burst(PS_SHAPE_ELLIPSE, d, 0, 200, 0, 100, 2000)) {
      double u = (p.x - 100) / 100.0, v = (p.y - 50) / 50.0;
      ASSERT_LE(u * u + v * v, 1.0 + 1e-5) << p.x << "," << p.y;
    }
    for (const Particle& p : Burst(PS_SHAPE_DIAMOND, d, 0, 200, 0, 100, 2000))
      ASSERT_LE(std::fabs(p.x - 100) / 100 + std::fabs(p.y - 50) / 50, 1.0 + 1e-5);
    for (const Particle& p : Burst(PS_SHAPE_LINE, d, 10, 110, 20, 70, 500))
      ASSERT_NEAR(p.y - 20, (p.x - 10) / 2, 1e-3);                                  // on the diagonal
    for (const Particle& p : Burst(PS_SHAPE_RECTANGLE, d, 200, 100, 0, 10, 500)) {  // reversed limits
      ASSERT_GE(p.x, 100);
      ASSERT_LE(p.x, 200);
    }
    for (const Particle& p : Burst(7, d, 100, 100, 50, 50, 20)) {  // a point, whatever the shape
      ASSERT_EQ(p.x, 100);
      ASSERT_EQ(p.y, 50);
    }
  }
  // An inverse-gaussian line gathers at both ends of the segment.
  int ends = 0;
  std::vector<Particle> line = Burst(PS_SHAPE_LINE, PS_DISTR_INVGAUSSIAN, 0, 100, 0, 0, 2000);
  for (const Particle& p : line) ends += p.x < 15 || p.x > 85;
  EXPECT_GT(ends, 1100);  // about 63%, against 30% for the linear distribution
  // An inverse-gaussian rectangle gathers along all four edges, not only in the corners.
  int nearEdgeMiddles = 0;
  for (const Particle& p : Burst(PS_SHAPE_RECTANGLE, PS_DISTR_INVGAUSSIAN, 0, 100, 0, 100, 2000))
    nearEdgeMiddles += (p.x > 30 && p.x < 70) != (p.y > 30 && p.y < 70);
  EXPECT_GT(nearEdgeMiddles, 400);
}

TEST_F(Particles, ABurstDrawsItsNumbersInTheFixedOrder) {
  int32_t t = ParticleType_Create();
  ParticleType_Speed(t, 0, 1, 0, 0);
  int32_t s = ParticleSystem_Create(-1, true);
  int32_t e = ParticleSystem_EmitterCreate(s);
  ParticleSystem_EmitterRegion(s, e, 0, 100, 0, 50, PS_SHAPE_ELLIPSE, PS_DISTR_INVGAUSSIAN);
  WellRandomSeed(kSeed);
  ParticleSystem_EmitterBurst(s, e, t, 3);

  // Replay: a and b (inverse gaussian: two numbers a try each, plus the shift), the 0.5 test and its
  // replacement, the ellipse test, then the particle's own speed and wiggle seed.
  auto gauss = [] {
    for (;;) {
      double x = (R() - 0.5) * 6;
      if (R() < std::exp(-x * x / 2)) return x < 0 ? (x + 6) / 6 : x / 6;
    }
  };
  WellRandomSeed(kSeed);
  for (int made = 0; made < 3;) {
    double a = float(gauss()), b = float(gauss());
    if (R() < 0.5)
      a = R();
    else
      b = R();
    if ((a - 0.5) * (a - 0.5) + (b - 0.5) * (b - 0.5) > 0.25) continue;
    float speed = float(R());
    WellRandomInt(100000);
    EXPECT_FLOAT_EQ(P(s, made).x, float(100 * a));
    EXPECT_FLOAT_EQ(P(s, made).y, float(50 * b));
    EXPECT_FLOAT_EQ(P(s, made).speed, speed);
    made++;
  }
  EXPECT_EQ(ParticleSystem_ParticleCount(s), 3);
}

TEST_F(Particles, EmitterSlotsChancesAndStreams) {
  int32_t t = ParticleType_Create();
  int32_t s = ParticleSystem_Create(-1, true);
  EXPECT_EQ(ParticleSystem_EmitterCreate(s), 0);
  EXPECT_EQ(ParticleSystem_EmitterCreate(s), 1);
  ParticleSystem_EmitterRegion(s, 0, 1, 2, 3, 4, 1, 2);
  ParticleSystem_EmitterStream(s, 0, t, 5);
  ParticleSystem_EmitterDestroy(s, 0);
  EXPECT_FALSE(ParticleSystem_EmitterExists(s, 0));
  EXPECT_EQ(ParticleSystem_Get(s)->emitters.size(), 2u);  // the index stays in range
  EXPECT_EQ(ParticleSystem_EmitterCreate(s), 0);
  const ParticleEmitter& e0 = ParticleSystem_Get(s)->emitters[0];
  EXPECT_EQ(e0.xmax, 0);
  EXPECT_EQ(e0.streamNumber, 0);
  EXPECT_EQ(e0.shape, 0);
  EXPECT_EQ(ParticleSystem_EmitterCreate(99), -1);

  ParticleSystem_EmitterBurst(s, 0, t, 0);
  EXPECT_EQ(ParticleSystem_ParticleCount(s), 0);
  int bursts = 0;
  for (int i = 0; i < 3000; i++) {
    ParticleSystem_EmitterBurst(s, 0, t, -10);
    bursts += ParticleSystem_ParticleCount(s);
    ParticleSystem_ClearParticles(s);
  }
  EXPECT_NEAR(bursts, 300, 60);

  // Streams run in the update after the particles have moved; one stored on a destroyed emitter waits.
  ParticleSystem_EmitterStream(s, 1, t, 4);
  ParticleSystem_EmitterDestroy(s, 1);
  ParticleSystem_EmitterStream(s, 0, t, 3);
  ParticleSystem_Update(s);
  EXPECT_EQ(ParticleSystem_ParticleCount(s), 3);
  ParticleSystem_EmitterStream(s, 5, t, 3);
  ParticleSystem_EmitterStream(9, 0, t, 3);
  EXPECT_EQ(console.writes,
            (std::vector<std::string>{"part_emitter_stream :: specified emitter does not exist",
                                      "part_emitter_stream :: particle system does not exist!"}));
  // Nothing on a missing system, an index out of range or a destroyed emitter, and nothing said.
  ParticleSystem_EmitterBurst(s, 1, t, 5);
  ParticleSystem_EmitterBurst(s, 7, t, 5);
  ParticleSystem_EmitterBurst(42, 0, t, 5);
  EXPECT_EQ(ParticleSystem_ParticleCount(s), 3);
  EXPECT_EQ(console.writes.size(), 2u);
}

// ---- drawing ----

constexpr int kDestBlend =
    7;  // the render-state cache's destination-blend entry: 2 one, 6 inverse source alpha

struct Captured {
  CD3DTexture* texture;
  uint32_t destBlend;
  std::vector<VertexPCT> v;
};
std::vector<Captured>* g_Captured = nullptr;
std::vector<uint8_t> g_Scratch;

uint8_t* CaptureAlloc(int kind, CD3DTexture* texture, uint32_t format, int n) {
  EXPECT_EQ(kind, 4);
  EXPECT_EQ(format, 24u);
  g_Captured->push_back({texture, g_States.GetRenderState(kDestBlend), std::vector<VertexPCT>(size_t(n))});
  return reinterpret_cast<uint8_t*>(g_Captured->back().v.data());
}

class ParticleDraw : public Particles {
 protected:
  void SetUp() override {
    Particles::SetUp();
    GR_RegisterBuiltinImages();
    Particle_CreateShapeTextures();
    g_Captured = &quads;
    Particle_SetVertexAllocator(CaptureAlloc);
    // A view round everything drawn here, as a room's drawing sets one (shapes outside it are left out).
    std::memcpy(savedCull, g_Transform.cullRect, sizeof savedCull);
    savedStale = g_Transform.cullStale;
    const int32_t all[4] = {-100000, -100000, 100000, 100000};
    std::memcpy(g_Transform.cullRect, all, sizeof all);
    g_Transform.cullStale = false;
  }
  void TearDown() override {
    std::memcpy(g_Transform.cullRect, savedCull, sizeof savedCull);
    g_Transform.cullStale = savedStale;
    Particle_Shutdown();
    g_Captured = nullptr;
    Particles::TearDown();
  }
  int32_t savedCull[4] = {};
  bool savedStale = true;
  std::vector<Captured> quads;
};

TEST_F(ParticleDraw, AShapeQuadHasItsCornersInOrderItsColourAndATruncatedPosition) {
  for (int32_t i = 0; i < kParticleShapeCount; i++) ASSERT_NE(Particle_ShapeTexture(i), nullptr) << i;
  int32_t t = ParticleType_Create();
  ParticleType_Shape(t, 6);
  ParticleType_Size(t, 0.5f, 0.5f, 0, 0);
  ParticleType_Scale(t, 2, 1);
  ParticleType_Colour1(t, 0x3366CC);  // red 0xCC, green 0x66, blue 0x33
  ParticleType_Alpha1(t, 0.5f);
  int32_t s = ParticleSystem_Create(-1, true);
  ParticleSystem_Position(s, 100, 0);
  ParticleSystem_CreateParticles(s, 10.7f, 10.2f, t, 1);
  ParticleSystem_DrawIt(s);
  ASSERT_EQ(quads.size(), 1u);
  EXPECT_EQ(quads[0].texture, Particle_ShapeTexture(6));
  // At (110, 10) after truncation; drawn scales 2 x 0.5 and 1 x 0.5: 64 x 32 pixels.
  const float expect[6][4] = {{78, -6, 0, 0},  {142, -6, 1, 0}, {142, 26, 1, 1},
                              {142, 26, 1, 1}, {78, 26, 0, 1},  {78, -6, 0, 0}};
  for (int k = 0; k < 6; k++) {
    const VertexPCT& v = quads[0].v[size_t(k)];
    EXPECT_EQ(v.x, expect[k][0]) << k;
    EXPECT_EQ(v.y, expect[k][1]) << k;
    EXPECT_EQ(v.u, expect[k][2]);
    EXPECT_EQ(v.v, expect[k][3]);
    EXPECT_EQ(v.colour, 0x7FCC6633u);
    EXPECT_EQ(v.z, GR_GetDepth());
  }

  // Turned by 90 degrees (orientation relative to a direction of 90): the top-left corner goes to
  // the bottom-left.
  quads.clear();
  ParticleType_Orientation(t, 0, 0, 0, 0, true);
  ParticleType_Direction(t, 90, 90, 0, 0);
  ParticleType_Scale(t, 1, 1);
  ParticleSystem_Clear(s);
  ParticleSystem_CreateParticles(s, 50, 50, t, 1);
  ParticleSystem_DrawIt(s);
  ASSERT_EQ(quads.size(), 1u);
  EXPECT_NEAR(quads[0].v[0].x, 50 - 16, 1e-4);
  EXPECT_NEAR(quads[0].v[0].y, 50 + 16, 1e-4);
  EXPECT_NEAR(quads[0].v[1].x, 50 - 16, 1e-4);  // top-right goes to the top-left
  EXPECT_NEAR(quads[0].v[1].y, 50 - 16, 1e-4);
}

TEST_F(ParticleDraw, DrawOrderBlendSwitchesAndTheRangeRules) {
  int32_t normal = ParticleType_Create(), additive = ParticleType_Create();
  ParticleType_Blend(additive, true);
  int32_t s = ParticleSystem_Create(-1, true);
  for (int32_t i = 0; i < 4; i++)
    ParticleSystem_CreateParticles(s, float(10 * i), 0, i == 2 ? additive : normal, 1);
  GR_SetBlendMode(1);  // a mode a script chose: not kept after the system
  ParticleSystem_DrawIt(s);
  std::vector<float> xs;
  std::vector<uint32_t> blends;
  for (const Captured& q : quads) xs.push_back(q.v[0].x + 32), blends.push_back(q.destBlend);
  EXPECT_EQ(xs, (std::vector<float>{0, 10, 20, 30}));  // oldest first: the newest on top
  // The script's additive mode holds until a type asks for a switch; normal blending after the system.
  EXPECT_EQ(blends, (std::vector<uint32_t>{2, 2, 2, 6}));
  EXPECT_EQ(g_States.GetRenderState(kDestBlend), 6u);
  quads.clear();
  ParticleSystem_DrawOrder(s, false);
  ParticleSystem_DrawIt(s);
  xs.clear();
  for (const Captured& q : quads) xs.push_back(q.v[0].x + 32);
  EXPECT_EQ(xs, (std::vector<float>{30, 20, 10, 0}));

  // A shape outside 0 .. 13 ends the range; a destroyed type is skipped.
  quads.clear();
  ParticleSystem_DrawOrder(s, true);
  ParticleType_Shape(additive, 14);
  ParticleSystem_DrawIt(s);
  EXPECT_EQ(quads.size(), 2u);
  quads.clear();
  ParticleType_Destroy(additive);
  ParticleSystem_DrawIt(s);
  EXPECT_EQ(quads.size(), 3u);
  // An empty system still leaves normal blending.
  GR_SetBlendMode(1);
  ParticleSystem_DrawIt(ParticleSystem_Create(-1, true));
  EXPECT_EQ(g_States.GetRenderState(kDestBlend), 6u);
}

TEST_F(ParticleDraw, DepthQueriesAndTheRoomWalkDrawEachSystemOnce) {
  EXPECT_EQ(ParticleSystem_MaxDrawDepth(), -1e9f);
  int32_t t = ParticleType_Create();
  int32_t a = ParticleSystem_Create(-1, true), b = ParticleSystem_Create(-1, true);
  int32_t c = ParticleSystem_Create(-1, true);
  ParticleSystem_Depth(a, 10);
  ParticleSystem_Depth(b, 10.005f);
  ParticleSystem_Depth(c, 50);
  ParticleSystem_AutomaticDraw(c, false);
  for (int32_t s : {a, b, c}) ParticleSystem_CreateParticles(s, 0, 0, t, 1);
  EXPECT_FLOAT_EQ(ParticleSystem_MaxDrawDepth(), 10.005f);
  EXPECT_EQ(ParticleSystem_NextDrawDepth(10), -1e9f);
  ParticleSystem_DrawAtDepth(10);
  EXPECT_EQ(quads.size(), 2u);

  ParticleSystem_AutomaticDraw(c, true);
  EXPECT_FLOAT_EQ(ParticleSystem_MaxDrawDepth(), 50);
  EXPECT_FLOAT_EQ(ParticleSystem_NextDrawDepth(50), 10.005f);
  ParticleSystem_Destroy(c);
  ParticleSystem_AutomaticDraw(a, false);
  ParticleSystem_AutomaticDraw(b, false);
  EXPECT_EQ(ParticleSystem_MaxDrawDepth(), -1e9f);
}

}  // namespace
