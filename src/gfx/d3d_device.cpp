/*
 * Creates the Direct3D 9 device for the game window, resets it when the size or full-screen state
 * changes, opens and closes each frame, and tears it all down. The state sits in g_D3D, which
 * other graphics code shares, with the hooks and frame-pacing values kept private here.
 * GR_D3D_Init comes first and calls GR_D3D_CreateDevice; then Start_Frame and End_Frame bracket
 * the drawing, with sceneDepth recording whether a scene is open. A new size waits in pendingWidth
 * and pendingHeight until GR_D3D_Reset applies it. Work on surfaces, the white texture and the
 * room speed goes out through hooks that may be unset.
 */
#include "gfx/d3d_device.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/window/window.h"
#include "platform/window/window_present_sink.h"
#include "core/console.h"
#include "core/profile_section.h"
#include "core/timing.h"
#include "gfx/batch.h"
#include "gfx/clear.h"
#include "gfx/device_calls.h"
#include "gfx/game_window.h"
#include "gfx/render_state.h"
#include "gfx/render_target.h"
#include "gfx/texture.h"
#include "gfx/transform.h"

using namespace d3d9;

D3DDeviceContext g_D3D;
std::vector<GfxDeviceCall>* g_GfxCallLog = nullptr;

namespace {
// Any of these hooks may be null, so each is tested before it is called.
GR_RunnerHooks s_hooks;
// The device is handed this object's address, so it has static storage and outlasts the device.
TWindowPresentSink s_sink;
// Time in microseconds at which the last wait for the blank ended; -1 means no frame has been
// timed yet.
int64_t s_lastPresentTime = -1;
// Pacing error in microseconds carried from frame to frame: positive when frames have come early,
// negative when late.
int64_t s_carry = 0;

void ShowMessage(const char* text) {
  if (s_hooks.showMessage)
    s_hooks.showMessage(text);
  else
    Display_MessageBox(text);
}

void FillPresentSize(int width, int height) {
  g_D3D.present.BackBufferWidth = UINT(width);
  g_D3D.present.BackBufferHeight = UINT(height);
}
}  // namespace

namespace {
d3d9::HRESULT DeviceCapsQuery(IDirect3D9* d3d, UINT ordinal, D3DCAPS9* caps) {
  return d3d->GetDeviceCaps(ordinal, D3DDEVTYPE_HAL, caps);
}
GR_AdapterCapsQuery s_capsQuery = DeviceCapsQuery;
}  // namespace

// Null puts the built-in query back, so s_capsQuery can be called without a test. A new query
// takes effect at the next enumeration.
void GR_D3D_SetAdapterCapsQuery(GR_AdapterCapsQuery query) { s_capsQuery = query ? query : DeviceCapsQuery; }

// The hooks are copied, so the caller's struct need not outlive the call; null clears them all.
void GR_SetRunnerHooks(const GR_RunnerHooks* hooks) { s_hooks = hooks ? *hooks : GR_RunnerHooks(); }
const GR_RunnerHooks& GR_GetRunnerHooks() { return s_hooks; }

