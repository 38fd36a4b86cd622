// The vertex-buffer table, the validating and release-mode vertex writers, submit and freeze, and
// vertex buffers made from byte buffers.
#include "gfx/vertex_buffer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/arg_readers.h"
#include "core/function_table.h"
#include "core/memory_manager.h"
#include "core/runtime_error.h"
#include "core/value.h"
#include "gfx/vertex_format.h"
#include "world/event_dispatch.h"
#include "lib/buffer_table.h"
#include "lib/byte_buffer.h"
#include "assets/texture.h"
#include "assets/tpage.h"

namespace {
// Keeps script-built vertex data in a table of buffers addressed by index and hands it to the
// renderer. A buffer is opened with a format by vertex_begin, filled one element at a time by the
// writers, and closed by vertex_end, which records the format that submit and freeze later use.
// Submitting copies the bytes into batch memory from s_alloc, unless the buffer was frozen, in
// which case its device copy is drawn. Each writer, and submit and freeze too, exists in a
// validating and a release form, and VertexBuffer_SetReleaseMode swaps them under the same script
// names. A format id of 0xFFFFFFFF means none: in formatId that the buffer is not open for
// writing, in lastFormatId that there is nothing to submit.
std::vector<CVertexBuffer*> s_table;
// The stride of the format given to vertex_begin, kept apart from the format record so that the
// release-mode writers never read a format deleted after vertex_begin.
std::vector<uint32_t> s_stride;
// Where SubmitProper gets the memory for each batch. It is never null, because
// VertexBuffer_SetAllocHook puts the default back when given null.
VertexBufferAllocFn s_alloc = GR_D3D_AllocVerts;

// Returns nothing, so a built-in can report and leave in a single return statement.
void Fatal(const char* text) { Event_ReportError(text, true); }

#define VB_BUILTIN(name) void F_##name(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)

// Looks up a buffer that may still be changed. A frozen one counts as missing, because its
// system-memory block has been freed and there is nothing left to write to.
CVertexBuffer* Live(int32_t index) {
  CVertexBuffer* b = VertexBuffer_Get(index);
  return b && !b->frozen ? b : nullptr;
}

// Grows the data block so that `need` more bytes fit after the write offset.
bool Grow(CVertexBuffer* b, uint32_t stride, uint32_t need) {
  // The sum is taken in 64 bits so that a large offset cannot wrap round and seem to fit.
  if (uint64_t(b->writeOffset) + need <= b->capacity) return true;
  // Growing by half keeps the number of reallocations low, and adding the larger of stride and
  // need makes the new block big enough even when the old capacity was tiny or zero. With capacity
  // 32768, offset 32760 and a 24-byte vertex, the new size is 32768 + 16384 + 24 = 49176.
  uint64_t cap = uint64_t(b->capacity) + b->capacity / 2 + std::max(stride, need);
  // Sizes stay within a signed 32-bit integer. On refusal the old block and its contents are left
  // as they were.
  if (cap > 0x7FFFFFFFu) return false;
  // The tracking allocator's growth keeps the bytes and clears the rest; out of memory ends the run
  // through it, with its message.
  auto* p = static_cast<uint8_t*>(KQ_REALLOC(b->data, size_t(cap)));
  if (!p) return false;
  b->data = p;
  b->capacity = uint32_t(cap);
  return true;
}

// usage 0 matches any usage (the float and ubyte4 writers). The value is read only once the call has
// passed every check, so a short or misdirected call is refused for what it is, not for its arguments.
void WriteChecked(RValue* result, int32_t argc, int32_t want, RValue* args, uint32_t usage, uint32_t type,
                  void (*read)(RValue* args, void* value)) {
  ValueMakeReal(result, 0);
  if (argc != want) return Fatal("VERTEX BUILDER: Illegal argument count");
  int32_t index = ArgInt32(args, 0);
  CVertexBuffer* b = Live(index);
  if (!b) return Fatal("VERTEX BUILDER: Illegal vertex buffer specified.");
  if (b->formatId == 0xFFFFFFFFu)
    return Fatal("VERTEX BUILDER: Must use vertex_begin() before writing to buffer");
  // The format is looked up by id on each write rather than through the pointer kept in the
  // buffer, so a format deleted after vertex_begin is reported instead of being read.
  CVertexFormat* f = VertexFormat_Find(b->formatId);
  if (!f) return Fatal("VERTEX BUILDER: vertex format invalid\n\n");
  const VertexFormatElement* chosen = nullptr;
  bool any = false;
  // Picks the first element of the right type and usage that this vertex has not had yet. A format
  // with two texture coordinates therefore takes the first call into the first and the second call
  // into the second. Elements of different kinds may arrive in any order, since each is stored at
  // its own offset. The any flag separates a format that lacks such an element from one whose
  // matching elements are all filled.
  for (const VertexFormatElement& e : f->elements) {
    if (e.type != type || (usage && e.usage != usage)) continue;
    any = true;
    if (!(b->writtenMask & e.bit)) {
      chosen = &e;
      break;
    }
  }
  if (!any) return Fatal("VERTEX BUILDER: Vertex format does not contain selected type.\n\n");
  if (!chosen) return Fatal("VERTEX BUILDER: element already written, must write the whole vertex first\n\n");
  // Room for the whole vertex is reserved at its first element. Later elements of the same vertex
  // need no check, because writeOffset does not move until the vertex is complete.
  if (b->writtenMask == 0 && !Grow(b, uint32_t(f->stride), uint32_t(f->stride)))
    return Fatal("VERTEX BUILDER: vertex buffer too large");
  // Sixteen bytes hold the largest value a writer produces, four floats.
  uint8_t value[16];
  read(args, value);
  b->writtenMask |= chosen->bit;
  std::memcpy(b->data + b->writeOffset + chosen->offset, value, VertexFormat_TypeSize(type));
  // The vertex counts only once every element bit is set. Until then writeOffset stays at its
  // start, so an unfinished vertex is never included in vertexCount.
  if (b->writtenMask == f->mask) {
    b->writtenMask = 0;
    b->writeOffset += uint32_t(f->stride);
    ++b->vertexCount;
  }
}

// Release mode: appends in arrival order with no format lookup, but never past the block.
void WriteFast(RValue* args, uint32_t bytes, const void* value) {
  // Bad indices, frozen buffers and buffers outside vertex_begin and vertex_end are ignored
  // without a message. The bounds check also covers s_stride, which is kept the same length as
  // s_table.
  int32_t index = ArgInt32(args, 0);
  if (index < 0 || size_t(index) >= s_table.size()) return;
  CVertexBuffer* b = s_table[size_t(index)];
  if (!b || b->frozen || b->formatId == 0xFFFFFFFFu) return;
  if (!Grow(b, s_stride[size_t(index)], bytes)) return;
  // Unlike the validating form, the offset advances with each element, so the script must write
  // the elements in the order the format lays them out.
  std::memcpy(b->data + b->writeOffset, value, bytes);
  b->writeOffset += bytes;
  // Completion is judged by counting calls, not by which elements were written. With three
  // elements per vertex, every third call adds one to vertexCount.
  if (++b->elementCounter >= b->elementsPerVertex) {
    ++b->vertexCount;
    b->elementCounter = 0;
  }
}

// Argument 1 is the colour and argument 2 the alpha, merged into a single 32-bit word.
uint32_t ColourWord(RValue* args) { return Texture_VertexColour(ArgUInt32(args, 1), ArgFloat(args, 2)); }

// The writers: each reads its value once, then the validating or the release form stores it.
#define VB_WRITER(name, want, usage, type, READ)                                         \
  void Read_##name(RValue* args, void* value) {                                          \
    READ;                                                                                \
    std::memcpy(value, &v, sizeof v);                                                    \
  }                                                                                      \
  VB_BUILTIN(name) { WriteChecked(result, argc, want, args, usage, type, Read_##name); } \
  VB_BUILTIN(name##_fast) {                                                              \
    (void)result, (void)argc;                                                            \
    READ;                                                                                \
    WriteFast(args, sizeof v, &v);                                                       \
  }

// The READ fragments for VB_WRITER. Each must declare a variable called v whose size is exactly
// that of the element type, since the release form stores sizeof v bytes. Argument 0 is the
// buffer, so values start at 1.
#define F2 float v[2] = {ArgFloat(args, 1), ArgFloat(args, 2)}
#define F3 float v[3] = {ArgFloat(args, 1), ArgFloat(args, 2), ArgFloat(args, 3)}
#define F4 float v[4] = {ArgFloat(args, 1), ArgFloat(args, 2), ArgFloat(args, 3), ArgFloat(args, 4)}
// Each component keeps only its low eight bits: 255 stays 255, while 256 becomes 0 and 300 becomes
// 44.
#define U4                                                                                               \
  uint8_t v[4] = {uint8_t(ArgUInt32(args, 1)), uint8_t(ArgUInt32(args, 2)), uint8_t(ArgUInt32(args, 3)), \
                  uint8_t(ArgUInt32(args, 4))}
// The columns are the script name, the argument count including the buffer, the usage, the type
// code and the read. vertex_colour and vertex_argb share usage 2 and type 5, so they fill the same
// element and differ only in how the word is made. The float and ubyte4 writers pass usage 0, so
// vertex_float2 can also fill a two-float position or texture coordinate.
VB_WRITER(vertex_position, 3, 1, 2, F2)
VB_WRITER(vertex_position_3d, 4, 1, 3, F3)
VB_WRITER(vertex_colour, 3, 2, 5, uint32_t v = ColourWord(args))
VB_WRITER(vertex_argb, 2, 2, 5, uint32_t v = ArgUInt32(args, 1))
VB_WRITER(vertex_texcoord, 3, 4, 2, F2)
VB_WRITER(vertex_normal, 4, 3, 3, F3)
VB_WRITER(vertex_float1, 2, 0, 1, float v[1] = {ArgFloat(args, 1)})
VB_WRITER(vertex_float2, 3, 0, 2, F2)
VB_WRITER(vertex_float3, 4, 0, 3, F3)
VB_WRITER(vertex_float4, 5, 0, 4, F4)
VB_WRITER(vertex_ubyte4, 5, 0, 6, U4)

// A texture id in use, or a texture-page entry's handle (what sprite_get_texture gives) standing
// for its page's texture; any other number draws untextured rather than being taken as an address.
CD3DTexture* ResolveTexture(RValue* args) {
  // Read as a 64-bit number so that a handle is not cut short. The range test comes before the
  // narrowing cast, otherwise a large handle could be mistaken for a small texture id.
  int64_t t = ArgNumberOrPtr(args, 2);
  if (t >= 0 && t <= 0x7FFFFFFF && Texture_Exists(int32_t(t))) return Texture_Get(int32_t(t));
  if (TPageEntry* e = TPage_FromHandle(t))
    return Texture_Exists(e->texture) ? Texture_Get(e->texture) : nullptr;
  return nullptr;
}

// Draws a finished buffer. A frozen buffer goes straight from its device copy; any other is copied
// into batch memory, in one go when it is under both batch limits, else in pieces. Callers have
// already checked the kind's range and that lastFormatId is set.
void SubmitProper(CVertexBuffer* b, int32_t kind, CD3DTexture* texture) {
  if (b->frozen) {
    // The device copy can be absent after VertexBuffer_ReleaseDeviceBuffers, and the system-memory
    // bytes were freed at freezing, so in that case nothing is drawn.
    if (b->device && GR_D3D_CanDrawFrozen(kind) && GR_D3D_VertexBufferValid(b->device))
      GR_D3D_DrawVertexBuffer(kind, b->vertexCount, texture, b->device);
    return;
  }
  CVertexFormat* f = VertexFormat_Find(b->lastFormatId);
  if (!f) return Fatal("vertex_submit: vertex format invalid");
  uint64_t s = uint64_t(f->stride);
  if (s == 0 || b->vertexCount <= 0 || !b->data) return;
  // Never read past the block, whatever the count says.
  uint64_t n = std::min<uint64_t>(uint64_t(b->vertexCount), b->capacity / s);
  const uint8_t* src = b->data;
  if (n * s < uint64_t(GR_D3D_MaxBatchBytes()) && n < uint64_t(GR_D3D_MaxBatchVerts())) {
    if (uint8_t* p = s_alloc(kind, texture, b->lastFormatId, int(n))) std::memcpy(p, src, size_t(n * s));
    return;
  }
  // Vertices per independent primitive: one for points, two for separate lines, three for separate
  // triangles. Zero marks the kinds whose primitives share vertices with their neighbours.
  uint64_t per = kind == 1 ? 1 : kind == 2 ? 2 : kind == 4 ? 3 : 0;
  if (per == 0) return;  // strips and fans cannot be cut into independent pieces
  // Rounds the piece down to whole primitives so that no line or triangle is split between two
  // batches. If the limits allowed 1000 vertices, triangles would go in pieces of 1000 / 3 * 3 =
  // 999.
  uint64_t piece =
      std::min<uint64_t>(uint64_t(GR_D3D_MaxBatchBytes()) / s, uint64_t(GR_D3D_MaxBatchVerts())) / per * per;
  if (piece == 0) return;
  for (uint64_t done = 0; done < n;) {
    uint64_t m = std::min(n - done, piece);
    // A null from the allocator drops this piece only; the loop still moves on to the next.
    if (uint8_t* p = s_alloc(kind, texture, b->lastFormatId, int(m)))
      std::memcpy(p, src + done * s, size_t(m * s));
    done += m;
  }
}

VB_BUILTIN(vertex_submit) {
  ValueMakeReal(result, -1);
  if (argc != 3) return Fatal("vertex_submit: Illegal argument count");
  CVertexBuffer* b = VertexBuffer_Get(ArgInt32(args, 0));
  if (!b) return Fatal("vertex_submit: Illegal vertex buffer specified.");
  // vertex_end sets lastFormatId, and so do the constructors that build from bytes, so those
  // buffers can be submitted without a begin and end pair.
  if (b->lastFormatId == 0xFFFFFFFFu)
    return Fatal("vertex_submit: Must finish with vertex_end() before submitting.");
  int32_t kind = ArgInt32(args, 1);
  // Kind 6, the triangle fan, is accepted only for buffers that are not frozen.
  if (kind < 1 || kind > (b->frozen ? 5 : 6)) return Fatal("vertex_submit: Primitive type error.");
  SubmitProper(b, kind, ResolveTexture(args));
}
VB_BUILTIN(vertex_submit_fast) {
  (void)argc;
  ValueMakeReal(result, -1);
  CVertexBuffer* b = VertexBuffer_Get(ArgInt32(args, 0));
  int32_t kind = ArgInt32(args, 1);
  // The release form lets kind 6 through for frozen buffers too, leaving the decision to
  // GR_D3D_CanDrawFrozen in SubmitProper.
  if (!b || b->lastFormatId == 0xFFFFFFFFu || kind < 1 || kind > 6) return;
  SubmitProper(b, kind, ResolveTexture(args));
}

// Moves the vertices into a device buffer and gives up the system-memory copy. If the format is
// gone, there are no vertices or the device buffer cannot be created, the buffer is left unfrozen
// and usable, with no message.
void FreezeProper(CVertexBuffer* b) {
  CVertexFormat* f = VertexFormat_Find(b->lastFormatId);
  if (!f || f->stride <= 0 || b->vertexCount <= 0) return;
  auto* dev = new CDynamicVertexBuffer();
  if (!dev->Create(b->lastFormatId, uint32_t(b->vertexCount), 0)) {
    delete dev;
    return;
  }
  // Copies whole vertices only, and never more than was written. A buffer made from 100 bytes with
  // a 24-byte stride has 4 vertices, so 96 bytes are copied and the last 4 are left out.
  dev->Fill(b->data, std::min<uint32_t>(b->writeOffset, uint32_t(b->vertexCount) * uint32_t(f->stride)));
  b->device = dev;
  // The order matters: the block is freed only after the device copy is filled. From here Live
  // refuses the buffer, which keeps the writers and vertex_begin away from the null data pointer.
  // The capacity keeps its old value, so vertex_get_buffer_size still reports it.
  b->frozen = 1;
  KQ_FREE(b->data);
  b->data = nullptr;
}
VB_BUILTIN(vertex_freeze) {
  ValueMakeReal(result, -1);
  if (argc != 1) return Fatal("vertex_freeze: Illegal argument count");
  CVertexBuffer* b = Live(ArgInt32(args, 0));
  if (!b) return Fatal("vertex_freeze: Illegal vertex buffer specified.");
  if (b->formatId != 0xFFFFFFFFu) return Fatal("vertex_freeze: must end the vertex builder first");
  FreezeProper(b);
}
VB_BUILTIN(vertex_freeze_fast) {
  (void)argc;
  ValueMakeReal(result, -1);
  CVertexBuffer* b = Live(ArgInt32(args, 0));
  // An open buffer must be ended first, because FreezeProper works from lastFormatId, which
  // vertex_end sets.
  if (b && b->formatId == 0xFFFFFFFFu) FreezeProper(b);
}

VB_BUILTIN(vertex_create_buffer) {
  (void)args;
  ValueMakeReal(result, -1);
  if (argc != 0) return Fatal("vertex_create_buffer: Illegal argument count");
  ValueMakeReal(result, VertexBuffer_Create(32768));
}
VB_BUILTIN(vertex_create_buffer_ext) {
  (void)argc;
  // Requests below 256 bytes are raised to 256; the block grows later if the vertices need more.
  ValueMakeReal(result, VertexBuffer_Create(std::max<uint32_t>(ArgUInt32(args, 0), 256)));
}
VB_BUILTIN(vertex_delete_buffer) {
  ValueMakeReal(result, -1);
  if (argc != 1) return Fatal("vertex_delete_buffer: Illegal argument count");
  // Read as unsigned, so a negative argument becomes a value above 0x7FFFFFFF and is refused.
  uint32_t index = ArgUInt32(args, 0);
  if (!VertexBuffer_Get(int32_t(index)) || index > 0x7FFFFFFFu)
    return Fatal("vertex_delete_buffer: Invalid vertex buffer specified");
  VertexBuffer_Delete(int32_t(index));
}
VB_BUILTIN(vertex_begin) {
  (void)result, (void)argc;
  int32_t index = ArgInt32(args, 0);
  CVertexBuffer* b = Live(index);
  if (!b) return RuntimeError("Illegal vertex buffer specified");
  CVertexFormat* f = VertexFormat_Find(ArgUInt32(args, 1));
  if (!f) return RuntimeError("Illegal vertex format specified");
  // Starts over from an empty buffer but keeps the allocated block, so a buffer rebuilt every
  // frame does not need to grow again once it is large enough.
  b->writeOffset = 0;
  b->vertexCount = 0;
  b->writtenMask = 0;
  b->elementCounter = 0;
  b->formatId = f->id;
  b->elementsPerVertex = f->elementCount;
  b->format = f;
  // Must be set along with formatId, since WriteFast passes this stride to Grow without looking at
  // the format.
  s_stride[size_t(index)] = uint32_t(f->stride);
}
VB_BUILTIN(vertex_end) {
  (void)result, (void)argc;
  CVertexBuffer* b = Live(ArgInt32(args, 0));
  if (!b) return RuntimeError("Illegal vertex buffer specified.");
  // Only the validating writers set writtenMask. A vertex left incomplete by the release writers
  // passes this test, but it is not in vertexCount and so is not drawn.
  if (b->writtenMask != 0) return RuntimeError("Must finish writing vertex before end.");
  // Hands the format over to submit and freeze, then closes the buffer to the writers until the
  // next vertex_begin.
  b->lastFormatId = b->formatId;
  b->formatId = 0xFFFFFFFFu;
  b->format = nullptr;
}
VB_BUILTIN(vertex_get_number) {
  ValueMakeReal(result, 0);
  if (argc != 1) return Fatal("vertex_get_number: Illegal argument count");
  CVertexBuffer* b = VertexBuffer_Get(ArgInt32(args, 0));
  if (!b) return Fatal("vertex_get_number: specified vertex buffer doesn't exists");
  ValueMakeReal(result, b->vertexCount);
}
VB_BUILTIN(vertex_get_buffer_size) {
  (void)argc;
  CVertexBuffer* b = VertexBuffer_Get(ArgInt32(args, 0));
  if (!b) {
    ValueMakeReal(result, -1);
    return RuntimeError("Vertex Buffer index is out of range");
  }
  // This is the size of the block in bytes, not the amount written.
  ValueMakeReal(result, double(b->capacity));
}

// Shared body of the two byte-buffer constructors; ext gives an offset and a vertex count.
void FromBuffer(RValue* result, int32_t argc, RValue* args, bool ext) {
  const char* name = ext ? "vertex_create_buffer_from_buffer_ext" : "vertex_create_buffer_from_buffer";
  char text[160];
  // Puts the script-visible name in front of the message, since two built-ins share this body.
  auto fail = [&](const char* what) {
    std::snprintf(text, sizeof text, "%s: %s", name, what);
    Fatal(text);
  };
  ValueMakeReal(result, -1);
  if (argc != (ext ? 4 : 2)) return fail("Illegal argument count");
  IBuffer* src = Buffer_Get(ArgInt32(args, 0));
  if (!src) return fail("specified buffer doesn't exists");
  CVertexFormat* f = VertexFormat_Find(ArgUInt32(args, 1));
  if (!f) return fail("specified vertex format doesn't exist");
  int32_t index;
  if (!ext) {
    // The used size is held between zero and the real size, so the copy cannot run past the source
    // block.
    int64_t used = std::clamp<int64_t>(src->UsedSize(), 0, src->Size());
    if (used > 0x7FFFFFFF) return fail("could not create vertex buffer");
    // The whole used part is copied, into a block of at least 256 bytes. The vertex count follows
    // from the stride, with any trailing part of a vertex left uncounted.
    index = VertexBuffer_CreateFromBytes(src->Data(), uint32_t(used), f->id, 256);
  } else {
    // The offset before the count, each read once, whatever the count turns out to be.
    const int32_t offset = ArgInt32(args, 2);
    // Held in 64 bits so that the multiplication by the stride cannot overflow before the limit is
    // tested. Ten vertices of 24 bytes ask for 240.
    const int64_t n = ArgInt32(args, 3);
    const int64_t size = n * f->stride;
    // The count comes from the script: a negative or huge one is refused, not allocated.
    if (n < 0 || size > 0x7FFFFFFF) return fail("could not create vertex buffer");
    index = VertexBuffer_Create(uint32_t(size));
    CVertexBuffer* b = VertexBuffer_Get(index);
    if (b && size > 0 && src->Size() > 0)
      Buffer_CopyRaw(b->data, size, src->Data(), src->Size(), offset, size, 0, false,
                     src->Kind() == buffer_wrap);
    if (b) {
      // The count is the one requested, even if the source had fewer bytes to give. The block was
      // allocated cleared, so whatever the copy does not reach reads as zeros.
      b->vertexCount = int32_t(n);
      b->writeOffset = uint32_t(size);
      b->lastFormatId = f->id;
      b->elementsPerVertex = f->elementCount;
    }
  }
  // Catches the -1 that either branch leaves in index when no buffer could be made.
  if (!Live(index)) return fail("could not create vertex buffer");
  ValueMakeReal(result, index);
}
VB_BUILTIN(vertex_create_buffer_from_buffer) { FromBuffer(result, argc, args, false); }
VB_BUILTIN(vertex_create_buffer_from_buffer_ext) { FromBuffer(result, argc, args, true); }

// One script function with its two interchangeable forms and the argument count it is registered
// with.
struct Writer {
  const char* name;
  BuiltinFunction checked, fast;
  int32_t argc;
};
// Drives both registration and the mode switch, so a function added here gets both. vertex_color
// is a second spelling that maps to the same pair as vertex_colour.
const Writer kWriters[] = {
    {"vertex_position", F_vertex_position, F_vertex_position_fast, 3},
    {"vertex_position_3d", F_vertex_position_3d, F_vertex_position_3d_fast, 4},
    {"vertex_colour", F_vertex_colour, F_vertex_colour_fast, 3},
    {"vertex_color", F_vertex_colour, F_vertex_colour_fast, 3},
    {"vertex_argb", F_vertex_argb, F_vertex_argb_fast, 2},
    {"vertex_texcoord", F_vertex_texcoord, F_vertex_texcoord_fast, 3},
    {"vertex_normal", F_vertex_normal, F_vertex_normal_fast, 4},
    {"vertex_float1", F_vertex_float1, F_vertex_float1_fast, 2},
    {"vertex_float2", F_vertex_float2, F_vertex_float2_fast, 3},
    {"vertex_float3", F_vertex_float3, F_vertex_float3_fast, 4},
    {"vertex_float4", F_vertex_float4, F_vertex_float4_fast, 5},
    {"vertex_ubyte4", F_vertex_ubyte4, F_vertex_ubyte4_fast, 5},
    {"vertex_submit", F_vertex_submit, F_vertex_submit_fast, 3},
    {"vertex_freeze", F_vertex_freeze, F_vertex_freeze_fast, 1},
};
}  // namespace

// Returns null for an index out of range or a deleted slot, and does return frozen buffers, unlike
// Live.
CVertexBuffer* VertexBuffer_Get(int32_t index) {
  return index >= 0 && size_t(index) < s_table.size() ? s_table[size_t(index)] : nullptr;
}

// Takes the lowest free slot, so the index of a deleted buffer is handed out again. The result is
// -1 when there is no block.
int32_t VertexBuffer_Create(uint32_t capacity) {
  size_t slot = 0;
  while (slot < s_table.size() && s_table[slot]) ++slot;
  if (slot == s_table.size()) {
    // The table starts at 32 slots and doubles when full: 32, 64, 128. s_stride must be resized
    // with it, because it is indexed by the same slot numbers.
    s_table.resize(s_table.empty() ? 32 : s_table.size() * 2, nullptr);
    s_stride.resize(s_table.size(), 0);
  }
  // From the tracking allocator, which ends the run with its message when memory runs out; a size
  // past what it can hand out at all is no buffer.
  auto* data = static_cast<uint8_t*>(KQ_ALLOC_CLEAR(std::max<uint32_t>(capacity, 1)));
  if (!data) return -1;
  auto* b = new CVertexBuffer();
  b->capacity = capacity;
  b->data = data;
  s_table[slot] = b;
  s_stride[slot] = 0;
  return int32_t(slot);
}

void VertexBuffer_Delete(int32_t index) {
  CVertexBuffer* b = VertexBuffer_Get(index);
  if (!b) return;
  KQ_FREE(b->data);
  // Only a frozen buffer has a device copy. The slot is set to null at the end so that later
  // lookups report the buffer as missing.
  if (b->device) {
    b->device->Release();
    delete b->device;
  }
  delete b;
  s_table[size_t(index)] = nullptr;
}

// Builds a buffer that is already finished: lastFormatId is set, so it can be submitted or frozen
// at once. Returns -1 if the format is unknown or no block could be made.
int32_t VertexBuffer_CreateFromBytes(const uint8_t* bytes, uint32_t count, uint32_t formatId,
                                     uint32_t minimum) {
  CVertexFormat* f = VertexFormat_Find(formatId);
  if (!f) return -1;
  int32_t index = VertexBuffer_Create(std::max(count, minimum));
  CVertexBuffer* b = VertexBuffer_Get(index);
  if (!b) return -1;
  if (count) std::memcpy(b->data, bytes, count);
  // Division drops a trailing partial vertex: 100 bytes with a stride of 24 count as 4 vertices,
  // while writeOffset still records all 100.
  b->vertexCount = f->stride > 0 ? int32_t(count / uint32_t(f->stride)) : 0;
  b->writeOffset = count;
  b->lastFormatId = f->id;
  b->elementsPerVertex = f->elementCount;
  return index;
}

// True installs the validating forms and false the release forms. Only the functions in kWriters
// are swapped; vertex_begin, vertex_end and the rest keep their single form.
void VertexBuffer_SetReleaseMode(bool checks) {
  for (const Writer& w : kWriters) Function_Replace(w.name, checks ? w.checked : w.fast);
}

void VertexBuffer_ReleaseDeviceBuffers() {
  for (CVertexBuffer* b : s_table)
    if (b && b->device) {
      b->device->Release();
      delete b->device;
      // Cleared so that neither submit nor delete touches the freed object. The frozen flag stays
      // set, so the buffer still refuses writes.
      b->device = nullptr;
    }
}

void VertexBuffer_SetAllocHook(VertexBufferAllocFn fn) { s_alloc = fn ? fn : GR_D3D_AllocVerts; }

// What the byte buffers' built-ins read of a vertex buffer.
static bool FindForByteBuffers(int32_t index, BufferVertexSource* out) {
  CVertexBuffer* vb = VertexBuffer_Get(index);
  if (!vb) return false;
  // The stride is reported as 0 when no format was ever finished or it has since been deleted. A
  // frozen buffer gives a null data pointer, which is why the flag is passed with it.
  CVertexFormat* f = vb->lastFormatId == 0xFFFFFFFFu ? nullptr : VertexFormat_Find(vb->lastFormatId);
  *out = {vb->data, vb->frozen != 0, vb->vertexCount, vb->capacity, f ? f->stride : 0};
  return true;
}

void RegisterVertexBufferFunctions() {
  Buffer_SetVertexFinder(FindForByteBuffers);
  Function_Add("vertex_create_buffer", F_vertex_create_buffer, 0, false);
  Function_Add("vertex_create_buffer_ext", F_vertex_create_buffer_ext, 1, false);
  Function_Add("vertex_delete_buffer", F_vertex_delete_buffer, 1, false);
  Function_Add("vertex_begin", F_vertex_begin, 2, false);
  Function_Add("vertex_end", F_vertex_end, 1, false);
  // The validating forms are the ones registered, so they stay in effect until
  // VertexBuffer_SetReleaseMode is called with false.
  for (const Writer& w : kWriters) Function_Add(w.name, w.checked, w.argc, false);
  Function_Add("vertex_get_number", F_vertex_get_number, 1, false);
  Function_Add("vertex_get_buffer_size", F_vertex_get_buffer_size, 1, false);
  Function_Add("vertex_create_buffer_from_buffer", F_vertex_create_buffer_from_buffer, 2, false);
  Function_Add("vertex_create_buffer_from_buffer_ext", F_vertex_create_buffer_from_buffer_ext, 4, false);
}
