// Script vertex formats: built element by element between vertex_format_begin and vertex_format_end,
// entered into the format table under ids 0x1000000 + n (bit 24 keeps them apart from flexible
// vertex codes) and given a native declaration. Main thread only.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/d3d9/d3d9.h"

struct VertexFormatElement {
  uint32_t offset;
  uint32_t type;   // 1..6: float1..float4, colour, ubyte4
  uint32_t usage;  // 1..14
  uint32_t bit;
};

class CVertexFormat {
 public:
  uint32_t id = 0;
  int32_t elementCount = 0;
  std::vector<VertexFormatElement> elements;
  d3d9::IDirect3DVertexDeclaration9* native = nullptr;
  uint32_t mask = 0;
  int32_t stride = 0;

  void AddElement(uint32_t type, uint32_t usage, uint32_t bit);
  // Reverses every 4-byte component of count vertices in place (big-endian hosts only).
  void ByteSwap(uint8_t* data, int32_t count, int64_t start, int64_t size, bool wrap) const;
};

// Bytes and 4-byte components of an element type; 0 for unknown types.
uint32_t VertexFormat_TypeSize(uint32_t type);
uint32_t VertexFormat_TypeComponents(uint32_t type);

CVertexFormat* VertexFormat_Find(uint32_t id);
// Where the id counter stands (tests: the counter going round).
void VertexFormat_SetCounter(uint32_t counter);
void VertexFormat_FreeNative(CVertexFormat* format);
void VertexFormat_FreeAll();
// The declaration elements (end marker included) a format's native declaration is made from.
std::vector<d3d9::D3DVERTEXELEMENT9> VertexFormat_Declaration(const CVertexFormat& format);
void RegisterVertexFormatFunctions();
// Shut-down name the runner uses.
void GR_VertexFormats_Free();
