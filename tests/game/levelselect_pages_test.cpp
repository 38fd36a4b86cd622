// The level-select pages, headless with scripted input: where the cursor starts from the save file,
// how the keys, the pad and the stick move it, what a confirm, a click, the shoulders and the back
// key start, how the buttons show locked, open and completed levels, the page banners, the gamepad
// connection event, the continue button, and the click sound that only an audible page plays. Each
// test runs one session and visits the pages it needs (a page reads the save file whenever it
// starts).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/function_table.h"
#include "core/runtime_error.h"
#include "ds/ds_map.h"
#include "world/async_requests.h"
#include "world/instance.h"
#include "game/kit/builtins.h"
#include "game/kit/constants.h"
#include "game/kit/game_functions.h"
#include "game/kit/globals.h"
#include "game/level_select/levels.h"
#include "game/level_select/pages.h"
#include "tests/game/game_session.h"
#include "tests/support/golden.h"

#include "game_ids.h"

namespace {

// Button bits of the scripted pads.
constexpr uint32_t kPadUp = 1u << 0, kPadDown = 1u << 1, kPadLeft = 1u << 2, kPadRight = 1u << 3,
                   kPadBack = 1u << 5, kPadLB = 1u << 8, kPadRB = 1u << 9, kPadB = 1u << 13;

// Bound by name when the game loads, as the game's own calls are.
const kq::Fn kGetDeadZone{"gamepad_get_axis_deadzone"};
const kq::Fn kGetThreshold{"gamepad_get_button_threshold"};

// A SaveGame.sav whose "Levels" section holds these levels' states, written as the game writes them.
std::string Levels(std::initializer_list<std::pair<int, double>> states) {
  std::string text = "[Levels]\r\n";
  for (const auto& [level, state] : states) {
    char value[64];
    std::snprintf(value, sizeof value, "%f", state);
    text += "Level" + std::to_string(level) + "=\"" + value + "\"\r\n";
  }
  return text;
}

// The fixture: world 2's first page with levels 21 to 25 passed and 26 open.
std::string WorldTwoStarted() { return Levels({{21, 2}, {22, 2}, {23, 2}, {24, 2}, {25, 2}, {26, 1}}); }

std::string PagePassed(int page) {
  std::string text = "[Levels]\r\n";
  for (int n = 10 * (page - 1) + 1; n <= 10 * page; n++)
    text += "Level" + std::to_string(n) + "=\"2.000000\"\r\n";
  return text;
}

// The top-left corner of level n's button on its page, as the pages place them.
struct Point {
  int32_t x, y;
};
Point CellOf(int n) {
  int page = (n - 1) / 10 + 1, j = (n - 1) % 10, column = j / 2, row = (j + column + page - 1) % 2;
  return {52 + 156 * column, row == 0 ? 104 : 260};
}
Point Middle(Point corner) { return {corner.x + 52, corner.y + 52}; }

bool IsThePagesOwn(int32_t object) {
  static const int32_t kOwn[] = {obj::oFaseOK,      obj::oCoroaFinal, obj::oMenuFasesNovo, obj::oVoltaMundo,
                                 obj::oAvancaMundo, obj::oMundo1p1,   obj::oMundo1p2,      obj::oMundo2p1,
                                 obj::oMundo2p2,    obj::oMundo3p1,   obj::oMundo3p2,      obj::oMundo4p1,
                                 obj::oMundo4p2,    obj::oMundo5p1,   obj::oMundo5p2};
  if (object >= levelselect::LevelOf(1).button && object <= levelselect::LevelOf(levelselect::kLevels).button)
    return true;
  return std::find(std::begin(kOwn), std::end(kOwn), object) != std::end(kOwn);
}

class LevelSelect : public ::testing::Test {
 protected:
  void SetUp() override {
    GameSessionOptions options;
    options.draw = Draws();
    std::string error;
    ASSERT_TRUE(game.Start(options, &error)) << error;
  }
  // Frames are drawn only where a test needs it (a drawn frame costs far more than the step).
  virtual bool Draws() const { return false; }

  // Starts a page afresh with this save file ("" for none), after ending whatever a transition of
  // an earlier case had under way.
  void Visit(int32_t room, const std::string& save) {
    for (int32_t transition : {obj::oTransicao, obj::oTransicaoSlide, obj::oTransicaoSlideVolta})
      for (kq::With w(kq::Ctx{}, transition); w.Next();) bi::instance_destroy(w.c);
    bi::instance_activate_all(kq::Ctx{});
    std::string path = game.SaveFolder() + "/SaveGame.sav";
    if (save.empty()) {
      std::remove(path.c_str());
    } else {
      std::filesystem::create_directories(game.SaveFolder());
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out << save;
    }
    ASSERT_TRUE(game.GoTo(room)) << "room " << room;
  }

  double Mpos() const { return game.Variable(game.First(obj::oMenuFasesNovo), "mpos").Num(); }

  // Input posted between frames is taken in after the next frame, as the program's loop takes it,
  // so the frame after that acts on it.
  void Press(int32_t vk) {
    game.Tap(vk);
    game.Frame();
  }
  void PointAt(Point at) {
    game.MouseMove(at.x, at.y);
    game.Frames(2);
  }
  void Click(Point at) {
    PointAt(at);
    game.MouseDown(1, at.x, at.y);
    game.Frames(2);
    game.MouseUp(1, at.x, at.y);
    game.Frames(2);
  }

  // The transitions are another part's objects: until they are built, a page turn or a level
  // opened shows as the transition created and the target set; once built, the room changes too.
  static bool Built(const char* name) { return kq::Game_IsBuilt(name); }
  bool ReachesRoom(int32_t room, int frames) {
    return game.FramesUntil([&] { return game.Room() == room; }, frames);
  }

  int64_t Count(const std::vector<std::string>& lines, const std::string& text) {
    return std::count(lines.begin(), lines.end(), text);
  }

  GameSession game;
};

// The tests that look at a picture, or that follow a transition to its room (the transitions work
// in their drawing).
class LevelSelectDrawn : public LevelSelect {
 protected:
  bool Draws() const override { return true; }
};

}  // namespace

