/*
 * Keeps a room's layers in a linked list of rising depth, each layer with its own linked list of
 * elements, using pooled records that are reset on return. Beside the lists, maps by layer id,
 * element id and instance id and a one-element cache give direct lookup, so a record that leaves a
 * list must leave these too, or a later lookup would return a reused record. An instance enters
 * through Layer_AddInstance, which picks a layer by id or by depth, and its layerId and onLayer
 * fields mirror its element. Managed layers are made on demand for a depth and go when removing an
 * instance empties them.
 */
#include "draw/layers/layer_model.h"

#include <cmath>
#include <memory>

#include <strings.h>

#include "core/console.h"
#include "gamedata/game_header.h"
#include "world/builtins_instance.h"
#include "world/instance.h"
#include "world/room.h"
#include "world/room_table.h"
#include "world/run_room.h"

// Shared by the rooms: the id counters live here, so layers and elements made in different rooms
// draw from the same number sequence.
LayerSystemState g_LayerSystem;

namespace {

// A pool of records of one kind: records are taken from the front and given back to the front; an
// empty pool grows by its grow size, which then doubles.
template <typename T>
class LayerPool {
 public:
  explicit LayerPool(int32_t grow) : grow_(grow) {}
  T* Take() {
    if (free_.empty()) Grow();
    T* t = free_.back();
    free_.pop_back();
    return t;
  }
  // The record is overwritten with defaults, links included, so it must be out of its list first
  // and anything still needed from it must be read before this call.
  void Give(T* t) {
    *t = T();
    free_.push_back(t);
  }
  LayerPoolStats Stats() const { return {int32_t(free_.size()), grow_}; }

 private:
  // With a grow size of 32 the first block holds 32 records, the next 64, then 128. A size of 0 or
  // less counts as 1.
  void Grow() {
    int32_t n = grow_ > 0 ? grow_ : 1;
    blocks_.emplace_back(new T[size_t(n)]);
    T* block = blocks_.back().get();
    // Pushed in reverse, since Take pops from the back: a new block is handed out from index 0
    // upwards.
    for (int32_t i = n - 1; i >= 0; i--) free_.push_back(&block[i]);
    grow_ = n * 2;
  }
  int32_t grow_;
  // Blocks are kept until the pool goes, and growing adds a block without moving the older ones,
  // so pointers to records stay valid.
  std::vector<std::unique_ptr<T[]>> blocks_;
  std::vector<T*> free_;
};

// The pools live as long as the process: rooms still holding records when static objects are
// destroyed at exit must not point into freed blocks.
template <typename T>
LayerPool<T>& Pool(int32_t grow) {
  // One pool for each record type: the grow size of the first call counts, later ones are ignored.
  static LayerPool<T>* pool = new LayerPool<T>(grow);
  return *pool;
}
LayerPool<CLayer>& s_layers = Pool<CLayer>(32);
LayerPool<CBackgroundLayerElement>& s_backgrounds = Pool<CBackgroundLayerElement>(32);
LayerPool<CInstanceLayerElement>& s_instances = Pool<CInstanceLayerElement>(256);
LayerPool<CTileBlockLayerElement>& s_tileBlockElements = Pool<CTileBlockLayerElement>(32);
LayerPool<CSpriteLayerElement>& s_sprites = Pool<CSpriteLayerElement>(64);
LayerPool<CTilemapLayerElement>& s_tilemaps = Pool<CTilemapLayerElement>(32);
LayerPool<CParticleLayerElement>& s_particles = Pool<CParticleLayerElement>(32);
LayerPool<CTileLayerElement>& s_tiles = Pool<CTileLayerElement>(1024);
LayerPool<TileBlock>& s_blocks = Pool<TileBlock>(32);

// An instance's depth as the layer system compares it: truncated, saturated, NaN as 0.
int32_t DepthInt(float d) {
  // Converting NaN or an out-of-range float to an integer is undefined in C++, so these cases are
  // settled before the cast. The cast drops the fraction towards zero: 2.9 gives 2 and -2.9 gives
  // -2.
  if (std::isnan(d)) return 0;
  if (d >= 2147483647.0f) return INT32_MAX;
  if (d <= -2147483648.0f) return INT32_MIN;
  return int32_t(d);
}

// An item without a predecessor that is not the list's first is taken as not linked, and nothing
// changes. An item with a predecessor is not checked, so the caller must pass the list that really
// holds it.
template <typename T>
void Unlink(CLayerList<T>* list, T* item) {
  if (item->prev)
    item->prev->next = item->next;
  else if (list->first == item)
    list->first = item->next;
  else
    return;  // not in this list
  if (item->next)
    item->next->prev = item->prev;
  else
    list->last = item->prev;
  // With cleared links a second Unlink of the same item ends at the early return instead of
  // lowering the count twice.
  item->next = item->prev = nullptr;
  list->count--;
}

template <typename T>
void PushFront(CLayerList<T>* list, T* item) {
  item->prev = nullptr;
  item->next = list->first;
  if (list->first)
    list->first->prev = item;
  else
    list->last = item;
  list->first = item;
  list->count++;
}

template <typename T>
void PushBack(CLayerList<T>* list, T* item) {
  item->next = nullptr;
  item->prev = list->last;
  if (list->last)
    list->last->next = item;
  else
    list->first = item;
  list->last = item;
  list->count++;
}

// A null `before` means the end of the list, which is what a search that ran off the end hands in.
template <typename T>
void InsertBefore(CLayerList<T>* list, T* before, T* item) {
  if (!before) return PushBack(list, item);
  item->next = before;
  item->prev = before->prev;
  if (before->prev)
    before->prev->next = item;
  else
    list->first = item;
  before->prev = item;
  list->count++;
}

// A null `after` means the front. If `after` is the last item, its next is null and InsertBefore
// appends.
template <typename T>
void InsertAfter(CLayerList<T>* list, T* after, T* item) {
  if (!after) return PushFront(list, item);
  InsertBefore(list, after->next, item);
}

// The new id lies above both the ids made at run time and those loaded with rooms: with 5 made
// last and 20 the highest loaded, the result is 21. At INT32_MAX the counter stays put, since
// adding 1 would overflow.
int32_t NewLayerId() {
  LayerSystemState& s = g_LayerSystem;
  int32_t base = std::max(s.lastMadeLayerId, s.highestLoadedLayerId);
  s.lastMadeLayerId = base == INT32_MAX ? base : base + 1;
  return s.lastMadeLayerId;
}

// Takes the first block again on each round, because Give wipes the link to the next one.
void FreeTileBlocks(CTileBlockLayerElement* e) {
  while (TileBlock* b = e->blocks.first) {
    Unlink(&e->blocks, b);
    s_blocks.Give(b);
  }
}

void ClearInstanceFields(CInstance* inst) {
  inst->layerId = -1;
  inst->onLayer = false;
}

// Ties the element and the instance to each other only; linking the element into the layer's list
// and setting its layer pointer are left to the caller.
void Attach(CInstanceLayerElement* e, CLayer* layer, CInstance* inst) {
  e->instance = inst;
  inst->layerId = layer->id;
  inst->onLayer = true;
  e->ready = true;
}

}  // namespace

