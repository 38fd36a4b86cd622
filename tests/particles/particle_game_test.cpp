// The particle built-ins and the simple effects inside games built with the builder and started
// headless: the registration table (names, counts, pure flags; the layer names only in the layer
// mode), the built-ins' edge cases through the function table, the effect systems and their depths,
// golden pictures of every effect kind over a few frames (the same pixels with one and four drawing
// threads), the room drawing's depth walk, and particle systems on room layers across a room change.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/d3d9/band_pool.h"
#include "core/console.h"
#include "core/function_table.h"
#include "core/random.h"
#include "gamedata/game_header.h"
#include "gfx/batch.h"
#include "gfx/d3d_device.h"
#include "world/error_report.h"
#include "world/run_room.h"
#include "assets/tpe_draw.h"
#include "draw/draw_builtins.h"
#include "draw/layers/layer_model.h"
#include "draw/room_draw.h"
#include "particles/effects.h"
#include "particles/particle_builtins.h"
#include "particles/particles.h"
#include "app/room_switch.h"
#include "tests/support/built_game.h"
#include "tests/support/builtin_call.h"

#include "gfx_test_util.h"

namespace {

Picture Solid(int32_t w, int32_t h, uint32_t colour) {
  Picture p;
  p.width = w, p.height = h;
  p.pixels.assign(size_t(w) * size_t(h), colour);
  return p;
}

// 384 x 256: a grey block (object oBlock, depth 0) at (320, 192), the middle of the last cell of a
// 6 x 2 grid of 64 x 128 cells.
GameDescription LegacyGame() {
  GameDescription g;
  g.header.gameName = "particletest";
  g.header.width = 384;
  g.header.height = 256;
  SpriteDescription block;
  block.name = "sBlock";
  block.frames = {Solid(40, 40, 0xFF707880u)};
  block.originX = block.originY = 20;
  g.sprites = {block};
  ObjectDescription o;
  o.name = "oBlock";
  o.sprite = 0;
  g.objects = {o};
  RoomDescription room;
  room.name = "rEffects";
  room.width = 384;
  room.height = 256;
  room.colour = 0x00201810;
  InstanceDescription a, b;
  a.object = b.object = "oBlock";
  a.id = 100001, a.x = 288, a.y = 192;
  b.id = 100002, b.x = 352, b.y = 192;
  room.instances = {a, b};
  g.rooms = {room};
  // The game's own picture for the square shape (named in another case), which no effect uses.
  EmbeddedImageDescription square;
  square.name = "PT_Shape_Square";
  square.width = square.height = 8;
  square.pixels.assign(64, 0xFFFF00FFu);
  g.embeddedImages = {square};
  return g;
}

class ParticleGame : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ok = BuiltGame_Start(LegacyGame(), &error); }
  static void TearDownTestSuite() {
    if (g_D3D.sceneDepth > 0) End_Frame(false);
    BuiltGame_Stop();
  }
  void SetUp() override {
    ASSERT_TRUE(ok) << error;
    Effects_SetTimeFactorForTests(1);
  }
  void TearDown() override {
    Effects_SetTimeFactorForTests(0);
    Particle_SetVertexAllocator(nullptr);
  }
  static void DrawFrame() {
    if (g_D3D.sceneDepth > 0) End_Frame(false);
    Start_Frame();
    DrawRoom();
    GraphicsFlush();
  }
  static bool ok;
  static std::string error;
};
bool ParticleGame::ok = false;
std::string ParticleGame::error;

