// The 3D built-ins on the software device: registration per mode, matrices and the frustum, the
// matrix stack, GPU state, the primitive store and shapes, lights, models and the recorder, and
// golden pictures of a lit cube and of a textured floor in fog.
#include "gfx/d3d_builtins.h"

#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/function_table.h"
#include "core/ref_array.h"
#include "core/runtime_error.h"
#include "core/value.h"
#include "ds/ds_map.h"
#include "gfx/clear.h"
#include "gfx/d3d_lights.h"
#include "gfx/d3d_model.h"
#include "gfx/d3d_primitives.h"
#include "gfx/render_state.h"
#include "gfx/texture.h"
#include "gfx/transform.h"
#include "world/event_dispatch.h"
#include "lib/buffer_table.h"
#include "lib/byte_buffer.h"
#include "lib/save_area.h"
#include "assets/texture.h"
#include "assets/tpage.h"
#include "draw/primitives.h"
#include "app/gfx_wiring.h"
#include "tests/support/builtin_call.h"

#include "gfx_test_util.h"
#include "renderer_fixture.h"

using namespace d3d9;

namespace {

// One message as an error handler received it. Capture and CaptureRuntime both append to
// g_reports, so a test sees event errors and run-time errors in one list, in the order they were
// raised, and can check whether each was marked fatal.
struct Report {
  std::string text;
  bool fatal;
};
std::vector<Report> g_reports;
void Capture(const char* text, bool fatal) { g_reports.push_back({text, fatal}); }
void CaptureRuntime(const char* text, bool fatal) { g_reports.push_back({text, fatal}); }
// Stands in as the end handler for fatal errors, so a test can provoke one, get the call back and
// go on to check the recorded report.
void NoEnd() {}

// Reservations the primitive store makes, with the vertices it writes.
struct Piece {
  int kind;
  std::vector<VertexPNCT> verts;
};
std::vector<Piece> g_pieces;
std::vector<uint8_t> g_scratch;
// Takes the place of the real allocator: it notes kind and count and hands the store a zeroed
// block to fill. The store writes after this returns, so a piece's vertices can only be collected
// at the next reservation. There is one block, so a pointer from an earlier call must not be used
// once the next call has been made.
uint8_t* RecordAlloc(int kind, CD3DTexture*, uint32_t, int n) {
  // An empty scratch means there is no earlier reservation to collect, as at the first call after
  // a test has cleared both vectors. Clearing g_pieces alone while scratch still held data would
  // make back() run on an empty vector.
  if (!g_scratch.empty()) {
    Piece& last = g_pieces.back();
    // This has to come before the push_back and the assign below: the first may move the elements
    // and leave the reference dangling, the second overwrites the data being saved.
    std::memcpy(last.verts.data(), g_scratch.data(), last.verts.size() * sizeof(VertexPNCT));
  }
  g_pieces.push_back({kind, std::vector<VertexPNCT>(size_t(n))});
  g_scratch.assign(size_t(n) * sizeof(VertexPNCT), 0);
  return g_scratch.data();
}
// Copies the last reservation's vertices out of the scratch block.
void SettlePieces() {
  if (!g_pieces.empty() && !g_scratch.empty())
    std::memcpy(g_pieces.back().verts.data(), g_scratch.data(),
                g_pieces.back().verts.size() * sizeof(VertexPNCT));
}

// Flattens the first row of a script array. A value that is no array, or an array without rows,
// gives an empty vector, so callers that index the result first assert its size or know it to be
// filled. Each item's real member is read without a look at its kind, so this suits arrays of
// numbers only.
std::vector<double> Elements(const RValue& v) {
  std::vector<double> out;
  if (ValueKind(&v) != VALUE_ARRAY || !v.arr || v.arr->rowCount < 1) return out;
  const RefArrayRow& row = v.arr->rows[0];
  for (int i = 0; i < row.length; i++) out.push_back(row.items[i].real);
  return out;
}

class D3DTest : public RendererTest {
 protected:
  // Brings the globals these tests share to a known start. The light table is not among them, so a
  // test that changes g_Lights puts the default back itself before it ends.
  void SetUp() override {
    RendererTest::SetUp();
    folder = ::testing::TempDir() + "kq_d3d_test/";
    LoadSave_SetFoldersForTest(folder.c_str(), folder.c_str());
    // The static outlives the fixture object, which gtest builds anew for each test, so
    // registration happens once per process. Both modes are registered side by side, which lets
    // one test call older names and newer names alike.
    static bool registered = false;
    if (!registered) {
      RegisterD3DFunctionsFor(false);
      RegisterD3DFunctionsFor(true);
      RegisterBufferFunctions();
      registered = true;
    }
    Event_SetErrorReporter(Capture);
    RuntimeError_SetReportHandler(CaptureRuntime);
    RuntimeError_SetEndHandler(NoEnd);
    // The recorders are emptied for each test because they are globals: reports or pieces from the
    // test before would otherwise upset the exact counts checked later.
    g_reports.clear();
    g_pieces.clear();
    g_scratch.clear();
    g_States.Reset();
    GR_Draw_SetColourWord(0xFFFFFFFFu);
  }
  // The hooks point at functions that write to this file's globals, so they are taken out before
  // the renderer goes down and before a test of another fixture runs.
  void TearDown() override {
    GR_D3D_SetPrimitiveAllocHook(nullptr);
    Event_SetErrorReporter(nullptr);
    RuntimeError_SetReportHandler(nullptr);
    RuntimeError_SetEndHandler(nullptr);
    LoadSave_SetFoldersForTest(nullptr, nullptr);
    RendererTest::TearDown();
  }
  // The empty string stands for no report. Older messages stay in the list until a test clears it,
  // so two checks in a row for the same text need a clear between them, or the first message would
  // satisfy the second check.
  std::string LastReport() const { return g_reports.empty() ? "" : g_reports.back().text; }
  // A texture table of this renderer's textures: slots earlier tests left behind (their devices are
  // gone) are dropped unreleased.
  void StartTextures() {
    Texture_ResetTable();
    Runner_InstallTextureDevice();
  }
  // As shut-down does: the texture table goes before the renderer.
  void EndTextures() {
    Texture_Quit();
    Texture_SetDevice(nullptr);
  }
  void WatchPrimitives() { GR_D3D_SetPrimitiveAllocHook(RecordAlloc); }
  std::string folder;
};

// ---- registration -----------------------------------------------------------------------------------

TEST(D3DRegistration, NamesPerModeWithCountsAndPureFlags) {
  std::vector<D3DBuiltinName> older = D3D_BuiltinNames(false), layer = D3D_BuiltinNames(true);
  // The totals are 103 names for the older mode and 104 for the layer mode. Adding or removing a
  // built-in in either list means changing its sum here.
  EXPECT_EQ(older.size(), 89u + 14u);
  EXPECT_EQ(layer.size(), 14u + 90u);
  // Returns a pointer into the list it was given, so the list must stay alive and unchanged while
  // the result is used. A name that is absent gives null.
  auto find = [](const std::vector<D3DBuiltinName>& list, const char* name) -> const D3DBuiltinName* {
    for (const D3DBuiltinName& n : list)
      if (n.name == name) return &n;
    return nullptr;
  };
  struct Case {
    const char* name;
    bool inOlder, inLayer;
    int argc;
    bool pure;
  };
  // An argc of -1 leaves the count open. gpu_set_fog needs that because it accepts either four
  // values or one array, and it checks the count itself with its own message.
  const Case cases[] = {
      {"d3d_start", true, false, 0, true},
      {"d3d_set_projection_ext", true, false, 13, true},
      {"d3d_vertex_normal_texture_color", true, false, 10, true},
      {"d3d_model_vertex_normal_texture_colour", true, false, 11, true},
      {"Tesk_EnableAlphaBlend", true, false, 1, false},
      {"matrix_get", true, true, 1, true},
      {"matrix_transform_vertex", true, true, 4, true},
      {"draw_flush", true, true, 0, false},
      {"draw_texture_flush", true, true, 0, false},
      {"gpu_set_fog", false, true, -1, true},
      {"gpu_get_tex_max_aniso", false, true, 0, true},
      {"gpu_get_tex_max_aniso_ext", false, true, 1, true},
      {"matrix_stack_push", false, true, 0, true},
      {"draw_light_get", false, true, 1, true},
      {"d3d_light_define_point", true, false, 6, true},
      {"draw_light_define_point", false, true, 6, true},
  };
  for (const Case& c : cases) {
    const D3DBuiltinName* o = find(older, c.name);
    const D3DBuiltinName* l = find(layer, c.name);
    EXPECT_EQ(o != nullptr, c.inOlder) << c.name;
    EXPECT_EQ(l != nullptr, c.inLayer) << c.name;
    // A name present in both modes is checked through its older entry, so for matrix_get or
    // draw_flush the count and the pure flag of the layer entry are not compared here.
    const D3DBuiltinName* n = o ? o : l;
    if (!n) continue;
    EXPECT_EQ(n->argc, c.argc) << c.name;
    EXPECT_EQ(n->pure, c.pure) << c.name;
  }
  // A set drops repeats, so the sizes agree only if no name stands twice in the older list.
  std::set<std::string> unique;
  for (const D3DBuiltinName& n : older) unique.insert(n.name);
  EXPECT_EQ(unique.size(), older.size());
}

// ---- matrices -----------------------------------------------------------------------------------------

TEST_F(D3DTest, MatrixBuildCases) {
  struct Case {
    std::vector<double> args;
    int element;
    double want;
  };
  // The nine arguments are position, rotation in degrees and scale, three of each. The matrix is
  // for row vectors, with the position in elements 12 to 14. A z rotation of 90 puts -1 in element
  // 1 and 1 in element 4, so the x axis turns to negative y; an x rotation of 90 puts -1 in
  // element 6, so y turns to negative z.
  const Case cases[] = {
      {{0, 0, 0, 0, 0, 0, 1, 1, 1}, 0, 1},  {{0, 0, 0, 0, 0, 0, 1, 1, 1}, 5, 1},
      {{0, 0, 0, 0, 0, 0, 1, 1, 1}, 1, 0},  {{0, 0, 0, 0, 0, 90, 1, 1, 1}, 1, -1},
      {{0, 0, 0, 0, 0, 90, 1, 1, 1}, 4, 1}, {{0, 0, 0, 0, 0, 90, 1, 1, 1}, 0, 0},
      {{5, 6, 7, 0, 0, 0, 1, 1, 1}, 12, 5}, {{5, 6, 7, 0, 0, 0, 1, 1, 1}, 14, 7},
      {{0, 0, 0, 0, 0, 0, 2, 3, 4}, 10, 4}, {{0, 0, 0, 90, 0, 0, 1, 1, 1}, 6, -1},
  };
  for (const Case& c : cases) {
    std::vector<RValue> a;
    for (double d : c.args) a.push_back(::Num(d));
    std::vector<double> m = Elements(CallV("matrix_build", a));
    // This must be a hard assertion: if the call failed, the vector would be empty and the
    // indexing below would read past its end.
    ASSERT_EQ(m.size(), 16u);
    // The tolerance is needed for the rotations, since the cosine of 90 degrees worked out in
    // floating point is a tiny number and not exactly 0.
    EXPECT_NEAR(m[size_t(c.element)], c.want, 1e-6) << c.element;
  }
  // Any count but 9 is a fatal error with no result (the call gate already refuses fewer).
  std::vector<RValue> ten(10, ::Num(0));
  RValue r = CallV("matrix_build", ten);
  EXPECT_EQ(ValueKind(&r), VALUE_UNDEFINED);
  ASSERT_EQ(g_reports.size(), 1u);
  EXPECT_EQ(g_reports[0].text, "Illegal argument count or type");
  EXPECT_TRUE(g_reports[0].fatal);
}

TEST_F(D3DTest, MatrixMultiplyTransformAndErrors) {
  // Sixteen different values, 1 to 16, make an element that is lost, moved or transposed show up
  // when the product with the identity is compared.
  std::vector<double> m(16);
  for (int i = 0; i < 16; i++) m[size_t(i)] = i + 1;
  std::vector<double> out =
      Elements(CallV("matrix_multiply", {Array(Elements(Call("matrix_build_identity", {}))), Array(m)}));
  EXPECT_EQ(out, m);
  // A pure translation by 10, 20 and 30. The vertex 1, 2, 3 must come out as 11, 22, 33, which
  // holds only if elements 12 to 14 are taken as the offset.
  std::vector<double> t = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 20, 30, 1};
  EXPECT_EQ(Elements(CallV("matrix_transform_vertex", {Array(t), ::Num(1), ::Num(2), ::Num(3)})),
            (std::vector<double>{11, 22, 33}));

