/*
 * Gives a dialog its window, text and modal loop. OpenFont must succeed before anything measures
 * or draws, because glyphs come from the face it loads; OpenWindow follows, so a dialog can wrap
 * its prompt first and size the window from the result. Wrap, TextWidth and DrawText all read
 * characters through GlyphFor, so measured and drawn widths agree. Modal then alternates Draw and
 * WaitEvent until OnEvent gives an answer, and events set aside in forGame_ go back to SDL's queue
 * at the end.
 */
#include "lib/dialog_canvas.h"

#include "lib/dialog_text.h"

namespace {

// Tried in this order; the first file that opens is used, and the dialog has no font when none
// does.
const char* const kFontFiles[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/TTF/DejaVuSans.ttf",
    "/usr/share/fonts/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
    "/usr/share/fonts/truetype/freefont/FreeSans.ttf",
    "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf",
};

// Limit on the events set aside during one dialog; once it is reached, later ones are dropped and
// the earliest stay.
constexpr size_t kKeptForGame = 1024;
constexpr int kFontPixels = 15;

// The window an event is for, when it is for one.
Uint32 EventWindow(const SDL_Event& e, bool* hasWindow) {
  *hasWindow = true;
  switch (e.type) {
    case SDL_WINDOWEVENT: return e.window.windowID;
    case SDL_KEYDOWN:
    case SDL_KEYUP: return e.key.windowID;
    case SDL_TEXTINPUT: return e.text.windowID;
    case SDL_TEXTEDITING: return e.edit.windowID;
    case SDL_MOUSEMOTION: return e.motion.windowID;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: return e.button.windowID;
    case SDL_MOUSEWHEEL: return e.wheel.windowID;
    default: *hasWindow = false; return 0;
  }
}

}  // namespace

DialogCanvas::~DialogCanvas() {
  // Textures go before their renderer, the renderer before its window, and the face before its
  // library. Each handle is checked because opening may have stopped part way.
  for (auto& g : glyphs_)
    if (g.second.texture) SDL_DestroyTexture(g.second.texture);
  if (face_) FreeType()->Done_Face(face_);
  if (library_) FreeType()->Done_FreeType(library_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
}

bool DialogCanvas::OpenFont() {
  // Video is the window layer's to start (with its hints and its X error handler).
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return false;
  const FreeTypeLibrary* ft = FreeType();
  if (!ft || ft->Init_FreeType(&library_) != 0) return false;
  for (const char* file : kFontFiles)
    if (ft->New_Face(library_, file, 0, &face_) == 0) break;
  if (!face_) return false;
  // A width of 0 means the same as the height. FreeType gives the metrics in 64ths of a pixel,
  // hence the shifts below: 1152 becomes 18.
  ft->Set_Pixel_Sizes(face_, 0, kFontPixels);
  lineHeight_ = int(face_->size->metrics.height >> 6);
  ascent_ = int(face_->size->metrics.ascender >> 6);
  return lineHeight_ > 0;
}

bool DialogCanvas::OpenWindow(const char* title, int width, int height, Uint32 extraFlags) {
  // Shown only once its renderer is made: making one may replace the window underneath.
  window_ = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                             SDL_WINDOW_ALWAYS_ON_TOP | SDL_WINDOW_HIDDEN | extraFlags);
  if (!window_) return false;
  renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
  if (!renderer_) return false;
  SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
  SDL_ShowWindow(window_);
  return true;
}

bool DialogCanvas::WaitEvent(SDL_Event* e, int timeoutMs, bool takeQuit) {
  if (!SDL_WaitEventTimeout(e, timeoutMs)) return false;
  bool hasWindow = false;
  Uint32 window = EventWindow(*e, &hasWindow);
  Uint32 id = SDL_GetWindowID(window_);
  // An event tied to a window is the dialog's by its id; one without a window is taken only when
  // it is the quit request and takeQuit is set.
  if (hasWindow ? window == id || window == 0 : takeQuit && e->type == SDL_QUIT) return true;
  // Mouse motion for other windows is dropped, as a stream of it would use up the room for keys
  // and buttons.
  if (e->type != SDL_MOUSEMOTION && forGame_.size() < kKeptForGame) forGame_.push_back(*e);
  return false;
}

int DialogCanvas::Modal(bool takeQuit) {
  int answer = -1;
  while (answer < 0) {
    Draw();
    SDL_Event e;
    // The wait ends after 250 ms at the latest, so the dialog is redrawn even with no input. An
    // event kept for the game also leads to a redraw and leaves the answer at -1.
    if (WaitEvent(&e, 250, takeQuit)) answer = OnEvent(e);
  }
  HandBack();
  return answer;
}

void DialogCanvas::HandBack() {
  // Done only after the loop: pushed back earlier, these events would come straight out of the
  // next wait again.
  for (SDL_Event& e : forGame_) SDL_PushEvent(&e);
  forGame_.clear();
}

