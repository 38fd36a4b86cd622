// The buffer table and the buffer built-ins.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/arg_readers.h"
#include "core/console.h"
#include "core/function_table.h"
#include "core/runtime_error.h"
#include "core/value.h"
#include "ds/ds_builtins.h"
#include "world/builtins_instance.h"
#include "world/event_dispatch.h"
#include "lib/buffer_async.h"
#include "lib/buffer_table.h"
#include "lib/byte_buffer.h"

// ---- the table -----------------------------------------------------------------------------------

static std::vector<IBuffer*> s_table;

int32_t Buffer_TableCapacity() { return int32_t(s_table.size()); }

// Doubling keeps existing indices valid. When all 32 positions are taken the table grows to 64 and
// 32, the first new position, is returned. Until the caller fills the position, another call
// returns the same one.
int32_t Buffer_FindFreeSlot() {
  for (size_t i = 0; i < s_table.size(); ++i)
    if (!s_table[i]) return int32_t(i);
  size_t old = s_table.size();
  s_table.resize(old == 0 ? 32 : old * 2, nullptr);
  return int32_t(old);
}

// Null is passed through as -1, so a failed creation does not use up a position.
int32_t Buffer_Store(IBuffer* buffer) {
  if (!buffer) return -1;
  int32_t slot = Buffer_FindFreeSlot();
  s_table[size_t(slot)] = buffer;
  return slot;
}

// The position is filled only once the buffer has its full size, so each failure leaves it empty
// for the next caller. The limits on size and alignment are checked by the built-ins, not here.
int32_t Buffer_Create(int64_t size, int32_t kind, int32_t alignment) {
  int32_t slot = Buffer_FindFreeSlot();
  IBuffer* b = nullptr;
  switch (kind) {
    case buffer_fixed:
    case buffer_grow:
    case buffer_wrap:
    case buffer_vbuffer: b = new Buffer_Standard(size, kind, alignment); break;
    case buffer_fast: b = new Buffer_Fast(size, alignment); break;
    default:
      RuntimeError(
          "Unknown buffer type, should be one of buffer_fixed, buffer_grow, buffer_wrap, buffer_fast, "
          "buffer_vbuffer");
      return -1;
  }
  if (b->Size() != size) {  // more than the cap, or refused by the allocator
    delete b;
    return -1;
  }
  s_table[size_t(slot)] = b;
  return slot;
}

int32_t Buffer_CreateFromMemory(void* memory, int64_t size, bool owns) {
  return Buffer_Store(new Buffer_Standard(memory, size, buffer_fixed, 1, owns));
}

IBuffer* Buffer_Get(int32_t index) {
  // The negative test has to come first: cast to size_t, -1 would become a huge number.
  if (index < 0 || size_t(index) >= s_table.size()) return nullptr;
  return s_table[size_t(index)];
}

// An empty position is fine, as deleting null does nothing. The freed index is handed out again
// later, so an old index kept by a script may then name a different buffer.
void Buffer_Delete(int32_t index) {
  if (index < 0 || size_t(index) >= s_table.size()) return;
  delete s_table[size_t(index)];
  s_table[size_t(index)] = nullptr;
}

// Empties the positions but keeps the table's length, so the next buffer gets index 0 again.
void Buffer_DeleteAll() {
  for (IBuffer*& b : s_table) {
    delete b;
    b = nullptr;
  }
}

// The reset drops only entries not yet started. Requests already queued hold just an index, which
// Buffer_Get answers with null once the table is emptied.
void Buffer_FreeAll() {
  BufferAsync_Reset();
  Buffer_DeleteAll();
}

static void Report(const char* text) { Event_ReportError(text, false); }

int32_t Buffer_WriteByIndex(int32_t index, int32_t type, RValue* value) {
  IBuffer* b = Buffer_Get(index);
  if (!b) {
    Report("Illegal Buffer Index");
    return -1;
  }
  return b->Write(type, value);
}

// ---- built-ins -----------------------------------------------------------------------------------

#define BUFFER_BUILTIN(name) \
  static void F_##name(RValue* result, CInstance*, CInstance*, int32_t, RValue* args)

// The buffer of the first argument, or null after "Illegal Buffer Index".
static IBuffer* BufferArg(RValue* args, const char* message = "Illegal Buffer Index") {
  IBuffer* b = Buffer_Get(ArgInt32(args, 0));
  if (!b) Report(message);
  return b;
}

