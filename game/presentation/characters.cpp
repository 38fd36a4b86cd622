// The sun rays, the two title characters (the first brings up the title's main menu when it lands),
// the two ending characters of the last level and the arrow under an opened exit.
#include "game/kit/builtins.h"
#include "game/kit/constants.h"
#include "game/kit/globals.h"

#include "game_ids.h"

using kq::Get;
using kq::Set;

namespace {

constexpr double kRiseSpeed = -8;
constexpr double kLandingY = 195;

void CreateCharacter(const kq::Ctx& c, bool randomFrame, double angle) {
  if (randomFrame) {
    bi::randomize(c);
    Set(c.self, bv::image_index, bi::irandom(c, 11));
  } else {
    Set(c.self, bv::image_index, 0);
  }
  Set(c.self, bv::image_speed, 0.2);
  Set(c.self, bv::image_angle, angle);
  Set(c.self, bv::vspeed, kRiseSpeed);
}

// Rises until its y is 195 or less, then stays. True on the step it lands.
bool StepCharacter(const kq::Ctx& c) {
  if (kq::Eq(Get(c.self, bv::vspeed), 0)) return false;
  if (kq::LessEq(Get(c.self, bv::y), kLandingY)) {
    Set(c.self, bv::vspeed, 0);
    return true;
  }
  Set(c.self, bv::vspeed, kRiseSpeed);
  return false;
}

// The first title character's landing brings up the main menu, once per visit of the title.
void BringUpTitleMenu(const kq::Ctx& c) {
  if (!kq::Global(gv::passaTela).True()) {
    bi::instance_create(c, Get(c.self, bv::room_width).Num() - 75, 15, obj::oConfiguracoes);
    bi::instance_create(c, 0, 0, obj::oMenuNovo);
    int32_t os = kq::OsType();
    if (os == kc::os_android || os == kc::os_ios || os == kc::os_winphone) {
      bi::instance_create(c, 10, 15, obj::oGooglePlus);
      bi::instance_create(c, 10, 90, obj::oFacebook);
    }
  }
  kq::SetGlobal(gv::passaTela, 1);
}

}  // namespace

KQL_EVENT(kql_Object_oRaiosDeSol_Create_0) {
  Set(c.self, bv::image_index, 0);
  Set(c.self, bv::image_speed, 0.2);
}

KQL_EVENT(kql_Object_oSeta_Create_0) {
  Set(c.self, bv::image_index, 0);
  Set(c.self, bv::image_speed, 0.3);
}

KQL_EVENT(kql_Object_oPersonagemCapa_Create_0) { CreateCharacter(c, true, 3); }
KQL_EVENT(kql_Object_oPersonagemCapa_Step_0) {
  if (StepCharacter(c)) BringUpTitleMenu(c);
}
KQL_EMPTY(kql_Object_oPersonagemCapa_Alarm_0)

KQL_EVENT(kql_Object_oPersonagemCapa2_Create_0) { CreateCharacter(c, true, -3); }
KQL_EVENT(kql_Object_oPersonagemCapa2_Step_0) { StepCharacter(c); }
KQL_EMPTY(kql_Object_oPersonagemCapa2_Alarm_0)

KQL_EVENT(kql_Object_oPersonagemFinal_Create_0) { CreateCharacter(c, false, 3); }
KQL_EVENT(kql_Object_oPersonagemFinal_Step_0) { StepCharacter(c); }
KQL_EMPTY(kql_Object_oPersonagemFinal_Alarm_0)

KQL_EVENT(kql_Object_oPersonagemFinal2_Create_0) { CreateCharacter(c, false, -3); }
KQL_EVENT(kql_Object_oPersonagemFinal2_Step_0) { StepCharacter(c); }
KQL_EMPTY(kql_Object_oPersonagemFinal2_Alarm_0)