// Glyphs are cached by code point once a renderer exists. Before that the result sits in
// measured_, which the next call overwrites, so use the reference before asking for another glyph.
// A character that fails to load yields a glyph of zero size and advance.
const DialogCanvas::Glyph& DialogCanvas::GlyphFor(uint32_t cp) {
  auto it = glyphs_.find(cp);
  if (it != glyphs_.end()) return it->second;
  Glyph g;
  if (FreeType()->Load_Char(face_, cp, FT_LOAD_RENDER) == 0) {
    FT_GlyphSlot slot = face_->glyph;
    g.width = int(slot->bitmap.width);
    g.height = int(slot->bitmap.rows);
    g.left = slot->bitmap_left;
    g.top = slot->bitmap_top;
    g.advance = int(slot->advance.x >> 6);
    if (g.width > 0 && g.height > 0 && slot->bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
      std::vector<Uint32> pixels(size_t(g.width) * size_t(g.height));
      for (int y = 0; y < g.height; y++)
        for (int x = 0; x < g.width; x++) {
          // Rows are pitch bytes apart, which need not equal the width. The grey value becomes the
          // alpha of a fixed dark colour: coverage 0x80 gives 0x80202020.
          Uint32 a = slot->bitmap.buffer[y * slot->bitmap.pitch + x];
          pixels[size_t(y * g.width + x)] = (a << 24) | 0x202020;
        }
      if (renderer_)
        g.texture = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, g.width,
                                      g.height);
      if (g.texture) {
        SDL_UpdateTexture(g.texture, nullptr, pixels.data(), g.width * 4);
        SDL_SetTextureBlendMode(g.texture, SDL_BLENDMODE_BLEND);
      }
    }
  }
  // Measured before the window exists (the prompt's wrapping): the texture is made on first use.
  if (!renderer_) {
    measured_ = g;
    return measured_;
  }
  return glyphs_.emplace(cp, g).first->second;
}

int DialogCanvas::TextWidth(const std::string& s) {
  int w = 0;
  for (size_t i = 0; i < s.size();) w += GlyphFor(DialogText_Next(s, &i)).advance;
  return w;
}

void DialogCanvas::DrawText(const std::string& s, int x, int y) {
  for (size_t i = 0; i < s.size();) {
    const Glyph& g = GlyphFor(DialogText_Next(s, &i));
    if (g.texture) {
      // y is the top of the line and the baseline lies ascent_ below it. With y 10, ascent_ 14 and
      // top 11, the bitmap starts at 13.
      SDL_Rect dst = {x + g.left, y + ascent_ - g.top, g.width, g.height};
      SDL_RenderCopy(renderer_, g.texture, nullptr, &dst);
    }
    x += g.advance;
  }
}

std::vector<std::string> DialogCanvas::Wrap(const std::string& text, int width, size_t maxLines) {
  std::vector<std::string> lines;
  if (text.empty()) return lines;
  size_t start = 0;  // of the line being filled
  size_t space = std::string::npos;
  int used = 0, usedAtSpace = 0;
  for (size_t i = 0; i <= text.size() && lines.size() < maxLines;) {
    if (i == text.size()) {  // a break that ends the text opens no further line
      if (start < text.size()) lines.push_back(text.substr(start));
      break;
    }
    if (text[i] == '\n') {
      lines.push_back(text.substr(start, i - start));
      start = ++i;
      space = std::string::npos;
      used = 0;
      continue;
    }
    size_t next = i;
    int advance = GlyphFor(DialogText_Next(text, &next)).advance;
    // Requiring i > start puts at least one character on each wrapped line, so a width narrower
    // than a single glyph cannot stall the loop.
    if (used + advance > width && i > start) {
      if (text[i] == ' ') {  // the break takes the space that does not fit
        lines.push_back(text.substr(start, i - start));
        start = i = next;
        used = 0;
      } else if (space != std::string::npos) {  // at the last space, which the break takes
        lines.push_back(text.substr(start, space - start));
        start = space + 1;
        // What follows the space is already measured and stays on the new line. With 10-pixel
        // characters and width 50, "ab cdef" overflows at 'e': "ab" is pushed, used drops from 50
        // to 20 for "cd", and 'e' is tried again.
        used -= usedAtSpace;
      } else {  // a word wider than the line
        lines.push_back(text.substr(start, i - start));
        start = i;
        used = 0;
      }
      space = std::string::npos;
      continue;
    }
    if (text[i] == ' ') {
      space = i;
      usedAtSpace = used + advance;
    }
    used += advance;
    i = next;
  }
  return lines;
}

void DialogCanvas::Fill(const SDL_Rect& r, Uint8 shade) {
  SDL_SetRenderDrawColor(renderer_, shade, shade, shade, 255);
  SDL_RenderFillRect(renderer_, &r);
}

void DialogCanvas::Frame(const SDL_Rect& r, Uint8 shade) {
  SDL_SetRenderDrawColor(renderer_, shade, shade, shade, 255);
  SDL_RenderDrawRect(renderer_, &r);
}

void DialogCanvas::Button(const SDL_Rect& r, const char* label, bool isDefault) {
  Fill(r, 225);
  Frame(r, isDefault ? 60 : 140);
  std::string text = label;
  DrawText(text, r.x + (r.w - TextWidth(text)) / 2, r.y + (r.h - lineHeight_) / 2);
}
