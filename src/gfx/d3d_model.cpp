// 3D models, the graphics recorder and the model text formats.
#include "gfx/d3d_model.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/arg_readers.h"
#include "core/console.h"
#include "core/value.h"
#include "gfx/d3d_device.h"
#include "gfx/d3d_primitives.h"
#include "gfx/device_calls.h"
#include "gfx/render_state.h"
#include "gfx/texture.h"
#include "gfx/transform.h"
#include "lib/buffer_table.h"
#include "lib/byte_buffer.h"
#include "lib/save_area.h"
#include "assets/texture.h"
#include "assets/tpage.h"

using namespace d3d9;

// A model is a list of numbered commands, filled by the script built-ins or read from text.
// Drawing it with a texture for the first time replays the commands through the immediate drawing
// calls while CurrentRecorder points to a new recorder, which collects the vertices. That recorder
// then draws them from vertex buffers and stays with the model for later draws with the same
// texture key. Clearing or loading a model drops its recorders together with its commands.
// CurrentRecorder is set only during a replay, so one recording runs at a time.
GraphicsRecorder* CurrentRecorder = nullptr;

namespace {

// The index in this table is the id scripts hold. Destroyed models leave a null slot, which
// Model_Create fills again.
std::vector<C3DModel*> s_models;
// Must describe the exact layout of VertexPNCT: the recorder copies its vertices byte for byte
// into buffers made with this format.
constexpr DWORD kModelFvf = 0x152;
// Keys up to this are texture ids; above it they are texture-page entry handles.
constexpr int64_t kMaxTextureKey = 16384;

void Append(RecorderRun& run, const VertexPNCT& v) { run.verts.push_back(v); }

// A float from a file as an integer, truncated toward zero; values no integer holds become 0 or the
// nearest limit rather than undefined behaviour.
int32_t ToInt(float f) {
  // NaN is the one value that does not equal itself.
  if (!(f == f)) return 0;
  // 2147483520 is the largest float below 2^31; the next one up would already overflow the cast.
  if (f >= 2147483520.0f) return INT32_MAX;
  if (f <= -2147483648.0f) return INT32_MIN;
  return int32_t(f);
}

// Reads one line: skips CR, LF and zero bytes, then takes bytes up to the next of them. False when
// nothing is left.
bool ReadLine(const uint8_t* data, size_t size, size_t* pos, std::string* line) {
  // Blank lines vanish, so "a", CR, LF, CR, LF, "b" reads as two lines. Zero bytes separate lines
  // too, which lets strings stored with their terminators be read the same way.
  size_t p = *pos;
  while (p < size && (data[p] == '\r' || data[p] == '\n' || data[p] == 0)) p++;
  size_t start = p;
  while (p < size && data[p] != '\r' && data[p] != '\n' && data[p] != 0) p++;
  *pos = p;
  line->assign(reinterpret_cast<const char*>(data + start), p - start);
  return p > start;
}

CD3DTexture* KeyTexture(int64_t key) {
  // The key -1 means untextured. Key 16384 is still looked up as a texture id, 16385 as an entry
  // handle; whatever cannot be found also ends as null.
  if (key == -1) return nullptr;
  if (key >= 0 && key <= kMaxTextureKey)
    return Texture_Exists(int32_t(key)) ? Texture_Get(int32_t(key)) : nullptr;
  TPageEntry* e = TPage_FromHandle(key);
  return e && Texture_Exists(e->texture) ? Texture_Get(e->texture) : nullptr;
}

// Managed resources survive a device reset, while those in the default pool must be released
// before it.
D3DPOOL DevicePool() { return g_D3D.plainDevice ? D3DPOOL_MANAGED : D3DPOOL_DEFAULT; }

}  // namespace

// Draw, AddFrom and both text formats must agree on which member of a slot is in use, and this is
// the one place that decides it. For kind 3, slots 0 to 2 are the position, slot 3 is the integer
// colour and slot 4 a float again.
bool ModelCommand_IsInteger(int32_t kind, int slot) {
  switch (kind) {
    case 3: return slot == 3;
    case 5: return slot == 5;
    case 7: return slot == 6;
    case 9: return slot == 8;
    case 11:
    case 12: return slot == 8 || slot == 9;
    case 13: return slot == 8;
    default: return false;
  }
}

