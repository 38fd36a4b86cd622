// The pause of a level: the pause object that freezes and thaws the level, draws the pause screen
// and leaves for the level select on Backspace; the pause menu that walks the pause screen's ten
// entries with the keyboard, the gamepad and the pointer; and the script of the menu's actions.
#include "game/kit/builtins.h"
#include "game/kit/constants.h"
#include "game/kit/game_functions.h"
#include "game/kit/globals.h"
#include "game/menus/menu_common.h"
#include "game/menus/navigation.h"

#include "game_ids.h"

using kq::Ctx;
using kq::Value;

namespace {

kq::Var key_pause{"key_pause"};
kq::Var botoesSemTouch{"botoesSemTouch"};
// The frozen picture of the last pause: a level left while paused leaves its picture behind, and
// the next pause object frees it.
kq::Var fotoDaPausa{"fotoDaPausa"};

void FreeLeftoverPicture(const Ctx& c) {
  Value picture = kq::Global(fotoDaPausa);
  if (picture.IsNumber() && bi::sprite_exists(c, picture).True()) bi::sprite_delete(c, picture);
  kq::SetGlobal(fotoDaPausa, -1);
}

// The pause screen's buttons and menu, in the order they are woken or made.
struct ScreenPart {
  int32_t object;
  double (*x)(double w);
  double (*y)(double h);
};
const ScreenPart kPauseScreen[] = {
    {obj::oSons, [](double) { return 20.0; }, [](double h) { return h - 85; }},
    {obj::oIdioma, [](double w) { return w - 143; }, [](double h) { return h - 85; }},
    {obj::oVoltarMenu, [](double) { return 0.0; }, [](double) { return 0.0; }},
    {obj::oContinuar, [](double) { return 0.0; }, [](double) { return 0.0; }},
    {obj::oRecomecarPause, [](double) { return 0.0; }, [](double) { return 0.0; }},
    {obj::oAjuda, [](double) { return 50.0; }, [](double h) { return h * 0.5 - 95; }},
    {obj::oCreditos, [](double w) { return w - 160; }, [](double h) { return h * 0.5 - 95; }},
    {obj::oConquistas, [](double) { return 10.0; }, [](double) { return 15.0; }},
    {obj::oRankings, [](double) { return 85.0; }, [](double) { return 15.0; }},
    {obj::oGameSpeed, [](double w) { return w * 0.5 - 61; }, [](double h) { return h - 85; }},
    {obj::oMenuPauseNovo, [](double) { return 0.0; }, [](double) { return 0.0; }},
};

void PauseLevel(const Ctx& c) {
  if (menus::MusicSounds(c)) {
    bi::audio_play_sound(c, snd::xPause, 1, false);
    bi::audio_sound_gain(c, kq::Global(gv::musica), 0.3, 500);
  }
  double w = kq::Get(c.self, bv::room_width).Num(), h = kq::Get(c.self, bv::room_height).Num();
  FreeLeftoverPicture(c);
  kq::Set(c.self, mv::sprite,
          bi::sprite_create_from_surface(c, kq::Get(c.self, bv::application_surface), 0, 0, w, h, false,
                                         false, 0, 0));
  kq::SetGlobal(fotoDaPausa, kq::Get(c.self, mv::sprite));
  bi::instance_deactivate_all(c, true);
  bi::instance_activate_object(c, obj::oClock);
  kq::SetGlobal(gv::contaTempo, 0);
  // The small buttons of an earlier pause are asleep in the room: woken, not made again.
  for (const ScreenPart& part : kPauseScreen) {
    bi::instance_activate_object(c, part.object);
    if (!bi::instance_exists(c, part.object).True())
      bi::instance_create(c, part.x(w), part.y(h), part.object);
  }
}

// The handle as the button stored it: a -1 from a full key table is the runner's to report.
void DeleteVirtualKey(const Ctx& c, int32_t button, const kq::Var& key) {
  bi::virtual_key_delete(c, kq::GetOn(button, key));
}

void ResumeLevel(const Ctx& c) {
  if (menus::MusicSounds(c)) {
    bi::audio_play_sound(c, snd::xPause, 1, false);
    bi::audio_sound_gain(c, kq::Global(gv::musica), 1, 500);
  }
  bi::instance_activate_all(c);
  kq::SetGlobal(gv::contaTempo, 1);
  // The clock's next tick a whole second after the resume (a room without a clock has none).
  if (bi::instance_exists(c, obj::oClock).True())
    kq::SetOn(obj::oClock, bv::alarm, kq::Get(c.self, bv::room_speed), 0);
  if (bi::sprite_exists(c, kq::Get(c.self, mv::sprite)).True())
    bi::sprite_delete(c, kq::Get(c.self, mv::sprite));
  kq::SetGlobal(fotoDaPausa, -1);
  for (int32_t object : {obj::oSons, obj::oIdioma, obj::oAjuda, obj::oCreditos, obj::oConquistas,
                         obj::oRankings, obj::oGameSpeed})
    bi::instance_deactivate_object(c, object);
  DeleteVirtualKey(c, obj::oVoltarMenu, mv::key_m);
  DeleteVirtualKey(c, obj::oContinuar, mv::key_c);
  DeleteVirtualKey(c, obj::oRecomecarPause, mv::key_e);
  for (int32_t object : {obj::oVoltarMenu, obj::oContinuar, obj::oRecomecarPause, obj::oMenuPauseNovo})
    menus::DestroyAll(c, object);
  // The pause menu's hover areas go with it (each pause makes its own).
  menus::DestroyAll(c, obj::oHitMenuNovo);
}

}  // namespace

