// The drag-and-drop action built-ins (action_*): moving, creating, changing and destroying instances,
// the if-tests, room changes, sprites, sounds, alarms, time lines, paths, messages and game control,
// score, lives and health, drawing, the action particle system and the CD, cursor, web page, window
// and effect actions. Each acts on self; positions and amounts are taken relative to self while the
// relative flag is set (the event runner clears it around every event).
//
// The subsystems some actions reach (audio, drawing, particles, CD audio, dialogs, resource
// replacement, effects) come in through ActionServices, each member filled by its owner at start-up
// (Actions_InstallEngineServices, Particle_InstallHooks, RegisterInteractionFunctions). A null member
// makes the action do nothing (or answer 0); only tests leave one empty.
#pragma once
#include <cstdint>

#include "core/function_entry.h"

struct RValue;
class CInstance;

// The relative flag (argument_relative).
void Action_SetRelative(uint8_t flag);
uint8_t Action_GetRelative();

// Direct entries of compiled code.
void F_ActionMove(CInstance* self, const char* mask, float speed);
void F_ActionCreateObject(CInstance* self, int32_t object, float x, float y);
void F_ActionKillObject(CInstance* self);
void Action_CreateObjectMotion(CInstance* self, int32_t object, float x, float y, float speed,
                               float direction);
// ValueCompare with the math epsilon: 1 less, 2 greater, 3 less or equal, 4 greater or equal, else equal.
bool Action_CompareValues(const RValue* a, const RValue* b, int32_t operation);
// action_if_aligned's test on one instance.
bool Action_IsAligned(const CInstance* self, double hsize, double vsize);

// The message box of action_message and the mixed text of the caption actions: '#' becomes a line
// break unless a backslash stands before it.
char* Action_HashToLineBreaks(const char* text);  // tracked block, KQ_FREE it

// action_draw_health's colour menu: the back colour and whether a back is drawn, and the bar's
// min, mid and max colours.
void Action_HealthbarColours(const RValue* backArg, int32_t back, int32_t bar, uint32_t* backColour,
                             bool* showBack, uint32_t colours[3]);

// The action particle system: sixteen types and sixteen emitters; -1 for none.
constexpr int32_t ACTION_PARTICLE_SLOTS = 16;
int32_t ActionParticles_System();
int32_t ActionParticles_Type(int32_t slot);  // -1 also for slots outside 0..15
int32_t ActionParticles_Emitter(int32_t slot);
void ActionParticles_Reset();

// The subsystems the actions reach. Null members: nothing happens.
struct ActionSoundServices {
  // false when the sound does not exist (reported by the action)
  bool (*play)(int32_t sound, bool loop);
  bool (*stop)(int32_t sound);
  bool (*isPlaying)(int32_t sound);
  bool (*exists)(int32_t sound);
  bool (*replace)(int32_t sound, const char* file);  // keeps kind and preload; false when it failed
};

