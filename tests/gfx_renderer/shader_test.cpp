// Shaders: the SHDR chunk's check and loader, compiling without a compiler and with a stand-in one,
// uniform lookups, the setters' packing and limits, selection and the built-in uniforms.
#include "gfx/shader.h"

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "platform/d3dx/d3dx9.h"
#include "core/function_table.h"
#include "core/ref_array.h"
#include "core/runtime_error.h"
#include "core/value.h"
#include "gamedata/chunk_check.h"
#include "gfx/clear.h"
#include "gfx/d3d_lights.h"
#include "gfx/texture.h"
#include "gfx/transform.h"
#include "world/event_dispatch.h"
#include "assets/texture.h"
#include "app/gfx_wiring.h"
#include "tests/support/builtin_call.h"

#include "renderer_fixture.h"

using namespace d3dx;

namespace {

std::vector<std::string> g_reports;
void Capture(const char* text, bool) { g_reports.push_back(text); }

struct UploadRecord {
  bool vertex;
  D3DXREGISTER_SET set;
  uint32_t reg;
  std::vector<uint32_t> words;
};
std::vector<UploadRecord> g_uploads;
void RecordUpload(bool vertex, D3DXREGISTER_SET set, uint32_t reg, const void* data, uint32_t registers) {
  std::vector<uint32_t> w(size_t(registers) * 4);
  std::memcpy(w.data(), data, w.size() * 4);
  g_uploads.push_back({vertex, set, reg, w});
}
std::vector<float> Floats(const UploadRecord& u) {
  std::vector<float> f(u.words.size());
  std::memcpy(f.data(), u.words.data(), f.size() * 4);
  return f;
}

// The stand-in compiler reads its constant table from the program text: one line
// "c <name> <set> <register> <count> <rows> <columns>" per constant; "FAIL" fails, "MUTE" fails without a
// word, "WARN" warns.
bool FakeCompile(const std::string& source, const std::string&, std::vector<uint8_t>* code,
                 std::vector<FakeConstant>* table, std::string* error) {
  if (source.find("MUTE") != std::string::npos) return false;
  if (source.find("FAIL") != std::string::npos) {
    *error = "error X3000: syntax error";
    return false;
  }
  if (source.find("WARN") != std::string::npos) *error = "warning X3206: implicit truncation";
  std::istringstream in(source);
  std::string word;
  while (in >> word) {
    if (word != "c") continue;
    FakeConstant c;
    int set;
    in >> c.name >> set >> c.registerIndex >> c.registerCount >> c.rows >> c.columns;
    c.registerSet = D3DXREGISTER_SET(set);
    table->push_back(c);
  }
  code->assign(4, 0);
  return true;
}

// A little SHDR chunk in a container: header "SHDR" + length, the list, entries and texts with their
// length words, offsets from the container's start.
struct ChunkBuilder {
  std::vector<uint8_t> d = std::vector<uint8_t>(8, 0);
  uint32_t Here() const { return uint32_t(d.size()); }
  void Word(uint32_t v) {
    uint8_t b[4];
    std::memcpy(b, &v, 4);
    d.insert(d.end(), b, b + 4);
  }
  void Set(uint32_t at, uint32_t v) { std::memcpy(&d[at], &v, 4); }
  uint32_t Text(const std::string& s) {
    Word(uint32_t(s.size()));
    uint32_t at = Here();
    d.insert(d.end(), s.begin(), s.end());
    d.push_back(0);
    while (d.size() % 4) d.push_back(0);
    return at;
  }
};

class ShaderTest : public RendererTest {
 protected:
  void SetUp() override {
    RendererTest::SetUp();
    static bool registered = false;
    if (!registered) {
      RegisterShaderFunctions();
      registered = true;
    }
    Event_SetErrorReporter(Capture);
    Shader_SetUploadHook(RecordUpload);
    g_reports.clear();
    g_uploads.clear();
  }
  void TearDown() override {
    Shader_Clear();
    SetShaderCompilerForTests(nullptr);
    Shader_SetUploadHook(nullptr);
    Event_SetErrorReporter(nullptr);
    RendererTest::TearDown();
  }
  int32_t Uniform(int32_t shader, const char* name) {
    RValue n;
    ValueSetUndefined(&n);
    ValueMakeString(&n, name);
    return int32_t(CallV("shader_get_uniform", {::Num(shader), n}).real);
  }
};

const char* kVertex =
    "c kq_Matrices 2 0 20 4 4\n"
    "c kq_Lights_Colour 2 20 8 1 4\n"
    "c kq_LightingEnabled 0 0 1 1 1\n"
    "c tint 2 40 2 1 3\n"
    "c _glow 2 42 1 1 4\n"
    "c glow 2 43 1 1 4\n"
    "c quad 2 44 2 1 4\n"
    "c mat 2 50 4 4 4\n"
    "c counts 1 0 1 1 4\n";
const char* kPixel = "c kq_BaseTexture 3 2 1 1 1\nc tint 2 0 1 1 3\nc pixonly 2 5 1 1 4\n";

TEST_F(ShaderTest, ChunkCheckAndLoaderWithoutACompiler) {
  ChunkBuilder b;
  b.Word(3);  // list: two entries around a zero offset
  uint32_t list = b.Here();
  b.Word(0), b.Word(0), b.Word(0);
  uint32_t names[2] = {b.Text("shA"), b.Text("shB")};
  uint32_t vs = b.Text("vertex program"), ps = b.Text("pixel program"), attr = b.Text("in_Position");
  uint32_t entries[2];
  for (int k = 0; k < 2; k++) {
    entries[k] = b.Here();
    b.Word(names[k]);
    b.Word(k == 0 ? 1u : 0x80000001u);  // the second has the extension block
    for (int t = 0; t < 8; t++) b.Word(t == 4 ? vs : t == 5 ? ps : 0);
    b.Word(1);
    b.Word(attr);
    if (k == 1) {
      b.Word(1);  // version 1: four blobs, offset and size each
      for (int w = 0; w < 8; w++) b.Word(0);
    }
  }
  b.Set(list, entries[0]);
  b.Set(list + 8, entries[1]);
  std::memcpy(&b.d[0], "SHDR", 4);
  b.Set(4, uint32_t(b.d.size() - 8));

  auto check = [](std::vector<uint8_t>& data) {
    GameDataError err{};
    ChunkCheck c{data.data(), uint32_t(data.size()), 0, 8, uint32_t(data.size()), 16, false, -1, &err};
    return Shader_CheckChunk(&c);
  };
  ASSERT_TRUE(check(b.d));
  CaptureRelease console;
  Shader_Load(b.d.data() + 8, uint32_t(b.d.size() - 8), b.d.data());
  ASSERT_EQ(Shader_Count(), 2);
  EXPECT_EQ(Shader_Find("shB"), 1);
  EXPECT_EQ(Shader_Data(1)->type, 1);
  EXPECT_EQ(Shader_Data(0)->attributes, std::vector<std::string>{"in_Position"});
  // No compiler: the shaders stay uncompiled and the console names each one with the compiler's words.
  EXPECT_EQ(Num("shader_is_compiled", {0}), 0);
  EXPECT_EQ(Num("shaders_are_supported", {}), 0);
  const std::string unavailable = "Shader compilation is not available: this runner has no shader compiler.";
  EXPECT_EQ(console.Text(), "Error in vertex shader \"shA\":\n\n " + unavailable + "\n" +
                                "Error in vertex shader \"shB\":\n\n " + unavailable + "\n");

  // Damaged chunks are refused before anything reads them.
  struct Damage {
    uint32_t at, value;
  };
  const Damage damages[] = {{list, 0xFFFFFF00u},
                            {entries[0], 3},
                            {entries[0] + 8 + 16, 0x7FFFFFF0u},
                            {entries[0] + 40, 0x40000000u},
                            {8, 0x10000000u}};
  for (const Damage& dm : damages) {
    std::vector<uint8_t> bad = b.d;
    std::memcpy(&bad[dm.at], &dm.value, 4);
    EXPECT_FALSE(check(bad)) << dm.at;
  }
  Num("shader_set", {5});
  EXPECT_EQ(g_reports.back(), "Illegal shader handle");
}

TEST_F(ShaderTest, CompileFailuresWarningsAndLookups) {
  SetShaderCompilerForTests(FakeCompile);
  CaptureRelease console;
  int32_t good = Shader_Add("good", 1, kVertex, kPixel);
  int32_t warned = Shader_Add("warned", 1, "WARN c x 2 0 1 1 4", "c y 2 0 1 1 4");
  int32_t broken = Shader_Add("broken", 1, "c x 2 0 1 1 4", "FAIL");
  int32_t empty = Shader_Add("empty", 1, "", "");
  EXPECT_EQ(Num("shader_is_compiled", {double(good)}), 1);
  // A compiler message fails the program even when it is only a warning: logged, kept as the error text.
  EXPECT_EQ(Num("shader_is_compiled", {double(warned)}), 0);
  EXPECT_NE(
      console.Text().find("Error in vertex shader \"warned\":\n\n warning X3206: implicit truncation\n"),
      std::string::npos)
      << console.Text();
  EXPECT_EQ(Shader_Data(warned)->error, "warning X3206: implicit truncation");
  EXPECT_EQ(Shader_Data(warned)->failedStage, 0);
  EXPECT_EQ(Shader_Data(warned)->native, nullptr);
  EXPECT_NE(console.Text().find("Error in fragment shader \"broken\"\n\n "), std::string::npos);
  EXPECT_EQ(Num("shader_is_compiled", {double(broken)}), 0);
  EXPECT_EQ(Shader_Data(broken)->failedStage, 1);
  EXPECT_EQ(Shader_Data(broken)->native, nullptr);
  // A failure without compiler messages is kept under its own words and logs nothing.
  {
    CaptureRelease quiet;
    int32_t mute = Shader_Add("mute", 1, "MUTE", kPixel);
    EXPECT_EQ(Num("shader_is_compiled", {double(mute)}), 0);
    EXPECT_EQ(Shader_Data(mute)->error, "D3DXCompile failed - result\n");
    EXPECT_EQ(Shader_Data(mute)->failedStage, 0);
    EXPECT_EQ(quiet.Text(), "");
  }
  EXPECT_NE(
      console.Text().find("Invalid shader (is it marked as incompatible type for this target?) \"empty\":"),
      std::string::npos);
  EXPECT_EQ(Shader_Data(empty)->error, "Invalid shader");

  // The underscored name wins; the plain one is found too; vertex constants come first.
  CShader* s = Shader_Data(good);
  EXPECT_EQ(Uniform(good, "glow"), Shader_FindUniform(s, "_glow"));
  EXPECT_EQ(s->native->uniforms[size_t(Uniform(good, "glow"))].registerIndex, 42u);
  EXPECT_TRUE(s->native->uniforms[size_t(Uniform(good, "tint"))].vertex);
  EXPECT_EQ(Uniform(good, "missing"), -1);
  EXPECT_EQ(Uniform(good, std::string(1100, 'a').c_str()), -1);
  EXPECT_EQ(Shader_FindSampler(s, "kq_BaseTexture"), 2);

  // Applying the broken shader is a fatal report with its error text.
  Num("shader_set", {double(broken)});
  ASSERT_FALSE(g_reports.empty());
  EXPECT_EQ(g_reports.back(), "error X3000: syntax error");
}

TEST_F(ShaderTest, SelectionAndBuiltinUniforms) {
  SetShaderCompilerForTests(FakeCompile);
  int32_t a = Shader_Add("a", 1, kVertex, kPixel);
  EXPECT_EQ(Num("shader_current", {}), -1);
  g_Lights.colour[1][0] = 0.5f;
  g_Lights.enabled[1] = 1;
  g_Lights.lighting = true;
  Num("shader_set", {double(a)});
  EXPECT_EQ(Shader_Applied(), Shader_Data(a));
  EXPECT_EQ(Num("shader_current", {}), a);
  // A reset given an argument is refused under the selecting built-in's name and keeps the shader.
  g_reports.clear();
  Num("shader_reset", {0});
  ASSERT_EQ(g_reports.size(), 1u);
  EXPECT_EQ(g_reports[0], "shader_set: Illegal argument count");
  EXPECT_EQ(Num("shader_current", {}), a);
  // Handles outside the table: each asking built-in says so and answers its default.
  for (const char* name : {"shader_get_uniform", "shader_get_sampler_index"}) {
    g_reports.clear();
    EXPECT_EQ(CallV(name, {::Num(99), Text("x")}).real, -1) << name;
    EXPECT_EQ(g_reports, std::vector<std::string>{"Illegal shader handle"}) << name;
  }
  g_reports.clear();
  EXPECT_EQ(Num("shader_is_compiled", {99}), 0);
  EXPECT_EQ(g_reports, std::vector<std::string>{"Illegal shader handle"});
  EXPECT_EQ(Shader_BaseTextureStage(), 2);
  EXPECT_EQ(GR_Texture_BaseStage(), 2);  // where batches bind their texture now
  // The matrices (5 x 4 registers), the light colours times their switch, the lighting switch.
  ASSERT_EQ(g_uploads.size(), 3u);
  EXPECT_EQ(g_uploads[0].reg, 0u);
  EXPECT_EQ(g_uploads[0].words.size(), 80u);
  EXPECT_FLOAT_EQ(Floats(g_uploads[1])[4], 0.5f);
  EXPECT_EQ(g_uploads[2].set, D3DXRS_BOOL);
  EXPECT_EQ(g_uploads[2].words[0], 1u);
  // Matrix changes reach the applied shader's matrix uniform.
  GR_SetMatrixListener(Shader_UploadMatrices);
  g_uploads.clear();
  Matrix t;
  Matrix_Identity(&t);
  t.m[12] = 7;
  GR_D3D_SetMatrix(GR_MATRIX_WORLD, t);
  GR_SetMatrixListener(nullptr);
  ASSERT_EQ(g_uploads.size(), 1u);
  EXPECT_EQ(Floats(g_uploads[0])[2 * 16 + 3], 7.0f);  // the world matrix, transposed for a type-1 shader
  // Selecting the applied shader again does nothing.
  g_uploads.clear();
  Num("shader_set", {double(a)});
  EXPECT_FALSE(Shader_Dirty());
  EXPECT_TRUE(g_uploads.empty());
  CallV("shader_reset", {});
  EXPECT_EQ(Shader_Applied(), nullptr);
  EXPECT_EQ(Shader_BaseTextureStage(), 0);
  EXPECT_EQ(GR_Texture_BaseStage(), 0);
  g_Lights = GR_LightTable();
}

TEST_F(ShaderTest, SettersPackTransposeAndStayInsideTheUniform) {
  SetShaderCompilerForTests(FakeCompile);
  int32_t one = Shader_Add("one", 1, kVertex, kPixel);
  int32_t two = Shader_Add("two", 2, kVertex, kPixel);
  Num("shader_set", {double(one)});
  g_uploads.clear();
  int32_t tint = Uniform(one, "tint"), quad = Uniform(one, "quad"), mat = Uniform(one, "mat"),
          counts = Uniform(one, "counts");

  CallV("shader_set_uniform_f_array", {::Num(tint), Array({1, 2, 3, 4, 5, 6})});
  ASSERT_EQ(g_uploads.size(), 1u);
  EXPECT_EQ(Floats(g_uploads[0]), (std::vector<float>{1, 2, 3, 0, 4, 5, 6, 0}));
  g_uploads.clear();
  // Direct float4 upload, limited to the uniform's two registers.
  CallV("shader_set_uniform_f_array", {::Num(quad), Array({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12})});
  EXPECT_EQ(g_uploads[0].words.size(), 8u);
  g_uploads.clear();
  // Two values set two components and zero the rest; integers are truncated toward zero.
  CallV("shader_set_uniform_i", {::Num(counts), ::Num(2.9), ::Num(-2.9)});
  EXPECT_EQ(g_uploads[0].words, (std::vector<uint32_t>{2, uint32_t(-2), 0, 0}));
  g_uploads.clear();
  std::vector<double> m(20);
  for (int i = 0; i < 20; i++) m[size_t(i)] = i;
  CallV("shader_set_uniform_matrix_array", {::Num(mat), Array(m)});
  ASSERT_EQ(g_uploads.size(), 1u);
  std::vector<float> f = Floats(g_uploads[0]);
  EXPECT_EQ(f.size(), 16u);
  EXPECT_EQ(f[1], 4);  // transposed for a type-1 shader
  EXPECT_EQ(f[4], 1);
  CallV("shader_set_uniform_matrix_array", {::Num(mat), Array(std::vector<double>(15, 1))});
  EXPECT_EQ(g_reports.back(), "Illegal array count");
  CallV("shader_set_uniform_f_array", {::Num(mat), ::Num(3)});
  EXPECT_EQ(g_reports.back(), "Illegal argument type");
  // Five matrices sent to a four-register uniform upload four registers, never the ones behind it.
  g_uploads.clear();
  std::vector<float> five(80, 1.0f);
  EXPECT_TRUE(Shader_SetUniformMatrix(mat, 5, five.data()));
  EXPECT_EQ(g_uploads[0].words.size(), 16u);
  // A handle equal to the uniform count does nothing.
  EXPECT_FALSE(Shader_SetUniformF(int32_t(Shader_Data(one)->native->uniforms.size()), 1, 1, 0, 0, 0));

  Num("shader_set", {double(two)});
  g_uploads.clear();
  CallV("shader_set_uniform_matrix_array", {::Num(Uniform(two, "mat")), Array(m)});
  EXPECT_EQ(Floats(g_uploads[0])[1], 1);  // as given for another type
}

// The array setters read each element as the argument readers read an argument: a text is an integer
// setter's number and a float setter's error, undefined is an error for both; the other elements are
// still sent.
TEST_F(ShaderTest, ArraySettersReadTheirElementsLikeArguments) {
  SetShaderCompilerForTests(FakeCompile);
  int32_t one = Shader_Add("one", 1, kVertex, kPixel);
  Num("shader_set", {double(one)});
  int32_t tint = Uniform(one, "tint"), counts = Uniform(one, "counts"), mat = Uniform(one, "mat");
  ErrorReportFn oldReport = RuntimeError_SetReportHandler(Capture);
  ErrorEndFn oldEnd = RuntimeError_SetEndHandler([] {});
  struct Case {
    const char* name;
    int32_t handle;
    RValue array;
    const char* error;  // null: no error
    uint32_t second;    // the second word uploaded
  };
  const Case cases[] = {
      {"shader_set_uniform_i_array", counts, ArrayWith({1, 2}, 1, "7"), nullptr, 7},
      {"shader_set_uniform_i_array", counts, ArrayWith({1, 2}, 1, nullptr),
       "shader_set_uniform_i_array argument 2 incorrect type (undefined) expecting a Number (ZVGI32)", 0},
      {"shader_set_uniform_f_array", tint, ArrayWith({1, 2, 3}, 1, "2"),
       "shader_set_uniform_f_array argument 2 incorrect type (string) expecting a Number (ZVGF)", 0},
      {"shader_set_uniform_matrix_array", mat, ArrayWith(std::vector<double>(16, 1), 0, nullptr),
       "shader_set_uniform_matrix_array argument 1 incorrect type (undefined) expecting a Number (ZVGF)",
       0x3F800000u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_reports.clear();
    g_uploads.clear();
    CallV(c.name, {::Num(c.handle), c.array});
    EXPECT_EQ(g_reports, c.error ? std::vector<std::string>{c.error} : std::vector<std::string>{});
    ASSERT_EQ(g_uploads.size(), 1u);
    EXPECT_EQ(g_uploads[0].words[1], c.second);
  }
  // The handle comes before the array, so a bad handle is reported before a bad element.
  for (const char* name :
       {"shader_set_uniform_i_array", "shader_set_uniform_f_array", "shader_set_uniform_matrix_array"}) {
    SCOPED_TRACE(name);
    g_reports.clear();
    RValue handle;
    ValueSetUndefined(&handle);
    CallV(name, {handle, ArrayWith(std::vector<double>(16, 1), 3, nullptr)});
    ASSERT_EQ(g_reports.size(), 2u);
    EXPECT_EQ(g_reports[0],
              std::string(name) + " argument 1 incorrect type (undefined) expecting a Number (ZVGI32)");
  }
  RuntimeError_SetReportHandler(oldReport);
  RuntimeError_SetEndHandler(oldEnd);
}

TEST_F(ShaderTest, TexelSizesComeFromTheDeviceTexture) {
  Texture_ResetTable();
  Runner_InstallTextureDevice();
  std::vector<uint8_t> px(400 * 4 * 4, 0xFF);
  int32_t id = Texture_CreateFromRGBA(400, 4, px.data(), uint32_t(px.size()));
  ASSERT_GE(id, 0);
  EXPECT_EQ(Num("texture_get_texel_width", {double(id)}), 0.001953125);
  EXPECT_EQ(Num("texture_get_texel_height", {double(id)}), 0.25);
  EXPECT_EQ(Num("texture_get_texel_width", {-1}), 1);
  EXPECT_EQ(Num("texture_get_texel_width", {987654321}), 1);
  Num("texture_set_stage", {1, 987654321});  // neither id nor handle: nothing bound, nothing read
  Texture_Quit();
  Texture_SetDevice(nullptr);
}

// A clear drawn as a quad goes through the fixed-function pipeline: the script's shader is set aside
// for it (none of the quad's identity matrices reaches its uniforms) and is applied again afterwards.
TEST_F(ShaderTest, AQuadClearDrawsWithoutTheShaderAndAppliesItAgain) {
  SetShaderCompilerForTests(FakeCompile);
  int32_t a = Shader_Add("a", 1, kVertex, kPixel);
  Shader_Install();  // as the runner starts: the matrix listener and the clear's shader hooks
  Num("shader_set", {double(a)});
  Matrix t;
  Matrix_Identity(&t);
  t.m[12] = 7;
  GR_D3D_SetMatrix(GR_MATRIX_WORLD, t);
  g_uploads.clear();
  g_D3D.manualClears = true;
  GR_D3D_Clear(0xFF0000FFu, 1.0f, 0, 1);
  g_D3D.manualClears = false;
  GR_SetMatrixListener(nullptr);
  GR_SetClearShaderHooks(nullptr, nullptr);

  IDirect3DSurface9* back = nullptr;
  g_D3D.device->GetRenderTarget(0, &back);
  ASSERT_NE(back, nullptr);
  uint32_t pixel;
  std::memcpy(&pixel, back->Row(3) + 3 * 4, 4);
  back->Release();
  EXPECT_EQ(pixel, 0xFFFF0000u);
  EXPECT_EQ(Shader_Applied(), Shader_Data(a));
  EXPECT_EQ(GR_Texture_BaseStage(), 2);
  int matrixUploads = 0;
  for (const UploadRecord& u : g_uploads) {
    if (!u.vertex || u.reg != 0 || u.words.size() != 80) continue;
    matrixUploads++;
    EXPECT_EQ(Floats(u)[2 * 16 + 3], 7.0f);  // the world matrix as it was, never the quad's identity
  }
  EXPECT_EQ(matrixUploads, 1);  // once, when the shader is applied again
  Shader_Reset();
}

}  // namespace
