// The sound button oSons: switches all sound off and on, remembers the choice in the save file, and
// keeps the music low while the pause or settings panel is open.
#include "game/kit/builtins.h"
#include "game/kit/globals.h"
#include "game/presentation/presentation.h"

#include "game_ids.h"

using kq::Global;
using kq::Set;
using kq::SetGlobal;
using kq::Value;

namespace {

// Two globals hold the state as opposites: clicaSom is 1 while sound is off and tocaSom is 1 while
// it is on, with picture 0 for on and 1 for off. Creation derives them from the track in
// global.musica, and a release of the mouse button flips them, pauses or restarts the audio and
// stores the choice. Each step also lets the two panel objects set the music's gain.
kq::Var mpos{"mpos"};

void SaveMusicSetting(const kq::Ctx& c, int32_t on) {
  bi::ini_open(c, "SaveGame.sav");
  bi::ini_write_real(c, "preferencias", "musicas", on);
  bi::ini_close(c);
}

// The music's gain while `panel`'s panel is open (0.3) or closed (1).
void FollowPanel(const kq::Ctx& c, int32_t panel) {
  // A panel object that does not exist leaves the gain alone: with oPause open and no
  // oConfiguracoes, the second call of the step returns here and 0.3 stands. The gain moves over
  // 500 milliseconds.
  if (!bi::instance_exists(c, panel).True()) return;
  double gain = presentation::PanelOpen(panel) ? 0.3 : 1;
  bi::audio_sound_gain(c, Global(gv::musica), gain, 500);
}

}  // namespace

KQL_EVENT(kql_Object_oSons_Create_0) {
  Set(c.self, bv::image_speed, 0);
  Value track = Global(gv::musica);
  // A paused track still counts as playing, so both tests are needed to tell whether it is heard.
  bool on = bi::audio_is_playing(c, track).True() && !bi::audio_is_paused(c, track).True();
  SetGlobal(gv::clicaSom, on ? 0 : 1);
  SetGlobal(gv::tocaSom, on ? 1 : 0);
  Set(c.self, bv::image_index, on ? 0 : 1);
}

KQL_EVENT(kql_Object_oSons_Step_0) {
  FollowPanel(c, obj::oPause);
  FollowPanel(c, obj::oConfiguracoes);
}

KQL_EVENT(kql_Object_oSons_Mouse_10) {
  if (presentation::CurrentRoomName(c).Is("room_titulo"))
    kq::SetOn(obj::oMenuOptionsNovo, mpos, 4);
  else
    kq::SetOn(obj::oMenuPauseNovo, mpos, 7);
}

KQL_EVENT(kql_Object_oSons_Mouse_7) {
  kq::Debug(kq::Cat("Valor clicaSom: ", kq::Text(Global(gv::clicaSom))));
  if (kq::Eq(Global(gv::clicaSom), 0)) {
    SetGlobal(gv::clicaSom, 1);
    bi::audio_pause_all(c);
    SetGlobal(gv::tocaSom, 0);
    Set(c.self, bv::image_index, 1);
    kq::Debug(kq::Cat("Pause música: ", kq::Text(bi::audio_is_paused(c, Global(gv::musica)))));
    kq::Debug("Parou de tocar música!!");
    SaveMusicSetting(c, 0);
    return;
  }
  SetGlobal(gv::clicaSom, 0);
  Set(c.self, bv::image_index, 0);
  Value track = Global(gv::musica);
  // Paused and still playing means the track is resumed where it stopped; neither means it was
  // never started or has ended, so it starts afresh, looping, at full gain. A track already
  // sounding matches neither branch, so no second copy is laid over it.
  if (kq::Eq(bi::audio_is_paused(c, track), 1) && kq::Eq(bi::audio_is_playing(c, track), 1)) {
    bi::audio_resume_all(c);
    kq::Debug("Continuou a tocar música!!");
  } else if (kq::Eq(bi::audio_is_paused(c, track), 0) && kq::Eq(bi::audio_is_playing(c, track), 0)) {
    bi::audio_play_sound(c, track, 10, 1);
    bi::audio_sound_gain(c, track, 1, 0);
    kq::Debug("Começou a tocar música!!");
  }
  SetGlobal(gv::tocaSom, 1);
  kq::Debug(kq::Cat("Pausa música: ", kq::Text(bi::audio_is_paused(c, Global(gv::musica)))));
  SaveMusicSetting(c, 1);
}
