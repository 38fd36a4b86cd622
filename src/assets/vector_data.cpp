/*
 * Parses a vector block into plain structures, then attaches them to a sprite and builds its
 * textures and masks. Reading runs strictly front to back: optional JPEG tables, the items, then
 * the timeline, all through one bounded cursor whose first error stops the rest. Attached data
 * lives in a table keyed by sprite pointer, which the box queries and the release function share.
 * Data must be read completely before it is attached, and an entry has to be released before its
 * sprite's memory is reused, or a new sprite at that address would find it.
 */
#include "assets/vector_data.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unordered_map>

#include <zlib.h>

#include "core/console.h"
#include "assets/asset_files.h"
#include "assets/image_decode.h"
#include "assets/sprite.h"
#include "assets/texture.h"

namespace {

// Largest bitmap kept from a block (pixels), and the most mask bytes a block may ask for.
constexpr uint64_t kMaxBitmapPixels = 16u << 20;
constexpr uint64_t kMaxMaskBytes = 64u << 20;

// A cursor that never reads past its end: a short read sets the error and gives zeros.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  size_t left() const { return size_t(end_ - p_); }
  const uint8_t* here() const { return p_; }
  // Only the first message is kept, since later ones are consequences of it. Moving the cursor to
  // the end makes every later non-empty read fail too, so callers may read several fields in a row
  // and test ok() once.
  void Fail(const std::string& why) {
    if (error_.empty()) error_ = why;
    p_ = end_;
  }
  uint32_t U32() {
    if (left() < 4) {
      Fail("the vector data ends too early");
      return 0;
    }
    uint32_t v = uint32_t(p_[0]) | uint32_t(p_[1]) << 8 | uint32_t(p_[2]) << 16 | uint32_t(p_[3]) << 24;
    p_ += 4;
    return v;
  }
  int32_t I32() { return int32_t(U32()); }
  // NaN and infinity become 0, so bounds and matrices hold finite numbers. PixelInt relies on
  // this: a NaN would pass both of its limit tests and reach the integer cast.
  float F32() {
    uint32_t bits = U32();
    float f;
    std::memcpy(&f, &bits, 4);
    return std::isfinite(f) ? f : 0.0f;
  }
  // R, G, B, A bytes as 0xAARRGGBB.
  uint32_t Colour() {
    uint32_t v = U32();
    uint32_t r = v & 0xFF, g = (v >> 8) & 0xFF, b = (v >> 16) & 0xFF, a = v >> 24;
    return a << 24 | r << 16 | g << 8 | b;
  }
  // A count of records of at least `bytes` bytes each that must fit in what is left.
  uint32_t Count(uint32_t bytes, const char* what) {
    // The product is taken in 64 bits so that a huge count cannot wrap and pass. Since a passing
    // count fits the remaining bytes, callers can size a vector with it before reading the
    // records.
    uint32_t n = U32();
    if (ok() && bytes > 0 && uint64_t(n) * bytes > left())
      Fail(std::string("the ") + what + " count is larger than the data");
    return ok() ? n : 0;
  }
  // n bytes, then padding to a multiple of 4.
  const uint8_t* Block(uint32_t n) {
    // For example, n = 5 consumes 8 bytes. The rounding is done in 64 bits because a length near
    // 2^32 would otherwise wrap to 0. The returned pointer borrows the caller's buffer and is
    // valid only as long as that is.
    uint64_t padded = (uint64_t(n) + 3) & ~uint64_t(3);
    if (padded > left()) {
      Fail("a data block is longer than the vector data");
      return nullptr;
    }
    const uint8_t* at = p_;
    p_ += padded;
    return at;
  }
  void Matrix(VectorMatrix* m) {
    m->a = F32(), m->b = F32(), m->tx = F32();
    m->c = F32(), m->d = F32(), m->ty = F32();
    U32(), U32(), U32();  // the third row is not used
  }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
  std::string error_;
};

void Points(Reader& r, uint32_t n, std::vector<VectorPoint>* out) {
  out->resize(n);
  // Braces evaluate their contents left to right, so x is read before y; ordinary function
  // arguments would not guarantee that order.
  for (uint32_t i = 0; i < n && r.ok(); i++) (*out)[i] = {r.F32(), r.F32()};
}

