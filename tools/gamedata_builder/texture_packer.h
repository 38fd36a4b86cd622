// The texture-page packer: pictures go in, cropped to their solid pixels (alpha above 0), and come
// out as texture-page entries on PNG pages of at most 1024 x 1024, each cut to the smallest power of
// two its pictures need (a picture larger than that gets a page of its own size). Entries keep the
// crop offsets and the original size, so a frame draws where it would uncropped. Every picture has a
// clear texel on each side, the page's edges included. Any asset's frames (sprites, backgrounds,
// fonts) can be packed through it.
//
// Pictures are packed by texture group: a group's pictures (those of the sprites, backgrounds and
// fonts that name it) share pages with no other group's, so a room that draws from a few groups
// has only their pages decoded; pictures without a group share the common pages. Groups are packed
// in the order their first picture came, and within a group its pictures keep their order among
// pictures of one height (a sprite's frames follow each other).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/gamedata_builder/game_description.h"

class TexturePacker {
 public:
  static constexpr int32_t kPageSize = 1024;
  static constexpr int32_t kMinPageSize = 16;
  // A page size a group may ask for: a power of two from kMinPageSize to kPageSize.
  static constexpr bool ValidPageSize(int32_t size) {
    return size >= kMinPageSize && size <= kPageSize && (size & (size - 1)) == 0;
  }

  // Adds a picture to a texture group (empty: the common pages); returns its entry's number among
  // the packer's entries (0, 1, ...). `pageSize` (a power of two from kMinPageSize to kPageSize; 0:
  // kPageSize) bounds the group's pages: an animation whose first frame a room shows at once has
  // only a small page decoded for it, not a page of many frames.
  uint32_t Add(const Picture& picture, const std::string& group = std::string(), int32_t pageSize = 0);
  uint32_t Count() const { return uint32_t(items_.size()); }
  // Packs every picture: appends one entry per picture to `entries` (their `texture` fields count
  // pages from `pages->size()` as it was on entry) and one PNG page per page to `pages`.
  bool Finish(std::vector<TexturePageDescription>* entries, std::vector<TextureDescription>* pages,
              std::string* error);

 private:
  struct Item {
    const Picture* picture;
    int32_t left, top, right, bottom;  // solid bounds (a fully clear picture keeps one pixel)
    size_t group;                      // index into groups_
  };
  std::vector<std::string> groups_;      // in the order of their first picture
  std::vector<int32_t> groupPageSizes_;  // each group's page size (kPageSize unless asked)
  std::vector<Item> items_;
};

// PNG files in memory for a picture, and back (false with a reason when the data is not a PNG).
bool Picture_EncodePng(const Picture& picture, std::vector<uint8_t>* png, std::string* error);
// The same for a texture page, which the runner decodes when it is first drawn: rows unfiltered and
// compressed hardest. The pages are mostly clear pixels and flat colours, so that is smaller than
// libpng's adaptive filtering and decodes in about half the time (the filters' undoing and most of
// inflating's work go).
bool Picture_EncodePage(const Picture& picture, std::vector<uint8_t>* png, std::string* error);
bool Picture_DecodePng(const uint8_t* data, size_t size, Picture* picture, std::string* error);
