// The web and service buttons (shown only on phones; made here directly), the logo screen's pieces
// and the gamepad announcements, and the fade with a screenshot (which nothing in the game makes).
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "game/kit/game_functions.h"
#include "game/presentation/web_addresses.h"
#include "tests/game/presentation_support.h"

namespace {

// url_open is a platform service: a double in its entry (added where a runner lacks it) records the
// addresses and starts nothing.
std::vector<std::string> g_opened;
void UrlOpenDouble(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  ValueMakeReal(result, 1);
  if (argc == 1) g_opened.push_back(std::string(kq::Value::Copy(&args[0]).Str()));
}

bool StartIn(GameSession* game, int32_t room, const std::string& save = "") {
  std::string error;
  GameSessionOptions options;
  options.room = room;
  options.saveGame = save;
  bool ok = game->Start(options, &error);
  EXPECT_TRUE(ok) << error;
  if (ok) {
    g_opened.clear();
    int32_t index = -1;
    if (Function_Find("url_open", &index))
      Function_Replace("url_open", UrlOpenDouble);
    else
      Function_Add("url_open", UrlOpenDouble, 1, false);
  }
  return ok;
}

void Click(GameSession& game, int32_t x, int32_t y) {
  game.MouseMove(x, y);
  game.Frame();
  game.MouseDown(1, x, y);
  game.Frame();
  game.MouseUp(1, x, y);
  game.Frames(2);
}

using Texts = std::vector<std::string>;

}  // namespace

TEST(PresentationButtons, TheSocialButtonsOpenTheMakersPagesOnARelease) {
  GameSession game;
  ASSERT_TRUE(StartIn(&game, rm::room_titulo));
  game.FramesUntil([&] { return game.Count(obj::oMenuNovo) == 1; }, 120);
  CInstance* plus = kq::Instance(pres::Spawn(obj::oGooglePlus, 10, 15));
  CInstance* book = kq::Instance(pres::Spawn(obj::oFacebook, 10, 90));
  CInstance* menu = game.First(obj::oMenuNovo);
  ASSERT_NE(menu, nullptr);
  kq::Var continuando("continuando");
  kq::Set(menu, continuando, 0);
  game.TakeDebugLines();
  // Press over the button: the held frame; release over it: the page.
  game.MouseMove(40, 45);
  game.Frame();
  game.MouseDown(1, 40, 45);
  game.Frames(2);
  EXPECT_TRUE(kq::Eq(game.Variable(plus, "image_index"), 1));
  game.MouseUp(1, 40, 45);
  game.Frames(2);
  EXPECT_TRUE(kq::Eq(game.Variable(plus, "image_index"), 0));
  Click(game, 40, 120);
  EXPECT_EQ(g_opened, Texts({web::kGooglePlusPage, web::kFacebookPage}));
  EXPECT_EQ(pres::WithPrefix(game.TakeDebugLines(), "Apertou"),
            Texts({"Apertou o botão Google Plus", "Apertou o botão Facebook"}));
  // Pressing, dragging off and letting go elsewhere opens nothing and leaves the held frame.
  g_opened.clear();
  game.MouseDown(1, 40, 120);
  game.Frame();
  game.MouseMove(400, 400);
  game.Frame();
  game.MouseUp(1, 400, 400);
  game.Frames(2);
  EXPECT_TRUE(g_opened.empty());
  EXPECT_TRUE(kq::Eq(game.Variable(book, "image_index"), 1));
  // The pointer on a social button highlights its main-menu entry (one further down while the menu
  // offers "continue").
  game.MouseMove(40, 45);
  game.Frames(2);
  EXPECT_TRUE(kq::Eq(game.Variable(menu, "mpos"), 3));
  kq::Set(menu, continuando, 1);
  game.MouseMove(40, 120);
  game.Frames(2);
  EXPECT_TRUE(kq::Eq(game.Variable(menu, "mpos"), 5));
}

