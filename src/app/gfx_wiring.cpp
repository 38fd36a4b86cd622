/*
 * Connects the renderer with the rest of the runner by filling tables of function pointers, and
 * starts the graphics from the game header and the command-line flags. The small functions in the
 * unnamed namespace adapt one side's calls to the other's and hold no state; they work on globals
 * such as g_D3D, g_Gui and CurrentRoom. The install functions only hand tables over, whereas
 * Runner_StartGraphics creates the window, then the device, then the device textures, each step
 * needing the one before. Runner_ClearFrame picks the colour a frame starts from.
 */
#include "app/gfx_wiring.h"

#include <cstring>

#include "platform/window/window.h"
#include "core/console.h"
#include "gamedata/game_data.h"
#include "gamedata/game_header.h"
#include "gfx/batch.h"
#include "gfx/clear.h"
#include "gfx/d3d_device.h"
#include "gfx/game_window.h"
#include "gfx/render_state.h"
#include "gfx/texture.h"
#include "gfx/transform.h"
#include "world/builtins_instance.h"
#include "world/command_line.h"
#include "world/error_report.h"
#include "world/room.h"
#include "world/run_room.h"
#include "assets/background.h"
#include "assets/font.h"
#include "assets/sprite.h"
#include "assets/texture.h"
#include "draw/room_draw.h"
#include "draw/surface.h"
#include "input/io_events.h"
#include "input/virtual_keys.h"
#include "builtin_images/builtin_images.h"
#include "devtools/debug_overlay.h"
#include "services/callbacks.h"
#include "app/entry.h"
#include "app/startup.h"

