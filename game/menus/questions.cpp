// The title screen's two questions, "Do you really want to exit?" and "Do you really want to restart
// your progress?": the scripts that open them over the frozen title screen, their screens, the
// confirm and back buttons, the keyboard and gamepad menus and the menus' action scripts.
#include "game/kit/builtins.h"
#include "game/kit/constants.h"
#include "game/kit/game_functions.h"
#include "game/kit/globals.h"
#include "game/menus/menu_common.h"
#include "game/presentation/web_addresses.h"

#include "game_ids.h"

using kq::Ctx;
using kq::Value;

namespace {

kq::Var key_fechar{"key_fechar"};
// The instances a question put to sleep.
kq::Var questaoAdormecidos{"questaoAdormecidos"};

void OpenQuestion(const Ctx& c, int32_t screen, int32_t backButton) {
  bi::keyboard_clear(c, kc::vk_backspace);
  if (!kq::Global(gv::passaTela).True()) return;
  kq::SetGlobal(questaoAdormecidos, Value());
  menus::RecordActive(c, questaoAdormecidos, kc::all);
  bi::instance_deactivate_all(c, true);
  bi::instance_create(c, 0, 0, screen);
  bi::instance_create(c, kq::Get(c.self, bv::room_width).Num() - 75, 15, backButton);
  bi::instance_deactivate_object(c, obj::oMenuNovo);
}

// The title screen back: what the question put to sleep, and the title objects (the title object
// opens the quit question by itself too). The music object and the sun rays are among them: the
// title room goes on as it was.
void WakeTitleScreen(const Ctx& c) {
  menus::WakeRecorded(c, questaoAdormecidos);
  for (int32_t object : {obj::oConfiguracoes, obj::oTitulo, obj::oPersonagemCapa, obj::oPersonagemCapa2,
                         obj::oMenuNovo, obj::oGooglePlus, obj::oFacebook, obj::oMusica, obj::oRaiosDeSol})
    bi::instance_activate_object(c, object);
}

struct Question {
  int32_t screen;
  int32_t confirm;
  int32_t back;
  int32_t controller;
};
const Question kQuit = {obj::oTelaSair, obj::oConfirma, obj::oConfirmaVoltar, obj::oMenuSair};
const Question kRestart = {obj::oTelaConfirmaRecomeca, obj::oConfirmaRecomeca, obj::oConfirmaRecomecaVoltar,
                           obj::oMenuConfirmaRecomeca};

// The back button's own cancel: a click released on it, or face button 2 of its gamepad.
void CancelByButton(const Ctx& c, const Question& q) {
  kq::Set(c.self, bv::image_index, 0);
  menus::Click(c);
  for (int32_t object : {q.screen, obj::oAvaliar, q.confirm, q.controller}) menus::DestroyAll(c, object);
  WakeTitleScreen(c);
  bi::instance_destroy(c);
}

bool QualifiedQuitScreen() { return kq::GetOn(obj::oTelaSair, mv::qualifica).True(); }

// The controllers' common create: the cursor over the confirm button and the back button.
void CreateQuestionMenu(const Ctx& c) {
  menus::GuiToView(c);
  kq::Set(c.self, mv::menu, "confirma", 0);
  kq::Set(c.self, mv::menu, "volta", 1);
  kq::Set(c.self, mv::menuX, kq::Get(c.self, bv::room_width).Num() / 2 - 30, 0);
  kq::Set(c.self, mv::menuY, kq::Get(c.self, bv::room_height).Num() / 2 - 70, 0);
  kq::Set(c.self, mv::menuX, kq::Get(c.self, bv::room_width).Num() - 75, 1);
  kq::Set(c.self, mv::menuY, 15, 1);
  kq::Set(c.self, mv::mpos, 0);
  menus::SetUpPad(c);
  menus::ClearStick(c);
}

// Sideways moves with wrap-around; up or down swaps the two answers. `swap` says whether a swap
// is allowed now.
void StepQuestionMenu(const Ctx& c, bool (*swap)(), kq::Compiled action, const char* actionName) {
  menus::StickPulses(c);
  int32_t horizontal = menus::HorizontalMove(c);
  int32_t vertical = menus::VerticalMove(c);
  menus::WrapMove(c, horizontal, mv::menu);
  if (vertical != 0 && swap()) {
    int32_t m = kq::Get(c.self, mv::mpos).Int();
    if (m == 0 || m == 1) kq::Set(c.self, mv::mpos, 1 - m);
  }
  if (menus::ConfirmPressed(c, true)) kq::RunCompiled(c, action, actionName, 0, nullptr);
}

// The cursor: a square over the button of the current answer.
void DrawQuestionCursor(const Ctx& c) { menus::DrawCursor(c, spr::sSelecionaConquistas, 0); }

// The question's screen: the backdrop, the question and the two answers' labels.
void DrawQuestion(const Ctx& c, const char* englishQuestion, const char* portugueseQuestion) {
  bi::draw_self(c);
  bi::draw_set_alpha(c, 1);
  bi::draw_set_colour(c, kc::c_white);
  bi::draw_set_valign(c, kc::fa_middle);
  bi::draw_set_halign(c, kc::fa_center);
  kq::Lang lang = kq::CurrentLang();
  if (lang == kq::Lang::None) return;
  const bool en = lang == kq::Lang::English;
  double w = kq::Get(c.self, bv::room_width).Num(), h = kq::Get(c.self, bv::room_height).Num();
  bi::draw_set_colour(c, kc::c_white);
  bi::draw_set_font(c, fnt::fInterfaceSmall);
  bi::draw_text(c, w / 2, h / 2 - 135, en ? englishQuestion : portugueseQuestion);
  bi::draw_set_font(c, fnt::fUltraSmall);
  bi::draw_text(c, w / 2, h / 2 + 10, en ? "Yes" : "Sim");
  bi::draw_text(c, w - 45, 95, en ? "No" : "Não");
}

void CreateConfirmButton(const Ctx& c, int32_t object) {
  bi::instance_create(c, kq::Get(c.self, bv::room_width).Num() / 2 - 30,
                      kq::Get(c.self, bv::room_height).Num() / 2 - 70, object);
}

void PressConfirmButton(const Ctx& c) {
  kq::Set(c.self, bv::image_index, 1);
  menus::Click(c);
}

void CreateBackButton(const Ctx& c) {
  kq::Set(c.self, bv::image_speed, 0);
  kq::Set(c.self, bv::image_index, 0);
  menus::SetUpPad(c);
}

bool BackButtonPressed(const Ctx& c) {
  kq::Set(c.self, key_fechar, bi::gamepad_button_check_pressed(c, kq::Get(c.self, mv::pad), kc::gp_face2));
  return kq::Get(c.self, key_fechar).True();
}

bool Always() { return true; }

}  // namespace

