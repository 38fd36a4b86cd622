// Room layers: the layer and element records, their pools, a room's id maps, depth ordering and
// merging, and instances on and off layers. A room keeps its layers in ascending depth; the drawing
// pass walks them from the last to the first. Every record comes from a pool of its kind, so
// creating and destroying elements in a running game does not allocate once the pools have grown.
// Names are owned by the records that carry them (nothing points into another record's text).
#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "world/room.h"

class CInstance;

enum LayerElementKind : int32_t {
  LAYER_ELEMENT_BACKGROUND = 1,
  LAYER_ELEMENT_INSTANCE = 2,
  LAYER_ELEMENT_TILEBLOCKS = 3,
  LAYER_ELEMENT_SPRITE = 4,
  LAYER_ELEMENT_TILEMAP = 5,
  LAYER_ELEMENT_PARTICLES = 6,
  LAYER_ELEMENT_TILE = 7,
};

template <typename T>
struct CLayerList {
  T* first = nullptr;
  T* last = nullptr;
  int32_t count = 0;
};

struct CLayer;

struct CLayerElement {
  int32_t kind = 0;
  int32_t id = -1;
  bool ready = false;
  std::string name;
  CLayer* layer = nullptr;
  CLayerElement* next = nullptr;
  CLayerElement* prev = nullptr;
};

struct LayerBackground {
  bool visible = true, foreground = false;
  int32_t sprite = -1;
  bool htiled = false, vtiled = false;
  float xscale = 1, yscale = 1;
  bool stretch = false;
  int32_t blend = -1;
  float alpha = 1, imageIndex = 0, imageSpeed = 1;
  int32_t speedType = 0;
};

struct CBackgroundLayerElement : CLayerElement {
  CBackgroundLayerElement() { kind = LAYER_ELEMENT_BACKGROUND; }
  LayerBackground* block = nullptr;  // owned; null until set
};

struct CInstanceLayerElement : CLayerElement {
  CInstanceLayerElement() { kind = LAYER_ELEMENT_INSTANCE; }
  int32_t instanceId = -1;
  CInstance* instance = nullptr;  // null while not attached
};

struct TileBlock {
  static constexpr int32_t kSlots = 32;
  RoomTile tiles[kSlots] = {};
  int32_t count = 0;
  TileBlock* next = nullptr;
  TileBlock* prev = nullptr;
};

struct CTileBlockLayerElement : CLayerElement {
  CTileBlockLayerElement() { kind = LAYER_ELEMENT_TILEBLOCKS; }
  std::vector<RoomTileDef> tileList;  // the legacy tile definitions (owned copy)
  bool hasTileList = false;
  CLayerList<TileBlock> blocks;
};

struct CSpriteLayerElement : CLayerElement {
  CSpriteLayerElement() { kind = LAYER_ELEMENT_SPRITE; }
  int32_t sprite = -1;
  float imageIndex = 0, imageSpeed = 1;
  int32_t speedType = 0;
  float xscale = 1, yscale = 1, angle = 0;
  int32_t blend = -1;
  float alpha = 1, x = 0, y = 0;
};

constexpr uint32_t TILEMAP_DEFAULT_MASK = 0x7FFFFFFFu;

struct CTilemapLayerElement : CLayerElement {
  CTilemapLayerElement() { kind = LAYER_ELEMENT_TILEMAP; }
  int32_t tileSet = -1;
  float x = 0, y = 0;
  int32_t width = 0, height = 0;
  float frame = 0;
  std::vector<uint32_t> cells;  // width x height words, row-major
  uint32_t mask = TILEMAP_DEFAULT_MASK;
};

struct CParticleLayerElement : CLayerElement {
  CParticleLayerElement() { kind = LAYER_ELEMENT_PARTICLES; }
  int32_t system = -1;
};

struct CTileLayerElement : CLayerElement {
  CTileLayerElement() { kind = LAYER_ELEMENT_TILE; }
  bool visible = false;
  int32_t sprite = -1;
  float x = 0, y = 0;
  int32_t width = 0, height = 0;
  float xscale = 1, yscale = 1, unused = 0;
  int32_t blend = -1;
  float alpha = 1;
  int32_t left = 0, top = 0;
};

struct CLayer {
  int32_t id = -1;
  int32_t depth = 0;
  float x = 0, y = 0, hspeed = 0, vspeed = 0;
  bool visible = true;
  bool managed = false;
  bool hasName = false;
  std::string name;
  int32_t scriptBegin = -1, scriptEnd = -1, shader = -1;
  CLayerList<CLayerElement> elements;
  CLayer* next = nullptr;
  CLayer* prev = nullptr;
};

// The layer state of one room (a template or the running room).
struct RoomLayers {
  CLayerList<CLayer> layers;
  std::unordered_map<int32_t, CLayer*> layerMap;
  std::unordered_map<int32_t, CLayerElement*> elementMap;
  std::unordered_map<int32_t, CInstanceLayerElement*> instanceMap;
  CLayerElement* cache = nullptr;
};

