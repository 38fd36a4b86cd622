// Shaders: the chunk, the table, compiling, uniforms and the built-ins.
#include "gfx/shader.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/arg_readers.h"
#include "core/console.h"
#include "core/constants.h"
#include "core/function_table.h"
#include "core/ref_array.h"
#include "core/value.h"
#include "gamedata/chunk_check.h"
#include "gamedata/chunk_dispatch.h"
#include "gamedata/le_bytes.h"
#include "gfx/batch.h"
#include "gfx/clear.h"
#include "gfx/d3d_device.h"
#include "gfx/d3d_lights.h"
#include "gfx/texture.h"
#include "gfx/transform.h"
#include "world/error_report.h"
#include "world/event_dispatch.h"
#include "assets/texture.h"
#include "assets/tpage.h"
#include "assets/vector_draw.h"

using namespace d3d9;
using namespace d3dx;

namespace {

// Owns its shaders. A shader's index is its position here and the handle scripts use; entries are
// only appended until Shader_Clear deletes them all, so an index stays valid until then.
std::vector<CShader*> s_shaders;
// The shader last selected. Selecting changes only this; Shader_Apply copies it to s_applied and
// sets up the device.
CShader* s_pending = nullptr;
// The shader the uniform setters write to, null for none.
CShader* s_applied = nullptr;
// Set when the selection departs from s_applied, cleared by Shader_Apply. Selecting another shader
// and then the first again before an apply leaves it set, which costs one repeated apply.
bool s_dirty = false;
// The sampler register of the applied shader's base texture, -1 if it declares none, and 0 when no
// shader is applied.
int32_t s_baseStage = 0;
// What texture_set_stage last bound to each sampler stage, as the script gave it (a texture id or a
// page-entry handle; -1 none), resolved again when read, so a texture freed since is never touched.
int64_t s_stageTextures[9] = {-1, -1, -1, -1, -1, -1, -1, -1, -1};

// A texture id in use, or a handle the texture-page table gave out whose texture id is in use. Other
// numbers are never taken as addresses.
CD3DTexture* TextureFromValue(int64_t t) {
  // The range is tested before the cast, as a wider number cut down to 32 bits could otherwise
  // match some texture's id.
  if (t >= 0 && t <= 0x7FFFFFFF && Texture_Exists(int32_t(t))) return Texture_Get(int32_t(t));
  if (TPageEntry* e = TPage_FromHandle(t))
    return Texture_Exists(e->texture) ? Texture_Get(e->texture) : nullptr;
  return nullptr;
}

void DeviceUpload(bool vertex, D3DXREGISTER_SET set, uint32_t reg, const void* data, uint32_t registers) {
  IDirect3DDevice9* dev = g_D3D.device;
  if (!dev || registers == 0) return;
  switch (set) {
    case D3DXRS_BOOL: {
      // Boolean registers are one BOOL each: the first slot of every 16-byte register.
      std::vector<BOOL> b(registers);
      for (uint32_t i = 0; i < registers; i++)
        std::memcpy(&b[i], static_cast<const uint8_t*>(data) + 16 * i, 4);
      vertex ? dev->SetVertexShaderConstantB(reg, b.data(), registers)
             : dev->SetPixelShaderConstantB(reg, b.data(), registers);
      break;
    }
    // Integer and float registers are four 32-bit words each, the layout the callers build, so the
    // data goes to the device as it is.
    case D3DXRS_INT4:
      vertex ? dev->SetVertexShaderConstantI(reg, static_cast<const int*>(data), registers)
             : dev->SetPixelShaderConstantI(reg, static_cast<const int*>(data), registers);
      break;
    default:
      vertex ? dev->SetVertexShaderConstantF(reg, static_cast<const float*>(data), registers)
             : dev->SetPixelShaderConstantF(reg, static_cast<const float*>(data), registers);
      break;
  }
}
// Constant uploads all pass through this pointer, so a hook can receive them in place of the
// device.
ShaderUploadFn s_upload = DeviceUpload;

void Report(const char* text) { Event_ReportError(text, false); }

// The applied shader's uniform of a handle, or null (the setters then do nothing).
const ShaderUniform* Uniform(int32_t handle) {
  // A handle is an index into the applied shader's own uniform list, so one looked up in another
  // shader may name a different uniform here. The -1 of a failed lookup ends here too, which lets
  // Shader_Apply set built-ins the shader does not declare.
  if (handle < 0 || !s_applied || !s_applied->native) return nullptr;
  if (size_t(handle) >= s_applied->native->uniforms.size()) return nullptr;
  return &s_applied->native->uniforms[size_t(handle)];
}

// Uploads registers, never more than the uniform holds nor past the register file.
void Upload(const ShaderUniform& u, const uint32_t* regs, uint32_t registers) {
  // A uniform of 3 registers given 5 gets its 3, so its neighbours are not overwritten.
  registers = std::min(registers, u.registerCount);
  // Must come before the subtraction below, which is unsigned and would wrap to a huge count.
  if (u.registerIndex >= kShaderRegisterFile) return;
  registers = std::min(registers, kShaderRegisterFile - u.registerIndex);
  if (registers) s_upload(u.vertex, u.set, u.registerIndex, regs, registers);
}

// The float's bit pattern, not its value, because registers are built as 32-bit words whatever
// their type.
uint32_t Bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}
int32_t Trunc(double d) {
  // NaN is the one value unequal to itself; it becomes 0. The limits below catch numbers outside
  // the range of int32_t, for which the cast is undefined.
  if (!(d == d)) return 0;
  if (d >= 2147483647.0) return INT32_MAX;
  if (d <= -2147483648.0) return INT32_MIN;
  return int32_t(d);
}

