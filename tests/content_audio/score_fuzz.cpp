// The score reader on arbitrary text: it must answer with a score or an error, never crash.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tools/synth/synth.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 16384) return 0;
  kqsynth::Score score;
  std::string error;
  kqsynth::ParseScore(std::string(reinterpret_cast<const char*>(data), size), &score, &error);
  return 0;
}
