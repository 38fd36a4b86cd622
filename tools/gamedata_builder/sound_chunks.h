// The SOND, AGRP and AUDO chunks. A sound is either a WAV file stored whole in the data (kind 101,
// an AUDO entry) or the name of an Ogg file that sits beside the program and is streamed (kind 100,
// no AUDO entry). Audio groups are names only; every sound of this builder is in group 0's data.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/gamedata_builder/chunk_writer.h"

struct SoundDescription {
  std::string name;
  std::string wavFile;       // resolved path of a WAV file stored in the data; or
  std::vector<uint8_t> wav;  // its bytes (read by the description reader)
  std::string oggName;       // the file name of an Ogg file beside the program
  float volume = 1.0f;
  int32_t group = 0;
};

// Writes the three chunk bodies. False with *error for a sound without exactly one of wav/ogg, a
// WAV that is not RIFF WAVE, an Ogg name with a folder in it, or a group outside the group list.
bool SoundChunks_Write(const std::vector<SoundDescription>& sounds, const std::vector<std::string>& groups,
                       ChunkWriter& sond, ChunkWriter& agrp, ChunkWriter& audo, std::string* error);
