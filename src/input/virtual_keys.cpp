/*
 * Keeps a fixed table of rectangles and turns touches on them into key and button flags. Each
 * update maps the frame's pointer records into GUI space, collects the touched records as a bit
 * mask and compares it with the previous frame's mask to tell pressed, held and released apart.
 * Records are filled from the options file, a saved game or by callers that allocate one, and zero
 * flags mark a free record. The table must exist before a record can be allocated, touched or
 * drawn; creating, freeing or loading it also resets the mask.
 */
#include "input/virtual_keys.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/constants.h"
#include "core/ini_parse.h"
#include "core/value.h"
#include "core/value_serialise.h"
#include "world/save_buffer.h"
#include "input/io_state.h"

static VirtualKey* s_keys = nullptr;
static int32_t s_count = 0;
// Keys touched in the previous frame, one bit per record. Only the first 32 records respond to
// touches; the others exist, draw and save like the rest.
static uint32_t s_previousMask = 0;
static bool (*s_guiInverse)(double m[16]) = nullptr;
static VirtualKeyDrawing s_drawing = {};
static constexpr int32_t VKEY_STATE_VERSION = 851;

VirtualKey* IO_VirtualKeys() { return s_keys; }
int32_t IO_VirtualKeyCount() { return s_count; }

void IO_CreateVirtualKeys() {
  if (s_keys) return;
  // The trailing () zeroes the records, and since zero flags mean free, the whole table starts out
  // free.
  s_keys = new VirtualKey[IO_VIRTUAL_KEYS]();
  for (int16_t i = 0; i < IO_VIRTUAL_KEYS; i++) s_keys[i].index = i;
  s_count = IO_VIRTUAL_KEYS;
  s_previousMask = 0;
}

void IO_FreeVirtualKeys() {
  delete[] s_keys;
  s_keys = nullptr;
  s_count = 0;
  s_previousMask = 0;
}

// The record is not reserved here: until the caller sets its flags, a second call returns the same
// one.
VirtualKey* IO_AllocVirtualKey() {
  if (!s_keys) return nullptr;
  for (int32_t i = 0; i < s_count; i++)
    if (s_keys[i].flags == 0) return &s_keys[i];
  return nullptr;
}

// Only the flags are cleared. The other fields keep their old values, so whoever allocates the
// record next must fill them all.
void IO_DeleteVirtualKey(int32_t index) {
  if (s_keys && index >= 0 && index < s_count) s_keys[index].flags = 0;
}

void IO_DeleteAllVirtualKeys() {
  if (!s_keys) return;
  for (int32_t i = 0; i < s_count; i++) s_keys[i].flags = 0;
}

void IO_SetGuiInverseMatrix(bool (*inverse)(double m[16])) { s_guiInverse = inverse; }
auto IO_GuiInverseMatrix() -> bool (*)(double*) { return s_guiInverse; }

// The identity is written first for the case without a callback, and again after a failed one,
// which may have left m partly overwritten.
static void GuiInverse(double m[16]) {
  const double identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  std::memcpy(m, identity, sizeof identity);
  if (s_guiInverse && !s_guiInverse(m)) std::memcpy(m, identity, sizeof identity);
}

void IO_WindowToGui(double wx, double wy, double* gx, double* gy) {
  double m[16];
  GuiInverse(m);
  *gx = wx * m[0] + wy * m[4] + m[12];
  *gy = wx * m[1] + wy * m[5] + m[13];
}

void IO_UpdateVirtualKeys() {
  if (!s_keys) return;
  double m[16];
  GuiInverse(m);
  // Each record needs its own bit in a 32-bit mask, and shifting 1u by 32 or more is undefined.
  int32_t hitCount = s_count < 32 ? s_count : 32;
  uint32_t mask = 0;
  // Bits are ORed together, so two fingers on one key count once, and one finger on overlapping
  // keys touches them all.
  for (TouchPoint& t : g_IOFrame.pointer) {
    if (!(t.flags & TOUCH_DOWN)) continue;
    double gx = double(t.x) * m[0] + double(t.y) * m[4] + m[12];
    double gy = double(t.x) * m[1] + double(t.y) * m[5] + m[13];
    // Truncated towards zero; far-off points land outside every key.
    int64_t ix = std::isfinite(gx) && std::fabs(gx) < 2e9 ? int64_t(gx) : INT32_MIN;
    int64_t iy = std::isfinite(gy) && std::fabs(gy) < 2e9 ? int64_t(gy) : INT32_MIN;
    for (int32_t i = 0; i < hitCount; i++) {
      const VirtualKey& k = s_keys[i];
      // Right and bottom edges are exclusive: a key with left 10 and right 30 covers 10 to 29, so
      // a neighbour starting at 30 never shares a point with it.
      if ((k.flags & VKEY_IN_USE) && k.left <= ix && ix < k.right && k.top <= iy && iy < k.bottom)
        mask |= 1u << i;
    }
    t.flags = 0;  // consumed
  }
  uint32_t changed = mask ^ s_previousMask;
  for (int32_t i = 0; i < hitCount; i++) {
    const VirtualKey& k = s_keys[i];
    if (!(k.flags & VKEY_IN_USE)) continue;
    uint8_t now = (mask >> i) & 1, change = (changed >> i) & 1;
    // With now 1 and before 0, change is 1 and only pressed is set; 1 after 1 gives held; 0 after
    // 1 gives released; 0 after 0 gives nothing. The three exclude each other, so keyDown is not
    // set here in the frame of the press.
    uint8_t pressed = now & change, held = now & (change ^ 1), released = (now ^ 1) & change;
    // The key takes precedence: the button is looked at only when the key is 0.
    if (k.key != 0) {
      if (k.key < 0 || k.key >= IO_KEYS) continue;  // no such key in the state
      g_IOFrame.keyPressed[k.key] |= pressed;
      g_IOFrame.keyDown[k.key] |= held;
      g_IOFrame.keyReleased[k.key] |= released;
    } else if (k.button >= 1 && k.button <= IO_BUTTONS) {
      g_IOFrame.buttonPressed[0][k.button - 1] |= pressed;
      g_IOFrame.buttonDown[0][k.button - 1] |= held;
      g_IOFrame.buttonReleased[0][k.button - 1] |= released;
    }
  }
  s_previousMask = mask;
}

