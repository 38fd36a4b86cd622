// The world-page controllers oMundo1p1 .. oMundo5p2, one on each level-select page: the page's
// title banner in the current language, the page's level-select controller, and the back key
// (backspace, or the gamepad's select or second face button) that returns to the title screen.
// The ten objects run the same events under their own names.
#include "game/kit/builtins.h"
#include "game/kit/constants.h"
#include "game/kit/globals.h"
#include "game/level_select/pages.h"

#include "game_ids.h"

namespace {

using kq::Get;
using kq::Set;
using levelselect::pad;

kq::Var key_voltar{"key_voltar"};

void WorldPageCreate(const kq::Ctx& c) {
  c.Line(2);
  Set(c.self, bv::image_speed, 0);
  // The banner's frame 0 is English, frame 1 Portuguese; any other language keeps English.
  c.Line(3);
  kq::Value idioma = kq::Global(gv::idioma);
  if (idioma.Is("ingles")) {
    c.Line(4);
    Set(c.self, bv::image_index, 0);
  } else {
    c.Line(5);
    if (idioma.Is("portugues")) {
      c.Line(6);
      Set(c.self, bv::image_index, 1);
    }
  }
  // The level-select controller's create event runs to its end inside this call.
  c.Line(9);
  if (!bi::instance_exists(c, obj::oMenuFasesNovo).True()) {
    c.Line(10);
    bi::instance_create(c, 0, 0, obj::oMenuFasesNovo);
  }
  c.Line(13);
  Set(c.self, levelselect::ligaDetectaControle, 1);
  c.Line(14);
  Set(c.self, pad, levelselect::PadForPlatform());
  c.Line(19);
  bi::gamepad_set_axis_deadzone(c, Get(c.self, pad), 0.5);
  c.Line(20);
  bi::gamepad_set_button_threshold(c, Get(c.self, pad), 0.1);
}

// The gamepad's back buttons press backspace for the next frame. Backspace goes down once when a
// back button goes down and up once when both are up again, so a held button leaves the page
// once, the key stays in this program's own input state, and the debug lines come once per press.
void WorldPageStep(const kq::Ctx& c) {
  c.Line(8);
  kq::Value before = Get(c.self, key_voltar);  // unset before the first step
  bool wasHeld = !before.IsUndefined() && before.True();
  kq::Value slot = Get(c.self, pad);
  bool held = bi::gamepad_button_check(c, slot, kc::gp_select).True() ||
              bi::gamepad_button_check(c, slot, kc::gp_face2).True();
  Set(c.self, key_voltar, held ? 1 : 0);
  c.Line(83);
  if (held && !wasHeld) {
    c.Line(84);
    bi::keyboard_key_press(c, kc::vk_backspace);
    c.Line(85);
    kq::Debug("vk_backspace ativa!!");
  } else if (!held && wasHeld) {
    c.Line(88);
    bi::keyboard_key_release(c, kc::vk_backspace);
    c.Line(89);
    kq::Debug("vk_backspace desativa!!");
  }
}

// Backspace, however it went down: back to the title screen, unless a transition is already on its
// way (a held key's repeats, or a second press before the room changed).
void WorldPageBack(const kq::Ctx& c) {
  c.Line(4);
  bi::keyboard_clear(c, kc::vk_backspace);
  if (levelselect::TransitionUnderWay(c)) return;
  c.Line(6);
  bi::instance_create(c, 0, 0, obj::oTransicao);
  c.Line(7);
  kq::SetGlobal(gv::targetRoom, rm::room_titulo);
}

}  // namespace

// clang-format off
#define KQ_EACH_WORLD_PAGE(X) \
  X(oMundo1p1) X(oMundo1p2) X(oMundo2p1) X(oMundo2p2) X(oMundo3p1) X(oMundo3p2) X(oMundo4p1) X(oMundo4p2) \
  X(oMundo5p1) X(oMundo5p2)
// clang-format on

#define KQ_WORLD_PAGE(name)                                       \
  KQL_EVENT(kql_Object_##name##_Create_0) { WorldPageCreate(c); } \
  KQL_EVENT(kql_Object_##name##_Step_0) { WorldPageStep(c); }     \
  KQL_EVENT(kql_Object_##name##_Keyboard_8) { WorldPageBack(c); } \
  KQL_EVENT(kql_Object_##name##_Other_75) { levelselect::GamepadConnection(c); }

KQ_EACH_WORLD_PAGE(KQ_WORLD_PAGE)