// The title menu's social items and the quit menu's rate item open the very pages of the buttons they
// stand for, with the buttons' debug lines.
TEST(PresentationButtons, TheMenuScriptsOpenTheSamePagesAsTheirButtons) {
  GameSession game;
  ASSERT_TRUE(StartIn(&game, rm::room_titulo));
  game.FramesUntil([&] { return game.Count(obj::oMenuNovo) == 1; }, 120);
  CInstance* menu = game.First(obj::oMenuNovo);
  ASSERT_NE(menu, nullptr);
  kq::Var continuando("continuando"), mpos("mpos"), qualifica("qualifica");
  struct Case {
    int continuing, item;
    const char* page;
    const char* line;
  };
  for (const Case& k : {Case{0, 3, web::kGooglePlusPage, "Apertou o botão Google Plus"},
                        Case{0, 4, web::kFacebookPage, "Apertou o botão Facebook"},
                        Case{1, 4, web::kGooglePlusPage, "Apertou o botão Google Plus"},
                        Case{1, 5, web::kFacebookPage, "Apertou o botão Facebook"}}) {
    g_opened.clear();
    game.TakeDebugLines();
    kq::Set(menu, continuando, k.continuing);
    kq::Set(menu, mpos, k.item);
    KQL_RUN((kq::Ctx{menu, menu, nullptr}), kql_Script_scr_menu);
    EXPECT_EQ(g_opened, Texts({k.page})) << k.continuing << " " << k.item;
    EXPECT_EQ(game.TakeDebugLines(), Texts({k.line})) << k.continuing << " " << k.item;
  }
  // The quit question of a game not rated yet, with its rating button: its first item rates, as the
  // rating button does.
  g_opened.clear();
  CInstance* screen = kq::Instance(pres::Spawn(obj::oTelaSair, 0, 0));
  kq::Set(screen, qualifica, 0);
  pres::Spawn(obj::oAvaliar, 327, 170);
  CInstance* quit = game.First(obj::oMenuSair);
  ASSERT_NE(quit, nullptr);
  kq::Set(quit, mpos, 0);
  game.TakeDebugLines();
  KQL_RUN((kq::Ctx{quit, quit, nullptr}), kql_Script_scr_menu_sair);
  EXPECT_EQ(g_opened, Texts({web::kStorePage}));
  EXPECT_EQ(game.TakeDebugLines(), Texts{});
  EXPECT_NE(game.SaveGameText().find("qualificacao=\"true\""), std::string::npos) << game.SaveGameText();
}

TEST(PresentationButtons, TheRatingButtonSavesTheRatingOpensTheStoreAndThanks) {
  GameSession game;
  ASSERT_TRUE(StartIn(&game, rm::room_titulo, "[preferencias]\r\nidioma=\"ingles\"\r\n"));
  game.Frames(2);
  pres::Spawn(obj::oAvaliar, 327, 170);
  Click(game, 360, 200);
  EXPECT_EQ(g_opened, Texts({web::kStorePage}));
  EXPECT_NE(game.SaveGameText().find("qualificacao=\"true\""), std::string::npos) << game.SaveGameText();
  EXPECT_NE(game.SaveGameText().find("idioma=\"ingles\""), std::string::npos);
  EXPECT_EQ(game.Count(obj::oAvaliar), 0);
  EXPECT_EQ(game.Count(obj::oTelaObrigado), 1);
  EXPECT_EQ(game.Count(obj::oTitulo), 0);  // everything else deactivated
}

TEST(PresentationButtons, TheShareButtonOpensOneEncodedLinkOnEachReleaseOfS) {
  GameSession game;
  ASSERT_TRUE(StartIn(&game, rm::room_titulo));
  game.Frames(2);
  pres::Spawn(obj::oSubmit, 0, 0);
  std::string store = KQL_RUN(kq::Ctx{}, kql_Script_url_encode, web::kStorePage).Str().data();
  const std::string prefix = std::string(web::kShareLink) + store + "&text=";
  const std::string tail = "&hashtags=%23Pelmora%2C%20%23PelmoraMakers&url=" + store;
  for (const char* idioma : {"ingles", "portugues"}) {
    kq::SetGlobal(gv::idioma, idioma);
    game.KeyDown(kc::ord('S'));
    game.Frames(2);
    game.KeyUp(kc::ord('S'));
    game.Frames(2);
  }
  ASSERT_EQ(g_opened.size(), 2u);
  EXPECT_EQ(g_opened[0],
            prefix +
                "Hey!%20I%20finished%20all%20the%20100%20levels%20on%20Pelmora!%20Do%20you%20want%20to%20"
                "try%20too%3F" +
                tail);
  EXPECT_EQ(g_opened[1],
            prefix +
                "Ei!%20Eu%20terminei%20todas%20as%20100%20fases%20do%20Pelmora!%20Voce%20tambem%20quer%20"
                "tentar%3F" +
                tail);
  EXPECT_EQ(g_opened[0].find(' '), std::string::npos);
  EXPECT_EQ(store, "https%3A%2F%2Fstore.example%2Fstore%2Fapps%2Fdetails%3Fid%3Dexample.pelmora");
}