// The names in the order the start-up registers them; the three marked exist only in the layer mode.
struct Name {
  const char* name;
  int32_t argc;
  bool layerOnly;
};
const Name kNames[] = {
    {"part_type_create", 0, false},
    {"part_type_destroy", 1, false},
    {"part_type_exists", 1, false},
    {"part_type_clear", 1, false},
    {"part_type_shape", 2, false},
    {"part_type_sprite", 5, false},
    {"part_type_size", 5, false},
    {"part_type_scale", 3, false},
    {"part_type_life", 3, false},
    {"part_type_step", 3, false},
    {"part_type_death", 3, false},
    {"part_type_speed", 5, false},
    {"part_type_direction", 5, false},
    {"part_type_orientation", 6, false},
    {"part_type_gravity", 3, false},
    {"part_type_color_mix", 3, false},
    {"part_type_color_rgb", 7, false},
    {"part_type_color_hsv", 7, false},
    {"part_type_color1", 2, false},
    {"part_type_color2", 3, false},
    {"part_type_color3", 4, false},
    {"part_type_color", 4, false},
    {"part_type_colour_mix", 3, false},
    {"part_type_colour_rgb", 7, false},
    {"part_type_colour_hsv", 7, false},
    {"part_type_colour1", 2, false},
    {"part_type_colour2", 3, false},
    {"part_type_colour3", 4, false},
    {"part_type_colour", 4, false},
    {"part_type_alpha1", 2, false},
    {"part_type_alpha2", 3, false},
    {"part_type_alpha3", 4, false},
    {"part_type_alpha", 4, false},
    {"part_type_blend", 2, false},
    {"part_system_create", 0, false},
    {"part_system_destroy", 1, false},
    {"part_system_exists", 1, false},
    {"part_system_clear", 1, false},
    {"part_system_draw_order", 2, false},
    {"part_system_depth", 2, false},
    {"part_system_position", 3, false},
    {"part_system_automatic_update", 2, false},
    {"part_system_automatic_draw", 2, false},
    {"part_system_update", 1, false},
    {"part_system_drawit", 1, false},
    {"part_system_create_layer", 2, true},
    {"part_system_get_layer", 1, true},
    {"part_system_layer", 2, true},
    {"part_particles_create", 5, false},
    {"part_particles_create_color", 6, false},
    {"part_particles_create_colour", 6, false},
    {"part_particles_clear", 1, false},
    {"part_particles_count", 1, false},
    {"part_emitter_create", 1, false},
    {"part_emitter_destroy", 2, false},
    {"part_emitter_destroy_all", 1, false},
    {"part_emitter_exists", 2, false},
    {"part_emitter_clear", 2, false},
    {"part_emitter_region", 8, false},
    {"part_emitter_burst", 4, false},
    {"part_emitter_stream", 4, false},
    {"effect_create_below", 5, false},
    {"effect_create_above", 5, false},
    {"effect_clear", 0, false},
};

TEST(ParticleBuiltinTable, NamesCountsAndPureFlagsByMode) {
  for (bool layerMode : {false, true}) {
    std::vector<ParticleBuiltinName> names = Particle_BuiltinNames(layerMode);
    std::vector<const Name*> expected;
    for (const Name& n : kNames)
      if (layerMode || !n.layerOnly) expected.push_back(&n);
    ASSERT_EQ(names.size(), layerMode ? 64u : 61u);
    ASSERT_EQ(names.size(), expected.size());
    for (size_t i = 0; i < names.size(); i++) {
      EXPECT_STREQ(names[i].name, expected[i]->name) << i;
      EXPECT_EQ(names[i].argc, expected[i]->argc) << names[i].name;
      EXPECT_TRUE(names[i].pure) << names[i].name;
    }
  }
}

TEST_F(ParticleGame, TheRunningGameHasEachNameOnceAndNoLayerNames) {
  ASSERT_FALSE(g_GameHeader.layerMode);
  for (const Name& n : kNames) {
    int32_t index = -1;
    bool found = Function_Find(n.name, &index);
    EXPECT_EQ(found, !n.layerOnly) << n.name;
    if (!found) continue;
    int32_t argc = 0, copies = 0;
    bool pure = false;
    Function_GetEntry(index, nullptr, nullptr, &argc, &pure);
    EXPECT_EQ(argc, n.argc) << n.name;
    EXPECT_TRUE(pure) << n.name;
    for (int32_t i = 0; i < Function_Count(); i++) {
      FunctionEntry* e = nullptr;
      Function_GetEntry(i, &e, nullptr, nullptr, nullptr);
      copies += std::strcmp(e->name, n.name) == 0;
    }
    EXPECT_EQ(copies, 1) << n.name;
  }
}

