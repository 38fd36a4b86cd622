// The worlds' scenery, the slides between world pages, and the rain with its lightning veil.
#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "particles/effects.h"
#include "particles/particles.h"
#include "tests/game/presentation_support.h"
#include "tests/support/golden.h"

namespace {

bool StartIn(GameSession* game, int32_t room) {
  std::string error;
  GameSessionOptions options;
  options.room = room;
  bool ok = game->Start(options, &error);
  EXPECT_TRUE(ok) << error;
  return ok;
}

double Var(GameSession& game, double id, const char* name) {
  return game.Variable(kq::Instance(id), name).Num();
}

}  // namespace

TEST(PresentationScenery, PropsTakeTheDepthOfTheirGridRowAndTreesOneNearer) {
  GameSession game;
  ASSERT_TRUE(StartIn(&game, rm::room_menu1));
  struct Case {
    int32_t object;
    double y;
    double depth;
  };
  const Case cases[] = {
      {obj::oMoitaInterna, 0, 0},
      {obj::oMoitaInterna, 52, -1},
      {obj::oMoitaInterna, 52.9, -1},
      {obj::oMoitaInterna, -0.5, 0},
      {obj::oMoitaInterna, 468, -9},
      {obj::oMoitaInterna, 520, 0},
      {obj::oMoitaInterna, -52, 0},
      {obj::oMoitaInterna, 60, 0},
      {obj::oCamelo, 312, -6},
      {obj::oCorujinha, 104, -2},
      {obj::oObstaculoInterno2Mundo5, 520, 0},
      {obj::oArvorezinha1, 0, -1},
      {obj::oArvorezinha1, 468, -10},
      {obj::oArvorezinha2, -52, 0},
      {obj::oArvorezinha2, -104, 0},
      {obj::oArvorezinha2, 156, -4},
  };
  std::vector<double> ids;
  for (const Case& c : cases) ids.push_back(pres::Spawn(c.object, 104, c.y));
  game.Frame();
  for (size_t i = 0; i < ids.size(); i++)
    EXPECT_DOUBLE_EQ(Var(game, ids[i], "depth"), cases[i].depth) << cases[i].object << " at y " << cases[i].y;
}

TEST(PresentationScenery, AnimalsTreesWaterAndCloudsStartAsTheirKindsDo) {
  GameSession game;
  ASSERT_TRUE(StartIn(&game, rm::room_menu1));
  for (int32_t object : {obj::oCamelo, obj::oCamelo2, obj::oCorujinha, obj::oCachorrinho}) {
    double id = pres::Spawn(object, 0, 0);
    double frame = Var(game, id, "image_index");
    EXPECT_TRUE(frame >= 0 && frame <= 19 && frame == std::floor(frame)) << object;
    EXPECT_FLOAT_EQ(float(Var(game, id, "image_speed")), 0.3f);
  }
  for (int32_t object : {obj::oArvorezinha1, obj::oArvorezinha2, obj::oObstaculoInterno1Mundo5,
                         obj::oObstaculoInterno2Mundo5}) {
    double id = pres::Spawn(object, 0, 0);
    double frame = Var(game, id, "image_index");
    double way = Var(game, id, "animacao");
    EXPECT_TRUE(frame >= 0 && frame <= 8) << object;
    EXPECT_FLOAT_EQ(float(Var(game, id, "image_speed")), way > 1 ? 0.3f : -0.3f);
  }
  // Water tiles start together and stay in step.
  double water = pres::Spawn(obj::oAnimaAgua, 0, 0);
  double ripples = pres::Spawn(obj::oAnimaOndinhas, 52, 0);
  game.Frames(7);
  EXPECT_FLOAT_EQ(float(Var(game, water, "image_speed")), 0.5f);
  EXPECT_DOUBLE_EQ(Var(game, water, "image_index"), Var(game, ripples, "image_index"));

  // Clouds: a size of 0.50 to 1.00 that is also their opacity, a speed that is never 0; world-4
  // clouds never mirrored.
  for (int32_t object :
       {obj::oNuvemMundo4, obj::oNuvemMundo4Chuva, obj::oNuvemMundo5, obj::oNuvemMundo5Chuva}) {
    for (int i = 0; i < 3; i++) {
      double id = pres::Spawn(object, 400, 200);
      double size = Var(game, id, "tamanho");
      double speed = Var(game, id, "hspeed");
      EXPECT_TRUE(size >= 0.5 && size <= 1.0 && std::fabs(size * 100 - std::round(size * 100)) < 1e-9)
          << size;
      EXPECT_TRUE(speed == -2 || speed == -1 || speed == 1 || speed == 2) << speed;
      EXPECT_FLOAT_EQ(float(Var(game, id, "image_alpha")), float(size));
      EXPECT_FLOAT_EQ(float(std::fabs(Var(game, id, "image_xscale"))), float(size));
      if (object == obj::oNuvemMundo4 || object == obj::oNuvemMundo4Chuva) {
        EXPECT_GT(Var(game, id, "image_xscale"), 0);
      } else {
        EXPECT_EQ(Var(game, id, "image_xscale") > 0, Var(game, id, "lado") > 1);
      }
      game.Frame();  // the next cloud reseeds from a later clock
    }
  }
}

