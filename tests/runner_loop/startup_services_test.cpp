// The lookups and service tables the program's start-up fills: every kind of asset is found by name
// (asset_get_index through the constants' asset finders), after a real start-up no service, finder
// or hook table is left empty but for the slots kept optional, and the drawing and particle actions
// reach their engines.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/skeleton/skeleton_runtime.h"
#include "core/code.h"
#include "core/constants.h"
#include "core/function_table.h"
#include "core/profile_section.h"
#include "core/timing.h"
#include "core/value.h"
#include "core/variable_names.h"
#include "ds/ds_builtins.h"
#include "ds/ds_secure.h"
#include "gamedata/game_data.h"
#include "gamedata/game_header.h"
#include "gfx/batch.h"
#include "gfx/clear.h"
#include "gfx/d3d_device.h"
#include "gfx/game_window.h"
#include "gfx/transform.h"
#include "world/builtin_variables_services.h"
#include "world/builtins_instance.h"
#include "world/builtins_motion.h"
#include "world/commands.h"
#include "world/error_report.h"
#include "world/event.h"
#include "world/event_dispatch.h"
#include "world/geometry.h"
#include "world/instance.h"
#include "world/object.h"
#include "world/path_motion.h"
#include "world/prepare_game.h"
#include "world/program_state.h"
#include "world/room.h"
#include "world/room_hooks.h"
#include "world/save_buffer.h"
#include "world/script_object.h"
#include "world/variable_access.h"
#include "lib/actions.h"
#include "lib/buffer_table.h"
#include "lib/dialog_builtins.h"
#include "lib/save_area.h"
#include "assets/font.h"
#include "assets/resource_sprites.h"
#include "assets/sprite.h"
#include "assets/sprite_draw.h"
#include "assets/vector_draw.h"
#include "draw/layers/layer_draw.h"
#include "draw/room_draw.h"
#include "draw/text.h"
#include "input/gesture.h"
#include "input/io_state.h"
#include "input/virtual_keys.h"
#include "particles/effects.h"
#include "vm/vm.h"
#include "devtools/debug_overlay.h"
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

