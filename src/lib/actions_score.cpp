// Score, lives and health actions with their events, drawing actions, the action particle system,
// CD audio, cursor, web page, full screen, snapshot and effect actions.
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/arg_readers.h"
#include "core/memory_manager.h"
#include "core/value.h"
#include "gfx/game_window.h"
#include "world/commands.h"
#include "world/event.h"
#include "world/event_dispatch.h"
#include "world/instance.h"
#include "world/program_state.h"
#include "world/room.h"
#include "world/run_room.h"
#include "lib/actions_internal.h"
#include "lib/fs_builtins.h"
#include "lib/highscore.h"
#include "assets/background.h"
#include "assets/sprite.h"

// Runs the game's built-in actions: each handler reads its arguments by position and then changes
// shared runner state or forwards to a service. Score, lives and health live in g_RunnerGlobals,
// and lowering lives or health past its limit raises an event for the instances. Drawing, particle
// and CD work goes through function pointers in g_ActionServices, which are tested before use, so
// a service that is not installed turns its call into a no-op. Particle actions share one system
// and two slot tables that translate the small numbers used by actions into engine handles. Those
// tables must be filled with -1 by ActionParticles_Reset or action_partsyst_create before other
// particle actions, since a static zero would read as a live handle.
#define ACTION(name) \
  void F_##name(RValue* result, CInstance* self, CInstance* other, int32_t argc, RValue* args)

static bool Relative() { return Action_GetRelative() != 0; }
static void Answer(RValue* result, bool yes) { ValueMakeReal(result, yes ? 1.0 : 0.0); }

// operation 1: less, 2: greater, any other: equal.
static bool Compare(double value, double against, int32_t operation) {
  // A NaN on either side makes all three tests false.
  if (operation == 1) return value < against;
  if (operation == 2) return value > against;
  // Equality is exact, with no tolerance: 10 against 10.5 answers false.
  return value == against;
}

// Converting a NaN or out-of-range double to int32_t is undefined in C++, so those cases are
// handled before the cast. The cast drops the fraction towards zero: 3.9 gives 3 and -3.9 gives
// -3.
static int32_t ClampInt(double v) {
  // Only NaN differs from itself, so this catches it and nothing else.
  if (!(v == v)) return 0;
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return (int32_t)v;
}

// ---------------------------------------------------------------------------------------------
// Score, lives and health

ACTION(action_set_score) {
  int32_t v = ArgInt32(args, 0);
  // The sum is formed in double so that it cannot overflow: a score of 2147483647 plus 1 is
  // 2147483648.0 here, and the clamp below brings it back to 2147483647.
  double score = Relative() ? (double)ClampInt(g_RunnerGlobals.score) + v : v;
  g_RunnerGlobals.score = ClampInt(score);
}

// The operand stays a real here, so a whole score can be tested against a fraction: a score of 10
// is less than 10.5.
ACTION(action_if_score) {
  double value = ArgReal(args, 0);
  Answer(result, Compare(g_RunnerGlobals.score, value, ArgInt32(args, 1)));
}

// Each event fires on the crossing only (before and after the change), so the same low value set
// again does not fire it a second time; PerformEventAll skips it while a room change is pending.
ACTION(action_set_life) {
  int32_t v = ArgInt32(args, 0);
  // Kept from before the write, because the crossing test below needs both the old and the new
  // count.
  double before = g_RunnerGlobals.lives;
  double lives = Relative() ? (double)ClampInt(before) + v : v;
  g_RunnerGlobals.lives = ClampInt(lives);
  // The new count is already stored, so event code reads the changed value. Going from 3 by a
  // relative -5 gives -2 and fires once; a further -1 starts from -2 and does not fire.
  if (before >= 1 && g_RunnerGlobals.lives < 1) PerformEventAll(EV_OTHER, 6);
}

// Unlike the score and health tests, the operand is read as an integer, so a fraction in the
// argument does not reach the comparison.
ACTION(action_if_life) {
  int32_t value = ArgInt32(args, 0);
  Answer(result, Compare(g_RunnerGlobals.lives, value, ArgInt32(args, 1)));
}

