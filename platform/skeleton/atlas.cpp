// The atlas text reader: pages with their regions, checked line by line.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/skeleton/skeleton_runtime.h"

namespace {

// Turns atlas text into pages and regions in one pass with a small state machine: a page name, its
// header pairs, then regions with their pairs, until a blank line ends the page. Line values are
// views into the caller's text, so names are copied before they are kept. A header closes, and its
// create hook runs, before the page's first region is read. A region closes, with its checks and
// UVs, when the next region, a blank line or the end arrives. A refusal disposes the partly built
// atlas the same way a caller disposes a finished one.
struct Line {
  const char* begin;
  const char* end;
  bool Blank() const { return begin == end; }
  std::string Text() const { return std::string(begin, end); }
};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

Line Trim(const char* b, const char* e) {
  while (b < e && IsBlank(*b)) b++;
  while (e > b && IsBlank(e[-1])) e--;
  return {b, e};
}

// "key: value" split at the first colon; false when the line has none.
bool KeyValue(const Line& l, std::string* key, Line* value) {
  const char* colon = static_cast<const char*>(std::memchr(l.begin, ':', size_t(l.end - l.begin)));
  if (!colon) return false;
  *key = Trim(l.begin, colon).Text();
  *value = Trim(colon + 1, l.end);
  return true;
}

// Comma-separated integers in 0 .. 65535 (index also -1); exactly `count` of them.
bool Ints(const Line& v, int32_t count, int32_t* out, bool allowMinusOne = false) {
  // strtol needs a terminated string, and the view may end in the middle of the caller's text,
  // hence the copy.
  std::string text = v.Text();
  const char* p = text.c_str();
  for (int32_t i = 0; i < count; i++) {
    while (IsBlank(*p)) p++;
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so a stale value would
    // reject a good number.
    errno = 0;
    long n = std::strtol(p, &end, 10);
    // An empty item leaves end at p, so "1,,2" fails here. On failure the earlier items are
    // already in out; the callers refuse the whole text then.
    if (end == p || errno != 0 || n > 65535 || n < (allowMinusOne ? -1 : 0)) return false;
    out[i] = int32_t(n);
    p = end;
    while (IsBlank(*p)) p++;
    if (i + 1 < count) {
      if (*p != ',') return false;
      p++;
    }
  }
  // Anything left after the last number fails, so "1,2,3" and "1,2," are both refused when two are
  // wanted.
  return *p == '\0';
}

// The name is appended to the folder prefix to make the path for the create hook, so separators
// and the dot names are kept out.
bool BareName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find('/') == std::string::npos && name.find('\\') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

}  // namespace

void SkelAtlasRegion_UpdateUVs(SkelAtlasRegion* r) {
  float w = r->page && r->page->width > 0 ? float(r->page->width) : 1.0f;
  float h = r->page && r->page->height > 0 ? float(r->page->height) : 1.0f;
  // A rotated region takes up a rectangle on the page with its sides swapped. With x 10, width 30,
  // height 20 on a page 100 wide, u2 is (10 + 20) / 100 = 0.3 when rotated and 0.4 when not.
  int32_t packedW = r->rotate ? r->height : r->width, packedH = r->rotate ? r->width : r->height;
  r->u = float(r->x) / w;
  r->v = float(r->y) / h;
  r->u2 = float(r->x + packedW) / w;
  r->v2 = float(r->y + packedH) / h;
}

