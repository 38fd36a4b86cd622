// Grid moves: a held move key starts a one-cell move whenever the player stands on the grid and
// records the undo step from what lies ahead (the move itself is stopped or carried through by the
// collision pass); in a step in which no key went down, the player stops on the grid.
#include <string>

#include "game/players/player.h"

using kq::Get;
using kq::Global;
using kq::Set;
using kq::SetGlobal;
using kq::Value;

namespace players {

namespace {

const char* Mask(Dir d) {
  switch (d) {
    case Dir::Up: return "000000010";
    case Dir::Down: return "010000000";
    case Dir::Right: return "000001000";
    case Dir::Left: break;
  }
  return "000100000";
}

const kq::Var& WordVar(Dir d) {
  switch (d) {
    case Dir::Up: return iv::dirCima;
    case Dir::Down: return iv::dirBaixo;
    case Dir::Right: return iv::dirDireita;
    case Dir::Left: break;
  }
  return iv::dirEsquerda;
}

// Records the move of the step in the undo history: the player's word from the cell ahead and the
// cell beyond it, and every heap's word.
void Record(const kq::Ctx& c, const Side& s, Dir d) {
  CInstance* self = c.self;
  // At most one record per step: when two move keys are held on a cell, only the last one's move
  // stands, so its record replaces the first one's.
  Value earlier = Get(self, iv::passoGravado);
  if (earlier.IsNumber() && earlier.Num() >= 1) SetGlobal(s.undoAtual, earlier.Num() - 1);

  if (!Global(gv::undoInfinito).True()) SetGlobal(s.liberaUndo, 1);
  SetGlobal(s.undoAtual, kq::AddInt(Global(s.undoAtual), 1));
  Value k = Global(s.undoAtual);
  Set(self, iv::passoGravado, k);
  kq::Debug(kq::Cat("UndoAtual: ", kq::Text(k)));
  const int32_t step = k.Int();

  const double x = Get(self, bv::x).Num(), y = Get(self, bv::y).Num();
  const int32_t dx = Dx(d), dy = Dy(d);
  const double nearX = x + dx, nearY = y + dy;
  const double beyondX = x + 53 * dx, beyondY = y + 53 * dy;
  // The point inside the cell beyond: 53 pixels away up and left, 105 down and right.
  const double pointX = x + (dx > 0 ? 105 : 53 * dx), pointY = y + (dy > 0 ? 105 : 53 * dy);
  const std::string word = Word(d);
  const Value moved = Get(self, WordVar(d)), stays = Get(self, iv::dirParada);
  auto beyondFree = [&] {
    return bi::place_free(c, beyondX, beyondY).True() &&
           !bi::position_meeting(c, pointX, pointY, obj::oMonte).True();
  };

  if (bi::place_meeting(c, nearX, nearY, obj::oMonte).True()) {
    if (beyondFree()) {
      SetGlobal(s.pos, moved, step);
      kq::Debug(kq::Cat("O personagem foi pra ", word, " com caixa"));
    } else {
      SetGlobal(s.pos, stays, step);
      kq::Debug("O personagem ficou preso");
    }
  } else if (bi::place_free(c, nearX, nearY).True()) {
    SetGlobal(s.pos, moved, step);
    kq::Debug(kq::Cat("O personagem foi pra ", word, " sem caixa"));
  } else {
    SetGlobal(s.pos, stays, step);
    kq::Debug("O personagem encostou na parede");
  }

  for (int32_t i = 0; i < bi::instance_number(c, obj::oMonte).Int(); i++) {
    bool ok = true;
    Value heap = HistoryAt(s.caixa, kq::Idx(i, 0), &ok);
    if (!ok) return;
    if (bi::place_meeting(c, nearX, nearY, heap).True()) {
      if (beyondFree()) {
        SetGlobal(s.caixa, moved, kq::Idx(i, step));
        kq::Debug(kq::Cat("Uma caixa foi movida pra ", word));
      } else {
        SetGlobal(s.caixa, stays, kq::Idx(i, step));
        kq::Debug("Uma caixa não pode ser movida");
      }
    } else {
      SetGlobal(s.caixa, stays, kq::Idx(i, step));
      kq::Debug("Uma caixa ficou parada");
    }
  }
}

}  // namespace

void Move(const kq::Ctx& c, const Side& s, Dir d) {
  CInstance* self = c.self;
  if (!bi::action_if_variable(c, Global(gv::gameOver), 0, 0).True()) return;
  if (s.one) Set(self, iv::usandoTeclado, 1);
  if (kq::Eq(Global(s.mudaSprite), 0)) {
    Set(self, bv::sprite_index, WalkingSprite(d, IsBoy(s)));
    Set(self, bv::image_index, 0);
    Set(self, bv::image_speed, 0.3);
    SetGlobal(s.mudaSprite, 1);
  }
  if (!bi::action_if_aligned(c, 52, 52).True()) return;
  bi::action_move(c, Mask(d), float(Global(gv::movePlayerSpeed).Num()));
  SetGlobal(s.mudaSprite, 0);
  if (d == Dir::Down) {
    double x = Get(self, bv::x).Num();
    kq::Debug(kq::Cat("Posição X: ", kq::Text(x), "#Posição X+53: ", kq::Text(x + 53),
                      "#Posição X-53: ", kq::Text(x - 53)));
  }
  if (!Get(self, iv::comecaJogo).True()) return;
  if (!Global(gv::habilitaUndo).True()) return;
  Record(c, s, d);
}

void NoKeyStop(const kq::Ctx& c, const Side& s) {
  CInstance* self = c.self;
  // Player one's keys are tested W, A, S, D; player two's up, down, left, right.
  static const Dir kOneOrder[4] = {Dir::Up, Dir::Left, Dir::Down, Dir::Right};
  static const Dir kTwoOrder[4] = {Dir::Up, Dir::Down, Dir::Left, Dir::Right};
  const Dir* order = s.one ? kOneOrder : kTwoOrder;
  for (int i = 0; i < 4; i++)
    if (bi::keyboard_check(c, s.keys[int(order[i])]).True()) return;
  if (kq::Eq(Get(self, bv::vspeed), 0) && kq::Eq(Get(self, bv::hspeed), 0)) {
    Set(self, bv::sprite_index, StandingSprite(IsBoy(s)));
    Set(self, bv::image_speed, 0.3);
    SetGlobal(s.mudaSprite, 0);
  } else {
    Set(self, bv::image_speed, 0.3);
    SetGlobal(s.mudaSprite, 1);
  }
  if (s.one) Set(self, iv::usandoTeclado, 0);
  if (bi::action_if_aligned(c, 52, 52).True()) {
    bi::action_move(c, "000010000", 0);
    if (!s.one && Global(gv::undoInfinito).Int() > 0 && !kq::Eq(Global(s.undoAtual), 0) &&
        Global(gv::habilitaUndo).True())
      SetGlobal(s.liberaUndo, 1);
  }
}

}  // namespace players