TEST_F(LevelSelect, TheCursorStartsOnTheNewestReachableLevelOfThePage) {
  struct Case {
    const char* what;
    int32_t room;
    std::string save;
    double mpos;
  };
  const Case cases[] = {
      {"no save file", rm::room_menu1, "", 0},
      {"only level 1 open", rm::room_menu1, Levels({{1, 1}}), 0},
      {"levels 21-25 passed, 26 open", rm::room_menu3, WorldTwoStarted(), 5},
      {"a whole page passed", rm::room_menu2, PagePassed(2), 9},
      {"a gap does not matter", rm::room_menu1, Levels({{3, 0}, {7, 2}}), 6},
      {"-1 and 0.5 count as reachable", rm::room_menu4, Levels({{32, -1}, {34, 0.5}}), 3},
      {"1e-11 counts as locked", rm::room_menu4, Levels({{32, 1}, {33, 0.00000000001}}), 1},
      {"1e-11 as stored counts as locked", rm::room_menu4,
       "[Levels]\r\nLevel32=\"1\"\r\nLevel33=\"0.00000000001\"\r\n", 1},
      {"a text with no number counts as locked", rm::room_menu3,
       "[Levels]\r\nLevel21=\"2\"\r\nLevel22=\"open\"\r\n", 0},
      {"a page whose first level is locked", rm::room_menu2, "", 0},
      {"the last page", rm::room_menu10, Levels({{91, 2}, {92, 1}}), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Visit(c.room, c.save);
    ASSERT_EQ(game.Count(obj::oMenuFasesNovo), 1);
    CInstance* controller = game.First(obj::oMenuFasesNovo);
    EXPECT_EQ(Mpos(), c.mpos);
    EXPECT_EQ(game.Variable(controller, "pad").Num(), 0);
    EXPECT_EQ(game.Variable(controller, "x").Num(), 312);
    EXPECT_EQ(game.Variable(controller, "y").Num(), 230);
  }
}

TEST_F(LevelSelect, KeysThePadAndTheStickMoveTheCursorAlongTheCells) {
  Visit(rm::room_menu3, WorldTwoStarted());
  game.PadPlug(0, true);
  game.Frames(2);
  ASSERT_EQ(Mpos(), 5);

  auto tap = [&](std::initializer_list<int32_t> keys) {
    for (int32_t k : keys) game.KeyDown(k);
    game.Frame();
    for (int32_t k : keys) game.KeyUp(k);
    game.Frame();
  };
  auto pad = [&](uint32_t buttons, int frames) {
    game.PadButtons(0, buttons);
    game.Frames(frames);
    game.PadButtons(0, 0);
    game.Frame();
  };
  auto stick = [&](int16_t x, int16_t y, int frames) {
    game.PadAxes(0, x, y, 0, 0);
    game.Frames(frames);
    game.PadAxes(0, 0, 0, 0, 0);
    game.Frames(3);
  };

  struct Step {
    const char* what;
    std::function<void()> input;
    double mpos;
  };
  const Step steps[] = {
      {"right steps along the serpentine", [&] { tap({kc::vk_right}); }, 6},
      {"down swaps within the column", [&] { tap({kc::vk_down}); }, 7},
      {"A steps back", [&] { tap({kc::ord('A')}); }, 6},
      {"W swaps like down", [&] { tap({kc::ord('W')}); }, 7},
      {"D steps on", [&] { tap({kc::ord('D')}); }, 8},
      {"S swaps", [&] { tap({kc::ord('S')}); }, 9},
      {"right from the last cell wraps to the first", [&] { tap({kc::vk_right}); }, 0},
      {"left from the first wraps to the last", [&] { tap({kc::vk_left}); }, 9},
      {"left and right together cancel",
       [&] {
         tap({kc::vk_left, kc::vk_right});
       },
       9},
      {"up and down together cancel",
       [&] {
         tap({kc::vk_up, kc::vk_down});
       },
       9},
      {"the d-pad held for frames moves once", [&] { pad(kPadLeft, 4); }, 8},
      {"d-pad up", [&] { pad(kPadUp, 1); }, 9},
      {"d-pad right", [&] { pad(kPadRight, 1); }, 0},
      {"d-pad down", [&] { pad(kPadDown, 1); }, 1},
      {"a stick held left moves once", [&] { stick(-30000, 0, 5); }, 0},
      {"a stick tilted right for one frame moves once", [&] { stick(30000, 0, 1); }, 1},
      {"a stick tilted up for one frame moves once", [&] { stick(0, 30000, 1); }, 0},
      {"inside the dead zone nothing moves", [&] { stick(12000, 0, 3); }, 0},
      {"right", [&] { tap({kc::vk_right}); }, 1},
      {"right and down together: across, then the column",
       [&] {
         tap({kc::vk_right, kc::vk_down});
       },
       3},
  };
  for (const Step& s : steps) {
    s.input();
    EXPECT_EQ(Mpos(), s.mpos) << s.what;
  }
}

TEST_F(LevelSelectDrawn, AConfirmOpensTheLevelUnderTheCursorOnceAndALockedOneNotAtAll) {
  // A locked level: nothing is created and the target stays as it was.
  Visit(rm::room_menu3, WorldTwoStarted());
  kq::Value before = game.Global("targetRoom");
  Press(kc::vk_right);  // level 27, locked
  ASSERT_EQ(Mpos(), 6);
  Press(kc::vk_enter);
  game.Frames(3);
  EXPECT_EQ(game.Count(obj::oTransicao), 0);
  EXPECT_TRUE(kq::Eq(game.Global("targetRoom"), before));
  EXPECT_EQ(game.Room(), rm::room_menu3);

  // Level 25, passed: one transition to its room, also when confirmed again with another key.
  Visit(rm::room_menu3, WorldTwoStarted());
  Press(kc::vk_left);
  ASSERT_EQ(Mpos(), 4);
  Press(kc::vk_enter);
  EXPECT_EQ(game.Count(obj::oTransicao), 1);
  EXPECT_EQ(game.Global("targetRoom").Num(), rm::room_level25);
  Press(kc::vk_space);
  EXPECT_EQ(game.Count(obj::oTransicao), 1);
  if (Built("kql_Object_oTransicao_Create_0")) {
    EXPECT_TRUE(ReachesRoom(rm::room_level25, 300));
  }
}

TEST_F(LevelSelect, LevelOneLeadsToTheTutorialUntilItIsPassed) {
  struct Case {
    const char* what;
    std::string save;
    bool click;
    int32_t room;
  };
  const Case cases[] = {
      {"no save file, confirmed", "", false, rm::room_tutorial},
      {"open, clicked", Levels({{1, 1}}), true, rm::room_tutorial},
      {"passed, confirmed", Levels({{1, 2}}), false, rm::room_level1},
      {"passed, clicked", Levels({{1, 2}}), true, rm::room_level1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Visit(rm::room_menu1, c.save);
    ASSERT_EQ(Mpos(), 0);
    if (c.click)
      Click(Middle(CellOf(1)));
    else
      Press(kc::vk_enter);
    EXPECT_EQ(game.Count(obj::oTransicao), 1);
    EXPECT_EQ(game.Global("targetRoom").Num(), c.room);
  }
}

TEST_F(LevelSelect, ThePointerMovesTheCursorAndAClickOpensAnOpenLevel) {
  Visit(rm::room_menu3, WorldTwoStarted());
  // Entering a button, locked or not, puts the cursor on it.
  for (int n : {23, 28, 21}) {
    PointAt(Middle(CellOf(n)));
    EXPECT_EQ(Mpos(), (n - 1) % 10) << "level " << n;
  }
  // A click on a locked button does nothing.
  Click(Middle(CellOf(29)));
  EXPECT_EQ(game.Count(obj::oTransicao), 0);
  EXPECT_EQ(Mpos(), 8);
  // A click on a passed one opens its level; a second click, on another button, before the room
  // changes starts nothing more.
  Click(Middle(CellOf(24)));
  ASSERT_EQ(game.Count(obj::oTransicao), 1);
  EXPECT_EQ(game.Global("targetRoom").Num(), rm::room_level24);
  EXPECT_EQ(game.Variable(game.First(obj::oLevel24), "i").Num(), game.First(obj::oTransicao)->id);
  Click(Middle(CellOf(26)));
  EXPECT_EQ(game.Count(obj::oTransicao), 1);
  EXPECT_EQ(game.Global("targetRoom").Num(), rm::room_level24);
}

TEST_F(LevelSelectDrawn, TheButtonsShowLockedOpenAndPassedLevelsAndTheCrown) {
  struct Case {
    const char* what;
    int32_t room;
    std::string save;
    int first;   // the page's first level
    int passed;  // levels first .. first + passed - 1 are passed
    int open;    // the next `open` levels are open, the rest locked
    bool crown;
    const char* golden;
  };
  const Case cases[] = {
      {"world 2 started", rm::room_menu3, WorldTwoStarted(), 21, 5, 1, false,
       "game_levelselect_world2_started"},
      {"the last page passed", rm::room_menu10, PagePassed(10), 91, 10, 0, true,
       "game_levelselect_all_passed"},
      {"no save file: level 1 is open all the same", rm::room_menu1, "", 1, 0, 1, false, nullptr},
      {"level 1 passed gets its mark", rm::room_menu1, Levels({{1, 2}}), 1, 1, 0, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Visit(c.room, c.save);
    for (int n = c.first; n < c.first + 10; n++) {
      CInstance* button = game.First(levelselect::LevelOf(n).button);
      ASSERT_NE(button, nullptr) << "level " << n;
      bool locked = n >= c.first + c.passed + c.open;
      EXPECT_EQ(kq::Eq(game.Variable(button, "sprite_index"), spr::sBlock), locked) << "level " << n;
    }
    EXPECT_EQ(game.Count(obj::oFaseOK), c.passed);
    EXPECT_EQ(game.Count(obj::oCoroaFinal), c.crown ? 1 : 0);
    if (c.golden) {
      // The picture is the pages' own: the scenery other parts of the game place on the pages is
      // hidden, so that it judges the buttons, marks, crown, banner, arrows and cursor alone.
      for (kq::With w(kq::Ctx{}, kc::all); w.Next();)
        if (!IsThePagesOwn(kq::Get(w.c.self, bv::object_index).Int())) kq::Set(w.c.self, bv::visible, 0);
      game.Frames(2);
      int w = 0, h = 0;
      const uint8_t* frame = game.Presented(&w, &h);
      ASSERT_NE(frame, nullptr);
      EXPECT_EQ(Golden_MatchFrame(frame, w, h, c.golden), "");
    }
  }
  // The buttons read the save file and never write it.
  EXPECT_EQ(game.SaveGameText(), Levels({{1, 2}}));
}

TEST_F(LevelSelectDrawn, TheShouldersAndTheArrowsTurnThePages) {
  struct Case {
    const char* what;
    int32_t room;
    uint32_t shoulder;  // 0: a click on the arrow instead
    Point arrow;
    int32_t slide;  // -1: none
    const char* slideCreate;
    int32_t arrives;
  };
  const Case cases[] = {
      {"right shoulder on page 2",
       rm::room_menu2,
       kPadRB,
       {},
       obj::oTransicaoSlide,
       "kql_Object_oTransicaoSlide_Create_0",
       rm::room_menu3},
      {"left shoulder on page 2",
       rm::room_menu2,
       kPadLB,
       {},
       obj::oTransicaoSlideVolta,
       "kql_Object_oTransicaoSlideVolta_Create_0",
       rm::room_menu1},
      {"left shoulder on page 1: no page before", rm::room_menu1, kPadLB, {}, -1, nullptr, rm::room_menu1},
      {"right shoulder on page 10: no page after", rm::room_menu10, kPadRB, {}, -1, nullptr, rm::room_menu10},
      {"the forward arrow clicked on page 1",
       rm::room_menu1,
       0,
       {780 + 25, 260 + 50},
       obj::oTransicaoSlide,
       "kql_Object_oTransicaoSlide_Create_0",
       rm::room_menu2},
      {"the back arrow clicked on page 3",
       rm::room_menu3,
       0,
       {0 + 25, 104 + 50},
       obj::oTransicaoSlideVolta,
       "kql_Object_oTransicaoSlideVolta_Create_0",
       rm::room_menu2},
  };
  game.PadPlug(0, true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Visit(c.room, "");
    game.Frame();
    if (c.shoulder) {
      game.PadButtons(0, c.shoulder);
      game.Frames(4);  // held: still one page
      game.PadButtons(0, 0);
    } else {
      Click(c.arrow);
    }
    int slides = game.Count(obj::oTransicaoSlide) + game.Count(obj::oTransicaoSlideVolta);
    if (c.slide < 0) {
      EXPECT_EQ(slides, 0);
      game.Frames(5);
      EXPECT_EQ(game.Room(), c.room);
    } else if (Built(c.slideCreate)) {
      EXPECT_TRUE(ReachesRoom(c.arrives, 60));
    } else {
      EXPECT_EQ(game.Count(c.slide), 1);
      EXPECT_EQ(slides, 1);
    }
  }
}

TEST_F(LevelSelect, APressedArrowShowsItsHeldFrame) {
  Visit(rm::room_menu1, "");
  CInstance* arrow = game.First(obj::oAvancaMundo);
  ASSERT_NE(arrow, nullptr);
  EXPECT_EQ(game.Variable(arrow, "image_index").Num(), 0);
  PointAt({780 + 25, 260 + 50});
  game.MouseDown(1, 780 + 25, 260 + 50);
  game.Frames(2);
  EXPECT_EQ(game.Variable(arrow, "image_index").Num(), 1);
  // Released elsewhere: no page turns, and the held frame stays until the pointer is back over it.
  PointAt({400, 440});
  game.MouseUp(1, 400, 440);
  game.Frames(2);
  EXPECT_EQ(game.Count(obj::oTransicaoSlide), 0);
  EXPECT_EQ(game.Variable(arrow, "image_index").Num(), 1);
  PointAt({780 + 25, 260 + 50});
  EXPECT_EQ(game.Variable(arrow, "image_index").Num(), 0);
}

TEST_F(LevelSelectDrawn, TheBackKeyAndThePadsBackButtonsGoToTheTitleOnce) {
  struct Case {
    const char* what;
    int32_t key;       // a keyboard key held for several frames, or 0
    uint32_t buttons;  // pad buttons held for several frames
    int32_t room;
  };
  const Case cases[] = {
      {"backspace on page 1", kc::vk_backspace, 0, rm::room_menu1},
      {"backspace on page 10", kc::vk_backspace, 0, rm::room_menu10},
      {"select on page 4", 0, kPadBack, rm::room_menu4},
      {"the second face button on page 7", 0, kPadB, rm::room_menu7},
      {"both on page 2", 0, kPadBack | kPadB, rm::room_menu2},
  };
  game.PadPlug(0, true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Visit(c.room, "");
    game.Frames(2);
    game.TakeDebugLines();
    if (c.key) {
      game.KeyDown(c.key);
      game.Frames(5);
      game.KeyUp(c.key);
    } else {
      game.PadButtons(0, c.buttons);
      game.Frames(5);
      game.PadButtons(0, 0);
    }
    game.Frame();
    EXPECT_EQ(game.Count(obj::oTransicao), 1);
    EXPECT_EQ(game.Global("targetRoom").Num(), rm::room_titulo);
    // The pad's back buttons write one line as they go down and one as they come up.
    std::vector<std::string> lines = game.TakeDebugLines();
    EXPECT_EQ(Count(lines, "vk_backspace ativa!!"), c.key ? 0 : 1);
    EXPECT_EQ(Count(lines, "vk_backspace desativa!!"), c.key ? 0 : 1);
    if (Built("kql_Object_oTransicao_Create_0")) {
      EXPECT_TRUE(ReachesRoom(rm::room_titulo, 120));
    }
  }
}

TEST_F(LevelSelect, AGamepadComingOrGoingIsLoggedAndANewOneIsSetUp) {
  Visit(rm::room_menu2, "");
  game.Frame();
  game.TakeDebugLines();
  // Page 2 holds four objects that listen: the page controller, the cursor and both arrows.
  game.PadPlug(2, true);
  game.Frames(2);
  std::vector<std::string> lines = game.TakeDebugLines();
  EXPECT_EQ(Count(lines, "Event = gamepad discovered"), 4);
  EXPECT_EQ(Count(lines, "Pad = 2"), 4);
  EXPECT_DOUBLE_EQ(kGetDeadZone(kq::Ctx{}, 2).Num(), 0.5);
  EXPECT_NEAR(kGetThreshold(kq::Ctx{}, 2).Num(), 0.1, 1e-6);
  // The pages go on reading their own pad.
  EXPECT_EQ(game.Variable(game.First(obj::oMenuFasesNovo), "pad").Num(), 0);
  game.PadPlug(2, false);
  game.Frames(2);
  lines = game.TakeDebugLines();
  EXPECT_EQ(Count(lines, "Event = gamepad lost"), 4);
  EXPECT_EQ(Count(lines, "Pad = 2"), 4);
}

TEST_F(LevelSelect, TheBannerShowsThePagesTitleInTheGamesLanguage) {
  struct Case {
    const char* language;
    double frame;
  };
  const Case cases[] = {{"ingles", 0}, {"portugues", 1}, {"Portugues", 0}, {"", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    kq::SetGlobal(gv::idioma, c.language);
    Visit(rm::room_menu5, "");
    CInstance* banner = game.First(obj::oMundo3p1);
    ASSERT_NE(banner, nullptr);
    EXPECT_EQ(game.Variable(banner, "image_index").Num(), c.frame);
    EXPECT_EQ(game.Variable(banner, "image_speed").Num(), 0);
    EXPECT_EQ(game.Count(obj::oMenuFasesNovo), 1);
  }
  // A language that is not a text at all keeps the English banner.
  kq::SetGlobal(gv::idioma, 1);
  Visit(rm::room_menu6, "");
  EXPECT_EQ(game.Variable(game.First(obj::oMundo3p2), "image_index").Num(), 0);
}

TEST_F(LevelSelect, TheContinueButtonShowsItsLabelSelectsContinueAndContinues) {
  // The game-mode screen makes the button and its menu; here they are made as it makes them.
  kq::SetGlobal(gv::idioma, "portugues");
  Visit(rm::room_personagem, WorldTwoStarted());
  if (game.Count(obj::oContinueProgresso) == 0)
    bi::instance_create(kq::Ctx{}, 312, 390, obj::oContinueProgresso);
  ASSERT_EQ(game.Count(obj::oContinueProgresso), 1);
  CInstance* button = game.First(obj::oContinueProgresso);
  EXPECT_EQ(game.Variable(button, "image_index").Num(), 1);
  EXPECT_EQ(game.Variable(button, "image_speed").Num(), 0);

  // The pointer entering it with no menu there changes nothing and reports nothing.
  bool hadMenu = game.Count(obj::oMenuGameMode) > 0;
  game.TakeDebugLines();
  PointAt({420, 420});
  if (!hadMenu) {
    for (const std::string& line : game.TakeDebugLines())
      EXPECT_EQ(line.find("ERROR"), std::string::npos) << line;
  }
  PointAt({100, 100});
  if (game.Count(obj::oMenuGameMode) == 0) bi::instance_create(kq::Ctx{}, 0, 0, obj::oMenuGameMode);
  kq::SetOn(obj::oMenuGameMode, levelselect::mpos, 0);
  // Its edge counts: x 295 to 554 and y 377 to 463.
  PointAt({294, 420});
  EXPECT_EQ(game.Variable(game.First(obj::oMenuGameMode), "mpos").Num(), 0);
  PointAt({295, 377});
  EXPECT_EQ(game.Variable(game.First(obj::oMenuGameMode), "mpos").Num(), 2);

  // A click continues on the furthest page the save file has opened (world 2's first page).
  if (Built("kql_Script_scr_continua")) {
    Click({420, 420});
    EXPECT_EQ(game.Global("targetRoom").Num(), rm::room_menu3);
  }
}

// The continue action runs on a left release over the button's box (x 295 to 554, y 377 to 463),
// wherever the press began; a release outside it, a press still held, or another button does nothing.
TEST_F(LevelSelect, TheContinueButtonContinuesOnALeftReleaseInsideItsBoxOnly) {
  struct Case {
    const char* what;
    int32_t button;
    Point press, release;
    bool released, continues;
  };
  const Case cases[] = {
      {"pressed outside, released inside", 1, {100, 100}, {420, 420}, true, true},
      {"pressed inside, released outside", 1, {420, 420}, {100, 100}, true, false},
      {"released just left of it", 1, {420, 420}, {294, 420}, true, false},
      {"released just right of it", 1, {420, 420}, {555, 420}, true, false},
      {"released just above it", 1, {420, 420}, {420, 376}, true, false},
      {"released just below it", 1, {420, 420}, {420, 464}, true, false},
      {"released on its top left corner", 1, {420, 420}, {295, 377}, true, true},
      {"released on its bottom right corner", 1, {420, 420}, {554, 463}, true, true},
      {"pressed and held", 1, {420, 420}, {420, 420}, false, false},
      {"the right button", 2, {420, 420}, {420, 420}, true, false},
      {"the middle button", 3, {420, 420}, {420, 420}, true, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Visit(rm::room_personagem, WorldTwoStarted());
    if (game.Count(obj::oContinueProgresso) == 0)
      bi::instance_create(kq::Ctx{}, 312, 390, obj::oContinueProgresso);
    game.TakeDebugLines();
    PointAt(k.press);
    game.MouseDown(k.button, k.press.x, k.press.y);
    game.Frames(2);
    PointAt(k.release);
    if (k.released) game.MouseUp(k.button, k.release.x, k.release.y);
    game.Frames(2);
    EXPECT_EQ(game.Count(obj::oTransicao), k.continues ? 1 : 0);
    EXPECT_EQ(Count(game.TakeDebugLines(), "Abriu level 1!"), k.continues ? 1 : 0);
    if (!k.released) game.MouseUp(k.button, k.release.x, k.release.y);
    game.Frames(2);
  }
}

TEST(LevelSelectClick, PlaysOnlyWhileThePagesMusicIsAudible) {
  GameSession game;
  GameSessionOptions options;
  options.audio = true;
  options.saveGame = WorldTwoStarted();
  std::string error;
  ASSERT_TRUE(game.Start(options, &error)) << error;
  const kq::Ctx none;
  struct Case {
    const char* what;
    bool playing, paused;
    bool click;
  };
  const Case cases[] = {
      {"music playing", true, false, true},
      {"music paused", true, true, false},
      {"music stopped", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (kq::With w(none, obj::oTransicao); w.Next();) bi::instance_destroy(w.c);
    ASSERT_TRUE(game.GoTo(rm::room_menu3));
    // What the page's music object and the sound switch do. A sound held in memory stands in for
    // the track, so that its pause takes effect at once (a streamed track's goes through its
    // streaming thread).
    bi::audio_stop_all(none);
    // The stop fades the voices out over two frames; until then the track still counts as playing
    // (or paused).
    if (!c.playing) {
      game.Frame();
      game.Frame();
    }
    kq::SetGlobal(gv::musica, snd::xFimFase);
    if (c.playing) bi::audio_play_sound(none, snd::xFimFase, 1, true);
    if (c.paused) bi::audio_pause_sound(none, snd::xFimFase);
    ASSERT_EQ(bi::audio_is_paused(none, snd::xFimFase).True(), c.paused);
    game.Tap(kc::vk_left);  // level 25
    game.Frame();
    // Voice ids count up and are never used again: the sounds played between two probes are the
    // ids between theirs (whatever the audio clock has done with them since).
    auto probe = [&] {
      kq::Value voice = bi::audio_play_sound(none, snd::xClick, 0, false);
      bi::audio_stop_sound(none, voice);
      return voice.Num();
    };
    double before = probe();
    game.Tap(kc::vk_enter);
    game.Frame();
    EXPECT_EQ(probe() - before - 1, c.click ? 1 : 0);
    EXPECT_EQ(game.Count(obj::oTransicao), 1);
    EXPECT_EQ(game.Global("targetRoom").Num(), rm::room_level25);
  }
}

// The click hands the global music value to the audio built-ins as it stands: a page whose music
// global holds no sound stops at their argument error when an open level is pressed, against the
// button's event.
TEST(LevelSelectClick, AMusicGlobalThatHoldsNoSoundIsTheAudioArgumentError) {
  GameSession game;
  GameSessionOptions options;
  options.audio = true;
  options.saveGame = WorldTwoStarted();
  std::string error;
  ASSERT_TRUE(game.Start(options, &error)) << error;
  ASSERT_TRUE(game.GoTo(rm::room_menu3));
  kq::SetGlobal(gv::musica, kq::Value());
  game.TakeDebugLines();
  const Point at = Middle(CellOf(25));
  game.MouseMove(at.x, at.y);
  game.Frames(2);
  game.MouseDown(1, at.x, at.y);
  game.Frames(2);
  const std::vector<std::string> lines = game.TakeDebugLines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(),
                       "audio_is_playing argument 1 incorrect type (undefined) expecting a Number (ZVGI32)"),
            1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "called from - kql_Object_oLevel25_Mouse_4 (line 7)"), 1);
  EXPECT_FALSE(game.Running()) << "the argument error is fatal";
}

// A page turned with the music global holding no sound stops at the audio built-in's argument error,
// against the line of the arrow's music test.
TEST(LevelSelectClick, AnArrowsMusicTestWithNoSoundIsTheAudioErrorOnItsOwnLine) {
  struct Case {
    const char* what;
    int32_t room;
    uint32_t shoulder;  // 0: a click on the arrow instead
    Point arrow;
    const char* where;
  };
  const Case cases[] = {
      {"left shoulder", rm::room_menu2, kPadLB, {}, "called from - kql_Object_oVoltaMundo_Step_0 (line 10)"},
      {"right shoulder",
       rm::room_menu2,
       kPadRB,
       {},
       "called from - kql_Object_oAvancaMundo_Step_0 (line 14)"},
      {"back arrow clicked",
       rm::room_menu3,
       0,
       {0 + 25, 104 + 50},
       "called from - kql_Object_oVoltaMundo_Mouse_7 (line 3)"},
      {"forward arrow clicked",
       rm::room_menu3,
       0,
       {780 + 25, 260 + 50},
       "called from - kql_Object_oAvancaMundo_Mouse_7 (line 3)"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    GameSession game;
    GameSessionOptions options;
    options.audio = true;
    std::string error;
    ASSERT_TRUE(game.Start(options, &error)) << error;
    ASSERT_TRUE(game.GoTo(k.room));
    game.PadPlug(0, true);
    game.Frames(2);
    kq::SetGlobal(gv::musica, kq::Value());
    game.TakeDebugLines();
    if (k.shoulder) {
      game.PadButtons(0, k.shoulder);
      game.Frames(2);
    } else {
      game.MouseMove(k.arrow.x, k.arrow.y);
      game.Frames(2);
      game.MouseDown(1, k.arrow.x, k.arrow.y);
      game.Frames(2);
      game.MouseUp(1, k.arrow.x, k.arrow.y);
      game.Frames(2);
    }
    const std::vector<std::string> lines = game.TakeDebugLines();
    EXPECT_EQ(
        std::count(lines.begin(), lines.end(),
                   "audio_is_playing argument 1 incorrect type (undefined) expecting a Number (ZVGI32)"),
        1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), k.where), 1);
    EXPECT_FALSE(game.Running()) << "the argument error is fatal";
  }
}

namespace {

// A system event whose map holds only the keys given (a key left out is absent).
struct OddNotice {
  const char* type;  // null: no "event_type"
  bool hasPad;
  double pad;
};
int32_t CompleteOddNotice(AsyncRequest*, void* userData, int32_t* map) {
  const OddNotice* n = static_cast<const OddNotice*>(userData);
  *map = DsMapCreate();
  if (n->type) DsMapAddString(*map, "event_type", n->type);
  if (n->hasPad) DsMapAddDouble(*map, "pad_index", n->pad);
  return 75;
}
void PostOddNotice(const OddNotice* notice) {
  AsyncRequest* r = new AsyncRequest;
  r->state = ASYNC_FINISHED;
  r->complete = CompleteOddNotice;
  r->userData = const_cast<OddNotice*>(notice);
  AsyncRequest_Add(r);
}

}  // namespace

// A system event the runner never sends as such: its lines still come from every listener on the
// page, no pad changes, and only a discovered pad with no index to set up is an error (the setter's
// argument error, which ends the game).
TEST_F(LevelSelect, OddGamepadNoticesAreLoggedAndSetNothing) {
  struct Case {
    OddNotice notice;
    const char* eventLine;
    const char* padLine;
  };
  static const Case kCases[] = {
      {{"gamepad rumble", true, 1}, "Event = gamepad rumble", "Pad = 1"},
      {{nullptr, true, 1}, "Event = ", "Pad = 1"},
      {{"gamepad discovered", true, -1}, "Event = gamepad discovered", "Pad = -1"},
      {{"gamepad lost", false, 0}, "Event = gamepad lost", "Pad = undefined"},
  };
  Visit(rm::room_menu2, "");
  game.Frame();
  auto settings = [] {
    std::vector<double> out;
    for (int slot = 0; slot < 4; slot++) {
      out.push_back(kGetDeadZone(kq::Ctx{}, slot).Num());
      out.push_back(kGetThreshold(kq::Ctx{}, slot).Num());
    }
    return out;
  };
  const std::vector<double> before = settings();
  for (const Case& k : kCases) {
    SCOPED_TRACE(k.eventLine);
    game.TakeDebugLines();
    PostOddNotice(&k.notice);
    game.Frames(2);
    // Page 2's four listeners: the page controller, the cursor and both arrows.
    const std::vector<std::string> lines = game.TakeDebugLines();
    EXPECT_EQ(Count(lines, k.eventLine), 4);
    EXPECT_EQ(Count(lines, k.padLine), 4);
    EXPECT_EQ(lines.size(), 8u) << "nothing else is written";
    EXPECT_EQ(settings(), before);
  }

  static const OddNotice kNoIndex = {"gamepad discovered", false, 0};
  PostOddNotice(&kNoIndex);
  game.Frames(2);
  const std::vector<std::string> lines = game.TakeDebugLines();
  EXPECT_GE(Count(lines, "Pad = undefined"), 1);
  EXPECT_EQ(
      Count(lines,
            "gamepad_set_axis_deadzone argument 1 incorrect type (undefined) expecting a Number (ZVGI32)"),
      1);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) {
                            const std::string end = "_Other_75 (line 10)";
                            return l.rfind("called from - kql_Object_", 0) == 0 && l.size() > end.size() &&
                                   l.compare(l.size() - end.size(), end.size(), end) == 0;
                          }),
            1);
  EXPECT_FALSE(game.Running()) << "the argument error is fatal";
}

