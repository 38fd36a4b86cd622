// The output devices: the null device (mixes at the pace of real output into a block nobody plays)
// and the ring device (refills a ring of four updates behind a play cursor that the sound output
// consumes). alcOpenDevice tries the ring device and falls back to the null device.
#pragma once
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/sound_out/ring_output.h"
#include "audio/openal/al_internal.h"

struct ALCdevice_null : ALCdevice_struct {
  ALCdevice_null();
  // The mixer thread calls into this object: it ends before the object is taken apart.
  ~ALCdevice_null() override;
  bool Start() override;
  void Stop() override;
  static int MixerThread(Thread* thread);
  // One pass of the thread at time `now`: mixes every update that has come due since *start and
  // moves *start on by each; returns the updates mixed.
  int MixDue(int64_t now, int64_t* start);
  // The block a pass mixes into, made once (by Start, or by the first pass when not started).
  void MakeMixBuffer();

 private:
  // Between updates the thread sleeps until the next one is due, woken early by Stop.
  std::mutex wakeMutex;
  std::condition_variable wake;
};

struct ALCdevice_ring : ALCdevice_struct {
  explicit ALCdevice_ring(std::unique_ptr<sound_out::RingOutput> output);
  ~ALCdevice_ring() override;
  void Open(const char* name) override;
  void Close() override;
  void Reset() override;
  bool Start() override;
  void Stop() override;
  static int MixerThread(Thread* thread);

  // One pass of the thread: writes every whole update that the play cursor has freed since
  // writeCursor. Returns false when there was nothing to write (the thread sleeps 1 ms).
  bool WritePass();

  std::unique_ptr<sound_out::RingOutput> output;
  bool opened = false;
  uint32_t writeCursor = 0;
  uint32_t bufferBytes = 0;
  // Frames of the one or two pieces of the last write (tests and diagnostics).
  uint32_t lastPieceFrames[2] = {0, 0};
};

// Makes the sound output that alcOpenDevice's ring device plays through. By default SDL2's audio;
// with KQ_AUDIO_WAV=<file> in the environment, a WAV file written at the pace of real output.
// Tests install their own maker; null restores the default.
typedef std::function<std::unique_ptr<sound_out::RingOutput>()> RingOutputMaker;
void ALC_SetRingOutputMaker(RingOutputMaker maker);
