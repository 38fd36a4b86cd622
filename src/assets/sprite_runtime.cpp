/*
 * Builds and edits sprites while the game runs. Encoded image bytes are decoded to 32-bit pixels,
 * wrapped as a bitmap, cut into equal frames by LoadStrip, and then Rebuild derives textures, page
 * entries, box and masks from those frames. The Sprite_ functions put a table index in front of
 * this: they choose between download, skeleton and picture, fill empty positions, and hand back
 * the new index or a success flag. Editing methods need frames held as bitmaps, which sprites
 * drawing from game-data entries gain through Sprite_Duplicate. Since Clear() comes first in the
 * loaders, the name pointer is saved before it and put back after.
 */
#include "assets/sprite_runtime.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/console.h"
#include "core/memory_manager.h"
#include "gfx/screen_copy.h"
#include "world/error_report.h"
#include "assets/asset_files.h"
#include "assets/bitmap.h"
#include "assets/bitmap32.h"
#include "assets/image_decode.h"
#include "assets/sprite.h"
#include "assets/texture.h"
#include "assets/url_images.h"

namespace {

// Callers pass Sprite_Number() read before the sprite is appended, so the number in the name
// equals the position the sprite then takes.
std::string NewName(int32_t index) {
  char buf[256];
  std::snprintf(buf, sizeof buf, "__newsprite%d", index);
  return buf;
}

bool EndsWithNoCase(const char* s, const char* tail) {
  size_t n = std::strlen(s), m = std::strlen(tail);
  // The length test comes first: without it a name shorter than the tail would make s + n - m
  // point before the string.
  return n >= m && strcasecmp(s + n - m, tail) == 0;
}

bool StartsWith(const std::string& data, const uint8_t* sig, size_t n) {
  // Data shorter than the signature is simply no match, so memcmp does not read past its end.
  return data.size() >= n && std::memcmp(data.data(), sig, n) == 0;
}

CBitmap32* Convert(IBitmap* image, bool removeBackground, bool smooth, bool keepAlpha) {
  return new CBitmap32(image, removeBackground, smooth, uint8_t(keepAlpha ? 1 : 0));
}

// Textures, entries, box and masks again after the frames changed.
void Rebuild(CSprite* s) {
  // frameBitmaps, frameCount, width and height must be final before this runs, because everything
  // here is derived from them.
  s->CreateTextures();
  s->BuildTPEs();
  s->ComputeBBox();
  s->BuildMasks();
}

// Packs the load options into one value, so they can travel with a download and be applied once
// the image has arrived.
int32_t DownloadFlags(bool precise, bool removeBackground, bool smooth, bool preload) {
  return (precise ? URL_IMAGE_PRECISE : 0) | (removeBackground ? URL_IMAGE_REMOVE_BACKGROUND : 0) |
         (smooth ? URL_IMAGE_SMOOTH : 0) | (preload ? URL_IMAGE_PRELOAD : 0);
}

bool HasAllBitmaps(const CSprite* s) {
  // A list longer than frameCount passes; a shorter one, or a null or invalid bitmap in it, fails.
  // On success the indices 0 to frameCount - 1 can be dereferenced without further tests.
  if (s->frameBitmaps.empty() || int32_t(s->frameBitmaps.size()) < s->frameCount) return false;
  for (const CBitmap32* b : s->frameBitmaps)
    if (!b || !b->IsValid()) return false;
  return true;
}

}  // namespace

bool Sprite_IsUrl(const char* name) {
  return name && (std::strncmp(name, "http://", 7) == 0 || std::strncmp(name, "https://", 8) == 0);
}

// ---- CSprite loaders and editors ----