// Health is kept as a real and is not clamped, so it can hold fractions, go negative or rise above
// 100.
ACTION(action_set_health) {
  double v = ArgReal(args, 0);
  double before = g_RunnerGlobals.health;
  g_RunnerGlobals.health = Relative() ? before + v : v;
  // The limit is 0 rather than the 1 used for lives, so a health of 0.5 does not count as used up.
  // From 30, a relative -40 gives -10 and fires.
  if (before > 0 && g_RunnerGlobals.health <= 0) PerformEventAll(EV_OTHER, 9);
}

ACTION(action_if_health) {
  double value = ArgReal(args, 0);
  Answer(result, Compare(g_RunnerGlobals.health, value, ArgInt32(args, 1)));
}

// The caption's text with '#' line breaks, followed by the number in decimal.
static void DrawCaptioned(CInstance* self, RValue* args, int32_t argc, double number) {
  float x = ArgFloat(args, 0), y = ArgFloat(args, 1);
  Action_RelPosition(self, &x, &y);
  // With fewer than three arguments the caption stays null. The conversion below must still return
  // a buffer in that case, since its result is used to build a std::string.
  char* caption = argc >= 3 ? Action_ValueText(&args[2]) : nullptr;
  char* lines = Action_HashToLineBreaks(caption);
  if (caption) KQ_FREE(caption);
  char digits[64];
  // The number is truncated and limited to the int32_t range first, so a caption "Score: " with
  // 1250.9 draws as "Score: 1250".
  snprintf(digits, sizeof digits, "%" PRId64, (int64_t)ClampInt(number));
  std::string joined = std::string(lines) + digits;
  // The joined string holds its own copy, so the converted caption can be released before drawing.
  KQ_FREE(lines);
  if (g_ActionServices.draw.text) g_ActionServices.draw.text(x, y, joined.c_str());
}

ACTION(action_draw_score) { DrawCaptioned(self, args, argc, g_RunnerGlobals.score); }
ACTION(action_draw_life) { DrawCaptioned(self, args, argc, g_RunnerGlobals.lives); }

ACTION(action_draw_life_images) {
  float x = ArgFloat(args, 0), y = ArgFloat(args, 1);
  int32_t sprite = ArgInt32(args, 2);
  Action_RelPosition(self, &x, &y);
  // This check has to come before the sprite's data is read for its width below.
  if (!Sprite_Exists(sprite) || !g_ActionServices.draw.sprite) return;
  int32_t lives = ClampInt(g_RunnerGlobals.lives);
  double width = Sprite_Data(sprite)->width;
  // Bounded by the count that could ever be visible, so a huge lives value draws no longer than needed.
  if (lives > 100000) lives = 100000;
  // Images are laid left to right, one sprite width apart: with x 10, width 16 and 3 lives they
  // land at 10, 26 and 42. Zero or negative lives draw nothing.
  for (int32_t i = 0; i < lives; i++) g_ActionServices.draw.sprite(sprite, 0, (float)(x + i * width), y);
}

// The colour menu: 1 black ... 16 aqua (index 0 has no colour).
static const uint32_t kMenuColours[17] = {0x000000, 0x000000, 0x808080, 0xC0C0C0, 0xFFFFFF, 0x000080,
                                          0x008000, 0x008080, 0x800000, 0x800080, 0x808000, 0x0000FF,
                                          0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00};

// Turns the two menu choices into colours, writing every output on each path. Values hold red in
// the low byte, so 0x0000FF is red. The three bar colours are ordered for low, middle and full
// health.
void Action_HealthbarColours(const RValue* backArg, int32_t back, int32_t bar, uint32_t* backColour,
                             bool* showBack, uint32_t colours[3]) {
  // Choices 1 to 16 index the menu directly, so 12 gives 0x00FF00. Outside that range the colour
  // is black, and it is shown only if the choice is non-zero and the raw argument also converts to
  // true.
  if (back >= 1 && back <= 16) {
    *backColour = kMenuColours[back];
    *showBack = true;
  } else {
    *backColour = 0x000000;
    *showBack = back != 0 && ValueToBool(backArg);
  }
  if (bar == 0) {
    colours[0] = 0x0000FF, colours[1] = 0x00FFFF, colours[2] = 0x00FF00;  // red, yellow, lime
  } else if (bar == 1) {
    colours[0] = 0x000000, colours[1] = 0x808080, colours[2] = 0xFFFFFF;  // black, gray, white
  } else {
    // Choices 0 and 1 are the blends above, so the plain colours start one later than in the
    // background menu: bar 2 maps to entry 1 (black), 12 to entry 11 (red) and 17 to entry 16.
    // Anything else falls back to black.
    uint32_t c = bar >= 2 && bar <= 17 ? kMenuColours[bar - 1] : 0x000000;
    colours[0] = colours[1] = colours[2] = c;
  }
}

