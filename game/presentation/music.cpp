// The music object oMusica: picks each room's track by the room's name, starts and stops the music
// when the track changes, and plays it at reduced gain while the game is paused.
#include <string>
#include <string_view>

#include "game/kit/builtins.h"
#include "game/kit/globals.h"
#include "game/presentation/presentation.h"

#include "game_ids.h"

using kq::Get;
using kq::Global;
using kq::Set;
using kq::SetGlobal;
using kq::Value;

namespace {

kq::Var musicaTocando{"musicaTocando"};
kq::Var musicaFase{"musicaFase"};
kq::Var numeroMusicasFase{"numeroMusicasFase"};

enum class Track { Unchanged, Title, WorldPage, Level };

// The track table: the title room, the ten world pages and the hundred levels, by exact name.
Track TrackOf(const Value& roomName) {
  if (!roomName.IsString()) return Track::Unchanged;
  std::string_view name = roomName.Str();
  if (name == "room_titulo") return Track::Title;
  for (int n = 1; n <= 10; n++)
    if (name == "room_menu" + std::to_string(n)) return Track::WorldPage;
  for (int n = 1; n <= 100; n++)
    if (name == "room_level" + std::to_string(n)) return Track::Level;
  return Track::Unchanged;
}

// Music counts as sounding when the track has a voice that is not paused.
bool Sounding(const kq::Ctx& c) {
  Value track = Global(gv::musica);
  return bi::audio_is_playing(c, track).True() && !bi::audio_is_paused(c, track).True();
}

void PlayTrack(const kq::Ctx& c) { bi::audio_play_sound(c, Global(gv::musica), 1, 1); }

}  // namespace

KQL_EVENT(kql_Object_oMusica_Create_0) {
  // 1. Whether the previous room's track was sounding as this room starts.
  if (!Global(gv::comeca).True()) {
    bool sounding = Sounding(c);
    Set(c.self, musicaTocando, sounding ? 1 : 0);
    kq::Debug(sounding ? "Música tocando!" : "Música não tá tocando!");
  } else {
    Set(c.self, musicaTocando, 1);
    kq::Debug("Música começou a tocar!");
  }

  // 2. The level tracks.
  const int32_t levelTracks[] = {snd::xFase1, snd::xFase2, snd::xFase3, snd::xFase4,
                                 snd::xFase5, snd::xFase6, snd::xFase7};
  for (int32_t i = 0; i < 7; i++) Set(c.self, musicaFase, levelTracks[i], i);
  Set(c.self, numeroMusicasFase, bi::array_length_1d(c, Get(c.self, musicaFase)).Num() - 1);

  // 3. The track of this room.
  Value roomName = presentation::CurrentRoomName(c);
  bool newRoom = !kq::Eq(Global(gv::ondeEsta), roomName);
  if (Global(gv::comeca).True()) {
    SetGlobal(gv::musica, snd::xCapa);
  } else if (newRoom) {
    switch (TrackOf(roomName)) {
      case Track::Title: SetGlobal(gv::musica, snd::xCapa); break;
      case Track::WorldPage: SetGlobal(gv::musica, snd::xMundo1); break;
      case Track::Level: {
        bi::randomize(c);
        Value pick = bi::irandom(c, Get(c.self, numeroMusicasFase));
        bool found = false;
        Value track = kq::Element(c.self, musicaFase, pick.Int(), &found);
        if (!found) return;  // the array read's error is fatal
        SetGlobal(gv::musica, track);
        break;
      }
      case Track::Unchanged: break;
    }
  }

  // 4. Starting it.
  if (Global(gv::comeca).True()) {
    if (Global(gv::auxiliarMusica).True()) {
      PlayTrack(c);
      SetGlobal(gv::auxiliarMusica, 0);
    }
  } else if (newRoom && !kq::Eq(Global(gv::musicaAtual), bi::audio_get_name(c, Global(gv::musica)))) {
    bi::audio_stop_all(c);
    if (Get(c.self, musicaTocando).True()) {
      Value track = Global(gv::musica);
      if (!bi::audio_is_playing(c, track).True() && !bi::audio_is_paused(c, track).True() &&
          Global(gv::auxiliarMusica).True()) {
        PlayTrack(c);
        SetGlobal(gv::auxiliarMusica, 0);
      }
      // A stopped voice still counts as playing until the audio tick removes it.
      if (Sounding(c) && Global(gv::auxiliarMusica).True()) {
        PlayTrack(c);
        bi::audio_sound_gain(c, Global(gv::musica), 1, 1000);
        SetGlobal(gv::auxiliarMusica, 0);
      }
    }
  }

  // 5. Bookkeeping.
  SetGlobal(gv::musicaAtual, bi::audio_get_name(c, Global(gv::musica)));
  kq::Debug(kq::Cat("Música atual: ", kq::Text(Global(gv::musicaAtual))));
  SetGlobal(gv::ondeEsta, roomName);
  SetGlobal(gv::comeca, 0);
  SetGlobal(gv::auxiliarMusica, 1);
}

KQL_EVENT(kql_Object_oMusica_Step_0) {
  if (!bi::instance_exists(c, obj::oPause).True()) return;
  double gain = presentation::PanelOpen(obj::oPause) ? 0.3 : 1;
  bi::audio_sound_gain(c, Global(gv::musica), gain, 1);
}