void IO_SetVirtualKeyDrawing(const VirtualKeyDrawing* drawing) {
  s_drawing = drawing ? *drawing : VirtualKeyDrawing{};
}
const VirtualKeyDrawing& IO_VirtualKeyDrawing() { return s_drawing; }

void IO_DrawVirtualKeys() {
  if (!s_keys || !s_drawing.sizes || !s_drawing.triangles) return;
  int32_t visible = 0;
  for (int32_t i = 0; i < s_count; i++)
    if (s_keys[i].flags & VKEY_VISIBLE) visible++;
  if (visible == 0) return;
  int32_t gw = -1, gh = -1, bw = 0, bh = 0, ox = 0, oy = 0;
  s_drawing.sizes(&gw, &gh, &bw, &bh, &ox, &oy);
  if (gw == -1) gw = bw;
  if (gh == -1) gh = bh;
  if (gw <= 0 || gh <= 0) return;  // no reference size to scale by
  std::vector<float> xy;
  xy.reserve(size_t(visible) * 12);
  for (int32_t i = 0; i < s_count; i++) {
    const VirtualKey& k = s_keys[i];
    if (!(k.flags & VKEY_VISIBLE)) continue;
    // The GUI width is stretched over the back buffer less the offset on both sides. With gw 320,
    // bw 1280 and ox 100, a left of 160 gives 0.5 * 1080 + 100 = 640.
    float x0 = float(double(k.left) / gw * (bw - 2 * ox) + ox),
          x1 = float(double(k.right) / gw * (bw - 2 * ox) + ox);
    float y0 = float(double(k.top) / gh * (bh - 2 * oy) + oy),
          y1 = float(double(k.bottom) / gh * (bh - 2 * oy) + oy);
    // Top left, top right, bottom right, then bottom right, bottom left, top left: twelve floats,
    // six vertices.
    const float quad[12] = {x0, y0, x1, y0, x1, y1, x1, y1, x0, y1, x0, y0};
    xy.insert(xy.end(), quad, quad + 12);
  }
  s_drawing.triangles(xy.data(), int32_t(xy.size() / 2), 0xFFFFFFFFu);
}

// ---------------------------------------------------------------------------------------------
// Options file

// A missing key reads 0; a number is read as everywhere else in options.ini.
static int32_t IniInt(const char* text) { return text ? Ini_ReadInt(text) : 0; }

// "VK_..."/"MB_..." name a built-in constant; its value truncated and masked to a byte.
static int32_t ConstantByte(const char* name) {
  const RValue* v = Code_Constant_Find(name);
  if (!v) return 0;
  // The mask keeps the result within 0..255, inside the key arrays: 300 becomes 44 and -1 becomes
  // 255.
  double d = ValueToReal(v);
  return std::isfinite(d) ? int32_t(int64_t(d) & 255) : 0;
}

