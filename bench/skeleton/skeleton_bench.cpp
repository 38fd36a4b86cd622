// 200 skeleton instances of one skeleton sprite with 30 bones (a root and five limbs of five and six
// bones), 30 slots (28 regions, a 12-triangle mesh and a bounding box) and a one-second animation
// turning every bone, each instance at a frame of its own, in an 854 x 480 room on the software
// device with one drawing thread. Per benchmark iteration, one game frame for all 200:
//   BM_SkeletonAnimate       pose (the frame's step of the animation state, applied), world transform
//                            and bounding polygons;
//   BM_SkeletonAnimateVerts  the same and the drawing's vertex writing (the batch replaced by a sink);
//   BM_SkeletonAnimateDraw   the same and the whole drawing: the frame, the triangles rasterized,
//                            flushed and presented.
// Counter vertices: the vertices one frame writes.
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "platform/d3d9/band_pool.h"
#include "gfx/batch.h"
#include "gfx/d3d_device.h"
#include "assets/sprite.h"
#include "draw/primitives.h"
#include "draw/skeleton/skeleton.h"
#include "tests/support/built_game.h"
#include "tools/gamedata_builder/texture_packer.h"

namespace {

constexpr int32_t kWidth = 854, kHeight = 480, kInstances = 200;

std::string Num(float v) {
  char b[32];
  std::snprintf(b, sizeof b, "%g", v);
  return b;
}

// The skeleton text: bone 0 the root; limbs of bones "l<limb>_<k>", each a child of the one before.
std::string SkeletonJson() {
  std::string bones = R"({"name": "root"})", slots, skin, anim;
  const int lengths[5] = {5, 6, 6, 6, 6};
  int count = 1;
  for (int limb = 0; limb < 5; limb++)
    for (int k = 0; k < lengths[limb]; k++, count++) {
      std::string name = "l" + std::to_string(limb) + "_" + std::to_string(k);
      std::string parent = k == 0 ? "root" : "l" + std::to_string(limb) + "_" + std::to_string(k - 1);
      float rotation = k == 0 ? float(limb) * 72.0f : 8.0f;
      bones += R"(, {"name": ")" + name + R"(", "parent": ")" + parent + R"(", "x": )" +
               (k == 0 ? "4" : "12") + R"(, "rotation": )" + Num(rotation) + R"(, "length": 12})";
      if (!slots.empty()) slots += ", ";
      slots +=
          R"({"name": "s_)" + name + R"(", "bone": ")" + name + R"(", "attachment": "a_)" + name + R"("})";
      if (!skin.empty()) skin += ", ";
      if (count == 7) {
        skin +=
            R"("s_)" + name + R"(": {"a_)" + name +
            R"(": {"type": "mesh", "path": "part", "hull": 8, "uvs": [0,0, 0.5,0, 1,0, 1,0.5, 1,1, 0.5,1, 0,1, 0,0.5, 0.5,0.5],
                 "triangles": [0,1,8, 1,2,8, 2,3,8, 3,4,8, 4,5,8, 5,6,8, 6,7,8, 7,0,8, 0,1,2, 2,3,4, 4,5,6, 6,7,0],
                 "vertices": [0,-4, 6,-4, 12,-4, 12,0, 12,4, 6,4, 0,4, 0,0, 6,0]}})";
      } else {
        skin += R"("s_)" + name + R"(": {"a_)" + name +
                R"(": {"path": "part", "x": 6, "width": 12, "height": 6}})";
      }
      if (!anim.empty()) anim += ", ";
      anim += R"(")" + name + R"(": {"rotate": [{"time": 0, "angle": 0}, {"time": 0.5, "angle": )" +
              Num(float(10 + 3 * k)) + R"(}, {"time": 1, "angle": 0}])" +
              (k == 0 ? R"(, "translate": [{"time": 0}, {"time": 0.5, "x": 2, "y": 1}, {"time": 1}])" : "") +
              "}";
    }
  slots += R"(, {"name": "hit", "bone": "root", "attachment": "hit"})";
  skin += R"(, "hit": {"hit": {"type": "boundingbox", "vertices": [-40,-40, 40,-40, 40,40, -40,40]}})";
  return R"({"bones": [)" + bones + R"(], "slots": [)" + slots + R"(], "skins": {"default": {)" + skin +
         R"(}}, "animations": {"run": {"bones": {)" + anim + "}}}}";
}

