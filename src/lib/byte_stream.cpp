/*
 * Holds a growable block of bytes with a position, reads and writes little-endian values and texts
 * there, and can load, hex-code, scramble or inflate its content. The value writers go through
 * Write, which calls Reserve before it copies, so growing the block and turning a view into an
 * owned block happen in one place. Growth raises m_size beyond what was written, so after a run of
 * writes the position, not the size, tells how much there is. A view made by CopyFrom shares its
 * source's memory until a write or a scrambling call copies it.
 */
#include "lib/byte_stream.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include <zlib.h>

#include "core/console.h"
#include "lib/save_area.h"

CStream::CStream(int64_t initialSize) {
  if (initialSize > 0) {
    m_data = static_cast<uint8_t*>(calloc(size_t(initialSize), 1));
    // The size is set only once the zeroed block exists, so a failed allocation gives an empty
    // stream.
    if (m_data) m_size = initialSize;
  }
}

CStream::~CStream() { FreeData(); }

// m_notOwner keeps its value, so a stream that owns its data later passes this block to realloc or
// free.
void CStream::Attach(void* data, int64_t size) {
  m_data = static_cast<uint8_t*>(data);
  m_size = data && size > 0 ? size : 0;
  m_position = 0;
}

int64_t CStream::Seek(int64_t offset, int32_t origin) {
  switch (origin) {
    case 0: m_position = offset; break;
    case 1: m_position += offset; break;
    // With size 10, offset -4 gives 6. A result past the end is allowed: reads there give nothing,
    // and a Write fills the gap with zeros.
    case 2: m_position = m_size + offset; break;
    default: break;
  }
  if (m_position < 0) m_position = 0;
  return m_position;
}

// Room for data up to end: max(2 x size, end) bytes, the new part zeroed. A view is copied into an
// owned block first so writing never touches the viewed stream.
bool CStream::Reserve(int64_t end) {
  // A view goes on even when it is large enough, because it has to be copied before it is changed.
  if (end <= m_size && !m_notOwner) return true;
  // Size 10 with end 14 gives 20; with end 50 it gives 50. A view that already has room keeps its
  // size.
  int64_t want = end > m_size ? (2 * m_size > end ? 2 * m_size : end) : m_size;
  if (want > (int64_t(1) << 40)) return false;
  uint8_t* grown;
  if (m_notOwner) {
    grown = static_cast<uint8_t*>(calloc(size_t(want), 1));
    if (!grown) return false;
    if (m_size > 0) memcpy(grown, m_data, size_t(m_size));
    m_notOwner = false;
  } else {
    grown = static_cast<uint8_t*>(realloc(m_data, size_t(want)));
    // A failed realloc leaves the old block valid, so the stream stays as it was.
    if (!grown) return false;
    memset(grown + m_size, 0, size_t(want - m_size));
  }
  m_data = grown;
  m_size = want;
  return true;
}

int64_t CStream::Read(void* destination, int64_t count) {
  if (!destination || m_position >= m_size) return 0;
  if (count > m_size - m_position) count = m_size - m_position;
  if (count < 1) return 0;
  memcpy(destination, m_data + m_position, size_t(count));
  m_position += count;
  return count;
}

int64_t CStream::Write(const void* source, int64_t count) {
  if (!source || count < 1) return 0;
  if (!Reserve(m_position + count)) return 0;
  // memmove lets source overlap the target bytes, as long as Reserve did not move the block.
  memmove(m_data + m_position, source, size_t(count));
  m_position += count;
  return count;
}

// Builds the value by shifts, so neither the host's byte order nor alignment matters: the bytes 01
// 02 00 00 give 513.
static uint64_t LoadLE(const uint8_t* p, int n) {
  uint64_t v = 0;
  for (int i = 0; i < n; ++i) v |= uint64_t(p[i]) << (8 * i);
  return v;
}

int32_t CStream::ReadInteger() {
  // A position past the end makes the difference negative, which also counts as too few bytes.
  if (m_position < 0 || m_size - m_position < 4) return 0;
  int32_t v = int32_t(uint32_t(LoadLE(m_data + m_position, 4)));
  m_position += 4;
  return v;
}

int64_t CStream::ReadInt64() {
  if (m_position < 0 || m_size - m_position < 8) return 0;
  int64_t v = int64_t(LoadLE(m_data + m_position, 8));
  m_position += 8;
  return v;
}

double CStream::ReadReal() {
  if (m_position < 0 || m_size - m_position < 8) return 0;
  uint64_t bits = LoadLE(m_data + m_position, 8);
  m_position += 8;
  double d;
  memcpy(&d, &bits, 8);
  return d;
}

char* CStream::ReadString() {
  if (m_position < 0 || m_size - m_position < 4) return nullptr;
  uint32_t length = uint32_t(ReadInteger());
  if (length == 0) return nullptr;
  int64_t have = m_size - m_position;
  // A stored length of 10 with 6 bytes left takes 6. With none left the result is an empty text,
  // not null; the extra calloc byte ends the text.
  int64_t take = int64_t(length) < have ? int64_t(length) : have;
  char* text = static_cast<char*>(calloc(size_t(take) + 1, 1));
  if (!text) return nullptr;
  Read(text, take);
  return text;
}

