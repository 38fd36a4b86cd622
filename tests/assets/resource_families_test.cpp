// The resource built-ins beyond sprites and paths: registration of the whole module by data format
// and layer mode, and the background, font, script, time-line, object, room and lookup families
// against a small loaded game (objects with parents, scripts, a time line).
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/window/window.h"
#include "core/console.h"
#include "core/function_table.h"
#include "core/ref_array.h"
#include "core/ref_string.h"
#include "core/runtime_error.h"
#include "core/value.h"
#include "gamedata/chunk_dispatch.h"
#include "gamedata/game_header.h"
#include "world/command_line.h"
#include "world/error_report.h"
#include "world/instance.h"
#include "world/object.h"
#include "world/path_motion.h"
#include "world/room.h"
#include "world/room_table.h"
#include "world/script.h"
#include "world/timeline.h"
#include "assets/asset_gfx.h"
#include "assets/asset_install.h"
#include "assets/background.h"
#include "assets/bitmap32.h"
#include "assets/font.h"
#include "assets/resource_sprites.h"
#include "assets/sprite.h"
#include "assets/vector_data.h"
#include "tests/assets/vector_block.h"
#include "tests/runner_objects/objects_test_game.h"
#include "tests/support/builtin_call.h"

namespace {

TEST(ResourceRegistration, WholeModuleByFormatAndLayerMode) {
  GameHeader saved = g_GameHeader;
  // The first record of each family, in family order, and names that exist only in one setting.
  const char* firsts[] = {"sprite_exists", "background_exists", "sound_exists",    "font_exists",
                          "script_exists", "path_exists",       "timeline_exists", "object_exists",
                          "room_exists",   "asset_get_index"};
  const struct {
    int32_t version;
    bool layer;
    int32_t count;
    std::vector<const char*> present, absent;
  } cases[] = {
      {800,
       false,
       198,
       {"object_get_depth", "room_set_view", "background_add_background", "sprite_add_from_surface"},
       {"room_get_camera", "background_add_alpha", "sprite_set_speed"}},
      {800,
       true,
       202,
       {"room_get_viewport", "room_set_camera", "sprite_get_speed"},
       {"object_set_depth", "room_set_view"}},
      {700,
       false,
       197,
       {"background_replace_alpha", "sprite_add_alpha"},
       {"background_replace_background", "sprite_save_strip"}},
  };
  for (const auto& c : cases) {
    g_GameHeader.formatGeneration = c.version;
    g_GameHeader.layerMode = c.layer;
    Function_FreeTable();
    InitResourceFunctions();
    EXPECT_EQ(Function_Count(), c.count) << c.version << " " << c.layer;
    int32_t last = -1;
    for (const char* name : firsts) {
      int32_t index = -1;
      ASSERT_TRUE(Function_Find(name, &index)) << name;
      EXPECT_GT(index, last) << name;
      last = index;
    }
    int32_t index = -1;
    for (const char* name : c.present) EXPECT_TRUE(Function_Find(name, &index)) << name;
    for (const char* name : c.absent) EXPECT_FALSE(Function_Find(name, &index)) << name;
    ASSERT_TRUE(Function_Find("asset_get_type", &index));
    EXPECT_EQ(index, c.count - 1);
  }
  // Argument lists that follow the format; shared functions under two names.
  const struct {
    const char* name;
    int32_t gen8, genl;
  } lists[] = {{"background_create_colour", 3, 4},       {"background_create_gradient", 5, 6},
               {"background_create_from_surface", 7, 8}, {"background_replace", 4, 5},
               {"sprite_create_from_surface", 9, 11},    {"script_execute", -1, -1}};
  for (int32_t version : {800, 700}) {
    g_GameHeader.formatGeneration = version;
    g_GameHeader.layerMode = false;
    Function_FreeTable();
    InitResourceFunctions();
    for (const auto& l : lists) {
      int32_t index = -1, argc = 0;
      ASSERT_TRUE(Function_Find(l.name, &index)) << l.name;
      Function_GetEntry(index, nullptr, nullptr, &argc, nullptr);
      EXPECT_EQ(argc, version == 800 ? l.gen8 : l.genl) << l.name;
    }
  }
  for (auto pair : {std::pair{"sound_delete", "audio_delete"}, std::pair{"room_name", "room_get_name"},
                    std::pair{"room_set_background_color", "room_set_background_colour"}}) {
    int32_t a = -1, b = -1;
    BuiltinFunction fa = nullptr, fb = nullptr;
    ASSERT_TRUE(Function_Find(pair.first, &a));
    ASSERT_TRUE(Function_Find(pair.second, &b));
    Function_GetEntry(a, nullptr, &fa, nullptr, nullptr);
    Function_GetEntry(b, nullptr, &fb, nullptr, nullptr);
    EXPECT_EQ(fa, fb) << pair.first;
  }
  Function_FreeTable();
  g_GameHeader = saved;
}

class ResourceBuiltins : public ::testing::Test {
 protected:
  // Sprite `index` becomes a vector sprite of one empty shape.
  static void MakeVectorSprite(int32_t index) {
    VectorData d;
    const float bounds[4] = {0, 40, 0, 40};
    std::vector<uint8_t> block = vectortest::Block(6, {}, {{}}, bounds);
    std::string error;
    ASSERT_TRUE(VectorData_Read(block.data(), block.size(), &d, &error)) << error;
    Sprite_SetVectorData(Sprite_Data(index), &d, 0, 0, false);
  }
  void SetUp() override {
    Window_SetHeadless(true);
    g_RunnerFlags.noDialogs = true;
    ErrorReport_Reset();
    LoadTestGame();
    global.reset(new CInstance(0, 0, 0, -1, false));
    Script_SetGlobalObject(global.get());
    ASSERT_TRUE(Script_Prepare());
    savedConsole = DebugConsole;
    DebugConsole = &console;
    saved = g_GameHeader;
    g_GameHeader.formatGeneration = 800;
    g_GameHeader.layerMode = false;
    Function_FreeTable();
    InitResourceFunctions();
  }
  void TearDown() override {
    Function_FreeTable();
    g_GameHeader = saved;
    DebugConsole = savedConsole;
    Script_SetGlobalObject(nullptr);
    Background_FreeTable();
    ErrorReport_Reset();
  }
  // A built-in called through the gate as the global instance; its number result (NaN for none).
  double Call(const char* name, std::vector<RValue> args) {
    RValue r = CallValue(name, std::move(args), global.get(), global.get());
    double out = ValueKind(&r) == VALUE_REAL ? r.real : std::nan("");
    ValueRelease(&r);
    return out;
  }
  // Its text result ("<none>" for none).
  std::string CallText(const char* name, std::vector<RValue> args) {
    RValue r = CallValue(name, std::move(args), global.get(), global.get());
    const char* t = ValueKind(&r) == VALUE_STRING ? ValueGetString(&r) : nullptr;
    std::string out = t ? t : "<none>";
    ValueRelease(&r);
    return out;
  }
  std::unique_ptr<CInstance> global;
  CaptureConsole console;
  tagIConsole* savedConsole = nullptr;
  GameHeader saved;
};

TEST_F(ResourceBuiltins, BackgroundsMadeAtRunTime) {
  int32_t before = Background_Number();
  double g = Call("background_create_gradient", {Num(16), Num(8), Num(0xFF0000), Num(0x0000FF), Num(0)});
  EXPECT_EQ(g, before);  // exactly one new background, and it is the result
  EXPECT_EQ(Background_Number(), before + 1);
  EXPECT_EQ(Call("background_get_width", {Num(g)}), 16);
  double c = Call("background_create_colour", {Num(4), Num(2), Num(0x00FF00)});
  EXPECT_EQ(Call("background_get_preload", {Num(c)}), 1);  // the short list preloads
  EXPECT_EQ(Call("background_get_height", {Num(c)}), 2);
  EXPECT_EQ(Call("background_get_width", {Num(999)}), -1);
  EXPECT_EQ(CallText("background_get_name", {Num(999)}), "<undefined>");

  ErrorReport_Reset();
  EXPECT_EQ(Call("background_replace", {Num(999), Text("none.png"), Num(0), Num(0)}), 0);
  EXPECT_NE(LastError().find("Trying to replace non-existing background."), std::string::npos) << LastError();
  double d = Call("background_duplicate", {Num(g)});
  EXPECT_EQ(Call("background_get_width", {Num(d)}), 16);
  EXPECT_EQ(Call("background_delete", {Num(d)}), 1);
  ErrorReport_Reset();
  EXPECT_EQ(Call("background_delete", {Num(d)}), 0);
  EXPECT_NE(LastError().find("Trying to delete non-existing background."), std::string::npos);

  // The multi forms speak of sprite indices even for backgrounds; a missing entry is only logged.
  console.writes.clear();
  EXPECT_EQ(Call("background_prefetch_multi", {Text("text")}), -1);
  EXPECT_EQ(Call("background_flush", {Num(999)}), 0);
  ASSERT_EQ(console.writes.size(), 2u);
  EXPECT_EQ(console.writes[0], "background_prefetch_multi: parameter should be array of sprite indices\n");
  EXPECT_EQ(console.writes[1], "background_flush: Background id 999 not found\n");
}

TEST_F(ResourceBuiltins, BackgroundSaveStaysInTheSaveArea) {
  double c = Call("background_create_colour", {Num(4), Num(2), Num(0x00FF00)});
  ErrorReport_Reset();
  Call("background_save", {Num(999), Text("b.png")});
  EXPECT_NE(LastError().find("Trying to save non-existing background bitmap."), std::string::npos);
  // A background with nothing drawn into it yet has no picture to save: logged, not reported.
  int32_t empty = Background_AddEmpty();
  ErrorReport_Reset();
  console.writes.clear();
  Call("background_save", {Num(empty), Text("b.png")});
  EXPECT_EQ(LastError(), "");
  EXPECT_EQ(console.writes,
            std::vector<std::string>{"background_save() failed - no bitmap data available\n"});
  // Names that leave the save area are refused by the resolver, so nothing is written there.
  for (const char* name : {"/tmp/kq_resource_escape.png", "../kq_resource_escape.png"}) {
    std::remove("/tmp/kq_resource_escape.png");
    Call("background_save", {Num(c), Text(name)});
    FILE* f = std::fopen("/tmp/kq_resource_escape.png", "rb");
    EXPECT_EQ(f, nullptr) << name;
    if (f) std::fclose(f);
  }
}

TEST_F(ResourceBuiltins, FontGettersOfMissingFonts) {
  EXPECT_EQ(Call("font_get_size", {Num(77)}), 0);
  EXPECT_EQ(Call("font_get_first", {Num(77)}), -1);
  EXPECT_EQ(Call("font_get_bold", {Num(77)}), 0);
  EXPECT_EQ(CallText("font_get_name", {Num(77)}), "<undefined>");
  ErrorReport_Reset();
  EXPECT_EQ(Call("font_add_sprite", {Num(77), Num(32), Num(1), Num(0)}), -1);
  EXPECT_NE(LastError().find("Trying to create font from non-existing sprite."), std::string::npos);
  Call("font_add_enable_aa", {Num(0)});
  EXPECT_EQ(Call("font_add_get_enable_aa", {}), 0);
  Call("font_add_enable_aa", {Num(1)});
  EXPECT_EQ(Call("font_add_get_enable_aa", {}), 1);
}

TEST_F(ResourceBuiltins, ScriptExecutePassesAtMostFifteenArguments) {
  const struct {
    int32_t extra;  // arguments after the script index
    const char* log;
  } cases[] = {
      {0, "scr_args:0:"}, {2, "scr_args:2:1,2"}, {19, "scr_args:15:1,2,3,4,5,6,7,8,9,10,11,12,13,14,15"}};
  for (const auto& c : cases) {
    ArgumentLog().clear();
    std::vector<RValue> args = {Num(0)};
    for (int32_t i = 1; i <= c.extra; i++) args.push_back(Num(i));
    EXPECT_EQ(Call("script_execute", std::move(args)), std::min(c.extra, 15)) << c.extra;
    ASSERT_EQ(ArgumentLog().size(), 1u);
    EXPECT_EQ(ArgumentLog()[0], c.log);
  }
  EXPECT_EQ(ScriptArgumentCount, 0);  // the caller's count is back
  // A missing script, or no script index at all, is reported and leaves the result undefined.
  for (std::vector<RValue> args : {std::vector<RValue>{Num(42)}, std::vector<RValue>{}}) {
    ErrorReport_Reset();
    EXPECT_TRUE(std::isnan(Call("script_execute", std::move(args))));
    EXPECT_NE(LastError().find("Trying to execute non-existing script."), std::string::npos);
  }
  // An undefined index reads as script 0 after the reader's one error, which is not given twice.
  static std::vector<std::string> reports;
  reports.clear();
  ErrorReportFn before =
      RuntimeError_SetReportHandler([](const char* text, bool) { reports.push_back(text); });
  ErrorEndFn end =
      RuntimeError_SetEndHandler([] {});  // the call goes on past the error, as in a launched game
  ArgumentLog().clear();
  RValue undefined{};
  undefined.kind = VALUE_UNDEFINED;
  Call("script_execute", {undefined});
  RuntimeError_SetReportHandler(before);
  RuntimeError_SetEndHandler(end);
  EXPECT_EQ(ArgumentLog().size(), 1u);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], "script_execute argument 1 incorrect type (undefined) expecting a Number (ZVGI32)");
  EXPECT_EQ(CallText("script_get_name", {Num(1)}), "scr_nested");
  RValue text = CallValue("script_get_text", {Num(99)}, global.get(), global.get());
  EXPECT_EQ(ValueKind(&text), VALUE_STRING);  // a string even for a missing script
  ValueFree(&text);
}

