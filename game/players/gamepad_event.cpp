/*
 * Logs the type and pad index from the system event's async_load map, then tunes the sticks and
 * buttons of a newly discovered pad.
 */
#include "game/players/gamepad_event.h"

#include "game/kit/builtins.h"
#include "game/players/player.h"

namespace players {

void GamepadEvent(const kq::Ctx& c) {
  if (!kq::Get(c.self, iv::ligaDetectaControle).True()) return;
  kq::Value map = kq::Get(c.self, bv::async_load);
  kq::Value type = bi::ds_map_find_value(c, map, "event_type");
  // A type that is not a text adds nothing to the line.
  kq::Debug(type.IsString() ? kq::Cat("Event = ", type) : kq::Value("Event = "));
  kq::Debug(kq::Cat("Pad = ", kq::Text(bi::ds_map_find_value(c, map, "pad_index"))));
  // Any other type, such as a lost pad, ends with the two debug lines.
  if (type.Is("gamepad discovered")) {
    kq::Value pad = bi::ds_map_find_value(c, map, "pad_index");
    bi::gamepad_set_axis_deadzone(c, pad, 0.5);
    bi::gamepad_set_button_threshold(c, pad, 0.1);
  }
}

}  // namespace players
