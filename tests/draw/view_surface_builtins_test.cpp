// The camera, view, surface, display and screen built-ins through the function table, inside a
// running test room with the software device.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <png.h>

#include "core/function_entry.h"
#include "core/function_table.h"
#include "core/ref_array.h"
#include "core/runtime_error.h"
#include "core/value.h"
#include "gfx/batch.h"
#include "gfx/clear.h"
#include "gfx/d3d_device.h"
#include "gfx/transform.h"
#include "world/error_report.h"
#include "world/room.h"
#include "world/run_room.h"
#include "world/variable_access.h"
#include "lib/save_area.h"
#include "assets/bitmap32.h"
#include "assets/sprite.h"
#include "assets/tpe_draw.h"
#include "draw/builtins.h"
#include "draw/camera.h"
#include "draw/room_draw.h"
#include "draw/surface.h"
#include "tests/draw/draw_game.h"
#include "tests/support/builtin_call.h"

namespace {

// Width, height and the first pixel's alpha of a PNG file.
bool ReadPng(const std::string& path, int* w, int* h, int* alpha) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, path.c_str())) return false;
  img.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> px(PNG_IMAGE_SIZE(img));
  bool ok = png_image_finish_read(&img, nullptr, px.data(), 0, nullptr);
  *w = (int)img.width, *h = (int)img.height, *alpha = px.empty() ? -1 : px[3];
  return ok;
}

// Every pixel of a PNG file as 0xRRGGBB words (alpha dropped); empty when it cannot be read.
std::vector<uint32_t> PngColours(const std::string& path) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, path.c_str())) return {};
  img.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> px(PNG_IMAGE_SIZE(img));
  if (!png_image_finish_read(&img, nullptr, px.data(), 0, nullptr)) return {};
  std::vector<uint32_t> out;
  for (size_t i = 0; i + 3 < px.size(); i += 4)
    out.push_back(uint32_t(px[i]) << 16 | uint32_t(px[i + 1]) << 8 | px[i + 2]);
  return out;
}

class ViewSurfaceBuiltins : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(game.ok) << game.error;
    game.DrawFrame();
  }
  DrawGame game;
};

TEST_F(ViewSurfaceBuiltins, Cameras) {
  double id = Call("camera_create_view", {1, 2, 300, 200, 0, 5});
  ASSERT_GE(id, 1);
  CCamera* c = g_CameraManager.GetCamera((int32_t)id);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->target, 5);
  EXPECT_EQ(c->speedX, -1);
  EXPECT_EQ(c->borderX, 0);
  EXPECT_EQ(Call("camera_get_view_width", {id}), 300);
  // Fewer arguments than registered reach the built-in (the gate does not compare counts), whose own
  // check reports its message, non-fatally, and answers -1.
  const struct {
    const char* name;
    std::vector<double> args;
    const char* message;
  } tooFew[] = {{"camera_create_view", {1, 2, 3}, "camera_create_view() - must have at least 4 arguments"},
                {"camera_set_view_pos", {id, 7}, "camera_set_view_pos() - wrong number of arguments"}};
  for (const auto& t : tooFew) {
    ErrorReport_Reset();
    EXPECT_EQ(Call(t.name, t.args), -1) << t.name;
    EXPECT_EQ(LastError(), t.message);
    EXPECT_EQ(ErrorAbort, 0) << t.name;
  }
  ErrorReport_Reset();
  EXPECT_EQ(Call("camera_create", {1}), -1);
  EXPECT_EQ(LastError(), "camera_create() - doesn't take any arguments");
  EXPECT_EQ(Call("camera_get_active", {}), -1);
  EXPECT_EQ(Call("camera_get_default", {}), g_DefaultCameraId);

  // A view matrix of 15 numbers is refused and changes nothing.
  Matrix before = c->view;
  std::vector<double> fifteen;
  for (int i = 0; i < 15; i++) fifteen.push_back(i);
  RValue r = CallValue("camera_set_view_mat", {Num(id), Array(fifteen)});
  ValueRelease(&r);
  EXPECT_EQ(LastError(), Error_BuildReport("camera_set_view_mat() - must be 16 entries in array", false));
  EXPECT_EQ(std::memcmp(before.m, c->view.m, sizeof before.m), 0);
  // A number where the array belongs: the other report, nothing changed, the game goes on.
  EXPECT_EQ(Call("camera_set_view_mat", {id, 5}), -1);
  EXPECT_EQ(LastError(), Error_BuildReport(
                             "camera_set_view_mat() - array invalid (has it been created properly?)", false));
  EXPECT_EQ(std::memcmp(before.m, c->view.m, sizeof before.m), 0);
  EXPECT_EQ(ErrorAbort, 0);

  // All 16 entries reach the matrix (the two-argument call must not cut the array's reading short).
  std::vector<double> sixteen;
  for (int i = 0; i < 16; i++) sixteen.push_back(i + 1);
  FunctionArgCountCurrent = 2;  // as the call gate leaves it for this call
  r = CallValue("camera_set_view_mat", {Num(id), Array(sixteen)});
  FunctionArgCountCurrent = -1;
  ValueRelease(&r);
  for (int i = 0; i < 16; i++) EXPECT_EQ(c->view.m[i], float(i + 1)) << i;

  // Entries are float arguments: a text or an unset entry is the reader's error (which ends the game),
  // not a quiet conversion.
  const int32_t savedRoom = NewRoom;
  const struct {
    const char* name;
    const char* text;  // entry 3's text; null: unset
    const char* error;
  } badEntries[] = {
      {"camera_set_view_mat", "7",
       "camera_set_view_mat argument 4 incorrect type (string) expecting a Number (ZVGF)"},
      {"camera_set_proj_mat", nullptr,
       "camera_set_proj_mat argument 4 incorrect type (undefined) expecting a Number (ZVGF)"},
  };
  for (const auto& t : badEntries) {
    ErrorReport_Reset();
    r = CallValue(t.name, {Num(id), ArrayWith(sixteen, 3, t.text)});
    ValueRelease(&r);
    EXPECT_NE(LastError().find("FATAL "), std::string::npos) << t.name << ": " << LastError();
    EXPECT_NE(LastError().find(t.error), std::string::npos) << t.name << ": " << LastError();
  }
  ErrorReport_Reset();
  NewRoom = savedRoom;

  r = CallValue("camera_get_proj_mat", {Num(id)});
  ASSERT_EQ(ValueKind(&r), VALUE_ARRAY);
  EXPECT_EQ(r.arr->rows[0].length, 16);
  ValueRelease(&r);

  Call("camera_destroy", {id});
  EXPECT_EQ(Call("camera_get_view_x", {id}), -1);
}

