// A room's layers around the room itself: the layer list of a ROOM record, copies into the running
// room, room start and end, and the layer records of saved games.
#include "draw/layers/layer_room.h"

#include <cstring>

#include "core/value.h"
#include "gamedata/game_header.h"
#include "gamedata/le_bytes.h"
#include "world/instance.h"
#include "world/room.h"
#include "world/run_room.h"
#include "world/save_buffer.h"
#include "draw/layers/layer_model.h"

namespace {

// Offsets count from the container's base, and 0 stands for "no text", which callers must tell
// apart from an empty string. The pointer leads into the container, so callers copy the text into
// a record.
const char* TextAt(const uint8_t* base, uint32_t offset) {
  return offset ? reinterpret_cast<const char*>(base + offset) : nullptr;
}

// hasName keeps a layer without a name distinct from one whose name is empty. The null case needs
// its own branch because a std::string cannot be assigned from a null pointer.
void SetLayerName(CLayer* l, const char* name) {
  l->hasName = name != nullptr;
  l->name = name ? name : "";
}

// Elements are added with makeReady false: loading only fills in the data, and Layer_RoomStart
// later calls Layer_MakeReady on elements that are still not ready.
int32_t AddLoaded(CRoom* room, CLayer* layer, CLayerElement* e, const std::string& name) {
  e->name = name;
  return Layer_AddElement(room, layer, e, false);
}

// `r` is the start of the layer record. Its first 36 bytes are the fields common to all layer
// types, read by Layer_LoadRoomLayers, so the type's own data start at 36. The record carries no
// scales; xscale and yscale keep their default of 1.
void LoadBackground(CRoom* room, CLayer* layer, const uint8_t* r) {
  auto* e = static_cast<CBackgroundLayerElement*>(Layer_NewElement(LAYER_ELEMENT_BACKGROUND));
  LayerBackground* b = e->block = new LayerBackground();
  b->visible = Le_ReadU32(r + 36) != 0;
  b->foreground = Le_ReadU32(r + 40) != 0;
  b->sprite = Le_ReadS32(r + 44);
  b->htiled = Le_ReadU32(r + 48) != 0;
  b->vtiled = Le_ReadU32(r + 52) != 0;
  b->stretch = Le_ReadU32(r + 56) != 0;
  // One word packs both values: alpha in the top byte, blend in the low 24 bits. 0x80FFFFFF gives
  // blend 0xFFFFFF and alpha 128 / 255, about 0.502.
  uint32_t colour = Le_ReadU32(r + 60);
  b->blend = int32_t(colour & 0xFFFFFF);
  b->alpha = float(colour >> 24) / 255.0f;
  b->imageIndex = Le_ReadF32(r + 64);
  b->imageSpeed = Le_ReadF32(r + 68);
  b->speedType = Le_ReadS32(r + 72);
  AddLoaded(room, layer, e, layer->name);
}

// Only instance ids are stored here; no CInstance is looked up or attached. The element takes its
// own id from the shared counter, which is separate from the instance id, and is linked directly
// without going through AddLoaded.
void LoadInstances(CRoom* room, CLayer* layer, const uint8_t* r) {
  uint32_t n = Le_ReadU32(r + 36);
  for (uint32_t i = 0; i < n; i++) {
    auto* e = static_cast<CInstanceLayerElement*>(Layer_NewElement(LAYER_ELEMENT_INSTANCE));
    e->instanceId = Le_ReadS32(r + 40 + 4 * i);
    e->id = g_LayerSystem.nextElementId++;
    Layer_LinkElement(room, layer, e, false);
  }
}

// Holds up to two tables, tiles at r + 36 and sprites at r + 40, each given as an offset from
// `base` with 0 for none. A table is a count followed by that many offsets, again from `base`.
void LoadAssets(CRoom* room, CLayer* layer, const uint8_t* r, const uint8_t* base) {
  if (uint32_t tiles = Le_ReadU32(r + 36)) {
    uint32_t n = Le_ReadU32(base + tiles);
    for (uint32_t i = 0; i < n; i++) {
      // Two steps: the word after the count gives the offset of the record, then `base` is added.
      // For i = 2 the offset is read at tiles + 12.
      const uint8_t* t = base + Le_ReadU32(base + tiles + 4 + 4 * i);
      auto* e = static_cast<CTileLayerElement*>(Layer_NewElement(LAYER_ELEMENT_TILE));
      e->sprite = Le_ReadS32(t + 8);
      e->x = float(Le_ReadS32(t + 0));
      e->y = float(Le_ReadS32(t + 4));
      e->left = Le_ReadS32(t + 12);
      e->top = Le_ReadS32(t + 16);
      e->width = Le_ReadS32(t + 20);
      e->height = Le_ReadS32(t + 24);
      e->xscale = Le_ReadF32(t + 36);
      e->yscale = Le_ReadF32(t + 40);
      uint32_t colour = Le_ReadU32(t + 44);
      e->blend = int32_t(colour & 0xFFFFFF);
      e->alpha = float(colour >> 24) / 255.0f;
      e->visible = true;
      AddLoaded(room, layer, e, "");
    }
  }
  if (uint32_t sprites = Le_ReadU32(r + 40)) {
    uint32_t n = Le_ReadU32(base + sprites);
    for (uint32_t i = 0; i < n; i++) {
      const uint8_t* s = base + Le_ReadU32(base + sprites + 4 + 4 * i);
      auto* e = static_cast<CSpriteLayerElement*>(Layer_NewElement(LAYER_ELEMENT_SPRITE));
      // The name may be missing, so it is turned into an empty string below before a std::string
      // is made from it.
      const char* name = TextAt(base, Le_ReadU32(s + 0));
      e->sprite = Le_ReadS32(s + 4);
      e->x = float(Le_ReadS32(s + 8));
      e->y = float(Le_ReadS32(s + 12));
      e->xscale = Le_ReadF32(s + 16);
      e->yscale = Le_ReadF32(s + 20);
      uint32_t colour = Le_ReadU32(s + 24);
      e->blend = int32_t(colour & 0xFFFFFF);
      e->alpha = float(colour >> 24) / 255.0f;
      e->imageSpeed = Le_ReadF32(s + 28);
      e->speedType = Le_ReadS32(s + 32);
      e->imageIndex = Le_ReadF32(s + 36);
      e->angle = Le_ReadF32(s + 40);
      AddLoaded(room, layer, e, name ? name : "");
    }
  }
}

void LoadTileMap(CRoom* room, CLayer* layer, const uint8_t* r) {
  auto* e = static_cast<CTilemapLayerElement*>(Layer_NewElement(LAYER_ELEMENT_TILEMAP));
  e->tileSet = Le_ReadS32(r + 36);
  int32_t w = Le_ReadS32(r + 40), h = Le_ReadS32(r + 44);
  // The data check holds the cells inside the chunk; a negative size is an empty map.
  e->width = w > 0 && h > 0 ? w : 0;
  e->height = w > 0 && h > 0 ? h : 0;
  // Both sizes were zeroed together, so 10 by -1 gives 0 cells; a lone negative turned into size_t
  // would be huge. Each side is widened before the multiplication, so the product is not formed in
  // 32 bits.
  size_t n = size_t(e->width) * size_t(e->height);
  e->cells.resize(n);
  // With width 10, the cell at column 3, row 2 is index 23 and is read at r + 48 + 92 = r + 140.
  for (size_t i = 0; i < n; i++) e->cells[i] = Le_ReadU32(r + 48 + 4 * i);
  AddLoaded(room, layer, e, layer->name);
}

// ---- saved games ----

struct SavedWriter {
  IValueStream* b;
  // Sticky: one failed write clears it for good. Later Puts still call Write, but Layer_SaveRoom
  // tests it before each layer and returns it at the end.
  bool ok = true;
  void Put(int32_t type, RValue* v) {
    if (b->Write(type, v) != 0) ok = false;
  }
  void S32(int32_t n) {
    RValue v;
    ValueMakeInt32(&v, n);
    Put(SAVE_ITEM_S32, &v);
  }
  // Goes through a real because the int32 form stops at 2147483647, and a cell word or mask may
  // use the top bit.
  void U32(uint32_t n) {
    RValue v;
    ValueMakeReal(&v, n);
    Put(SAVE_ITEM_U32, &v);
  }
  void F32(float f) {
    RValue v;
    ValueMakeReal(&v, f);
    Put(SAVE_ITEM_F32, &v);
  }
  // Flags take a full S32 item, which the record sizes further down rely on.
  void Flag(bool f) { S32(f ? 1 : 0); }
  void Text(const std::string& s) {
    RValue v;
    ValueMakeString(&v, s.c_str());
    Put(SAVE_ITEM_STRING, &v);
    ValueRelease(&v);
  }
};

// Counterpart of SavedWriter. After the first failure nothing more is read from the buffer and
// each Item is a real 0, so callers can read a run of fields and test `ok` once afterwards.
struct SavedReader {
  CSaveBuffer* b;
  bool ok = true;
  RValue Item(int32_t type) {
    RValue v;
    ValueMakeReal(&v, 0);
    if (!ok || b->Read(type, &v) < 0) {
      ok = false;
      ValueMakeReal(&v, 0);
    }
    return v;
  }
  int32_t S32() {
    RValue v = Item(SAVE_ITEM_S32);
    // The kind test also covers failure: Item then returns a real, not an int32, and the result is
    // 0.
    return ValueKind(&v) == VALUE_INT32 ? v.v32 : 0;
  }
  uint32_t U32() { return uint32_t(Item(SAVE_ITEM_U32).real); }
  float F32() { return float(Item(SAVE_ITEM_F32).real); }
  bool Flag() { return S32() > 0; }
  std::string Text() {
    RValue v = Item(SAVE_ITEM_STRING);
    const char* s = ValueGetString(&v);
    // The text is copied out before the value is released, since `s` may point into it.
    std::string out = s ? s : "";
    ValueRelease(&v);
    return out;
  }
  // A count of records of at least `bytes` each that the bytes left can hold.
  int32_t Count(size_t bytes) {
    int32_t n = S32();
    if (!ok) return 0;
    // Multiplied in 64 bits so a large count cannot wrap: 100,000,000 records of 52 bytes need
    // 5,200,000,000 bytes. A rejected count also clears `ok`, so every later section of the layer
    // reads as empty.
    if (n < 0 || uint64_t(n) * bytes > b->Remaining()) {
      ok = false;
      return 0;
    }
    return n;
  }
};

// Smallest saved size of one record, for SavedReader::Count. Backgrounds and tiles have 13 items
// of 4 bytes (52), sprites 10 (40). A tile map has at least 29: tileSet, one byte for an empty
// name, x and y, width and height, frame, mask. Update these whenever the fields written by
// Layer_SaveRoom change.
enum : size_t {
  SAVED_BACKGROUND_BYTES = 52,
  SAVED_TILEMAP_MIN_BYTES = 4 + 1 + 8 + 8 + 4 + 4,
  SAVED_SPRITE_BYTES = 40,
  SAVED_TILE_BYTES = 52,
};

// T must be the record type that belongs to `kind`, as the cast is unchecked. `f` must not unlink
// or free the element, because e->next is read after it returns.
template <typename T, typename F>
void ForEachOfKind(const CLayer* layer, int32_t kind, F f) {
  for (const CLayerElement* e = layer->elements.first; e; e = e->next)
    if (e->kind == kind) f(static_cast<const T*>(e));
}

// Written ahead of the records ForEachOfKind visits, so both must select by the same test or the
// reader loses its place.
int32_t CountOfKind(const CLayer* layer, int32_t kind) {
  int32_t n = 0;
  for (const CLayerElement* e = layer->elements.first; e; e = e->next) n += e->kind == kind;
  return n;
}

// Saved records hold no element id, so a fresh one is drawn. Setting `ready` by hand bypasses
// Layer_MakeReady, and Layer_RoomStart then passes over the element.
void AddRead(CRoom* room, CLayer* layer, CLayerElement* e) {
  e->id = g_LayerSystem.nextElementId++;
  Layer_LinkElement(room, layer, e, false);
  e->ready = true;
}

}  // namespace