// Kind 0 asks for the layer records and 8 for the tile blocks; the values between are the element
// kinds. The result holds the number of free records and the size of the next growth.
LayerPoolStats Layer_PoolStats(int32_t kind) {
  switch (kind) {
    case 0: return s_layers.Stats();
    case LAYER_ELEMENT_BACKGROUND: return s_backgrounds.Stats();
    case LAYER_ELEMENT_INSTANCE: return s_instances.Stats();
    case LAYER_ELEMENT_TILEBLOCKS: return s_tileBlockElements.Stats();
    case LAYER_ELEMENT_SPRITE: return s_sprites.Stats();
    case LAYER_ELEMENT_TILEMAP: return s_tilemaps.Stats();
    case LAYER_ELEMENT_PARTICLES: return s_particles.Stats();
    case LAYER_ELEMENT_TILE: return s_tiles.Stats();
    case 8: return s_blocks.Stats();
    default: return {0, 0};
  }
}

// The one-time part runs once until Layer_SystemReset clears the flag, while the tilemap mask goes
// back to its default on every call.
void Layer_SystemInit() {
  if (!g_LayerSystem.initialised) {
    if (g_LayerSystem.scriptInstance) {
      delete g_LayerSystem.scriptInstance;
      g_LayerSystem.scriptInstance = nullptr;
    }
    g_LayerSystem.initialised = true;
  }
  g_LayerSystem.tilemapGlobalMask = TILEMAP_DEFAULT_MASK;
}

// Puts the id counters and the target room back to their defaults as well. Layers held by rooms
// and the pools are not touched.
void Layer_SystemReset() {
  delete g_LayerSystem.scriptInstance;
  g_LayerSystem = LayerSystemState();
}

