// The presentation's scripts (easing and URL encoding) and the rooms' creation code.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "game/kit/game_functions.h"
#include "tests/game/presentation_support.h"

namespace {

double Ease(kq::Compiled script, double t, double b, double c, double d) {
  return kq::Run(kq::Ctx{}, script, "easing", t, b, c, d).Num();
}

}  // namespace

TEST(PresentationScripts, EasingAtTheStartHalfWayTheEndAndBeyond) {
  GameSession game;
  std::string error;
  ASSERT_TRUE(game.Start(GameSessionOptions(), &error)) << error;
  struct Case {
    kq::Compiled script;
    const char* name;
    double atHalf, atEnd, atTwice;  // fractions of the change
  };
  const Case cases[] = {{&kql_Script_EaseOutQuad, "EaseOutQuad", 0.75, 1, 0},
                        {&kql_Script_EaseInQuad, "EaseInQuad", 0.25, 1, 4},
                        {&kql_Script_EaseOutCubic, "EaseOutCubic", 0.875, 1, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (double change : {854.0, -100.0}) {
      EXPECT_NEAR(Ease(c.script, 0, 10, change, 10), 10, 1e-9);
      EXPECT_NEAR(Ease(c.script, 5, 10, change, 10), 10 + c.atHalf * change, 1e-9);
      EXPECT_NEAR(Ease(c.script, 10, 10, change, 10), 10 + c.atEnd * change, 1e-9);
      EXPECT_NEAR(Ease(c.script, 20, 10, change, 10), 10 + c.atTwice * change, 1e-9);
    }
  }
  // A duration of 0: the quadratic curves give what doubles give, the cubic start plus change.
  EXPECT_TRUE(std::isnan(Ease(&kql_Script_EaseOutQuad, 0, 0, 5, 0)));
  EXPECT_TRUE(std::isinf(Ease(&kql_Script_EaseInQuad, 3, 0, 5, 0)));
  EXPECT_DOUBLE_EQ(Ease(&kql_Script_EaseOutCubic, 3, 2, 5, 0), 7);
  // The caller's time is left alone.
  kq::Value t(4);
  kq::Run(kq::Ctx{}, &kql_Script_EaseOutQuad, "EaseOutQuad", t, 0, 10, 8);
  EXPECT_TRUE(kq::Eq(t, 4));
  EXPECT_TRUE(kq::Eq(kq::Run(kq::Ctx{}, &kql_Script_Scripts_for_smooth_moving_objects, "s", 1, 2), 0));
}

// A value that is not a number on the left of the easing's division or multiplication is the
// operators' fatal type error; one on the right is read as a number.
TEST(PresentationScripts, EasingReportsAValueThatIsNotANumberOnTheLeftOfAnOperator) {
  struct Case {
    kq::Compiled script;
    const char* name;
    kq::Value t, b, c, d;
    const char* error;  // null: no error, the result is `result`
    double result;
  };
  const Case cases[] = {
      {&kql_Script_EaseOutQuad, "EaseOutQuad", "abc", 0, 10, 10,
       "invalid type for /= lhs=abc (type=1), rhs=10 (type=0)", 0},
      {&kql_Script_EaseInQuad, "EaseInQuad", kq::Value(), 0, 10, 10,
       "invalid type for /= lhs=undefined (type=5), rhs=10 (type=0)", 0},
      {&kql_Script_EaseInQuad, "EaseInQuad", 5, 0, "x", 10,
       "invalid type for *= lhs=x (type=1), rhs=0.50 (type=0)", 0},
      {&kql_Script_EaseOutCubic, "EaseOutCubic", 5, 0, "x", 10,
       "invalid type for *= lhs=x (type=1), rhs=0.88 (type=0)", 0},
      // On the right, or the change of EaseOutQuad (negated as a number): a string's numeric reading,
      // undefined as 0.
      {&kql_Script_EaseOutQuad, "EaseOutQuad", 5, 1, "10", 10, nullptr, 8.5},
      {&kql_Script_EaseInQuad, "EaseInQuad", 5, kq::Value(), 8, "10", nullptr, 2},
      {&kql_Script_EaseOutCubic, "EaseOutCubic", 5, "2", 8, 10, nullptr, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + (c.error ? c.error : "no error"));
    GameSession game;
    std::string error;
    ASSERT_TRUE(game.Start(GameSessionOptions(), &error)) << error;
    game.TakeDebugLines();
    kq::Value out = kq::Run(kq::Ctx{}, c.script, c.name, c.t, c.b, c.c, c.d);
    std::vector<std::string> lines = game.TakeDebugLines();
    if (!c.error) {
      EXPECT_EQ(lines, std::vector<std::string>{});
      EXPECT_NEAR(out.Num(), c.result, 1e-9);
      continue;
    }
    EXPECT_NE(std::find(lines.begin(), lines.end(), c.error), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "FATAL ERROR in"), lines.end());
  }
}