// ---- the pause object ---------------------------------------------------------------------------

KQL_EVENT(kql_Object_oPause_Create_0) {
  FreeLeftoverPicture(c);
  kq::Set(c.self, mv::sprite, -1);
  kq::SetGlobal(gv::pausado, 0);
  kq::Set(c.self, mv::paused, 0);
  menus::SetUpPad(c);
}

KQL_EVENT(kql_Object_oPause_Step_0) {
  Value pad = kq::Get(c.self, mv::pad);
  bool pressed = bi::gamepad_button_check_pressed(c, pad, kc::gp_start).True() ||
                 bi::gamepad_button_check_pressed(c, pad, kc::gp_face2).True();
  kq::Set(c.self, key_pause, pressed ? 1 : 0);
  // Start or B resume a paused level (while it runs, Start reaches us as player one's Enter).
  if (kq::Get(c.self, mv::paused).True() && kq::Get(c.self, key_pause).True())
    kq::SetGlobal(gv::pausado, kq::Global(gv::pausado).True() ? 0 : 1);
  if (!kq::Global(gv::pausado).True()) return;
  kq::Set(c.self, mv::paused, kq::Get(c.self, mv::paused).True() ? 0 : 1);
  kq::SetGlobal(gv::pausado, 0);
  if (kq::Get(c.self, mv::paused).True())
    PauseLevel(c);
  else
    ResumeLevel(c);
}

KQL_EVENT(kql_Object_oPause_KeyPress_13) {
  kq::SetGlobal(gv::pausado, kq::Global(gv::pausado).True() ? 0 : 1);
}

// Backspace, paused or not, leaves for the level select: held down it would run every step, so
// the first step starts the transition and the following ones find it under way.
KQL_EVENT(kql_Object_oPause_Keyboard_8) {
  if (menus::TransitionUnderWay(c)) return;
  bi::audio_sound_gain(c, kq::Global(gv::musica), 1, 500);
  menus::ReturnToLevelSelect(c);
}

KQL_EMPTY(kql_Object_oPause_Mouse_4)

KQL_EVENT(kql_Object_oPause_Other_75) { menus::GamepadNotice(c); }

KQL_EVENT(kql_Object_oPause_Draw_0) { menus::DrawPausedScreen(c, 105, spr::sJogoPausado); }

// ---- the pause menu -----------------------------------------------------------------------------

namespace {

bool EntryPlace(const Ctx& c, int32_t entry, Value* x, Value* y) {
  return menus::ArrayPlace(c, kq::Element, mv::opcoesX, mv::opcoesY, entry, x, y);
}

}  // namespace

KQL_EVENT(kql_Object_oMenuPauseNovo_Create_0) {
  menus::GuiToView(c);
  double w = kq::Get(c.self, bv::room_width).Num(), h = kq::Get(c.self, bv::room_height).Num();
  struct Entry {
    const char* name;
    double x, y;
  };
  const Entry entries[] = {
      {"continuar", w * 0.5 - 113, h * 0.25},
      {"recomecar", w * 0.5 - 113, h * 0.4},
      {"voltarMenu", w * 0.5 - 113, h * 0.55},
      {"conquistas", 10, 15},
      {"rankings", 85, 15},
      {"comoJogar", 50, h * 0.5 - 95},
      {"info", w - 160, h * 0.5 - 95},
      {"sons", 20, h - 85},
      {"idioma", w - 143, h - 85},
      {"velocidade", w * 0.5 - 61, h - 85},
  };
  for (int32_t i = 0; i < 10; i++) kq::Set(c.self, mv::opcoes, entries[i].name, i);
  kq::Set(c.self, botoesSemTouch, 6);
  for (int32_t i = 0; i < 10; i++) {
    kq::Set(c.self, mv::opcoesX, entries[i].x, i);
    kq::Set(c.self, mv::opcoesY, entries[i].y, i);
  }
  kq::Set(c.self, mv::mpos, 0);
  menus::SetUpPad(c);
  menus::ClearStick(c);
}