// Index words: 32 bits each in the data, every one below `limit`, kept as its low 16 bits (drawing
// uses no more points of a kind than 16 bits reach).
void Indices(Reader& r, uint32_t n, uint32_t limit, std::vector<uint16_t>* out, const char* what) {
  out->resize(n);
  for (uint32_t i = 0; i < n && r.ok(); i++) {
    uint32_t v = r.U32();
    if (r.ok() && v >= limit) return r.Fail(std::string("a ") + what + " index is out of range");
    (*out)[i] = uint16_t(v);
  }
}

// Reads the counts first and the arrays after them. The fixed part is eight words, which is the 32
// bytes ReadShape demands for each subshape; versions 5 and 6 each add two more counts.
void ReadSubshape(Reader& r, int32_t version, const VectorStyleGroup& g, VectorSubshape* s) {
  r.U32();  // reserved
  s->fillStyle = r.I32();
  s->lineStyle = r.I32();
  uint32_t fillVerts = r.U32(), outline = r.U32(), fillTris = r.U32(), lineVerts = r.U32(),
           lineTris = r.U32();
  uint32_t fillFringe = 0, fillOffsets = 0, lineFringe = 0, lineOffsets = 0;
  if (version >= 5) fillFringe = r.U32(), fillOffsets = r.U32();
  if (version >= 6) lineFringe = r.U32(), lineOffsets = r.U32();
  if (!r.ok()) return;
  // A negative style means the subshape has no fill or no line, so only non-negative values are
  // checked against the group's lists.
  if (s->fillStyle >= 0 && uint32_t(s->fillStyle) >= g.fills.size())
    return r.Fail("a fill style index is out of range");
  if (s->lineStyle >= 0 && uint32_t(s->lineStyle) >= g.lineColours.size())
    return r.Fail("a line style index is out of range");
  // Offsets are either absent or given one per vertex, so a vertex index can also be used on a
  // non-empty offset list.
  if ((fillOffsets != 0 && fillOffsets != fillVerts) || (lineOffsets != 0 && lineOffsets != lineVerts))
    return r.Fail("a subshape's fringe offsets do not match its vertices");
  // Every array must fit in what is left before anything is allocated.
  uint64_t bytes = 8ull * fillVerts + 8ull * outline + 12ull * fillTris + 8ull * lineVerts +
                   12ull * lineTris + 8ull * fillFringe + 8ull * fillOffsets + 8ull * lineFringe +
                   8ull * lineOffsets;
  // Points and edges take 8 bytes each and triangles 12, because indices are 32 bits wide in the
  // data. Passing this test also keeps products such as 3 * fillTris from wrapping for any block
  // under 16 GB.
  if (bytes > r.left()) return r.Fail("a subshape is larger than the data");
  Points(r, fillVerts, &s->fillVerts);
  std::vector<uint16_t> outlineEdges;
  // The outline edges are read and range-checked to move the cursor past them, then dropped;
  // nothing is stored in the subshape.
  Indices(r, 2 * outline, fillVerts, &outlineEdges, "outline edge");
  Indices(r, 3 * fillTris, fillVerts, &s->fillTris, "fill triangle");
  Points(r, lineVerts, &s->lineVerts);
  Indices(r, 3 * lineTris, lineVerts, &s->lineTris, "line triangle");
  Indices(r, 2 * fillFringe, fillVerts, &s->fillFringeEdges, "fill fringe edge");
  Points(r, fillOffsets, &s->fillFringeOffsets);
  Indices(r, 2 * lineFringe, lineVerts, &s->lineFringeEdges, "line fringe edge");
  Points(r, lineOffsets, &s->lineFringeOffsets);
}