// camera_apply hands the device the script's projection times diag(1, -1, 1, 1): its column 1 flips
// (then the half-pixel correction moves the translation), so a y translation and a z rotation keep
// their direction on screen. Flipping row 1 instead moves a translated view the wrong way and turns a
// rotated one backwards; the camera's own orthographic and perspective matrices hide the difference.
TEST_F(ViewSurfaceBuiltins, CameraApplyFlipsTheProjectionsYColumn) {
  struct Case {
    const char* what;
    std::vector<double> build;  // matrix_build's nine arguments
    float verticalSign;
  } cases[] = {{"translated", {0, 5, 0, 0, 0, 0, 1, 1, 1}, 1.0f},
               {"rotated", {0, 0, 0, 0, 0, 30, 1, 1, 1}, 1.0f},
               {"translated, rotated and scaled", {3, -7, 2, 10, 20, 30, 2, 3, 4}, 1.0f},
               {"projection sign -1 keeps it", {3, -7, 2, 10, 20, 30, 2, 3, 4}, -1.0f}};
  float savedSign = g_Transform.verticalSign;
  double id = Call("camera_create", {});
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    std::vector<RValue> args;
    for (double d : k.build) args.push_back(Num(d));
    std::vector<double> proj = ArrayOf(CallValue("matrix_build", args));
    ASSERT_EQ(proj.size(), 16u);
    RValue r = CallValue("camera_set_proj_mat", {Num(id), Array(proj)});
    ValueRelease(&r);
    g_Transform.verticalSign = k.verticalSign;
    Call("camera_apply", {id});
    g_Transform.verticalSign = savedSign;
    std::vector<double> device = ArrayOf(CallValue("matrix_get", {Num(GR_MATRIX_PROJECTION)}));
    ASSERT_EQ(device.size(), 16u);
    std::vector<double> want = proj;
    if (k.verticalSign != -1.0f)
      for (int row = 0; row < 4; row++) want[row * 4 + 1] = -want[row * 4 + 1];
    if (g_Transform.halfPixelOffset) {
      want[12] -= 1.0 / std::max(g_Transform.viewport[2], 1);
      want[13] += 1.0 / std::max(g_Transform.viewport[3], 1);
    }
    for (int i = 0; i < 16; i++) EXPECT_NEAR(device[i], want[i], 1e-5) << "element " << i;
  }
  Call("camera_destroy", {id});
}

TEST_F(ViewSurfaceBuiltins, Views) {
  CurrentRoom->views[0]->xport = 17;
  EXPECT_EQ(Call("view_get_xport", {9}), 17);
  Call("view_set_wport", {2, 99.6});
  EXPECT_EQ(CurrentRoom->views[2]->wport, 100);
  Call("view_set_visible", {1, 0.4});
  EXPECT_FALSE(CurrentRoom->views[1]->visible);
  Call("view_set_visible", {1, 0.6});
  EXPECT_TRUE(CurrentRoom->views[1]->visible);
}

