/*
 * Keeps the game's sprites in a table by index, and reads, checks and releases their data.
 * Sprite_CheckChunk walks the chunk with the bounds tests LoadFromChunk mostly leaves out, so it
 * has to accept the data before Sprite_Load runs. Sprites from the game data point straight into
 * the loaded container for page entries and packed masks, which must therefore outlive them.
 * Sprites with bitmaps of their own get textures from CreateTextures and then page entries from
 * BuildTPEs, in that order. The table owns the sprites and, in a parallel list, their names; a map
 * leads from name back to index.
 */
#include "assets/sprite.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>

#include "platform/skeleton/skeleton_runtime.h"
#include "core/memory_manager.h"
#include "gamedata/chunk_check.h"
#include "gamedata/game_header.h"
#include "gamedata/le_bytes.h"
#include "assets/bitmap32.h"
#include "assets/texture.h"
#include "assets/vector_data.h"

// ---- CSprite ----

static SpriteSkeletonHooks s_skeletons;

// The hooks are copied, and null resets them to none. Clear hands a skeleton to the free hook
// installed at that moment, so hooks should not change while skeleton sprites are alive.
void Sprite_SetSkeletonHooks(const SpriteSkeletonHooks* hooks) {
  s_skeletons = hooks ? *hooks : SpriteSkeletonHooks{};
}
const SpriteSkeletonHooks& Sprite_SkeletonHooks() { return s_skeletons; }

// Clear reads kind, skeleton and ownsEntries before it resets them, so these need valid values
// before the constructor's body runs.
CSprite::CSprite() { Clear(); }

CSprite::~CSprite() { Clear(); }

void CSprite::Clear() {
  // Has to come first, while kind still tells that there is vector data to free.
  if (kind == SPRITE_VECTOR) Sprite_FreeVectorData(this);
  if (skeleton && s_skeletons.free) s_skeletons.free(skeleton);
  skeleton = nullptr;
  // Entries that are not owned lie inside the loaded container and must not be deleted; for those
  // only the list of pointers is dropped.
  if (ownsEntries)
    for (TPageEntry* e : frameEntries) {
      TPage_ForgetEntry(e);
      delete e;
    }
  ownsEntries = false;
  for (CBitmap32* b : frameBitmaps) delete b;
  frameBitmaps.clear();
  FreeTextures();
  textureIds.clear();
  frameEntries.clear();
  hasFrameEntries = false;
  FreeMasks();
  packedMaskCount = 0;
  // Dropped, not freed: LoadFromChunk points this into the chunk.
  packedMasks = nullptr;
  packedWidth = packedHeight = 0;
  bbox[0] = bbox[1] = bbox[2] = bbox[3] = 0;
  width = height = 1;
  transparent = true;
  smooth = false;
  preload = true;
  bboxMode = BBOX_AUTOMATIC;
  precise = true;
  xorigin = yorigin = 0;
  frameCount = 0;
  kind = SPRITE_BITMAP;
  // The text belongs to s_names, so the sprite only lets go of its pointer.
  name = nullptr;
}

// Each freed id becomes -1, so a second call frees nothing twice. The list keeps its length, and
// frame numbers still fit it.
void CSprite::FreeTextures() {
  for (int32_t& id : textureIds)
    if (id >= 0) {
      Texture_Free(id);
      id = -1;
    }
}

// Makes one texture id per frame, by frameCount and not by the number of bitmaps: with 3 frames
// and 2 bitmaps the third id comes from a null bitmap. Old textures are released first, so a
// repeated call replaces them.
void CSprite::CreateTextures() {
  FreeTextures();
  if (UsesGameDataEntries()) return;
  textureIds.assign(size_t(std::max(frameCount, 0)), -1);
  for (size_t i = 0; i < textureIds.size(); i++) {
    textureIds[i] = Texture_CreateFromBitmap(i < frameBitmaps.size() ? frameBitmaps[i] : nullptr);
    if (preload && textureIds[i] >= 0) Texture_Preload(textureIds[i]);
  }
}