TEST(PresentationScenery, ACloudTurnsOnceItsCentreLeavesTheRoomAndOneOutsideStaysPut) {
  GameSession game;
  ASSERT_TRUE(StartIn(&game, rm::room_menu1));
  double outside = pres::Spawn(obj::oNuvemMundo5, -104, 520);
  double edge = pres::Spawn(obj::oNuvemMundo4, 853, 200);
  kq::Set(kq::Instance(edge), bv::hspeed, 2);
  game.Frame();  // 853: inside, moves on to 855
  EXPECT_DOUBLE_EQ(Var(game, edge, "x"), 855);
  game.Frame();  // 855: beyond the edge, turns and is back at 853
  EXPECT_DOUBLE_EQ(Var(game, edge, "x"), 853);
  EXPECT_DOUBLE_EQ(Var(game, edge, "hspeed"), -2);
  for (int i = 0; i < 20; i++) {
    game.Frame();
    double x = Var(game, outside, "x");
    EXPECT_TRUE(x >= -106 && x <= -102) << x;
  }
}

namespace {

// The pictures the slide draws in one frame: (surface, x) pairs.
std::vector<double> SlidePositions(pres::Watch& drawSurface) {
  std::vector<double> xs;
  for (const auto& call : drawSurface.Take()) xs.push_back(call.Num(1));
  return xs;
}

}  // namespace

TEST(PresentationSlide, ThePicturesSlideWithEaseOutQuadFrameByFrame) {
  struct Case {
    int32_t object, from, to;
    double sign;
  };
  const Case cases[] = {{obj::oTransicaoSlide, rm::room_menu1, rm::room_menu2, 1},
                        {obj::oTransicaoSlideVolta, rm::room_menu5, rm::room_menu4, -1}};
  // The new room's frames: the old picture alone, then the old and the new one a room width apart.
  const std::vector<std::vector<double>> forward = {{0},
                                                    {-307.44, 546.56},
                                                    {-435.54, 418.46},
                                                    {-546.56, 307.44},
                                                    {-640.5, 213.5},
                                                    {-717.36, 136.64},
                                                    {-777.14, 76.86},
                                                    {-819.84, 34.16},
                                                    {-845.46, 8.54},
                                                    {-854, 0},
                                                    {}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.object);
    GameSession game;
    ASSERT_TRUE(StartIn(&game, c.from));
    game.Frames(2);
    pres::Watch drawSurface("draw_surface");
    double slide = pres::Spawn(c.object, 0, 0);
    std::vector<double> surfaces = {Var(game, slide, "sur_oldroom")};
    game.Frame();  // the frame the slide is made in draws nothing; the room changes after it
    EXPECT_EQ(game.Room(), c.to);
    EXPECT_TRUE(SlidePositions(drawSurface).empty());
    for (size_t f = 0; f < forward.size(); f++) {
      game.Frame();
      std::vector<double> xs = SlidePositions(drawSurface);
      ASSERT_EQ(xs.size(), forward[f].size()) << "frame " << f + 1;
      for (size_t i = 0; i < xs.size(); i++) EXPECT_NEAR(xs[i], c.sign * forward[f][i] + 0.0, 1e-6) << f + 1;
      if (f == 1) surfaces.push_back(Var(game, slide, "sur_newroom"));
      // A second slide started meanwhile (a double click on the arrow) is ignored.
      if (f == 3) {
        pres::Spawn(obj::oTransicaoSlide, 0, 0);
        EXPECT_EQ(game.Count(obj::oTransicaoSlide) + game.Count(obj::oTransicaoSlideVolta), 1);
      }
    }
    EXPECT_EQ(game.Room(), c.to);
    EXPECT_EQ(game.Count(c.object), 0);
    for (double s : surfaces) EXPECT_FALSE(bi::surface_exists(kq::Ctx{}, s).True()) << s;
  }
}

