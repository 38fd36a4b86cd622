// What the layer pass gets from the program's start-up in a layer-mode game: the layers' depths reach
// the vertices, a sprite outside the view is still drawn under a camera that is not plain 2D, and a
// layer's shader is selected around it (a background without its sprite then fills the target with
// the shader's texture).
#include <cstring>
#include <deque>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/d3dx/d3dx9.h"
#include "gfx/batch.h"
#include "gfx/device_calls.h"
#include "gfx/matrix.h"
#include "gfx/shader.h"
#include "gfx/texture.h"
#include "gfx/transform.h"
#include "world/room.h"
#include "world/run_room.h"
#include "assets/sprite.h"
#include "assets/texture.h"
#include "assets/tpe_draw.h"
#include "draw/camera.h"
#include "draw/layers/layer_model.h"
#include "tests/layers/layer_game.h"
#include "tests/support/builtin_call.h"

namespace {

class LayerWiring : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(game.ok) << game.error; }
  void TearDown() override {
    TPE_SetVertexAllocator(nullptr);
    g_GfxCallLog = nullptr;
    Shader_Clear();
    d3dx::SetShaderCompilerForTests(nullptr);
  }
  LayerGame game;
};

// The sprite drawing's vertices, kept here instead of reaching the batch.
std::deque<std::vector<uint8_t>> g_blocks;
std::vector<float> g_depths;
uint8_t* Capture(int, CD3DTexture*, uint32_t format, int count) {
  g_blocks.emplace_back(size_t(GR_FormatStride(format)) * size_t(count));
  return g_blocks.back().data();
}
void ReadDepths(uint32_t stride) {
  for (const std::vector<uint8_t>& b : g_blocks)
    for (size_t at = 0; at + stride <= b.size(); at += stride) {
      float z;
      std::memcpy(&z, b.data() + at + 8, 4);
      g_depths.push_back(z);
    }
}

TEST_F(LayerWiring, LayersDrawAtTheirDepths) {
  g_blocks.clear();
  g_depths.clear();
  TPE_SetVertexAllocator(Capture);
  game.DrawFrame();
  TPE_SetVertexAllocator(nullptr);
  ReadDepths(sizeof(VertexPCT));
  const std::set<float> depths(g_depths.begin(), g_depths.end());
  // The tiled background (300), the asset layer's sprite and tile (100), the instances (0).
  EXPECT_EQ(depths, (std::set<float>{float(LG_BACKGROUND_DEPTH), float(LG_ASSETS_DEPTH), 0.0f}));
  // Forced, every layer draws at the forced depth.
  kqtest::Call("layer_force_draw_depth", {1, -20});
  g_blocks.clear();
  g_depths.clear();
  TPE_SetVertexAllocator(Capture);
  game.DrawFrame();
  TPE_SetVertexAllocator(nullptr);
  ReadDepths(sizeof(VertexPCT));
  EXPECT_EQ(std::set<float>(g_depths.begin(), g_depths.end()), (std::set<float>{-20.0f}));
  kqtest::Call("layer_force_draw_depth", {0, 0});
}

// Draw calls of one sprite drawn far outside the view.
uint64_t CallsForOffViewSprite() {
  GraphicsFlush();
  GR_Batch_ResetDrawCalls();
  Sprite_Data(0)->SpriteDraw(0, -5000, -5000, 1, 1, 0, 0xFFFFFF, 1);
  GraphicsFlush();
  return GR_Batch_DrawCalls();
}

TEST_F(LayerWiring, AnOffViewSpriteIsDrawnUnderACameraThatIsNotPlain2D) {
  game.DrawFrame();
  CCamera* cam = g_CameraManager.GetCamera(CurrentRoom->views[0]->cameraId);
  ASSERT_NE(cam, nullptr);
  g_CameraManager.SetActive(cam);
  ASSERT_TRUE(cam->is2D);
  EXPECT_EQ(CallsForOffViewSprite(), 0u);
  Matrix perspective;
  Matrix_BuildPerspectiveFov(&perspective, 1.0f, 4.0f / 3.0f, 1.0f, 1000.0f);
  cam->SetProjMat(perspective);
  ASSERT_FALSE(cam->is2D);
  EXPECT_EQ(CallsForOffViewSprite(), 1u);
  g_CameraManager.SetActive(nullptr);
  EXPECT_EQ(CallsForOffViewSprite(), 0u);
}

