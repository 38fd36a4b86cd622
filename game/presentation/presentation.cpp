/*
 * Gives the screens shared steps that act on the calling instance, c.self, or on globals. A
 * screen's Create calls SetUpScreenPad, as oFundoLogo's does, so that `pad` holds a slot before
 * its Step polls buttons with it.
 */
#include "game/presentation/presentation.h"

#include "game/kit/builtins.h"
#include "game/kit/constants.h"
#include "game/kit/globals.h"

#include "game_ids.h"

namespace presentation {

namespace {
kq::Var ligaDetectaControle{"ligaDetectaControle"};
kq::Var pad{"pad"};
kq::Var paused{"paused"};
}  // namespace

void AnnounceGamepad(const kq::Ctx& c) {
  if (!kq::Get(c.self, ligaDetectaControle).True()) return;
  kq::Value map = kq::Get(c.self, bv::async_load);
  kq::Value type = bi::ds_map_find_value(c, map, "event_type");
  // A type that is not a text adds nothing to its line.
  kq::Debug(type.IsString() ? kq::Cat("Event = ", type) : kq::Value("Event = "));
  kq::Debug(kq::Cat("Pad = ", kq::Text(bi::ds_map_find_value(c, map, "pad_index"))));
  // Only the announced pad is tuned here; `pad` keeps its value, so the screen goes on reading the
  // slot SetUpScreenPad chose.
  if (bi::ds_map_find_value(c, map, "event_type").Is("gamepad discovered")) {
    kq::Value announced = bi::ds_map_find_value(c, map, "pad_index");
    bi::gamepad_set_axis_deadzone(c, announced, 0.5);
    bi::gamepad_set_button_threshold(c, announced, 0.1);
  }
}

int32_t SetUpScreenPad(const kq::Ctx& c) {
  int32_t slot = kq::OsType() == kc::os_windows ? 0 : 1;
  kq::Set(c.self, pad, slot);
  bi::gamepad_set_axis_deadzone(c, slot, 0.5);
  bi::gamepad_set_button_threshold(c, slot, 0.1);
  return slot;
}

void StartTransition(const kq::Ctx& c, int32_t room) {
  // Creating the instance runs its Create event at once, before targetRoom is set, so code there
  // would still see the previous target.
  bi::instance_create(c, 0, 0, obj::oTransicao);
  kq::SetGlobal(gv::targetRoom, room);
}

bool PanelOpen(int32_t panel) {
  kq::Value open = kq::GetOn(panel, paused);
  // The undefined test comes first, so True() is not asked of a value never set.
  return !open.IsUndefined() && open.True();
}

kq::Value CurrentRoomName(const kq::Ctx& c) { return bi::room_get_name(c, kq::Get(c.self, bv::room)); }

}  // namespace presentation