bool Vector(int32_t handle, int32_t count, const double v[4], int kind /*0 float, 1 int, 2 bool*/) {
  const ShaderUniform* u = Uniform(handle);
  if (!u) return false;
  // Components the call did not give stay 0: a count of 2 with the values 1 and 2 uploads 1, 2, 0,
  // 0.
  uint32_t reg[4] = {0, 0, 0, 0};
  // The first value always; each further one only when the call gave it.
  for (int i = 0; i < 4 && (i == 0 || i < count); i++)
    reg[i] = kind == 0 ? Bits(float(v[i])) : uint32_t(kind == 2 ? (Trunc(v[i]) != 0) : Trunc(v[i]));
  // One register of values is all a vector call supplies.
  Upload(*u, reg, 1);
  return true;
}

// Packs n 32-bit values into registers as the array setters do.
bool Array(int32_t handle, int32_t n, const uint32_t* values) {
  const ShaderUniform* u = Uniform(handle);
  if (!u || n <= 0) return false;
  // Whole four-component vectors already have the register layout and need no copy: 8 values are 2
  // registers.
  if (u->columns == 4 && u->rows == 1 && n % 4 == 0) {
    Upload(*u, values, uint32_t(n / 4));
    return true;
  }
  // Both are at least 1, so the division below cannot be by zero, and at most 4 columns fit in a
  // register.
  uint32_t columns = std::max(1u, std::min(u->columns, 4u)), rows = std::max(1u, u->rows);
  uint64_t per = uint64_t(columns) * rows;
  // Rounds up, so a part-filled last element still gets its registers: 5 values for a
  // two-component uniform make 3 elements.
  uint64_t elements = (uint64_t(n) + per - 1) / per;
  uint64_t registers = std::min<uint64_t>(rows * elements, kShaderRegisterFile);
  std::vector<uint32_t> block(size_t(registers) * 4, 0);
  // k runs over the packed values while each register takes only columns of them. Five values 1 to
  // 5 for a two-component uniform become 1 2 0 0, 3 4 0 0 and 5 0 0 0.
  uint64_t k = 0;
  for (uint64_t r = 0; r < registers && k < uint64_t(n); r++)
    for (uint32_t c = 0; c < columns && k < uint64_t(n); c++) block[size_t(r * 4 + c)] = values[k++];
  // For type 1, square matrices are transposed in place. Swapping only the pairs with j above i
  // matters, as visiting both halves would swap each pair back. A matrix cut off by the register
  // limit is left as it is.
  if (rows > 1 && rows == u->columns && s_applied->type == 1 && rows <= 4) {
    for (uint64_t e = 0; e + rows <= registers; e += rows)
      for (uint32_t i = 0; i < rows; i++)
        for (uint32_t j = i + 1; j < rows; j++)
          std::swap(block[size_t((e + i) * 4 + j)], block[size_t((e + j) * 4 + i)]);
  }
  Upload(*u, block.data(), uint32_t(registers));
  return true;
}

void ReleaseTable(ID3DXConstantTable*& t) {
  if (t) t->Release();
  t = nullptr;
}

void AddConstants(ShaderNative* n, ID3DXConstantTable* table, bool vertex) {
  if (!table) return;
  for (UINT i = 0;; i++) {
    // The index runs until the table returns no handle. A constant that cannot be described is
    // skipped and gets no place in the list, so a uniform's handle is not its index in the table.
    D3DXHANDLE h = table->GetConstant(nullptr, i);
    if (!h) break;
    D3DXCONSTANT_DESC d{};
    UINT count = 1;
    if (FAILED(table->GetConstantDesc(h, &d, &count)) || count < 1) continue;
    ShaderUniform u;
    u.name = d.Name ? d.Name : "";
    u.vertex = vertex;
    u.registerIndex = d.RegisterIndex;
    u.registerCount = d.RegisterCount;
    u.columns = d.Columns;
    u.rows = d.Rows;
    u.set = d.RegisterSet;
    n->uniforms.push_back(u);
  }
}