// `list` is a count followed by offsets from `base`, one per layer. Each layer is filled with its
// elements first and put in the room's list last.
void Layer_LoadRoomLayers(CRoom* room, const uint8_t* list, const uint8_t* base) {
  if (!room || !list) return;
  if (!g_LayerSystem.initialised) Layer_SystemInit();
  uint32_t n = Le_ReadU32(list);
  for (uint32_t i = 0; i < n; i++) {
    uint32_t at = Le_ReadU32(list + 4 + 4 * i);
    // A zero offset marks an empty entry; it is skipped, not treated as the end of the list.
    if (!at) continue;
    const uint8_t* r = base + at;
    CLayer* layer = Layer_NewRecord();
    SetLayerName(layer, TextAt(base, Le_ReadU32(r + 0)));
    layer->id = Le_ReadS32(r + 4);
    layer->depth = Le_ReadS32(r + 12);
    layer->x = Le_ReadF32(r + 16);
    layer->y = Le_ReadF32(r + 20);
    layer->hspeed = Le_ReadF32(r + 24);
    layer->vspeed = Le_ReadF32(r + 28);
    layer->visible = Le_ReadU32(r + 32) != 0;
    // The word at 8 selects the layout of the data from offset 36 on. A layer of another type is
    // kept, without elements.
    switch (Le_ReadS32(r + 8)) {
      case 1: LoadBackground(room, layer, r); break;
      case 2: LoadInstances(room, layer, r); break;
      case 3: LoadAssets(room, layer, r, base); break;
      case 4: LoadTileMap(room, layer, r); break;
      default: break;
    }
    // The list in the data need not be in depth order, so each layer is inserted at its place to
    // keep the room's ascending order.
    Layer_InsertByDepth(room, layer);
    // Carried over from one room to the next, so it is the maximum over the loaded rooms, not just
    // this one.
    if (layer->id > g_LayerSystem.highestLoadedLayerId) g_LayerSystem.highestLoadedLayerId = layer->id;
  }
}

