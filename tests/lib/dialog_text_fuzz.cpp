// libFuzzer target of the dialogs' text handling over any bytes (what a player pastes into a text
// line): characters decode one step at a time to the end, a cut keeps a prefix that ends before a
// character, a UTF-16 cut keeps the longest prefix of whole characters within its units, and removing
// the last character shortens the text to a prefix until it is empty.
#include <cstdint>
#include <string>

#include "lib/dialog_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string text(reinterpret_cast<const char*>(data), size);
  size_t at = 0, characters = 0;
  while (at < text.size()) {
    size_t before = at;
    uint32_t c = DialogText_Next(text, &at);
    if (at <= before || at > text.size() || at - before > 4 || c > 0x1FFFFF) __builtin_trap();
    characters++;
  }
  if (characters > text.size()) __builtin_trap();

  size_t max = data[0] % (size + 1);
  std::string cut = text;
  Dialog_CutUtf8(&cut, max);
  if (cut.size() > max || text.compare(0, cut.size(), cut) != 0) __builtin_trap();
  if (!cut.empty() && cut.size() < text.size() &&
      (static_cast<unsigned char>(text[cut.size()]) & 0xC0) == 0x80)
    __builtin_trap();

  // A UTF-16 cut keeps the longest prefix of whole characters (as the stepping reads them) that fits.
  size_t units = data[size - 1] % (size + 2);
  std::string cut16 = text;
  Dialog_CutUtf16(&cut16, units);
  if (text.compare(0, cut16.size(), cut16) != 0) __builtin_trap();
  size_t step = 0, used = 0;
  while (step < cut16.size()) used += DialogText_Next(text, &step) > 0xFFFF ? 2 : 1;
  if (step != cut16.size() || used > units) __builtin_trap();
  if (step < text.size() && used + (DialogText_Next(text, &step) > 0xFFFF ? 2 : 1) <= units) __builtin_trap();

  std::string shrinking = text;
  size_t rounds = 0;
  while (!shrinking.empty()) {
    size_t before = shrinking.size();
    DialogText_DropLast(&shrinking);
    if (shrinking.size() >= before || text.compare(0, shrinking.size(), shrinking) != 0) __builtin_trap();
    if (++rounds > size) __builtin_trap();
  }

  std::string secret = text;
  Dialog_Wipe(&secret);
  if (!secret.empty()) __builtin_trap();
  return 0;
}
