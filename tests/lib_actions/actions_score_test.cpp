// Score, lives and health with their events, drawing actions and the action particle system.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "world/instance.h"
#include "world/room.h"
#include "world/run_room.h"
#include "lib/actions.h"
#include "app/startup.h"
#include "tests/lib_actions/action_game.h"

namespace {

using ScoreActions = ActionTest;

// A static inside a function can be reached from a lambda without captures. It keeps its entries
// from one test to the next, so a test clears it before drawing.
std::vector<std::string>& Drawn() {
  static std::vector<std::string> d;
  return d;
}

// The score stands on the left of the comparison: with 15, {20, 1} asks 15 < 20 and {10, 2} asks
// 15 > 10. The unknown operation 9 gives 1 here because 15 equals 15.
TEST_F(ScoreActions, ScoreIsSetAddedAndCompared) {
  Call("action_set_score", {10});
  Action_SetRelative(1);
  Call("action_set_score", {5});
  EXPECT_EQ(g_RunnerGlobals.score, 15);
  struct Case {
    double value, op, expected;
  } cases[] = {{20, 1, 1}, {10, 1, 0}, {10, 2, 1}, {15, 2, 0}, {15, 0, 1}, {15, 9, 1}, {14, 0, 0}};
  for (const Case& c : cases) EXPECT_EQ(Call("action_if_score", {c.value, c.op}), c.expected);
}

// The event belongs to the step from above zero to zero or below. 1 to 0 raises it, once for each
// instance and in the order they were made; 0 to -1 and -1 to 0 do not, as the lives were already
// used up.
TEST_F(ScoreActions, LosingTheLastLifeRaisesItsEventOnce) {
  CInstance* a = Make(A_PLAIN, 0, 0);
  CInstance* b = Make(A_PLAIN, 0, 0);
  g_RunnerGlobals.lives = 1;
  Action_SetRelative(1);
  Call("action_set_life", {-1});
  EXPECT_EQ(g_RunnerGlobals.lives, 0);
  Call("action_set_life", {-1});
  EXPECT_EQ(g_RunnerGlobals.lives, -1);
  Action_SetRelative(0);
  Call("action_set_life", {0});
  EXPECT_EQ(ActionTrace(), (std::vector<std::string>{"no-lives:" + std::to_string(a->id),
                                                     "no-lives:" + std::to_string(b->id)}));
  // The lives are 0 by now: 0 < 0 fails and 0 < 1 holds.
  EXPECT_EQ(Call("action_if_life", {0, 1}), 0);
  EXPECT_EQ(Call("action_if_life", {1, 1}), 1);
}

// As with the lives, only the first drop to zero counts; setting 0 again or going down to -5
// raises nothing.
TEST_F(ScoreActions, LosingAllHealthRaisesItsEventOnce) {
  CInstance* a = Make(A_PLAIN, 0, 0);
  Call("action_set_health", {0});
  Call("action_set_health", {0});
  Action_SetRelative(1);
  Call("action_set_health", {-5});
  EXPECT_EQ(g_RunnerGlobals.health, -5);
  EXPECT_EQ(ActionTrace(), (std::vector<std::string>{"no-health:" + std::to_string(a->id)}));
  // Not while a room change is pending.
  ActionTrace().clear();
  Action_SetRelative(0);
  // The health must be above zero again first. Otherwise the drop below would raise no event
  // anyway, and the test would say nothing about the pending room in NewRoom.
  Call("action_set_health", {50});
  NewRoom = 3;
  Call("action_set_health", {0});
  EXPECT_TRUE(ActionTrace().empty());
}

TEST_F(ScoreActions, CaptionedValuesAndTextsAreDrawnRelative) {
  ActionServices s = Actions_GetServices();
  s.draw.text = [](float x, float y, const char* text) {
    Drawn().push_back(std::to_string((int)x) + "," + std::to_string((int)y) + " " + text);
  };
  Actions_SetServices(&s);
  Drawn().clear();
  CInstance* i = Make(A_GHOST, 100, 200);
  g_RunnerGlobals.score = 42;
  g_RunnerGlobals.lives = 3;
  // The flag is still off, so (1, 2) is used as given. From the next call on the instance's place
  // is added: 100 + 1 and 200 + 2.
  Call("action_draw_score", {1, 2, "Score:#"}, i);
  Action_SetRelative(1);
  Call("action_draw_life", {1, 2, "Lives: "}, i);
  // The same text goes through both actions to show the difference: a variable's value is drawn
  // with its '#' intact, a text gets a line break.
  Call("action_draw_variable", {"a#b", 0, 0}, i);
  Call("action_draw_text", {"a#b", 0, 0}, i);
  EXPECT_EQ(Drawn(),
            (std::vector<std::string>{"1,2 Score:\n42", "101,202 Lives: 3", "100,200 a#b", "100,200 a\nb"}));
}

// Background 0 means none is shown. Bars 0 and 1 are the two colour ranges, and larger numbers
// give one colour for all three values. The bar menu runs one behind the background's: background
// 16 and bar 17 are both 0xFFFF00. Numbers past the end, like 40 and 99, give black.
TEST_F(ScoreActions, HealthbarColourMenu) {
  struct Case {
    int32_t back, bar;
    uint32_t backColour;
    bool showBack;
    uint32_t min, mid, max;
  } cases[] = {{0, 0, 0x000000, false, 0x0000FF, 0x00FFFF, 0x00FF00},
               {1, 1, 0x000000, true, 0x000000, 0x808080, 0xFFFFFF},
               {16, 17, 0xFFFF00, true, 0xFFFF00, 0xFFFF00, 0xFFFF00},
               {5, 12, 0x000080, true, 0x0000FF, 0x0000FF, 0x0000FF},
               {40, 99, 0x000000, true, 0x000000, 0x000000, 0x000000}};
  for (const Case& c : cases) {
    RValue backArg;
    ValueMakeReal(&backArg, c.back);
    // The outputs start with values that no case expects, and show with the opposite of the
    // expected one, so an output that is left unwritten fails the check.
    uint32_t back = 1, colours[3] = {1, 1, 1};
    bool show = !c.showBack;
    Action_HealthbarColours(&backArg, c.back, c.bar, &back, &show, colours);
    EXPECT_EQ(back, c.backColour) << c.back;
    EXPECT_EQ(show, c.showBack) << c.back;
    EXPECT_EQ(colours[0], c.min) << c.bar;
    EXPECT_EQ(colours[1], c.mid) << c.bar;
    EXPECT_EQ(colours[2], c.max) << c.bar;
  }
}

TEST_F(ScoreActions, CaptionsAreStored) {
  // The arguments are three pairs of a flag and its caption, for score, lives and health.
  Call("action_set_caption", {1, "Points: ", 0, "Lives: ", 1, "HP: "});
  EXPECT_TRUE(g_RunnerGlobals.showScore);
  EXPECT_FALSE(g_RunnerGlobals.showLives);
  EXPECT_TRUE(g_RunnerGlobals.showCaption);
  EXPECT_STREQ(ValueGetString(&g_RunnerGlobals.captionScore), "Points: ");
  EXPECT_STREQ(ValueGetString(&g_RunnerGlobals.captionHealth), "HP: ");
}

TEST_F(ScoreActions, MissingSpritesAndBackgroundsAreReported) {
  CInstance* i = Make(A_GHOST, 0, 0);
  Call("action_draw_sprite", {77, 0, 0, -1}, i);
  Call("action_draw_background", {77, 0, 0, 0}, i);
  Call("action_draw_life_images", {0, 0, 77}, i);  // silent
  EXPECT_EQ(Reports(), (std::vector<std::string>{"Trying to draw a non-existing sprite.",
                                                 "Trying to draw a non-existing background."}));
}

// A particle layer that hands out indices and records what it was asked.
struct FakeParticles {
  static std::vector<std::string>& Log() {
    static std::vector<std::string> log;
    return log;
  }
  static void Install() {
    Log().clear();
    ActionServices s = Actions_GetServices();
    static int32_t systems, types, emitters;
    // The counters are static because the lambdas cannot capture. Setting them to 0 makes the
    // first index 0 in each test, whichever test ran before.
    systems = types = emitters = 0;
    s.particles.systemCreate = [] { return systems++; };
    s.particles.typeCreate = [] { return types++; };
    s.particles.emitterCreate = [](int32_t) { return emitters++; };
    s.particles.typeShape = [](int32_t t, int32_t shape) {
      Log().push_back("shape " + std::to_string(t) + " " + std::to_string(shape));
    };
    s.particles.emitterBurst = [](int32_t sys, int32_t e, int32_t t, int32_t n) {
      Log().push_back("burst " + std::to_string(sys) + " " + std::to_string(e) + " " + std::to_string(t) +
                      " " + std::to_string(n));
    };
    Actions_SetServices(&s);
  }
};

// No system exists until a type is created. Entry 3 of the table then holds the layer's type 0,
// and the second call finds it there and changes its shape: both log lines name type 0, where a
// new type would have been 1.
TEST_F(ScoreActions, ParticleTypesMakeTheSystemOnFirstUse) {
  FakeParticles::Install();
  EXPECT_EQ(ActionParticles_System(), -1);
  Call("action_parttype_create", {3, 2, -1, 1, 2, 0});
  EXPECT_EQ(ActionParticles_System(), 0);
  EXPECT_EQ(ActionParticles_Type(3), 0);
  Call("action_parttype_create_old", {3, 4, 1, 2, 0, 0});  // the same entry: no new type
  EXPECT_EQ(FakeParticles::Log(), (std::vector<std::string>{"shape 0 2", "shape 0 4"}));
}

TEST_F(ScoreActions, BurstNeedsTheEmitterFirst) {
  FakeParticles::Install();
  Call("action_parttype_create", {1, 0, -1, 1, 1, 0});
  Call("action_partemit_burst", {5, 1, 10});
  EXPECT_EQ(Reports(), (std::vector<std::string>{"The particle emitter must first be created."}));
  Call("action_partemit_create", {5, 0, 0, 10, 0, 10});
  Call("action_partemit_burst", {5, 1, 10});
  // The action's own numbers are turned into the layer's: emitter 5 and type 1 are each the first
  // of their kind, so both arrive as 0, in system 0, with 10 particles.
  EXPECT_EQ(FakeParticles::Log().back(), "burst 0 0 0 10");
  EXPECT_EQ(Reports().size(), 1u);
}

TEST_F(ScoreActions, ParticleNumbersOutsideTheTablesAreIgnored) {
  FakeParticles::Install();
  // -1 and 16 are both refused, and the large numbers would reach far outside the tables if they
  // were used as an index. Even the burst stays silent, without the report that a valid number
  // with no emitter gets.
  for (double n : {-1.0, 16.0, 1e6, -1e6}) {
    Call("action_parttype_create", {n, 0, -1, 1, 1, 0});
    Call("action_parttype_life", {n, 1, 2});
    Call("action_partemit_create", {n, 0, 0, 1, 0, 1});
    Call("action_partemit_burst", {n, 0, 1});
    Call("action_partemit_destroy", {n});
    EXPECT_EQ(ActionParticles_Type((int32_t)n), -1);
    EXPECT_EQ(ActionParticles_Emitter((int32_t)n), -1);
  }
  EXPECT_TRUE(FakeParticles::Log().empty());
  EXPECT_TRUE(Reports().empty());
  // Nothing may have landed in a valid slot either, as it would if the numbers were wrapped or
  // clamped into range.
  for (int32_t k = 0; k < ACTION_PARTICLE_SLOTS; k++) EXPECT_EQ(ActionParticles_Type(k), -1);
}

TEST_F(ScoreActions, SystemCreateEmptiesTheTables) {
  FakeParticles::Install();
  Call("action_parttype_create", {2, 0, -1, 1, 1, 0});
  Call("action_partemit_create", {2, 0, 0, 1, 0, 1});
  // Only the tables are emptied. The system made by the first call is kept: a second systemCreate
  // would have returned 1, and the index is still 0.
  Call("action_partsyst_create", {-10});
  EXPECT_EQ(ActionParticles_Type(2), -1);
  EXPECT_EQ(ActionParticles_Emitter(2), -1);
  EXPECT_EQ(ActionParticles_System(), 0);
  Call("action_partsyst_destroy", {});
  EXPECT_EQ(ActionParticles_System(), -1);
}

// Neither text is accepted as a page to open, and each refusal gives its own report.
TEST_F(ScoreActions, WebPageOpensOnlyThroughTheSafeOpener) {
  Call("action_webpage", {"file:///etc/passwd"});
  Call("action_webpage", {"; rm -rf /"});
  EXPECT_EQ(Reports(), (std::vector<std::string>(2, "Failed to open the webpage.")));
}

}  // namespace