TEST(PresentationScripts, UrlEncodeKeepsTheSeventyPlainCharactersAndEscapesTheRest) {
  GameSession game;
  std::string error;
  ASSERT_TRUE(game.Start(GameSessionOptions(), &error)) << error;
  struct Case {
    kq::Value text;
    const char* encoded;
  };
  const Case cases[] = {
      {"", ""},
      {"a b", "a%20b"},
      {"-._!*'()", "-._!*'()"},
      {"~", "%7E"},
      {"$&+,/:;=?", "%24%26%2B%2C%2F%3A%3B%3D%3F"},
      {"\n\t", "%0A%09"},
      {"@\"<>#%{}|\\^[]`", "%40%22%3C%3E%23%25%7B%7D%7C%5C%5E%5B%5D%60"},
      {"AZaz09", "AZaz09"},
      {"Hey! I finished all the 100 levels on Pelmora! Do you want to try too?",
       "Hey!%20I%20finished%20all%20the%20100%20levels%20on%20Pelmora!%20Do%20you%20want%20to%20try%20too%"
       "3F"},
      {"https://host/path?id=x", "https%3A%2F%2Fhost%2Fpath%3Fid%3Dx"},
      // Outside ASCII: the escapes of the character's UTF-8 bytes.
      {"é", "%C3%A9"},
      {"ação", "a%C3%A7%C3%A3o"},
      {"\xe2\x82\xac", "%E2%82%AC"},
      // A number goes as its text.
      {12, "12"},
      {1.5, "1.50"},
  };
  for (const Case& c : cases) {
    kq::Value out = KQL_RUN(kq::Ctx{}, kql_Script_url_encode, c.text);
    EXPECT_TRUE(out.Is(c.encoded)) << c.encoded << " got " << out.Str();
  }
}

// The text goes to the string built-ins as it is: a value that is no text and no number is their
// reader's run-time error, and nothing is encoded.
TEST(PresentationScripts, UrlEncodeOfAValueThatIsNoTextIsTheStringReadersError) {
  GameSession game;
  std::string error;
  ASSERT_TRUE(game.Start(GameSessionOptions(), &error)) << error;
  game.TakeDebugLines();
  kq::Value out = KQL_RUN(kq::Ctx{}, kql_Script_url_encode, kq::Value());
  std::vector<std::string> lines = game.TakeDebugLines();
  EXPECT_TRUE(out.Is("")) << out.Str();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "string_length argument 1 incorrect type (undefined) expecting a String (ZVGS)"),
            lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "FATAL ERROR in"), lines.end());
}

TEST(PresentationRooms, EveryRoomAndPlacedInstanceFunctionOfTheTableIsBuilt) {
  int32_t count = 0;
  std::string notBuilt = kq::Game_NotBuilt(&count);
  EXPECT_EQ(notBuilt.find("kql_Room"), std::string::npos) << notBuilt;
  EXPECT_TRUE(kq::Game_IsBuilt("kql_Room_room_level100_Create"));
  EXPECT_TRUE(kq::Game_IsBuilt("kql_RoomCC_room_level100_931_Create"));
  EXPECT_TRUE(kq::Game_IsBuilt("kql_RoomCC_room_modelo_733_Create"));
}

TEST(PresentationRooms, TheIntroTurnsTheSavedMusicSettingIntoTheMusicFlags) {
  // The first start with a setting neither on nor off (a hand-edited file): music on, as with no file.
  {
    GameSession game;
    std::string error;
    GameSessionOptions options;
    options.saveGame = "[preferencias]\r\nmusicas=\"2\"\r\n";
    ASSERT_TRUE(game.Start(options, &error)) << error;
    EXPECT_TRUE(kq::Eq(game.Global("comeca"), 1));
    EXPECT_TRUE(kq::Eq(game.Global("auxiliarMusica"), 1));
  }
  // Entering the intro again reads the setting anew (the creation code run on a stand-in instance).
  GameSession game;
  std::string error;
  ASSERT_TRUE(game.Start(GameSessionOptions(), &error)) << error;
  EXPECT_TRUE(kq::Eq(game.Global("auxiliarMusica"), 1));
  CInstance* stand = game.First(obj::oFundoLogo);
  ::mkdir(game.SaveFolder().c_str(), 0700);
  struct Case {
    const char* musicas;  // null: no key
    double auxiliarMusica;
  };
  const Case cases[] = {{"0.000000", 0}, {"1.000000", 1}, {"abc", 0}, {nullptr, 1}, {"0", 0},
                        {"2", 0},        {"1", 1},        {"0.5", 1}};  // 2 and 0.5 leave the flag as it was
  for (const Case& c : cases) {
    SCOPED_TRACE(c.musicas ? c.musicas : "no key");
    std::string text = "[preferencias]\r\n";
    if (c.musicas) text += std::string("musicas=\"") + c.musicas + "\"\r\n";
    FILE* f = std::fopen((game.SaveFolder() + "/SaveGame.sav").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs(text.c_str(), f);
    std::fclose(f);
    kq::SetGlobal(gv::comeca, 0);
    kql_Room_room_intro_Create(stand, stand, nullptr, 0, nullptr);
    EXPECT_TRUE(kq::Eq(game.Global("comeca"), 1));
    EXPECT_TRUE(kq::Eq(game.Global("auxiliarMusica"), c.auxiliarMusica));
  }
}

TEST(PresentationRooms, TheLanguageRoomAlwaysHasExactlyOneMenu) {
  GameSession game;
  std::string error;
  GameSessionOptions options;
  options.room = rm::room_idioma;
  ASSERT_TRUE(game.Start(options, &error)) << error;
  EXPECT_EQ(game.Count(obj::oMenuIdiomaNovo), 1);
  ASSERT_TRUE(game.GoTo(rm::room_idioma));
  EXPECT_EQ(game.Count(obj::oMenuIdiomaNovo), 1);
  bi::instance_create(kq::Ctx{}, 0, 0, obj::oMenuIdiomaNovo);
  kq::Compiled code = &kql_Room_room_idioma_Create;
  code(nullptr, nullptr, nullptr, 0, nullptr);  // an existing one keeps a second from being made
  EXPECT_EQ(game.Count(obj::oMenuIdiomaNovo), 2);
}