static void StoreLE(uint8_t* p, uint64_t v, int n) {
  for (int i = 0; i < n; ++i) p[i] = uint8_t(v >> (8 * i));
}

void CStream::WriteInteger(int32_t v) {
  uint8_t b[4];
  StoreLE(b, uint32_t(v), 4);
  Write(b, 4);
}

void CStream::WriteInt64(int64_t v) {
  uint8_t b[8];
  StoreLE(b, uint64_t(v), 8);
  Write(b, 8);
}

void CStream::WriteReal(double v) {
  uint64_t bits;
  memcpy(&bits, &v, 8);
  uint8_t b[8];
  StoreLE(b, bits, 8);
  Write(b, 8);
}

// Stores no terminator: "abc" becomes 03 00 00 00 61 62 63. Null and "" both store length 0, which
// ReadString gives back as null.
void CStream::WriteString(const char* text) {
  size_t n = text ? strlen(text) : 0;
  WriteInteger(int32_t(n));
  if (n) Write(text, int64_t(n));
}

int64_t CStream::CopyFrom(CStream* source, int64_t count, bool view) {
  if (!source || source == this) return 0;
  // Count 0 makes a copy even when view is set, and ignores where the source's position was.
  if (count == 0) {
    source->m_position = source->m_size;
    return Write(source->m_data, source->m_size);
  }
  int64_t available = source->m_size - source->m_position;
  if (available < 0) available = 0;
  if (count > available) count = available;  // never past the bytes the source holds
  if (count < 0) count = 0;
  if (view) {
    FreeData();
    // The source must neither free nor move its block while this view is in use. With nothing to
    // take, the pointer stays at the block's start, since the position may lie past its end.
    m_data = source->m_data + (count > 0 ? source->m_position : 0);
    m_notOwner = true;
    m_size = count;
    // The position ends behind the bytes, as after a write, so a reader has to go back to 0 first.
    m_position = count;
  } else {
    Write(source->m_data + source->m_position, count);
  }
  source->m_position += count;
  return count;
}

char* CStream::ToHex() const {
  if (m_size <= 0) return nullptr;
  static const char kDigits[] = "0123456789ABCDEF";
  char* text = static_cast<char*>(malloc(size_t(m_size) * 2 + 1));
  if (!text) return nullptr;
  for (int64_t i = 0; i < m_size; ++i) {
    text[2 * i] = kDigits[m_data[i] >> 4];
    text[2 * i + 1] = kDigits[m_data[i] & 15];
  }
  text[2 * m_size] = 0;
  return text;
}

static int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void CStream::FromHex(const char* text) {
  if (!text || !text[0]) return;
  size_t length = strlen(text);
  uint8_t* bytes = static_cast<uint8_t*>(malloc(length / 2 + 1));
  if (!bytes) return;
  size_t n = 0;
  // Pairs sit at fixed even places, so a stray character is not stepped over: "12 34" gives the
  // pair 12, skips the pair of blank and 3, and drops the lone 4, leaving one byte.
  for (size_t i = 0; i + 1 < length; i += 2) {
    int hi = HexDigit(text[i]), lo = HexDigit(text[i + 1]);
    if (hi >= 0 && lo >= 0) bytes[n++] = uint8_t(hi << 4 | lo);
  }
  // The old data goes only after decoding succeeded, so a failed allocation changes nothing.
  FreeData();
  m_data = bytes;
  m_size = int64_t(n);
  m_position = 0;
}

void CStream::LoadFromFile(const char* name, int64_t skip) {
  FreeData();
  if (!name) return;
  std::string bytes;
  bool read = false;
  // A save file that exists but cannot be read does not fall back to the bundled one.
  if (LoadSave_SaveFileExists(name))
    read = LoadSave_ReadSaveFile(name, &bytes);
  else if (LoadSave_BundleFileExists(name))
    read = LoadSave_ReadBundleFile(name, &bytes);
  if (!read) return;
  if (skip < 0) skip = 0;
  if (skip >= int64_t(bytes.size())) return;
  int64_t n = int64_t(bytes.size()) - skip;
  m_data = static_cast<uint8_t*>(malloc(size_t(n)));
  if (!m_data) return;
  memcpy(m_data, bytes.data() + skip, size_t(n));
  m_size = n;
}

// Leaves the stream owning nothing, so the next Write allocates afresh. The position is not
// touched, which is why FromHex resets it itself.
void CStream::FreeData() {
  if (!m_notOwner) free(m_data);
  m_data = nullptr;
  m_notOwner = false;
  m_size = 0;
}

// ---- scrambling ----------------------------------------------------------------------------------

