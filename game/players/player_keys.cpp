// Player one's setting and leaving keys: P cycles the player mode (bringing player two in or out),
// H switches the touch controls on phones, T restarts the level, backspace goes back to the
// furthest level-select page. Also both players' drawing and gamepad events.
#include <string>

#include "game/players/gamepad_event.h"
#include "game/players/player.h"
#include "game/puzzle/touch_keys.h"

using kq::Get;
using kq::Global;
using kq::Set;
using kq::SetGlobal;
using kq::Value;
using namespace players;

namespace {

// The new text reaches the file when ini_close runs, and one ini file can be open at a time, so
// call this with none open. Flags are stored as words, not numbers: the Create event compares
// touch with "true".
void SaveSetting(const kq::Ctx& c, const char* key, const char* value) {
  bi::ini_open(c, "SaveGame.sav");
  bi::ini_write_string(c, "preferencias", key, value);
  bi::ini_close(c);
}

kq::Var mundoAtual{"mundoAtual"};
kq::Var i{"i"};
// The first level of pages 2 to 10 of the level select.
kq::Var fase[9] = {kq::Var("fase11"), kq::Var("fase21"), kq::Var("fase31"),
                   kq::Var("fase41"), kq::Var("fase51"), kq::Var("fase61"),
                   kq::Var("fase71"), kq::Var("fase81"), kq::Var("fase91")};

bool Still(Value h, Value v) { return kq::Eq(h, 0) && kq::Eq(v, 0); }

}  // namespace

// Steps the mode once per press: onePlayer, twoPlayersOne, twoPlayersTwo, then onePlayer again.
// Each branch has to update three places together: the playerMode global, s_p on oControl and the
// saved modo setting. A press while either player is moving is ignored.
KQL_EVENT(kql_Object_oPlayerArrows_KeyPress_80) {
  CInstance* self = c.self;
  Set(self, iv::movendoUm, Still(Get(self, bv::hspeed), Get(self, bv::vspeed)) ? 0 : 1);
  if (bi::instance_exists(c, obj::oPlayerArrows2).True())
    Set(self, iv::movendoDois,
        Still(kq::GetOn(obj::oPlayerArrows2, bv::hspeed), kq::GetOn(obj::oPlayerArrows2, bv::vspeed)) ? 0
                                                                                                      : 1);
  else
    Set(self, iv::movendoDois, 0);
  if (Get(self, iv::movendoUm).True() || Get(self, iv::movendoDois).True()) return;

  Value mode = Global(gv::playerMode);
  if (mode.Is("onePlayer")) {
    SetGlobal(gv::playerMode, "twoPlayersOne");
    kq::SetOn(obj::oControl, ctl::s_p, 1);
    // Fills player two's history up to player one's current step, so a read up to there does not
    // run past its end. With undoAtual at 3, entry 0 becomes inicio and entries 1 to 3 parada; at
    // 0 the inclusive bound still writes the start entry.
    for (int32_t i = 0; kq::GreaterEq(Global(gv::undoAtual), i); i++)
      SetGlobal(gv::playerDoisPos, i == 0 ? "inicio" : "parada", i);
    SpawnPlayerTwo(c);
    if (Global(gv::touchControls).True()) {
      bi::display_set_gui_size(c, Get(self, bv::view_wview, 0), Get(self, bv::view_hview, 0));
      ctl::AddPlayerTwoKeys(c);
    }
    SaveSetting(c, "modo", "twoPlayersOne");
  } else if (mode.Is("twoPlayersOne")) {
    SetGlobal(gv::playerMode, "twoPlayersTwo");
    kq::SetOn(obj::oControl, ctl::s_p, 2);
    SaveSetting(c, "modo", "twoPlayersTwo");
  } else if (mode.Is("twoPlayersTwo")) {
    SetGlobal(gv::playerMode, "onePlayer");
    kq::SetOn(obj::oControl, ctl::s_p, 0);
    // instance_destroy acts on the instance whose context it gets, so it needs two.c; with c it
    // would remove player one.
    if (bi::instance_exists(c, obj::oPlayerArrows2).True())
      for (kq::With two(c, obj::oPlayerArrows2); two.Next();) bi::instance_destroy(two.c);
    if (Global(gv::touchControls).True()) ctl::DeletePlayerTwoKeys(c);
    SaveSetting(c, "modo", "onePlayer");
  }
}

