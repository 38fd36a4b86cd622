// Helpers shared by the presentation's objects (music, title, logo, transitions, scenery).
#pragma once
#include "game/kit/kit.h"

namespace presentation {

// The screens' answer to a gamepad coming or going (other event 75): two debug lines, and a newly
// found pad gets the game's dead zone (0.5) and button threshold (0.1). Nothing when the instance's
// `ligaDetectaControle` is not set.
void AnnounceGamepad(const kq::Ctx& c);

// The gamepad slot a screen reads: 0 on Windows (what os_type always reports here), else 1; the
// slot gets the game's dead zone and threshold. Returns the slot.
int32_t SetUpScreenPad(const kq::Ctx& c);

// Starts the room transition to `room`: one oTransicao, then global.targetRoom.
void StartTransition(const kq::Ctx& c, int32_t room);

// Whether the first `panel` (oPause, oConfiguracoes) has its panel open: its `paused` is true. One
// whose `paused` holds no value yet (its Create has not set it) counts as closed.
bool PanelOpen(int32_t panel);

// The name of the current room (room_get_name of room).
kq::Value CurrentRoomName(const kq::Ctx& c);

}  // namespace presentation
