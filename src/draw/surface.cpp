/*
 * Keeps the table of off-screen surfaces and does the work of making, resizing, targeting, drawing
 * and reading them. Drawing and reading look an id up in the table and pass its texture on to the
 * texture layer. Switching slot 0 saves the viewport, view, orthographic flag and four target ids
 * on a view stack, in step with the device's own target stack; a reset pops both, so each
 * successful switch needs one reset. Target switches, single frees, resizes and pixel reads flush
 * the pending drawing first. The application surface's size is also kept in g_AppSurface and must
 * be updated with the table.
 */
#include "draw/surface.h"

#include <cstring>
#include <map>
#include <vector>

#include "core/console.h"
#include "core/memory_manager.h"
#include "gamedata/game_header.h"
#include "gfx/batch.h"
#include "gfx/d3d_device.h"
#include "gfx/render_target.h"
#include "gfx/screen_copy.h"
#include "gfx/texture.h"
#include "gfx/transform.h"
#include "world/error_report.h"
#include "assets/bitmap32.h"
#include "assets/texture.h"
#include "assets/tpe_draw.h"
#include "draw/layers/layer_views.h"
#include "draw/room_draw.h"

namespace {
// Pi / 180. Callers give angles in degrees and they are turned into radians for the texture
// drawers: 90 becomes about 1.5708.
constexpr float kDegToRad = 0.01745329238474369f;
// Owns its CSurface objects: whoever erases an entry must delete the object, and pointers from
// GR_Surface_Get end with it.
std::map<int32_t, CSurface*> s_table;
// Only goes up until GR_Surface_ResetAll, so the id of a freed surface does not come back to mean
// another one.
int32_t s_nextId = 0;
// The surface bound to each of the four target slots, -1 for none.
int32_t s_targets[4] = {-1, -1, -1, -1};
// A flat array of words, 14 for each slot-0 switch, with the newest entry at the end.
std::vector<int32_t> s_viewStack;

// Copies the bits instead of converting, so that a float can share the integer stack: a view x of
// 0.5 comes back as 0.5, where a conversion would have made it 0. WordFloat is the inverse.
int32_t FloatWord(float f) {
  int32_t w;
  std::memcpy(&w, &f, 4);
  return w;
}
float WordFloat(int32_t w) {
  float f;
  std::memcpy(&f, &w, 4);
  return f;
}

// A negative id makes a new entry; any other id gets a new texture in its existing entry, and is
// refused with -1 if there is none. The entry's old texture is overwritten, not freed, so the
// caller must have released it before. The format counts only when special is set.
int32_t CreateWith(int32_t w, int32_t h, int32_t id, bool special, int32_t format) {
  CSurface* s;
  if (id < 0) {
    while (s_table.count(s_nextId) && s_table[s_nextId]) s_nextId++;
    id = s_nextId++;
    s = new CSurface();
    s->id = id;
    s_table[id] = s;
  } else {
    auto it = s_table.find(id);
    if (it == s_table.end() || !it->second) return -1;
    s = it->second;
  }
  int32_t tex = Texture_CreateBlank(w, h, true, special, special ? format : 0);
  if (tex >= 0) {
    s->texture = tex;
    s->width = w;
    s->height = h;
    if (id == g_AppSurface.id) {
      g_AppSurface.width = w;
      g_AppSurface.height = h;
    }
    return id;
  }
  // When no texture can be made the entry goes too, even one that existed before the call, so
  // pointers to that surface are no longer valid.
  if (id == g_AppSurface.id) g_AppSurface.width = g_AppSurface.height = 1;
  delete s;
  s_table.erase(id);
  return -1;
}

// Frees the texture but leaves the entry with its old texture number, so the caller must delete
// the entry or clear the number straight after. A surface that is a current target is taken off
// first, so that its texture is not freed while bound.
void ReleaseTexture(int32_t id) {
  CSurface* s = GR_Surface_Get(id);
  if (!s) return;
  for (int32_t t : s_targets)
    if (t == id) {
      GR_Surface_ResetTarget();
      // The reset rewrites s_targets, the very array being walked, so the loop stops here.
      break;
    }
  if (s->texture >= 0) Texture_Free(s->texture);
}

// In the layer mode a target's view goes through the default camera, so that the camera state
// scripts read matches what is drawn; without that camera the view is set directly.
void SetView(float x, float y, float w, float h, float angle) {
  if (!g_GameHeader.layerMode || !RoomDraw_SetDefaultCameraView(x, y, w, h, angle))
    GR_D3D_SetView(x, y, w, h, angle);
}

// The view gets the same size as the viewport, so one unit of drawing covers one pixel of the
// surface.
void SetWholeView(int32_t w, int32_t h) {
  GR_D3D_SetViewport(0, 0, w, h);
  SetView(0, 0, (float)w, (float)h, 0);
}
}  // namespace

