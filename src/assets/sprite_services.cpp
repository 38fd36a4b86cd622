/*
 * Connects the sprite table to the geometry, instance and built-in variable code through tables of
 * plain functions. Each adapter looks its sprite up by index at the time of the call and keeps no
 * pointer, so sprites may be replaced or deleted between calls. A missing sprite gives false, or
 * -1 for the frame count. SpriteAssets_Install also registers the loader, name finder, clearing
 * and texture creator that game data loading goes through.
 */
#include "assets/sprite_services.h"

#include "core/constants.h"
#include "gamedata/chunk_dispatch.h"
#include "gamedata/le_bytes.h"
#include "gamedata/texture_setup.h"
#include "world/builtin_variables_services.h"
#include "world/geometry.h"
#include "world/instance.h"
#include "assets/sprite.h"
#include "assets/texture.h"

namespace {

// info is written only on success; callers must test the result before reading it.
bool Info(int32_t index, CollisionSpriteInfo* info) {
  CSprite* s = Sprite_Data(index);
  if (!s) return false;
  *info = {s->frameCount, s->bbox[0], s->bbox[1], s->bbox[2], s->bbox[3],
           s->xorigin,    s->yorigin, s->width,   s->height,  s->precise};
  return true;
}

// A missing sprite counts as no hit, as it does in the other shape tests below.
bool Point(int32_t sprite, int32_t frame, const int32_t* box, int32_t x, int32_t y, float xs, float ys,
           float angle, int32_t px, int32_t py) {
  CSprite* s = Sprite_Data(sprite);
  return s && s->PreciseCollisionPoint(frame, box, x, y, xs, ys, angle, px, py);
}

bool Rectangle(int32_t sprite, int32_t frame, const int32_t* box, int32_t x, int32_t y, float xs, float ys,
               float angle, const int32_t* rect) {
  CSprite* s = Sprite_Data(sprite);
  return s && s->PreciseCollisionRectangle(frame, box, x, y, xs, ys, angle, rect);
}

bool Ellipse(int32_t sprite, int32_t frame, const int32_t* box, int32_t x, int32_t y, float xs, float ys,
             float angle, const int32_t* rect) {
  CSprite* s = Sprite_Data(sprite);
  return s && s->PreciseCollisionEllipse(frame, box, x, y, xs, ys, angle, rect);
}

bool Line(int32_t sprite, int32_t frame, const int32_t* box, int32_t x, int32_t y, float xs, float ys,
          float angle, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  CSprite* s = Sprite_Data(sprite);
  return s && s->PreciseCollisionLine(frame, box, x, y, xs, ys, angle, x1, y1, x2, y2);
}

bool Instances(int32_t spriteA, int32_t frameA, const int32_t* boxA, int32_t xA, int32_t yA, float xsA,
               float ysA, float angleA, int32_t spriteB, int32_t frameB, const int32_t* boxB, int32_t xB,
               int32_t yB, float xsB, float ysB, float angleB) {
  CSprite* a = Sprite_Data(spriteA);
  return a && PreciseCollision(a, frameA, boxA, xA, yA, xsA, ysA, angleA, Sprite_Data(spriteB), frameB, boxB,
                               xB, yB, xsB, ysB, angleB);
}

int32_t FrameCount(int32_t index) {
  CSprite* s = Sprite_Data(index);
  // The -1 tells a missing sprite from one that exists but has no frames, which gives 0.
  return s ? s->frameCount : -1;
}

// The four outputs are left unwritten when the sprite is missing.
bool Measures(int32_t index, int32_t* width, int32_t* height, int32_t* xorigin, int32_t* yorigin) {
  CSprite* s = Sprite_Data(index);
  if (!s) return false;
  *width = s->width;
  *height = s->height;
  *xorigin = s->xorigin;
  *yorigin = s->yorigin;
  return true;
}

// Filled by position, so the order here must follow the member order of GeometryServices.
const GeometryServices kGeometry = {Info, Point, Rectangle, Ellipse, Line, Instances};

}  // namespace

void SpriteAssets_InstallServices() {
  Geometry_SetServices(&kGeometry);
  // The current set is fetched first and one member replaced, so services installed by others
  // survive.
  InstanceServices inst = Instance_GetServices();
  inst.spriteFrameCount = FrameCount;
  Instance_SetServices(&inst);
  // Starts out all null in case no services are installed yet; otherwise the current ones are
  // copied and only spriteInfo changes.
  BuiltinVariableServices vars = {};
  if (const BuiltinVariableServices* current = BuiltinVariables_Services()) vars = *current;
  vars.spriteInfo = Measures;
  BuiltinVariables_SetServices(&vars);
}

void SpriteAssets_Install() {
  // Registrations must be in place before the game data is read, since the SPRT chunk and the
  // texture pages are handled through them.
  GameData_RegisterChunkLoader(ChunkCodeOf("SPRT"), Sprite_Load, Sprite_CheckChunk);
  Code_Constant_SetAssetFinder(ASSET_FIND_SPRITE, Sprite_Find);
  GameData_RegisterClear(CLEAR_SPRITE, Sprite_Clear);
  Texture_SetCreator(Texture_CreateForGameData);
  SpriteAssets_InstallServices();
}