// Replaces all layers of `dest` with deep copies. `dest` is emptied even when `source` has no
// layer state, and the two must be different rooms, since freeing comes before reading. Layer and
// element ids are kept, so an id from the template finds its copy in the running room.
void Layer_CopyRoomLayers(CRoom* dest, const CRoom* source) {
  if (!dest || !source) return;
  Layer_FreeAll(dest);
  if (!source->layerData) return;
  for (const CLayer* t = source->layerData->layers.first; t; t = t->next) {
    CLayer* l = Layer_NewRecord();
    l->id = t->id;
    l->depth = t->depth;
    l->x = t->x, l->y = t->y, l->hspeed = t->hspeed, l->vspeed = t->vspeed;
    l->visible = t->visible;
    l->managed = t->managed;
    l->scriptBegin = t->scriptBegin, l->scriptEnd = t->scriptEnd, l->shader = t->shader;
    l->name = t->name;
    l->hasName = t->hasName;
    for (const CLayerElement* te = t->elements.first; te; te = te->next) {
      CLayerElement* e = nullptr;
      switch (te->kind) {
        case LAYER_ELEMENT_BACKGROUND: {
          auto* s = static_cast<const CBackgroundLayerElement*>(te);
          // Skipped before a record is taken from the pool, so nothing has to be given back.
          if (!s->block) continue;
          auto* d = static_cast<CBackgroundLayerElement*>(Layer_NewElement(te->kind));
          // Each element owns its block; sharing the template's pointer would leave two owners for
          // one allocation.
          d->block = new LayerBackground(*s->block);
          e = d;
          break;
        }
        case LAYER_ELEMENT_INSTANCE: {
          auto* d = static_cast<CInstanceLayerElement*>(Layer_NewElement(te->kind));
          // Only the id is carried over. The instance pointer is left alone, since it belongs to
          // the room the element came from.
          d->instanceId = static_cast<const CInstanceLayerElement*>(te)->instanceId;
          e = d;
          break;
        }
        case LAYER_ELEMENT_TILEBLOCKS: {
          auto* s = static_cast<const CTileBlockLayerElement*>(te);
          if (!s->hasTileList && !s->blocks.first) continue;
          auto* d = static_cast<CTileBlockLayerElement*>(Layer_NewElement(te->kind));
          d->tileList = s->tileList;
          d->hasTileList = s->hasTileList;
          // The list must be in place first, as the blocks are built for this element and not
          // taken from the template. That is done here, so the element is marked ready and keeps
          // the mark below.
          Layer_BuildTileBlocks(d);
          d->ready = true;
          e = d;
          break;
        }
        case LAYER_ELEMENT_SPRITE: {
          auto* d = static_cast<CSpriteLayerElement*>(Layer_NewElement(te->kind));
          *d = *static_cast<const CSpriteLayerElement*>(te);
          e = d;
          break;
        }
        case LAYER_ELEMENT_TILEMAP: {
          auto* s = static_cast<const CTilemapLayerElement*>(te);
          auto* d = static_cast<CTilemapLayerElement*>(Layer_NewElement(te->kind));
          d->tileSet = s->tileSet;
          d->x = s->x, d->y = s->y;
          d->width = s->width, d->height = s->height;
          d->frame = s->frame;
          d->cells = s->cells;
          // The template's mask is not carried over; a copied tile map starts with the default.
          d->mask = TILEMAP_DEFAULT_MASK;
          e = d;
          break;
        }
        case LAYER_ELEMENT_PARTICLES: {
          auto* d = static_cast<CParticleLayerElement*>(Layer_NewElement(te->kind));
          d->system = static_cast<const CParticleLayerElement*>(te)->system;
          e = d;
          break;
        }
        case LAYER_ELEMENT_TILE: {
          auto* d = static_cast<CTileLayerElement*>(Layer_NewElement(te->kind));
          *d = *static_cast<const CTileLayerElement*>(te);
          e = d;
          break;
        }
        // Continues the element loop, so the code below is not reached with `e` still null.
        default: continue;
      }
      // A whole-record copy took the template's links, layer and readiness: reset them.
      e->next = e->prev = nullptr;
      e->layer = nullptr;
      if (te->kind != LAYER_ELEMENT_TILEBLOCKS) e->ready = false;
      e->id = te->id;
      e->name = te->name;
      Layer_LinkElement(dest, l, e, false);
    }
    // The source list is already in ascending depth, so appending in turn keeps the order without
    // a search.
    Layer_AppendLayer(dest, l);
  }
}