// The level script reads the cursor as a number and the page from the room's name: a cursor off the
// page's ten cells, or a room that is no page, opens nothing; a button that is not there counts as
// open; the answer is always the real 0.
TEST_F(LevelSelect, TheLevelScriptOpensNothingOffThePageAndTakesAMissingButtonAsOpen) {
  struct Case {
    const char* what;
    kq::Value mpos;
    int32_t removed;  // a button taken away first, or -1
    int32_t room;     // the level room opened, or -1 for none
  };
  const Case cases[] = {
      {"2.9", 2.9, -1, rm::room_level23},
      {"-0.5", -0.5, -1, rm::room_level21},
      {"a text", "4.7", -1, rm::room_level25},
      {"-1", -1, -1, -1},
      {"10", 10, -1, -1},
      {"NaN", std::nan(""), -1, -1},
      {"locked level 27", 6, -1, -1},
      {"level 27 without its button", 6, obj::oLevel27, rm::room_level27},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Visit(rm::room_menu3, WorldTwoStarted());
    if (k.removed >= 0)
      for (kq::With w(kq::Ctx{}, k.removed); w.Next();) bi::instance_destroy(w.c);
    game.SetVariable(game.First(obj::oMenuFasesNovo), "mpos", k.mpos);
    game.SetGlobal("targetRoom", -5);
    Press(kc::vk_enter);
    EXPECT_EQ(game.Count(obj::oTransicao), k.room < 0 ? 0 : 1);
    EXPECT_EQ(game.Global("targetRoom").Num(), k.room < 0 ? -5 : k.room);
  }

  // Called where no page is shown.
  for (kq::With w(kq::Ctx{}, obj::oTransicao); w.Next();) bi::instance_destroy(w.c);
  ASSERT_TRUE(game.GoTo(rm::room_titulo));
  CInstance* self = game.Instances(obj::oMusica).empty() ? nullptr : game.First(obj::oMusica);
  ASSERT_NE(self, nullptr);
  game.SetVariable(self, "mpos", 0);
  game.SetGlobal("targetRoom", -5);
  kq::Value result = KQL_RUN((kq::Ctx{self, self, nullptr}), kql_Script_scr_menu_fases);
  EXPECT_EQ(result.Kind(), uint32_t(VALUE_REAL));
  EXPECT_EQ(result.Num(), 0);
  EXPECT_EQ(game.Count(obj::oTransicao), 0);
  EXPECT_EQ(game.Global("targetRoom").Num(), -5);
}

