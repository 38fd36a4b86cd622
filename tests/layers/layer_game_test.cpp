// The layer-mode fixture game: layers read from the game data into the template (elements in the
// reverse of file order) and copied into the running room (file order again), placed instances
// attached to their instance layer, the picture of the room, the per-step update, and a saved game
// whose layers read back equal.
#include "tests/layers/layer_game.h"

#include <vector>

#include <gtest/gtest.h>

#include "gamedata/game_header.h"
#include "gfx/batch.h"
#include "world/commands.h"
#include "world/instance.h"
#include "world/room.h"
#include "world/room_table.h"
#include "world/run_room.h"
#include "draw/camera.h"
#include "draw/layers/layer_model.h"
#include "draw/layers/layer_room.h"
#include "draw/layers/layer_views.h"
#include "draw/layers/tilemap.h"
#include "draw/surface.h"
#include "app/event_passes.h"
#include "app/frame_step.h"
#include "app/game_load.h"
#include "app/game_save.h"
#include "tests/support/builtin_call.h"

namespace {

std::vector<int32_t> LayerIds(CRoom* room) {
  std::vector<int32_t> ids;
  if (!room->layerData) return ids;
  for (CLayer* l = room->layerData->layers.first; l; l = l->next) ids.push_back(l->id);
  return ids;
}

std::vector<int32_t> InstanceIdsOf(CLayer* l) {
  std::vector<int32_t> ids;
  for (CLayerElement* e = l->elements.first; e; e = e->next)
    if (e->kind == LAYER_ELEMENT_INSTANCE) ids.push_back(static_cast<CInstanceLayerElement*>(e)->instanceId);
  return ids;
}

// The element id of an instance's element in the running room.
int32_t ElementOf(int32_t instanceId) {
  auto it = CurrentRoom->layerData->instanceMap.find(instanceId);
  return it == CurrentRoom->layerData->instanceMap.end() ? -1 : it->second->id;
}

std::vector<uint8_t> Save() {
  CSaveBuffer b;
  EXPECT_TRUE(GameSaveBuffer(&b));
  return std::vector<uint8_t>(b.Data(), b.Data() + b.Size());
}

class LayerGameTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(game.ok) << game.error; }
  LayerGame game;
};

TEST_F(LayerGameTest, TemplateAndRunningRoomHoldTheFileLayers) {
  ASSERT_TRUE(g_GameHeader.layerMode);
  CRoom* tpl = Room_Data(0);
  ASSERT_NE(tpl, nullptr);
  ASSERT_NE(CurrentRoom, nullptr);
  // Ascending depth; equal depths in file order.
  std::vector<int32_t> order = {LG_INSTANCES_ID, LG_ASSETS_ID, LG_EMPTY_ID, LG_TILES_ID, LG_BACKGROUND_ID};
  EXPECT_EQ(LayerIds(tpl), order);
  EXPECT_EQ(LayerIds(CurrentRoom), order);
  EXPECT_EQ(InstanceIdsOf(Layer_FindById(tpl, LG_INSTANCES_ID)), (std::vector<int32_t>{100002, 100001}));
  EXPECT_EQ(InstanceIdsOf(Layer_FindById(CurrentRoom, LG_INSTANCES_ID)),
            (std::vector<int32_t>{100001, 100002}));
  EXPECT_EQ(g_LayerSystem.highestLoadedLayerId, LG_EMPTY_ID);
  EXPECT_FALSE(Layer_FindById(CurrentRoom, LG_EMPTY_ID)->hasName);

  // Copies keep the template's element ids; the placed instances sit on their layer.
  CLayer* assets = Layer_FindById(CurrentRoom, LG_ASSETS_ID);
  CLayer* assetsTpl = Layer_FindById(tpl, LG_ASSETS_ID);
  ASSERT_EQ(assets->elements.count, 2);
  EXPECT_EQ(assets->elements.first->id, assetsTpl->elements.last->id);
  for (int32_t id : {100001, 100002}) {
    CInstance* inst = InstanceById(id);
    ASSERT_NE(inst, nullptr);
    EXPECT_TRUE(inst->onLayer);
    EXPECT_EQ(inst->layerId, LG_INSTANCES_ID);
    EXPECT_EQ(inst->depth, float(LG_INSTANCES_DEPTH));
  }
  CLayer* tiles = Layer_FindById(CurrentRoom, LG_TILES_ID);
  auto* map = static_cast<CTilemapLayerElement*>(tiles->elements.first);
  ASSERT_EQ(map->kind, LAYER_ELEMENT_TILEMAP);
  EXPECT_EQ(map->name, "Tiles");
  EXPECT_EQ(map->cells[2], 2u | 0x10000000u);
  EXPECT_EQ(map->mask, TILEMAP_DEFAULT_MASK);
}

