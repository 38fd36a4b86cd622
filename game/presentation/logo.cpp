// The logo screen of room_intro: the background (oFundoLogo, also the screen's controller), the
// animated logo (oLogo) and the maker's name under it (oNome), faded in from black. After six
// seconds, or at once on Space, Enter, the pad's A or Start, or a click, it hands over to the
// language choice (first run) or the title.
#include "game/kit/builtins.h"
#include "game/kit/constants.h"
#include "game/kit/globals.h"
#include "game/presentation/presentation.h"

#include "game_ids.h"

using kq::Get;
using kq::Set;
using kq::Value;

namespace {

kq::Var fadeAlpha{"fadeAlpha"};
kq::Var fadeState{"fadeState"};
kq::Var fadeSpeed{"fadeSpeed"};
kq::Var ligaDetectaControle{"ligaDetectaControle"};
kq::Var pad{"pad"};
kq::Var key_inicio{"key_inicio"};
kq::Var selecaoIdioma{"selecaoIdioma"};

double HalfWidth(const kq::Ctx& c) { return Get(c.self, bv::room_width).Num() / 2; }
double HalfHeight(const kq::Ctx& c) { return Get(c.self, bv::room_height).Num() / 2; }

// To the language choice while the save file says no language has been chosen, else the title.
void HandOver(const kq::Ctx& c) {
  bi::ini_open(c, "SaveGame.sav");
  Set(c.self, selecaoIdioma, bi::ini_read_string(c, "preferencias", "tutorial", "true"));
  bi::ini_close(c);
  presentation::StartTransition(c, Get(c.self, selecaoIdioma).Is("true") ? rm::room_idioma : rm::room_titulo);
}

}  // namespace

KQL_EVENT(kql_Object_oLogo_Create_0) {
  if (!bi::instance_exists(c, obj::oNome).True())
    bi::instance_create(c, HalfWidth(c), HalfHeight(c) + 86, obj::oNome);
}

KQL_EVENT(kql_Object_oLogo_Step_0) {
  Set(c.self, bv::y, HalfHeight(c));
  Set(c.self, bv::x, HalfWidth(c));
}

KQL_EVENT(kql_Object_oNome_Create_0) {
  Set(c.self, bv::image_speed, 0.6);
  Set(c.self, bv::image_index, 0);
}

KQL_EVENT(kql_Object_oNome_Step_0) {
  Set(c.self, bv::y, HalfHeight(c) + 86);
  Set(c.self, bv::x, HalfWidth(c));
}

// The name plays once and keeps its last frame.
KQL_EVENT(kql_Object_oNome_Other_7) {
  Set(c.self, bv::image_speed, 0);
  Set(c.self, bv::image_index, 63);
}

KQL_EVENT(kql_Object_oFundoLogo_Create_0) {
  bi::display_set_gui_size(c, Get(c.self, bv::view_wview, 0), Get(c.self, bv::view_hview, 0));
  Set(c.self, fadeAlpha, 1);
  Set(c.self, fadeState, -1);
  Set(c.self, fadeSpeed, 0.03);
  Set(c.self, bv::alarm, Get(c.self, bv::room_speed).Num() * 6, 0);
  Set(c.self, ligaDetectaControle, 1);
  presentation::SetUpScreenPad(c);
}

KQL_EVENT(kql_Object_oFundoLogo_Alarm_0) { HandOver(c); }

KQL_EVENT(kql_Object_oFundoLogo_Step_0) {
  Value slot = Get(c.self, pad);
  bool start =
      bi::keyboard_check(c, kc::vk_space).True() || bi::gamepad_button_check(c, slot, kc::gp_face1).True() ||
      bi::gamepad_button_check(c, slot, kc::gp_start).True() || bi::keyboard_check(c, kc::vk_enter).True();
  Set(c.self, key_inicio, start ? 1 : 0);
  if (start) HandOver(c);
}

KQL_EVENT(kql_Object_oFundoLogo_Mouse_53) { HandOver(c); }

KQL_EVENT(kql_Object_oFundoLogo_Other_75) { presentation::AnnounceGamepad(c); }

KQL_EVENT(kql_Object_oFundoLogo_Draw_0) { bi::draw_self(c); }

// The black veil over the GUI layer, lifting by 0.03 a frame.
KQL_EVENT(kql_Object_oFundoLogo_Draw_64) {
  if (!kq::Greater(Get(c.self, fadeAlpha), 0)) {
    Set(c.self, fadeAlpha, 0);
    return;
  }
  double alpha = Get(c.self, fadeAlpha).Num() + Get(c.self, fadeState).Num() * Get(c.self, fadeSpeed).Num();
  Set(c.self, fadeAlpha, bi::clamp(c, alpha, 0, 1));
  bi::draw_set_colour(c, kc::c_black);
  bi::draw_set_alpha(c, Get(c.self, fadeAlpha));
  double vx = Get(c.self, bv::view_xview, 0).Num(), vy = Get(c.self, bv::view_yview, 0).Num();
  bi::draw_rectangle(c, vx, vy, vx + Get(c.self, bv::view_wview, 0).Num(),
                     vy + Get(c.self, bv::view_hview, 0).Num(), 0);
  bi::draw_set_alpha(c, 1);
}