TEST_F(ParticleGame, BuiltinEdgeCases) {
  Particle_Reset();
  CaptureConsole console;
  tagIConsole* saved = ReleaseConsole;
  ReleaseConsole = &console;
  double t0 = Call("part_type_create", {});
  double t1 = Call("part_type_create", {});
  EXPECT_EQ(t0, 0);
  EXPECT_EQ(t1, 1);
  Call("part_type_destroy", {0});
  EXPECT_EQ(Call("part_type_exists", {0}), 0);
  EXPECT_EQ(Call("part_type_create", {}), 0);
  EXPECT_EQ(Call("part_type_exists", {-1}), 0);
  EXPECT_EQ(Call("part_system_exists", {99}), 0);
  Call("part_type_alpha2", {0, 0.2, 1});
  EXPECT_FLOAT_EQ(ParticleType_Get(0)->alphaMiddle, 0.6f);
  Call("part_type_colour3", {0, 1, 2, 3});
  Call("part_type_color", {1, 4, 5, 6});
  EXPECT_EQ(ParticleType_Get(0)->colour[1], 2u);
  EXPECT_EQ(ParticleType_Get(1)->colour[2], 6u);
  Call("part_type_orientation", {1, 5, 6, 7, 8, 1});
  EXPECT_TRUE(ParticleType_Get(1)->orientationRelative);
  EXPECT_FLOAT_EQ(ParticleType_Get(1)->orientationWiggle, 8);

  double s = Call("part_system_create", {});
  Call("part_particles_create", {s, 10, 20, 0, 0});
  Call("part_particles_create", {s, 10, 20, 0, -5});
  EXPECT_EQ(Call("part_particles_count", {s}), 0);
  Call("part_particles_create_colour", {s, 10, 20, 1, 0x123456, 3});
  EXPECT_EQ(Call("part_particles_count", {s}), 3);
  EXPECT_EQ(ParticleSystem_Get(int32_t(s))->particles[2].colour, 0x123456u);
  double e = Call("part_emitter_create", {s});
  Call("part_emitter_region", {s, e, 0, 10, 0, 10, 1, 2});
  EXPECT_EQ(ParticleSystem_Get(int32_t(s))->emitters[0].distribution, 2);
  EXPECT_EQ(Call("part_emitter_create", {77}), -1);
  EXPECT_EQ(console.text, "");
  Call("part_particles_create", {77, 0, 0, 0, 1});
  EXPECT_EQ(console.text, "part_particles_create :: particle system does not exist!");

  // A wrong kind is reported by its reader and read as 0; the call is still made.
  RValue undefined;
  ValueSetUndefined(&undefined);
  RValue r = CallValue("part_type_life", {Num(1), undefined, Num(9)});
  ValueRelease(&r);
  EXPECT_EQ(ParticleType_Get(1)->lifeMin, 0);
  EXPECT_EQ(ParticleType_Get(1)->lifeMax, 9);
  EXPECT_NE(LastError().find("part_type_life argument 2 incorrect type"), std::string::npos)
      << "[" << LastError() << "]";
  ReleaseConsole = saved;
  Particle_Reset();
}