// Compiles one program: false with the shader's error text set when the compiler said anything.
bool CompileProgram(CShader* s, ShaderNative* n, bool vertex) {
  const std::string& text = s->texts[vertex ? 4 : 5];
  IDirect3DDevice9* dev = g_D3D.device;
  // A null profile, as when there is no device to ask, falls back to shader model 2 below, so the
  // program can still be compiled.
  const char* profile = vertex ? D3DXGetVertexShaderProfile(dev) : D3DXGetPixelShaderProfile(dev);
  if (!profile) profile = vertex ? "vs_2_0" : "ps_2_0";
  ID3DXBuffer *code = nullptr, *messages = nullptr;
  ID3DXConstantTable* table = nullptr;
  HRESULT hr = D3DXCompileShader(text.c_str(), UINT(text.size()), nullptr, nullptr, "main", profile, 0, &code,
                                 &messages, &table);
  std::string said;
  if (messages) {
    // The buffer's size includes its closing zero. Stripping the zeros makes an empty message
    // really empty, which the failure test below relies on.
    said.assign(static_cast<const char*>(messages->GetBufferPointer()), messages->GetBufferSize());
    while (!said.empty() && said.back() == 0) said.pop_back();
    messages->Release();
  }
  // Any message fails the program, a warning too: the shader keeps the text and is reported when applied.
  if (FAILED(hr) || !said.empty()) {
    if (code) code->Release();
    if (table) table->Release();
    s->failed = true;
    // 0 is the vertex stage and 1 the fragment stage; Shader_Apply reads this to word its report.
    s->failedStage = vertex ? 0 : 1;
    s->error = said.empty() ? "D3DXCompile failed - result\n" : said;
    // Every shader the compiler said something about is named on the console, also when what it says
    // is that there is no compiler; a failure it gave no words for is only kept as the error text.
    if (!said.empty())
      ReleaseConsole->Output(
          vertex ? "Error in vertex shader \"%s\":\n\n %s\n" : "Error in fragment shader \"%s\"\n\n %s\n",
          s->name.c_str(), said.c_str());
    return false;
  }
  if (vertex) {
    // The reference to the table passes to n, which Shader_FreeNative releases. The code buffer is
    // needed only until the shader object exists and is released below.
    n->vertexConstants = table;
    if (dev && code)
      dev->CreateVertexShader(static_cast<const DWORD*>(code->GetBufferPointer()), &n->vertexShader);
  } else {
    n->pixelConstants = table;
    if (dev && code)
      dev->CreatePixelShader(static_cast<const DWORD*>(code->GetBufferPointer()), &n->pixelShader);
  }
  if (code) code->Release();
  return true;
}

}  // namespace

CShader::~CShader() { Shader_FreeNative(native); }

// Null puts the device upload back, so s_upload can be called without a test.
void Shader_SetUploadHook(ShaderUploadFn fn) { s_upload = fn ? fn : DeviceUpload; }

void Shader_FreeNative(ShaderNative* n) {
  if (!n) return;
  if (n->vertexShader) n->vertexShader->Release();
  if (n->pixelShader) n->pixelShader->Release();
  ReleaseTable(n->vertexConstants);
  ReleaseTable(n->pixelConstants);
  delete n;
}

bool Shader_Compile(CShader* s) {
  // Returns false without setting failed. Shader_Add and Shader_Load use that to tell a missing
  // program from a compiler error, which has already stored its own text.
  if (s->texts[4].empty() || s->texts[5].empty()) return false;
  auto* n = new ShaderNative;
  // The vertex program goes first, and if it fails the pixel program is not compiled, so the error
  // text concerns a single stage. Whatever the first program left in n is freed here.
  if (!CompileProgram(s, n, true) || !CompileProgram(s, n, false)) {
    Shader_FreeNative(n);
    return false;
  }
  // Must be set before the built-ins are looked up, because FindEntry reads the uniform list
  // through s->native.
  s->native = n;
  // Both programs share one list, vertex constants first. A name declared in both is therefore
  // found as the vertex one, and setting it does not reach the pixel program.
  AddConstants(n, n->vertexConstants, true);
  AddConstants(n, n->pixelConstants, false);
  // The order must match the kShader indices that Shader_Apply uses on builtins.
  static const char* const kNames[kShaderBuiltinCount] = {
      "kq_BaseTexture",   "kq_Matrices",      "kq_Lights_Direction", "kq_Lights_PosRange",
      "kq_Lights_Colour", "kq_AmbientColour", "kq_LightingEnabled"};
  // The base texture is kept as a sampler register, since it becomes the base stage; the other
  // built-ins are kept as uniform handles.
  s->builtins[0] = Shader_FindSampler(s, kNames[0]);
  for (int i = 1; i < kShaderBuiltinCount; i++) s->builtins[i] = Shader_FindUniform(s, kNames[i]);
  return true;
}