TEST_F(ResourceBuiltins, TimeLineMoments) {
  double t = Call("timeline_add", {});
  EXPECT_EQ(Call("timeline_max_moment", {Num(t)}), 0);
  EXPECT_EQ(Call("timeline_size", {Num(99)}), -1);
  Call("timeline_moment_add_script", {Num(t), Num(10), Num(0)});
  Call("timeline_moment_add_script", {Num(t), Num(4), Num(1)});
  Call("timeline_moment_add_script", {Num(t), Num(10), Num(3)});  // the same time: one moment, the new script
  CTimeLine* tl = TimeLine_Data(int32_t(t));
  ASSERT_EQ(Call("timeline_size", {Num(t)}), 2);
  EXPECT_EQ(tl->GetTime(0), 4);
  EXPECT_EQ(tl->GetEvent(1), TimeLineMoment(3 * 2 + 1));
  EXPECT_EQ(Call("timeline_max_moment", {Num(t)}), 10);
  // A moment from the game data replaced by a script.
  EXPECT_EQ(TimeLine_Data(0)->GetTime(1), 2);
  Call("timeline_moment_add_script", {Num(0), Num(2), Num(1)});
  EXPECT_EQ(TimeLine_Data(0)->GetEvent(1), TimeLineMoment(1 * 2 + 1));
  Call("timeline_moment_clear", {Num(t), Num(5)});  // no moment at 5: nothing
  EXPECT_EQ(Call("timeline_size", {Num(t)}), 2);
  Call("timeline_moment_clear", {Num(t), Num(4)});
  EXPECT_EQ(Call("timeline_size", {Num(t)}), 1);
  Call("timeline_clear", {Num(t)});
  EXPECT_EQ(Call("timeline_size", {Num(t)}), 0);
  ErrorReport_Reset();
  EXPECT_EQ(Call("timeline_delete", {Num(99)}), 0);
  EXPECT_NE(LastError().find("Trying to delete non-existing timeline."), std::string::npos);
  EXPECT_EQ(Call("timeline_delete", {Num(t)}), 1);
}