  // Each message expected in this run of calls differs from the one before it. A call that
  // reported nothing would leave the older text as the last report and fail, so no clear is needed
  // in between.
  CallV("matrix_multiply", {Array(m), Array(m), Array(m)});
  EXPECT_EQ(LastReport(), "Illegal argument count expected 2 got 3");
  CallV("matrix_multiply", {Array(m), ::Num(3)});
  EXPECT_EQ(LastReport(), "Illegal argument type expected array");
  CallV("matrix_multiply", {Array(m), Array({1, 2, 3})});
  EXPECT_EQ(LastReport(), "Illegal matrix expected array with 16 elements");
  CallV("matrix_transform_vertex", {Array({1, 2}), ::Num(1), ::Num(2), ::Num(3)});
  EXPECT_EQ(LastReport(), "Illegal argument type");
  // Kinds outside 0-2 (negative ones too) never reach the matrix store.
  for (double kind : {3.0, -1.0}) {
    // Both kinds expect the same text, so the list is emptied first; otherwise the report for 3
    // would pass for the one for -1.
    g_reports.clear();
    Call("matrix_get", {kind});
    EXPECT_EQ(LastReport(), "Illegal matrix type");
  }
  CallV("matrix_set", {::Num(2), Array({1, 2, 3})});
  EXPECT_EQ(LastReport(), "Illegal matrix");
  CallV("matrix_set", {::Num(2), Array(t)});
  // The refused three-element matrix came before this valid one, so the read-back also shows that
  // an earlier error does not block a later set.
  EXPECT_EQ(Elements(Call("matrix_get", {2})), t);
  Call("matrix_build_projection_perspective", {0, 10, 1, 100});
  EXPECT_EQ(LastReport(), "matrix_build_projection_perspective() - can't have width or height of zero");
}