namespace {
int32_t FindEntry(CShader* s, const char* name) {
  if (!s || !s->native || !name) return -1;
  size_t len = std::strlen(name);
  if (len > 1022) return -1;
  // The name with a leading underscore is tried against the whole list first, so looking up tint
  // finds _tint even if a plain tint comes earlier.
  std::string underscored = "_" + std::string(name, len);
  const std::vector<ShaderUniform>& u = s->native->uniforms;
  for (size_t i = 0; i < u.size(); i++)
    if (u[i].name == underscored) return int32_t(i);
  for (size_t i = 0; i < u.size(); i++)
    if (u[i].name == name) return int32_t(i);
  return -1;
}
}  // namespace

int32_t Shader_FindUniform(CShader* s, const char* name) { return FindEntry(s, name); }
int32_t Shader_FindSampler(CShader* s, const char* name) {
  int32_t i = FindEntry(s, name);
  // Samplers are addressed by register, the number texture_set_stage takes as its stage, and not
  // by position in the uniform list.
  return i < 0 ? -1 : int32_t(s->native->uniforms[size_t(i)].registerIndex);
}

int32_t Shader_Add(const char* name, int32_t type, const char* vertexProgram, const char* pixelProgram) {
  auto* s = new CShader;
  s->index = int32_t(s_shaders.size());
  s->name = name ? name : "";
  s->type = type;
  s->texts[4] = vertexProgram ? vertexProgram : "";
  s->texts[5] = pixelProgram ? pixelProgram : "";
  s_shaders.push_back(s);
  // A shader that fails stays in the table with its error, so its handle remains valid and the
  // error is reported when it is applied.
  if (!Shader_Compile(s) && !s->failed) {
    ReleaseConsole->Output("Invalid shader (is it marked as incompatible type for this target?) \"%s\":\n",
                           s->name.c_str());
    s->failed = true;
    s->error = "Invalid shader";
  }
  return s->index;
}

void Shader_Clear() {
  for (CShader* s : s_shaders) delete s;
  s_shaders.clear();
  // Both point at shaders just deleted, so they must be cleared along with the table.
  s_pending = s_applied = nullptr;
  s_dirty = false;
  s_baseStage = 0;
  GR_Texture_SetBaseStage(0);
  for (int64_t& t : s_stageTextures) t = -1;
}

// ---- the chunk ----------------------------------------------------------------------------------------

namespace {
uint32_t Word(const uint8_t* base, uint32_t offset) { return Le_ReadU32(base + offset); }
}  // namespace

// Shader_Load follows the offsets without tests of its own, so each word and text it reads has to
// be covered here. A change to what the loader reads needs the same change in this check.
bool Shader_CheckChunk(ChunkCheck* c) {
  uint32_t n;
  if (!ChunkCheck_List(c, c->bodyStart, &n, "shader list")) return false;
  for (uint32_t i = 0; i < n; i++) {
    uint32_t e = Word(c->data, c->bodyStart + 4 + 4 * i);
    if (e == 0) continue;
    // The fixed part is 44 bytes: the name, the type, eight program texts from 8 to 39 and the
    // attribute count at 40. The attributes start at 44.
    if (!ChunkCheck_Record(c, e, 44, "shader entry")) return false;
    if (!ChunkCheck_Text(c, e, Word(c->data, e), false, "shader name")) return false;
    for (uint32_t t = 0; t < 8; t++)
      if (!ChunkCheck_Text(c, e + 8 + 4 * t, Word(c->data, e + 8 + 4 * t), true, "shader program"))
        return false;
    uint32_t a = Word(c->data, e + 40);
    // Multiplied in 64 bits: a count of 0x40000000 would wrap to 0 bytes in 32 bits and pass.
    if (a && !ChunkCheck_Record(c, e + 44, uint64_t(a) * 4, "shader attributes")) return false;
    for (uint32_t k = 0; k < a; k++) {
      uint32_t at = e + 44 + 4 * k;
      if (!ChunkCheck_Text(c, at, Word(c->data, at), true, "shader attribute")) return false;
    }
    // The top bit of the type word says that an extension block follows the attributes. The loader
    // masks the bit off to get the type.
    if (!(Word(c->data, e + 4) & 0x80000000u)) continue;
    uint32_t x = e + 44 + 4 * a;
    uint32_t v;
    if (!ChunkCheck_Word(c, x, &v, "shader extension version")) return false;
    // Version 1 has 32 bytes after the version word, version 2 and up 44, and version 0 nothing
    // that is checked.
    if (v >= 1 && !ChunkCheck_Record(c, x + 4, v >= 2 ? 44 : 32, "shader extension")) return false;
  }
  return true;
}

