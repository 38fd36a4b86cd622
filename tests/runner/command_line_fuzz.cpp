// Any words as a command line (the input split at its NUL bytes, as the system hands words over): the
// parse must neither crash nor keep more than its limits allow.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "src/world/command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> words(1);
  for (size_t i = 0; i < size; i++) {
    if (data[i] == 0)
      words.emplace_back();
    else
      words.back() += char(data[i]);
  }
  RunnerFlags flags;
  CParameterList params;
  ParseCommandLine(words, &flags, &params);
  if (params.Count() > CParameterList::MAX_WORDS) abort();
  for (int i = 0; i < params.Count(); i++) {
    if (params.Get(i).size() > COMMAND_LINE_WORD_MAX) abort();
  }
  return 0;
}
