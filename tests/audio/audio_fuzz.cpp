// The audio engine's readers of outside input under libFuzzer: the first byte picks one.
//   0: an in-memory Ogg stream (sound info, then the whole decode into an OpenAL buffer), as a
//      compressed sound of the game data or a group file gives it;
//   1: an AUDO table (the game-data check and the loader's pointer walk);
//   2: an MCI command text;
//   3: a whole game-data container: the check (with the SOND, AGRP and AUDO checks registered), then
//      the three loaders over the checked chunks, into the engine or the older layer (bit 2 of the
//      selector).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/mci/mci.h"
#include "gamedata/chunk_check.h"
#include "gamedata/chunk_dispatch.h"
#include "gamedata/le_bytes.h"
#include "gamedata/options.h"
#include "audio/audio_engine.h"
#include "audio/ogg_audio.h"
#include "audio/openal/al_internal.h"
#include "audio/openal/alc_device.h"
#include "audio/sound_older.h"

bool Audio_CheckAudoTable(const uint8_t* data, uint32_t size, uint32_t bodyStart, uint32_t bodyEnd,
                          uint32_t* badAt, const char** why);

static volatile uint8_t g_sink;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ALCdevice_null* device = [] {
    ALCdevice_null* d = new ALCdevice_null();
    d->SetupPanning();
    alcMakeContextCurrent(alcCreateContext(d, nullptr));
    Audio_RegisterLoaders();
    return d;
  }();
  (void)device;
  if (size < 1 || size > (1u << 20)) return 0;
  std::vector<uint8_t> bytes(data + 1, data + size);
  switch (data[0] % 4) {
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
    case 3: {
      GameDataError error;
      uint32_t n = uint32_t(bytes.size());
      // Bit 2 of the selector byte picks the layer the options would give the sounds to (the chunk
      // loaders read the options; the queries below, the switch the sound step sets from them).
      g_Options.flags = (data[0] & 4) ? OPTION_NEW_AUDIO : 0;
      Audio_EngineEnabled = (data[0] & 4) != 0;
      if (!GameData_Check(bytes.data(), n, -1, &error)) break;
      for (uint32_t at = 8; at + 8 <= n;) {
        uint32_t length = Le_ReadU32(bytes.data() + at + 4);
        uint32_t code = Le_ReadU32(bytes.data() + at);
        if (const ChunkLoaderEntry* e = GameData_FindChunkLoader(code))
          if (e->load &&
              (code == ChunkCodeOf("SOND") || code == ChunkCodeOf("AGRP") || code == ChunkCodeOf("AUDO")))
            e->load(bytes.data() + at + 8, length, bytes.data());
        at += 8 + length;
      }
      for (int32_t i = 0; i < Audio_GetSoundCount(); i++) {
        Audio_GetName(i);
        CAudioSound* s = Audio_GetSound(i);
        if (s && s->fileName) g_sink = uint8_t(g_sink + uint8_t(s->fileName[0]));
        if (s && s->waveData) g_sink = uint8_t(g_sink + s->waveData[3 + Le_ReadU32(s->waveData)]);
      }
      for (int32_t i = 0; i < Sound_Number(); i++) {
        Sound_Name(i);
        CSound* s = Sound_Data(i);  // preparing is the WAV reader's fuzz target; the entry must lie inside
        if (s && s->waveData) g_sink = uint8_t(g_sink + s->waveData[3 + Le_ReadU32(s->waveData)]);
      }
      Audio_Quit();
      Sound_Clear();
      break;
    }
  }
  return 0;
}