// Indices that name nothing, through the built-ins: only particle creation and streaming say
// anything, each on the release console in its own words; the rest answer their defaults silently.
TEST_F(ParticleGame, MissingSystemsTypesAndEmittersAreToldOnlyByCreationAndStreaming) {
  Particle_Reset();
  CaptureConsole console;
  tagIConsole* saved = ReleaseConsole;
  ReleaseConsole = &console;
  double t = Call("part_type_create", {});
  double s = Call("part_system_create", {});
  double kept = Call("part_emitter_create", {s});
  double gone = Call("part_emitter_create", {s});
  Call("part_emitter_destroy", {s, gone});
  const std::string noSystem = "part_particles_create :: particle system does not exist!";
  const std::string noType = "part_particles_create :: particle type does not exist!";
  struct Case {
    const char* name;
    std::vector<double> args;
    std::string said;
    double result;  // 0 also stands for a result left undefined
  } cases[] = {
      {"part_particles_create", {77, 0, 0, t, 1}, noSystem, 0},
      {"part_particles_create", {s, 0, 0, t + 9, 1}, noType, 0},
      {"part_particles_create", {s, 0, 0, -1, 0}, noType, 0},  // the type is checked before the number
      {"part_particles_create_colour", {77, 0, 0, t, 0xFF, 1}, noSystem, 0},
      {"part_particles_create_color", {s, 0, 0, t + 9, 0xFF, 1}, noType, 0},
      {"part_emitter_stream", {77, kept, t, 1}, "part_emitter_stream :: particle system does not exist!", 0},
      {"part_emitter_stream", {s, 5, t, 1}, "part_emitter_stream :: specified emitter does not exist", 0},
      {"part_emitter_stream", {s, -1, t, 1}, "part_emitter_stream :: specified emitter does not exist", 0},
      {"part_emitter_stream", {s, gone, t, 3}, "", 0},  // in range: stored, never run
      {"part_emitter_burst", {77, kept, t, 5}, "", 0},
      {"part_emitter_burst", {s, kept, t + 9, 2}, noType + noType, 0},  // each particle is refused
      {"part_emitter_burst", {s, 5, t, 5}, "", 0},
      {"part_emitter_burst", {s, gone, t, 5}, "", 0},
      {"part_emitter_region", {s, 5, 0, 10, 0, 10, 0, 0}, "", 0},
      {"part_emitter_exists", {s, gone}, "", 0},
      {"part_emitter_exists", {77, 0}, "", 0},
      {"part_emitter_create", {77}, "", -1},
      {"part_emitter_clear", {77, 0}, "", 0},
      {"part_emitter_destroy_all", {77}, "", 0},
      {"part_particles_count", {77}, "", 0},
      {"part_particles_clear", {-3}, "", 0},
      {"part_system_exists", {999}, "", 0},
      {"part_system_update", {999}, "", 0},
      {"part_system_drawit", {-1}, "", 0},
      {"part_type_exists", {-1}, "", 0},
      {"part_type_life", {t + 9, 5, 6}, "", 0},
  };
  for (const Case& c : cases) {
    console.text.clear();
    EXPECT_EQ(Call(c.name, c.args), c.result) << c.name;
    EXPECT_EQ(console.text, c.said) << c.name;
  }
  Call("part_system_update", {s});
  EXPECT_EQ(Call("part_particles_count", {s}), 0);  // neither the burst nor the stored stream made any

  // A type that makes itself every step: each such particle is refused with a run-time error at every
  // step, and none is made.
  CaptureConsole errors;
  tagIConsole* savedErrors = ErrorConsole;
  ErrorConsole = &errors;
  const uint8_t abortBefore = ErrorAbort;  // an earlier fatal error would hide every later report
  ErrorAbort = 0;
  Call("part_type_life", {t, 100, 100});
  Call("part_type_step", {t, 1, t});
  Call("part_particles_create", {s, 5, 5, t, 2});
  for (int i = 0; i < 3; i++) Call("part_system_update", {s});
  ErrorConsole = savedErrors;
  ErrorAbort = abortBefore;
  EXPECT_EQ(Call("part_particles_count", {s}), 2);
  ASSERT_EQ(errors.writes.size(), 6u);
  for (const std::string& w : errors.writes)
    EXPECT_NE(w.find(":\n\n\nError: a particle cannot spawn another of the same type\n#"), std::string::npos)
        << w;
  ReleaseConsole = saved;
  Particle_Reset();
}

// Particles whose type a script destroyed stay in their system: they stand still, age and die at the
// end of their life, and make neither step nor death particles; nothing is said.
TEST_F(ParticleGame, ParticlesOfADestroyedTypeStandStillAndDieWithoutOffspring) {
  Particle_Reset();
  CaptureConsole console;
  tagIConsole* saved = ReleaseConsole;
  ReleaseConsole = &console;
  ValueFree(&ErrorLast);
  double child = Call("part_type_create", {});
  Call("part_type_life", {child, 50, 50});
  double s = Call("part_system_create", {});
  // Kept and destroyed alike: life 3, speed 5 to the right, one child at death.
  double kept = Call("part_type_create", {}), gone = Call("part_type_create", {});
  for (double t : {kept, gone}) {
    Call("part_type_life", {t, 3, 3});
    Call("part_type_speed", {t, 5, 5, 0, 0});
    Call("part_type_death", {t, 1, child});
  }
  Call("part_particles_create", {s, 10, 20, gone, 2});
  Call("part_system_update", {s});
  const ParticleSystem* ps = ParticleSystem_Get(int32_t(s));
  ASSERT_EQ(ps->count, 2);
  EXPECT_FLOAT_EQ(ps->particles[0].x, 15);
  Call("part_type_step", {gone, 1, child});
  Call("part_type_destroy", {gone});
  Call("part_system_update", {s});
  ASSERT_EQ(ps->count, 2);
  EXPECT_FLOAT_EQ(ps->particles[0].x, 15);  // not moved
  EXPECT_EQ(ps->particles[0].age, 2);       // yet aged
  Call("part_system_update", {s});
  EXPECT_EQ(Call("part_particles_count", {s}), 0);  // died at age 3 with no child
  // The same with the type still there: the two children appear.
  Call("part_particles_create", {s, 10, 20, kept, 2});
  for (int i = 0; i < 3; i++) Call("part_system_update", {s});
  EXPECT_EQ(Call("part_particles_count", {s}), 2);
  EXPECT_EQ(ps->particles[0].type, int32_t(child));
  ReleaseConsole = saved;
  EXPECT_EQ(console.text, "");
  EXPECT_EQ(LastError(), "");
  Particle_Reset();
}