// Reads the style groups of a shape. In each group the styles come before the subshapes, because
// ReadSubshape checks its style indices against the lists already filled. The byte sizes given to
// Count are the least a record can take: a group has three counts (12), a fill at least its type
// (4).
void ReadShape(Reader& r, int32_t version, const VectorItem* earlier, size_t earlierCount, VectorItem* item) {
  for (int i = 0; i < 4; i++) r.F32();  // bounds, not used in drawing
  uint32_t groups = r.Count(12, "style group");
  item->groups.resize(groups);
  for (VectorStyleGroup& g : item->groups) {
    if (!r.ok()) return;
    uint32_t fills = r.Count(4, "fill style");
    uint32_t lines = r.Count(4, "line style");
    uint32_t subshapes = r.Count(32, "subshape");
    if (!r.ok()) return;
    g.fills.resize(fills);
    for (VectorFillStyle& f : g.fills) {
      f.type = r.I32();
      if (f.type == VFILL_SOLID) {
        f.colour = r.Colour();
      } else if (f.type == VFILL_GRADIENT) {
        f.gradientKind = r.I32();
        f.pageEntry = version >= 8 ? r.I32() : -1;
        r.Matrix(&f.matrix);
        uint32_t stops = r.Count(8, "gradient stop");
        f.stops.resize(stops);
        for (VectorGradientStop& s : f.stops) s.ratio = r.U32(), s.colour = r.Colour();
      } else if (f.type == VFILL_BITMAP) {
        f.bitmapFillKind = r.I32();
        f.bitmapId = r.U32();
        r.Matrix(&f.matrix);
        // The first earlier item with the id wins, whatever its kind, so the kind must be tested
        // before the item is used as a bitmap. The pointer stays valid because the item vector is
        // sized before the loop that fills it.
        for (size_t i = 0; i < earlierCount; i++)
          if (earlier[i].id == f.bitmapId) {
            f.bitmapItem = int32_t(i);
            break;
          }
      } else {
        // An unknown type has only its type word consumed and is stored as no fill, which keeps
        // the style indices of the following entries unchanged.
        f.type = VFILL_NONE;
      }
      if (!r.ok()) return;
    }
    g.lineColours.resize(lines);
    for (uint32_t& c : g.lineColours) c = r.Colour();
    g.subshapes.resize(subshapes);
    for (VectorSubshape& s : g.subshapes) {
      if (!r.ok()) return;
      ReadSubshape(r, version, g, &s);
    }
  }
}

uint32_t* DecodeJpegWithTables(const uint8_t* tables, uint32_t tablesLength, const uint8_t* data,
                               uint32_t length, int* w, int* h) {
  // Shared tables are placed in front of the image's own bytes so the decoder gets one continuous
  // buffer; without tables the data is passed on uncopied.
  if (!tables || tablesLength == 0) return JPEG_Decode(data, length, w, h);
  std::vector<uint8_t> joined(tables, tables + tablesLength);
  joined.insert(joined.end(), data, data + length);
  return JPEG_Decode(joined.data(), joined.size(), w, h);
}

