/*
 * Starts a download carrying a small heap request with the target index and load options, then
 * finishes the job in a completion callback that loads the bytes into that sprite or background.
 * Both public starters go through Start, which hands the request to the HTTP layer along with
 * CleanUp, the routine that frees it. The callbacks only borrow the request, and each fills a
 * result map and returns 60 even when nothing was loaded.
 */
#include "assets/url_images.h"

#include <string>

#include "core/console.h"
#include "ds/ds_map.h"
#include "lib/http_builtins.h"
#include "assets/background.h"
#include "assets/image_decode.h"
#include "assets/resource_sprites.h"
#include "assets/sprite.h"

namespace {

struct ImageRequest {
  int32_t index, imageCount, xorig, yorig, flags;
};

// Each entry is a key, a number and a string; numeric entries pass a null string. The status looks
// only at the body, so a 404 that came with an error page gives http_status 404 and status 0.
int32_t ResultMap(const HttpDownload& d, int32_t index) {
  return DsMapFromPairs(4, "filename", 0.0, d.url.c_str(), "id", double(index), (const char*)nullptr,
                        "http_status", double(d.httpStatus), (const char*)nullptr, "status",
                        d.data.empty() ? -1.0 : 0.0, (const char*)nullptr);
}

bool Usable(const HttpDownload& d) { return d.httpStatus == 200 && !d.failed && !d.data.empty(); }

int32_t SpriteComplete(const HttpDownload& d, void* user, int32_t* map) {
  const ImageRequest& r = *static_cast<ImageRequest*>(user);
  *map = ResultMap(d, r.index);
  // The index is checked again here because the sprite may have been deleted while the download
  // ran.
  if (Usable(d) && Sprite_Exists(r.index)) {
    CSprite* s = Sprite_Data(r.index);
    int w = 0, h = 0;
    uint32_t* px = Image_DecodeBySignature(reinterpret_cast<const uint8_t*>(d.data.data()), d.data.size(), &w,
                                           &h, false);
    if (px) {
      bool removeBackground = (r.flags & URL_IMAGE_REMOVE_BACKGROUND) != 0;
      const char* keep = s->name;
      s->LoadFromPixels(px, w, h, r.imageCount, (r.flags & URL_IMAGE_PRECISE) != 0, removeBackground,
                        (r.flags & URL_IMAGE_SMOOTH) != 0, r.xorig, r.yorig, !removeBackground);
      s->name = keep;
      Image_Free(px);
    } else {
      ReleaseConsole->Output("Failed to decode data in Sprite_Add %s\n", d.url.c_str());
    }
    Sprite_RefreshInstances(r.index);
  }
  return 60;
}

int32_t BackgroundComplete(const HttpDownload& d, void* user, int32_t* map) {
  const ImageRequest& r = *static_cast<ImageRequest*>(user);
  *map = ResultMap(d, r.index);
  if (Usable(d) && Background_Data(r.index)) {
    bool removeBackground = (r.flags & URL_IMAGE_REMOVE_BACKGROUND) != 0;
    Background_Data(r.index)->LoadFromFileData(
        d.url.c_str(), reinterpret_cast<const uint8_t*>(d.data.data()), d.data.size(), removeBackground,
        (r.flags & URL_IMAGE_SMOOTH) != 0, (r.flags & URL_IMAGE_PRELOAD) != 0, !removeBackground);
  }
  return 60;
}

void CleanUp(void* user) { delete static_cast<ImageRequest*>(user); }

bool Start(ImageRequest* r, const char* url, HttpDownloadComplete complete) {
  // A negative result means the request was not taken over, so it is freed here; otherwise CleanUp
  // frees it.
  if (LoadSave_HttpGet(url, complete, CleanUp, r) < 0) {
    delete r;
    return false;
  }
  return true;
}

}  // namespace

bool Sprite_StartDownload(int32_t index, const char* url, int32_t imageCount, int32_t xorig, int32_t yorig,
                          int32_t flags) {
  return Start(new ImageRequest{index, imageCount, xorig, yorig, flags}, url, SpriteComplete);
}

bool Background_StartDownload(int32_t index, const char* url, int32_t flags) {
  return Start(new ImageRequest{index, 0, 0, 0, flags}, url, BackgroundComplete);
}