// ---- the questions ------------------------------------------------------------------------------

KQL_SCRIPT(kql_Script_scr_sair) {
  OpenQuestion(c, obj::oTelaSair, obj::oConfirmaVoltar);
  return 0;
}

KQL_SCRIPT(kql_Script_scr_questao_recomeca) {
  OpenQuestion(c, obj::oTelaConfirmaRecomeca, obj::oConfirmaRecomecaVoltar);
  return 0;
}

// ---- the screens --------------------------------------------------------------------------------

KQL_EVENT(kql_Object_oTelaSair_Create_0) {
  // Rated on this platform: two answers, no rate button.
  kq::Set(c.self, mv::qualifica, 1);
  CreateConfirmButton(c, obj::oConfirma);
  bi::instance_create(c, 0, 0, obj::oMenuSair);
}

KQL_EVENT(kql_Object_oTelaSair_Draw_0) {
  DrawQuestion(c, "Do you really want to exit?", "Deseja realmente sair?");
}

KQL_EVENT(kql_Object_oTelaConfirmaRecomeca_Create_0) {
  CreateConfirmButton(c, obj::oConfirmaRecomeca);
  bi::instance_create(c, 0, 0, obj::oMenuConfirmaRecomeca);
}

KQL_EVENT(kql_Object_oTelaConfirmaRecomeca_Draw_0) {
  DrawQuestion(c, "Do you really want to restart your progress?#All save data will be lost.",
               "Voce realmente deseja reiniciar seu progresso?#Todos seus dados salvos serao perdidos.");
}

// ---- the confirm buttons ------------------------------------------------------------------------

