// scr_menu_fases: opens the level under the cursor of a level-select page (the controller calls it
// on a confirm, with itself as self). Level 1 leads to the tutorial until it has been completed.
#include "game/kit/builtins.h"
#include "game/kit/globals.h"
#include "game/level_select/levels.h"
#include "game/level_select/pages.h"

#include "game_ids.h"

namespace {
kq::Var unlocked{"unlocked"};
}  // namespace

using namespace levelselect;

KQL_SCRIPT(kql_Script_scr_menu_fases) {
  // The cell: mpos truncated toward zero; anything outside 0..9 (NaN too) selects nothing.
  double m = kq::Get(c.self, mpos).Num();
  if (!(m > -1.0 && m < double(kCellsPerPage))) return 0;
  int32_t cell = int32_t(m);

  int32_t page = CurrentPage(c);
  if (page == 0) return 0;
  int32_t n = kCellsPerPage * (page - 1) + cell + 1;

  // A locked level's button shows sBlock. A missing button reads undefined, which is not locked.
  if (kq::Eq(kq::GetOn(LevelOf(n).button, bv::sprite_index), spr::sBlock)) return 0;
  // Confirming again, or holding the key through a repeat, before the room has changed opens
  // nothing more: one transition is on its way.
  if (TransitionUnderWay(c)) return 0;

  Click(c);
  int32_t target = LevelOf(n).room;
  if (n == 1) target = kq::Eq(kq::GetOn(obj::oLevel1, unlocked), 2) ? rm::room_level1 : rm::room_tutorial;
  // The transition reads targetRoom only when the screen is covered, so setting it after the
  // transition's create event is in time.
  bi::instance_create(c, 0, 0, obj::oTransicao);
  kq::SetGlobal(gv::targetRoom, target);
  return 0;
}
