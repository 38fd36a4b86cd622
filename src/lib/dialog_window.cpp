/*
 * Shows a modal text-input window and answers 1, 0 or -2. Run copies the request's values into
 * working texts, sizes and opens the window, places the fields and buttons, then hands control to
 * the canvas's modal loop, which comes back through OnEvent and Draw. Events change the working
 * texts and the focus, and Draw shows them from the same state. The request's values are written
 * back after OK alone, so a cancelled dialog leaves them as they were.
 */
#include "lib/dialog_window.h"

#include <string>
#include <vector>

#include <SDL.h>

#include "lib/dialog_canvas.h"
#include "lib/dialog_queue.h"

namespace {

constexpr int kWidth = 460, kMargin = 14, kFieldHeight = 26, kButtonWidth = 84, kButtonHeight = 28,
              kLabelWidth = 90;

class DialogWindow : public DialogCanvas {
 public:
  int Run(TInputRequest& request) {
    request_ = &request;
    // The font comes first because wrapping the prompt and the height below both need its
    // measurements.
    if (!OpenFont()) return -2;
    for (int i = 0; i < request.fieldCount; i++) texts_.push_back(request.fields[i].value);
    // At most 30 lines: the window stays on the screen.
    promptLines_ = Wrap(request.prompt ? request.prompt : "", kWidth - 2 * kMargin, 30);
    // With a one-line prompt of line height 18 and two fields this gives 14 + 18 + 8 + 68 + 8 + 28
    // + 14 = 158. Layout repeats the prompt's part of the sum, so the two must change together.
    int height = kMargin + int(promptLines_.size()) * lineHeight_ + (promptLines_.empty() ? 0 : 8) +
                 request.fieldCount * (kFieldHeight + 8) + 8 + kButtonHeight + kMargin;
    if (!OpenWindow(request.title ? request.title : "", kWidth, height, SDL_WINDOW_SKIP_TASKBAR)) return -2;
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
    int answer = Modal(true);
    // Pushed after the modal loop has ended, so this dialog does not take its own quit event
    // again.
    if (requeueQuit_) {
      SDL_Event quit = {};
      quit.type = SDL_QUIT;
      SDL_PushEvent(&quit);
    }
    return answer;
  }

  // 1 and 0 end the dialog as OK and Cancel; -1 keeps it open.
  int OnEvent(const SDL_Event& e) override {
    switch (e.type) {
      case SDL_QUIT: requeueQuit_ = true; return 0;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) return 0;
        break;
      case SDL_TEXTINPUT: Type(e.text.text); break;
      case SDL_KEYDOWN:
        switch (e.key.keysym.sym) {
          case SDLK_RETURN:
          case SDLK_KP_ENTER: return 1;
          case SDLK_ESCAPE: return 0;
          // Two fields go 0, 1, 0; the test avoids a remainder by zero when there are no fields.
          case SDLK_TAB: focus_ = request_->fieldCount > 0 ? (focus_ + 1) % request_->fieldCount : 0; break;
          case SDLK_BACKSPACE:
            if (focus_ < int(texts_.size())) DialogText_DropLast(&texts_[size_t(focus_)]);
            break;
          case SDLK_v:
            // A plain v needs nothing here, since it arrives as SDL_TEXTINPUT.
            if (e.key.keysym.mod & KMOD_CTRL) {
              char* clip = SDL_GetClipboardText();
              if (clip) Type(clip);
              SDL_free(clip);
            }
            break;
          default: break;
        }
        break;
      case SDL_MOUSEBUTTONDOWN: {
        if (e.button.button != SDL_BUTTON_LEFT) break;
        int answer = -1;
        if (Inside(ok_, e.button.x, e.button.y)) answer = 1;
        if (Inside(cancel_, e.button.x, e.button.y)) answer = 0;
        for (size_t i = 0; i < fieldRects_.size(); i++)
          if (Inside(fieldRects_[i], e.button.x, e.button.y)) focus_ = int(i);
        return answer;
      }
      default: break;
    }
    return -1;
  }

  // Typed or pasted text: line breaks and other control characters are left out.
  void Type(const char* text) {
    if (focus_ >= int(texts_.size())) return;
    std::string& t = texts_[size_t(focus_)];
    // The cast keeps UTF-8 bytes: 0xC3 is 195 unsigned, but -61 where char is signed, and would be
    // dropped as a control character.
    for (const char* p = text; *p; p++)
      if (static_cast<unsigned char>(*p) >= 32 && *p != 127) t += *p;
    Dialog_CutUtf8(&t, DIALOG_ANSWER_MAX);
  }

  void Layout(int height) {
    int y = kMargin + int(promptLines_.size()) * lineHeight_ + (promptLines_.empty() ? 0 : 8);
    bool labels = false;
    for (int i = 0; i < request_->fieldCount; i++) labels |= request_->fields[i].label != nullptr;
    // One label indents every field, so they stay aligned: left is 104 and the width 342, against
    // 14 and 432 without labels.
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

  void Draw() override {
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
        // DialogText_Next advances k, giving one bullet per character rather than per byte.
        for (size_t k = 0; k < shown.size();) {
          DialogText_Next(shown, &k);
          bullets += "\xE2\x80\xA2";
        }
        shown = bullets;
      }
      // Long texts scroll so their end (where typing happens) stays visible.
      int room = r.w - 12, width = TextWidth(shown), x = r.x + 6;
      // With room 420 and width 500, x moves 80 left, so the text ends 6 pixels inside the field's
      // right edge and the caret still fits.
      if (width > room) x -= width - room;
      SDL_Rect clip = {r.x + 2, r.y + 2, r.w - 4, r.h - 4};
      SDL_RenderSetClipRect(renderer_, &clip);
      DrawText(shown, x, r.y + (r.h - lineHeight_) / 2);
      if (int(i) == focus_) {
        SDL_SetRenderDrawColor(renderer_, 20, 20, 20, 255);
        int cx = x + width + 1;
        SDL_RenderDrawLine(renderer_, cx, r.y + 5, cx, r.y + r.h - 6);
      }
      // Lifted again, or the next label and the buttons would be clipped to this field.
      SDL_RenderSetClipRect(renderer_, nullptr);
    }
    Button(ok_, "OK", true);
    Button(cancel_, "Cancel", false);
    SDL_RenderPresent(renderer_);
  }

  TInputRequest* request_ = nullptr;
  int focus_ = 0;
  bool requeueQuit_ = false;  // the game's quit request ended the dialog: it goes back to the game
  // texts_, fieldRects_ and the request's fields share one index, which focus_ also uses.
  std::vector<std::string> texts_, promptLines_;
  std::vector<SDL_Rect> fieldRects_;
  SDL_Rect ok_{}, cancel_{};
};

}  // namespace

int DialogWindow_Input(TInputRequest& request) {
  DialogWindow dialog;
  return dialog.Run(request);
}
