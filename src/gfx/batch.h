// Vertex batching: every immediate draw reserves vertices with GR_D3D_AllocVerts and writes them at
// the returned address. Consecutive reservations of the same kind, texture and format with no state
// change between them become one draw call; GraphicsFlush draws the open batch and then sends the
// changed render and sampler states. Three storage modes: one dynamic buffer used as a ring (0, the
// default), a pool of buffers per format that rest four frames after use (1), plain system memory
// drawn from client memory (2).
#pragma once
#include <cstdint>

#include "platform/d3d9/d3d9.h"

class CD3DTexture;

struct VertexPC {
  float x, y, z;
  uint32_t colour;
};
struct VertexPCT {
  float x, y, z;
  uint32_t colour;
  float u, v;
};
struct VertexPNCT {
  float x, y, z, nx, ny, nz;
  uint32_t colour;
  float u, v;
};
static_assert(sizeof(VertexPC) == 16 && sizeof(VertexPCT) == 24 && sizeof(VertexPNCT) == 36);

enum : uint32_t { DVB_LOCKED = 1, DVB_DYNAMIC = 2, DVB_LOCKED_THIS_FRAME = 4, DVB_BYTES = 8 };

struct CDynamicVertexBuffer {
  CDynamicVertexBuffer* prev = nullptr;
  CDynamicVertexBuffer* next = nullptr;
  uint32_t flags = 0;
  d3d9::IDirect3DVertexBuffer9* buffer = nullptr;
  uint32_t format = 0;
  uint32_t stride = 0;
  uint32_t lockStart = 0;
  uint32_t writePos = 0;
  uint32_t capacity = 0;
  uint8_t* lockPtr = nullptr;
  uint64_t lastUseFrame = 0;

  bool Create(uint32_t format, uint32_t size, uint32_t flags);
  void Fill(const void* data, uint32_t bytes);
  void Unlock();
  void Release();
};

enum GR_VertexBufferMethod { GR_VB_RING = 0, GR_VB_POOL = 1, GR_VB_SYSTEM = 2 };

// Storage mode (flushes first) and the -intel workaround switch.
void GR_D3D_SetVertexBufferMethod(int method);
int GR_D3D_GetVertexBufferMethod();
void GR_D3D_SetIntelWorkaround(bool on);

uint8_t* GR_D3D_AllocVerts(int kind, CD3DTexture* texture, uint32_t format, int n);
void GR_D3D_ReturnVerts(int n);
void GraphicsFlush();
constexpr int GR_D3D_MaxBatchVerts() { return 65536; }
constexpr int GR_D3D_MaxBatchBytes() { return 65536 * 36; }
void GR_D3D_EndFrameVertexBuffers();
void GR_D3D_FreeVertexBuffers();
void GR_D3D_DrawVertexBuffer(int kind, int n, CD3DTexture* texture, CDynamicVertexBuffer* buffer);
inline bool GR_D3D_VertexBufferValid(CDynamicVertexBuffer*) { return true; }
inline bool GR_D3D_CanDrawFrozen(int) { return true; }

// The stride of a format (a flexible code, or 16/24/36 for the three built-in layouts).
uint32_t GR_FormatStride(uint32_t format);
// Primitives n vertices of a kind make.
int GR_PrimitiveCount(int kind, int n);

// Observers for the debug overlay, tests and the texture module.
uint64_t GR_Batch_DrawCalls();
void GR_Batch_ResetDrawCalls();
uint64_t GR_Batch_FrameNumber();
uint32_t GR_Batch_RingSize();
int GR_Batch_BufferCount();
// Device vertex buffers made so far and their bytes, as the creation's fatal error counts them.
int GR_Batch_CreatedBuffers();
uint64_t GR_Batch_CreatedBytes();
CD3DTexture* GR_Batch_CurrentTexture();
// Forget a texture that is being freed: the open batch then draws with none.
void GR_Batch_ForgetTexture(CD3DTexture* texture);
// Closes the batch state as a flush does, for code that draws on the device by itself.
void GR_Batch_Close();
void GR_SetVertexFormatLookup(uint32_t (*stride)(uint32_t id),
                              d3d9::IDirect3DVertexDeclaration9* (*decl)(uint32_t id));
auto GR_VertexFormatStride() -> uint32_t (*)(uint32_t);  // as installed
