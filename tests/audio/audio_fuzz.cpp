// The audio engine's readers of outside input under libFuzzer: the first byte picks one.
//   0: an in-memory Ogg stream (sound info, then the whole decode into an OpenAL buffer), as a
//      compressed sound of the game data or a group file gives it;
//   1: an AUDO table (the game-data check and the loader's pointer walk);
//   2: an MCI command text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/audio_engine.h"
#include "audio/ogg_audio.h"
#include "audio/openal/al_internal.h"
#include "audio/openal/alc_device.h"
#include "platform/mci/mci.h"

bool Audio_CheckAudoTable(const uint8_t* data, uint32_t size, uint32_t bodyStart, uint32_t bodyEnd, uint32_t* badAt,
                          const char** why);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ALCdevice_null* device = [] {
    ALCdevice_null* d = new ALCdevice_null();
    d->SetupPanning();
    alcMakeContextCurrent(alcCreateContext(d, nullptr));
    return d;
  }();
  (void)device;
  if (size < 1 || size > (1u << 20)) return 0;
  std::vector<uint8_t> bytes(data + 1, data + size);
  switch (data[0] % 3) {
    case 0: {
      CAudioSound sound;
      sound.compressed = true;
      sound.oggData = bytes.data();
      sound.oggSize = uint32_t(bytes.size());
      Ogg_ReadSoundInfo(&sound);
      ALuint b = g_OggAudio.DecompressOgg(&sound);
      if (b) alDeleteBuffers(1, &b);
      Ogg_FreeDecodedBlocks();
      break;
    }
    case 1: {
      uint32_t bad = 0;
      const char* why = "";
      uint32_t n = uint32_t(bytes.size());
      if (n >= 8 && Audio_CheckAudoTable(bytes.data(), n, 8, n, &bad, &why))
        Audio_WAVs(bytes.data() + 8, n - 8, bytes.data(), 0);
      break;
    }
    case 2: {
      std::string text(bytes.begin(), bytes.end());
      char reply[256];
      mciSendStringA(text.c_str(), reply, sizeof reply, nullptr);
      break;
    }
  }
  return 0;
}