// buffer_exists and its two siblings take only plain numbers, texts and bools as indices.
static IBuffer* QuietBufferArg(RValue* args) {
  // Values of other kinds give null without being converted, and nothing is reported, so scripts
  // can use these built-ins to probe an index.
  switch (ValueKind(&args[0])) {
    case VALUE_REAL:
    case VALUE_STRING:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_BOOL: return Buffer_Get(ArgInt32(args, 0));
    default: return nullptr;
  }
}

BUFFER_BUILTIN(buffer_create) {
  // Set first, so every early return below leaves the script with -1.
  ValueMakeReal(result, -1);
  int32_t size = ArgInt32(args, 0), kind = ArgInt32(args, 1), alignment = ArgInt32(args, 2);
  if (size < 1 || size > BUFFER_MAX_SIZE) {
    Report("buffer_create: Illegal size");
    return;
  }
  if (alignment < 1 || alignment > 1024) {
    Report("buffer_create: Illegal alignment size");
    return;
  }
  ValueMakeReal(result, Buffer_Create(size, kind, alignment));
}

BUFFER_BUILTIN(buffer_delete) {
  int32_t index = ArgInt32(args, 0);
  IBuffer* b = Buffer_Get(index);
  if (!b) return;
  // A buffer that something still holds must not be freed under it, so the script gets a message
  // and the buffer stays. An index without a buffer is ignored silently.
  if (b->InUse() > 0) {
    Report("Cannot delete buffer, it's in use");
    return;
  }
  Buffer_Delete(index);
}

BUFFER_BUILTIN(buffer_write) {
  ValueMakeReal(result, -1);
  IBuffer* b = BufferArg(args);
  if (!b) return;
  const int32_t type = ArgInt32(args, 1);
  // The value is handed over as the argument array and position 2, so WriteArgument can read it
  // according to the type.
  ValueMakeReal(result, b->WriteArgument(type, args, 2));
}

BUFFER_BUILTIN(buffer_read) {
  ValueMakeReal(result, 0);
  IBuffer* b = BufferArg(args);
  if (!b) return;
  RValue v;
  int32_t r = b->Read(ArgInt32(args, 1), &v);
  // Needs both the error code and the marker value: the marker alone could be a number really
  // stored in the buffer. The result then keeps the 0 set above; after any other outcome the
  // script gets whatever Read left in v.
  if (r != BUFFER_OK && ValueKind(&v) == VALUE_REAL && v.real == double(BUFFER_READ_PAST)) {
    Report("Attempting to read from outside the buffer, returning 0");
    return;
  }
  *result = v;  // the new value moves into the result
}

BUFFER_BUILTIN(buffer_poke) {
  // With an invalid index only the message is given. The value is argument 3, after the offset and
  // the type.
  if (IBuffer* b = BufferArg(args)) {
    int32_t offset = ArgInt32(args, 1), type = ArgInt32(args, 2);
    b->Poke(offset, type, args, 3);
  }
}

BUFFER_BUILTIN(buffer_peek) {
  if (IBuffer* b = BufferArg(args)) {
    // Peek writes to a local value, and the result is replaced only after it returns.
    RValue v;
    int32_t offset = ArgInt32(args, 1), type = ArgInt32(args, 2);
    b->Peek(offset, type, &v);
    *result = v;
  }
}

BUFFER_BUILTIN(buffer_seek) {
  ValueMakeReal(result, -1);
  if (IBuffer* b = BufferArg(args)) {
    int32_t base = ArgInt32(args, 1), offset = ArgInt32(args, 2);
    ValueMakeReal(result, double(b->Seek(base, offset)));
  }
}

BUFFER_BUILTIN(buffer_save) {
  ValueMakeReal(result, 0);
  if (IBuffer* b = BufferArg(args)) {
    CArgString name = ArgString(args, 1);
    b->Save(name.c_str(), 0, -1);
  }
}

BUFFER_BUILTIN(buffer_save_ext) {
  if (IBuffer* b = BufferArg(args)) {
    CArgString name = ArgString(args, 1);
    int32_t offset = ArgInt32(args, 2), size = ArgInt32(args, 3);
    b->Save(name.c_str(), offset, size);
  }
}

