// The language room (room_idioma): the English and Portuguese buttons, the keyboard and gamepad
// menu that walks them, and the choice: the language saved with the first-run flag cleared, and a
// transition to the title screen.
#include "game/kit/builtins.h"
#include "game/kit/constants.h"
#include "game/kit/game_functions.h"
#include "game/kit/globals.h"
#include "game/menus/menu_common.h"

#include "game_ids.h"

using kq::Ctx;
using kq::Value;

namespace {

// The choice, from a button's release or the menu: saved before the transition starts, so it is
// kept even if the game is closed during the fade. A choice while the fade runs is not a new one.
void ChooseLanguage(const Ctx& c, int32_t button, const char* language, bool buttonEvent) {
  if (menus::TransitionUnderWay(c)) return;
  // From the menu, the button is written through its object: with none active that is the runner's
  // report, as every write of a built-in variable to an object without an instance is.
  if (buttonEvent)
    kq::Set(c.self, bv::image_index, 0);
  else
    kq::SetOn(button, bv::image_index, 0);
  // Always heard: the first room comes before any sound setting.
  bi::audio_play_sound(c, snd::xClick, 1, false);
  bi::ini_open(c, "SaveGame.sav");
  bi::ini_write_string(c, "preferencias", "idioma", language);
  bi::ini_write_string(c, "preferencias", "tutorial", "false");
  bi::ini_close(c);
  kq::SetGlobal(gv::idioma, language);
  menus::StartTransition(c, rm::room_titulo);
}

void StillButton(const Ctx& c) {
  kq::Set(c.self, bv::image_speed, 0);
  kq::Set(c.self, bv::image_index, 0);
}

}  // namespace

KQL_EVENT(kql_Object_oIngles_Create_0) { StillButton(c); }
KQL_EVENT(kql_Object_oIngles_Mouse_3) { kq::Set(c.self, bv::image_index, 0); }
KQL_EVENT(kql_Object_oIngles_Mouse_4) { kq::Set(c.self, bv::image_index, 1); }
KQL_EVENT(kql_Object_oIngles_Mouse_7) { ChooseLanguage(c, obj::oIngles, "ingles", true); }
KQL_EVENT(kql_Object_oIngles_Mouse_10) { kq::SetOn(obj::oMenuIdiomaNovo, mv::mpos, 0); }

KQL_EVENT(kql_Object_oPortugues_Create_0) { StillButton(c); }
KQL_EVENT(kql_Object_oPortugues_Mouse_3) { kq::Set(c.self, bv::image_index, 0); }
KQL_EVENT(kql_Object_oPortugues_Mouse_4) { kq::Set(c.self, bv::image_index, 1); }
KQL_EVENT(kql_Object_oPortugues_Mouse_7) { ChooseLanguage(c, obj::oPortugues, "portugues", true); }
KQL_EVENT(kql_Object_oPortugues_Mouse_10) { kq::SetOn(obj::oMenuIdiomaNovo, mv::mpos, 1); }

KQL_EVENT(kql_Object_oMenuIdiomaNovo_Create_0) {
  menus::GuiToView(c);
  kq::Set(c.self, mv::menu, obj::oIngles, 0);
  kq::Set(c.self, mv::menu, obj::oPortugues, 1);
  kq::Set(c.self, mv::menuX, 256, 0);
  kq::Set(c.self, mv::menuY, 128, 0);
  kq::Set(c.self, mv::menuX, 480, 1);
  kq::Set(c.self, mv::menuY, 128, 1);
  kq::Set(c.self, mv::mpos, 0);
  menus::SetUpPad(c);
  menus::ClearStick(c);
}

KQL_EVENT(kql_Object_oMenuIdiomaNovo_Step_0) {
  menus::StickPulses(c);
  menus::WrapMove(c, menus::HorizontalMove(c), mv::menu);
  // The button at the cursor shows its highlighted frame, whatever its own mouse events set. Both
  // buttons must be active: a write to an object with no active instance is the runner's fatal
  // report, not a quiet skip.
  for (int32_t i = 0; i < menus::Length(c, mv::menu); i++) {
    bool found = false;
    Value button = kq::Item(c.self, mv::menu, i, &found);
    if (!found) return;
    kq::SetOn(button.Int(), bv::image_index, kq::Eq(kq::Get(c.self, mv::mpos), i) ? 1 : 0);
  }
  if (menus::ConfirmPressed(c, true)) KQL_RUN(c, kql_Script_scr_menu_idioma);
}

KQL_EVENT(kql_Object_oMenuIdiomaNovo_Other_75) { menus::GamepadNotice(c); }

// The cursor frame, drawn behind the button at the cursor.
KQL_EVENT(kql_Object_oMenuIdiomaNovo_Draw_0) { menus::DrawCursor(c, spr::sSelecionaIdioma, 0); }

KQL_SCRIPT(kql_Script_scr_menu_idioma) {
  switch (menus::WholeItem(kq::Get(c.self, mv::mpos), 2)) {
    case 0: ChooseLanguage(c, obj::oIngles, "ingles", false); break;
    case 1: ChooseLanguage(c, obj::oPortugues, "portugues", false); break;
    default: break;
  }
  return 0;
}