int32_t GR_Surface_Create(int32_t w, int32_t h, int32_t id) { return CreateWith(w, h, id, false, 0); }
int32_t GR_Surface_CreateExt(int32_t w, int32_t h, int32_t id, int32_t format) {
  return CreateWith(w, h, id, true, format);
}

CSurface* GR_Surface_Get(int32_t id) {
  // Uses find, since operator[] would add a null entry for each unknown id asked about.
  auto it = s_table.find(id);
  return it == s_table.end() ? nullptr : it->second;
}
bool GR_Surface_Exists(int32_t id) { return GR_Surface_Get(id) != nullptr; }

int32_t GR_Surface_GetWidth(int32_t id) {
  if (id == g_AppSurface.id && GR_Surface_Exists(id)) return g_AppSurface.width;
  CSurface* s = GR_Surface_Get(id);
  return s ? s->width : -1;
}
int32_t GR_Surface_GetHeight(int32_t id) {
  if (id == g_AppSurface.id && GR_Surface_Exists(id)) return g_AppSurface.height;
  CSurface* s = GR_Surface_Get(id);
  return s ? s->height : -1;
}
int32_t GR_Surface_GetTexture(int32_t id) {
  CSurface* s = GR_Surface_Get(id);
  return s ? s->texture : -1;
}

// Without force the application surface is left alone. The texture is released before the entry is
// erased, because ReleaseTexture finds it through the table.
void GR_Surface_Free(int32_t id, bool force) {
  if (!force && id == g_AppSurface.id) return;
  GraphicsFlush();
  ReleaseTexture(id);
  auto it = s_table.find(id);
  if (it == s_table.end()) return;
  delete it->second;
  s_table.erase(it);
}

// Keeps the id but not the picture, since the new texture starts blank. On false there is no
// longer a surface under this id.
bool GR_Surface_Resize(int32_t id, int32_t w, int32_t h) {
  GraphicsFlush();
  ReleaseTexture(id);
  CSurface* s = GR_Surface_Get(id);
  if (!s) return false;
  s->texture = -1;
  s->width = s->height = 0;
  if (id == g_AppSurface.id) g_AppSurface.width = g_AppSurface.height = 1;
  return GR_Surface_Create(w, h, id) >= 0;
}

std::vector<int32_t> GR_Surface_Ids() {
  std::vector<int32_t> ids;
  for (auto& e : s_table) ids.push_back(e.first);
  return ids;
}

void GR_Surface_FreeAll() {
  std::vector<int32_t> ids;
  for (auto& e : s_table) ids.push_back(e.first);
  // Textures go first, while every id can still be looked up; the objects are deleted after that.
  // The id counter is kept, so later surfaces still get new ids.
  for (int32_t id : ids) ReleaseTexture(id);
  for (auto& e : s_table) delete e.second;
  s_table.clear();
  g_AppSurface.id = APP_SURFACE_NONE;
}

void GR_Surface_ResetAll() {
  for (auto& e : s_table) delete e.second;
  s_table.clear();
  s_nextId = 0;
  for (int32_t& t : s_targets) t = -1;
  s_viewStack.clear();
  GR_SetOrthographic(false);
}

int32_t GR_Surface_StackDepth() { return (int32_t)s_viewStack.size(); }
int32_t GR_Surface_CurrentTarget(int32_t slot) { return slot >= 0 && slot < 4 ? s_targets[slot] : -1; }