TEST(PresentationButtons, TheServiceButtonsRemoveThemselvesOnThisPlatform) {
  GameSession game;
  ASSERT_TRUE(StartIn(&game, rm::room_menu1));
  pres::Spawn(obj::oConquistas, 10, 15);
  pres::Spawn(obj::oRankings, 85, 15);
  EXPECT_EQ(game.Count(obj::oConquistas), 0);
  EXPECT_EQ(game.Count(obj::oRankings), 0);
  game.Frame();
  EXPECT_EQ(game.Count(obj::oConquistas), 0);
}

TEST(PresentationLogo, TheLogoFadesInTheNamePlaysOnceAndPadsAreAnnounced) {
  GameSession game;
  std::string error;
  ASSERT_TRUE(game.Start(GameSessionOptions(), &error)) << error;
  CInstance* back = game.First(obj::oFundoLogo);
  CInstance* name = game.First(obj::oNome);
  ASSERT_NE(back, nullptr);
  ASSERT_NE(name, nullptr);
  EXPECT_TRUE(kq::Eq(game.Variable(name, "x"), 427));
  EXPECT_TRUE(kq::Eq(game.Variable(name, "y"), 326));
  game.Frame();
  EXPECT_NEAR(game.Variable(back, "fadeAlpha").Num(), 0.97, 1e-9);
  game.Frames(33);
  EXPECT_TRUE(kq::Eq(game.Variable(back, "fadeAlpha"), 0));
  // A pad plugged in: the two lines, and the pad gets the game's dead zone and threshold.
  game.TakeDebugLines();
  game.PadPlug(2, true);
  game.Frames(3);
  EXPECT_EQ(pres::WithPrefix(game.TakeDebugLines(), "Event = "), Texts({"Event = gamepad discovered"}));
  game.PadPlug(2, false);
  game.Frames(3);
  std::vector<std::string> lines = game.TakeDebugLines();
  EXPECT_EQ(pres::WithPrefix(lines, "Event = "), Texts({"Event = gamepad lost"}));
  EXPECT_EQ(pres::WithPrefix(lines, "Pad = "), Texts({"Pad = 2"}));
  game.Frames(107 - 38);
  EXPECT_TRUE(kq::Eq(game.Variable(name, "image_index"), 63));
  EXPECT_TRUE(kq::Eq(game.Variable(name, "image_speed"), 0));
}

// The screenshot fade started in the first level-select page, on its way to the title.
static void StartFadeToTitle(GameSession* game, CInstance** fade) {
  ASSERT_TRUE(StartIn(game, rm::room_menu1));
  game->Frames(2);
  pres::Spawn(obj::oTransicaoAntigo, 0, 0);
  kq::SetGlobal(gv::targetRoom, rm::room_titulo);
  *fade = game->First(obj::oTransicaoAntigo);
  ASSERT_NE(*fade, nullptr);
}

