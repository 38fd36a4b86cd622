// Any bytes as a command line: the parse must neither crash nor keep more than its limits allow.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "src/world/command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);  // stops at the first NUL
  RunnerFlags flags;
  CParameterList params;
  ParseCommandLine(text.c_str(), &flags, &params);
  if (params.Count() > CParameterList::MAX_WORDS) abort();
  for (int i = 0; i < params.Count(); i++) {
    if (params.Get(i).size() > COMMAND_LINE_WORD_MAX) abort();
  }
  return 0;
}