// A cursor of a kind no number can be read from is the number conversion's error, which ends the
// game.
TEST_F(LevelSelect, ACursorThatIsNoNumberIsTheConversionError) {
  Visit(rm::room_menu3, WorldTwoStarted());
  RValue pointer;
  ValueMakePtr(&pointer, &pointer);
  game.SetVariable(game.First(obj::oMenuFasesNovo), "mpos", kq::Value::Copy(&pointer));
  game.TakeDebugLines();
  Press(kc::vk_enter);
  game.Frame();
  const std::vector<std::string> lines = game.TakeDebugLines();
  EXPECT_EQ(Count(lines, "REAL argument incorrect type 3"), 1);
  EXPECT_EQ(Count(lines, "called from - kql_Object_oMenuFasesNovo_Step_0 (line 160)"), 1);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) {
                            return l.rfind("called from - kql_Script_scr_menu_fases", 0) == 0;
                          }),
            1);
  EXPECT_FALSE(game.Running());
}

// The back key's pad: a slot no gamepad answers on is no error and the keyboard still leaves the
// page; a pad that is no number is the gamepad check's argument error, against the page's step.
TEST_F(LevelSelect, TheBackKeysPadOutsideTheTableIsNoErrorAndOneThatIsNoNumberIs) {
  Visit(rm::room_menu3, "");
  CInstance* page = game.First(obj::oMundo2p1);
  ASSERT_NE(page, nullptr);
  game.SetVariable(page, "pad", 99);
  game.TakeDebugLines();
  game.Frames(2);
  for (const std::string& line : game.TakeDebugLines())
    EXPECT_EQ(line.find("ERROR"), std::string::npos) << line;
  Press(kc::vk_backspace);
  game.Frame();
  EXPECT_EQ(game.Count(obj::oTransicao), 1);
  EXPECT_EQ(game.Global("targetRoom").Num(), rm::room_titulo);

  Visit(rm::room_menu3, "");
  game.SetVariable(game.First(obj::oMundo2p1), "pad", kq::Value());
  game.TakeDebugLines();
  game.Frame();
  const std::vector<std::string> lines = game.TakeDebugLines();
  EXPECT_EQ(
      Count(lines, "gamepad_button_check argument 1 incorrect type (undefined) expecting a Number (ZVGI32)"),
      1);
  EXPECT_EQ(Count(lines, "called from - kql_Object_oMundo2p1_Step_0 (line 8)"), 1);
  EXPECT_FALSE(game.Running());
}