bool Shader_Load(uint8_t* body, uint32_t, uint8_t* formBase) {
  // A load replaces the whole table, so indices start again from 0.
  Shader_Clear();
  uint32_t n = Le_ReadU32(body);
  for (uint32_t i = 0; i < n; i++) {
    uint32_t e = Le_ReadU32(body + 4 + 4 * i);
    // An empty entry takes no index, so the shaders after it move down: entries A, 0, B get the
    // indices 0 and 1.
    if (e == 0) continue;
    // Offsets count from formBase, not from body, and 0 stands for an absent text.
    auto text = [&](uint32_t ref) { return ref ? reinterpret_cast<const char*>(formBase + ref) : ""; };
    auto* s = new CShader;
    s->index = int32_t(s_shaders.size());
    s->name = text(Word(formBase, e));
    s->type = int32_t(Word(formBase, e + 4) & 0x7FFFFFFFu);
    for (int t = 0; t < 8; t++) s->texts[t] = text(Word(formBase, e + 8 + 4 * uint32_t(t)));
    uint32_t a = Word(formBase, e + 40);
    for (uint32_t k = 0; k < a; k++) s->attributes.push_back(text(Word(formBase, e + 44 + 4 * k)));
    // The precompiled blobs of the extension block are for other platforms: nothing here reads them.
    s_shaders.push_back(s);
    // A shader that does not compile does not stop the load; the others are still read and the
    // chunk counts as loaded.
    if (!Shader_Compile(s) && !s->failed) {
      ReleaseConsole->Output("Invalid shader (is it marked as incompatible type for this target?) \"%s\":\n",
                             s->name.c_str());
      s->failed = true;
      s->error = "Invalid shader";
    }
  }
  return true;
}

bool Shader_UserShaderState(CD3DTexture** texture) {
  // An applied shader without a base texture has stage -1, which must not index the array; stage 0
  // is used instead.
  int32_t stage = s_baseStage >= 0 && s_baseStage < 9 ? s_baseStage : 0;
  if (texture) *texture = s_applied ? TextureFromValue(s_stageTextures[stage]) : nullptr;
  return s_applied != nullptr;
}

// A quad clear draws with no shader, so the identity matrices it sets never reach a script's shader;
// the shader selected before is applied again after it.
static CShader* s_clearSaved = nullptr;
static void SetAsideForClear() {
  // There is a single slot for the saved shader, so the two hooks must be called in pairs and
  // cannot nest.
  s_clearSaved = s_pending;
  Shader_SetPending(nullptr);
  if (s_dirty) Shader_Apply();
}
static void RestoreAfterClear() {
  Shader_SetPending(s_clearSaved);
  s_clearSaved = nullptr;
  // Runs the full apply, which uploads the matrices and lights again. If no shader was selected
  // before the clear, nothing is dirty and nothing happens.
  if (s_dirty) Shader_Apply();
}

// Hooks this module into its callers: the chunk loader and its check, the matrix listener that
// keeps the applied shader's matrices current, the clear hooks, and the queries by which other
// modules ask about shaders.
void Shader_Install() {
  GameData_RegisterChunkLoader(ChunkCodeOf("SHDR"), Shader_Load, Shader_CheckChunk);
  GR_SetMatrixListener(Shader_UploadMatrices);
  GR_SetClearShaderHooks(SetAsideForClear, RestoreAfterClear);
  Code_Constant_SetAssetFinder(ASSET_FIND_SHADER, Shader_Find);
  Vector_SetShaderQuery([] { return Shader_Applied() != nullptr; });
}

// ---- the table and selection --------------------------------------------------------------------------

CShader* Shader_Data(int32_t index) {
  return index >= 0 && size_t(index) < s_shaders.size() ? s_shaders[size_t(index)] : nullptr;
}
bool Shader_Exists(int32_t index) { return Shader_Data(index) != nullptr; }
int32_t Shader_Find(const char* name) {
  if (!name) return -1;
  // With duplicate names the one with the lowest index is found.
  for (CShader* s : s_shaders)
    if (s->name == name) return s->index;
  return -1;
}
int32_t Shader_Count() { return int32_t(s_shaders.size()); }
CShader* Shader_Pending() { return s_pending; }
CShader* Shader_Applied() { return s_applied; }
bool Shader_Dirty() { return s_dirty; }
int32_t Shader_BaseTextureStage() { return s_baseStage; }

// Only records the choice and touches no device state, so several selections in a row cost one
// apply.
void Shader_SetPending(CShader* s) {
  if (s == s_pending) return;
  s_pending = s;
  if (s_pending != s_applied) s_dirty = true;
}

void Shader_UploadMatrices() {
  if (!s_applied || s_applied->builtins[kShaderMatrices] < 0) return;
  // Five matrices of 16 floats are sent in one upload of 20 registers, in the order of the
  // GR_D3D_GetMatrix indices 0 to 4.
  float m[5 * 16];
  for (int i = 0; i < 5; i++) {
    Matrix k;
    GR_D3D_GetMatrix(i, &k);
    std::memcpy(m + 16 * i, k.m, sizeof k.m);
  }
  Shader_SetUniformMatrix(s_applied->builtins[kShaderMatrices], 5, m);
}