TEST_F(ParticleGame, EffectsLiveInTwoSystemsOfTheirOwnAtTheirDepths) {
  Particle_Reset();
  Call("effect_clear", {});  // before any effect: nothing made
  EXPECT_EQ(ParticleSystem_Count(), 0);
  EXPECT_EQ(Effects_SystemAbove(), -1);
  Call("effect_create_above", {1, 100, 50, 1, 0x0000FF});
  int32_t above = Effects_SystemAbove(), below = Effects_SystemBelow();
  ASSERT_TRUE(ParticleSystem_Exists(above));
  ASSERT_TRUE(ParticleSystem_Exists(below));
  EXPECT_TRUE(Effects_TypesMade());
  EXPECT_EQ(ParticleType_Count(), 35);
  EXPECT_EQ(ParticleSystem_Get(above)->depth, -100000);
  EXPECT_EQ(ParticleSystem_Get(below)->depth, 100000);
  ASSERT_EQ(ParticleSystem_ParticleCount(above), 1);
  EXPECT_EQ(ParticleSystem_ParticleCount(below), 0);
  const Particle& ring = ParticleSystem_Get(above)->particles[0];
  EXPECT_EQ(ParticleType_Get(ring.type)->shape, 6);
  EXPECT_EQ(ring.colour, 0x0000FFu);
  EXPECT_EQ(ring.x, 100);
  EXPECT_GE(ring.life, 13);  // a medium ring lives 13 .. 15 steps
  EXPECT_LT(ring.life, 15);

  // Size 5 is medium; an explosion ends with a black centre; kinds outside 0 .. 11 make nothing.
  Call("effect_create_below", {0, 10, 10, 5, 0x00FF00});
  ASSERT_EQ(ParticleSystem_ParticleCount(below), 21);
  const ParticleSystem* b = ParticleSystem_Get(below);
  EXPECT_EQ(b->particles[0].colour, 0x00FF00u);
  EXPECT_EQ(b->particles[20].colour, 0u);
  EXPECT_FLOAT_EQ(ParticleType_Get(b->particles[0].type)->sizeMin, 0.3f);
  Call("effect_create_below", {12, 10, 10, 1, 0});
  Call("effect_create_below", {-1, 10, 10, 1, 0});
  EXPECT_EQ(ParticleSystem_ParticleCount(below), 21);

  // Rain ignores its position: above the room's top, over 1.2 room widths.
  Call("effect_create_above", {10, 5000, 5000, 2, 0xFFFFFF});
  const ParticleSystem* a = ParticleSystem_Get(above);
  ASSERT_EQ(a->count, 1 + 9);
  for (int32_t i = 1; i < a->count; i++) {
    EXPECT_GE(a->particles[size_t(i)].y, -30);
    EXPECT_LT(a->particles[size_t(i)].y, -10);
    EXPECT_GE(a->particles[size_t(i)].x, 0);
    EXPECT_LT(a->particles[size_t(i)].x, 384 * 1.2f);
    EXPECT_EQ(a->particles[size_t(i)].life, int32_t(256 * 0.2f + 0.5f));
  }

  // At twice the speed the lives double and the speeds halve.
  Effects_SetTimeFactorForTests(0.5f);
  Call("effect_create_above", {10, 0, 0, 0, 0});
  EXPECT_FLOAT_EQ(a->particles[size_t(a->count - 1)].speed, 3.5f);
  EXPECT_EQ(a->particles[size_t(a->count - 1)].life, 102);
  EXPECT_FLOAT_EQ(GR_Effect_TimeFactor(60, 60), 0.5f);

  Call("effect_clear", {});
  EXPECT_EQ(ParticleSystem_ParticleCount(above), 0);
  EXPECT_EQ(ParticleSystem_ParticleCount(below), 0);
  Particle_Reset();
  EXPECT_FALSE(Effects_TypesMade());
}

