// Helpers of the menus' tests: starting a session in a room with a seeded save file, making
// instances, key, pad and mouse input frame by frame, the set of active objects, golden frames.
#pragma once
#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "world/instance.h"
#include "world/object.h"
#include "game/kit/builtins.h"
#include "game/kit/constants.h"
#include "game/kit/kit.h"
#include "tests/game/game_session.h"
#include "tests/support/golden.h"

#include "game_ids.h"

namespace menutest {

// Pad buttons as the pad layer's button word holds them.
inline constexpr uint32_t kPadUp = 1u << 0, kPadDown = 1u << 1, kPadLeft = 1u << 2, kPadRight = 1u << 3,
                          kPadStart = 1u << 4, kPadBack = 1u << 5, kPadLeftShoulder = 1u << 8,
                          kPadRightShoulder = 1u << 9, kPadA = 1u << 12, kPadB = 1u << 13;

// Frames are drawn only for the tests that look at a picture or at what a draw event does (a drawn
// frame of the full-screen game costs far more than its step).
enum Drawing { kNoDrawing, kDrawing };

inline void StartIn(GameSession& game, int32_t room, const std::string& save = "", bool audio = false,
                    Drawing drawing = kNoDrawing) {
  GameSessionOptions options;
  options.room = room;
  options.saveGame = save;
  options.audio = audio;
  options.draw = drawing == kDrawing;
  std::string error;
  ASSERT_TRUE(game.Start(options, &error)) << error;
}

inline CInstance* Make(GameSession& game, int32_t object, double x = 0, double y = 0) {
  return kq::Instance(game.Call("instance_create", {x, y, object}).Num());
}

inline int32_t Int(const kq::Value& v) { return v.Int(); }

// One press of a key, down then up: the frames that see it go down and come up have run (the window's
// messages reach the runner after each frame).
inline void Press(GameSession& game, int32_t vk) {
  game.Tap(vk);
  game.Frames(2);
}
inline void PadPress(GameSession& game, uint32_t buttons) {
  game.PadButtons(0, buttons);
  game.Frame();
  game.PadButtons(0, 0);
  game.Frame();
}
// The left stick pushed (y up positive, as the pad reports it) for a frame, then centred.
inline void StickPush(GameSession& game, int16_t x, int16_t y) {
  game.PadAxes(0, x, y, 0, 0);
  game.Frame();
  game.PadAxes(0, 0, 0, 0, 0);
  game.Frame();
}
// The pointer over a point of the room.
inline void Pointer(GameSession& game, int32_t x, int32_t y) { game.MouseMove(x, y); }
// A left click on a point of the room: the pointer moves there, the button goes down, then up; the
// frame that sees it come up has run.
inline void Click(GameSession& game, int32_t x, int32_t y) {
  game.MouseMove(x, y);
  game.Frame();
  game.MouseDown(1, x, y);
  game.Frame();
  game.MouseUp(1, x, y);
  game.Frames(2);
}

// The active instances, counted by object.
inline std::map<int32_t, int32_t> ActiveObjects(const GameSession& game) {
  std::map<int32_t, int32_t> counts;
  for (int32_t object = 0; object < obj::kCount; object++) {
    int32_t n = game.Count(object);
    if (n > 0) counts[object] = n;
  }
  return counts;
}

inline std::string Describe(const std::map<int32_t, int32_t>& counts) {
  std::string out;
  for (auto [object, n] : counts) {
    const char* name = Object_GetName(object);
    out += std::string(name ? name : "?") + " x" + std::to_string(n) + ", ";
  }
  return out;
}

inline kq::Value Var(const GameSession& game, int32_t object, const char* name) {
  return game.Variable(game.First(object), name);
}

// The value of key=" ..." in SaveGame.sav, or "" when the key is not there.
inline std::string Saved(const GameSession& game, const std::string& key) {
  std::string text = game.SaveGameText();
  std::string look = key + "=\"";
  size_t at = text.find("\n" + look);
  if (at == std::string::npos) {
    if (text.compare(0, look.size(), look) != 0) return "";
    at = 0;
  } else {
    at += 1;
  }
  at += look.size();
  size_t end = text.find('"', at);
  return end == std::string::npos ? "" : text.substr(at, end - at);
}

inline bool Built(const char* function) { return kq::Game_IsBuilt(function); }

// The sound button as it shows with the music on, still (its own create event chooses the frame).
inline void SoundButtonOn(GameSession& game) {
  game.SetVariable(game.First(obj::oSons), "image_speed", 0);
  game.SetVariable(game.First(obj::oSons), "image_index", 0);
}

// The presented frame against tests/golden/<name>.png.
inline std::string MatchGolden(const GameSession& game, const std::string& name) {
  int w = 0, h = 0;
  const uint8_t* frame = game.Presented(&w, &h);
  if (!frame) return "no frame was presented";
  return Golden_MatchFrame(frame, w, h, name);
}

// The music as the test's own, playing, paused or stopped: a sound the engine plays at once (a
// room's streamed track starts on a thread of its own). The audio requests so far are dropped.
enum Music { kPlaying, kPaused, kStopped };
inline constexpr int32_t kMusic = snd::xFimFase;
inline const char* Describe(Music state) {
  return state == kPlaying ? "music playing" : state == kPaused ? "music paused" : "music stopped";
}
inline void SetMusic(GameSession& game, Music state) {
  game.Call("instance_destroy", {obj::oMusica});
  game.SetGlobal("musica", kMusic);
  game.Call("audio_stop_all", {});
  if (state != kStopped) game.Call("audio_play_sound", {kMusic, 10, true});
  game.Frame();
  if (state == kPaused) game.Call("audio_pause_all", {});
  game.TakeAudioRequests();
}
// The clicks, and the music's fades back to full gain over 500 ms, asked for since the last call.
struct Heard {
  int clicks = 0, fades = 0;
};
inline Heard Listen(GameSession& game) {
  Heard heard;
  for (const AudioRequest& r : game.TakeAudioRequests()) {
    if (r.kind == AudioRequest::Play && r.id == snd::xClick) heard.clicks++;
    if (r.kind == AudioRequest::Gain && r.id == kMusic && r.gain == 1 && r.timeMs == 500) heard.fades++;
  }
  return heard;
}

}  // namespace menutest
