// The gamepad system event (Other 75) that the players, the end-of-level picture and many screens
// carry: two debug lines, and a newly found gamepad gets the game's dead zone and threshold.
#pragma once
#include "game/kit/kit.h"

namespace players {

// Does nothing unless self's ligaDetectaControle is true.
void GamepadEvent(const kq::Ctx& c);

}  // namespace players
