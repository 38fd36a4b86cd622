// The vertex-format table and its built-ins.
#include "gfx/vertex_format.h"

#include <map>
#include <memory>

#include "core/arg_readers.h"
#include "core/console.h"
#include "core/function_table.h"
#include "core/value.h"
#include "gfx/batch.h"
#include "gfx/d3d_device.h"
#include "world/event_dispatch.h"

using namespace d3d9;

namespace {
// Owns the finished formats by id; each one sits in its own allocation, so pointers handed out
// stay valid while other formats are added or erased.
std::map<uint32_t, std::unique_ptr<CVertexFormat>> s_formats;
// Last result of VertexFormat_Find, not owned: code that erases a format must clear it, or a later
// lookup would read freed memory.
CVertexFormat* s_cache = nullptr;
std::unique_ptr<CVertexFormat> s_building;
// Mask bit for the next element: 1, 2, 4 and so on. The shift after the 32nd element leaves 0,
// which the add built-ins take as full.
uint32_t s_nextBit = 0;
uint32_t s_counter = 0;

void Report(const char* text) { Event_ReportError(text, false); }

const uint8_t kDeclType[7] = {0,
                              D3DDECLTYPE_FLOAT1,
                              D3DDECLTYPE_FLOAT2,
                              D3DDECLTYPE_FLOAT3,
                              D3DDECLTYPE_FLOAT4,
                              D3DDECLTYPE_D3DCOLOR,
                              D3DDECLTYPE_UBYTE4};
// Script usages have their own numbering, which this table turns into Direct3D's: script usage 2
// is colour, while D3DDECLUSAGE_COLOR is 10.
const uint8_t kDeclUsage[15] = {0,
                                D3DDECLUSAGE_POSITION,
                                D3DDECLUSAGE_COLOR,
                                D3DDECLUSAGE_NORMAL,
                                D3DDECLUSAGE_TEXCOORD,
                                D3DDECLUSAGE_BLENDWEIGHT,
                                D3DDECLUSAGE_BLENDINDICES,
                                D3DDECLUSAGE_PSIZE,
                                D3DDECLUSAGE_TANGENT,
                                D3DDECLUSAGE_BINORMAL,
                                D3DDECLUSAGE_TESSFACTOR,
                                D3DDECLUSAGE_POSITIONT,
                                D3DDECLUSAGE_FOG,
                                D3DDECLUSAGE_DEPTH,
                                D3DDECLUSAGE_SAMPLE};

uint32_t FormatStride(uint32_t id) {
  CVertexFormat* f = VertexFormat_Find(id);
  return f ? uint32_t(f->stride) : 0;
}
IDirect3DVertexDeclaration9* FormatDecl(uint32_t id) {
  CVertexFormat* f = VertexFormat_Find(id);
  return f ? f->native : nullptr;
}

// The fixed-kind add built-ins share their checks; the message prefix names the built-in.
void AddChecked(const char* name, uint32_t type, uint32_t usage) {
  char text[128];
  if (!s_building) {
    std::snprintf(text, sizeof text, "%s(): haven't started a new format.", name);
    Report(text);
    return;
  }
  if (s_nextBit == 0) {
    std::snprintf(text, sizeof text, "%s(): Too many elements", name);
    Report(text);
    return;
  }
  s_building->AddElement(type, usage, s_nextBit);
  s_nextBit <<= 1;
}

#define VF_BUILTIN(name) void F_##name(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)

VF_BUILTIN(vertex_format_begin) {
  (void)args;
  // Set before the checks, so -1 is the answer on success as well as on failure; the id comes from
  // vertex_format_end.
  ValueMakeReal(result, -1);
  if (argc != 0) return Report("vertex_format_begin(): Illegal argument count");
  if (s_building)
    return Report("vertex_format_begin(): Can't start a new format, still creating another one.");
  s_building = std::make_unique<CVertexFormat>();
  s_nextBit = 1;
}
VF_BUILTIN(vertex_format_add_position) {
  (void)result, (void)argc, (void)args;
  AddChecked("vertex_format_add_position", 2, 1);
}
VF_BUILTIN(vertex_format_add_position_3d) {
  (void)result, (void)argc, (void)args;
  AddChecked("vertex_format_add_position_3d", 3, 1);
}
VF_BUILTIN(vertex_format_add_normal) {
  (void)result, (void)argc, (void)args;
  AddChecked("vertex_format_add_normal", 3, 3);
}
VF_BUILTIN(vertex_format_add_colour) {
  (void)result, (void)argc, (void)args;
  AddChecked("vertex_format_add_colour", 5, 2);
}
VF_BUILTIN(vertex_format_add_textcoord) {
  (void)result, (void)argc, (void)args;
  AddChecked("vertex_format_add_textcoord", 2, 4);
}

VF_BUILTIN(vertex_format_add_custom) {
  (void)result, (void)argc;
  int32_t type = ArgInt32(args, 0), usage = ArgInt32(args, 1);
  // Both ranges are checked here because AddElement stores what it is given, and an unknown type
  // would count as 0 bytes in the stride.
  if (type < 1 || type > 6) return Report("vertex_format_add_custom(): illegal types");
  if (usage < 1 || usage > 14) return Report("vertex_format_add_custom(): illegal usage");
  // Without a format under construction, or past 32 elements, there is nothing sound to add to.
  if (!s_building) return Report("vertex_format_add_custom(): haven't started a new format.");
  if (s_nextBit == 0) return Report("vertex_format_add_custom(): Too many elements");
  s_building->AddElement(uint32_t(type), uint32_t(usage), s_nextBit);
  s_nextBit <<= 1;
}

VF_BUILTIN(vertex_format_end) {
  (void)argc, (void)args;
  if (!s_building) return Report("vertex_format_end(): Can't end format, you haven't started one yet.");
  CVertexFormat* f = s_building.get();
  // Once the counter has gone round (after 16,777,216 formats) an id can come up again; one still in
  // use is passed over, so a live format, and the pointers that buffers and the cache hold to it, are
  // never replaced.
  do f->id = s_counter++ | 0x1000000u;
  while (s_formats.count(f->id));
  // The move empties s_building, which allows the next vertex_format_begin; f still points to the
  // same object, now owned by the table.
  s_formats[f->id] = std::move(s_building);
  std::vector<D3DVERTEXELEMENT9> decl = VertexFormat_Declaration(*f);
  IDirect3DVertexDeclaration9* native = nullptr;
  // Without a device, or when creation fails, the format keeps its id and stride and stays in the
  // table with a null declaration.
  if (!g_D3D.device || FAILED(g_D3D.device->CreateVertexDeclaration(decl.data(), &native))) {
    native = nullptr;
    ReleaseConsole->Output("Could not create native vertex format\n");
  }
  f->native = native;
  s_nextBit = 0;
  ValueMakeReal(result, double(f->id));
}

VF_BUILTIN(vertex_format_delete) {
  (void)result, (void)argc;
  // Pending vertices may still need this format's declaration, so the flush comes before the
  // release.
  GraphicsFlush();
  auto it = s_formats.find(ArgUInt32(args, 0));
  if (it == s_formats.end()) return;
  // CVertexFormat has no destructor that releases the declaration, so this must happen before the
  // erase destroys the format.
  VertexFormat_FreeNative(it->second.get());
  if (s_cache == it->second.get()) s_cache = nullptr;
  s_formats.erase(it);
}
}  // namespace