// Rebuilds the adapter array from nothing, so pointers into the old one die here. Rejected
// adapters leave no gap: if ordinal 1 of three fails, slots 0 and 1 hold ordinals 0 and 2. An
// index into the array is therefore not an ordinal; use the ordinal field for Direct3D calls.
void GR_D3D_EnumerateAdapters() {
  delete[] g_D3D.adapters;
  g_D3D.adapters = nullptr;
  g_D3D.adapterCount = 0;
  if (!g_D3D.d3d) return;
  UINT count = g_D3D.d3d->GetAdapterCount();
  if (count == 0) return;
  g_D3D.adapters = new D3DAdapterInfo[count];
  int kept = 0;
  for (UINT ord = 0; ord < count; ord++) {
    D3DAdapterInfo& a = g_D3D.adapters[kept];
    // A rejected adapter does not advance kept, so the slot may still hold its caps and must be
    // wiped before reuse.
    a = D3DAdapterInfo();
    if (FAILED(s_capsQuery(g_D3D.d3d, ord, &a.caps)) || a.caps.DeviceType != D3DDEVTYPE_HAL) continue;
    D3DADAPTER_IDENTIFIER9 id{};
    g_D3D.d3d->GetAdapterIdentifier(ord, 0, &id);
    std::memcpy(a.description, id.Description, sizeof(id.Description));
    // Forces a terminator, because the description is later read as a C string.
    a.description[511] = 0;
    std::memcpy(a.deviceName, id.DeviceName, sizeof(id.DeviceName));
    a.deviceName[sizeof(id.DeviceName) - 1] = 0;
    a.adaptersInGroup = a.caps.NumberOfAdaptersInGroup;
    a.ordinal = int32_t(ord);
    D3DDISPLAYMODE mode{};
    if (SUCCEEDED(g_D3D.d3d->GetAdapterDisplayMode(ord, &mode))) {
      a.width = int32_t(mode.Width);
      a.height = int32_t(mode.Height);
      a.bitsPerPixel = Window_GetDisplayBitsPerPixel() > 0 ? Window_GetDisplayBitsPerPixel() : 32;
      a.refreshRate = int32_t(mode.RefreshRate);
    } else {
      a.width = 640;
      a.height = 480;
      a.bitsPerPixel = 8;
      a.refreshRate = 60;
    }
    a.monitor = g_D3D.d3d->GetAdapterMonitor(ord);
    if (a.width < a.height) a.flags |= 1;
    // Direct3D reports a group size of 0 for a subordinate head of a multi-head card; flag 2 marks
    // it for the linking pass below.
    if (a.adaptersInGroup == 0) {
      a.flags |= 2;
      a.masterOrdinal = a.caps.MasterAdapterOrdinal;
    }
    kept++;
  }
  g_D3D.adapterCount = kept;
  // Links run in a second pass because a master may sit after its head in the array. Each head is
  // inserted straight after its master: with master 0 and heads 1 and 2, the list becomes 0, 1 and
  // then 0, 2, 1.
  for (int i = 0; i < kept; i++) {
    D3DAdapterInfo& head = g_D3D.adapters[i];
    if (!(head.flags & 2)) continue;
    for (int k = 0; k < kept; k++)
      if (k != i && g_D3D.adapters[k].ordinal == int32_t(head.masterOrdinal)) {
        head.groupMaster = &g_D3D.adapters[k];
        head.groupNext = g_D3D.adapters[k].groupNext;
        g_D3D.adapters[k].groupNext = &head;
        break;
      }
  }
}

// The forced setting wins over detection. Otherwise only the first kept adapter is examined, by a
// case-insensitive search of its description, and skipAdapterCheck turns that off. The flags are
// only ever raised here, not cleared.
void GR_D3D_DetectManualClears() {
  if (g_D3D.forceManualClears) {
    g_D3D.manualClears = g_D3D.manualFlushMode = true;
  } else if (!g_D3D.skipAdapterCheck && g_D3D.adapterCount > 0) {
    std::string d = g_D3D.adapters[0].description;
    for (char& c : d) c = char(std::tolower((unsigned char)c));
    if (d.find("intel") != std::string::npos) {
      g_D3D.manualClears = g_D3D.manualFlushMode = true;
      DebugConsole->Output("Switching to manual clears\n");
    }
  }
  GR_D3D_SetIntelWorkaround(g_D3D.manualFlushMode);
}