TEST_F(ViewSurfaceBuiltins, ViewSettersStoreWhatTheViewVariablesStore) {
  // Each setter and the variable it stands for store the same number, values past 32 bits included.
  const struct {
    const char* setter;
    const char* variable;
  } fields[] = {{"view_set_xport", "view_xport"},
                {"view_set_wport", "view_wport"},
                {"view_set_surface_id", "view_surface_id"},
                {"view_set_camera", "view_camera"},
                {"view_set_visible", "view_visible"}};
  for (const auto& f : fields) {
    const BuiltinVariableEntry* v = BuiltinVariableGet(BuiltinVariableFind(f.variable));
    ASSERT_TRUE(v && v->setter) << f.variable;
    for (double value : {3e9, -3e9, 1e20, -1e20, 2.5, -7.5, 41.6}) {
      RValue in;
      ValueMakeReal(&in, value);
      ASSERT_TRUE(v->setter(nullptr, 3, &in));
      RValue byVariable;
      ASSERT_TRUE(v->getter(nullptr, 3, &byVariable));
      Call(f.setter, {3, value});
      RValue bySetter;
      ASSERT_TRUE(v->getter(nullptr, 3, &bySetter));
      EXPECT_EQ(ValueToReal(&bySetter), ValueToReal(&byVariable)) << f.setter << " " << value;
    }
  }
}

TEST_F(ViewSurfaceBuiltins, SurfacesResizePixelsAndDepth) {
  double app = g_AppSurface.id;
  Call("surface_resize", {app, 9000, 100});
  EXPECT_EQ(LastError(), "Invalid surface dimensions");
  EXPECT_FALSE(g_AppSurface.resizePending);
  EXPECT_EQ(Call("surface_resize", {app, 640, 360}), 1);
  EXPECT_EQ(GR_Surface_GetWidth((int32_t)app), 320);  // applied by the next frame
  game.DrawFrame();
  EXPECT_EQ(GR_Surface_GetWidth((int32_t)app), 640);
  EXPECT_EQ(GR_Surface_GetHeight((int32_t)app), 360);

  double s = Call("surface_create", {4, 4});
  ASSERT_GE(s, 0);
  EXPECT_EQ(Call("surface_set_target", {s}), 1);
  GR_D3D_Clear(0x7F0000FFu, 1, 0, 7);  // red at alpha 0.5
  EXPECT_EQ(Call("surface_reset_target", {}), 1);
  EXPECT_EQ(Call("surface_getpixel", {s, 1, 1}), 255);
  EXPECT_EQ(Call("surface_getpixel_ext", {s, 1, 1}), 127.0 * 16777216 + 255);
  RValue missing = CallValue("surface_getpixel", {Num(s + 50), Num(1), Num(1)});
  EXPECT_EQ(ValueKind(&missing), VALUE_UNDEFINED);  // missing: reported, result untouched
  ValueRelease(&missing);
  EXPECT_EQ(LastError(), "Trying to use non-existing surface.");

  EXPECT_EQ(Call("surface_get_depth_disable", {}), 0);
  Call("surface_depth_disable", {1});
  EXPECT_EQ(Call("surface_get_depth_disable", {}), 1);
  Call("surface_depth_disable", {0});

  double copy = Call("surface_create", {8, 8});
  Call("surface_copy", {copy, 4, 4, s});
  EXPECT_EQ(Call("surface_getpixel_ext", {copy, 5, 5}), 127.0 * 16777216 + 255);
  EXPECT_EQ(GR_Surface_StackDepth(), 0);

  Call("surface_create", {0, 10});
  EXPECT_NE(LastError().find("Can't create a surface with either a width or height of 0"), std::string::npos);
  Call("surface_free", {s});
  Call("surface_free", {copy});
  EXPECT_EQ(Call("surface_exists", {s}), 0);
}