uint32_t VertexFormat_TypeSize(uint32_t type) {
  static const uint32_t sizes[7] = {0, 4, 8, 12, 16, 4, 4};
  return type < 7 ? sizes[type] : 0;
}
// Counts 4-byte units rather than channels: a packed colour or ubyte4 is 1, since ByteSwap
// reverses it as one unit.
uint32_t VertexFormat_TypeComponents(uint32_t type) {
  static const uint32_t comps[7] = {0, 1, 2, 3, 4, 1, 1};
  return type < 7 ? comps[type] : 0;
}

// Elements are packed without padding in the order added: a 3D position, a colour and a texture
// coordinate get offsets 0, 12 and 16, a stride of 24 and, with bits 1, 2 and 4, mask 7.
void CVertexFormat::AddElement(uint32_t type, uint32_t usage, uint32_t bit) {
  uint32_t offset = 0;
  for (const VertexFormatElement& e : elements) offset += VertexFormat_TypeSize(e.type);
  elements.push_back({offset, type, usage, bit});
  elementCount = int32_t(elements.size());
  mask |= bit;
  stride = int32_t(offset + VertexFormat_TypeSize(type));
}

// A negative size means no known limit: count is used as given, and nothing is swapped if wrap is
// asked for, as there is no end to wrap at. With a size, count is cut to the whole vertices that
// fit.
void CVertexFormat::ByteSwap(uint8_t* data, int32_t count, int64_t start, int64_t size, bool wrap) const {
  if (!data || stride <= 0 || count <= 0) return;
  bool modulo = false;
  if (size < 0) {
    if (wrap) return;
  } else if (!wrap) {
    // Stride 24, start 10, size 100 and count 5 would end at 130, so count becomes 90 / 24 = 3; a
    // start beyond size gives 0.
    if (start + int64_t(stride) * count > size)
      count = int32_t(std::max<int64_t>(0, (size - start) / stride));
  } else {
    // More vertices than the buffer holds would go round and reverse some bytes twice, restoring
    // them: with size 100 and stride 24, count is at most 4.
    if (int64_t(stride) * count > size) count = int32_t(size / stride);
    modulo = start + int64_t(stride) * count > size;
  }
  for (int32_t v = 0; v < count; ++v) {
    int64_t base = start + int64_t(v) * stride;
    for (const VertexFormatElement& e : elements)
      for (uint32_t c = 0; c < VertexFormat_TypeComponents(e.type); ++c) {
        // Each byte position wraps by itself, so a component may have its first bytes at the end
        // of the buffer and the rest at the start.
        int64_t p[4];
        for (int k = 0; k < 4; ++k) {
          p[k] = base + e.offset + c * 4 + k;
          if (modulo) p[k] %= size;
        }
        std::swap(data[p[0]], data[p[3]]);
        std::swap(data[p[1]], data[p[2]]);
      }
  }
}

