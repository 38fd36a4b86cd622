#include "tools/gamedata_builder/texture_packer.h"

#include <algorithm>
#include <cstring>

#include <png.h>

uint32_t TexturePacker::Add(const Picture& picture, const std::string& group, int32_t pageSize) {
  size_t g = size_t(std::find(groups_.begin(), groups_.end(), group) - groups_.begin());
  if (g == groups_.size()) {
    groups_.push_back(group);
    groupPageSizes_.push_back(kPageSize);
  }
  if (ValidPageSize(pageSize)) groupPageSizes_[g] = std::min(groupPageSizes_[g], pageSize);
  Item item{&picture, INT32_MAX, INT32_MAX, -1, -1, g};
  for (int32_t y = 0; y < picture.height; y++)
    for (int32_t x = 0; x < picture.width; x++)
      if (picture.pixels[size_t(y) * size_t(picture.width) + size_t(x)] >> 24) {
        item.left = std::min(item.left, x);
        item.top = std::min(item.top, y);
        item.right = std::max(item.right, x);
        item.bottom = std::max(item.bottom, y);
      }
  // A clear picture still needs an entry: one clear pixel at its top left.
  if (item.right < 0) item.left = item.top = item.right = item.bottom = 0;
  items_.push_back(item);
  return uint32_t(items_.size() - 1);
}

bool TexturePacker::Finish(std::vector<TexturePageDescription>* entries,
                           std::vector<TextureDescription>* pages, std::string* error) {
  struct Page {
    int32_t width, height;
    std::vector<uint32_t> pixels;
    bool shared = false;  // a shelf page (not a picture's own), at its group's page size
  };
  std::vector<Page> made;
  std::vector<TexturePageDescription> placed(items_.size());
  std::vector<size_t> order(items_.size());
  for (size_t i = 0; i < order.size(); i++) order[i] = i;
  auto height = [&](size_t i) { return items_[i].bottom - items_[i].top + 1; };
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    if (items_[a].group != items_[b].group) return items_[a].group < items_[b].group;
    return height(a) > height(b);
  });

  // Shelves, tallest pictures first, with a clear pixel between neighbours so filtering never bleeds,
  // and along the page's first row and column too: a picture's edge then has clear texels beyond it
  // wherever it lies, whether the sampler wraps or clamps at the page's edge (so a picture samples
  // the same on any page, in any place). Each group starts on a page of its own.
  int32_t shelfX = 0, shelfY = 0, shelfHeight = 0, current = -1;
  size_t group = SIZE_MAX;
  for (size_t i : order) {
    const Item& it = items_[i];
    if (it.group != group) {
      group = it.group;
      current = -1;
    }
    const Picture& p = *it.picture;
    const int32_t size = groupPageSizes_[it.group];
    int32_t w = it.right - it.left + 1, h = it.bottom - it.top + 1;
    if (p.width > 32767 || p.height > 32767) {
      *error = "a picture of " + std::to_string(p.width) + " x " + std::to_string(p.height) +
               " is larger than a texture-page entry can describe (32767)";
      return false;
    }
    int32_t page, x, y;
    if (w + 2 > size || h + 2 > size) {
      made.push_back({std::max(w, size), std::max(h, size), {}});
      page = int32_t(made.size() - 1);
      x = y = 0;
    } else {
      if (current >= 0 && shelfX + w + 1 > size) {
        shelfY += shelfHeight;
        shelfX = 1;
        shelfHeight = 0;
      }
      if (current < 0 || shelfY + h + 1 > size) {
        made.push_back({size, size, {}, true});
        current = int32_t(made.size() - 1);
        shelfX = shelfY = 1;
        shelfHeight = 0;
      }
      page = current;
      x = shelfX;
      y = shelfY;
      shelfX += w + 1;
      shelfHeight = std::max(shelfHeight, h + 1);
    }
    Page& pg = made[size_t(page)];
    if (pg.pixels.empty()) pg.pixels.assign(size_t(pg.width) * size_t(pg.height), 0);
    for (int32_t r = 0; r < h; r++)
      std::memcpy(&pg.pixels[size_t(y + r) * size_t(pg.width) + size_t(x)],
                  &p.pixels[size_t(it.top + r) * size_t(p.width) + size_t(it.left)], size_t(w) * 4);
    TexturePageDescription& e = placed[i];
    e.x = uint16_t(x);
    e.y = uint16_t(y);
    e.width = e.cropWidth = uint16_t(w);
    e.height = e.cropHeight = uint16_t(h);
    e.offsetX = uint16_t(it.left);
    e.offsetY = uint16_t(it.top);
    e.originalWidth = uint16_t(p.width);
    e.originalHeight = uint16_t(p.height);
    e.texture = int16_t(pages->size() + size_t(page));
  }
  // A shared page shrinks to the smallest power of two that still holds its shelves with their clear
  // gutter, so a small game does not decode and keep megabytes of clear pixels at start. Halving keeps
  // every texture coordinate exact, and the last row and column stay clear as on a full page.
  for (size_t i = 0; i < made.size(); i++) {
    Page& pg = made[i];
    if (!pg.shared) continue;
    const int32_t size = pg.width;
    int32_t usedW = 1, usedH = 1;
    for (size_t k = 0; k < placed.size(); k++)
      if (size_t(placed[k].texture) == pages->size() + i) {
        usedW = std::max(usedW, int32_t(placed[k].x) + int32_t(placed[k].width) + 1);
        usedH = std::max(usedH, int32_t(placed[k].y) + int32_t(placed[k].height) + 1);
      }
    int32_t w = kMinPageSize, h = kMinPageSize;
    while (w < usedW) w *= 2;
    while (h < usedH) h *= 2;
    if (w >= size && h >= size) continue;
    w = std::min(w, size);
    h = std::min(h, size);
    std::vector<uint32_t> cut(size_t(w) * size_t(h));
    for (int32_t r = 0; r < h; r++)
      std::memcpy(&cut[size_t(r) * size_t(w)], &pg.pixels[size_t(r) * size_t(pg.width)], size_t(w) * 4);
    pg = {w, h, std::move(cut)};
  }
  if (pages->size() + made.size() > 32767) {
    *error = "more texture pages than an entry can name";
    return false;
  }
  for (Page& pg : made) {
    TextureDescription t;
    Picture picture{pg.width, pg.height, std::move(pg.pixels)};
    if (!Picture_EncodePage(picture, &t.image, error)) return false;
    pages->push_back(std::move(t));
  }
  entries->insert(entries->end(), placed.begin(), placed.end());
  return true;
}