BUFFER_BUILTIN(buffer_load) {
  ValueMakeReal(result, -1);
  CArgString name = ArgString(args, 0);
  IBuffer* b = new Buffer_Standard();
  // The buffer enters the table only after the load worked, so a failed load takes no index and
  // the object is deleted here.
  if (!b->Load(name.c_str(), 0, -1, 0)) {
    delete b;
    Report("Cannot load buffer file");
    return;
  }
  ValueMakeReal(result, Buffer_Store(b));
}

BUFFER_BUILTIN(buffer_load_ext) {
  if (IBuffer* b = BufferArg(args)) {
    CArgString name = ArgString(args, 1);
    // Argument 2 is the place in the buffer; the file is read from its start.
    b->Load(name.c_str(), 0, -1, ArgInt32(args, 2));
  }
}

BUFFER_BUILTIN(buffer_load_partial) {
  if (IBuffer* b = BufferArg(args)) {
    CArgString name = ArgString(args, 1);
    // `from` is the offset in the file and `to` the offset in the buffer, with the size between
    // them in the argument list.
    int32_t from = ArgInt32(args, 2), size = ArgInt32(args, 3), to = ArgInt32(args, 4);
    b->Load(name.c_str(), from, size, to);
  }
}

BUFFER_BUILTIN(buffer_copy) {
  ValueMakeReal(result, 0);
  const int32_t from = ArgInt32(args, 0);
  IBuffer* source = Buffer_Get(from);
  if (!source) {
    Report("Illegal Source Buffer Index");
    return;
  }
  const int32_t offset = ArgInt32(args, 1), size = ArgInt32(args, 2), to = ArgInt32(args, 3);
  IBuffer* dest = Buffer_Get(to);
  if (!dest) {
    Report("Illegal Destination Buffer Index");
    return;
  }
  // Compares indices, after both were found, so a missing buffer is reported before a clash. Copy
  // therefore gets two different table positions.
  if (from == to) {
    Report("Source and Destination buffers can't be the same");
    return;
  }
  const int32_t destOffset = ArgInt32(args, 4);
  source->Copy(offset, size, dest, destOffset);
}

BUFFER_BUILTIN(buffer_exists) { ValueMakeBool(result, QuietBufferArg(args) != nullptr); }

BUFFER_BUILTIN(buffer_get_type) {
  IBuffer* b = QuietBufferArg(args);
  ValueMakeReal(result, b ? b->Kind() : -1);
}

BUFFER_BUILTIN(buffer_get_alignment) {
  IBuffer* b = QuietBufferArg(args);
  ValueMakeReal(result, b ? b->Alignment() : -1);
}

BUFFER_BUILTIN(buffer_fill) {
  if (IBuffer* b = BufferArg(args)) {
    // The value is read (by its type: not at all for one no fill takes) before the size after it.
    int32_t offset = ArgInt32(args, 1), type = ArgInt32(args, 2);
    BufferPattern value;
    // The order of the two tests matters: for an empty buffer Make is not called, so the value
    // argument is not read at all. The size on the next line is read in either case.
    const bool fills = b->Size() > 0 && value.Make(type, args, 3);
    const int32_t size = ArgInt32(args, 4);
    if (fills) b->FillPattern(offset, size, value, -1, true);
  }
}

BUFFER_BUILTIN(buffer_get_size) {
  ValueMakeReal(result, -1);
  if (IBuffer* b = BufferArg(args)) ValueMakeReal(result, double(b->Size()));
}

BUFFER_BUILTIN(buffer_tell) {
  ValueMakeReal(result, -1);
  if (IBuffer* b = BufferArg(args)) ValueMakeReal(result, double(b->Position()));
}

BUFFER_BUILTIN(buffer_resize) {
  if (IBuffer* b = BufferArg(args)) {
    int32_t n = ArgInt32(args, 1);
    // A negative size is treated as 0 rather than refused.
    b->Resize(n < 0 ? 0 : n);
  }
}

BUFFER_BUILTIN(buffer_md5) {
  if (IBuffer* b = BufferArg(args)) {
    int32_t offset = ArgInt32(args, 1), size = ArgInt32(args, 2);
    // The digest call writes the script's result itself, so with an invalid index the result is
    // left as it came in.
    b->MD5(result, offset, size);
  }
}