TEST_F(D3DTest, FrustumDefaultsAndBuild) {
  // Before any build the planes reject everything but a sphere through the origin.
  EXPECT_EQ(Num("frustum_test_sphere", {0, 0, 0, 0}), 1);
  EXPECT_EQ(Num("frustum_test_sphere", {1, 1, 1, 0}), 0);
  Matrix id;
  Matrix_Identity(&id);
  GR_D3D_SetMatrix(GR_MATRIX_VIEW, id);
  Matrix ortho;
  Matrix_BuildOrtho(&ortho, 200, 100, 0, 100);
  GR_D3D_SetMatrix(GR_MATRIX_PROJECTION, ortho);
  // The planes are taken from the view and projection matrices set at this moment, so both have to
  // be in place first. Setting a matrix afterwards would need another build.
  EXPECT_EQ(Num("frustum_build", {}), 0);
  struct Case {
    float x, y, z, r;
    double in;
  };
  // With an identity view, the 200 by 100 projection with depth 0 to 100 is a box: x from -100 to
  // 100, y from -50 to 50, z from 0 to 100. A point at x 101 lies 1 outside and fails, but with
  // radius 2 the sphere reaches back in and passes.
  const Case cases[] = {{0, 0, 50, 0, 1},   {99, 0, 50, 0, 1}, {101, 0, 50, 0, 0}, {101, 0, 50, 2, 1},
                        {0, -51, 50, 0, 0}, {0, 0, -1, 0, 0},  {0, 0, 101, 0, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(Num("frustum_test_sphere", {c.x, c.y, c.z, c.r}), c.in) << c.x << " " << c.z;
  GR_D3D_StartUp();
}

TEST_F(D3DTest, MatrixStackLimitsAndMessages) {
  Call("matrix_stack_clear", {});
  EXPECT_EQ(Num("matrix_stack_is_empty", {}), 1);
  std::vector<double> t = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1};
  CallV("matrix_stack_push", {Array(t)});
  CallV("matrix_stack_push", {Array(t)});
  EXPECT_EQ(Elements(Call("matrix_stack_top", {}))[12], 2);  // the argument times the old top
  // A push given something that is no matrix is reported and adds no entry, and so is a push of a
  // wrong-sized array. The count of 50 further down relies on both having left the stack alone.
  CallV("matrix_stack_push", {::Num(4)});
  EXPECT_EQ(LastReport(), "matrix_stack_push() - argument must be matrix");
  EXPECT_FALSE(g_reports.back().fatal);
  CallV("matrix_stack_push", {Array({1, 2})});
  EXPECT_EQ(LastReport(), "matrix_stack_multiply() - matrix not valid");
  // Two entries are already there, so the loop adds 48 to reach the limit of exactly 50. The next
  // push must be refused with the top unchanged.
  for (int i = 2; i < 50; i++) Call("matrix_stack_push", {});
  EXPECT_EQ(g_MatrixStack.top, 50);
  g_reports.clear();
  Call("matrix_stack_push", {});
  EXPECT_EQ(LastReport(), "matrix_stack_push() - stack is full");
  EXPECT_EQ(g_MatrixStack.top, 50);
  // Two pops more than there are entries: popping an empty stack has to leave it empty and usable,
  // and its top then reads as the identity.
  for (int i = 0; i < 52; i++) Call("matrix_stack_pop", {});
  EXPECT_EQ(Num("matrix_stack_is_empty", {}), 1);
  EXPECT_EQ(Elements(Call("matrix_stack_top", {})), Elements(Call("matrix_build_identity", {})));
  // The two ways of being wrong differ in weight: a value that is no matrix is reported and the
  // game goes on, while an array of the wrong size is fatal.
  CallV("matrix_stack_set", {::Num(1)});
  EXPECT_EQ(LastReport(), "matrix_stack_set() - expects matrix");
  EXPECT_FALSE(g_reports.back().fatal);
  // A matrix of the wrong size, and a projection that would divide by zero, end the game.
  CallV("matrix_stack_set", {Array({1, 2, 3})});
  EXPECT_EQ(LastReport(), "matrix_stack_set() - Illegal matrix");
  EXPECT_TRUE(g_reports.back().fatal);
  // The first set has a field of view of 0, the second an aspect of 0. Both give the same text,
  // hence the clear at the start of each round.
  for (std::initializer_list<double> bad : {std::initializer_list<double>{0, 1, 1, 100}, {60, 0, 1, 100}}) {
    g_reports.clear();
    Call("matrix_build_projection_perspective_fov", bad);
    EXPECT_EQ(LastReport(), "matrix_build_projection_perspective_fov() - can't have fov or aspect of zero");
    ASSERT_FALSE(g_reports.empty());
    EXPECT_TRUE(g_reports.back().fatal);
  }
}

// ---- GPU state ----------------------------------------------------------------------------------------

TEST_F(D3DTest, BlendModesRoundTrip) {
  struct Case {
    const char* setter;
    std::vector<double> args;
    double mode;
  };
  // Reading back works from the factors: the pair 5, 2 is recognised as mode 1, while 1, 1 matches
  // no mode and gives -1. Separate alpha factors have to equal the colour factors to be
  // recognised, so 5, 2, 5, 6 gives -1 but 5, 6, 5, 6 gives 0. An unknown mode such as 77 falls
  // back to 0.
  const Case cases[] = {
      {"gpu_set_blendmode", {1}, 1},
      {"gpu_set_blendmode", {2}, 2},
      {"gpu_set_blendmode", {3}, 3},
      {"gpu_set_blendmode", {0}, 0},
      {"gpu_set_blendmode", {77}, 0},
      {"gpu_set_blendmode_ext", {5, 2}, 1},
      {"gpu_set_blendmode_ext", {1, 1}, -1},
      {"gpu_set_blendmode_ext_sepalpha", {5, 2, 5, 6}, -1},
      {"gpu_set_blendmode_ext_sepalpha", {5, 6, 5, 6}, 0},
  };
  for (const Case& c : cases) {
    std::vector<RValue> a;
    for (double d : c.args) a.push_back(::Num(d));
    EXPECT_EQ(CallV(c.setter, a).real, -1);
    EXPECT_EQ(Num("gpu_get_blendmode", {}), c.mode) << c.setter << " " << c.args[0];
  }
  EXPECT_EQ(g_States.GetRenderState(33), 1u);
  // Array forms: at least two values for _ext, exactly four for _sepalpha.
  CallV("gpu_set_blendmode_ext", {Array({5, 4, 9})});
  EXPECT_EQ(Num("gpu_get_blendmode", {}), 2);
  CallV("gpu_set_blendmode_ext", {Array({5})});
  EXPECT_EQ(LastReport(), "gpu_set_blendmode_ext() - invalid array (must be 2 values)");
  // Sets mode 0 as a known start for the refusals below. Had the first values of 5, 2, 5 or 5, 2,
  // 5, 2, 1 been used after all, the mode would no longer read 0.
  CallV("gpu_set_blendmode_ext_sepalpha", {Array({5, 6, 5, 6})});
  EXPECT_EQ(Num("gpu_get_blendmode", {}), 0);
  for (std::vector<double> bad : {std::vector<double>{5, 2, 5}, std::vector<double>{5, 2, 5, 2, 1}}) {
    g_reports.clear();
    CallV("gpu_set_blendmode_ext_sepalpha", {Array(bad)});
    EXPECT_EQ(LastReport(), "gpu_set_blendmode_ext_sepalpha() - invalid array (must be 4 values)");
    EXPECT_EQ(Num("gpu_get_blendmode", {}), 0);  // nothing was set
  }
  Call("gpu_get_blendmode", {1});
  EXPECT_EQ(LastReport(), "gpu_get_blendmode() - shouldn't take any arguments");
}

TEST_F(D3DTest, FogColourWriteAndSamplerSetters) {
  // Script colours hold red in the lowest byte and the stored state holds it in the third, with
  // full alpha. So 0x0000FF comes back as 0xFFFF0000, while green, 0x00FF00, keeps its place.
  Call("gpu_set_fog", {1, 0x0000FF, 10, 200});
  std::vector<double> fog = Elements(Call("gpu_get_fog", {}));
  EXPECT_EQ(fog, (std::vector<double>{1, double(0xFFFF0000u), 10, 200}));
  // Switching fog off keeps the colour and distances.
  Call("gpu_set_fog", {0, 0x00FF00, 1, 2});
  fog = Elements(Call("gpu_get_fog", {}));
  EXPECT_EQ(fog, (std::vector<double>{0, double(0xFFFF0000u), 10, 200}));
  CallV("gpu_set_fog", {Array({1, 0x00FF00, 5, 6})});
  EXPECT_EQ(Elements(Call("gpu_get_fog", {}))[1], double(0xFF00FF00u));
  for (std::vector<double> bad : {std::vector<double>{1, 2, 3}, std::vector<double>{1, 2, 3, 4, 5}}) {
    g_reports.clear();
    CallV("gpu_set_fog", {Array(bad)});
    EXPECT_EQ(LastReport(), "gpu_set_fog() - invalid array (must be 4 values)");
  }
  Call("gpu_set_fog", {1, 2});
  EXPECT_EQ(LastReport(),
            "gpu_set_fog() - wrong number of parameters (parameters are (enable, color, start, end))");

  // The flags become one bit each, from the lowest up: 1, 0, 1, 0 gives 1 + 4 = 5.
  Call("gpu_set_colourwriteenable", {1, 0, 1, 0});
  EXPECT_EQ(g_States.GetRenderState(24), 5u);
  EXPECT_EQ(Elements(Call("gpu_get_colorwriteenable", {})), (std::vector<double>{1, 0, 1, 0}));

  Call("gpu_set_texrepeat", {1});
  // The sum checks both address states of a stage in one go: with repeat on, each of the two is 0.
  for (int s = 0; s < 8; s++) EXPECT_EQ(g_States.GetSamplerState(s, 2) + g_States.GetSamplerState(s, 3), 0u);
  EXPECT_EQ(Num("gpu_get_texrepeat", {}), 1);
  // Switching one stage off must not reach the others. The plain getter still answers 1, so it
  // does not follow stage 3.
  Call("gpu_set_tex_repeat_ext", {3, 0});
  EXPECT_EQ(Num("gpu_get_tex_repeat_ext", {3}), 0);
  EXPECT_EQ(Num("gpu_get_texrepeat", {}), 1);

  // A level out of range is announced on the console and not through the error handlers, so the
  // text is captured here. The range is 1 to 16; the refused 0 and 17 both leave the level at 16.
  CaptureRelease console;
  Call("gpu_set_tex_max_aniso", {16});
  EXPECT_EQ(Num("gpu_get_tex_max_aniso", {}), 16);
  Call("gpu_set_tex_max_aniso", {0});
  Call("gpu_set_tex_max_aniso_ext", {2, 17});
  EXPECT_EQ(Num("gpu_get_tex_max_aniso_ext", {2}), 16);
  EXPECT_NE(console.Text().find("gpu_set_tex_max_aniso() - value must be between 1 and 16"),
            std::string::npos);
  // The _ext form reads the stage before the level, also when the level is then refused.
  RValue noStage;
  ValueSetUndefined(&noStage);
  g_reports.clear();
  CallV("gpu_set_tex_max_aniso_ext", {noStage, ::Num(0)});
  EXPECT_EQ(LastReport(),
            "gpu_set_tex_max_aniso_ext argument 1 incorrect type (undefined) expecting a Number (ZVGI32)");
  EXPECT_EQ(Num("gpu_get_tex_max_aniso_ext", {0}), 16);

  // Stages not below 8 (negative ones included) are ignored; getters give their default.
  g_reports.clear();
  Call("gpu_set_texfilter_ext", {8, 1});
  Call("gpu_set_tex_mip_bias_ext", {-1, 2.5});
  EXPECT_EQ(Num("gpu_get_texfilter_ext", {-1}), 0);
  EXPECT_EQ(Num("gpu_get_tex_mip_bias_ext", {9}), -1);
  EXPECT_TRUE(g_reports.empty());
  Call("gpu_set_tex_mip_bias_ext", {1, 2.5});
  EXPECT_EQ(Num("gpu_get_tex_mip_bias_ext", {1}), 2.5);
  // The expected text holds the single character 0x0C between "true" and "alse". The literal is
  // split there because a hexadecimal escape takes as many hex digits as follow, and the "a" of
  // "alse" would be swallowed by it.
  Call("gpu_set_zwriteenable", {1, 2});
  EXPECT_EQ(LastReport(),
            "gpu_set_zwriteenable() - wrong number of parameters (takes a single true\x0c"
            "alse parameter)");
}

// Every state built-in called with a wrong count names itself in its own words, reports without
// ending the game, changes no state and answers its default.
TEST_F(D3DTest, WrongArgumentCountsNameTheBuiltIn) {
  const std::string tf =
      "wrong number of parameters (takes a single true\x0c"
      "alse parameter)";
  // The name called and the name in the message are listed apart because aliases share one body:
  // gpu_set_tex_repeat reports as gpu_set_texrepeat. For gpu_set_colorwriteenable a lone argument
  // counts as the array form, so its message speaks of an invalid array and not of four
  // parameters.
  const struct {
    const char* name;
    std::initializer_list<double> args;
    std::string message;
    double result;
  } cases[] = {
      {"gpu_set_blendenable", {}, "gpu_set_blendenable() - " + tf, -1},
      {"gpu_set_ztestenable", {1, 1}, "gpu_set_ztestenable() - " + tf, -1},
      {"gpu_set_zfunc", {}, "gpu_set_zfunc() - should be passed a single parameter", -1},
      {"gpu_set_cullmode", {}, "gpu_set_cullmode() - should be passed a single parameter", -1},
      {"gpu_set_blendmode", {}, "gpu_set_blendmode() - should be passed a single parameter", -1},
      {"gpu_set_blendmode_ext", {1, 2, 3}, "gpu_set_blendmode_ext() - should be passed two parameters", -1},
      {"gpu_set_blendmode_ext_sepalpha",
       {1, 2},
       "gpu_set_blendmode_ext_sepalpha() - should be passed four parameters",
       -1},
      {"gpu_set_colorwriteenable", {1}, "gpu_set_colourwriteenable() - invalid array (must be 4 values)", -1},
      {"gpu_set_colourwriteenable",
       {1, 1},
       "gpu_set_colourwriteenable() - should be passed four parameters",
       -1},
      {"gpu_set_alphatestenable", {}, "gpu_set_alphatestenable() - " + tf, -1},
      {"gpu_set_alphatestfunc", {}, "gpu_set_alphatestfunc() - should be passed a single parameter", -1},
      {"gpu_set_texfilter", {}, "gpu_set_texfilter() - should be passed a single parameter", -1},
      {"gpu_set_tex_filter_ext",
       {1},
       "gpu_set_texfilter_ext() - incorrect number of parameters, should be (stage,linear)",
       -1},
      {"gpu_set_tex_repeat", {}, "gpu_set_texrepeat() - should be passed a single parameter", -1},
      {"gpu_set_texrepeat_ext",
       {1},
       "gpu_set_texrepeat_ext() - incorrect number of parameters, should be (stage,repeat)",
       -1},
      {"gpu_set_tex_mip_filter", {}, "gpu_set_texmipfilter() - should be passed a single parameter", -1},
      {"gpu_set_tex_mip_filter_ext",
       {1},
       "gpu_set_texmipfilter_ext() - incorrect number of parameters, should be (stage,filter)",
       -1},
      {"gpu_set_tex_mip_bias", {}, "gpu_set_texmipbias() - should be passed a single parameter", -1},
      {"gpu_set_tex_mip_bias_ext",
       {1},
       "gpu_set_texmipbias_ext() - incorrect number of parameters, should be (stage,bias)",
       -1},
      {"gpu_set_tex_min_mip", {}, "gpu_set_texminmip() - should be passed a single parameter", -1},
      {"gpu_set_tex_min_mip_ext",
       {1},
       "gpu_set_texminmip_ext() - incorrect number of parameters, should be (stage,minmip)",
       -1},
      {"gpu_set_tex_max_mip", {}, "gpu_set_texmaxmip() - should be passed a single parameter", -1},
      {"gpu_set_tex_max_mip_ext",
       {1},
       "gpu_set_texmaxmip_ext() - incorrect number of parameters, should be (stage,maxmip)",
       -1},
      {"gpu_set_tex_max_aniso", {}, "gpu_set_texmaxaniso() - should be passed a single parameter", -1},
      {"gpu_set_tex_max_aniso_ext",
       {1},
       "gpu_set_texmaxaniso_ext() - incorrect number of parameters, should be (stage,maxaniso)",
       -1},
      {"gpu_set_tex_mip_enable", {}, "gpu_set_texmipenable() - should be passed a single parameter", -1},
      {"gpu_get_blendenable", {1}, "gpu_get_blendenable() - shouldn't take any arguments", 0},
      {"gpu_get_ztestenable", {1}, "gpu_get_ztestenable() - shouldn't take any arguments", 0},
      {"gpu_get_zfunc", {1}, "gpu_get_zfunc() - shouldn't take any arguments", 0},
      {"gpu_get_zwriteenable", {1}, "gpu_get_zwriteenable() - shouldn't take any arguments", 0},
      {"gpu_get_cullmode", {1}, "gpu_get_cullmode() - shouldn't take any arguments", 0},
      {"gpu_get_blendmode_ext", {1}, "gpu_get_blendmode_ext() - shouldn't take any arguments", -1},
      {"gpu_get_blendmode_ext_sepalpha",
       {1},
       "gpu_get_blendmode_ext_sepalpha() - shouldn't take any arguments",
       -1},
      {"gpu_get_blendmode_src", {1}, "gpu_get_blendmode_src() - shouldn't take any arguments", 0},
      {"gpu_get_blendmode_dest", {1}, "gpu_get_blendmode_dest() - shouldn't take any arguments", 0},
      {"gpu_get_blendmode_srcalpha", {1}, "gpu_get_blendmode_srcalpha() - shouldn't take any arguments", 0},
      {"gpu_get_blendmode_destalpha", {1}, "gpu_get_blendmode_destalpha() - shouldn't take any arguments", 0},
      {"gpu_get_colourwriteenable", {1}, "gpu_get_colorwriteenable_r() - shouldn't take any arguments", 0},
      {"gpu_get_alphatestenable", {1}, "gpu_get_alphatestenable() - shouldn't take any arguments", 0},
      {"gpu_get_alphatestref", {1}, "gpu_get_alphatestref() - shouldn't take any arguments", 0},
      {"gpu_get_alphatestfunc", {1}, "gpu_get_alphatestfunc() - shouldn't take any arguments", 0},
      {"gpu_get_tex_filter", {1}, "gpu_get_texfilter() - shouldn't take any arguments", 0},
      {"gpu_get_texfilter_ext",
       {},
       "gpu_get_texfilter_ext() - wrong number of arguments - should take stage index",
       0},
      {"gpu_get_texrepeat", {1}, "gpu_get_texrepeat() - shouldn't take any arguments", 0},
      {"gpu_get_tex_repeat_ext",
       {},
       "gpu_get_texrepeat_ext() - wrong number of arguments - should take stage index",
       0},
      {"gpu_get_tex_mip_filter", {1}, "gpu_get_texmipfilter() - shouldn't take any arguments", -1},
      {"gpu_get_tex_mip_filter_ext",
       {},
       "gpu_get_texmipfilter_ext() - incorrect number of parameters, should take stage index",
       -1},
      {"gpu_get_tex_mip_bias", {1}, "gpu_get_texmipbias() - shouldn't take any parameters", -1},
      {"gpu_get_tex_mip_bias_ext",
       {},
       "gpu_get_texmipbias_ext() - incorrect number of parameters, should take stage index",
       -1},
      {"gpu_get_tex_min_mip", {1}, "gpu_get_texminmip() - shouldn't take any parameters", -1},
      {"gpu_get_tex_min_mip_ext",
       {},
       "gpu_get_texminmip_ext() - incorrect number of parameters, should take stage index",
       -1},
      {"gpu_get_tex_max_mip", {1}, "gpu_get_texmaxmip() - shouldn't take any parameters", -1},
      {"gpu_get_tex_max_mip_ext", {}, "gpu_get_texmaxmip_ext() - should take stage index", -1},
      {"gpu_get_tex_max_aniso", {1}, "gpu_get_texmaxaniso() - shouldn't take any parameters", -1},
      {"gpu_get_tex_max_aniso_ext", {}, "gpu_get_texmaxaniso_ext() - should take stage index", -1},
      {"gpu_get_tex_mip_enable", {1}, "gpu_get_texmipenable() - shouldn't take any parameters", -1},
      {"gpu_get_tex_mip_enable_ext", {}, "gpu_get_texmipenable_ext() - should take stage index", -1},
      {"gpu_set_state", {}, "gpu_set_state() - wrong number of arguments - should take ds_map", -1},
      {"draw_light_get", {}, "draw_light_get() - wrong number of arguments - should take light index", -999},
      {"draw_light_get", {8}, "draw_light_get() - light index out of range", -999},
  };
  // Collects 36 render states and 10 states for each of 8 stages, 116 values, so one comparison
  // shows whether a refused call touched one of them.
  auto snapshot = [] {
    std::vector<uint32_t> out;
    for (int e = 0; e < 36; e++) out.push_back(g_States.GetRenderState(e));
    for (int s = 0; s < 8; s++)
      for (int k = 0; k < 10; k++) out.push_back(g_States.GetSamplerState(s, k));
    return out;
  };
  for (const auto& c : cases) {
    g_reports.clear();
    std::vector<uint32_t> before = snapshot();
    RValue r = Call(c.name, c.args);
    // One report and no more: a built-in that complained and then went on to read its missing
    // arguments would add a second.
    ASSERT_EQ(g_reports.size(), 1u) << c.name;
    EXPECT_EQ(g_reports[0].text, c.message) << c.name;
    EXPECT_FALSE(g_reports[0].fatal) << c.name;
    // The marker -999 means that no value may come back. Otherwise a result that is no number is
    // turned into -12345, which no case expects, so a wrong kind fails as a wrong number would.
    if (c.result == -999)  // no result
      EXPECT_EQ(ValueKind(&r), VALUE_UNDEFINED) << c.name;
    else
      EXPECT_EQ(ValueKind(&r) == VALUE_REAL ? r.real : -12345, c.result) << c.name;
    ValueRelease(&r);
    EXPECT_EQ(snapshot(), before) << c.name;
  }
}

TEST_F(D3DTest, StateMapRestoresEverything) {
  // Some states are moved off their defaults before the save. Without that, the reset below would
  // already bring back the saved picture and the restore would prove nothing.
  Call("gpu_set_blendmode", {1});
  Call("gpu_set_tex_mip_bias", {0.5});
  Call("gpu_set_fog", {1, 0x123456, 3, 300});
  int32_t map = int32_t(Num("gpu_get_state", {}));
  CDS_Map* m = DsMapGet(map);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->Size(), 98);
  uint32_t render[kRenderEntries], sampler[kSamplers][kSamplerStates];
  // Copies of the raw tables are kept for comparing byte by byte, which covers entries that no
  // getter used here would show.
  std::memcpy(render, g_States.currentRender, sizeof render);
  std::memcpy(sampler, g_States.currentSampler, sizeof sampler);

  g_States.Reset();
  EXPECT_EQ(Num("gpu_set_state", {double(map)}), -1);
  EXPECT_EQ(std::memcmp(render, g_States.currentRender, sizeof render), 0);
  EXPECT_EQ(std::memcmp(sampler, g_States.currentSampler, sizeof sampler), 0);

  // A key with a stage number addresses that stage, one without addresses stage 0.
  int32_t small = DsMapFromPairs(5, "mipbias3", 1.5, nullptr, "mipbias", 2.5, nullptr, "mipbias-1", 9.0,
                                 nullptr, "mipbias99999999999", 9.0, nullptr, "maxaniso8", 9.0, nullptr);
  Call("gpu_set_state", {double(small)});
  EXPECT_EQ(Num("gpu_get_tex_mip_bias_ext", {3}), 1.5);
  EXPECT_EQ(Num("gpu_get_tex_mip_bias_ext", {0}), 2.5);
  for (int stage = 0; stage < 8; stage++) EXPECT_NE(Num("gpu_get_tex_mip_bias_ext", {double(stage)}), 9.0);
  EXPECT_NE(Num("gpu_get_tex_max_aniso_ext", {7}), 9.0);
  Call("gpu_set_state", {99999});
  EXPECT_EQ(LastReport(), "gpu_set_state() - ds_map index is invalid");
  DsMapDestroy(map);
  DsMapDestroy(small);
}

