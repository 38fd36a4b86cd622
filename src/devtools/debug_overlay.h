// The debug overlay, drawn over the game at the end of every frame: the frame's timing bars, the
// frame rate and two draw statistics, a hidden debug menu opened and unlocked by click gestures, and
// the text renderer over the built-in debug font that the audio views also use.
//
// The switches are one word (DebugOverlayFlags: bit 0 menu shown, 1 frame rate and bars, 3 menu
// items unlocked, 4 audio engine view, 5 Ogg player view). With the word at 0 nothing is drawn, but
// the bars are still timed, the frame rate (fps_real) still computed and the opening gesture still
// watched. Colours of the text calls and bars are 0xAABBGGRR and reach the vertices with red and blue
// exchanged; DebugOverlay_DrawRect takes the vertex layout 0xAARRGGBB.
#pragma once
#include <cstdint>

class CD3DTexture;

struct TimingBar {
  uint64_t start, end;
  uint32_t colour;
  const char* name;
};

constexpr int kOverlayBars = 1024;
constexpr int kOverlayOpenBars = 20;

struct DebugOverlayState {
  TimingBar bars[kOverlayBars];
  uint32_t barCount = 0;
  TimingBar* open[kOverlayOpenBars];
  int32_t depth = 0;
  uint64_t frameStart = 0;
  float timeScale = 66666.664f;
  int32_t frameStarted = 0;
  uint64_t presentTime = 0;
  uint32_t frameCounter = 0;
  int32_t minRate = 2147483647;
  int32_t maxRate = -2147483647 - 1;
  int32_t avgRate = 30;
  int32_t frameRate = 0;
  float fpsReal = 0;
  CD3DTexture* texture = nullptr;
  float rowHeight = 14;
  int32_t mouseX = 0, mouseY = 0;
  int32_t gestureStep = 0;
  uint64_t switchesAtStart = 0, drawCallsAtStart = 0;
  uint32_t textureSwitches = 0, drawCalls = 0;
};
extern DebugOverlayState g_Overlay;

// The switches word (shared with show_debug_overlay).
uint32_t& DebugOverlay_Flags();

// Frame and timing.
// Start of a run: the switches from the command line, the font texture, and the text bars' hooks.
void DebugOverlay_Init();
void DebugOverlay_FrameReset();
void DebugOverlay_TimingBegin(uint32_t colour, const char* name);
void DebugOverlay_TimingEnd();
void DebugOverlay_Draw();
// The audio engine's two views (bits 4 and 5 of the flag word) are drawn by the program, which sees
// both the audio engine and this overlay; null draws nothing.
void DebugOverlay_SetAudioViews(void (*sources)(), void (*syncGroup)());
auto DebugOverlay_AudioSourcesView() -> void (*)();    // as installed
auto DebugOverlay_AudioSyncGroupView() -> void (*)();  // as installed
void DebugOverlay_ReportFPS();

// Drawing.
void DebugOverlay_BeginDraw();
void DebugOverlay_EndDraw();
void DebugOverlay_DrawRect(float x, float y, float width, float height, uint32_t colour);
int32_t DebugOverlay_DrawText(float x, float y, float sx, float sy, uint32_t colour, const char* text,
                              int32_t maximum);
int32_t DebugOverlay_Print(float x, float y, uint32_t colour, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
int32_t DebugOverlay_PrintShadowed(float x, float y, uint32_t shadow, uint32_t colour, const char* format,
                                   ...) __attribute__((format(printf, 5, 6)));
int32_t DebugOverlay_PrintCentred(float y, float width, uint32_t colour, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
int32_t DebugOverlay_TextWidth(const char* text, int32_t maximum);
float DebugOverlay_RowHeight();

// Closes the bars opened since the open depth was `depth` (a phase that returns early).
inline int32_t DebugOverlay_TimingDepth() { return g_Overlay.depth; }
void DebugOverlay_TimingCloseTo(int32_t depth);

// Menu.
void DebugOverlay_HandleMenuInput();
bool DebugOverlay_MatchGesture(int32_t* step, const uint32_t* table, int32_t length);
bool DebugOverlay_MouseInRect(int32_t x, int32_t y, int32_t width, int32_t height);
void DebugOverlay_DrawTimingBars();
void DebugOverlay_DrawMenu();
// The two gestures: each step packs a cell column (bits 0-7), row (8-15) and tolerance (16-23).
extern const uint32_t kOverlayOpenGesture[7];
extern const uint32_t kOverlayUnlockGesture[8];

// Where the overlay's vertices go (the renderer's batch by default); tests capture them. Null
// restores the batch.
typedef uint8_t* (*OverlayAllocFn)(int kind, CD3DTexture* texture, uint32_t format, int n);
typedef void (*OverlayReturnFn)(int n);
void DebugOverlay_SetVertexSink(OverlayAllocFn alloc, OverlayReturnFn giveBack);
// Whether the remote debugger holds the game paused (the bars are not drawn then); null: never.
void DebugOverlay_SetPausedQuery(bool (*paused)());