// ---- the recorder ---------------------------------------------------------------------------------

void GraphicsRecorder::Record(int32_t kind, int32_t count, const VertexPNCT* v) {
  if (count <= 0) return;
  // Strips and fans are unrolled into plain lists, so that any number of primitives can share one
  // run and go out in a single draw call.
  switch (kind) {
    case 2:
      for (int i = 0; i < count; i++) Append(runs[kRunLines], v[i]);
      break;
    case 3:
      // Four points give three segments and six vertices; a single point gives nothing.
      for (int i = 0; i + 1 < count; i++) {
        Append(runs[kRunLines], v[i]);
        Append(runs[kRunLines], v[i + 1]);
      }
      break;
    case 4:
      for (int i = 0; i < count; i++) Append(runs[kRunTriangles], v[i]);
      break;
    case 5:
      for (int i = 0; i + 2 < count; i++) {
        RecorderRun& r = runs[kRunTriangles];
        // Every second triangle of a strip winds the other way, so odd ones are stored reversed to
        // keep the same facing: vertices 0 to 3 give 0, 1, 2 and 3, 2, 1.
        if (i % 2 == 0) {
          Append(r, v[i]), Append(r, v[i + 1]), Append(r, v[i + 2]);
        } else {
          Append(r, v[i + 2]), Append(r, v[i + 1]), Append(r, v[i]);
        }
      }
      break;
    case 6:
      for (int i = 0; i + 2 < count; i++) {
        RecorderRun& r = runs[kRunTriangles];
        // Every triangle shares the first vertex: 0 to 3 give 0, 1, 2 and 0, 2, 3.
        Append(r, v[0]), Append(r, v[i + 1]), Append(r, v[i + 2]);
      }
      break;
    default:
      // Kinds outside 2 to 6 are recorded as points.
      for (int i = 0; i < count; i++) Append(runs[kRunPoints], v[i]);
      break;
  }
}

// Recolours the vertices that still carry the marker colour, which is the draw colour the
// recording was made with, and makes the new colour the next marker. The low bit is cleared first
// because an odd marker blocks recolouring: with 0xFFFFFFFF the vertices and the marker become
// 0xFFFFFFFE.
void GraphicsRecorder::SetColour(uint32_t colour) {
  if (colourMarker & 1u) return;
  uint32_t c = colour & 0xFFFFFFFEu;
  for (RecorderRun& r : runs)
    for (VertexPNCT& v : r.verts)
      if (v.colour == colourMarker) v.colour = c;
  // The buffers hold copies in the old colour; the next Draw builds them again from the vertices.
  ReleaseBuffers();
  colourMarker = c;
}

// The vertices stay in memory, and a null buffer tells Draw to rebuild from them.
void GraphicsRecorder::ReleaseBuffers() {
  for (RecorderRun& r : runs) {
    if (r.buffer) r.buffer->Release();
    r.buffer = nullptr;
  }
}

void GraphicsRecorder::Free() {
  ReleaseBuffers();
  // Swapping with an empty vector gives the memory back, where clear() would keep the capacity.
  for (RecorderRun& r : runs) std::vector<VertexPNCT>().swap(r.verts);
}

