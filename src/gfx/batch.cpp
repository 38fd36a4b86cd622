/*
 * Hands out room for immediate vertices and turns runs of matching reservations into single
 * Direct3D 9 draw calls. GR_D3D_AllocVerts extends the open batch, or flushes it and opens a new
 * one in the ring, a pool buffer or system memory. GraphicsFlush works out how many vertices were
 * reserved, unlocks, draws and closes the batch. All of this shares the static s_b, where kind -1
 * means that no batch is open. Positions count bytes in the ring but vertices in pool buffers;
 * DVB_BYTES tells which. Flush before GR_D3D_EndFrameVertexBuffers, which closes the batch
 * undrawn.
 */
#include "gfx/batch.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/memory_manager.h"
#include "core/profile_section.h"
#include "core/runtime_error.h"
#include "gfx/d3d_device.h"
#include "gfx/device_calls.h"
#include "gfx/render_state.h"
#include "gfx/texture.h"

using namespace d3d9;

namespace {

// Its address is a texture value no caller passes. Null cannot serve for "no batch", because null
// is a valid texture for an untextured batch.
char s_noTextureTag;
CD3DTexture* const kNoTexture = reinterpret_cast<CD3DTexture*>(&s_noTextureTag);

struct BatchState {
  int kind = -1;
  CD3DTexture* texture = kNoTexture;
  // Batches are matched on this untranslated value, so 24 and 0x142 do not join although both mean
  // the same layout.
  uint32_t format = 0;  // as the caller gave it
  uint32_t fvf = 0;     // translated
  uint32_t stride = 0;
  // Read in system mode only; ring and pool reservations are computed from the buffer's own
  // lockPtr.
  uint8_t* base = nullptr;
  bool breakFlag = true;
  CDynamicVertexBuffer* current = nullptr;
  CDynamicVertexBuffer* ring = nullptr;
  uint32_t ringSize = 294912;
  uint8_t* sys = nullptr;
  uint32_t sysSize = 294912;
  uint32_t sysCount = 0;
  uint32_t poolMin = 16384;
  // Starts above 7 so that the frame - 7 given to new buffers does not wrap below zero.
  uint64_t frame = 10;
  CDynamicVertexBuffer* head = nullptr;
  CDynamicVertexBuffer* tail = nullptr;
  // Releasing a buffer does not lower this count or totalBytes; GR_D3D_FreeVertexBuffers resets
  // both.
  int created = 0;
  uint64_t totalBytes = 0;
  uint64_t drawCalls = 0;
  int method = GR_VB_RING;
  bool intel = false;
};
BatchState s_b;

uint32_t (*s_formatStride)(uint32_t id) = nullptr;
IDirect3DVertexDeclaration9* (*s_formatDecl)(uint32_t id) = nullptr;

bool IsFormatId(uint32_t format) { return (format & 0x1000000u) != 0; }

// Flexible codes pass through unchanged, so translating twice does no harm: 24 becomes 0x142
// (position, diffuse, one texture coordinate pair) and 0x142 stays 0x142.
uint32_t TranslateFormat(uint32_t format) {
  switch (format) {
    case 16: return 0x42;
    case 24: return 0x142;
    case 36: return 0x152;
    default: return format;
  }
}

void ListAppend(CDynamicVertexBuffer* b) {
  b->prev = s_b.tail;
  b->next = nullptr;
  if (s_b.tail)
    s_b.tail->next = b;
  else
    s_b.head = b;
  s_b.tail = b;
}

// The head and tail tests leave the list alone when b was never linked into it.
void ListRemove(CDynamicVertexBuffer* b) {
  if (b->prev)
    b->prev->next = b->next;
  else if (s_b.head == b)
    s_b.head = b->next;
  if (b->next)
    b->next->prev = b->prev;
  else if (s_b.tail == b)
    s_b.tail = b->prev;
  b->prev = b->next = nullptr;
}

// Ends the game; when the game's end returns to the caller (a game launched by another, a debugger
// watch), the caller goes on without a device buffer, which draws nothing.
void VertexBufferFatal(uint32_t bytes) {
  RuntimeError(
      "Fatal Error: Can not create vertex buffer of size %u bytes\n%d vertex buffers allocated with total "
      "size of %u KB\n",
      bytes, s_b.created, unsigned(s_b.totalBytes / 1024));
}

// Creates the device buffer; false when neither attempt works.
bool CreateDeviceBuffer(uint32_t bytes, uint32_t fvfCode, bool dynamicFirst, bool* dynamic,
                        IDirect3DVertexBuffer9** out) {
  IDirect3DDevice9* dev = g_D3D.device;
  *out = nullptr;
  *dynamic = false;
  if (!dev) return false;
  HRESULT hr;
  if (dynamicFirst)
    hr = gfxdev::CreateVertexBuffer(dev, bytes, D3DUSAGE_DYNAMIC, fvfCode, D3DPOOL_SYSTEMMEM, out);
  else
    hr = gfxdev::CreateVertexBuffer(dev, bytes, D3DUSAGE_WRITEONLY, fvfCode,
                                    g_D3D.plainDevice ? D3DPOOL_MANAGED : D3DPOOL_DEFAULT, out);
  if (SUCCEEDED(hr) && *out) {
    *dynamic = dynamicFirst;
    return true;
  }
  // Second attempt, without dynamic usage. *dynamic stays false, so later locks avoid the discard
  // and no-overwrite flags, which Direct3D 9 allows on dynamic buffers only.
  hr = gfxdev::CreateVertexBuffer(dev, bytes, D3DUSAGE_WRITEONLY, fvfCode, D3DPOOL_DEFAULT, out);
  return SUCCEEDED(hr) && *out;
}

// Locks everything from writePos to the end and remembers the start in lockStart; the distance
// between the two is later the batch's size. lockPtr stays null when there is no device buffer,
// which sends GR_D3D_AllocVerts to its scratch room.
void LockBuffer(CDynamicVertexBuffer* b) {
  if (b->flags & DVB_LOCKED) return;
  b->lockStart = b->writePos;
  bool bytes = (b->flags & DVB_BYTES) != 0;
  // Direct3D wants bytes: a pool buffer at vertex 100 with stride 24 is locked from byte 2400.
  uint32_t off = bytes ? b->writePos : b->writePos * b->stride;
  uint32_t end = bytes ? b->capacity : b->capacity * b->stride;
  DWORD flags = 0;
  bool dynamic = (b->flags & DVB_DYNAMIC) != 0;
  // The first lock of a pool buffer in a frame discards its old contents. The ring never enters
  // here, so it never carries DVB_LOCKED_THIS_FRAME.
  if (!bytes && !(b->flags & DVB_LOCKED_THIS_FRAME)) {
    b->flags |= DVB_LOCKED_THIS_FRAME;
    flags = dynamic ? D3DLOCK_DISCARD : 0;
  } else if (dynamic) {
    // No-overwrite promises not to touch vertices already handed to the device, which holds while
    // writePos only moves forward. Back at 0 that promise would break, so the contents are
    // discarded and the driver can supply fresh memory.
    flags = off != 0 ? D3DLOCK_NOOVERWRITE : D3DLOCK_DISCARD;
  }
  void* p = nullptr;
  if (b->buffer) gfxdev::LockVertexBuffer(b->buffer, off, end - off, &p, flags);
  b->flags |= DVB_LOCKED;
  b->lockPtr = static_cast<uint8_t*>(p);
}

void SetLayout(uint32_t format) {
  IDirect3DDevice9* dev = g_D3D.device;
  if (IsFormatId(format)) {
    gfxdev::SetFVF(dev, 0);
    dev->SetVertexDeclaration(s_formatDecl ? s_formatDecl(format) : nullptr);
  } else {
    gfxdev::SetFVF(dev, format);
  }
}

void CloseBatch() {
  s_b.kind = -1;
  s_b.breakFlag = true;
  s_b.texture = kNoTexture;
  s_b.format = 0;
}

}  // namespace

