#include "game/level_select/pages.h"

#include <string>

#include "game/kit/builtins.h"
#include "game/kit/constants.h"
#include "game/kit/globals.h"

#include "game_ids.h"

namespace levelselect {

int32_t CurrentPage(const kq::Ctx& c) {
  kq::Value name = bi::room_get_name(c, kq::Get(c.self, bv::room));
  for (int32_t p = 1; p <= 10; p++)
    if (name.Is("room_menu" + std::to_string(p))) return p;
  return 0;
}

void Click(const kq::Ctx& c, int32_t playLine) {
  // The music object sets the track on every page before anything can be pressed. The global is
  // handed to the audio built-ins as it stands: one that holds no sound is their argument error.
  kq::Value music = kq::Global(gv::musica);
  if (bi::audio_is_playing(c, music).True() && !bi::audio_is_paused(c, music).True()) {
    if (playLine) c.Line(playLine);
    bi::audio_play_sound(c, snd::xClick, 1, false);
  }
}

bool TransitionUnderWay(const kq::Ctx& c) { return bi::instance_exists(c, obj::oTransicao).True(); }

int32_t PadForPlatform() { return kq::OsType() == kc::os_windows ? 0 : 1; }

void GamepadConnection(const kq::Ctx& c) {
  c.Line(2);
  if (!kq::Get(c.self, ligaDetectaControle).True()) return;
  c.Line(3);
  kq::Value map = kq::Get(c.self, bv::async_load);
  kq::Value type = bi::ds_map_find_value(c, map, "event_type");
  kq::Debug(kq::Cat("Event = ", type.IsString() ? type.Str() : std::string_view()));
  c.Line(4);
  kq::Debug(kq::Cat("Pad = ", kq::Text(bi::ds_map_find_value(c, map, "pad_index"))));
  c.Line(6);
  type = bi::ds_map_find_value(c, map, "event_type");
  if (type.Is("gamepad discovered")) {
    // The pad that came is set up; the pages go on reading their own slot.
    c.Line(9);
    kq::Value discovered = bi::ds_map_find_value(c, map, "pad_index");
    c.Line(10);
    bi::gamepad_set_axis_deadzone(c, discovered, 0.5);
    c.Line(11);
    bi::gamepad_set_button_threshold(c, discovered, 0.1);
  }
  // "gamepad lost", and any other value: nothing further.
}

}  // namespace levelselect