// Every positional kind in its cell (sizes small, medium, large in turn), a large ring below one
// block and one above the other; then the frames step.
void StartEffects() {
  Particle_Reset();
  WellRandomSeed(2024);
  const uint32_t colours[10] = {0x2080FF, 0xFFC040, 0x40FF80, 0x40C0FF, 0xC0C0C0,
                                0xA0A0A0, 0x40FFFF, 0xFF80FF, 0x80C0FF, 0xFFFFFF};
  for (int32_t k = 0; k < 10; k++)
    GR_Effect_Create(false, k, float(32 + 64 * (k % 6)), float(64 + 128 * (k / 6)), k % 3, colours[k]);
  GR_Effect_Create(true, 1, 288, 192, 2, 0xFFFF00);
  GR_Effect_Create(false, 1, 352, 192, 2, 0xFFFF00);
}

std::vector<std::string> RunEffectFrames(int threads, const std::vector<int>& goldenFrames,
                                         const char* prefix, void (*start)(), void (*eachFrame)()) {
  int previous = d3d9::SetRasterThreads(threads);
  std::vector<std::string> results;
  start();
  int last = goldenFrames.back();
  for (int frame = 1; frame <= last; frame++) {
    if (frame > 1) ParticleSystem_UpdateAll();
    if (eachFrame) eachFrame();
    if (g_D3D.sceneDepth > 0) End_Frame(false);
    Start_Frame();
    DrawRoom();
    GraphicsFlush();
    for (int g : goldenFrames)
      if (g == frame)
        results.push_back(gfxtest::MatchBackBufferGolden(
            g_D3D.device, std::string(prefix) + "_frame_" + std::to_string(frame)));
  }
  d3d9::SetRasterThreads(previous);
  Particle_Reset();
  return results;
}

TEST_F(ParticleGame, EveryEffectKindOverAFewFramesGolden) {
  for (int threads : {1, 4}) {
    std::vector<std::string> r =
        RunEffectFrames(threads, {1, 4, 12}, "particles_effects", StartEffects, nullptr);
    for (const std::string& s : r) EXPECT_EQ(s, "") << threads << " threads";
  }
}

void StartWeather() {
  Particle_Reset();
  WellRandomSeed(77);
}
void Weather() {
  GR_Effect_Create(false, 10, 0, 0, 1, 0xFFE0C0);
  GR_Effect_Create(true, 11, 0, 0, 1, 0xFFFFFF);
}

TEST_F(ParticleGame, RainAndSnowGolden) {
  for (int threads : {1, 4}) {
    std::vector<std::string> r =
        RunEffectFrames(threads, {10, 40}, "particles_weather", StartWeather, Weather);
    for (const std::string& s : r) EXPECT_EQ(s, "") << threads << " threads";
  }
}

int g_Quads = 0;
uint8_t* CountQuads(int kind, CD3DTexture* texture, uint32_t format, int n) {
  static std::vector<uint8_t> scratch;
  g_Quads++;
  scratch.resize(size_t(n) * 24);
  return scratch.data();
}

TEST_F(ParticleGame, TheRoomDrawingDrawsEachSystemOnceAmongTheInstances) {
  Particle_Reset();
  int32_t t = ParticleType_Create();
  int32_t a = ParticleSystem_Create(-1, true), b = ParticleSystem_Create(-1, true);
  int32_t c = ParticleSystem_Create(-1, true), off = ParticleSystem_Create(-1, true);
  // 10 and 10.005 lie within 0.01 of each other, and 10.008 within 0.01 of both: each is drawn once.
  ParticleSystem_Depth(a, 10);
  ParticleSystem_Depth(b, 10.005f);
  ParticleSystem_Depth(c, 10.012f);
  ParticleSystem_AutomaticDraw(off, false);
  for (int32_t s : {a, b, c, off}) ParticleSystem_CreateParticles(s, 5, 5, t, 1);
  Particle_SetVertexAllocator(CountQuads);
  g_Quads = 0;
  DrawFrame();
  EXPECT_EQ(g_Quads, 3);
  Particle_SetVertexAllocator(nullptr);
  Particle_Reset();
}

