// Settings of the drawing pass, the window, surfaces, fonts and textures, written by built-ins and by the
// game's options, in games started through the program's own start-up: what a built-in writes is what
// the drawing reads.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/window/window.h"
#include "core/arg_readers.h"
#include "core/ref_array.h"
#include "core/value.h"
#include "gamedata/options.h"
#include "gfx/d3d_device.h"
#include "gfx/game_window.h"
#include "gfx/screen_copy.h"
#include "gfx/texture.h"
#include "world/variable_access.h"
#include "lib/save_area.h"
#include "assets/font.h"
#include "assets/png_write.h"
#include "assets/texture.h"
#include "assets/tpage.h"
#include "draw/room_draw.h"
#include "draw/surface.h"
#include "input/io_record.h"
#include "input/io_state.h"
#include "app/entry.h"
#include "tests/draw/draw_game.h"
#include "tests/support/built_game.h"
#include "tests/support/builtin_call.h"

#include "gfx_test_util.h"

namespace {

// A built-in variable as the game's code reads and assigns it: through the variable table.
double Variable(const char* name) {
  const BuiltinVariableEntry* e = BuiltinVariableGet(BuiltinVariableFind(name));
  EXPECT_NE(e, nullptr) << name;
  RValue r;
  ValueSetUndefined(&r);
  if (!e || !e->getter(nullptr, ARRAY_NO_INDEX, &r)) return std::nan("");
  double d = ValueToReal(&r);
  ValueRelease(&r);
  return d;
}
void Assign(const char* name, double value) {
  const BuiltinVariableEntry* e = BuiltinVariableGet(BuiltinVariableFind(name));
  ASSERT_TRUE(e && e->setter) << name;
  RValue v;
  ValueMakeReal(&v, value);
  EXPECT_TRUE(e->setter(nullptr, ARRAY_NO_INDEX, &v)) << name;
}

std::string Folder(const char* name) {
  const char* tmp = std::getenv("TEST_TMPDIR");
  std::string folder = std::string(tmp ? tmp : "/tmp") + "/" + name + "/";
  EXPECT_EQ(std::system(("mkdir -p " + folder).c_str()), 0);
  return folder;
}

// The draw game's scaled disc: room (200, 150) drawn at half size into the 320 x 240 window.
constexpr int kDiscX = 100, kDiscY = 75;
constexpr uint32_t kDisc = 0xFFE04040u;

class DrawSettings : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(game.ok) << game.error; }
  DrawGame game;
};

// With application_surface_draw_enable(false) the pass leaves the back buffer to the game: the room's
// picture stays in the application surface, frame after frame, until the copy is switched on again.
TEST_F(DrawSettings, ApplicationSurfaceDrawDisableLeavesTheCopyToTheGame) {
  game.DrawFrame();
  ASSERT_EQ(game.BackPixel(kDiscX, kDiscY), kDisc);
  kqtest::Call("application_surface_draw_enable", {0});
  for (int frame = 0; frame < 2; frame++) {
    game.DrawFrame();
    EXPECT_NE(game.BackPixel(kDiscX, kDiscY), kDisc) << frame;
  }
  kqtest::Call("application_surface_draw_enable", {1});
  game.DrawFrame();
  EXPECT_EQ(game.BackPixel(kDiscX, kDiscY), kDisc);
}