void Shader_Apply() {
  // The open batch was collected under the previous shader and must be drawn before that shader is
  // replaced.
  GraphicsFlush();
  // Set before any uniform is sent, because the setters below find their uniforms through
  // s_applied.
  s_applied = s_pending;
  s_dirty = false;
  IDirect3DDevice9* dev = g_D3D.device;
  CShader* s = s_applied;
  if (!s) {
    if (dev) dev->SetVertexShader(nullptr), dev->SetPixelShader(nullptr);
    s_baseStage = 0;
    GR_Texture_SetBaseStage(0);
    return;
  }
  if (s->failed) {
    // The report reads as a shader-compilation error naming the shader and the stage.
    int32_t savedKind = CurrentEventKind;
    const char* savedName = ErrorShaderName;
    bool savedFragment = ErrorShaderIsFragment;
    // These globals also describe whatever event is running, so they are borrowed for this one
    // report and put back right after it.
    CurrentEventKind = -1;
    ErrorShaderName = s->name.c_str();
    ErrorShaderIsFragment = s->failedStage == 1;
    Event_ReportError(s->error.c_str(), true);
    CurrentEventKind = savedKind;
    ErrorShaderName = savedName;
    ErrorShaderIsFragment = savedFragment;
    s_baseStage = 0;
    GR_Texture_SetBaseStage(0);
    return;
  }
  if (dev && s->native)
    dev->SetVertexShader(s->native->vertexShader), dev->SetPixelShader(s->native->pixelShader);
  // Uniform values belong to the shader that is applied, so matrices, lights and ambient colour
  // are all sent again on each apply.
  Shader_UploadMatrices();
  s_baseStage = s->builtins[kShaderBaseTexture];
  GR_Texture_SetBaseStage(s_baseStage);
  float ambient[4];
  // Splits the packed colour from its lowest byte up into fractions: 0x000080FF gives 1.0, about
  // 0.502, 0 and 0.
  for (int i = 0; i < 4; i++) ambient[i] = float((g_Lights.ambient >> (8 * i)) & 0xFF) / 255.0f;
  Shader_SetUniformFArray(s->builtins[kShaderAmbientColour], 4, ambient);
  Shader_SetUniformFArray(s->builtins[kShaderLightsDirection], 32, &g_Lights.direction[0][0]);
  // Each colour is multiplied by its light's enabled value, so a light with 0 there goes up as
  // black and the shader needs no separate switch.
  float colours[8][4];
  for (int i = 0; i < 8; i++)
    for (int k = 0; k < 4; k++) colours[i][k] = g_Lights.colour[i][k] * g_Lights.enabled[i];
  Shader_SetUniformFArray(s->builtins[kShaderLightsColour], 32, &colours[0][0]);
  Shader_SetUniformFArray(s->builtins[kShaderLightsPosRange], 32, &g_Lights.posRange[0][0]);
  Shader_SetUniformB(s->builtins[kShaderLightingEnabled], 1, g_Lights.lighting ? 1 : 0, 0, 0, 0);
}

// ---- setters ------------------------------------------------------------------------------------------

bool Shader_SetUniformB(int32_t h, int32_t count, double a, double b, double c, double d) {
  const double v[4] = {a, b, c, d};
  return Vector(h, count, v, 2);
}
bool Shader_SetUniformI(int32_t h, int32_t count, double a, double b, double c, double d) {
  const double v[4] = {a, b, c, d};
  return Vector(h, count, v, 1);
}
bool Shader_SetUniformF(int32_t h, int32_t count, double a, double b, double c, double d) {
  const double v[4] = {a, b, c, d};
  return Vector(h, count, v, 0);
}
bool Shader_SetUniformIArray(int32_t h, int32_t n, const int32_t* values) {
  return Array(h, n, reinterpret_cast<const uint32_t*>(values));
}
bool Shader_SetUniformFArray(int32_t h, int32_t n, const float* values) {
  return Array(h, n, reinterpret_cast<const uint32_t*>(values));
}
bool Shader_SetUniformMatrix(int32_t h, int32_t m, const float* values) {
  const ShaderUniform* u = Uniform(h);
  if (!u || m <= 0) return false;
  // Only as many matrices as the uniform and the register file hold are read and uploaded.
  uint32_t registers = uint32_t(std::min<uint64_t>(uint64_t(m) * 4, kShaderRegisterFile));
  std::vector<uint32_t> block(size_t(registers) * 4);
  std::memcpy(block.data(), values, block.size() * 4);
  // The same transposition as in Array, one block of four registers at a time.
  if (u->rows == 4 && u->columns == 4 && s_applied->type == 1)
    for (uint32_t e = 0; e + 4 <= registers; e += 4)
      for (uint32_t i = 0; i < 4; i++)
        for (uint32_t j = i + 1; j < 4; j++) std::swap(block[(e + i) * 4 + j], block[(e + j) * 4 + i]);
  Upload(*u, block.data(), registers);
  return true;
}

