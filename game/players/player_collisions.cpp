// The players' collision events with heaps, with each other and with walls. The collision pass has
// already put a solid pair back where it stood at the start of the step: a push moves the heap by
// the player's own speed when its next place is free, and the pass then lets the player follow.
#include <vector>

#include "game/players/player.h"

using kq::Get;
using kq::Global;
using kq::Set;
using kq::SetGlobal;
using kq::Value;

namespace players {

namespace {

// Two-player push into the other player: a blocked push is detected while player one is between
// cells; once no movement key is held, the heaps and both players go back the way they came and
// the step's undo records become "parada". False when a heap list is too short for the heaps there
// are: the array read's fatal error was reported and the event stops.
bool SendBack(const kq::Ctx& c) {
  CInstance* self = c.self;
  const Side& one = PlayerOne();
  const Side& two = PlayerTwo();
  struct Way {
    Dir dir;
    const kq::Var& flag;
    const char* blocked;
    int32_t key;
  };
  const Way ways[4] = {{Dir::Right, iv::colidiuDireita, "Caixa indo pra direita bloqueada", kc::ord('D')},
                       {Dir::Left, iv::colidiuEsquerda, "Caixa indo pra esquerda bloqueada", kc::ord('A')},
                       {Dir::Up, iv::colidiuCima, "Caixa indo pra cima bloqueada", kc::ord('W')},
                       {Dir::Down, iv::colidiuBaixo, "Caixa indo pra baixo bloqueada", kc::ord('S')}};

  if (!bi::place_snapped(c, 52, 52).True()) {
    for (const Way& w : ways) {
      const int32_t dx = Dx(w.dir), dy = Dy(w.dir);
      // Moving that way: the key held, or the speed along that axis pointing that way.
      const double speed = dx != 0 ? Get(self, bv::hspeed).Num() * dx : Get(self, bv::vspeed).Num() * dy;
      const bool going = bi::keyboard_check(c, w.key).True() || kq::Greater(speed, 0);
      if (!going) continue;
      const double x = Get(self, bv::x).Num() + 53 * dx, y = Get(self, bv::y).Num() + 53 * dy;
      if (bi::place_meeting(c, x, y, obj::oPlayerArrows2).True()) {
        kq::Debug(w.blocked);
        Set(self, w.flag, 1);
      }
    }
  }

  for (const Way& w : ways) {
    if (!Get(self, w.flag).True() || AnyMoveKeyHeld(c)) continue;
    const int32_t dx = Dx(w.dir), dy = Dy(w.dir);
    const kq::BuiltinVar& axis = dx != 0 ? bv::hspeed : bv::vspeed;
    // Each heap touching either player goes back once, with the speed of the first player found
    // touching it.
    std::vector<double> sentBack;
    auto reverse = [&](const Value& heap, CInstance* finder) {
      for (double id : sentBack)
        if (id == heap.Num()) return;
      sentBack.push_back(heap.Num());
      kq::SetOn(heap.Int(), axis, -Get(finder, axis).Num());
    };
    const int32_t heaps = bi::instance_number(c, obj::oMonte).Int();
    const double x = Get(self, bv::x).Num(), y = Get(self, bv::y).Num();
    bool ok = true;
    for (int32_t i = 0; i < heaps; i++) {
      Value heap = HistoryAt(one.caixa, kq::Idx(i, 0), &ok);
      if (!ok) return false;
      if (!bi::place_meeting(c, x + dx, y + dy, heap).True()) continue;
      reverse(heap, self);
      SetGlobal(one.caixa, Get(self, iv::dirParada), kq::Idx(i, Global(one.undoAtual).Int()));
      kq::Debug("Caixa bateu no jogador 2 e está voltando");
    }
    for (kq::With other(c, obj::oPlayerArrows2); other.Next();) {
      CInstance* p2 = other.c.self;
      const double x2 = Get(p2, bv::x).Num(), y2 = Get(p2, bv::y).Num();
      for (int32_t j = 0; j < heaps; j++) {
        Value heap = HistoryAt(two.caixa, kq::Idx(j, 0), &ok);
        if (!ok) return false;
        if (!bi::place_meeting(other.c, x2 - dx, y2 - dy, heap).True()) continue;
        reverse(heap, p2);
        SetGlobal(two.caixa, Get(p2, iv::dirParada), kq::Idx(j, Global(two.undoAtual).Int()));
        kq::Debug("Caixa bateu no jogador 1 e está voltando");
      }
    }
    Set(self, bv::vspeed, -Get(self, bv::vspeed).Num());
    Set(self, bv::hspeed, -Get(self, bv::hspeed).Num());
    kq::SetOn(obj::oPlayerArrows2, bv::vspeed, -Get(self, bv::vspeed).Num());
    kq::SetOn(obj::oPlayerArrows2, bv::hspeed, -Get(self, bv::hspeed).Num());
    SetGlobal(one.pos, Get(self, iv::dirParada), Global(one.undoAtual).Int());
    SetGlobal(two.pos, Get(self, iv::dirParada), Global(two.undoAtual).Int());
    Set(self, w.flag, 0);
  }
  return true;
}

// The heap (with it as self) moved by `dx`, `dy` when that place holds no solid and no other heap.
void Shift(const kq::Ctx& heap, double dx, double dy) {
  const double x = Get(heap.self, bv::x).Num() + dx, y = Get(heap.self, bv::y).Num() + dy;
  if (!bi::action_if_empty(heap, x, y, 0).True()) return;
  if (bi::action_if_object(heap, obj::oMonte, x, y).True()) return;
  if (dx != 0)
    Set(heap.self, bv::x, x);
  else
    Set(heap.self, bv::y, y);
}

}  // namespace

void Push(const kq::Ctx& c, const Side& s) {
  CInstance* self = c.self;
  bi::action_set_relative(c, 0);
  if (Global(gv::gameOver).True()) return;
  if (!Global(gv::moveCaixa).True()) return;
  if (s.one && bi::instance_exists(c, obj::oPlayerArrows2).True() && !SendBack(c)) return;

  const bool boy = IsBoy(s);
  const int32_t sprite = Get(self, bv::sprite_index).Int();
  for (Dir d : {Dir::Down, Dir::Up, Dir::Right, Dir::Left})
    if (sprite == WalkingSprite(d, boy)) {
      Set(self, bv::sprite_index, PushingSprite(d, boy));
      break;
    }

  for (kq::With heap(c, kc::other); heap.Next();) Shift(heap.c, 0, Get(self, bv::vspeed).Num());
  for (kq::With heap(c, kc::other); heap.Next();) Shift(heap.c, Get(self, bv::hspeed).Num(), 0);
  bi::action_set_relative(c, 0);
}

void MeetPartner(const kq::Ctx& c, const Side& s) {
  CInstance* self = c.self;
  if (bi::place_snapped(c, 52, 52).True()) return;
  if (AnyMoveKeyHeld(c)) return;
  Set(self, bv::hspeed, -Get(self, bv::hspeed).Num());
  Set(self, bv::vspeed, -Get(self, bv::vspeed).Num());
  SetGlobal(s.pos, Get(self, iv::dirParada), Global(s.undoAtual).Int());
}

}  // namespace players

using namespace players;

KQL_EVENT(kql_Object_oPlayerArrows_Collision_176) { Push(c, PlayerOne()); }
KQL_EVENT(kql_Object_oPlayerArrows2_Collision_176) { Push(c, PlayerTwo()); }
KQL_EVENT(kql_Object_oPlayerArrows_Collision_175) { MeetPartner(c, PlayerOne()); }
KQL_EVENT(kql_Object_oPlayerArrows2_Collision_174) { MeetPartner(c, PlayerTwo()); }
KQL_EVENT(kql_Object_oPlayerArrows_Collision_173) { bi::action_move(c, "000010000", 0); }
KQL_EVENT(kql_Object_oPlayerArrows2_Collision_173) { bi::action_move(c, "000010000", 0); }