// A shape particle wholly outside the view makes no vertices (rain falls far below the room); one
// reaching into the view by a pixel or a corner is drawn. The room (384 x 256) is the view; a shape
// of size 1 is 64 x 64 about its centre (a circle of 45.25 round it when turned).
TEST_F(ParticleGame, ShapesWhollyOutsideTheViewMakeNoVertices) {
  struct Case {
    float x, y, size, angle;
    bool drawn;
  };
  const Case cases[] = {
      {192, 128, 1, 0, true},        // inside
      {384 + 31, 128, 1, 0, true},   // its left column on the view's last one
      {-31, 128, 1, 0, true},        // its right column on the view's first one
      {192, 256 + 44, 1, 45, true},  // a turned corner into the last row
      {192, -20, 0.5f, 30, true},    // small and turned, its corner in the first row
      {192, 256 + 48, 1, 0, false},  // below, as rain leaves the room
      {192, 256 + 48, 1, 45, false},
      {-48, 128, 1, 0, false},
      {384 + 24, 128, 0.25f, 10, false},  // small, a few pixels past the right
      {2000, -900, 2, 0, false},
  };
  for (const Case& k : cases) {
    Particle_Reset();
    int32_t t = ParticleType_Create();
    ParticleType_Shape(t, 1);
    ParticleType_Size(t, k.size, k.size, 0, 0);
    ParticleType_Orientation(t, k.angle, k.angle, 0, 0, false);
    int32_t s = ParticleSystem_Create(-1, true);
    ParticleSystem_CreateParticles(s, k.x, k.y, t, 1);
    Particle_SetVertexAllocator(CountQuads);
    g_Quads = 0;
    DrawFrame();
    Particle_SetVertexAllocator(nullptr);
    EXPECT_EQ(g_Quads, k.drawn ? 1 : 0) << k.x << ", " << k.y << " size " << k.size << " angle " << k.angle;
  }
  Particle_Reset();
}

std::vector<std::vector<VertexPCT>> g_PageQuads;
uint8_t* CapturePageQuad(int, CD3DTexture*, uint32_t, int n) {
  g_PageQuads.emplace_back(size_t(n));
  return reinterpret_cast<uint8_t*>(g_PageQuads.back().data());
}

TEST_F(ParticleGame, TheGameDataReplacesAShapeWithItsOwnPicture) {
  EXPECT_NE(Particle_ShapeImage(2), nullptr);
  for (int32_t shape : {0, 1, 3, 13}) EXPECT_EQ(Particle_ShapeImage(shape), nullptr) << shape;
  Particle_Reset();
  int32_t t = ParticleType_Create();
  ParticleType_Shape(t, 2);
  ParticleType_Size(t, 2, 2, 0, 0);
  int32_t s = ParticleSystem_Create(-1, true);
  ParticleSystem_CreateParticles(s, 100, 50, t, 1);
  Particle_SetVertexAllocator(CountQuads);
  TPE_SetVertexAllocator(CapturePageQuad);
  g_Quads = 0;
  g_PageQuads.clear();
  ParticleSystem_DrawIt(s);
  TPE_SetVertexAllocator(nullptr);
  EXPECT_EQ(g_Quads, 0);
  ASSERT_EQ(g_PageQuads.size(), 1u);
  // Drawn about (32, 32) of the picture whatever its size: the 8 x 8 picture at twice its size.
  float minX = 1e9f, minY = 1e9f, maxX = -1e9f, maxY = -1e9f;
  for (const VertexPCT& v : g_PageQuads[0]) {
    minX = std::min(minX, v.x), maxX = std::max(maxX, v.x);
    minY = std::min(minY, v.y), maxY = std::max(maxY, v.y);
  }
  EXPECT_NEAR(minX, 100 - 64, 0.5);
  EXPECT_NEAR(maxX, 100 - 48, 0.5);
  EXPECT_NEAR(minY, 50 - 64, 0.5);
  EXPECT_NEAR(maxY, 50 - 48, 0.5);
  Particle_SetVertexAllocator(nullptr);
  Particle_Reset();
}

// ---- room layers ----

GameDescription LayerModeGame() {
  GameDescription g;
  g.header.gameName = "particlelayers";
  g.header.width = 64;
  g.header.height = 64;
  g.header.versionWords[0] = 2;
  for (const char* name : {"rFirst", "rSecond"}) {
    RoomDescription room;
    room.name = name;
    room.width = room.height = 64;
    room.flags = 2 | (2u << 16);
    LayerDescription effects;
    effects.name = "Effects";
    effects.id = 20, effects.depth = -50, effects.kind = 7;
    LayerDescription ground;
    ground.name = "Ground";
    ground.id = 21, ground.depth = 100, ground.kind = 7;
    room.layers = {effects, ground};
    g.rooms.push_back(room);
  }
  return g;
}