KQL_EVENT(kql_Object_oConfirma_Create_0) {
  kq::Set(c.self, bv::image_speed, 0);
  kq::Set(c.self, bv::image_index, 0);
}

KQL_EVENT(kql_Object_oConfirma_Mouse_10) {
  kq::SetOn(obj::oMenuSair, mv::mpos, QualifiedQuitScreen() ? 0 : 1);
}
KQL_EVENT(kql_Object_oConfirma_Mouse_4) { PressConfirmButton(c); }
KQL_EVENT(kql_Object_oConfirma_Mouse_7) {
  kq::Set(c.self, bv::image_index, 0);
  kq::Debug("Apertou o botão de confirmação de saída");
  bi::game_end(c);
}

KQL_EVENT(kql_Object_oConfirmaRecomeca_Create_0) {
  kq::Set(c.self, bv::image_speed, 0);
  kq::Set(c.self, bv::image_index, 0);
}

KQL_EVENT(kql_Object_oConfirmaRecomeca_Mouse_10) { kq::SetOn(obj::oMenuConfirmaRecomeca, mv::mpos, 0); }
KQL_EVENT(kql_Object_oConfirmaRecomeca_Mouse_4) { PressConfirmButton(c); }
KQL_EVENT(kql_Object_oConfirmaRecomeca_Mouse_7) {
  kq::Set(c.self, bv::image_index, 0);
  kq::Debug("Apertou o botão de confirmação de recomeçar campanha");
  KQL_RUN(c, kql_Script_scr_recomeca);
}

// ---- the back buttons ---------------------------------------------------------------------------

KQL_EVENT(kql_Object_oConfirmaVoltar_Create_0) { CreateBackButton(c); }
KQL_EVENT(kql_Object_oConfirmaVoltar_Step_0) {
  if (BackButtonPressed(c)) CancelByButton(c, kQuit);
}
KQL_EVENT(kql_Object_oConfirmaVoltar_Mouse_10) {
  kq::SetOn(obj::oMenuSair, mv::mpos, QualifiedQuitScreen() ? 1 : 2);
}
KQL_EVENT(kql_Object_oConfirmaVoltar_Mouse_7) { CancelByButton(c, kQuit); }
KQL_EVENT(kql_Object_oConfirmaVoltar_Mouse_4) { kq::Set(c.self, bv::image_index, 1); }
KQL_EVENT(kql_Object_oConfirmaVoltar_Mouse_3) { kq::Set(c.self, bv::image_index, 0); }
KQL_EVENT(kql_Object_oConfirmaVoltar_Other_75) { menus::GamepadNotice(c); }
KQL_EMPTY(kql_Object_oConfirmaVoltar_Draw_64)

KQL_EVENT(kql_Object_oConfirmaRecomecaVoltar_Create_0) { CreateBackButton(c); }
KQL_EVENT(kql_Object_oConfirmaRecomecaVoltar_Step_0) {
  if (BackButtonPressed(c)) CancelByButton(c, kRestart);
}
KQL_EVENT(kql_Object_oConfirmaRecomecaVoltar_Mouse_10) { kq::SetOn(obj::oMenuConfirmaRecomeca, mv::mpos, 1); }
KQL_EVENT(kql_Object_oConfirmaRecomecaVoltar_Mouse_7) { CancelByButton(c, kRestart); }
KQL_EVENT(kql_Object_oConfirmaRecomecaVoltar_Mouse_4) { kq::Set(c.self, bv::image_index, 1); }
KQL_EVENT(kql_Object_oConfirmaRecomecaVoltar_Mouse_3) { kq::Set(c.self, bv::image_index, 0); }
KQL_EVENT(kql_Object_oConfirmaRecomecaVoltar_Other_75) { menus::GamepadNotice(c); }
KQL_EMPTY(kql_Object_oConfirmaRecomecaVoltar_Draw_64)

// ---- the keyboard and gamepad menus -------------------------------------------------------------

KQL_EVENT(kql_Object_oMenuSair_Create_0) { CreateQuestionMenu(c); }
KQL_EVENT(kql_Object_oMenuSair_Step_0) {
  StepQuestionMenu(c, QualifiedQuitScreen, &kql_Script_scr_menu_sair, "kql_Script_scr_menu_sair");
}
KQL_EVENT(kql_Object_oMenuSair_Other_75) { menus::GamepadNotice(c); }
KQL_EVENT(kql_Object_oMenuSair_Draw_64) { DrawQuestionCursor(c); }