// Decodes a bitmap of a version before 8 into item->pixels; nothing kept when it does not decode.
void DecodeBitmap(VectorItem* item, const uint8_t* blocks[3], const uint32_t sizes[3], const uint8_t* tables,
                  uint32_t tablesLength) {
  int w = 0, h = 0;
  uint32_t* decoded = nullptr;
  // Kind 0 needs the shared JPEG tables, 1 and 2 are complete JPEGs, 3 is PNG and 4 is GIF. Kinds
  // 5 to 9 are plain pixels that use the size given in the item, and leave the function from
  // inside their case.
  switch (item->imageKind) {
    case 0: decoded = DecodeJpegWithTables(tables, tablesLength, blocks[0], sizes[0], &w, &h); break;
    case 1:
    case 2: decoded = JPEG_Decode(blocks[0], sizes[0], &w, &h); break;
    case 3: decoded = PNG_Decode(blocks[0], sizes[0], &w, &h, false); break;
    case 4: decoded = GIF_Decode(blocks[0], sizes[0], &w, &h); break;
    case 5:
    case 6:
    case 7:
    case 8:
    case 9: {
      w = item->width, h = item->height;
      if (w <= 0 || h <= 0 || uint64_t(w) * uint64_t(h) > kMaxBitmapPixels) return;
      item->pixels.assign(size_t(w) * size_t(h), 0);  // missing pixels stay clear
      bool indexed = item->imageKind == 5 || item->imageKind == 8;
      if (indexed) {
        // Rows of palette indices are padded to 4 bytes: with a width of 5 the stride is 8, so
        // pixel (3, 2) is at byte 2 * 8 + 3 = 19. The palette in the third block has four bytes
        // per entry, in R, G, B, A order.
        size_t stride = (size_t(w) + 3) & ~size_t(3);
        size_t paletteSize = sizes[2] / 4;
        for (size_t y = 0; y < size_t(h); y++)
          for (size_t x = 0; x < size_t(w); x++) {
            size_t at = y * stride + x;
            if (at >= sizes[0]) continue;
            size_t index = blocks[0][at];
            if (index >= paletteSize) continue;
            const uint8_t* c = blocks[2] + index * 4;
            item->pixels[y * size_t(w) + x] =
                uint32_t(c[3]) << 24 | uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2];
          }
      } else {
        // Four bytes per pixel with no row padding; the smaller of the two sizes limits the copy,
        // so surplus data is ignored.
        size_t n = std::min<size_t>(item->pixels.size(), sizes[0] / 4);
        for (size_t i = 0; i < n; i++) {
          const uint8_t* c = blocks[0] + i * 4;
          item->pixels[i] = uint32_t(c[3]) << 24 | uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2];
        }
      }
      item->width = w, item->height = h;
      return;
    }
    default: return;
  }
  if (!decoded) return;
  // The decoded size replaces the one declared in the item. A picture over the limit is still
  // released below but leaves no pixels.
  if (w > 0 && h > 0 && uint64_t(w) * uint64_t(h) <= kMaxBitmapPixels) {
    item->pixels.assign(decoded, decoded + size_t(w) * size_t(h));
    item->width = w, item->height = h;
  }
  // The buffer must go back through the release function that belongs to its decoder.
  if (item->imageKind == 3)
    PNG_Release(decoded);
  else
    Image_Free(decoded);
  // Kind 2: an alpha plane, compressed, one byte per pixel; pixels it does not reach keep theirs.
  if (item->imageKind == 2 && !item->pixels.empty() && sizes[1] > 0) {
    std::vector<uint8_t> alpha(item->pixels.size());
    uLongf got = uLongf(alpha.size());
    int rc = uncompress(alpha.data(), &got, blocks[1], uLong(sizes[1]));
    // Z_BUF_ERROR is accepted because a plane longer than the picture still fills the whole
    // buffer. Only the alpha byte is replaced; the colour from the JPEG stays.
    if (rc == Z_OK || rc == Z_BUF_ERROR)
      for (size_t i = 0; i < size_t(got) && i < item->pixels.size(); i++)
        item->pixels[i] = (item->pixels[i] & 0x00FFFFFFu) | uint32_t(alpha[i]) << 24;
  }
}

void ReadBitmap(Reader& r, int32_t version, const uint8_t* tables, uint32_t tablesLength, VectorItem* item) {
  item->imageKind = r.I32();
  uint32_t w = r.U32(), h = r.U32();
  // A size that does not fit a signed integer becomes 0, which the plain pixel kinds then reject.
  item->width = w > 0x7FFFFFFFu ? 0 : int32_t(w);
  item->height = h > 0x7FFFFFFFu ? 0 : int32_t(h);
  // From version 8 on the item only refers to a page entry; no image bytes follow, so pixels stays
  // empty and no texture is made from it.
  if (version >= 8) {
    item->pageEntry = r.I32();
    return;
  }
  uint32_t sizes[3] = {r.U32(), r.U32(), r.U32()};
  if (!r.ok()) return;
  // The sum is taken in 64 bits, so three large sizes cannot wrap to a small total.
  if (uint64_t(sizes[0]) + sizes[1] + sizes[2] > r.left()) return r.Fail("a bitmap is larger than the data");
  const uint8_t* start = r.here();
  const uint8_t* blocks[3] = {start, start + sizes[0], start + sizes[0] + sizes[1]};
  // The three blocks lie back to back and are padded once, together. Sizes 3, 1 and 1 consume 8
  // bytes, so with only 6 left this call fails even though the check above passed.
  r.Block(sizes[0] + sizes[1] + sizes[2]);
  if (!r.ok()) return;
  DecodeBitmap(item, blocks, sizes, tables, tablesLength);
}

