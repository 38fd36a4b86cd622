// Controller mapping text: parsing, lookup and the text form must hold for any bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "input/gamepad_mapping.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Mapping_Clear();
  Mapping_ParseText(reinterpret_cast<const char*>(data), size);
  std::string line(reinterpret_cast<const char*>(data), size);
  Mapping_ParseLine(line.c_str());
  Mapping_Find(line.c_str(), 0);
  std::string text = Mapping_Describe();
  Mapping_Clear();
  Mapping_ParseText(text.data(), text.size());
  return 0;
}