BUFFER_BUILTIN(buffer_sha1) {
  if (IBuffer* b = BufferArg(args)) {
    int32_t offset = ArgInt32(args, 1), size = ArgInt32(args, 2);
    b->SHA1(result, offset, size);
  }
}

BUFFER_BUILTIN(buffer_base64_encode) {
  if (IBuffer* b = BufferArg(args)) {
    int32_t offset = ArgInt32(args, 1), size = ArgInt32(args, 2);
    b->Base64Encode(result, offset, size);
  }
}

BUFFER_BUILTIN(buffer_base64_decode) {
  ValueMakeReal(result, -1);
  CArgString text = ArgString(args, 0);
  IBuffer* b = new Buffer_Standard();
  // Works like buffer_load: decode into a new buffer first, store it only on success, delete it
  // otherwise.
  if (!b->Base64Decode(text.c_str(), 0, -1)) {
    delete b;
    Report("Cannot load buffer file");
    return;
  }
  ValueMakeReal(result, Buffer_Store(b));
}

BUFFER_BUILTIN(buffer_base64_decode_ext) {
  if (IBuffer* b = BufferArg(args)) {
    CArgString text = ArgString(args, 1);
    // Decodes into an existing buffer, starting at the offset in argument 2; no new index is made.
    b->Base64Decode(text.c_str(), ArgInt32(args, 2), -1);
  }
}

BUFFER_BUILTIN(buffer_sizeof) { ValueMakeReal(result, Buffer_TypeSize(ArgInt32(args, 0))); }

BUFFER_BUILTIN(buffer_get_address) {
  // The result is a null pointer unless the buffer is found. The address does not keep the buffer
  // alive, so it must not be used after the buffer is deleted.
  ValueMakePtr(result, nullptr);
  if (IBuffer* b = BufferArg(args, "buffer_get_address: Illegal Buffer Index"))
    ValueMakePtr(result, b->Data());
}

// Only the pointer is kept, so the installed struct must live as long as surfaces are used.
static const BufferSurfaceAccess* g_SurfaceAccess = nullptr;
void Buffer_SetSurfaceAccess(const BufferSurfaceAccess* access) { g_SurfaceAccess = access; }
const BufferSurfaceAccess& Buffer_SurfaceAccess() {
  // Value-initialised, so its members are null and callers can test a member without first asking
  // whether anything is installed.
  static const BufferSurfaceAccess kNone{};
  return g_SurfaceAccess ? *g_SurfaceAccess : kNone;
}

static bool SurfaceSize(int32_t surface, int32_t* w, int32_t* h) {
  // Both sizes are above 0 on success, which the row arithmetic of the callers relies on: h - 1
  // cannot go negative there.
  return g_SurfaceAccess && g_SurfaceAccess->size && g_SurfaceAccess->size(surface, w, h) && *w > 0 && *h > 0;
}

// The surface's rows go to offset + r x (row bytes + gap); nothing when they do not all fit. The mode
// is accepted and has no effect.
BUFFER_BUILTIN(buffer_get_surface) {
  IBuffer* b = BufferArg(args, "Error in buffer_get_surface(): Illegal Buffer Index");
  if (!b) return;
  int32_t surface = ArgInt32(args, 1), w = 0, h = 0;
  (void)ArgInt32(args, 2);  // the mode
  int64_t offset = ArgInt32(args, 3), gap = ArgInt32(args, 4);
  if (!SurfaceSize(surface, &w, &h)) {
    Report("Error in buffer_get_surface(): surface does not exist");
    return;
  }
  int64_t row = int64_t(w) * 4;
  // The gap counts only between rows. A 2 x 3 surface has rows of 8 bytes; with offset 8 and gap 4
  // it needs 8 + 24 + 8 = 40 bytes, and a smaller buffer is left unchanged without a message.
  if (offset < 0 || gap < 0 || offset + int64_t(h) * row + int64_t(h - 1) * gap > b->Size()) return;
  std::vector<uint32_t> pixels(size_t(w) * size_t(h));
  // All pixels are read into a temporary block first, so a failed read leaves the buffer as it
  // was.
  if (!g_SurfaceAccess->read || !g_SurfaceAccess->read(surface, pixels.data())) return;
  // In that example the rows start at bytes 8, 20 and 32. The gap bytes between them keep their
  // old contents.
  for (int32_t r = 0; r < h; r++)
    std::memcpy(b->Data() + offset + r * (row + gap), pixels.data() + size_t(r) * size_t(w), size_t(row));
}