void ReadTimeline(Reader& r, VectorData* out) {
  r.U32();  // reserved
  uint32_t frames = r.Count(20, "frame");
  // Converts twips to pixels: 400 becomes 20.
  for (float& b : out->bounds) b = float(double(r.F32()) * kVectorTwips);
  uint32_t masks = r.Count(4, "collision mask");
  out->maskWidth = r.U32();
  out->maskHeight = r.U32();
  if (!r.ok()) return;
  if (masks > 0 && (out->maskWidth == 0 || out->maskHeight == 0 ||
                    uint64_t(out->maskWidth) * out->maskHeight * masks > kMaxMaskBytes))
    return r.Fail("the collision masks are too large");
  out->frames.resize(frames);
  for (VectorFrame& f : out->frames) {
    // A display object is 25 words: two ids, two depths, eight colour terms, four bounds and a
    // nine-word matrix, which makes the 100 bytes.
    uint32_t objects = r.Count(100, "display object");
    for (float& b : f.bounds) b = float(double(r.F32()) * kVectorTwips);
    if (!r.ok()) return;
    f.objects.resize(objects);
    for (VectorDisplayObject& o : f.objects) {
      o.characterId = r.U32();
      o.itemIndex = r.U32();
      o.depth = r.I32();
      o.clipDepth = r.I32();
      int32_t m[4], a[4];
      for (int32_t& v : m) v = r.I32();
      for (int32_t& v : a) v = r.I32();
      // Kept blue, green, red, alpha like the vertex colour word.
      o.mult[0] = m[2], o.mult[1] = m[1], o.mult[2] = m[0], o.mult[3] = m[3];
      o.add[0] = a[2], o.add[1] = a[1], o.add[2] = a[0], o.add[3] = a[3];
      // The fringe terms equal the add terms except for blue, which is held at 0.
      o.fringeAdd[0] = 0, o.fringeAdd[1] = a[1], o.fringeAdd[2] = a[0], o.fringeAdd[3] = a[3];
      for (int i = 0; i < 4; i++) r.F32();  // bounds, not used in drawing
      r.Matrix(&o.matrix);
      if (!r.ok()) return;
      // With characterId 0 the index is not checked, so itemIndex may only be used after
      // characterId has been tested.
      if (o.characterId != 0 && o.itemIndex >= out->items.size())
        return r.Fail("a display object names an item that does not exist");
    }
  }
  out->maskRuns.resize(masks);
  for (std::vector<uint8_t>& m : out->maskRuns) {
    // Only the byte length is checked here. Whether the runs fill the mask exactly is left to
    // VectorMask_Unpack, which accepts too few or too many.
    uint32_t n = r.U32();
    const uint8_t* at = r.Block(n);
    if (!r.ok()) return;
    m.assign(at, at + n);
  }
}

}  // namespace

bool VectorData_Read(const uint8_t* data, size_t size, VectorData* out, std::string* error) {
  *out = VectorData();
  if (!data) {
    if (error) *error = "no vector data";
    return false;
  }
  Reader r(data, size);
  uint32_t head = r.U32();
  out->version = 4;
  // The top bit of the first word says that a version word follows; without it the version is 4.
  // The other 31 bits are the length of the JPEG tables, so 0x80000010 means a version word and
  // then 16 table bytes.
  if (head & 0x80000000u) out->version = r.I32();
  uint32_t tablesLength = head & 0x7FFFFFFFu;
  const uint8_t* tables = r.Block(tablesLength);
  uint32_t items = r.Count(8, "item");
  out->items.resize(items);
  for (size_t i = 0; i < out->items.size() && r.ok(); i++) {
    VectorItem& item = out->items[i];
    item.kind = r.I32();
    item.id = r.U32();
    if (item.kind == VITEM_SHAPE) {
      ReadShape(r, out->version, out->items.data(), i, &item);  // bitmap fills see only earlier items
    } else if (item.kind == VITEM_BITMAP) {
      ReadBitmap(r, out->version, tables, tablesLength, &item);
    } else {
      item.kind = VITEM_EMPTY;
    }
  }
  if (r.ok()) ReadTimeline(r, out);
  // One test covers every step above, because a failed reader stays failed. Partly filled output
  // is discarded; bytes left over after the timeline are not an error.
  if (!r.ok()) {
    if (error) *error = r.error();
    *out = VectorData();
    return false;
  }
  return true;
}