void GraphicsRecorder::Draw(float x, float y, float z) {
  GraphicsFlush();
  IDirect3DDevice9* dev = g_D3D.device;
  if (!dev) return;
  Matrix saved, t, moved;
  GR_D3D_GetMatrix(GR_MATRIX_WORLD, &saved);
  Matrix_Identity(&t);
  // With Direct3D's row vectors the translation sits in elements 12 to 14, and t on the left
  // applies the offset before the caller's world transform.
  t.m[12] = x, t.m[13] = y, t.m[14] = z;
  Matrix_Multiply(&moved, t, saved);
  GR_D3D_SetMatrix(GR_MATRIX_WORLD, moved);
  GR_MarkViewMatricesDirty();
  bool repeat = GR_Texture_GetRepeat();
  GR_Texture_SetRepeatAll(true);
  GR_Texture_Bind(GR_Texture_BaseStage(), texture);
  g_States.Flush();
  // Both arrays are indexed like runs, so their order must follow the kRun constants.
  static const D3DPRIMITIVETYPE kKinds[3] = {D3DPT_TRIANGLELIST, D3DPT_LINELIST, D3DPT_POINTLIST};
  static const UINT kPer[3] = {3, 2, 1};
  for (int k = 0; k < 3; k++) {
    RecorderRun& r = runs[k];
    // The division drops an incomplete last primitive: seven vertices in the triangle run draw two
    // triangles.
    UINT prims = UINT(r.verts.size() / kPer[k]);
    if (prims == 0) continue;
    // Built on the first draw and again after ReleaseBuffers; otherwise the existing buffer is
    // reused.
    if (!r.buffer) {
      r.verts.shrink_to_fit();
      UINT bytes = UINT(r.verts.size() * sizeof(VertexPNCT));
      IDirect3DVertexBuffer9* vb = nullptr;
      // A device that cannot make the buffer leaves this run undrawn.
      if (FAILED(gfxdev::CreateVertexBuffer(dev, bytes, D3DUSAGE_WRITEONLY, kModelFvf, DevicePool(), &vb)) ||
          !vb)
        continue;
      void* p = nullptr;
      if (FAILED(gfxdev::LockVertexBuffer(vb, 0, bytes, &p, 0)) || !p) {
        vb->Release();
        continue;
      }
      std::memcpy(p, r.verts.data(), bytes);
      vb->Unlock();
      // Stored only once the copy is complete, so a failed creation or lock leaves the run without
      // a buffer and the next draw tries again.
      r.buffer = vb;
    }
    gfxdev::SetStreamSource(dev, r.buffer, 0, sizeof(VertexPNCT));
    gfxdev::SetFVF(dev, kModelFvf);
    gfxdev::DrawPrimitive(dev, kKinds[k], 0, prims);
  }
  GR_Batch_Close();
  // The repeat setting and the world matrix were changed only for this model, so the caller's
  // values go back.
  GR_Texture_SetRepeatAll(repeat);
  GR_D3D_SetMatrix(GR_MATRIX_WORLD, saved);
  GR_MarkViewMatricesDirty();
}

// ---- the model ------------------------------------------------------------------------------------

void C3DModel::Clear() {
  commands.clear();
  // The model owns its recorders. They hold vertices made from the old commands, and Draw would
  // find them by texture key and show the old shape if they stayed.
  for (GraphicsRecorder* r : recorders) delete r;
  recorders.clear();
}

// All ten slots are copied, and the text formats write all ten, so callers must zero the ones
// their kind does not use.
void C3DModel::AddCommand(int32_t kind, const ModelCommand::Value values[10]) {
  ModelCommand c;
  c.kind = kind;
  for (int i = 0; i < 10; i++) c.v[i] = values[i];
  commands.push_back(c);
}

