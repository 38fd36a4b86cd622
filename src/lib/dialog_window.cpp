#include "lib/dialog_window.h"

#include <map>
#include <string>
#include <vector>

#include <SDL.h>

#include "lib/dialog_queue.h"
#include "assets/freetype_library.h"

namespace {

const char* const kFontFiles[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/TTF/DejaVuSans.ttf",
    "/usr/share/fonts/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
    "/usr/share/fonts/truetype/freefont/FreeSans.ttf",
    "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf",
};

constexpr size_t kKeptForGame = 1024;
constexpr int kWidth = 460, kMargin = 14, kFontPixels = 15, kFieldHeight = 26, kButtonWidth = 84,
              kButtonHeight = 28, kLabelWidth = 90;

struct Glyph {
  SDL_Texture* texture = nullptr;
  int width = 0, height = 0, left = 0, top = 0, advance = 0;
};

}  // namespace

namespace {

class DialogWindow {
 public:
  ~DialogWindow() {
    for (auto& g : glyphs_)
      if (g.second.texture) SDL_DestroyTexture(g.second.texture);
    if (face_) FreeType()->Done_Face(face_);
    if (library_) FreeType()->Done_FreeType(library_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
  }

  bool OpenFont() {
    const FreeTypeLibrary* ft = FreeType();
    if (!ft || ft->Init_FreeType(&library_) != 0) return false;
    for (const char* file : kFontFiles)
      if (ft->New_Face(library_, file, 0, &face_) == 0) break;
    if (!face_) return false;
    ft->Set_Pixel_Sizes(face_, 0, kFontPixels);
    lineHeight_ = int(face_->size->metrics.height >> 6);
    ascent_ = int(face_->size->metrics.ascender >> 6);
    return lineHeight_ > 0;
  }

  int Run(TInputRequest& request) {
    request_ = &request;
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0 && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return -2;
    if (!OpenFont()) return -2;
    for (int i = 0; i < request.fieldCount; i++) texts_.push_back(request.fields[i].value);
    promptLines_ = Wrap(request.prompt ? request.prompt : "", kWidth - 2 * kMargin);
    if (promptLines_.size() > 30) promptLines_.resize(30);  // the window stays on the screen
    int height = kMargin + int(promptLines_.size()) * lineHeight_ + (promptLines_.empty() ? 0 : 8) +
                 request.fieldCount * (kFieldHeight + 8) + 8 + kButtonHeight + kMargin;
    window_ =
        SDL_CreateWindow(request.title ? request.title : "", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                         kWidth, height, SDL_WINDOW_ALWAYS_ON_TOP | SDL_WINDOW_SKIP_TASKBAR);
    if (!window_) return -2;
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    if (!renderer_) return -2;
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
    Layout(height);
    SDL_RaiseWindow(window_);
    // Text input stays as the game had it (its typed characters come from the same events).
    bool textInputWasOn = SDL_IsTextInputActive() == SDL_TRUE;
    SDL_StartTextInput();
    int answer = Loop();
    if (!textInputWasOn) SDL_StopTextInput();
    if (answer == 1)
      for (int i = 0; i < request.fieldCount; i++) {
        request.fields[i].value = texts_[size_t(i)];
        Dialog_CutUtf8(&request.fields[i].value, DIALOG_ANSWER_MAX);
      }
    for (std::string& t : texts_) Dialog_Wipe(&t);
    return answer;
  }

 private:
  int Loop() {
    Uint32 id = SDL_GetWindowID(window_);
    // Keys typed while no window has the focus (id 0) are taken as the dialog's: it is modal.
    auto ours = [id](Uint32 windowId) { return windowId == id || windowId == 0; };
    bool requeueQuit = false;
    // What belongs to the game (its window's keys and buttons, pads plugged in) is handed back
    // when the dialog closes, so no key stays held and no device goes unseen.
    std::vector<SDL_Event> forGame;
    int answer = -1;
    while (answer < 0) {
      Draw();
      SDL_Event e;
      if (!SDL_WaitEventTimeout(&e, 250)) continue;
      bool hasWindow = false;
      Uint32 window = EventWindow(e, &hasWindow);
      if (hasWindow ? !ours(window) : e.type != SDL_QUIT) {
        if (e.type != SDL_MOUSEMOTION && forGame.size() < kKeptForGame) forGame.push_back(e);
        continue;
      }
      switch (e.type) {
        case SDL_QUIT:
          requeueQuit = true;
          answer = 0;
          break;
        case SDL_WINDOWEVENT:
          if (ours(e.window.windowID) && e.window.event == SDL_WINDOWEVENT_CLOSE) answer = 0;
          break;
        case SDL_TEXTINPUT:
          if (ours(e.text.windowID)) Type(e.text.text);
          break;
        case SDL_KEYDOWN:
          if (!ours(e.key.windowID)) break;
          switch (e.key.keysym.sym) {
            case SDLK_RETURN:
            case SDLK_KP_ENTER: answer = 1; break;
            case SDLK_ESCAPE: answer = 0; break;
            case SDLK_TAB: focus_ = request_->fieldCount > 0 ? (focus_ + 1) % request_->fieldCount : 0; break;
            case SDLK_BACKSPACE:
              if (focus_ < int(texts_.size())) DialogText_DropLast(&texts_[size_t(focus_)]);
              break;
            case SDLK_v:
              if (e.key.keysym.mod & KMOD_CTRL) {
                char* clip = SDL_GetClipboardText();
                if (clip) Type(clip);
                SDL_free(clip);
              }
              break;
            default: break;
          }
          break;
        case SDL_MOUSEBUTTONDOWN:
          if (!ours(e.button.windowID) || e.button.button != SDL_BUTTON_LEFT) break;
          if (Inside(ok_, e.button.x, e.button.y)) answer = 1;
          if (Inside(cancel_, e.button.x, e.button.y)) answer = 0;
          for (size_t i = 0; i < fieldRects_.size(); i++)
            if (Inside(fieldRects_[i], e.button.x, e.button.y)) focus_ = int(i);
          break;
        default: break;
      }
    }
    for (SDL_Event& e : forGame) SDL_PushEvent(&e);
    if (requeueQuit) {
      SDL_Event quit = {};
      quit.type = SDL_QUIT;
      SDL_PushEvent(&quit);
    }
    return answer;
  }

  // The window an event is for, when it is for one.
  static Uint32 EventWindow(const SDL_Event& e, bool* hasWindow) {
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

  // Typed or pasted text: line breaks and other control characters are left out.
  void Type(const char* text) {
    if (focus_ >= int(texts_.size())) return;
    std::string& t = texts_[size_t(focus_)];
    for (const char* p = text; *p; p++)
      if (static_cast<unsigned char>(*p) >= 32 && *p != 127) t += *p;
    Dialog_CutUtf8(&t, DIALOG_ANSWER_MAX);
  }

  static bool Inside(const SDL_Rect& r, int x, int y) {
    return x >= r.x && y >= r.y && x < r.x + r.w && y < r.y + r.h;
  }

  void Layout(int height) {
    int y = kMargin + int(promptLines_.size()) * lineHeight_ + (promptLines_.empty() ? 0 : 8);
    bool labels = false;
    for (int i = 0; i < request_->fieldCount; i++) labels |= request_->fields[i].label != nullptr;
    int left = kMargin + (labels ? kLabelWidth : 0);
    for (int i = 0; i < request_->fieldCount; i++) {
      fieldRects_.push_back({left, y, kWidth - kMargin - left, kFieldHeight});
      y += kFieldHeight + 8;
    }
    ok_ = {kWidth - kMargin - 2 * kButtonWidth - 8, height - kMargin - kButtonHeight, kButtonWidth,
           kButtonHeight};
    cancel_ = {kWidth - kMargin - kButtonWidth, height - kMargin - kButtonHeight, kButtonWidth,
               kButtonHeight};
  }

  const Glyph& GlyphFor(uint32_t cp) {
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
            Uint32 a = slot->bitmap.buffer[y * slot->bitmap.pitch + x];
            pixels[size_t(y * g.width + x)] = (a << 24) | 0x202020;
          }
        if (renderer_)
          g.texture = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC,
                                        g.width, g.height);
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

  int TextWidth(const std::string& s) {
    int w = 0;
    for (size_t i = 0; i < s.size();) w += GlyphFor(DialogText_Next(s, &i)).advance;
    return w;
  }

  void DrawText(const std::string& s, int x, int y) {
    for (size_t i = 0; i < s.size();) {
      const Glyph& g = GlyphFor(DialogText_Next(s, &i));
      if (g.texture) {
        SDL_Rect dst = {x + g.left, y + ascent_ - g.top, g.width, g.height};
        SDL_RenderCopy(renderer_, g.texture, nullptr, &dst);
      }
      x += g.advance;
    }
  }

  // Lines at the prompt's breaks, wrapped at word boundaries to the width.
  std::vector<std::string> Wrap(const std::string& text, int width) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start <= text.size() && !text.empty()) {
      size_t end = text.find('\n', start);
      std::string para = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
      std::string line;
      size_t p = 0;
      while (p <= para.size()) {
        size_t space = para.find(' ', p);
        std::string word = para.substr(p, space == std::string::npos ? std::string::npos : space - p);
        std::string candidate = line.empty() ? word : line + " " + word;
        if (!line.empty() && TextWidth(candidate) > width) {
          lines.push_back(line);
          line = word;
        } else {
          line = candidate;
        }
        if (space == std::string::npos) break;
        p = space + 1;
      }
      lines.push_back(line);
      if (end == std::string::npos || lines.size() > 40) break;
      start = end + 1;
    }
    return lines;
  }