// The cursor sprite, window_mouse_get_x/_y and mouse_x all follow device 0's mouse of the frame's input
// state, so played-back input moves the cursor as well.
TEST_F(DrawSettings, TheCursorSpriteFollowsPlayedBackInput) {
  const std::string file = Folder("cursor_playback") + "mouse.rec";
  IOFrameState frame{};
  frame.mouseX = 250, frame.mouseY = 40;
  uint8_t bytes[IO_RECORD_FRAME_SIZE];
  IO_EncodeFrame(frame, bytes);
  FILE* f = std::fopen(file.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fwrite(bytes, 1, sizeof bytes, f), sizeof bytes);
  std::fclose(f);
  IO_OpenRecordFileAs(file.c_str(), false, true);
  IO_Update();  // the frame step's input phase takes the played-back frame
  IO_CloseRecordFile();
  Assign("cursor_sprite", 0);  // sDisc, its origin at its centre
  game.DrawFrame();
  EXPECT_EQ(game.BackPixel(250, 40), kDisc);
  EXPECT_NE(game.BackPixel(2, 2), kDisc);  // not at the window's own (unmoved) mouse
  EXPECT_EQ(kqtest::Call("window_mouse_get_x", {}), 250);
  EXPECT_EQ(kqtest::Call("window_mouse_get_y", {}), 40);
  EXPECT_EQ(Variable("mouse_x"), 500);  // the 640 x 480 room in the 320 x 240 window
  EXPECT_EQ(Variable("mouse_y"), 80);
  EXPECT_EQ(kqtest::Call("window_views_mouse_get_x", {}), 500);
}

// Without the header's keep-aspect option the application surface's copy fills the window, as the
// window's mapping of the mouse and the GUI assume; with it the picture is pillarboxed.
TEST_F(DrawSettings, TheCopyKeepsAspectOnlyByTheDisplaysOption) {
  ASSERT_FALSE(g_D3D.keepAspect);  // the draw game's header leaves it off
  const double app = Variable("application_surface");
  ASSERT_EQ(app, g_AppSurface.id);
  kqtest::Call("surface_resize", {app, 160, 240});
  game.DrawFrame();  // the resize is applied as the next frame starts
  game.DrawFrame();
  const uint32_t room = game.BackPixel(160, 120);  // the room's colour (640 x 480 in 160 x 240)
  EXPECT_EQ(game.BackPixel(5, 120), room);
  EXPECT_EQ(game.BackPixel(315, 120), room);
  std::vector<double> at = kqtest::ArrayOf(kqtest::CallValue("application_get_position", {}));
  EXPECT_EQ(at, (std::vector<double>{0, 0, 320, 240}));
  g_D3D.keepAspect = true;
  game.DrawFrame();
  EXPECT_NE(game.BackPixel(5, 120), room);  // a bar
  EXPECT_EQ(game.BackPixel(160, 120), room);
  g_D3D.keepAspect = false;
}

// surface_depth_disable and surface_get_depth_disable share the flag that creating a surface reads, and
// every game starts with it on; so do the glyph cache's page size and its variable (1,024 at start).
TEST(DrawSettingsPerGame, SurfaceDepthAndFontPageSizeStartEachGameAfresh) {
  {
    DrawGame first;
    ASSERT_TRUE(first.ok) << first.error;
    kqtest::Call("surface_depth_disable", {1});
    EXPECT_EQ(kqtest::Call("surface_get_depth_disable", {}), 1);
    EXPECT_FALSE(Texture_SurfaceDepth());
    kqtest::Call("font_set_dynamic_texture_size", {256});
  }
  DrawGame second;
  ASSERT_TRUE(second.ok) << second.error;
  EXPECT_EQ(kqtest::Call("surface_get_depth_disable", {}), 0);
  EXPECT_TRUE(Texture_SurfaceDepth());
  EXPECT_EQ(Variable("font_texture_page_size"), 1024);
  EXPECT_EQ(kqtest::Call("font_get_dynamic_texture_size", {}), 1024);
}