// Creates the room's layer state on first use. Plain lookups test layerData themselves, so asking
// about a room without layers does not give it any state.
RoomLayers* Layer_RoomState(CRoom* room) {
  if (!room) return nullptr;
  if (!room->layerData) room->layerData = new RoomLayers();
  return room->layerData;
}

// Falls back to the running room when no target is set (-1) or the target room no longer exists.
CRoom* Layer_GetTargetRoom() {
  int32_t t = g_LayerSystem.targetRoom;
  if (t != -1 && Room_Exists(t)) return Room_Data(t);
  return CurrentRoom;
}

CLayer* Layer_FindById(CRoom* room, int32_t id) {
  if (!room || !room->layerData) return nullptr;
  auto it = room->layerData->layerMap.find(id);
  return it == room->layerData->layerMap.end() ? nullptr : it->second;
}

// Layers without a name are skipped, and of several matches the first in list order is returned.
CLayer* Layer_FindByName(CRoom* room, const char* name) {
  if (!room || !room->layerData || !name) return nullptr;
  for (CLayer* l = room->layerData->layers.first; l; l = l->next)
    if (l->hasName && strcasecmp(l->name.c_str(), name) == 0) return l;
  return nullptr;
}

CLayer* Layer_FindAtDepth(CRoom* room, int32_t depth, bool managedOnly) {
  if (!room || !room->layerData) return nullptr;
  for (CLayer* l = room->layerData->layers.first; l; l = l->next) {
    // The list rises in depth, so past this point no match can follow. A layer out of order would
    // make this search miss others.
    if (l->depth > depth) break;
    if (l->depth == depth && (!managedOnly || l->managed)) return l;
  }
  return nullptr;
}

CLayer* Layer_NewRecord() { return s_layers.Take(); }

// Touches neither the list nor the map of a room, so it is meant for a record that is not, or no
// longer, linked into one.
void Layer_FreeLayerRecord(CLayer* layer) {
  if (layer) s_layers.Give(layer);
}

CLayer* Layer_Create(CRoom* room, int32_t depth, const char* name) {
  if (!room) return nullptr;
  CLayer* l = s_layers.Take();
  l->id = NewLayerId();
  l->depth = depth;
  if (name) {
    l->name = name;
    l->hasName = true;
  }
  Layer_InsertByDepth(room, l);
  return l;
}

// The managed flag lets the layer be deleted when its last instance leaves, and lets
// Layer_SetDepth merge it with another managed layer.
CLayer* Layer_CreateManaged(CRoom* room, int32_t depth) {
  if (!room) return nullptr;
  CLayer* l = s_layers.Take();
  l->id = NewLayerId();
  l->depth = depth;
  l->managed = true;
  Layer_InsertByDepth(room, l);
  return l;
}

// A new layer goes behind those of equal depth: among depths 0, 100 and 200, another layer of
// depth 100 lands just before 200.
void Layer_InsertByDepth(CRoom* room, CLayer* layer) {
  RoomLayers* s = Layer_RoomState(room);
  if (!s || !layer) return;
  CLayer* at = s->layers.first;
  while (at && at->depth <= layer->depth) at = at->next;
  InsertBefore(&s->layers, at, layer);
  s->layerMap[layer->id] = layer;
}

// Does not sort. The caller has to append in rising depth, as Layer_FindAtDepth and the depth
// insertion count on that order.
void Layer_AppendLayer(CRoom* room, CLayer* layer) {
  RoomLayers* s = Layer_RoomState(room);
  if (!s || !layer) return;
  PushBack(&s->layers, layer);
  s->layerMap[layer->id] = layer;
}

