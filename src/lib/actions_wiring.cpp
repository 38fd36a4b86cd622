// The action services the runner's own subsystems answer: sound through the audio engine or the
// older sound layer (whichever holds the game's sounds), CD audio through the CD player, drawing
// through the drawing layer and the asset tables, and the replacement of sprites, sounds and
// backgrounds through the asset tables. The particle system's members are the particle engine's own
// (Particle_InstallHooks); the dialogs' are the interaction built-ins'.
#include "world/room.h"
#include "world/run_room.h"
#include "lib/actions.h"
#include "audio/audio_engine.h"
#include "audio/cd_audio.h"
#include "audio/sound_older.h"
#include "assets/background.h"
#include "assets/resource_sprites.h"
#include "assets/sprite.h"
#include "assets/sprite_runtime.h"
#include "draw/draw_builtins.h"
#include "draw/primitives.h"
#include "draw/text.h"

// The layer the game's sounds belong to answers: with the new-audio option the engine plays, stops
// and checks the sound itself (a missing sound is its own business); otherwise the older layer's
// table is asked, and a missing sound is reported by the action. With the audio off nothing happens.
static bool PlaySound(int32_t sound, bool loop) {
  if (Audio_NoAudio) return true;
  if (Audio_EngineEnabled) {
    Audio_PlaySimpleSound(sound, 1, loop ? 1 : 0);
    return true;
  }
  CSound* s = Sound_Data(sound);
  if (s) Sound_Play(s, loop);
  return s != nullptr;
}

static bool StopSound(int32_t sound) {
  if (Audio_NoAudio) return true;
  if (Audio_EngineEnabled) {
    Audio_StopSound(sound);
    return true;
  }
  CSound* s = Sound_Data(sound);
  if (s) Sound_Stop(s);
  return s != nullptr;
}

static bool SoundIsPlaying(int32_t sound) {
  if (Audio_NoAudio) return false;
  if (Audio_EngineEnabled) return Audio_IsPlaying(sound);
  CSound* s = Sound_Data(sound);
  return s && Sound_IsPlaying(s);
}

// Replacing is the older layer's (with the new-audio option its table is empty: nothing to replace).
static bool SoundExists(int32_t sound) { return Sound_Exists(sound); }

static bool ReplaceSound(int32_t sound, const char* file) {
  CSound* s = Sound_Data(sound);
  return s && Sound_Replace(sound, file, s->kind, s->preload);
}

// Unscaled, unrotated, white and opaque.
static void DrawSprite(int32_t sprite, int32_t subimage, float x, float y) {
  if (CSprite* s = Sprite_Data(sprite)) s->SpriteDraw(subimage, x, y, 1, 1, 0, 0xFFFFFF, 1);
}

// Texts: the default line separation, no wrapping.
static void DrawText(float x, float y, const char* text) { GR_Text_Draw(x, y, text, -1, -1); }

static void DrawTextTransformed(float x, float y, const char* text, float xscale, float yscale, float angle) {
  GR_Text_DrawTransformed(x, y, text, -1, -1, xscale, yscale, angle);
}

// Unscaled, white and opaque; tiled over the room's area.
static void DrawBackground(int32_t background, float x, float y, bool tiled) {
  const CBackground* b = Background_Data(background);
  if (!b) return;
  if (!tiled) return b->DrawSimple(x, y);
  float width = CurrentRoom ? float(CurrentRoom->width) : 0.0f;
  float height = CurrentRoom ? float(CurrentRoom->height) : 0.0f;
  b->DrawTiled(x, y, 1, 1, true, true, 0, 0, width, height, 0xFFFFFF, 1);
}

// Colour 1 on the left (top when vertical) edge, colour 2 on the right (bottom); corners clockwise
// from the top left.
static void DrawGradient(float x1, float y1, float x2, float y2, uint32_t colour1, uint32_t colour2,
                         bool vertical) {
  if (vertical)
    GR_Draw_RectangleColour(x1, y1, x2, y2, colour1, colour1, colour2, colour2, false);
  else
    GR_Draw_RectangleColour(x1, y1, x2, y2, colour1, colour2, colour2, colour1, false);
}

static void DrawEllipseGradient(float x1, float y1, float x2, float y2, uint32_t centre, uint32_t edge) {
  GR_Draw_EllipseColour(x1, y1, x2, y2, centre, edge, false);
}

static void SetFont(int32_t font, int32_t halign) {
  GR_Text_SetFont(font);
  GR_Text_SetHAlign(halign);
}

static void DrawHealthbar(float x1, float y1, float x2, float y2, double amount, uint32_t back,
                          uint32_t minColour, uint32_t midColour, uint32_t maxColour, int32_t direction,
                          bool showBack, bool showBorder) {
  GR_Draw_Healthbar(x1, y1, x2, y2, float(amount), back, minColour, midColour, maxColour, direction, showBack,
                    showBorder);
}

static void CreateEffect(bool below, int32_t kind, float x, float y, int32_t size, uint32_t colour) {
  GR_Effect_Create(below, kind, x, y, size, colour);
}

// The sprite keeps its own flags and origin; the background its transparent, smooth and preload flags.
static bool ReplaceSprite(int32_t sprite, const char* file, int32_t frames) {
  CSprite* s = Sprite_Data(sprite);
  if (!s) return false;
  bool ok = Sprite_Replace(sprite, file, frames, s->precise, s->transparent, s->smooth, s->preload,
                           s->xorigin, s->yorigin);
  if (ok) Sprite_RefreshInstances(sprite);
  return ok;
}

static bool ReplaceBackground(int32_t background, const char* file) {
  CBackground* b = Background_Data(background);
  return b && Background_Replace(background, file, b->GetTransparent(), b->GetSmooth(), b->GetPreload());
}

void Actions_InstallEngineServices() {
  ActionServices s = Actions_GetServices();
  s.sound.play = PlaySound;
  s.sound.stop = StopSound;
  s.sound.isPlaying = SoundIsPlaying;
  s.sound.exists = SoundExists;
  s.sound.replace = ReplaceSound;
  s.cd.play = CD_Play;
  s.cd.stop = CD_Stop;
  s.cd.pause = CD_Pause;
  s.cd.resume = CD_Resume;
  s.cd.present = CD_Present;
  s.cd.playing = CD_Playing;
  s.draw.text = DrawText;
  s.draw.textTransformed = DrawTextTransformed;
  s.draw.sprite = DrawSprite;
  s.draw.background = DrawBackground;
  s.draw.rectangle = GR_Draw_Rectangle;
  s.draw.gradient = DrawGradient;
  s.draw.ellipse = GR_Draw_Ellipse;
  s.draw.ellipseGradient = DrawEllipseGradient;
  s.draw.line = GR_Draw_Line;
  s.draw.arrow = GR_Draw_Arrow;
  s.draw.setColour = F_DrawSetColour;
  s.draw.setFont = SetFont;
  s.draw.healthbar = DrawHealthbar;
  s.draw.effect = CreateEffect;
  s.game.spriteReplace = ReplaceSprite;
  s.game.backgroundReplace = ReplaceBackground;
  Actions_SetServices(&s);
}