// Returns false if there is no interface or no usable adapter. If both attempts to create the
// device fail, the process exits instead of returning.
bool GR_D3D_CreateDevice(void* window, int width, int height, uint32_t info) {
  g_D3D.deviceWindow = window;
  // No desktop window manager: the plain device path, without alternate sync.
  g_D3D.preVista = true;
  g_D3D.alternateSync = false;
  g_D3D.vsync = (info & GR_INFO_VSYNC) != 0;
  uint32_t interval = g_D3D.vsync ? D3DPRESENT_INTERVAL_DEFAULT : D3DPRESENT_INTERVAL_IMMEDIATE;
  g_D3D.interpolate = (info & GR_INFO_INTERPOLATE) != 0;
  g_D3D.interpolateMask = g_D3D.interpolate ? 0x01010101u : 0;
  bool software = (info & GR_INFO_SOFTWARE_VP) || g_D3D.softwareVertexProcessing;
  // Without the FPU-preserve flag, Direct3D 9 may drop the x87 unit to single precision for the
  // whole thread, which would change the game's own double arithmetic.
  DWORD behaviour = (software ? D3DCREATE_SOFTWARE_VERTEXPROCESSING : D3DCREATE_HARDWARE_VERTEXPROCESSING) |
                    D3DCREATE_FPU_PRESERVE;
  g_D3D.keepAspect = (info & GR_INFO_KEEP_ASPECT) != 0;

  DebugConsole->Output("Create D3D9 interface\n");
  // The adapter's mode is the real display's, so full screen draws at the screen's own size (a
  // 1,280 x 720 screen gets a 1,280 x 720 back buffer, not a larger one scaled down). The in-memory
  // window leaves the mode as it is: tests choose it.
  if (Window_Exists() && !Window_IsInMemory()) {
    int dw = 0, dh = 0;
    Window_GetDisplaySize(&dw, &dh);
    // This has to come before the enumeration, which copies the mode into adapters[0], the source
    // of the full-screen size.
    d3d9::SetAdapterDisplayMode(UINT(dw > 0 ? dw : 0), UINT(dh > 0 ? dh : 0),
                                UINT(Window_GetDisplayRefreshRate()));
  }
  g_D3D.d3d = Direct3DCreate9(D3D_SDK_VERSION);
  if (!g_D3D.d3d) {
    ShowMessage("Failed to create Direct3D 9 device");
    return false;
  }
  g_D3D.plainDevice = true;
  DebugConsole->Output("Enumerate Adapters\n");
  GR_D3D_EnumerateAdapters();
  // Without an adapter there is nothing to put the device on: start-up ends with a message.
  if (g_D3D.adapterCount == 0) {
    ShowMessage("No graphics adapter reports hardware capabilities; the graphics cannot be started.");
    return false;
  }
  GR_D3D_DetectManualClears();
  const D3DAdapterInfo& first = g_D3D.adapters[0];
  // Full screen ignores the size asked for and takes the adapter's current mode.
  if (info & GR_INFO_FULLSCREEN) {
    width = first.width;
    height = first.height;
  }
  DebugConsole->Output("Selected Resolution: %dx%d\n", width, height);
  DebugConsole->Output("Prepare to create device\n");
  D3DPRESENT_PARAMETERS& pp = g_D3D.present;
  pp = D3DPRESENT_PARAMETERS();
  pp.BackBufferCount = 1;
  pp.SwapEffect = D3DSWAPEFFECT_COPY;
  g_D3D.baseSwapEffect = D3DSWAPEFFECT_COPY;
  pp.PresentationInterval = interval;
  pp.BackBufferFormat = D3DFMT_A8R8G8B8;
  FillPresentSize(width, height);
  pp.EnableAutoDepthStencil = 1;
  pp.AutoDepthStencilFormat = D3DFMT_D24S8;
  pp.MultiSampleType = D3DMULTISAMPLE_NONE;
  g_D3D.multisampleLevel = 0;
  pp.hDeviceWindow = window;
  g_D3D.fullscreen = (info & GR_INFO_FULLSCREEN) != 0;
  pp.Windowed = g_D3D.fullscreen ? 0 : 1;
  DebugConsole->Output("Creating D3D device - ARGB=32bit, D24S8, SwapEffect=Copy, %s\n",
                       software ? "Software vertex processing" : "Hardware vertex processing");
  HRESULT hr =
      g_D3D.d3d->CreateDevice(UINT(first.ordinal), D3DDEVTYPE_HAL, window, behaviour, &pp, &g_D3D.device);
  // The second attempt asks for less: a 16-bit depth buffer, the discard swap effect and, through
  // 0x22, software vertex processing with the FPU flag kept.
  if (FAILED(hr)) {
    pp.AutoDepthStencilFormat = D3DFMT_D16;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    DebugConsole->Output(
        "Creating D3D device - ARGB=32bit, D16, SwapEffect=Discard, Software Vertex Processing\n");
    hr = g_D3D.d3d->CreateDevice(UINT(first.ordinal), D3DDEVTYPE_HAL, window, 0x22, &pp, &g_D3D.device);
    if (FAILED(hr)) {
      ShowMessage(
          "Failed to create Direct3D Device. Please check that your drivers are up-to-date. Alternatively "
          "try "
          "switching your computer to a lower resolution to reduce graphics memory requirements.");
      std::exit(-1);
    }
  }
  g_D3D.device->SetPresentSink(&s_sink);
  DebugConsole->Output("Creating screen render target\n");
  g_D3D.backBufferWidth = width;
  g_D3D.backBufferHeight = height;
  DebugConsole->Output("Get Device Caps\n");
  g_D3D.device->GetDeviceCaps(&g_D3D.caps);
  g_D3D.multisampleSupport = 0;
  // Each sample count is also its own bit, so support for 2, 4 and 8 samples is stored as 14.
  for (uint32_t s : {2u, 4u, 8u, 16u})
    if (SUCCEEDED(g_D3D.d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, pp.BackBufferFormat, 1,
                                                        D3DMULTISAMPLE_TYPE(s), nullptr)))
      g_D3D.multisampleSupport |= s;
  g_D3D.maxRenderTargets = int32_t(std::min<DWORD>(g_D3D.caps.NumSimultaneousRTs, 4));
  if (g_D3D.maxRenderTargets < 1) g_D3D.maxRenderTargets = 1;
  // -1 means that no size change is waiting.
  g_D3D.pendingWidth = g_D3D.pendingHeight = -1;
  DebugConsole->Output("Graphics initialisation end...\n");
  return true;
}

