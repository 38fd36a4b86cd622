// The drawing built-ins through the function table inside the built test game: golden pictures of
// every shape kind, four blend modes over a gradient and each draw_sprite form through the real
// batcher and software device; the blend-mode table, colour built-ins, the frame rule and refusals.
#include "draw/draw_builtins.h"

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/arg_readers.h"
#include "core/function_table.h"
#include "core/ref_array.h"
#include "core/value.h"
#include "gfx/batch.h"
#include "gfx/d3d_primitives.h"
#include "gfx/render_state.h"
#include "gfx/texture.h"
#include "world/error_report.h"
#include "world/instance.h"
#include "world/room.h"
#include "world/run_room.h"
#include "lib/buffer_table.h"
#include "lib/byte_buffer.h"
#include "assets/background.h"
#include "assets/image_decode.h"
#include "assets/path.h"
#include "assets/sprite.h"
#include "assets/tpage.h"
#include "draw/primitives.h"
#include "draw/surface.h"
#include "tests/draw/draw_game.h"
#include "tests/support/builtin_call.h"

namespace {

// The kind of a call's result (released).
uint32_t ResultKind(RValue r) {
  uint32_t kind = ValueKind(&r);
  ValueRelease(&r);
  return kind;
}

class DrawBuiltins : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { game = new DrawGame(); }
  static void TearDownTestSuite() {
    delete game;
    game = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(game->ok) << game->error;
    GR_Draw_ResetColour();
    GR_SetBlendMode(0);
  }
  // A frame of the room, then a clean black picture to draw on in window coordinates.
  void Begin() {
    game->DrawFrame();
    GR_Draw_Clear(0xFF000000u);
  }
  static DrawGame* game;
};
DrawGame* DrawBuiltins::game = nullptr;

TEST_F(DrawBuiltins, EveryShapeKindGolden) {
  Begin();
  Call("draw_set_colour", {0x40C0FF});
  Call("draw_point", {4, 4});
  Call("draw_line", {10, 4, 60, 30});
  Call("draw_line_width_colour", {70, 10, 140, 30, 6, 0x0000FF, 0x00FF00});
  Call("draw_rectangle", {10, 40, 50, 70, 0});
  Call("draw_rectangle", {60, 40, 100, 70, 1});
  Call("draw_rectangle_colour", {110, 40, 160, 70, 0x0000FF, 0x00FF00, 0xFF0000, 0xFFFFFF, 0});
  Call("draw_roundrect", {170, 40, 230, 70, 0});
  Call("draw_roundrect_colour_ext", {240, 40, 310, 70, 20, 20, 0xFFFFFF, 0x800080, 1});
  Call("draw_triangle", {10, 110, 50, 80, 60, 120, 0});
  Call("draw_triangle_colour", {70, 110, 110, 80, 120, 120, 0x0000FF, 0x00FF00, 0xFF0000, 1});
  Call("draw_circle", {150, 100, 18, 0});
  Call("draw_circle_colour", {200, 100, 18, 0xFFFFFF, 0x0000FF, 0});
  Call("draw_ellipse", {230, 85, 300, 115, 1});
  Call("draw_set_circle_precision", {8});
  Call("draw_ellipse_colour", {10, 130, 80, 170, 0x00FFFF, 0x004080, 0});
  Call("draw_set_circle_precision", {24});
  Call("draw_arrow", {90, 170, 150, 130, 12});
  Call("draw_set_colour", {0xC0C0C0});
  Call("draw_button", {160, 130, 220, 170, 1});
  Call("draw_healthbar", {230, 130, 310, 145, 75, 0x202020, 0x0000FF, 0x00FF00, 0, 1, 1});
  Call("draw_healthbar", {230, 155, 310, 170, 30, 0x202020, 0x0000FF, 0x00FF00, 1, 1, 1});
  Call("draw_set_alpha", {0.5});
  Call("draw_set_colour", {0xFFFFFF});
  Call("draw_primitive_begin", {5});
  Call("draw_vertex", {10, 190});
  Call("draw_vertex_colour", {10, 230, 0x0000FF, 1});
  Call("draw_vertex", {150, 190});
  Call("draw_vertex_colour", {150, 230, 0xFF0000, 1});
  Call("draw_primitive_end", {});
  Call("draw_set_alpha", {1});
  GraphicsFlush();
  EXPECT_EQ(game->Golden("draw_shapes_every_kind"), "");
}

TEST_F(DrawBuiltins, BlendModesOverAGradientGolden) {
  Begin();
  // A gradient from black to white across, then a red-blue square per blend mode.
  GR_Draw_RectangleColour(0, 0, 319, 239, 0x000000, 0xFFFFFF, 0xFFFFFF, 0x000000, false);
  for (int mode = 0; mode < 4; mode++) {
    Call("draw_set_blend_mode", {(double)mode});
    Call("draw_set_alpha", {0.75});
    Call("draw_rectangle_colour",
         {10.0 + mode * 78, 60, 70.0 + mode * 78, 180, 0x0000FF, 0x0000FF, 0xFF0000, 0xFF0000, 0});
    GraphicsFlush();
  }
  Call("draw_set_blend_mode", {0});
  Call("draw_set_alpha", {1});
  GraphicsFlush();
  EXPECT_EQ(game->Golden("draw_blend_modes"), "");
}