// A level's stored state is read as a number and matched to 0 and 2 within the epsilon: text that
// is no number reads as 0, and any other number shows the level open without a mark.
TEST_F(LevelSelect, AStoredLevelStateIsANumberMatchedWithinTheEpsilon) {
  struct Case {
    const char* stored;
    bool locked, mark;
  };
  const Case cases[] = {
      {"0.00000000005", true, false},
      {"0.0000000001", true, false},
      {"0.0000000002", false, false},
      {"1.99999999995", false, true},
      {"2.000000", false, true},
      {"1", false, false},
      {"3", false, false},
      {"-1", false, false},
      {"open", true, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.stored);
    const std::string save = std::string("[Levels]\r\nLevel7=\"") + k.stored + "\"\r\n";
    Visit(rm::room_menu1, save);
    CInstance* button = game.First(obj::oLevel7);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(kq::Eq(game.Variable(button, "sprite_index"), spr::sBlock), k.locked);
    ASSERT_EQ(game.Count(obj::oFaseOK), k.mark ? 1 : 0);
    if (k.mark) {
      CInstance* mark = game.First(obj::oFaseOK);
      EXPECT_EQ(game.Variable(mark, "x").Num(), CellOf(7).x);
      EXPECT_EQ(game.Variable(mark, "y").Num(), CellOf(7).y);
    }
    EXPECT_EQ(game.SaveGameText(), save) << "the buttons only read the file";
  }
  // Level 1 is open whatever is stored for it, short of completed.
  for (const char* stored : {"0", "0.00000000005"}) {
    SCOPED_TRACE(stored);
    Visit(rm::room_menu1, std::string("[Levels]\r\nLevel1=\"") + stored + "\"\r\n");
    CInstance* first = game.First(obj::oLevel1);
    EXPECT_EQ(game.Variable(first, "unlocked").Num(), 1);
    EXPECT_EQ(game.Variable(first, "sprite_index").Num(), spr::sLevel1);
  }
}

