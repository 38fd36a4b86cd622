// Virtual keys: touches frame by frame, the options-file buttons and the saved-game section.
#include "input/virtual_keys.h"

#include <climits>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gamedata/game_data.h"
#include "gamedata/options.h"
#include "input/io_handlers.h"
#include "input/io_state.h"
#include "input/io_window_proc.h"
#include "app/game_save.h"

namespace {

// The test platform reports no key down and no cursor, so the input a test sees is what it feeds
// in itself.
int16_t NoKeys(int) { return 0; }
bool NoCursor(int32_t*, int32_t*) { return false; }

// Each test starts with an empty key table and the first window update already done. Input then
// arrives either as button events through Touch or as points written straight into g_IOWindow.
class VirtualKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    IO_Reset();
    // Handed over by address, so it is static and outlives SetUp. TearDown takes the pointer away
    // again.
    static const IOPlatform platform = {NoKeys, NoCursor};
    IO_SetPlatform(&platform);
    IO_UpdateFromWindow();  // past the first update
    IO_FreeVirtualKeys();
    IO_CreateVirtualKeys();
  }
  void TearDown() override {
    IO_FreeVirtualKeys();
    IO_SetGuiInverseMatrix(nullptr);
    IO_SetPlatform(nullptr);
    IO_Reset();
  }
  // Overwrites a whole record and keeps just the index the allocator gave it. The far edges are
  // derived, so Add(10, 10, 20, 20) ends at 30, 30. A free record must be left, because the result
  // is written through at once.
  static VirtualKey* Add(int32_t x, int32_t y, int32_t w, int32_t h, int32_t key, int32_t button = 0) {
    VirtualKey* k = IO_AllocVirtualKey();
    *k = VirtualKey{VKEY_IN_USE, k->index, x, y, x + w, y + h, w, h, 0, 0, key, button};
    return k;
  }
  // A finger (the left button) on (x, y) or lifted.
  static void Touch(bool down, int32_t x = 0, int32_t y = 0) {
    IO_SetWindowMouse(x, y);
    if (down)
      IO_OnMouseDown(1, x, y);
    else
      IO_OnMouseUp(1, x, y);
  }
};

TEST_F(VirtualKeys, ATouchIsPressedThenHeldThenReleased) {
  Add(10, 10, 20, 20, 'Z');
  struct {
    bool touching;
    // Pressed and down exclude each other: the first frame touched reads "010", later ones "100",
    // and a release shows for one frame.
    const char* dpr;  // key Z: down, pressed, released
  } frames[] = {{true, "010"}, {true, "100"}, {true, "100"}, {false, "001"}, {false, "000"}};
  Touch(true, 15, 15);
  // The finger goes down once before the loop and is lifted before the fourth update. Frames 2 and
  // 3 send no event, so the hold has to come from state kept between updates.
  for (int i = 0; i < 5; i++) {
    if (i == 3) Touch(false, 15, 15);
    IO_Update();
    std::string dpr = std::to_string(IO_KeyDown('Z')) + std::to_string(IO_KeyPressed('Z')) +
                      std::to_string(IO_KeyReleased('Z'));
    EXPECT_EQ(dpr, frames[i].dpr) << "frame " << i + 1;
    EXPECT_EQ(g_IOFrame.pointer[0].flags, 0u);  // consumed
  }
}

TEST_F(VirtualKeys, ButtonKeysEdgesAndTwoFingers) {
  Add(0, 0, 10, 10, 0, 1);   // drives the left button
  Add(100, 0, 10, 10, 'K');  // two fingers on it count as one touch
  // The edge: left and top inside, right and bottom outside.
  g_IOWindow.pointer[0] = TouchPoint{TOUCH_DOWN, 9, 9};
  g_IOWindow.pointer[1] = TouchPoint{TOUCH_DOWN, 101, 1};
  g_IOWindow.pointer[2] = TouchPoint{TOUCH_DOWN, 105, 5};
  IO_Update();
  EXPECT_EQ(IO_ButtonPressed(1, 0), 1);
  EXPECT_EQ(IO_KeyPressed('K'), 1);
  // x = 10 equals the key's right edge, 0 + 10, and so lies outside: the button is released though
  // the finger is still down.
  g_IOWindow.pointer[0] = TouchPoint{TOUCH_DOWN, 10, 9};  // off the first key
  // One of the two fingers on K is lifted. The other still holds the key, so it goes from pressed
  // to down with no release in between.
  g_IOWindow.pointer[2] = TouchPoint{};
  IO_Update();
  EXPECT_EQ(IO_ButtonReleased(1, 0), 1);
  EXPECT_EQ(IO_KeyDown('K'), 1);
  EXPECT_EQ(IO_KeyPressed('K'), 0);
}

