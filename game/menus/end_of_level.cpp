// The end-of-level menu: next level, play again, back to the level select, over the Next, Restart
// and Map buttons the level exit creates. The pointer selects by hovering; a confirm acts.
#include "game/kit/builtins.h"
#include "game/kit/constants.h"
#include "game/kit/game_functions.h"
#include "game/kit/globals.h"
#include "game/menus/menu_common.h"

#include "game_ids.h"

using kq::Ctx;
using kq::Value;

namespace {

bool ItemPlace(const Ctx& c, int32_t item, Value* x, Value* y) {
  return menus::ArrayPlace(c, kq::Item, mv::menuX, mv::menuY, item, x, y);
}

}  // namespace

KQL_EVENT(kql_Object_oMenuFimFaseNovo_Create_0) {
  menus::GuiToView(c);
  const char* items[] = {"proximo", "recomecar", "voltarMenu"};
  const double rows[] = {0.25, 0.4, 0.55};  // the heights of the Next, Restart and Map buttons
  double w = kq::Get(c.self, bv::room_width).Num(), h = kq::Get(c.self, bv::room_height).Num();
  for (int32_t i = 0; i < 3; i++) {
    kq::Set(c.self, mv::menu, items[i], i);
    kq::Set(c.self, mv::menuX, w * 0.5 - 113, i);
    kq::Set(c.self, mv::menuY, h * rows[i], i);
  }
  kq::Set(c.self, mv::mpos, 0);
  for (int32_t i = 0; i < menus::Length(c, mv::menu); i++) {
    Value x, y;
    if (!ItemPlace(c, i, &x, &y)) return;
    kq::Set(c.self, mv::botao, bi::instance_create(c, x, y, obj::oHitMenuNovo), i);
  }
  menus::SetUpPad(c);
  menus::ClearStick(c);
}

KQL_EVENT(kql_Object_oMenuFimFaseNovo_Step_0) {
  if (!menus::KeepHitBoxes(c, kq::Item, menus::Length(c, mv::menu), ItemPlace)) return;
  menus::StickPulses(c);
  menus::WrapMove(c, menus::VerticalMove(c), mv::menu);
  if (menus::ConfirmPressed(c, true)) KQL_RUN(c, kql_Script_scr_menu_fim_fase);
  int32_t hovered = -1;
  if (!menus::PointedItem(c, kq::Item, menus::Length(c, mv::menu), &hovered)) return;
  if (hovered >= 0) kq::Set(c.self, mv::mpos, hovered);
}

KQL_EVENT(kql_Object_oMenuFimFaseNovo_Other_75) { menus::GamepadNotice(c); }

KQL_EVENT(kql_Object_oMenuFimFaseNovo_Draw_64) { menus::DrawCursor(c, spr::sSelecionaMenu, 4); }

KQL_SCRIPT(kql_Script_scr_menu_fim_fase) {
  // Each item leaves the room; a confirm while the transition runs is not a second request.
  if (menus::TransitionUnderWay(c)) return 0;
  Value room = kq::Get(c.self, bv::room);
  // The cursor truncated toward zero; a cursor that is no number names no item.
  switch (menus::TruncatedItem(kq::Get(c.self, mv::mpos), 3)) {
    case 0:
      // After the last level there is no next room: nothing at all, not even the click.
      if (!bi::room_exists(c, bi::room_next(c, room)).True()) break;
      menus::ClickWithFade(c);
      menus::StartTransition(c, bi::room_next(c, room));
      break;
    case 1:
      menus::ClickWithFade(c);
      menus::StartTransition(c, room);
      break;
    case 2:
      menus::ClickWithFade(c);
      menus::ReturnToLevelSelect(c);
      break;
    default: break;
  }
  return 0;
}