// The cursor steps along its cells by the scripts' addition: a cursor that is no number cannot
// step, and says so against the controller's step.
TEST_F(LevelSelect, ACursorThatIsNoNumberCannotStep) {
  Visit(rm::room_menu3, WorldTwoStarted());
  game.SetVariable(game.First(obj::oMenuFasesNovo), "mpos", "3");
  game.TakeDebugLines();
  Press(kc::vk_right);
  game.Frame();
  const std::vector<std::string> lines = game.TakeDebugLines();
  EXPECT_EQ(Count(lines, "invalid type for += lhs=3 (type=1), rhs=1 (type=0)"), 1);
  EXPECT_EQ(Count(lines, "called from - kql_Object_oMenuFasesNovo_Step_0 (line 103)"), 1);
  EXPECT_FALSE(game.Running());
}

// The page controller makes the cursor only when none is live: a live one is left as it is, one put
// to sleep does not count. On a platform other than Windows it sets up gamepad slot 1 instead of 0.
TEST_F(LevelSelect, ThePageMakesACursorOnlyWhenNoneIsLiveAndSetsUpItsPlatformsSlot) {
  Visit(rm::room_menu1, "");
  ASSERT_EQ(game.Count(obj::oMenuFasesNovo), 1);
  CInstance* cursor = game.First(obj::oMenuFasesNovo);
  game.SetVariable(cursor, "mpos", 7);
  bi::instance_create(kq::Ctx{}, 416, 52, obj::oMundo1p2);
  EXPECT_EQ(game.Count(obj::oMenuFasesNovo), 1);
  EXPECT_EQ(game.First(obj::oMenuFasesNovo), cursor);
  EXPECT_EQ(Mpos(), 7);
  bi::instance_deactivate_object(kq::Ctx{}, obj::oMenuFasesNovo);
  bi::instance_create(kq::Ctx{}, 416, 52, obj::oMundo1p2);
  ASSERT_EQ(game.Count(obj::oMenuFasesNovo), 1);
  EXPECT_NE(game.First(obj::oMenuFasesNovo), cursor);
  bi::instance_activate_object(kq::Ctx{}, obj::oMenuFasesNovo);
  EXPECT_EQ(game.Count(obj::oMenuFasesNovo), 2);

  game.Call("gamepad_set_axis_deadzone", {1, 0.2});
  game.Call("gamepad_set_button_threshold", {1, 0.3});
  game.TakeDebugLines();
  {
    ForcedPlatform phone(4);
    CInstance* page = kq::Instance(bi::instance_create(kq::Ctx{}, 416, 52, obj::oMundo1p1).Num());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(game.Variable(page, "pad").Num(), 1);
  }
  EXPECT_DOUBLE_EQ(kGetDeadZone(kq::Ctx{}, 1).Num(), 0.5);
  EXPECT_NEAR(kGetThreshold(kq::Ctx{}, 1).Num(), 0.1, 1e-6);
  EXPECT_EQ(game.TakeDebugLines(), std::vector<std::string>{});
  EXPECT_TRUE(game.Running());
}