// Three passes in a fixed order: make loaded or copied elements ready, give the room's instances
// their place on layers, then move the elements of deactivated instances back. The last pass needs
// the instance pointers that the first two attach.
void Layer_RoomStart(CRoom* room) {
  if (!g_GameHeader.layerMode || !room) return;
  if (room->layerData)
    for (CLayer* l = room->layerData->layers.first; l; l = l->next)
      for (CLayerElement* e = l->elements.first; e;) {
        CLayerElement* next = e->next;  // making an instance element ready may remove another
        if (!e->ready) Layer_MakeReady(room, l, e);
        e = next;
      }
  // Both lists are walked. An instance joins only if the id table maps its id back to that same
  // object, so one that has lost its id to another is left out.
  for (CInstanceList* list : {&room->active, &room->inactive})
    for (CInstance* inst = list->head; inst; inst = inst->next)
      if (InstanceById(inst->id) == inst) Layer_AddInstance(room, inst);
  // Made once and kept until Layer_RoomEndCleanup deletes it.
  if (!g_LayerSystem.scriptInstance) g_LayerSystem.scriptInstance = new CInstance(0, 0, 0, -1, false);
  if (!room->layerData) return;
  for (CLayer* l = room->layerData->layers.first; l; l = l->next) {
    // Deactivated instances' elements go to the end, keeping their order.
    CLayerElement* stop = l->elements.last;
    // `stop` is the last element before any move, which ends the walk once each original element
    // has been seen; otherwise moved elements would be met again. With A and C deactivated, A B C
    // becomes B C A, then B A C, and the loop breaks at C. `next` is taken before the move changes
    // the links.
    for (CLayerElement* e = l->elements.first; e;) {
      CLayerElement* next = e->next;
      bool last = e == stop;
      if (e->kind == LAYER_ELEMENT_INSTANCE) {
        CInstance* inst = static_cast<CInstanceLayerElement*>(e)->instance;
        if (inst && inst->deactivated) Layer_ReorderInstanceElement(room, inst);
      }
      if (last) break;
      e = next;
    }
  }
}