GameDescription Game() {
  GameDescription g;
  g.header.gameName = "skeletonbench";
  g.header.width = kWidth;
  g.header.height = kHeight;
  Picture page{32, 32, std::vector<uint32_t>(32 * 32, 0xFFC08040u)};
  std::vector<uint8_t> png;
  std::string error;
  Picture_EncodePng(page, &png, &error);
  SpriteDescription s;
  s.name = "sRunner";
  s.skeletonJson = SkeletonJson();
  s.skeletonAtlas = "page.png\nsize: 32, 32\npart\n  xy: 0, 0\n  size: 12, 6\n";
  s.skeletonPage = png;
  s.skeletonPageWidth = s.skeletonPageHeight = 32;
  s.width = 80, s.height = 80;
  g.sprites = {s};
  RoomDescription room;
  room.name = "rSkeletons";
  room.width = kWidth;
  room.height = kHeight;
  g.rooms = {room};
  return g;
}

std::vector<uint8_t> g_Sink(size_t(65536) * 36);
size_t g_Vertices = 0;
uint8_t* Sink(int, CD3DTexture*, uint32_t, int n) {
  g_Vertices += size_t(n);
  return g_Sink.data();
}

enum Mode { kAnimate, kVertices, kDraw };

void Run(benchmark::State& state, Mode mode) {
  std::string error;
  if (!BuiltGame_Start(Game(), &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  CSkeletonSprite* sprite = Skeleton_SpriteOf(Sprite_Data(0));
  if (!sprite || sprite->Data()->bones.size() != 30) {
    state.SkipWithError(sprite ? "the skeleton does not have 30 bones" : "the skeleton was refused");
    BuiltGame_Stop();
    return;
  }
  Skeleton_SetGameSpeedForTests(30);
  int saved = d3d9::SetRasterThreads(1);
  std::vector<std::unique_ptr<CSkeletonInstance>> skeletons;
  for (int i = 0; i < kInstances; i++) skeletons.push_back(std::make_unique<CSkeletonInstance>(sprite));
  if (mode == kVertices) Skeleton_SetDrawHooks(Sink, nullptr);
  int32_t frame = 0;
  size_t vertices = 0;
  for (auto _ : state) {
    frame++;
    if (mode == kDraw) {
      Start_Frame();
      GR_Draw_Clear(0xFF101820u);
    }
    g_Vertices = 0;
    for (int i = 0; i < kInstances; i++) {
      CSkeletonInstance* si = skeletons[size_t(i)].get();
      float x = float(40 + (i % 20) * 40), y = float(40 + (i / 20) * 44);
      si->Pose(frame + i, x, y, 0.5f, 0.5f, 0, nullptr);
      if (mode != kAnimate) CSkeletonSprite::DrawSkeleton(si->skeleton(), 0xFFFFFF, 1);
    }
    vertices = g_Vertices;
    if (mode == kDraw) {
      GraphicsFlush();
      End_Frame(true);
    }
  }
  Skeleton_SetDrawHooks(nullptr, nullptr);
  state.counters["vertices"] = double(vertices);
  state.counters["instances"] = kInstances;
  skeletons.clear();
  Skeleton_SetGameSpeedForTests(0);
  d3d9::SetRasterThreads(saved);
  BuiltGame_Stop();
}

void BM_SkeletonAnimate(benchmark::State& state) { Run(state, kAnimate); }
void BM_SkeletonAnimateVerts(benchmark::State& state) { Run(state, kVertices); }
void BM_SkeletonAnimateDraw(benchmark::State& state) { Run(state, kDraw); }
BENCHMARK(BM_SkeletonAnimate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SkeletonAnimateVerts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SkeletonAnimateDraw)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
