// The layer model over rooms made in the test: ordering by depth, merging, ids, element maps and
// the element cache, instances on and off layers, tile blocks and the pools.
#include "draw/layers/layer_model.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/console.h"
#include "gamedata/game_header.h"
#include "world/instance.h"
#include "world/room.h"
#include "world/run_room.h"

namespace {

class LayerModel : public ::testing::Test {
 protected:
  void SetUp() override {
    Layers_Install();  // instances reach their layers through the rooms' hooks, as in the runner
    Layer_SystemReset();
    g_GameHeader.layerMode = true;
    CurrentRoom = &room;
  }
  void TearDown() override {
    for (CInstance* i : made) {
      Layer_RemoveInstance(&room, i);
      Instance_TableRemoveInstance(i);
      delete i;
    }
    Layer_ClearRoom(&room);
    CurrentRoom = nullptr;
    g_GameHeader.layerMode = false;
    Layer_SystemReset();
  }
  CInstance* Made(int32_t id, float depth) {
    CInstance* i = new CInstance(0, 0, id, -1, false);
    i->depth = depth;
    Instance_TableAdd(i);
    made.push_back(i);
    return i;
  }
  std::vector<int32_t> Order() {
    std::vector<int32_t> ids;
    for (CLayer* l = room.layerData->layers.first; l; l = l->next) ids.push_back(l->id);
    return ids;
  }
  std::vector<int32_t> ElementIds(CLayer* l) {
    std::vector<int32_t> ids;
    for (CLayerElement* e = l->elements.first; e; e = e->next) ids.push_back(e->id);
    return ids;
  }
  CRoom room;
  std::vector<CInstance*> made;
};

TEST_F(LayerModel, EqualDepthsKeepTheirOrderOfCreation) {
  CLayer* a = Layer_Create(&room, 100, "a");
  CLayer* b = Layer_Create(&room, 0, "b");
  CLayer* c = Layer_Create(&room, 100, "c");
  EXPECT_EQ(Order(), (std::vector<int32_t>{b->id, a->id, c->id}));
  // Ids grow from the largest loaded id.
  EXPECT_EQ(b->id, a->id + 1);
  EXPECT_EQ(Layer_FindByName(&room, "C"), c);
  EXPECT_EQ(Layer_FindById(&room, a->id), a);
  EXPECT_EQ(Layer_FindAtDepth(&room, 100, false), a);
  EXPECT_EQ(Layer_FindAtDepth(&room, 100, true), nullptr);
}

TEST_F(LayerModel, SetDepthMovesAndMergesOnlyWhenRaised) {
  struct Case {
    bool raise;
    bool merge;
    size_t layersLeft;
  } cases[] = {{true, true, 1}, {true, false, 2}, {false, true, 2}};
  for (const Case& c : cases) {
    Layer_FreeAll(&room);
    CLayer* low = Layer_CreateManaged(&room, 0);
    CLayer* high = Layer_CreateManaged(&room, 50);
    CInstance* i1 = Made(100001 + int32_t(made.size()), 0);
    CInstance* i2 = Made(100001 + int32_t(made.size()), 50);
    Layer_AddInstanceToLayer(&room, low, i1);
    Layer_AddInstanceToLayer(&room, high, i2);
    CLayer* moved = c.raise ? low : high;
    CLayer* other = c.raise ? high : low;
    Layer_SetDepth(&room, moved, c.raise ? 50 : 0, c.merge);
    EXPECT_EQ(size_t(room.layerData->layers.count), c.layersLeft);
    if (c.layersLeft == 1) {
      EXPECT_EQ(other->elements.count, 2);
      EXPECT_EQ(i1->layerId, other->id);
      EXPECT_EQ(i2->layerId, other->id);
    } else if (!c.raise) {
      // Lowered onto an equal depth: in front of the layer already there.
      EXPECT_EQ(room.layerData->layers.first, moved);
    } else {
      EXPECT_EQ(room.layerData->layers.last, moved);
    }
    for (CInstance* i : {i1, i2}) Layer_RemoveInstance(&room, i);
  }
}

TEST_F(LayerModel, InstancesOnManagedLayersComeAndGo) {
  CInstance* a = Made(100001, 7.9f);
  Layer_AddInstance(&room, a);
  ASSERT_TRUE(a->onLayer);
  CLayer* managed = Layer_FindById(&room, a->layerId);
  ASSERT_NE(managed, nullptr);
  EXPECT_TRUE(managed->managed);
  EXPECT_EQ(managed->depth, 7);
  EXPECT_EQ(Layer_GetInstanceLayerId(&room, 100001), managed->id);

  // Adding again changes nothing and says nothing; the element map answers the element.
  Layer_AddInstanceToLayer(&room, managed, a);
  EXPECT_EQ(managed->elements.count, 1);

  // A depth change of the only instance moves the whole layer.
  a->depth = 20;
  Layer_InstanceDepthChanged(&room, a);
  EXPECT_EQ(managed->depth, 20);
  EXPECT_EQ(a->layerId, managed->id);

  // With a second instance, a depth change moves the instance to another managed layer.
  CInstance* b = Made(100002, 20);
  Layer_AddInstance(&room, b);
  EXPECT_EQ(b->layerId, managed->id);
  b->depth = -5;
  Layer_InstanceDepthChanged(&room, b);
  EXPECT_NE(b->layerId, managed->id);
  EXPECT_EQ(Layer_FindById(&room, b->layerId)->depth, -5);

  // The last instance off a managed layer destroys it; an unmanaged layer stays.
  int32_t gone = b->layerId;
  Layer_RemoveInstance(&room, b);
  EXPECT_EQ(Layer_FindById(&room, gone), nullptr);
  EXPECT_FALSE(b->onLayer);
  EXPECT_EQ(b->layerId, -1);
  CLayer* plain = Layer_Create(&room, 3, "plain");
  Layer_AddInstanceToLayer(&room, plain, b);
  EXPECT_EQ(b->depth, 3.0f);
  Layer_RemoveInstance(&room, b);
  EXPECT_EQ(Layer_FindById(&room, plain->id), plain);
  EXPECT_EQ(plain->elements.count, 0);
}

// Bookkeeping that disagrees with itself is said on the release console and left as it is: an
// instance whose layer id names a layer its element is not on, and an instance whose on-layer flag
// was lost while its element still holds it.
TEST_F(LayerModel, DisagreeingBookkeepingIsSaidAndLeftAlone) {
  CLayer* home = Layer_Create(&room, 0, "home");
  CLayer* other = Layer_Create(&room, 5, "other");
  CInstance* a = Made(100001, 0);
  Layer_AddInstanceToLayer(&room, home, a);
  ASSERT_TRUE(a->onLayer);
  tagIConsole* saved = ReleaseConsole;

  TErrStreamConsole wrongLayer;
  ReleaseConsole = &wrongLayer;
  a->layerId = other->id;
  Layer_RemoveInstance(&room, a);
  ReleaseConsole = saved;
  EXPECT_EQ(
      std::string(wrongLayer.Text()),
      "Layer system integrity compromised, instance 100001 not on layer " + std::to_string(other->id) + "\n");
  EXPECT_TRUE(a->onLayer);
  EXPECT_EQ(home->elements.count, 1);
  a->layerId = home->id;

  TErrStreamConsole twice;
  ReleaseConsole = &twice;
  a->onLayer = false;
  Layer_AddInstanceToLayer(&room, other, a);
  ReleaseConsole = saved;
  EXPECT_STREQ(twice.Text(), "Attempting to add instance 100001 multiple times to a layer");
  EXPECT_EQ(other->elements.count, 0);
  EXPECT_EQ(home->elements.count, 1);
  EXPECT_EQ(a->layerId, home->id);
  a->onLayer = true;
}

TEST_F(LayerModel, DeactivatedInstancesSitAtTheEndOfTheirLayer) {
  CLayer* l = Layer_Create(&room, 0, "l");
  CInstance* a = Made(100001, 0);
  CInstance* b = Made(100002, 0);
  CInstance* c = Made(100003, 0);
  for (CInstance* i : {a, b, c}) Layer_AddInstanceToLayer(&room, l, i);
  // Pushed to the front: c, b, a.
  std::vector<int32_t> ids = ElementIds(l);
  a->SetDeactivated(false);
  c->SetDeactivated(true);
  EXPECT_EQ(static_cast<CInstanceLayerElement*>(l->elements.last)->instance, c);
  c->SetDeactivated(false);
  EXPECT_EQ(static_cast<CInstanceLayerElement*>(l->elements.first)->instance, c);
  EXPECT_EQ(ids.size(), 3u);
}

TEST_F(LayerModel, ElementsByIdThroughTheCacheAndTheMap) {
  CLayer* l = Layer_Create(&room, 0, "l");
  int32_t first = g_LayerSystem.nextElementId;
  int32_t s = Layer_AddElement(&room, l, Layer_NewElement(LAYER_ELEMENT_SPRITE), true);
  int32_t t = Layer_AddElement(&room, l, Layer_NewElement(LAYER_ELEMENT_TILE), true);
  EXPECT_EQ(s, first);
  EXPECT_EQ(t, first + 1);
  CLayer* owner = nullptr;
  CLayerElement* e = Layer_FindElement(&room, s, &owner);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(owner, l);
  EXPECT_EQ(room.layerData->cache, e);
  EXPECT_TRUE(e->ready);
  Layer_DestroyElement(&room, s, true, false);
  EXPECT_EQ(room.layerData->cache, nullptr);
  EXPECT_EQ(Layer_FindElement(&room, s, nullptr), nullptr);
  EXPECT_EQ(Layer_FindElementInLayer(l, t), Layer_FindElement(&room, t, nullptr));
  // Managed layers made for an element at a depth go with their last element.
  int32_t m = Layer_AddElementAtDepth(&room, 40, Layer_NewElement(LAYER_ELEMENT_SPRITE), true, true);
  CLayer* managed = nullptr;
  Layer_FindElement(&room, m, &managed);
  ASSERT_NE(managed, nullptr);
  EXPECT_TRUE(managed->managed);
  EXPECT_EQ(Layer_AddElementAtDepth(&room, 41, Layer_NewElement(LAYER_ELEMENT_SPRITE), true, false), -1);
  int32_t managedId = managed->id;
  Layer_DestroyElement(&room, m, true, false);
  EXPECT_EQ(Layer_FindById(&room, managedId), nullptr);
}

TEST_F(LayerModel, ThirtyThreeTilesMakeTwoBlocks) {
  auto* e = static_cast<CTileBlockLayerElement*>(Layer_NewElement(LAYER_ELEMENT_TILEBLOCKS));
  for (int32_t i = 0; i < 33; i++) {
    RoomTileDef d{};
    d.x = i;
    d.colour = 0x80FF0000u;
    d.xscale = d.yscale = 1;
    e->tileList.push_back(d);
  }
  e->hasTileList = true;
  Layer_BuildTileBlocks(e);
  ASSERT_EQ(e->blocks.count, 2);
  EXPECT_EQ(e->blocks.first->count, 32);
  EXPECT_EQ(e->blocks.last->count, 1);
  EXPECT_EQ(e->blocks.last->tiles[0].x, 32.0f);
  EXPECT_EQ(e->blocks.first->tiles[0].blend, 0xFF0000u);
  EXPECT_NEAR(e->blocks.first->tiles[0].alpha, 128.0f / 255.0f, 1e-6);
  Layer_GiveBackElement(e);
}

TEST_F(LayerModel, PoolsGrowGeometricallyAndReuseRecords) {
  LayerPoolStats before = Layer_PoolStats(LAYER_ELEMENT_PARTICLES);
  std::vector<CLayerElement*> taken;
  for (int32_t i = 0; i < before.freeCount + 1; i++)
    taken.push_back(Layer_NewElement(LAYER_ELEMENT_PARTICLES));
  LayerPoolStats grown = Layer_PoolStats(LAYER_ELEMENT_PARTICLES);
  EXPECT_EQ(grown.growSize, before.growSize * 2);
  CLayerElement* last = taken.back();
  static_cast<CParticleLayerElement*>(last)->system = 9;
  last->name = "x";
  Layer_GiveBackElement(last);
  // The record given back comes first and is back at its defaults.
  auto* again = static_cast<CParticleLayerElement*>(Layer_NewElement(LAYER_ELEMENT_PARTICLES));
  EXPECT_EQ(again, last);
  EXPECT_EQ(again->system, -1);
  EXPECT_EQ(again->kind, LAYER_ELEMENT_PARTICLES);
  EXPECT_TRUE(again->name.empty());
  taken.back() = again;
  for (CLayerElement* e : taken) Layer_GiveBackElement(e);
}

}  // namespace