TEST_F(ResourceBuiltins, ObjectParentsAndFlags) {
  // Own parent: nothing changes, nothing is reported.
  ErrorReport_Reset();
  Call("object_set_parent", {Num(O_WALL), Num(O_WALL)});
  EXPECT_EQ(Call("object_get_parent", {Num(O_WALL)}), -1);
  EXPECT_EQ(LastError(), "");
  // oX under oWall, then oWall under oX closes a cycle and is refused.
  Call("object_set_parent", {Num(O_X), Num(O_WALL)});
  EXPECT_EQ(Call("object_get_parent", {Num(O_X)}), O_WALL);
  Call("object_set_parent", {Num(O_WALL), Num(O_XCHILD)});
  EXPECT_NE(LastError().find("Creating a cycle in the parent relation."), std::string::npos) << LastError();
  EXPECT_EQ(Call("object_get_parent", {Num(O_WALL)}), -1);
  ErrorReport_Reset();
  Call("object_set_parent", {Num(O_WALL), Num(4000)});
  EXPECT_NE(LastError().find("Setting a non-existing parent."), std::string::npos);
  Call("object_set_parent", {Num(O_X), Num(-5)});
  EXPECT_EQ(Call("object_get_parent", {Num(O_X)}), -1);

  EXPECT_EQ(Call("object_is_ancestor", {Num(O_LEAF), Num(O_GRAND)}), 1);
  EXPECT_EQ(Call("object_is_ancestor", {Num(O_GRAND), Num(O_LEAF)}), 0);
  EXPECT_EQ(Call("object_is_ancestor", {Num(O_WALL), Num(-1)}), 0);  // no parent at all

  EXPECT_EQ(Call("object_get_solid", {Num(O_WALL)}), 1);
  Call("object_set_solid", {Num(O_WALL), Num(0)});
  EXPECT_EQ(Call("object_get_solid", {Num(O_WALL)}), 0);
  Call("object_set_collisions", {Num(O_WALL), Num(0)});
  EXPECT_EQ(ObjectByIndex(O_WALL)->flags & OBJECT_FLAG_FAST_TREE, 0u);
  EXPECT_EQ(Call("object_get_persistent", {Num(O_LEAF)}), 1);
  EXPECT_EQ(Call("object_get_visible", {Num(999)}), 0);
  EXPECT_EQ(Call("object_get_sprite", {Num(999)}), -1);
  Call("object_set_depth", {Num(O_WALL), Num(-7)});
  EXPECT_EQ(Call("object_get_depth", {Num(O_WALL)}), -7);
  // An impossible event kind only misses.
  Call("object_event_clear", {Num(O_GRAND), Num(99), Num(0)});
  Call("object_event_clear", {Num(O_GRAND), Num(3), Num(-1)});
  Call("object_event_clear", {Num(O_GRAND), Num(3), Num(0)});
  EXPECT_NE(ObjectByIndex(O_GRAND)->GetEvent(3, 0), nullptr);  // the event keeps its code
}