// Copies given corners at the ends of the integer range: one whose overhang pushes the other corner
// past the range copies nothing; a size past the surfaces is cut to what fits.
TEST_F(ViewSurfaceBuiltins, SurfaceCopiesAtTheEndsOfTheRange) {
  const double kMin = -2147483648.0, kMax = 2147483647.0;
  double s = Call("surface_create", {4, 4});
  double copy = Call("surface_create", {8, 8});
  ASSERT_GE(s, 0);
  ASSERT_GE(copy, 0);
  Call("surface_set_target", {s});
  GR_D3D_Clear(0xFF0000FFu, 1, 0, 7);
  Call("surface_reset_target", {});
  struct Case {
    const char* name;
    std::vector<double> args;
    bool copied;  // whether destination pixel (1, 1) is then the source's red
  } cases[] = {
      {"surface_copy", {copy, kMin, 0, s}, false},
      {"surface_copy", {copy, 0, kMin, s}, false},
      {"surface_copy_part", {copy, kMax, 0, s, -1, 0, 4, 4}, false},
      {"surface_copy_part", {copy, 0, kMax, s, 0, -1, 4, 4}, false},
      {"surface_copy_part", {copy, 0, 0, s, -1, -1, kMin, kMin}, false},
      {"surface_copy_part", {copy, kMin, kMin, s, kMin, kMin, kMax, kMax}, false},
      {"surface_copy_part", {copy, 1, 1, s, 0, 0, kMax, kMax}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + testing::PrintToString(c.args));
    Call("surface_set_target", {copy});
    GR_D3D_Clear(0, 1, 0, 7);
    Call("surface_reset_target", {});
    Call(c.name, c.args);
    EXPECT_EQ(Call("surface_getpixel", {copy, 1, 1}), c.copied ? 255 : 0);
    EXPECT_EQ(Call("surface_getpixel", {copy, 0, 0}), 0);
  }
  EXPECT_EQ(GR_Surface_StackDepth(), 0);
  Call("surface_free", {s});
  Call("surface_free", {copy});
}

// Colours are integer arguments: a value past the 32-bit integers reads as the integer reader's
// indefinite value (no colour bits), while -1 is every bit (white). Surface drawing and the window
// colour read them as sprite drawing does.
TEST_F(ViewSurfaceBuiltins, ColoursAreIntegerArguments) {
  double white = Call("surface_create", {4, 4});
  Call("surface_set_target", {white});
  Call("draw_clear_alpha", {0xFFFFFF, 1});
  Call("surface_reset_target", {});
  double target = Call("surface_create", {4, 4});
  const double beyond = 4294967295.0;  // 0xFFFFFFFF as a number
  const struct {
    double colour;
    double pixel;  // what a white surface drawn in that colour leaves
  } colours[] = {{beyond, 0}, {-1, 0xFFFFFF}, {0x0000FF, 0x0000FF}};
  for (const auto& c : colours) {
    SCOPED_TRACE(c.colour);
    const struct {
      const char* name;
      std::vector<double> args;
    } forms[] = {
        {"draw_surface_ext", {white, 0, 0, 1, 1, 0, c.colour, 1}},
        {"draw_surface_stretched_ext", {white, 0, 0, 4, 4, c.colour, 1}},
        {"draw_surface_part_ext", {white, 0, 0, 4, 4, 0, 0, 1, 1, c.colour, 1}},
        {"draw_surface_general",
         {white, 0, 0, 4, 4, 0, 0, 1, 1, 0, c.colour, c.colour, c.colour, c.colour, 1}},
        {"draw_surface_tiled_ext", {white, 0, 0, 1, 1, c.colour, 1}},
    };
    for (const auto& f : forms) {
      Call("surface_set_target", {target});
      Call("draw_clear_alpha", {0x808080, 1});
      Call(f.name, f.args);
      Call("surface_reset_target", {});
      EXPECT_EQ(Call("surface_getpixel", {target, 1, 1}), c.pixel) << f.name;
    }
    Call("window_set_colour", {c.colour});
    EXPECT_EQ(Call("window_get_colour", {}), c.pixel);
  }
  Call("window_set_colour", {0});
  Call("surface_free", {white});
  Call("surface_free", {target});
}

