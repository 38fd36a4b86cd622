// The play-time clock's counters (oClock's instance variables), read by the level exits.
#pragma once
#include "game/kit/kit.h"

namespace puzzle::clock {

inline kq::Var segundos{"segundos"};
inline kq::Var minutos{"minutos"};
inline kq::Var horas{"horas"};
inline kq::Var tempoTotal{"tempoTotal"};
inline kq::Var seconds{"seconds"};
inline kq::Var minutes{"minutes"};
inline kq::Var hours{"hours"};
inline kq::Var totalTime{"totalTime"};
inline kq::Var levelTime{"levelTime"};

}  // namespace puzzle::clock
