// What the dialog windows of our own share: an SDL window with a software renderer, text drawn
// with FreeType from a sans font of the system, plain filled and framed boxes, and a modal wait
// that takes the events of the dialog's window and keeps everything else for the game (its
// window's keys and buttons, pads plugged in), handed back when the dialog closes so no key stays
// held and no device goes unseen. Waiting pumps SDL's event loop, which also answers the display's
// requests to the program (its clipboard).
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <SDL.h>

#include "assets/freetype_library.h"

class DialogCanvas {
 public:
  DialogCanvas() = default;
  DialogCanvas(const DialogCanvas&) = delete;
  DialogCanvas& operator=(const DialogCanvas&) = delete;
  virtual ~DialogCanvas();

 protected:
  // SDL video and a font; false when either is missing.
  bool OpenFont();
  // The window, always on top, centred, with a software renderer.
  bool OpenWindow(const char* title, int width, int height, Uint32 extraFlags);

  // The modal wait: draws, then hands each of the dialog's events to OnEvent until it answers (an
  // answer is 0 or more). The dialog's events are those for its window (or for no window, as keys
  // typed while no window has the focus: the dialog is modal) and, when takeQuit, the quit
  // request; the rest is kept for the game, and handed back to its queue once there is an answer.
  int Modal(bool takeQuit);
  virtual void Draw() = 0;
  // The answer the event gives, or -1 to go on waiting.
  virtual int OnEvent(const SDL_Event& e) = 0;

  int TextWidth(const std::string& s);
  void DrawText(const std::string& s, int x, int y);
  // Lines at the text's breaks, wrapped to the width at spaces (a word wider than the width is cut
  // between characters); at most maxLines.
  std::vector<std::string> Wrap(const std::string& text, int width, size_t maxLines);
  void Fill(const SDL_Rect& r, Uint8 shade);
  void Frame(const SDL_Rect& r, Uint8 shade);
  void Button(const SDL_Rect& r, const char* label, bool isDefault);
  static bool Inside(const SDL_Rect& r, int x, int y) {
    return x >= r.x && y >= r.y && x < r.x + r.w && y < r.y + r.h;
  }

  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  int lineHeight_ = 0, ascent_ = 0;

 private:
  struct Glyph {
    SDL_Texture* texture = nullptr;
    int width = 0, height = 0, left = 0, top = 0, advance = 0;
  };
  const Glyph& GlyphFor(uint32_t cp);
  // Waits at most timeoutMs for an event; true when it is the dialog's.
  bool WaitEvent(SDL_Event* e, int timeoutMs, bool takeQuit);
  // Hands what was kept back to the game's queue.
  void HandBack();

  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
  std::map<uint32_t, Glyph> glyphs_;
  Glyph measured_;
  std::vector<SDL_Event> forGame_;
};