// A state map writes each sampler state it names, alone and as given: a filter or address key leaves
// its partner state as it was, and a filter value other than 0 and 1 is kept. So a map that holds the
// two states of a pair apart restores them apart, whatever order the map walks its keys in.
TEST_F(D3DTest, StateMapWritesEachSamplerStateAlone) {
  uint32_t before[kSamplers][kSamplerStates];
  std::memcpy(before, g_States.currentSampler, sizeof before);
  // The state column is the index within a stage that the key stands for: 0 for magfilter, 1 for
  // minfilter, 2 for addressu and 3 for addressv. The digit at the end of the key is the stage, so
  // minfilter3 goes to stage 3, state 1.
  struct Case {
    const char* key;
    double value;
    int stage, state;
  } cases[] = {
      {"magfilter2", 2, 2, 0}, {"minfilter3", 0, 3, 1}, {"addressu1", 1, 1, 2},
      {"addressv4", 1, 4, 3},  {"addressu5", 2, 5, 2},  {"magfilter6", 0, 6, 0},
  };
  int32_t map = DsMapFromPairs(0);
  for (const Case& c : cases) {
    uint32_t old = before[c.stage][c.state];
    // If a default already had the wanted value, the case would pass without a write, so the test
    // stops here when the defaults change and the table needs other values.
    ASSERT_NE(old, uint32_t(c.value)) << c.key << ": the default already holds the value";
    DsMapGet(map)->AddKeyValue(c.key, c.value, nullptr);
  }
  EXPECT_EQ(Num("gpu_set_state", {double(map)}), -1);
  // The expected table is the starting one with just the six named entries replaced. Comparing the
  // whole of it shows that the partner states and the other stages stayed put.
  uint32_t want[kSamplers][kSamplerStates];
  std::memcpy(want, before, sizeof want);
  for (const Case& c : cases) want[c.stage][c.state] = uint32_t(c.value);
  for (int s = 0; s < kSamplers; s++)
    for (int t = 0; t < kSamplerStates; t++)
      EXPECT_EQ(g_States.currentSampler[s][t], want[s][t]) << "stage " << s << " state " << t;

  // What gpu_get_state then gives back restores the same apart pairs.
  int32_t saved = int32_t(Num("gpu_get_state", {}));
  // The reset makes sure that the values found afterwards came from the saved map and were not
  // simply left over.
  g_States.Reset();
  Call("gpu_set_state", {double(saved)});
  EXPECT_EQ(std::memcmp(want, g_States.currentSampler, sizeof want), 0);
  DsMapDestroy(map);
  DsMapDestroy(saved);
}