// Gives each bitmap a page entry covering all of it, so drawing can treat it like a game data
// frame. It copies the ids in textureIds, so CreateTextures has to run before it, and again before
// it whenever the bitmaps change.
void CSprite::BuildTPEs() {
  if (UsesGameDataEntries()) return;
  if (ownsEntries)
    for (TPageEntry* e : frameEntries) {
      TPage_ForgetEntry(e);
      delete e;
    }
  frameEntries.assign(frameBitmaps.size(), nullptr);
  for (size_t i = 0; i < frameBitmaps.size(); i++) {
    int16_t w = int16_t(frameBitmaps[i] ? frameBitmaps[i]->GetWidth() : 0);
    int16_t h = int16_t(frameBitmaps[i] ? frameBitmaps[i]->GetHeight() : 0);
    // Texture ids are kept in 16 bits, as the record stores them.
    int16_t id = int16_t(i < textureIds.size() ? textureIds[i] : -1);
    // A bitmap of 32 x 48 with texture 5 gives {0, 0, 32, 48, 0, 0, 32, 48, 32, 48, 5}. A missing
    // bitmap gives an entry of size 0, which keeps entry i at frame i.
    frameEntries[i] = new TPageEntry{0, 0, w, h, 0, 0, w, h, w, h, id};
  }
  ownsEntries = true;
  hasFrameEntries = true;
}

// The frame is not wrapped here, unlike in GetTexture: a number outside the frames gives null.
IBitmap* CSprite::GetFrameImage(int32_t frame) const {
  if (kind != SPRITE_BITMAP || frame < 0 || frame >= frameCount || size_t(frame) >= frameBitmaps.size() ||
      !frameBitmaps[size_t(frame)])
    return nullptr;
  return frameBitmaps[size_t(frame)]->ToBitmap();
}

// A bitmap that is missing, invalid or of another size than the sprite yields null in its place,
// so positions still match frames and a reader can rely on width x height pixels.
std::vector<FramePixels> CSprite::FrameBitmapPixels() const {
  std::vector<FramePixels> out;
  for (const CBitmap32* b : frameBitmaps)
    out.push_back(b && b->IsValid() && b->GetWidth() == width && b->GetHeight() == height ? b->Pixels()
                                                                                          : nullptr);
  return out;
}

// The radius is the distance from the origin to the farthest corner of the frame, rounded up. For
// 32 x 32 with origin (16, 16) each corner is 22.63 away, giving 23; with origin (0, 0) the far
// corner is 45.25 away, giving 46.
void CSprite::ComputeBoundingRadius() {
  auto corner = [](float dx, float dy) {
    double r = std::ceil(double(std::sqrt(dx * dx + dy * dy)));
    // Converting a double beyond the int32 range is undefined, so such distances are capped first.
    return r >= 2147483647.0 ? INT32_MAX : int32_t(r);  // origins far outside the frame
  };
  float ox = float(xorigin), oy = float(yorigin), w = float(width), h = float(height);
  int32_t r = corner(ox, oy);
  r = std::max(r, corner(w - ox, oy));
  r = std::max(r, corner(ox, h - oy));
  r = std::max(r, corner(w - ox, h - oy));
  boundingRadius = r;
}