ACTION(action_draw_health) {
  float x1 = ArgFloat(args, 0), y1 = ArgFloat(args, 1), x2 = ArgFloat(args, 2), y2 = ArgFloat(args, 3);
  int32_t back = ArgInt32(args, 4), bar = ArgInt32(args, 5);
  // Each corner is shifted separately by the same rule, so the bar keeps its size when it is drawn
  // relative to the instance.
  Action_RelPosition(self, &x1, &y1);
  Action_RelPosition(self, &x2, &y2);
  uint32_t backColour, colours[3];
  bool showBack;
  Action_HealthbarColours(argc > 4 ? &args[4] : nullptr, back, bar, &backColour, &showBack, colours);
  // Health is passed as stored, without limiting it to a range. The direction is fixed at 0 and
  // the border is always requested.
  if (g_ActionServices.draw.healthbar)
    g_ActionServices.draw.healthbar(x1, y1, x2, y2, g_RunnerGlobals.health, backColour, colours[0],
                                    colours[1], colours[2], 0, showBack, true);
}

// Replaces the caption in the slot; a null text becomes an empty string, so the slot always ends
// up holding a string.
static void StoreCaption(RValue* slot, const RValue* args, int32_t i) {
  CArgString text = ArgString(args, i);
  ValueSetString(slot, text.c_str() ? text.c_str() : "");  // a new record; the old one is released
}

ACTION(action_set_caption) {
  g_RunnerGlobals.showScore = ArgBool(args, 0);
  StoreCaption(&g_RunnerGlobals.captionScore, args, 1);
  g_RunnerGlobals.showLives = ArgBool(args, 2);
  StoreCaption(&g_RunnerGlobals.captionLives, args, 3);
  g_RunnerGlobals.showHealth = ArgBool(args, 4);
  StoreCaption(&g_RunnerGlobals.captionHealth, args, 5);
  // Set whatever the three separate flags say, even when all of them are false.
  g_RunnerGlobals.showCaption = true;
}

ACTION(action_highscore_show) {
  // The room is dereferenced below for its size, so without a current room nothing is shown.
  if (!CurrentRoom || !g_ActionServices.draw.highscore) return;
  // Centres a 200 by 200 box in the room: 640 by 480 gives corners (220, 140) and (420, 340). An
  // odd size rounds down, so a width of 641 also gives 220.
  int32_t x1 = (int32_t)std::floor(CurrentRoom->width / 2.0) - 100;
  int32_t y1 = (int32_t)std::floor(CurrentRoom->height / 2.0) - 100;
  g_ActionServices.draw.highscore(x1, y1, x1 + 200, y1 + 200);
}

ACTION(action_highscore_clear) { HighScore_Clear(); }

// ---------------------------------------------------------------------------------------------
// Drawing

static void DrawValue(CInstance* self, RValue* args, int32_t argc, bool lineBreaks) {
  float x = ArgFloat(args, 1), y = ArgFloat(args, 2);
  Action_RelPosition(self, &x, &y);
  // Tested before the text is made, so this early return has no buffer to release.
  if (argc < 1 || !g_ActionServices.draw.text) return;
  char* text = Action_ValueText(&args[0]);
  if (lineBreaks) {
    char* lines = Action_HashToLineBreaks(text);
    // The converted copy takes the original's place, so the single release at the end frees
    // whichever buffer was drawn.
    KQ_FREE(text);
    text = lines;
  }
  g_ActionServices.draw.text(x, y, text);
  KQ_FREE(text);
}

ACTION(action_draw_variable) { DrawValue(self, args, argc, false); }
ACTION(action_draw_text) { DrawValue(self, args, argc, true); }

ACTION(action_draw_text_transformed) {
  float x = ArgFloat(args, 1), y = ArgFloat(args, 2);
  float xs = ArgFloat(args, 3), ys = ArgFloat(args, 4), angle = ArgFloat(args, 5);
  Action_RelPosition(self, &x, &y);
  // As in DrawValue, the exit comes before any text is allocated. Past this point both the
  // original and the converted buffer must be released.
  if (argc < 1 || !g_ActionServices.draw.textTransformed) return;
  char* text = Action_ValueText(&args[0]);
  char* lines = Action_HashToLineBreaks(text);
  KQ_FREE(text);
  g_ActionServices.draw.textTransformed(x, y, lines, xs, ys, angle);
  KQ_FREE(lines);
}