void GR_SetVertexFormatLookup(uint32_t (*stride)(uint32_t id),
                              IDirect3DVertexDeclaration9* (*decl)(uint32_t id)) {
  s_formatStride = stride;
  s_formatDecl = decl;
}
auto GR_VertexFormatStride() -> uint32_t (*)(uint32_t) { return s_formatStride; }

// Adds up the parts of a flexible code: 0x152 gives 12 + 12 + 4 + 8 = 36. A format id has its
// stride looked up instead, and yields 0 until a lookup is installed.
uint32_t GR_FormatStride(uint32_t format) {
  format = TranslateFormat(format);
  if (IsFormatId(format)) return s_formatStride ? s_formatStride(format) : 0;
  uint32_t s = 0;
  if (format & D3DFVF_XYZ) s += 12;
  if (format & D3DFVF_XYZRHW) s += 16;
  if (format & D3DFVF_NORMAL) s += 12;
  if (format & D3DFVF_DIFFUSE) s += 4;
  if (format & D3DFVF_TEX1) s += 8;
  return s;
}

// Kinds are Direct3D primitive types. Six vertices make 2 triangles as a list (4) but 4 as a strip
// (5). Too few vertices can give zero or less, as one vertex in a fan gives -1, so callers test
// for at least 1.
int GR_PrimitiveCount(int kind, int n) {
  switch (kind) {
    case 2: return n / 2;
    case 3: return n - 1;
    case 4: return n / 3;
    case 5:
    case 6: return n - 2;
    default: return n;
  }
}