TEST_F(DrawBuiltins, EachSpriteFormGolden) {
  Begin();
  CInstance* self = game->Instance(100001);
  ASSERT_NE(self, nullptr);
  Call("draw_sprite", {0, 0, 20, 20}, self, self);
  Call("draw_sprite_ext", {1, 0, 60, 20, 1.5, 0.75, 30, 0x00FFFF, 0.8}, self, self);
  Call("draw_sprite_part", {2, 0, 0, 0, 12, 12, 100, 10}, self, self);
  Call("draw_sprite_part_ext", {0, 0, 6, 6, 12, 12, 130, 10, 2, 2, 0xFF8080, 1}, self, self);
  Call("draw_sprite_general",
       {1, 0, 0, 0, 24, 24, 170, 10, 1.5, 1.5, 20, 0x0000FF, 0x00FF00, 0xFF0000, 0xFFFFFF, 1}, self, self);
  Call("draw_sprite_stretched", {2, 0, 220, 10, 80, 30}, self, self);
  Call("draw_sprite_stretched_ext", {0, 0, 10, 60, 60, 20, 0x00FF00, 0.5}, self, self);
  Call("draw_sprite_pos", {1, 0, 90, 60, 150, 70, 140, 100, 80, 90, 1}, self, self);
  self->sprite_index = 0;
  self->x = 200, self->y = 80, self->image_xscale = 2, self->image_angle = 45;
  Call("draw_self", {}, self, self);
  self->image_xscale = 1, self->image_angle = 0;
  Call("draw_set_alpha", {0.3}, self, self);
  Call("draw_sprite_tiled", {2, 0, 0, 0}, self, self);
  Call("draw_set_alpha", {1}, self, self);
  GraphicsFlush();
  EXPECT_EQ(game->Golden("draw_sprite_forms"), "");
}

TEST_F(DrawBuiltins, BlendModeTableAndStates) {
  struct Case {
    int mode;
    uint32_t src, dst;
  } cases[] = {{0, 5, 6}, {1, 5, 2}, {2, 5, 4}, {3, 1, 4}, {7, 5, 6}, {-1, 5, 6}};
  for (const Case& c : cases) {
    Call("draw_set_blend_mode", {(double)c.mode});
    EXPECT_EQ(g_States.GetRenderState(6), c.src) << c.mode;
    EXPECT_EQ(g_States.GetRenderState(7), c.dst) << c.mode;
    EXPECT_EQ(g_States.GetRenderState(34), c.src) << c.mode;
    EXPECT_EQ(g_States.GetRenderState(35), c.dst) << c.mode;
  }
  Call("draw_set_blend_mode_ext", {9, 1});
  EXPECT_EQ(g_States.GetRenderState(6), 9u);
  EXPECT_EQ(g_States.GetRenderState(35), 1u);
  Call("draw_set_colour_write_enable", {1, 0, 1, 0});
  EXPECT_EQ(g_States.GetRenderState(24), 5u);
  Call("draw_set_colour_write_enable", {1, 1, 1, 1});
  Call("draw_set_alpha_test_ref_value", {200});
  EXPECT_EQ(Call("draw_get_alpha_test_ref_value", {}), 200);
  Call("draw_set_blend_mode", {0});
}

// The one-sampler forms change only samplers 0..7, but read their flag whatever the number: a flag the
// boolean reader refuses is its error for an ignored sampler too.
TEST_F(DrawBuiltins, OneSamplerFormsReadTheFlagForAnySampler) {
  struct Case {
    const char* name;
    int state;  // the sampler state that shows the flag: magnification filter, address mode in u
    uint32_t on, off;
  } cases[] = {{"texture_set_interpolation_ext", 1, 1, 0}, {"texture_set_repeat_ext", 2, 0, 1}};
  Call("texture_set_interpolation", {0});
  Call("texture_set_repeat", {0});
  for (const Case& c : cases) {
    Call(c.name, {7, 1});
    EXPECT_EQ(g_States.GetSamplerState(7, c.state), c.on) << c.name;
    Call(c.name, {7, 0});
    EXPECT_EQ(g_States.GetSamplerState(7, c.state), c.off) << c.name;
    for (double ignored : {8.0, -1.0, 100.0}) {
      Call(c.name, {ignored, 1});
      EXPECT_EQ(g_States.GetSamplerState(7, c.state), c.off) << c.name << " " << ignored;
      EXPECT_EQ(g_States.GetSamplerState(0, c.state), c.off) << c.name << " " << ignored;
      ErrorReport_Reset();
      RValue flag;
      ValueSetUndefined(&flag);
      RValue r = CallValue(c.name, {Num(ignored), flag});
      ValueRelease(&r);
      EXPECT_NE(LastError().find(std::string(c.name) +
                                 " argument 2 incorrect type (undefined) expecting a Number (ZVGB)"),
                std::string::npos)
          << c.name << " " << ignored << ": " << LastError();
    }
  }
  ErrorReport_Reset();
  Call("texture_set_interpolation", {0});
  Call("texture_set_repeat", {0});
}

