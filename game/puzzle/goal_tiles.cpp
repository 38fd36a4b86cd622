// Goal tiles: a heap resting on the grid over an empty tile covers it, a heap sliding off a covered
// tile empties it again (the new tile is made before the old one goes, so the place never lacks
// one). Covering the last empty tile of the room's pair opens the gate: the heaps freeze, the
// closed gate becomes the open one and an arrow appears below the exit.
#include "game/kit/builtins.h"
#include "game/kit/constants.h"
#include "game/kit/globals.h"

#include "game_ids.h"

using kq::Get;
using kq::Global;
using kq::Set;

namespace {

kq::Var portaoX{"portaoX"};
kq::Var portaoY{"portaoY"};
kq::Var setaX{"setaX"};
kq::Var setaY{"setaY"};

bool HeapAligned(const kq::Ctx& c) {
  kq::Value aligned;
  for (kq::With heap(c, kc::other); heap.Next();) aligned = bi::action_if_aligned(heap.c, 52, 52);
  return aligned.True();
}

void OpenGate(const kq::Ctx& c) {
  kq::SetGlobal(gv::moveCaixa, 0);
  kq::Value music = Global(gv::musica);
  if (bi::audio_is_playing(c, music).True() && !bi::audio_is_paused(c, music).True())
    bi::audio_play_sound(c, snd::xAbriu, 1, false);
  Set(c.self, portaoX, kq::GetOn(obj::oPortaoFechado, bv::x));
  Set(c.self, portaoY, kq::GetOn(obj::oPortaoFechado, bv::y));
  Set(c.self, setaX, kq::GetOn(obj::oFinal, bv::x));
  Set(c.self, setaY, kq::GetOn(obj::oFinal, bv::y));
  for (kq::With gate(c, obj::oPortaoFechado); gate.Next();) bi::instance_destroy(gate.c);
  bi::instance_create(c, Get(c.self, portaoX), Get(c.self, portaoY), obj::oPortaoAberto);
  bi::instance_create(c, Get(c.self, setaX), Get(c.self, setaY).Num() + 52, obj::oSeta);
}

void EmptyTile(const kq::Ctx& c, int32_t covered, int32_t empty) {
  bi::action_set_relative(c, 1);
  if (HeapAligned(c)) {
    bi::action_create_object(c, covered, 0, 0);
    if (bi::action_if_number(c, empty, 1, 0).True()) OpenGate(c);
    bi::action_kill_object(c);
  }
  bi::action_set_relative(c, 0);
}

void CoveredTile(const kq::Ctx& c, int32_t empty) {
  bi::action_set_relative(c, 1);
  if (!HeapAligned(c)) {
    bi::action_create_object(c, empty, 0, 0);
    bi::action_kill_object(c);
  }
  bi::action_set_relative(c, 0);
}

}  // namespace

KQL_EVENT(kql_Object_oFechado_Collision_176) { EmptyTile(c, obj::oAberto, obj::oFechado); }
KQL_EVENT(kql_Object_oFechado2_Collision_176) { EmptyTile(c, obj::oAberto2, obj::oFechado2); }
KQL_EVENT(kql_Object_oAberto_Collision_176) { CoveredTile(c, obj::oFechado); }
KQL_EVENT(kql_Object_oAberto2_Collision_176) { CoveredTile(c, obj::oFechado2); }
