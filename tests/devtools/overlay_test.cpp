// The debug overlay: the text vertices captured from the batch (glyph quads, tab stops, the
// character limit, the vertices given back), the frame-rate arithmetic and its statistics, the menu's
// gestures and items, and a golden picture of a game run with the frame rate and bars switched on.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/console.h"
#include "core/timing.h"
#include "gfx/batch.h"
#include "gfx/d3d_device.h"
#include "gfx/game_window.h"
#include "assets/font.h"
#include "input/io_state.h"
#include "devtools/debug_overlay.h"
#include "app/main_loop.h"
#include "tests/support/built_game.h"
#include "tests/support/builtin_call.h"

#include "gfx_test_util.h"

namespace {

struct Batch {
  int kind;
  CD3DTexture* texture;
  std::vector<VertexPCT> v;
};
std::vector<Batch> g_batches;
std::vector<VertexPCT> g_storage(4096);
int g_returned = 0;

uint8_t* Capture(int kind, CD3DTexture* texture, uint32_t format, int n) {
  EXPECT_EQ(format, sizeof(VertexPCT));
  g_batches.push_back(Batch{kind, texture, std::vector<VertexPCT>(size_t(n))});
  return reinterpret_cast<uint8_t*>(g_batches.back().v.data());
}
void GiveBack(int n) {
  g_returned += n;
  auto& v = g_batches.back().v;
  v.resize(v.size() - size_t(n));
}

int64_t g_now = 0;
int64_t Clock() { return g_now; }
void NoSleep(int64_t) {}

class OverlayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_batches.clear();
    g_returned = 0;
    DebugOverlay_SetVertexSink(Capture, GiveBack);
    Timing_SetSource(Clock, NoSleep);
    g_now = 1'000'000;
    g_Overlay = DebugOverlayState{};
    DebugOverlay_Flags() = 0;
  }
  void TearDown() override {
    DebugOverlay_SetVertexSink(nullptr, nullptr);
    Timing_SetSource(nullptr, nullptr);
    DebugOverlay_Flags() = 0;
  }
  static int Width(char c) { return kDebugGlyphTable[c - 32][2]; }
  // The characters a batch draws, read back from its quads' glyph corners (spaces draw nothing).
  static std::string Text(const Batch& b) {
    std::string text;
    for (size_t i = 0; i + 5 < b.v.size(); i += 6) {
      char c = '?';
      for (int k = 33; k <= 136; k++)
        if (kDebugGlyphTable[k - 32][0] == b.v[i].u * 256 && kDebugGlyphTable[k - 32][1] == b.v[i].v * 128)
          c = char(k);
      text += c;
    }
    return text;
  }
  // Quads drawn (six vertices each) and their left edges.
  static std::vector<float> Lefts(const Batch& b) {
    std::vector<float> x;
    for (size_t i = 0; i + 5 < b.v.size(); i += 6) x.push_back(b.v[i].x);
    return x;
  }
};

