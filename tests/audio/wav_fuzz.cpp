// libFuzzer target of the WAV reader: any image is refused or yields samples that lie inside it,
// and a buffer made from it mixes without reading outside the image.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "audio/openal/al_internal.h"
#include "audio/openal/alc_device.h"
#include "audio/openal/wav_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A copy of exactly the input's size, so ASan sees any read past its end.
  std::vector<uint8_t> image(data, data + size);
  WavInfo info;
  if (Wav_Read(image.data(), image.size(), &info) != ALUT_ERROR_NO_ERROR) return 0;
  if (info.samples < image.data() || info.samples + info.bytes > image.data() + image.size()) std::abort();

  static ALCdevice_null* device = [] {
    auto* d = new ALCdevice_null();
    d->SetupPanning();
    alcMakeContextCurrent(alcCreateContext(d, nullptr));
    return d;
  }();
  ALuint buffer = alutCreateBufferFromFileImage(image.data(), static_cast<ALsizei>(image.size()));
  if (buffer == 0) std::abort();
  ALuint source = 0;
  alGenSources(1, &source);
  alSourcei(source, AL_BUFFER, static_cast<ALint>(buffer));
  alSourcei(source, AL_LOOPING, 1);
  alSourcePlay(source);
  int16_t out[2 * 256];
  ALu_MixData(device, out, 256);
  ALu_AdvanceSources(device, 256);
  alSourceStop(source);
  alSourcei(source, AL_BUFFER, 0);
  alDeleteSources(1, &source);
  alDeleteBuffers(1, &buffer);
  return 0;
}