void C3DModel::Draw(float x, float y, float z, int64_t texture) {
  for (size_t i = 0; i < recorders.size(); i++) {
    GraphicsRecorder* r = recorders[i];
    if (r->textureKey != texture) continue;
    // A texture id can be freed and given to another texture, so for id keys the recorder is kept
    // only while the id still leads to the same texture object. Otherwise it is deleted and the
    // model is recorded again below.
    bool kept =
        texture == -1 || texture > kMaxTextureKey ||
        (texture >= 0 && Texture_Exists(int32_t(texture)) && Texture_Get(int32_t(texture)) == r->texture);
    if (kept) {
      uint32_t now = GR_D3D_DrawColour();
      // Recolouring throws the vertex buffers away, so it is done only when the draw colour has
      // changed.
      if (r->colourMarker != 1 && r->colourMarker != now) r->SetColour(now);
      r->Draw(x, y, z);
      return;
    }
    delete r;
    recorders.erase(recorders.begin() + std::ptrdiff_t(i));
    break;
  }
  // Recording does not nest: a model drawn while another records is not drawn.
  if (CurrentRecorder) return;
  auto* rec = new GraphicsRecorder;
  rec->colourMarker = GR_D3D_DrawColour();
  rec->textureKey = texture;
  rec->texture = KeyTexture(texture);
  recorders.push_back(rec);
  // Must be set before the replay and cleared before rec->Draw, so that only the model's own
  // commands are recorded.
  CurrentRecorder = rec;
  bool takesDrawColour = false;
  for (const ModelCommand& c : commands) {
    const ModelCommand::Value* v = c.v;
    switch (c.kind) {
      case 0: {
        float k = v[0].f;
        // The primitive kind is stored as a float and rounded back, 4.0 to 4. NaN and magnitudes
        // from a million up become 0, because lround has no defined result for values it cannot
        // represent.
        GR_D3D_PrimitiveBegin(k == k && std::fabs(k) < 1e6f ? int32_t(std::lround(k)) : 0, texture);
        break;
      }
      case 1: GR_D3D_PrimitiveEnd(); break;
      case 2: GR_D3D_Vertex(v[0].f, v[1].f, v[2].f); break;
      case 3: GR_D3D_VertexColour(v[0].f, v[1].f, v[2].f, uint32_t(v[3].i), v[4].f); break;
      case 4: GR_D3D_VertexTexture(v[0].f, v[1].f, v[2].f, v[3].f, v[4].f); break;
      case 5:
        GR_D3D_VertexTextureColour(v[0].f, v[1].f, v[2].f, v[3].f, v[4].f, uint32_t(v[5].i), v[6].f);
        break;
      case 6: GR_D3D_VertexNormal(v[0].f, v[1].f, v[2].f, v[3].f, v[4].f, v[5].f); break;
      case 7:
        GR_D3D_VertexNormalColour(v[0].f, v[1].f, v[2].f, v[3].f, v[4].f, v[5].f, uint32_t(v[6].i), v[7].f);
        break;
      case 8:
        GR_D3D_VertexNormalTexture(v[0].f, v[1].f, v[2].f, v[3].f, v[4].f, v[5].f, v[6].f, v[7].f);
        break;
      case 9:
        GR_D3D_VertexNormalTextureColour(v[0].f, v[1].f, v[2].f, v[3].f, v[4].f, v[5].f, v[6].f, v[7].f,
                                         uint32_t(v[8].i), v[9].f);
        break;
      case 10:
        GR_D3D_DrawBlock(v[0].f, v[1].f, v[2].f, v[3].f, v[4].f, v[5].f, texture, v[6].f, v[7].f);
        break;
      case 11:
        GR_D3D_DrawCylinder(v[0].f, v[1].f, v[2].f, v[3].f, v[4].f, v[5].f, texture, v[6].f, v[7].f,
                            v[8].i != 0, v[9].i);
        break;
      case 12:
        GR_D3D_DrawCone(v[0].f, v[1].f, v[2].f, v[3].f, v[4].f, v[5].f, texture, v[6].f, v[7].f, v[8].i != 0,
                        v[9].i);
        break;
      case 13:
        GR_D3D_DrawEllipsoid(v[0].f, v[1].f, v[2].f, v[3].f, v[4].f, v[5].f, texture, v[6].f, v[7].f, v[8].i);
        break;
      case 14:
        GR_D3D_DrawWall(v[0].f, v[1].f, v[2].f, v[3].f, v[4].f, v[5].f, texture, v[6].f, v[7].f);
        break;
      case 15:
        GR_D3D_DrawFloor(v[0].f, v[1].f, v[2].f, v[3].f, v[4].f, v[5].f, texture, v[6].f, v[7].f);
        break;
      default: break;
    }
    // These kinds bring no colour of their own. Kinds 3, 5, 7 and 9 carry one in their values, and
    // 0 and 1 only open and close a primitive.
    if (c.kind == 2 || c.kind == 4 || c.kind == 6 || c.kind == 8 || (c.kind >= 10 && c.kind <= 15))
      takesDrawColour = true;
  }
  if (!takesDrawColour) rec->colourMarker = 0;
  CurrentRecorder = nullptr;
  rec->Draw(x, y, z);
}

