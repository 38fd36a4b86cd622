// The hundred level buttons oLevel1 .. oLevel100. Each reads its level's state from SaveGame.sav
// when its page starts (locked: the sBlock picture; completed: the completion mark, and on the last
// level the crown too), moves the page's cursor to itself when the pointer enters it, and opens its
// level when pressed unless it is locked. Level 1 is never locked and leads to the tutorial until
// it has been completed. The buttons differ only in their number: their events are made from the
// level list (levels.h).
#include <string>

#include "game/kit/builtins.h"
#include "game/kit/globals.h"
#include "game/level_select/levels.h"
#include "game/level_select/pages.h"

#include "game_ids.h"

namespace levelselect {

namespace {

#define KQ_LEVEL_ENTRY(N) {obj::oLevel##N, rm::room_level##N},
const Level kLevelTable[kLevels] = {KQ_EACH_LEVEL(KQ_LEVEL_ENTRY)};
#undef KQ_LEVEL_ENTRY

}  // namespace

const Level& LevelOf(int32_t n) { return kLevelTable[n >= 1 && n <= kLevels ? n - 1 : 0]; }

}  // namespace levelselect

namespace {

using kq::Get;
using kq::Set;
using levelselect::LevelOf;

// The level's state as read: 0 locked, 1 open, 2 completed.
kq::Var unlocked{"unlocked"};
// The last transition this button started.
kq::Var lastTransition{"i"};

// The create event's source lines, which differ a little between the first, the second and the
// other buttons.
struct CreateLines {
  int32_t open, read, close, lockedTest, locked, completedTest, mark;
};

CreateLines CreateLinesOf(int32_t n) {
  if (n == 1) return {3, 4, 5, 6, 7, 8, 9};
  if (n == 2) return {2, 3, 4, 6, 8, 10, 11};
  return {2, 3, 4, 6, 8, 9, 10};
}

void LevelCreate(const kq::Ctx& c, int32_t n) {
  const CreateLines line = CreateLinesOf(n);
  c.Line(line.open);
  bi::ini_open(c, "SaveGame.sav");
  c.Line(line.read);
  Set(c.self, unlocked, bi::ini_read_real(c, "Levels", "Level" + std::to_string(n), 0));
  c.Line(line.close);
  bi::ini_close(c);
  c.Line(line.lockedTest);
  if (kq::Eq(Get(c.self, unlocked), 0)) {
    c.Line(line.locked);
    if (n == 1)
      Set(c.self, unlocked, 1);  // the first level is open from the first start on
    else
      Set(c.self, bv::sprite_index, spr::sBlock);
    return;
  }
  c.Line(line.completedTest);
  if (kq::Eq(Get(c.self, unlocked), 2)) {
    c.Line(line.mark);
    bi::instance_create(c, Get(c.self, bv::x), Get(c.self, bv::y), obj::oFaseOK);
    if (n == levelselect::kLevels) {
      c.Line(11);
      bi::instance_create(c, Get(c.self, bv::x), Get(c.self, bv::y), obj::oCoroaFinal);
    }
  }
}

// The pointer over a button moves the page's cursor to it, locked or not.
void LevelEnter(const kq::Ctx& c, int32_t n) {
  c.Line(2);
  kq::SetOn(obj::oMenuFasesNovo, levelselect::mpos, (n - 1) % levelselect::kCellsPerPage);
}

void LevelPressed(const kq::Ctx& c, int32_t n) {
  int32_t target = LevelOf(n).room;
  if (n == 1) {
    if (levelselect::TransitionUnderWay(c)) return;
    c.Line(2);
    levelselect::Click(c);
    c.Line(6);
    bool completed = kq::Eq(Get(c.self, unlocked), 2);
    target = completed ? rm::room_level1 : rm::room_tutorial;
    c.Line(completed ? 7 : 11);
    Set(c.self, lastTransition, bi::instance_create(c, 0, 0, obj::oTransicao));
    c.Line(completed ? 8 : 12);
    kq::SetGlobal(gv::targetRoom, target);
    return;
  }
  c.Line(3);
  if (bi::action_if_variable(c, Get(c.self, bv::sprite_index), spr::sBlock, 0).True()) return;  // locked
  // A second press, here or on another button, before the room has changed starts nothing more.
  if (levelselect::TransitionUnderWay(c)) return;
  c.Line(7);
  levelselect::Click(c);
  c.Line(11);
  Set(c.self, lastTransition, bi::instance_create(c, 0, 0, obj::oTransicao));
  c.Line(12);
  kq::SetGlobal(gv::targetRoom, target);
}

}  // namespace

#define KQ_LEVEL_BUTTON(N)                                          \
  KQL_EVENT(kql_Object_oLevel##N##_Create_0) { LevelCreate(c, N); } \
  KQL_EVENT(kql_Object_oLevel##N##_Mouse_10) { LevelEnter(c, N); }  \
  KQL_EVENT(kql_Object_oLevel##N##_Mouse_4) { LevelPressed(c, N); }
KQ_EACH_LEVEL(KQ_LEVEL_BUTTON)
#undef KQ_LEVEL_BUTTON
