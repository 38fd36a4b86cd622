// The on-screen touch keys of a level: their rectangles (GUI coordinates), key codes and handle
// globals, and the picture frames of oControl. oControl lays them out; player one's mode and touch
// keys and the end-of-level object add and delete them with these helpers.
#pragma once
#include "game/kit/kit.h"

namespace ctl {

// oControl's picture frames, written on every oControl instance by the players' steps.
inline kq::Var s_control{"s_control"};
inline kq::Var s_p{"s_p"};
inline kq::Var s_left{"s_left"};
inline kq::Var s_right{"s_right"};
inline kq::Var s_up{"s_up"};
inline kq::Var s_down{"s_down"};
inline kq::Var s_t{"s_t"};
inline kq::Var s_z{"s_z"};
inline kq::Var s_leftTwo{"s_leftTwo"};
inline kq::Var s_rightTwo{"s_rightTwo"};
inline kq::Var s_upTwo{"s_upTwo"};
inline kq::Var s_downTwo{"s_downTwo"};
inline kq::Var s_zDois{"s_zDois"};

// os_type is a phone's (the H key and the touch controls live there).
bool TouchPlatform();

// Player one's seven keys (A, D, W, S, T, the lower P, Enter) and player two's four arrows, added
// with the current GUI size; each handle is kept in its global.
void AddPlayerOneKeys(const kq::Ctx& c);
void AddPlayerTwoKeys(const kq::Ctx& c);
// Deletes the key of the handle a global holds, as it stands: the global keeps the handle, and a
// handle of no key (-1 from a full table) is the runner's to report.
void DeleteKey(const kq::Ctx& c, const kq::Var& handle);
void DeletePlayerOneKeys(const kq::Ctx& c);  // the seven of AddPlayerOneKeys
void DeletePlayerTwoKeys(const kq::Ctx& c);
// Each handle global that holds nothing yet at -1; one kept from an earlier room stays.
void StartKeyHandles();

}  // namespace ctl
