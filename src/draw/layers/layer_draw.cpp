// The layer pass of the room drawing (layers from the greatest depth to the smallest, each with its
// scripts and its elements in list order), the draw events walked by layer, and the per-step layer
// update.
#include "draw/layers/layer_draw.h"

#include <cmath>

#include "core/value.h"
#include "gamedata/game_header.h"
#include "gfx/batch.h"
#include "gfx/d3d_device.h"
#include "gfx/matrix.h"
#include "gfx/render_state.h"
#include "gfx/transform.h"
#include "world/event_dispatch.h"
#include "world/frame_clock.h"
#include "world/instance.h"
#include "world/object.h"
#include "world/room.h"
#include "world/run_room.h"
#include "world/script.h"
#include "assets/background.h"
#include "assets/sprite.h"
#include "assets/texture.h"
#include "draw/layers/layer_model.h"
#include "draw/layers/tilemap.h"
#include "draw/room_draw.h"

namespace {

// Optional callbacks for shaders and particle systems, shared by the drawing pass and the event
// walk. An empty table is valid: each call tests its pointer first, and a null one leaves that
// step out.
LayerDrawHooks s_hooks = {};

// Tests a box against a rectangle held as left, top, right, bottom. A negative scale gives a
// negative size, so the ends are put in order first: x 100 with w -32 spans 68 to 100. Boxes that
// merely touch an edge count as overlapping.
bool Overlaps(float x, float y, float w, float h, const int32_t rect[4]) {
  float x1 = x, x2 = x + w, y1 = y, y2 = y + h;
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  return !(x2 < float(rect[0]) || x1 > float(rect[2]) || y2 < float(rect[1]) || y1 > float(rect[3]));
}

// Cuts the fraction off, so 2.9 gives frame 2. The first test is written as a negated comparison
// so that NaN fails it too; NaN and values outside the int32 range give 0, because converting them
// would be undefined behaviour.
int32_t TruncFrame(float f) {
  if (!(f > -2147483648.0f) || f >= 2147483647.0f) return 0;
  return int32_t(f);
}

// Fills the whole target with a colour: identity transforms, culling off, one strip in clip space. Under
// a user shader the strip carries texture coordinates and the shader's texture, which it may sample.
void FillTarget(uint32_t colour, float alpha) {
  Matrix saved[3], identity;
  for (int i = 0; i < 3; i++) GR_D3D_GetMatrix(i, &saved[i]);
  Matrix_Identity(&identity);
  for (int i = 0; i < 3; i++) GR_D3D_SetMatrix(i, identity);
  g_States.PushState();
  g_States.SetRenderState(8, 0);
  uint32_t c = Texture_VertexColour(colour, alpha);
  const float corners[4][2] = {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
  CD3DTexture* shaderTexture = nullptr;
  if (s_hooks.userShader && s_hooks.userShader(&shaderTexture)) {
    const float uv[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
    // The stride must match the vertex layout: three floats, a colour and two floats make 24 bytes
    // here, and 16 without the texture coordinates. No vertices are written if the allocation
    // gives null.
    if (auto* v = reinterpret_cast<VertexPCT*>(GR_D3D_AllocVerts(5, shaderTexture, 24, 4)))
      for (int i = 0; i < 4; i++) v[i] = {corners[i][0], corners[i][1], 1.0f, c, uv[i][0], uv[i][1]};
  } else {
    CD3DTexture* white = g_D3D.whiteTexture >= 0 ? Texture_Get(g_D3D.whiteTexture) : nullptr;
    if (auto* v = reinterpret_cast<VertexPC*>(GR_D3D_AllocVerts(5, white, 16, 4)))
      for (int i = 0; i < 4; i++) v[i] = {corners[i][0], corners[i][1], 1.0f, c};
  }
  // The strip is only queued until now, so it has to be flushed while the identity matrices and
  // the culling state are still in force.
  GraphicsFlush();
  GR_D3D_SetMatrix(GR_MATRIX_VIEW, saved[0]);
  // The flag is lowered just for putting the saved projection back, then returns to its former
  // value for later projection changes.
  bool half = g_Transform.halfPixelOffset;
  g_Transform.halfPixelOffset = false;
  GR_D3D_SetMatrix(GR_MATRIX_PROJECTION, saved[1]);
  g_Transform.halfPixelOffset = half;
  GR_D3D_SetMatrix(GR_MATRIX_WORLD, saved[2]);
  g_States.PopState();
}

bool InstanceDrawable(const CInstance* inst) {
  return inst && !inst->markedForRemoval && !inst->deactivated && inst->visible && inst->object;
}

// The instance of an instance element while it is really attached (and alive).
CInstance* ElementInstance(CLayerElement* e) {
  // The id stored in the element must match the instance's own id; a mismatch gives null, which
  // callers treat like an element without an instance.
  auto* ie = static_cast<CInstanceLayerElement*>(e);
  CInstance* inst = ie->instance;
  return inst && inst->id == ie->instanceId ? inst : nullptr;
}

// Sets the depth and shader before the begin script, so whatever that script draws already uses
// them. A forced depth replaces the layer's own. The number reaches the script as the event
// sub-kind: 0 from the drawing pass, the event's sub-kind from the event walk.
void BeginLayer(CLayer* layer, int32_t number) {
  GR_SetDepth(float(g_LayerSystem.forceDepth ? g_LayerSystem.forcedDepth : layer->depth));
  if (layer->shader != -1 && s_hooks.shaderSet) s_hooks.shaderSet(layer->shader);
  RoomDraw_RunLayerScript(layer->id, layer->scriptBegin, 8, number);
}

// Mirrors BeginLayer in reverse: the end script still runs under the layer's shader, which is
// reset afterwards.
void EndLayer(CLayer* layer, int32_t number) {
  RoomDraw_RunLayerScript(layer->id, layer->scriptEnd, 8, number);
  if (layer->shader != -1 && s_hooks.shaderReset) s_hooks.shaderReset();
}

}  // namespace

// Copies the table, so the caller need not keep its own; null clears all hooks.
void RoomDraw_SetLayerHooks(const LayerDrawHooks* hooks) { s_hooks = hooks ? *hooks : LayerDrawHooks{}; }
LayerDrawHooks RoomDraw_GetLayerHooks() { return s_hooks; }

// Runs a layer script with the shared script instance as both self and other. The script finds its
// layer through CurrentEventObject, which holds the layer id for the duration of the call. The
// three event globals are saved and put back because this can run in the middle of another event.
// A script of -1 means none.
void RoomDraw_RunLayerScript(int32_t layerId, int32_t script, int32_t type, int32_t number) {
  if (script == -1 || !g_LayerSystem.scriptInstance) return;
  int32_t savedObject = CurrentEventObject, savedKind = CurrentEventKind, savedSub = CurrentEventSubKind;
  CurrentEventObject = layerId;
  CurrentEventKind = type;
  CurrentEventSubKind = number;
  RValue result;
  // The result must be a valid value before the call and is released after it, since a script may
  // return something that owns memory.
  ValueSetUndefined(&result);
  CInstance* self = g_LayerSystem.scriptInstance;
  Script_Execute(script, self, self, 0, &result, nullptr);
  ValueRelease(&result);
  CurrentEventObject = savedObject;
  CurrentEventKind = savedKind;
  CurrentEventSubKind = savedSub;
}

void RoomDraw_LayerBackground(const int32_t rect[4], CLayer* layer, CLayerElement* e) {
  LayerBackground* b = static_cast<CBackgroundLayerElement*>(e)->block;
  if (!b || !b->visible) return;
  CSprite* spr = Sprite_Data(b->sprite);
  // Without a sprite the background is a plain colour over the whole target; the layer offset,
  // scale and culling rectangle play no part.
  if (!spr) return FillTarget(uint32_t(b->blend), b->alpha);
  float xs = b->xscale, ys = b->yscale;
  // Stretching replaces the scale so that one copy spans the room: a 256 wide sprite in a 1024
  // wide room gets a scale of 4. The size test avoids dividing by zero.
  if (b->stretch && CurrentRoom && spr->width > 0 && spr->height > 0) {
    xs = float(CurrentRoom->width) / float(spr->width);
    ys = float(CurrentRoom->height) / float(spr->height);
  }
  // Tiling covers the culling rectangle, which must follow the view just installed.
  if (g_Transform.cullStale) GR_UpdateCullBounds();
  // The origin is zeroed so that tiling starts from the sprite's top left corner at the layer
  // position. This changes the shared sprite itself, so any new exit added before the restore
  // below would leave other users with a wrong origin.
  int32_t ox = spr->xorigin, oy = spr->yorigin;
  spr->xorigin = spr->yorigin = 0;
  spr->DrawTiled(TruncFrame(b->imageIndex), layer->x, layer->y, xs, ys, b->htiled, b->vtiled, float(rect[0]),
                 float(rect[1]), float(rect[2] - rect[0]), float(rect[3] - rect[1]), uint32_t(b->blend),
                 b->alpha);
  spr->xorigin = ox;
  spr->yorigin = oy;
}

void RoomDraw_LayerInstance(const int32_t[4], CLayer*, CLayerElement* e) {
  CInstance* inst = ElementInstance(e);
  if (InstanceDrawable(inst)) RoomDraw_DrawInstance(inst);
}

// Walks the chain of blocks and the tiles packed in each. A tile is a part of frame 0 of the
// sprite named by its index; hidden tiles and those whose sprite is missing are skipped.
void RoomDraw_LayerTileBlocks(const int32_t rect[4], CLayer* layer, CLayerElement* e) {
  auto* tb = static_cast<CTileBlockLayerElement*>(e);
  for (TileBlock* b = tb->blocks.first; b; b = b->next)
    for (int32_t i = 0; i < b->count; i++) {
      const RoomTile& t = b->tiles[i];
      if (!t.visible) continue;
      CSprite* spr = Sprite_Data(t.index);
      if (!spr || !Overlaps(t.x, t.y, float(t.w) * t.xscale, float(t.h) * t.yscale, rect)) continue;
      spr->DrawPart(0, float(t.xo), float(t.yo), float(t.w), float(t.h), layer->x + t.x, layer->y + t.y,
                    t.xscale, t.yscale, t.blend, t.alpha);
    }
}

// Position is the element's own plus the layer offset, so moving the layer carries the sprite
// along. No culling against the rectangle happens here.
void RoomDraw_LayerSprite(const int32_t[4], CLayer* layer, CLayerElement* e) {
  auto* s = static_cast<CSpriteLayerElement*>(e);
  if (CSprite* spr = Sprite_Data(s->sprite))
    spr->SpriteDraw(TruncFrame(s->imageIndex), s->x + layer->x, s->y + layer->y, s->xscale, s->yscale,
                    s->angle, uint32_t(s->blend), s->alpha);
}

void RoomDraw_LayerTile(const int32_t rect[4], CLayer* layer, CLayerElement* e) {
  auto* t = static_cast<CTileLayerElement*>(e);
  if (!t->visible) return;
  CSprite* spr = Sprite_Data(t->sprite);
  if (!spr || !Overlaps(t->x, t->y, float(t->width) * t->xscale, float(t->height) * t->yscale, rect)) return;
  spr->DrawPart(0, float(t->left), float(t->top), float(t->width), float(t->height), layer->x + t->x,
                layer->y + t->y, t->xscale, t->yscale, uint32_t(t->blend), t->alpha);
}

void RoomDraw_Layers(const int32_t rect[4]) {
  CRoom* room = CurrentRoom;
  if (!room || !room->layerData) return;
  for (CLayer* layer = room->layerData->layers.last; layer;) {
    // Neighbour and id are read before any script runs, because afterwards the layer itself may be
    // gone and could not supply them.
    CLayer* prev = layer->prev;
    int32_t id = layer->id;
    if (layer->visible) {
      BeginLayer(layer, 0);
      for (CLayerElement* e = layer->elements.first; e; e = e->next) {
        switch (e->kind) {
          case LAYER_ELEMENT_BACKGROUND: RoomDraw_LayerBackground(rect, layer, e); break;
          case LAYER_ELEMENT_INSTANCE: {
            CInstance* inst = ElementInstance(e);
            // A deactivated instance ends the element walk for this layer, yet the jump still
            // reaches EndLayer so the end script and shader reset run. An element with no matching
            // instance is merely passed over.
            if (inst && inst->deactivated) goto layer_done;
            RoomDraw_LayerInstance(rect, layer, e);
            if (CurrentRoom != room) return;
            break;
          }
          case LAYER_ELEMENT_TILEBLOCKS: RoomDraw_LayerTileBlocks(rect, layer, e); break;
          case LAYER_ELEMENT_SPRITE: RoomDraw_LayerSprite(rect, layer, e); break;
          case LAYER_ELEMENT_TILEMAP:
            TileMap_Draw(rect, static_cast<CTilemapLayerElement*>(e), layer, 0, 0, 0);
            break;
          case LAYER_ELEMENT_PARTICLES:
            if (s_hooks.drawParticleSystem)
              s_hooks.drawParticleSystem(static_cast<CParticleLayerElement*>(e)->system);
            break;
          case LAYER_ELEMENT_TILE: RoomDraw_LayerTile(rect, layer, e); break;
          default: break;
        }
      }
    layer_done:
      EndLayer(layer, 0);
      if (CurrentRoom != room) return;
      // A script or draw event may have destroyed the layer; its neighbour was taken before.
      if (Layer_FindById(room, id) != layer) {
        // Continues from the saved neighbour if the room still lists it; otherwise the pass stops.
        layer = prev && Layer_FindById(room, prev->id) == prev ? prev : nullptr;
        continue;
      }
    }
    // The link is read afresh rather than taken from the saved copy, so layers inserted or moved
    // by the scripts are respected.
    layer = layer->prev;
  }
  GraphicsFlush();
}

// Performs one event for the drawable instances that have it, in layer order, with each visible
// layer's scripts around them. Returns -1 without layer data, 1 once beforeFirst has been called,
// and otherwise 0, which is also the result when events ran but no callback was given.
int32_t RoomDraw_LayerEvents(int32_t kind, int32_t sub, void (*beforeFirst)()) {
  CRoom* room = CurrentRoom;
  if (!room || !room->layerData) return -1;
  int32_t ran = 0;
  for (CLayer* layer = room->layerData->layers.last; layer;) {
    CLayer* prev = layer->prev;
    int32_t id = layer->id;
    if (layer->visible) {
      BeginLayer(layer, sub);
      for (CLayerElement* e = layer->elements.first; e;) {
        CLayerElement* next = e->next;
        if (e->kind == LAYER_ELEMENT_INSTANCE) {
          CInstance* inst = ElementInstance(e);
          if (inst && inst->deactivated) break;
          if (InstanceDrawable(inst) && inst->object->HasEvent(kind, sub)) {
            // The callback is delayed until an instance really has the event, so its set-up is not
            // done for nothing; ran keeps it to a single call.
            if (beforeFirst && !ran) {
              beforeFirst();
              ran = 1;
            }
            PerformInstanceEvent(inst, inst, kind, sub);
            // The room is checked first because the event may have switched rooms, and the layer
            // lookup that follows is meaningful only in the room being walked.
            if (CurrentRoom != room) return ran;
            if (Layer_FindById(room, id) != layer) break;
          }
        }
        e = next;
      }
      if (Layer_FindById(room, id) == layer) EndLayer(layer, sub);
      if (CurrentRoom != room) return ran;
      if (Layer_FindById(room, id) != layer) {
        layer = prev && Layer_FindById(room, prev->id) == prev ? prev : nullptr;
        continue;
      }
    }
    layer = layer->prev;
  }
  return ran;
}

// Moves the layers by their speeds, in pixels per step whatever the frame rate, and advances the
// animation of backgrounds, sprites and tile maps. Does nothing outside the layer mode.
void Layer_UpdateAll(CRoom* room) {
  if (!g_GameHeader.layerMode || !room || !room->layerData) return;
  for (CLayer* layer = room->layerData->layers.first; layer; layer = layer->next) {
    const double fps = g_GameSpeedTimer.GetFPS();
    layer->x = layer->x + layer->hspeed;
    layer->y = layer->y + layer->vspeed;
    for (CLayerElement* e = layer->elements.first; e; e = e->next) {
      float* index = nullptr;
      float speed = 0;
      int32_t type = 0, sprite = -1;
      if (e->kind == LAYER_ELEMENT_BACKGROUND) {
        LayerBackground* b = static_cast<CBackgroundLayerElement*>(e)->block;
        if (!b) continue;
        index = &b->imageIndex, speed = b->imageSpeed, type = b->speedType, sprite = b->sprite;
      } else if (e->kind == LAYER_ELEMENT_SPRITE) {
        auto* s = static_cast<CSpriteLayerElement*>(e);
        index = &s->imageIndex, speed = s->imageSpeed, type = s->speedType, sprite = s->sprite;
      } else if (e->kind == LAYER_ELEMENT_TILEMAP) {
        auto* m = static_cast<CTilemapLayerElement*>(e);
        if (const CBackground* set = Background_Data(m->tileSet))
          m->frame = TileMap_AdvanceFrame(m->frame, set->FrameDuration(), set->FramesPerTile(), fps);
        continue;
      } else if (e->kind == LAYER_ELEMENT_INSTANCE) {
        CInstance* inst = ElementInstance(e);
        // As in drawing, a deactivated instance ends the walk, so elements after it in this layer
        // do not animate during this step.
        if (inst && inst->deactivated) break;
        continue;
      } else {
        continue;
      }
      // Type 1 counts frames per game step; other types count frames per second, so a speed of 15
      // at 60 fps adds 0.25. With an fps of 0 the index stays put.
      if (type == 1)
        *index += speed;
      else if (fps != 0)
        *index += float(double(speed) / fps);
      const CSprite* spr = Sprite_Data(sprite);
      // A missing sprite gives length 0, which makes the wrap below change nothing; a skeleton
      // sprite counts as one frame.
      int32_t n = !spr ? 0 : spr->kind == SPRITE_SKELETON ? 1 : spr->frameCount;
      // Wraps by one length per step and keeps the fraction: with 4 frames, 4.25 becomes 0.25 and
      // -0.5 becomes 3.5. An index further out needs several steps to come back into range.
      if (*index >= float(n))
        *index -= float(n);
      else if (*index < 0)
        *index += float(n);
    }
  }
}
