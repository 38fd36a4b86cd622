// The end-of-level picture (oFimFase): made by a player's level exit at the room's centre, it
// shows the picture of the language (another one, and the two closing characters, on the last
// level), takes the touch keys and the pause away, tunes the gamepad and brings the end menu.
#include "game/kit/builtins.h"
#include "game/kit/constants.h"
#include "game/kit/globals.h"
#include "game/players/gamepad_event.h"
#include "game/players/player.h"
#include "game/puzzle/touch_keys.h"

#include "game_ids.h"

using kq::Get;
using kq::Global;
using kq::Set;

KQL_EVENT(kql_Object_oFimFase_Create_0) {
  CInstance* self = c.self;
  Set(self, bv::image_speed, 0);
  const bool last = bi::room_get_name(c, Get(self, bv::room)).Is("room_level100");
  const int32_t frame = kq::LangFrame(last ? 2 : 0);
  if (frame >= 0) Set(self, bv::image_index, frame);
  if (last) {
    bi::instance_create(c, -35, Get(self, bv::room_height).Num() - 20, obj::oPersonagemFinal);
    bi::instance_create(c, Get(self, bv::room_width).Num() - 335, Get(self, bv::room_height).Num() - 20,
                        obj::oPersonagemFinal2);
  }
  bi::instance_deactivate_object(c, obj::oPause);
  if (Global(gv::touchControls).True()) {
    ctl::DeletePlayerOneKeys(c);
    ctl::DeleteKey(c, gv::key_control);
    if (Global(gv::playerMode).Is("twoPlayersOne")) ctl::DeletePlayerTwoKeys(c);
  }
  Set(self, players::iv::ligaDetectaControle, 1);
  Set(self, players::iv::pad, kq::OsType() == kc::os_windows ? 0 : 1);
  bi::gamepad_set_axis_deadzone(c, Get(self, players::iv::pad), 0.5);
  bi::gamepad_set_button_threshold(c, Get(self, players::iv::pad), 0.1);
  bi::instance_create(c, 0, 0, obj::oMenuFimFaseNovo);
}

KQL_EVENT(kql_Object_oFimFase_Other_75) { players::GamepadEvent(c); }