bool Picture_EncodePng(const Picture& picture, std::vector<uint8_t>* png, std::string* error) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(picture.width);
  image.height = png_uint_32(picture.height);
  image.format = PNG_FORMAT_BGRA;  // words 0xAARRGGBB as little-endian bytes
  png_alloc_size_t size = 0;
  if (!png_image_write_get_memory_size(image, size, 0, picture.pixels.data(), 0, nullptr)) {
    *error = std::string("PNG writing failed: ") + image.message;
    return false;
  }
  png->resize(size);
  if (!png_image_write_to_memory(&image, png->data(), &size, 0, picture.pixels.data(), 0, nullptr)) {
    *error = std::string("PNG writing failed: ") + image.message;
    return false;
  }
  png->resize(size);
  return true;
}

namespace {

void AppendBytes(png_structp png, png_bytep data, png_size_t size) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + size);
}
void NoFlush(png_structp) {}
void PageError(png_structp png, png_const_charp message) {
  *static_cast<std::string*>(png_get_error_ptr(png)) = message;
  png_longjmp(png, 1);
}
void PageWarning(png_structp, png_const_charp) {}

// The rows, written with setjmp's caller kept apart so that no local there changes after it.
bool WritePage(png_structp png, png_infop info, const Picture& picture, std::vector<uint8_t>* out) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, out, AppendBytes, NoFlush);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_compression_level(png, 9);
  png_set_IHDR(png, info, png_uint_32(picture.width), png_uint_32(picture.height), 8,
               PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  png_write_info(png, info);
  png_set_bgr(png);  // words 0xAARRGGBB are the bytes B, G, R, A
  for (int32_t y = 0; y < picture.height; y++)
    png_write_row(png, reinterpret_cast<png_const_bytep>(&picture.pixels[size_t(y) * size_t(picture.width)]));
  png_write_end(png, info);
  return true;
}

}  // namespace

bool Picture_EncodePage(const Picture& picture, std::vector<uint8_t>* png, std::string* error) {
  if (picture.width < 1 || picture.height < 1 ||
      picture.pixels.size() != size_t(picture.width) * size_t(picture.height)) {
    *error = "PNG writing failed: the picture has no pixels";
    return false;
  }
  std::string message;
  png_structp w = png_create_write_struct(PNG_LIBPNG_VER_STRING, &message, PageError, PageWarning);
  png_infop info = w ? png_create_info_struct(w) : nullptr;
  png->clear();
  bool ok = info && WritePage(w, info, picture, png);
  png_destroy_write_struct(&w, info ? &info : nullptr);
  if (!ok) *error = "PNG writing failed: " + (message.empty() ? std::string("out of memory") : message);
  return ok;
}

bool Picture_DecodePng(const uint8_t* data, size_t size, Picture* picture, std::string* error) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data, size)) {
    *error = std::string("not a readable PNG: ") + image.message;
    return false;
  }
  image.format = PNG_FORMAT_BGRA;
  if (image.width > 32767 || image.height > 32767) {
    png_image_free(&image);
    *error = "the picture is larger than 32767 pixels";
    return false;
  }
  picture->width = int32_t(image.width);
  picture->height = int32_t(image.height);
  picture->pixels.assign(size_t(image.width) * image.height, 0);
  if (!png_image_finish_read(&image, nullptr, picture->pixels.data(), 0, nullptr)) {
    *error = std::string("not a readable PNG: ") + image.message;
    return false;
  }
  return true;
}