struct ActionDrawServices {
  void (*text)(float x, float y, const char* text);
  void (*textTransformed)(float x, float y, const char* text, float xscale, float yscale, float angle);
  // Frame `subimage` of the sprite at (x, y), unscaled, white, opaque.
  void (*sprite)(int32_t sprite, int32_t subimage, float x, float y);
  void (*background)(int32_t background, float x, float y, bool tiled);
  void (*rectangle)(float x1, float y1, float x2, float y2, bool outline);
  void (*gradient)(float x1, float y1, float x2, float y2, uint32_t colour1, uint32_t colour2, bool vertical);
  void (*ellipse)(float x1, float y1, float x2, float y2, bool outline);
  void (*ellipseGradient)(float x1, float y1, float x2, float y2, uint32_t colour1, uint32_t colour2);
  void (*line)(float x1, float y1, float x2, float y2);
  void (*arrow)(float x1, float y1, float x2, float y2, float size);
  void (*setColour)(uint32_t colour);
  void (*setFont)(int32_t font, int32_t halign);
  void (*healthbar)(float x1, float y1, float x2, float y2, double amount, uint32_t back, uint32_t minColour,
                    uint32_t midColour, uint32_t maxColour, int32_t direction, bool showBack,
                    bool showBorder);
  void (*highscore)(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  void (*effect)(bool below, int32_t kind, float x, float y, int32_t size, uint32_t colour);
};

struct ActionParticleServices {
  int32_t (*systemCreate)();  // no layer, persistent
  void (*systemClear)(int32_t system);
  void (*systemDestroy)(int32_t system);
  void (*systemDepth)(int32_t system, float depth);
  void (*systemClearParticles)(int32_t system);
  int32_t (*typeCreate)();
  void (*typeShape)(int32_t type, int32_t shape);
  void (*typeSprite)(int32_t type, int32_t sprite, bool animate, bool stretch, bool random);
  void (*typeSize)(int32_t type, float min, float max, float increment, float wiggle);
  void (*typeColour2)(int32_t type, uint32_t start, uint32_t end);
  void (*typeColourMix)(int32_t type, uint32_t colour1, uint32_t colour2);
  void (*typeAlpha3)(int32_t type, float start, float middle, float end);
  void (*typeLife)(int32_t type, int32_t min, int32_t max);
  void (*typeSpeed)(int32_t type, float min, float max, float increment, float wiggle);
  void (*typeDirection)(int32_t type, float min, float max, float increment, float wiggle);
  void (*typeGravity)(int32_t type, float amount, float direction);
  void (*typeStep)(int32_t type, int32_t number, int32_t stepType);
  void (*typeDeath)(int32_t type, int32_t number, int32_t deathType);
  int32_t (*emitterCreate)(int32_t system);
  void (*emitterDestroy)(int32_t system, int32_t emitter);
  void (*emitterRegion)(int32_t system, int32_t emitter, float xmin, float xmax, float ymin, float ymax,
                        int32_t shape, int32_t distribution);
  void (*emitterBurst)(int32_t system, int32_t emitter, int32_t type, int32_t number);
  void (*emitterStream)(int32_t system, int32_t emitter, int32_t type, int32_t number);
};

// CD audio over the media-control layer.
struct ActionCdServices {
  void (*play)(int32_t first, int32_t last);
  void (*stop)();
  void (*pause)();
  void (*resume)();
  bool (*present)();
  bool (*playing)();
};

// Dialogs and resource replacement.
struct ActionGameServices {
  void (*showMessage)(const char* text);
  bool (*showQuestion)(const char* text);                           // true for Yes
  bool (*playVideo)(const char* file, bool fullScreen, bool loop);  // false: not found
  // Replace from a file keeping the resource's own flags; false when it failed.
  bool (*spriteReplace)(int32_t sprite, const char* file, int32_t frames);
  bool (*backgroundReplace)(int32_t background, const char* file);
};

struct ActionServices {
  ActionSoundServices sound;
  ActionDrawServices draw;
  ActionParticleServices particles;
  ActionCdServices cd;
  ActionGameServices game;
};
void Actions_SetServices(const ActionServices* services);
// Points the sound and CD members at the audio engine, the older sound layer and the CD player, and
// sprite drawing and replacement at the asset tables (RegisterActionFunctions does this; the other
// members are kept).
void Actions_InstallEngineServices();
// The services in use, so that each owner can fill in its own members and keep the others.
ActionServices Actions_GetServices();

// The action built-ins in registration order. X(name, function, argument count).
#define KQ_ACTION_DECLARE(name, fn, argc) \
  void fn(RValue* result, CInstance* self, CInstance* other, int32_t argc_, RValue* args);

// clang-format off
#define LIB_ACTION_BUILTINS(X)                                              \
  X(action_set_relative, F_action_set_relative, 1)                          \
  X(action_move, F_action_move, 2)                                          \
  X(action_set_motion, F_action_set_motion, 2)                              \
  X(action_set_hspeed, F_action_set_hspeed, 1)                              \
  X(action_set_vspeed, F_action_set_vspeed, 1)                              \
  X(action_set_gravity, F_action_set_gravity, 2)                            \
  X(action_set_friction, F_action_set_friction, 1)                          \
  X(action_move_to, F_action_move_to, 2)                                    \
  X(action_move_point, F_action_move_point, 3)                              \
  X(action_move_start, F_action_move_start, 0)                              \
  X(action_move_random, F_action_move_random, 2)                            \
  X(action_snap, F_action_snap, 2)                                          \
  X(action_wrap, F_action_wrap, 1)                                          \
  X(action_reverse_xdir, F_action_reverse_xdir, 0)                          \
  X(action_reverse_ydir, F_action_reverse_ydir, 0)                          \
  X(action_move_contact, F_action_move_contact, 3)                          \
  X(action_bounce, F_action_bounce, 2)                                      \
  X(action_create_object, F_action_create_object, 3)                        \
  X(action_create_object_motion, F_action_create_object_motion, 5)          \
  X(action_create_object_random, F_action_create_object_random, 6)          \
  X(action_change_object, F_action_change_object, 2)                        \
  X(action_kill_object, F_action_kill_object, 0)                            \
  X(action_kill_position, F_action_kill_position, 2)                        \
  X(action_if_empty, F_action_if_empty, 3)                                  \
  X(action_if_collision, F_action_if_collision, 3)                          \
  X(action_if_object, F_action_if_object, 3)                                \
  X(action_if_number, F_action_if_number, 3)                                \
  X(action_if_aligned, F_action_if_aligned, 2)                              \
  X(action_if_variable, F_action_if_variable, 3)                            \
  X(action_current_room, F_action_current_room, 0)                          \
  X(action_another_room, F_action_another_room, 1)                          \
  X(action_previous_room, F_action_previous_room, 0)                        \
  X(action_next_room, F_action_next_room, 0)                                \
  X(action_if_previous_room, F_action_if_previous_room, 0)                  \
  X(action_if_next_room, F_action_if_next_room, 0)                          \
  X(action_set_sprite, F_action_set_sprite, 2)                              \
  X(action_sprite_set, F_action_sprite_set, 3)                              \
  X(action_sprite_transform, F_action_sprite_transform, 4)                  \
  X(action_sprite_color, F_action_sprite_color, 2)                          \
  X(action_sprite_colour, F_action_sprite_color, 2)                         \
  X(action_sound, F_action_sound, 2)                                        \
  X(action_end_sound, F_action_end_sound, 1)                                \
  X(action_if_sound, F_action_if_sound, 1)                                  \
  X(action_set_alarm, F_action_set_alarm, 2)                                \
  X(action_sleep, F_action_sleep, 2)                                        \
  X(action_set_timeline, F_action_set_timeline, 2)                          \
  X(action_set_timeline_position, F_action_set_timeline_position, 1)        \
  X(action_set_timeline_speed, F_action_set_timeline_speed, 1)              \
  X(action_timeline_set, F_action_timeline_set, 4)                          \
  X(action_timeline_start, F_action_timeline_start, 0)                      \
  X(action_timeline_pause, F_action_timeline_pause, 0)                      \
  X(action_timeline_stop, F_action_timeline_stop, 0)                        \
  X(action_path, F_action_path, 4)                                          \
  X(action_path_end, F_action_path_end, 0)                                  \
  X(action_path_position, F_action_path_position, 1)                        \
  X(action_path_speed, F_action_path_speed, 1)                              \
  X(action_linear_step, F_action_linear_step, 4)                            \
  X(action_potential_step, F_action_potential_step, 4)                      \
  X(action_message, F_action_message, 1)                                    \
  X(action_show_info, F_action_show_info, 0)                                \
  X(action_if_question, F_action_if_question, 1)                            \
  X(action_if_dice, F_action_if_dice, 1)                                    \
  X(action_if_mouse, F_action_if_mouse, 1)                                  \
  X(action_if, F_action_if, 1)                                              \
  X(action_show_video, F_action_show_video, 3)                              \
  X(action_end_game, F_action_end_game, 0)                                  \
  X(action_restart_game, F_action_restart_game, 0)                          \
  X(action_save_game, F_action_save_game, 1)                                \
  X(action_load_game, F_action_load_game, 1)                                \
  X(action_replace_sprite, F_action_replace_sprite, 3)                      \
  X(action_replace_sound, F_action_replace_sound, 2)                        \
  X(action_replace_background, F_action_replace_background, 2)              \
  X(action_execute_script, F_action_execute_script, 6)                      \
  X(action_inherited, F_action_inherited, 0)                                \
  X(action_path_old, F_action_nothing, 0)                                   \
  X(action_draw_font, F_action_nothing, 0)                                  \
  X(action_draw_font_old, F_action_nothing, 0)                              \
  X(action_fill_color, F_action_nothing, 0)                                 \
  X(action_fill_colour, F_action_nothing, 0)                                \
  X(action_line_color, F_action_nothing, 0)                                 \
  X(action_line_colour, F_action_nothing, 0)                                \
  X(action_highscore, F_action_nothing, 0)                                  \
  X(action_set_score, F_action_set_score, 1)                                \
  X(action_if_score, F_action_if_score, 2)                                  \
  X(action_draw_score, F_action_draw_score, 3)                              \
  X(action_set_life, F_action_set_life, 1)                                  \
  X(action_if_life, F_action_if_life, 2)                                    \
  X(action_draw_life, F_action_draw_life, 3)                                \
  X(action_draw_life_images, F_action_draw_life_images, 3)                  \
  X(action_set_health, F_action_set_health, 1)                              \
  X(action_if_health, F_action_if_health, 2)                                \
  X(action_draw_health, F_action_draw_health, 6)                            \
  X(action_set_caption, F_action_set_caption, 6)                            \
  X(action_highscore_show, F_action_highscore_show, 11)                     \
  X(action_highscore_clear, F_action_highscore_clear, 0)                    \
  X(action_draw_variable, F_action_draw_variable, 3)                        \
  X(action_draw_text, F_action_draw_text, 3)                                \
  X(action_draw_text_transformed, F_action_draw_text_transformed, 6)        \
  X(action_draw_sprite, F_action_draw_sprite, 4)                            \
  X(action_draw_background, F_action_draw_background, 4)                    \
  X(action_draw_rectangle, F_action_draw_rectangle, 5)                      \
  X(action_draw_gradient_hor, F_action_draw_gradient_hor, 6)                \
  X(action_draw_gradient_vert, F_action_draw_gradient_vert, 6)              \
  X(action_draw_ellipse, F_action_draw_ellipse, 5)                          \
  X(action_draw_ellipse_gradient, F_action_draw_ellipse_gradient, 6)        \
  X(action_draw_line, F_action_draw_line, 4)                                \
  X(action_draw_arrow, F_action_draw_arrow, 5)                              \
  X(action_color, F_action_color, 1)                                        \
  X(action_colour, F_action_color, 1)                                       \
  X(action_font, F_action_font, 2)                                          \
  X(action_partsyst_create, F_action_partsyst_create, 1)                    \
  X(action_partsyst_destroy, F_action_partsyst_destroy, 0)                  \
  X(action_partsyst_clear, F_action_partsyst_clear, 0)                      \
  X(action_parttype_create_old, F_action_parttype_create_old, 6)            \
  X(action_parttype_create, F_action_parttype_create, 6)                    \
  X(action_parttype_color, F_action_parttype_color, 6)                      \
  X(action_parttype_colour, F_action_parttype_color, 6)                     \
  X(action_parttype_life, F_action_parttype_life, 3)                        \
  X(action_parttype_speed, F_action_parttype_speed, 6)                      \
  X(action_parttype_gravity, F_action_parttype_gravity, 3)                  \
  X(action_parttype_secondary, F_action_parttype_secondary, 5)              \
  X(action_partemit_create, F_action_partemit_create, 6)                    \
  X(action_partemit_destroy, F_action_partemit_destroy, 1)                  \
  X(action_partemit_burst, F_action_partemit_burst, 3)                      \
  X(action_partemit_stream, F_action_partemit_stream, 3)                    \
  X(action_cd_play, F_action_cd_play, 2)                                    \
  X(action_cd_stop, F_action_cd_stop, 0)                                    \
  X(action_cd_pause, F_action_cd_pause, 0)                                  \
  X(action_cd_resume, F_action_cd_resume, 0)                                \
  X(action_cd_present, F_action_cd_present, 0)                              \
  X(action_cd_playing, F_action_cd_playing, 0)                              \
  X(action_set_cursor, F_action_set_cursor, 2)                              \
  X(action_webpage, F_action_webpage, 1)                                    \
  X(action_fullscreen, F_action_fullscreen, 1)                              \
  X(action_snapshot, F_action_snapshot, 1)                                  \
  X(action_effect, F_action_effect, 6)
// clang-format on

LIB_ACTION_BUILTINS(KQ_ACTION_DECLARE)
void F_action_nothing(RValue* result, CInstance* self, CInstance* other, int32_t argc, RValue* args);

// Sets up the particle tables and enters the 136 action built-ins in the order above; installs the
// relative flag's save and restore around every event.
void RegisterActionFunctions();