// Values given as one array, or in a state map, go through the argument readers as arguments do: a
// value of the wrong kind is the readers' run-time error, and a text is read where integers are read.
TEST_F(D3DTest, ArrayFormsAndStateMapsReadTheirValuesLikeArguments) {
  struct Case {
    const char* name;
    RValue array;
    const char* error;  // null: no error
  };
  // ArrayWith replaces one element of the list, counted from 0: null makes it undefined, a text
  // makes it a string. The messages count from 1, so spoiling element 2 is reported as argument 3.
  // The string "6" is refused where a float is read, yet "5" is accepted where an integer is read.
  const Case cases[] = {
      {"gpu_set_fog", ArrayWith({1, 0xFF, 5, 6}, 2, nullptr),
       "gpu_set_fog argument 3 incorrect type (undefined) expecting a Number (ZVGF)"},
      {"gpu_set_fog", ArrayWith({1, 0xFF, 5, 6}, 3, "6"),
       "gpu_set_fog argument 4 incorrect type (string) expecting a Number (ZVGF)"},
      {"gpu_set_blendmode_ext", ArrayWith({5, 2}, 1, nullptr),
       "gpu_set_blendmode_ext argument 2 incorrect type (undefined) expecting a Number (ZVGI32)"},
      {"gpu_set_colourwriteenable", ArrayWith({1, 1, 1, 1}, 3, nullptr),
       "gpu_set_colourwriteenable argument 4 incorrect type (undefined) expecting a Number (ZVGI32)"},
      {"gpu_set_blendmode_ext_sepalpha", ArrayWith({5, 2, 5, 2}, 0, "5"), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_reports.clear();
    CallV(c.name, {c.array});
    // A case without an expected error compares with the empty string, which is what LastReport
    // gives after the clear when nothing was reported.
    EXPECT_EQ(LastReport(), c.error ? c.error : "");
  }
  EXPECT_EQ(Num("gpu_get_blendmode", {}), 1);  // the text "5" was read as 5

  // Two bad arguments: the first is read, and reported, first.
  RValue bad;
  ValueSetUndefined(&bad);
  g_reports.clear();
  // With these handlers a reader's error does not stop the built-in, so both arguments are read
  // and both reported, and the order of the reports is the order of reading.
  CallV("gpu_set_blendmode_ext", {bad, bad});
  ASSERT_EQ(g_reports.size(), 2u);
  EXPECT_EQ(g_reports[0].text,
            "gpu_set_blendmode_ext argument 1 incorrect type (undefined) expecting a Number (ZVGI32)");

  // The same difference between the readers inside a map: the text "near" fails for the float
  // fogstart, while the text "4" is read as 4 for zfunc. The error names argument 1, the map
  // itself, and not the key.
  int32_t map = DsMapFromPairs(2, "fogstart", 0.0, "near", "zfunc", 0.0, "4");
  g_reports.clear();
  Call("gpu_set_state", {double(map)});
  EXPECT_EQ(LastReport(), "gpu_set_state argument 1 incorrect type (string) expecting a Number (ZVGF)");
  EXPECT_EQ(Num("gpu_get_zfunc", {}), 4);
  DsMapDestroy(map);
}

TEST_F(D3DTest, OlderSwitchesAndPushPop) {
  Call("d3d_set_culling", {1});
  EXPECT_EQ(g_States.GetRenderState(8), 2u);
  Call("d3d_set_shading", {0});
  EXPECT_EQ(g_States.GetRenderState(3), 1u);
  // Outside 3D mode the switch does not reach render state 1, which still reads 0 right after it.
  // It becomes 1 when d3d_start runs.
  Call("d3d_set_hidden", {1});
  EXPECT_EQ(g_States.GetRenderState(1), 0u);  // only in 3D mode
  EXPECT_EQ(Num("d3d_start", {}), 1);
  EXPECT_EQ(g_States.GetRenderState(1), 1u);
  EXPECT_EQ(Num("d3d_end", {}), 1);
  Call("draw_enable_alphablend", {0});
  EXPECT_EQ(g_States.GetRenderState(12), 0u);
  // The push saves the state at 0, the call between changes it to 1, and the pop must bring the 0
  // back.
  Call("gpu_push_state", {});
  Call("draw_enable_alphablend", {1});
  Call("gpu_pop_state", {});
  EXPECT_EQ(g_States.GetRenderState(12), 0u);
  EXPECT_EQ(Num("draw_flush", {}), 0);
}

// ---- primitive store ----------------------------------------------------------------------------------

TEST_F(D3DTest, LongPrimitivesContinueAcrossPieces) {
  WatchPrimitives();
  struct Case {
    int kind, n;
    std::vector<int> sizes;
  };
  // A piece holds up to 1000 vertices. Kind 4 is cut at 999, the last multiple of 3, so 1200 gives
  // 999 and 201. Connected kinds repeat vertices in the next piece: kind 3 one, so 1500 gives 1000
  // and 501, kinds 5 and 6 two, giving 502. Kind 0 reserves nothing.
  const Case cases[] = {{4, 1200, {999, 201}},  {3, 1500, {1000, 501}},     {5, 1500, {1000, 502}},
                        {6, 1500, {1000, 502}}, {2, 2001, {1000, 1000, 1}}, {0, 5, {}}};
  for (const Case& c : cases) {
    g_pieces.clear();
    g_scratch.clear();
    Call("d3d_primitive_begin", {double(c.kind)});
    // The vertex number is stored as x, so the pieces can be checked for which vertices they hold
    // and not just for how many.
    for (int i = 0; i < c.n; i++) Call("d3d_vertex", {double(i), 0, 0});
    Call("d3d_primitive_end", {});
    SettlePieces();
    std::vector<int> sizes;
    for (const Piece& p : g_pieces) sizes.push_back(int(p.verts.size()));
    EXPECT_EQ(sizes, c.sizes) << "kind " << c.kind;
    if (sizes.size() < 2) continue;
    // What the second piece starts with: the vertices that carry the primitive on.
    std::vector<float> head;
    for (size_t i = 0; i < 3; i++) head.push_back(g_pieces[1].verts[i].x);
    // Indexed by kind. Kind 2 goes straight on at 1000, kind 3 repeats 999, and kind 5 repeats 998
    // and 999. Kind 6 needs its first vertex, 0, again together with 999. Kinds 0 and 1 stay empty
    // because they never reach this point.
    const std::vector<float> wantHead[7] = {
        {}, {}, {1000, 1001, 1002}, {999, 1000, 1001}, {999, 1000, 1001}, {998, 999, 1000}, {0, 999, 1000}};
    EXPECT_EQ(head, wantHead[c.kind]) << "kind " << c.kind;
  }
  // Ending twice hands the same vertices on twice.
  g_pieces.clear();
  g_scratch.clear();
  Call("d3d_primitive_begin", {4});
  // The alpha of 0.5 becomes 127, or 0x7F, and the red byte moves up to the third place. The
  // marker bit, the lowest of the colour as given, moves with it to 0x10000. Red is already 0xFF
  // here, so the expected word is simply 0x7FFF0000.
  for (int i = 0; i < 3; i++) Call("d3d_vertex_colour", {double(i), 0, 0, 0x0000FF, 0.5});
  Call("d3d_primitive_end", {});
  Call("d3d_primitive_end", {});
  SettlePieces();
  ASSERT_EQ(g_pieces.size(), 2u);
  // A given colour has its lowest bit set; the draw colour has it cleared.
  EXPECT_EQ(g_pieces[1].verts[2].colour, 0x7FFF0000u | 0x10000u);
  // A new begin starts the store over, so the vertex is found at index 0. It can be read there at
  // once, before an end call hands it on.
  Call("d3d_primitive_begin", {4});
  Call("d3d_vertex", {0, 0, 0});
  EXPECT_EQ(g_D3DPrims.verts[0].colour, 0xFFFFFFFEu);
}

TEST_F(D3DTest, TexturePageEntriesMapCoordinatesAndOtherNumbersDrawUntextured) {
  StartTextures();
  std::vector<uint8_t> px(256 * 256 * 4, 0xFF);
  int32_t id = Texture_CreateFromRGBA(256, 256, px.data(), uint32_t(px.size()));
  ASSERT_GE(id, 0);
  // The handle stands for this entry, so the entry is static to keep its address valid beyond the
  // calls that use it. The texture id is known only at run time and is filled in before the handle
  // is made.
  static TPageEntry entry{64, 32, 32, 32, 0, 0, 32, 32, 32, 32, 0};
  entry.texture = int16_t(id);
  int32_t handle = TPage_Handle(&entry);
  WatchPrimitives();
  Call("d3d_primitive_begin_texture", {4, double(handle)});
  Call("d3d_vertex_texture", {0, 0, 0, 0.5, 1});
  // The entry starts at 64, 32 and measures 32 by 32 on a 256 texel page. So u is (64 + 0.5 * 32)
  // / 256 = 0.3125 and v is (32 + 1 * 32) / 256 = 0.25.
  EXPECT_FLOAT_EQ(g_D3DPrims.verts[0].u, 0.3125f);
  EXPECT_FLOAT_EQ(g_D3DPrims.verts[0].v, 0.25f);
  EXPECT_EQ(g_D3DPrims.texture, id);
  // A plain texture id covers the whole texture, so the same coordinates must pass through
  // unchanged. This also shows that the entry of the previous primitive is no longer applied.
  Call("d3d_primitive_begin_texture", {4, double(id)});
  Call("d3d_vertex_texture", {0, 0, 0, 0.5, 1});
  EXPECT_FLOAT_EQ(g_D3DPrims.verts[0].u, 0.5f);
  // A number that is neither a texture id in use nor a handle is no texture, never an address.
  Call("d3d_primitive_begin_texture", {4, 123456789});
  EXPECT_EQ(g_D3DPrims.texture, -1);
  EXPECT_FALSE(g_D3DPrims.hasEntry);
  // The entry is taken out of the handle table before the texture it refers to goes away.
  TPage_ForgetEntry(&entry);
  EndTextures();
}

TEST_F(D3DTest, ShapesHandOnTheirPrimitives) {
  WatchPrimitives();
  struct Case {
    const char* name;
    std::vector<double> args;
    std::vector<int> sizes;
  };
  // A block has 6 faces of 2 triangles, 36 vertices. A cylinder's side is a strip of 2 * (steps +
  // 1) and each cap has steps + 2. A step count of 2 gives the sizes for 3, namely 5, 8 and 5, and
  // 500 gives those for 128, an open side of 258. The ellipsoid with 24 steps makes 12 strips of 2
  // * 25.
  const Case cases[] = {
      {"d3d_draw_block", {0, 0, 0, 1, 1, 1, -1, 1, 1}, {36}},
      {"d3d_draw_cylinder", {0, 0, 0, 1, 1, 1, -1, 1, 1, 1, 2}, {5, 8, 5}},
      {"d3d_draw_cylinder", {0, 0, 0, 1, 1, 1, -1, 1, 1, 0, 500}, {258}},
      {"d3d_draw_cone", {0, 0, 0, 1, 1, 1, -1, 1, 1, 1, 8}, {18, 10}},
      {"d3d_draw_ellipsoid", {0, 0, 0, 1, 1, 1, -1, 1, 1, 24}, std::vector<int>(12, 50)},
      {"d3d_draw_wall", {0, 0, 0, 1, 1, 1, -1, 1, 1}, {4}},
      {"d3d_draw_floor", {0, 0, 0, 1, 1, 1, -1, 1, 1}, {4}},
  };
  for (const Case& c : cases) {
    g_pieces.clear();
    g_scratch.clear();
    std::vector<RValue> a;
    for (double d : c.args) a.push_back(::Num(d));
    CallV(c.name, a);
    SettlePieces();
    std::vector<int> sizes;
    for (const Piece& p : g_pieces) sizes.push_back(int(p.verts.size()));
    EXPECT_EQ(sizes, c.sizes) << c.name;
  }
  // A wall whose ends coincide draws nothing and leaves texture repeat as it was.
  GR_Texture_SetRepeatAll(false);
  g_pieces.clear();
  Call("d3d_draw_wall", {3, 4, 0, 3, 4, 10, -1, 1, 1});
  EXPECT_TRUE(g_pieces.empty());
  EXPECT_FALSE(GR_Texture_GetRepeat());
}

// ---- lights -------------------------------------------------------------------------------------------

TEST_F(D3DTest, LightTableAndDeviceLights) {
  // All bits set is the default ambient colour. This check relies on every earlier test having put
  // g_Lights back.
  EXPECT_EQ(Num("draw_light_get_ambient", {}), 4294967295.0);
  Call("draw_light_define_direction", {2, 0, 0, -2, 0xFFFFFF});
  std::vector<double> l = Elements(Call("draw_light_get", {2}));
  ASSERT_EQ(l.size(), 7u);
  // The direction 0, 0, -2 is brought to length 1. The table gives it back negated, as 0, 0, 1,
  // while the device light keeps the direction as given, with z at -1.
  EXPECT_EQ(std::vector<double>(l.begin() + 2, l.begin() + 6), (std::vector<double>{0, 0, 1, 1}));
  D3DLIGHT9 dl{};
  g_D3D.device->GetLight(2, &dl);
  EXPECT_EQ(dl.Type, D3DLIGHT_DIRECTIONAL);
  EXPECT_FLOAT_EQ(dl.Direction.z, -1.0f);

  Call("d3d_light_define_point", {1, 5, 6, 7, 0, 255});
  g_D3D.device->GetLight(1, &dl);
  // A range of 0 must still yield finite factors: 1 for the constant part and 0 for the linear
  // part.
  EXPECT_EQ(dl.Attenuation1, 0.0f);
  EXPECT_EQ(dl.Attenuation0, 1.0f);
  // The colour 255 is pure red in script order and comes back with full alpha added: 0xFF0000FF is
  // 4278190335. A light that was never defined, such as number 6, answers seven zeros.
  EXPECT_EQ(Elements(Call("draw_light_get", {1})), (std::vector<double>{0, 1, 5, 6, 7, 0, 4278190335.0}));
  EXPECT_EQ(Elements(Call("draw_light_get", {6})), (std::vector<double>{0, 0, 0, 0, 0, 0, 0}));

  // Every define and enable built-in refuses an index outside 0 to 7 with the same report, and changes
  // neither the table nor the device's light.
  const struct {
    const char* name;
    std::vector<double> rest;  // the arguments after the index
  } refusers[] = {
      {"d3d_light_define_direction", {1, 0, 0, 255}},
      {"d3d_light_define_point", {1, 2, 3, 50, 255}},
      {"d3d_light_enable", {1}},
      {"draw_light_define_point", {1, 2, 3, 50, 255}},
      {"draw_light_enable", {1}},
  };
  for (const auto& r : refusers)
    for (double bad : {8.0, -1.0, 100.0}) {
      SCOPED_TRACE(std::string(r.name) + " " + std::to_string(bad));
      g_reports.clear();
      GR_LightTable before = g_Lights;
      D3DLIGHT9 deviceBefore{};
      g_D3D.device->GetLight(7, &deviceBefore);
      std::vector<RValue> args{::Num(bad)};
      for (double d : r.rest) args.push_back(::Num(d));
      CallV(r.name, args);
      ASSERT_EQ(g_reports.size(), 1u);
      EXPECT_EQ(LastReport(), "Light index out of range - must be between 0 and 7 (inclusive)");
      EXPECT_FALSE(g_reports.back().fatal);
      EXPECT_EQ(std::memcmp(&before, &g_Lights, sizeof before), 0);
      D3DLIGHT9 deviceAfter{};
      g_D3D.device->GetLight(7, &deviceAfter);
      EXPECT_EQ(std::memcmp(&deviceBefore, &deviceAfter, sizeof deviceAfter), 0);
    }
  // A zero direction stays zero rather than becoming NaN.
  Call("d3d_light_define_direction", {3, 0, 0, 0, 255});
  EXPECT_EQ(g_Lights.direction[3][0], 0.0f);
  Call("draw_set_lighting", {1});
  EXPECT_EQ(g_States.GetRenderState(21), 1u);
  EXPECT_EQ(Num("draw_get_lighting", {}), 1);
  Call("d3d_light_enable", {1, 1});
  BOOL on = 0;
  g_D3D.device->GetLightEnable(1, &on);
  EXPECT_TRUE(on);
  // The ambient colour reaches the device with red and blue exchanged, so 0x112233 becomes
  // 0x332211, and without alpha bits.
  Call("d3d_light_define_ambient", {0x112233});
  DWORD ambient = 0;
  g_D3D.device->GetRenderState(D3DRS_AMBIENT, &ambient);
  EXPECT_EQ(ambient, 0x332211u);
  Call("d3d_set_lighting", {0});
  // SetUp does not reset the light table, so the defaults are put back here. Otherwise the next
  // test to ask for the ambient colour would get this one.
  g_Lights = GR_LightTable();
}

// Colours of the vertex, light and fog built-ins are integer arguments: a value that is no number is the
// integer reader's error, and a number past the 32-bit integers reads as the integer reader's
// indefinite value, not as every bit set.
TEST_F(D3DTest, ColoursAreIntegerArguments) {
  const struct {
    const char* name;
    std::vector<double> args;
    int colour;  // the colour's position
  } builtins[] = {
      {"d3d_vertex_colour", {1, 2, 3, 0, 1}, 3},
      {"d3d_vertex_texture_colour", {1, 2, 3, 0, 0, 0, 1}, 5},
      {"d3d_vertex_normal_colour", {1, 2, 3, 0, 0, 1, 0, 1}, 6},
      {"d3d_vertex_normal_texture_colour", {1, 2, 3, 0, 0, 1, 0, 0, 0, 1}, 8},
      {"d3d_light_define_ambient", {0}, 0},
      {"d3d_light_define_direction", {4, 0, 0, 1, 0}, 4},
      {"d3d_light_define_point", {4, 0, 0, 1, 10, 0}, 5},
      {"gpu_set_fog", {0, 0, 5, 6}, 1},  // read even when the fog goes off
  };
  for (const auto& b : builtins) {
    SCOPED_TRACE(b.name);
    g_reports.clear();
    std::vector<RValue> args;
    // The colour's place is filled with a blank value whose kind is set just below; the other
    // arguments stay valid, so the one report can only be about the colour.
    for (size_t i = 0; i < b.args.size(); i++)
      args.push_back(int(i) == b.colour ? RValue{} : ::Num(b.args[i]));
    args[size_t(b.colour)].kind = VALUE_UNDEFINED;
    CallV(b.name, args);
    EXPECT_EQ(LastReport(), std::string(b.name) + " argument " + std::to_string(b.colour + 1) +
                                " incorrect type (undefined) expecting a Number (ZVGI32)");
  }
  // 4294967295 does not fit a signed 32-bit integer and reads as the lowest one, whose bits are
  // 0x80000000, or 2147483648. The value -1 does fit and has every bit set, so it gives
  // 4294967295.
  Call("draw_light_define_ambient", {4294967295.0});
  EXPECT_EQ(Num("draw_light_get_ambient", {}), 2147483648.0);
  Call("draw_light_define_ambient", {-1});
  EXPECT_EQ(Num("draw_light_get_ambient", {}), 4294967295.0);
  Call("draw_light_define_point", {4, 0, 0, 1, 10, 4294967295.0});
  EXPECT_EQ(Elements(Call("draw_light_get", {4})).back(), 4278190080.0);  // no colour bits, alpha 255
  g_Lights = GR_LightTable();
}

// ---- recorder and models ------------------------------------------------------------------------------

TEST(D3DRecorder, StripsFansAndLineStripsFlatten) {
  std::vector<VertexPNCT> v(5);
  for (int i = 0; i < 5; i++) v[size_t(i)].x = float(i);
  auto xs = [](const RecorderRun& r) {
    std::vector<int> out;
    for (const VertexPNCT& p : r.verts) out.push_back(int(p.x));
    return out;
  };
  struct Case {
    int kind, count, run;
    std::vector<int> want;
  };
  // Strips are turned into separate triangles with every second one reversed to keep the winding:
  // 0 1 2, then 3 2 1, then 2 3 4. A fan repeats vertex 0 in each triangle. A line strip of 4
  // becomes 3 separate lines. Counts too small for one shape record nothing.
  const Case cases[] = {
      {5, 5, kRunTriangles, {0, 1, 2, 3, 2, 1, 2, 3, 4}},
      {6, 5, kRunTriangles, {0, 1, 2, 0, 2, 3, 0, 3, 4}},
      {3, 4, kRunLines, {0, 1, 1, 2, 2, 3}},
      {5, 2, kRunTriangles, {}},
      {6, 2, kRunTriangles, {}},
      {3, 1, kRunLines, {}},
      {2, 4, kRunLines, {0, 1, 2, 3}},
      {1, 3, kRunPoints, {0, 1, 2}},
  };
  for (const Case& c : cases) {
    GraphicsRecorder r;
    r.Record(c.kind, c.count, v.data());
    EXPECT_EQ(xs(r.runs[c.run]), c.want) << "kind " << c.kind << " count " << c.count;
    // The total over the three runs shows that nothing was also written to a run of another kind.
    size_t total = r.runs[0].verts.size() + r.runs[1].verts.size() + r.runs[2].verts.size();
    EXPECT_EQ(total, c.want.size());
  }
}

TEST_F(D3DTest, ModelFileAndBufferRoundTrip) {
  int32_t m = int32_t(Num("d3d_model_create", {}));
  Call("d3d_model_primitive_begin", {double(m), 5});
  Call("d3d_model_vertex_colour", {double(m), 1.25, 2.5, -3, 0xABCDEF, 0.5});
  Call("d3d_model_cylinder", {double(m), 0, 0, 0, 10, 10, 10, 2, 3, 1, 24});
  Call("d3d_model_ellipsoid", {double(m), 0, 0, 0, 1, 1, 1, 1, 1, 17});
  Call("d3d_model_primitive_end", {double(m)});
  C3DModel* model = Model_Get(m);
  ASSERT_NE(model, nullptr);
  // A copy and not a reference, because the model is cleared and loaded again below. The five
  // commands are the begin, the vertex, the two shapes and the end, since a shape is stored as one
  // command.
  std::vector<ModelCommand> want = model->commands;
  ASSERT_EQ(want.size(), 5u);

  std::string text = model->FileText();
  // The text begins with the version, 100, then the number of commands, then one line per command
  // that starts with its kind.
  EXPECT_EQ(text.substr(0, 10), "100\r\n5\r\n0 ");
  EXPECT_NE(text.find("     5.0000"), std::string::npos);
  EXPECT_NE(text.find("11259375.0000"), std::string::npos);  // the colour written as a number

  CallV("d3d_model_save", {::Num(m), Text("models/roundtrip.txt")});
  // Clearing first makes sure the commands compared afterwards were read from the file.
  model->Clear();
  EXPECT_EQ(CallV("d3d_model_load", {::Num(m), Text("models/roundtrip.txt")}).real, 1);
  auto same = [&](const std::vector<ModelCommand>& got) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); i++) {
      EXPECT_EQ(got[i].kind, want[i].kind);
      for (int k = 0; k < 10; k++) {
        // A command value is either an integer or a float in shared storage, so the kind and
        // position decide which member to compare. The text has four decimals, so floats may
        // differ by rounding while integers have to match exactly.
        if (ModelCommand_IsInteger(got[i].kind, k))
          EXPECT_EQ(got[i].v[k].i, want[i].v[k].i) << i << " " << k;
        else
          EXPECT_NEAR(got[i].v[k].f, want[i].v[k].f, 1e-4) << i << " " << k;
      }
    }
  };
  same(Model_Get(m)->commands);

  // The buffer begins with 16 bytes, less than the text of this model, so the round trip works
  // only if saving makes it grow.
  int32_t b = int32_t(Num("buffer_create", {16, 1, 1}));
  Call("d3d_model_save_buffer", {double(m), double(b)});
  // Saving leaves the position at the start, so the load can follow without a seek.
  EXPECT_EQ(Num("buffer_tell", {double(b)}), 0);
  model->Clear();
  CaptureRelease console;
  Call("d3d_model_load_buffer", {double(m), double(b)});
  same(Model_Get(m)->commands);
  EXPECT_NE(console.Text().find("Calling d3d_model_load_buffer"), std::string::npos);

  // A missing file: the message and 0; the model untouched.
  EXPECT_EQ(CallV("d3d_model_load", {::Num(m), Text("models/none.txt")}).real, 0);
  EXPECT_NE(console.Text().find("d3d_model_load - unable to find file models/none.txt"), std::string::npos);
  EXPECT_EQ(Model_Get(m)->commands.size(), 5u);
  // A file of another version leaves the model empty, and the load says it read nothing.
  ASSERT_TRUE(LoadSave_WriteFile("models/old.txt", "101\r\n0\r\n", 8));
  EXPECT_EQ(CallV("d3d_model_load", {::Num(m), Text("models/old.txt")}).real, 0);
  EXPECT_TRUE(Model_Get(m)->commands.empty());

  Call("buffer_delete", {double(b)});
  Call("d3d_model_destroy", {double(m)});
  EXPECT_EQ(Model_Get(m), nullptr);
  EXPECT_EQ(Num("d3d_model_create", {}), m);  // the slot is reused
  Call("d3d_model_destroy", {double(m)});
}