TEST_F(LayerGameTest, RoomIsDrawnLayerByLayer) {
  game.DrawFrame();
  EXPECT_EQ(game.Golden("layers_room"), "");
  // A hidden layer draws nothing: the tile map's first cell shows the background again.
  Layer_FindById(CurrentRoom, LG_TILES_ID)->visible = false;
  uint32_t before = game.BackPixel(20, 20);
  game.DrawFrame();
  EXPECT_NE(game.BackPixel(20, 20), before);
}

TEST_F(LayerGameTest, StepMovesLayersAndAnimatesElements) {
  CLayer* assets = Layer_FindById(CurrentRoom, LG_ASSETS_ID);
  assets->hspeed = 2;
  CSpriteLayerElement* sprite = nullptr;
  for (CLayerElement* e = assets->elements.first; e; e = e->next)
    if (e->kind == LAYER_ELEMENT_SPRITE) sprite = static_cast<CSpriteLayerElement*>(e);
  ASSERT_NE(sprite, nullptr);
  sprite->imageIndex = 0;
  sprite->imageSpeed = 30;
  sprite->speedType = 0;
  CurrentRoom->Update();
  EXPECT_EQ(assets->x, 2.0f);
  EXPECT_NEAR(sprite->imageIndex, 0.5f, 1e-6);  // 30 frames a second at the game's 60
  sprite->speedType = 1;
  sprite->imageIndex = 0;
  CurrentRoom->Update();
  EXPECT_EQ(sprite->imageIndex, 28.0f);  // one wrap of the two frames per step only
  EXPECT_EQ(assets->x, 4.0f);
  // Behind a deactivated instance nothing on its layer is animated.
  CLayer* other = Layer_Create(CurrentRoom, 5, "other");
  CInstance* a = InstanceById(100001);
  Layer_MoveElement(CurrentRoom, Layer_FindElement(CurrentRoom, ElementOf(100001), nullptr), other);
  EXPECT_EQ(a->layerId, other->id);
  a->SetDeactivated(true);
  auto* s2 = static_cast<CSpriteLayerElement*>(Layer_NewElement(LAYER_ELEMENT_SPRITE));
  s2->sprite = 1;
  s2->speedType = 1;
  s2->id = g_LayerSystem.nextElementId++;
  Layer_LinkElement(CurrentRoom, other, s2, true);
  CurrentRoom->Update();
  EXPECT_EQ(s2->imageIndex, 0.0f);
  a->SetDeactivated(false);
  EXPECT_EQ(other->elements.first, Layer_FindElement(CurrentRoom, ElementOf(100001), nullptr));
  CurrentRoom->Update();
  EXPECT_EQ(s2->imageIndex, 1.0f);
}

TEST_F(LayerGameTest, SavedLayersReadBackEqual) {
  CLayer* tiles = Layer_FindById(CurrentRoom, LG_TILES_ID);
  auto* map = static_cast<CTilemapLayerElement*>(tiles->elements.first);
  map->mask = 0x0FFFFFFF;
  std::vector<uint32_t> cells = map->cells;
  map->frame = 0.25f;
  tiles->x = 3.5f;
  // A saved sprite element keeps no image index: start from frame 0 so both pictures agree.
  for (CLayerElement* e = Layer_FindById(CurrentRoom, LG_ASSETS_ID)->elements.first; e; e = e->next)
    if (e->kind == LAYER_ELEMENT_SPRITE) static_cast<CSpriteLayerElement*>(e)->imageIndex = 0;
  game.DrawFrame();
  std::string pictureBefore = game.Golden("layers_room_saved");
  std::vector<uint8_t> first = Save();
  CSaveBuffer b(first.data(), first.size());
  ASSERT_TRUE(GameLoad_FromBuffer(&b)) << GameLoad_LastError();
  ASSERT_NE(CurrentRoom, nullptr);
  EXPECT_EQ(Save(), first);
  CLayer* back = Layer_FindById(CurrentRoom, LG_TILES_ID);
  ASSERT_NE(back, nullptr);
  auto* backMap = static_cast<CTilemapLayerElement*>(back->elements.first);
  EXPECT_EQ(backMap->mask, 0x0FFFFFFFu);
  EXPECT_EQ(backMap->cells, cells);
  EXPECT_EQ(back->x, 3.5f);
  // The instances are on their layer again.
  for (int32_t id : {100001, 100002}) {
    ASSERT_NE(InstanceById(id), nullptr);
    EXPECT_EQ(InstanceById(id)->layerId, LG_INSTANCES_ID);
  }
  EXPECT_EQ(InstanceIdsOf(Layer_FindById(CurrentRoom, LG_INSTANCES_ID)).size(), 2u);
  game.DrawFrame();
  EXPECT_EQ(game.Golden("layers_room_saved"), pictureBefore);
}