SkelAtlas* SkelAtlas_Create(const char* text, size_t length, const char* folder,
                            const SkelAtlasPageHooks* hooks, std::string* error) {
  auto atlas = std::make_unique<SkelAtlas>();
  if (hooks) atlas->hooks = *hooks;
  auto refuse = [&](int32_t line, const std::string& why) -> SkelAtlas* {
    // The reason goes to the caller only: a refused atlas of the game data is not shown.
    if (error) *error = "atlas line " + std::to_string(line) + ": " + why;
    // Ownership moves to SkelAtlas_Dispose so that the dispose hook runs for the pages made so
    // far; the unique_ptr alone would just free them.
    SkelAtlas_Dispose(atlas.release());
    return nullptr;
  };
  std::string why;  // a region's fault, found when it closes
  if (!text && length) return refuse(0, "no text");
  if (length > kSkelMaxAtlasBytes)
    return refuse(0, "the text is larger than " + std::to_string(kSkelMaxAtlasBytes) + " bytes");
  if (text && std::memchr(text, '\0', length)) return refuse(0, "the text holds a zero byte");
  // The prefix is joined to the page name as it stands, so the folder must bring its own
  // separator: "ui/" and "a.png" give "ui/a.png".
  std::string prefix = folder ? folder : "";

  enum { kNeedPage, kPageHeader, kRegion } state = kNeedPage;
  SkelAtlasPage* page = nullptr;
  SkelAtlasRegion* region = nullptr;
  bool regionHasXY = false, regionHasSize = false, regionHasOrig = false;
  int32_t lineNo = 0;
  // Closes the open page header (the create hook runs) or region (its checks and UVs).
  auto closeHeader = [&]() {
    // The path is a temporary string, valid only during the call. Each caller leaves kPageHeader
    // right after this or is at the end, so the hook runs once per page.
    if (atlas->hooks.create) atlas->hooks.create(page, (prefix + page->name).c_str());
  };
  auto fail = [&](const std::string& text) {
    why = text;
    return false;
  };
  auto closeRegion = [&]() -> bool {
    if (!region) return true;
    if (!regionHasXY || !regionHasSize) return fail("region \"" + region->name + "\" lacks xy or size");
    // Without an orig line the region counts as untrimmed, its original size being its packed size
    // before rotation.
    if (!regionHasOrig) region->originalWidth = region->width, region->originalHeight = region->height;
    if (page->width <= 0 || page->height <= 0) return fail("page \"" + page->name + "\" has no size");
    int32_t packedW = region->rotate ? region->height : region->width;
    int32_t packedH = region->rotate ? region->width : region->height;
    // The sides are swapped for a rotated region here too, since it is the packed rectangle that
    // must fit. Touching the page's edge is allowed: x 90 with packed width 10 fits a page of 100.
    if (int64_t(region->x) + packedW > page->width || int64_t(region->y) + packedH > page->height)
      return fail("region \"" + region->name + "\" lies outside its page");
    SkelAtlasRegion_UpdateUVs(region);
    region = nullptr;
    return true;
  };

  const char* p = text ? text : "";
  const char* end = p + length;
  // The test includes end, so text ending in a newline gets one more, blank, line that closes
  // whatever is open. Empty text passes once and yields an atlas with no pages.
  while (p <= end) {
    const char* nl = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
    const char* lineEnd = nl ? nl : end;
    Line line = Trim(p, lineEnd);
    p = lineEnd + 1;
    lineNo++;
    if (line.Blank()) {
      if (state == kPageHeader) closeHeader();
      // A fault found on closing carries the number of the line that closed the region, not of the
      // region's own line.
      if (!closeRegion()) return refuse(lineNo, why);
      state = kNeedPage;
      if (!nl) break;
      continue;
    }
    std::string key;
    Line value;
    bool isPair = KeyValue(line, &key, &value);
    if (state == kNeedPage) {
      if (isPair) return refuse(lineNo, "a page name was expected");
      if (int32_t(atlas->pages.size()) >= kSkelMaxItems) return refuse(lineNo, "too many pages");
      std::string name = line.Text();
      if (!BareName(name)) return refuse(lineNo, "page name \"" + name + "\" is not a bare file name");
      // Pages and regions are held by pointer, so page, region and region->page stay valid while
      // the vectors grow.
      atlas->pages.push_back(std::make_unique<SkelAtlasPage>());
      page = atlas->pages.back().get();
      page->name = name;
      state = kPageHeader;
    } else if (!isPair) {
      if (state == kPageHeader) closeHeader();
      if (!closeRegion()) return refuse(lineNo, why);
      if (int32_t(atlas->regions.size()) >= kSkelMaxItems) return refuse(lineNo, "too many regions");
      atlas->regions.push_back(std::make_unique<SkelAtlasRegion>());
      region = atlas->regions.back().get();
      region->name = line.Text();
      region->page = page;
      // The flags describe the open region alone; left over from the one before, they would let a
      // region without xy or size pass.
      regionHasXY = regionHasSize = regionHasOrig = false;
      state = kRegion;
    } else if (state == kPageHeader) {
      if (key == "size") {
        int32_t v[2];
        if (!Ints(value, 2, v) || v[0] < 1 || v[1] < 1) return refuse(lineNo, "bad page size");
        page->width = v[0];
        page->height = v[1];
      }
      // format, filter, repeat, pma and anything else: nothing to do with them here.
    } else {
      int32_t v[2];
      if (key == "xy") {
        if (!Ints(value, 2, v)) return refuse(lineNo, "bad xy");
        region->x = v[0], region->y = v[1];
        regionHasXY = true;
      } else if (key == "size") {
        if (!Ints(value, 2, v) || v[0] < 1 || v[1] < 1) return refuse(lineNo, "bad region size");
        region->width = v[0], region->height = v[1];
        regionHasSize = true;
      } else if (key == "orig") {
        if (!Ints(value, 2, v) || v[0] < 1 || v[1] < 1) return refuse(lineNo, "bad orig");
        region->originalWidth = v[0], region->originalHeight = v[1];
        regionHasOrig = true;
      } else if (key == "offset") {
        if (!Ints(value, 2, v)) return refuse(lineNo, "bad offset");
        region->offsetX = v[0], region->offsetY = v[1];
      } else if (key == "rotate") {
        std::string r = value.Text();
        if (r == "true" || r == "90")
          region->rotate = true;
        else if (r == "false" || r == "0")
          region->rotate = false;
        else
          return refuse(lineNo, "rotate must be true, false, 90 or 0");
      } else if (key == "index") {
        if (!Ints(value, 1, v, true)) return refuse(lineNo, "bad index");
        region->index = v[0];
      }
      // split, pad and unknown keys are not used.
    }
    if (!nl) break;
  }
  if (state == kPageHeader) closeHeader();
  if (!closeRegion()) return refuse(lineNo, why);
  // An offset needs an orig line large enough for it: width 30 with offset 2 and no orig gives 32
  // > 30 and is refused. The line number reported is the last one read.
  for (const auto& r : atlas->regions)
    if (r->originalWidth < r->width || r->originalHeight < r->height ||
        int64_t(r->offsetX) + r->width > r->originalWidth ||
        int64_t(r->offsetY) + r->height > r->originalHeight)
      return refuse(lineNo, "region \"" + r->name + "\" does not fit its original size");
  return atlas.release();
}

// The hook runs while the pages still exist, and before the delete frees them with the regions. It
// must accept a page the create hook has not seen, as when a bad page size refuses the text.
void SkelAtlas_Dispose(SkelAtlas* atlas) {
  if (!atlas) return;
  if (atlas->hooks.dispose)
    for (const auto& page : atlas->pages) atlas->hooks.dispose(page.get());
  delete atlas;
}

// Returns the first exact match in reading order, so of several regions sharing a name the later
// ones are not reachable here. The atlas keeps ownership.
SkelAtlasRegion* SkelAtlas_FindRegion(const SkelAtlas* atlas, const std::string& name) {
  if (!atlas) return nullptr;
  for (const auto& r : atlas->regions)
    if (r->name == name) return r.get();
  return nullptr;
}
