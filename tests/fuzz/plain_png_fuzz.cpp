// Fuzz target of the plain PNG reader (platform/d3dx/plain_png.h) against libpng. Each input is read
// twice as it is, and also made into a PNG of the plain form with right CRCs (so the fuzzer reaches the
// inflating and the rows, past the checks random bytes never pass), then damaged as the input says.
// Every file must give the same outcome through both readers: the same pixels, or the same failure
// with the same reason. A difference stops the run as a crash does.
//
// Input: w (1 byte, 1..64), h (1 byte, 1..64), form (1 byte: bit 0 RGB, bits 1-3 the zlib window
// 9..15 for 0..6 and 15 for 7, bits 4-5 the chunk split, bit 6 wrong data CRC, bit 7 no end chunk),
// damage offset (2 bytes, 0xFFFF none) and value (1 byte), then the rows' bytes (filter bytes
// included), repeated to fill them.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <zlib.h>

#include "platform/d3dx/d3dx9.h"
#include "platform/d3dx/plain_png.h"
#include "tests/fuzz/fuzz_max_len.h"

namespace {

void Put32(std::vector<uint8_t>* out, uint32_t v) {
  for (int i = 3; i >= 0; i--) out->push_back(uint8_t(v >> (8 * i)));
}

void Chunk(std::vector<uint8_t>* out, const char* type, const uint8_t* data, size_t n, bool goodCrc = true) {
  Put32(out, uint32_t(n));
  const size_t from = out->size();
  out->insert(out->end(), type, type + 4);
  out->insert(out->end(), data, data + n);
  uint32_t crc = uint32_t(crc32(0, out->data() + from, uInt(out->size() - from)));
  Put32(out, goodCrc ? crc : crc ^ 0x80u);
}

std::vector<uint8_t> MakeFile(const uint8_t* data, size_t size) {
  if (size < 7) return {};
  const uint32_t w = 1 + data[0] % 64, h = 1 + data[1] % 64;
  const uint8_t form = data[2];
  const size_t damageAt = size_t(data[3]) << 8 | data[4];
  const uint8_t damage = data[5];
  const int channels = (form & 1) ? 3 : 4;
  const int window = ((form >> 1) & 7) == 7 ? 15 : 9 + ((form >> 1) & 7);
  const size_t split = size_t(1) << (2 + 4 * ((form >> 4) & 3));
  const size_t rowBytes = 1 + size_t(w) * channels;
  std::vector<uint8_t> raw(rowBytes * h);
  for (size_t i = 0; i < raw.size(); i++) raw[i] = data[6 + i % (size - 6)];
  for (uint32_t y = 0; y < h; y++)
    if (raw[y * rowBytes] > 4 && raw[y * rowBytes] < 250) raw[y * rowBytes] %= 5;  // mostly known filters
  z_stream z{};
  if (deflateInit2(&z, 6, Z_DEFLATED, window, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  std::vector<uint8_t> packed(deflateBound(&z, uLong(raw.size())) + 16);
  z.next_in = raw.data();
  z.avail_in = uInt(raw.size());
  z.next_out = packed.data();
  z.avail_out = uInt(packed.size());
  deflate(&z, Z_FINISH);
  packed.resize(z.total_out);
  deflateEnd(&z);
  std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  uint8_t ihdr[13] = {0, 0, 0, uint8_t(w), 0, 0, 0, uint8_t(h), 8, uint8_t(channels == 4 ? 6 : 2), 0, 0, 0};
  Chunk(&file, "IHDR", ihdr, sizeof ihdr);
  for (size_t at = 0; at < packed.size(); at += split)
    Chunk(&file, "IDAT", packed.data() + at, std::min(split, packed.size() - at), !(form & 0x40));
  if (!(form & 0x80)) Chunk(&file, "IEND", nullptr, 0);
  if (damageAt != 0xFFFF && damageAt < file.size()) file[damageAt] ^= damage;
  return file;
}

struct Outcome {
  bool ok = false;
  std::string error;
  std::vector<uint8_t> rows;
  // The same file into rows with no gap at the start of a block mapped on its own, as a texture's
  // level is: the plain reader inflates there.
  bool blockOk = false;
  std::string blockError;
  std::vector<uint8_t> blockRows;
};

Outcome Read(const std::vector<uint8_t>& file, bool plain) {
  using namespace d3dx;
  d3dx::SetPlainPngReader(plain);
  Outcome o;
  d3dx::D3DXIMAGE_INFO info{};
  if (FAILED(d3dx::D3DXGetImageInfoFromFileInMemory(file.data(), d3dx::UINT(file.size()), &info))) {
    o.error = d3dx::LastImageError();
    return o;
  }
  if (uint64_t(info.Width) * info.Height > uint64_t(1) << 22) return o;  // too large to be worth it
  const size_t pitch = size_t(info.Width) * 4 + 12;
  o.rows.assign(pitch * info.Height, 0xA5);
  o.ok = d3dx::DecodeImageInto(file.data(), d3dx::UINT(file.size()), info.Width, info.Height, o.rows.data(),
                               pitch, &o.error);
  if (!o.ok) o.rows.clear();
  const size_t tight = size_t(info.Width) * 4 * info.Height;
  const size_t blockBytes = std::max(tight, d3d9::kKernelPixelBytes);
  uint8_t* block = static_cast<uint8_t*>(d3d9::AllocatePixels(blockBytes));
  o.blockOk = d3dx::DecodeImageInto(file.data(), d3dx::UINT(file.size()), info.Width, info.Height, block,
                                    size_t(info.Width) * 4, &o.blockError);
  if (o.blockOk) {
    o.blockRows.assign(block, block + tight);
    // What lies past the pixels reads as zero still, as the block had it.
    const size_t room = d3d9::PixelRoom(block);
    for (size_t i = tight; i < std::min(room, tight + info.Height + 64); i++)
      if (block[i] != 0) std::abort();
  }
  d3d9::FreePixels(block, blockBytes);
  return o;
}

void Compare(const std::vector<uint8_t>& file) {
  if (file.empty()) return;
  const Outcome plain = Read(file, true), libpng = Read(file, false);
  if (plain.ok != libpng.ok || plain.error != libpng.error || plain.rows != libpng.rows) std::abort();
  if (plain.blockOk != libpng.blockOk || plain.blockError != libpng.blockError ||
      plain.blockRows != libpng.blockRows)
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  FuzzDefaultMaxLen(argc, argv, "-max_len=20000");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Compare(std::vector<uint8_t>(data, data + size));
  Compare(MakeFile(data, size));
  return 0;
}