// size counts bytes with DVB_BYTES and vertices otherwise. Having no device counts as success with
// a null buffer; a failure on an existing device goes through the fatal error.
bool CDynamicVertexBuffer::Create(uint32_t fmt, uint32_t size, uint32_t createFlags) {
  format = fmt;
  stride = fmt == 0 ? 0 : GR_FormatStride(fmt);
  capacity = size;
  lastUseFrame = 0;
  flags |= createFlags & DVB_BYTES;
  uint32_t bytes = (createFlags & DVB_BYTES) ? size : stride * size;
  bool dynamic = false;
  uint32_t code = IsFormatId(fmt) ? 0 : fmt;
  if (!CreateDeviceBuffer(bytes, code, (createFlags & DVB_DYNAMIC) != 0, &dynamic, &buffer)) {
    if (!g_D3D.device) return true;
    VertexBufferFatal(bytes);
    return false;
  }
  // Set from what was really created, not from what createFlags asked for.
  if (dynamic) flags |= DVB_DYNAMIC;
  s_b.created++;
  s_b.totalBytes += bytes;
  return true;
}

// Replaces the contents from the start; data beyond the capacity is cut off. Does nothing while
// the buffer is locked.
void CDynamicVertexBuffer::Fill(const void* data, uint32_t bytes) {
  if ((flags & DVB_LOCKED) || !data || !buffer) return;
  uint32_t capBytes = (flags & DVB_BYTES) ? capacity : capacity * stride;
  uint32_t n = std::min(bytes, capBytes);
  void* p = nullptr;
  if (FAILED(gfxdev::LockVertexBuffer(buffer, 0, n, &p, (flags & DVB_DYNAMIC) ? D3DLOCK_DISCARD : 0)) || !p) {
    if (GR_GetRunnerHooks().reportError)
      GR_GetRunnerHooks().reportError("Error: Could not update vertex buffer");
    return;
  }
  std::memcpy(p, data, n);
  if (FAILED(buffer->Unlock()) && GR_GetRunnerHooks().reportError)
    GR_GetRunnerHooks().reportError("Error: Could not unlock vertex buffer");
}

void CDynamicVertexBuffer::Unlock() {
  if (!(flags & DVB_LOCKED)) return;
  if (buffer) buffer->Unlock();
  flags &= ~uint32_t(DVB_LOCKED);
  lockPtr = nullptr;
}

void CDynamicVertexBuffer::Release() {
  Unlock();
  if (buffer) buffer->Release();
  buffer = nullptr;
}

void GR_D3D_SetVertexBufferMethod(int method) {
  // The open batch must be drawn under the old method, since the method decides where its vertices
  // lie and how they are counted. Unknown values select the ring.
  GraphicsFlush();
  s_b.method = method == GR_VB_POOL || method == GR_VB_SYSTEM ? method : GR_VB_RING;
}
int GR_D3D_GetVertexBufferMethod() { return s_b.method; }
void GR_D3D_SetIntelWorkaround(bool on) { s_b.intel = on; }

