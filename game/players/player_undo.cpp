// Undo: the newest recorded move of a player is replayed backwards. The player and every heap the
// move pushed get a speed away from the recorded direction; the no-key stops of the player and of
// the heaps end the walk back on the grid. One undo per recorded move.
#include <cmath>

#include "game/players/player.h"

using kq::Get;
using kq::Global;
using kq::Set;
using kq::SetGlobal;
using kq::Value;

namespace players {

namespace {

// The history is read as the scripts read an array element: a step past its end is the array read's
// fatal error (*ok turns false), and the event stops there.
bool IsParada(const Side& s, int32_t step, bool* ok) { return HistoryAt(s.pos, step, ok).Is("parada"); }

// The undo history never reads below its start, whatever the start's word has become.
int32_t SkipStayed(const Side& s, int32_t step, bool* ok) {
  while (step > 0 && IsParada(s, step, ok)) step--;
  return step;
}

// The history index is stepped back as `-= 1`, which only a number takes: for any other value the
// operator's error is reported and the index is left alone (false).
bool IndexStepsBack(const Side& s) {
  Value stored = Global(s.undoAtual);
  if (stored.IsNumber()) return true;
  kq::SubInt(stored, 1);
  return false;
}

bool CellFree(const kq::Ctx& c, double x, double y) {
  return bi::place_free(c, x, y).True() && !bi::place_meeting(c, x, y, obj::oMonte).True();
}

// A record is replayed only onto free cells: the player's cell behind it, and for every heap the
// record moves, the cell behind the heap (the one the player leaves, or a free one). In two-player
// play the other player may have moved the heap or may stand there since the move. The records are
// read in the replay's own order, so a history too short fails here with the replay's error.
bool ReplayFits(const kq::Ctx& c, const Side& s, int32_t step, bool* ok) {
  const double x = Get(c.self, bv::x).Num(), y = Get(c.self, bv::y).Num();
  Dir pd = Dir::Up;
  const bool playerMoves = DirOfWord(HistoryAt(s.pos, step, ok), &pd);
  if (!*ok) return false;
  if (playerMoves && !CellFree(c, x - 52 * Dx(pd), y - 52 * Dy(pd))) return false;
  for (int32_t i = 0; i < bi::instance_number(c, obj::oMonte).Int(); i++) {
    Dir hd = Dir::Up;
    const bool heapMoves = DirOfWord(HistoryAt(s.caixa, kq::Idx(i, step), ok), &hd);
    if (!heapMoves) {
      if (!*ok) return false;
      continue;
    }
    const Value id = HistoryAt(s.caixa, kq::Idx(i, 0), ok);
    CInstance* heap = *ok ? kq::Instance(id.Num()) : nullptr;
    if (!heap) return false;
    const kq::Ctx h{heap, c.self, c.frame};
    if (!bi::action_if_aligned(h, 52, 52).True()) return false;
    if (!kq::Eq(Get(heap, bv::hspeed), 0) || !kq::Eq(Get(heap, bv::vspeed), 0)) return false;
    const double tx = Get(heap, bv::x).Num() - 52 * Dx(hd), ty = Get(heap, bv::y).Num() - 52 * Dy(hd);
    const bool intoPlayersCell = playerMoves && hd == pd && std::abs(tx - x) < 0.5 && std::abs(ty - y) < 0.5;
    if (!intoPlayersCell && !CellFree(h, tx, ty)) return false;
  }
  return true;
}

void SetBackSpeed(CInstance* inst, Dir d, double speed) {
  if (Dx(d) != 0)
    Set(inst, bv::hspeed, -Dx(d) * speed);
  else
    Set(inst, bv::vspeed, -Dy(d) * speed);
}

}  // namespace

void UndoFromMovingTest(const kq::Ctx& c, const Side& s, double speed) {
  CInstance* self = c.self;
  Set(self, s.movendo, kq::Eq(Get(self, bv::hspeed), 0) && kq::Eq(Get(self, bv::vspeed), 0) ? 0 : 1);
  if (Get(self, s.movendo).True()) return;
  if (!s.one && !bi::place_snapped(c, 52, 52).True()) return;
  if (!Global(gv::moveCaixa).True()) return;
  if (!Global(gv::habilitaUndo).True()) return;
  if (!kq::Greater(Global(s.undoAtual), 0)) {
    SetGlobal(s.undoAtual, 0);
    return;
  }
  if (!Global(s.liberaUndo).True()) return;
  bool ok = true;
  const int32_t replayed = SkipStayed(s, Global(s.undoAtual).Int(), &ok);
  if (!ok) return;
  if (replayed > 0 && !ReplayFits(c, s, replayed, &ok)) return;

  SetGlobal(s.liberaUndo, 0);
  SetGlobal(s.mudaSprite, 0);
  int32_t u = Global(s.undoAtual).Int();
  const bool stayed = IsParada(s, u, &ok);
  if (!ok) return;
  if (stayed) {
    if (!IndexStepsBack(s)) return;
    u = SkipStayed(s, u, &ok);
    if (!ok) return;
    SetGlobal(s.undoAtual, u);
  }
  Set(self, iv::ficouParado, 0);
  if (u > 0) {
    Dir d = Dir::Up;
    const bool playerMoves = DirOfWord(HistoryAt(s.pos, u, &ok), &d);
    if (!ok) return;
    if (playerMoves) {
      SetBackSpeed(self, d, speed);
      Set(self, bv::sprite_index, WalkingSprite(d, IsBoyForUndo(s)));
      Set(self, bv::image_index, 0);
      Set(self, bv::image_speed, 0.3);
      SetGlobal(s.mudaSprite, 1);
    } else {
      Set(self, iv::ficouParado, 1);
    }
    for (int32_t i = 0; i < bi::instance_number(c, obj::oMonte).Int(); i++) {
      Dir hd = Dir::Up;
      const bool heapMoves = DirOfWord(HistoryAt(s.caixa, kq::Idx(i, u), &ok), &hd);
      if (!heapMoves) {
        if (!ok) return;
        continue;
      }
      const Value id = HistoryAt(s.caixa, kq::Idx(i, 0), &ok);
      if (!ok) return;
      if (CInstance* heap = kq::Instance(id.Num())) SetBackSpeed(heap, hd, speed);
    }
  }
  const Value word = HistoryAt(s.pos, u, &ok);
  if (!ok) return;
  kq::Debug(kq::Cat("Desfazendo movimento: ", kq::Text(u), "Direção: ", kq::Text(word)));
  if (!Get(self, iv::ficouParado).True() && u > 0 && IndexStepsBack(s)) {
    u = SkipStayed(s, u - 1, &ok);
    if (!ok) return;
    SetGlobal(s.undoAtual, u);
  }
  kq::Debug(kq::Cat("O desfaz atual agora é: ", kq::Text(Global(s.undoAtual))));
}

void TouchUndo(const kq::Ctx& c, const Side& s, double left) {
  if (!bi::action_if_variable(c, Global(gv::gameOver), 0, 0).True()) return;
  if (!bi::action_if_aligned(c, 52, 52).True()) return;
  if (!Global(gv::touchControls).True()) return;
  const double w = bi::display_get_gui_width(c).Num(), h = bi::display_get_gui_height(c).Num();
  Value mx = Get(c.self, bv::mouse_x), my = Get(c.self, bv::mouse_y);
  if (!kq::GreaterEq(mx, w / 2 + left) || !kq::LessEq(mx, w / 2 + left + 70)) return;
  if (!kq::GreaterEq(my, h - 80) || !kq::LessEq(my, h - 10)) return;
  UndoFromMovingTest(c, s, 4);
}

}  // namespace players

using namespace players;

namespace {

void KeyUndo(const kq::Ctx& c, const Side& s) {
  if (!bi::action_if_variable(c, Global(gv::gameOver), 0, 0).True()) return;
  if (!bi::action_if_aligned(c, 52, 52).True()) return;
  UndoFromMovingTest(c, s, Global(gv::movePlayerSpeed).Num());
}

}  // namespace

KQL_EVENT(kql_Object_oPlayerArrows_KeyPress_90) { KeyUndo(c, PlayerOne()); }
KQL_EVENT(kql_Object_oPlayerArrows2_KeyPress_85) { KeyUndo(c, PlayerTwo()); }
KQL_EVENT(kql_Object_oPlayerArrows_Mouse_53) { TouchUndo(c, PlayerOne(), -165); }
KQL_EVENT(kql_Object_oPlayerArrows2_Mouse_53) { TouchUndo(c, PlayerTwo(), 95); }