// font_texture_page_size and font_(set|get)_dynamic_texture_size are one setting, the side of the glyph
// cache of each font added from a file afterwards.
TEST_F(DrawSettings, TheFontPageSizeIsTheGlyphCachesSize) {
  kqtest::Call("font_set_dynamic_texture_size", {256});
  EXPECT_EQ(Variable("font_texture_page_size"), 256);
  Assign("font_texture_page_size", 512);
  EXPECT_EQ(kqtest::Call("font_get_dynamic_texture_size", {}), 512);
  const std::string folder = Folder("font_page");
  ASSERT_EQ(std::system(("cp /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf " + folder).c_str()), 0);
  LoadSave_SetFoldersForTest(folder.c_str(), folder.c_str());
  RValue added =
      kqtest::CallValue("font_add", {kqtest::Text("DejaVuSans.ttf"), kqtest::Num(12), kqtest::Num(0),
                                     kqtest::Num(0), kqtest::Num(32), kqtest::Num(127)});
  LoadSave_SetFoldersForTest(nullptr, nullptr);
  const CFontKQ* f = Font_Data(int32_t(ValueToReal(&added)));
  ValueRelease(&added);
  ASSERT_NE(f, nullptr);
  ASSERT_GT(f->GetGlyphCount(), 0);
  const TextureSlot* slot = Texture_Slot(f->GetTextureId());
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(slot->width, 512);
  EXPECT_EQ(slot->height, 512);
}

// texture_global_scale does not shrink what sprite_add and background_add load: both keep the file's
// size.
TEST_F(DrawSettings, AddedImagesKeepTheirFilesSizeUnderATextureScale) {
  const std::string folder = Folder("texture_scale");
  std::vector<uint32_t> pixels(32 * 32, 0xFF20A040u);
  LoadSave_SetFoldersForTest(folder.c_str(), folder.c_str());
  ASSERT_TRUE(PNG_WriteArgbFile("box.png", pixels.data(), 32, 32, false));
  kqtest::Call("texture_global_scale", {2});
  const double sprite =
      kqtest::CallValue("sprite_add", {kqtest::Text("box.png"), kqtest::Num(1), kqtest::Num(0),
                                       kqtest::Num(0), kqtest::Num(0), kqtest::Num(0)})
          .real;
  const double background =
      kqtest::CallValue("background_add", {kqtest::Text("box.png"), kqtest::Num(0), kqtest::Num(0)}).real;
  LoadSave_SetFoldersForTest(nullptr, nullptr);
  kqtest::Call("texture_global_scale", {1});
  ASSERT_GE(sprite, 0);
  ASSERT_GE(background, 0);
  EXPECT_EQ(kqtest::Call("sprite_get_width", {sprite}), 32);
  EXPECT_EQ(kqtest::Call("sprite_get_height", {sprite}), 32);
  EXPECT_EQ(kqtest::Call("background_get_width", {background}), 32);
  EXPECT_EQ(kqtest::Call("background_get_height", {background}), 32);
}

// --- games of their own ---

Picture Solid(int32_t size, uint32_t colour) {
  Picture p;
  p.width = p.height = size;
  p.pixels.assign(size_t(size) * size, colour);
  return p;
}

std::vector<int32_t>& ViewsDrawn() {
  static std::vector<int32_t> views;
  return views;
}
void kql_Object_oView_Draw_0(CInstance*, CInstance*, RValue*, int, RValue**) {
  ViewsDrawn().push_back(int32_t(Variable("view_current")));
}
const CompiledScriptEntry kViewTable[] = {{"kql_Object_oView_Draw_0", kql_Object_oView_Draw_0}};