// A surface id that names nothing: every built-in over one surface reports it and does nothing more,
// unless it answers for a missing surface itself (the tests and the sizes).
TEST_F(ViewSurfaceBuiltins, BuiltInsOnAMissingSurfaceSaySo) {
  const double none = 777, white = 0xFFFFFF;
  const struct {
    const char* name;
    std::vector<double> args;
  } reported[] = {
      {"draw_surface", {none, 0, 0}},
      {"draw_surface_ext", {none, 0, 0, 1, 1, 0, white, 1}},
      {"draw_surface_stretched", {none, 0, 0, 10, 10}},
      {"draw_surface_stretched_ext", {none, 0, 0, 10, 10, white, 1}},
      {"draw_surface_part", {none, 0, 0, 2, 2, 0, 0}},
      {"draw_surface_general", {none, 0, 0, 2, 2, 0, 0, 1, 1, 0, white, white, white, white, 1}},
      {"draw_surface_tiled", {none, 0, 0}},
      {"draw_surface_tiled_ext", {none, 0, 0, 1, 1, white, 1}},
      {"surface_free", {none}},
      {"surface_set_target", {none}},
      {"surface_set_target_ext", {1, none}},
      {"surface_getpixel_ext", {none, 0, 0}},
      {"surface_copy", {none, 0, 0, none}},
      {"surface_copy_part", {none, 0, 0, none, 0, 0, 2, 2}},
  };
  for (const auto& c : reported) {
    ErrorReport_Reset();
    std::vector<RValue> args;
    for (double d : c.args) args.push_back(Num(d));
    RValue r = CallValue(c.name, args);
    EXPECT_EQ(ValueKind(&r), VALUE_UNDEFINED) << c.name;
    ValueRelease(&r);
    EXPECT_EQ(LastError(), "Trying to use non-existing surface.") << c.name;
  }
  EXPECT_EQ(GR_Surface_StackDepth(), 0);
  ErrorReport_Reset();
  EXPECT_FALSE(F_SurfaceSetTarget(int32_t(none)));  // the compiled game's own entry
  EXPECT_EQ(LastError(), "Trying to use non-existing surface.");
  // The part forms: the drawing operation reports with where it happened, then the built-in plainly.
  for (const char* name : {"draw_surface_part", "draw_surface_part_ext"}) {
    ErrorReport_Reset();
    CaptureConsole log;
    tagIConsole* saved = ErrorConsole;
    ErrorConsole = &log;
    if (std::string(name) == "draw_surface_part")
      Call(name, {none, 0, 0, 2, 2, 0, 0});
    else
      Call(name, {none, 0, 0, 2, 2, 0, 0, 1, 1, white, 1});
    ErrorConsole = saved;
    const std::string missing = "Trying to use non-existing surface.";
    EXPECT_EQ(log.writes,
              (std::vector<std::string>{"ERROR!!! :: " + Error_BuildReport(missing.c_str(), false) + "\n",
                                        "ERROR!!! :: " + missing + "\n"}))
        << name;
  }

  ErrorReport_Reset();
  EXPECT_EQ(Call("surface_exists", {none}), 0);
  EXPECT_EQ(Call("surface_get_width", {none}), -1);
  EXPECT_EQ(Call("surface_get_height", {none}), -1);
  EXPECT_EQ(LastError(), "");
  // A surface that exists is used without a word.
  double s = Call("surface_create", {4, 4});
  Call("draw_surface", {s, 0, 0});
  EXPECT_EQ(Call("surface_set_target", {s}), 1);
  EXPECT_EQ(Call("surface_reset_target", {}), 1);
  EXPECT_EQ(LastError(), "");
  // A copy names the first missing surface once, the destination's before the source's.
  Call("surface_copy", {s, 0, 0, none});
  EXPECT_EQ(LastError(), "Trying to use non-existing surface.");
  EXPECT_EQ(GR_Surface_StackDepth(), 0);
  // Resizing a missing surface and the creation form this platform lacks have their own words.
  ErrorReport_Reset();
  RValue r = CallValue("surface_resize", {Num(none), Num(8), Num(8)});
  EXPECT_EQ(ValueKind(&r), VALUE_UNDEFINED);
  ValueRelease(&r);
  EXPECT_EQ(LastError(), "Surface does not exist");
  ErrorReport_Reset();
  EXPECT_EQ(Call("surface_create_ext", {8, 8, 0}), -1);
  EXPECT_EQ(LastError(), "surface_create_ext() not supported");
  EXPECT_EQ(ErrorAbort, 0);
  Call("surface_free", {s});
}

// Past the surface check, each built-in over an existing surface reads its other arguments first to
// last: with all of them unreadable, the errors name each argument once, in order. (The compiler
// evaluates a call's arguments last to first, so reading them inside one call reverses the errors.)
TEST_F(ViewSurfaceBuiltins, ArgumentsPastTheSurfaceAreReadInOrder) {
  const double s = Call("surface_create", {4, 4});
  const double u = -1;  // stands for an undefined argument below
  const struct {
    const char* name;
    std::vector<double> args;
  } calls[] = {
      {"draw_surface", {s, u, u}},
      {"draw_surface_ext", {s, u, u, u, u, u, u, u}},
      {"draw_surface_stretched", {s, u, u, u, u}},
      {"draw_surface_stretched_ext", {s, u, u, u, u, u, u}},
      {"draw_surface_part", {s, u, u, u, u, u, u}},
      {"draw_surface_part_ext", {s, u, u, u, u, u, u, u, u, u, u}},
      {"draw_surface_general", {s, u, u, u, u, u, u, u, u, u, u, u, u, u, u}},
      {"draw_surface_tiled", {s, u, u}},
      {"draw_surface_tiled_ext", {s, u, u, u, u, u, u}},
      {"surface_getpixel", {s, u, u}},
      {"surface_getpixel_ext", {s, u, u}},
      {"surface_copy", {s, u, u, s}},
      {"surface_copy_part", {s, u, u, s, u, u, u, u}},
  };
  for (const auto& c : calls) {
    std::string expected;
    const std::string got = ReaderErrorArguments(c.name, c.args, u, &expected);
    EXPECT_EQ(got, expected) << c.name;
  }
  ErrorReport_Reset();
  EXPECT_EQ(GR_Surface_StackDepth(), 0);
  Call("surface_free", {s});
}