// Global state of the layer system.
struct LayerSystemState {
  int32_t nextElementId = 0;
  int32_t highestLoadedLayerId = -1;
  int32_t lastMadeLayerId = -1;
  int32_t targetRoom = -1;
  bool forceDepth = false;
  int32_t forcedDepth = 0;
  uint32_t tilemapGlobalMask = TILEMAP_DEFAULT_MASK;
  CInstance* scriptInstance = nullptr;
  bool initialised = false;
};
extern LayerSystemState g_LayerSystem;

// Pools: counts of free records and grow sizes, per kind (tests and the benchmark look at them).
struct LayerPoolStats {
  int32_t freeCount;
  int32_t growSize;
};
LayerPoolStats Layer_PoolStats(int32_t kind);  // 0: layers, 1-7 element kinds, 8: tile blocks

void Layer_SystemInit();
// Back to the state before the first game: counters, target room, forcing, the mask (tests, restart).
void Layer_SystemReset();
RoomLayers* Layer_RoomState(CRoom* room);  // made on first use; null for a null room
CRoom* Layer_GetTargetRoom();

CLayer* Layer_FindById(CRoom* room, int32_t id);
CLayer* Layer_FindByName(CRoom* room, const char* name);
CLayer* Layer_FindAtDepth(CRoom* room, int32_t depth, bool managedOnly);
CLayer* Layer_Create(CRoom* room, int32_t depth, const char* name);
CLayer* Layer_CreateManaged(CRoom* room, int32_t depth);
CLayer* Layer_NewRecord();                  // from the pool, not linked anywhere
void Layer_FreeLayerRecord(CLayer* layer);  // back to the pool (its elements must be gone)
void Layer_InsertByDepth(CRoom* room, CLayer* layer);
void Layer_AppendLayer(CRoom* room, CLayer* layer);
void Layer_SetDepth(CRoom* room, CLayer* layer, int32_t depth, bool merge);
void Layer_Destroy(CRoom* room, int32_t layerId);
void Layer_FreeAll(CRoom* room);
// Layer_FreeAll and the room's layer state freed (room clearing and destruction).
void Layer_ClearRoom(CRoom* room);

CLayerElement* Layer_NewElement(int32_t kind);  // a record of the kind from its pool
void Layer_GiveBackElement(CLayerElement* element);
void Layer_LinkElement(CRoom* room, CLayer* layer, CLayerElement* element, bool atEnd);
int32_t Layer_AddElement(CRoom* room, CLayer* layer, CLayerElement* element, bool makeReady);
int32_t Layer_AddElementAtDepth(CRoom* room, int32_t depth, CLayerElement* element, bool makeReady,
                                bool create);
CLayerElement* Layer_FindElement(CRoom* room, int32_t id, CLayer** layerOut);
CLayerElement* Layer_FindElementByName(CLayer* layer, const char* name);
CLayerElement* Layer_FindElementInLayer(CLayer* layer, int32_t id);
void Layer_MoveElement(CRoom* room, CLayerElement* element, CLayer* target);
void Layer_RemoveElement(CRoom* room, CLayer* layer, CLayerElement* element, bool destroyInstance);
void Layer_DestroyElement(CRoom* room, int32_t id, bool deleteEmptyManaged, bool destroyInstance);
void Layer_MakeReady(CRoom* room, CLayer* layer, CLayerElement* element);
void Layer_ResetElement(CLayerElement* element);
void Layer_BuildTileBlocks(CTileBlockLayerElement* element);

void Layer_AddInstance(CRoom* room, CInstance* instance);
void Layer_AddInstanceToLayer(CRoom* room, CLayer* layer, CInstance* instance);
void Layer_RemoveInstance(CRoom* room, CInstance* instance);
void Layer_RemoveInstanceIdFromLayer(CRoom* room, int32_t instanceId);
void Layer_InstanceDepthChanged(CRoom* room, CInstance* instance);
void Layer_ReorderInstanceElement(CRoom* room, CInstance* instance);
int32_t Layer_GetInstanceLayerId(CRoom* room, int32_t instanceId);
// A placed instance of a template joins the layer the room's layer data give for its id.
void Layer_PlaceTemplateInstance(CRoom* room, CInstance* instance);
CParticleLayerElement* Layer_NewParticleElement();

// The per-step update: layers scroll, backgrounds and sprites animate, tile maps advance.
void Layer_UpdateAll(CRoom* room);

// Room life: the ROOM layer list, copies into running rooms, room start and end.
// `list` is the layer list inside the container at `base` (null: none).
void Layer_LoadRoomLayers(CRoom* room, const uint8_t* list, const uint8_t* base);
void Layer_CopyRoomLayers(CRoom* dest, const CRoom* source);
void Layer_RoomStart(CRoom* room);
void Layer_RoomEndCleanup(CRoom* room);
void Layer_RoomEndCleanup();  // the current room (the room switch's call)

// Start-up: the layer services of the commands and built-in variables, the rooms' layer hooks.
void Layers_Install();
// What an instance's image index grows by in a step of the layer mode: its speed times the sprite's
// playback speed (frames per step), or the playback speed over the game speed times its speed
// (frames per second); without a sprite its speed.
float LayerMode_ImageStep(const CInstance* instance);