bool CSprite::LoadFromFile(const char* file, int32_t imageCount, bool precise_, bool removeBackground,
                           bool smooth_, bool, int32_t xorig, int32_t yorig, bool keepAlpha) {
  std::string data;
  // The sprite is not touched until the picture has been decoded, so each early return below
  // leaves the old frames in place.
  if (!file || !AssetFile_Read(file, &data)) return false;
  static const uint8_t kJpeg[3] = {0xFF, 0xD8, 0xFF}, kGif[4] = {'G', 'I', 'F', '8'};
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(data.data());
  int w = 0, h = 0;
  uint32_t* px = nullptr;
  bool png = false;
  // The leading bytes choose the decoder, not the file name. A JPEG or GIF that fails to decode
  // leaves px null and falls through to the PNG decoder, which also gets data with no known
  // signature.
  if (StartsWith(data, kJpeg, 3)) px = JPEG_Decode(bytes, data.size(), &w, &h);
  if (!px && StartsWith(data, kGif, 4)) px = GIF_Decode(bytes, data.size(), &w, &h);
  if (!px) {
    px = PNG_Decode(bytes, data.size(), &w, &h, false);
    png = true;
  }
  if (!px) return false;
  bool ok =
      LoadFromPixels(px, w, h, imageCount, precise_, removeBackground, smooth_, xorig, yorig, keepAlpha);
  // The pixels go back to the decoder family that allocated them, and only after LoadFromPixels
  // has finished reading them.
  if (png)
    PNG_Release(px);
  else
    Image_Free(px);
  return ok;
}

bool CSprite::LoadFromPixels(const uint32_t* pixels, int32_t w, int32_t h, int32_t imageCount, bool precise_,
                             bool removeBackground, bool smooth_, int32_t xorig, int32_t yorig,
                             bool keepAlpha) {
  BitmapLoader* loader = BitmapLoader_Create(pixels, w, h);
  IBitmap* image = loader ? loader->GetImage(0) : nullptr;
  // LoadStrip deletes the image, so it must not be used after this call; the loader itself is
  // still ours to delete.
  LoadStrip(image, removeBackground, smooth_, imageCount, keepAlpha);
  delete loader;
  // These fields are set after LoadStrip, which clears the sprite, and before Rebuild, which
  // computes the box and masks.
  xorigin = xorig;
  bboxMode = BBOX_AUTOMATIC;
  preload = true;
  precise = precise_;
  yorigin = yorig;
  Rebuild(this);
  return true;
}

// Cuts a horizontal strip into frames of equal width and takes ownership of the image. Columns
// left over by the division are dropped: a strip 130 wide with 4 frames gives frames 32 wide at 0,
// 32, 64 and 96, and the last 2 columns go unused.
void CSprite::LoadStrip(IBitmap* image, bool removeBackground, bool smooth_, int32_t imageCount,
                        bool keepAlpha) {
  const char* keep = name;
  Clear();
  name = keep;
  transparent = removeBackground;
  smooth = smooth_;
  frameCount = imageCount;
  if (!image) {
    frameCount = 0;
    if (ReleaseConsole) ReleaseConsole->Output("CSprite::LoadStrip :: Unable to load sprite data\n");
    return;
  }
  // A count of zero or less means one frame, which also keeps the division below from dividing by
  // zero.
  if (frameCount < 1) frameCount = 1;
  width = image->GetWidth() / frameCount;
  height = image->GetHeight();
  // With keepAlpha the pixels are converted with neither background removal nor smoothing, though
  // the transparent and smooth members still record what the caller asked for.
  CBitmap32* whole =
      keepAlpha ? Convert(image, false, false, true) : Convert(image, transparent, smooth, false);
  delete image;
  if (width < 1) {
    // Fewer columns than frames: no frame would have a pixel.
    delete whole;
    frameCount = 0;
    width = 1;
    return;
  }
  // Each frame is a bitmap of its own copied out of the strip, so the strip can be deleted
  // afterwards.
  for (int32_t i = 0; i < frameCount; i++)
    frameBitmaps.push_back(new CBitmap32(*whole, i * width, 0, width, height));
  delete whole;
}