// Every service table, finder table and hook table a lower library calls upward through, as the
// program's start-up leaves it. A slot may stay empty only where it is listed below with its reason
// (the same list is kept in docs/architecture.md).
struct TableSlots {
  const char* name;
  std::vector<size_t> empty;
};
#define KQ_TABLE(table) \
  TableSlots { #table, EmptySlots(table) }

std::vector<TableSlots> EveryTable() {
  return {
      KQ_TABLE(Code_Constant_GetAssetFinders()),
      KQ_TABLE(Actions_GetServices().sound),
      KQ_TABLE(Actions_GetServices().draw),
      KQ_TABLE(Actions_GetServices().particles),
      KQ_TABLE(Actions_GetServices().cd),
      KQ_TABLE(Actions_GetServices().game),
      KQ_TABLE(InstanceIterator_Sources()),
      KQ_TABLE(Instance_GetServices()),
      KQ_TABLE(BuiltinVariables_Services() ? *BuiltinVariables_Services() : BuiltinVariableServices{}),
      KQ_TABLE(Variable_BuiltinHooks()),
      KQ_TABLE(Function_NameHooks()),
      KQ_TABLE(Event_DispatchHooks()),
      KQ_TABLE(Event_RelativeHooks()),
      KQ_TABLE(ErrorReport_Hooks()),
      KQ_TABLE(PrepareGame_Steps()),
      KQ_TABLE(GameData_Hooks()),
      KQ_TABLE(GameSave_Services()),
      KQ_TABLE(Commands_Services()),
      KQ_TABLE(MotionPlanning_Services()),
      KQ_TABLE(Path_Source()),
      KQ_TABLE(Geometry_Services()),
      KQ_TABLE(Geometry_SkeletonServices()),
      KQ_TABLE(Room_CollisionHooks()),
      KQ_TABLE(Room_LayerHooks()),
      KQ_TABLE(Room_PhysicsHooks()),
      KQ_TABLE(Runner_ObjectRuntimeHooks()),
      KQ_TABLE(Font_SpriteSource()),
      KQ_TABLE(Sprite_SkeletonHooks()),
      KQ_TABLE(SpriteDraw_GetHooks()),
      KQ_TABLE(RoomDraw_GetLayerHooks()),
      KQ_TABLE(RoomDraw_ParticleHooks()),
      KQ_TABLE(GR_Text_TimingHooks()),
      KQ_TABLE(GR_GetRunnerHooks()),
      KQ_TABLE(GR_Window_InputHandlers()),
      KQ_TABLE(IO_VirtualKeyDrawing()),
      KQ_TABLE(DsGetSecureBufferHooks()),
      KQ_TABLE(Buffer_SurfaceAccess()),
      KQ_TABLE(Profile_Sink() ? *Profile_Sink() : ProfileSink{}),
  };
}
#undef KQ_TABLE

// The hooks that are a single function: each is a table of one slot.
struct SingleHook {
  const char* name;
  bool filled;
};
#define KQ_HOOK(hook) \
  SingleHook { #hook, (hook) != nullptr }

std::vector<SingleHook> EverySingleHook() {
  return {
      KQ_HOOK(Timing_MessagePump()),
      KQ_HOOK(Timing_IdleWait()),
      KQ_HOOK(ProcessMessages_BeforePump()),
      KQ_HOOK(Code_Constant_PlatformHook()),
      KQ_HOOK(Code_Constant_MessageHandler()),
      KQ_HOOK(Code_ByteCodeRunner()),
      KQ_HOOK(Code_ByteCodeBinder()),
      KQ_HOOK(Code_ErrorReporter()),
      KQ_HOOK(Event_ErrorReporter()),
      KQ_HOOK(Room_BackgroundSizeQuery()),
      KQ_HOOK(GameSave_PathResolver()),
      KQ_HOOK(DsSecurePathResolver()),
      KQ_HOOK(Buffer_VertexFinder()),
      KQ_HOOK(Resource_SurfaceReader()),
      KQ_HOOK(Vector_ShaderQuery()),
      KQ_HOOK(GR_MatrixListener()),
      KQ_HOOK(GR_VertexFormatStride()),
      KQ_HOOK(GR_Window_InputMessageHandler()),
      KQ_HOOK(IO_RoomMapping()),
      KQ_HOOK(IO_GuiInverseMatrix()),
      KQ_HOOK(Gesture_DpiSourceX()),
      KQ_HOOK(Gesture_DpiSourceY()),
      KQ_HOOK(DebugOverlay_AudioSourcesView()),
      KQ_HOOK(DebugOverlay_AudioSyncGroupView()),
      // Without these the collector frees what only the runtime's own roots hold, a quad clear runs
      // under the game's shader, a skeleton file's error goes unsaid, and a long loop starves the window.
      KQ_HOOK(GC_RootMarker()),
      KQ_HOOK(GR_ClearShaderSetAside()),
      KQ_HOOK(GR_ClearShaderRestore()),
      KQ_HOOK(SkelRuntime_ErrorHook()),
      KQ_HOOK(VM_BranchPump()),
  };
}
#undef KQ_HOOK

// The slots left empty on purpose, by table: see docs/architecture.md for each reason.
const std::vector<TableSlots> kOptional = {
    {"*Value_GetObjectHooks()", {1}},  // writeBarrier: every collection marks from the roots
};

// After the program's start-up no service table, finder table or hook table has an empty slot other
// than the optional ones: none does nothing or says "non-existing" for want of being filled. Both
// kinds of game: the older format with the older sound layer, and a layer-mode game of the object
// runtime with the new audio.
TEST(StartupServices, NoServiceFinderOrHookTableIsLeftEmpty) {
  for (bool everyFeature : {false, true}) {
    SCOPED_TRACE(everyFeature ? "layer mode, object runtime, new audio" : "older format, older sound layer");
    GameDescription g = EveryKindGame(everyFeature ? kNewAudio : 0);
    g.byteCode = ".code scrFirst\n  exit.i\n.code scrGo\n  exit.i\n";
    g.rooms[0].creationCode.clear();
    if (everyFeature) {
      g.header.versionWords[0] = 2;
      g.header.infoFlags |= uint32_t(INFO_OBJECT_RUNTIME);
      for (RoomDescription& room : g.rooms) room.flags = 2 | (2u << 16);
    }
    std::string error;
    ASSERT_TRUE(BuiltGame_Start(g, &error)) << error;
    std::vector<TableSlots> tables = EveryTable();
    // The object runtime's value hooks are that runtime's alone: a plain game has none.
    if (everyFeature) {
      ASSERT_NE(Value_GetObjectHooks(), nullptr);
      tables.push_back({"*Value_GetObjectHooks()", EmptySlots(*Value_GetObjectHooks())});
    }
    for (const TableSlots& table : tables) {
      std::vector<size_t> allowed;
      for (const TableSlots& optional : kOptional)
        if (std::strcmp(optional.name, table.name) == 0) allowed = optional.empty;
      std::vector<size_t> unexpected;
      for (size_t slot : table.empty)
        if (std::find(allowed.begin(), allowed.end(), slot) == allowed.end()) unexpected.push_back(slot);
      EXPECT_EQ(unexpected, std::vector<size_t>()) << table.name;
    }
    for (const SingleHook& hook : EverySingleHook()) EXPECT_TRUE(hook.filled) << hook.name;
    BuiltGame_Stop();
  }
}

// Two slots the walk above found empty, through the built-ins that call them: background_width and
// background_height measure the running room's backgrounds (they answered 0), and action_snapshot saves
// the screen as a PNG file (it wrote nothing).
TEST(StartupServices, BackgroundMeasuresAndTheSnapshotActionReachTheirOwners) {
  GameDescription g = EveryKindGame(0);
  g.byteCode = ".code scrFirst\n  exit.i\n.code scrGo\n  exit.i\n";
  g.rooms[0].creationCode.clear();
  g.backgrounds[1].width = 3;  // bSky: 3 x 2
  g.backgrounds[1].pixels.assign(6, 0xFF00FF00u);
  g.rooms[0].backgrounds[0].visible = 1;
  g.rooms[0].backgrounds[0].index = 1;
  std::string error;
  ASSERT_TRUE(BuiltGame_Start(g, &error)) << error;
  auto measure = [](const char* name) {
    const BuiltinVariableEntry* e = BuiltinVariableGet(BuiltinVariableFind(name));
    RValue r;
    ValueSetUndefined(&r);
    if (!e || !e->getter(nullptr, 0, &r)) return -1.0;
    const double d = ValueToReal(&r);
    ValueRelease(&r);
    return d;
  };
  EXPECT_EQ(measure("background_width"), 3);
  EXPECT_EQ(measure("background_height"), 2);

  const std::string folder = ::testing::TempDir() + "kq_snapshot/";
  ASSERT_EQ(std::system(("mkdir -p " + folder).c_str()), 0);
  std::remove((folder + "shot.png").c_str());
  LoadSave_SetFoldersForTest(folder.c_str(), folder.c_str());
  CallValue("action_snapshot", {Text("shot.png")});
  LoadSave_SetFoldersForTest(nullptr, nullptr);
  const std::string written = ReadFile(folder + "shot.png");
  EXPECT_EQ(written.compare(0, 4, "\x89PNG"), 0) << written.size() << " bytes";
  EXPECT_EQ(LastError(), "");
  BuiltGame_Stop();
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
