// The title screen's main menu: a column of three or four picture buttons (start or continue,
// restart progress, options, exit), walked with the keyboard, a gamepad or the mouse, and the
// script that carries the chosen item out.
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

kq::Var space{"space"};
kq::Var continuando{"continuando"};

double RowX(const Ctx& c, int32_t) { return kq::Get(c.self, bv::x).Num(); }
double RowY(const Ctx& c, int32_t item) {
  return kq::Get(c.self, bv::y).Num() + item * kq::Get(c.self, space).Num();
}
bool RowPlace(const Ctx& c, int32_t item, Value* x, Value* y) {
  *x = RowX(c, item);
  *y = RowY(c, item);
  return true;
}

void RunMenuScript(const Ctx& c) { KQL_RUN(c, kql_Script_scr_menu); }

}  // namespace

KQL_EVENT(kql_Object_oMenuNovo_Create_0) {
  // The column is centred whatever place the menu was created or placed at.
  kq::Set(c.self, bv::x, kq::Get(c.self, bv::room_width).Num() / 2 - 115);
  kq::Set(c.self, bv::y, kq::Get(c.self, bv::room_height).Num() / 2 - 10);
  bi::ini_open(c, "SaveGame.sav");
  kq::SetGlobal(gv::idioma, bi::ini_read_string(c, "preferencias", "idioma", "ingles"));
  kq::Set(c.self, continuando, bi::ini_read_real(c, "Levels", "Level2", 0));
  bi::ini_close(c);
  // A language the game does not know would show no words anywhere (and leave the tutorial
  // unable to turn its pages): it is read as English.
  if (kq::CurrentLang() == kq::Lang::None) kq::SetGlobal(gv::idioma, "ingles");
  if (kq::Get(c.self, continuando).True()) {
    int32_t items[] = {spr::sContinueProgresso, spr::sRecomecarPause, spr::sOptions, spr::sExit};
    for (int32_t i = 0; i < 4; i++) kq::Set(c.self, mv::menu, items[i], i);
  } else {
    int32_t items[] = {spr::sStart, spr::sOptions, spr::sExit};
    for (int32_t i = 0; i < 3; i++) kq::Set(c.self, mv::menu, items[i], i);
  }
  kq::Set(c.self, space, 60);
  kq::Set(c.self, mv::mpos, 0);
  menus::SetUpPad(c);
  menus::ClearStick(c);
}

KQL_EVENT(kql_Object_oMenuNovo_Step_0) {
  // Dormant until the title character has landed: no input, and the hit boxes asleep.
  if (!kq::Global(gv::passaTela).True()) {
    if (bi::instance_exists(c, obj::oHitMenuNovo).True())
      for (int32_t i = 0; i < menus::Length(c, mv::menu); i++) {
        bool found = false;
        Value box = kq::Item(c.self, mv::botao, i, &found);
        if (!found) return;
        bi::instance_deactivate_object(c, box);
      }
    return;
  }
  if (!menus::KeepHitBoxes(c, kq::Item, menus::Length(c, mv::menu), RowPlace)) return;
  menus::StickPulses(c);
  menus::WrapMove(c, menus::VerticalMove(c), mv::menu);
  if (menus::ConfirmPressed(c, true)) RunMenuScript(c);
  // A click on a row selects it and runs it at once; the pointer resting on a row keeps it
  // selected, over a key pressed in the same step.
  if (bi::mouse_check_button_pressed(c, kc::mb_left).True()) {
    int32_t clicked = -1;
    if (!menus::PointedItem(c, kq::Item, menus::Length(c, mv::menu), &clicked)) return;
    if (clicked >= 0) {
      kq::Set(c.self, mv::mpos, clicked);
      RunMenuScript(c);
    }
  }
  int32_t hovered = -1;
  if (!menus::PointedItem(c, kq::Item, menus::Length(c, mv::menu), &hovered)) return;
  if (hovered >= 0) kq::Set(c.self, mv::mpos, hovered);
}

KQL_EVENT(kql_Object_oMenuNovo_Draw_0) {
  if (!kq::Global(gv::passaTela).True()) return;
  bi::draw_set_halign(c, kc::fa_left);
  bi::draw_set_valign(c, kc::fa_top);
  bi::draw_set_font(c, fnt::fSmall);
  bi::draw_set_colour(c, kc::c_white);
  int32_t n = menus::Length(c, mv::menu);
  int32_t frame = kq::LangFrame(0);
  if (bi::instance_exists(c, obj::oHitMenuNovo).True() && frame >= 0)
    for (int32_t i = 0; i < n; i++) {
      bool found = false;
      Value item = kq::Item(c.self, mv::menu, i, &found);
      if (!found) return;
      bi::draw_sprite(c, item, frame, RowX(c, i), RowY(c, i));
    }
  // The cursor's row is mpos as it stands, not rounded to an item.
  Value mpos = kq::Get(c.self, mv::mpos);
  if (kq::Less(mpos, n))
    bi::draw_sprite(c, spr::sSelecionaMenu, 4, RowX(c, 0),
                    kq::Get(c.self, bv::y).Num() + mpos.Num() * kq::Get(c.self, space).Num());
}

// The menu has no sprite, so its animation ends every frame; nothing reads these.
KQL_EVENT(kql_Object_oMenuNovo_Other_7) {
  kq::Set(c.self, bv::image_speed, 0);
  kq::Set(c.self, bv::image_index, 4);
}

KQL_EVENT(kql_Object_oMenuNovo_Other_75) { menus::GamepadNotice(c); }

// ---- the title menu's actions -------------------------------------------------------------------

namespace {

// The maker's pages, the same addresses as their buttons'; only offered on the platforms that show the social
// buttons.
void OpenSocialPage(const Ctx& c, const char* message, int32_t button, const char* address) {
  kq::Debug(message);
  menus::SetFrameOnAll(c, button, 0);
  bi::url_open(c, address);
}

}  // namespace

KQL_SCRIPT(kql_Script_scr_menu) {
  enum class Item { None, Start, Restart, Options, Quit, GooglePlus, Facebook };
  static const Item kWithProgress[] = {Item::Start, Item::Restart,    Item::Options,
                                       Item::Quit,  Item::GooglePlus, Item::Facebook};
  static const Item kNewPlayer[] = {Item::Start, Item::Options, Item::Quit, Item::GooglePlus, Item::Facebook};
  // The cursor truncated toward zero; one that is no number (NaN) names no item, not the first.
  Item item = Item::None;
  if (kq::Get(c.self, continuando).True()) {
    int32_t m = menus::TruncatedItem(kq::Get(c.self, mv::mpos), 6);
    if (m >= 0) item = kWithProgress[m];
  } else {
    int32_t m = menus::TruncatedItem(kq::Get(c.self, mv::mpos), 5);
    if (m >= 0) item = kNewPlayer[m];
  }
  switch (item) {
    case Item::Start: menus::StartTransition(c, rm::room_personagem); break;
    case Item::Restart: KQL_RUN(c, kql_Script_scr_questao_recomeca); break;
    case Item::Options: kq::SetGlobal(gv::options, 1); break;
    case Item::Quit: KQL_RUN(c, kql_Script_scr_sair); break;
    case Item::GooglePlus:
      OpenSocialPage(c, "Apertou o botão Google Plus", obj::oGooglePlus, web::kGooglePlusPage);
      break;
    case Item::Facebook:
      OpenSocialPage(c, "Apertou o botão Facebook", obj::oFacebook, web::kFacebookPage);
      break;
    case Item::None: break;
  }
  return 0;
}