using namespace players;

KQL_EVENT(kql_Object_oPlayerArrows_Keyboard_87) { Move(c, PlayerOne(), Dir::Up); }
KQL_EVENT(kql_Object_oPlayerArrows_Keyboard_83) { Move(c, PlayerOne(), Dir::Down); }
KQL_EVENT(kql_Object_oPlayerArrows_Keyboard_68) { Move(c, PlayerOne(), Dir::Right); }
KQL_EVENT(kql_Object_oPlayerArrows_Keyboard_65) { Move(c, PlayerOne(), Dir::Left); }
KQL_EVENT(kql_Object_oPlayerArrows_KeyPress_0) { NoKeyStop(c, PlayerOne()); }

KQL_EVENT(kql_Object_oPlayerArrows2_Keyboard_40) { Move(c, PlayerTwo(), Dir::Down); }
KQL_EVENT(kql_Object_oPlayerArrows2_Keyboard_39) { Move(c, PlayerTwo(), Dir::Right); }
KQL_EVENT(kql_Object_oPlayerArrows2_Keyboard_38) { Move(c, PlayerTwo(), Dir::Up); }
KQL_EVENT(kql_Object_oPlayerArrows2_Keyboard_37) { Move(c, PlayerTwo(), Dir::Left); }
KQL_EVENT(kql_Object_oPlayerArrows2_KeyPress_0) { NoKeyStop(c, PlayerTwo()); }