// A 320 x 240 game with one sprite (a 32 x 32 square) on an instance of oView at (100, 80), whose draw
// event notes view_current when `drawEvent` is set; its room shows views 0 and 2 side by side when
// `views` is set.
GameDescription SmallGame(bool views, bool drawEvent = true) {
  GameDescription g;
  g.header.gameName = "settings";
  g.header.width = 320;
  g.header.height = 240;
  SpriteDescription s;
  s.name = "sSquare";
  s.frames = {Solid(32, 0xFF3060C0u)};
  s.originX = s.originY = 16;
  g.sprites = {s};
  ObjectDescription o;
  o.name = "oView";
  o.sprite = 0;
  EventDescription draw;
  draw.kind = 8;
  draw.code = "kql_Object_oView_Draw_0";
  if (drawEvent) o.events = {draw};
  g.objects = {o};
  RoomDescription room;
  room.name = "rSettings";
  room.width = 320;
  room.height = 240;
  if (views) {
    room.flags |= 1;  // views enabled
    for (int v : {0, 2}) {
      ViewSlot& slot = room.views[size_t(v)];
      slot.visible = 1;
      slot.width = slot.portWidth = 160;
      slot.height = slot.portHeight = 240;
      slot.portX = v == 0 ? 0 : 160;
    }
  }
  InstanceDescription i;
  i.object = "oView";
  i.x = 100, i.y = 80, i.id = 100001;
  room.instances = {i};
  g.rooms = {room};
  return g;
}

void DrawOneFrame() {
  if (g_D3D.sceneDepth > 0) End_Frame(false);
  Start_Frame();
  DrawRoom();
  End_Frame(false);
}

// view_current is the view the pass is drawing while the draw events run, 0 outside the pass.
TEST(DrawSettingsGames, ViewCurrentIsTheViewBeingDrawn) {
  std::string error;
  ASSERT_TRUE(BuiltGame_Start(SmallGame(true), &error, {"kql_Object_oView_Draw_0"}, kViewTable, 1)) << error;
  ViewsDrawn().clear();
  DrawOneFrame();
  EXPECT_EQ(ViewsDrawn(), (std::vector<int32_t>{0, 2}));
  EXPECT_EQ(Variable("view_current"), 0);
  BuiltGame_Stop();
}

// The options record's window colour is the window's from the start (what window_get_colour reads
// and what the room is cleared to outside its views).
TEST(DrawSettingsGames, TheOptionsWindowColourReachesTheWindow) {
  GameDescription g = SmallGame(false);
  g.options.windowColour = 0x4080C0;
  std::string error;
  ASSERT_TRUE(BuiltGame_Start(g, &error, {"kql_Object_oView_Draw_0"}, kViewTable, 1)) << error;
  EXPECT_EQ(kqtest::Call("window_get_colour", {}), 0x4080C0);
  BuiltGame_Stop();
  // A game whose options give none starts black, whatever the game before set.
  g.options.windowColour = 0;
  ASSERT_TRUE(BuiltGame_Start(g, &error, {"kql_Object_oView_Draw_0"}, kViewTable, 1)) << error;
  EXPECT_EQ(kqtest::Call("window_get_colour", {}), 0);
  BuiltGame_Stop();
}

// The options record's show-cursor option is the window's: with it off a cursor kind is only recorded,
// with it on the cursor is shown in that shape.
TEST(DrawSettingsGames, TheOptionsShowCursorOptionIsTheWindows) {
  for (bool show : {false, true}) {
    SCOPED_TRACE(show ? "shown" : "hidden");
    GameDescription g = SmallGame(false);
    g.header.infoFlags = GR_INFO_SHOW_CURSOR;
    g.options.flags = show ? uint32_t(OPTION_SHOW_CURSOR) : 0u;
    std::string error;
    ASSERT_TRUE(BuiltGame_Start(g, &error, {"kql_Object_oView_Draw_0"}, kViewTable, 1)) << error;
    kqtest::Call("window_set_cursor", {-3});  // cr_cross
    EXPECT_EQ(kqtest::Call("window_get_cursor", {}), -3);
    EXPECT_EQ(Window_IsCursorShown(), show);
    BuiltGame_Stop();
  }
}

// A frame as the frame loop runs it: a pending device reset first, then the scene, presented.
void PresentOneFrame() {
  if (g_D3D.sceneDepth > 0) End_Frame(false);
  GR_D3D_RunPendingReset();
  Start_Frame();
  DrawRoom();
  End_Frame(true);
}