// Reads the fixed 60-byte head, then a tail that depends on kind. Offsets in the entry count from
// formBase. CheckEntry steps through the same layout, so a change to the one needs the same change
// in the other.
bool CSprite::LoadFromChunk(const uint8_t* e, uint8_t* formBase, bool layerMode, const uint8_t* chunkEnd) {
  Clear();
  width = Le_ReadS32(e + 4);
  height = Le_ReadS32(e + 8);
  bbox[0] = Le_ReadS32(e + 12);  // stored left, right, bottom, top
  bbox[2] = Le_ReadS32(e + 16);
  bbox[3] = Le_ReadS32(e + 20);
  bbox[1] = Le_ReadS32(e + 24);
  transparent = Le_ReadU32(e + 28) != 0;
  smooth = Le_ReadU32(e + 32) != 0;
  preload = Le_ReadU32(e + 36) != 0;
  bboxMode = Le_ReadS32(e + 40);
  precise = Le_ReadU32(e + 44) != 0;
  xorigin = Le_ReadS32(e + 48);
  yorigin = Le_ReadS32(e + 52);
  frameCount = Le_ReadS32(e + 56);
  const uint8_t* p = e + 60;
  // Here -1 is no count but a mark that version, kind and, in layer mode, playback speed follow
  // the head. Without it the sprite stays the bitmap kind Clear has set.
  if (frameCount == -1) {
    p += 4;  // version
    kind = Le_ReadS32(p);
    p += 4;
    if (layerMode) {
      playbackSpeed = Le_ReadF32(p);
      speedType = Le_ReadS32(p + 4);
      p += 8;
    }
    // The mark must not remain as a count; in layer mode a bitmap sprite's real count is read
    // further down.
    frameCount = 0;
  }
  if (kind == SPRITE_VECTOR && chunkEnd && p + 4 <= chunkEnd) {
    // A payload version; from 8 on the page entries its gradients and bitmaps draw from; then the
    // vector block, which runs at most to the end of the chunk (the check has read it whole).
    int32_t version = Le_ReadS32(p);
    p += 4;
    if (version >= 8 && p + 4 <= chunkEnd) {
      uint32_t n = Le_ReadU32(p);
      p += 4;
      for (uint32_t i = 0; i < n && p + 4 <= chunkEnd; i++, p += 4) {
        uint32_t offset = Le_ReadU32(p);
        frameEntries.push_back(offset ? reinterpret_cast<TPageEntry*>(formBase + offset) : nullptr);
      }
      hasFrameEntries = true;
    }
    VectorData data;
    std::string error;
    // When the reader refuses the block, the sprite stays in the table as a vector sprite without
    // this data, and loading goes on.
    if (p <= chunkEnd && VectorData_Read(p, size_t(chunkEnd - p), &data, &error))
      Sprite_SetVectorData(this, &data, xorigin, yorigin, true);
    return true;
  }
  if (kind == SPRITE_SKELETON) {
    // The chunk's check has placed the payload inside the chunk. A skeleton the runtime refuses
    // leaves a skeleton sprite without skeleton data, which draws and collides as nothing.
    frameCount = kSkeletonSpriteFrames;
    const uint8_t* block = nullptr;
    uint32_t j = 0, a = 0, i = 0;
    int32_t pageWidth = 0, pageHeight = 0;
    if (chunkEnd && p + kSkeletonPayloadHeader <= chunkEnd) {
      j = Le_ReadU32(p + 4), a = Le_ReadU32(p + 8), i = Le_ReadU32(p + 12);
      // Summed in 64 bits, since three 32-bit lengths could wrap round to a small total and pass
      // the test.
      uint64_t total = uint64_t(j) + a + i;
      if (total <= uint64_t(chunkEnd - (p + kSkeletonPayloadHeader))) {
        block = p + kSkeletonPayloadHeader;
        pageWidth = Le_ReadS32(p + 16), pageHeight = Le_ReadS32(p + 20);
      }
    }
    // The hook is called even when the payload did not fit. The block is then null although the
    // lengths may not be zero, so the hook has to test the pointer first.
    if (s_skeletons.fromBlock) skeleton = s_skeletons.fromBlock(block, j, a, i, pageWidth, pageHeight);
    ComputeBoundingRadius();
    return true;
  }
  if (kind != SPRITE_BITMAP) {
    ComputeBoundingRadius();
    return true;
  }
  if (layerMode && frameCount == 0) {
    frameCount = Le_ReadS32(p);
    p += 4;
  }
  frameEntries.resize(size_t(frameCount));
  for (int32_t i = 0; i < frameCount; i++, p += 4) {
    uint32_t offset = Le_ReadU32(p);
    frameEntries[size_t(i)] = offset ? reinterpret_cast<TPageEntry*>(formBase + offset) : nullptr;
  }
  hasFrameEntries = true;
  // The mask count follows directly after the frame list, and the mask bytes follow the count.
  // They are used in place, without a copy.
  packedMaskCount = Le_ReadS32(p);
  packedMasks = packedMaskCount >= 1 ? p + 4 : nullptr;
  if (!packedMasks) packedMaskCount = 0;
  // The size the masks were packed with, held apart from width and height, because the length of a
  // mask row depends on it.
  packedWidth = width;
  packedHeight = height;
  ComputeBoundingRadius();
  return true;
}

// The % operator keeps the sign of its left side, hence the correction: with n = 4, 5 gives 1 and
// -1 gives 3. n must not be 0.
static int32_t WrapIndex(int32_t i, int32_t n) {
  int32_t r = i % n;
  return r < 0 ? r + n : r;
}

