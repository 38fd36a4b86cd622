// The players' Create events: the level's shared play state back to its start, the speed from the
// save file, the character, the gamepad set-up, a cleared keyboard and, in the two-player modes,
// player two beside player one. Also the empty collision events with the closed gates: they exist
// so the collision pass puts a player back when it walks into one.
#include "game/players/player.h"
#include "game/puzzle/touch_keys.h"

using kq::Get;
using kq::Global;
using kq::Set;
using kq::SetGlobal;
using kq::Value;
using namespace players;

namespace {

void SetDirectionWords(CInstance* self) {
  Set(self, iv::dirCima, "cima");
  Set(self, iv::dirBaixo, "baixo");
  Set(self, iv::dirEsquerda, "esquerda");
  Set(self, iv::dirDireita, "direita");
  Set(self, iv::dirParada, "parada");
}

void TunePad(const kq::Ctx& c) {
  Set(c.self, iv::pad, kq::OsType() == kc::os_windows ? 0 : 1);
  Value pad = Get(c.self, iv::pad);
  bi::gamepad_set_axis_deadzone(c, pad, 0.5);
  bi::gamepad_set_button_threshold(c, pad, 0.1);
}

// Neither player starts the level moving: every move key is forgotten and told to be up.
void ClearMoveKeys(const kq::Ctx& c) {
  for (int32_t key : {kc::vk_left, kc::vk_right, kc::vk_up, kc::vk_down, kc::ord('W'), kc::ord('A'),
                      kc::ord('S'), kc::ord('D')})
    bi::keyboard_clear(c, key);
  bi::io_clear(c);
  for (int32_t key : {kc::ord('A'), kc::ord('S'), kc::ord('D'), kc::ord('W'), kc::vk_left, kc::vk_right,
                      kc::vk_down, kc::vk_up})
    bi::keyboard_key_release(c, key);
}

}  // namespace

KQL_EVENT(kql_Object_oPlayerArrows_Create_0) {
  CInstance* self = c.self;
  SetGlobal(gv::mudaSprite, 0);
  Set(self, iv::tocaSomFinal, 0);
  SetGlobal(gv::moveCaixa, 1);

  bi::ini_open(c, "SaveGame.sav");
  Set(self, iv::velocidadeJogo, bi::ini_read_string(c, "preferencias", "velocidade", "normal"));
  bi::ini_close(c);

  SetGlobal(gv::gameType, Get(self, iv::velocidadeJogo));
  Value type = Global(gv::gameType);
  if (type.Is("fast")) SetGlobal(gv::movePlayerSpeed, 13);
  if (type.Is("normal")) SetGlobal(gv::movePlayerSpeed, 4);
  if (type.Is("slow")) SetGlobal(gv::movePlayerSpeed, 2);
  // Any other saved text (a hand-edited or damaged save file) keeps the speed the player walked at
  // so far. Before any speed was set in this run there is none to keep: the normal speed, else the
  // first move would end the game on a move speed without a value.
  if (!Global(gv::movePlayerSpeed).IsNumber()) SetGlobal(gv::movePlayerSpeed, 4);

  for (const kq::Var* flag :
       {&iv::colidiuDireita, &iv::colidiuEsquerda, &iv::colidiuBaixo, &iv::colidiuCima, &iv::caixaVoltando})
    Set(self, *flag, 0);

  Set(self, iv::personagemSelecionado, StandingSprite(Global(gv::jogadorUm).Is("menino")));
  Set(self, bv::sprite_index, Get(self, iv::personagemSelecionado));
  Set(self, bv::image_index, 0);
  Set(self, bv::image_speed, 0.3);

  Set(self, iv::usandoTeclado, 0);

  SetGlobal(gv::habilitaUndo, 1);
  SetGlobal(gv::liberaUndo, 0);
  SetGlobal(gv::undoAtual, 0);
  SetGlobal(gv::undoInfinito, 0);

  SetDirectionWords(self);
  SetGlobal(gv::playerUmPos, "inicio", Global(gv::undoAtual).Int());

  Set(self, iv::ligaDetectaControle, 1);
  TunePad(c);

  if (ctl::TouchPlatform()) {
    bi::ini_open(c, "SaveGame.sav");
    Value touch = bi::ini_read_string(c, "preferencias", "touch", "true");
    bi::ini_close(c);
    SetGlobal(gv::touchControls, touch.Is("true") ? 1 : 0);
  } else {
    SetGlobal(gv::touchControls, 0);
  }

  Set(self, iv::comecaJogo, 0);
  for (const kq::Var* latch :
       {&iv::controla_key_right, &iv::controla_key_left, &iv::controla_key_down, &iv::controla_key_up,
        &iv::controla_key_pause, &iv::controla_key_modo, &iv::controla_key_desfaz, &iv::controla_key_voltar})
    Set(self, *latch, 0);
  Set(self, iv::passoGravado, -1);

  ClearMoveKeys(c);

  SetGlobal(gv::gameOver, 0);

  Value mode = Global(gv::playerMode);
  if (mode.Is("onePlayer")) {
    kq::SetOn(obj::oControl, ctl::s_p, 0);
  } else if (mode.Is("twoPlayersOne")) {
    kq::SetOn(obj::oControl, ctl::s_p, 1);
    SpawnPlayerTwo(c);
  } else if (mode.Is("twoPlayersTwo")) {
    kq::SetOn(obj::oControl, ctl::s_p, 2);
    SpawnPlayerTwo(c);
  }
}

KQL_EVENT(kql_Object_oPlayerArrows2_Create_0) {
  CInstance* self = c.self;
  SetGlobal(gv::mudaSpriteDois, 0);
  Set(self, iv::tocaSomFinal, 0);
  Set(self, bv::sprite_index, StandingSprite(!Global(gv::jogadorDois).Is("menina")));
  Set(self, bv::image_index, 0);
  Set(self, bv::image_speed, 0.3);
  if (Global(gv::habilitaUndo).True()) {
    SetGlobal(gv::liberaUndoDois, 0);
    SetGlobal(gv::undoAtualDois, 0);
    SetDirectionWords(self);
    SetGlobal(gv::playerDoisPos, "inicio", Global(gv::undoAtualDois).Int());
  }
  Set(self, iv::ligaDetectaControle, 1);
  TunePad(c);
  Set(self, iv::padDois, 1);
  Set(self, iv::comecaJogo, 0);
  for (const kq::Var* latch : {&iv::controla_key_right, &iv::controla_key_left, &iv::controla_key_down,
                               &iv::controla_key_up, &iv::controla_key_desfaz})
    Set(self, *latch, 0);
  Set(self, iv::passoGravado, -1);
  ClearMoveKeys(c);
}

KQL_EMPTY(kql_Object_oPlayerArrows_Collision_199)
KQL_EMPTY(kql_Object_oPlayerArrows_Collision_183)
KQL_EMPTY(kql_Object_oPlayerArrows2_Collision_199)
KQL_EMPTY(kql_Object_oPlayerArrows2_Collision_183)