// Changes the depth and moves the layer to its new place in the list. A merge can give the layer
// back to its pool, so after a call with `merge` set the caller must not rely on its pointer.
void Layer_SetDepth(CRoom* room, CLayer* layer, int32_t depth, bool merge) {
  RoomLayers* s = Layer_RoomState(room);
  if (!s || !layer || layer->depth == depth) return;
  int32_t old = layer->depth;
  layer->depth = depth;
  if (depth > old) {
    CLayer* at = layer->next;
    for (; at; at = at->next) {
      // Stops at the first deeper layer, so the moved one lands behind its equals: going from 10
      // to 50 with 20, 50 and 80 following, it ends up between 50 and 80.
      if (at->depth > depth) break;
      if (merge && at->depth == depth && at->managed && layer->managed) {
        // Merge into the layer already at that depth.
        for (CLayerElement* e = layer->elements.first; e; e = e->next) {
          // The old layer's id is about to vanish, so both the element's owner and the instance's
          // layerId have to name the surviving layer.
          e->layer = at;
          if (e->kind == LAYER_ELEMENT_INSTANCE) {
            auto* ie = static_cast<CInstanceLayerElement*>(e);
            if (ie->instance) ie->instance->layerId = at->id;
          }
        }
        // Joins the whole chain behind the target's elements in one step. The element and instance
        // maps point at elements, not layers, so they need no change.
        if (layer->elements.first) {
          if (at->elements.last) {
            at->elements.last->next = layer->elements.first;
            layer->elements.first->prev = at->elements.last;
          } else {
            at->elements.first = layer->elements.first;
          }
          at->elements.last = layer->elements.last;
          at->elements.count += layer->elements.count;
        }
        layer->elements = CLayerList<CLayerElement>();
        Unlink(&s->layers, layer);
        s->layerMap.erase(layer->id);
        s_layers.Give(layer);
        return;
      }
    }
    // No layer was passed, so the position is already right and the new depth is enough.
    if (at == layer->next) return;
    Unlink(&s->layers, layer);
    InsertBefore(&s->layers, at, layer);
  } else {
    // Towards smaller depths the search skips equals too, so the layer lands in front of them:
    // going from 80 to 20 behind 10, 20 and 50, it stops at 10 and is put right after it.
    CLayer* at = layer->prev;
    while (at && at->depth >= depth) at = at->prev;
    if (at == layer->prev) return;
    Unlink(&s->layers, layer);
    InsertAfter(&s->layers, at, layer);
  }
}

// Elements go first, and in the running room their instances are destroyed with them, which can
// run events.
void Layer_Destroy(CRoom* room, int32_t layerId) {
  CLayer* layer = Layer_FindById(room, layerId);
  if (!layer) return;
  while (CLayerElement* e = layer->elements.first) Layer_RemoveElement(room, layer, e, true);
  RoomLayers* s = room->layerData;
  // A destroy event may have changed the room's layers; look the layer up again.
  if (Layer_FindById(room, layerId) != layer) return;
  Unlink(&s->layers, layer);
  s->layerMap.erase(layerId);
  s_layers.Give(layer);
}

// Instances are left alive here; they only lose their layerId and onLayer. The room keeps its
// emptied layer state, which Layer_ClearRoom then deletes.
void Layer_FreeAll(CRoom* room) {
  if (!room || !room->layerData) return;
  RoomLayers* s = room->layerData;
  while (CLayer* layer = s->layers.first) {
    while (CLayerElement* e = layer->elements.first) Layer_RemoveElement(room, layer, e, false);
    Unlink(&s->layers, layer);
    s_layers.Give(layer);
  }
  s->layerMap.clear();
  s->elementMap.clear();
  s->instanceMap.clear();
  s->cache = nullptr;
}

void Layer_ClearRoom(CRoom* room) {
  if (!room || !room->layerData) return;
  Layer_FreeAll(room);
  delete room->layerData;
  // Null makes Layer_RoomState build a fresh state if the room gets layers again.
  room->layerData = nullptr;
}

CLayerElement* Layer_NewElement(int32_t kind) {
  switch (kind) {
    case LAYER_ELEMENT_BACKGROUND: return s_backgrounds.Take();
    case LAYER_ELEMENT_INSTANCE: return s_instances.Take();
    case LAYER_ELEMENT_TILEBLOCKS: return s_tileBlockElements.Take();
    case LAYER_ELEMENT_SPRITE: return s_sprites.Take();
    case LAYER_ELEMENT_TILEMAP: return s_tilemaps.Take();
    case LAYER_ELEMENT_PARTICLES: return s_particles.Take();
    case LAYER_ELEMENT_TILE: return s_tiles.Take();
    default: return nullptr;
  }
}