// The screen size is the smaller of the size asked for and the client area, taken per axis: 1024 x
// 768 in an 800 x 600 client gives 800 x 600. A client size of 0 counts as unknown and the
// requested size stands.
bool GR_D3D_Init(void* window, int width, int height, uint32_t info) {
  int cw = g_GameWindow.clientWidth > 0 ? g_GameWindow.clientWidth : width;
  int ch = g_GameWindow.clientHeight > 0 ? g_GameWindow.clientHeight : height;
  g_Transform.screenWidth = std::min(width, cw);
  g_Transform.screenHeight = std::min(height, ch);
  int depth = Display_GetColourDepth();
  if (depth != 16 && depth != 32) {
    ShowMessage(
        "This program requires 16-bit (High Color) or 32-bit (Full Color) mode. Please change this in your "
        "display properties and run again.");
    return false;
  }
  bool ok = GR_D3D_CreateDevice(window, g_Transform.screenWidth, g_Transform.screenHeight, info);
  Matrix id;
  Matrix_Identity(&id);
  GR_D3D_SetMatrix(GR_MATRIX_WORLD, id);
  g_States.Reset();
  GR_D3D_RestoreStates();
  GR_D3D_Clear(0, 1.0f, 0, 7);
  if (g_D3D.device) {
    GraphicsFlush();
    GR_D3D_SetViewport(0, 0, g_D3D.backBufferWidth, g_D3D.backBufferHeight);
  }
  GR_D3D_SetView(0, 0, float(g_D3D.backBufferWidth), float(g_D3D.backBufferHeight), 0);
  GR_D3D_StartUp();
  // A negative id means there is no white texture yet, so it is made once. The new id is kept if
  // the existence hook confirms it, or if that hook is not set.
  if (g_D3D.whiteTexture < 0 && s_hooks.createWhiteTexture) {
    int32_t id2 = s_hooks.createWhiteTexture();
    if (!s_hooks.textureExists || s_hooks.textureExists(id2)) g_D3D.whiteTexture = id2;
  }
  return ok;
}

