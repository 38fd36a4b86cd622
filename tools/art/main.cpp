// kq_art: draws every picture of the puzzle game from its manifest and writes the frames (PNG) and a
// game description that the game-data builder packs.
//
//   kq_art SPRITES.json FONTS.json -o OUTDIR [--sheet CONTACT.png]
//          [--levels FOLDER --level-sheet LEVELS.png [--level-pictures DIR]]
//
// OUTDIR gets frames/<sprite>_<n>.png, the level rooms' tile sets and floors (backgrounds/) and
// art.json (sprites, backgrounds and fonts). With --levels, a contact sheet of the hundred levels as
// they look at their start (and with --level-pictures each one full size). Deterministic: the same
// sources give the same bytes; nothing is read from the network or the clock.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <json-c/json.h>

#include "tools/art/draw_kit.h"
#include "tools/art/level_look.h"
#include "tools/art/menu_look.h"
#include "tools/art/pictures.h"
#include "tools/gamedata_builder/level_room.h"
#include "tools/gamedata_builder/texture_packer.h"
#include "tools/level_solver/level_files.h"
#include "tools/level_solver/room_tiles.h"

namespace {

// Texture groups: every sprite and background is packed on pages of its own (a sprite may name a
// group it shares in the manifest) and the fonts on pages of theirs, so a room decodes only the
// pages of what it draws, not pages shared with every other room's pictures.
constexpr const char* kFontGroup = "fonts";

// Appends to *text without clearing it, so the caller passes an empty string, as Parse does.
// Binary mode keeps the bytes exactly as they are on disk.
bool ReadText(const std::string& path, std::string* text) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text->append(buffer, n);
  std::fclose(f);
  return true;
}

// Writes to path + ".part" and renames that into place only once every byte is written and the
// file is closed, so a failed write never leaves a half-written picture or art.json under its
// final name. On failure the temporary file is removed.
bool WriteBytes(const std::string& path, const void* data, size_t size) {
  std::string temp = path + ".part";
  FILE* f = std::fopen(temp.c_str(), "wb");
  bool ok = f && std::fwrite(data, 1, size, f) == size;
  // Buffered bytes may reach the disk only at the close, so a full disk can show up here first and
  // has to count as a failed write.
  if (f && std::fclose(f) != 0) ok = false;
  if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
    std::remove(temp.c_str());
    return false;
  }
  return true;
}

// Returns a tree the caller owns and must release with json_object_put, or null with *error filled
// in.
json_object* Parse(const std::string& path, std::string* error) {
  std::string text;
  // The comma operator sets *error first and then yields the value returned; ReadSpec uses the
  // same form with false.
  if (!ReadText(path, &text)) return *error = "cannot read " + path, nullptr;
  json_object* root = json_tokener_parse(text.c_str());
  if (!root) *error = path + ": not valid JSON";
  return root;
}

// The fallback is used only when the key is absent. A value of another type goes through json-c's
// own conversion, so the string "12" reads as 12.
int Int(json_object* o, const char* key, int fallback) {
  json_object* v;
  return json_object_object_get_ex(o, key, &v) ? json_object_get_int(v) : fallback;
}

// A missing key and a value that is not a string both give "", so callers need only test for
// empty.
std::string Str(json_object* o, const char* key) {
  json_object* v;
  return json_object_object_get_ex(o, key, &v) && json_object_is_type(v, json_type_string)
             ? json_object_get_string(v)
             : "";
}

// Succeeds only for an array of exactly two elements. On false, *a and *b are left untouched,
// which lets a caller keep its defaults.
bool Pair(json_object* o, const char* key, int32_t* a, int32_t* b) {
  json_object* v;
  if (!json_object_object_get_ex(o, key, &v) || !json_object_is_type(v, json_type_array) ||
      json_object_array_length(v) != 2)
    return false;
  *a = json_object_get_int(json_object_array_get_idx(v, 0));
  *b = json_object_get_int(json_object_array_get_idx(v, 1));
  return true;
}

