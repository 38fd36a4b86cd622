/*
 * Checks a list of sounds, then writes their entries, the group names and the stored WAV bytes
 * into three separate chunk bodies. The sound pass gives each WAV its audio number and remembers
 * it in a list, and the last pass writes the bytes from that list, which is what ties the two
 * chunks together.
 */
#include "tools/gamedata_builder/sound_chunks.h"

#include <cstring>

namespace {
std::string BaseName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}
}  // namespace

bool SoundChunks_Write(const std::vector<SoundDescription>& sounds, const std::vector<std::string>& groups,
                       ChunkWriter& sond, ChunkWriter& agrp, ChunkWriter& audo, std::string* error) {
  // All sounds are checked before the first write, so a refused sound leaves the three chunks
  // untouched.
  for (size_t i = 0; i < sounds.size(); i++) {
    const SoundDescription& s = sounds[i];
    std::string where = "sound " + std::to_string(i) + " (" + s.name + "): ";
    if (s.name.empty()) return *error = where + "has no name", false;
    if (s.wavFile.empty() == s.oggName.empty())
      return *error = where + "needs exactly one of wav and ogg", false;
    if (!s.wavFile.empty() && (s.wav.size() < 12 || std::memcmp(s.wav.data(), "RIFF", 4) != 0 ||
                               std::memcmp(s.wav.data() + 8, "WAVE", 4) != 0))
      return *error = where + s.wavFile + " is not a RIFF WAVE file", false;
    if (!s.oggName.empty() &&
        (s.oggName.find('/') != std::string::npos || s.oggName.find('\\') != std::string::npos))
      return *error = where + "the ogg file name must be a plain name (the file sits beside the program)",
             false;
    // Group 0 passes even when the group list is empty; a higher number must be a position in it.
    if (s.group < 0 || (s.group > 0 && size_t(s.group) >= groups.size()))
      return *error = where + "group " + std::to_string(s.group) + " is not in audio_groups", false;
  }

  // SOND: count, offsets, then the 36-byte entries.
  uint32_t first = sond.List(uint32_t(sounds.size()));
  int32_t audoIndex = 0;
  std::vector<const SoundDescription*> stored;
  for (size_t i = 0; i < sounds.size(); i++) {
    const SoundDescription& s = sounds[i];
    sond.Point(first + 4 * uint32_t(i), sond.Here());
    bool wav = !s.wavFile.empty();
    sond.Text(s.name);
    sond.U32(wav ? 101 : 100);
    sond.Text(wav ? ".wav" : ".mp3");
    sond.Text(wav ? BaseName(s.wavFile) : s.oggName);
    sond.U32(0);  // effects
    sond.F32(s.volume);
    sond.F32(0.0f);  // pan
    sond.S32(s.group);
    // WAV sounds are numbered apart from their place in the sound list: WAV, Ogg, WAV get 0, -1,
    // 1. The push into stored has to keep this order, because the AUDO entries are written from
    // it.
    sond.S32(wav ? audoIndex++ : -1);
    if (wav) stored.push_back(&s);
  }

  // AGRP: count, offsets, entries of one name each.
  uint32_t g = agrp.List(uint32_t(groups.size()));
  for (size_t i = 0; i < groups.size(); i++) {
    agrp.Point(g + 4 * uint32_t(i), agrp.Here());
    agrp.Text(groups[i]);
  }

  // AUDO: count, offsets, entries of a length word and the file's bytes.
  uint32_t a = audo.List(uint32_t(stored.size()));
  for (size_t i = 0; i < stored.size(); i++) {
    audo.Point(a + 4 * uint32_t(i), audo.Here());
    // The length is that of the file alone; the zero bytes that align the next entry are not
    // counted in it.
    audo.U32(uint32_t(stored[i]->wav.size()));
    audo.Bytes(stored[i]->wav);
    while (audo.body.size() % 4) audo.body.push_back(0);
  }
  return true;
}