static bool StartsWith(const char* text, const char* prefix) {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

void IO_LoadVirtualKeysIni(const char* (*get)(void*, const char*, const char*), void* context) {
  if (!get) return;
  IO_CreateVirtualKeys();
  // A missing or negative count runs no iterations, but the table has been made by then.
  int32_t buttons = IniInt(get(context, "IO_VIRTUAL_BUTTONS", "NUM_BUTTONS"));
  if (buttons > IO_VIRTUAL_KEYS) buttons = IO_VIRTUAL_KEYS;
  for (int32_t i = 0; i < buttons; i++) {
    char section[32];
    std::snprintf(section, sizeof section, "IO_BUTTON_%d", i);
    VirtualKey* k = IO_AllocVirtualKey();
    // The first free record is used, so section i need not land in record i. With the table full,
    // the section is skipped.
    if (!k) continue;
    k->left = IniInt(get(context, section, "X"));
    k->top = IniInt(get(context, section, "Y"));
    k->width = IniInt(get(context, section, "W"));
    k->height = IniInt(get(context, section, "H"));
    k->u = IniInt(get(context, section, "U"));
    k->v = IniInt(get(context, section, "V"));
    // Added in 64 bits, because a large position plus a large size could overflow a signed 32-bit
    // sum.
    k->right = int32_t(int64_t(k->left) + k->width);
    k->bottom = int32_t(int64_t(k->top) + k->height);
    k->key = 0;
    // A plain character stands for its own byte, without case folding: "A" gives 65, "a" gives 97.
    // An "MB_" name, an empty text or leading white space leaves the key 0, which lets the button
    // act instead.
    if (const char* key = get(context, section, "KEY")) {
      if (StartsWith(key, "VK_"))
        k->key = ConstantByte(key);
      else if (!StartsWith(key, "MB_") && key[0] && !std::isspace((unsigned char)key[0]))
        k->key = (unsigned char)key[0];
    }
    k->button = 0;
    if (const char* button = get(context, section, "BUTTON"))
      if (StartsWith(button, "MB_")) k->button = ConstantByte(button);
    // Marks the record as taken, so the next section gets another one. The visible bit stays
    // clear: these buttons answer touches but are not drawn.
    k->flags = VKEY_IN_USE;
  }
}

// ---------------------------------------------------------------------------------------------
// Saved game

static bool WriteItem(IValueStream* b, int32_t type, int32_t n) {
  RValue v;
  ValueMakeInt32(&v, n);
  return b->Write(type, &v) == 0;
}

bool IO_SaveState(IValueStream* b) {
  bool ok =
      WriteItem(b, SAVE_ITEM_S32, VKEY_STATE_VERSION) && WriteItem(b, SAVE_ITEM_S32, s_keys ? s_count : 0);
  for (int32_t i = 0; ok && s_keys && i < s_count; i++) {
    const VirtualKey& k = s_keys[i];
    ok = WriteItem(b, SAVE_ITEM_S16, k.flags) && WriteItem(b, SAVE_ITEM_S16, k.index);
    // IO_ReadState reads the fields in this same order, so both lists must change together.
    const int32_t fields[10] = {k.left,   k.top, k.right, k.bottom, k.width,
                                k.height, k.u,   k.v,     k.key,    k.button};
    for (int32_t f : fields) ok = ok && WriteItem(b, SAVE_ITEM_S32, f);
  }
  return ok;
}

static bool ReadItem(IValueStream* b, int32_t type, int32_t* out) {
  RValue v;
  ValueSetUndefined(&v);
  if (b->Read(type, &v) < 0) return false;
  double d = ValueToReal(&v);
  ValueRelease(&v);
  *out = std::isfinite(d) && std::fabs(d) < 2147483648.0 ? int32_t(d) : 0;
  return true;
}

// Records go into out as they are read, so after a false return it may be partly filled and must
// not be applied. The live table is not touched here.
bool IO_ReadState(IValueStream* b, VirtualKeyState* out) {
  int32_t version = 0, count = 0;
  if (!ReadItem(b, SAVE_ITEM_S32, &version) || version != VKEY_STATE_VERSION) return false;
  // A count the table cannot hold is refused rather than written past its end.
  if (!ReadItem(b, SAVE_ITEM_S32, &count) || count < 0 || count > IO_VIRTUAL_KEYS) return false;
  out->count = count;
  for (int32_t i = 0; i < count; i++) {
    VirtualKey& k = out->keys[i];
    int32_t flags = 0, index = 0;
    if (!ReadItem(b, SAVE_ITEM_S16, &flags) || !ReadItem(b, SAVE_ITEM_S16, &index)) return false;
    k.flags = uint16_t(flags);
    k.index = int16_t(index);
    int32_t* fields[10] = {&k.left,   &k.top, &k.right, &k.bottom, &k.width,
                           &k.height, &k.u,   &k.v,     &k.key,    &k.button};
    for (int32_t* f : fields)
      if (!ReadItem(b, SAVE_ITEM_S32, f)) return false;
  }
  return true;
}

void IO_ApplyLoadedState(const VirtualKeyState& state) {
  if (!s_keys && state.count == 0) return;  // nothing to hold and no table to clear
  IO_CreateVirtualKeys();
  // The table keeps its 128 records and their positions: the loaded ones replace the first ones and
  // the rest are free, so a section with fewer records never shrinks the table.
  for (int32_t i = 0; i < IO_VIRTUAL_KEYS; i++) {
    if (i < state.count)
      s_keys[i] = state.keys[i];
    else
      s_keys[i] = VirtualKey{};
    // The position decides the index, whatever number the saved record carried.
    s_keys[i].index = int16_t(i);
  }
  s_count = IO_VIRTUAL_KEYS;
  // With no touches remembered, a finger already resting on a loaded key counts as a new press in
  // the next update.
  s_previousMask = 0;
}