// Returns where to write n vertices; the address holds only until the next flush unlocks or reuses
// the memory. Null comes back for a format whose stride is 0. A negative n counts as 0.
uint8_t* GR_D3D_AllocVerts(int kind, CD3DTexture* texture, uint32_t format, int n) {
  if (n < 0) n = 0;
  const uint32_t un = uint32_t(n);
  // 1. the open batch continues
  if (s_b.kind >= 0 && texture == s_b.texture && kind == s_b.kind && format == s_b.format &&
      !g_States.AnyDirty() && !s_b.breakFlag) {
    // Room is measured in the unit of each store: bytes for system memory and the ring, vertices
    // for a pool buffer.
    bool room;
    if (s_b.method == GR_VB_SYSTEM)
      room = uint64_t(s_b.sysCount + un) * s_b.stride <= s_b.sysSize;
    else if (s_b.method == GR_VB_RING)
      room =
          s_b.current && uint64_t(s_b.current->writePos) + uint64_t(un) * s_b.stride <= s_b.current->capacity;
    else
      room = s_b.current && uint64_t(s_b.current->writePos) + un <= s_b.current->capacity;
    if (room) goto reserve;
  }
  {
    // 2. a new batch
    GraphicsFlush();
    s_b.kind = kind;
    s_b.texture = texture;
    s_b.format = format;
    s_b.fvf = TranslateFormat(format);
    s_b.stride = GR_FormatStride(s_b.fvf);
    // A format without a size cannot hold vertices; refuse rather than divide by zero later.
    if (s_b.stride == 0) {
      CloseBatch();
      return nullptr;
    }
    const uint64_t need = uint64_t(un) * s_b.stride;
    if (s_b.method == GR_VB_SYSTEM) {
      // 3. system memory
      if (need > s_b.sysSize || !s_b.sys) {
        // The old block can go without copying, because the flush above has already drawn its
        // vertices.
        if (s_b.sys) KQ_FREE(s_b.sys);
        s_b.sys = nullptr;
        while (need > s_b.sysSize) s_b.sysSize *= 2;
        s_b.sys = static_cast<uint8_t*>(KQ_ALLOC_CLEAR(s_b.sysSize));
      }
      s_b.sysCount = 0;
      s_b.base = s_b.sys;
    } else if (s_b.method == GR_VB_RING) {
      // 4. ring
      if (need > s_b.ringSize) {
        // The ring cannot grow in place: it is unlinked and released, and a larger one is made
        // below. A need of 300000 bytes doubles 294912 to 589824.
        if (s_b.ring) {
          ListRemove(s_b.ring);
          s_b.ring->Release();
          delete s_b.ring;
          s_b.ring = nullptr;
        }
        while (need > s_b.ringSize) s_b.ringSize *= 2;
      }
      if (!s_b.ring) {
        s_b.ring = new CDynamicVertexBuffer();
        s_b.ring->Create(0, s_b.ringSize, DVB_DYNAMIC | DVB_BYTES);
        ListAppend(s_b.ring);
        s_b.ring->lastUseFrame = s_b.frame - 7;
      }
      s_b.current = s_b.ring;
      // A batch must lie in one piece, so one that does not fit restarts the ring. At 294000 of
      // 294912 bytes, a need of 1200 goes to offset 0, and LockBuffer then discards.
      if (uint64_t(s_b.ring->writePos) + need > s_b.ring->capacity) s_b.ring->writePos = 0;
      LockBuffer(s_b.ring);
      s_b.base = s_b.ring->lockPtr;
    } else {
      // 4. pool
      CDynamicVertexBuffer* found = nullptr;
      // A buffer used in frame 20 rests through 24 and is eligible again in 25. lastUseFrame
      // changes only at the frame's end, so several batches of one frame can still share a buffer.
      for (CDynamicVertexBuffer* b = s_b.head; b; b = b->next)
        if (b->format == s_b.fvf && !(b->flags & DVB_BYTES) && b->capacity - b->writePos >= un &&
            b->lastUseFrame + 4 < s_b.frame) {
          found = b;
          break;
        }
      if (!found) {
        found = new CDynamicVertexBuffer();
        found->format = s_b.fvf;
        found->stride = s_b.stride;
        // Capacity is in vertices: 16384 of stride 24 take 393216 bytes. A larger single request
        // gets a buffer of exactly its size.
        found->capacity = std::max(un, s_b.poolMin);
        uint32_t bytes = found->capacity * s_b.stride;
        bool dynamic = false;
        // Without a buffer (no device, or the fatal error returned) the record hands out scratch room.
        if (!CreateDeviceBuffer(bytes, IsFormatId(s_b.fvf) ? 0 : s_b.fvf, true, &dynamic, &found->buffer) &&
            g_D3D.device)
          VertexBufferFatal(bytes);
        if (dynamic) found->flags |= DVB_DYNAMIC;
        // Seven frames back passes the rest test at once, so later batches of this same frame can
        // use the buffer too.
        found->lastUseFrame = s_b.frame - 7;
        ListAppend(found);
        s_b.created++;
        s_b.totalBytes += bytes;
      }
      s_b.current = found;
      LockBuffer(found);
      s_b.base = found->lockPtr;
    }
    // 5. strips and fans are never joined
    s_b.breakFlag = kind == 3 || kind == 5 || kind == 6;
  }
reserve:
  // 6. the caller's room
  if (s_b.method == GR_VB_SYSTEM) {
    uint8_t* p = s_b.base + size_t(s_b.sysCount) * s_b.stride;
    s_b.sysCount += un;
    return p;
  }
  CDynamicVertexBuffer* b = s_b.current;
  if (!b->lockPtr) {
    // No device buffer (no device): hand out scratch room so callers can still write.
    static uint8_t* scratch = nullptr;
    static size_t scratchSize = 0;
    // writePos does not move on this path, so the flush counts no vertices and draws nothing.
    // Every reservation gets the same block.
    size_t bytes = size_t(un) * s_b.stride;
    if (bytes > scratchSize) {
      delete[] scratch;
      scratchSize = bytes;
      scratch = new uint8_t[scratchSize];
    }
    return scratch;
  }
  uint8_t* p;
  if (b->flags & DVB_BYTES) {
    p = b->lockPtr + (b->writePos - b->lockStart);
    b->writePos += un * s_b.stride;
  } else {
    p = b->lockPtr + size_t(b->writePos - b->lockStart) * b->stride;
    b->writePos += un;
  }
  return p;
}

