// The puzzle game run in process through the runner's own start-up, frame and shut-down, headless,
// for the game's tests: the clock is pinned (each frame advances it by one frame of the room speed;
// no frame waits), the random seed is fixed, the save area is a fresh folder of the test's own
// (optionally seeded with a SaveGame.sav), keys, mouse and gamepads are scripted frame by frame, and
// the game's state can be read between frames.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "audio/audio_engine.h"
#include "game/kit/kit.h"

class CInstance;

// Forces a platform's os_type (a phone's, say) while it lives.
struct ForcedPlatform {
  explicit ForcedPlatform(int32_t os) { kq::OsType_ForceForTest(os); }
  ~ForcedPlatform() { kq::OsType_ForceForTest(-1); }
  ForcedPlatform(const ForcedPlatform&) = delete;
  ForcedPlatform& operator=(const ForcedPlatform&) = delete;
};

struct GameSessionOptions {
  std::string saveGame;  // the save area's SaveGame.sav before start; empty: no file
  bool audio = false;    // false: as -noaudio; true: the audio engine on a null output device (silent)
  uint32_t seed = 20261214;
  int32_t room = -1;     // go to this room right after start-up (-1: stay in the first room)
  std::string playback;  // a playback file, or empty
  std::string record;    // a file to record the input into, or empty
  // false: frames run without drawing (no draw events, nothing presented), for tests that look
  // at no picture; a drawn frame costs far more than the game's own step.
  bool draw = true;
  // Globals set just before the start room's frame (what the menus would have set by then).
  std::vector<std::pair<std::string, kq::Value>> globals;
};

class GameSession {
 public:
  GameSession() = default;
  ~GameSession();
  GameSession(const GameSession&) = delete;
  GameSession& operator=(const GameSession&) = delete;

  bool Start(const GameSessionOptions& options, std::string* error);
  // One turn of the main loop (frame step, draw, present), then the clock.
  void Frame();
  void Frames(int n);
  // Frames until `done` answers true or `limit` frames ran; true when it answered true.
  template <class F>
  bool FramesUntil(F done, int limit) {
    for (int i = 0; i < limit; i++) {
      if (done()) return true;
      Frame();
    }
    return done();
  }
  int64_t FramesRun() const { return frames_; }

  // Input: taken by the next frame's input phase.
  void KeyDown(int32_t vk);
  void KeyUp(int32_t vk);
  // Down for one frame, then up (the next frame sees the release).
  void Tap(int32_t vk);
  // The mouse at a point of the room (the session finds the window pixel that shows it).
  void MouseMove(int32_t x, int32_t y);
  void MouseDown(int32_t button, int32_t x, int32_t y);  // 1 left, 2 right, 3 middle
  void MouseUp(int32_t button, int32_t x, int32_t y);
  // A fake gamepad in slot 0..3: plug it, then set buttons (gp_* index 0..15 of the pad's record as
  // the pad layer reads them) and axes between frames.
  void PadPlug(int32_t slot, bool plugged);
  void PadButtons(int32_t slot, uint32_t buttons);  // pad::PadState button bits
  void PadAxes(int32_t slot, int16_t lx, int16_t ly, int16_t rx, int16_t ry);
  void PadTriggers(int32_t slot, uint8_t left, uint8_t right);
  // A system notice (asynchronous event 75) for the next frame, in the way the runner posts a
  // gamepad's, but with a map of exactly these keys (a notice the runner never sends: a key left
  // out, a value of another kind).
  void PostSystemNotice(const std::vector<std::pair<std::string, kq::Value>>& entries);

  // State.
  int32_t Room() const;
  std::string RoomName() const;
  std::vector<CInstance*> Instances(int32_t object) const;  // live instances of exactly this object
  CInstance* First(int32_t object) const;
  int32_t Count(int32_t object) const;
  kq::Value Global(const char* name) const;
  kq::Value Variable(CInstance* inst, const char* name) const;
  std::string SaveDir() const { return saveDir_; }
  // The game's own folder in the save area (SaveGame.sav lives there).
  std::string SaveFolder() const { return saveFolder_; }
  // The save area's SaveGame.sav, or "" when there is none.
  std::string SaveGameText() const;
  // The debug output (show_debug_message) since the start or the last call, one entry a line.
  std::vector<std::string> TakeDebugLines();
  // With audio on: what the game asked of the audio engine (play, stop, pause, resume, gain) since
  // the start or the last call.
  std::vector<AudioRequest> TakeAudioRequests();
  // The last presented frame (B, G, R, A rows), or null.
  const uint8_t* Presented(int* width, int* height) const;
  // Ends the pass (game end, shut-down).
  void End();

  // An element of an array variable (index as the scripts pack it: k, or i * 32000 + j).
  kq::Value VariableAt(CInstance* inst, const char* name, int32_t index) const;
  kq::Value GlobalAt(const char* name, int32_t index) const {
    return VariableAt(kq::GlobalObject(), name, index);
  }
  // Writes a variable between frames (as the game's other parts would have, e.g. the player mode
  // that the menus set before a level starts).
  void SetVariable(CInstance* inst, const char* name, const kq::Value& value, int32_t index = kq::kNoIndex);
  void SetGlobal(const char* name, const kq::Value& value) { SetVariable(kq::GlobalObject(), name, value); }
  // Goes to a room (as room_goto does) and runs the frame that starts it; false when it is not reached.
  bool GoTo(int32_t room);

  // The runner's own messages (the release console: files not read or written, no sound device...)
  // since the start or the last call, one entry a line.
  std::vector<std::string> TakeReleaseLines();
  // A built-in called by name between frames, through the call gate as game code calls it (self and
  // other null unless given); undefined for a name the runner lacks.
  kq::Value Call(const char* builtin, const std::vector<kq::Value>& args, CInstance* self = nullptr);
  // False once the game has ended (game_end) or the runner stopped.
  bool Running() const;

 private:
  bool started_ = false;
  int64_t frames_ = 0;
  std::string saveDir_;
  std::string saveFolder_;
};

// Reads a whole file; false when it cannot.
bool GameSession_ReadFile(const std::string& path, std::string* text);
// The built game data's path (the build folder's game.win).
std::string GameSession_DataPath();