TEST_F(LayerGameTest, DamagedLayerRecordsAreRefusedWithoutChange) {
  std::vector<uint8_t> good = Save();
  // Find the tile map's cell count in the save (width 4, height 2 in a row) and break it.
  size_t at = 0;
  for (size_t i = 0; i + 8 <= good.size(); i++)
    if (good[i] == 4 && good[i + 1] == 0 && good[i + 2] == 0 && good[i + 3] == 0 && good[i + 4] == 2 &&
        good[i + 5] == 0 && good[i + 6] == 0 && good[i + 7] == 0) {
      at = i;
      break;
    }
  ASSERT_NE(at, 0u);
  struct Case {
    size_t offset;
    uint32_t value;
  } cases[] = {{at, 0x7FFFFFFF}, {at + 4, 0xFFFFFFFF}, {at, 100000}};
  for (const Case& c : cases) {
    std::vector<uint8_t> bad = good;
    for (int k = 0; k < 4; k++) bad[c.offset + size_t(k)] = uint8_t(c.value >> (8 * k));
    CSaveBuffer b(bad.data(), bad.size());
    EXPECT_FALSE(GameLoad_FromBuffer(&b));
    EXPECT_EQ(Save(), good);
  }
  // Cut short anywhere inside the layers.
  for (size_t cut : {at - 3, at + 6, at + 20}) {
    CSaveBuffer b(good.data(), cut);
    EXPECT_FALSE(GameLoad_FromBuffer(&b));
    EXPECT_EQ(Save(), good);
  }
}

TEST_F(LayerGameTest, ViewsLookThroughTheirOwnCameras) {
  CRoom* tpl = Room_Data(0);
  CCamera* made = g_CameraManager.GetCamera(tpl->views[0]->cameraId);
  CCamera* running = g_CameraManager.GetCamera(CurrentRoom->views[0]->cameraId);
  ASSERT_NE(made, nullptr);
  ASSERT_NE(running, nullptr);
  EXPECT_NE(made, running);
  EXPECT_EQ(running->viewW, tpl->views[0]->wview);
  // A copy of the room gets cameras of its own, deleted with it.
  CRoom* copy = new CRoom();
  copy->CopyFrom(tpl, false);
  int32_t copied = copy->views[0]->cameraId;
  EXPECT_NE(g_CameraManager.GetCamera(copied), nullptr);
  delete copy;
  EXPECT_EQ(g_CameraManager.GetCamera(copied), nullptr);
  // View 0 through its camera: the whole room first, then the camera moved 16 pixels right.
  CView* v = CurrentRoom->views[0];
  CurrentRoom->viewsEnabled = true;
  v->visible = true;
  v->xport = v->yport = 0;
  v->wport = 160, v->hport = 120;
  running->target = -1;
  running->viewX = 0, running->viewY = 0, running->viewW = 160, running->viewH = 120;
  running->Build2D(80, 60);
  game.DrawFrame();
  EXPECT_EQ(game.Golden("layers_room"), "");
  uint32_t at = game.BackPixel(20, 20);
  running->viewX = 16;
  running->Build2D(96, 60);
  game.DrawFrame();
  EXPECT_NE(game.BackPixel(20, 20), at);
  EXPECT_EQ(game.BackPixel(4, 20), at);
}