// Applies the pending size, full-screen state, vsync and multisample level to the device. A failed
// reset returns false with the pending size still set, so a later call can try it again.
bool GR_D3D_Reset() {
  bool leavingFullscreen = false;
  // A saved windowed size while fullscreen is off means the game is just leaving full screen. The
  // saved size is used only if no newer size is pending.
  if (!g_D3D.fullscreen && g_D3D.savedWindowedWidth != -1) {
    leavingFullscreen = true;
    if (g_D3D.pendingWidth == -1) {
      g_D3D.pendingWidth = g_D3D.savedWindowedWidth;
      g_D3D.pendingHeight = g_D3D.savedWindowedHeight;
    }
    g_D3D.savedWindowedWidth = g_D3D.savedWindowedHeight = -1;
  }
  GR_D3D_PopAllRenderTargets();
  if (!g_D3D.device || !g_D3D.d3d) return false;
  D3DDISPLAYMODE mode{};
  if (FAILED(g_D3D.d3d->GetAdapterDisplayMode(0, &mode))) return false;
  // The multisample level is checked again against the display's present format, and falls back to
  // none if that format cannot support it.
  if (FAILED(g_D3D.d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, mode.Format, 1,
                                                   D3DMULTISAMPLE_TYPE(g_D3D.multisampleLevel), nullptr))) {
    g_D3D.multisampleLevel = 0;
    g_D3D.baseSwapEffect = D3DSWAPEFFECT_COPY;
  }
  D3DPRESENT_PARAMETERS& pp = g_D3D.present;
  pp.PresentationInterval = g_D3D.vsync ? D3DPRESENT_INTERVAL_DEFAULT : D3DPRESENT_INTERVAL_IMMEDIATE;
  int w = g_D3D.backBufferWidth, h = g_D3D.backBufferHeight;
  if (g_D3D.pendingWidth != -1) {
    w = g_D3D.pendingWidth;
    h = g_D3D.pendingHeight;
  }
  if (!g_D3D.fullscreen) {
    pp.Windowed = 1;
    if (leavingFullscreen) Window_SetFullscreen(false);
    if (g_D3D.pendingWidth == -1) {
      w = GR_Window_GetWidth();
      h = GR_Window_GetHeight();
      if (Window_Exists()) Window_SetClientSize(w, h);
    }
  } else {
    Window_SetFullscreen(true);
    pp.Windowed = 0;
    // In full screen the adapter's size beats a pending one, which is only remembered further down
    // for the return to a window.
    if (g_D3D.adapterCount > 0) {
      w = g_D3D.adapters[0].width;
      h = g_D3D.adapters[0].height;
    }
    g_D3D.backBufferWidth = w;
    g_D3D.backBufferHeight = h;
  }
  // Direct3D reads a zero back buffer size in windowed mode as "use the window's size", so both
  // sides are kept at 1 or more.
  if (w < 1) w = 1;
  if (h < 1) h = 1;
  FillPresentSize(w, h);
  if (pp.SwapEffect != D3DSWAPEFFECT_FLIPEX) {
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT(g_D3D.baseSwapEffect);
  }
  pp.MultiSampleType = D3DMULTISAMPLE_TYPE(g_D3D.multisampleLevel);
  GfxLogCall("Reset", w, h);
  HRESULT hr = g_D3D.device->Reset(&pp);
  // The retry drops multisampling and uses the discard swap effect. Storing it in baseSwapEffect
  // makes later resets start from it too.
  if (FAILED(hr)) {
    ReleaseConsole->Output("Reset() Failed: %X\n", unsigned(hr));
    g_D3D.baseSwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    g_D3D.multisampleLevel = 0;
    pp.MultiSampleType = D3DMULTISAMPLE_NONE;
    ReleaseConsole->Output("Change SWAP+Multisample type effect, try Reset() again\n");
    if (FAILED(g_D3D.device->Reset(&pp))) return false;
  }
  if (g_D3D.pendingWidth != -1 && !g_D3D.fullscreen) {
    g_D3D.backBufferWidth = g_D3D.pendingWidth;
    g_D3D.backBufferHeight = g_D3D.pendingHeight;
  }
  if (!g_D3D.fullscreen) {
    if (g_D3D.pendingWidth != -1) GR_Window_SetRememberedSize(g_D3D.pendingWidth, g_D3D.pendingHeight);
    g_D3D.backBufferWidth = GR_Window_GetWidth();
    g_D3D.backBufferHeight = GR_Window_GetHeight();
    if (Window_Exists()) Window_SetClientSize(g_D3D.backBufferWidth, g_D3D.backBufferHeight);
    // A window the user has moved stays where it is; the flag is cleared below, so this holds for
    // one reset.
    if (!g_GameWindow.movedByUser && Window_Exists()) GR_Window_Center();
  } else if (g_D3D.pendingWidth != -1) {
    GR_Window_SetRememberedSize(g_D3D.pendingWidth, g_D3D.pendingHeight);
  }
  GR_D3D_SetScreenSize(g_D3D.backBufferWidth, g_D3D.backBufferHeight);
  g_GameWindow.clientWidth = g_D3D.backBufferWidth;
  g_GameWindow.clientHeight = g_D3D.backBufferHeight;
  g_GameWindow.movedByUser = false;
  GR_D3D_Clear(0, 1.0f, 0, 7);
  g_D3D.pendingWidth = g_D3D.pendingHeight = -1;
  // A Direct3D reset returns the device's states to their defaults, so the game's own must be sent
  // again.
  GR_D3D_RestoreStates();
  return true;
}

