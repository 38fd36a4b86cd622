// The object runtime joining the runner's start-up: operator built-ins for every game, the standard
// globals only for a game whose object-runtime flag is set.
#include <gtest/gtest.h>

#include <string>

#include "core/function_table.h"
#include "core/value.h"
#include "gamedata/game_header.h"
#include "runner/instance.h"
#include "runner/script_object.h"
#include "runner/startup.h"
#include "tests/support/built_game.h"
#include "vm/js_runtime.h"

namespace {

GameDescription SmallGame(bool objectRuntime) {
  GameDescription g;
  g.header.gameName = "jsstart";
  g.header.width = 64;
  g.header.height = 64;
  g.header.infoFlags = objectRuntime ? uint32_t(INFO_OBJECT_RUNTIME) : 0u;
  RoomDescription room;
  room.name = "rStart";
  room.width = 64;
  room.height = 64;
  g.rooms = {room};
  return g;
}

int32_t GlobalKind(const char* name) {
  RValue v;
  JS_GetProperty(GlobalObject_Get(), &v, name);
  return ValueKind(&v);
}

}  // namespace

// The flagged game first, then a plain one in the next pass: the second must not inherit the first's
// globals or its object-runtime rules.
TEST(JsStartup, GlobalsOnlyForAGameWithTheObjectRuntimeFlag) {
  JS_InstallRunnerHooks();
  for (bool flagged : {true, false}) {
    SCOPED_TRACE(flagged ? "flag set" : "flag clear");
    std::string error;
    ASSERT_TRUE(BuiltGame_Start(SmallGame(flagged), &error)) << error;
    EXPECT_EQ(g_GameHeader.objectRuntime, flagged);
    EXPECT_EQ(ScriptObject_ObjectRuntime(), flagged);
    for (const char* name : {"Math", "JSON", "Array", "Object", "String"})
      EXPECT_EQ(GlobalKind(name), flagged ? VALUE_OBJECT : VALUE_UNSET) << name;
    if (flagged) {
      EXPECT_EQ(g_JS.global, GlobalObject_Get());
    }
    // The operator names are in the table for every game, before any chunk is read.
    for (const char* name : {"@@new@@", "@@typeof@@", "@@try_hook@@", "@@NewObject@@"}) {
      int32_t index;
      EXPECT_TRUE(Function_Find(name, &index)) << name;
    }
    BuiltGame_Stop();
  }
  Runner_SetObjectRuntimeHooks(nullptr);
}