// The byte permutation of a seed: the identity shuffled by 1,024 swaps whose second position steps
// by an odd amount derived from the seed.
static void Permutation(int32_t seed, uint8_t forward[256], uint8_t inverse[256]) {
  for (int i = 0; i < 256; ++i) forward[i] = uint8_t(i);
  uint32_t x = uint32_t(seed);
  // An odd step shares no factor with 256, so at passes through each position once in 256 steps.
  // Seed 10 gives step 1 and start 10, so the first swap is of entries 0 and 11.
  uint32_t step = ((x >> 3) | 1) & 255;
  uint32_t at = x & 255;
  for (int i = 0; i < 1024; ++i) {
    at = (at + step) & 255;
    uint8_t t = forward[i & 255];
    forward[i & 255] = forward[at];
    forward[at] = t;
  }
  // Swaps keep forward a permutation, so this fills each entry of inverse exactly once.
  for (int i = 0; i < 256; ++i) inverse[forward[i]] = uint8_t(i);
}

static void MapRange(uint8_t* data, int64_t size, const uint8_t table[256], int64_t offset, int64_t count) {
  if (offset < 0) offset = 0;
  if (offset >= size) return;
  // With size 10 and offset 4, count 3 maps bytes 4 to 6 and count 0 maps 4 to 9. Comparing with
  // size - offset avoids overflow in offset + count.
  int64_t end = count < 1 || count > size - offset ? size : offset + count;
  for (int64_t i = offset; i < end; ++i) data[i] = table[data[i]];
}

void CStream::Descramble(int32_t seed, int64_t offset, int64_t count) {
  uint8_t forward[256], inverse[256];
  Permutation(seed, forward, inverse);
  // The mapping works in place, so a view gets its own copy first and the source keeps its bytes.
  if (m_notOwner) Reserve(m_size);
  MapRange(m_data, m_size, inverse, offset, count);
}

void CStream::Scramble(int32_t seed, int64_t offset, int64_t count) {
  uint8_t forward[256], inverse[256];
  Permutation(seed, forward, inverse);
  if (m_notOwner) Reserve(m_size);
  MapRange(m_data, m_size, forward, offset, count);
}

// ---- inflating -----------------------------------------------------------------------------------

CStream* ZDecompressStream(CStream* source, int64_t maxOutput) {
  if (!source) return nullptr;
  int64_t length = 0;
  // With fewer than four bytes left the length stays 0, which selects the whole source.
  if (source->Position64() < source->Size64()) length = uint32_t(source->ReadInteger());
  ReleaseConsole->Output("ZDecompressStream %d\n", int32_t(length));
  const uint8_t* in;
  int64_t inSize;
  if (length > 0) {
    int64_t at = source->Position64();
    if (length > source->Size64() - at) return nullptr;  // the length runs past the bytes present
    in = source->GetMemory() + at;
    inSize = length;
    // The source moves past the block before inflating, so it stands there even if the data proves
    // damaged.
    source->SetPosition(at + length);
  } else {
    in = source->GetMemory();
    inSize = source->Size64();
    source->SetPosition(inSize);
  }
  z_stream z;
  memset(&z, 0, sizeof z);
  if (inflateInit(&z) != Z_OK) return nullptr;
  CStream* out = new CStream();
  uint8_t block[16384];
  int64_t offset = 0;
  int result = Z_OK;
  bool failed = false;
  while (result != Z_STREAM_END && !failed) {
    if (z.avail_in == 0) {
      if (offset >= inSize) {
        failed = true;  // the input ended before the zlib stream did
        break;
      }
      int64_t take = inSize - offset < 16384 ? inSize - offset : 16384;
      z.next_in = const_cast<Bytef*>(in + offset);
      z.avail_in = uInt(take);
      offset += take;
    }
    // A completely filled block means inflate may hold more output, so it is called again before
    // new input is fed.
    do {
      z.next_out = block;
      z.avail_out = sizeof block;
      result = inflate(&z, Z_NO_FLUSH);
      if (result == Z_NEED_DICT || result == Z_DATA_ERROR || result == Z_MEM_ERROR ||
          result == Z_STREAM_ERROR) {
        failed = true;
        break;
      }
      int64_t produced = int64_t(sizeof block - z.avail_out);
      // Checked before writing, so out never holds more than maxOutput bytes; exactly maxOutput is
      // accepted.
      if (out->Position64() + produced > maxOutput ||
          (produced > 0 && out->Write(block, produced) != produced)) {
        failed = true;
        break;
      }
      if (result == Z_BUF_ERROR) break;  // no progress possible: needs more input
    } while (z.avail_out == 0 && result != Z_STREAM_END);
  }
  inflateEnd(&z);
  if (failed) {
    delete out;
    return nullptr;
  }
  ReleaseConsole->Output("Done ZDecompressStream\n");
  // The output grew by doubling; its size is what was written.
  CStream* exact = new CStream();
  // A first write into an empty stream reserves exactly its length. Output of 16384 and then 100
  // bytes leaves out with size 32768 and position 16484, and exact with size 16484.
  exact->Write(out->GetMemory(), out->Position64());
  delete out;
  exact->SetPosition(0);
  return exact;
}
