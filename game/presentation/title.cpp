// The title object oTitulo: plays the animated title, rests on its last frame and plays it again,
// brings on the two title characters after the first playing, and opens the quit question on
// Backspace or the gamepad's Back button once the main menu is up.
#include "game/kit/builtins.h"
#include "game/kit/constants.h"
#include "game/kit/globals.h"
#include "game/presentation/presentation.h"

#include "game_ids.h"

using kq::Get;
using kq::Set;

namespace {

kq::Var criaPersonagem{"criaPersonagem"};
kq::Var ligaDetectaControle{"ligaDetectaControle"};
kq::Var pad{"pad"};
kq::Var key_voltar{"key_voltar"};

constexpr int32_t kLastFrame = 64;

void OpenQuitQuestion(const kq::Ctx& c) {
  bi::instance_deactivate_all(c, 1);
  bi::instance_create(c, 0, 0, obj::oTelaSair);
  bi::instance_create(c, Get(c.self, bv::room_width).Num() - 75, 15, obj::oConfirmaVoltar);
  bi::instance_deactivate_object(c, obj::oTitulo);
}

}  // namespace

KQL_EVENT(kql_Object_oTitulo_Create_0) {
  Set(c.self, bv::image_index, 0);
  Set(c.self, bv::image_speed, 1);
  kq::SetGlobal(gv::passaTela, 0);
  Set(c.self, criaPersonagem, 1);
  Set(c.self, ligaDetectaControle, 1);
  presentation::SetUpScreenPad(c);
}

KQL_EVENT(kql_Object_oTitulo_Other_7) {
  Set(c.self, bv::image_speed, 0);
  Set(c.self, bv::image_index, kLastFrame);
  Set(c.self, bv::alarm, Get(c.self, bv::room_speed).Num() * 5, 0);
  if (Get(c.self, criaPersonagem).True()) {
    double bottom = Get(c.self, bv::room_height).Num() - 20;
    bi::instance_create(c, -35, bottom, obj::oPersonagemCapa);
    bi::instance_create(c, Get(c.self, bv::room_width).Num() - 335, bottom, obj::oPersonagemCapa2);
    Set(c.self, criaPersonagem, 0);
  }
}

KQL_EVENT(kql_Object_oTitulo_Alarm_0) {
  Set(c.self, bv::image_index, 0);
  Set(c.self, bv::image_speed, 1);
}

KQL_EVENT(kql_Object_oTitulo_Step_0) {
  Set(c.self, key_voltar, bi::gamepad_button_check(c, Get(c.self, pad), kc::gp_select));
  if (!Get(c.self, key_voltar).True()) return;
  kq::Debug("vk_backspace ativa!!");
  bi::keyboard_clear(c, kc::vk_backspace);
  if (kq::Global(gv::passaTela).True()) OpenQuitQuestion(c);
}

KQL_EVENT(kql_Object_oTitulo_Keyboard_8) {
  bi::keyboard_clear(c, kc::vk_backspace);
  if (kq::Global(gv::passaTela).True()) OpenQuitQuestion(c);
}

KQL_EVENT(kql_Object_oTitulo_Other_75) { presentation::AnnounceGamepad(c); }