// The model number is the first argument and is read first: with both arguments of a kind no reader
// takes, the first error names argument 1, and the missing file is still reported with 0.
TEST_F(D3DTest, ModelLoadReadsTheModelBeforeTheName) {
  RValue noModel{}, noName{};
  noModel.kind = noName.kind = VALUE_UNDEFINED;
  CaptureRelease console;
  EXPECT_EQ(CallV("d3d_model_load", {noModel, noName}).real, 0);
  ASSERT_EQ(g_reports.size(), 2u);
  // A search with rfind from position 0 that answers 0 means that the text starts with the given
  // words; the rest of the message is left open.
  EXPECT_EQ(g_reports[0].text.rfind("d3d_model_load argument 1 incorrect type (undefined)", 0), 0u)
      << g_reports[0].text;
  EXPECT_EQ(g_reports[1].text.rfind("d3d_model_load argument 2 incorrect type (undefined)", 0), 0u)
      << g_reports[1].text;
  EXPECT_EQ(console.Text(), "d3d_model_load - unable to find file \n");
}

TEST(D3DModelText, DamagedInputNeverCrashesAndKeepsWhatWasRead) {
  struct Case {
    const char* text;
    bool ok;
    size_t commands;
    size_t bytes = 0;  // 0: up to the terminating zero
  };
  // The literal is cut after its zero bytes because a digit straight after \0 would be read as
  // part of the same octal escape. Its length has to come from sizeof, since strlen would stop
  // after the first 100.
  static constexpr char kZeroSeparated[] =
      "100\0\0"
      "1\0"
      "2 1 2 3\0";  // lines ended by zero bytes
  // Only the version line decides between true and false. With version 100 a missing, negative or
  // unreadable count just means no commands, and a count larger than the lines present keeps what
  // was there.
  const Case cases[] = {
      {"100\r\n1\r\n2 1 2 3 0 0 0 0 0 0 0\r\n", true, 1},
      {"101\r\n1\r\n2 1 2 3 0 0 0 0 0 0 0\r\n", false, 0},
      {"", false, 0},
      {"100", true, 0},
      {"100\n2000000000\n2 1 2 3\n", true, 1},                            // a huge count allocates nothing
      {"100\n3\n2 1\n3 1 2 3 nan\n9 1 2 3 4 5 6 7 8 1e30 1\n", true, 3},  // lines that lack fields
      {"100\n1\n2 1\n3 1 2 3 nan\n9 1 2 3 4 5 6 7 8 1e30 1\n", true, 1},  // lines past the count
      {"100\n-3\n2 1 2 3\n", true, 0},
      {"100\nabc\n2 1 2 3\n", true, 0},
      {"100\n1\nabc\n\n\n4 1 2 3 4 5\n", true, 1},  // a line without a kind is skipped
      {kZeroSeparated, true, 1, sizeof kZeroSeparated},
  };
  for (const Case& c : cases) {
    C3DModel m;
    size_t n = c.bytes ? c.bytes : std::strlen(c.text);
    EXPECT_EQ(m.LoadFromText(reinterpret_cast<const uint8_t*>(c.text), n), c.ok) << c.text;
    EXPECT_EQ(m.commands.size(), c.commands) << c.text;
  }
  C3DModel m;
  const char* big = "100\n1\n11 0 0 0 1 1 1 1 1 1 3e12\n";
  ASSERT_TRUE(m.LoadFromText(reinterpret_cast<const uint8_t*>(big), std::strlen(big)));
  // 3e12 is beyond a 32-bit integer. Here the model reader takes the largest one, unlike the
  // argument readers, which give the lowest for a number out of range.
  EXPECT_EQ(m.commands[0].v[9].i, INT32_MAX);  // an integer value too large for one is clamped
}

