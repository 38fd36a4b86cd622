// Rooms: one class for two roles. The room table keeps a template per room, read once from the game
// data; a running room is a copy of its template in which the game is played, holding the live
// instances (active list by depth, inactive list in deactivation order), the running tiles and the
// eight backgrounds and views with their current values.
#pragma once
#include <cstdint>

#include "world/instance.h"

class CCode;
struct RoomLayers;

constexpr int32_t ROOM_BACKGROUND_COUNT = 8;
constexpr int32_t ROOM_VIEW_COUNT = 8;

// One background slot.
struct RoomBackground {
  bool visible = false;
  bool foreground = false;
  int32_t index = -1;  // background asset, -1 for none
  float x = 0, y = 0;
  bool htiled = true, vtiled = true;
  float hspeed = 0, vspeed = 0;
  float xscale = 1, yscale = 1;
  int32_t blend = 0xffffff;  // 0x00BBGGRR
  float alpha = 1;
};

// One view: a rectangle of the room shown through a port of the window.
struct CView {
  bool visible = false;
  float xview = 0, yview = 0, wview = 640, hview = 480;
  int32_t xport = 0, yport = 0, wport = 640, hport = 480;
  float angle = 0;
  int32_t hborder = 32, vborder = 32;
  int32_t hspeed = -1, vspeed = -1;  // -1 unlimited
  int32_t objectToFollow = -1;
  int32_t surfaceId = -1;
  int32_t cameraId = -1;
};

// A placed instance of the room data (40 bytes in the data). The two code words hold code-table
// indices (CodeByIndex) once the room is loaded.
struct RoomInstanceDef {
  int32_t x, y;
  int32_t objectIndex;  // negative: places nothing
  int32_t id;
  int32_t creationCode;
  float xscale, yscale;
  uint32_t colour;  // low 24 bits blend 0x00BBGGRR, high byte alpha 0-255
  float angle;
  int32_t preCreationCode;
};
static_assert(sizeof(RoomInstanceDef) == 40, "placed-instance record is 40 bytes");

// A tile of the room data (48 bytes in the data).
struct RoomTileDef {
  int32_t x, y;
  int32_t background;
  int32_t left, top, width, height;
  int32_t depth;
  int32_t id;
  float xscale, yscale;
  uint32_t colour;  // low 24 bits blend, high byte alpha
};
static_assert(sizeof(RoomTileDef) == 48, "tile record is 48 bytes");

// A tile of a running room.
struct RoomTile {
  float x, y;
  int32_t index;  // background asset (the tile set)
  int32_t xo, yo, w, h;
  float depth;
  int32_t id;
  float xscale, yscale;
  uint32_t blend;
  float alpha;
  bool visible;
};

// What rooms ask of the collision pass when fast collisions are on; null members do nothing.
struct RoomCollisionHooks {
  bool (*enabled)();  // the options' fast-collision switch
  void (*addInstance)(CInstance* instance);
  void (*deleteTree)();
  void (*rebuildTree)();
};
void Room_SetCollisionHooks(const RoomCollisionHooks* hooks);
// The table as installed (every member null until then).
const RoomCollisionHooks& Room_CollisionHooks();
// Instances destroyed since the last removal pass; the destroy commands raise it, and more than 250
// make the removal pass rebuild the collision tree instead of updating it.
extern int32_t RoomDestroyCount;

// The size of a background asset, for stretched room backgrounds; false when it does not exist.
typedef bool (*RoomBackgroundSize)(int32_t background, int32_t* width, int32_t* height);
void Room_SetBackgroundSizeQuery(RoomBackgroundSize query);
RoomBackgroundSize Room_BackgroundSizeQuery();  // as installed

class CRoom {
 public:
  CRoom();
  ~CRoom();
  CRoom(const CRoom&) = delete;
  CRoom& operator=(const CRoom&) = delete;