// Whole surfaces from packed rows at the offset; the row gap is accepted and has no effect.
BUFFER_BUILTIN(buffer_set_surface) {
  IBuffer* b = BufferArg(args, "Error in buffer_set_surface(): Illegal Buffer Index");
  if (!b) return;
  int32_t surface = ArgInt32(args, 1), w = 0, h = 0;
  (void)ArgInt32(args, 2);  // the mode
  int64_t offset = ArgInt32(args, 3);
  (void)ArgInt32(args, 4);  // the row gap
  if (!SurfaceSize(surface, &w, &h)) {
    Report("Error in buffer_set_surface(): surface does not exist");
    return;
  }
  int64_t bytes = int64_t(w) * int64_t(h) * 4;
  // A 2 x 3 surface needs 24 bytes from the offset on; if they are not all there, the surface
  // stays unchanged and nothing is reported.
  if (offset < 0 || offset + bytes > b->Size()) return;
  std::vector<uint32_t> pixels(size_t(w) * size_t(h));
  // The offset may be any byte, so the bytes are copied into properly aligned 32-bit words before
  // the drawing layer gets them.
  std::memcpy(pixels.data(), b->Data() + offset, size_t(bytes));
  if (g_SurfaceAccess->write) g_SurfaceAccess->write(surface, pixels.data());
}

static BufferVertexFinder g_VertexFinder = nullptr;
void Buffer_SetVertexFinder(BufferVertexFinder find) { g_VertexFinder = find; }
BufferVertexFinder Buffer_VertexFinder() { return g_VertexFinder; }

static void SayWithPrefix(const char* prefix, const char* what) {
  char text[160];
  // snprintf cuts a text that is too long and still ends it with a zero, so the fixed array cannot
  // overflow.
  std::snprintf(text, sizeof text, "%s: %s", prefix, what);
  Report(text);
}

// The vertex bytes a copy may read: stride x count, never past the block. Null after a message.
// Without `formatLater` a buffer whose format is gone counts as empty; with it the stride stays 0
// for the caller to report once the vertex range is checked.
static const uint8_t* VertexSource(const char* prefix, const char* missing, const char* frozen,
                                   const char* empty, int32_t index, bool formatLater, uint32_t* stride,
                                   int64_t* bytes, int32_t* count) {
  // Not initialised here: a finder that returns true has to fill in every member.
  BufferVertexSource vb;
  if (!g_VertexFinder || !g_VertexFinder(index, &vb)) return SayWithPrefix(prefix, missing), nullptr;
  // Tested before the data pointer, which is null for a frozen buffer; the other way round a
  // frozen buffer would be reported as empty.
  if (vb.frozen) return SayWithPrefix(prefix, frozen), nullptr;
  // Below, the count is cut to what the block holds: 10 vertices of 24 bytes in a block of 200
  // bytes give 200 / 24 = 8 vertices and 192 bytes. With stride 0 the division is skipped, the
  // count stays 10 and the byte total is 0.
  if (vb.vertexCount <= 0 || !vb.data || (vb.stride <= 0 && !formatLater))
    return SayWithPrefix(prefix, empty), nullptr;
  *stride = uint32_t(std::max(vb.stride, 0));
  *count = *stride ? int32_t(std::min<int64_t>(vb.vertexCount, vb.capacity / *stride)) : vb.vertexCount;
  *bytes = int64_t(*count) * *stride;
  // The memory still belongs to the vertex buffer; callers only copy from it.
  return vb.data;
}

// After the range checks: false, with the message, when the vertex buffer's format is gone.
static bool VertexFormatFound(const char* prefix, uint32_t stride) {
  if (stride == 0) SayWithPrefix(prefix, "vertex format is invalid.");
  return stride != 0;
}