// Null means either a frame outside the list or a frame stored with offset 0, so callers have to
// test the result.
TPageEntry* CSprite::FrameEntry(int32_t frame) const {
  if (frame < 0 || frame >= int32_t(frameEntries.size())) return nullptr;
  return frameEntries[size_t(frame)];
}

// Any frame number is wrapped into the sprite's frames. The frameCount test also keeps WrapIndex
// from dividing by zero.
int32_t CSprite::GetTexture(int32_t frame) const {
  if (kind != SPRITE_BITMAP || frameCount <= 0) return -1;
  frame = WrapIndex(frame, frameCount);
  if (UsesGameDataEntries()) return TPage_Handle(FrameEntry(frame));
  return frame < int32_t(textureIds.size()) ? textureIds[size_t(frame)] : -1;
}

// Fills out as left, top, right, bottom, all 0 when there is nothing to measure. For a page entry
// right and bottom lie one past the last pixel: xOffset 4 and width 20 give 4 and 24.
void CSprite::GetFrameBounds(int32_t frame, int32_t out[4]) const {
  out[0] = out[1] = out[2] = out[3] = 0;
  if (frame < 0 || frame >= frameCount) return;
  // A vector sprite's entries hold its bitmaps and gradients, not its frames.
  if (kind == SPRITE_VECTOR) {
    Sprite_VectorFrameBox(this, frame, out);
  } else if (const TPageEntry* e = FrameEntry(frame)) {
    out[0] = e->xOffset;
    out[1] = e->yOffset;
    out[2] = e->xOffset + e->width;
    // Reached only while a frame has no entry, for example before BuildTPEs has run.
    out[3] = e->yOffset + e->height;
  } else if (size_t(frame) < frameBitmaps.size() && frameBitmaps[size_t(frame)]) {
    int32_t* b = frameBitmaps[size_t(frame)]->GetOpaqueBounds();
    std::memcpy(out, b, 4 * sizeof(int32_t));
    // GetOpaqueBounds returns a block that the caller has to release.
    KQ_FREE(b);
  }
}

// Takes the right edge from cropWidth where GetFrameBounds takes width. Entries made by BuildTPEs
// have both equal; entries from the game data may differ. Frames without an entry, and vector
// sprites, fall back to GetFrameBounds.
void CSprite::GetFrameExtent(int32_t frame, int32_t* left, int32_t* right) const {
  const TPageEntry* e = kind == SPRITE_VECTOR ? nullptr : FrameEntry(frame);
  if (e && frame < frameCount) {
    *left = e->xOffset;
    *right = e->xOffset + e->cropWidth;
    return;
  }
  int32_t box[4];
  GetFrameBounds(frame, box);
  *left = box[0];
  *right = box[2];
}

// Floor rounds downwards, so negative values wrap up into the period too: -90 with period 360
// gives q = -0.25, floor -1, and 0.75 * 360 = 270. A period of 0 or less returns the value
// unchanged.
float WrapFloat(float value, float period) {
  if (period <= 0) return value;
  float q = value / period;
  return (q - std::floor(q)) * period;
}

// ---- the SPRT chunk's check ----

