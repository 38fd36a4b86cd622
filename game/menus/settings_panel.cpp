// The title screen's settings panel: it freezes the title scene under a veil, brings up the
// settings row (sounds, language, how to play, info, game speed) with its labels and a keyboard and
// gamepad menu over it, and closes through its icon or the gamepad's Start or B.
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

// Holds 1 when Start or B went down in the current step, otherwise 0; the Step event rewrites it
// on each run.
kq::Var key_config{"key_config"};

// An object and where to make it. The places are functions because they depend on the room's size,
// which is read at each opening: in a room 1000 wide and 600 high, oIdioma goes to x 857, y 515.
struct RowEntry {
  int32_t object;
  double (*x)(double w);
  double (*y)(double h);
};
// The panel's entries in the order they are woken or made; the last is its menu.
const RowEntry kRow[] = {
    {obj::oSons, [](double) { return 20.0; }, [](double h) { return h - 85; }},
    {obj::oIdioma, [](double w) { return w - 143; }, [](double h) { return h - 85; }},
    {obj::oConquistas, [](double) { return 10.0; }, [](double) { return 15.0; }},
    {obj::oRankings, [](double) { return 85.0; }, [](double) { return 15.0; }},
    {obj::oAjuda, [](double) { return 280.0; }, [](double h) { return h * 0.5 - 95; }},
    {obj::oCreditos, [](double w) { return w - 390; }, [](double h) { return h * 0.5 - 95; }},
    {obj::oGameSpeed, [](double w) { return w * 0.5 - 61; }, [](double h) { return h - 85; }},
    {obj::oMenuOptionsNovo, [](double) { return 0.0; }, [](double) { return 0.0; }},
};

// Runs once Step has set paused. The order matters: the picture is taken first, then everything
// sleeps, then the row wakes.
void OpenPanel(const Ctx& c) {
  if (menus::MusicSounds(c)) {
    bi::audio_play_sound(c, snd::xPause, 1, false);
    bi::audio_sound_gain(c, kq::Global(gv::musica), 0.3, 500);
  }
  double w = kq::Get(c.self, bv::room_width).Num(), h = kq::Get(c.self, bv::room_height).Num();
  // The finished frame is copied to a sprite while the scene is still awake. Each opening
  // overwrites the id held here, so ClosePanel has to delete the sprite before the next one.
  kq::Set(c.self, mv::sprite,
          bi::sprite_create_from_surface(c, kq::Get(c.self, bv::application_surface), 0, 0, w, h, false,
                                         false, 0, 0));
  // The true argument spares self: this object must stay awake for its Step to receive the closing
  // request.
  bi::instance_deactivate_all(c, true);
  // The entries of an earlier opening sleep in the room: woken, not made again.
  for (const RowEntry& entry : kRow) {
    // Waking comes before the existence test because instance_exists does not count sleeping
    // instances; the other way round, each reopening would add a second copy of every button.
    bi::instance_activate_object(c, entry.object);
    if (!bi::instance_exists(c, entry.object).True())
      bi::instance_create(c, entry.x(w), entry.y(h), entry.object);
  }
}

// Undoes OpenPanel: wakes the scene, frees the picture and puts the row away until the next
// opening.
void ClosePanel(const Ctx& c) {
  if (menus::MusicSounds(c)) {
    bi::audio_play_sound(c, snd::xPause, 1, false);
    bi::audio_sound_gain(c, kq::Global(gv::musica), 1, 500);
  }
  bi::instance_activate_all(c);
  // The test covers the -1 set in Create, which names no sprite.
  if (bi::sprite_exists(c, kq::Get(c.self, mv::sprite)).True())
    bi::sprite_delete(c, kq::Get(c.self, mv::sprite));
  // Has to follow instance_activate_all, which wakes the row along with the scene. The buttons
  // sleep instead of being destroyed, so OpenPanel finds them again.
  for (int32_t object : {obj::oSons, obj::oIdioma, obj::oAjuda, obj::oCreditos, obj::oConquistas,
                         obj::oRankings, obj::oGameSpeed})
    bi::instance_deactivate_object(c, object);
  // Unlike the buttons, the menu is not kept, so the next opening makes a new one and its Create
  // puts the cursor back on its starting entry.
  menus::DestroyAll(c, obj::oMenuOptionsNovo);
}

