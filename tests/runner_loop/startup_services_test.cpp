// The lookups and service tables the program's start-up fills: every kind of asset is found by name
// (asset_get_index through the constants' asset finders), after a real start-up no asset finder and
// no action service is left empty, and the drawing and particle actions reach their engines.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/constants.h"
#include "lib/actions.h"
#include "lib/dialog_builtins.h"
#include "particles/effects.h"
#include "tests/program_run.h"
#include "tests/support/built_game.h"
#include "tests/support/builtin_call.h"
#include "tools/gamedata_builder/gamedata_builder.h"

namespace {

constexpr uint32_t kNewAudio = 4;  // the options' new-audio bit

Picture Square(uint32_t colour) {
  Picture p;
  p.width = p.height = 2;
  p.pixels.assign(4, colour);
  return p;
}

// Two assets of every kind the builder writes, each second one named here; the first room's creation
// code prints what asset_get_index gives for each name.
const char* const kNames[] = {"sHero", "oHero",   "xClick", "bSky",   "pLoop",
                              "fMain", "tlIntro", "scrGo",  "rSecond"};

GameDescription EveryKindGame(uint32_t optionFlags) {
  GameDescription g;
  g.header.gameName = "everykind";
  g.options.flags = optionFlags;
  for (const char* name : {"sFirst", "sHero"}) {
    SpriteDescription s;
    s.name = name;
    s.frames = {Square(0xFFFF0000u)};
    g.sprites.push_back(s);
  }
  for (const char* name : {"oFirst", "oHero"}) {
    ObjectDescription o;
    o.name = name;
    g.objects.push_back(o);
  }
  for (const char* name : {"xFirst", "xClick"}) {
    SoundDescription d;
    d.name = name;
    d.oggName = std::string(name) + ".ogg";  // a name only: nothing is played
    g.sounds.push_back(d);
  }
  for (const char* name : {"bFirst", "bSky"}) {
    BackgroundDescription b;
    b.name = name;
    b.width = b.height = 2;
    b.pixels.assign(4, 0xFF00FF00u);
    g.backgrounds.push_back(b);
  }
  for (const char* name : {"pFirst", "pLoop"}) {
    PathDescription p;
    p.name = name;
    p.points = {{0, 0, 100}, {10, 10, 100}};
    g.paths.push_back(p);
  }
  for (const char* name : {"fFirst", "fMain"}) {
    FontDescription f;
    f.name = name;
    f.faceName = "Face";
    f.sheet.width = f.sheet.height = 4;
    f.sheet.pixels.assign(16, 0xFFFFFFFFu);
    FontGlyphDescription glyph;
    glyph.character = 'A';
    glyph.x = glyph.y = 1;
    glyph.width = glyph.height = 2;
    glyph.shift = 3;
    f.sheet.glyphs = {glyph};
    g.fonts.push_back(f);
  }
  for (const char* name : {"tlFirst", "tlIntro"}) {
    TimeLineDescription t;
    t.name = name;
    g.timeLines.push_back(t);
  }
  for (const char* name : {"scrFirst", "scrGo"}) g.scripts.push_back({name, name});
  g.byteCode = ".code scrFirst\n  exit.i\n.code scrGo\n  exit.i\n.code room_start\n";
  for (const char* name : kNames)
    g.byteCode += std::string("  push.s \"") + name +
                  "\"\n  conv.s.v\n  call.i asset_get_index 1\n  call.i show_debug_message 1\n  popz.v\n";
  g.byteCode +=
      "  push.s \"nothing\"\n  conv.s.v\n  call.i asset_get_index 1\n"
      "  call.i show_debug_message 1\n  popz.v\n";
  for (const char* name : {"r0", "rSecond"}) {
    RoomDescription room;
    room.name = name;
    g.rooms.push_back(room);
  }
  g.rooms[0].creationCode = "room_start";
  return g;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every kind is found by its own table: sprites, sounds of the layer that holds them (the older
// layer's or the audio engine's), objects, backgrounds, paths, fonts, time lines, scripts and rooms.
TEST(StartupServices, AssetGetIndexFindsEveryKindOfAsset) {
  for (uint32_t flags : {0u, kNewAudio}) {
    SCOPED_TRACE(flags ? "new audio" : "older sound layer");
    const std::string dir = ::testing::TempDir();
    const std::string game = dir + "kq_every_kind.win", log = dir + "kq_every_kind.txt";
    std::remove(log.c_str());
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(GameDataBuilder_Build(EveryKindGame(flags), {}, &bytes, &error)) << error;
    {
      std::ofstream out(game, std::ios::binary);
      out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    ProgramRun r = RunProgram("kqrunner", "-headless -noaudio -output " + log + " -game " + game);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    std::string expected;
    for (size_t i = 0; i < sizeof kNames / sizeof kNames[0]; i++) expected += "1\n";
    expected += "-1\n";
    const std::string written = ReadFile(log);
    EXPECT_NE(written.find(expected), std::string::npos) << written;
  }
}

// A table of function pointers, slot by slot: the indices of the empty ones.
template <typename Table>
std::vector<size_t> EmptySlots(const Table& table) {
  typedef void (*AnyFunction)();
  static_assert(sizeof(Table) % sizeof(AnyFunction) == 0, "a table of function pointers only");
  std::vector<size_t> empty;
  for (size_t i = 0; i < sizeof(Table) / sizeof(AnyFunction); i++) {
    AnyFunction f;
    std::memcpy(&f, reinterpret_cast<const char*>(&table) + i * sizeof f, sizeof f);
    if (!f) empty.push_back(i);
  }
  return empty;
}

// After the program's start-up every asset finder and every action service has its owner's answer:
// none does nothing or says "non-existing" for want of being filled.
TEST(StartupServices, NoAssetFinderOrActionServiceIsLeftEmpty) {
  for (uint32_t flags : {0u, kNewAudio}) {
    SCOPED_TRACE(flags ? "new audio" : "older sound layer");
    GameDescription g = EveryKindGame(flags);
    g.byteCode = ".code scrFirst\n  exit.i\n.code scrGo\n  exit.i\n";
    g.rooms[0].creationCode.clear();
    std::string error;
    ASSERT_TRUE(BuiltGame_Start(g, &error)) << error;
    EXPECT_EQ(EmptySlots(Code_Constant_GetAssetFinders()), std::vector<size_t>());
    EXPECT_EQ(EmptySlots(Actions_GetServices().sound), std::vector<size_t>());
    EXPECT_EQ(EmptySlots(Actions_GetServices().draw), std::vector<size_t>());
    EXPECT_EQ(EmptySlots(Actions_GetServices().particles), std::vector<size_t>());
    EXPECT_EQ(EmptySlots(Actions_GetServices().cd), std::vector<size_t>());
    EXPECT_EQ(EmptySlots(Actions_GetServices().game), std::vector<size_t>());
    BuiltGame_Stop();
  }
}

// The drawing actions draw through the drawing layer (here into a surface, read back), and the
// particle and effect actions make particles in the particle engine.
TEST(StartupServices, DrawingAndParticleActionsReachTheirEngines) {
  GameDescription g = EveryKindGame(0);
  g.byteCode = ".code scrFirst\n  exit.i\n.code scrGo\n  exit.i\n";
  g.rooms[0].creationCode.clear();
  std::string error;
  ASSERT_TRUE(BuiltGame_Start(g, &error)) << error;
  const double surface = Call("surface_create", {64, 64});
  ASSERT_GE(surface, 0);
  Call("surface_set_target", {surface});
  Call("draw_clear", {0});
  const double red = 0x0000FF, blue = 0xFF0000, lime = 0x00FF00;
  Call("action_color", {red});
  Call("action_draw_rectangle", {0, 0, 9, 9, 0});
  Call("action_draw_ellipse", {30, 0, 49, 19, 0});
  Call("action_draw_line", {0, 30, 63, 30});
  Call("action_draw_gradient_hor", {10, 0, 29, 9, blue, lime});
  Call("action_draw_gradient_vert", {50, 0, 63, 19, lime, blue});
  Call("action_draw_background", {1, 0, 20, 0});       // bSky: 2 x 2 lime
  Call("action_draw_health", {0, 40, 63, 49, 0, 12});  // no back; bar colour 12 is red; health 100
  Call("surface_reset_target", {});
  struct Pixel {
    double x, y, colour;
  } pixels[] = {
      {5, 5, red},    {40, 10, red}, {10, 5, blue}, {29, 5, lime}, {56, 0, lime},
      {56, 19, blue}, {1, 21, lime}, {30, 45, red}, {5, 60, 0},
  };
  // Within a few steps of each channel: a gradient's edge pixel is sampled a little inside it.
  auto near = [](double a, double b) {
    for (int shift : {0, 8, 16})
      if (std::abs(int((uint32_t(a) >> shift) & 255) - int((uint32_t(b) >> shift) & 255)) > 12) return false;
    return true;
  };
  for (const Pixel& p : pixels) {
    const double got = Call("surface_getpixel", {surface, p.x, p.y});
    EXPECT_TRUE(near(got, p.colour)) << p.x << "," << p.y << ": " << got;
  }
  // The one-pixel line lies on row 30 or on the row below it, as the renderer's pixel centres fall.
  EXPECT_TRUE(Call("surface_getpixel", {surface, 20, 30}) == red ||
              Call("surface_getpixel", {surface, 20, 31}) == red);

  Call("action_partemit_create", {0, 0, 10, 20, 10, 20});
  Call("action_parttype_create_old", {0, 0, 1, 1, red, red});
  Call("action_partemit_burst", {0, 0, 5});
  ASSERT_GE(ActionParticles_System(), 0);
  EXPECT_EQ(Call("part_particles_count", {double(ActionParticles_System())}), 5);
  Call("action_effect", {0, 50, 50, 1, red, 0});  // an explosion above the instances
  ASSERT_GE(Effects_SystemAbove(), 0);
  EXPECT_GT(Call("part_particles_count", {double(Effects_SystemAbove())}), 0);
  BuiltGame_Stop();
}

// action_show_video keeps its full-screen choice in the splash settings, as show_video does, and
// then asks the platform's video player, which plays nothing here and reports nothing.
TEST(StartupServices, TheVideoActionSetsTheSplashScreenSettings) {
  std::string error;
  ASSERT_TRUE(BuiltGame_Start(EveryKindGame(0), &error)) << error;
  struct Case {
    double fullScreen;
    bool splashFullScreen, inMainWindow;
  } cases[] = {{1, true, false}, {0, false, true}};
  for (const Case& c : cases) {
    CallValue("action_show_video", {Text("intro.avi"), Num(c.fullScreen), Num(0)});
    EXPECT_EQ(Splash_Settings().fullScreen, c.splashFullScreen) << c.fullScreen;
    EXPECT_EQ(Splash_Settings().main, c.inMainWindow) << c.fullScreen;
  }
  EXPECT_EQ(LastError(), "");
  BuiltGame_Stop();
}

}  // namespace