void Shader_Select(int32_t shader) {
  if (shader == -1) {
    Shader_SetPending(nullptr);
  } else if (!Shader_Exists(shader)) {
    // A bad handle is reported and leaves the current selection in force; only -1 selects no
    // shader.
    Event_ReportError("Illegal shader handle", false);
    return;
  } else {
    Shader_SetPending(Shader_Data(shader));
  }
  if (s_dirty) Shader_Apply();
}

void Shader_Reset() {
  GraphicsFlush();
  Shader_SetPending(nullptr);
  if (s_dirty) Shader_Apply();
}

// ---- built-ins ----------------------------------------------------------------------------------------

namespace {

#define B(name) void F_##name(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)

void ApplyIfDirty() {
  if (s_dirty) Shader_Apply();
}
// Uniform setters call this first. Vertices already collected must be drawn with the old values,
// and a pending selection must be applied, or the value would go to the previous shader.
void Prepare() {
  GraphicsFlush();
  ApplyIfDirty();
}

B(shader_set) {
  (void)result, (void)argc;
  Shader_Select(ArgInt32(args, 0));
}
B(shader_reset) {
  (void)result, (void)args;
  if (argc != 0) return Report("shader_set: Illegal argument count");
  Shader_Reset();
}
B(shader_current) {
  (void)argc, (void)args;
  // Gives the selected shader, which may not be applied yet, or -1 for none.
  ValueMakeReal(result, s_pending ? s_pending->index : -1);
}
B(shader_is_compiled) {
  (void)argc;
  CShader* s = Shader_Data(ArgInt32(args, 0));
  if (!s) {
    ValueMakeReal(result, 0);
    return Report("Illegal shader handle");
  }
  ValueMakeReal(result, s->failed ? 0 : 1);
}
B(shaders_are_supported) {
  (void)argc, (void)args;
  ValueMakeReal(result, GR_D3D_ShadersSupported() ? 1 : 0);
}
void Lookup(RValue* result, RValue* args, bool sampler) {
  CShader* s = Shader_Data(ArgInt32(args, 0));
  // The result for a bad handle; an unknown name gives -1 as well, which the setters ignore.
  ValueMakeReal(result, -1);
  if (!s) return Report("Illegal shader handle");
  CArgString name = ArgString(args, 1);
  ValueMakeReal(result, sampler ? Shader_FindSampler(s, name.c_str()) : Shader_FindUniform(s, name.c_str()));
}
B(shader_get_uniform) { (void)argc, Lookup(result, args, false); }
B(shader_get_sampler_index) { (void)argc, Lookup(result, args, true); }
void SetVector(int32_t argc, RValue* args, bool integer) {
  Prepare();
  const int32_t handle = ArgInt32(args, 0);
  double v[4] = {0, 0, 0, 0};
  // The first argument is the handle and the rest are values, of which those after the fourth are
  // ignored.
  int32_t count = std::min(argc - 1, 4);
  for (int i = 0; i < count; i++) v[i] = ArgReal(args, i + 1);
  if (integer)
    Shader_SetUniformI(handle, count, v[0], v[1], v[2], v[3]);
  else
    Shader_SetUniformF(handle, count, v[0], v[1], v[2], v[3]);
}
B(shader_set_uniform_i) { (void)result, SetVector(argc, args, true); }
B(shader_set_uniform_f) { (void)result, SetVector(argc, args, false); }
// The first row of the array argument, or null after reporting.
const RefArrayRow* ArrayRow(RValue* args) {
  const RValue* v = &args[1];
  if (ValueKind(v) != VALUE_ARRAY) {
    Report("Illegal argument type");
    return nullptr;
  }
  Prepare();
  // Requires a first row with at least one item, so the callers can size their buffers by its
  // length and read from index 0.
  if (!v->arr || v->arr->rowCount < 1 || !v->arr->rows || v->arr->rows[0].length < 1 ||
      !v->arr->rows[0].items) {
    Report("Illegal array count");
    return nullptr;
  }
  return &v->arr->rows[0];
}
B(shader_set_uniform_i_array) {
  (void)result, (void)argc;
  const RefArrayRow* row = ArrayRow(args);
  if (!row) return;
  const int32_t handle = ArgInt32(args, 0);
  std::vector<int32_t> values(size_t(row->length));
  for (int i = 0; i < row->length; i++) values[size_t(i)] = ReadElement(ArgInt32, row->items, i);
  Shader_SetUniformIArray(handle, row->length, values.data());
}
B(shader_set_uniform_f_array) {
  (void)result, (void)argc;
  const RefArrayRow* row = ArrayRow(args);
  if (!row) return;
  const int32_t handle = ArgInt32(args, 0);
  std::vector<float> values(size_t(row->length));
  for (int i = 0; i < row->length; i++) values[size_t(i)] = ReadElement(ArgFloat, row->items, i);
  Shader_SetUniformFArray(handle, row->length, values.data());
}
B(shader_set_uniform_matrix) {
  (void)result, (void)argc;
  Prepare();
  Matrix world;
  GR_D3D_GetMatrix(GR_MATRIX_WORLD, &world);
  // The matrix sent is the current world matrix; the script's only argument is the handle.
  Shader_SetUniformMatrix(ArgInt32(args, 0), 1, world.m);
}
B(shader_set_uniform_matrix_array) {
  (void)result, (void)argc;
  const RefArrayRow* row = ArrayRow(args);
  if (!row) return;
  // Rounds down to whole matrices: 40 items give 32 values, or two matrices, and the last 8 are
  // ignored. Fewer than 16 give 0, which is reported.
  int32_t n = row->length / 16 * 16;
  if (n == 0) return Report("Illegal array count");
  const int32_t handle = ArgInt32(args, 0);
  std::vector<float> values(static_cast<size_t>(n));
  for (int i = 0; i < n; i++) values[size_t(i)] = ReadElement(ArgFloat, row->items, i);
  Shader_SetUniformMatrix(handle, n / 16, values.data());
}

// A texture argument (see TextureFromValue); *value gets the number as given.
CD3DTexture* TextureArg(RValue* args, int i, bool* known, int64_t* value = nullptr) {
  // A null return has two meanings, told apart by known: true for -1 or an id within the table
  // that is not in use, false for a number that stands for no texture at all.
  int64_t t = ArgNumberOrPtr(args, i);
  if (value) *value = t;
  *known = true;
  if (CD3DTexture* texture = TextureFromValue(t)) return texture;
  *known = t == -1 || (t >= 0 && t < Texture_Count());
  return nullptr;
}
B(texture_set_stage) {
  (void)result, (void)argc;
  GraphicsFlush();
  // The stage is read before the texture can end the call, so a bad stage is reported either way.
  const int32_t stage = ArgInt32(args, 0);
  bool known;
  int64_t value = -1;
  CD3DTexture* t = TextureArg(args, 1, &known, &value);
  // An unknown number leaves the stage alone, while a known one without a texture goes on and
  // binds null.
  if (!t && !known) return;
  GR_Texture_Bind(stage, t);
  // Keeps the script's number instead of the pointer, for Shader_UserShaderState to resolve later.
  if (stage >= 0 && stage < 9) s_stageTextures[stage] = t ? value : -1;
}
void Texel(RValue* result, RValue* args, bool width) {
  bool known;
  CD3DTexture* t = TextureArg(args, 0, &known);
  int32_t size = t ? (width ? t->width : t->height) : 0;
  // Without a texture, or with a size of 0, the answer is 1 and not a division by zero. A 256-wide
  // texture gives 0.00390625.
  ValueMakeReal(result, size > 0 ? 1.0 / size : 1.0);
}
B(texture_get_texel_width) { (void)argc, Texel(result, args, true); }
B(texture_get_texel_height) { (void)argc, Texel(result, args, false); }

#undef B
}  // namespace