// Flips the request flag, so the same call raises a request and, in Step, takes it back.
void ToggleOptions() { kq::SetGlobal(gv::options, kq::Global(gv::options).True() ? 0 : 1); }

}  // namespace

KQL_EVENT(kql_Object_oConfiguracoes_Create_0) {
  kq::Set(c.self, bv::image_speed, 0);
  kq::Set(c.self, bv::image_index, 0);
  kq::Set(c.self, mv::sprite, -1);
  // A global outlives the instance, so a request left over from before is dropped here and cannot
  // open the panel on the first step.
  kq::SetGlobal(gv::options, 0);
  kq::Set(c.self, mv::paused, 0);
  menus::SetUpPad(c);
  menus::GuiToView(c);
}

// Turns a request into an opening or a closing. With the panel open, Start sets options to 1,
// paused then goes from 1 to 0, options returns to 0 and ClosePanel runs, all in one step.
KQL_EVENT(kql_Object_oConfiguracoes_Step_0) {
  Value pad = kq::Get(c.self, mv::pad);
  bool pressed = bi::gamepad_button_check_pressed(c, pad, kc::gp_start).True() ||
                 bi::gamepad_button_check_pressed(c, pad, kc::gp_face2).True();
  kq::Set(c.self, key_config, pressed ? 1 : 0);
  // While open, Start or B ask for the closing; global.options carries every request.
  if (kq::Get(c.self, mv::paused).True() && kq::Get(c.self, key_config).True()) ToggleOptions();
  if (!kq::Global(gv::options).True()) return;
  kq::Set(c.self, mv::paused, kq::Get(c.self, mv::paused).True() ? 0 : 1);
  // The request is used up before the panel changes; left at 1, it would flip the panel again on
  // the next step.
  ToggleOptions();
  if (kq::Get(c.self, mv::paused).True())
    OpenPanel(c);
  else
    ClosePanel(c);
}

// The close icon: the panel's own mask lies under it.
KQL_EVENT(kql_Object_oConfiguracoes_Mouse_7) {
  // Ignored while the panel is closed, when the mask is still there but no icon is drawn. The
  // click only raises the request; the next Step does the closing.
  if (kq::Get(c.self, mv::paused).True()) ToggleOptions();
}

KQL_EVENT(kql_Object_oConfiguracoes_Other_75) { menus::GamepadNotice(c); }

KQL_EVENT(kql_Object_oConfiguracoes_Draw_0) { menus::DrawPausedScreen(c, 335, spr::sTextoConfiguracoes); }

KQL_EVENT(kql_Object_oConfiguracoes_Draw_64) {
  if (kq::Get(c.self, mv::paused).True())
    bi::draw_sprite(c, spr::sFechar, 0, bi::display_get_gui_width(c).Num() - 75, 15);
}

// ---- the options menu ---------------------------------------------------------------------------

namespace {

bool EntryPlace(const Ctx& c, int32_t entry, Value* x, Value* y) {
  return menus::ArrayPlace(c, kq::Element, mv::opcoesX, mv::opcoesY, entry, x, y);
}

}  // namespace