namespace {

// The TPAG chunk's body as offsets from the container's start, or {0, 0} when there is none.
void FindTexturePages(const ChunkCheck* c, uint32_t* start, uint32_t* end) {
  *start = *end = 0;
  // Chunks start after the container's own 8-byte header, each with a 4-byte code and a 4-byte
  // length before its body.
  uint32_t at = 8;
  while (uint64_t(at) + 8 <= c->size) {
    uint32_t code = Le_ReadU32(c->data + at), length = Le_ReadU32(c->data + at + 4);
    // A chunk running past the end stops the search with {0, 0}, and CheckFrames then refuses
    // every offset other than 0.
    if (uint64_t(at) + 8 + length > c->size) return;
    if (code == ChunkCodeOf("TPAG")) {
      *start = at + 8;
      *end = at + 8 + length;
      return;
    }
    at += 8 + length;
  }
}

// Reads without a bounds test; the caller must have had the range accepted first.
uint32_t Word(const ChunkCheck* c, uint32_t at) { return Le_ReadU32(c->data + at); }

// `count` frame entry offsets at `at`: 0, or an entry that lies inside TPAG on a 2-byte boundary.
bool CheckFrames(ChunkCheck* c, uint32_t at, uint32_t count, uint32_t tpagStart, uint32_t tpagEnd) {
  // The product is taken in 64 bits so that a huge count cannot wrap. Once it passes, 4 * i below
  // fits in 32 bits.
  if (!ChunkCheck_Record(c, at, 4ull * count, "sprite frame list")) return false;
  for (uint32_t i = 0; i < count; i++) {
    uint32_t offset = Word(c, at + 4 * i);
    if (offset == 0) continue;
    // An entry takes 22 bytes, eleven 16-bit fields. With TPAG ending at 1000, an entry at 978
    // just fits and one at 980 does not.
    if (offset < tpagStart || uint64_t(offset) + 22 > tpagEnd)
      return ChunkCheck_Fail(
          c, at + 4 * i, "sprite frame %u: texture page entry at %u lies outside the TPAG chunk", i, offset);
    // Tests the address in memory and not just the offset, because LoadFromChunk uses the entry in
    // place through a TPageEntry pointer.
    if ((reinterpret_cast<uintptr_t>(c->data) + offset) & 1)
      return ChunkCheck_Fail(c, at + 4 * i, "sprite frame %u: texture page entry at %u is not 2-byte aligned",
                             i, offset);
  }
  return true;
}

// A vector payload: its version, from 8 on its page-entry list, then a block the vector reader
// accepts within the chunk.
bool CheckVector(ChunkCheck* c, uint32_t at, uint32_t tpagStart, uint32_t tpagEnd) {
  uint32_t version;
  if (!ChunkCheck_Word(c, at, &version, "vector sprite version")) return false;
  at += 4;
  if (int32_t(version) >= 8) {
    uint32_t n;
    if (!ChunkCheck_Word(c, at, &n, "vector sprite page entry count")) return false;
    if (!CheckFrames(c, at + 4, n, tpagStart, tpagEnd)) return false;
    at += 4 + 4 * n;
  }
  // Must precede the read: bodyEnd - at is unsigned and would wrap to a huge length.
  if (at > c->bodyEnd) return ChunkCheck_Fail(c, at, "vector sprite data lies outside the chunk");
  VectorData data;
  std::string error;
  // The parsed data is thrown away; only acceptance counts here, and LoadFromChunk parses the
  // block again.
  if (!VectorData_Read(c->data + at, c->bodyEnd - at, &data, &error))
    return ChunkCheck_Fail(c, at, "vector sprite data refused: %s", error.c_str());
  return true;
}

// A skeleton payload: its header, then the three blocks inside the chunk, each within its cap.
bool CheckSkeleton(ChunkCheck* c, uint32_t at) {
  if (!ChunkCheck_Record(c, at, kSkeletonPayloadHeader, "skeleton sprite header")) return false;
  uint32_t j = Word(c, at + 4), a = Word(c, at + 8), i = Word(c, at + 12);
  int32_t w = int32_t(Word(c, at + 16)), h = int32_t(Word(c, at + 20));
  if (j > kSkelMaxJsonBytes || a > kSkelMaxAtlasBytes || i > kSkeletonMaxImageBytes)
    return ChunkCheck_Fail(c, at + 4, "skeleton sprite blocks of %u, %u and %u bytes are too large", j, a, i);
  if (w < 1 || h < 1 || w > 65535 || h > 65535)
    return ChunkCheck_Fail(c, at + 16, "skeleton page size %d x %d is outside 1 to 65535", w, h);
  return ChunkCheck_Record(c, at + kSkeletonPayloadHeader, uint64_t(j) + a + i, "skeleton sprite blocks");
}

// Follows an entry as LoadFromChunk does, with each range accepted before Word reads from it.
bool CheckEntry(ChunkCheck* c, uint32_t e, uint32_t tpagStart, uint32_t tpagEnd) {
  if (!ChunkCheck_Record(c, e, 60, "sprite entry")) return false;
  if (!ChunkCheck_Text(c, e, Word(c, e), false, "sprite name")) return false;
  int32_t w = int32_t(Word(c, e + 4)), h = int32_t(Word(c, e + 8));
  if (w < 1 || h < 1 || w > 32767 || h > 32767)
    return ChunkCheck_Fail(c, e + 4, "sprite size %d x %d is outside 1 to 32767", w, h);
  int32_t frames = int32_t(Word(c, e + 56));
  uint32_t at = e + 60;
  if (frames == -1) {
    uint32_t kind;
    if (!ChunkCheck_Word(c, at + 4, &kind, "sprite kind")) return false;
    // The kind is compared unsigned, so negative values are refused as well.
    if (kind > SPRITE_SKELETON) return ChunkCheck_Fail(c, at + 4, "sprite kind %u is unknown", kind);
    at += 8;
    if (c->layerMode) {
      if (!ChunkCheck_Record(c, at, 8, "sprite playback speed")) return false;
      at += 8;
    }
    if (kind == SPRITE_VECTOR) return CheckVector(c, at, tpagStart, tpagEnd);
    if (kind == SPRITE_SKELETON) return CheckSkeleton(c, at);
    if (kind != SPRITE_BITMAP) return true;
    frames = 0;
    if (c->layerMode) {
      uint32_t n;
      if (!ChunkCheck_Word(c, at, &n, "sprite frame count")) return false;
      frames = int32_t(n);
      at += 4;
    }
  }
  if (frames < 0) return ChunkCheck_Fail(c, e + 56, "sprite frame count %d is negative", frames);
  if (!CheckFrames(c, at, uint32_t(frames), tpagStart, tpagEnd)) return false;
  at += 4 * uint32_t(frames);
  uint32_t masks;
  if (!ChunkCheck_Word(c, at, &masks, "sprite mask count")) return false;
  if (int32_t(masks) < 0) return ChunkCheck_Fail(c, at, "sprite mask count %d is negative", int32_t(masks));
  // Each mask has one bit per pixel with rows filled up to whole bytes: 2 masks of 33 x 20 take 2
  // * 20 * 5 = 200 bytes. With w and h at most 32767 the product stays far inside 64 bits.
  uint64_t bytes = uint64_t(masks) * uint64_t(h) * uint64_t((w + 7) / 8);
  if (masks && !ChunkCheck_Record(c, at + 4, bytes, "sprite masks")) return false;
  return true;
}

}  // namespace