// The kind picks the pool, so it must still be the one the record was taken with. The element must
// already be unlinked. What it owns, a background's block or the tile blocks, is released first,
// because Give overwrites the pointers to it.
void Layer_GiveBackElement(CLayerElement* e) {
  if (!e) return;
  switch (e->kind) {
    case LAYER_ELEMENT_BACKGROUND: {
      auto* b = static_cast<CBackgroundLayerElement*>(e);
      delete b->block;
      s_backgrounds.Give(b);
      break;
    }
    case LAYER_ELEMENT_INSTANCE: s_instances.Give(static_cast<CInstanceLayerElement*>(e)); break;
    case LAYER_ELEMENT_TILEBLOCKS: {
      auto* t = static_cast<CTileBlockLayerElement*>(e);
      FreeTileBlocks(t);
      s_tileBlockElements.Give(t);
      break;
    }
    case LAYER_ELEMENT_SPRITE: s_sprites.Give(static_cast<CSpriteLayerElement*>(e)); break;
    case LAYER_ELEMENT_TILEMAP: s_tilemaps.Give(static_cast<CTilemapLayerElement*>(e)); break;
    case LAYER_ELEMENT_PARTICLES: s_particles.Give(static_cast<CParticleLayerElement*>(e)); break;
    case LAYER_ELEMENT_TILE: s_tiles.Give(static_cast<CTileLayerElement*>(e)); break;
    default: break;
  }
}

// The element's id, and for an instance element its instanceId, must be set before this call,
// since they become the map keys.
void Layer_LinkElement(CRoom* room, CLayer* layer, CLayerElement* e, bool atEnd) {
  RoomLayers* s = Layer_RoomState(room);
  if (!s || !layer || !e) return;
  if (atEnd)
    PushBack(&layer->elements, e);
  else
    PushFront(&layer->elements, e);
  e->layer = layer;
  s->elementMap[e->id] = e;
  if (e->kind == LAYER_ELEMENT_INSTANCE) {
    auto* ie = static_cast<CInstanceLayerElement*>(e);
    s->instanceMap[ie->instanceId] = ie;
  }
}

// New elements go to the front of the layer. Linking comes before Layer_MakeReady, which therefore
// has to skip this element when it searches for another one with the same instance.
int32_t Layer_AddElement(CRoom* room, CLayer* layer, CLayerElement* e, bool makeReady) {
  if (!room || !layer || !e) return -1;
  e->id = g_LayerSystem.nextElementId++;
  Layer_LinkElement(room, layer, e, false);
  if (makeReady) Layer_MakeReady(room, layer, e);
  return e->id;
}

int32_t Layer_AddElementAtDepth(CRoom* room, int32_t depth, CLayerElement* e, bool makeReady, bool create) {
  if (!room || !e) return -1;
  // `create` also narrows the search: with it only a managed layer counts, so an ordinary layer at
  // that depth is passed over and a managed one is made beside it.
  CLayer* layer = Layer_FindAtDepth(room, depth, create);
  if (!layer && create) layer = Layer_CreateManaged(room, depth);
  if (!layer) {
    // With no layer to hold it the element goes back to its pool here, and the caller must not use
    // it any more.
    Layer_GiveBackElement(e);
    return -1;
  }
  return Layer_AddElement(room, layer, e, makeReady);
}

// Remembers the last element found, so repeated lookups of one id skip the map. Code that gives an
// element back has to clear the cache if it points there.
CLayerElement* Layer_FindElement(CRoom* room, int32_t id, CLayer** layerOut) {
  if (layerOut) *layerOut = nullptr;
  if (!room || !room->layerData) return nullptr;
  RoomLayers* s = room->layerData;
  CLayerElement* e = nullptr;
  if (s->cache && s->cache->id == id) {
    e = s->cache;
  } else {
    auto it = s->elementMap.find(id);
    if (it == s->elementMap.end()) return nullptr;
    e = s->cache = it->second;
  }
  if (layerOut) *layerOut = e->layer;
  return e;
}

CLayerElement* Layer_FindElementByName(CLayer* layer, const char* name) {
  if (!layer || !name) return nullptr;
  for (CLayerElement* e = layer->elements.first; e; e = e->next)
    if (strcasecmp(e->name.c_str(), name) == 0) return e;
  return nullptr;
}

CLayerElement* Layer_FindElementInLayer(CLayer* layer, int32_t id) {
  if (!layer) return nullptr;
  for (CLayerElement* e = layer->elements.first; e; e = e->next)
    if (e->id == id) return e;
  return nullptr;
}

// Only the list and the owner change: the maps are keyed by ids, which stay the same. The
// instance's depth is not adjusted to the target layer.
void Layer_MoveElement(CRoom* room, CLayerElement* e, CLayer* target) {
  if (!room || !e || !target || e->layer == target) return;
  if (e->layer) Unlink(&e->layer->elements, e);
  CInstance* inst = nullptr;
  if (e->kind == LAYER_ELEMENT_INSTANCE && (inst = static_cast<CInstanceLayerElement*>(e)->instance)) {
    inst->layerId = target->id;
    inst->onLayer = true;
  }
  PushFront(&target->elements, e);
  e->layer = target;
  // The element was put at the front; this sends a deactivated instance to the end. It reads the
  // element's layer, so that must be set by now.
  if (inst) Layer_ReorderInstanceElement(room, inst);
}