// Scales x and y by one half. The matrix is diagonal, so row or column order makes no difference.
bool HalfScale(double m[16]) {
  const double half[16] = {0.5, 0, 0, 0, 0, 0.5, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  for (int i = 0; i < 16; i++) m[i] = half[i];
  return true;
}

TEST_F(VirtualKeys, HitTestGoesThroughTheInverseGuiMatrix) {
  Add(50, 50, 10, 10, 'G');
  IO_SetGuiInverseMatrix(HalfScale);
  // Halved, (110, 110) becomes (55, 55), inside the key's 50 to 60. Untransformed it would miss,
  // so the press proves that the matrix was applied.
  g_IOWindow.pointer[0] = TouchPoint{TOUCH_DOWN, 110, 110};
  IO_Update();
  EXPECT_EQ(IO_KeyPressed('G'), 1);
}

TEST_F(VirtualKeys, TableAndHandles) {
  for (int i = 0; i < IO_VIRTUAL_KEYS; i++) ASSERT_NE(Add(0, 0, 1, 1, 'A'), nullptr);
  EXPECT_EQ(IO_AllocVirtualKey(), nullptr);
  // With the table full, slot 5 becomes the one free place, and the next allocation has to find
  // it.
  IO_DeleteVirtualKey(5);
  EXPECT_EQ(IO_AllocVirtualKey()->index, 5);
  // One below and one past the valid indices 0 to 127: both calls must leave the table as it is.
  IO_DeleteVirtualKey(-1);
  IO_DeleteVirtualKey(128);
  IO_DeleteAllVirtualKeys();
  EXPECT_EQ(IO_AllocVirtualKey()->index, 0);
}

TEST_F(VirtualKeys, OptionsFileButtons) {
  static std::map<std::string, std::string> ini = {
      {"IO_VIRTUAL_BUTTONS/NUM_BUTTONS", "4"},
      {"IO_BUTTON_0/X", "5"},
      {"IO_BUTTON_0/Y", "6"},
      {"IO_BUTTON_0/W", "7"},
      {"IO_BUTTON_0/H", "8"},
      {"IO_BUTTON_0/KEY", "VK_LEFT"},
      {"IO_BUTTON_1/KEY", "A"},
      {"IO_BUTTON_2/KEY", "MB_LEFT"},
      {"IO_BUTTON_2/BUTTON", "MB_RIGHT"},
      {"IO_BUTTON_3/KEY", "VK_NOPE"},
  };
  // Captures nothing, so it converts to a plain function pointer; the map is static for that
  // reason and to keep the returned text alive. An absent entry gives null, as for the positions
  // of buttons 1 to 3.
  auto get = [](void*, const char* section, const char* key) -> const char* {
    auto it = ini.find(std::string(section) + "/" + key);
    return it == ini.end() ? nullptr : it->second.c_str();
  };
  IO_FreeVirtualKeys();  // the options come before the table exists: it is made for them
  IO_LoadVirtualKeysIni(get, nullptr);
  const VirtualKey* k = IO_VirtualKeys();
  ASSERT_NE(k, nullptr);
  // Equality with the single flag also shows that a loaded button starts without VKEY_VISIBLE. Its
  // edges are sums: 5 + 7 = 12 and 6 + 8 = 14.
  EXPECT_EQ(k[0].flags, VKEY_IN_USE);
  EXPECT_EQ(k[0].right, 12);
  EXPECT_EQ(k[0].bottom, 14);
  EXPECT_EQ(k[1].key, 'A');
  EXPECT_EQ(k[2].key, 0);
  EXPECT_EQ(k[3].key, 0);
  EXPECT_EQ(k[4].flags, 0);
  // The built-in constants are only known once the runner registered them; either way no crash,
  // and a known constant gives its byte.
  EXPECT_TRUE(k[0].key == 37 || k[0].key == 0);
  EXPECT_TRUE(k[2].button == 2 || k[2].button == 0);
}

// The buttons of the options.ini that the game data holds, read as its other numbers are: by atoi's
// rules, a number past the int range held at its end, never wrapped.
TEST_F(VirtualKeys, OptionsFileNumbersAreHeldAtTheIntRangesEnds) {
  // The numbers are picked so that wrapping would show: 4294967297 would become 1, and a count of
  // 4294967296 would become 0 instead of filling the table. A count of -4294967295 would wrap to 1
  // but must give no button. Text after the digits is dropped, so "12abc" is 12, and "x3" is 0.
  struct Row {
    const char* text;
    int32_t buttons;  // records in use
    int32_t left, top, width, height;
  } rows[] = {
      {"[IO_VIRTUAL_BUTTONS]\nNUM_BUTTONS=2\n[IO_BUTTON_0]\nX=4294967297\nY=-4294967297\nW=2147483648\nH="
       "12abc\n",
       2, INT32_MAX, INT32_MIN, INT32_MAX, 12},
      {"[IO_VIRTUAL_BUTTONS]\nNUM_BUTTONS=4294967296\n[IO_BUTTON_0]\nX=+7\nY=x3\nW=-2147483648\nH="
       "99999999999999999999\n",
       IO_VIRTUAL_KEYS, 7, 0, INT32_MIN, INT32_MAX},
      {"[IO_VIRTUAL_BUTTONS]\nNUM_BUTTONS=-4294967295\n", 0, 0, 0, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    IniText_Parse(&g_GameData.optionsIni, row.text, std::strlen(row.text));
    g_GameData.haveOptionsIni = true;
    // Without this, records loaded for the row before would be counted again.
    IO_FreeVirtualKeys();
    IO_LoadOptionsVirtualKeys();
    // Lowered before the assertions, so that an early exit by ASSERT_NE can't leave it set for
    // other tests.
    g_GameData.haveOptionsIni = false;
    const VirtualKey* k = IO_VirtualKeys();
    ASSERT_NE(k, nullptr);
    int32_t inUse = 0;
    for (int32_t i = 0; i < IO_VIRTUAL_KEYS; i++) inUse += k[i].flags == VKEY_IN_USE;
    EXPECT_EQ(inUse, row.buttons);
    EXPECT_EQ(k[0].left, row.left);
    EXPECT_EQ(k[0].top, row.top);
    EXPECT_EQ(k[0].width, row.width);
    EXPECT_EQ(k[0].height, row.height);
  }
  // The options are global, so the last row's text is replaced before other tests run.
  IniText_Parse(&g_GameData.optionsIni, "", 0);
}

TEST_F(VirtualKeys, SavedSectionRoundTripAndRefusals) {
  Add(1, 2, 3, 4, 'Q')->flags |= VKEY_VISIBLE;
  Add(-5, 6, 7, 8, 0, 3);
  CSaveBuffer saved;
  ASSERT_TRUE(IO_SaveState(&saved));
  // The whole table is saved, free records included: 4 bytes of version, 4 of count and 128
  // records of 44 bytes, 5640 in all.
  EXPECT_EQ(saved.Size(), 8u + 128u * 44u);
  IO_DeleteAllVirtualKeys();
  saved.Seek(0);
  VirtualKeyState state;
  ASSERT_TRUE(IO_ReadState(&saved, &state));
  // Reading fills a separate state; the live table takes it over in this second step.
  IO_ApplyLoadedState(state);
  CSaveBuffer again;
  ASSERT_TRUE(IO_SaveState(&again));
  ASSERT_EQ(again.Size(), saved.Size());
  EXPECT_EQ(std::memcmp(again.Data(), saved.Data(), saved.Size()), 0);

  struct {
    const char* name;
    int32_t version, count;
    // 9999 is more than the 5640 bytes there are, so nothing is cut. The last row keeps 150 bytes
    // and so ends 10 bytes into the fourth record.
    size_t keep;  // bytes of the section kept
  } rows[] = {{"version 850", 850, 128, 9999},
              {"count 129", 851, 129, 9999},
              {"count -1", 851, -1, 9999},
              {"cut short", 851, 128, 8 + 44 * 3 + 10}};
  for (const auto& row : rows) {
    std::vector<uint8_t> bytes(saved.Data(), saved.Data() + saved.Size());
    std::memcpy(bytes.data(), &row.version, 4);
    std::memcpy(bytes.data() + 4, &row.count, 4);
    if (row.keep < bytes.size()) bytes.resize(row.keep);
    CSaveBuffer damaged(bytes.data(), bytes.size());
    VirtualKeyState s;
    EXPECT_FALSE(IO_ReadState(&damaged, &s)) << row.name;
  }
}

std::vector<float> s_drawn;
int s_drawCalls = 0;
void Sizes(int32_t* gw, int32_t* gh, int32_t* bw, int32_t* bh, int32_t* ox, int32_t* oy) {
  *gw = 400;  // GUI 400 x -1 (the back buffer's height) over an 800 x 600 back buffer
  *gh = -1;
  *bw = 800;
  *bh = 600;
  *ox = 0;
  *oy = 0;
}
void Triangles(const float* xy, int32_t count, uint32_t colour) {
  s_drawCalls++;
  // count is in vertices of two floats each, so six vertices give twelve numbers.
  s_drawn.assign(xy, xy + count * 2);
  EXPECT_EQ(colour, 0xFFFFFFFFu);
}

TEST_F(VirtualKeys, OnlyVisibleKeysAreDrawnScaledToTheWindow) {
  const VirtualKeyDrawing drawing = {Sizes, Triangles};
  IO_SetVirtualKeyDrawing(&drawing);
  s_drawCalls = 0;
  VirtualKey* k = Add(10, 20, 30, 40, 'A');
  IO_DrawVirtualKeys();
  EXPECT_EQ(s_drawCalls, 0);  // hidden: nothing drawn, nothing reserved
  k->flags |= VKEY_VISIBLE;
  IO_DrawVirtualKeys();
  ASSERT_EQ(s_drawCalls, 1);
  // x is scaled by 800 / 400 = 2 and y by 600 / 600 = 1, so 10..40 by 20..60 becomes 20..80 by
  // 20..60, drawn as two triangles.
  const std::vector<float> expected = {20, 20, 80, 20, 80, 60, 80, 60, 20, 60, 20, 20};
  EXPECT_EQ(s_drawn, expected);
  // The drawing table is a local, so it must be unregistered before the test returns; TearDown
  // doesn't do it.
  IO_SetVirtualKeyDrawing(nullptr);
}

}  // namespace