  // Every setting, background and view back to its default; instances, tiles and pending creations
  // deleted.
  void Clear();
  // Makes this room a copy of the source (null: just cleared). With create, the placed instances
  // and tiles of the source's definitions are made (their ids go to the pending creations); the
  // source's own instances are copied in any case.
  void CopyFrom(const CRoom* source, bool create);
  // Fills a fresh template from a ROOM record; `record` points into the container at `base`.
  // The definitions are copied out, so the data itself is never rewritten.
  bool LoadFromChunk(const uint8_t* record, const uint8_t* base);
  void SetName(const char* name);
  const char* GetName() const { return name; }
  // A record of the room's own: speed 30, no placed instances, no tiles.
  void InitBlankRecord();

  // New instances take the next id after the last instance id; none runs an event.
  CInstance* CreateInstance(float x, float y, int32_t objectIndex);
  CInstance* CreateInstanceDepth(float x, float y, int32_t depth, int32_t objectIndex);
  // Out of the id table and the room's lists, then deleted.
  void RemoveInstance(CInstance* instance);
  // Removes the instances marked for removal (after each phase).
  void ProcessRemovals();
  // Moves instances between the active and inactive lists after their deactivated flag changed.
  void ApplyActivation();
  void DeleteActiveInstances();
  void DeleteInactiveInstances();
  // The clean-up event on every persistent instance of the active list (game end).
  void CleanUpPersistent();
  // Backgrounds move by their speeds (scroll phase).
  void Scroll();
  // The layer work of the frame; nothing without layers.
  void Update();

  // Running tiles.
  int32_t AddRunningTile(const RoomTile* tile);  // index of the new tile
  int32_t FindTile(int32_t id);                  // index or -1
  void DeleteTile(int32_t index);
  void TileLayerHide(float depth);
  void TileLayerShow(float depth);
  void TileLayerShift(float depth, float dx, float dy);
  void TileLayerDepth(float depth, float newDepth);
  void TileLayerDelete(float depth);
  void TileLayerDeleteAt(float depth, float x, float y);
  int32_t TileLayerFind(float depth, float x, float y);  // index or -1
  void SortTiles();

  // Template editing (room built-ins).
  int32_t AddInstanceDef(float x, float y, int32_t objectIndex);  // the new id
  int32_t AddTile(int32_t background, int32_t left, int32_t top, int32_t width, int32_t height, int32_t x,
                  int32_t y, int32_t depth, float xscale, float yscale, uint32_t colour);  // the new id
  void ClearTileDefs();

  int32_t tileCache = -1;
  char* caption = nullptr;
  int32_t speed = 30;
  int32_t width = 640, height = 480;
  bool persistent = false;
  uint32_t colour = 0xC0C0C0;
  bool showColour = true;
  RoomBackground* backgrounds[ROOM_BACKGROUND_COUNT];
  bool viewsEnabled = false;
  bool clearViewBackground = false;
  bool clearDisplayBuffer = false;
  CView* views[ROOM_VIEW_COUNT];
  char* creationCodeName = nullptr;
  CCode* creationCode = nullptr;  // shared by copies, never deleted by the room
  bool physics = false;
  int32_t gravityX = 0, gravityY = 0;
  float pixelsToMetres = 0.1f;
  CInstanceList active = {nullptr, nullptr, 0};
  CInstanceList inactive = {nullptr, nullptr, 0};
  int32_t* pendingCreations = nullptr;
  int32_t pendingCreationCount = 0;
  bool hasRecord = false;  // made from room data or given a blank record
  int32_t recordSpeed = 30;
  int32_t recordVersion = 0;
  void* physicsWorld = nullptr;
  int32_t tileCount = 0, tileCapacity = 0;
  RoomTile* tiles = nullptr;
  // Definitions, owned by the room; counts 0 with null arrays when empty.
  RoomTileDef* tileDefs = nullptr;
  int32_t tileDefCount = 0;
  RoomInstanceDef* instanceDefs = nullptr;
  int32_t instanceDefCount = 0;
  char* name = nullptr;
  bool ownsDefinitions = false;
  RoomLayers* layerData = nullptr;  // the room's layers (draw/layers/layer_model.h); null without any
  bool ownsViewCameras = false;     // layer mode: the views' cameras were made for this room
};
