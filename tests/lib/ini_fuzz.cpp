// libFuzzer target of the INI reader: any bytes parse without a fault, and whatever the model
// accepts back through WriteKey is written in a form that reads back the same.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/console.h"
#include "lib/ini_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static DummyConsole quiet;
  ReleaseConsole = &quiet;
  IniFile parsed;
  parsed.OpenFromBytes(reinterpret_cast<const char*>(data), size);
  parsed.Flush();

  // Rebuild through the checked writer, then write, read, write, read: two reversals give the
  // first written text again.
  IniFile rebuilt;
  const auto& sections = parsed.Sections();
  for (auto s = sections.rbegin(); s != sections.rend(); ++s)
    for (auto k = s->keys.rbegin(); k != s->keys.rend(); ++k)
      rebuilt.WriteKey(s->name.c_str(), k->name.c_str(), k->value.c_str());
  std::string written = rebuilt.Flush();
  IniFile once;
  once.OpenFromBytes(written.data(), written.size());
  std::string reversed = once.Flush();
  IniFile twice;
  twice.OpenFromBytes(reversed.data(), reversed.size());
  if (twice.Flush() != written) __builtin_trap();
  return 0;
}
