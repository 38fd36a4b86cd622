// The walk game run in process through the runner's own start-up, frame and shut-down, headless,
// for the end-to-end test and the benchmarks: the clock can be pinned (each frame advances it by
// exactly one frame of the room speed and no frame waits), the random seed is fixed, input can come
// from a playback file, and the sound can go to a WAV file paced by the frames instead of a clock
// (after each frame one frame's worth of output is taken from the ring and the mixer writes one
// update), so every run writes the same samples.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class CInstance;

struct WalkSessionOptions {
  std::vector<uint8_t> data;   // the game's container (walk.win, or one built from it)
  uint8_t* inPlace = nullptr;  // or a container used in place, as the program uses its embedded one
  uint32_t inPlaceSize = 0;
  std::string playback;     // a playback file, or empty for none
  std::string wav;          // the WAV file the sound goes to, or empty for the default output
  bool pinnedClock = true;  // false: the real clock (frames still never wait)
  bool audio = true;        // false: as -noaudio
  uint32_t seed = 20261214;
};

// Reads a whole file (false when it cannot be read).
bool WalkSession_ReadFile(const std::string& path, std::vector<uint8_t>* bytes);

class WalkSession {
 public:
  WalkSession() = default;
  ~WalkSession();
  WalkSession(const WalkSession&) = delete;
  WalkSession& operator=(const WalkSession&) = delete;

  bool Start(WalkSessionOptions options, std::string* error);
  // One turn of the main loop (frame step, draw, present), then the clock and the sound.
  void Frame();
  int64_t FramesRun() const { return frames_; }
  // Seconds the mixer spent writing the frames' updates, when the sound goes to a WAV file.
  double MixSeconds() const { return mixSeconds_; }
  // The first live instance of an object, or null.
  CInstance* First(int32_t object) const;
  // The last presented frame (B, G, R, A bytes, rows of width * 4), or null.
  const uint8_t* Presented(int* width, int* height) const;
  // Ends the pass (game end, shut-down); the WAV file is complete afterwards.
  void End();

 private:
  WalkSessionOptions options_;
  bool started_ = false;
  int64_t frames_ = 0;
  double mixSeconds_ = 0;
};

// PNG of a presented frame against tests/golden/<name>.png (exact). With KQ_UPDATE_GOLDEN=1 the
// golden picture is written instead; on a mismatch the frame goes beside it as <name>.actual.png.
// Returns "" when equal, else why not.
std::string WalkSession_MatchGolden(const uint8_t* bgra, int width, int height, const std::string& name);
