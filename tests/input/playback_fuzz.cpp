// Fuzz target of the input readers: any bytes as a playback file (read frame by frame by the
// update, with the built-in queries run on each frame), and as the virtual-key section of a saved
// game. Neither may crash; the typed text always stays terminated.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include "input/io_builtins.h"
#include "input/io_record.h"
#include "input/io_state.h"
#include "input/virtual_keys.h"
#include "app/game_save.h"

static int16_t NoKeys(int) { return 0; }
static bool NoCursor(int32_t*, int32_t*) { return false; }

static std::string PlaybackPath() {
  static std::string path;
  if (path.empty()) {
    const char* dir = std::getenv("TMPDIR");
    path = std::string(dir && *dir == '/' ? dir : "/tmp") + "/kq_playback_fuzz_" + std::to_string(getpid()) +
           ".rec";
  }
  return path;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const IOPlatform platform = {NoKeys, NoCursor};
  IO_SetPlatform(&platform);
  IO_Reset();
  IO_FreeVirtualKeys();
  IO_CreateVirtualKeys();

  // As a playback file.
  const std::string path = PlaybackPath();
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) abort();
  if (size && std::fwrite(data, 1, size, f) != size) abort();
  std::fclose(f);
  IO_OpenRecordFileAs(path.c_str(), false, true);
  for (int frame = 0; frame < 64 && !IO_PlaybackExhausted(); frame++) {
    IO_Update();
    if (g_IOFrame.text[IO_TEXT_UNITS - 1] != 0) abort();
    volatile size_t n = std::strlen(IO_GetString());
    (void)n;
    for (int32_t k = -1; k < 258; k += 37) {
      F_KeyboardCheck(k);
      F_KeyboardCheckPressed(k);
      F_KeyboardCheckReleased(k);
    }
    for (int32_t b = -1; b <= 4; b++) IO_MouseCheckButton(b, 0);
    IO_DeviceMouseX(0);
  }
  IO_CloseRecordFile();

  // As the virtual-key section of a saved game.
  CSaveBuffer buffer(data, size);
  static VirtualKeyState state;
  if (IO_ReadState(&buffer, &state)) {
    if (state.count < 0 || state.count > IO_VIRTUAL_KEYS) abort();
    IO_ApplyLoadedState(state);
    CSaveBuffer again;
    if (!IO_SaveState(&again)) abort();
  }
  IO_UpdateVirtualKeys();
  return 0;
}
