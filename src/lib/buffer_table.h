// The table of script buffers: scripts hold byte buffers (byte_buffer.h) by small integer index;
// the lowest empty position is reused, the capacity starts at 32 and doubles and never shrinks.
// The runner's other users of script buffers (game save and load, secure maps, asynchronous save and
// load) go through the same table. Main thread only.
#pragma once
#include <cstdint>

class IBuffer;

// The first empty position (growing the table when none is); not reserved.
int32_t Buffer_FindFreeSlot();
// A new buffer in the first empty position; a kind outside fixed/grow/wrap/fast/vbuffer is a fatal
// error and -1. -1 too when the size cannot be allocated.
int32_t Buffer_Create(int64_t size, int32_t kind, int32_t alignment);
// A fixed buffer of alignment 1 over memory the caller holds (freed with the buffer when owns).
int32_t Buffer_CreateFromMemory(void* memory, int64_t size, bool owns);
// Stores a buffer made elsewhere in the first empty position; the table owns it from then on.
int32_t Buffer_Store(IBuffer* buffer);
// The buffer at an index, or null.
IBuffer* Buffer_Get(int32_t index);
void Buffer_Delete(int32_t index);
void Buffer_DeleteAll();
// Write on the buffer at the index; an invalid index reports "Illegal Buffer Index" and gives -1.
int32_t Buffer_WriteByIndex(int32_t index, int32_t type, struct RValue* value);
int32_t Buffer_TableCapacity();

// The shut-down of the runner: deletes every buffer and drops pending asynchronous work.
void Buffer_FreeAll();
// Registers the buffer built-ins and hands buffers to their other users (secure maps, game save).
void RegisterBufferFunctions();

// What buffer_get_surface and buffer_set_surface need of the drawing layer, which plugs it in; with
// none, no surface exists. Pixels are whole surfaces, rows packed, 32-bit words in the render
// target's own layout.
struct BufferSurfaceAccess {
  bool (*size)(int32_t surface, int32_t* width, int32_t* height);  // false: no such surface
  bool (*read)(int32_t surface, uint32_t* out);
  bool (*write)(int32_t surface, const uint32_t* pixels);
};
void Buffer_SetSurfaceAccess(const BufferSurfaceAccess* access);
const BufferSurfaceAccess& Buffer_SurfaceAccess();  // as installed (every member null until then)

// What buffer_create_from_vertex_buffer(_ext) and buffer_copy_from_vertex_buffer read of a vertex
// buffer, which the vertex buffers plug in with their built-ins; with none, no vertex buffer exists.
// `stride` is that of the format last used to write it (0 when none or it is gone).
struct BufferVertexSource {
  const uint8_t* data;  // null once frozen
  bool frozen;
  int32_t vertexCount;
  uint32_t capacity;  // bytes
  int32_t stride;
};
typedef bool (*BufferVertexFinder)(int32_t vertexBuffer, BufferVertexSource* out);  // false: no such buffer
void Buffer_SetVertexFinder(BufferVertexFinder find);
BufferVertexFinder Buffer_VertexFinder();  // as installed
