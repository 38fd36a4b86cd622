// A running room: a precise ring-shaped sprite lets a block stand in its hole, where the two
// bounding boxes overlap; a block on the ring's edge meets it. Checked in the collision pass (the
// collision event), in place_meeting and in the instance test the built-ins share.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/value.h"
#include "gamedata/options.h"
#include "world/builtins_collision.h"
#include "world/collision.h"
#include "world/geometry.h"
#include "world/instance.h"
#include "app/entry.h"
#include "app/frame_step.h"
#include "app/room_switch.h"
#include "app/shutdown.h"
#include "tests/assets/sprite_test_game.h"
#include "tests/support/built_game.h"
#include "tests/support/builtin_call.h"

namespace {

std::vector<int32_t> g_Hits;  // ids of the blocks whose collision event ran

void kql_Object_oBlock_Collision_oRing(CInstance* self, CInstance*, RValue*, int, RValue**) {
  g_Hits.push_back(self->id);
}
const CompiledScriptEntry kTable[] = {
    {"kql_Object_oBlock_Collision_oRing", kql_Object_oBlock_Collision_oRing}};
GameDescription Scene() {
  // A 16 x 16 ring with an 8 x 8 hole (pixels 4 to 11), and a solid 4 x 4 block.
  SpriteDescription ring = SpriteTest_Sprite("sRing", {SpriteTest_Picture(16, 16, [](int32_t x, int32_t y) {
                                               return !(x >= 4 && x <= 11 && y >= 4 && y <= 11);
                                             })});
  SpriteDescription block =
      SpriteTest_Sprite("sBlock", {SpriteTest_Picture(4, 4, [](int32_t, int32_t) { return true; })}, false);
  GameDescription g = SpriteTest_Game({ring, block});
  ObjectDescription oRing, oBlock;
  oRing.name = "oRing";
  oRing.sprite = 0;
  oBlock.name = "oBlock";
  oBlock.sprite = 1;
  EventDescription hit;
  hit.kind = 4;
  hit.subObject = "oRing";
  hit.code = "kql_Object_oBlock_Collision_oRing";
  oBlock.events = {hit};
  g.objects = {oRing, oBlock};
  RoomDescription room;
  room.name = "rScene";
  auto place = [](const char* object, int32_t x, int32_t y, int32_t id) {
    InstanceDescription i;
    i.object = object;
    i.x = x, i.y = y, i.id = id;
    return i;
  };
  room.instances = {place("oRing", 100, 100, 100001), place("oBlock", 106, 106, 100002),
                    place("oBlock", 114, 100, 100003)};
  g.rooms = {room};
  return g;
}

CInstance* ById(int32_t id) {
  for (CInstance* i = RoomSwitch_ActiveHead(); i; i = i->next)
    if (i->id == id) return i;
  return nullptr;
}

TEST(SpriteScene, BlockStandsInThePreciseRingsHole) {
  std::string error;
  ASSERT_TRUE(BuiltGame_Start(Scene(), &error, {"kql_Object_oBlock_Collision_oRing"}, kTable, 1)) << error;

  CInstance *ring = ById(100001), *inHole = ById(100002), *onEdge = ById(100003);
  ASSERT_TRUE(ring && inHole && onEdge);
  // The boxes overlap; only the pixels keep the block in the hole apart.
  EXPECT_TRUE(Collision_Instance(inHole, ring, false));
  EXPECT_FALSE(Collision_Instance(inHole, ring, true));
  EXPECT_TRUE(Collision_Instance(onEdge, ring, true));

  g_Hits.clear();
  FrameStep();
  EXPECT_EQ(g_Hits, std::vector<int32_t>{100003});
  EXPECT_TRUE(ring->precise);
  EXPECT_FALSE(inHole->precise);

  // oRing is object 0.
  EXPECT_EQ(Call("place_meeting", {inHole->x, inHole->y, 0}, inHole, inHole), 0);
  EXPECT_EQ(Call("place_meeting", {onEdge->x, onEdge->y, 0}, onEdge, onEdge), 1);

  BuiltGame_Stop();
  Collision_DeleteTree();
}

}  // namespace
