// libFuzzer target of the dialogs' text handling over any bytes (what a player pastes into a text
// line): characters decode one step at a time to the end, a cut keeps a prefix that ends before a
// character, and removing the last character shortens the text to a prefix until it is empty.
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