ACTION(action_draw_sprite) {
  int32_t sprite = ArgInt32(args, 0);
  float x = ArgFloat(args, 1), y = ArgFloat(args, 2);
  int32_t subimage = ArgInt32(args, 3);
  // A missing sprite is reported even when no drawing service is installed, because this test
  // comes before the service check.
  if (!Sprite_Exists(sprite)) {
    Event_ReportError("Trying to draw a non-existing sprite.", false);
    return;
  }
  Action_RelPosition(self, &x, &y);
  // A negative subimage means the instance's current frame: an image_index of 2.7 draws frame 2.
  // Without an instance, frame 0 is used.
  if (subimage < 0) subimage = self ? ClampInt(std::floor(self->image_index)) : 0;
  if (g_ActionServices.draw.sprite) g_ActionServices.draw.sprite(sprite, subimage, x, y);
}

ACTION(action_draw_background) {
  int32_t background = ArgInt32(args, 0);
  float x = ArgFloat(args, 1), y = ArgFloat(args, 2);
  int32_t tiled = ArgInt32(args, 3);
  if (!Background_Exists(background)) {
    Event_ReportError("Trying to draw a non-existing background.", false);
    return;
  }
  Action_RelPosition(self, &x, &y);
  // Only a positive argument tiles; zero and negative values draw a single copy.
  if (g_ActionServices.draw.background) g_ActionServices.draw.background(background, x, y, tiled > 0);
}

// The four corner arguments, each corner relative to self while the flag is set.
static void Corners(CInstance* self, RValue* args, float c[4]) {
  // The arguments are ordered x1, y1, x2, y2, and the callers read their own extra arguments from
  // index 4 onwards.
  for (int32_t i = 0; i < 4; i++) c[i] = ArgFloat(args, i);
  Action_RelPosition(self, &c[0], &c[1]);
  Action_RelPosition(self, &c[2], &c[3]);
}

ACTION(action_draw_rectangle) {
  float c[4];
  Corners(self, args, c);
  // Only values above zero select the outline, so -1 draws a filled rectangle. The ellipse action
  // reads the same argument as a boolean instead.
  bool outline = ArgInt32(args, 4) > 0;
  if (g_ActionServices.draw.rectangle) g_ActionServices.draw.rectangle(c[0], c[1], c[2], c[3], outline);
}

// Shared by both gradient actions: the first colour goes on the left edge, or on the top edge when
// vertical, and the second on the opposite edge.
static void Gradient(CInstance* self, RValue* args, bool vertical) {
  float c[4];
  Corners(self, args, c);
  uint32_t c1 = (uint32_t)ArgInt32(args, 4), c2 = (uint32_t)ArgInt32(args, 5);
  if (g_ActionServices.draw.gradient)
    g_ActionServices.draw.gradient(c[0], c[1], c[2], c[3], c1, c2, vertical);
}
ACTION(action_draw_gradient_hor) { Gradient(self, args, false); }
ACTION(action_draw_gradient_vert) { Gradient(self, args, true); }

ACTION(action_draw_ellipse) {
  float c[4];
  Corners(self, args, c);
  bool outline = ArgBool(args, 4);
  if (g_ActionServices.draw.ellipse) g_ActionServices.draw.ellipse(c[0], c[1], c[2], c[3], outline);
}

ACTION(action_draw_ellipse_gradient) {
  float c[4];
  Corners(self, args, c);
  // The installed service uses the first colour for the centre and the second for the edge.
  uint32_t c1 = (uint32_t)ArgInt32(args, 4), c2 = (uint32_t)ArgInt32(args, 5);
  if (g_ActionServices.draw.ellipseGradient)
    g_ActionServices.draw.ellipseGradient(c[0], c[1], c[2], c[3], c1, c2);
}

ACTION(action_draw_line) {
  float c[4];
  Corners(self, args, c);
  if (g_ActionServices.draw.line) g_ActionServices.draw.line(c[0], c[1], c[2], c[3]);
}