// Makes a one-frame sprite. Unlike LoadStrip it does not delete the image, which stays with the
// caller. A null image leaves the sprite cleared, with just its name.
void CSprite::CreateFromBitmap(IBitmap* image, bool precise_, bool removeBackground, bool smooth_,
                               bool preload_, int32_t xorig, int32_t yorig, bool keepAlpha) {
  const char* keep = name;
  Clear();
  name = keep;
  if (!image) return;
  frameCount = 1;
  width = image->GetWidth();
  height = image->GetHeight();
  transparent = removeBackground;
  smooth = smooth_;
  preload = preload_;
  bboxMode = BBOX_AUTOMATIC;
  precise = precise_;
  xorigin = xorig;
  yorigin = yorig;
  frameBitmaps.push_back(Convert(image, removeBackground, smooth_, keepAlpha));
  Rebuild(this);
}

void CSprite::AddFrameFromBitmap(IBitmap* image, bool removeBackground, bool smooth_, bool keepAlpha) {
  // Only sprites whose frames are bitmaps of their own can grow one.
  if (!image || kind != SPRITE_BITMAP || (frameCount > 0 && !HasAllBitmaps(this))) return;
  // The first frame sets the sprite's size; later ones are resized to it, so that all frames share
  // one width and height.
  if (frameCount <= 0) {
    width = image->GetWidth();
    height = image->GetHeight();
  }
  CBitmap32* frame = Convert(image, removeBackground, smooth_, keepAlpha);
  frame->Resize(width, height);
  // Makes the list exactly frameCount long, so that the bitmap pushed next lands at index
  // frameCount.
  frameBitmaps.resize(size_t(frameCount));
  frameBitmaps.push_back(frame);
  frameCount++;
  Rebuild(this);
}

void CSprite::Merge(CSprite* other) {
  if (!other) return;
  if (frameCount <= 0) {
    width = other->width;
    height = other->height;
  }
  if (frameBitmaps.empty()) {
    Error_Report("sprite_merge() requires the destination sprite to have been duplicated", false);
    return;
  }
  if (!HasAllBitmaps(other)) {
    Error_Report("sprite_merge() requires the source sprite to have been duplicated", false);
    return;
  }
  // Read before the loop, because a sprite merged into itself appends to the very list it reads;
  // the fixed count ends the loop after the original frames.
  int32_t add = other->frameCount;
  for (int32_t i = 0; i < add; i++) {
    CBitmap32* copy = new CBitmap32(*other->frameBitmaps[size_t(i)]);
    copy->Resize(width, height);
    frameBitmaps.push_back(copy);
  }
  frameCount += add;
  Rebuild(this);
}

void CSprite::SetAlphaFromSprite(CSprite* other) {
  // Turning away a source without frames here also keeps the modulo below from dividing by zero.
  if (!other || other->frameCount <= 0) return;
  // A sprite of its own without frames (a download not yet in) has no frame to change: that is no error.
  const bool noFrames = frameCount <= 0 && frameBitmaps.empty();
  if (UsesGameDataEntries() || (!noFrames && !HasAllBitmaps(this))) {
    Error_Report("sprite_set_alpha_from_sprite() requires the destination sprite to have been duplicated",
                 false);
    return;
  }
  if (other->UsesGameDataEntries() || !HasAllBitmaps(other)) {
    Error_Report("sprite_set_alpha_from_sprite() requires the source sprite to have been duplicated", false);
    return;
  }
  // Source frames repeat when there are fewer of them: 5 destination frames and 2 source frames
  // pair up as 0, 1, 0, 1, 0.
  for (size_t i = 0; i < frameBitmaps.size(); i++)
    frameBitmaps[i]->SetAlphaFrom(*other->frameBitmaps[i % size_t(other->frameCount)]);
  // Only the textures and entries are made again; the box and masks are not recomputed here as
  // they are in Rebuild.
  CreateTextures();
  BuildTPEs();
}

