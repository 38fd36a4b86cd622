// What the level-select pages share: which page the current room is, the variables the page
// objects have in common, the click, the test that keeps a second room change from starting, and
// the gamepad connection routine every page object runs.
#pragma once
#include <cstdint>

#include "game/kit/kit.h"

namespace levelselect {

// Instance variables the page objects share (one name, one slot).
inline kq::Var mpos{"mpos"};
inline kq::Var pad{"pad"};
inline kq::Var ligaDetectaControle{"ligaDetectaControle"};

// The page the current room is, 1 for "room_menu1" to 10 for "room_menu10" (by the room's name);
// 0 for every other room.
int32_t CurrentPage(const kq::Ctx& c);

// The click, played only while the room's music is playing and not paused. The caller sets the line
// of the music test; `playLine`, when not 0, is the line of the play itself.
void Click(const kq::Ctx& c, int32_t playLine = 0);

// True while a screen transition is on its way to another room: a second press, or a button held
// down, must not start a second one.
bool TransitionUnderWay(const kq::Ctx& c);

// The gamepad slot the pages read: 0 on Windows (the platform this game reports everywhere).
int32_t PadForPlatform();

// Other event 75: a gamepad connected or lost while a page is shown. Writes the two debug lines and
// gives a newly connected pad the pages' settings.
void GamepadConnection(const kq::Ctx& c);

}  // namespace levelselect
