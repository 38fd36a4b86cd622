// The particle built-ins: thin readers over the particle engine and the simple effects. Each reads its
// arguments from the last to the first (so type errors are reported in that order), then makes one
// call with them in script order; a bad argument is reported by its reader and read as 0 or false,
// and the call is still made. Indices are passed on unchecked: the engine ignores those that name
// nothing.
#include "particles/particle_builtins.h"

#include "core/arg_readers.h"
#include "core/function_table.h"
#include "core/value.h"
#include "gamedata/game_header.h"
#include "draw/draw_builtins.h"
#include "draw/layers/layer_model.h"
#include "particles/particles.h"

namespace {

// Gives each built-in the one signature that the fn column of kEntries needs. A body that never
// touches result leaves there whatever the caller had put in it.
#define BUILTIN(name) void name(RValue* result, CInstance* self, CInstance* other, int32_t argc, RValue* args)

// Scripts get counts, indices and yes/no answers alike as reals, so the exists functions turn
// their bool into 1 or 0 before they come here.
void Number(RValue* result, double v) { ValueMakeReal(result, v); }

// ---- types ----
BUILTIN(part_type_create) { Number(result, ParticleType_Create()); }
BUILTIN(part_type_destroy) { ParticleType_Destroy(ArgInt32(args, 0)); }
BUILTIN(part_type_exists) { Number(result, ParticleType_Exists(ArgInt32(args, 0)) ? 1 : 0); }
BUILTIN(part_type_clear) { ParticleType_Clear(ArgInt32(args, 0)); }
BUILTIN(part_type_shape) {
  // Read into a local first because C++ does not fix the order in which a call's arguments are
  // evaluated. At most one read may stay inside the engine call, and it is the last one due,
  // argument 0.
  int32_t shape = ArgInt32(args, 1);
  ParticleType_Shape(ArgInt32(args, 0), shape);
}
BUILTIN(part_type_sprite) {
  // The declarators of one declaration are evaluated left to right, so this line reads arguments
  // 4, 3, 2 in that order. Sorting the names into script order would change the order of the error
  // reports.
  bool random = ArgBool(args, 4), stretch = ArgBool(args, 3), animate = ArgBool(args, 2);
  int32_t sprite = ArgInt32(args, 1);
  ParticleType_Sprite(ArgInt32(args, 0), sprite, animate, stretch, random);
}
// Four floats after the type, read from the last.
struct Four {
  // In script order: a holds argument 1 and d holds argument 4.
  float a, b, c, d;
};
// Separate assignments keep the reads in the order 4, 3, 2, 1. Argument 0 is left to the caller,
// which must read it afterwards, and anything beyond argument 4 has to be read before this is
// called.
Four ReadFour(RValue* args) {
  Four f;
  f.d = ArgFloat(args, 4);
  f.c = ArgFloat(args, 3);
  f.b = ArgFloat(args, 2);
  f.a = ArgFloat(args, 1);
  return f;
}
BUILTIN(part_type_size) {
  Four f = ReadFour(args);
  ParticleType_Size(ArgInt32(args, 0), f.a, f.b, f.c, f.d);
}
BUILTIN(part_type_scale) {
  float ys = ArgFloat(args, 2), xs = ArgFloat(args, 1);
  ParticleType_Scale(ArgInt32(args, 0), xs, ys);
}
BUILTIN(part_type_life) {
  int32_t max = ArgInt32(args, 2), min = ArgInt32(args, 1);
  ParticleType_Life(ArgInt32(args, 0), min, max);
}
BUILTIN(part_type_step) {
  // A negative number is a chance when particles age: -4 makes one particle in about one step out
  // of four, 0 makes none. A type that names itself here spawns nothing and gets an error report
  // from ParticleSystem_AgeParticles.
  int32_t type = ArgInt32(args, 2), number = ArgInt32(args, 1);
  ParticleType_Step(ArgInt32(args, 0), number, type);
}
BUILTIN(part_type_death) {
  // The number follows the same rule as in part_type_step, but it is used once, when the particle
  // reaches the end of its life. The dying particle's own type is accepted here.
  int32_t type = ArgInt32(args, 2), number = ArgInt32(args, 1);
  ParticleType_Death(ArgInt32(args, 0), number, type);
}
BUILTIN(part_type_speed) {
  Four f = ReadFour(args);
  ParticleType_Speed(ArgInt32(args, 0), f.a, f.b, f.c, f.d);
}
BUILTIN(part_type_direction) {
  Four f = ReadFour(args);
  ParticleType_Direction(ArgInt32(args, 0), f.a, f.b, f.c, f.d);
}
BUILTIN(part_type_orientation) {
  // Argument 5 lies behind the four floats, so it is read before ReadFour.
  bool relative = ArgBool(args, 5);
  Four f = ReadFour(args);
  ParticleType_Orientation(ArgInt32(args, 0), f.a, f.b, f.c, f.d, relative);
}
BUILTIN(part_type_gravity) {
  // The direction is in degrees and y grows downwards: ParticleSystem_MoveParticles subtracts the
  // sine, so 270 pulls particles down the screen and 90 lifts them. An amount of 0 skips the
  // gravity step.
  float direction = ArgFloat(args, 2), amount = ArgFloat(args, 1);
  ParticleType_Gravity(ArgInt32(args, 0), amount, direction);
}
BUILTIN(part_type_colour_mix) {
  // Colours are read as signed integers and then cast, which keeps the bit pattern: -1 becomes
  // 0xFFFFFFFF.
  uint32_t c2 = uint32_t(ArgInt32(args, 2)), c1 = uint32_t(ArgInt32(args, 1));
  ParticleType_ColourMix(ArgInt32(args, 0), c1, c2);
}
// Fills v[5] from argument 6 down to v[0] from argument 1. The parameter is really a pointer, so
// the compiler does not check that the caller's array has six elements.
void ReadSix(RValue* args, int32_t v[6]) {
  for (int32_t i = 5; i >= 0; i--) v[i] = ArgInt32(args, i + 1);
}
BUILTIN(part_type_colour_rgb) {
  int32_t v[6];
  ReadSix(args, v);
  ParticleType_ColourRGB(ArgInt32(args, 0), v[0], v[1], v[2], v[3], v[4], v[5]);
}
BUILTIN(part_type_colour_hsv) {
  int32_t v[6];
  ReadSix(args, v);
  ParticleType_ColourHSV(ArgInt32(args, 0), v[0], v[1], v[2], v[3], v[4], v[5]);
}
BUILTIN(part_type_colour1) {
  uint32_t c = uint32_t(ArgInt32(args, 1));
  ParticleType_Colour1(ArgInt32(args, 0), c);
}
BUILTIN(part_type_colour2) {
  uint32_t c2 = uint32_t(ArgInt32(args, 2)), c1 = uint32_t(ArgInt32(args, 1));
  ParticleType_Colour2(ArgInt32(args, 0), c1, c2);
}
BUILTIN(part_type_colour3) {
  uint32_t c3 = uint32_t(ArgInt32(args, 3)), c2 = uint32_t(ArgInt32(args, 2)),
           c1 = uint32_t(ArgInt32(args, 1));
  ParticleType_Colour3(ArgInt32(args, 0), c1, c2, c3);
}
BUILTIN(part_type_alpha1) {
  float a = ArgFloat(args, 1);
  ParticleType_Alpha1(ArgInt32(args, 0), a);
}
BUILTIN(part_type_alpha2) {
  float end = ArgFloat(args, 2), start = ArgFloat(args, 1);
  ParticleType_Alpha2(ArgInt32(args, 0), start, end);
}
BUILTIN(part_type_alpha3) {
  // The three values apply at birth, half life and end of life, with straight lines between them.
  // With a life of 60, a particle of age 15 has f = 0.5 in ParticleSystem_UpdateAppearance and so
  // lies halfway between start and middle.
  float end = ArgFloat(args, 3), middle = ArgFloat(args, 2), start = ArgFloat(args, 1);
  ParticleType_Alpha3(ArgInt32(args, 0), start, middle, end);
}
BUILTIN(part_type_blend) {
  bool additive = ArgBool(args, 1);
  ParticleType_Blend(ArgInt32(args, 0), additive);
}

// ---- systems ----
BUILTIN(part_system_create) { Number(result, ParticleSystem_Create(-1, true)); }

// The layer of argument i (a name or an id) in the room the layer functions work on.
CLayer* LayerArgument(RValue* args, int32_t i) {
  CRoom* room = Layer_GetTargetRoom();
  // The kind of the value decides, not its text: the string "5" is looked up as a name and never
  // as an id.
  if (ValueKind(&args[i]) == VALUE_STRING) {
    // The local must outlive the search, which works on the pointer that c_str() gives.
    CArgString name = ArgString(args, i);
    return name.IsNull() ? nullptr : Layer_FindByName(room, name.c_str());
  }
  return Layer_FindById(room, ArgInt32(args, i));
}

BUILTIN(part_system_create_layer) {
  // Set before anything can fail, so the early return below leaves -1 as the result.
  Number(result, -1);
  CLayer* layer = LayerArgument(args, 0);
  if (!layer) return;
  // The layer is resolved first here; without one, this argument is not read and a wrong type in
  // it goes unreported. A call with only the layer makes a system that is not persistent.
  bool persistent = argc >= 2 ? ArgBool(args, 1) : false;
  Number(result, ParticleSystem_Create(layer->id, persistent));
}
BUILTIN(part_system_get_layer) { Number(result, ParticleSystem_GetLayer(ArgInt32(args, 0))); }
BUILTIN(part_system_layer) {
  // The result is -1 whether or not the layer is found. Without a layer the system index is not
  // read either.
  Number(result, -1);
  CLayer* layer = LayerArgument(args, 1);
  if (layer) ParticleSystem_Layer(ArgInt32(args, 0), layer->id);
}
BUILTIN(part_system_destroy) { ParticleSystem_Destroy(ArgInt32(args, 0)); }
BUILTIN(part_system_exists) { Number(result, ParticleSystem_Exists(ArgInt32(args, 0)) ? 1 : 0); }
BUILTIN(part_system_clear) { ParticleSystem_Clear(ArgInt32(args, 0)); }
BUILTIN(part_system_draw_order) {
  // True draws from index 0 upwards, false from the last particle down. Index order is age order
  // because new particles are appended and the compaction keeps the order of the living.
  bool oldToNew = ArgBool(args, 1);
  ParticleSystem_DrawOrder(ArgInt32(args, 0), oldToNew);
}
BUILTIN(part_system_depth) {
  float depth = ArgFloat(args, 1);
  ParticleSystem_Depth(ArgInt32(args, 0), depth);
}
BUILTIN(part_system_position) {
  // The position is an offset added while drawing, so it also shifts particles that already exist,
  // without changing their own coordinates.
  float y = ArgFloat(args, 2), x = ArgFloat(args, 1);
  ParticleSystem_Position(ArgInt32(args, 0), x, y);
}
BUILTIN(part_system_automatic_update) {
  // When off, ParticleSystem_UpdateAll passes the system over and it advances only through
  // part_system_update.
  bool on = ArgBool(args, 1);
  ParticleSystem_AutomaticUpdate(ArgInt32(args, 0), on);
}
BUILTIN(part_system_automatic_draw) {
  // When off, the system also drops out of the depth queries, so the room drawing does not stop at
  // its depth. part_system_drawit still draws it, as ParticleSystem_DrawIt does not look at this
  // flag.
  bool on = ArgBool(args, 1);
  ParticleSystem_AutomaticDraw(ArgInt32(args, 0), on);
}
// Works whatever the automatic setting is, so a system still updated automatically ages one step
// more for each call.
BUILTIN(part_system_update) { ParticleSystem_Update(ArgInt32(args, 0)); }
BUILTIN(part_system_drawit) { ParticleSystem_DrawIt(ArgInt32(args, 0)); }

// ---- particles and emitters ----
BUILTIN(part_particles_create) {
  int32_t number = ArgInt32(args, 4), type = ArgInt32(args, 3);
  float y = ArgFloat(args, 2), x = ArgFloat(args, 1);
  ParticleSystem_CreateParticles(ArgInt32(args, 0), x, y, type, number);
}
BUILTIN(part_particles_create_colour) {
  // The colour sits between type and number, and the types alternate, so the reads need separate
  // declarations to stay in order.
  int32_t number = ArgInt32(args, 5);
  uint32_t colour = uint32_t(ArgInt32(args, 4));
  int32_t type = ArgInt32(args, 3);
  float y = ArgFloat(args, 2), x = ArgFloat(args, 1);
  ParticleSystem_CreateParticlesColour(ArgInt32(args, 0), x, y, type, colour, number);
}
BUILTIN(part_particles_clear) { ParticleSystem_ClearParticles(ArgInt32(args, 0)); }
BUILTIN(part_particles_count) { Number(result, ParticleSystem_ParticleCount(ArgInt32(args, 0))); }
// Gives -1 when the system does not exist. The lowest free slot is reused: with emitters 0, 1 and
// 2 made and 1 destroyed, the next one is 1 again, so a kept index can come to mean a new emitter.
BUILTIN(part_emitter_create) { Number(result, ParticleSystem_EmitterCreate(ArgInt32(args, 0))); }
BUILTIN(part_emitter_destroy) {
  int32_t emitter = ArgInt32(args, 1);
  ParticleSystem_EmitterDestroy(ArgInt32(args, 0), emitter);
}
BUILTIN(part_emitter_destroy_all) { ParticleSystem_EmitterDestroyAll(ArgInt32(args, 0)); }
BUILTIN(part_emitter_exists) {
  int32_t emitter = ArgInt32(args, 1);
  Number(result, ParticleSystem_EmitterExists(ArgInt32(args, 0), emitter) ? 1 : 0);
}
// The emitter returns to its default region and stream but goes on existing under the same index.
BUILTIN(part_emitter_clear) {
  int32_t emitter = ArgInt32(args, 1);
  ParticleSystem_EmitterClear(ArgInt32(args, 0), emitter);
}
BUILTIN(part_emitter_region) {
  // Scripts pass both x limits and then both y limits, not corner by corner. The emitter index is
  // read after the floats, as it comes before them in the script.
  int32_t distribution = ArgInt32(args, 7), shape = ArgInt32(args, 6);
  float ymax = ArgFloat(args, 5), ymin = ArgFloat(args, 4), xmax = ArgFloat(args, 3),
        xmin = ArgFloat(args, 2);
  int32_t emitter = ArgInt32(args, 1);
  ParticleSystem_EmitterRegion(ArgInt32(args, 0), emitter, xmin, xmax, ymin, ymax, shape, distribution);
}
BUILTIN(part_emitter_burst) {
  // A number of 0 makes nothing, and a negative one makes a single particle or none, by chance.
  int32_t number = ArgInt32(args, 3), type = ArgInt32(args, 2), emitter = ArgInt32(args, 1);
  ParticleSystem_EmitterBurst(ArgInt32(args, 0), emitter, type, number);
}
BUILTIN(part_emitter_stream) {
  // An emitter holds one stream, so a second call replaces the first and a number of 0 stops it.
  // The particles come later, as a burst in each ParticleSystem_Update.
  int32_t number = ArgInt32(args, 3), type = ArgInt32(args, 2), emitter = ArgInt32(args, 1);
  ParticleSystem_EmitterStream(ArgInt32(args, 0), emitter, type, number);
}

// ---- effects ----
void Effect(RValue* args, bool below) {
  uint32_t colour = uint32_t(ArgInt32(args, 4));
  int32_t size = ArgInt32(args, 3);
  float y = ArgFloat(args, 2), x = ArgFloat(args, 1);
  // Goes through the drawing layer and not straight to Effects_Create, which relies on kind and
  // size having been checked there.
  GR_Effect_Create(below, ArgInt32(args, 0), x, y, size, colour);
}
BUILTIN(effect_create_below) { Effect(args, true); }
BUILTIN(effect_create_above) { Effect(args, false); }
BUILTIN(effect_clear) { GR_Effect_Clear(); }

#undef BUILTIN

struct Entry {
  const char* name;
  BuiltinFunction fn;
  // Must exceed the highest index the function reads: part_emitter_region reads up to args[7] and
  // is entered with 8.
  int32_t argc;
  bool layerOnly;
};

// In registration order.
const Entry kEntries[] = {
    {"part_type_create", part_type_create, 0, false},
    {"part_type_destroy", part_type_destroy, 1, false},
    {"part_type_exists", part_type_exists, 1, false},
    {"part_type_clear", part_type_clear, 1, false},
    {"part_type_shape", part_type_shape, 2, false},
    {"part_type_sprite", part_type_sprite, 5, false},
    {"part_type_size", part_type_size, 5, false},
    {"part_type_scale", part_type_scale, 3, false},
    {"part_type_life", part_type_life, 3, false},
    {"part_type_step", part_type_step, 3, false},
    {"part_type_death", part_type_death, 3, false},
    {"part_type_speed", part_type_speed, 5, false},
    {"part_type_direction", part_type_direction, 5, false},
    {"part_type_orientation", part_type_orientation, 6, false},
    {"part_type_gravity", part_type_gravity, 3, false},
    {"part_type_color_mix", part_type_colour_mix, 3, false},
    {"part_type_color_rgb", part_type_colour_rgb, 7, false},
    {"part_type_color_hsv", part_type_colour_hsv, 7, false},
    {"part_type_color1", part_type_colour1, 2, false},
    {"part_type_color2", part_type_colour2, 3, false},
    {"part_type_color3", part_type_colour3, 4, false},
    {"part_type_color", part_type_colour3, 4, false},
    {"part_type_colour_mix", part_type_colour_mix, 3, false},
    {"part_type_colour_rgb", part_type_colour_rgb, 7, false},
    {"part_type_colour_hsv", part_type_colour_hsv, 7, false},
    {"part_type_colour1", part_type_colour1, 2, false},
    {"part_type_colour2", part_type_colour2, 3, false},
    {"part_type_colour3", part_type_colour3, 4, false},
    {"part_type_colour", part_type_colour3, 4, false},
    {"part_type_alpha1", part_type_alpha1, 2, false},
    {"part_type_alpha2", part_type_alpha2, 3, false},
    {"part_type_alpha3", part_type_alpha3, 4, false},
    {"part_type_alpha", part_type_alpha3, 4, false},
    {"part_type_blend", part_type_blend, 2, false},
    {"part_system_create", part_system_create, 0, false},
    {"part_system_destroy", part_system_destroy, 1, false},
    {"part_system_exists", part_system_exists, 1, false},
    {"part_system_clear", part_system_clear, 1, false},
    {"part_system_draw_order", part_system_draw_order, 2, false},
    {"part_system_depth", part_system_depth, 2, false},
    {"part_system_position", part_system_position, 3, false},
    {"part_system_automatic_update", part_system_automatic_update, 2, false},
    {"part_system_automatic_draw", part_system_automatic_draw, 2, false},
    {"part_system_update", part_system_update, 1, false},
    {"part_system_drawit", part_system_drawit, 1, false},
    {"part_system_create_layer", part_system_create_layer, 2, true},
    {"part_system_get_layer", part_system_get_layer, 1, true},
    {"part_system_layer", part_system_layer, 2, true},
    {"part_particles_create", part_particles_create, 5, false},
    {"part_particles_create_color", part_particles_create_colour, 6, false},
    {"part_particles_create_colour", part_particles_create_colour, 6, false},
    {"part_particles_clear", part_particles_clear, 1, false},
    {"part_particles_count", part_particles_count, 1, false},
    {"part_emitter_create", part_emitter_create, 1, false},
    {"part_emitter_destroy", part_emitter_destroy, 2, false},
    {"part_emitter_destroy_all", part_emitter_destroy_all, 1, false},
    {"part_emitter_exists", part_emitter_exists, 2, false},
    {"part_emitter_clear", part_emitter_clear, 2, false},
    {"part_emitter_region", part_emitter_region, 8, false},
    {"part_emitter_burst", part_emitter_burst, 4, false},
    {"part_emitter_stream", part_emitter_stream, 4, false},
    {"effect_create_below", effect_create_below, 5, false},
    {"effect_create_above", effect_create_above, 5, false},
    {"effect_clear", effect_clear, 0, false},
};

}  // namespace

// Applies the same test as RegisterParticleFunctionsFor, and the two must change together or this
// list no longer matches what is registered. The names are pointers to string literals, so they
// stay valid after the vector is gone.
std::vector<ParticleBuiltinName> Particle_BuiltinNames(bool layerMode) {
  std::vector<ParticleBuiltinName> out;
  for (const Entry& e : kEntries)
    if (!e.layerOnly || layerMode) out.push_back({e.name, e.argc, true});
  return out;
}

// The color and colour spellings are separate rows that share one function, so a new built-in with
// a colour in its name needs two rows.
void RegisterParticleFunctionsFor(bool layerMode) {
  for (const Entry& e : kEntries)
    if (!e.layerOnly || layerMode) Function_Add(e.name, e.fn, e.argc, true);
}

// Reads the mode at the moment of the call, so the game header has to be loaded before this runs.
void RegisterParticleFunctions() { RegisterParticleFunctionsFor(g_GameHeader.layerMode); }
