// The error dialog's window (see dialog_window.h).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <SDL.h>

#include "lib/dialog_canvas.h"
#include "lib/dialog_window.h"

namespace {

// The dialog's layout in dialog units, as a Windows dialog of an 8-point font lays it out: a unit is
// a quarter of the font's average character width across and an eighth of its height down.
SDL_Rect Units(int x, int y, int w, int h) {
  auto across = [](int u) { return u * 3 / 2; };
  auto down = [](int u) { return u * 13 / 8; };
  return {across(x), down(y), across(w), down(h)};
}

constexpr int kScrollBarWidth = 16, kTextPadding = 4, kWheelLines = 3;
constexpr size_t kMaxLines = 100000;

class ErrorWindow : public DialogCanvas {
 public:
  int Run(TErrorDialogText* text, bool ignoreAllowed) {
    text_ = text;
    if (!OpenFont()) return Unavailable("no font for it");
    const SDL_Rect size = Units(0, 0, 399, 307);
    edit_ = Units(7, 7, 385, 273);
    // In the dialog's tab order; Ignore only for an error the game can go on from.
    buttons_.push_back({"Copy", Units(291, 286, 50, 14), COPY});
    buttons_.push_back({"Clear", Units(342, 286, 50, 14), CLEAR});
    buttons_.push_back({"Abort", Units(7, 286, 50, 14), ABORT});
    if (ignoreAllowed) buttons_.push_back({"Ignore", Units(65, 286, 50, 14), IGNORE});
    if (!OpenWindow("Code Error", size.w, size.h, 0)) return Unavailable(SDL_GetError());
    Rewrap();
    SDL_RaiseWindow(window_);
    // A click on a button of the dialog while it has not the focus presses it, as it would on
    // Windows; SDL would take it as only focusing the window.
    const char* hint = SDL_GetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH);
    const std::string clickThrough = hint ? hint : "";
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    int answer = Modal(false);
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, hint ? clickThrough.c_str() : nullptr);
    return answer;
  }

 private:
  // The dialog cannot be shown here: said once, and the plain message box takes its place.
  static int Unavailable(const char* why) {
    std::fprintf(stderr, "error dialog: its window cannot be opened (%s); a plain box instead\n", why);
    return -2;
  }

  enum Action { COPY, CLEAR, ABORT, IGNORE };
  struct ButtonSpot {
    const char* label;
    SDL_Rect rect;
    Action action;
  };

  // Only Abort and Ignore end it: closing the window, Escape and a quit request of the game's do not
  // (the quit stays queued for the game).
  int OnEvent(const SDL_Event& e) override {
    switch (e.type) {
      case SDL_KEYDOWN: return Key(e.key.keysym);
      case SDL_MOUSEWHEEL: ScrollBy(-e.wheel.y * kWheelLines); break;
      case SDL_MOUSEBUTTONDOWN:
        if (e.button.button != SDL_BUTTON_LEFT) break;
        pressed_ = ButtonAt(e.button.x, e.button.y);
        if (pressed_ < 0) Track(e.button.x, e.button.y);
        break;
      case SDL_MOUSEBUTTONUP: {
        if (e.button.button != SDL_BUTTON_LEFT) break;
        // A button acts when the press that began on it ends on it too.
        const int pressed = pressed_;
        pressed_ = -1;
        if (pressed >= 0 && ButtonAt(e.button.x, e.button.y) == pressed) {
          focus_ = pressed;
          return Press(pressed);
        }
        break;
      }
      default: break;
    }
    return -1;
  }

  int Key(const SDL_Keysym& key) {
    const int count = int(buttons_.size());
    switch (key.sym) {
      case SDLK_TAB: focus_ = (focus_ + ((key.mod & KMOD_SHIFT) ? count - 1 : 1)) % count; break;
      case SDLK_SPACE:
      case SDLK_RETURN:
      case SDLK_KP_ENTER: return Press(focus_);
      case SDLK_UP: ScrollBy(-1); break;
      case SDLK_DOWN: ScrollBy(1); break;
      case SDLK_PAGEUP: ScrollBy(-VisibleLines()); break;
      case SDLK_PAGEDOWN: ScrollBy(VisibleLines()); break;
      case SDLK_HOME: ScrollBy(-int(lines_.size())); break;
      case SDLK_END: ScrollBy(int(lines_.size())); break;
      default: break;
    }
    return -1;
  }

  // 1 Abort, 0 Ignore, -1 for a button that leaves the dialog open.
  int Press(int index) {
    switch (buttons_[size_t(index)].action) {
      case COPY: ErrorDialog_Copy(*text_); break;
      case CLEAR:
        ErrorDialog_Clear(text_);
        Rewrap();
        break;
      case ABORT: return 1;
      case IGNORE: return 0;
    }
    return -1;
  }

  int ButtonAt(int x, int y) const {
    for (size_t i = 0; i < buttons_.size(); i++)
      if (Inside(buttons_[i].rect, x, y)) return int(i);
    return -1;
  }

  SDL_Rect Bar() const {
    return {edit_.x + edit_.w - kScrollBarWidth, edit_.y + 1, kScrollBarWidth - 1, edit_.h - 2};
  }
  SDL_Rect Thumb() const {
    const SDL_Rect bar = Bar();
    const int total = int(lines_.size()), shown = VisibleLines();
    if (total <= shown) return bar;
    const int h = std::max(12, int(int64_t(bar.h) * shown / total));
    const int y = bar.y + int(int64_t(bar.h - h) * top_ / (total - shown));
    return {bar.x, y, bar.w, h};
  }
  // A press on the scroll bar's track pages towards it.
  void Track(int x, int y) {
    if (!Inside(Bar(), x, y)) return;
    const SDL_Rect thumb = Thumb();
    if (y < thumb.y) ScrollBy(-VisibleLines());
    if (y >= thumb.y + thumb.h) ScrollBy(VisibleLines());
  }

  int VisibleLines() const { return std::max(1, (edit_.h - 2 * kTextPadding) / lineHeight_); }
  void ScrollBy(int lines) {
    const int last = std::max(0, int(lines_.size()) - VisibleLines());
    top_ = std::min(std::max(top_ + lines, 0), last);
  }
  void Rewrap() {
    lines_ = Wrap(text_->shown, edit_.w - kScrollBarWidth - 2 * kTextPadding, kMaxLines);
    top_ = 0;
  }

  void Draw() override {
    SDL_SetRenderDrawColor(renderer_, 240, 240, 240, 255);
    SDL_RenderClear(renderer_);
    Fill(edit_, 255);
    Frame(edit_, 150);
    SDL_Rect clip = {edit_.x + 1, edit_.y + 1, edit_.w - kScrollBarWidth - 1, edit_.h - 2};
    SDL_RenderSetClipRect(renderer_, &clip);
    const int shown = VisibleLines();
    for (int i = 0; i < shown && top_ + i < int(lines_.size()); i++)
      DrawText(lines_[size_t(top_ + i)], edit_.x + kTextPadding, edit_.y + kTextPadding + i * lineHeight_);
    SDL_RenderSetClipRect(renderer_, nullptr);
    Fill(Bar(), 230);
    if (int(lines_.size()) > shown) Fill(Thumb(), 190);
    for (size_t i = 0; i < buttons_.size(); i++)
      Button(buttons_[i].rect, buttons_[i].label, int(i) == focus_);
    SDL_RenderPresent(renderer_);
  }

  TErrorDialogText* text_ = nullptr;
  SDL_Rect edit_{};
  std::vector<ButtonSpot> buttons_;
  std::vector<std::string> lines_;
  int top_ = 0, focus_ = 0, pressed_ = -1;
};

}  // namespace

int DialogWindow_Error(TErrorDialogText* text, bool ignoreAllowed) {
  ErrorWindow dialog;
  return dialog.Run(text, ignoreAllowed);
}
