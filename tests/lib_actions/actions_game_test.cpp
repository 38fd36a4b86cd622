// Sprite, sound, alarm, time-line, path, message and game-control actions.
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "world/event_dispatch.h"
#include "world/instance.h"
#include "world/room.h"
#include "world/run_room.h"
#include "lib/actions.h"
#include "audio/audio_engine.h"
#include "app/startup.h"
#include "tests/lib_actions/action_game.h"

namespace {

using GameActions = ActionTest;

// The stub services are lambdas without captures, so they record what they were asked through this
// global. It outlives a single test, which is why a test that reads the calls empties them first.
struct Seen {
  std::vector<std::string> calls;
  bool soundExists = false;
};
Seen g_Seen;

// The mirror argument works like two bits: 1 negates the x scale, 2 the y scale, 3 both, and 4
// negates neither.
TEST_F(GameActions, SpriteTransformAndColour) {
  CInstance* i = Make(A_GHOST, 0, 0);
  struct Case {
    double mirror;
    float xs, ys;
  } cases[] = {{0, 2, 3}, {1, -2, 3}, {2, 2, -3}, {3, -2, -3}, {4, 2, 3}};
  // All cases run on one instance. After mirror 3 leaves (-2, -3), mirror 4 must give (2, 3), so
  // the scales are set afresh from the arguments and never multiplied into the old ones.
  for (const Case& c : cases) {
    Call("action_sprite_transform", {2, 3, 45, c.mirror}, i);
    EXPECT_FLOAT_EQ(i->image_xscale, c.xs) << c.mirror;
    EXPECT_FLOAT_EQ(i->image_yscale, c.ys) << c.mirror;
    EXPECT_FLOAT_EQ(i->image_angle, 45);
  }
  Call("action_sprite_color", {0x00FF00, 0.5}, i);
  EXPECT_EQ(i->image_blend, 0x00FF00u);
  EXPECT_FLOAT_EQ(i->image_alpha, 0.5f);
}

TEST_F(GameActions, SpriteSetKeepsTheFrameForANegativeSubimage) {
  CInstance* i = Make(A_GHOST, 0, 0);
  i->image_index = 0;
  i->image_speed = 1;
  Call("action_sprite_set", {0, -1, 0}, i);
  EXPECT_FLOAT_EQ(i->image_index, 0);
  EXPECT_FLOAT_EQ(i->image_speed, 0);
  // The second argument is one scale for both axes: 2 sets x and y alike.
  Call("action_set_sprite", {0, 2}, i);
  EXPECT_FLOAT_EQ(i->image_xscale, 2);
  Call("action_set_sprite", {0, 0}, i);  // scale 0: the scales stay
  EXPECT_FLOAT_EQ(i->image_yscale, 2);
  EXPECT_TRUE(Reports().empty());
  // A missing sprite is reported and the instance keeps the sprite it had, here 0.
  Call("action_set_sprite", {99, 0}, i);
  EXPECT_EQ(Reports(), std::vector<std::string>{"Setting instance to non-existing sprite: 99"});
  EXPECT_EQ(i->sprite_index, 0);
}

// A relative alarm that is off counts as 0, not as its stored -1: adding 10 gives 10 and not 9. A
// running one is added to as usual, 10 + 5 = 15.
TEST_F(GameActions, AlarmsRelativeStartFromTheStepsWhenOff) {
  CInstance* i = Make(A_GHOST, 0, 0);
  Action_SetRelative(1);
  Call("action_set_alarm", {10, 3}, i);
  EXPECT_EQ(i->GetAlarm(3), 10);  // was -1 (off)
  Call("action_set_alarm", {5, 3}, i);
  EXPECT_EQ(i->GetAlarm(3), 15);
  Action_SetRelative(0);
  Call("action_set_alarm", {5, 3}, i);
  EXPECT_EQ(i->GetAlarm(3), 5);
  Call("action_set_alarm", {5, 12}, i);  // no such alarm: ignored
  Call("action_set_alarm", {5, -1}, i);
}

// Relative amounts saturate instead of wrapping round to a negative alarm or score.
TEST_F(GameActions, RelativeAmountsSaturate) {
  CInstance* i = Make(A_GHOST, 0, 0);
  // 2147483000 + 1000 is 2147484000, which is 353 above the largest int32_t. The sum must stop at
  // 2147483647, for the alarm and for the score, although the score is compared as a double.
  Call("action_set_alarm", {2147483000.0, 0}, i);
  Action_SetRelative(1);
  Call("action_set_alarm", {1000, 0}, i);
  EXPECT_EQ(i->GetAlarm(0), 2147483647);
  Action_SetRelative(0);
  Call("action_set_score", {2147483000.0});
  Action_SetRelative(1);
  Call("action_set_score", {1000});
  EXPECT_EQ(g_RunnerGlobals.score, 2147483647.0);
}

TEST_F(GameActions, TimeLines) {
  CInstance* i = Make(A_GHOST, 0, 0);
  // The arguments are the time line, the position, the start choice and the loop flag.
  Call("action_timeline_set", {2, 7, 1, 1}, i);
  EXPECT_EQ(i->timeline_index, 2);
  EXPECT_FLOAT_EQ(i->timeline_position, 7);
  EXPECT_FALSE(i->timeline_running);  // start 1: stays stopped
  EXPECT_TRUE(i->timeline_loop);
  Call("action_timeline_start", {}, i);
  EXPECT_TRUE(i->timeline_running);
  // The flag applies to both setters below: position 7 + 3 = 10, and speed 1 on top of the initial
  // 1 gives 2.
  Action_SetRelative(1);
  Call("action_set_timeline_position", {3}, i);
  EXPECT_FLOAT_EQ(i->timeline_position, 10);
  Call("action_set_timeline_speed", {1}, i);
  EXPECT_FLOAT_EQ(i->timeline_speed, 2);
  // Stopping also rewinds the position to 0, unlike a pause.
  Call("action_timeline_stop", {}, i);
  EXPECT_FALSE(i->timeline_running);
  EXPECT_FLOAT_EQ(i->timeline_position, 0);
  Call("action_set_timeline", {4, 1}, i);
  EXPECT_TRUE(i->timeline_running);
  EXPECT_EQ(i->timeline_index, 4);
}

TEST_F(GameActions, DiceAndIfCopyTheirAnswers) {
  // With one side or fewer there is nothing to draw, so the answer is 1 each time.
  for (double sides : {1.0, 0.0, -3.0}) EXPECT_EQ(Call("action_if_dice", {sides}), 1) << sides;
  int32_t ones = 0;
  // 400 throws at 1 in 1000 give 0.4 ones on average, so the limit of 20 leaves ample room for
  // chance and the test needs no fixed seed.
  for (int n = 0; n < 400; n++) ones += Call("action_if_dice", {1000}) == 1;
  EXPECT_LT(ones, 20);  // about one in a thousand
  // The action hands its argument back as it is, text included, so the result can own a string and
  // has to be released.
  RValue r = CallValue("action_if", {"text"});
  EXPECT_STREQ(ValueGetString(&r), "text");
  ValueRelease(&r);
}

TEST_F(GameActions, SoundGoesThroughTheAudioServices) {
  // Without audio nothing plays and nothing is reported.
  Call("action_sound", {3, 1});
  EXPECT_EQ(Call("action_if_sound", {3}), 0);
  EXPECT_TRUE(Reports().empty());
  // Here and in the other tests the current table is read, changed and set back, so the services
  // that are not replaced stay as they were.
  ActionServices s = Actions_GetServices();
  // The call is logged before the answer is given, so sound 8 shows up as "play 8" although it is
  // refused. The false answer is what leads to the report.
  s.sound.play = [](int32_t sound, bool loop) {
    g_Seen.calls.push_back("play " + std::to_string(sound) + (loop ? " loop" : ""));
    return sound == 3;
  };
  s.sound.stop = [](int32_t sound) { return sound == 3; };
  s.sound.isPlaying = [](int32_t sound) { return sound == 3; };
  Actions_SetServices(&s);
  g_Seen.calls.clear();
  Call("action_sound", {3, 1});
  Call("action_sound", {8, 0});
  Call("action_end_sound", {8});
  EXPECT_EQ(Call("action_if_sound", {3}), 1);
  EXPECT_EQ(g_Seen.calls, (std::vector<std::string>{"play 3 loop", "play 8"}));
  EXPECT_EQ(Reports(), (std::vector<std::string>{"Trying to play non-existing sound.",
                                                 "Trying to stop non-existing sound."}));
}

// Wired to the runner's audio: with the new-audio flag the engine answers for the sound (not started
// here, so nothing plays and nothing is reported); without it the older layer, which holds no sound in
// this game, so the actions report it.
TEST_F(GameActions, SoundThroughTheEngineOrTheOlderLayer) {
  // These flags are globals, so they are saved here and put back at the end. The checks between
  // are EXPECT and not ASSERT: a failing ASSERT would leave the test early and skip the restoring
  // lines.
  bool savedEngine = Audio_EngineEnabled, savedNoAudio = Audio_NoAudio;
  Actions_InstallEngineServices();
  Audio_NoAudio = false;
  Audio_EngineEnabled = true;
  Call("action_sound", {0, 0});
  Call("action_end_sound", {0});
  EXPECT_EQ(Call("action_if_sound", {0}), 0);
  EXPECT_TRUE(Reports().empty());
  Audio_EngineEnabled = false;
  Call("action_sound", {0, 0});
  Call("action_end_sound", {0});
  EXPECT_EQ(Call("action_if_sound", {0}), 0);
  EXPECT_EQ(Reports(), (std::vector<std::string>{"Trying to play non-existing sound.",
                                                 "Trying to stop non-existing sound."}));
  // The two reports of the older layer must go first, or the emptiness check below would see them.
  Reports().clear();
  Audio_NoAudio = true;  // -noaudio: the actions do nothing
  Call("action_sound", {0, 0});
  EXPECT_TRUE(Reports().empty());
  EXPECT_EQ(Call("action_cd_playing", {}), 0);
  Audio_EngineEnabled = savedEngine;
  Audio_NoAudio = savedNoAudio;
}

// The recorded texts are what the services receive after conversion, so both the message and the
// question action are checked for the same '#' rules.
TEST_F(GameActions, MessageTurnsHashesIntoLineBreaks) {
  ActionServices s = Actions_GetServices();
  s.game.showMessage = [](const char* text) { g_Seen.calls.push_back(text); };
  s.game.showQuestion = [](const char* text) {
    g_Seen.calls.push_back(text);
    return true;
  };
  Actions_SetServices(&s);
  g_Seen.calls.clear();
  Call("action_message", {"Hello#World"});
  // A backslash before a '#' keeps it a '#' and is not shown itself: nothing after the action drops it.
  Call("action_message", {"Hello\\#World"});
  // The text is \#1\\#2# once C++ has read the literal. The first \# becomes '#'. Of the two
  // backslashes the first stays and the second escapes its '#', giving \#, and the last, bare '#'
  // becomes a line break.
  Call("action_message", {"\\#1\\\\#2#"});
  // A number is accepted as well and shown as its text.
  Call("action_message", {12});
  EXPECT_EQ(Call("action_if_question", {"Sure?#Really"}), 1);
  EXPECT_EQ(Call("action_if_question", {"100\\# sure?"}), 1);
  EXPECT_EQ(g_Seen.calls, (std::vector<std::string>{"Hello\nWorld", "Hello#World", "#1\\#2\n", "12",
                                                    "Sure?\nReally", "100# sure?"}));
}

// One of the given files may exist and another does not, yet the report is about the resource each
// time, so the file is not looked at until the resource is known to exist.
TEST_F(GameActions, ReplacingChecksTheResourceBeforeTheFile) {
  Call("action_replace_sprite", {40, "/etc/hostname", 1});
  Call("action_replace_background", {40, "/nonexistent", 1});
  Call("action_replace_sound", {0, "/etc/hostname"});
  EXPECT_EQ(Reports(), (std::vector<std::string>(3, "Trying to replace non-existing resource.")));
  ActionServices s = Actions_GetServices();
  // With each sound said to exist, the check moves on to the file. The replace service logs its
  // calls, so the empty log at the end proves that it was not reached for a missing file, a folder
  // or a web address.
  s.sound.exists = [](int32_t) { return true; };
  s.sound.replace = [](int32_t, const char* file) {
    g_Seen.calls.push_back(file);
    return true;
  };
  Actions_SetServices(&s);
  Reports().clear();
  g_Seen.calls.clear();
  Call("action_replace_sound", {0, "/nonexistent/file.wav"});
  Call("action_replace_sound", {0, "/"});  // a folder is not a file
  Call("action_replace_sound", {0, "http://example.invalid/a.wav"});
  EXPECT_EQ(Reports(), (std::vector<std::string>(3, "File does not exist.")));
  EXPECT_TRUE(g_Seen.calls.empty());
}

TEST_F(GameActions, VideoOnThisPlatformReportsNothing) {
  Call("action_show_video", {"intro.avi", 1, 0});
  EXPECT_TRUE(Reports().empty());
}

TEST_F(GameActions, VideoThePlayerCannotFindIsANonFatalReport) {
  ActionServices s = Actions_GetServices();
  s.game.playVideo = [](const char* file, bool, bool) {
    g_Seen.calls.push_back(file);
    return false;
  };
  Actions_SetServices(&s);
  g_Seen.calls.clear();
  // A lambda without captures can use this vector only because it is static. It therefore keeps
  // its content if the test is repeated in one process, and is cleared first.
  static std::vector<std::pair<std::string, bool>> reports;
  reports.clear();
  // This reporter also keeps the fatal flag, which the test needs: a video that is not found must
  // be reported with false.
  Event_SetErrorReporter([](const char* text, bool fatal) { reports.push_back({text, fatal}); });
  Call("action_show_video", {"missing.avi", 1, 0});
  EXPECT_EQ(g_Seen.calls, std::vector<std::string>{"missing.avi"});
  EXPECT_EQ(reports,
            (std::vector<std::pair<std::string, bool>>{{"Video file not found (or name too long).", false}}));
}

// These names take a call with arguments but write no result, so the value stays undefined and
// does not turn into a 0.
TEST_F(GameActions, EmptyActionsLeaveTheResultAlone) {
  for (const char* name :
       {"action_path_old", "action_draw_font", "action_draw_font_old", "action_fill_color",
        "action_fill_colour", "action_line_color", "action_line_colour", "action_highscore"}) {
    RValue r = CallValue(name, {1, 2});
    EXPECT_EQ(ValueKind(&r), (uint32_t)VALUE_UNDEFINED) << name;
  }
}

// Both actions leave a negative code in NewRoom as their request: -100 to end and -200 to restart.
// NewRoom goes back to -1 between them so that the second starts without a pending request.
TEST_F(GameActions, GameControlRequests) {
  Call("action_end_game", {});
  EXPECT_EQ(NewRoom, -100);
  NewRoom = -1;
  Call("action_restart_game", {});
  EXPECT_EQ(NewRoom, -200);
}

}  // namespace
