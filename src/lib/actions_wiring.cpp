// The action services the runner's own subsystems answer already: sound through the audio engine
// (or the older sound layer, which holds no sounds), CD audio through the CD player, sprite drawing
// and the replacement of sprites and backgrounds through the asset tables.
#include "lib/actions.h"
#include "audio/audio_engine.h"
#include "audio/cd_audio.h"
#include "assets/background.h"
#include "assets/resource_sprites.h"
#include "assets/sprite.h"
#include "assets/sprite_runtime.h"

// With the new-audio flag the engine plays, stops and checks the sound itself (a missing sound is
// its own business); without it the older layer is asked, and it has no sound to give.
static bool PlaySound(int32_t sound, bool loop) {
  if (Audio_NoAudio) return true;
  if (!Audio_EngineEnabled) return false;
  Audio_PlaySimpleSound(sound, 1, loop ? 1 : 0);
  return true;
}

static bool StopSound(int32_t sound) {
  if (Audio_NoAudio) return true;
  if (!Audio_EngineEnabled) return false;
  Audio_StopSound(sound);
  return true;
}

static bool SoundIsPlaying(int32_t sound) {
  return !Audio_NoAudio && Audio_EngineEnabled && Audio_IsPlaying(sound);
}

// Unscaled, unrotated, white and opaque.
static void DrawSprite(int32_t sprite, int32_t subimage, float x, float y) {
  if (CSprite* s = Sprite_Data(sprite)) s->SpriteDraw(subimage, x, y, 1, 1, 0, 0xFFFFFF, 1);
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
  s.cd.play = CD_Play;
  s.cd.stop = CD_Stop;
  s.cd.pause = CD_Pause;
  s.cd.resume = CD_Resume;
  s.cd.present = CD_Present;
  s.cd.playing = CD_Playing;
  s.draw.sprite = DrawSprite;
  s.game.spriteReplace = ReplaceSprite;
  s.game.backgroundReplace = ReplaceBackground;
  Actions_SetServices(&s);
}