// Stops at the first entry that fails. An offset of 0 marks an empty position and is accepted, as
// Sprite_Load leaves such a position null.
bool Sprite_CheckChunk(ChunkCheck* c) {
  uint32_t n, tpagStart, tpagEnd;
  if (!ChunkCheck_List(c, c->bodyStart, &n, "sprite list")) return false;
  FindTexturePages(c, &tpagStart, &tpagEnd);
  for (uint32_t i = 0; i < n; i++) {
    uint32_t e = Word(c, c->bodyStart + 4 + 4 * i);
    if (e != 0 && !CheckEntry(c, e, tpagStart, tpagEnd)) return false;
  }
  return true;
}

// ---- the table ----

namespace {
// Never destroyed, as the texture table: shut-down empties them (Sprite_Free); at a process's exit
// without one they stay whole and reachable instead of stranding every sprite and name.
std::vector<CSprite*>& s_sprites = *new std::vector<CSprite*>();
std::vector<char*>& s_names = *new std::vector<char*>();  // owned copies, null for an empty position
// Holds one index per name, the one loaded or added last.
std::unordered_map<std::string, int32_t> s_nameMap;

char* CopyName(const char* text) {
  size_t n = std::strlen(text);
  char* copy = new char[n + 1];
  std::memcpy(copy, text, n + 1);
  return copy;
}
}  // namespace

// Needs a chunk that Sprite_CheckChunk has accepted, as the count and offsets are used untested.
// The sprites keep pointers into formBase's memory.
bool Sprite_Load(uint8_t* body, uint32_t length, uint8_t* formBase) {
  const uint8_t* chunkEnd = body + length;
  uint32_t n = Le_ReadU32(body);
  s_sprites.resize(n, nullptr);
  s_names.resize(n, nullptr);
  for (uint32_t i = 0; i < n; i++) {
    uint32_t offset = Le_ReadU32(body + 4 + 4 * i);
    CSprite* sprite = nullptr;
    char* name = nullptr;
    if (offset != 0) {
      const uint8_t* entry = formBase + offset;
      sprite = new CSprite();
      sprite->LoadFromChunk(entry, formBase, g_GameHeader.layerMode, chunkEnd);
      name = CopyName(reinterpret_cast<const char*>(formBase + Le_ReadU32(entry)));
      // With a name used twice, say at 2 and 7, the later position wins and Sprite_Find gives 7.
      s_nameMap.insert_or_assign(std::string(name), int32_t(i));
      sprite->name = name;
    }
    delete[] s_names[i];
    delete s_sprites[i];
    s_sprites[i] = sprite;
    s_names[i] = name;
  }
  return true;
}