void CSprite::Assign(CSprite* other) {
  // Assigning a sprite to itself has to stop here, since Clear() would destroy the frames about to
  // be copied. A source that is not a bitmap sprite leaves the destination unchanged.
  if (!other || other == this || other->kind != SPRITE_BITMAP) return;
  const char* keep = name;
  Clear();
  name = keep;
  width = other->width;
  height = other->height;
  for (int i = 0; i < 4; i++) bbox[i] = other->bbox[i];
  transparent = other->transparent;
  smooth = other->smooth;
  preload = other->preload;
  bboxMode = other->bboxMode;
  precise = other->precise;
  xorigin = other->xorigin;
  yorigin = other->yorigin;
  frameCount = other->frameCount;
  boundingRadius = other->boundingRadius;
  bool shared = other->UsesGameDataEntries();
  if (shared) {
    // This copies pointers, not entries: both sprites now refer to the same game-data entries, so
    // changing one through the copy would change the source as well.
    frameEntries = other->frameEntries;
    hasFrameEntries = true;
  }
  // Null frames are copied as null so that the indices still match the source's.
  for (const CBitmap32* b : other->frameBitmaps) frameBitmaps.push_back(b ? new CBitmap32(*b) : nullptr);
  CreateTextures();
  // Shared entries already say where each frame lies; only a sprite with bitmaps of its own needs
  // new ones.
  if (!shared) BuildTPEs();
  BuildMasks();
}

// Reads each frame's rectangle back from its texture page and places it in a transparent bitmap of
// the frame's full size. The entries stay as they are; Sprite_Duplicate does the change-over to
// the new bitmaps.
bool CSprite::ExtractFramesFromPages() {
  if (kind != SPRITE_BITMAP || !UsesGameDataEntries()) return false;
  for (CBitmap32* b : frameBitmaps) delete b;
  frameBitmaps.clear();
  for (int32_t i = 0; i < frameCount; i++) {
    const TPageEntry* e = FrameEntry(i);
    CD3DTexture* page = e ? Texture_Get(e->texture) : nullptr;
    // A positive width is also what makes the ratio division below valid.
    if (!page || e->width <= 0 || e->height <= 0) return false;
    uint8_t* read = GR_Texture_GetPixels(page, e->x, e->y, e->width, e->height);
    if (!read) return false;
    // A page scaled down by a whole ratio holds its frames that much smaller; a ratio below 1 counts as 1.
    int32_t ratio = int32_t(double(e->cropWidth) / double(e->width));
    if (ratio < 1) ratio = 1;
    // With cropWidth 64 and a page width of 32 the ratio is 2, so an original width of 100 gives a
    // 50-pixel bitmap and an xOffset of 10 becomes 5. The minimum of 1 stops a tiny frame from
    // rounding down to nothing.
    int32_t fw = std::max(1, e->originalWidth / ratio), fh = std::max(1, e->originalHeight / ratio);
    CBitmap32* frame = new CBitmap32(fw, fh, 0);
    uint32_t* dst = frame->Pixels();
    // The area outside the stored rectangle was cropped away and has to read as fully transparent.
    std::memset(dst, 0, size_t(fw) * size_t(fh) * 4);
    int32_t ox = e->xOffset / ratio, oy = e->yOffset / ratio;
    for (int32_t y = 0; y < e->height; y++) {
      int32_t ty = oy + y;
      // Rounding in the divisions can make the rectangle overhang the smaller bitmap; rows and
      // columns outside it are skipped rather than written out of bounds.
      if (ty < 0 || ty >= fh) continue;
      for (int32_t x = 0; x < e->width; x++) {
        int32_t tx = ox + x;
        if (tx < 0 || tx >= fw) continue;
        uint32_t v;
        std::memcpy(&v, read + (size_t(y) * size_t(e->width) + size_t(x)) * 4, 4);
        dst[size_t(ty) * size_t(fw) + size_t(tx)] = v;
      }
    }
    // The pixels read back belong to this method, one buffer per frame.
    KQ_FREE(read);
    frameBitmaps.push_back(frame);
  }
  return true;
}

// ---- the table's back ends ----

