// Instance and room commands: the runner-side operations behind the instance, motion, collision
// query, room and game built-ins. They create, destroy and change instances with the events that
// belong to each, request room changes (only NewRoom is set; the frame step acts on it), answer the
// position and collision queries, and move an instance into contact, out of collision, bouncing,
// wrapped, snapped or towards a point. Every command works on CurrentRoom.
//
// Targets: -3 every instance of the active list, 0 to 99,999 an object and its descendants, 100,000
// and above an instance id. Queries skip instances marked for removal or deactivated; -1 and -2 name
// no object and find nothing (the built-ins resolve them where the language says so).
#pragma once
#include <cstdint>

class CInstance;

// What the commands need from layers and the renderer; null members: no layer exists, no screen
// can be saved, nothing else happens.
struct CommandServices {
  bool (*layerExistsById)(int32_t layer);
  int32_t (*layerFindByName)(const char* name);  // the layer id, or -1
  void (*placeOnLayer)(CInstance* instance, int32_t layer);
  bool (*saveScreen)(const char* fileName);  // screen_save's pixels to a PNG file
};
void Commands_SetServices(const CommandServices* services);
// The table as installed (every member null until then).
const CommandServices& Commands_Services();

// Instance lifetime. Creation runs the pre-create and create events on the new instance; null for
// a missing object (reported) or without a running room.
CInstance* Command_InstanceCreate(int32_t object, float x, float y);
CInstance* Command_InstanceCreateDepth(int32_t object, float x, float y, int32_t depth);
CInstance* Command_InstanceCreateLayer(int32_t object, float x, float y, int32_t layer);
CInstance* Command_InstanceCreateLayerName(int32_t object, float x, float y, const char* layerName);
// Once per instance: destroy then clean-up event, marked for removal, destroy counter raised.
void Command_InstanceDestroy(CInstance* instance);
void Command_InstanceChange(CInstance* instance, int32_t object, bool performEvents);
void Command_SetSprite(CInstance* instance, int32_t sprite);
void Command_PositionDestroy(float x, float y);
void Command_PositionChange(float x, float y, int32_t object, bool performEvents);
int32_t Command_InstanceNumber(int32_t target);

// Rooms and the game: requests only (and transition_kind back to 0). A missing room, or stepping past
// either end of the room order, is a fatal report and NewRoom -400.
void Command_RoomGoto(int32_t room);
void Command_RoomGotoPrevious();
void Command_RoomGotoNext();
void Command_RoomRestart();
void Command_GameEnd();
void Command_GameRestart();

// Queries: the first instance of the target that meets the shape, or null.
CInstance* Command_CollisionPoint(CInstance* self, float x, float y, int32_t target, bool precise,
                                  bool notMe);
CInstance* Command_CollisionRectangle(CInstance* self, float x1, float y1, float x2, float y2, int32_t target,
                                      bool precise, bool notMe);
CInstance* Command_CollisionEllipse(CInstance* self, float x1, float y1, float x2, float y2, int32_t target,
                                    bool precise, bool notMe);
CInstance* Command_CollisionLine(CInstance* self, float x1, float y1, float x2, float y2, int32_t target,
                                 bool precise, bool notMe);
// Always precise, self included.
CInstance* Command_InstancePosition(float x, float y, int32_t target);
bool Command_PositionMeeting(float x, float y, int32_t target);
// By squared distance from the instances' positions; the first of equals wins; an id answers null.
CInstance* Command_InstanceNearest(float x, float y, int32_t target);
CInstance* Command_InstanceFurthest(float x, float y, int32_t target);
// Self moved to (x, y) for the test and put back after.
CInstance* Command_InstancePlace(CInstance* self, float x, float y, int32_t target);
bool Command_PlaceMeeting(CInstance* self, int32_t target, float x, float y);
bool Command_PlaceEmpty(CInstance* self, float x, float y);  // meets no instance
bool Command_PlaceFree(CInstance* self, float x, float y);   // meets no solid instance

// Motion.
void Command_MoveSnap(CInstance* self, float hsnap, float vsnap);
void Command_MoveTowardsPoint(CInstance* self, float x, float y, float speed);
void Command_MoveWrap(CInstance* self, bool horizontal, bool vertical);
// Unit steps along the direction: at most the maximum rounded to nearest (halves to even), or 1000
// steps when the maximum is 0 or less. All: any instance blocks; otherwise only solid ones.
void Command_MoveContact(CInstance* self, float direction, float maximum, bool all);
void Command_MoveOutside(CInstance* self, float direction, float maximum, bool all);
void Command_MoveBounce(CInstance* self, bool advanced, bool all);
// The number of unit steps MoveContact and MoveOutside may take for a maximum.
int32_t Command_MoveSteps(float maximum);

// screen_save: false with the report for an empty name.
bool Command_ScreenSave(const char* fileName);