TEST(PresentationScreenshotFade, TenStepsDarkerTheRoomChangeTenStepsLighter) {
  GameSession game;
  CInstance* fade = nullptr;
  ASSERT_NO_FATAL_FAILURE(StartFadeToTitle(&game, &fade));
  // A second one while it runs removes itself at once and frees nothing of the first.
  double screenshot = game.Variable(fade, "screenshot").Num();
  pres::Spawn(obj::oTransicaoAntigo, 0, 0);
  EXPECT_EQ(game.Count(obj::oTransicaoAntigo), 1);
  EXPECT_TRUE(bi::surface_exists(kq::Ctx{}, screenshot).True());
  EXPECT_EQ(game.Count(obj::oMusica), 0);  // the room stopped under the screenshot
  int changedAt = 0, endedAt = 0;
  for (int frame = 1; frame <= 30 && !endedAt; frame++) {
    game.Frame();
    if (!changedAt && game.Room() == rm::room_titulo) changedAt = frame;
    if (game.Count(obj::oTransicaoAntigo) == 0) endedAt = frame;
  }
  EXPECT_EQ(changedAt, 11);
  EXPECT_EQ(endedAt, 21);
  EXPECT_FALSE(bi::surface_exists(kq::Ctx{}, screenshot).True());
  EXPECT_EQ(game.Count(obj::oTitulo), 1);
}

// A screenshot lost on the way (as a device reset loses every surface) is reported by draw_surface in
// every drawn frame of the transition and by surface_free at its end; the room still changes and the
// transition still ends.
TEST(PresentationScreenshotFade, ALostScreenshotIsReportedInEveryDrawnFrame) {
  GameSession game;
  CInstance* fade = nullptr;
  ASSERT_NO_FATAL_FAILURE(StartFadeToTitle(&game, &fade));
  bi::surface_free(kq::Ctx{}, game.Variable(fade, "screenshot"));
  game.TakeDebugLines();
  game.Frames(21);
  std::vector<std::string> lines = game.TakeDebugLines();
  // Frames 1 to 20 draw it, except frame 11, the room change's, which draws nothing; the end frees it.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "ERROR!!! :: Trying to use non-existing surface."), 20);
  EXPECT_EQ(game.Room(), rm::room_titulo);
  EXPECT_EQ(game.Count(obj::oTransicaoAntigo), 0);
}

// With the on-screen key table full the share button has no key (-1) and the keyboard's S still
// shares; in a language without a message the link's text is empty on a first release, and later
// the message of the last known language stays.
TEST(PresentationButtons, TheShareButtonWithoutAKeyOrAMessageStillShares) {
  GameSession game;
  ASSERT_TRUE(StartIn(&game, rm::room_titulo));
  game.Frames(2);
  int keys = 0;
  while (game.Call("virtual_key_add", {0, 0, 10, 10, 65}).Num() >= 0 && keys < 100000) keys++;
  CInstance* share = kq::Instance(pres::Spawn(obj::oSubmit, 0, 0));
  ASSERT_NE(share, nullptr);
  EXPECT_TRUE(kq::Eq(game.Variable(share, "key_s"), -1));
  std::string store = KQL_RUN(kq::Ctx{}, kql_Script_url_encode, web::kStorePage).Str().data();
  const std::string prefix = std::string(web::kShareLink) + store + "&text=";
  const std::string tail = "&hashtags=%23Pelmora%2C%20%23PelmoraMakers&url=" + store;
  game.TakeDebugLines();
  for (const char* idioma : {"klingon", "ingles", "Portugues"}) {
    kq::SetGlobal(gv::idioma, idioma);
    game.KeyDown(kc::ord('S'));
    game.Frames(2);
    game.KeyUp(kc::ord('S'));
    game.Frames(2);
  }
  EXPECT_EQ(pres::WithPrefix(game.TakeDebugLines(), "Twitter"), Texts({"Twitter", "Twitter", "Twitter"}));
  const std::string english =
      "Hey!%20I%20finished%20all%20the%20100%20levels%20on%20Pelmora!%20Do%20you%20want%20to%20try%20too%3F";
  EXPECT_EQ(g_opened, Texts({prefix + tail, prefix + english + tail, prefix + english + tail}));
}

