// The drawing layer's start-up: the application surface and GUI state from the game's window size,
// a fresh surface table and camera manager with its default camera.
#include "draw/camera.h"
#include "draw/room_draw.h"
#include "draw/surface.h"

void GR_Draw_Init() {
  // The size is taken from the game's header by the first frame (the game data loads later).
  RoomDraw_Reset(-1, -1);
  GR_Surface_ResetAll();
  g_CameraManager.Reset();
  Camera_CreateDefault();
}