// The layer that holds a system's element in the current room, or null.
CLayer* Holder(int32_t system) {
  const ParticleSystem* ps = ParticleSystem_Get(system);
  if (!ps || ps->layerElement == -1) return nullptr;
  CLayer* layer = nullptr;
  return Layer_FindElement(CurrentRoom, ps->layerElement, &layer) ? layer : nullptr;
}

TEST(ParticleLayerGame, SystemsStayOnLayersAcrossARoomChange) {
  std::string error;
  ASSERT_TRUE(BuiltGame_Start(LayerModeGame(), &error)) << error;
  ASSERT_TRUE(g_GameHeader.layerMode);
  Particle_Reset();
  for (const Name& n : kNames) {
    int32_t index;
    EXPECT_TRUE(Function_Find(n.name, &index)) << n.name;
  }
  double plain = Call("part_system_create", {});
  EXPECT_EQ(Call("part_system_get_layer", {plain}), -1);
  ASSERT_NE(Holder(int32_t(plain)), nullptr);
  EXPECT_EQ(Holder(int32_t(plain))->depth, 0);  // a managed layer at depth 0

  EXPECT_EQ(CallValue("part_system_create_layer", {Text("Nowhere"), Num(1)}).real, -1);
  EXPECT_EQ(ParticleSystem_Count(), 1);
  RValue made = CallValue("part_system_create_layer", {Text("Effects"), Num(0)});
  int32_t roomOnly = int32_t(made.real);
  made = CallValue("part_system_create_layer", {Text("Effects")});  // without the flag: not persistent
  int32_t roomOnlyToo = int32_t(made.real);
  ASSERT_TRUE(ParticleSystem_Exists(roomOnlyToo));
  EXPECT_EQ(Holder(roomOnlyToo)->id, 20);
  EXPECT_EQ(Holder(roomOnly)->id, 20);
  EXPECT_EQ(ParticleSystem_Get(roomOnly)->depth, -50);
  EXPECT_EQ(Call("part_system_get_layer", {double(roomOnly)}), 20);
  made = CallValue("part_system_create_layer", {Num(21), Num(1)});
  int32_t kept = int32_t(made.real);
  EXPECT_EQ(Holder(kept)->id, 21);
  RValue moved = CallValue("part_system_layer", {Num(kept), Text("Effects")});
  EXPECT_EQ(moved.real, -1);  // always -1
  EXPECT_EQ(Holder(kept)->id, 20);
  moved = CallValue("part_system_layer", {Num(kept), Text("Nowhere")});
  EXPECT_EQ(Holder(kept)->id, 20);  // nothing happens

  // Drawn through their layer elements.
  int32_t t = ParticleType_Create();
  ParticleSystem_CreateParticles(kept, 5, 5, t, 1);
  ParticleSystem_CreateParticles(int32_t(plain), 5, 5, t, 1);
  Particle_SetVertexAllocator(CountQuads);
  g_Quads = 0;
  if (g_D3D.sceneDepth > 0) End_Frame(false);
  Start_Frame();
  DrawRoom();
  GraphicsFlush();
  EXPECT_EQ(g_Quads, 2);
  Particle_SetVertexAllocator(nullptr);

  // Room end destroys the system that goes with the room; the others come back on a layer of the
  // same id in the next room, or at their depth.
  SwitchRoom(1);
  EXPECT_FALSE(ParticleSystem_Exists(roomOnly));
  EXPECT_FALSE(ParticleSystem_Exists(roomOnlyToo));
  ASSERT_TRUE(ParticleSystem_Exists(kept));
  ASSERT_NE(Holder(kept), nullptr);
  EXPECT_EQ(Holder(kept)->id, 20);
  ASSERT_NE(Holder(int32_t(plain)), nullptr);
  EXPECT_EQ(ParticleSystem_ParticleCount(kept), 1);

  // The effects' systems sit on managed layers at 50 and -15000.
  Call("effect_create_above", {1, 10, 10, 0, 0});
  EXPECT_EQ(Holder(Effects_SystemAbove())->depth, -15000);
  EXPECT_EQ(Holder(Effects_SystemBelow())->depth, 50);
  // Clearing takes the system off its layer until the next room start.
  Call("part_system_clear", {double(kept)});
  EXPECT_EQ(Holder(kept), nullptr);
  EXPECT_EQ(Call("part_system_get_layer", {double(kept)}), -1);
  if (g_D3D.sceneDepth > 0) End_Frame(false);
  BuiltGame_Stop();
  g_GameHeader.layerMode = false;
}

}  // namespace