// A missing key or a value that is not an array gives an empty list, not an error.
std::vector<std::string> Strings(json_object* o, const char* key) {
  std::vector<std::string> out;
  json_object* v;
  if (json_object_object_get_ex(o, key, &v) && json_object_is_type(v, json_type_array))
    for (size_t i = 0; i < json_object_array_length(v); i++)
      out.push_back(json_object_get_string(json_object_array_get_idx(v, i)));
  return out;
}

// Fills *s from one manifest entry and stops at the first broken rule with *error set. Index, name
// and size are required; the rest falls back to a default, but a bbox that is present must have
// the right shape.
bool ReadSpec(json_object* o, SpriteSpec* s, std::string* error) {
  s->index = Int(o, "index", -1);
  s->name = Str(o, "name");
  s->frames = Int(o, "frames", 1);
  s->draw = Str(o, "draw");
  s->group = Str(o, "texture_group");
  s->pageSize = Int(o, "page_size", 0);
  // Names the sprite in error messages, by its index when the name itself is what is missing, for
  // example "sprite 12: needs a name and an index".
  std::string where = "sprite " + (s->name.empty() ? std::to_string(s->index) : s->name);
  // Int gave -1 for an absent index, so this one test catches both a missing and a negative index.
  if (s->name.empty() || s->index < 0) return *error = where + ": needs a name and an index", false;
  // Pair comes first, so width and height are compared only after they have been read. Each side
  // must be 1 to 4096.
  if (!Pair(o, "size", &s->width, &s->height) || s->width < 1 || s->height < 1 || s->width > 4096 ||
      s->height > 4096)
    return *error = where + ": size should be [width, height]", false;
  if (s->frames < 1 || s->frames > 200) return *error = where + ": frames should be 1 to 200", false;
  // The result is ignored on purpose: without a valid pair the origin keeps the values the
  // SpriteSpec started with.
  Pair(o, "origin", &s->originX, &s->originY);
  std::string mode = Str(o, "bbox_mode");
  // Any other word, or no word at all, means mode 0. Only mode 2 makes main write the bbox numbers
  // to art.json.
  s->bboxMode = mode == "full" ? 1 : mode == "manual" ? 2 : 0;
  json_object* v;
  // The shape is checked whatever the mode is, so a malformed bbox is an error even where its
  // numbers would not be written.
  if (json_object_object_get_ex(o, "bbox", &v)) {
    if (!json_object_is_type(v, json_type_array) || json_object_array_length(v) != 4)
      return *error = where + ": bbox should be [left, top, right, bottom]", false;
    for (size_t i = 0; i < 4; i++) s->bbox[i] = json_object_get_int(json_object_array_get_idx(v, i));
  }
  if (json_object_object_get_ex(o, "precise", &v)) s->precise = json_object_get_boolean(v);
  // The drawing's free parameters are split by JSON type: strings go to words, everything else is
  // turned into a double in numbers, so true arrives as 1.0.
  if (json_object_object_get_ex(o, "args", &v) && json_object_is_type(v, json_type_object)) {
    json_object_object_foreach(v, key, value) {
      if (json_object_is_type(value, json_type_string))
        s->words[key] = json_object_get_string(value);
      else
        s->numbers[key] = json_object_get_double(value);
    }
  }
  s->texts = Strings(o, "texts");
  s->states = Strings(o, "states");
  return true;
}