TEST_F(ResourceBuiltins, RoomTemplates) {
  double r = Call("room_add", {});
  CRoom* room = Room_Data(int32_t(r));
  ASSERT_NE(room, nullptr);
  Call("room_set_width", {Num(r), Num(320)});
  Call("room_set_caption", {Num(r), Text("caption")});
  Call("room_set_caption", {Num(r), Text("second")});
  EXPECT_EQ(room->width, 320);
  EXPECT_STREQ(room->caption, "second");
  // Views outside 0 to 7 change nothing.
  for (double view : {8.0, -1.0, 2.0})
    Call("room_set_view", {Num(r), Num(view), Num(1), Num(10), Num(20), Num(30), Num(40), Num(1), Num(2),
                           Num(3), Num(4), Num(5), Num(6), Num(7), Num(8), Num(-1)});
  EXPECT_TRUE(room->views[2]->visible);
  EXPECT_EQ(room->views[2]->wview, 30.0f);
  EXPECT_EQ(room->views[2]->hspeed, 7);
  EXPECT_FALSE(room->views[0]->visible);

  // Tiles: alpha clamped and put in the top byte over white.
  const struct {
    double alpha;
    uint32_t blend;
  } tiles[] = {{2, 0xFFFFFFFFu}, {0.5, 0x7FFFFFFFu}, {-1, 0x00FFFFFFu}};
  double bg = Call("background_create_colour", {Num(4), Num(4), Num(0)});
  for (const auto& t : tiles) {
    double id = Call("room_tile_add_ext", {Num(r), Num(bg), Num(0), Num(0), Num(4), Num(4), Num(0), Num(0),
                                           Num(100), Num(1), Num(1), Num(t.alpha)});
    ASSERT_GE(id, 0);
    EXPECT_EQ(room->tileDefs[room->tileDefCount - 1].colour, t.blend) << t.alpha;
  }
  ErrorReport_Reset();
  EXPECT_EQ(
      Call("room_tile_add", {Num(r), Num(999), Num(0), Num(0), Num(4), Num(4), Num(0), Num(0), Num(100)}),
      -1);
  EXPECT_NE(LastError().find("Background does not exist."), std::string::npos);
  Call("room_tile_clear", {Num(r)});
  EXPECT_EQ(room->tileDefCount, 0);

  EXPECT_GE(Call("room_instance_add", {Num(r), Num(5.7), Num(6.2), Num(O_WALL)}), 0);
  Call("room_instance_clear", {Num(r)});
  ASSERT_EQ(room->instanceDefCount, 1);  // clearing leaves them in place
  EXPECT_EQ(room->instanceDefs[0].x, 5);
  EXPECT_EQ(Call("room_instance_add", {Num(999), Num(0), Num(0), Num(O_WALL)}), -1);
}