// A surface that a deeper target push still holds is not freed under the drawing: the renderer says
// why (through the run-time error report, not fatal) and the later reset gets its target back.
TEST_F(ViewSurfaceBuiltins, FreeingASurfaceStillUnderATargetIsRefusedWithAReason) {
  double outer = Call("surface_create", {4, 4}), inner = Call("surface_create", {4, 4});
  ASSERT_EQ(Call("surface_set_target", {outer}), 1);
  ASSERT_EQ(Call("surface_set_target", {inner}), 1);
  ErrorReport_Reset();
  Call("surface_free", {outer});
  EXPECT_EQ(LastError(),
            Error_BuildReport(
                "Cannot free this surface - call surface_reset_target before calling surface_free\n", false));
  EXPECT_EQ(ErrorAbort, 0);
  EXPECT_EQ(Call("surface_reset_target", {}), 1);
  EXPECT_EQ(Call("surface_reset_target", {}), 1);
  EXPECT_EQ(GR_Surface_StackDepth(), 0);
  ErrorReport_Reset();
  Call("surface_free", {inner});
  EXPECT_EQ(LastError(), "");
  // A surface saved under the target set after it is not freed: the game is told how to let it go.
  double under = Call("surface_create", {4, 4}), over = Call("surface_create", {4, 4});
  EXPECT_EQ(Call("surface_set_target", {under}), 1);
  EXPECT_EQ(Call("surface_set_target", {over}), 1);
  Call("surface_free", {under});
  EXPECT_NE(LastError().find(":\n\n\nCannot free this surface - call surface_reset_target before calling "
                             "surface_free\n\n#"),
            std::string::npos)
      << LastError();
  Call("surface_reset_target", {});
  Call("surface_reset_target", {});
  ErrorReport_Reset();
  Call("surface_free", {over});
  EXPECT_EQ(LastError(), "");
}

std::vector<std::vector<VertexPCT>> g_Quads;
uint8_t* CaptureQuad(int, CD3DTexture*, uint32_t, int n) {
  g_Quads.emplace_back(size_t(n));
  return reinterpret_cast<uint8_t*>(g_Quads.back().data());
}

// With corner ids on, a surface drawn whole marks its quad's corners in the vertex colours as a sprite
// does: top-left 0, top-right 1, bottom-right 2, bottom-left 3, blue carrying bit 0 and red bit 1.
TEST_F(ViewSurfaceBuiltins, ASurfaceDrawnWholeMarksItsCornersLikeASprite) {
  double s = Call("surface_create", {8, 8});
  Call("shader_enable_corner_id", {1});
  for (const char* what : {"draw_sprite", "draw_surface"}) {
    SCOPED_TRACE(what);
    g_Quads.clear();
    TPE_SetVertexAllocator(CaptureQuad);
    if (std::string(what) == "draw_sprite")
      Call("draw_sprite", {1, 0, 40, 40});
    else
      Call("draw_surface", {s, 40, 40});
    TPE_SetVertexAllocator(nullptr);
    ASSERT_EQ(g_Quads.size(), 1u);
    const std::vector<VertexPCT>& q = g_Quads[0];
    float left = q[0].x, top = q[0].y;
    for (const VertexPCT& v : q) left = std::min(left, v.x), top = std::min(top, v.y);
    for (const VertexPCT& v : q) {
      bool right = v.x > left, bottom = v.y > top;
      int corner = bottom ? (right ? 2 : 3) : (right ? 1 : 0);
      EXPECT_EQ(v.colour & 0x00FEFFFEu, 0x00FEFFFEu) << "the colour stays white but for the id bits";
      EXPECT_EQ(int(v.colour >> 15 & 2) | int(v.colour & 1), corner) << v.x << ", " << v.y;
    }
  }
  Call("shader_enable_corner_id", {0});
  Call("surface_free", {s});
}