namespace {

// ---- the texture table's device: renderer textures ----------------------------------------------

void Report(CD3DTexture* t, uint32_t* texW, uint32_t* texH) {
  *texW = t ? uint32_t(t->width) : 0;
  *texH = t ? uint32_t(t->height) : 0;
}

// Only bit 2 of flags is passed on to the renderer. texW and texH receive the size the texture
// really got, which callers must use instead of the size asked for; both are 0 when creation
// failed.
CD3DTexture* DeviceCreate(uint32_t w, uint32_t h, uint32_t flags, int32_t format, uint32_t* texW,
                          uint32_t* texH) {
  CD3DTexture* t = GR_Texture_Create(int(w), int(h), 1, flags & 2, format);
  Report(t, texW, texH);
  return t;
}

// The pixels are four bytes each, packed row after row, and go into the format numbered 6 that the
// four-byte "RAW " images below also use.
CD3DTexture* DeviceFromPixels(const uint8_t* bgra, uint32_t w, uint32_t h, uint32_t* texW, uint32_t* texH) {
  CD3DTexture* t = GR_Texture_Create(int(w), int(h), 1, 0, 6);
  if (t) GR_Texture_Upload(t, 0, int(w), int(h), bgra);
  Report(t, texW, texH);
  return t;
}

// The table hands "RAW " data over already converted to the renderer's layout; image files as they are.
CD3DTexture* DeviceFromFileData(const uint8_t* data, uint32_t size, uint32_t* w, uint32_t* h, uint32_t* texW,
                                uint32_t* texH) {
  *w = *h = *texW = *texH = 0;
  if (!data) return nullptr;
  // A "RAW " block has a 16-byte header: the tag, then width, height and kind as 32-bit numbers,
  // with the pixels from byte 16. The fields are copied out with memcpy because data need not be
  // aligned for a 32-bit read.
  if (size >= 16 && std::memcmp(data, "RAW ", 4) == 0) {
    uint32_t rw, rh, kind;
    std::memcpy(&rw, data + 4, 4);
    std::memcpy(&rh, data + 8, 4);
    std::memcpy(&kind, data + 12, 4);
    *w = rw;
    *h = rh;
    // Kind 0 has four bytes a pixel and kind 1 two, so 64 x 64 needs 16384 or 8192 bytes after the
    // header. The product is taken in 64 bits: 65536 x 65536 would wrap to 0 in 32 bits and pass.
    // On refusal w and h still hold the header's size, while texW and texH stay 0.
    if (kind > 1 || rw == 0 || rh == 0 || uint64_t(rw) * rh * (kind == 0 ? 4 : 2) > size - 16) return nullptr;
    CD3DTexture* t = GR_Texture_Create(int(rw), int(rh), 1, 0, kind == 0 ? 6 : 11);
    if (t) GR_Texture_Upload(t, 0, int(rw), int(rh), data + 16);
    Report(t, texW, texH);
    return t;
  }
  GR_ImageInfo info{};
  CD3DTexture* t = GR_Texture_CreateFromFileData(const_cast<uint8_t*>(data), size, &info, 6);
  // A texture with neither a device texture nor data waiting to be decoded has no picture. Its
  // record is freed here and the caller sees a plain failure with all four sizes 0. Pending data
  // must count as success, or images decoded on first use would be rejected.
  if (t && !t->texture && !t->pendingData) {
    GR_Texture_Free(t);
    return nullptr;
  }
  *w = info.width;
  *h = info.height;
  Report(t, texW, texH);
  return t;
}

bool DeviceUpload(CD3DTexture* t, const uint8_t* bgra, uint32_t w, uint32_t h) {
  return GR_Texture_Upload(t, 0, int(w), int(h), bgra);
}
bool DeviceRelease(CD3DTexture* t) { return GR_Texture_Free(t); }
void DevicePreload(CD3DTexture* t) { GR_Texture_Preload(t); }
void DeviceSetPriority(CD3DTexture* t, uint32_t priority) { GR_Texture_SetPriority(t, priority); }
// The renderer's flush has no options, so the table's argument is ignored.
void DeviceFlushAll(bool) { GR_Texture_FlushAll(); }

// Filled by position, so the order must follow the members of TextureDevice. DeviceCreate and its
// neighbours have different signatures, but DeviceRelease and DeviceUpload are easily misplaced
// when a member is added.
const TextureDevice kRendererTextures = {DeviceCreate,  DeviceFromPixels, DeviceFromFileData, DeviceUpload,
                                         DeviceRelease, DevicePreload,    DeviceSetPriority,  DeviceFlushAll};

// All four bytes are equal, so the order of the colour channels does not matter. A white texel
// multiplied by a vertex colour gives that colour, which lets plain shapes go through the textured
// path.
int32_t CreateWhiteTexture() {
  const uint8_t white[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  return Texture_CreateFromRGBA(1, 1, white, 4);
}

// Window points to GUI coordinates: the inverse of the GUI matrix the last GUI pass set up.
bool GuiInverse(double m[16]) {
  for (int i = 0; i < 16; i++) m[i] = g_Gui.inverse[i];
  return true;
}

// ---- drawing the visible virtual keys --------------------------------------------------------------

void KeySizes(int32_t* guiWidth, int32_t* guiHeight, int32_t* backWidth, int32_t* backHeight,
              int32_t* offsetX, int32_t* offsetY) {
  *guiWidth = g_Gui.width;  // -1: the back buffer's
  *guiHeight = g_Gui.height;
  *backWidth = g_D3D.backBufferWidth;
  *backHeight = g_D3D.backBufferHeight;
  int l = 0, t = 0, r = 0, b = 0;
  GR_AppSurface_GetDisplayRect(&l, &t, &r, &b);
  *offsetX = l;
  *offsetY = t;
}

// Plain rectangles in window pixels over whatever the frame drew: the render states, matrices and
// viewport are set for this draw alone and put back after it.
void KeyTriangles(const float* xy, int32_t count, uint32_t colour) {
  // xy holds count points as x, y pairs, three points to a triangle. A negative whiteTexture means
  // none has been made and is not looked up; without a texture or device the keys are simply not
  // drawn.
  CD3DTexture* white = g_D3D.whiteTexture >= 0 ? Texture_Get(g_D3D.whiteTexture) : nullptr;
  if (!g_D3D.device || !white || count <= 0) return;
  // Vertices already batched belong to the frame's own states and matrices, so they must be drawn
  // before anything is changed.
  GraphicsFlush();
  g_States.PushState();
  for (int entry : {1, 4, 5, 8, 13, 21, 25}) g_States.SetRenderState(entry, 0);  // no depth, culling, fog ...
  g_States.SetRenderState(24, 0xF);                                              // every colour channel
  Matrix saved[3];
  // The matrix constants double as indexes into saved, so they must stay within 0 to 2.
  for (int i : {GR_MATRIX_VIEW, GR_MATRIX_PROJECTION, GR_MATRIX_WORLD}) GR_D3D_GetMatrix(i, &saved[i]);
  int32_t viewport[4];
  std::memcpy(viewport, g_Transform.viewport, sizeof viewport);
  float W = float(g_D3D.backBufferWidth), H = float(g_D3D.backBufferHeight);
  GR_D3D_SetViewport(0, 0, g_D3D.backBufferWidth, g_D3D.backBufferHeight);
  Matrix m;
  // The view matrix set below shifts window pixels so that the middle of the back buffer lies at
  // the origin of this projection. At 1280 x 720 the corner (0, 0) moves to (-640, -360). Depth
  // 0.5 becomes 16000.5, between the planes at 1 and 32000. The sign of the height follows
  // verticalSign so that y runs the right way.
  Matrix_BuildOrtho(&m, W, -(g_Transform.verticalSign * H), 1.0f, 32000.0f);
  GR_D3D_SetMatrix(GR_MATRIX_PROJECTION, m);
  Matrix_Identity(&m);
  GR_D3D_SetMatrix(GR_MATRIX_WORLD, m);
  m.m[12] = -W * 0.5f;
  m.m[13] = -H * 0.5f;
  m.m[14] = 16000.0f;
  GR_D3D_SetMatrix(GR_MATRIX_VIEW, m);
  // When no vertices can be had the fill is skipped, but the restoring below still runs.
  if (auto* v = reinterpret_cast<VertexPCT*>(
          GR_D3D_AllocVerts(4 /* triangle list */, white, sizeof(VertexPCT), count)))
    for (int32_t i = 0; i < count; i++) v[i] = {xy[2 * i], xy[2 * i + 1], 0.5f, colour, 0.0f, 0.0f};
  // Draws the keys while their states are still set; restoring first would draw them with the
  // frame's matrices.
  GraphicsFlush();
  for (int i : {GR_MATRIX_VIEW, GR_MATRIX_PROJECTION, GR_MATRIX_WORLD}) GR_D3D_SetMatrix(i, saved[i]);
  GR_D3D_SetViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
  g_States.PopState();
}

const VirtualKeyDrawing kKeyDrawing = {KeySizes, KeyTriangles};

// Gives 60 when there is no current room or its speed is zero or negative, so the result is always
// positive.
int RoomSpeed() { return CurrentRoom && CurrentRoom->speed > 0 ? CurrentRoom->speed : 60; }
void ReportError(const char* text) { Error_Report(text, false); }
// The graphics' start-up messages: a message box with the game's caption, or the error console when no
// dialog may be shown.
void ShowStartupMessage(const char* text) {
  if (g_RunnerFlags.noDialogs)
    ErrorConsole->Output("%s\n", text);
  else
    Display_MessageBox(text);
}
bool Launched() { return LaunchedGame; }

}  // namespace

// Gives the renderer and the window their ways back into rooms, textures, input and the debug
// overlay. Nothing is drawn or created here.
void Runner_InstallRendererHooks() {
  GR_RunnerHooks hooks;
  hooks.roomSpeed = RoomSpeed;
  hooks.showMessage = ShowStartupMessage;
  hooks.reportError = ReportError;
  hooks.processMessages = ProcessMessages;
  hooks.createWhiteTexture = CreateWhiteTexture;
  hooks.textureExists = Texture_Exists;
  hooks.freeTexture = Texture_Free;
  hooks.freeAllSurfaces = GR_Surface_FreeAll;  // a device reset loses every surface
  hooks.frameStart = DebugOverlay_FrameReset;
  hooks.frameEnd = DebugOverlay_Draw;
  GR_SetRunnerHooks(&hooks);
  GR_WindowInputHandlers input;
  input.gameEnd = F_GameEnd;
  input.launchedGame = Launched;
  input.devicesChanged = Joystick_Detect;
  input.pauseEvent = OS_RaisePauseEvent;
  GR_Window_SetInputHandlers(&input);
}

// The device options and texture settings are set before GR_D3D_Init, and the texture passes run
// only after it succeeded. error is written only when the result is false.
bool Runner_StartGraphics(std::string* error) {
  g_D3D.softwareVertexProcessing = g_RunnerFlags.softwareVertexProcessing;
  g_D3D.forceManualClears = g_RunnerFlags.adapterWorkarounds;
  g_D3D.skipAdapterCheck = g_RunnerFlags.noAdapterWorkarounds;
  // noVertexBuffers wins when both flags are set; with neither, the pool method is used.
  GR_D3D_SetVertexBufferMethod(g_RunnerFlags.noVertexBuffers       ? GR_VB_SYSTEM
                               : g_RunnerFlags.vertexBufferMethod0 ? GR_VB_RING
                                                                   : GR_VB_POOL);
  GR_Texture_SetCreateOnDemand(g_GameData.iniSettings.createTexturesOnDemand);
  GR_Texture_SetGlobalScale(1);  // each game starts at full size
  // The game data lasts until the textures are freed: its images need no copy and decode on first use.
  GR_Texture_SetGameDataRange(g_GameData.data, g_GameData.size, GameData_IsInProgramFile(g_GameData.data));

  DebugConsole->Output("Create Window\n");
  // Width and height fall back separately: a header with width 0 and height 720 gives 640 x 720.
  int width = g_GameHeader.windowWidth > 0 ? g_GameHeader.windowWidth : 640;
  int height = g_GameHeader.windowHeight > 0 ? g_GameHeader.windowHeight : 480;
  uint32_t info = g_GameHeader.infoFlags;
  // Clears the full-screen bit in a local copy, so the header keeps its value. Window and device
  // must both get this same copy, or they would disagree about the mode.
  if (g_RunnerFlags.windowed) info &= ~uint32_t(GR_INFO_FULLSCREEN);
  GR_Window_Create(width, height, info, g_GameHeader.displayName.c_str());

  DebugConsole->Output("Init Graphics\n");
  DebugConsole->Output("GR_D3D_Init()\n");
  if (!GR_D3D_Init(nullptr, width, height, info)) {
    *error = "the graphics could not be started";
    return false;
  }
  // Pictures already in the tables get their device textures now that a device exists.
  DebugConsole->Output("Background_InitTextures()\n");
  Background_InitTextures();
  DebugConsole->Output("Sprite_InitTextures()\n");
  Sprite_InitTextures();
  DebugConsole->Output("Font_InitTextures()\n");
  Font_InitTextures();
  // The debug font draws text when no font is set.
  BuiltinImages_MakeDebugFontTexture();
  return true;
}

// The table has static storage, so the pointer handed over stays valid for the whole run.
void Runner_InstallTextureDevice() { Texture_SetDevice(&kRendererTextures); }

void Runner_InstallGuiInput() {
  IO_SetGuiInverseMatrix(GuiInverse);
  IO_SetVirtualKeyDrawing(&kKeyDrawing);
}

// A room that shows its colour overrides the window's. The top byte of the room colour is replaced
// by full alpha: 0x00336699 becomes 0xFF336699. Depth is cleared to 1.0.
void Runner_ClearFrame() {
  uint32_t colour = GR_Window_GetColourARGB();
  if (CurrentRoom && CurrentRoom->showColour) colour = 0xFF000000u | (CurrentRoom->colour & 0xFFFFFF);
  GR_D3D_Clear(colour, 1.0f, 0, 7);
}
