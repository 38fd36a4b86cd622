/*
 * Builds a small game in memory, runs it and draws single frames for tests to inspect. The
 * constructor passes the game description and a table of native trace handlers to BuiltGame_Start.
 * While a room draws, the handlers append their sub-kinds to one process-wide list, which shows
 * the order of draw events. DrawFrame returns without calling End_Frame, so pixel and golden
 * checks come after it, and the next DrawFrame or the destructor ends the frame.
 */
#include "tests/draw/draw_game.h"

#include <string>
#include <vector>

#include "gfx/batch.h"
#include "gfx/d3d_device.h"
#include "world/instance.h"
#include "draw/room_draw.h"
#include "app/entry.h"
#include "app/room_switch.h"
#include "tests/support/built_game.h"

#include "gfx_test_util.h"

namespace {

// oTrace's draw events append their sub-kind.
#define TRACE_EVENT(sub)                                                              \
  void kql_Object_oTrace_Draw_##sub(CInstance*, CInstance*, RValue*, int, RValue**) { \
    DrawGame_Trace().push_back(sub);                                                  \
    if (DrawGame_OnTrace()) DrawGame_OnTrace()(sub);                                  \
  }
TRACE_EVENT(76)
TRACE_EVENT(72)
TRACE_EVENT(0)
TRACE_EVENT(73)
TRACE_EVENT(77)
TRACE_EVENT(74)
TRACE_EVENT(64)
TRACE_EVENT(75)
#define TRACE_ENTRY(sub) \
  { "kql_Object_oTrace_Draw_" #sub, kql_Object_oTrace_Draw_##sub }
const CompiledScriptEntry kTable[] = {TRACE_ENTRY(76), TRACE_ENTRY(72), TRACE_ENTRY(0),  TRACE_ENTRY(73),
                                      TRACE_ENTRY(77), TRACE_ENTRY(74), TRACE_ENTRY(64), TRACE_ENTRY(75)};
// Each number needs a matching TRACE_EVENT and kTable entry, because Game() builds the handler
// name from it as text: 76 gives kql_Object_oTrace_Draw_76.
const int32_t kTraceSubs[] = {76, 72, 0, 73, 77, 74, 64, 75};

Picture Shape(int32_t size, uint32_t colour, int kind) {
  Picture p;
  p.width = p.height = size;
  p.pixels.resize(size_t(size) * size);
  for (int y = 0; y < size; y++)
    for (int x = 0; x < size; x++) {
      // Offsets from the centre are doubled to stay whole numbers for even sizes. At size 24 they
      // run from -23 to 23 in odd steps.
      int dx = 2 * x - size + 1, dy = 2 * y - size + 1;
      // For size 24, the disc's top row has dy = -23, so only dx from -5 to 5 passes and x 9 to 14
      // is filled. The cross accepts offsets -3 to 3, giving arms four pixels wide.
      bool in = kind == 0   ? dx * dx + dy * dy < size * size
                : kind == 1 ? true
                            : (std::abs(dx) < 5 || std::abs(dy) < 5);
      p.pixels[size_t(y) * size + x] = in ? colour : 0;
    }
  return p;
}

GameDescription Game() {
  GameDescription g;
  g.header.gameName = "drawtest";
  g.header.width = 320;
  g.header.height = 240;
  const char* names[3] = {"sDisc", "sSquare", "sCross"};
  uint32_t colours[3] = {0xFFE04040u, 0xFF4040E0u, 0xFF40C040u};
  for (int i = 0; i < 3; i++) {
    SpriteDescription s;
    s.name = names[i];
    s.frames = {Shape(24, colours[i], i)};
    s.originX = s.originY = 12;
    g.sprites.push_back(s);
  }
  const char* objects[3] = {"oDisc", "oSquare", "oCross"};
  // Depths differ so that draw order need not follow placement order where the first three
  // instances overlap.
  int32_t depths[3] = {0, -10, 10};
  for (int i = 0; i < 3; i++) {
    ObjectDescription o;
    o.name = objects[i];
    // The sprite is referred to by index, so objects and sprites must be listed in the same order.
    o.sprite = i;
    o.depth = depths[i];
    g.objects.push_back(o);
  }
  ObjectDescription trace;
  trace.name = "oTrace";
  for (int32_t sub : kTraceSubs) {
    EventDescription e;
    e.kind = 8;
    e.sub = sub;
    e.code = "kql_Object_oTrace_Draw_" + std::to_string(sub);
    trace.events.push_back(e);
  }
  g.objects.push_back(trace);
  RoomDescription room;
  room.name = "rDraw";
  room.width = 640;
  room.height = 480;
  room.colour = 0x00302820;
  auto place = [](const char* object, int32_t x, int32_t y, int32_t id, float sx = 1, float angle = 0) {
    InstanceDescription i;
    i.object = object;
    i.x = x, i.y = y, i.id = id, i.scaleX = sx, i.angle = angle;
    return i;
  };
  // The square at 600, 440 lies inside the room but beyond the 320 by 240 header size.
  room.instances = {place("oDisc", 40, 40, 100001),     place("oSquare", 52, 48, 100002),
                    place("oCross", 60, 36, 100003),    place("oDisc", 200, 150, 100004, 2.0f, 30.0f),
                    place("oSquare", 600, 440, 100005), place("oTrace", 0, 0, 100006)};
  g.rooms = {room};
  return g;
}
}  // namespace

std::vector<int32_t>& DrawGame_Trace() {
  static std::vector<int32_t> trace;
  return trace;
}

std::function<void(int32_t)>& DrawGame_OnTrace() {
  static std::function<void(int32_t)> f;
  return f;
}

DrawGame::DrawGame() {
  std::vector<std::string> manifest;
  for (const CompiledScriptEntry& e : kTable) manifest.push_back(e.name);
  // The list outlives each game, so entries from an earlier one are dropped before this one
  // starts.
  DrawGame_Trace().clear();
  ok = BuiltGame_Start(Game(), &error, manifest, kTable, int32_t(sizeof kTable / sizeof kTable[0]));
}

DrawGame::~DrawGame() {
  if (g_D3D.sceneDepth > 0) End_Frame(false);
  BuiltGame_Stop();
}

// Walks the active list and returns null when no instance there has the id.
CInstance* DrawGame::Instance(int32_t id) {
  for (CInstance* i = RoomSwitch_ActiveHead(); i; i = i->next)
    if (i->id == id) return i;
  return nullptr;
}

void DrawGame::DrawFrame() {
  if (g_D3D.sceneDepth > 0) End_Frame(false);
  Start_Frame();
  DrawRoom();
  GraphicsFlush();
}

std::string DrawGame_BackBufferGolden(const char* name) {
  return gfxtest::MatchBackBufferGolden(g_D3D.device, name);
}

std::string DrawGame::Golden(const char* name) { return DrawGame_BackBufferGolden(name); }

uint32_t DrawGame::BackPixel(int x, int y) { return gfxtest::BackBufferPixel(g_D3D.device, x, y); }