// A picture lost during the slide is no longer drawn (the live room shows there); the end frees it
// without a test, which surface_free reports once. A slide past the last room of the order asks for
// room -1, which is reported as a fatal error that ends the game.
TEST(PresentationSlide, ALostPictureIsSkippedAndASlidePastTheLastRoomIsReported) {
  {
    GameSession game;
    ASSERT_TRUE(StartIn(&game, rm::room_menu1));
    game.Frames(2);
    pres::Watch drawSurface("draw_surface");
    double slide = pres::Spawn(obj::oTransicaoSlide, 0, 0);
    game.Frames(3);  // the creation frame, then the new room's first two
    ASSERT_EQ(SlidePositions(drawSurface).size(), 3u);
    game.TakeDebugLines();
    bi::surface_free(kq::Ctx{}, Var(game, slide, "sur_oldroom"));
    game.Frame();
    std::vector<double> xs = SlidePositions(drawSurface);
    ASSERT_EQ(xs.size(), 1u);
    EXPECT_NEAR(xs[0], 418.46, 1e-6);  // the new page alone
    game.Frames(10);
    EXPECT_EQ(game.Count(obj::oTransicaoSlide), 0);
    EXPECT_EQ(game.TakeDebugLines(),
              std::vector<std::string>{"ERROR!!! :: Trying to use non-existing surface."});
  }
  GameSession game;
  ASSERT_TRUE(StartIn(&game, rm::room_level100));
  game.Frames(2);
  game.TakeDebugLines();
  pres::Spawn(obj::oTransicaoSlide, 0, 0);
  std::vector<std::string> lines = game.TakeDebugLines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Unexisting room number: -1"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "FATAL ERROR in"), lines.end());
  game.Frame();
  EXPECT_FALSE(game.Running());
}

TEST(PresentationSlide, ThePictureHalfWay) {
  GameSession game;
  ASSERT_TRUE(StartIn(&game, rm::room_menu1));
  game.Frames(2);
  pres::Spawn(obj::oTransicaoSlide, 0, 0);
  // The creation frame, then the new room's 5th: old at -640.5, new at 213.5. Where the sun rays lie
  // the pictures are see-through (translucent drawing lowers the surface's alpha), so the live page
  // shows faintly under them.
  game.Frames(6);
  int w = 0, h = 0;
  const uint8_t* frame = game.Presented(&w, &h);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(Golden_MatchFrame(frame, w, h, "game_presentation_slide"), "");
}

TEST(PresentationRain, DropsFallEveryStepAndTheVeilFlashes) {
  GameSession game;
  ASSERT_TRUE(StartIn(&game, rm::room_menu8));
  CInstance* rain = game.First(obj::oChuva);
  ASSERT_NE(rain, nullptr);
  EXPECT_TRUE(kq::Eq(game.Global("habilitaClima"), 1));
  // The first flash 30 to 120 steps after the room starts (one alarm step has gone by).
  double first = game.Variable(rain, "alarm").Num();
  EXPECT_TRUE(first >= 29 && first <= 119) << first;
  game.Frame();
  EXPECT_GE(ParticleSystem_ParticleCount(Effects_SystemAbove()), 5);
  // A flash: the five frames once at 0.5 to 1.0 a step, then rest on frame 0; the next one 30 to 180
  // steps later.
  kq::Set(rain, bv::alarm, 1, 0);
  game.Frame();
  double speed = game.Variable(rain, "image_speed").Num();
  double next = game.Variable(rain, "alarm").Num();
  EXPECT_TRUE(speed >= 0.49 && speed <= 1.01) << speed;
  EXPECT_TRUE(next >= 30 && next <= 180) << next;
  std::set<int> seen;
  for (int i = 0; i < 12; i++) {
    seen.insert(int(game.Variable(rain, "image_index").Num()));
    game.Frame();
  }
  EXPECT_EQ(seen, std::set<int>({0, 1, 2, 3, 4}));
  EXPECT_DOUBLE_EQ(game.Variable(rain, "image_speed").Num(), 0);
  EXPECT_DOUBLE_EQ(game.Variable(rain, "image_index").Num(), 0);
}

TEST(PresentationRain, ThePictureOfARainyLevel) {
  GameSession game;
  ASSERT_TRUE(StartIn(&game, rm::room_level10));
  game.Frames(120);
  int w = 0, h = 0;
  const uint8_t* frame = game.Presented(&w, &h);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(Golden_MatchFrame(frame, w, h, "game_presentation_rain"), "");
}