namespace {
void FormatValue(std::string* out, const ModelCommand& c, int slot, const char* format) {
  // Even the largest float, 39 digits before the point plus four decimals and a sign, fits in 80
  // characters.
  char text[80];
  // A double holds every 32-bit integer exactly, so one format serves both members: a colour of
  // 255 is written as 255.0000.
  double d = ModelCommand_IsInteger(c.kind, slot) ? double(c.v[slot].i) : double(c.v[slot].f);
  std::snprintf(text, sizeof text, format, d);
  *out += text;
}
}  // namespace

// The first line is the format number, the second the command count, and then each command has a
// line with its kind and ten values, each after a space and padded to ten columns.
std::string C3DModel::FileText() const {
  std::string out = "100\r\n" + std::to_string(commands.size()) + "\r\n";
  for (const ModelCommand& c : commands) {
    out += std::to_string(c.kind);
    for (int i = 0; i < 10; i++) FormatValue(&out, c, i, " %10.4f");
    out += "\r\n";
  }
  return out;
}

bool C3DModel::SaveToFile(const std::string& path) const {
  std::string text = FileText();
  return LoadSave_WriteResolved(path, text.data(), text.size());
}

// The same lines as FileText, but unpadded and ended by a bare line feed. LoadFromText reads both,
// since ReadLine accepts either line end and sscanf skips repeated spaces.
bool C3DModel::SaveToBuffer(int32_t index) const {
  IBuffer* b = Buffer_Get(index);
  if (!b) return false;
  b->WriteString("100\n");
  b->WriteString((std::to_string(commands.size()) + "\n").c_str());
  for (const ModelCommand& c : commands) {
    std::string line = std::to_string(c.kind);
    for (int i = 0; i < 10; i++) FormatValue(&line, c, i, " %.4f");
    line += "\n";
    b->WriteString(line.c_str());
  }
  // Leaves the buffer at its start, ready for reading from the first line.
  b->Seek(buffer_seek_start, 0);
  return true;
}

bool C3DModel::LoadFromText(const uint8_t* data, size_t size) {
  // The old content goes before anything is checked, so a failed load leaves the model empty. Once
  // the first line is exactly "100" the result is true, even if the count is missing or fewer
  // commands follow than announced.
  Clear();
  size_t pos = 0;
  std::string line;
  if (!ReadLine(data, size, &pos, &line) || line != "100") return false;
  // The announced count ends the read: a buffer that once held a longer model still holds its tail
  // past the last command. It sizes the first allocation only as far as the data can hold lines.
  size_t announced = 0;
  if (ReadLine(data, size, &pos, &line)) {
    long n = std::strtol(line.c_str(), nullptr, 10);
    if (n > 0) announced = size_t(n);
  }
  // A line needs at least one character and a separator, and the last may lack the separator. A
  // count of a million in 40 bytes of data therefore reserves only 21 commands.
  commands.reserve(std::min(announced, size / 2 + 1));
  while (commands.size() < announced && ReadLine(data, size, &pos, &line)) {
    ModelCommand c;
    float f[10] = {};
    int kind = 0;
    // Values missing at the end of a line keep the zero set above.
    int got = std::sscanf(line.c_str(), "%d %f %f %f %f %f %f %f %f %f %f", &kind, &f[0], &f[1], &f[2], &f[3],
                          &f[4], &f[5], &f[6], &f[7], &f[8], &f[9]);
    if (got < 1) continue;  // a line without a kind is no command
    c.kind = kind;
    for (int i = 0; i < 10; i++) {
      // Integers were written with decimals, so all values are read as floats and these converted
      // back. An unknown kind is kept in the list and ignored by Draw.
      if (ModelCommand_IsInteger(kind, i))
        c.v[i].i = ToInt(f[i]);
      else
        c.v[i].f = f[i];
    }
    commands.push_back(c);
  }
  return true;
}