// Detaches instances from their layers and resets each element, while the layers and their
// elements stay in the room. The instance fields are cleared before Layer_ResetElement is called,
// and that call must leave `e` linked, because e->next is read afterwards.
void Layer_RoomEndCleanup(CRoom* room) {
  if (room && room->layerData)
    for (CLayer* l = room->layerData->layers.first; l; l = l->next)
      for (CLayerElement* e = l->elements.first; e; e = e->next) {
        if (e->kind == LAYER_ELEMENT_INSTANCE) {
          auto* ie = static_cast<CInstanceLayerElement*>(e);
          // The id table is asked first. The stored pointer is used only when the lookup finds
          // nothing and the object still carries the expected id.
          if (CInstance* inst = InstanceById(ie->instanceId)) {
            inst->onLayer = false;
            inst->layerId = -1;
          } else if (ie->instance && ie->instance->id == ie->instanceId) {
            // A persistent room's waiting instances are out of the id table but still its own.
            ie->instance->onLayer = false;
            ie->instance->layerId = -1;
          }
        }
        Layer_ResetElement(e);
      }
  // Runs even for a null room; deleting a null pointer does nothing. Clearing the pointer lets the
  // next Layer_RoomStart make a new one.
  delete g_LayerSystem.scriptInstance;
  g_LayerSystem.scriptInstance = nullptr;
}