// Gives back the unused end of the latest reservation: returning 2 of 6 vertices with stride 24
// moves the ring back 48 bytes. The clamp keeps writePos from falling below the batch's start.
void GR_D3D_ReturnVerts(int n) {
  if (n <= 0 || s_b.kind < 0) return;
  if (s_b.method == GR_VB_SYSTEM) {
    s_b.sysCount -= std::min(uint32_t(n), s_b.sysCount);
    return;
  }
  CDynamicVertexBuffer* b = s_b.current;
  if (!b) return;
  uint32_t back = (b->flags & DVB_BYTES) ? uint32_t(n) * s_b.stride : uint32_t(n);
  b->writePos -= std::min(back, b->writePos - b->lockStart);
}

void GraphicsFlush() {
  ProfileScope section(PROFILE_MARKER, kProfileGraphicsFlush);
  IDirect3DDevice9* dev = g_D3D.device;
  if (s_b.kind >= 0) {
    if (dev) GR_Texture_Bind(GR_Texture_BaseStage(), s_b.texture == kNoTexture ? nullptr : s_b.texture);
    uint32_t count = 0;
    CDynamicVertexBuffer* b = s_b.current;
    if (s_b.method == GR_VB_SYSTEM) {
      count = s_b.sysCount;
    } else if (b) {
      // Ring bytes become vertices here: 144 bytes at stride 24 are 6. Unlocking must come before
      // the draw.
      count = (b->flags & DVB_BYTES) ? (b->writePos - b->lockStart) / s_b.stride : b->writePos - b->lockStart;
      b->Unlock();
    }
    int prims = GR_PrimitiveCount(s_b.kind, int(count));
    if (prims >= 1 && dev) {
      if (s_b.method == GR_VB_SYSTEM) {
        SetLayout(s_b.fvf);
        // DrawPrimitiveUP has consumed the client memory when it returns, so the next batch can
        // overwrite it at once.
        gfxdev::DrawPrimitiveUP(dev, D3DPRIMITIVETYPE(s_b.kind), UINT(prims), s_b.sys, s_b.stride);
        s_b.drawCalls++;
      } else if (b && b->buffer) {
        SetLayout((b->flags & DVB_BYTES) ? s_b.fvf : b->format);
        // The batch's start goes into the stream offset and the draw begins at vertex 0, so
        // batches of different strides can follow each other in the ring without alignment.
        uint32_t offset = (b->flags & DVB_BYTES) ? b->lockStart : b->lockStart * s_b.stride;
        gfxdev::SetStreamSource(dev, b->buffer, offset, s_b.stride);
        gfxdev::DrawPrimitive(dev, D3DPRIMITIVETYPE(s_b.kind), 0, UINT(prims));
        s_b.drawCalls++;
      }
    }
    // Marks the pool buffer full, so the next batch with vertices in this frame takes another one.
    // The frame's end sets writePos back to 0.
    if (s_b.intel && s_b.method == GR_VB_POOL && b) b->writePos = b->capacity;
    if (s_b.method == GR_VB_SYSTEM) s_b.sysCount = 0;
    CloseBatch();
  }
  // Sent after the draw, because changes recorded while the batch was open apply to the vertices
  // that follow it.
  g_States.Flush();
}