ACTION(action_draw_arrow) {
  float c[4];
  Corners(self, args, c);
  float size = ArgFloat(args, 4);
  if (g_ActionServices.draw.arrow) g_ActionServices.draw.arrow(c[0], c[1], c[2], c[3], size);
}

ACTION(action_color) {
  uint32_t colour = (uint32_t)ArgInt32(args, 0);
  if (g_ActionServices.draw.setColour) g_ActionServices.draw.setColour(colour);
}

// Font and horizontal alignment are set together, so choosing a font through this action also
// replaces the current alignment.
ACTION(action_font) {
  int32_t font = ArgInt32(args, 0), halign = ArgInt32(args, 1);
  if (g_ActionServices.draw.setFont) g_ActionServices.draw.setFont(font, halign);
}

// ---------------------------------------------------------------------------------------------
// The action particle system. Type and emitter numbers outside 0..15 name no entry: the call is
// ignored rather than writing past the tables.

static int32_t s_system = -1;
// Maps an action's type number to the particle engine's handle; any negative value marks an empty
// slot that EnsureType may fill.
static int32_t s_types[ACTION_PARTICLE_SLOTS];
// Emitter handles by slot, with negative meaning empty. Unlike types, a missing emitter is not
// made on demand by burst or stream.
static int32_t s_emitters[ACTION_PARTICLE_SLOTS];

static bool InSlots(int32_t n) { return n >= 0 && n < ACTION_PARTICLE_SLOTS; }

// Only forgets the handles; it calls no destroy service, so it does not release what they refer
// to.
void ActionParticles_Reset() {
  s_system = -1;
  for (int32_t i = 0; i < ACTION_PARTICLE_SLOTS; i++) s_types[i] = s_emitters[i] = -1;
}
int32_t ActionParticles_System() { return s_system; }
int32_t ActionParticles_Type(int32_t slot) { return InSlots(slot) ? s_types[slot] : -1; }
int32_t ActionParticles_Emitter(int32_t slot) { return InSlots(slot) ? s_emitters[slot] : -1; }

static const ActionParticleServices& P() { return g_ActionServices.particles; }

static void EnsureSystem() {
  // Creates the system on first need and keeps it afterwards. Without the create service the
  // handle stays at -1, which callers must be ready for.
  if (s_system < 0 && P().systemCreate) s_system = P().systemCreate();
}

// The type entry made on first use; -1 for a number outside the table or without particles.
static int32_t EnsureType(int32_t slot) {
  // Runs before the slot check, so even a type number outside the table brings the system into
  // being.
  EnsureSystem();
  if (!InSlots(slot)) return -1;
  if (s_types[slot] < 0 && P().typeCreate) s_types[slot] = P().typeCreate();
  return s_types[slot];
}

ACTION(action_partsyst_create) {
  float depth = ArgFloat(args, 0);
  EnsureSystem();
  if (s_system >= 0) {
    // An existing system is emptied and reused rather than replaced, so its handle stays the same
    // across repeated creates.
    if (P().systemClear) P().systemClear(s_system);
    if (P().systemDepth) P().systemDepth(s_system, depth);
  }
  // Every slot is empty again: the next type action makes a fresh type, while emitters must be
  // created again before they can burst or stream.
  for (int32_t i = 0; i < ACTION_PARTICLE_SLOTS; i++) s_types[i] = s_emitters[i] = -1;
}

ACTION(action_partsyst_destroy) {
  if (s_system >= 0 && P().systemDestroy) P().systemDestroy(s_system);
  // Marks the system as gone so that the next action calling EnsureSystem makes a new one. The
  // type table is left alone, so its slots keep their handles.
  s_system = -1;
}

ACTION(action_partsyst_clear) {
  // Does not create a system when there is none, unlike the type and emitter actions.
  if (s_system >= 0 && P().systemClearParticles) P().systemClearParticles(s_system);
}

ACTION(action_parttype_create_old) {
  int32_t slot = ArgInt32(args, 0), shape = ArgInt32(args, 1);
  float min = ArgFloat(args, 2), max = ArgFloat(args, 3);
  uint32_t c1 = (uint32_t)ArgInt32(args, 4), c2 = (uint32_t)ArgInt32(args, 5);
  int32_t t = EnsureType(slot);
  if (t < 0) return;
  if (P().typeShape) P().typeShape(t, shape);
  // This form has no sprite argument, so -1 is passed in its place, and the size is given no
  // increment.
  if (P().typeSprite) P().typeSprite(t, -1, false, false, false);
  if (P().typeSize) P().typeSize(t, min, max, 0, 0);
  if (P().typeColour2) P().typeColour2(t, c1, c2);
}