TEST_F(ViewSurfaceBuiltins, SavesGoToTheSaveArea) {
  const char* tmp = std::getenv("TEST_TMPDIR");
  std::string folder = std::string(tmp ? tmp : "/tmp") + "/draw_saves/";
  std::remove((folder + "part.png").c_str());
  LoadSave_SetFoldersForTest(folder.c_str(), folder.c_str());
  double s = Call("surface_create", {6, 5});
  Call("surface_set_target", {s});
  GR_D3D_Clear(0x00000000u, 1, 0, 7);  // transparent
  Call("surface_reset_target", {});
  CallValue("surface_save", {Num(s), Text("surf.png")});
  int w = 0, h = 0, alpha = -1;
  ASSERT_TRUE(ReadPng(folder + "surf.png", &w, &h, &alpha));
  EXPECT_EQ(w, 6);
  EXPECT_EQ(h, 5);
  EXPECT_EQ(alpha, 0);  // a surface keeps its alpha
  // Rectangles far beyond the surface save nothing and ask for no memory they could not have; a
  // sprite made from one stays empty.
  std::remove((folder + "huge.png").c_str());
  CallValue("surface_save_part", {Num(s), Text("huge.png"), Num(0), Num(0), Num(100000), Num(100000)});
  EXPECT_FALSE(ReadPng(folder + "huge.png", &w, &h, &alpha));
  double empty = Call("sprite_create_from_surface", {s, 0, 0, 100000, 100000, 0, 0, 0, 0});
  ASSERT_NE(Sprite_Data(int32_t(empty)), nullptr);
  EXPECT_TRUE(Sprite_Data(int32_t(empty))->frameBitmaps.empty());
  Call("sprite_delete", {empty});

  CallValue("screen_save_part", {Text("part.png"), Num(-10), Num(0), Num(50), Num(20)});
  ASSERT_TRUE(ReadPng(folder + "part.png", &w, &h, &alpha));
  EXPECT_EQ(w, 40);
  EXPECT_EQ(h, 20);
  EXPECT_EQ(alpha, 255);  // the screen is saved opaque
  // A negative corner shortens a size that is already the most negative there is: nothing to save,
  // not a size that wrapped round to the whole screen.
  std::remove((folder + "wrap.png").c_str());
  CallValue("screen_save_part",
            {Text("wrap.png"), Num(-10), Num(-10), Num(-2147483648.0), Num(-2147483648.0)});
  EXPECT_FALSE(ReadPng(folder + "wrap.png", &w, &h, &alpha)) << w << "x" << h;
  // A name outside the save area is refused.
  CallValue("screen_save", {Text("/etc/kq_draw_should_not_exist.png")});
  EXPECT_FALSE(std::fopen("/etc/kq_draw_should_not_exist.png", "rb"));
  LoadSave_SetFoldersForTest(nullptr, nullptr);
  Call("surface_free", {s});
}

// A picture captured from a surface or from the screen keeps its colours wherever it goes next: drawn
// again, read a pixel at a time, saved as a file. Four blocks of 4 x 4 pixels with red and blue apart.
TEST_F(ViewSurfaceBuiltins, CapturedPicturesKeepTheirColours) {
  const char* tmp = std::getenv("TEST_TMPDIR");
  std::string folder = std::string(tmp ? tmp : "/tmp") + "/capture_saves/";
  LoadSave_SetFoldersForTest(folder.c_str(), folder.c_str());
  // Script colours (0xBBGGRR) and the same as 0xRRGGBB: sand, pure red, pure blue, a shirt blue.
  const uint32_t script[4] = {0x9AD5F0, 0x0000FF, 0xFF0000, 0xD87D3B};
  const uint32_t rgb[4] = {0xF0D59A, 0xFF0000, 0x0000FF, 0x3B7DD8};
  auto paint = [&](double x0, double y0) {
    for (int i = 0; i < 4; i++) {
      Call("draw_set_colour", {double(script[i])});
      Call("draw_rectangle", {x0 + 4 * i, y0, x0 + 4 * i + 3, y0 + 3, 0});
    }
    Call("draw_set_colour", {0xFFFFFF});
  };
  double s = Call("surface_create", {16, 4});
  Call("surface_set_target", {s});
  Call("draw_clear_alpha", {0, 0});
  paint(0, 0);
  Call("surface_reset_target", {});
  for (int i = 0; i < 4; i++) EXPECT_EQ(Call("surface_getpixel", {s, 4.0 * i + 1, 1}), script[i]) << i;

  double fromSurface = Call("sprite_create_from_surface", {s, 0, 0, 16, 4, 0, 0, 0, 0});
  // The screen form reads the back buffer: the same blocks drawn at its top left.
  game.DrawFrame();
  paint(0, 0);
  double fromScreen = Call("sprite_create_from_screen", {0, 0, 16, 4, 0, 0, 0, 0});
  const struct {
    const char* what;
    double sprite;
  } captures[] = {{"from the surface", fromSurface}, {"from the screen", fromScreen}};
  for (const auto& k : captures) {
    SCOPED_TRACE(k.what);
    CSprite* spr = Sprite_Data(int32_t(k.sprite));
    ASSERT_NE(spr, nullptr);
    ASSERT_EQ(spr->frameBitmaps.size(), 1u);
    for (int i = 0; i < 4; i++) EXPECT_EQ(spr->frameBitmaps[0]->Pixel(4 * i + 1, 2) & 0xFFFFFF, rgb[i]) << i;
    // Drawn into another surface, read back a pixel at a time.
    double t = Call("surface_create", {16, 4});
    Call("surface_set_target", {t});
    Call("draw_clear_alpha", {0, 0});
    Call("draw_sprite", {k.sprite, 0, 0, 0});
    Call("surface_reset_target", {});
    for (int i = 0; i < 4; i++) EXPECT_EQ(Call("surface_getpixel", {t, 4.0 * i + 2, 2}), script[i]) << i;
    // Saved as files: the sprite's frame and the surface it was drawn into.
    std::remove((folder + "sprite.png").c_str());
    std::remove((folder + "surface.png").c_str());
    CallValue("sprite_save", {Num(k.sprite), Num(0), Text("sprite.png")});
    CallValue("surface_save", {Num(t), Text("surface.png")});
    for (const char* file : {"sprite.png", "surface.png"}) {
      std::vector<uint32_t> png = PngColours(folder + file);
      ASSERT_EQ(png.size(), 64u) << file;
      for (int i = 0; i < 4; i++) EXPECT_EQ(png[size_t(16 + 4 * i + 1)], rgb[i]) << file << " " << i;
    }
    Call("surface_free", {t});
    Call("sprite_delete", {k.sprite});
  }
  Call("surface_free", {s});
  LoadSave_SetFoldersForTest(nullptr, nullptr);
}