TEST_F(OverlayTest, TextQuadsCarryTheGlyphAndTheColourWithRedAndBlueExchanged) {
  int32_t w = DebugOverlay_DrawText(10.7f, 20.9f, 2.0f, 1.0f, 0x80112233u, "A", -1);
  ASSERT_EQ(g_batches.size(), 1u);
  const Batch& b = g_batches[0];
  EXPECT_EQ(b.kind, 4);
  ASSERT_EQ(b.v.size(), 6u);
  const uint8_t* g = kDebugGlyphTable['A' - 32];
  float x0 = 10, x1 = 10 + 2.0f * g[2], y0 = 20, y1 = 20 + g[3];
  float u0 = g[0] / 256.0f, v0 = g[1] / 128.0f, u1 = (g[0] + g[2]) / 256.0f, v1 = (g[1] + g[3]) / 128.0f;
  const VertexPCT want[6] = {{x0, y0, 0.7f, 0x80332211u, u0, v0}, {x1, y0, 0.7f, 0x80332211u, u1, v0},
                             {x1, y1, 0.7f, 0x80332211u, u1, v1}, {x1, y1, 0.7f, 0x80332211u, u1, v1},
                             {x0, y1, 0.7f, 0x80332211u, u0, v1}, {x0, y0, 0.7f, 0x80332211u, u0, v0}};
  for (int i = 0; i < 6; i++) {
    EXPECT_FLOAT_EQ(b.v[size_t(i)].x, want[i].x) << i;
    EXPECT_FLOAT_EQ(b.v[size_t(i)].y, want[i].y) << i;
    EXPECT_FLOAT_EQ(b.v[size_t(i)].z, want[i].z) << i;
    EXPECT_EQ(b.v[size_t(i)].colour, want[i].colour) << i;
    EXPECT_FLOAT_EQ(b.v[size_t(i)].u, want[i].u) << i;
    EXPECT_FLOAT_EQ(b.v[size_t(i)].v, want[i].v) << i;
  }
  // The width is measured from the unrounded x: 10 + 22 - 10.7, truncated.
  EXPECT_EQ(w, int32_t(10.0f + 2.0f * g[2] - 10.7f));
}

TEST_F(OverlayTest, SpacesTabsLimitsAndCharactersOutsideTheFont) {
  // A letter, a space and a letter: two quads, the space's six vertices given back.
  EXPECT_EQ(DebugOverlay_DrawText(0, 0, 1, 1, 0xFFFFFFFFu, "a b", -1), Width('a') + Width(' ') + Width('b'));
  EXPECT_EQ(g_returned, 6);
  EXPECT_EQ(Lefts(g_batches.back()), (std::vector<float>{0.0f, float(Width('a') + Width(' '))}));

  // A limit of 3 on five letters draws the first three.
  EXPECT_EQ(DebugOverlay_DrawText(0, 0, 1, 1, 0xFFFFFFFFu, "Hello", 3), Width('H') + Width('e') + Width('l'));
  EXPECT_EQ(g_batches.back().v.size(), 18u);
  // An empty text reserves nothing.
  size_t before = g_batches.size();
  EXPECT_EQ(DebugOverlay_DrawText(5, 5, 1, 1, 0xFFFFFFFFu, "", -1), 0);
  EXPECT_EQ(g_batches.size(), before);
  // Characters below 32 (but tab) and above 136 make no quad and no advance.
  EXPECT_EQ(DebugOverlay_DrawText(0, 0, 1, 1, 0xFFFFFFFFu, "\x01x\x89", -1), Width('x'));
  EXPECT_EQ(DebugOverlay_TextWidth("\x01x\x89\t", -1), Width('x'));

  // Tab stops every 64 pixels: from 0 it stays, from 1..64 it goes to 64, from 65..128 to 128.
  struct Case {
    float start;
    float stop;
  };
  for (Case c : {Case{0, 0}, Case{1, 64}, Case{64, 64}, Case{65, 128}, Case{128, 128}}) {
    DebugOverlay_DrawText(c.start, 0, 1, 1, 0xFFFFFFFFu, "\tx", -1);
    EXPECT_EQ(Lefts(g_batches.back()), std::vector<float>{c.stop}) << c.start;
  }
}