void Layer_RoomEndCleanup() { Layer_RoomEndCleanup(CurrentRoom); }

// Writes the layer count, then each layer as its fields and four counted sections: backgrounds,
// tile maps, sprites, tiles. Other element kinds are not written. Field order and item types must
// match Layer_ReadSaved exactly, as nothing in the stream labels them.
bool Layer_SaveRoom(CRoom* room, IValueStream* buffer) {
  SavedWriter w{buffer};
  RoomLayers* s = room ? room->layerData : nullptr;
  // A room without layer state is saved as a count of 0. Layer_ReadSaved reads a single layer and
  // does not consume this count, so its caller has to.
  w.S32(s ? s->layers.count : 0);
  if (!s) return w.ok;
  for (const CLayer* l = s->layers.first; l && w.ok; l = l->next) {
    w.S32(l->id);
    w.Text(l->name);
    w.S32(l->depth);
    w.F32(l->x), w.F32(l->y), w.F32(l->hspeed), w.F32(l->vspeed);
    w.Flag(l->visible);
    w.Flag(l->managed);
    w.S32(l->scriptBegin), w.S32(l->scriptEnd), w.S32(l->shader);
    int32_t n = 0;
    // Counts only backgrounds that have a block, the same condition under which the loop below
    // writes a record.
    ForEachOfKind<CBackgroundLayerElement>(l, LAYER_ELEMENT_BACKGROUND,
                                           [&](auto* e) { n += e->block != nullptr; });
    w.S32(n);
    ForEachOfKind<CBackgroundLayerElement>(l, LAYER_ELEMENT_BACKGROUND, [&](auto* e) {
      const LayerBackground* b = e->block;
      if (!b) return;
      w.Flag(b->visible), w.Flag(b->foreground), w.S32(b->sprite), w.Flag(b->htiled), w.Flag(b->vtiled);
      w.F32(b->xscale), w.F32(b->yscale), w.Flag(b->stretch), w.S32(b->blend), w.F32(b->alpha);
      w.F32(b->imageIndex), w.F32(b->imageSpeed), w.S32(b->speedType);
    });
    w.S32(CountOfKind(l, LAYER_ELEMENT_TILEMAP));
    ForEachOfKind<CTilemapLayerElement>(l, LAYER_ELEMENT_TILEMAP, [&](auto* e) {
      w.S32(e->tileSet), w.Text(e->name), w.F32(e->x), w.F32(e->y), w.S32(e->width), w.S32(e->height);
      w.F32(e->frame);
      // No cell count is stored. The reader works it out as width times height, so `cells` must
      // hold exactly that many words.
      for (uint32_t c : e->cells) w.U32(c);
      w.U32(e->mask);
    });
    w.S32(CountOfKind(l, LAYER_ELEMENT_SPRITE));
    ForEachOfKind<CSpriteLayerElement>(l, LAYER_ELEMENT_SPRITE, [&](auto* e) {
      w.S32(e->sprite), w.F32(e->imageSpeed), w.S32(e->speedType), w.F32(e->xscale), w.F32(e->yscale);
      w.F32(e->angle), w.S32(e->blend), w.F32(e->alpha), w.F32(e->x), w.F32(e->y);
    });
    w.S32(CountOfKind(l, LAYER_ELEMENT_TILE));
    ForEachOfKind<CTileLayerElement>(l, LAYER_ELEMENT_TILE, [&](auto* e) {
      w.Flag(e->visible), w.S32(e->sprite), w.F32(e->x), w.F32(e->y), w.S32(e->width), w.S32(e->height);
      // blend is signed but saved as unsigned: the default -1 goes out as 4294967295 and the
      // reader's cast turns it back into -1.
      w.F32(e->xscale), w.F32(e->yscale), w.F32(e->unused), w.U32(uint32_t(e->blend)), w.F32(e->alpha);
      w.S32(e->left), w.S32(e->top);
    });
  }
  return w.ok;
}

