// The large buttons of the pause and end-of-level screens: Next (N), Resume (C), Restart (E) and
// Map (M). Each draws its picture on the GUI layer, lays a 226 x 50 virtual key over it so that a
// touch or a left click holds its key, shows its held-down frame while the key is held and acts
// when the key goes up.
#include "game/kit/builtins.h"
#include "game/kit/constants.h"
#include "game/kit/game_functions.h"
#include "game/kit/globals.h"
#include "game/menus/menu_common.h"

#include "game_ids.h"

using kq::Ctx;
using kq::Value;

namespace {

kq::Var apertado_n{"apertado_n"};
kq::Var apertado_c{"apertado_c"};
kq::Var apertado_e{"apertado_e"};
kq::Var apertado_m{"apertado_m"};

// The height of a button's anchor, as a share of the room's height.
constexpr double kResumeRow = 0.25, kRestartRow = 0.4, kMapRow = 0.55, kNextRow = 0.25;

bool HasNextRoom(const Ctx& c) {
  return bi::room_exists(c, bi::room_next(c, kq::Get(c.self, bv::room))).True();
}

Value AddVirtualKey(const Ctx& c, double row, int32_t key) {
  return bi::virtual_key_add(c, bi::display_get_gui_width(c).Num() * 0.5 - 113,
                             kq::Get(c.self, bv::room_height).Num() * row, 226, 50, key);
}

// The picture: English frames first, Portuguese after them; `held` moves to the held-down pair.
void DrawButton(const Ctx& c, int32_t sprite, double row, int32_t english, int32_t held) {
  int32_t frame = kq::LangFrame(english + held);
  if (frame < 0) return;
  bi::draw_sprite(c, sprite, frame, kq::Get(c.self, bv::room_width).Num() * 0.5 - 113,
                  kq::Get(c.self, bv::room_height).Num() * row);
}

int32_t Held(const Ctx& c, const kq::Var& flag) { return kq::Get(c.self, flag).True() ? 2 : 0; }

}  // namespace

// ---- Next ---------------------------------------------------------------------------------------

KQL_EVENT(kql_Object_oProximo_Create_0) {
  if (HasNextRoom(c)) AddVirtualKey(c, kNextRow, kc::ord('N'));
  kq::Set(c.self, apertado_n, 0);
  menus::SetUpPad(c);
}

KQL_EVENT(kql_Object_oProximo_Keyboard_78) { kq::Set(c.self, apertado_n, 1); }
KQL_EVENT(kql_Object_oProximo_Keyboard_0) { kq::Set(c.self, apertado_n, 0); }
KQL_EVENT(kql_Object_oProximo_Other_75) { menus::GamepadNotice(c); }

KQL_EVENT(kql_Object_oProximo_Draw_64) {
  // After the last level the picture is greyed out (frames 4 and 5), held or not.
  if (HasNextRoom(c))
    DrawButton(c, spr::sProximo, kNextRow, 0, Held(c, apertado_n));
  else
    DrawButton(c, spr::sProximo, kNextRow, 4, 0);
}

KQL_EVENT(kql_Object_oProximo_KeyRelease_78) {
  if (!HasNextRoom(c) || menus::TransitionUnderWay(c)) return;
  menus::ClickWithFade(c);
  menus::StartTransition(c, bi::room_next(c, kq::Get(c.self, bv::room)));
}

// ---- Resume -------------------------------------------------------------------------------------

KQL_EVENT(kql_Object_oContinuar_Create_0) {
  kq::Set(c.self, mv::key_c, AddVirtualKey(c, kResumeRow, kc::ord('C')));
  kq::Set(c.self, apertado_c, 0);
}

KQL_EVENT(kql_Object_oContinuar_Keyboard_67) { kq::Set(c.self, apertado_c, 1); }
KQL_EVENT(kql_Object_oContinuar_Keyboard_0) { kq::Set(c.self, apertado_c, 0); }
KQL_EVENT(kql_Object_oContinuar_Draw_64) {
  DrawButton(c, spr::sContinuar, kResumeRow, 0, Held(c, apertado_c));
}

// The pause object carries the request out in this frame's step.
KQL_EVENT(kql_Object_oContinuar_KeyRelease_67) {
  kq::SetGlobal(gv::pausado, kq::Global(gv::pausado).True() ? 0 : 1);
}

// ---- Restart ------------------------------------------------------------------------------------

KQL_EVENT(kql_Object_oRecomecarPause_Create_0) {
  kq::Set(c.self, mv::key_e, AddVirtualKey(c, kRestartRow, kc::ord('E')));
  kq::Set(c.self, apertado_e, 0);
}

KQL_EVENT(kql_Object_oRecomecarPause_Keyboard_69) { kq::Set(c.self, apertado_e, 1); }
KQL_EVENT(kql_Object_oRecomecarPause_Keyboard_0) { kq::Set(c.self, apertado_e, 0); }
KQL_EVENT(kql_Object_oRecomecarPause_Draw_64) {
  DrawButton(c, spr::sRecomecarPause, kRestartRow, 0, Held(c, apertado_e));
}

KQL_EVENT(kql_Object_oRecomecarPause_KeyRelease_69) {
  if (menus::TransitionUnderWay(c)) return;
  menus::ClickWithFade(c);
  menus::StartTransition(c, kq::Get(c.self, bv::room));
}

// ---- Map ----------------------------------------------------------------------------------------

KQL_EVENT(kql_Object_oVoltarMenu_Create_0) {
  kq::Set(c.self, mv::key_m, AddVirtualKey(c, kMapRow, kc::ord('M')));
  kq::Set(c.self, apertado_m, 0);
}

KQL_EVENT(kql_Object_oVoltarMenu_Keyboard_77) { kq::Set(c.self, apertado_m, 1); }
KQL_EVENT(kql_Object_oVoltarMenu_Keyboard_0) { kq::Set(c.self, apertado_m, 0); }
KQL_EVENT(kql_Object_oVoltarMenu_Draw_64) {
  DrawButton(c, spr::sVoltarMenu, kMapRow, 0, Held(c, apertado_m));
}

KQL_EVENT(kql_Object_oVoltarMenu_KeyRelease_77) {
  if (menus::TransitionUnderWay(c)) return;
  menus::ClickWithFade(c);
  menus::ReturnToLevelSelect(c);
}