KQL_EVENT(kql_Object_oMenuConfirmaRecomeca_Create_0) { CreateQuestionMenu(c); }
KQL_EVENT(kql_Object_oMenuConfirmaRecomeca_Step_0) {
  StepQuestionMenu(c, Always, &kql_Script_scr_menu_confirma_recomeca,
                   "kql_Script_scr_menu_confirma_recomeca");
}
KQL_EVENT(kql_Object_oMenuConfirmaRecomeca_Other_75) { menus::GamepadNotice(c); }
KQL_EVENT(kql_Object_oMenuConfirmaRecomeca_Draw_64) { DrawQuestionCursor(c); }

// ---- the menus' action scripts ------------------------------------------------------------------

namespace {

// An item of the quit and restart menus first puts its own button back to rest, through the button's object.
// The buttons come with the menu, so one gone is a fault: the write is the runner's fatal report for an
// object with no instance, and the item goes no further (no game end, no closing, no rating).
bool ButtonToRest(const Ctx& c, int32_t button) {
  const bool there = bi::instance_exists(c, button).True();
  kq::SetOn(button, bv::image_index, 0);
  return there;
}

}  // namespace

KQL_SCRIPT(kql_Script_scr_menu_sair) {
  // On this platform the quit screen counts the game as rated: 0 quit, 1 back. Unrated, the rate
  // item comes first: 0 rate, 1 quit, 2 back.
  enum class Item { None, Rate, Quit, Back };
  static const Item kRated[] = {Item::Quit, Item::Back};
  static const Item kUnrated[] = {Item::Rate, Item::Quit, Item::Back};
  const bool rated = QualifiedQuitScreen();
  // Only a cursor equal to one of the items names it; a fraction, a text or NaN does nothing.
  const int32_t m = menus::WholeItem(kq::Get(c.self, mv::mpos), rated ? 2 : 3);
  Item item = Item::None;
  if (rated && m >= 0 && m < 2) item = kRated[m];
  if (!rated && m >= 0 && m < 3) item = kUnrated[m];
  switch (item) {
    case Item::Quit:
      if (!ButtonToRest(c, obj::oConfirma)) break;
      kq::Debug("Apertou o botão de confirmação de saída");
      bi::game_end(c);
      break;
    case Item::Back:
      if (!ButtonToRest(c, obj::oConfirmaVoltar)) break;
      menus::Click(c);
      for (int32_t object : {obj::oTelaSair, obj::oAvaliar, obj::oConfirma}) menus::DestroyAll(c, object);
      WakeTitleScreen(c);
      menus::DestroyAll(c, obj::oConfirmaVoltar);
      menus::DestroyAll(c, obj::oMenuSair);
      break;
    case Item::Rate:
      if (!ButtonToRest(c, obj::oAvaliar)) break;
      menus::SavePreference(c, "qualificacao", "true");
      bi::url_open(c, web::kStorePage);
      bi::instance_deactivate_all(c, true);
      bi::instance_create(c, 0, 0, obj::oTelaObrigado);
      bi::instance_destroy(c);
      break;
    case Item::None: break;
  }
  return 0;
}

KQL_SCRIPT(kql_Script_scr_menu_confirma_recomeca) {
  switch (menus::WholeItem(kq::Get(c.self, mv::mpos), 2)) {
    case 0:
      if (!ButtonToRest(c, obj::oConfirmaRecomeca)) break;
      kq::Debug("Apertou o botão de confirmação de recomeçar campanha");
      KQL_RUN(c, kql_Script_scr_recomeca);
      break;
    case 1:
      if (!ButtonToRest(c, obj::oConfirmaRecomecaVoltar)) break;
      menus::Click(c);
      menus::DestroyAll(c, obj::oTelaConfirmaRecomeca);
      menus::DestroyAll(c, obj::oConfirmaRecomeca);
      WakeTitleScreen(c);
      bi::instance_destroy(c);
      menus::DestroyAll(c, obj::oConfirmaRecomecaVoltar);
      menus::DestroyAll(c, obj::oMenuConfirmaRecomeca);
      break;
    default: break;
  }
  return 0;
}
