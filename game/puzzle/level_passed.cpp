// The level-passed script: the level being played becomes completed in SaveGame.sav and the next
// one open when it was locked; the levels of the achievement table post their achievements. The
// only place in the game that completes a level. Also the exit object's (empty) Create event.
#include <string>

#include "game/kit/builtins.h"
#include "game/kit/constants.h"
#include "game/puzzle/achievements.h"

#include "game_ids.h"

namespace puzzle {

void PostLevelAchievement(const kq::Ctx& c, const LevelAchievement& row) {
  const int32_t os = kq::OsType();
  if (os == kc::os_android) {
    if (!bi::achievement_available(c).True()) return;
    for (const char* id : row.store)
      if (id) bi::achievement_post(c, id, 100);
  } else if (os == kc::os_windows) {
    for (const char* name : row.steam)
      if (name && !bi::steam_get_achievement(c, name).True()) bi::steam_set_achievement(c, name);
  }
}

int32_t LevelOfRoomName(const kq::Value& name) {
  if (!name.IsString()) return 0;
  for (int32_t n = 1; n <= 100; n++)
    if (name.Str() == "room_level" + std::to_string(n)) return n;
  return 0;
}

}  // namespace puzzle

namespace {
kq::Var status{"status"};
}

KQL_SCRIPT(kql_Script_scr_passou_fase) {
  const int32_t n = puzzle::LevelOfRoomName(bi::room_get_name(c, kq::Get(c.self, bv::room)));
  if (n == 0) return 0;
  const std::string key = "Level" + std::to_string(n), next = "Level" + std::to_string(n + 1);
  bi::ini_open(c, "SaveGame.sav");
  kq::Set(c.self, status, bi::ini_read_real(c, "Levels", next, 0));
  bi::ini_close(c);
  bi::ini_open(c, "SaveGame.sav");
  bi::ini_write_real(c, "Levels", key, 2);
  if (kq::Eq(kq::Get(c.self, status), 0)) bi::ini_write_real(c, "Levels", next, 1);
  bi::ini_close(c);
  for (const puzzle::LevelAchievement& row : puzzle::kLevelAchievements)
    if (row.level == n) puzzle::PostLevelAchievement(c, row);
  return 0;
}

KQL_EMPTY(kql_Object_oFinal_Create_0)