// Colours are integer arguments: a number past the 32-bit integers reads as
// the integer reader's indefinite value (no colour bits), -1 as every bit, and a value that is no
// number is the integer reader's error.
TEST_F(ResourceBuiltins, ColoursAreIntegerArguments) {
  double r = Call("room_add", {});
  CRoom* room = Room_Data(int32_t(r));
  ASSERT_NE(room, nullptr);
  const struct {
    double colour;
    uint32_t kept;
  } colours[] = {{4294967295.0, 0x80000000u}, {-1, 0xFFFFFFFFu}, {0x123456, 0x123456u}};
  for (const auto& c : colours) {
    Call("room_set_background_colour", {Num(r), Num(c.colour), Num(1)});
    EXPECT_EQ(room->colour, c.kept) << c.colour;
  }

  // The reader's error ends the game; here it is only recorded.
  static std::string lastRuntime;
  ErrorReportFn savedReport =
      RuntimeError_SetReportHandler([](const char* text, bool) { lastRuntime = text ? text : ""; });
  ErrorEndFn savedEnd = RuntimeError_SetEndHandler([] {});
  auto unset = [] {
    RValue v = Num(0);
    v.kind = VALUE_UNDEFINED;
    return v;
  };
  const struct {
    const char* name;
    std::vector<RValue> args;
    int bad;  // the 1-based position of the unset argument
  } bad[] = {
      {"background_create_colour", {Num(4), Num(4), unset()}, 3},
      {"background_create_gradient", {Num(4), Num(4), Num(0), unset(), Num(0)}, 4},
      {"room_set_background_colour", {Num(r), unset(), Num(1)}, 2},
  };
  for (const auto& b : bad) {
    lastRuntime.clear();
    Call(b.name, b.args);
    EXPECT_EQ(lastRuntime, std::string(b.name) + " argument " + std::to_string(b.bad) +
                               " incorrect type (undefined) expecting a Number (ZVGI32)");
  }
  RuntimeError_SetReportHandler(savedReport);
  RuntimeError_SetEndHandler(savedEnd);
}

TEST_F(ResourceBuiltins, ViewportOfAMissingRoomIsFiveZeros) {
  g_GameHeader.layerMode = true;
  Function_FreeTable();
  InitResourceFunctions();
  EXPECT_EQ(ArrayOf(CallValue("room_get_viewport", {Num(999), Num(0)}, global.get(), global.get())),
            (std::vector<double>{0, 0, 0, 0, 0}));
  EXPECT_EQ(Call("room_get_camera", {Num(999), Num(0)}), -1);
}