// A skeleton file with its atlas: the sprite keeps it only when the skeleton was read whole.
static bool Sprite_LoadSkeletonFile(CSprite* s, const char* file, int32_t xorig, int32_t yorig) {
  float width = 0, height = 0;
  const SpriteSkeletonHooks& hooks = Sprite_SkeletonHooks();
  // Without a plugged-in reader the result is null, the same as for a file the reader refuses.
  CSkeletonSprite* skeleton = hooks.fromFile ? hooks.fromFile(file, &width, &height) : nullptr;
  if (!skeleton) return false;
  // Clearing waits until the skeleton is in hand, so that after a refusal the caller can still try
  // the file as a picture on an untouched sprite. The name is not kept here; Sprite_Replace
  // restores it.
  s->Clear();
  s->kind = SPRITE_SKELETON;
  s->skeleton = skeleton;
  s->frameCount = kSkeletonSpriteFrames;
  // The limit is applied while the value is still a float, so a huge size cannot overflow the
  // conversion: 40000 becomes 32767, and 0.4 becomes 1.
  s->width = std::max(1, int32_t(std::min(width, 32767.0f)));
  s->height = std::max(1, int32_t(std::min(height, 32767.0f)));
  s->xorigin = xorig;
  s->yorigin = yorig;
  // The box edges are inclusive, so a width of 64 ends at 63.
  s->bbox[2] = s->width - 1;
  s->bbox[3] = s->height - 1;
  s->ComputeBoundingRadius();
  return true;
}

// A ".json" name is skeleton data first; one the skeleton runtime refuses is read as a picture like
// any other file (so a picture under that name still loads, and one that is not says why).
static bool LoadSkeletonOrImage(CSprite* s, const char* file, int32_t imageCount, bool precise,
                                bool removeBackground, bool smooth, bool preload, int32_t xorig,
                                int32_t yorig) {
  if (EndsWithNoCase(file, ".json") && Sprite_LoadSkeletonFile(s, file, xorig, yorig)) return true;
  // The picture's own alpha is kept unless background removal was asked for.
  return s->LoadFromFile(file, imageCount, precise, removeBackground, smooth, preload, xorig, yorig,
                         !removeBackground);
}

int32_t Sprite_Add(const char* file, int32_t imageCount, bool precise, bool removeBackground, bool smooth,
                   bool preload, int32_t xorig, int32_t yorig) {
  if (!file) return -1;
  if (Sprite_IsUrl(file)) {
    // The sprite stays empty until the download's event 60 arrives.
    int32_t index = Sprite_Add(new CSprite(), NewName(Sprite_Number()).c_str());
    // The empty sprite is already in the table at this point, so the download has an index to
    // deliver to.
    if (index >= 0)
      Sprite_StartDownload(index, file, imageCount, xorig, yorig,
                           DownloadFlags(precise, removeBackground, smooth, preload));
    return index;
  }
  if (!AssetFile_Exists(file)) return -1;
  int32_t index = Sprite_Number();
  CSprite* s = new CSprite();
  bool ok;
  if (EndsWithNoCase(file, ".zvs")) {
    ok = false;  // vector sprite files are not read by this runner
  } else {
    ok = LoadSkeletonOrImage(s, file, imageCount, precise, removeBackground, smooth, preload, xorig, yorig);
  }
  // The sprite is not in the table yet, so a failed load is undone by deleting it and no position
  // is used up.
  if (!ok) {
    delete s;
    return -1;
  }
  return Sprite_Add(s, NewName(index).c_str());
}

bool Sprite_Replace(int32_t index, const char* file, int32_t imageCount, bool precise, bool removeBackground,
                    bool smooth, bool preload, int32_t xorig, int32_t yorig) {
  if (index < 0 || index >= Sprite_Number() || !file) return false;
  if (Sprite_IsUrl(file)) {
    // An index within the table may be an empty position; it gets a blank sprite for the download
    // to fill.
    if (!Sprite_Exists(index)) Sprite_Place(index, new CSprite());
    Sprite_StartDownload(index, file, imageCount, xorig, yorig,
                         DownloadFlags(precise, removeBackground, smooth, preload));
    return false;  // the image arrives with the asynchronous event
  }
  if (!AssetFile_Exists(file)) return false;
  if (!Sprite_Exists(index)) Sprite_Place(index, new CSprite());
  CSprite* s = Sprite_Data(index);
  // The loaders clear the sprite, and the skeleton path does not keep the name itself.
  const char* keep = s->name;
  // A file that is neither a skeleton nor a picture leaves the sprite as it was. Instances showing the
  // sprite drop the skeleton state of the old picture at their next use.
  bool ok =
      LoadSkeletonOrImage(s, file, imageCount, precise, removeBackground, smooth, preload, xorig, yorig);
  s->name = keep;
  return ok;
}