// A buffer that held a longer model keeps that model's tail past the shorter one's text: the load
// takes as many commands as the shorter one announces.
TEST_F(D3DTest, ModelLoadBufferStopsAtTheAnnouncedCount) {
  int32_t longer = int32_t(Num("d3d_model_create", {}));
  for (int i = 0; i < 5; i++) Call("d3d_model_vertex", {double(longer), double(i), 2, 3});
  int32_t shorter = int32_t(Num("d3d_model_create", {}));
  Call("d3d_model_vertex", {double(shorter), 7, 8, 9});
  int32_t b = int32_t(Num("buffer_create", {16, 1, 1}));
  // Both saves start at the beginning of the buffer, so the second overwrites the first part of
  // the five-command text and leaves the rest behind it.
  Call("d3d_model_save_buffer", {double(longer), double(b)});
  Call("d3d_model_save_buffer", {double(shorter), double(b)});
  // The target still holds its own five commands, so ending up with one also shows that a load
  // replaces the commands and does not append to them.
  Call("d3d_model_load_buffer", {double(longer), double(b)});
  const std::vector<ModelCommand>& got = Model_Get(longer)->commands;
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].kind, 2);
  EXPECT_EQ(got[0].v[0].f, 7.0f);
  EXPECT_EQ(got[0].v[2].f, 9.0f);
  Call("buffer_delete", {double(b)});
  Call("d3d_model_destroy", {double(longer)});
  Call("d3d_model_destroy", {double(shorter)});
}