TEST_F(ResourceBuiltins, SurfaceFormsOfTheSpriteFamily) {
  Sprite_Clear();
  Sprite_Add(new CSprite(), "spr_game");
  // No such surface: the new sprite is still made and is the result, empty.
  EXPECT_EQ(Call("sprite_create_from_surface",
                 {Num(42), Num(0), Num(0), Num(8), Num(8), Num(0), Num(0), Num(0), Num(0)}),
            1);
  ASSERT_TRUE(Sprite_Exists(1));
  EXPECT_EQ(Sprite_Data(1)->frameCount, 0);
  // A vector sprite takes no frames from a surface.
  ASSERT_NO_FATAL_FAILURE(MakeVectorSprite(0));
  ErrorReport_Reset();
  Call("sprite_add_from_surface", {Num(0), Num(42), Num(0), Num(0), Num(8), Num(8), Num(0), Num(0)});
  EXPECT_NE(LastError().find("sprite_add_from_surface: not supported with vector sprites"),
            std::string::npos);
  Sprite_Clear();
}

// A proportional sprite font measures each frame by what the frame is: a page entry by its x offset and
// crop width, a vector frame by its own bounds, a frame kept only as a bitmap by its opaque pixels.
TEST_F(ResourceBuiltins, ProportionalSpriteFontsMeasureEveryKindOfFrame) {
  GameAssets_Install();  // the sprite source fonts measure through, as the runner installs it
  Sprite_Clear();
  for (const char* n : {"spr_vector", "spr_entry", "spr_bitmap"}) Sprite_Add(new CSprite(), n);
  // Vector: frame bounds of 200 to 600 twips across, 10 to 30 pixels.
  VectorData d;
  const float bounds[4] = {200, 600, 0, 400};
  std::vector<uint8_t> block = vectortest::Block(6, {}, {{}}, bounds);
  std::string error;
  ASSERT_TRUE(VectorData_Read(block.data(), block.size(), &d, &error)) << error;
  Sprite_SetVectorData(Sprite_Data(0), &d, 0, 0, false);
  ASSERT_EQ(Sprite_Data(0)->frameCount, 1);
  // A page entry drawn 5 pixels wide on its page but 8 wide in the frame, 3 pixels in.
  TPageEntry entry{};
  entry.width = 5, entry.height = 4, entry.xOffset = 3, entry.cropWidth = 8, entry.cropHeight = 4;
  entry.originalWidth = 16, entry.originalHeight = 4;
  CSprite* withEntry = Sprite_Data(1);
  withEntry->width = 16, withEntry->height = 4, withEntry->frameCount = 1;
  withEntry->frameEntries = {&entry};
  withEntry->hasFrameEntries = true;
  // A bitmap frame opaque only in columns 2 to 5.
  CSprite* bitmap = Sprite_Data(2);
  bitmap->width = 8, bitmap->height = 2, bitmap->frameCount = 1;
  CBitmap32* pixels = new CBitmap32(8, 2, 0);
  for (int32_t y = 0; y < 2; y++)
    for (int32_t x = 0; x < 8; x++)
      if (x < 2 || x > 5) pixels->Pixels()[y * 8 + x] = 0;
  bitmap->frameBitmaps = {pixels};
  const struct {
    int32_t sprite, offset, shift;  // the glyph's offset (-left) and shift (right - left + 1)
  } cases[] = {{0, -10, 21}, {1, -3, 9}, {2, -2, 4}};
  for (const auto& c : cases) {
    double font = Call("font_add_sprite_ext", {Num(c.sprite), Text("A"), Num(1), Num(1)});
    ASSERT_GE(font, 0) << c.sprite;
    const FontGlyph* g = Font_Data(int32_t(font))->GetGlyph('A');
    ASSERT_NE(g, nullptr) << c.sprite;
    EXPECT_EQ(g->offset, c.offset) << c.sprite;
    EXPECT_EQ(g->shift, c.shift) << c.sprite;
  }
  Sprite_Clear();
  AssetGfx_Reset();
  Font_SetSpriteSource(nullptr);
  Path_SetSource(nullptr);
  GameData_ResetRegistrations();
}