void RegisterShaderFunctions() {
  Function_Add("shader_set", F_shader_set, 1, false);
  // Entered with 1 although it takes none (it reports any it is given): the gate does not compare a
  // call with the entered count, which only shows as the "length" of its function object.
  Function_Add("shader_reset", F_shader_reset, 1, false);
  Function_Add("shader_current", F_shader_current, 0, false);
  Function_Add("shader_get_uniform", F_shader_get_uniform, 2, false);
  Function_Add("shader_get_sampler_index", F_shader_get_sampler_index, 2, false);
  // Entered with -1 because the number of values varies, from one to four after the handle;
  // shader_set_uniform_f is the same.
  Function_Add("shader_set_uniform_i", F_shader_set_uniform_i, -1, false);
  Function_Add("shader_set_uniform_i_array", F_shader_set_uniform_i_array, 2, false);
  Function_Add("shader_set_uniform_f", F_shader_set_uniform_f, -1, false);
  Function_Add("shader_set_uniform_f_array", F_shader_set_uniform_f_array, 2, false);
  Function_Add("shader_set_uniform_matrix", F_shader_set_uniform_matrix, 1, false);
  Function_Add("shader_set_uniform_matrix_array", F_shader_set_uniform_matrix_array, 2, false);
  Function_Add("shader_is_compiled", F_shader_is_compiled, 1, false);
  Function_Add("shaders_are_supported", F_shaders_are_supported, 0, false);
  Function_Add("texture_set_stage", F_texture_set_stage, 2, false);
  Function_Add("texture_get_texel_width", F_texture_get_texel_width, 1, false);
  Function_Add("texture_get_texel_height", F_texture_get_texel_height, 1, false);
}
