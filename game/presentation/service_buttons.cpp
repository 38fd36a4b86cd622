// The achievements and leaderboards buttons oConquistas and oRankings: on Windows (what this game
// always reports) they remove themselves as soon as they are made; elsewhere they sign in to the
// phone's game service or show its views.
#include "game/kit/builtins.h"
#include "game/kit/constants.h"
#include "game/presentation/presentation.h"

#include "game_ids.h"

using kq::Set;

namespace {

kq::Var mpos{"mpos"};

struct ServiceButton {
  int32_t optionsEntry;  // oMenuOptionsNovo's entry, in the title room
  int32_t pauseEntry;    // oMenuPauseNovo's entry, in the levels
  const kq::OptionalFn& view;
};
const ServiceButton kAchievements{0, 3, bi::achievement_show_achievements};
const ServiceButton kLeaderboards{1, 4, bi::achievement_show_leaderboards};

void Create(const kq::Ctx& c) {
  // The rest of the event still runs, on the instance being removed.
  if (kq::OsType() == kc::os_windows) bi::instance_destroy(c);
  Set(c.self, bv::image_speed, 0);
  Set(c.self, bv::image_index, 0);
}

void Enter(const kq::Ctx& c, const ServiceButton& b) {
  if (kq::OsType() != kc::os_android) return;
  if (presentation::CurrentRoomName(c).Is("room_titulo"))
    kq::SetOn(obj::oMenuOptionsNovo, mpos, b.optionsEntry);
  else
    kq::SetOn(obj::oMenuPauseNovo, mpos, b.pauseEntry);
}

void Release(const kq::Ctx& c, const ServiceButton& b) {
  Set(c.self, bv::image_index, 0);
  if (bi::achievement_login_status(c).True())
    b.view(c);
  else
    bi::achievement_login(c);
}

}  // namespace

KQL_EVENT(kql_Object_oConquistas_Create_0) { Create(c); }
KQL_EVENT(kql_Object_oConquistas_Mouse_10) { Enter(c, kAchievements); }
KQL_EVENT(kql_Object_oConquistas_Mouse_4) { Set(c.self, bv::image_index, 1); }
KQL_EVENT(kql_Object_oConquistas_Mouse_3) { Set(c.self, bv::image_index, 0); }
KQL_EVENT(kql_Object_oConquistas_Mouse_7) { Release(c, kAchievements); }
KQL_EMPTY(kql_Object_oConquistas_Draw_64)

KQL_EVENT(kql_Object_oRankings_Create_0) { Create(c); }
KQL_EVENT(kql_Object_oRankings_Mouse_10) { Enter(c, kLeaderboards); }
KQL_EVENT(kql_Object_oRankings_Mouse_4) { Set(c.self, bv::image_index, 1); }
KQL_EVENT(kql_Object_oRankings_Mouse_3) { Set(c.self, bv::image_index, 0); }
KQL_EVENT(kql_Object_oRankings_Mouse_7) { Release(c, kLeaderboards); }
KQL_EMPTY(kql_Object_oRankings_Draw_64)
