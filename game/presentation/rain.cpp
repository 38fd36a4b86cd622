// The rain (oChuva): drops every step through the runner's rain effect and a dark veil over the room
// that flashes every few seconds like lightning; and the still crown on the level-100 button.
#include "game/kit/builtins.h"
#include "game/kit/constants.h"
#include "game/kit/globals.h"

using kq::Get;
using kq::Set;

KQL_EVENT(kql_Object_oChuva_Create_0) {
  Set(c.self, bv::image_speed, 0);
  Set(c.self, bv::image_index, 0);
  kq::SetGlobal(gv::habilitaClima, 1);
  bi::randomize(c);
  // The first flash 30 to 120 steps after the room starts.
  double speed = Get(c.self, bv::room_speed).Num();
  Set(c.self, bv::alarm, speed + bi::irandom(c, int32_t(speed * 3)).Num(), 0);
}

// A flash: the veil plays its five frames once, at 0.5 to 1.0 frames a step; the next comes 30 to
// 180 steps later.
KQL_EVENT(kql_Object_oChuva_Alarm_0) {
  bi::randomize(c);
  double speed = Get(c.self, bv::room_speed).Num();
  Set(c.self, bv::alarm, speed + bi::irandom(c, speed * 5).Num(), 0);
  Set(c.self, bv::image_index, 0);
  Set(c.self, bv::image_speed, (bi::irandom(c, 5).Num() + 5) * 0.1);
}

KQL_EVENT(kql_Object_oChuva_Other_7) {
  Set(c.self, bv::image_speed, 0);
  Set(c.self, bv::image_index, 0);
}

KQL_EVENT(kql_Object_oChuva_Step_0) {
  if (kq::Global(gv::habilitaClima).True()) bi::effect_create_above(c, kc::ef_rain, 0, 0, 854, kc::c_silver);
}

KQL_EVENT(kql_Object_oCoroaFinal_Create_0) {
  Set(c.self, bv::image_index, 0);
  Set(c.self, bv::image_speed, 0);
}