// The stand-in compiler: every program compiles, and the pixel program samples kq_BaseTexture on stage 0.
bool FakeCompile(const std::string& source, const std::string&, std::vector<uint8_t>* code,
                 std::vector<d3dx::FakeConstant>* table, std::string*) {
  if (source == "pixel") table->push_back({"kq_BaseTexture", d3dx::D3DXRS_SAMPLER, 0, 1, 1, 1});
  code->assign(4, 0);
  return true;
}

// The draw calls of a frame: kind, stride and the texture bound on stage 0 for each.
struct Draw {
  uint64_t kind, stride, texture;
};
std::vector<Draw> Draws(const std::vector<GfxDeviceCall>& log) {
  std::vector<Draw> out;
  uint64_t stride = 0, texture = 0;
  for (const GfxDeviceCall& c : log) {
    std::string name = c.name;
    if (name == "SetStreamSource") stride = c.c;
    if (name == "SetTexture" && c.a == 0) texture = c.b;
    if (name == "DrawPrimitive") out.push_back({c.a, stride, texture});
    if (name == "DrawPrimitiveUP") out.push_back({c.a, c.c, texture});
  }
  return out;
}

TEST_F(LayerWiring, ALayersShaderIsSelectedAroundItAndAMissingBackgroundFillsWithItsTexture) {
  d3dx::SetShaderCompilerForTests(FakeCompile);
  int32_t shader = Shader_Add("shLayer", 1, "vertex", "pixel");
  ASSERT_NE(Shader_Data(shader), nullptr);
  ASSERT_FALSE(Shader_Data(shader)->failed) << Shader_Data(shader)->error;
  // The background layer loses its sprite and gets the shader; stage 0 holds texture 0.
  CLayer* background = Layer_FindById(CurrentRoom, LG_BACKGROUND_ID);
  ASSERT_NE(background, nullptr);
  ASSERT_EQ(background->elements.first->kind, LAYER_ELEMENT_BACKGROUND);
  static_cast<CBackgroundLayerElement*>(background->elements.first)->block->sprite = -1;
  kqtest::Call("layer_shader", {LG_BACKGROUND_ID, double(shader)});
  ASSERT_EQ(background->shader, shader);
  kqtest::Call("texture_set_stage", {0, 0});
  ASSERT_NE(Texture_Get(0), nullptr);

  std::vector<GfxDeviceCall> log;
  g_GfxCallLog = &log;
  game.DrawFrame();
  g_GfxCallLog = nullptr;
  // The fill is the frame's one strip (kind 5): position, colour and texture vertices on texture 0.
  std::vector<Draw> strips;
  for (const Draw& d : Draws(log))
    if (d.kind == 5) strips.push_back(d);
  ASSERT_EQ(strips.size(), 1u);
  EXPECT_EQ(strips[0].stride, sizeof(VertexPCT));
  EXPECT_EQ(strips[0].texture, uint64_t(reinterpret_cast<uintptr_t>(Texture_Get(0)->texture)));
  // Reset after the layer: the next layers draw without it.
  EXPECT_EQ(Shader_Applied(), nullptr);
  EXPECT_EQ(kqtest::Call("shader_current", {}), -1);

  // Without the shader the fill is position and colour only.
  kqtest::Call("layer_shader", {LG_BACKGROUND_ID, -1});
  log.clear();
  g_GfxCallLog = &log;
  game.DrawFrame();
  g_GfxCallLog = nullptr;
  strips.clear();
  for (const Draw& d : Draws(log))
    if (d.kind == 5) strips.push_back(d);
  ASSERT_EQ(strips.size(), 1u);
  EXPECT_EQ(strips[0].stride, sizeof(VertexPC));
}

}  // namespace
