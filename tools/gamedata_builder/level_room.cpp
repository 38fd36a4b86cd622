#include "level_room.h"

#include <cstdio>

#include "tools/level_solver/room_tiles.h"

using namespace level;

namespace {

// The table positions of the compiled room functions: the room's creation code and the exit's
// instance creation code follow each other per level (levels 2 and 3 have no exit code).
std::string RoomCreateName(int n) { return "kql_Room_room_level" + std::to_string(n) + "_Create"; }

std::string ExitCreateName(int n) {
  if (n == 2 || n == 3) return "";
  return "kql_RoomCC_room_level" + std::to_string(n) + "_" + std::to_string(733 + 2 * n) + "_Create";
}

}  // namespace

bool LevelToRoom(const Level& lv, int firstId, RoomDescription* room, int* nextId, std::string* error) {
  std::vector<std::string> problems = Validate(lv);
  if (!problems.empty()) {
    std::string all = "level " + std::to_string(lv.number) + ":";
    for (const std::string& p : problems) all += "\n  " + p;
    if (error) *error = all;
    return false;
  }
  const int n = lv.number;
  RoomDescription r;
  r.name = "room_level" + std::to_string(n);
  r.width = 854;
  r.height = 480;
  r.speed = 30;
  r.creationCode = RoomCreateName(n);
  r.views[0].x = 0;
  r.views[0].y = 0;
  r.views[0].width = 854;
  r.views[0].height = 480;
  // What the room shows of its grid: the world's floor colour, its floor picture tiled over the room
  // in background slot 0, and the tile set's wall cells, wall shadows and gate posts as room tiles.
  const int world = WorldOf(n);
  r.colour = FloorColourOf(world);
  r.showColour = 1;
  r.backgrounds[0].visible = 1;
  r.backgrounds[0].index = FloorBackground(world);
  r.backgrounds[0].tileX = r.backgrounds[0].tileY = 1;
  int tileId = kFirstTileId + n * kTileIdsPerRoom;
  for (const PlacedTile& t : RoomTiles(lv)) {
    TileDescription d;
    d.x = t.x;
    d.y = t.y;
    d.background = t.background;
    d.left = t.source.left;
    d.top = t.source.top;
    d.width = t.source.width;
    d.height = t.source.height;
    d.depth = t.depth;
    d.id = tileId++;
    r.tiles.push_back(d);
  }
  int id = firstId;
  auto add = [&](const std::string& object, int x, int y, const std::string& code = "", float scaleX = 1) {
    InstanceDescription in;
    in.object = object;
    in.x = x;
    in.y = y;
    in.id = id++;
    in.creationCode = code;
    in.scaleX = scaleX;
    r.instances.push_back(in);
  };
  auto px = [](int cell) { return ColOf(cell) * kCellSize; };
  auto py = [](int cell) { return RowOf(cell) * kCellSize; };

  // Objects without Create code first: walls, goal tiles, heaps.
  for (int c = 0; c < kCells; ++c)
    if (lv.wall[c]) add("oWall", px(c), py(c));
  const char* goalObject = GoalPairOf(n) == 1 ? "oFechado" : "oFechado2";
  for (int c = 0; c < kCells; ++c)
    if (lv.goal[c]) add(goalObject, px(c), py(c));
  for (int h : lv.heaps) add("oMonte", px(h), py(h));
  // Player one before every instance whose object has Create code, the control object after it.
  add("oPlayerArrows", px(lv.player), py(lv.player));
  add("oControl", 0, 0);
  add("oClock", 0, 0);
  add("oFinal", kExitCol * kCellSize, -kCellSize, ExitCreateName(n));
  add("oPortaoFechado", px(lv.gate), py(lv.gate));
  if (n == 2 || n == 3)
    add("oPause", 0, 0);
  else
    add("oPause", 780, 0);
  add("oMusica", 0, 0);
  // The world's obstacles stand on the interior walls that end a run or stand alone; with two kinds
  // they alternate.
  std::vector<std::string> obstacles = InteriorObstaclesOf(n);
  int k = 0;
  for (int c : InteriorObstacleCells(lv)) add(obstacles[k++ % obstacles.size()], px(c), py(c));
  for (const Prop& p : lv.props) add(p.object, p.x, p.y, "", p.scaleX);
  int x, y;
  if (!lv.sunRays.empty() && std::sscanf(lv.sunRays.c_str(), "%d %d", &x, &y) == 2) add("oRaiosDeSol", x, y);
  if (!lv.rain.empty() && std::sscanf(lv.rain.c_str(), "%d %d", &x, &y) == 2) add("oChuva", x, y);
  *room = r;
  if (nextId) *nextId = id;
  return true;
}