// The vertical-sync setting (the header's vsync option, display_reset's second argument) is the one the
// presenter follows: the window is told with each presented frame whether to wait for the vertical blank.
TEST(DrawSettingsGames, TheVsyncSettingReachesThePresenter) {
  struct Case {
    bool headerVsync;
    int resetVsync;  // display_reset's vsync argument, or -1 for no call
    bool presentVsync;
  } cases[] = {
      {false, -1, false},
      {true, -1, true},
      {false, 1, true},
      {true, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.headerVsync ? "header vsync" : "no header vsync") + ", display_reset " +
                 std::to_string(c.resetVsync));
    GameDescription g = SmallGame(false, false);
    g.header.infoFlags = c.headerVsync ? uint32_t(GR_INFO_VSYNC) : 0u;
    std::string error;
    ASSERT_TRUE(BuiltGame_Start(g, &error)) << error;
    Window_SetPresentVsync(
        !c.headerVsync);  // whatever the window was told before, this game's start tells it again
    PresentOneFrame();
    EXPECT_EQ(Window_PresentVsync(), c.headerVsync);
    if (c.resetVsync >= 0) {
      kqtest::Call("display_reset", {0, double(c.resetVsync)});
      PresentOneFrame();  // the reset runs as this frame starts
    }
    EXPECT_EQ(Window_PresentVsync(), c.presentVsync);
    BuiltGame_Stop();
  }
  Window_SetPresentVsync(false);
}

// With textures made on demand (options.ini's CreateTexturesOnDemand), texture_global_scale(2) makes
// the device texture of a page drawn afterwards half its size each way; the page keeps its size, so the
// sprite is drawn where it was, at its size.
TEST(DrawSettingsGames, TheTextureScaleActsOnTexturesMadeOnDemand) {
  const std::string folder = Folder("texture_on_demand");
  FILE* ini = std::fopen((folder + "options.ini").c_str(), "wb");
  ASSERT_NE(ini, nullptr);
  std::fputs("[Windows]\nCreateTexturesOnDemand=1\n", ini);
  std::fclose(ini);
  std::string error;
  ASSERT_TRUE(BuiltGame_StartFromFile(SmallGame(false, false), folder + "game.win", &error)) << error;
  ASSERT_TRUE(GR_Texture_CreateOnDemand());
  kqtest::Call("texture_global_scale", {2});
  RValue handle = kqtest::CallValue("sprite_get_texture", {kqtest::Num(0), kqtest::Num(0)});
  const TPageEntry* e = TPage_FromHandle(ArgNumberOrPtr(&handle, 0));
  ValueRelease(&handle);
  ASSERT_NE(e, nullptr);
  const TextureSlot* slot = Texture_Slot(e->texture);
  ASSERT_NE(slot, nullptr);
  DrawOneFrame();
  ASSERT_NE(slot->texture->texture, nullptr);
  d3d9::D3DSURFACE_DESC desc{};
  ASSERT_EQ(slot->texture->texture->GetLevelDesc(0, &desc), d3d9::D3D_OK);
  EXPECT_EQ(int(desc.Width), slot->width / 2);
  EXPECT_EQ(int(desc.Height), slot->height / 2);
  EXPECT_EQ(slot->texture->width, slot->width);  // the page's own size stays
  // Its pixels are not there at the page's coordinates: a read gives none rather than wrong ones.
  EXPECT_EQ(GR_D3D_GetTexturePixels(slot->texture, 0, 0, 4, 4), nullptr);
  // The square is still drawn over its 32 x 32 pixels around (100, 80), and no further.
  for (int x : {85, 100, 114}) EXPECT_EQ(gfxtest::BackBufferPixel(g_D3D.device, x, 80), 0xFF3060C0u) << x;
  for (int x : {82, 118}) EXPECT_NE(gfxtest::BackBufferPixel(g_D3D.device, x, 80), 0xFF3060C0u) << x;
  BuiltGame_Stop();
}

}  // namespace