// A capture from the screen is held to the area the current view shows: an origin left of or above it
// reads from its edge with the asked size kept, a size past its far edge stops there, and a rectangle
// wholly outside it gives no picture (the new sprite or background stays empty).
TEST_F(ViewSurfaceBuiltins, ScreenCapturesAreHeldToTheVisibleArea) {
  const int32_t* bounds = g_Transform.viewBounds;
  const double visibleW = bounds[2] - bounds[0], visibleH = bounds[3] - bounds[1];
  ASSERT_GT(visibleW, 32);
  ASSERT_GT(visibleH, 32);
  // Pure red in the top left corner, pure blue along the right edge of the visible area.
  Call("draw_set_colour", {0x0000FF});
  Call("draw_rectangle", {0, 0, 3, 3, 0});
  Call("draw_set_colour", {0xFF0000});
  Call("draw_rectangle", {visibleW - 4, 0, visibleW - 1, 3, 0});
  Call("draw_set_colour", {0xFFFFFF});
  const struct Case {
    double x, y, w, h;
    double width, height;  // the picture's size; 0 for none (the new sprite stays without a frame)
    int redX;              // where the top left red lands in the picture, or -1
  } cases[] = {
      {-10, 0, 16, 4, 16, 4, 1},      {0, -3, 16, 8, 16, 8, 1},       {visibleW - 8, 0, 16, 4, 8, 4, -1},
      {visibleW, 0, 16, 4, 0, 0, -1}, {0, visibleH, 16, 4, 0, 0, -1}, {0, 0, 0, 4, 0, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + ", " + std::to_string(c.y) + " " + std::to_string(c.w) + " x " +
                 std::to_string(c.h));
    double sprite = Call("sprite_create_from_screen", {c.x, c.y, c.w, c.h, 0, 0, 0, 0});
    if (c.width > 0) {
      EXPECT_EQ(Call("sprite_get_width", {sprite}), c.width);
      EXPECT_EQ(Call("sprite_get_height", {sprite}), c.height);
    }
    double background = Call("background_create_from_screen", {c.x, c.y, c.w, c.h, 0, 0});
    EXPECT_EQ(Call("background_get_width", {background}), c.width);
    EXPECT_EQ(Call("background_get_height", {background}), c.height);
    CSprite* spr = Sprite_Data(int32_t(sprite));
    ASSERT_NE(spr, nullptr);
    if (c.width > 0) {
      ASSERT_EQ(spr->frameBitmaps.size(), 1u);
      if (c.redX >= 0) {
        EXPECT_EQ(spr->frameBitmaps[0]->Pixel(c.redX, 1) & 0xFFFFFF, 0xFF0000u);
      }
      if (c.x > 0) {
        EXPECT_EQ(spr->frameBitmaps[0]->Pixel(int(c.width) - 2, 1) & 0xFFFFFF, 0x0000FFu);
      }
    } else {
      EXPECT_TRUE(spr->frameBitmaps.empty());
    }
    Call("sprite_delete", {sprite});
    Call("background_delete", {background});
  }
}

TEST_F(ViewSurfaceBuiltins, Display) {
  Call("display_set_timing_method", {1});
  EXPECT_EQ(Call("display_get_timing_method", {}), 1);
  Call("display_set_timing_method", {2});
  EXPECT_EQ(Call("display_get_timing_method", {}), 1);
  Call("display_reset", {3, 1});
  EXPECT_EQ(g_D3D.multisampleLevel, 0u);
  EXPECT_TRUE(g_D3D.vsync);
  g_D3D.resetCountdown = 0;
  EXPECT_LT(Call("draw_getpixel", {10, 10}), 16777216);
  Call("display_set_gui_size", {400, 300});
  EXPECT_EQ(Call("display_get_gui_width", {}), 400);
  EXPECT_EQ(Call("display_set_size", {Call("display_get_width", {}) + 1, 0}), 0);
}

}  // namespace