// Drops what the element stands for but leaves it linked and in the maps, so Layer_MakeReady can
// fill it again.
void Layer_ResetElement(CLayerElement* e) {
  if (!e) return;
  if (e->kind == LAYER_ELEMENT_INSTANCE) static_cast<CInstanceLayerElement*>(e)->instance = nullptr;
  if (e->kind == LAYER_ELEMENT_TILEBLOCKS) FreeTileBlocks(static_cast<CTileBlockLayerElement*>(e));
  e->ready = false;
}

void Layer_RemoveElement(CRoom* room, CLayer* layer, CLayerElement* e, bool destroyInstance) {
  if (!room || !e) return;
  RoomLayers* s = Layer_RoomState(room);
  auto it = s->elementMap.find(e->id);
  // Erased only if the entry names this very record, as the id may since have been mapped to
  // another element. The instance map below gets the same test.
  if (it != s->elementMap.end() && it->second == e) s->elementMap.erase(it);
  if (s->cache == e) s->cache = nullptr;
  // Read now, because Layer_ResetElement clears the pointer.
  CInstance* inst =
      e->kind == LAYER_ELEMENT_INSTANCE ? static_cast<CInstanceLayerElement*>(e)->instance : nullptr;
  Layer_ResetElement(e);
  int32_t destroyId = -1;
  if (e->kind == LAYER_ELEMENT_INSTANCE) {
    auto* ie = static_cast<CInstanceLayerElement*>(e);
    auto im = s->instanceMap.find(ie->instanceId);
    if (im != s->instanceMap.end() && im->second == ie) s->instanceMap.erase(im);
    if (inst) ClearInstanceFields(inst);
    // Instance ids of a template's elements may name live instances of the running room, so only
    // the running room destroys them.
    if (destroyInstance && ie->instanceId != -14 && room == CurrentRoom) destroyId = ie->instanceId;
  }
  // The element's own layer counts before the one passed in.
  CLayer* owner = e->layer ? e->layer : layer;
  if (owner) Unlink(&owner->elements, e);
  Layer_GiveBackElement(e);
  // Comes last, from a saved id: destroying can run events that change the layers, and by now the
  // element is fully out of them and the instance is marked as off its layer.
  if (destroyId >= 0) F_InstanceDestroyTarget(nullptr, nullptr, destroyId, true);
}

void Layer_DestroyElement(CRoom* room, int32_t id, bool deleteEmptyManaged, bool destroyInstance) {
  CLayer* layer = nullptr;
  CLayerElement* e = Layer_FindElement(room, id, &layer);
  if (!e) return;
  Layer_RemoveElement(room, layer, e, destroyInstance);
  if (deleteEmptyManaged && layer && layer->managed && layer->elements.count == 0)
    Layer_Destroy(room, layer->id);
}

// Rebuilds from tileList, dropping earlier blocks first, so it can run again without doubling
// tiles. A new block starts whenever the last is full: kSlots + 1 tiles need two blocks, the
// second holding one.
void Layer_BuildTileBlocks(CTileBlockLayerElement* e) {
  FreeTileBlocks(e);
  TileBlock* block = nullptr;
  for (const RoomTileDef& d : e->tileList) {
    if (!block || block->count == TileBlock::kSlots) {
      block = s_blocks.Take();
      PushBack(&e->blocks, block);
    }
    RoomTile& t = block->tiles[block->count++];
    t.x = float(d.x);
    t.y = float(d.y);
    t.index = d.background;
    t.xo = d.left;
    t.yo = d.top;
    t.w = d.width;
    t.h = d.height;
    t.depth = float(d.depth);
    t.id = d.id;
    t.xscale = d.xscale;
    t.yscale = d.yscale;
    // The colour carries alpha in its top byte: 0x40112233 gives blend 0x112233 and alpha 64 /
    // 255, about 0.25.
    t.blend = d.colour & 0xFFFFFF;
    t.alpha = float(d.colour >> 24) / 255.0f;
    t.visible = true;
  }
}