namespace {

// The platform's game-service calls, recorded by name; signed in or not as the test says.
std::vector<std::string> g_serviceCalls;
bool g_signedIn = false;
template <const char* kName>
void ServiceDouble(RValue* result, CInstance*, CInstance*, int32_t, RValue*) {
  g_serviceCalls.push_back(kName);
  ValueMakeReal(result, std::string(kName) == "achievement_login_status" && g_signedIn ? 1 : 0);
}
constexpr char kStatus[] = "achievement_login_status", kLogin[] = "achievement_login",
               kShowAchievements[] = "achievement_show_achievements",
               kShowLeaderboards[] = "achievement_show_leaderboards";

void ReplaceService(const char* name, BuiltinFunction double_) {
  int32_t index = -1;
  if (Function_Find(name, &index))
    Function_Replace(name, double_);
  else
    Function_Add(name, double_, 0, false);
}

}  // namespace

// On a phone the service buttons stay, with no sprite: given one, the pointer on a button selects its
// entry of the menu of the room (the options menu in the title room, the pause menu elsewhere), and
// none when that menu is not there; a release signs in, or shows the view once signed in. On any
// other platform but Windows (which removes them) the pointer selects nothing.
TEST(PresentationButtons, OnAPhoneTheServiceButtonsSelectTheirEntryAndSignInBeforeShowing) {
  ForcedPlatform phone(kc::os_android);
  struct Case {
    int32_t room, menu, achievementsEntry, leaderboardsEntry;
  };
  const Case cases[] = {{rm::room_titulo, obj::oMenuOptionsNovo, 0, 1},
                        {rm::room_level1, obj::oMenuPauseNovo, 3, 4}};
  // Buttons below the pause menu's hover areas, with a 70 x 70 sprite.
  auto spawnButtons = [](GameSession& game) {
    for (auto [object, x] : {std::pair{obj::oConquistas, 10}, std::pair{obj::oRankings, 85}}) {
      CInstance* button = kq::Instance(pres::Spawn(object, x, 400));
      ASSERT_NE(button, nullptr);
      game.SetVariable(button, "sprite_index", spr::sSelecionaConquistas);
    }
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.room);
    GameSession game;
    ASSERT_TRUE(StartIn(&game, k.room));
    ReplaceService(kStatus, ServiceDouble<kStatus>);
    ReplaceService(kLogin, ServiceDouble<kLogin>);
    ReplaceService(kShowAchievements, ServiceDouble<kShowAchievements>);
    ReplaceService(kShowLeaderboards, ServiceDouble<kShowLeaderboards>);
    game.MouseMove(400, 300);
    game.Frames(2);
    spawnButtons(game);
    // No menu: the pointer selects nothing, and says nothing.
    game.TakeDebugLines();
    game.MouseMove(40, 430);
    game.Frames(2);
    game.MouseMove(400, 300);
    game.Frames(2);
    EXPECT_EQ(game.TakeDebugLines(), Texts{});
    CInstance* menu = kq::Instance(pres::Spawn(k.menu, 0, 0));
    ASSERT_NE(menu, nullptr);
    game.Frame();
    game.MouseMove(120, 430);
    game.Frames(2);
    EXPECT_TRUE(kq::Eq(game.Variable(menu, "mpos"), k.leaderboardsEntry));
    game.MouseMove(40, 430);
    game.Frames(2);
    EXPECT_TRUE(kq::Eq(game.Variable(menu, "mpos"), k.achievementsEntry));
    // Released while not signed in: the sign-in; once signed in: the view.
    g_serviceCalls.clear();
    g_signedIn = false;
    Click(game, 40, 430);
    EXPECT_EQ(g_serviceCalls, Texts({kStatus, kLogin}));
    g_serviceCalls.clear();
    g_signedIn = true;
    Click(game, 120, 430);
    EXPECT_EQ(g_serviceCalls, Texts({kStatus, kShowLeaderboards}));
  }
  // Another platform that keeps them: the pointer selects nothing.
  ForcedPlatform other(kc::os_macosx);
  GameSession game;
  ASSERT_TRUE(StartIn(&game, rm::room_level1));
  CInstance* menu = kq::Instance(pres::Spawn(obj::oMenuPauseNovo, 0, 0));
  game.SetVariable(menu, "mpos", 9);
  spawnButtons(game);
  game.MouseMove(120, 430);
  game.Frames(2);
  game.MouseMove(40, 430);
  game.Frames(2);
  EXPECT_TRUE(kq::Eq(game.Variable(menu, "mpos"), 9));
}
