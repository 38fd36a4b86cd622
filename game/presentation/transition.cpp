// The room transition oTransicao: darkens the screen, holds it black while a level's title card
// shows, changes the room while it is black, brightens the new room and removes itself. Whoever
// wants another room creates one and sets global.targetRoom.
#include <string>

#include "game/kit/builtins.h"
#include "game/kit/constants.h"
#include "game/kit/globals.h"

#include "game_ids.h"

using kq::Get;
using kq::Set;
using kq::Value;

namespace {

kq::Var fadeAlpha{"fadeAlpha"};
kq::Var fadeState{"fadeState"};
kq::Var fadeSpeed{"fadeSpeed"};
kq::Var liberaFadeOut{"liberaFadeOut"};
kq::Var io{"io"};
kq::Var tempoEspera{"tempoEspera"};
kq::Var cor1{"cor1"};
kq::Var cor2{"cor2"};
kq::Var xTexto1{"xTexto1"};
kq::Var yTexto1{"yTexto1"};
kq::Var xTexto2{"xTexto2"};
kq::Var yTexto2{"yTexto2"};
const kq::Var kWorldNames[] = {kq::Var{"mundo1"}, kq::Var{"mundo2"}, kq::Var{"mundo3"}, kq::Var{"mundo4"},
                               kq::Var{"mundo5"}};

constexpr int32_t kFirstLevelRoom = 17, kLastLevelRoom = 116;

// A controller that has not yet changed the room: a second one started meanwhile would only change
// the room again once the first has (the target is the global the creator has just set, so the
// first goes where the second would have).
bool AnotherIsDarkening(const kq::Ctx& c) {
  for (kq::With w(c, obj::oTransicao); w.Next();)
    if (w.c.self != c.self && !kq::Eq(Get(w.c.self, fadeState), -1)) return true;
  return false;
}

// The level title card: the world's name and "Level N" / "Fase N", and the hold timer armed once.
void TitleCard(const kq::Ctx& c, int32_t levelRoom) {
  int32_t level = levelRoom - 16;
  kq::Lang lang = kq::CurrentLang();
  if (lang != kq::Lang::None) {
    bi::draw_set_colour(c, Get(c.self, cor1));
    bi::draw_text(c, Get(c.self, xTexto1), Get(c.self, yTexto1),
                  kq::Text(Get(c.self, kWorldNames[(level - 1) / 20])));
    bi::draw_set_colour(c, Get(c.self, cor2));
    std::string title = (lang == kq::Lang::English ? "Level " : "Fase ") + std::to_string(level);
    bi::draw_text(c, Get(c.self, xTexto2), Get(c.self, yTexto2), title);
  }
  if (Get(c.self, io).True()) {
    Set(c.self, bv::alarm, Get(c.self, bv::room_speed).Num() * Get(c.self, tempoEspera).Num(), 0);
    Set(c.self, io, 0);
  }
}

}  // namespace

KQL_EVENT(kql_Object_oTransicao_Create_0) {
  // One frozen by a pause (asleep before its room change) would wake with everything else at the
  // next room change and change the room once more: woken now, it is the one that goes on, to the
  // room the creator is about to name.
  bi::instance_activate_object(c, obj::oTransicao);
  if (AnotherIsDarkening(c)) {
    bi::instance_destroy(c);
    return;
  }
  Set(c.self, fadeAlpha, 0);
  Set(c.self, fadeState, 1);
  Set(c.self, fadeSpeed, 0.08);
  Set(c.self, liberaFadeOut, 0);
  Set(c.self, io, 1);
  Set(c.self, tempoEspera, 2);
  bi::display_set_gui_size(c, Get(c.self, bv::view_wview, 0), Get(c.self, bv::view_hview, 0));
  Set(c.self, cor1, kc::c_teal);
  Set(c.self, cor2, kc::c_white);
  double width = Get(c.self, bv::room_width).Num(), height = Get(c.self, bv::room_height).Num();
  Set(c.self, xTexto1, width / 2);
  Set(c.self, yTexto1, height / 2 - 50);
  Set(c.self, xTexto2, width / 2);
  Set(c.self, yTexto2, height / 2);
  const char* names[] = {"Grass land", "Sand land", "Candy land", "Patch land", "Pixel land"};
  for (int i = 0; i < 5; i++) Set(c.self, kWorldNames[i], names[i]);
}

KQL_EVENT(kql_Object_oTransicao_Alarm_0) { Set(c.self, liberaFadeOut, 1); }

KQL_EMPTY(kql_Object_oTransicao_Alarm_1)

KQL_EVENT(kql_Object_oTransicao_Draw_64) {
  // 1. Fade step and its trace.
  double alpha = Get(c.self, fadeAlpha).Num() + Get(c.self, fadeState).Num() * Get(c.self, fadeSpeed).Num();
  Set(c.self, fadeAlpha, bi::clamp(c, alpha, 0, 1));
  kq::Debug(kq::Cat("Nível do fadeAlpha: ", kq::Text(Get(c.self, fadeAlpha))));

  // 2. Covered: release (change the room) or hold.
  if (kq::Eq(Get(c.self, fadeAlpha), 1)) {
    if (Get(c.self, liberaFadeOut).True()) {
      bi::room_goto(c, kq::Global(gv::targetRoom));
      bi::instance_activate_all(c);
      Set(c.self, fadeState, -1);
    } else {
      Set(c.self, fadeState, 0);
      bi::instance_deactivate_all(c, 1);
    }
  }
  // 3. Uncovered again: done (the cover below is still drawn, at alpha 0).
  if (kq::Eq(Get(c.self, fadeAlpha), 0) && kq::Eq(Get(c.self, fadeState), -1)) bi::instance_destroy(c);

  // 4. The cover over view 0 of the current room.
  bi::draw_set_colour(c, kc::c_black);
  bi::draw_set_alpha(c, Get(c.self, fadeAlpha));
  double vx = Get(c.self, bv::view_xview, 0).Num(), vy = Get(c.self, bv::view_yview, 0).Num();
  bi::draw_rectangle(c, vx, vy, vx + Get(c.self, bv::view_wview, 0).Num(),
                     vy + Get(c.self, bv::view_hview, 0).Num(), 0);

  // 5. Texts: at the cover's alpha, in the interface font, centred.
  bi::draw_set_font(c, fnt::fInterface);
  bi::draw_set_valign(c, kc::fa_middle);
  bi::draw_set_halign(c, kc::fa_center);
  int32_t target = kq::Global(gv::targetRoom).Int();
  if (target >= kFirstLevelRoom && target <= kLastLevelRoom)
    TitleCard(c, target);
  else
    Set(c.self, bv::alarm, 1, 0);
  bi::draw_set_alpha(c, 1);
}