  void Fill(const SDL_Rect& r, Uint8 shade) {
    SDL_SetRenderDrawColor(renderer_, shade, shade, shade, 255);
    SDL_RenderFillRect(renderer_, &r);
  }
  void Frame(const SDL_Rect& r, Uint8 shade) {
    SDL_SetRenderDrawColor(renderer_, shade, shade, shade, 255);
    SDL_RenderDrawRect(renderer_, &r);
  }

  void Button(const SDL_Rect& r, const char* label, bool isDefault) {
    Fill(r, 225);
    Frame(r, isDefault ? 60 : 140);
    std::string text = label;
    DrawText(text, r.x + (r.w - TextWidth(text)) / 2, r.y + (r.h - lineHeight_) / 2);
  }

  void Draw() {
    SDL_SetRenderDrawColor(renderer_, 240, 240, 240, 255);
    SDL_RenderClear(renderer_);
    int y = kMargin;
    for (const std::string& line : promptLines_) {
      DrawText(line, kMargin, y);
      y += lineHeight_;
    }
    for (size_t i = 0; i < fieldRects_.size(); i++) {
      const SDL_Rect& r = fieldRects_[i];
      const TInputField& f = request_->fields[i];
      if (f.label) DrawText(f.label, kMargin, r.y + (r.h - lineHeight_) / 2);
      Fill(r, 255);
      Frame(r, int(i) == focus_ ? 40 : 150);
      std::string shown = texts_[i];
      if (f.hidden) {
        std::string bullets;
        for (size_t k = 0; k < shown.size();) {
          DialogText_Next(shown, &k);
          bullets += "\xE2\x80\xA2";
        }
        shown = bullets;
      }
      // Long texts scroll so their end (where typing happens) stays visible.
      int room = r.w - 12, width = TextWidth(shown), x = r.x + 6;
      if (width > room) x -= width - room;
      SDL_Rect clip = {r.x + 2, r.y + 2, r.w - 4, r.h - 4};
      SDL_RenderSetClipRect(renderer_, &clip);
      DrawText(shown, x, r.y + (r.h - lineHeight_) / 2);
      if (int(i) == focus_) {
        SDL_SetRenderDrawColor(renderer_, 20, 20, 20, 255);
        int cx = x + width + 1;
        SDL_RenderDrawLine(renderer_, cx, r.y + 5, cx, r.y + r.h - 6);
      }
      SDL_RenderSetClipRect(renderer_, nullptr);
    }
    Button(ok_, "OK", true);
    Button(cancel_, "Cancel", false);
    SDL_RenderPresent(renderer_);
  }

  TInputRequest* request_ = nullptr;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
  int lineHeight_ = 0, ascent_ = 0, focus_ = 0;
  std::map<uint32_t, Glyph> glyphs_;
  Glyph measured_;
  std::vector<std::string> texts_, promptLines_;
  std::vector<SDL_Rect> fieldRects_;
  SDL_Rect ok_{}, cancel_{};
};

}  // namespace

int DialogWindow_Input(TInputRequest& request) {
  DialogWindow dialog;
  return dialog.Run(request);
}