void Sprite_Clear() {
  for (CSprite* s : s_sprites) delete s;
  for (char* n : s_names) delete[] n;
  s_sprites.clear();
  s_names.clear();
  s_nameMap.clear();
  // Comes after the deletes, since a sprite's destructor may still call TPage_ForgetEntry for its
  // entries.
  TPage_ClearHandles();
}

void Sprite_FreeTable() {
  for (CSprite* s : s_sprites) delete s;
  s_sprites.clear();
  s_sprites.shrink_to_fit();
}

void Sprite_Free() {
  for (char* n : s_names) delete[] n;
  s_names.clear();
  for (CSprite* s : s_sprites)
    if (s) {
      s->FreeTextures();
      // The name's text was freed above, so the pointer must not stay behind.
      s->name = nullptr;
    }
  Sprite_FreeTable();
  TPage_ClearHandles();
}

void Sprite_InitTextures() {
  for (CSprite* s : s_sprites)
    if (s) {
      // The order matters: BuildTPEs stores the ids that CreateTextures has just made.
      s->CreateTextures();
      s->BuildTPEs();
    }
}
void Sprite_ClassQuit() {}

// Counts positions, deleted and empty ones included, so it is the upper limit for a loop over
// indices and not the number of existing sprites.
int32_t Sprite_Number() { return int32_t(s_sprites.size()); }

bool Sprite_Exists(int32_t index) {
  return index >= 0 && size_t(index) < s_sprites.size() && s_sprites[size_t(index)] != nullptr;
}

CSprite* Sprite_Data(int32_t index) {
  return index >= 0 && size_t(index) < s_sprites.size() ? s_sprites[size_t(index)] : nullptr;
}

// Gives a fixed text instead of null, so the result can be printed directly.
const char* Sprite_GetName(int32_t index) {
  if (index < 0 || size_t(index) >= s_names.size() || !s_sprites[size_t(index)] || !s_names[size_t(index)])
    return "<undefined>";
  return s_names[size_t(index)];
}

int32_t Sprite_Find(const char* name) {
  if (!name) return -1;
  auto it = s_nameMap.find(name);
  return it == s_nameMap.end() ? -1 : it->second;
}

// The position stays in the table as null, so the indices of other sprites do not shift.
bool Sprite_Delete(int32_t index) {
  if (!Sprite_Exists(index)) return false;
  size_t i = size_t(index);
  delete s_sprites[i];
  s_sprites[i] = nullptr;
  if (char* name = s_names[i]) {
    auto it = s_nameMap.find(name);
    // The name may by now lead to a later sprite that shares it; that link has to survive this
    // deletion.
    if (it != s_nameMap.end() && it->second == index) s_nameMap.erase(it);
    delete[] name;
    s_names[i] = nullptr;
  }
  return true;
}

// Fills only an existing, empty position. On true the table owns the sprite; on false nothing has
// changed and the caller still owns it.
bool Sprite_Place(int32_t index, CSprite* sprite) {
  if (index < 0 || size_t(index) >= s_sprites.size() || s_sprites[size_t(index)] || !sprite) return false;
  s_sprites[size_t(index)] = sprite;
  sprite->name = s_names[size_t(index)];
  return true;
}

// Appends at the end and takes ownership of the sprite, while the name is copied. A null sprite
// reserves a named position that Sprite_Place can fill later, which then picks up this name.
int32_t Sprite_Add(CSprite* sprite, const char* name) {
  int32_t index = int32_t(s_sprites.size());
  char* copy = CopyName(name ? name : "");
  s_sprites.push_back(sprite);
  s_names.push_back(copy);
  if (sprite) sprite->name = copy;
  s_nameMap.insert_or_assign(std::string(copy), index);
  return index;
}