// Slot 0 saves the present state, binds the texture and sets a view over the whole surface. Slots
// 1 to 3 only bind: they push nothing, and return to their earlier ids when a slot-0 entry saved
// before them is popped.
bool GR_Surface_SetTarget(int32_t slot, int32_t id) {
  if (slot < 0 || slot >= 4 || !g_D3D.device) return false;
  GraphicsFlush();
  CSurface* s = GR_Surface_Get(id);
  if (!s) return false;
  CD3DTexture* tex = Texture_Get(s->texture);
  if (!tex) return false;
  // The limit is in words: 35 entries are 490 words and one more is let in, while 36 entries are
  // 504 words and are refused.
  if ((int32_t)s_viewStack.size() >= SURFACE_STACK_LIMIT_WORDS) return false;
  if (slot != 0) {
    s_targets[slot] = id;
    return GR_Texture_SetRenderTarget(slot, tex);
  }
  const int32_t* vp = g_Transform.viewport;
  const float* v = g_Transform.currentView;
  // The order is a contract with GR_Surface_ResetTarget: words 0 to 3 viewport, 4 to 8 view, 9
  // orthographic flag, 10 to 13 targets. It must be filled before the new target is bound, as the
  // steps below replace these values.
  int32_t entry[SURFACE_STACK_ENTRY_WORDS] = {
      vp[0],           vp[1],           vp[2],           vp[3],           FloatWord(v[0]),
      FloatWord(v[1]), FloatWord(v[2]), FloatWord(v[3]), FloatWord(v[4]), GR_IsOrthographic() ? 1 : 0,
      s_targets[0],    s_targets[1],    s_targets[2],    s_targets[3]};
  s_viewStack.insert(s_viewStack.end(), entry, entry + SURFACE_STACK_ENTRY_WORDS);
  if (!GR_D3D_PushRenderTargets()) {
    Error_Show(
        "surface stack is full - ensure surface_reset_target() is called for each surface_set_target().",
        false);
    return false;
  }
  if (!GR_Texture_SetRenderTarget(0, tex)) return false;
  SetWholeView(s->width, s->height);
  s_targets[0] = id;
  GR_MarkViewMatricesDirty();
  return true;
}

// Undoes the last slot-0 switch. The device's stack is popped first, and if that fails the view
// stack is not touched.
bool GR_Surface_ResetTarget() {
  if (!g_D3D.device) return false;
  GraphicsFlush();
  if (!GR_D3D_PopRenderTargets()) return false;
  if (s_viewStack.empty()) {
    s_targets[0] = -1;
    return false;
  }
  int32_t e[SURFACE_STACK_ENTRY_WORDS];
  // Copies the newest entry: with 28 words on the stack it starts at word 14.
  std::memcpy(e, s_viewStack.data() + s_viewStack.size() - SURFACE_STACK_ENTRY_WORDS, sizeof e);
  s_viewStack.resize(s_viewStack.size() - SURFACE_STACK_ENTRY_WORDS);
  GR_SetOrthographic(e[9] != 0);
  for (int i = 0; i < 4; i++) s_targets[i] = e[10 + i];
  // When the last entry is popped during the GUI pass, the pass sets up its own view again in
  // place of the saved viewport and view. The targets and the orthographic flag have been restored
  // by then.
  if (g_InGuiPass && s_viewStack.empty()) {
    GR_BeginGuiPass();
    GR_MarkViewMatricesDirty();
    return true;
  }
  GR_D3D_SetViewport(e[0], e[1], e[2], e[3]);
  SetView(WordFloat(e[4]), WordFloat(e[5]), WordFloat(e[6]), WordFloat(e[7]), WordFloat(e[8]));
  GR_MarkViewMatricesDirty();
  return true;
}

// Compares areas, not sides: with a largest side of 16384, a block of 32768 x 8192 has exactly
// 16384 * 16384 pixels and fits. The 64-bit product matters, as 65536 x 65536 would overflow 32
// bits.
bool GR_Surface_BlockFits(int32_t w, int32_t h) {
  int64_t side = GR_Texture_MaxSize();
  return w > 0 && h > 0 && int64_t(w) * h <= side * side;
}