void GR_D3D_EndFrameVertexBuffers() {
  for (CDynamicVertexBuffer* b = s_b.head; b; b = b->next) {
    if (b->flags & DVB_LOCKED) b->Unlock();
    // Only pool buffers carry this flag. They start over at vertex 0 and begin their rest, while
    // the ring keeps its position across frames.
    if (b->flags & DVB_LOCKED_THIS_FRAME) {
      if (!(b->flags & DVB_BYTES)) b->writePos = 0;
      b->lastUseFrame = s_b.frame;
      b->flags &= ~uint32_t(DVB_LOCKED_THIS_FRAME);
    }
  }
  s_b.frame++;
  s_b.current = nullptr;
  s_b.kind = -1;
  s_b.breakFlag = true;
  if (s_b.intel) s_b.poolMin = 4096;
}

// Frees the ring, the pool and the system block without drawing what is open. Buffers made
// directly through Create are not in the list and stay with their owner. Sizes, counters and the
// frame number return to their defaults; only the method and the intel switch survive.
void GR_D3D_FreeVertexBuffers() {
  for (CDynamicVertexBuffer* b = s_b.head; b;) {
    CDynamicVertexBuffer* next = b->next;
    b->Release();
    delete b;
    b = next;
  }
  s_b.head = s_b.tail = nullptr;
  s_b.ring = nullptr;
  s_b.current = nullptr;
  if (s_b.sys) KQ_FREE(s_b.sys);
  s_b.sys = nullptr;
  int method = s_b.method;
  bool intel = s_b.intel;
  s_b = BatchState();
  s_b.method = method;
  s_b.intel = intel;
}

void GR_D3D_DrawVertexBuffer(int kind, int n, CD3DTexture* texture, CDynamicVertexBuffer* buffer) {
  if (!buffer || n < 1) return;
  // Draws the waiting batch first, which keeps the drawing order, and sends changed states before
  // this buffer is drawn.
  GraphicsFlush();
  IDirect3DDevice9* dev = g_D3D.device;
  if (!dev) return;
  GR_Texture_Bind(GR_Texture_BaseStage(), texture);
  int prims = GR_PrimitiveCount(kind, n);
  if (prims < 1 || !buffer->buffer) return;
  buffer->Unlock();
  SetLayout(buffer->format);
  // Fill leaves lockStart alone, so a fresh buffer that was only filled draws from its first
  // vertex.
  gfxdev::SetStreamSource(dev, buffer->buffer, buffer->lockStart * buffer->stride, buffer->stride);
  gfxdev::DrawPrimitive(dev, D3DPRIMITIVETYPE(kind), 0, UINT(prims));
  s_b.drawCalls++;
}

uint64_t GR_Batch_DrawCalls() { return s_b.drawCalls; }
void GR_Batch_ResetDrawCalls() { s_b.drawCalls = 0; }
uint64_t GR_Batch_FrameNumber() { return s_b.frame; }
uint32_t GR_Batch_RingSize() { return s_b.ringSize; }
int GR_Batch_BufferCount() {
  int n = 0;
  for (CDynamicVertexBuffer* b = s_b.head; b; b = b->next) n++;
  return n;
}
int GR_Batch_CreatedBuffers() { return s_b.created; }
uint64_t GR_Batch_CreatedBytes() { return s_b.totalBytes; }
CD3DTexture* GR_Batch_CurrentTexture() { return s_b.texture == kNoTexture ? nullptr : s_b.texture; }
void GR_Batch_ForgetTexture(CD3DTexture* texture) {
  // Null rather than kNoTexture: the batch stays open and its waiting vertices are still drawn,
  // without a texture.
  if (texture && s_b.texture == texture) s_b.texture = nullptr;
}
// Draws and unlocks nothing, so waiting vertices need a flush before this call.
void GR_Batch_Close() { CloseBatch(); }