// The contact sheet: every sprite named, with up to six of its frames scaled into small cells.
void WriteSheet(const std::vector<SpriteSpec>& specs, const std::vector<std::vector<Picture>>& frames,
                const std::string& path) {
  const int columns = 3, cellW = 620, cellH = 76, thumbH = 60, thumbW = 84, shown = 6;
  // Rounds up so that a part-filled last row still gets its space: 7 sprites in 3 columns give (7
  // + 2) / 3 = 3 rows.
  int rows = int((specs.size() + columns - 1) / columns);
  Canvas sheet(columns * cellW, rows * cellH + 10);
  cairo_t* cr = sheet.cr;
  SetColour(cr, Hex(0xEDEAF2));
  cairo_paint(cr);
  for (size_t i = 0; i < specs.size(); i++) {
    // Cells fill row by row. Sprite 4 is in column 1, row 1, so its corner is at x = 628, y = 84.
    double x = double(i % columns) * cellW + 8, y = double(i / columns) * cellH + 8;
    const SpriteSpec& s = specs[i];
    TextLeft(cr, Face::UiBold, 13, std::to_string(s.index) + " " + s.name, x, y + 10, Hex(0x3B2A4D));
    TextLeft(
        cr, Face::Ui, 11,
        std::to_string(s.width) + "x" + std::to_string(s.height) + ", " + std::to_string(s.frames) + " fr", x,
        y + 28, Hex(0x6A5A7D));
    int count = std::min<int>(shown, int(frames[i].size()));
    for (int k = 0; k < count; k++) {
      // Spreads the samples from the first frame to the last: 11 frames give 0, 2, 4, 6, 8, 10,
      // and 8 frames give 0, 1, 2, 4, 5, 7. A single frame takes the other branch, since count - 1
      // would be a division by zero.
      int f = count > 1 ? k * (int(frames[i].size()) - 1) / (count - 1) : 0;
      const Picture& p = frames[i][size_t(f)];
      // The 1.0 stops small pictures from being enlarged. A 168 x 60 frame is limited by its width
      // and drawn at 0.5.
      double scale = std::min({double(thumbW) / p.width, double(thumbH) / p.height, 1.0});
      double tx = x + 170 + k * (thumbW + 4), ty = y;
      cairo_rectangle(cr, tx, ty, thumbW, thumbH);
      SetColour(cr, Hex(0xC9C3D4));
      cairo_fill(cr);
      // frames are straight ARGB; cairo wants premultiplied
      cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, p.width, p.height);
      // Cairo requires a flush before the pixels are touched directly and cairo_surface_mark_dirty
      // after, or it may draw from stale contents.
      cairo_surface_flush(img);
      uint8_t* data = cairo_image_surface_get_data(img);
      int stride = cairo_image_surface_get_stride(img);
      for (int yy = 0; yy < p.height; yy++)
        for (int xx = 0; xx < p.width; xx++) {
          uint32_t c = p.pixels[size_t(yy) * size_t(p.width) + size_t(xx)], a = c >> 24;
          // Scales a channel by alpha, with 127 added to round to the nearest: v = 200 at a = 128
          // gives 25727 / 255 = 100.
          auto pm = [&](uint32_t v) { return (v * a + 127) / 255; };
          // Rows are found by cairo's own stride, which is in bytes, hence the step on the byte
          // pointer before the cast. ARGB32 is a native-endian 32-bit word, so storing whole words
          // is right on any byte order.
          reinterpret_cast<uint32_t*>(data + size_t(yy) * size_t(stride))[xx] =
              a << 24 | pm((c >> 16) & 255) << 16 | pm((c >> 8) & 255) << 8 | pm(c & 255);
        }
      cairo_surface_mark_dirty(img);
      cairo_save(cr);
      // Centres the scaled frame in its box. The translation comes before the scale so that its
      // offsets count in sheet pixels, not in picture pixels.
      cairo_translate(cr, tx + (thumbW - p.width * scale) / 2, ty + (thumbH - p.height * scale) / 2);
      cairo_scale(cr, scale, scale);
      cairo_set_source_surface(cr, img, 0, 0);
      // The filter belongs to the pattern that cairo_set_source_surface has just made, so it must
      // be set after that call and before the paint.
      cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
      cairo_paint(cr);
      cairo_restore(cr);
      cairo_surface_destroy(img);
    }
  }
  Picture picture{sheet.w, sheet.h, sheet.Pixels()};
  std::vector<uint8_t> png;
  std::string why;
  if (Picture_EncodePng(picture, &png, &why)) WriteBytes(path, png.data(), png.size());
}

