// Any bytes as a run of window-system events: translation must stay inside its output array and
// its key table, whatever the fields hold.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <SDL_events.h>

#include "platform/window/event_translate.h"
#include "tests/fuzz/fuzz_max_len.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  FuzzDefaultMaxLen(argc, argv, "-max_len=4096");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TEventTranslator t;
  EventTranslator_Init(&t, 854, 480);
  static const uint32_t kTypes[] = {
      SDL_KEYDOWN,       SDL_KEYUP,      SDL_TEXTINPUT,   SDL_MOUSEMOTION, SDL_MOUSEBUTTONDOWN,
      SDL_MOUSEBUTTONUP, SDL_MOUSEWHEEL, SDL_WINDOWEVENT, SDL_QUIT,        SDL_JOYDEVICEADDED};
  while (size > sizeof(SDL_Event)) {
    SDL_Event ev;
    std::memcpy(&ev, data + 1, sizeof(ev));
    ev.type = kTypes[data[0] % (sizeof(kTypes) / sizeof(kTypes[0]))];
    win::TMsg out[EVENT_TRANSLATE_MAX];
    int n = EventTranslate(&t, ev, out);
    if (n < 0 || n > EVENT_TRANSLATE_MAX) __builtin_trap();
    data += sizeof(ev) + 1;
    size -= sizeof(ev) + 1;
  }
  return 0;
}
