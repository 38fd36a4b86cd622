// The play-time clock (oClock): takes the stored totals when a level room starts and counts whole
// seconds while global.contaTempo is true (the level exits and the pause stop it). It never writes
// the save file: the level exits store its counters.
#include "game/puzzle/clock.h"

#include "game/kit/builtins.h"
#include "game/kit/globals.h"

using kq::Get;
using kq::Set;
using namespace puzzle::clock;

namespace {

// `v += 1` as the scripts add: a counter holding a text is the run-time error, not read as a number.
void AddOne(CInstance* self, const kq::Var& v) { Set(self, v, kq::AddInt(Get(self, v), 1)); }

}  // namespace

KQL_EVENT(kql_Object_oClock_Create_0) {
  CInstance* self = c.self;
  bi::ini_open(c, "SaveGame.sav");
  Set(self, segundos, bi::ini_read_real(c, "Tempo", "Segundos", 0));
  Set(self, minutos, bi::ini_read_real(c, "Tempo", "Minutos", 0));
  Set(self, horas, bi::ini_read_real(c, "Tempo", "Horas", 0));
  Set(self, tempoTotal, bi::ini_read_real(c, "Tempo", "Total", 0));
  bi::ini_close(c);
  Set(self, levelTime, 0);
  // A stored total of 0 starts the clock at zero, whatever the other three keys hold.
  const bool fresh = kq::Eq(Get(self, tempoTotal), 0);
  Set(self, seconds, fresh ? kq::Value(0) : Get(self, segundos));
  Set(self, minutes, fresh ? kq::Value(0) : Get(self, minutos));
  Set(self, hours, fresh ? kq::Value(0) : Get(self, horas));
  Set(self, totalTime, fresh ? kq::Value(0) : Get(self, tempoTotal));
  Set(self, bv::alarm, Get(self, bv::room_speed), 0);
  kq::SetGlobal(gv::contaTempo, 1);
}

KQL_EVENT(kql_Object_oClock_Alarm_0) {
  CInstance* self = c.self;
  // Stopped: the beat is not armed again until the pause's resume sets it.
  if (!kq::Global(gv::contaTempo).True()) return;
  AddOne(self, seconds);
  AddOne(self, levelTime);
  AddOne(self, totalTime);
  if (kq::Greater(Get(self, seconds), 59)) {
    Set(self, seconds, 0);
    AddOne(self, minutes);
  }
  if (kq::Greater(Get(self, minutes), 59)) {
    Set(self, minutes, 0);
    AddOne(self, hours);
  }
  Set(self, bv::alarm, Get(self, bv::room_speed), 0);
}

KQL_EMPTY(kql_Object_oClock_Draw_0)