// A straight-alpha picture drawn over another at (x, y), optionally mirrored.
void Over(Picture* dst, const Picture& src, int x, int y, bool mirrored = false) {
  // The destination is taken to be opaque: its alpha is ignored in the blend and every pixel
  // touched comes out with alpha 255. Parts that fall outside it are clipped.
  for (int sy = 0; sy < src.height; sy++)
    for (int sx = 0; sx < src.width; sx++) {
      // When mirrored, x is the edge just right of the picture and the columns run leftwards from
      // x - 1: a 52-wide source at x = 100 covers 48 to 99.
      int dx = x + (mirrored ? -1 - sx : sx), dy = y + sy;
      if (dx < 0 || dy < 0 || dx >= dst->width || dy >= dst->height) continue;
      uint32_t s = src.pixels[size_t(sy) * size_t(src.width) + size_t(sx)], a = s >> 24;
      if (!a) continue;
      uint32_t& d = dst->pixels[size_t(dy) * size_t(dst->width) + size_t(dx)];
      // Blends one channel in place. With source 200, alpha 128 and destination 100 it gives
      // (25600 + 12700 + 127) / 255 = 150. The two weights add up to 255, so the result cannot
      // exceed 255 and spill into the next channel.
      auto ch = [&](int shift) {
        return ((((s >> shift) & 255) * a + ((d >> shift) & 255) * (255 - a) + 127) / 255) << shift;
      };
      d = 0xFF000000u | ch(16) | ch(8) | ch(0);
    }
}

// The sprite an object of the level rooms shows (the game's own table lives with the game).
std::string SpriteOfObject(const std::string& object) {
  // These names break the general rule at the end, which swaps the first letter for "s", as in
  // "oPortao" to "sPortao". An empty result tells LevelPicture to draw nothing. The object name
  // must not be empty, since substr(1) would throw.
  if (object == "oPlayerArrows") return "sPlayer";
  if (object == "oArvorezinha1") return "sArvoreAnimada1";
  if (object == "oArvorezinha2") return "sArvoreAnimada2";
  if (object == "oFinal" || object == "oWall" || object == "oControl" || object == "oClock" ||
      object == "oMusica" || object == "oPause")
    return "";  // invisible, or not part of the room's picture
  return "s" + object.substr(1);
}

// A level as it looks at its start: the room's own picture, then its instances by depth.
Picture LevelPicture(const level::Level& lv, const std::map<std::string, const std::vector<Picture>*>& frames,
                     const std::map<std::string, SpriteSpec>& specs) {
  // This is the bottom layer, and also the whole result if the level cannot be turned into a room
  // description.
  Picture room = Look_RoomPicture(lv);
  RoomDescription r;
  int next;
  std::string error;
  if (!LevelToRoom(lv, 100000, &r, &next, &error)) return room;
  struct Item {
    double depth;
    size_t order;
    // Points into r.instances, which must not change while the items are in use.
    const InstanceDescription* in;
  };
  std::vector<Item> items;
  for (size_t i = 0; i < r.instances.size(); i++) {
    const InstanceDescription& in = r.instances[i];
    double depth = 0;
    int row = in.y / level::kCellSize;
    // Only an instance whose y is an exact multiple of the cell size, on rows 0 to 9, gets a depth
    // from its row. With 52-pixel cells, y = 156 is row 3 and y = 160 is on no row.
    bool onRow = in.y % level::kCellSize == 0 && row >= 0 && row <= 9;
    // Greater depth is drawn earlier, so 10 lies behind everything and -20 in front, beyond the
    // lowest row depth of -10. In between, lower rows cover higher ones: on row 3 a tree gets -4
    // and other objects -3, so the tree is drawn after its neighbours. The player and the gates
    // stay at 0.
    if (in.object == "oFechado" || in.object == "oFechado2")
      depth = 10;
    else if (in.object.rfind("oNuvem", 0) == 0 || in.object == "oChuva" || in.object == "oRaiosDeSol")
      depth = -20;
    else if (in.object.rfind("oArvorezinha", 0) == 0)
      depth = onRow ? -(row + 1) : 0;
    else if (in.object != "oPlayerArrows" && in.object.rfind("oPortao", 0) != 0)
      depth = onRow ? -row : 0;
    items.push_back({depth, i, &in});
  }
  // Deepest first. The sort must be stable so that instances of equal depth keep the order the
  // room lists them in.
  std::stable_sort(items.begin(), items.end(),
                   [](const Item& a, const Item& b) { return a.depth > b.depth; });
  for (const Item& it : items) {
    std::string name = SpriteOfObject(it.in->object);
    auto f = frames.find(name);
    // An object with no sprite in the manifest, or whose frames were not kept, is left out of the
    // picture without an error.
    if (name.empty() || f == frames.end() || f->second->empty()) continue;
    // Throws if the name is missing, so specs must hold every name that frames holds; main fills
    // both maps in one loop.
    const SpriteSpec& s = specs.at(name);
    bool mirrored = it.in->scaleX < 0;
    // Keeps the origin on the instance's x when mirrored. With originX 26 and x = 100, a 52-wide
    // sprite starts at 74 unmirrored; mirrored, its first column lands on 125 and its last on 74.
    int x = mirrored ? it.in->x + s.originX : it.in->x - s.originX;
    Over(&room, f->second->front(), x, it.in->y - s.originY, mirrored);
  }
  return room;
}

