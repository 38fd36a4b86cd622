// Script vertex buffers: created, written element by element with the vertex writers in a vertex
// format, closed, and submitted into the batcher (or frozen into a static device buffer). Scripts
// hold table indices, never pointers. Main thread only.
#pragma once
#include <cstdint>

#include "gfx/batch.h"

class CVertexFormat;

struct CVertexBuffer {
  uint8_t* data = nullptr;  // null after freezing
  uint32_t capacity = 0;
  uint32_t writeOffset = 0;
  int32_t elementCounter = 0;
  int32_t elementsPerVertex = 0;
  uint32_t writtenMask = 0;
  int32_t vertexCount = 0;
  uint8_t frozen = 0;
  uint32_t formatId = 0xFFFFFFFFu;
  uint32_t lastFormatId = 0xFFFFFFFFu;
  CVertexFormat* format = nullptr;
  CDynamicVertexBuffer* device = nullptr;
};

// The record at a script index, or null.
CVertexBuffer* VertexBuffer_Get(int32_t index);
// A new zero-filled buffer of the given capacity; its index.
int32_t VertexBuffer_Create(uint32_t capacity);
void VertexBuffer_Delete(int32_t index);
// Copies a byte range into a new vertex buffer of the format (the byte-buffer built-ins' path):
// capacity max(bytes, minimum); -1 when the format does not exist.
int32_t VertexBuffer_CreateFromBytes(const uint8_t* bytes, uint32_t count, uint32_t formatId,
                                     uint32_t minimum);
// true: validating writers; false: release-mode writers.
void VertexBuffer_SetReleaseMode(bool checks);
void VertexBuffer_ReleaseDeviceBuffers();
// Registers the vertex buffer built-ins and plugs in what the byte buffers' built-ins read of them.
void RegisterVertexBufferFunctions();

// Where submit reserves batch room (GR_D3D_AllocVerts unless a test watches the reservations).
using VertexBufferAllocFn = uint8_t* (*)(int kind, CD3DTexture* texture, uint32_t format, int n);
void VertexBuffer_SetAllocHook(VertexBufferAllocFn fn);