TEST_F(OverlayTest, CentredAndShadowedPrints) {
  // "AAAAABBBBB" is 105 pixels wide with this font: centred in 640 at 267.5, drawn from 268
  // (halves round to even).
  ASSERT_EQ(DebugOverlay_TextWidth("AAAAABBBBB", -1), 105);
  // The width returned is measured from the unrounded x: 373 - 267.5, truncated.
  EXPECT_EQ(DebugOverlay_PrintCentred(54, 640, 0xFFFFFFFFu, "%s", "AAAAABBBBB"), 105);
  EXPECT_FLOAT_EQ(g_batches.back().v[0].x, 268.0f);
  g_batches.clear();
  // Shadowed: four shadow copies around the point, then the text; the width plus 2.
  EXPECT_EQ(DebugOverlay_PrintShadowed(10, 10, 0xFF000000u, 0xFFFFFFFFu, "%d", 7), Width('7') + 2);
  ASSERT_EQ(g_batches.size(), 5u);
  const float xs[5] = {9, 11, 9, 11, 10}, ys[5] = {9, 9, 11, 11, 10};
  for (int i = 0; i < 5; i++) {
    EXPECT_FLOAT_EQ(g_batches[size_t(i)].v[0].x, xs[i]);
    EXPECT_FLOAT_EQ(g_batches[size_t(i)].v[0].y, ys[i]);
  }
  EXPECT_EQ(g_batches[4].v[0].colour, 0xFFFFFFFFu);
  EXPECT_EQ(g_batches[0].v[0].colour, 0xFF000000u);
  EXPECT_EQ(DebugOverlay_PrintShadowed(0, 0, 0, 0, nullptr), 0);
}

TEST_F(OverlayTest, FrameRateArithmeticAndStatistics) {
  int64_t savedPresent = g_D3D.lastPresentDuration;
  g_D3D.lastPresentDuration = 667;
  auto frame = [](int64_t us) {
    DebugOverlay_FrameReset();
    g_now += us;
    DebugOverlay_Draw();
  };
  frame(16000);
  EXPECT_EQ(g_Overlay.frameRate, 59);  // 1,000,000 / 16,667 = 59.998
  EXPECT_FLOAT_EQ(g_Overlay.fpsReal, 62.5f);
  // The first 101 drawn frames leave the statistics at their start values; the 102nd counts.
  for (int i = 1; i < 101; i++) frame(16000);
  EXPECT_EQ(g_Overlay.minRate, 2147483647);
  EXPECT_EQ(g_Overlay.maxRate, -2147483647 - 1);
  EXPECT_EQ(g_Overlay.avgRate, 30);
  g_D3D.lastPresentDuration = 0;
  frame(10000);  // 100 fps
  EXPECT_EQ(g_Overlay.minRate, 100);
  EXPECT_EQ(g_Overlay.maxRate, 100);
  EXPECT_EQ(g_Overlay.avgRate, 65);  // (30 + 100) / 2
  frame(40000);                      // 25 fps
  EXPECT_EQ(g_Overlay.minRate, 25);
  EXPECT_EQ(g_Overlay.avgRate, 45);
  // A frame measured as no time at all has rate 0, not an infinity.
  frame(0);
  EXPECT_EQ(g_Overlay.frameRate, 0);
  EXPECT_FLOAT_EQ(g_Overlay.fpsReal, 0.0f);
  g_D3D.lastPresentDuration = savedPresent;

  kqtest::CaptureConsole capture;
  tagIConsole* saved = ReleaseConsole;
  ReleaseConsole = &capture;
  DebugOverlay_ReportFPS();
  ReleaseConsole = saved;
  EXPECT_EQ(capture.text,
            "---------------------------------------------------------------\n"
            "minFPS, maxFPS, avgFPS\n"
            "0, 100, 22\n"
            "---------------------------------------------------------------\n");
}

TEST_F(OverlayTest, BarsAreTimedNestedAndBounded) {
  DebugOverlay_FrameReset();
  DebugOverlay_TimingBegin(0xFF0000FFu, "Update");
  g_now += 100;
  DebugOverlay_TimingBegin(0xFF00FFFFu, "Draw");
  g_now += 50;
  DebugOverlay_TimingEnd();
  DebugOverlay_TimingEnd();
  ASSERT_EQ(g_Overlay.barCount, 3u);
  EXPECT_EQ(g_Overlay.bars[1].end - g_Overlay.bars[1].start, 150u);
  EXPECT_EQ(g_Overlay.bars[2].end - g_Overlay.bars[2].start, 50u);
  // At most 20 open: the 21st begin records nothing, and its end closes the 20th.
  for (int i = 0; i < 19; i++) DebugOverlay_TimingBegin(0, "deep");
  EXPECT_EQ(g_Overlay.depth, 20);
  DebugOverlay_TimingBegin(0, "too deep");
  EXPECT_EQ(g_Overlay.barCount, 22u);
  DebugOverlay_TimingCloseTo(1);
  EXPECT_EQ(g_Overlay.depth, 1);
  // At most 1,024 bars in a frame.
  for (int i = 0; i < 2000; i++) {
    DebugOverlay_TimingBegin(0, "many");
    DebugOverlay_TimingEnd();
  }
  // Past the limit a begin records nothing while its end still closes the innermost open bar: the
  // first such end closed "Total".
  EXPECT_EQ(g_Overlay.barCount, 1024u);
  EXPECT_EQ(g_Overlay.depth, 0);
}