std::vector<D3DVERTEXELEMENT9> VertexFormat_Declaration(const CVertexFormat& f) {
  std::vector<D3DVERTEXELEMENT9> out;
  for (size_t i = 0; i < f.elements.size(); ++i) {
    const VertexFormatElement& e = f.elements[i];
    uint8_t index = 0;
    // Counts earlier elements of the same usage, so the first texture coordinate gets index 0 and
    // the second index 1.
    for (size_t j = 0; j < i; ++j) index += f.elements[j].usage == e.usage;
    out.push_back({0, WORD(e.offset), e.type < 7 ? kDeclType[e.type] : BYTE(D3DDECLTYPE_UNUSED), 0,
                   e.usage < 15 ? kDeclUsage[e.usage] : BYTE(0), index});
  }
  // Stream 0xFF marks the end; CreateVertexDeclaration is given no length and reads until it finds
  // this element.
  out.push_back({0xFF, 0, D3DDECLTYPE_UNUSED, 0, 0, 0});
  return out;
}

void VertexFormat_SetCounter(uint32_t counter) { s_counter = counter; }

// Keeps a one-entry cache for repeated lookups of the same id; an unknown id stores null, so the
// next call searches the map again.
CVertexFormat* VertexFormat_Find(uint32_t id) {
  if (s_cache && s_cache->id == id) return s_cache;
  auto it = s_formats.find(id);
  s_cache = it == s_formats.end() ? nullptr : it->second.get();
  return s_cache;
}

void VertexFormat_FreeNative(CVertexFormat* f) {
  if (f && f->native) {
    f->native->Release();
    f->native = nullptr;
  }
}

// Ends the life of every format in the table, so pointers obtained from VertexFormat_Find must not
// be used afterwards.
void VertexFormat_FreeAll() {
  GraphicsFlush();
  for (auto& [id, f] : s_formats) VertexFormat_FreeNative(f.get());
  s_formats.clear();
  s_cache = nullptr;
}
void GR_VertexFormats_Free() { VertexFormat_FreeAll(); }

void RegisterVertexFormatFunctions() {
  GR_SetVertexFormatLookup(FormatStride, FormatDecl);
  Function_Add("vertex_format_begin", F_vertex_format_begin, 0, false);
  Function_Add("vertex_format_add_position", F_vertex_format_add_position, 0, false);
  Function_Add("vertex_format_add_position_3d", F_vertex_format_add_position_3d, 0, false);
  Function_Add("vertex_format_add_normal", F_vertex_format_add_normal, 0, false);
  Function_Add("vertex_format_add_colour", F_vertex_format_add_colour, 0, false);
  Function_Add("vertex_format_add_color", F_vertex_format_add_colour, 0, false);
  Function_Add("vertex_format_add_textcoord", F_vertex_format_add_textcoord, 0, false);
  Function_Add("vertex_format_add_texcoord", F_vertex_format_add_textcoord, 0, false);
  Function_Add("vertex_format_add_custom", F_vertex_format_add_custom, 2, false);
  Function_Add("vertex_format_end", F_vertex_format_end, 0, false);
  Function_Add("vertex_format_delete", F_vertex_format_delete, 1, false);
}