TEST_F(D3DTest, ModelDrawRecordsOncePerTextureAndRecolours) {
  int32_t m = int32_t(Num("d3d_model_create", {}));
  C3DModel* model = Model_Get(m);
  Call("d3d_model_primitive_begin", {double(m), 4});
  Call("d3d_model_vertex", {double(m), 0, 0, 0});
  Call("d3d_model_vertex", {double(m), 10, 0, 0});
  Call("d3d_model_vertex_colour", {double(m), 0, 10, 0, 0x0000FF, 1});
  Call("d3d_model_primitive_end", {double(m)});
  GR_Draw_SetColourWord(0xFF00FF00u);
  // The log is emptied after the model is built, so the counts below belong to the draws alone.
  ClearLog();
  Call("d3d_model_draw", {double(m), 0, 0, 0, -1});
  Call("d3d_model_draw", {double(m), 5, 0, 0, -1});
  ASSERT_EQ(model->recorders.size(), 1u);
  // One vertex buffer for two draws: the first draw records the triangles, and the second reuses
  // them at another position.
  EXPECT_EQ(Calls("CreateVertexBuffer").size(), 1u);
  EXPECT_EQ(Calls("DrawPrimitive").size(), 2u);
  GraphicsRecorder* r = model->recorders[0];
  EXPECT_EQ(r->runs[kRunTriangles].verts[0].colour, 0xFF00FF00u);
  // Another draw colour recolours the uncoloured vertices only.
  GR_Draw_SetColourWord(0xFF0000FFu);
  Call("d3d_model_draw", {double(m), 0, 0, 0, -1});
  // The lowest bit is cleared to mark a vertex that follows the draw colour, so 0xFF0000FF is
  // stored as 0xFF0000FE. The vertex with its own colour lacks that mark and keeps it. The change
  // costs one new vertex buffer, the second in the log.
  EXPECT_EQ(r->runs[kRunTriangles].verts[0].colour, 0xFF0000FEu);
  EXPECT_EQ(r->runs[kRunTriangles].verts[2].colour, 0xFFFF0000u | 0x10000u);
  EXPECT_EQ(Calls("CreateVertexBuffer").size(), 2u);
  // Commands added after a draw are not seen by that texture's recording.
  Call("d3d_model_vertex", {double(m), 1, 1, 1});
  Call("d3d_model_draw", {double(m), 0, 0, 0, -1});
  EXPECT_EQ(r->runs[kRunTriangles].verts.size(), 3u);
  // Another texture key records anew beside the first.
  Call("d3d_model_draw", {double(m), 0, 0, 0, 123456789});
  EXPECT_EQ(model->recorders.size(), 2u);
  // The world matrix is back as it was.
  Matrix world;
  GR_D3D_GetMatrix(GR_MATRIX_WORLD, &world);
  // The draws above included one at x 5. Had its offset stayed in the world matrix, element 12
  // would not be 0.
  EXPECT_EQ(world.m[12], 0.0f);

  // Coloured vertices only: marker 0, one rebuild at the first redraw, no vertex changed.
  int32_t c = int32_t(Num("d3d_model_create", {}));
  Call("d3d_model_primitive_begin", {double(c), 1});
  Call("d3d_model_vertex_colour", {double(c), 0, 0, 0, 0x00FF00, 1});
  Call("d3d_model_primitive_end", {double(c)});
  Call("d3d_model_draw", {double(c), 0, 0, 0, -1});
  GraphicsRecorder* rc = Model_Get(c)->recorders[0];
  EXPECT_EQ(rc->colourMarker, 0u);
  // Drops the buffer made by the first draw from the log, so the single creation counted below is
  // the rebuild at the first redraw and the second redraw adds none.
  ClearLog();
  Call("d3d_model_draw", {double(c), 0, 0, 0, -1});
  Call("d3d_model_draw", {double(c), 0, 0, 0, -1});
  EXPECT_EQ(Calls("CreateVertexBuffer").size(), 1u);
  // The marker bit shows in this colour: green alone would be 0xFF00FF00, and with the bit set it
  // is 0xFF01FF00.
  EXPECT_EQ(rc->runs[kRunPoints].verts[0].colour, 0xFF00FF00u | 0x10000u);
  Call("d3d_model_destroy", {double(m)});
  Call("d3d_model_destroy", {double(c)});
}

// ---- golden pictures ----------------------------------------------------------------------------------

class D3DGoldenTest : public D3DTest {
 protected:
  // The size is set in the constructor because gtest runs that before SetUp, where the renderer is
  // started. At 96 by 72 it matches the aspect given to both projections, and the stored pictures
  // depend on it.
  D3DGoldenTest() {
    width = 96;
    height = 72;
  }
  // GetBackBuffer adds a reference, which is dropped again at once. The pointer returned is
  // therefore only borrowed: the device keeps the surface alive, and the caller must neither
  // release it nor keep it beyond the device.
  IDirect3DSurface9* BackBuffer() {
    IDirect3DSurface9* s = nullptr;
    g_D3D.device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &s);
    s->Release();
    return s;
  }
};

TEST_F(D3DGoldenTest, LitCube) {
  GR_D3D_Clear(0xFF101820u, 1, 0, 7);
  Call("d3d_start", {});
  Call("d3d_set_culling", {0});
  // The eye is at 40, -60, 50 and looks at the origin with z up, so three faces of the cube are in
  // view.
  Call("d3d_set_projection_ext", {40, -60, 50, 0, 0, 0, 0, 0, 1, 45, 96.0 / 72.0, 1, 1000});
  Call("d3d_light_define_direction", {0, -0.3, 0.6, -1, 0xFFFFFF});  // three shades on three faces
  Call("d3d_light_enable", {0, 1});
  Call("d3d_light_define_ambient", {0x303030});
  Call("d3d_set_lighting", {1});
  GR_Draw_SetColourWord(0xFF3080E0u);
  Call("d3d_draw_block", {-15, -15, -15, 15, 15, 15, -1, 1, 1});
  // Queued primitives have to be drawn before the back buffer is compared, or the picture might
  // lack the cube.
  GraphicsFlush();
  EXPECT_EQ(gfxtest::MatchGolden(BackBuffer(), "renderer_lit_cube"), "");
  // Lighting, the light and the table are put back, since the table outlives this test.
  Call("d3d_set_lighting", {0});
  Call("d3d_light_enable", {0, 0});
  Call("d3d_end", {});
  g_Lights = GR_LightTable();
}

TEST_F(D3DGoldenTest, TexturedFloorInFog) {
  StartTextures();
  std::vector<uint8_t> px(8 * 8 * 4);
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++) {
      // Squares of 4 by 4 texels in a checker pattern: texel 5, 1 gives 1 + 0, odd, so light;
      // texel 5, 6 gives 1 + 1, even, so green. Both colours have equal red and blue bytes, so the
      // channel order does not affect the picture.
      uint32_t c = ((x / 4 + y / 4) & 1) ? 0xFFF0F0F0u : 0xFF40A040u;
      std::memcpy(&px[size_t(y * 8 + x) * 4], &c, 4);
    }
  int32_t id = Texture_CreateFromRGBA(8, 8, px.data(), uint32_t(px.size()));
  ASSERT_GE(id, 0);
  GR_D3D_Clear(0xFF8090A0u, 1, 0, 7);
  Call("d3d_start", {});
  Call("d3d_set_projection_ext", {0, -20, 12, 0, 100, 0, 0, 0, 1, 60, 96.0 / 72.0, 1, 1000});
  // The fog colour 0xA09080 is in script order and becomes 0x8090A0, the same as the clear colour,
  // so the far floor fades into the background. Fog begins at distance 20 and is full at 120.
  Call("d3d_set_fog", {1, 0xA09080, 20, 120});
  // Without interpolation the edges between the texture's squares stay hard, which keeps the
  // picture free of blended colours from filtering.
  GR_Texture_SetInterpolationAll(false);
  GR_Draw_SetColourWord(0xFFFFFFFFu);
  // The floor is 200 by 200 with 10 repeats each way, so one copy of the texture covers 20 units
  // and one square 10.
  Call("d3d_draw_floor", {-100, 0, 0, 100, 200, 0, double(id), 10, 10});
  GraphicsFlush();
  EXPECT_EQ(gfxtest::MatchGolden(BackBuffer(), "renderer_fog_floor"), "");
  Call("d3d_set_fog", {0, 0, 0, 0});
  Call("d3d_end", {});
  // The textures go last, after the flush has drawn with them and the picture has been compared.
  EndTextures();
}

}  // namespace