// Finds the two stops around the ratio and mixes each colour byte in steps of 1/256. Before the
// first stop or past the last, that stop's colour is used; with no stops the result is 0, fully
// clear.
uint32_t VectorGradient_Sample(const VectorFillStyle& fill, int32_t ratio) {
  ratio = ratio < 0 ? 0 : ratio > 255 ? 255 : ratio;
  const std::vector<VectorGradientStop>& s = fill.stops;
  if (s.empty()) return 0;
  if (uint32_t(ratio) < s[0].ratio) return s[0].colour;
  size_t k = 1;
  while (k < s.size() && s[k].ratio < uint32_t(ratio)) k++;
  if (k >= s.size()) return s.back().colour;
  uint32_t r0 = s[k - 1].ratio, r1 = s[k].ratio, c0 = s[k - 1].colour, c1 = s[k].colour;
  // Both are equal only when the first two stops sit exactly at the ratio; returning here avoids a
  // division by zero.
  if (r0 == r1) return c0;
  // With stops at 0 and 255, ratio 128 gives f = 128 * 256 / 255 = 128. Each product below is
  // truncated separately, so black to white gives 127, and two alphas of 255 give 127 + 127 = 254.
  int64_t f = (int64_t(ratio) - int64_t(r0)) * 256 / (int64_t(r1) - int64_t(r0));
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    int64_t a = (c0 >> shift) & 0xFF, b = (c1 >> shift) & 0xFF;
    int64_t v = (b * f) / 256 + (a * (256 - f)) / 256;
    v = v < 0 ? 0 : v > 255 ? 255 : v;
    out |= uint32_t(v) << shift;
  }
  return out;
}

std::vector<uint32_t> VectorGradient_Pixels(const VectorFillStyle& fill, int32_t* width, int32_t* height) {
  std::vector<uint32_t> px;
  *width = *height = 0;
  if (fill.gradientKind == 0) {
    *width = 256, *height = 1;
    for (int32_t i = 0; i < 256; i++) px.push_back(VectorGradient_Sample(fill, i));
  } else if (fill.gradientKind == 1) {
    *width = *height = 64;
    for (int32_t r = 0; r < 64; r++)
      for (int32_t c = 0; c < 64; c++) {
        // The centre is pixel (31, 31) and a distance of 31 pixels reaches ratio 255. The corner
        // (63, 63) comes to about 372, which the sampler clamps, so the corners take the outermost
        // colour.
        float d = std::sqrt(float((r - 31) * (r - 31) + (c - 31) * (c - 31))) / 31.0f * 255.0f;
        px.push_back(VectorGradient_Sample(fill, int32_t(d)));
      }
  }
  return px;
}

// Each run byte holds the pixel value in its top bit and the length minus one in the other seven:
// 0x83 is four solid pixels, 0x03 four clear ones. Runs continue across row ends, and pixels not
// reached stay clear.
std::vector<uint8_t> VectorMask_Unpack(const std::vector<uint8_t>& runs, uint32_t width, uint32_t height) {
  std::vector<uint8_t> mask(size_t(width) * size_t(height), 0);
  size_t at = 0;
  for (uint8_t b : runs) {
    size_t n = size_t(b & 0x7F) + 1;
    uint8_t v = b >> 7;
    for (size_t i = 0; i < n && at < mask.size(); i++) mask[at++] = v;
    if (at >= mask.size()) break;
  }
  return mask;
}

// ---- the sprite side ----