// Surfaces go first because Direct3D 9 refuses to reset while default-pool resources are still
// held.
bool GR_D3D_ResetDevice() {
  if (s_hooks.freeAllSurfaces) s_hooks.freeAllSurfaces();
  if (!GR_D3D_Reset()) return false;
  GR_D3D_Clear(0, 1.0f, 0, 7);
  GR_D3D_RestoreStates();
  return true;
}

// Called repeatedly to count down to a reset. From 3, two calls apply the pending window size, the
// third resets the device, and at 0 nothing happens.
void GR_D3D_RunPendingReset() {
  if (g_D3D.resetCountdown > 1) {
    GR_Window_ApplyPendingSize();
    g_D3D.resetCountdown--;
  } else if (g_D3D.resetCountdown == 1) {
    GR_D3D_ResetDevice();
    g_D3D.resetCountdown = 0;
  }
}

void GR_D3D_PrefaultBackBuffer() {
  IDirect3DDevice9* dev = g_D3D.device;
  IDirect3DSurface9* back = nullptr;
  if (!dev || FAILED(dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back)) || !back) return;
  d3d9::PrefaultPixels(back->bits.data(), back->bits.size());
  // GetBackBuffer adds a reference, which must be given back or a later device reset would fail.
  back->Release();
}

// Does nothing if a scene is already open, so scenes do not nest. Only the "not reset" state
// triggers a reset, since a device that is still lost cannot be reset yet.
void GR_D3D_BeginScene() {
  IDirect3DDevice9* dev = g_D3D.device;
  if (!dev || g_D3D.sceneDepth != 0) return;
  if (dev->TestCooperativeLevel() == D3DERR_DEVICENOTRESET) GR_D3D_ResetDevice();
  dev->BeginScene();
  GR_D3D_PopAllRenderTargets();
  int cw = 0, ch = 0;
  if (Window_Exists()) Window_GetClientSize(&cw, &ch);
  // An empty client area leaves the last known size in place.
  if (cw > 0 && ch > 0) {
    g_GameWindow.clientWidth = cw;
    g_GameWindow.clientHeight = ch;
  }
  g_D3D.sceneDepth++;
}

// Acts only when exactly one scene is open. Batched drawing is flushed before each change of
// render target, as it would otherwise land in the wrong one, and the vertex buffers end their
// frame after the last flush.
void GR_D3D_EndScene() {
  IDirect3DDevice9* dev = g_D3D.device;
  if (!dev || g_D3D.sceneDepth != 1) return;
  GraphicsFlush();
  if (s_hooks.frameEnd) {
    s_hooks.frameEnd();
    // Sends out whatever the frame-end hook has drawn.
    GraphicsFlush();
  }
  g_D3D.sceneDepth--;
  GraphicsFlush();
  if (GR_RenderTargets_Depth() == 1) GR_D3D_PopRenderTargets();
  GraphicsFlush();
  GR_D3D_EndFrameVertexBuffers();
  dev->EndScene();
  GR_D3D_PopAllRenderTargets();
}

bool GR_D3D_Present() {
  if (!g_D3D.device) return false;
  GR_Window_ShowPending();
  GfxLogCall("Present");
  return SUCCEEDED(g_D3D.device->Present(nullptr, nullptr, nullptr, nullptr));
}