// Reads one layer as written by Layer_SaveRoom and adds it to the room. If the layer's own fields
// fail, or there is no room, nothing is added. A failure after that also returns false, but the
// layer and the elements read so far stay in the room.
bool Layer_ReadSaved(CRoom* room, CSaveBuffer* buffer) {
  SavedReader r{buffer};
  CLayer* l = Layer_NewRecord();
  l->id = r.S32();
  l->name = r.Text();
  // hasName is not saved, so a layer with an empty name comes back as one without a name.
  l->hasName = !l->name.empty();
  l->depth = r.S32();
  l->x = r.F32(), l->y = r.F32(), l->hspeed = r.F32(), l->vspeed = r.F32();
  l->visible = r.Flag();
  l->managed = r.Flag();
  l->scriptBegin = r.S32(), l->scriptEnd = r.S32(), l->shader = r.S32();
  // Tested before the layer is linked: it has no elements yet, so the record can go straight back
  // to the pool.
  if (!r.ok || !room) {
    Layer_FreeLayerRecord(l);
    return false;
  }
  Layer_InsertByDepth(room, l);
  int32_t n = r.Count(SAVED_BACKGROUND_BYTES);
  for (int32_t i = 0; i < n && r.ok; i++) {
    auto* e = static_cast<CBackgroundLayerElement*>(Layer_NewElement(LAYER_ELEMENT_BACKGROUND));
    LayerBackground* b = e->block = new LayerBackground();
    b->visible = r.Flag(), b->foreground = r.Flag(), b->sprite = r.S32(), b->htiled = r.Flag();
    b->vtiled = r.Flag(), b->xscale = r.F32(), b->yscale = r.F32(), b->stretch = r.Flag(), b->blend = r.S32();
    b->alpha = r.F32(), b->imageIndex = r.F32(), b->imageSpeed = r.F32(), b->speedType = r.S32();
    // Background names are not in the stream; as in LoadBackground, the element takes the layer's
    // name.
    e->name = l->name;
    AddRead(room, l, e);
  }
  n = r.Count(SAVED_TILEMAP_MIN_BYTES);
  for (int32_t i = 0; i < n && r.ok; i++) {
    auto* e = static_cast<CTilemapLayerElement*>(Layer_NewElement(LAYER_ELEMENT_TILEMAP));
    e->tileSet = r.S32();
    e->name = r.Text();
    e->x = r.F32(), e->y = r.F32();
    int32_t w = r.S32(), h = r.S32();
    e->frame = r.F32();
    // The cells must fit in what is left, before anything is allocated for them.
    if (!r.ok || w < 0 || h < 0 || uint64_t(w) * uint64_t(h) * 4 + 4 > buffer->Remaining()) {
      // The extra 4 bytes are the mask after the cells: 100 by 50 needs 20,004 bytes. The 64-bit
      // sum cannot wrap, even with both sides at 2147483647. The element is not linked yet, so it
      // is returned to the pool here, and clearing `ok` makes the sprite and tile counts read as
      // 0.
      r.ok = false;
      Layer_GiveBackElement(e);
      break;
    }
    e->width = w, e->height = h;
    e->cells.resize(size_t(w) * size_t(h));
    for (uint32_t& c : e->cells) c = r.U32();
    e->mask = r.U32();
    AddRead(room, l, e);
  }
  n = r.Count(SAVED_SPRITE_BYTES);
  for (int32_t i = 0; i < n && r.ok; i++) {
    auto* e = static_cast<CSpriteLayerElement*>(Layer_NewElement(LAYER_ELEMENT_SPRITE));
    e->sprite = r.S32(), e->imageSpeed = r.F32(), e->speedType = r.S32(), e->xscale = r.F32();
    e->yscale = r.F32(), e->angle = r.F32(), e->blend = r.S32(), e->alpha = r.F32(), e->x = r.F32();
    e->y = r.F32();
    AddRead(room, l, e);
  }
  n = r.Count(SAVED_TILE_BYTES);
  for (int32_t i = 0; i < n && r.ok; i++) {
    auto* e = static_cast<CTileLayerElement*>(Layer_NewElement(LAYER_ELEMENT_TILE));
    e->visible = r.Flag(), e->sprite = r.S32(), e->x = r.F32(), e->y = r.F32(), e->width = r.S32();
    e->height = r.S32(), e->xscale = r.F32(), e->yscale = r.F32(), e->unused = r.F32();
    e->blend = int32_t(r.U32()), e->alpha = r.F32(), e->left = r.S32(), e->top = r.S32();
    AddRead(room, l, e);
  }
  return r.ok;
}
