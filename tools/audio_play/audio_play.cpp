// kq_audio_play FILE.wav [seconds]: opens the default sound output the way the runner does (the
// speakers through SDL2, the null device when there are none, or a WAV file with
// KQ_AUDIO_WAV=out.wav), loads FILE through the ALUT layer and plays it to its end (at most
// `seconds`, default 30). Prints the device it got and how long the source played.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "core/thread.h"
#include "core/timing.h"
#include "audio/openal/al_internal.h"
#include "audio/openal/alc_device.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: kq_audio_play FILE.wav [seconds]\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "kq_audio_play: cannot open %s\n", argv[1]);
    return 1;
  }
  // The image stays loaded for the whole run: the buffer points at its samples.
  const std::vector<char> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const double limit = argc > 2 ? std::atof(argv[2]) : 30.0;

  Timing_Init();
  if (!alutInit(nullptr, nullptr)) {
    std::fprintf(stderr, "kq_audio_play: %s\n", alutGetErrorString(alutGetError()));
    return 1;
  }
  ALCdevice* device = alcGetContextsDevice(alcGetCurrentContext());
  std::printf("device: %s\n",
              dynamic_cast<ALCdevice_ring*>(device) ? "sound output" : "null (no sound output)");
  ALuint buffer = alutCreateBufferFromFileImage(image.data(), static_cast<ALsizei>(image.size()));
  if (buffer == 0) {
    std::fprintf(stderr, "kq_audio_play: %s\n", alutGetErrorString(alutGetError()));
    alutExit();
    return 1;
  }
  ALuint source = 0;
  alGenSources(1, &source);
  alSourcei(source, AL_BUFFER, static_cast<ALint>(buffer));
  Audio_TickTime.store(Timing_Time());
  const int64_t start = Timing_Time();
  alSourcePlay(source);
  ALint state = AL_PLAYING;
  while (state == AL_PLAYING && Timing_Time() - start < static_cast<int64_t>(limit * 1e6)) {
    Thread::Sleep(10);
    alGetSourcei(source, AL_SOURCE_STATE, &state);
  }
  std::printf("played %.2f s\n", (Timing_Time() - start) / 1e6);
  alSourceStop(source);
  alSourcei(source, AL_BUFFER, 0);
  alDeleteSources(1, &source);
  alDeleteBuffers(1, &buffer);
  alutExit();
  return 0;
}
