// Skeleton sprites: loading from the game data's block or from files, the atlas page textures, and
// the three listing operations.
#include <cstring>
#include <string>

#include "core/console.h"
#include "core/value.h"
#include "ds/ds_list.h"
#include "ds/ds_map.h"
#include "ds/ds_mutex.h"
#include "assets/asset_files.h"
#include "assets/image_decode.h"
#include "assets/sprite.h"
#include "assets/texture.h"
#include "draw/skeleton/skeleton.h"

namespace {

// The page image every page of an atlas from the game data shows (null: pages are read from files
// by their names).
struct PageImage {
  // Points into the caller's block and is not owned, so it is valid only while LoadFromMemory
  // runs.
  const uint8_t* data = nullptr;
  uint32_t size = 0;
  // The page size stated by the game data, which may differ from the size of the decoded image.
  int32_t width = 0, height = 0;
};
// Passes the image to the page hook, whose arguments have no place for it. LoadFromMemory fills it
// just for the atlas creation.
PageImage s_pageImage;

// Called for a page while its atlas is created. A picture that cannot be read or decoded does not
// stop the load: the page just stays without a texture.
void CreatePageTexture(SkelAtlasPage* page, const char* path) {
  // Set first, so that each early return below leaves the mark for "no texture" that
  // DisposePageTexture looks for.
  page->rendererObject = -1;
  int w = 0, h = 0;
  if (s_pageImage.data) {
    uint32_t* pixels = PNG_Decode(s_pageImage.data, s_pageImage.size, &w, &h, false);
    if (!pixels) return;
    // The texture gets the decoded size, the page the stated one, since the atlas text counts in
    // page pixels. With a page of 1024 and an image stored at 512, a region at x 256 still begins
    // at a quarter of the width.
    page->width = s_pageImage.width;
    page->height = s_pageImage.height;
    page->rendererObject =
        Texture_CreateFromRGBA(w, h, reinterpret_cast<const uint8_t*>(pixels), uint32_t(w) * uint32_t(h) * 4);
    PNG_Release(pixels);
    return;
  }
  std::string bytes;
  if (!AssetFile_Read(path, &bytes)) return;
  uint32_t* pixels = PNG_Decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &w, &h, false);
  if (!pixels) return;
  page->width = w;
  page->height = h;
  page->rendererObject =
      Texture_CreateFromRGBA(w, h, reinterpret_cast<const uint8_t*>(pixels), uint32_t(w) * uint32_t(h) * 4);
  PNG_Release(pixels);
}

// Texture ids start at 0, so only negative ones are skipped. Resetting the id makes a second call
// harmless.
void DisposePageTexture(SkelAtlasPage* page) {
  if (page->rendererObject >= 0) Texture_Free(page->rendererObject);
  page->rendererObject = -1;
}

const SkelAtlasPageHooks kPageHooks = {CreatePageTexture, DisposePageTexture};

// The returned value holds a string that the caller must give back with ValueRelease.
RValue StringValue(const std::string& text) {
  RValue v;
  ValueMakeString(&v, text.c_str());
  return v;
}

}  // namespace

// Runs when the last holder lets go, be it the sprite or an instance, so the page textures outlast
// a deleted sprite that is still shown. The atlas goes last because the skeleton's attachments
// point to its regions.
SkeletonModel::~SkeletonModel() {
  SkelSkeletonData_Dispose(data);
  SkelJson_Dispose(json);
  SkelAtlas_Dispose(atlas);
}

// The block holds the skeleton text, the atlas text and the image back to back: with lengths 1000
// and 200, the atlas starts at 1000 and the image at 1200. A new model is made each time, so
// instances of the old one keep theirs.
bool CSkeletonSprite::LoadFromMemory(const uint8_t* block, uint32_t jsonLength, uint32_t atlasLength,
                                     uint32_t imageLength, int32_t pageWidth, int32_t pageHeight) {
  model = std::make_shared<SkeletonModel>();
  error.clear();
  // Checked before the lengths are used for offsets and copies. The block's own size is not known
  // here, so the caller must make sure that it holds all three parts.
  if (!block || jsonLength > kSkelMaxJsonBytes || atlasLength > kSkelMaxAtlasBytes ||
      imageLength > kSkeletonMaxImageBytes || pageWidth < 1 || pageHeight < 1 || pageWidth > 65535 ||
      pageHeight > 65535) {
    error = "the skeleton block's sizes are out of range";
    return false;
  }
  // The stored texts are unscrambled into copies: the game data may be read again (a restart) and
  // must stay as it was.
  std::string json(reinterpret_cast<const char*>(block), jsonLength);
  std::string atlas(reinterpret_cast<const char*>(block) + jsonLength, atlasLength);
  Skeleton_Scramble(reinterpret_cast<uint8_t*>(json.data()), json.size());
  Skeleton_Scramble(reinterpret_cast<uint8_t*>(atlas.data()), atlas.size());
  s_pageImage = {block + size_t(jsonLength) + atlasLength, imageLength, pageWidth, pageHeight};
  model->atlas = SkelAtlas_Create(atlas.data(), atlas.size(), "", &kPageHooks, &error);
  // Cleared before the result is looked at, so that a failure leaves no pointer into the block
  // either. Left set, it would make a later atlas from files show this image.
  s_pageImage = {};
  if (!model->atlas) return false;
  // The reader looks up the regions of attachments in the atlas, so the atlas has to exist first.
  model->json = SkelJson_Create(model->atlas);
  model->data = SkelJson_ReadSkeletonData(model->json, json.data(), json.size());
  // The half-filled model is kept, but without data Skeleton_SpriteOf treats the sprite as having
  // no skeleton.
  if (!model->data) error = model->json->error;
  return model->data != nullptr;
}