// Narrows [first, first + n) to the vertices present; false after a message.
static bool VertexRange(const char* prefix, int32_t total, int32_t first, int32_t* n) {
  // With 10 vertices, start 8 and count 5 are narrowed to 2. A start of 10 is refused, so on
  // success at least one vertex is left.
  if (*n <= 0) return SayWithPrefix(prefix, "Specified number of verts invalid."), false;
  if (first < 0 || first >= total)
    return SayWithPrefix(prefix, "Specified start vertex out of range."), false;
  *n = std::min(*n, total - first);
  return true;
}

// Shared by the plain and the _ext built-in. The plain one takes every vertex and treats a missing
// format as an empty buffer; the _ext one takes a range and reports the missing format after
// checking that range.
static void BufferFromVertices(RValue* result, RValue* args, bool ext) {
  const char* prefix = ext ? "buffer_create_from_vertex_buffer_ext" : "buffer_create_from_vertex_buffer";
  ValueMakeReal(result, -1);
  uint32_t stride = 0;
  int64_t bytes = 0;
  int32_t total = 0;
  const uint8_t* data = VertexSource(
      prefix, "Specified vertex buffer doesn't exist.", "Can't create buffer from frozen vertex buffer.",
      "Can't create buffer from empty vertex buffer.", ArgInt32(args, 0), ext, &stride, &bytes, &total);
  if (!data) return;
  int32_t kind = ArgInt32(args, 1), alignment = ArgInt32(args, 2);
  if (alignment < 1 || alignment > 1024) {
    std::string text = std::string(prefix) + ": Illegal alignment size";
    return Report(text.c_str());
  }
  int32_t first = 0, n = total;
  if (ext) {
    first = ArgInt32(args, 3);
    n = ArgInt32(args, 4);
    // The range is checked first, so a bad range is reported even when the format is gone too.
    // Past this line the stride is not 0.
    if (!VertexRange(prefix, total, first, &n) || !VertexFormatFound(prefix, stride)) return;
  }
  // Widened before multiplying, so a large vertex count does not overflow 32 bits.
  int32_t index = Buffer_Create(int64_t(n) * stride, kind, alignment);
  IBuffer* b = Buffer_Get(index);
  // Covers an unknown kind and a size that could not be allocated: both give index -1, for which
  // Buffer_Get returns null.
  if (!b) return Report("buffer_create_from_vertex_buffer: Error occurred created buffer");
  // With start 2, count 3 and stride 24 this copies 72 bytes from byte 48 of the vertices to the
  // start of the new buffer, which was made exactly that long.
  Buffer_CopyMemory(b, data, bytes, int64_t(first) * stride, int64_t(n) * stride, 0, false, false, false);
  ValueMakeReal(result, index);
}

BUFFER_BUILTIN(buffer_create_from_vertex_buffer) { BufferFromVertices(result, args, false); }
BUFFER_BUILTIN(buffer_create_from_vertex_buffer_ext) { BufferFromVertices(result, args, true); }

BUFFER_BUILTIN(buffer_copy_from_vertex_buffer) {
  const char* prefix = "buffer_copy_from_vertex_buffer";
  uint32_t stride = 0;
  int64_t bytes = 0;
  int32_t total = 0;
  // Passing true for formatLater lets the range be checked before the format, as in the _ext
  // built-in above.
  const uint8_t* data =
      VertexSource(prefix, "Illegal Vertex Buffer Index", "Can't copy from frozen vertex buffer.",
                   "Can't copy from empty vertex buffer.", ArgInt32(args, 0), true, &stride, &bytes, &total);
  if (!data) return;
  int32_t first = ArgInt32(args, 1), n = ArgInt32(args, 2);
  if (!VertexRange(prefix, total, first, &n) || !VertexFormatFound(prefix, stride)) return;
  // The destination is looked up last, so faults in the vertex buffer or the range are reported
  // before a bad destination index.
  IBuffer* dest = Buffer_Get(ArgInt32(args, 3));
  if (!dest) return Report("buffer_copy_from_vertex_buffer: Illegal Destination Buffer Index");
  // The two flags follow the destination: the first is set for a grow buffer or one of size 0, the
  // second for a wrap buffer. Argument 4 is the byte offset in the destination.
  Buffer_CopyMemory(dest, data, bytes, int64_t(first) * stride, int64_t(n) * stride, ArgInt32(args, 4),
                    dest->Kind() == buffer_grow || dest->Size() == 0, dest->Kind() == buffer_wrap, false);
}

