// The reference for the runner's start-up figure: a bare SDL2 program doing what a game does before
// its first frame, and nothing else. It opens SDL's audio device as the runner's sound output does
// (48 kHz, stereo, 16-bit; without a device the open fails as the runner's does), makes a window of
// the walk game's size (SDL's dummy video driver unless SDL_VIDEODRIVER says otherwise: the runner
// without a display keeps its window in memory), waits one frame period as the runner paces its
// first frame (33 ms at the walk room's speed of 30), fills the window's surface, shows it and ends.
// Its figure is the floor for a game: SDL's own start, the libraries it loads and the frame's wait.
// With -size and -fullscreen it opens the window a game opens on a display (SDL_VIDEODRIVER=x11):
// full screen at the screen's size, its surface then as large as the screen.
//
//   kq_bench_walk_bare [-noaudio] [-wait MS] [-size WIDTH HEIGHT] [-fullscreen]
#include <cstdlib>
#include <cstring>

#include <SDL2/SDL.h>

int main(int argc, char** argv) {
  bool audio = true;
  int waitMs = 33, width = 416, height = 312;
  Uint32 flags = 0;
  for (int i = 1; i < argc; i++) {
    if (std::strcmp(argv[i], "-noaudio") == 0) audio = false;
    if (std::strcmp(argv[i], "-wait") == 0 && i + 1 < argc) waitMs = std::atoi(argv[++i]);
    if (std::strcmp(argv[i], "-size") == 0 && i + 2 < argc) {
      width = std::atoi(argv[++i]);
      height = std::atoi(argv[++i]);
    }
    if (std::strcmp(argv[i], "-fullscreen") == 0) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  }
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  // The window's surface shown as the runner shows its frames: through shared memory with the X
  // server, not through an OpenGL renderer (a software GL stack loads LLVM and compiles shaders).
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
  SDL_AudioDeviceID device = 0;
  if (audio && SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
    SDL_AudioSpec want{}, have{};
    want.freq = 48000;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 1024;
    device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device) SDL_PauseAudioDevice(device, 0);
  }
  SDL_Window* window =
      SDL_CreateWindow("bare", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height, flags);
  if (!window) return 2;
  SDL_Delay(Uint32(waitMs));
  SDL_Surface* surface = SDL_GetWindowSurface(window);
  if (!surface) return 3;
  SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
  SDL_UpdateWindowSurface(window);
  if (device) SDL_CloseAudioDevice(device);
  SDL_DestroyWindow(window);
  // No SDL_Quit: it waits for SDL's device-watching thread (asleep a tenth of a second at a time),
  // which the runner leaves to the end of the process too.
  return 0;
}