class OverlayMenuTest : public OverlayTest {
 protected:
  void SetUp() override {
    OverlayTest::SetUp();
    savedW_ = g_D3D.backBufferWidth;
    savedH_ = g_D3D.backBufferHeight;
    g_D3D.backBufferWidth = 640;
    g_D3D.backBufferHeight = 480;
    GR_Window_SetRememberedSize(640, 480);
  }
  void TearDown() override {
    g_D3D.backBufferWidth = savedW_;
    g_D3D.backBufferHeight = savedH_;
    g_IOFrame.buttonReleased[0][0] = 0;
    OverlayTest::TearDown();
  }
  // One frame's menu handling with a left-button release at (x, y), or none.
  void Click(int x, int y, bool click = true) {
    g_IOFrame.mouseX = x;
    g_IOFrame.mouseY = y;
    g_IOFrame.buttonReleased[0][0] = click ? 1 : 0;
    DebugOverlay_HandleMenuInput();
  }
  // The centre of grid cell (column, row).
  void Cell(int col, int row) { Click(col * 64 + 32, row * 48 + 24); }
  void Gesture(const uint32_t* table, int n) {
    for (int i = 0; i < n; i++) Cell(int(table[i] & 0xFF), int((table[i] >> 8) & 0xFF));
  }
  int savedW_ = 0, savedH_ = 0;
};

TEST_F(OverlayMenuTest, GesturesOpenAndUnlockTheMenuAndItsItemsSwitch) {
  // A wrong cell restarts the gesture; a click outside the grid leaves the step where it was.
  Cell(0, 0);
  Cell(9, 0);
  EXPECT_EQ(g_Overlay.gestureStep, 2);
  Click(700, 10);
  EXPECT_EQ(g_Overlay.gestureStep, 2);
  Click(100, 100, false);  // no click: nothing
  EXPECT_EQ(g_Overlay.gestureStep, 2);
  Cell(5, 5);
  EXPECT_EQ(g_Overlay.gestureStep, 0);
  Gesture(kOverlayOpenGesture, 7);
  EXPECT_EQ(DebugOverlay_Flags(), 1u);
  Gesture(kOverlayUnlockGesture, 8);
  EXPECT_EQ(DebugOverlay_Flags(), 9u);
  Click(40, 18);  // "FPS"
  EXPECT_EQ(DebugOverlay_Flags(), 11u);
  Click(40, 38);  // "AUDIO"
  EXPECT_EQ(DebugOverlay_Flags(), 27u);
  Click(40, 18);
  EXPECT_EQ(DebugOverlay_Flags(), 25u);
  // "CLOSE" hides and locks the menu; the same click is tried as the unlocking gesture's next step.
  Click(600, 90);
  EXPECT_EQ(DebugOverlay_Flags(), 16u);
  EXPECT_EQ(g_Overlay.gestureStep, 0);
}

