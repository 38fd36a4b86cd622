// The one graphics device of the process, the frame around the frame step, resets and shut-down.
//
// Everything is main-thread state in one record, g_D3D. A null device makes every device operation
// of the renderer a no-op. Size and mode changes never reset the device where they are asked for:
// they set a pending size or flag and the reset countdown, and GR_D3D_RunPendingReset (called by
// the frame loop before Start_Frame) resets at the start of a later frame.
#pragma once
#include <cstdint>

#include "platform/d3d9/d3d9.h"

struct D3DAdapterInfo {
  uint32_t flags = 0;  // bit 0 portrait, bit 1 secondary head
  uint32_t adaptersInGroup = 0;
  d3d9::D3DCAPS9 caps{};
  char description[512] = {};
  char deviceName[512] = {};
  int32_t positionX = 0, positionY = 0;
  int32_t width = 0, height = 0, bitsPerPixel = 0, refreshRate = 0;
  uint8_t interlaced = 0;
  d3d9::HMONITOR monitor = nullptr;
  int32_t ordinal = 0;
  uint32_t masterOrdinal = 0;
  D3DAdapterInfo* groupMaster = nullptr;
  D3DAdapterInfo* groupNext = nullptr;
};

struct D3DDeviceContext {
  d3d9::IDirect3D9* d3d = nullptr;
  bool preVista = true;     // no desktop window manager here: the plain device path
  bool plainDevice = true;  // textures other than render targets live in the managed pool
  d3d9::IDirect3DDevice9* device = nullptr;
  d3d9::D3DPRESENT_PARAMETERS present{};
  uint32_t baseSwapEffect = d3d9::D3DSWAPEFFECT_COPY;
  uint32_t multisampleLevel = 0;
  uint32_t multisampleSupport = 0;
  d3d9::D3DCAPS9 caps{};
  int32_t maxRenderTargets = 1;
  int32_t sceneDepth = 0;
  void* deviceWindow = nullptr;
  D3DAdapterInfo* adapters = nullptr;
  int32_t adapterCount = 0;
  int32_t backBufferWidth = 0, backBufferHeight = 0;
  bool alternateSync = false;
  bool vsync = false;
  bool interpolate = false;
  uint32_t interpolateMask = 0;
  bool keepAspect = false;
  bool fullscreen = false;
  bool manualClears = false;
  bool manualFlushMode = false;
  bool softwareVertexProcessing = false;  // -software
  bool skipAdapterCheck = false;          // -vanillaGFX
  bool forceManualClears = false;         // -intel: manual clears and flush mode whatever the adapter
  int32_t resetCountdown = 0;
  int32_t pendingWidth = -1, pendingHeight = -1;
  int32_t savedWindowedWidth = -1, savedWindowedHeight = -1;
  int32_t whiteTexture = -1;
  int64_t lastPresentDuration = 0;
  uint64_t frameCount = 0;  // frames ended (Start_Frame .. End_Frame pairs)
};
extern D3DDeviceContext g_D3D;
// The display's size as the GUI layer follows it: the back buffer's, 640 x 480 before there is one.
inline int32_t GR_BackBufferWidth() { return g_D3D.backBufferWidth > 0 ? g_D3D.backBufferWidth : 640; }
inline int32_t GR_BackBufferHeight() { return g_D3D.backBufferHeight > 0 ? g_D3D.backBufferHeight : 480; }

// Info flags of the general header read here.
enum : uint32_t {
  GR_INFO_FULLSCREEN = 1,
  GR_INFO_VSYNC = 2,
  GR_INFO_SOFTWARE_VP = 4,
  GR_INFO_INTERPOLATE = 8,
  GR_INFO_KEEP_ASPECT = 16,
  GR_INFO_SHOW_CURSOR = 0x20,
  GR_INFO_SIZEABLE = 0x40,
  GR_INFO_BORDERLESS = 0x4000,
};

// What the renderer asks of the runner and its neighbours; null members fall back to defaults
// (room speed 60, no message box, errors on the error console, white texture not made).
struct GR_RunnerHooks {
  int (*roomSpeed)() = nullptr;
  void (*showMessage)(const char* text) = nullptr;  // start-up messages
  void (*reportError)(const char* text) = nullptr;  // non-fatal errors for the game
  int32_t (*createWhiteTexture)() = nullptr;        // the texture table makes the 1 x 1 white texture
  bool (*textureExists)(int32_t id) = nullptr;
  void (*freeTexture)(int32_t id) = nullptr;
  void (*freeAllSurfaces)() = nullptr;
  void (*processMessages)() = nullptr;
  void (*frameStart)() = nullptr;  // after the scene has begun (the debug overlay's frame)
  void (*frameEnd)() = nullptr;    // the scene's last drawing, one level deep (the debug overlay)
};
void GR_SetRunnerHooks(const GR_RunnerHooks* hooks);
const GR_RunnerHooks& GR_GetRunnerHooks();

// How the enumeration reads an adapter's hardware capabilities (tests replace it to see adapters
// refused); null restores the device's own query.
typedef d3d9::HRESULT (*GR_AdapterCapsQuery)(d3d9::IDirect3D9* d3d, d3d9::UINT ordinal, d3d9::D3DCAPS9* caps);
void GR_D3D_SetAdapterCapsQuery(GR_AdapterCapsQuery query);

bool GR_D3D_Init(void* window, int width, int height, uint32_t infoFlags);
bool GR_D3D_CreateDevice(void* window, int width, int height, uint32_t infoFlags);
void GR_D3D_EnumerateAdapters();
void GR_D3D_DetectManualClears();
bool GR_D3D_Reset();
bool GR_D3D_ResetDevice();
// The frame loop's deferred reset: apply a pending window size while the countdown is above 1, reset
// when it reaches 1.
void GR_D3D_RunPendingReset();
// The back buffer's pages brought in on a low-priority thread, ahead of the first frame that draws
// into it (the first frame's wait has the time; its drawing would take the page faults).
void GR_D3D_PrefaultBackBuffer();
bool Start_Frame();
bool End_Frame(bool present);
void GR_D3D_BeginScene();
void GR_D3D_EndScene();
bool GR_D3D_Present();
void GR_D3D_WaitForVBlank();
bool GR_D3D_PrepareForDialog();
bool GR_D3D_ShadersSupported();
void GR_D3D_Shutdown();
void GR_ReleaseAll();