// Paces frames to the room speed by sleeping for most of the time left, then polling for the
// vertical blank. It needs both alternateSync and vsync; GR_D3D_CreateDevice turns alternateSync
// off.
void GR_D3D_WaitForVBlank() {
  if (!g_D3D.alternateSync || !g_D3D.vsync || g_D3D.resetCountdown == 1 || !g_D3D.device) return;
  int64_t previous = s_lastPresentTime;
  float P = 16666.666f;
  if (g_D3D.adapterCount > 0 && g_D3D.adapters[0].refreshRate > 0) {
    P = 1000000.0f / float(g_D3D.adapters[0].refreshRate);
    if (g_D3D.adapters[0].interlaced) P *= 0.5f;
  }
  int64_t now = Timing_Time();
  if (s_lastPresentTime == -1) s_lastPresentTime = now;
  int64_t elapsed = now - s_lastPresentTime;
  int speed = s_hooks.roomSpeed ? s_hooks.roomSpeed() : 60;
  if (speed < 1) speed = 1;
  int64_t frameTime = 1000000 / speed;
  if (elapsed - s_carry < frameTime) {
    // Stops 0.9 of a refresh short so that polling catches the blank. At 60 Hz and room speed 30,
    // with 5,000 elapsed and no carry, it sleeps 33,333 - 15,000 - 5,000 = 13,333 microseconds.
    int64_t wait = int64_t(double(frameTime) - 0.9 * P - double(elapsed) + double(s_carry));
    wait = std::clamp<int64_t>(wait, 0, 1000000);
    Timing_Wait(wait);
    D3DRASTER_STATUS rs{};
    // The loop is bounded, and a failed query ends it, so a driver that never reports a blank
    // cannot hang the game.
    for (int i = 0; i < 1000000; i++)
      if (FAILED(g_D3D.device->GetRasterStatus(0, &rs)) || rs.InVBlank) break;
  }
  s_lastPresentTime = Timing_Time();
  if (previous != -1) {
    // Adds the target time less the real interval: a 34,000 microsecond frame against 33,333 adds
    // -667, which shortens the next wait. The clamp to one refresh period stops a long stall from
    // being repaid over many frames.
    s_carry += previous - s_lastPresentTime + frameTime;
    s_carry = std::clamp<int64_t>(s_carry, -int64_t(P), int64_t(P));
  }
}

bool Start_Frame() {
  if (!g_D3D.device) return false;
  ProfileScope section(PROFILE_MARKER, kProfileStartFrame);
  GR_D3D_BeginScene();
  if (s_hooks.frameStart) s_hooks.frameStart();
  return true;
}

// Passing false closes the frame without showing it, as GR_D3D_PrepareForDialog does. The recorded
// duration covers the wait for the blank as well as the present.
bool End_Frame(bool present) {
  if (!g_D3D.device) return false;
  ProfileScope section(PROFILE_MARKER, kProfileEndFrame);
  GR_D3D_EndScene();
  int64_t start = Timing_Time();
  GR_D3D_WaitForVBlank();
  if (present) GR_D3D_Present();
  g_D3D.lastPresentDuration = Timing_Time() - start;
  g_D3D.frameCount++;
  GR_Texture_EndFrame();
  return true;
}

// Leaves full screen so that a dialog can be seen. An open scene is closed before the reset and a
// new one started after it; the result is that of the last step run.
bool GR_D3D_PrepareForDialog() {
  bool result = GR_Window_ShowPending();
  if (!g_D3D.fullscreen) return result;
  g_D3D.fullscreen = false;
  bool open = g_D3D.sceneDepth > 0;
  if (open) End_Frame(false);
  result = GR_D3D_Reset();
  if (open) result = Start_Frame();
  return result;
}

// The low word of a Direct3D shader version holds major and minor, so pixel shader 2.0,
// 0xFFFF0200, masks to 0x200 and passes.
bool GR_D3D_ShadersSupported() {
  return (g_D3D.caps.VertexShaderVersion & 0xFFFF) >= 0x200 &&
         (g_D3D.caps.PixelShaderVersion & 0xFFFF) >= 0x200;
}

void GR_D3D_Shutdown() {
  if (g_D3D.whiteTexture >= 0 && s_hooks.freeTexture) s_hooks.freeTexture(g_D3D.whiteTexture);
  // Cleared so that a second call, or one after GR_ReleaseAll, does not free the texture twice.
  g_D3D.whiteTexture = -1;
  if (s_hooks.freeAllSurfaces) s_hooks.freeAllSurfaces();
  GR_D3D_FreeVertexBuffers();
  GR_D3D_Release();
}

void GR_ReleaseAll() {
  GR_D3D_PopAllRenderTargets();
  // The white texture belongs to the texture table: it goes through the table before the renderer
  // frees whatever textures are left.
  if (g_D3D.whiteTexture >= 0 && s_hooks.freeTexture) s_hooks.freeTexture(g_D3D.whiteTexture);
  g_D3D.whiteTexture = -1;
  GR_Texture_FreeAll();
  GR_D3D_Shutdown();
  // The array must go before g_D3D is overwritten, which would lose the only pointer to it. The
  // fresh context also puts every setting in g_D3D back to its default.
  delete[] g_D3D.adapters;
  D3DDeviceContext fresh;
  g_D3D = fresh;
  g_States.Reset();
  s_lastPresentTime = -1;
  s_carry = 0;
}