TEST_F(OverlayMenuTest, TheMenuDrawsItsBandBannerAndItems) {
  DebugOverlay_Flags() = 1 | 2 | 8;
  DebugOverlay_DrawMenu();
  ASSERT_GE(g_batches.size(), 5u);
  EXPECT_EQ(g_batches[0].kind, 5);
  EXPECT_EQ(g_batches[0].v[0].colour, 0xC0000000u);
  EXPECT_FLOAT_EQ(g_batches[0].v[2].x, 640.0f);
  EXPECT_FLOAT_EQ(g_batches[0].v[0].y, 100.0f);
  // The banner, the game line, "CLOSE" at (560, 80), "FPS : ON" and "AUDIO : OFF".
  const Batch& close = g_batches[g_batches.size() - 3];
  EXPECT_FLOAT_EQ(close.v[0].x, 560.0f);
  EXPECT_FLOAT_EQ(close.v[0].y, 80.0f);
  EXPECT_EQ(close.v.size(), 5u * 6u);
  EXPECT_EQ(g_batches[g_batches.size() - 2].v.size(), 6u * 6u);  // "FPS : ON": six drawn characters
  EXPECT_EQ(g_batches.back().v.size(), 9u * 6u);                 // "AUDIO : OFF"
  // Word for word (the spaces draw nothing).
  EXPECT_EQ(Text(g_batches[1]), "TeskGamesRunnerv1.0(999)[r32908]");
  EXPECT_EQ(Text(close), "CLOSE");
  EXPECT_EQ(Text(g_batches[g_batches.size() - 2]), "FPS:ON");
  EXPECT_EQ(Text(g_batches.back()), "AUDIO:OFF");
  g_batches.clear();
  DebugOverlay_Flags() = 1 | 8 | 16;
  DebugOverlay_DrawMenu();
  ASSERT_GE(g_batches.size(), 2u);
  EXPECT_EQ(Text(g_batches[g_batches.size() - 2]), "FPS:OFF");
  EXPECT_EQ(Text(g_batches.back()), "AUDIO:ON");
}

// A game run with the frame rate and bars on: the step takes 6 ms and the draw event 2 ms of a clock
// that only the game's events move, so the picture holds still whatever the frame does besides.
void kql_Object_oBusy_Step_0(CInstance*, CInstance*, RValue*, int, RValue**) { g_now += 6000; }
void kql_Object_oBusy_Draw_0(CInstance*, CInstance*, RValue*, int, RValue**) { g_now += 2000; }

TEST(OverlayGolden, AGameRunWithTheOverlayOn) {
  const CompiledScriptEntry table[] = {{"kql_Object_oBusy_Step_0", kql_Object_oBusy_Step_0},
                                       {"kql_Object_oBusy_Draw_0", kql_Object_oBusy_Draw_0}};
  GameDescription g;
  g.header.gameName = "overlaytest";
  g.header.width = 320;
  g.header.height = 240;
  ObjectDescription busy;
  busy.name = "oBusy";
  busy.events = {EventDescription{3, 0, "", "kql_Object_oBusy_Step_0"},
                 EventDescription{8, 0, "", "kql_Object_oBusy_Draw_0"}};
  g.objects = {busy};
  RoomDescription room;
  room.name = "rBusy";
  room.width = 320;
  room.height = 240;
  room.colour = 0x00604020;
  InstanceDescription i;
  i.object = "oBusy";
  i.id = 100001;
  room.instances = {i};
  g.rooms = {room};
  std::string error;
  ASSERT_TRUE(BuiltGame_Start(g, &error, {"kql_Object_oBusy_Step_0", "kql_Object_oBusy_Draw_0"}, table, 2))
      << error;
  g_now = 5'000'000;
  Timing_SetSource(Clock, NoSleep);
  DebugOverlay_Flags() = 2;
  for (int f = 0; f < 3; f++) RunFrame();
  EXPECT_EQ(g_Overlay.frameRate, 125);  // 8 ms a frame
  std::string result = gfxtest::MatchBackBufferGolden(g_D3D.device, "overlay_game_run");
  DebugOverlay_Flags() = 0;
  Timing_SetSource(nullptr, nullptr);
  BuiltGame_Stop();
  EXPECT_EQ(result, "");
}

}  // namespace