// Splits the path for LoadFiles, which adds the extensions itself. "a/hero.v2.json" gives the
// folder "a/" and the name "hero.v2"; in "a.b/hero" the dot belongs to the folder and is never
// reached.
bool CSkeletonSprite::LoadFromFile(const char* path) {
  model = std::make_shared<SkeletonModel>();
  if (!path) return false;
  // Scanning from the end: the first dot ends the name, the first folder separator ends the scan.
  std::string p = path;
  size_t dot = std::string::npos, sep = std::string::npos;
  for (size_t i = p.size(); i-- > 0;) {
    char c = p[i];
    if (c == '/' || c == '\\') {
      sep = i;
      break;
    }
    if (c == '.' && dot == std::string::npos) dot = i;
  }
  size_t start = sep == std::string::npos ? 0 : sep + 1;
  size_t end = dot == std::string::npos ? p.size() : dot;
  // A path without a folder names a file of the current place: the folder is empty.
  std::string folder = sep == std::string::npos ? std::string() : p.substr(0, sep + 1);
  return LoadFiles(p.substr(start, end - start), folder);
}

bool CSkeletonSprite::LoadFiles(const std::string& name, const std::string& folder) {
  if (!model) model = std::make_shared<SkeletonModel>();
  error.clear();
  std::string atlasText, jsonText;
  // Both texts are read before the atlas is created, so a missing file costs no page textures.
  if (!AssetFile_Read((folder + name + ".atlas").c_str(), &atlasText) ||
      !AssetFile_Read((folder + name + ".json").c_str(), &jsonText)) {
    error = "the skeleton's files are missing";
    return false;
  }
  s_pageImage = {};
  // A refused atlas is named as a refused skeleton text is: the loader's one "Error: " line.
  model->atlas = SkelAtlas_Create(atlasText.data(), atlasText.size(), "", &kPageHooks, &error);
  if (!model->atlas) {
    ReleaseConsole->Output("Error: %s\n", error.c_str());
    return false;
  }
  if (!model->atlas->regions.empty()) {
    const SkelAtlasRegion* r = model->atlas->regions.front().get();
    ReleaseConsole->Output("First region name: %s, x: %d, y: %d\n", r->name.c_str(), r->x, r->y);
  }
  if (!model->atlas->pages.empty()) {
    const SkelAtlasPage* pg = model->atlas->pages.front().get();
    ReleaseConsole->Output("First page name: %s, size: %d, %d\n", pg->name.c_str(), pg->width, pg->height);
  }
  model->json = SkelJson_Create(model->atlas);
  model->data = SkelJson_ReadSkeletonData(model->json, jsonText.data(), jsonText.size());
  if (!model->data) {
    error = model->json->error;
    ReleaseConsole->Output("Error: %s\n", error.c_str());
    return false;
  }
  if (model->data->defaultSkin)
    ReleaseConsole->Output("Default skin name: %s\n", model->data->defaultSkin->name.c_str());
  return true;
}

// Appends to what the list already holds. A missing list or a sprite without data leaves
// everything unchanged.
void CSkeletonSprite::AnimationList(int32_t list) const {
  SkelSkeletonData* d = Data();
  DsMutexHold hold;
  CDS_List* l = DsListGet(list);
  if (!l || !d) return;
  for (const auto& a : d->animations) {
    RValue v = StringValue(a->name);
    l->Add(&v);
    ValueRelease(&v);
  }
}

void CSkeletonSprite::SkinList(int32_t list) const {
  SkelSkeletonData* d = Data();
  DsMutexHold hold;
  CDS_List* l = DsListGet(list);
  if (!l || !d) return;
  for (const auto& s : d->skins) {
    RValue v = StringValue(s->name);
    l->Add(&v);
    ValueRelease(&v);
  }
}

// Makes a new map for each slot and appends its id to the list as a plain number.
void CSkeletonSprite::SlotData(int32_t list) const {
  SkelSkeletonData* d = Data();
  DsMutexHold hold;
  CDS_List* l = DsListGet(list);
  if (!l || !d) return;
  for (const auto& s : d->slots) {
    // The attachment is the one of the setup pose, not what an instance shows now. A slot without
    // one reads "(none)".
    int32_t map = DsMapFromPairs(3, "name", 0.0, s->name.c_str(), "bone", 0.0, s->boneData->name.c_str(),
                                 "attachment", 0.0, s->hasAttachment ? s->attachmentName.c_str() : "(none)");
    RValue v;
    ValueMakeReal(&v, map);
    l->Add(&v);
    ValueRelease(&v);
  }
}