namespace {

BuiltinFunction g_realDeadZone = nullptr;
bool g_deadZoneFails = false;

// The dead-zone setter, failing once as a built-in reports a run-time error.
void DeadZoneFailingOnce(RValue* result, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
  if (g_deadZoneFails) {
    g_deadZoneFails = false;
    RuntimeError("dead zone refused");
    ValueMakeReal(result, 0);
    return;
  }
  g_realDeadZone(result, self, other, argc, args);
}

}  // namespace

// An error inside the cursor's create event, which the page's create event runs from its line 10,
// names both events: the cursor's frame first, then the page's at line 10.
TEST(LevelSelectErrors, AnErrorInTheCursorsCreateIsReportedUnderThePagesCreateAtLine10) {
  GameSession game;
  GameSessionOptions options;
  options.draw = false;
  std::string error;
  ASSERT_TRUE(game.Start(options, &error)) << error;
  int32_t index = -1;
  ASSERT_TRUE(Function_Find("gamepad_set_axis_deadzone", &index));
  Function_GetEntry(index, nullptr, &g_realDeadZone, nullptr, nullptr);
  ASSERT_NE(g_realDeadZone, nullptr);
  Function_Replace("gamepad_set_axis_deadzone", DeadZoneFailingOnce);
  g_deadZoneFails = true;
  game.TakeDebugLines();
  game.GoTo(rm::room_menu1);
  Function_Replace("gamepad_set_axis_deadzone", g_realDeadZone);
  const std::vector<std::string> lines = game.TakeDebugLines();
  auto at = std::find(lines.begin(), lines.end(), "dead zone refused");
  ASSERT_NE(at, lines.end()) << ::testing::PrintToString(lines);
  EXPECT_EQ(std::vector<std::string>(lines.begin(), at + 1),
            (std::vector<std::string>{"ERROR!!! :: " + std::string(92, '#'), "FATAL ERROR in",
                                      "action number 1", "of Create Event", "for object oMenuFasesNovo:", "",
                                      "", "dead zone refused"}));
  EXPECT_EQ(std::vector<std::string>(at + 3, lines.end()),
            (std::vector<std::string>{"called from - kql_Object_oMenuFasesNovo_Create_0 (line 147)",
                                      "called from - kql_Object_oMundo1p1_Create_0 (line 10)", ""}));
  game.Frame();
  EXPECT_FALSE(game.Running());
}