// A camera's begin script that destroys the camera it runs for, through the built-ins.
int32_t s_beginRuns = 0;
void DestroyTheActiveCamera(int32_t, CInstance*) {
  s_beginRuns++;
  CallValue("camera_destroy", {CallValue("camera_get_active", {})});
}

// The view then shows its own rectangle, as a view without a camera does, and the freed camera is
// never applied.
TEST_F(LayerGameTest, ABeginScriptMayDestroyItsOwnCamera) {
  CView* v = CurrentRoom->views[0];
  CurrentRoom->viewsEnabled = true;
  v->visible = true;
  v->xport = v->yport = 0;
  v->wport = 160, v->hport = 120;
  v->xview = v->yview = 0;
  v->wview = 160, v->hview = 120;
  const int32_t own = v->cameraId;
  v->cameraId = -1;
  game.DrawFrame();
  const uint32_t plain = game.BackPixel(20, 20);
  // Through the camera, which looks 16 pixels further right.
  v->cameraId = own;
  CCamera* cam = g_CameraManager.GetCamera(own);
  ASSERT_NE(cam, nullptr);
  cam->target = -1;
  cam->viewX = 16, cam->viewY = 0, cam->viewW = 160, cam->viewH = 120;
  cam->Build2D(96, 60);
  game.DrawFrame();
  ASSERT_NE(game.BackPixel(20, 20), plain);
  cam->beginScript = 0;
  s_beginRuns = 0;
  Camera_SetScriptRunner(DestroyTheActiveCamera);
  game.DrawFrame();
  Camera_SetScriptRunner(nullptr);
  EXPECT_EQ(s_beginRuns, 1);
  EXPECT_EQ(g_CameraManager.GetCamera(own), nullptr);
  EXPECT_EQ(game.BackPixel(20, 20), plain);
}

TEST_F(LayerGameTest, OnlyTheListedViewsGetCameras) {
  for (CRoom* room : {Room_Data(0), CurrentRoom})
    for (int32_t k = 0; k < ROOM_VIEW_COUNT; k++)
      EXPECT_EQ(g_CameraManager.GetCamera(room->views[k]->cameraId) != nullptr, k < 2) << "view " << k;
}

TEST_F(LayerGameTest, RoomsReadFromASaveFreeTheirCamerasAgain) {
  std::vector<uint8_t> saved = Save();
  for (int round = 0; round < 2; round++) {
    CSaveBuffer b(saved.data(), saved.size());
    ASSERT_TRUE(GameLoad_FromBuffer(&b));
    // The second load frees the first load's rooms without freeing the cameras it just read.
    ASSERT_NE(g_CameraManager.GetCamera(CurrentRoom->views[0]->cameraId), nullptr);
  }
  int32_t own = CurrentRoom->views[0]->cameraId;
  CurrentRoom->views[1]->cameraId = g_DefaultCameraId;  // as a damaged save could name it
  CurrentRoom->Clear();
  EXPECT_EQ(g_CameraManager.GetCamera(own), nullptr);
  EXPECT_NE(g_CameraManager.GetCamera(g_DefaultCameraId), nullptr);
}

TEST_F(LayerGameTest, ASurfaceTargetLooksThroughTheDefaultCamera) {
  CCamera* def = g_CameraManager.GetCamera(g_DefaultCameraId);
  ASSERT_NE(def, nullptr);
  ASSERT_TRUE(RoomDraw_SetDefaultCameraView(0, 0, 160, 120, 0));
  int32_t surface = GR_Surface_Create(32, 24, -1);
  ASSERT_TRUE(GR_Surface_SetTarget(0, surface));
  EXPECT_EQ(g_CameraManager.GetActiveCamera(), def);
  EXPECT_NEAR(def->viewW, 32, 0.01);
  EXPECT_NEAR(def->viewH, 24, 0.01);
  // Back on the previous target, the default camera shows the saved view again.
  g_CameraManager.SetActive(nullptr);
  ASSERT_TRUE(GR_Surface_ResetTarget());
  EXPECT_EQ(g_CameraManager.GetActiveCamera(), def);
  EXPECT_NEAR(def->viewW, 160, 0.01);
  EXPECT_NEAR(def->viewH, 120, 0.01);
  GR_Surface_Free(surface, true);
}