// ---- other users ----------------------------------------------------------------------------------

static bool SecureWriteText(int32_t index, const char* text, RValue* result) {
  // The text is wrapped in a temporary value for the normal write path and released afterwards.
  // The caller gets the write's code in the result and whether it succeeded as the return value.
  RValue v;
  ValueMakeString(&v, text);
  int32_t r = Buffer_WriteByIndex(index, buffer_text, &v);
  ValueRelease(&v);
  ValueMakeReal(result, r);
  return r == BUFFER_OK;
}

static bool SecureReadRest(int32_t index, std::string* out) {
  IBuffer* b = Buffer_Get(index);
  if (!b) {
    Report("Illegal Buffer Index");
    return false;
  }
  // Takes everything from the current position to the end: at position 4 of 10 it returns 6 bytes
  // and moves the position to 10. A second call then finds nothing left and returns false with
  // `out` untouched.
  int64_t at = b->Position();
  if (at >= b->Size()) return false;
  out->assign(reinterpret_cast<const char*>(b->Data() + at), size_t(b->Size() - at));
  b->SetPosition(b->Size());
  return true;
}

void RegisterBufferFunctions() {
  // argc is one more than the highest argument index the function reads. The functions ignore the
  // count they are called with, so one that starts reading a further argument needs its number
  // here raised too.
  struct Entry {
    const char* name;
    BuiltinFunction fn;
    int32_t argc;
  };
  static const Entry kEntries[] = {
      {"buffer_create", F_buffer_create, 3},
      {"buffer_delete", F_buffer_delete, 1},
      {"buffer_write", F_buffer_write, 3},
      {"buffer_read", F_buffer_read, 2},
      {"buffer_poke", F_buffer_poke, 4},
      {"buffer_peek", F_buffer_peek, 3},
      {"buffer_seek", F_buffer_seek, 3},
      {"buffer_save", F_buffer_save, 2},
      {"buffer_save_ext", F_buffer_save_ext, 4},
      {"buffer_load", F_buffer_load, 1},
      {"buffer_load_ext", F_buffer_load_ext, 3},
      {"buffer_load_partial", F_buffer_load_partial, 5},
      {"buffer_save_async", F_buffer_save_async, 4},
      {"buffer_load_async", F_buffer_load_async, 4},
      {"buffer_async_group_begin", F_buffer_async_group_begin, 1},
      {"buffer_async_group_end", F_buffer_async_group_end, 0},
      {"buffer_async_group_option", F_buffer_async_group_option, 2},
      {"buffer_copy", F_buffer_copy, 5},
      {"buffer_exists", F_buffer_exists, 1},
      {"buffer_get_type", F_buffer_get_type, 1},
      {"buffer_get_alignment", F_buffer_get_alignment, 1},
      {"buffer_fill", F_buffer_fill, 5},
      {"buffer_get_size", F_buffer_get_size, 1},
      {"buffer_tell", F_buffer_tell, 1},
      {"buffer_resize", F_buffer_resize, 2},
      {"buffer_md5", F_buffer_md5, 3},
      {"buffer_sha1", F_buffer_sha1, 3},
      {"buffer_base64_encode", F_buffer_base64_encode, 3},
      {"buffer_base64_decode", F_buffer_base64_decode, 1},
      {"buffer_base64_decode_ext", F_buffer_base64_decode_ext, 3},
      {"buffer_sizeof", F_buffer_sizeof, 1},
      {"buffer_get_address", F_buffer_get_address, 1},
      {"buffer_get_surface", F_buffer_get_surface, 5},
      {"buffer_set_surface", F_buffer_set_surface, 5},
      {"buffer_create_from_vertex_buffer", F_buffer_create_from_vertex_buffer, 3},
      {"buffer_create_from_vertex_buffer_ext", F_buffer_create_from_vertex_buffer_ext, 5},
      {"buffer_copy_from_vertex_buffer", F_buffer_copy_from_vertex_buffer, 5},
  };
  for (const Entry& e : kEntries) Function_Add(e.name, e.fn, e.argc, false);
  // Static, so the pointer handed over on the next line stays valid after this function returns.
  static const DsSecureBufferHooks hooks = {SecureWriteText, SecureReadRest};
  DsSetSecureBufferHooks(&hooks);
}