KQL_EVENT(kql_Object_oMenuPauseNovo_Step_0) {
  // Hover areas on the entries but the last botoesSemTouch: the three large buttons and the first
  // of the top pair.
  int32_t pointable = menus::Length(c, mv::opcoes) - kq::Get(c.self, botoesSemTouch).Int();
  if (!menus::KeepHitBoxes(c, kq::Element, pointable, EntryPlace)) return;
  menus::StickPulses(c);
  int32_t vertical = menus::VerticalMove(c);
  int32_t horizontal = menus::HorizontalMove(c);
  menus::MoveAlong(c, menus::kPauseNavigation, 10, vertical, horizontal);
  if (menus::ConfirmPressed(c, false)) KQL_RUN(c, kql_Script_scr_menu_pause);
  int32_t pointed = -1;
  if (!menus::PointedItem(c, kq::Element, pointable, &pointed)) return;
  if (pointed >= 0) kq::Set(c.self, mv::mpos, pointed);
}

KQL_EVENT(kql_Object_oMenuPauseNovo_Other_75) { menus::GamepadNotice(c); }

KQL_EVENT(kql_Object_oMenuPauseNovo_Draw_64) {
  struct Highlight {
    int32_t sprite, frame;
  };
  static const Highlight kHighlights[10] = {
      {spr::sSelecionaMenu, 4},       {spr::sSelecionaMenu, 4},       {spr::sSelecionaMenu, 4},
      {spr::sSelecionaConquistas, 0}, {spr::sSelecionaConquistas, 0}, {spr::sSelecionaAjuda, 0},
      {spr::sSelecionaAjuda, 0},      {spr::sSelecionaSom, 0},        {spr::sSelecionaSom, 0},
      {spr::sSelecionaSom, 0},
  };
  int32_t m = menus::TruncatedItem(kq::Get(c.self, mv::mpos), 10);
  Value x, y;
  if (m < 0 || !EntryPlace(c, m, &x, &y)) return;
  bi::draw_sprite(c, kHighlights[m].sprite, kHighlights[m].frame, x, y);
}

// ---- the pause menu's actions -------------------------------------------------------------------

KQL_SCRIPT(kql_Script_scr_menu_pause) {
  switch (menus::TruncatedItem(kq::Get(c.self, mv::mpos), 10)) {
    case 0: kq::SetGlobal(gv::pausado, kq::Global(gv::pausado).True() ? 0 : 1); break;
    case 1:
      if (menus::TransitionUnderWay(c)) break;
      menus::ClickWithFade(c);
      menus::StartTransition(c, kq::Get(c.self, bv::room));
      break;
    case 2:
      if (menus::TransitionUnderWay(c)) break;
      menus::ClickWithFade(c);
      menus::ReturnToLevelSelect(c);
      break;
    case 3: menus::ShowPlatformList(c, obj::oConquistas, bi::achievement_show_achievements); break;
    case 4: menus::ShowPlatformList(c, obj::oRankings, bi::achievement_show_leaderboards); break;
    case 5:
      menus::Click(c);
      menus::SetFrameOnAll(c, obj::oAjuda, 0);
      menus::OpenInfoScreen(c, obj::oTelaAjuda, obj::oAjuda, obj::oCreditos, {obj::oMenuPauseNovo});
      break;
    case 6:
      menus::Click(c);
      menus::SetFrameOnAll(c, obj::oCreditos, 0);
      menus::OpenInfoScreen(c, obj::oTelaCreditos, obj::oCreditos, obj::oAjuda, {obj::oMenuPauseNovo});
      break;
    case 7: menus::MusicSwitch(c); break;
    case 8: menus::LanguageSwitch(c); break;
    case 9: KQL_RUN(c, kql_Script_scr_change_speed); break;
    default: break;
  }
  return 0;
}