KQL_EVENT(kql_Object_oMenuOptionsNovo_Create_0) {
  menus::GuiToView(c);
  double w = kq::Get(c.self, bv::room_width).Num(), h = kq::Get(c.self, bv::room_height).Num();
  struct Entry {
    const char* name;
    double x, y;
  };
  // The order is a contract: mpos indexes this list, the highlight sprites and the cases of
  // scr_menu_options, and the buttons' mouse enter events pass the same numbers (help 2, credits
  // 3, language 5). The places repeat those in kRow, so a button moved there must move here too.
  const Entry entries[] = {
      {"conquistas", 10, 15},
      {"rankings", 85, 15},
      {"comoJogar", 280, h * 0.5 - 95},
      {"info", w - 390, h * 0.5 - 95},
      {"sons", 20, h - 85},
      {"idioma", w - 143, h - 85},
      {"velocidade", w * 0.5 - 61, h - 85},
  };
  for (int32_t i = 0; i < 7; i++) kq::Set(c.self, mv::opcoes, entries[i].name, i);
  for (int32_t i = 0; i < 7; i++) {
    kq::Set(c.self, mv::opcoesX, entries[i].x, i);
    kq::Set(c.self, mv::opcoesY, entries[i].y, i);
  }
  // The cursor starts on how to play: the top pair has no button on this platform.
  kq::Set(c.self, mv::mpos, 2);
  menus::SetUpPad(c);
  menus::ClearStick(c);
}

KQL_EVENT(kql_Object_oMenuOptionsNovo_Step_0) {
  menus::StickPulses(c);
  int32_t vertical = menus::VerticalMove(c);
  int32_t horizontal = menus::HorizontalMove(c);
  menus::MoveAlong(c, menus::kOptionsNavigation, 7, vertical, horizontal);
  // Tested after the move, so a confirm in the same step acts on the entry the cursor has just
  // reached.
  if (menus::ConfirmPressed(c, false)) KQL_RUN(c, kql_Script_scr_menu_options);
}

KQL_EVENT(kql_Object_oMenuOptionsNovo_Other_75) { menus::GamepadNotice(c); }

KQL_EVENT(kql_Object_oMenuOptionsNovo_Draw_64) {
  static const int32_t kHighlights[7] = {
      spr::sSelecionaConquistas, spr::sSelecionaConquistas, spr::sSelecionaAjuda, spr::sSelecionaAjuda,
      spr::sSelecionaSom,        spr::sSelecionaSom,        spr::sSelecionaSom};
  int32_t m = menus::TruncatedItem(kq::Get(c.self, mv::mpos), 7);
  Value x, y;
  // A negative item is turned away before it can index the highlights; nothing is drawn either
  // when the entry's place cannot be read.
  if (m < 0 || !EntryPlace(c, m, &x, &y)) return;
  bi::draw_sprite(c, kHighlights[m], 0, x, y);
}

// Does for the entry under the cursor what a click on its button would do. Self is the menu here,
// not the button, so the buttons are reached by object. A position matching no case does nothing.
KQL_SCRIPT(kql_Script_scr_menu_options) {
  switch (menus::TruncatedItem(kq::Get(c.self, mv::mpos), 7)) {
    case 0: menus::ShowPlatformList(c, obj::oConquistas, bi::achievement_show_achievements); break;
    case 1: menus::ShowPlatformList(c, obj::oRankings, bi::achievement_show_leaderboards); break;
    case 2:
      menus::Click(c);
      menus::SetFrameOnAll(c, obj::oAjuda, 0);
      // Names only the options menu, since this script runs from it; the button's own click also
      // lists the pause menu, because the button stands on both screens.
      menus::OpenInfoScreen(c, obj::oTelaAjuda, obj::oAjuda, obj::oCreditos, {obj::oMenuOptionsNovo});
      break;
    case 3:
      menus::Click(c);
      menus::SetFrameOnAll(c, obj::oCreditos, 0);
      menus::OpenInfoScreen(c, obj::oTelaCreditos, obj::oCreditos, obj::oAjuda, {obj::oMenuOptionsNovo});
      break;
    case 4: menus::MusicSwitch(c); break;
    case 5: menus::LanguageSwitch(c); break;
    case 6: KQL_RUN(c, kql_Script_scr_change_speed); break;
    default: break;
  }
  return 0;
}