// The contact sheet of the levels: ten to a row, a fifth of their size, numbered.
void WriteLevelSheet(const std::vector<Picture>& pictures, const std::string& path) {
  // Integer division makes a thumbnail 170 x 96, so the last 4 of the 854 columns are not sampled.
  const int scale = 5, tw = 854 / scale, th = 480 / scale, pad = 6, label = 18, columns = 10;
  int rows = int((pictures.size() + columns - 1) / columns);
  // A hundred levels make 10 rows, and so a sheet of 1766 x 1206 pixels.
  Canvas sheet(columns * (tw + pad) + pad, rows * (th + pad + label) + pad);
  SetColour(sheet.cr, Hex(0x2A2236));
  cairo_paint(sheet.cr);
  // The background is painted with cairo and then copied out, because the thumbnails are written
  // straight into the pixel array.
  std::vector<uint32_t> px = sheet.Pixels();
  Picture out{sheet.w, sheet.h, px};
  for (size_t i = 0; i < pictures.size(); i++) {
    const Picture& p = pictures[i];
    // The label strip sits above each thumbnail, so it is added to oy. Picture 12 is in column 2,
    // row 1, at ox = 358 and oy = 144.
    int ox = pad + int(i % columns) * (tw + pad), oy = pad + label + int(i / columns) * (th + pad + label);
    // box filter down by `scale`
    for (int y = 0; y < th; y++)
      for (int x = 0; x < tw; x++) {
        uint32_t r = 0, g = 0, b = 0;
        for (int yy = 0; yy < scale; yy++)
          for (int xx = 0; xx < scale; xx++) {
            // The row length is fixed at 854, so every picture passed in must be exactly that wide
            // and at least 480 high.
            uint32_t c = p.pixels[size_t(y * scale + yy) * 854 + size_t(x * scale + xx)];
            r += (c >> 16) & 255, g += (c >> 8) & 255, b += c & 255;
          }
        int n = scale * scale;
        // Each output pixel is the mean of 25 source pixels, rounded down, with alpha forced to
        // opaque.
        out.pixels[size_t(oy + y) * size_t(out.width) + size_t(ox + x)] =
            0xFF000000u | (r / n) << 16 | (g / n) << 8 | (b / n);
      }
  }
  // the numbers, drawn over the pixels
  Canvas labels(out.width, out.height);
  // The numbers go on a canvas of their own, since the thumbnails exist only as pixels by now, and
  // Over then lays it on top. Here oy leaves out the label height, which puts each number in the
  // strip above its picture.
  for (size_t i = 0; i < pictures.size(); i++) {
    int ox = pad + int(i % columns) * (tw + pad), oy = pad + int(i / columns) * (th + pad + label);
    TextLeft(labels.cr, Face::UiBold, 13, std::to_string(i + 1), ox + 2, oy + 8, Hex(0xF5F0E6));
  }
  Over(&out, Picture{labels.w, labels.h, labels.Pixels()}, 0, 0);
  std::vector<uint8_t> png;
  std::string why;
  if (Picture_EncodePng(out, &png, &why)) WriteBytes(path, png.data(), png.size());
}