// What the families say about a vector sprite (0), a bitmap sprite of two frames (1), a frame without its
// bitmap (2), a skeleton sprite (3) and missing assets: reports word for word, console lines with their
// own line ends (or none), and the result each call leaves.
TEST_F(ResourceBuiltins, FamilyMessages) {
  Sprite_Clear();
  for (const char* n : {"spr_vector", "spr_frames", "spr_hollow", "spr_skeleton"})
    Sprite_Add(new CSprite(), n);
  Sprite_Data(3)->kind = SPRITE_SKELETON;
  ASSERT_NO_FATAL_FAILURE(MakeVectorSprite(0));
  ASSERT_GT(Sprite_Data(0)->frameCount, 0);
  CSprite* frames = Sprite_Data(1);
  frames->width = frames->height = 4;
  frames->frameCount = 2;
  frames->frameBitmaps = {new CBitmap32(4, 4, 0xFF), new CBitmap32(4, 4, 0xFF00)};
  CSprite* hollow = Sprite_Data(2);
  hollow->width = hollow->height = 4;
  hollow->frameCount = 1;

  // The message of the last report, without the report's heading and frame.
  auto reported = [] {
    std::string t = LastError();
    size_t at = t.find(":\n\n\n");
    if (at == std::string::npos) return t;
    at += 4;
    return t.substr(at, t.find("\n#", at) - at);
  };
  const double none = -999;  // no result set
  const struct {
    const char* name;
    std::vector<double> numbers;
    const char* text;  // a string argument in place of the last number, or null
    const char* report;
    const char* log;
    double result;
  } cases[] = {
      {"sprite_collision_mask",
       {0, 0, 0, 0, 0, 0, 0, 0, 0},
       nullptr,
       "sprite_collision_mask: not supported for vector sprites",
       "",
       none},
      {"sprite_set_precise",
       {0, 1},
       nullptr,
       "sprite_set_precise: can't set precise collision on vector sprite with no collision masks generated",
       "",
       none},
      {"sprite_add_from_screen",
       {0, 0, 0, 8, 8, 0, 0},
       nullptr,
       "sprite_add_from_screen: not supported with vector sprites",
       "",
       none},
      {"sprite_duplicate", {0}, nullptr, "sprite_duplicate: not supported for vector sprites", "", none},
      {"sprite_duplicate", {9}, nullptr, "", "", -1},
      {"sprite_duplicate",
       {3},
       nullptr,
       "sprite_duplicate: not supported for skeleton based sprites",
       "",
       none},
      {"sprite_assign", {9, 1}, nullptr, "Cannot assign to or from non-existing sprite", "", none},
      {"sprite_assign",
       {0, 1},
       nullptr,
       "sprite_assign: not supported for vector sprites - destination sprite is a vector sprite",
       "",
       none},
      {"sprite_assign",
       {1, 0},
       nullptr,
       "sprite_assign: not supported for vector sprites - source sprite is a vector sprite",
       "",
       none},
      {"sprite_merge", {1, 9}, nullptr, "Cannot merge to or from non-existing sprite", "", none},
      {"sprite_merge",
       {0, 1},
       nullptr,
       "sprite_merge: not supported for vector sprites - destination sprite is a vector sprite",
       "",
       none},
      {"sprite_merge",
       {1, 0},
       nullptr,
       "sprite_merge: not supported for vector sprites - source sprite is a vector sprite",
       "",
       none},
      // Frames without bitmaps of their own (the game data's) neither take nor give frames or alpha.
      {"sprite_merge",
       {2, 1},
       nullptr,
       "sprite_merge() requires the destination sprite to have been duplicated",
       "",
       none},
      {"sprite_merge",
       {1, 2},
       nullptr,
       "sprite_merge() requires the source sprite to have been duplicated",
       "",
       none},
      {"sprite_set_alpha_from_sprite",
       {2, 1},
       nullptr,
       "sprite_set_alpha_from_sprite() requires the destination sprite to have been duplicated",
       "",
       none},
      {"sprite_set_alpha_from_sprite",
       {1, 2},
       nullptr,
       "sprite_set_alpha_from_sprite() requires the source sprite to have been duplicated",
       "",
       none},
      {"sprite_save", {0, 0, 0}, "v.png", "sprite_save: not supported for vector sprites", "", none},
      {"sprite_save_strip", {0, 0}, "v.png", "sprite_save_strip: not supported for vector sprites", "", none},
      // Frames outside the sprite are not wrapped onto one that has a picture.
      {"sprite_save", {1, 2, 0}, "f.png", "", "sprite_save() failed - no bitmap data available\n", none},
      {"sprite_save", {1, -1, 0}, "f.png", "", "sprite_save() failed - no bitmap data available\n", none},
      {"sprite_save", {2, 0, 0}, "f.png", "", "sprite_save() failed - no bitmap data available\n", none},
      {"sprite_save_strip", {2, 0}, "s.png", "", "sprite_save_strip() failed - Missing bitmap data\n", none},
      {"sprite_add_sprite", {0}, "a.png", "", "unsupported function", -1},
      {"sprite_replace_sprite", {1, 0}, "a.png", "", "unsupported function", -1},
      {"background_add_background", {0}, "a.png", "", "unsupported function", -1},
      {"sprite_prefetch", {9}, nullptr, "", "sprite_prefetch: Sprite id 9 not found\n", 0},
      {"sprite_flush",
       {0},
       nullptr,
       "",
       "sprite_flush: not supported for vector sprites (sprite id 0)\n",
       -1},
      {"sprite_prefetch", {1}, nullptr, "", "", 0},
      {"sprite_prefetch_multi",
       {0},
       "text",
       "",
       "sprite_prefetch_multi: parameter should be array of sprite indices\n",
       -1},
      {"background_duplicate", {999}, nullptr, "Trying to duplicate non-existing background.", "", -1},
      {"background_assign", {999, 998}, nullptr, "Error assigning a background.", "", none},
      {"font_replace_sprite",
       {77, 99, 32, 1, 0},
       nullptr,
       "Trying to replace font from non-existing sprite.",
       "",
       0},
      {"font_replace_sprite", {77, 1, 32, 1, 0}, nullptr, "Trying to replace non-existing font.", "", 0},
      {"font_delete", {77}, nullptr, "Trying to delete non-existing font.", "", 0},
      {"path_assign", {999, 998}, nullptr, "Error assigning a path.", "", none},
      {"sound_delete", {999}, nullptr, "Trying to delete non-existing sound.", "", 0},
      {"timeline_moment_add", {0, 0, 0}, nullptr, "", "timeline_moment_add :: deprecated function\n", none},
      {"object_delete", {999}, nullptr, "Trying to delete non-existing object.", "", 0},
      {"object_event_add", {0, 0, 0, 0}, nullptr, "", "object_event_add :: deprecated function\n", none},
      {"room_assign", {999, 998}, nullptr, "Error assigning a room.", "", none},
  };
  for (const auto& c : cases) {
    std::vector<RValue> args;
    for (size_t i = 0; i < c.numbers.size(); i++)
      args.push_back(c.text && i + 1 == c.numbers.size() ? Text(c.text) : Num(c.numbers[i]));
    ErrorReport_Reset();
    console.writes.clear();
    double r = Call(c.name, std::move(args));
    EXPECT_EQ(c.report[0] ? reported() : LastError(), c.report) << c.name << " " << c.numbers[0];
    std::string logged;
    for (const std::string& w : console.writes) logged += w;
    EXPECT_EQ(logged, c.log) << c.name << " " << c.numbers[0];
    if (c.result == none)
      EXPECT_TRUE(std::isnan(r)) << c.name << " " << c.numbers[0];
    else
      EXPECT_EQ(r, c.result) << c.name << " " << c.numbers[0];
  }
  // Nothing above changed the sprites.
  EXPECT_EQ(Sprite_Data(1)->frameCount, 2);
  EXPECT_EQ(Sprite_Data(1)->frameBitmaps.size(), 2u);
  EXPECT_EQ(Sprite_Data(1)->frameBitmaps[0]->Pixel(0, 0), CBitmap32(4, 4, 0xFF).Pixel(0, 0));
  EXPECT_EQ(Sprite_Data(2)->frameCount, 1);
  EXPECT_TRUE(Sprite_Data(2)->frameBitmaps.empty());

  // The array forms go on past a missing sprite and stop at a vector one.
  console.writes.clear();
  EXPECT_EQ(Call("sprite_flush_multi", {Array({1, 9, 0, 1})}), -1);
  EXPECT_EQ(console.writes, (std::vector<std::string>{
                                "sprite_flush_multi: Sprite id 9 not found\n",
                                "sprite_flush_multi: not supported for vector sprites (sprite id 0)\n"}));
  console.writes.clear();
  EXPECT_EQ(Call("sprite_prefetch_multi", {Array({1, 9, std::nan(""), 1e12})}), 0);
  EXPECT_EQ(console.writes,
            (std::vector<std::string>{"sprite_prefetch_multi: Sprite id 9 not found\n",
                                      "sprite_prefetch_multi: Sprite id -2147483648 not found\n",
                                      "sprite_prefetch_multi: Sprite id -2147483648 not found\n"}));
  Sprite_Clear();

  // A path assigned to itself: the table's own error, then the built-in's, each in its report.
  double p = Call("path_add", {});
  CaptureConsole errors;
  tagIConsole* savedErrors = ErrorConsole;
  ErrorConsole = &errors;
  Call("path_assign", {Num(p), Num(p)});
  ErrorConsole = savedErrors;
  ASSERT_EQ(errors.writes.size(), 2u) << errors.text;
  EXPECT_NE(errors.writes[0].find(":\n\n\nERROR: Can not assign a path to itself!\n#"), std::string::npos)
      << errors.writes[0];
  EXPECT_NE(errors.writes[1].find(":\n\n\nError assigning a path.\n#"), std::string::npos)
      << errors.writes[1];
}

TEST_F(ResourceBuiltins, AssetTypeTriesTheTablesInOrder) {
  Sprite_Clear();
  Sprite_Add(new CSprite(), "oWall");  // a sprite named like an object: the object wins
  Sprite_Add(new CSprite(), "spr_only");
  const struct {
    const char* name;
    double kind;
  } cases[] = {{"oWall", 0}, {"spr_only", 1}, {"scr_nested", 6}, {"tl_steps", 8}, {"nothing", -1}};
  for (const auto& c : cases) EXPECT_EQ(Call("asset_get_type", {Text(c.name)}), c.kind) << c.name;
  Sprite_Clear();
}

}  // namespace