void Layer_MakeReady(CRoom* room, CLayer* layer, CLayerElement* e) {
  if (!room || !layer || !e || e->ready) return;
  switch (e->kind) {
    case LAYER_ELEMENT_INSTANCE: {
      auto* ie = static_cast<CInstanceLayerElement*>(e);
      CInstance* inst = InstanceById(ie->instanceId);
      // The element stays not ready while its instance does not exist, so a later call can try
      // again.
      if (!inst) return;
      if (inst->layerId != -1 && inst->onLayer) {
        // It sits in another element of the room: that one goes, this one takes the instance.
        RoomLayers* s = Layer_RoomState(room);
        if (CLayer* other = Layer_FindById(room, inst->layerId)) {
          for (CLayerElement* o = other->elements.first; o; o = o->next) {
            if (o == e || o->kind != LAYER_ELEMENT_INSTANCE) continue;
            if (static_cast<CInstanceLayerElement*>(o)->instance != inst) continue;
            Unlink(&other->elements, o);
            auto it = s->elementMap.find(o->id);
            if (it != s->elementMap.end() && it->second == o) s->elementMap.erase(it);
            if (s->cache == o) s->cache = nullptr;
            static_cast<CInstanceLayerElement*>(o)->instance = nullptr;
            Layer_GiveBackElement(o);
            // The loop must end here, since giving the element back has wiped its next link.
            break;
          }
        }
        // The entry may still name the element just given back, so it is pointed at this one.
        s->instanceMap[ie->instanceId] = ie;
      }
      Attach(ie, layer, inst);
      return;
    }
    case LAYER_ELEMENT_TILEBLOCKS:
      Layer_BuildTileBlocks(static_cast<CTileBlockLayerElement*>(e));
      e->ready = true;
      return;
    default: e->ready = true; return;
  }
}

// Puts the instance on a layer, through an element already waiting for its id if there is one,
// else through a new one. The onLayer test keeps an instance from being added twice.
void Layer_AddInstanceToLayer(CRoom* room, CLayer* layer, CInstance* inst) {
  if (!room || !layer || !inst || inst->onLayer) return;
  RoomLayers* s = Layer_RoomState(room);
  CInstanceLayerElement* e = nullptr;
  bool reused = false;
  auto it = s->instanceMap.find(inst->id);
  if (it != s->instanceMap.end() && it->second) {
    if (it->second->instance) {
      ReleaseConsole->Output("Attempting to add instance %d multiple times to a layer", inst->id);
      return;
    }
    e = it->second;
    reused = true;
  } else {
    e = static_cast<CInstanceLayerElement*>(Layer_NewElement(LAYER_ELEMENT_INSTANCE));
    e->id = g_LayerSystem.nextElementId++;
    e->instanceId = inst->id;
  }
  // A waiting element decides the layer: if it sits on layer 3 and the call asks for layer 5, the
  // instance ends up on layer 3.
  CLayer* home = reused && e->layer ? e->layer : layer;
  Attach(e, home, inst);
  // The layer's depth wins over the instance's. Since layers have whole depths, an instance of
  // depth 12.5 placed by depth gets layer 12 and then depth 12 itself.
  if ((float)home->depth != inst->depth) {
    inst->depth = (float)home->depth;
    Instance_DepthChangeAdd(inst);
  }
  // Active instances are linked at the front and deactivated ones at the end. A reused element is
  // linked already and keeps its place unless its instance is deactivated.
  if (!reused)
    Layer_LinkElement(room, home, e, inst->deactivated);
  else if (inst->deactivated)
    Layer_ReorderInstanceElement(room, inst);
}

// A layerId that names an existing layer takes precedence; otherwise the truncated depth picks a
// managed layer, which is made if missing.
void Layer_AddInstance(CRoom* room, CInstance* inst) {
  if (!g_GameHeader.layerMode || !room || !inst || inst->onLayer) return;
  if (CLayer* layer = Layer_FindById(room, inst->layerId)) return Layer_AddInstanceToLayer(room, layer, inst);
  int32_t depth = DepthInt(inst->depth);
  CLayer* layer = Layer_FindAtDepth(room, depth, true);
  if (!layer) layer = Layer_CreateManaged(room, depth);
  Layer_AddInstanceToLayer(room, layer, inst);
}