namespace {
std::unordered_map<const CSprite*, std::unique_ptr<VectorData>>& Table() {
  // The table is deliberately kept on the heap and never destroyed, so lookups still work while
  // other static objects are being torn down.
  static auto* table = new std::unordered_map<const CSprite*, std::unique_ptr<VectorData>>();
  return *table;
}

// Bounds from the data truncated to whole pixels; values no sprite can have are held at +-2^30.
int32_t PixelInt(float v) {
  constexpr float kLimit = 1073741824.0f;
  return v >= kLimit ? int32_t(kLimit) : v <= -kLimit ? -int32_t(kLimit) : int32_t(v);
}

// Runs once per data set, before it enters the table. Bitmap pixels are released after the upload
// by swapping with an empty vector, since clear() alone would keep the memory. Gradient kinds
// without pixels keep texture -1.
void MakeTextures(VectorData* d) {
  for (VectorItem& item : d->items) {
    if (item.kind == VITEM_BITMAP && !item.pixels.empty()) {
      item.texture = Texture_CreateFromRGBA(item.width, item.height,
                                            reinterpret_cast<const uint8_t*>(item.pixels.data()),
                                            uint32_t(item.pixels.size() * 4));
      std::vector<uint32_t>().swap(item.pixels);
    }
    for (VectorStyleGroup& g : item.groups)
      for (VectorFillStyle& f : g.fills) {
        if (f.type != VFILL_GRADIENT) continue;
        int32_t w = 0, h = 0;
        std::vector<uint32_t> px = VectorGradient_Pixels(f, &w, &h);
        if (!px.empty())
          f.texture = Texture_CreateFromRGBA(w, h, reinterpret_cast<const uint8_t*>(px.data()),
                                             uint32_t(px.size() * 4));
      }
  }
}
}  // namespace

VectorData* Sprite_VectorData(const CSprite* sprite) {
  auto it = Table().find(sprite);
  return it == Table().end() ? nullptr : it->second.get();
}

bool Sprite_VectorBox(const CSprite* sprite, int32_t box[4]) {
  const VectorData* d = Sprite_VectorData(sprite);
  if (!d) return false;
  // Bounds are stored as x min, x max, y min, y max, so the middle two change places: {0, 32,
  // -4.5, 16} gives left 0, top -4, right 32, bottom 16.
  box[0] = PixelInt(d->bounds[0]);
  box[1] = PixelInt(d->bounds[2]);
  box[2] = PixelInt(d->bounds[1]);
  box[3] = PixelInt(d->bounds[3]);
  return true;
}

bool Sprite_VectorFrameBox(const CSprite* sprite, int32_t frame, int32_t box[4]) {
  const VectorData* d = Sprite_VectorData(sprite);
  if (!d || frame < 0 || size_t(frame) >= d->frames.size()) return false;
  const float* b = d->frames[size_t(frame)].bounds;
  box[0] = PixelInt(b[0]);
  box[1] = PixelInt(b[2]);
  box[2] = PixelInt(b[1]);
  box[3] = PixelInt(b[3]);
  return true;
}

// Does nothing for a sprite without vector data. Erasing the entry destroys the data, so pointers
// obtained from Sprite_VectorData are invalid afterwards.
void Sprite_FreeVectorData(CSprite* sprite) {
  auto it = Table().find(sprite);
  if (it == Table().end()) return;
  for (VectorItem& item : it->second->items) {
    if (item.texture >= 0) Texture_Free(item.texture);
    for (VectorStyleGroup& g : item.groups)
      for (VectorFillStyle& f : g.fills)
        if (f.texture >= 0) Texture_Free(f.texture);
  }
  Table().erase(it);
}