int32_t Sprite_AddAlpha(const char* file, int32_t imageCount, bool precise, bool preload, int32_t xorig,
                        int32_t yorig) {
  if (!file || !AssetFile_Exists(file)) return -1;
  int32_t index = Sprite_Number();
  CSprite* s = new CSprite();
  // The true for background removal only marks the sprite as transparent; the last true,
  // keepAlpha, makes LoadStrip leave the pixels' own alpha alone. URLs and skeleton files get no
  // special treatment here.
  if (!s->LoadFromFile(file, imageCount, precise, true, false, preload, xorig, yorig, true)) {
    delete s;
    return -1;
  }
  return Sprite_Add(s, NewName(index).c_str());
}

bool Sprite_ReplaceAlpha(int32_t index, const char* file, int32_t imageCount, bool precise, bool preload,
                         int32_t xorig, int32_t yorig) {
  if (index < 0 || index >= Sprite_Number() || !file || !AssetFile_Exists(file)) return false;
  if (!Sprite_Exists(index)) Sprite_Place(index, new CSprite());
  CSprite* s = Sprite_Data(index);
  const char* keep = s->name;
  // A file that does not decode leaves the old picture in place and gives false.
  bool ok = s->LoadFromFile(file, imageCount, precise, true, false, preload, xorig, yorig, true);
  s->name = keep;
  return ok;
}

int32_t Sprite_New() {
  int32_t index = Sprite_Number();
  return Sprite_Add(new CSprite(), NewName(index).c_str());
}

int32_t Sprite_Duplicate(int32_t index) {
  CSprite* source = Sprite_Data(index);
  if (!source) return -1;
  int32_t at = Sprite_Number();
  CSprite* copy = new CSprite();
  copy->Assign(source);
  // Assign copies bitmaps but only shares game-data entries, so a copy without bitmaps has its
  // frames read back from the pages.
  if (copy->frameBitmaps.empty() && copy->ExtractFramesFromPages()) {
    std::vector<TPageEntry> kept;
    // Copied by value before the list is emptied, because the old crop sizes are needed after
    // BuildTPEs has made new entries.
    for (int32_t i = 0; i < copy->frameCount; i++) kept.push_back(*copy->FrameEntry(i));
    copy->frameEntries.clear();  // shared with the source, never owned here
    copy->hasFrameEntries = false;
    copy->CreateTextures();
    copy->BuildTPEs();
    for (size_t i = 0; i < kept.size() && i < copy->frameEntries.size(); i++) {
      // The same whole ratio as in ExtractFramesFromPages. It scales the new entries back up to
      // the size the game expects: on a page at half size, a new entry with cropWidth 50 gets 100,
      // so the copy is not drawn smaller than its source.
      int32_t ratio = kept[i].width > 0 ? kept[i].cropWidth / kept[i].width : 1;
      if (ratio < 1) ratio = 1;
      TPageEntry* e = copy->frameEntries[i];
      e->cropWidth = int16_t(e->cropWidth * ratio);
      e->cropHeight = int16_t(e->cropHeight * ratio);
      e->originalWidth = e->cropWidth;
      e->originalHeight = e->cropHeight;
    }
  } else if (copy->frameBitmaps.empty()) {
    // Frames that could not be read back: the copy keeps the source's entries, drawn from its pages.
  }
  return Sprite_Add(copy, NewName(at).c_str());
}

bool Sprite_Assign(int32_t destination, int32_t source) {
  CSprite* src = Sprite_Data(source);
  // The destination must lie within the table; an empty position there is filled, but the table
  // does not grow.
  if (!src || destination < 0 || destination >= Sprite_Number()) return false;
  if (!Sprite_Exists(destination)) Sprite_Place(destination, new CSprite());
  CSprite* dst = Sprite_Data(destination);
  const char* keep = dst->name;
  dst->Assign(src);
  dst->name = keep;
  return true;
}