TEST_F(DrawBuiltins, ColourBuiltins) {
  struct Case {
    const char* name;
    std::initializer_list<double> args;
    double want;
  } cases[] = {
      {"make_colour_rgb", {255, 0, 0}, 255},
      {"make_color_rgb", {0, 0, 255}, 16711680},
      {"make_colour_rgb", {256, 0, 0}, 256},
      {"make_colour_rgb", {-1, 0, 0}, -1},
      {"make_color", {0, -1, 0}, -256},
      {"make_colour_rgb", {0, 0, 40000}, 40000.0 * 65536},
      {"make_colour_hsv", {0, 0, 255}, 0xFFFFFF},
      {"make_colour_hsv", {0, 255, 255}, 0x0000FF},
      {"colour_get_red", {-1}, -1},
      {"colour_get_green", {65280}, 255},
      {"colour_get_blue", {0xAB0000}, 0xAB},
      {"colour_get_hue", {0x00FF00}, 85},
      {"color_get_hue", {0xFF0000}, 170},
      {"colour_get_saturation", {0x0000FF}, 255},
      {"colour_get_value", {0x808080}, 128},
      {"merge_colour", {0, 0xFFFFFF, 0.5}, 0x808080},
      // past the ends the mix runs on, each channel kept to its low byte (510 is 0xFE)
      {"merge_colour", {0, 0x0000FF, 2}, 0x0000FE},
      // so far past them that no integer holds the mix: those channels are 0
      {"merge_colour", {0, 0xFFFFFF, 1e30}, 0},
      {"merge_colour", {0x102030, 0x405060, -1e20}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(Call(c.name, c.args), c.want) << c.name;
  Call("draw_set_alpha", {0.5});
  EXPECT_DOUBLE_EQ(Call("draw_get_alpha", {}), (double)(127.0f / 255.0f));
  Call("draw_set_colour", {0x123456});
  EXPECT_EQ(Call("draw_get_colour", {}), 0x123456);
  Call("draw_set_alpha", {1});
}

TEST_F(DrawBuiltins, PartGeneralAndPosFormsRefuseOtherKinds) {
  CInstance* self = game->Instance(100001);
  ASSERT_NE(self, nullptr);
  CSprite* s = Sprite_Data(0);
  ASSERT_NE(s, nullptr);
  game->DrawFrame();
  auto callsOf = [&]() {
    GraphicsFlush();
    uint64_t before = GR_Batch_DrawCalls();
    Call("draw_sprite_part", {0, 0, 0, 0, 12, 12, 10, 10}, self, self);
    Call("draw_sprite_general", {0, 0, 0, 0, 12, 12, 10, 10, 1, 1, 0, 0, 0, 0, 0, 1}, self, self);
    Call("draw_sprite_pos", {0, 0, 0, 0, 1, 0, 1, 1, 0, 1, 1}, self, self);
    Call("draw_sprite", {77, 0, 0, 0}, self, self);  // no such sprite
    GraphicsFlush();
    return GR_Batch_DrawCalls() - before;
  };
  EXPECT_GT(callsOf(), 0u);
  for (int32_t kind : {SPRITE_VECTOR, SPRITE_SKELETON}) {
    s->kind = kind;
    EXPECT_EQ(callsOf(), 0u) << kind;
  }
  s->kind = SPRITE_BITMAP;
}

// Each missing resource and each refused sprite kind is reported through the run-time error report
// (with where it happened), not fatal; the texture scale and an illegal primitive texture end the game.
TEST_F(DrawBuiltins, MissingResourcesAndRefusalsSayWhatWasWrong) {
  CInstance* self = game->Instance(100001);
  ASSERT_NE(self, nullptr);
  const char* noSprite = "Trying to draw non-existing sprite.";
  const char* noSpriteTexture = "Trying to get texture from non-existing sprite.";
  const char* noBackgroundTexture = "Trying to get texture from non-existing background.";
  const char* noFont = "trying to get texture from non-existing font";
  const char* noTile = "Tile does not exist.";
  struct Case {
    const char* name;
    std::vector<double> args;
    const char* message;
  } cases[] = {
      {"draw_sprite", {77, 0, 0, 0}, noSprite},
      {"draw_sprite_part", {77, 0, 0, 0, 4, 4, 0, 0}, noSprite},
      {"draw_sprite_pos", {77, 0, 0, 0, 1, 0, 1, 1, 0, 1, 1}, noSprite},
      {"draw_shape", {77, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 1}, noSprite},
      {"draw_background", {999, 0, 0}, "Trying to draw non-existing background."},
      {"draw_background_tiled_ext", {999, 0, 0, 1, 1, 0, 1}, "Trying to draw non-existing background."},
      {"sprite_get_texture", {77, 0}, noSpriteTexture},
      {"sprite_get_uvs", {77, 0}, noSpriteTexture},
      {"background_get_texture", {999}, noBackgroundTexture},
      {"background_get_uvs", {999, 0}, noBackgroundTexture},
      {"font_get_texture", {999}, noFont},
      {"font_get_uvs", {999, 0}, noFont},
      {"tile_add", {999, 0, 0, 8, 8, 0, 0, 10}, "Background does not exist."},
      {"tile_delete", {99999}, noTile},
      {"tile_get_depth", {99999}, noTile},
      {"tile_set_scale", {99999, 2, 2}, noTile},
      {"tile_get_ids", {1}, "Incorrect argument count"},
      {"draw_path", {999, 0, 0, 0}, "Trying to drawn non-existing path."},
      {"skeleton_skin_list", {0, 0}, "skeleton_skin_list: Sprite is not a Skeleton"},
      {"skeleton_slot_data", {0, 0}, "skeleton_slot_map: Sprite is not a Skeleton"},
  };
  for (const Case& c : cases) {
    ErrorReport_Reset();
    Call(c.name, c.args, self, self);
    EXPECT_EQ(LastError(), Error_BuildReport(c.message, false)) << c.name;
  }
  ErrorReport_Reset();
  Call("draw_self", {}, self, self);
  EXPECT_EQ(LastError(), "") << "an instance with a sprite draws without a word";

  CSprite* s = Sprite_Data(0);
  ASSERT_NE(s, nullptr);
  for (int32_t kind : {SPRITE_VECTOR, SPRITE_SKELETON}) {
    s->kind = kind;
    const std::string what = kind == SPRITE_VECTOR ? "vector sprites" : "skeleton based sprites";
    const struct {
      const char* name;
      std::vector<double> args;
    } refused[] = {
        {"draw_sprite_part", {0, 0, 0, 0, 4, 4, 0, 0}},
        {"draw_sprite_part_ext", {0, 0, 0, 0, 4, 4, 0, 0, 1, 1, 0xFFFFFF, 1}},
        {"draw_sprite_general", {0, 0, 0, 0, 4, 4, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1}},
        {"draw_sprite_pos", {0, 0, 0, 0, 1, 0, 1, 1, 0, 1, 1}},
        {"sprite_get_texture", {0, 0}},
    };
    for (const auto& c : refused) {
      ErrorReport_Reset();
      double r = Call(c.name, c.args, self, self);
      EXPECT_EQ(LastError(),
                Error_BuildReport((std::string(c.name) + ": not supported for " + what).c_str(), false))
          << c.name;
      if (std::string(c.name) == "sprite_get_texture") {
        EXPECT_EQ(r, -1);
      }
    }
    ErrorReport_Reset();
    Call("sprite_get_uvs", {0, 0}, self, self);  // one text for every kind but bitmaps
    EXPECT_EQ(LastError(), Error_BuildReport("sprite_get_uvs: not supported for vector sprites", false))
        << kind;
  }
  s->kind = SPRITE_BITMAP;

  const int32_t savedRoom = NewRoom;
  for (double scale : {0.0, 3.0, -2.0}) {
    ErrorReport_Reset();
    Call("texture_global_scale", {scale});
    EXPECT_NE(LastError().find("FATAL "), std::string::npos) << scale;
    EXPECT_NE(LastError().find(
                  "texture global scale needs to be a positive power of 2 integer (i.e. 1, 2, 4, 8....)"),
              std::string::npos)
        << scale;
    EXPECT_EQ(GR_Texture_GlobalScale(), 1) << scale;
  }
  ErrorReport_Reset();
  Call("draw_primitive_begin_texture", {4, 5000});
  EXPECT_EQ(LastError(), Error_BuildReport("Illegal texture supplied.", true));
  EXPECT_EQ(NewRoom, -400);
  ErrorReport_Reset();
  NewRoom = savedRoom;
}

TEST_F(DrawBuiltins, TextureHandlesAndUVs) {
  // A game-data sprite frame lies on a page: its texture is an entry handle, a pointer value.
  RValue tex = CallValue("sprite_get_texture", {Num(0), Num(0)});
  ASSERT_EQ(ValueKind(&tex), VALUE_PTR);
  const TPageEntry* e = TPage_FromHandle(ArgNumberOrPtr(&tex, 0));
  ASSERT_NE(e, nullptr);
  RValue exists = CallValue("texture_exists", {tex});
  EXPECT_EQ(exists.real, 1);
  EXPECT_EQ(CallValue("texture_get_width", {tex}).real, 1.0);
  std::vector<double> uv = ArrayOf(CallValue("texture_get_uvs", {tex}));
  ASSERT_EQ(uv.size(), 8u);
  EXPECT_LT(uv[0], uv[2]);
  EXPECT_LT(uv[1], uv[3]);
  EXPECT_EQ(uv[6], 1.0);
  EXPECT_EQ(ArrayOf(CallValue("sprite_get_uvs", {Num(0), Num(0)})), uv);
  // A font drawn from sprite frames lies on no page and has no texture of its own: its texture id
  // (-1) comes back as a pointer value as well, which the texture built-ins take as an id.
  double font = Call("font_add_sprite", {0, 32, 0, 0});
  ASSERT_GE(font, 0);
  RValue id = CallValue("font_get_texture", {Num(font)});
  ASSERT_EQ(ValueKind(&id), VALUE_PTR);
  EXPECT_EQ(ArgNumberOrPtr(&id, 0), -1);
  EXPECT_EQ(CallValue("texture_exists", {id}).real, 0);
  EXPECT_EQ(ArrayOf(CallValue("texture_get_uvs", {id})), (std::vector<double>{0, 0, 1, 1, 0, 0, 1, 1}));
  Call("font_delete", {font});
  // A texture id, or -1, maps the whole texture.
  EXPECT_EQ(ArrayOf(CallValue("texture_get_uvs", {Num(-1)})), (std::vector<double>{0, 0, 1, 1, 0, 0, 1, 1}));
  // A large number that is no handle is never followed: the result stays undefined.
  EXPECT_EQ(ResultKind(CallValue("texture_get_uvs", {Num(123456789)})), VALUE_UNDEFINED);
  EXPECT_EQ(Call("texture_exists", {123456789}), 0);
  EXPECT_EQ(ResultKind(CallValue("sprite_get_texture", {Num(99), Num(0)})), VALUE_UNDEFINED);
  Call("texture_global_scale", {4});
  EXPECT_EQ(GR_Texture_GlobalScale(), 4);
  Call("texture_global_scale", {1});
  EXPECT_EQ(GR_Texture_GlobalScale(), 1);
}

// The vertices of the user primitives drawn while captured.
struct PrimitiveDraw {
  std::vector<VertexPCT> verts;
};
std::vector<PrimitiveDraw> g_PrimitiveDraws;
uint8_t* CapturePrimitive(int, CD3DTexture*, uint32_t, int n) {
  g_PrimitiveDraws.push_back({std::vector<VertexPCT>(size_t(n))});
  return reinterpret_cast<uint8_t*>(g_PrimitiveDraws.back().verts.data());
}

// The texture handle of a background made at run time names its page entry only while the background
// lives: once it is deleted the handle names nothing, also after a new background has taken its
// texture and memory, and drawing with it is refused as with any other stray value.
TEST_F(DrawBuiltins, AHandleOfADeletedBackgroundNamesNothing) {
  game->DrawFrame();
  const double bg = Call("background_create_colour", {16, 16, 0x0000FF});
  ASSERT_GE(bg, 0);
  RValue tex = CallValue("background_get_texture", {Num(bg)});
  ASSERT_EQ(ValueKind(&tex), VALUE_PTR);
  const double handle = (double)ArgNumberOrPtr(&tex, 0);
  ASSERT_GT(handle, 16384);  // a page-entry handle, not a texture id
  EXPECT_EQ(Call("texture_exists", {handle}), 1);
  EXPECT_EQ(ArrayOf(CallValue("texture_get_uvs", {Num(handle)})),
            (std::vector<double>{0, 0, 1, 1, 0, 0, 1, 1}));

  // A primitive begun on the handle keeps what it needs of the entry when the background goes
  // before its vertices: they are mapped as begun.
  g_PrimitiveDraws.clear();
  Draw_SetVertexAllocator(CapturePrimitive);
  Call("draw_primitive_begin_texture", {4, handle});
  Call("d3d_primitive_begin_texture", {4, handle});  // the 3D store likewise
  Call("background_delete", {bg});
  const double small = Call("background_create_colour", {1, 1, 0xFFFFFF});  // may take the entry's memory
  Call("d3d_vertex_texture", {0, 0, 0, 0.25, 0.5});
  EXPECT_EQ(g_D3DPrims.verts[0].u, 0.25f);
  EXPECT_EQ(g_D3DPrims.verts[0].v, 0.5f);
  g_D3DPrims.count = 0;  // dropped, not drawn
  Call("draw_vertex_texture", {0, 0, 0.25, 0.5});
  Call("draw_vertex_texture_colour", {8, 0, 1, 0.75, 0xFFFFFF, 1});
  Call("draw_vertex_texture", {8, 8, 0.5, 1});
  Call("draw_primitive_end", {});
  Draw_SetVertexAllocator(nullptr);
  ASSERT_EQ(g_PrimitiveDraws.size(), 1u);
  std::vector<float> uv;
  for (const VertexPCT& v : g_PrimitiveDraws[0].verts) uv.insert(uv.end(), {v.u, v.v});
  EXPECT_EQ(uv, (std::vector<float>{0.25f, 0.5f, 1, 0.75f, 0.5f, 1}));
  Call("background_delete", {small});

  const double other = Call("background_create_colour", {16, 16, 0x00FF00});
  ASSERT_GE(other, 0);
  RValue otherTex = CallValue("background_get_texture", {Num(other)});
  EXPECT_NE((double)ArgNumberOrPtr(&otherTex, 0), handle);
  EXPECT_EQ(TPage_FromHandle((int64_t)handle), nullptr);
  EXPECT_EQ(Call("texture_exists", {handle}), 0);
  EXPECT_EQ(ResultKind(CallValue("texture_get_uvs", {Num(handle)})), VALUE_UNDEFINED);
  const int32_t savedRoom = NewRoom;
  ErrorReport_Reset();
  Call("draw_primitive_begin_texture", {4, handle});
  EXPECT_EQ(LastError(), Error_BuildReport("Illegal texture supplied.", true));
  ErrorReport_Reset();
  NewRoom = savedRoom;
  Call("background_delete", {other});
  // The other background's handle went with it in the same way.
  EXPECT_EQ(Call("texture_exists", {(double)ArgNumberOrPtr(&otherTex, 0)}), 0);
}

TEST_F(DrawBuiltins, LegacyTiles) {
  ASSERT_NE(CurrentRoom, nullptr);
  EXPECT_EQ(Call("tile_add", {999, 0, 0, 8, 8, 0, 0, 10}), -1);  // no such background
  int32_t bg = Background_AddEmpty();
  ASSERT_TRUE(Background_Exists(bg));
  int32_t before = (int32_t)Call("tile_get_count", {});
  double a = Call("tile_add", {(double)bg, 0, 0, 20, 20, 0, 0, 500});
  double b = Call("tile_add", {(double)bg, 0, 0, 20, 20, 12, 12, 500});
  EXPECT_EQ(b, a + 1);
  EXPECT_EQ(Call("tile_get_count", {}), before + 2);
  // Both boxes hold (14, 14); b's centre (22, 22) is nearer than a's (10, 10)? No: a's is 4.0 away on
  // each axis, b's 8.0, so a wins; at (19, 19) b's centre is nearer.
  EXPECT_EQ(Call("tile_layer_find", {500, 14, 14}), a);
  EXPECT_EQ(Call("tile_layer_find", {500, 19, 19}), b);
  EXPECT_EQ(Call("tile_layer_find", {501, 14, 14}), -1);
  Call("tile_set_position", {b, 40, 50});
  Call("tile_set_alpha", {b, 0.25});
  EXPECT_EQ(Call("tile_get_x", {b}), 40);
  EXPECT_EQ(Call("tile_get_y", {b}), 50);
  EXPECT_EQ(Call("tile_get_alpha", {b}), 0.25);
  EXPECT_EQ(Call("tile_get_blend", {b}), 0xFFFFFF);
  EXPECT_EQ(ArrayOf(CallValue("tile_get_ids_at_depth", {Num(500)})), (std::vector<double>{a, b}));
  EXPECT_EQ(ArrayOf(CallValue("tile_get_ids_at_depth", {Num(5)})), (std::vector<double>{0}));
  Call("tile_delete", {a});
  EXPECT_EQ(Call("tile_exists", {a}), 0);
  EXPECT_EQ(Call("tile_get_x", {a}), 0);  // reported, 0
  Call("tile_layer_delete", {500});
  EXPECT_EQ(Call("tile_exists", {b}), 0);
  EXPECT_EQ(Call("tile_get_count", {}), before);
  Background_Delete(bg);
}

// The background forms read their arguments first to last once the background is found: with every
// argument after the index refused, the error reported is the first refused one's, argument 2.
TEST_F(DrawBuiltins, BackgroundFormsReadTheirArgumentsInOrder) {
  int32_t bg = Background_AddEmpty();
  ASSERT_TRUE(Background_Exists(bg));
  const struct {
    const char* name;
    int32_t argc;
  } cases[] = {{"draw_background", 3},
               {"draw_background_ext", 8},
               {"draw_background_part", 7},
               {"draw_background_part_ext", 11},
               {"draw_background_general", 15},
               {"draw_background_stretched", 5},
               {"draw_background_stretched_ext", 7},
               {"draw_background_tiled", 3},
               {"draw_background_tiled_ext", 7}};
  const int32_t savedRoom = NewRoom;  // a refused argument's error may ask for the game's end
  for (const auto& c : cases) {
    std::vector<RValue> args{Num(bg)};
    for (int32_t i = 1; i < c.argc; i++) {
      RValue v;
      ValueSetUndefined(&v);
      args.push_back(v);
    }
    ErrorReport_Reset();
    RValue r = CallValue(c.name, std::move(args));
    ValueRelease(&r);
    std::string expected = std::string(c.name) + " argument 2 incorrect type";
    EXPECT_NE(LastError().find(expected), std::string::npos) << c.name << ": " << LastError();
  }
  ErrorReport_Reset();
  NewRoom = savedRoom;
  Background_Delete(bg);
}

TEST_F(DrawBuiltins, DrawPathPointsByLength) {
  int32_t index = Path_Add();
  CPath* p = Path_Data(index);
  ASSERT_NE(p, nullptr);
  p->SetKind(0);
  p->SetClosed(false);
  game->DrawFrame();
  struct Case {
    float length;
    int strips;
  } cases[] = {{2, 0}, {3, 1}, {6, 1}, {400, 1}};
  for (const Case& c : cases) {
    p->Clear();
    p->AddPoint(10, 10, 100);
    p->AddPoint(10 + c.length, 10, 100);
    GraphicsFlush();
    uint64_t before = GR_Batch_DrawCalls();
    Call("draw_path", {(double)index, 50, 50, 0});
    GraphicsFlush();
    EXPECT_EQ(GR_Batch_DrawCalls() - before, (uint64_t)c.strips) << c.length;
  }
  // The primitive left behind holds the last strip: 400 / 4 = 100 steps, 101 points.
  EXPECT_EQ(GR_Draw_PrimitiveCount(), 101);
  // An absolute path still reads its position as floats: a text there is the reader's error.
  const int32_t savedRoom = NewRoom;
  ErrorReport_Reset();
  RValue r = CallValue("draw_path", {Num(index), Text("5"), Num(0), Num(1)});
  ValueRelease(&r);
  EXPECT_NE(LastError().find("draw_path argument 2 incorrect type (string) expecting a Number (ZVGF)"),
            std::string::npos)
      << LastError();
  ErrorReport_Reset();
  NewRoom = savedRoom;
  Path_Delete(index);
  EXPECT_EQ(ResultKind(CallValue("draw_path", {Num(index), Num(0), Num(0), Num(0)})), VALUE_UNDEFINED);
}

// The shape built-ins read every argument with the reader it is: the colours of draw_shape with the
// integer reader, and draw_shape_string's arguments although no text shape is drawn.
TEST_F(DrawBuiltins, ShapeBuiltInsReadTheirArgumentsWithTheirReaders) {
  ASSERT_TRUE(Sprite_Exists(0));
  auto none = [] {
    RValue v;
    ValueSetUndefined(&v);
    return v;
  };
  struct Case {
    const char* name;
    std::vector<RValue> args;
    const char* error;
  };
  std::vector<Case> cases;
  cases.push_back(
      {"draw_shape",
       {Num(0), Num(0), Num(0), Num(0), Num(0), Num(0), Num(1), Num(1), Num(0), none(), Num(0), Num(1)},
       "draw_shape argument 10 incorrect type (undefined) expecting a Number (ZVGI32)"});
  cases.push_back(
      {"draw_shape_string",
       {Num(0), Num(0), Text("a"), none(), Num(0), Num(1), Num(1), Num(0), Num(0), Num(0), Num(1)},
       "draw_shape_string argument 4 incorrect type (undefined) expecting a Number (ZVGF)"});
  cases.push_back(
      {"draw_shape_string",
       {Num(0), Num(0), Text("a"), Num(0), Num(0), Num(1), Num(1), Num(0), Num(0), none(), Num(1)},
       "draw_shape_string argument 10 incorrect type (undefined) expecting a Number (ZVGI32)"});
  const int32_t savedRoom = NewRoom;
  for (Case& c : cases) {
    ErrorReport_Reset();
    RValue r = CallValue(c.name, std::move(c.args));
    ValueRelease(&r);
    EXPECT_NE(LastError().find(c.error), std::string::npos) << c.name << ": " << LastError();
  }
  ErrorReport_Reset();
  NewRoom = savedRoom;
}

TEST_F(DrawBuiltins, SkeletonFrontEndsAnswerAsWithoutSkeleton) {
  CInstance* self = game->Instance(100001);
  ASSERT_NE(self, nullptr);
  EXPECT_EQ(Call("skeleton_animation_set", {0}, self, self), 0);
  EXPECT_EQ(Call("skeleton_animation_clear", {0}, self, self), -1);
  // Only the animation name reads as empty text; the skin and attachment names answer -1.
  for (const char* name : {"skeleton_skin_get", "skeleton_attachment_get"}) {
    RValue r = CallValue(name, {Num(0), Num(0)});
    EXPECT_EQ(ValueKind(&r), VALUE_REAL) << name;
    EXPECT_EQ(r.real, -1) << name;
    ValueRelease(&r);
  }
  RValue name = CallValue("skeleton_animation_get", {});
  ASSERT_EQ(ValueKind(&name), VALUE_STRING);
  EXPECT_STREQ(ValueGetString(&name), "");
  ValueRelease(&name);
  EXPECT_EQ(ArrayOf(CallValue("skeleton_get_minmax", {})), (std::vector<double>{0, 0, 0, 0}));
  // Drawing another instance's skeleton says on the release console why nothing is drawn.
  CaptureConsole console;
  tagIConsole* saved = ReleaseConsole;
  ReleaseConsole = &console;
  for (double id : {199999.0, 100001.0})
    Call("draw_skeleton_instance", {id, 0, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1}, self, self);
  ReleaseConsole = saved;
  EXPECT_EQ(console.writes,
            (std::vector<std::string>{
                "skeleton_draw_instance: could not find specified instance 199999\n",
                "skeleton_draw_instance: specified instance 100001 does not have skeleton data\n"}));
}

// A frame the page-entry emitters refuse (tiles of no width) is lost with a line naming the sprite on
// the release console; the game goes on.
TEST_F(DrawBuiltins, AFailedFrameDrawNamesTheSprite) {
  game->DrawFrame();
  CInstance* self = game->Instance(100001);
  ASSERT_NE(self, nullptr);
  ASSERT_TRUE(Sprite_Exists(0));
  CaptureConsole console;
  tagIConsole* saved = ReleaseConsole;
  ReleaseConsole = &console;
  ErrorReport_Reset();
  Call("draw_sprite_tiled_ext", {0, 0, 0, 0, 0, 1, 0xFFFFFF, 1}, self, self);
  Call("draw_sprite_tiled_ext", {0, 0, 0, 0, 1, 1, 0xFFFFFF, 1}, self, self);
  ReleaseConsole = saved;
  EXPECT_EQ(console.writes, (std::vector<std::string>{std::string("Error attempting to draw sprite ") +
                                                      Sprite_GetName(0) + "\n"}));
  EXPECT_EQ(LastError(), "");
}

TEST_F(DrawBuiltins, BufferSurfaceRoundTrip) {
  game->DrawFrame();
  int32_t surface = GR_Surface_Create(4, 2, -1);
  ASSERT_TRUE(GR_Surface_Exists(surface));
  int32_t in = Buffer_Create(64, 1, 1), out = Buffer_Create(64, 1, 1);
  ASSERT_GE(in, 0);
  ASSERT_GE(out, 0);
  const uint32_t pixels[8] = {0xFF102030u, 0xFF405060u, 0x80FF0000u, 0xFF00FF00u,
                              0xFF0000FFu, 0x00000000u, 0xFFFFFFFFu, 0x7F7F7F7Fu};
  std::memcpy(Buffer_Get(in)->Data() + 8, pixels, sizeof pixels);
  Call("buffer_set_surface", {(double)in, (double)surface, 0, 8, 0});
  // Rows land 4 bytes apart with a row gap of 4.
  Call("buffer_get_surface", {(double)out, (double)surface, 0, 0, 4});
  const uint8_t* got = Buffer_Get(out)->Data();
  EXPECT_EQ(std::memcmp(got, pixels, 16), 0);
  EXPECT_EQ(std::memcmp(got + 20, pixels + 4, 16), 0);
  // A range past the end of the buffer copies nothing; a missing surface is reported and copies nothing.
  std::memset(Buffer_Get(out)->Data(), 0xAB, 64);
  Call("buffer_get_surface", {(double)out, (double)surface, 0, 40, 0});
  Call("buffer_get_surface", {(double)out, 9999, 0, 0, 0});
  EXPECT_EQ(Buffer_Get(out)->Data()[40], 0xAB);
  EXPECT_EQ(Buffer_Get(out)->Data()[0], 0xAB);
  Buffer_Delete(in);
  Buffer_Delete(out);
  GR_Surface_Free(surface, true);
}

TEST(Effects, KindsSizesAndTimeFactor) {
  struct Made {
    bool below;
    int32_t kind, size;
  };
  static std::vector<Made> made;
  static int clears = 0;
  EffectParticles hooks{[](bool below, int32_t kind, float, float, int32_t size, uint32_t) {
                          made.push_back({below, kind, size});
                        },
                        [] { clears++; }};
  GR_Effect_SetParticles(&hooks);
  EXPECT_TRUE(GR_Effect_Create(true, 0, 1, 2, 5, 0));
  EXPECT_TRUE(GR_Effect_Create(false, 11, 1, 2, 2, 0));
  EXPECT_FALSE(GR_Effect_Create(false, 12, 1, 2, 0, 0));
  EXPECT_FALSE(GR_Effect_Create(false, -1, 1, 2, 0, 0));
  ASSERT_EQ(made.size(), 2u);
  EXPECT_EQ(made[0].size, 1);  // any other size is medium
  EXPECT_EQ(made[1].size, 2);
  GR_Effect_Clear();
  EXPECT_EQ(clears, 1);
  GR_Effect_SetParticles(nullptr);
  EXPECT_TRUE(
      GR_Effect_Create(true, 3, 0, 0, 0, 0));  // nothing to make them with yet: accepted, nothing made
  struct Case {
    float speed, fps, factor;
  } cases[] = {{60, 60, 0.5f}, {30, 30, 1}, {60, 20, 1}, {60, 40, 0.75f}, {120, 110, 0.25f}};
  for (const Case& c : cases)
    EXPECT_FLOAT_EQ(GR_Effect_TimeFactor(c.speed, c.fps), c.factor) << c.speed << " " << c.fps;
}

}  // namespace
