// What the two players share: their sides, sprites and undo words, and the placing of player two.
#include "game/players/player.h"

namespace players {

using kq::Value;

namespace {

// The initialisers follow the field order of Side, and the keys follow Dir: up, down, right, left.
const Side kOne{obj::oPlayerArrows,
                obj::oPlayerArrows2,
                true,
                gv::undoAtual,
                gv::playerUmPos,
                gv::caixa,
                gv::liberaUndo,
                gv::mudaSprite,
                gv::jogadorUm,
                iv::movendoUm,
                {kc::ord('W'), kc::ord('S'), kc::ord('D'), kc::ord('A')},
                kc::ord('Z')};
const Side kTwo{obj::oPlayerArrows2,
                obj::oPlayerArrows,
                false,
                gv::undoAtualDois,
                gv::playerDoisPos,
                gv::caixaDois,
                gv::liberaUndoDois,
                gv::mudaSpriteDois,
                gv::jogadorDois,
                iv::movendoDois,
                {kc::vk_up, kc::vk_down, kc::vk_right, kc::vk_left},
                kc::ord('U')};

}  // namespace

const Side& PlayerOne() { return kOne; }
const Side& PlayerTwo() { return kTwo; }
// Any object other than oPlayerArrows2 gets player one's side.
const Side& SideOf(CInstance* self) {
  return kq::Get(self, bv::object_index).Int() == obj::oPlayerArrows2 ? kTwo : kOne;
}

bool IsBoy(const Side& s) {
  Value who = kq::Global(s.jogador);
  return s.one ? who.Is("menino") : !who.Is("menina");
}

bool IsBoyForUndo(const Side& s) { return kq::Global(s.jogador).Is("menino"); }

int32_t StandingSprite(bool boy) { return boy ? spr::sPlayer : spr::sPlayer2; }

int32_t WalkingSprite(Dir d, bool boy) {
  switch (d) {
    case Dir::Up: return boy ? spr::sPlayerAndandoCima : spr::sPlayerAndandoCima2;
    case Dir::Down: return boy ? spr::sPlayerAndandoFrente : spr::sPlayerAndandoFrente2;
    case Dir::Right: return boy ? spr::sPlayerAndandoDireita : spr::sPlayerAndandoDireita2;
    // Left shares the return after the switch, so every path gives a sprite.
    case Dir::Left: break;
  }
  return boy ? spr::sPlayerAndandoEsquerda : spr::sPlayerAndandoEsquerda2;
}

// Push swaps the walking sprite for the one given here for the same direction and character, so
// the two functions must stay paired.
int32_t PushingSprite(Dir d, bool boy) {
  switch (d) {
    case Dir::Up: return boy ? spr::sPlayerAndandoCimaEmpurrando : spr::sPlayerAndandoCimaEmpurrando2;
    case Dir::Down: return boy ? spr::sPlayerAndandoFrenteEmpurrando : spr::sPlayerAndandoFrenteEmpurrando2;
    case Dir::Right:
      return boy ? spr::sPlayerAndandoDireitaEmpurrando : spr::sPlayerAndandoDireitaEmpurrando2;
    case Dir::Left: break;
  }
  return boy ? spr::sPlayerAndandoEsquerdaEmpurrando : spr::sPlayerAndandoEsquerdaEmpurrando2;
}

const char* Word(Dir d) {
  switch (d) {
    case Dir::Up: return "cima";
    case Dir::Down: return "baixo";
    case Dir::Right: return "direita";
    case Dir::Left: break;
  }
  return "esquerda";
}

// Searches by comparing with Word, so a word changed there is recognised here too. On false, *d is
// left untouched.
bool DirOfWord(const Value& word, Dir* d) {
  for (Dir each : {Dir::Up, Dir::Down, Dir::Right, Dir::Left})
    if (word.Is(Word(each))) {
      *d = each;
      return true;
    }
  return false;
}

// The caller sets *ok to true before the first read; one flag can then serve a whole loop, as in
// SendBack.
kq::Value HistoryAt(const kq::Var& v, int32_t index, bool* ok) {
  if (!*ok) return kq::Value();
  return kq::Element(kq::GlobalObject(), v, index, ok);
}

// Room y grows downwards, so Down is +1 and Up is -1. SendBack scales these to probe ahead: 53 *
// Dx(Left) is -53.
int32_t Dx(Dir d) { return d == Dir::Right ? 1 : d == Dir::Left ? -1 : 0; }
int32_t Dy(Dir d) { return d == Dir::Down ? 1 : d == Dir::Up ? -1 : 0; }

// Looks at both players' keys whatever the side, so one player's held key also delays the turning
// back of the other in SendBack and MeetPartner.
bool AnyMoveKeyHeld(const kq::Ctx& c) {
  for (int32_t key : {kc::vk_left, kc::vk_right, kc::vk_up, kc::vk_down, kc::ord('W'), kc::ord('S'),
                      kc::ord('D'), kc::ord('A')})
    if (bi::keyboard_check(c, key).True()) return true;
  return false;
}

void SpawnPlayerTwo(const kq::Ctx& c) {
  const double x = kq::Get(c.self, bv::x).Num(), y = kq::Get(c.self, bv::y).Num();
  // One cell is 52 pixels. From (104, 104) the tries are (156, 104), (52, 104), (104, 156) and
  // (104, 52).
  const double cells[4][2] = {{x + 52, y}, {x - 52, y}, {x, y + 52}, {x, y - 52}};
  for (const auto& cell : cells) {
    if (!bi::place_free(c, cell[0], cell[1]).True()) continue;
    // place_free sees only solids, so heaps need a test of their own.
    if (bi::place_meeting(c, cell[0], cell[1], obj::oMonte).True()) continue;
    if (!bi::instance_exists(c, obj::oPlayerArrows2).True())
      bi::instance_create(c, cell[0], cell[1], obj::oPlayerArrows2);
    // Stops at the first usable cell, so at most one player is made.
    return;
  }
}

void RefreshHeapList(const kq::Ctx& c, const Side& s) {
  if (!bi::instance_exists(c, obj::oMonte).True()) return;
  // Only column 0 is rewritten: the step words beside it stay, and rows past the present heap
  // count keep their old ids.
  for (int32_t i = 0; i < bi::instance_number(c, obj::oMonte).Int(); i++)
    kq::SetGlobal(s.caixa, bi::instance_find(c, obj::oMonte, i), kq::Idx(i, 0));
  if (kq::Greater(bi::instance_number(c, obj::oMonte), 0)) kq::Set(c.self, iv::comecaJogo, 1);
}

// Any other game type leaves image_speed as it was.
void AnimationSpeed(const kq::Ctx& c) {
  Value type = kq::Global(gv::gameType);
  if (type.Is("fast"))
    kq::Set(c.self, bv::image_speed, 0.7);
  else if (type.Is("normal"))
    kq::Set(c.self, bv::image_speed, 0.3);
  else if (type.Is("slow"))
    kq::Set(c.self, bv::image_speed, 0.15);
}

// The latch remembers that a press was sent. With the control on for two steps and then off for
// two, the key is pressed, pressed, released once, then left alone, so a key held on the real
// keyboard is not released at every idle step.
void KeyBridge(const kq::Ctx& c, const kq::Var& control, const kq::Var& latch, int32_t key, const char* on,
               const char* off, bool keyboardFlag) {
  if (kq::Get(c.self, control).True()) {
    if (keyboardFlag) kq::Set(c.self, iv::usandoTeclado, 0);
    bi::keyboard_key_press(c, key);
    kq::Set(c.self, latch, 1);
    kq::Debug(on);
  } else if (kq::Get(c.self, latch).True()) {
    bi::keyboard_key_release(c, key);
    kq::Set(c.self, latch, 0);
    kq::Debug(off);
    if (keyboardFlag) kq::Set(c.self, iv::usandoTeclado, 0);
  }
}

void Draw(const kq::Ctx& c) {
  // The shadow goes first so the player covers it. For a player at (104, 104) it is drawn at (130,
  // 156), half a cell across and a full cell down.
  bi::draw_sprite(c, spr::sSombra, 0, kq::Get(c.self, bv::x).Num() + 26, kq::Get(c.self, bv::y).Num() + 52);
  bi::draw_self(c);
}

}  // namespace players