ACTION(action_parttype_create) {
  int32_t slot = ArgInt32(args, 0), shape = ArgInt32(args, 1), sprite = ArgInt32(args, 2);
  float min = ArgFloat(args, 3), max = ArgFloat(args, 4), increment = ArgFloat(args, 5);
  int32_t t = EnsureType(slot);
  if (t < 0) return;
  if (P().typeShape) P().typeShape(t, shape);
  if (P().typeSprite) P().typeSprite(t, sprite, true, false, false);
  if (P().typeSize) P().typeSize(t, min, max, increment, 0);
}

ACTION(action_parttype_color) {
  int32_t slot = ArgInt32(args, 0), mode = ArgInt32(args, 1);
  uint32_t c1 = (uint32_t)ArgInt32(args, 2), c2 = (uint32_t)ArgInt32(args, 3);
  float a1 = ArgFloat(args, 4), a2 = ArgFloat(args, 5);
  int32_t t = EnsureType(slot);
  if (t < 0) return;
  // Mode 0 passes the colours to the mix service; every other mode passes them to the two-colour
  // service.
  if (mode == 0) {
    if (P().typeColourMix) P().typeColourMix(t, c1, c2);
  } else if (P().typeColour2) {
    P().typeColour2(t, c1, c2);
  }
  // The middle alpha is the mean of the two ends, which makes the fade even: 1 and 0 give 0.5
  // halfway.
  if (P().typeAlpha3) P().typeAlpha3(t, a1, (float)(((double)a1 + a2) / 2), a2);
}

ACTION(action_parttype_life) {
  int32_t slot = ArgInt32(args, 0), min = ArgInt32(args, 1), max = ArgInt32(args, 2);
  int32_t t = EnsureType(slot);
  if (t >= 0 && P().typeLife) P().typeLife(t, min, max);
}

ACTION(action_parttype_speed) {
  int32_t slot = ArgInt32(args, 0);
  float smin = ArgFloat(args, 1), smax = ArgFloat(args, 2), dmin = ArgFloat(args, 3),
        dmax = ArgFloat(args, 4);
  float friction = ArgFloat(args, 5);
  int32_t t = EnsureType(slot);
  if (t < 0) return;
  // Friction is passed as a negative speed increment, so 0.1 becomes -0.1 and slows the particles,
  // while a negative friction speeds them up.
  if (P().typeSpeed) P().typeSpeed(t, smin, smax, -friction, 0);
  if (P().typeDirection) P().typeDirection(t, dmin, dmax, 0, 0);
}

ACTION(action_parttype_gravity) {
  int32_t slot = ArgInt32(args, 0);
  float amount = ArgFloat(args, 1), direction = ArgFloat(args, 2);
  int32_t t = EnsureType(slot);
  if (t >= 0 && P().typeGravity) P().typeGravity(t, amount, direction);
}

ACTION(action_parttype_secondary) {
  int32_t slot = ArgInt32(args, 0), stepSlot = ArgInt32(args, 1), stepNumber = ArgInt32(args, 2);
  int32_t deathSlot = ArgInt32(args, 3), deathNumber = ArgInt32(args, 4);
  int32_t t = EnsureType(slot);
  if (t < 0) return;
  // Only the main type is made on demand; the step and death types are just looked up. They must
  // already exist, because an empty or out-of-range slot passes -1, and creating that type later
  // does not update this link.
  if (P().typeStep) P().typeStep(t, stepNumber, ActionParticles_Type(stepSlot));
  if (P().typeDeath) P().typeDeath(t, deathNumber, ActionParticles_Type(deathSlot));
}

ACTION(action_partemit_create) {
  int32_t slot = ArgInt32(args, 0), shape = ArgInt32(args, 1);
  float xmin = ArgFloat(args, 2), xmax = ArgFloat(args, 3), ymin = ArgFloat(args, 4),
        ymax = ArgFloat(args, 5);
  EnsureSystem();
  if (!InSlots(slot) || s_system < 0) return;
  // An emitter already in the slot is kept, so repeating the action only moves or reshapes its
  // region.
  if (s_emitters[slot] < 0 && P().emitterCreate) s_emitters[slot] = P().emitterCreate(s_system);
  if (s_emitters[slot] >= 0 && P().emitterRegion)
    P().emitterRegion(s_system, s_emitters[slot], xmin, xmax, ymin, ymax, shape, 0);
}