bool C3DModel::LoadFromFile(const std::string& path) {
  // Cleared here too, so that an unreadable file also leaves an empty model.
  Clear();
  std::string bytes;
  if (!LoadSave_ReadFile(path, &bytes)) return false;
  return LoadFromText(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

bool C3DModel::LoadFromBuffer(int32_t index) {
  Clear();
  IBuffer* b = Buffer_Get(index);
  if (!b) return false;
  int64_t used = std::min(b->UsedSize(), b->Size());
  // An empty buffer goes through the same path as text of no length: there is no first line, so
  // the result is false.
  if (!b->Data() || used <= 0) return LoadFromText(reinterpret_cast<const uint8_t*>(""), 0);
  return LoadFromText(b->Data(), size_t(used));
}

// ---- the table ------------------------------------------------------------------------------------

int32_t Model_Create() {
  // The first free slot is taken before the table grows: with ids 0 to 2 in use and 1 destroyed,
  // the next model gets 1.
  for (size_t i = 0; i < s_models.size(); i++)
    if (!s_models[i]) {
      s_models[i] = new C3DModel;
      return int32_t(i);
    }
  s_models.push_back(new C3DModel);
  return int32_t(s_models.size() - 1);
}
// Null for a negative index, one past the end, or a destroyed model; the built-ins rely on this to
// ignore bad ids.
C3DModel* Model_Get(int32_t index) {
  return index >= 0 && size_t(index) < s_models.size() ? s_models[size_t(index)] : nullptr;
}
void Model_Destroy(int32_t index) {
  if (!Model_Get(index)) return;
  delete s_models[size_t(index)];
  // The slot is emptied rather than erased, because erasing would shift the ids of the models
  // after it.
  s_models[size_t(index)] = nullptr;
}
void Model_FreeAll() {
  for (C3DModel*& m : s_models) {
    delete m;
    m = nullptr;
  }
  // Ids start again from 0 after this.
  s_models.clear();
}

// ---- built-ins ------------------------------------------------------------------------------------

namespace {
C3DModel* ArgModel(RValue* args) { return Model_Get(ArgInt32(args, 0)); }

// Adds a command whose values are the built-in's arguments from 1 on; `ints` marks the integer ones
// (read with the integer reader), `flags` the switches.
void AddFrom(RValue* args, int32_t argc, int32_t kind, int n) {
  C3DModel* m = ArgModel(args);
  if (!m) return;
  ModelCommand::Value v[10] = {};
  // Slot i comes from argument i + 1, as argument 0 is the model. Arguments the script left out
  // stay zero.
  for (int i = 0; i < n && i < 10 && i + 1 < argc; i++) {
    // Tested before the general integer case, which also covers slot 8 of these kinds, so that the
    // switch is stored as exactly 1 or 0.
    if ((kind == 11 || kind == 12) && i == 8)
      v[i].i = ArgBool(args, i + 1) ? 1 : 0;
    else if (ModelCommand_IsInteger(kind, i))
      v[i].i = ArgInt32(args, i + 1);
    else
      v[i].f = ArgFloat(args, i + 1);
  }
  m->AddCommand(kind, v);
}
}  // namespace

KQ_MODEL_BUILTIN(d3d_model_create) { (void)argc, (void)args, ValueMakeReal(result, Model_Create()); }
KQ_MODEL_BUILTIN(d3d_model_destroy) { (void)result, (void)argc, Model_Destroy(ArgInt32(args, 0)); }
KQ_MODEL_BUILTIN(d3d_model_clear) {
  (void)result, (void)argc;
  if (C3DModel* m = ArgModel(args)) m->Clear();
}
KQ_MODEL_BUILTIN(d3d_model_load) {
  (void)argc;
  C3DModel* m = ArgModel(args);
  CArgString name = ArgString(args, 1);
  std::string path = LoadSave_ReadPath(name.c_str());
  // A name refused here leaves the model as it was, because the load that clears it is never
  // reached.
  if (path.empty() || path.size() > 1024) {
    ReleaseConsole->Output("d3d_model_load - unable to find file %s\n", name.c_str() ? name.c_str() : "");
    ValueMakeReal(result, 0);
    return;
  }
  // The result says whether the model was read, not only whether the file was there.
  ValueMakeReal(result, m && m->LoadFromFile(path) ? 1 : 0);
}
KQ_MODEL_BUILTIN(d3d_model_save) {
  (void)result, (void)argc;
  C3DModel* m = ArgModel(args);
  CArgString name = ArgString(args, 1);
  std::string path = LoadSave_SavePath(name.c_str());
  if (!m || path.empty() || path.size() > 1024) return;
  m->SaveToFile(path);
}
KQ_MODEL_BUILTIN(d3d_model_load_buffer) {
  (void)result, (void)argc;
  ReleaseConsole->Output("Calling d3d_model_load_buffer");
  if (C3DModel* m = ArgModel(args)) m->LoadFromBuffer(ArgInt32(args, 1));
}
KQ_MODEL_BUILTIN(d3d_model_save_buffer) {
  (void)result, (void)argc;
  if (C3DModel* m = ArgModel(args)) m->SaveToBuffer(ArgInt32(args, 1));
}
KQ_MODEL_BUILTIN(d3d_model_draw) {
  (void)result, (void)argc;
  if (C3DModel* m = ArgModel(args))
    m->Draw(ArgFloat(args, 1), ArgFloat(args, 2), ArgFloat(args, 3), ArgNumberOrPtr(args, 4));
}
KQ_MODEL_BUILTIN(d3d_model_primitive_begin) {
  (void)result;
  C3DModel* m = ArgModel(args);
  if (!m || argc < 2) return;
  ModelCommand::Value v[10] = {};
  // Slot 0 of kind 0 is a float slot, so the integer argument is converted here and Draw rounds it
  // back.
  v[0].f = float(ArgInt32(args, 1));
  m->AddCommand(0, v);
}
KQ_MODEL_BUILTIN(d3d_model_primitive_end) { (void)result, AddFrom(args, argc, 1, 0); }
// The last number is how many values follow the model argument. It must cover the slots Draw reads
// for that kind: 3 for a bare position, all 10 for kind 9.
KQ_MODEL_BUILTIN(d3d_model_vertex) { (void)result, AddFrom(args, argc, 2, 3); }
KQ_MODEL_BUILTIN(d3d_model_vertex_colour) { (void)result, AddFrom(args, argc, 3, 5); }
KQ_MODEL_BUILTIN(d3d_model_vertex_texture) { (void)result, AddFrom(args, argc, 4, 5); }
KQ_MODEL_BUILTIN(d3d_model_vertex_texture_colour) { (void)result, AddFrom(args, argc, 5, 7); }
KQ_MODEL_BUILTIN(d3d_model_vertex_normal) { (void)result, AddFrom(args, argc, 6, 6); }
KQ_MODEL_BUILTIN(d3d_model_vertex_normal_colour) { (void)result, AddFrom(args, argc, 7, 8); }
KQ_MODEL_BUILTIN(d3d_model_vertex_normal_texture) { (void)result, AddFrom(args, argc, 8, 8); }
KQ_MODEL_BUILTIN(d3d_model_vertex_normal_texture_colour) { (void)result, AddFrom(args, argc, 9, 10); }
KQ_MODEL_BUILTIN(d3d_model_block) { (void)result, AddFrom(args, argc, 10, 8); }
// Ten values: eight floats, then the switch in slot 8 and an integer in slot 9.
KQ_MODEL_BUILTIN(d3d_model_cylinder) { (void)result, AddFrom(args, argc, 11, 10); }
KQ_MODEL_BUILTIN(d3d_model_cone) { (void)result, AddFrom(args, argc, 12, 10); }
KQ_MODEL_BUILTIN(d3d_model_ellipsoid) { (void)result, AddFrom(args, argc, 13, 9); }
KQ_MODEL_BUILTIN(d3d_model_wall) { (void)result, AddFrom(args, argc, 14, 8); }
KQ_MODEL_BUILTIN(d3d_model_floor) { (void)result, AddFrom(args, argc, 15, 8); }