void Sprite_SetVectorData(CSprite* s, VectorData* data, int32_t xorigin, int32_t yorigin, bool fromGameData) {
  // Old data goes first, so its textures are not lost when the entry is replaced. For that reason
  // data must not point to what this sprite already holds.
  Sprite_FreeVectorData(s);
  auto owned = std::make_unique<VectorData>(std::move(*data));
  VectorData* d = owned.get();
  MakeTextures(d);
  s->kind = SPRITE_VECTOR;
  if (!d->maskRuns.empty()) {
    s->width = int32_t(d->maskWidth);
    s->height = int32_t(d->maskHeight);
    if (!fromGameData) s->precise = true;
  } else {
    // Width and height are the maximum bounds, not the extent: x from -10 to 50 gives a width of
    // 50.
    s->width = PixelInt(d->bounds[1]);
    s->height = PixelInt(d->bounds[3]);
    if (!fromGameData) s->precise = false;
  }
  // New masks are appended below, so the previous ones have to be gone first.
  s->FreeMasks();
  if (s->precise && !d->maskRuns.empty()) {
    for (const std::vector<uint8_t>& runs : d->maskRuns)
      s->masks.push_back(VectorMask_Unpack(runs, d->maskWidth, d->maskHeight));
    // Already unpacked: the collision tests use them as they are.
    s->masksUnpacked = true;
  }
  if (!fromGameData) {
    s->bboxMode = 0;
    s->preload = true;
  }
  // Game data without precise collision keeps the box and origin it came with; in every other case
  // they are set from the bounds and the arguments.
  if (!fromGameData || s->precise) {
    s->bbox[0] = PixelInt(d->bounds[0]);
    s->bbox[2] = PixelInt(d->bounds[1]);
    s->bbox[1] = PixelInt(d->bounds[2]);
    s->bbox[3] = PixelInt(d->bounds[3]);
    s->xorigin = xorigin;
    s->yorigin = yorigin;
  }
  s->frameCount = int32_t(d->frames.size());
  s->transparent = true;
  // The radius is the distance from the origin to the farthest box corner, so box and origin must
  // be final here. A box from (0, 0) to (30, 40) with origin (0, 0) gives 50.
  double best = 0;
  const double cx[2] = {double(s->bbox[0]), double(s->bbox[2])},
               cy[2] = {double(s->bbox[1]), double(s->bbox[3])};
  for (double x : cx)
    for (double y : cy) best = std::max(best, std::hypot(x - s->xorigin, y - s->yorigin));
  s->boundingRadius = PixelInt(float(best));
  Table()[s] = std::move(owned);
}

const VectorItem* Vector_FindItem(const VectorData* data, uint32_t id) {
  if (!data) return nullptr;
  for (const VectorItem& item : data->items)
    if (item.id == id) return &item;
  return nullptr;
}

namespace {
bool EndsWithZvs(const char* file) {
  size_t n = file ? std::strlen(file) : 0;
  if (n < 4) return false;
  // Setting bit 0x20 turns capital ASCII letters into small ones, so ".ZVS" matches as well.
  const char* e = file + n - 4;
  return e[0] == '.' && (e[1] | 0x20) == 'z' && (e[2] | 0x20) == 'v' && (e[3] | 0x20) == 's';
}
bool ReadFile(const char* file, VectorData* data) {
  std::string bytes, error;
  // A file that cannot be read fails silently; only one that was read and then refused is logged.
  if (!AssetFile_Read(file, &bytes)) return false;
  if (VectorData_Read(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), data, &error))
    return true;
  if (DebugConsole) DebugConsole->Output("Vector sprite %s refused: %s\n", file, error.c_str());
  return false;
}
}  // namespace

// Web addresses stay with the download path whatever they end with.
bool Vector_IsFile(const char* file) {
  // The suffix test comes first because it returns false for null, which keeps strncmp from
  // receiving a null pointer.
  return EndsWithZvs(file) && std::strncmp(file, "http://", 7) != 0 && std::strncmp(file, "https://", 8) != 0;
}

int32_t Sprite_AddVectorFile(const char* file, int32_t xorigin, int32_t yorigin) {
  VectorData data;
  // The file is parsed before a sprite exists, so a bad file uses up no index.
  if (!ReadFile(file, &data)) return -1;
  char name[64];
  std::snprintf(name, sizeof name, "__newsprite%d", Sprite_Number());
  CSprite* s = new CSprite();
  int32_t index = Sprite_Add(s, name);
  if (index < 0) {
    delete s;
    return -1;
  }
  // Data is attached only after the sprite has its index; the failure path above can therefore
  // delete the sprite without having textures or a table entry to release.
  Sprite_SetVectorData(s, &data, xorigin, yorigin, false);
  return index;
}