void Layer_RemoveInstance(CRoom* room, CInstance* inst) {
  if (!room || !inst || !inst->onLayer) return;
  CLayer* layer = Layer_FindById(room, inst->layerId);
  if (!layer) {
    // The layer is already gone, so only the instance's own fields are left to clear.
    ClearInstanceFields(inst);
    return;
  }
  RoomLayers* s = room->layerData;
  auto it = s->instanceMap.find(inst->id);
  CInstanceLayerElement* e = it == s->instanceMap.end() ? nullptr : it->second;
  // Map and instance disagree about the layer, so nothing is changed beyond the message.
  if (!e || e->layer != layer) {
    ReleaseConsole->Output("Layer system integrity compromised, instance %d not on layer %d\n", inst->id,
                           layer->id);
    return;
  }
  s->elementMap.erase(e->id);
  s->instanceMap.erase(it);
  Unlink(&layer->elements, static_cast<CLayerElement*>(e));
  if (s->cache == e) s->cache = nullptr;
  Layer_GiveBackElement(e);
  ClearInstanceFields(inst);
  // Removing the last element also deletes a managed layer, so a caller's pointer to it does not
  // outlast this call.
  if (layer->managed && layer->elements.count == 0) Layer_Destroy(room, layer->id);
}

// Works from the id alone through the instance map; the instance's own layerId and onLayer are not
// changed.
void Layer_RemoveInstanceIdFromLayer(CRoom* room, int32_t instanceId) {
  if (!room || !room->layerData) return;
  RoomLayers* s = room->layerData;
  auto it = s->instanceMap.find(instanceId);
  if (it == s->instanceMap.end()) return;
  CInstanceLayerElement* e = it->second;
  CLayer* layer = e->layer;
  s->elementMap.erase(e->id);
  s->instanceMap.erase(it);
  if (layer) Unlink(&layer->elements, static_cast<CLayerElement*>(e));
  if (s->cache == e) s->cache = nullptr;
  Layer_GiveBackElement(e);
  if (layer && layer->managed && layer->elements.count == 0) Layer_Destroy(room, layer->id);
}

// Called after the instance's depth has changed. Depths are compared truncated, so going from 10
// to 10.7 keeps it on layer 10.
void Layer_InstanceDepthChanged(CRoom* room, CInstance* inst) {
  if (!room || !inst || !inst->onLayer) return;
  CLayer* layer = Layer_FindById(room, inst->layerId);
  int32_t depth = DepthInt(inst->depth);
  if (!layer || layer->depth == depth) return;
  RoomLayers* s = room->layerData;
  auto it = s->instanceMap.find(inst->id);
  CLayerElement* mine = it == s->instanceMap.end() ? nullptr : it->second;
  // Alone on a managed layer, the instance takes the layer along to the new depth, which keeps its
  // element and element id. Otherwise it is removed and added again, which makes a new element.
  if (layer->managed && layer->elements.count == 1 && layer->elements.first == mine) {
    Layer_SetDepth(room, layer, depth, true);
    return;
  }
  Layer_RemoveInstance(room, inst);
  // With -1 Layer_AddInstance goes by depth; the old id would lead it straight back to the layer
  // just left.
  inst->layerId = -1;
  Layer_AddInstance(room, inst);
}

// Moves the element to the front for an active instance and to the end for a deactivated one, so
// even a call without a change of state can alter the order.
void Layer_ReorderInstanceElement(CRoom* room, CInstance* inst) {
  if (!g_GameHeader.layerMode || !room || !room->layerData || !inst) return;
  auto it = room->layerData->instanceMap.find(inst->id);
  if (it == room->layerData->instanceMap.end()) return;
  CInstanceLayerElement* e = it->second;
  CLayer* layer = e->layer;
  if (!layer) return;
  Unlink(&layer->elements, static_cast<CLayerElement*>(e));
  if (inst->deactivated)
    PushBack(&layer->elements, static_cast<CLayerElement*>(e));
  else
    PushFront(&layer->elements, static_cast<CLayerElement*>(e));
}

// Answers from the element, not from the instance's fields, so it also works for an element that
// has no instance attached yet.
int32_t Layer_GetInstanceLayerId(CRoom* room, int32_t instanceId) {
  if (!room || !room->layerData) return -1;
  auto it = room->layerData->instanceMap.find(instanceId);
  if (it == room->layerData->instanceMap.end() || !it->second->layer) return -1;
  return it->second->layer->id;
}

// The layer comes from the element waiting under the instance's id; without such an element
// nothing happens.
void Layer_PlaceTemplateInstance(CRoom* room, CInstance* inst) {
  if (!room || !room->layerData || !inst) return;
  CLayer* layer = Layer_FindById(room, Layer_GetInstanceLayerId(room, inst->id));
  if (layer) Layer_AddInstanceToLayer(room, layer, inst);
}

// The record comes without an id or a layer; Layer_AddElement gives it both.
CParticleLayerElement* Layer_NewParticleElement() { return s_particles.Take(); }