TEST_F(LayerGameTest, TheOutsideViewCheckUsesWhatTheViewsCameraShows) {
  CurrentRoom->viewsEnabled = true;
  CurrentRoom->views[0]->visible = CurrentRoom->views[1]->visible = true;
  CCamera* cam = g_CameraManager.GetCamera(CurrentRoom->views[0]->cameraId);
  ASSERT_NE(cam, nullptr);
  // The view's own fields say one thing, the camera another: the camera counts.
  CurrentRoom->views[0]->xview = 500;
  cam->viewX = 40, cam->viewY = 20, cam->viewW = 80, cam->viewH = 60, cam->angle = 0;
  cam->Build2D(80, 50);
  int32_t r[4];
  ASSERT_TRUE(HandleOther_ViewRect(0, r));
  EXPECT_NEAR(r[0], 40, 1);
  EXPECT_NEAR(r[1], 20, 1);
  EXPECT_NEAR(r[2], 120, 1);
  EXPECT_NEAR(r[3], 80, 1);
  // Turned a quarter, the 80 x 60 view covers 60 x 80 round the same centre.
  cam->angle = 90;
  cam->Build2D(80, 50);
  ASSERT_TRUE(HandleOther_ViewRect(0, r));
  EXPECT_NEAR(r[2] - r[0], 60, 1);
  EXPECT_NEAR(r[3] - r[1], 80, 1);
  // A view whose camera is gone shows nothing.
  g_CameraManager.DeleteCamera(CurrentRoom->views[1]->cameraId);
  ASSERT_TRUE(HandleOther_ViewRect(1, r));
  EXPECT_EQ(std::vector<int32_t>(r, r + 4), (std::vector<int32_t>{0, 0, 0, 0}));
  EXPECT_FALSE(HandleOther_ViewRect(2, r));
}

TEST_F(LayerGameTest, ATileMapIsOneDrawCallOverItsVisibleCells) {
  game.DrawFrame();
  CLayer* tiles = Layer_FindById(CurrentRoom, LG_TILES_ID);
  auto* map = static_cast<CTilemapLayerElement*>(Layer_NewElement(LAYER_ELEMENT_TILEMAP));
  map->tileSet = 0;
  map->width = map->height = 200;
  map->cells.assign(200 * 200, 1 | TILE_MIRROR);
  Layer_AddElement(CurrentRoom, tiles, map, true);
  GraphicsFlush();
  GR_Batch_ResetDrawCalls();
  const int32_t rect[4] = {0, 0, 160, 120};
  TileMap_Draw(rect, map, tiles, 0, 0, 0);
  GraphicsFlush();
  EXPECT_EQ(GR_Batch_DrawCalls(), 1u);
  // Everything the view shows is drawn, nothing of the map beyond it: the pixel under a cell is the tile's.
  game.DrawFrame();
  EXPECT_EQ(game.BackPixel(150, 110) & 0xFFFFFF, 0x2050E0u);
}

TEST_F(LayerGameTest, AnObjectChangeKeepsTheLayersDepth) {
  CInstance* a = InstanceById(100001);
  CLayer* assets = Layer_FindById(CurrentRoom, LG_ASSETS_ID);
  Layer_RemoveInstance(CurrentRoom, a);
  Layer_AddInstanceToLayer(CurrentRoom, assets, a);
  ASSERT_EQ(a->depth, float(LG_ASSETS_DEPTH));
  Command_InstanceChange(a, 0, false);  // oBall, whose own depth is 0
  Instance_ApplyObjectChanges();
  EXPECT_EQ(a->depth, float(LG_ASSETS_DEPTH));
  EXPECT_EQ(a->layerId, LG_ASSETS_ID);
}

TEST_F(LayerGameTest, ImagesAdvanceByTheSpritesPlaybackSpeed) {
  // The fixture's sprites play 30 frames a second; the game runs at 60.
  CInstance* a = InstanceById(100001);
  a->image_index = 0;
  a->image_speed = 1;
  AdvanceImage(a);
  EXPECT_NEAR(a->image_index, 0.5f, 1e-6);
  a->sprite_index = -1;  // without a sprite: the instance's own speed
  a->image_index = 0;
  AdvanceImage(a);
  EXPECT_EQ(a->image_index, 1.0f);
}

}  // namespace