// Returns the exit status 1 so that main can report, free the faces and leave in one statement.
// Wrong usage returns 2 instead.
int Fail(const std::string& message) {
  std::fprintf(stderr, "kq_art: %s\n", message.c_str());
  Kit_FreeFaces();
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string spritesPath, fontsPath, outDir, sheetPath, levelsDir, levelSheet, levelPictures;
  // An option counts only if a value follows it. The first two plain arguments are the sprite and
  // font manifests; anything else, such as a third plain argument or a trailing "-o", clears
  // spritesPath and ends the loop, which brings up the usage text below.
  for (int i = 1; i < argc; i++) {
    if (std::strcmp(argv[i], "-o") == 0 && i + 1 < argc)
      outDir = argv[++i];
    else if (std::strcmp(argv[i], "--sheet") == 0 && i + 1 < argc)
      sheetPath = argv[++i];
    else if (std::strcmp(argv[i], "--levels") == 0 && i + 1 < argc)
      levelsDir = argv[++i];
    else if (std::strcmp(argv[i], "--level-sheet") == 0 && i + 1 < argc)
      levelSheet = argv[++i];
    else if (std::strcmp(argv[i], "--level-pictures") == 0 && i + 1 < argc)
      levelPictures = argv[++i];
    else if (argv[i][0] != '-' && spritesPath.empty())
      spritesPath = argv[i];
    else if (argv[i][0] != '-' && fontsPath.empty())
      fontsPath = argv[i];
    else
      spritesPath.clear(), i = argc;
  }
  if (spritesPath.empty() || fontsPath.empty() || outDir.empty()) {
    std::fprintf(stderr,
                 "usage: kq_art SPRITES.json FONTS.json -o OUTDIR [--sheet CONTACT.png] [--levels FOLDER "
                 "--level-sheet LEVELS.png [--level-pictures DIR]]\n");
    return 2;
  }
  std::string error;
  json_object* fontsRoot = Parse(fontsPath, &error);
  if (!fontsRoot) return Fail(error);
  // Borrowed from fontsRoot, and still needed when the font list is written, so fontsRoot is
  // released only after that.
  json_object* faces = nullptr;
  json_object_object_get_ex(fontsRoot, "faces", &faces);
  if (!Kit_LoadFaces(Str(faces, "title"), Str(faces, "ui"), Str(faces, "ui_bold"), &error))
    return Fail(error);

  json_object* spritesRoot = Parse(spritesPath, &error);
  if (!spritesRoot) return Fail(error);
  json_object* list = nullptr;
  if (!json_object_object_get_ex(spritesRoot, "sprites", &list) ||
      !json_object_is_type(list, json_type_array))
    return Fail(spritesPath + ": no \"sprites\" list");

  // Creates outDir as well if it is missing; folders that already exist are no error.
  std::filesystem::create_directories(outDir + "/frames");
  json_object* desc = json_object_new_object();
  json_object* header = json_object_new_object();
  json_object_object_add(header, "game_name", json_object_new_string("content_art"));
  // Adding to an object or array hands over ownership, so releasing desc at the end frees
  // everything hung below it.
  json_object_object_add(desc, "header", header);
  json_object* outSprites = json_object_new_array();
  std::vector<SpriteSpec> specs;
  std::vector<std::vector<Picture>> allFrames;
  for (size_t i = 0; i < json_object_array_length(list); i++) {
    SpriteSpec s;
    if (!ReadSpec(json_object_array_get_idx(list, i), &s, &error)) return Fail(error);
    json_object* files = json_object_new_array();
    std::vector<Picture> frames;
    for (int f = 0; f < s.frames; f++) {
      Canvas canvas(s.width, s.height);
      if (!Picture_Draw(s, f, canvas))
        return Fail("sprite " + s.name + ": unknown drawing \"" + s.draw + "\"");
      Picture picture{s.width, s.height, canvas.Pixels()};
      std::vector<uint8_t> png;
      if (!Picture_EncodePng(picture, &png, &error)) return Fail(s.name + ": " + error);
      // Paths in art.json are relative to outDir; only the write itself puts outDir in front.
      std::string file = "frames/" + s.name + "_" + std::to_string(f) + ".png";
      if (!WriteBytes(outDir + "/" + file, png.data(), png.size()))
        return Fail("cannot write " + outDir + "/" + file);
      json_object_array_add(files, json_object_new_string(file.c_str()));
      // Decoded frames are kept only when a contact sheet will need them. The move comes last
      // because the picture has already been encoded and written.
      if (!sheetPath.empty() || !levelSheet.empty()) frames.push_back(std::move(picture));
    }
    json_object* o = json_object_new_object();
    json_object_object_add(o, "index", json_object_new_int(s.index));
    json_object_object_add(o, "name", json_object_new_string(s.name.c_str()));
    json_object_object_add(o, "frames", files);
    json_object_object_add(o, "origin_x", json_object_new_int(s.originX));
    json_object_object_add(o, "origin_y", json_object_new_int(s.originY));
    json_object_object_add(o, "bbox_mode", json_object_new_int(s.bboxMode));
    if (s.bboxMode == 2) {
      json_object* box = json_object_new_array();
      for (int32_t v : s.bbox) json_object_array_add(box, json_object_new_int(v));
      json_object_object_add(o, "bbox", box);
    }
    json_object_object_add(o, "precise", json_object_new_boolean(s.precise));
    // Each sprite on pages of its own unless the manifest names a group it shares (see kFontGroup).
    json_object_object_add(o, "texture_group",
                           json_object_new_string((s.group.empty() ? s.name : s.group).c_str()));
    // A page size of 0 means the manifest gave none, and the key is left out.
    if (s.pageSize) json_object_object_add(o, "texture_page_size", json_object_new_int(s.pageSize));
    json_object_array_add(outSprites, o);
    specs.push_back(s);
    // Pushed even when empty, so that allFrames[i] always belongs to specs[i]; both sheets rely on
    // this.
    allFrames.push_back(std::move(frames));
  }
  json_object_object_add(desc, "sprites", outSprites);

  // The level rooms' pictures: the five worlds' tile sets, then their floors (room_tiles.h).
  std::filesystem::create_directories(outDir + "/backgrounds");
  json_object* outBackgrounds = json_object_new_array();
  // The kind is the outer loop, so all five tile sets are listed before the five floors.
  for (int kind = 0; kind < 2; kind++)
    for (int world = 1; world <= 5; world++) {
      Picture picture = kind == 0 ? Look_TileSetPicture(world) : Look_FloorPicture(world);
      std::string name = std::string(kind == 0 ? "bgLevelTiles" : "bgLevelFloor") + std::to_string(world);
      std::string file = "backgrounds/" + name + ".png";
      std::vector<uint8_t> png;
      if (!Picture_EncodePng(picture, &png, &error)) return Fail(name + ": " + error);
      if (!WriteBytes(outDir + "/" + file, png.data(), png.size()))
        return Fail("cannot write " + outDir + "/" + file);
      json_object* o = json_object_new_object();
      json_object_object_add(o, "name", json_object_new_string(name.c_str()));
      json_object_object_add(o, "image", json_object_new_string(file.c_str()));
      // Tile sets are marked transparent because they are drawn over the floor; the floors are
      // not.
      json_object_object_add(o, "transparent", json_object_new_boolean(kind == 0));
      json_object_object_add(o, "smooth", json_object_new_boolean(false));
      json_object_object_add(o, "preload", json_object_new_boolean(true));
      json_object_object_add(o, "texture_group", json_object_new_string(name.c_str()));
      json_object_array_add(outBackgrounds, o);
    }
  // The other rooms' pictures: the menus' sky and card, the world pages' scenes and their trails.
  struct Extra {
    std::string name;
    Picture picture;
    bool transparent;
  };
  std::vector<Extra> extras;
  extras.push_back({"bgMenuSky", Look_MenuSky(), false});
  extras.push_back({"bgMenuPanel", Look_MenuPanel(), true});
  for (int world = 1; world <= 5; world++)
    extras.push_back({"bgPage" + std::to_string(world), Look_PagePicture(world), false});
  extras.push_back({"bgPageTrails", Look_PageTrails(), true});
  for (const Extra& e : extras) {
    std::string file = "backgrounds/" + e.name + ".png";
    std::vector<uint8_t> png;
    if (!Picture_EncodePng(e.picture, &png, &error)) return Fail(e.name + ": " + error);
    if (!WriteBytes(outDir + "/" + file, png.data(), png.size()))
      return Fail("cannot write " + outDir + "/" + file);
    json_object* o = json_object_new_object();
    json_object_object_add(o, "name", json_object_new_string(e.name.c_str()));
    json_object_object_add(o, "image", json_object_new_string(file.c_str()));
    json_object_object_add(o, "transparent", json_object_new_boolean(e.transparent));
    json_object_object_add(o, "smooth", json_object_new_boolean(false));
    json_object_object_add(o, "preload", json_object_new_boolean(true));
    json_object_object_add(o, "texture_group", json_object_new_string(e.name.c_str()));
    json_object_array_add(outBackgrounds, o);
  }
  json_object_object_add(desc, "backgrounds", outBackgrounds);

  // Fonts: the face's file, baked by the builder.
  json_object* fontList = nullptr;
  json_object* outFonts = json_object_new_array();
  // The font list is optional; without it art.json gets an empty "fonts" array.
  if (json_object_object_get_ex(fontsRoot, "fonts", &fontList) &&
      json_object_is_type(fontList, json_type_array))
    for (size_t i = 0; i < json_object_array_length(fontList); i++) {
      json_object* f = json_object_array_get_idx(fontList, i);
      json_object* o = json_object_new_object();
      json_object_object_add(o, "name", json_object_new_string(Str(f, "name").c_str()));
      // Two lookups: the font's "face" is a key into the "faces" table, which holds the file. A
      // font with face "title" gets the same file that was given to Kit_LoadFaces as the title
      // face.
      json_object_object_add(o, "file", json_object_new_string(Str(faces, Str(f, "face").c_str()).c_str()));
      json_object_object_add(o, "size", json_object_new_int(Int(f, "size", 12)));
      // Every face but "ui" is marked bold, the title face included.
      json_object_object_add(o, "bold", json_object_new_boolean(Str(f, "face") != "ui"));
      json_object_object_add(o, "licence", json_object_new_string(Str(f, "licence").c_str()));
      json_object_object_add(o, "texture_group", json_object_new_string(kFontGroup));
      json_object_array_add(outFonts, o);
    }
  json_object_object_add(desc, "fonts", outFonts);
  // The text json-c returns belongs to desc, so it is copied into a string before desc is
  // released. The no-slash-escape flag keeps paths as "frames/x.png" rather than "frames\/x.png".
  std::string text =
      json_object_to_json_string_ext(desc, JSON_C_TO_STRING_PRETTY | JSON_C_TO_STRING_NOSLASHESCAPE);
  text += "\n";
  // The result is held back so that the three trees are released whether or not the write
  // succeeded.
  bool ok = WriteBytes(outDir + "/art.json", text.data(), text.size());
  json_object_put(desc);
  json_object_put(spritesRoot);
  json_object_put(fontsRoot);
  if (!ok) return Fail("cannot write " + outDir + "/art.json");
  if (!sheetPath.empty()) WriteSheet(specs, allFrames, sheetPath);
  if (!levelsDir.empty() && !levelSheet.empty()) {
    // Holds pointers into allFrames, which must not grow from here on. If two sprites share a
    // name, the later one wins in both maps.
    std::map<std::string, const std::vector<Picture>*> byName;
    std::map<std::string, SpriteSpec> specByName;
    for (size_t i = 0; i < specs.size(); i++) {
      byName[specs[i].name] = &allFrames[i];
      specByName[specs[i].name] = specs[i];
    }
    std::vector<Picture> pictures;
    if (!levelPictures.empty()) std::filesystem::create_directories(levelPictures);
    for (int n = 1; n <= 100; n++) {
      level::Level lv;
      // All hundred levels must load: one failure ends the run before the level sheet is written,
      // though art.json and the frames are already in place.
      if (!level::LoadLevel(levelsDir, n, &lv, &error)) return Fail(error);
      pictures.push_back(LevelPicture(lv, byName, specByName));
      if (!levelPictures.empty()) {
        std::vector<uint8_t> png;
        char name[64];
        // Three digits keep the files in level order when sorted by name, as in level007.png.
        std::snprintf(name, sizeof name, "/level%03d.png", n);
        if (Picture_EncodePng(pictures.back(), &png, &error))
          WriteBytes(levelPictures + name, png.data(), png.size());
      }
    }
    WriteLevelSheet(pictures, levelSheet);
  }
  Kit_FreeFaces();
  return 0;
}