CBitmap32* GR_Surface_GetPixels(int32_t id, int32_t x, int32_t y, int32_t w, int32_t h) {
  if (!g_D3D.device || w <= 0 || h <= 0) return nullptr;
  GraphicsFlush();
  CSurface* s = GR_Surface_Get(id);
  if (!s) return nullptr;
  CD3DTexture* t = Texture_Get(s->texture);
  if (!t) return nullptr;
  int32_t tw = t->width, th = t->height;
  // A block wholly inside the texture is read in one go. The sums are 64-bit so that a large x
  // plus w cannot wrap round and pass as inside.
  if (x >= 0 && y >= 0 && (int64_t)x + w <= tw && (int64_t)y + h <= th) {
    uint8_t* px = GR_D3D_GetTexturePixels(t, x, y, w, h);
    if (!px) return nullptr;
    CBitmap32* bmp = new CBitmap32(w, h, 0);
    std::memcpy(bmp->Pixels(), px, size_t(w) * h * 4);
    // The pixel buffer is this function's to free once its contents have been copied.
    KQ_FREE(px);
    return bmp;
  }
  ReleaseConsole->Output("Trying to grab data from outside surface bounds: x = %d, y = %d, w = %d, h = %d\n",
                         x, y, w, h);
  if (!GR_Surface_BlockFits(w, h)) return nullptr;  // no memory for the padded block
  CBitmap32* bmp = new CBitmap32(w, h, 0);
  uint32_t* dst = bmp->Pixels();
  std::memset(dst, 0, size_t(w) * h * 4);  // transparent black, not the constructor's opaque black
  // Clips the block to the texture while remembering where the rest belongs. For x = -3 and w = 10
  // the source starts at 0, cw is 7 and dx is 3, so source columns 0 to 6 land in columns 3 to 9.
  // For x = 95 and w = 10 on a width of 100, cw becomes 5. In 64 bits, negating the lowest int is
  // fine too.
  int64_t dx = 0, dy = 0, sx = x, sy = y, cw = w, ch = h;
  if (sx < 0) {
    dx = -sx;
    cw += sx;
    sx = 0;
  }
  if (sy < 0) {
    dy = -sy;
    ch += sy;
    sy = 0;
  }
  if (sx + cw > tw) cw = tw - sx;
  if (sy + ch > th) ch = th - sy;
  // A block entirely outside leaves cw or ch at 0 or less, and the blank bitmap is returned. The
  // same happens when this read fails, whereas the inside path returns null.
  if (cw > 0 && ch > 0) {
    uint8_t* px = GR_D3D_GetTexturePixels(t, (int)sx, (int)sy, (int)cw, (int)ch);
    if (px) {
      for (int64_t row = 0; row < ch; row++)
        std::memcpy(dst + (dy + row) * w + dx, px + row * cw * 4, size_t(cw) * 4);
      KQ_FREE(px);
    }
  }
  return bmp;
}

// ---------------------------------------------------------------------------------------------
// Drawing

// The plain whole-texture drawer, which (unlike the scaled one) marks corner ids like a sprite.
void GR_Surface_Draw(int32_t id, float x, float y) {
  if (CSurface* s = GR_Surface_Get(id)) Texture_Draw(s->texture, x, y);
}

void GR_Surface_DrawExt(int32_t id, float x, float y, float xscale, float yscale, float angle,
                        uint32_t colour, float alpha) {
  if (CSurface* s = GR_Surface_Get(id))
    Texture_DrawExt(s->texture, 0, 0, x, y, xscale, yscale, angle * kDegToRad, colour, alpha);
}

void GR_Surface_DrawStretched(int32_t id, float x, float y, float w, float h, uint32_t colour, float alpha) {
  CSurface* s = GR_Surface_Get(id);
  // Sizes of 0 or less draw nothing, and the test of the surface's own size keeps the divisions
  // below from dividing by zero. A 64-pixel-wide surface drawn 96 wide gets a scale of 1.5.
  if (!s || w <= 0 || h <= 0 || s->width < 1 || s->height < 1) return;
  Texture_DrawExt(s->texture, 0, 0, x, y, w / (float)s->width, h / (float)s->height, 0, colour, alpha);
}

bool GR_Surface_DrawPart(int32_t id, float left, float top, float width, float height, float x, float y,
                         float xscale, float yscale, uint32_t colour, float alpha) {
  // Unlike the other drawers, this one reports a missing surface and returns false, so its callers
  // need no check of their own beforehand.
  CSurface* s = GR_Surface_Get(id);
  if (!s) {
    Error_Report("Trying to use non-existing surface.", false);
    return false;
  }
  Texture_DrawPart(s->texture, left, top, width, height, x, y, xscale, yscale, 0, colour, alpha);
  return true;
}

void GR_Surface_DrawGeneral(int32_t id, float left, float top, float width, float height, float x, float y,
                            float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3,
                            uint32_t c4, float alpha) {
  if (CSurface* s = GR_Surface_Get(id))
    Texture_DrawGeneral(s->texture, left, top, width, height, x, y, xscale, yscale, angle * kDegToRad, c1, c2,
                        c3, c4, alpha);
}

void GR_Surface_DrawTiled(int32_t id, float x, float y, float xscale, float yscale, bool htiled, bool vtiled,
                          float areaX, float areaY, float areaW, float areaH, uint32_t colour, float alpha) {
  if (CSurface* s = GR_Surface_Get(id))
    Texture_DrawTiled(s->texture, 0, 0, x, y, xscale, yscale, htiled, vtiled, areaX, areaY, areaW, areaH,
                      colour, alpha);
}