KQL_EVENT(kql_Object_oPlayerArrows_KeyPress_72) {
  if (!ctl::TouchPlatform()) return;
  // Toggled first and read back below, so the branches act on the new state: 1 adds the keys, 0
  // deletes them.
  SetGlobal(gv::touchControls, Global(gv::touchControls).True() ? 0 : 1);
  const bool twoOnOneScreen = Global(gv::playerMode).Is("twoPlayersOne");
  if (Global(gv::touchControls).True()) {
    bi::display_set_gui_size(c, Get(c.self, bv::view_wview, 0), Get(c.self, bv::view_hview, 0));
    ctl::AddPlayerOneKeys(c);
    if (twoOnOneScreen) ctl::AddPlayerTwoKeys(c);
    SaveSetting(c, "touch", "true");
  } else {
    ctl::DeletePlayerOneKeys(c);
    if (twoOnOneScreen) ctl::DeletePlayerTwoKeys(c);
    SaveSetting(c, "touch", "false");
  }
}

KQL_EVENT(kql_Object_oPlayerArrows_KeyRelease_84) {
  Value music = Global(gv::musica);
  // A paused or silent music track, or a finished game, mutes the click; the restart below happens
  // either way.
  if (bi::action_if_variable(c, Global(gv::gameOver), 0, 0).True() && bi::audio_is_playing(c, music).True() &&
      !bi::audio_is_paused(c, music).True())
    bi::audio_play_sound(c, snd::xClick, 1, false);
  bi::action_current_room(c);
}

KQL_EVENT(kql_Object_oPlayerArrows_Keyboard_8) {
  CInstance* self = c.self;
  // One transition at a time: a held or repeated back key never stacks fades.
  if (bi::instance_exists(c, obj::oTransicao).True()) {
    bi::keyboard_clear(c, kc::vk_backspace);
    return;
  }
  bi::audio_sound_gain(c, Global(gv::musica), 1, 500);
  Set(self, mundoAtual, rm::room_menu1);
  kq::Debug("Abriu level 1!");
  bi::ini_open(c, "SaveGame.sav");
  for (int k = 1; k <= 9; k++)
    Set(self, fase[k - 1], bi::ini_read_real(c, "Levels", "Level" + std::to_string(10 * k + 1), 0));
  bi::ini_close(c);
  // There is no break, so the highest page with a nonzero first level wins. With Level11 and
  // Level31 set and Level21 at 0, k = 1 picks room_menu1 + 1 and k = 3 then overwrites it with
  // room_menu1 + 3. The sum needs the menu rooms' ids to be consecutive and in page order.
  for (int k = 1; k <= 9; k++)
    if (!kq::Eq(Get(self, fase[k - 1]), 0)) {
      Set(self, mundoAtual, rm::room_menu1 + k);
      kq::Debug(kq::Cat("Abriu level ", std::to_string(10 * k + 1), "!"));
    }
  bi::keyboard_clear(c, kc::vk_backspace);
  Set(self, i, bi::instance_create(c, 0, 0, obj::oTransicao));
  // The Create event of oTransicao has already run inside instance_create, so it still sees the
  // earlier targetRoom.
  SetGlobal(gv::targetRoom, Get(self, mundoAtual));
}

KQL_EVENT(kql_Object_oPlayerArrows_Draw_0) { Draw(c); }
KQL_EVENT(kql_Object_oPlayerArrows2_Draw_0) { Draw(c); }
KQL_EVENT(kql_Object_oPlayerArrows_Other_75) { GamepadEvent(c); }
KQL_EVENT(kql_Object_oPlayerArrows2_Other_75) { GamepadEvent(c); }
