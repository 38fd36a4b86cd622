// The picture screens: credits, help (five pages, leafed both ways), tutorial (five pages, then the
// first level) and thank-you (any button ends the game). Their words are in the pictures: English
// on the even frames, Portuguese on the odd ones.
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

kq::Var avancaPagina{"avancaPagina"};
kq::Var voltaPagina{"voltaPagina"};
kq::Var key_passa{"key_passa"};

// Page one (or the only picture) in the game's language; another language keeps frame 0.
void FirstPage(const Ctx& c) {
  kq::Set(c.self, bv::image_speed, 0);
  int32_t frame = kq::LangFrame(0);
  if (frame >= 0) kq::Set(c.self, bv::image_index, frame);
}

// Any of these pressed this step, asked in order until one is.
bool AnyPressed(const Ctx& c, std::initializer_list<int32_t> buttons, int32_t key) {
  Value pad = kq::Get(c.self, mv::pad);
  for (int32_t button : buttons)
    if (bi::gamepad_button_check_pressed(c, pad, button).True()) return true;
  return bi::keyboard_check_pressed(c, key).True();
}

// Turns the page by a page table; a frame with no page in the language stays.
void TurnPage(const Ctx& c, int32_t (*turn)(int32_t, bool)) {
  kq::Lang lang = kq::CurrentLang();
  if (lang == kq::Lang::None) return;
  int32_t next = turn(kq::Get(c.self, bv::image_index).Int(), lang == kq::Lang::Portuguese);
  if (next >= 0) kq::Set(c.self, bv::image_index, next);
}

}  // namespace

// ---- credits ------------------------------------------------------------------------------------

KQL_EVENT(kql_Object_oTelaCreditos_Create_0) { FirstPage(c); }

// ---- help ---------------------------------------------------------------------------------------

KQL_EVENT(kql_Object_oTelaAjuda_Create_0) {
  FirstPage(c);
  menus::SetUpPad(c);
}

KQL_EVENT(kql_Object_oTelaAjuda_Step_0) {
  kq::Set(c.self, avancaPagina, AnyPressed(c, {kc::gp_padr, kc::gp_shoulderr}, kc::vk_right) ? 1 : 0);
  kq::Set(c.self, voltaPagina, AnyPressed(c, {kc::gp_padl, kc::gp_shoulderl}, kc::vk_left) ? 1 : 0);
  // A click anywhere below the close button's band turns to the next page.
  if (bi::mouse_check_button_pressed(c, kc::mb_left).True() &&
      kq::GreaterEq(kq::Get(c.self, bv::mouse_y), 90))
    TurnPage(c, menus::HelpNext);
  if (kq::Get(c.self, avancaPagina).True()) TurnPage(c, menus::HelpNext);
  if (kq::Get(c.self, voltaPagina).True()) TurnPage(c, menus::HelpPrevious);
}

KQL_EVENT(kql_Object_oTelaAjuda_Other_75) { menus::GamepadNotice(c); }

// ---- tutorial -----------------------------------------------------------------------------------

KQL_EVENT(kql_Object_oTelaTutorial_Create_0) {
  FirstPage(c);
  menus::SetUpPad(c);
}

KQL_EVENT(kql_Object_oTelaTutorial_Step_0) {
  bool key = bi::keyboard_check_pressed(c, kc::vk_space).True() ||
             AnyPressed(c, {kc::gp_face1, kc::gp_start}, kc::vk_enter);
  kq::Set(c.self, key_passa, key ? 1 : 0);
  // A click and a key in the same step turn one page.
  if (!bi::mouse_check_button_pressed(c, kc::mb_left).True() && !kq::Get(c.self, key_passa).True()) return;
  kq::Lang lang = kq::CurrentLang();
  if (lang == kq::Lang::None) return;
  int32_t next = menus::TutorialNext(kq::Get(c.self, bv::image_index).Int(), lang == kq::Lang::Portuguese);
  if (next == menus::kStartLevel)
    menus::StartTransition(c, rm::room_level1);
  else if (next >= 0)
    kq::Set(c.self, bv::image_index, next);
}

KQL_EVENT(kql_Object_oTelaTutorial_Other_75) { menus::GamepadNotice(c); }

// ---- thank-you ----------------------------------------------------------------------------------

KQL_EVENT(kql_Object_oTelaObrigado_Create_0) {
  FirstPage(c);
  menus::SetUpPad(c);
}

KQL_EVENT(kql_Object_oTelaObrigado_Step_0) {
  Value pad = kq::Get(c.self, mv::pad);
  auto pressed = [&](int32_t button) { return bi::gamepad_button_check_pressed(c, pad, button); };
  // Asked in this order, always all six: a braced list is evaluated first to last, the arguments of
  // one call are not.
  const Value asked[] = {pressed(kc::gp_face1), pressed(kc::gp_face2), pressed(kc::gp_face3),
                         pressed(kc::gp_face4), pressed(kc::gp_start), pressed(kc::gp_select)};
  Value any = bi::max(c, asked[0], asked[1], asked[2], asked[3], asked[4], asked[5], 0);
  if (kq::Eq(any, 1)) bi::game_end(c);
}

// The left button down anywhere, held or new.
KQL_EVENT(kql_Object_oTelaObrigado_Mouse_50) { bi::game_end(c); }

KQL_EVENT(kql_Object_oTelaObrigado_Other_75) { menus::GamepadNotice(c); }