// The entry keeps the destroyed emitter's index; the particle layer ignores an emitter that is gone,
// and partsyst_create empties the table.
ACTION(action_partemit_destroy) {
  int32_t slot = ArgInt32(args, 0);
  EnsureSystem();
  if (InSlots(slot) && s_emitters[slot] >= 0 && P().emitterDestroy)
    P().emitterDestroy(s_system, s_emitters[slot]);
}

static void Emit(RValue* args, bool stream) {
  int32_t slot = ArgInt32(args, 0), typeSlot = ArgInt32(args, 1), number = ArgInt32(args, 2);
  EnsureSystem();
  if (!InSlots(slot)) return;
  // The region of an emitter comes from its create action, so an empty slot is reported instead of
  // being filled with a default.
  if (s_emitters[slot] < 0) {
    Event_ReportError("The particle emitter must first be created.", false);
    return;
  }
  // Burst and stream take the same arguments, so only the service chosen differs. The type slot is
  // looked up without creating it, and an empty one passes -1.
  auto fn = stream ? P().emitterStream : P().emitterBurst;
  if (fn) fn(s_system, s_emitters[slot], ActionParticles_Type(typeSlot), number);
}

ACTION(action_partemit_burst) { Emit(args, false); }
ACTION(action_partemit_stream) { Emit(args, true); }

// ---------------------------------------------------------------------------------------------
// CD audio, cursor, web page, window and effects

static const ActionCdServices& Cd() { return g_ActionServices.cd; }

ACTION(action_cd_play) {
  int32_t first = ArgInt32(args, 0), last = ArgInt32(args, 1);
  if (Cd().play) Cd().play(first, last);
}
ACTION(action_cd_stop) {
  if (Cd().stop) Cd().stop();
}
ACTION(action_cd_pause) {
  if (Cd().pause) Cd().pause();
}
ACTION(action_cd_resume) {
  if (Cd().resume) Cd().resume();
}
// Without the service the answer is 0, the same as when it reports no disc.
ACTION(action_cd_present) { Answer(result, Cd().present && Cd().present()); }
ACTION(action_cd_playing) { Answer(result, Cd().playing && Cd().playing()); }

ACTION(action_set_cursor) {
  int32_t sprite = ArgInt32(args, 0), show = ArgInt32(args, 1);
  // The sprite is recorded even when the system cursor is being shown or hidden, since the two
  // settings are independent.
  g_RunnerGlobals.cursorSprite = sprite;
  GR_Window_SetShowCursorOption(show > 0);  // first: a cursor kind applies only while shown
  GR_Window_SetCursor(show > 0 ? 0 : -1);
}

// Opened through the safe opener, which takes web and mail addresses only.
ACTION(action_webpage) {
  CArgString address = ArgString(args, 0);
  // A null address skips the opener and is reported in the same way as a failed open.
  if (!address.c_str() || !File_ShellOpen(address.c_str(), ""))
    Event_ReportError("Failed to open the webpage.", false);
}

ACTION(action_fullscreen) {
  int32_t mode = ArgInt32(args, 0);
  // Mode 2 turns full screen on and 1 turns it off; any other value toggles, so 0 in a window
  // switches to full screen.
  bool on = mode == 2 ? true : mode == 1 ? false : !GR_Window_IsFullscreen();
  GR_Window_SetFullscreen(on);
}

ACTION(action_snapshot) {
  CArgString file = ArgString(args, 0);
  Command_ScreenSave(file.c_str() ? file.c_str() : "");
}

ACTION(action_effect) {
  int32_t kind = ArgInt32(args, 0);
  float x = ArgFloat(args, 1), y = ArgFloat(args, 2);
  int32_t size = ArgInt32(args, 3);
  uint32_t colour = (uint32_t)ArgInt32(args, 4);
  // This flag is the last action argument but the first parameter of the effect service.
  bool below = ArgBool(args, 5);
  Action_RelPosition(self, &x, &y);
  if (g_ActionServices.draw.effect) g_ActionServices.draw.effect(below, kind, x, y, size, colour);
}
