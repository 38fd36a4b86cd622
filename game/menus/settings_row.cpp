// Buttons of the settings row (on the title screen's settings panel and on the pause screen): the
// language button, the credits and help buttons, and the close button of the screens these open.
#include "game/kit/builtins.h"
#include "game/kit/constants.h"
#include "game/kit/globals.h"
#include "game/menus/menu_common.h"

#include "game_ids.h"

using kq::Ctx;
using kq::Value;

namespace {

bool InTitleRoom(const Ctx& c) { return bi::room_get_name(c, kq::Get(c.self, bv::room)).Is("room_titulo"); }

// Mouse enter moves the highlight of the keyboard menu of the screen the button stands on.
void HighlightEntry(const Ctx& c, int32_t optionsEntry, int32_t pauseEntry) {
  if (InTitleRoom(c))
    kq::SetOn(obj::oMenuOptionsNovo, mv::mpos, optionsEntry);
  else
    kq::SetOn(obj::oMenuPauseNovo, mv::mpos, pauseEntry);
}

void StillFrame(const Ctx& c, int32_t frame) {
  kq::Set(c.self, bv::image_speed, 0);
  kq::Set(c.self, bv::image_index, frame);
}

}  // namespace

// ---- the language button: frame 0 Portuguese, frame 1 English ---------------------------------

KQL_EVENT(kql_Object_oIdioma_Create_0) {
  kq::Set(c.self, bv::image_speed, 0);
  if (kq::CurrentLang() == kq::Lang::English)
    kq::Set(c.self, bv::image_index, 1);
  else if (kq::CurrentLang() == kq::Lang::Portuguese)
    kq::Set(c.self, bv::image_index, 0);
}

KQL_EVENT(kql_Object_oIdioma_Mouse_10) { HighlightEntry(c, 5, 8); }

KQL_EVENT(kql_Object_oIdioma_Mouse_7) {
  const bool toEnglish = kq::Eq(kq::Get(c.self, bv::image_index), 0);
  const char* language = toEnglish ? "ingles" : "portugues";
  menus::SavePreference(c, "idioma", language);
  kq::SetGlobal(gv::idioma, language);
  kq::Set(c.self, bv::image_index, toEnglish ? 1 : 0);
}

// ---- credits and help ---------------------------------------------------------------------------

KQL_EVENT(kql_Object_oCreditos_Create_0) { StillFrame(c, 0); }
KQL_EVENT(kql_Object_oCreditos_Mouse_10) { HighlightEntry(c, 3, 6); }
KQL_EVENT(kql_Object_oCreditos_Mouse_4) { kq::Set(c.self, bv::image_index, 1); }
KQL_EVENT(kql_Object_oCreditos_Mouse_7) {
  menus::Click(c);
  kq::Set(c.self, bv::image_index, 0);
  menus::OpenInfoScreen(c, obj::oTelaCreditos, obj::oCreditos, obj::oAjuda,
                        {obj::oMenuPauseNovo, obj::oMenuOptionsNovo});
}

KQL_EVENT(kql_Object_oAjuda_Create_0) { StillFrame(c, 0); }
KQL_EVENT(kql_Object_oAjuda_Mouse_10) { HighlightEntry(c, 2, 5); }
KQL_EVENT(kql_Object_oAjuda_Mouse_4) { kq::Set(c.self, bv::image_index, 1); }
KQL_EVENT(kql_Object_oAjuda_Mouse_7) {
  menus::Click(c);
  kq::Set(c.self, bv::image_index, 0);
  menus::OpenInfoScreen(c, obj::oTelaAjuda, obj::oAjuda, obj::oCreditos,
                        {obj::oMenuPauseNovo, obj::oMenuOptionsNovo});
}

// ---- the close button of the credits and help screens ------------------------------------------

namespace {

kq::Var key_fechar{"key_fechar"};

void CloseInfoScreens(const Ctx& c) {
  kq::Set(c.self, bv::image_index, 0);
  menus::Click(c);
  for (int32_t screen : {obj::oTelaCreditos, obj::oTelaAjuda, obj::oTelaSair, obj::oAvaliar, obj::oConfirma})
    menus::DestroyAll(c, screen);
  // Exactly what the opening put to sleep wakes; the title screen under an open settings panel
  // stays asleep with the panel.
  if (!menus::WakeInfoScreenSleepers(c))
    for (int32_t object : {obj::oPause, obj::oSons, obj::oIdioma, obj::oContinuar, obj::oRecomecarPause,
                           obj::oVoltarMenu, obj::oAjuda, obj::oCreditos, obj::oConfiguracoes,
                           obj::oConquistas, obj::oRankings, obj::oGameSpeed, obj::oMenuPauseNovo,
                           obj::oMenuOptionsNovo, obj::oTitulo, obj::oPersonagemCapa, obj::oPersonagemCapa2})
      bi::instance_activate_object(c, object);
  bi::instance_destroy(c);
}

}  // namespace

KQL_EVENT(kql_Object_oFechar_Create_0) {
  StillFrame(c, 0);
  menus::SetUpPad(c);
}

KQL_EVENT(kql_Object_oFechar_Step_0) {
  Value pad = kq::Get(c.self, mv::pad);
  bool pressed = false;
  for (int32_t button : {kc::gp_face1, kc::gp_face2, kc::gp_start, kc::gp_select})
    if (bi::gamepad_button_check_pressed(c, pad, button).True()) {
      pressed = true;
      break;
    }
  kq::Set(c.self, key_fechar, pressed ? 1 : 0);
  if (kq::Get(c.self, key_fechar).True()) CloseInfoScreens(c);
}

KQL_EVENT(kql_Object_oFechar_Mouse_7) { CloseInfoScreens(c); }
KQL_EVENT(kql_Object_oFechar_Mouse_4) { kq::Set(c.self, bv::image_index, 1); }
KQL_EVENT(kql_Object_oFechar_Mouse_3) { kq::Set(c.self, bv::image_index, 0); }
KQL_EVENT(kql_Object_oFechar_Other_75) { menus::GamepadNotice(c); }
KQL_EMPTY(kql_Object_oFechar_Draw_64)
