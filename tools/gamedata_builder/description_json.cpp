/*
 * Turns the JSON text of a game's description into a GameDescription, loading the files it names
 * (PNG pictures, sounds, textures, byte code text) on the way. GameDescription_FromJson parses the
 * text into a json-c tree and walks its top-level keys; Reader's methods each fill one section or
 * list element, and every JSON object is read through a Fields. The Reader and all Fields share
 * one error string: the first message stays, and once it is set, key lookups give nothing and
 * lists stop. That string must therefore be empty at the start. An absent or null key leaves the
 * variable passed for it untouched.
 */
#include "tools/gamedata_builder/description_json.h"

#include <array>
#include <climits>
#include <cmath>
#include <cstdio>
#include <functional>
#include <set>

#include <json-c/json.h>

#include "tools/gamedata_builder/texture_packer.h"

namespace {

// Reads the fields of one JSON object, remembering which keys were used, so that keys nobody
// asked for can be reported.
class Fields {
 public:
  // `obj` may be null, which is how json-c hands over a JSON null; it fails the object test just
  // as a list or a number does. Because that failure lands in the shared error, Get will not look
  // up a key in something that is not an object.
  Fields(json_object* obj, std::string where, std::string* error)
      : obj_(obj), where_(std::move(where)), error_(error) {
    if (!json_object_is_type(obj, json_type_object)) Fail("is not a JSON object");
  }

  // Looks at the shared string, so a failure in a nested or an earlier object makes this one not
  // ok as well.
  bool ok() const { return error_->empty(); }
  const std::string& where() const { return where_; }

  // Keeps the first message and drops later ones, since the first is nearest the cause. The result
  // is always false, so a reader method can end with `return f.Fail(...)`.
  bool Fail(const std::string& message) {
    if (error_->empty()) *error_ = where_ + ": " + message;
    return false;
  }

  // Returns a pointer borrowed from the tree, or null when the key is absent, holds JSON null, or
  // anything has failed before. Callers take null to mean "keep the value you have".
  json_object* Get(const char* key) {
    // Marked before the lookup, so a key counts as asked for even when its value is null.
    used_.insert(key);
    json_object* v = nullptr;
    if (!ok() || !json_object_object_get_ex(obj_, key, &v) || json_object_is_type(v, json_type_null))
      return nullptr;
    return v;
  }

  // Reads a whole number by way of a double, which holds every 32-bit integer exactly. True and
  // false are taken as 1 and 0, 3.0 is accepted as 3, and 3.5 is refused. On a failure `*out`
  // keeps its old value.
  template <typename T>
  void Int(const char* key, T* out, double lo, double hi) {
    json_object* v = Get(key);
    if (!v) return;
    if (json_object_is_type(v, json_type_boolean)) {
      *out = T(json_object_get_boolean(v) ? 1 : 0);
      return;
    }
    if (!json_object_is_type(v, json_type_int) && !json_object_is_type(v, json_type_double)) {
      Fail(std::string(key) + " should be a number");
      return;
    }
    double d = json_object_get_double(v);
    // Tested before the conversion below: a value outside the range is reported, not wrapped, and
    // converting a double that does not fit the integer type would be undefined.
    if (d != std::floor(d) || d < lo || d > hi) {
      Fail(std::string(key) + " should be a whole number from " + std::to_string((long long)lo) + " to " +
           std::to_string((long long)hi));
      return;
    }
    *out = T(int64_t(d));
  }
  void S32(const char* key, int32_t* out) { Int(key, out, -2147483648.0, 2147483647.0); }
  // Unsigned words also take negative values, stored as their two's complement (-1 = 0xFFFFFFFF).
  void U32(const char* key, uint32_t* out) {
    // Seeded with the current value, because Int leaves `v` alone when the key is absent. It is 64
    // bits wide since the accepted range, -2147483648 to 4294967295, fits neither 32-bit type.
    int64_t v = int64_t(*out);
    Int(key, &v, -2147483648.0, 4294967295.0);
    *out = uint32_t(v);
  }
  void U16(const char* key, uint16_t* out) { Int(key, out, 0, 65535); }
  void Bool(const char* key, bool* out) {
    // The same seeding as in U32 keeps the default. Besides true and false, the numbers 0 and 1
    // are accepted; 2 is out of range.
    int64_t v = *out;
    Int(key, &v, 0, 1);
    *out = v != 0;
  }
  // Takes whole and fractional numbers but, unlike Int, no true or false. The value is narrowed
  // from double to float.
  void Float(const char* key, float* out) {
    json_object* v = Get(key);
    if (!v) return;
    if (!json_object_is_type(v, json_type_int) && !json_object_is_type(v, json_type_double)) {
      Fail(std::string(key) + " should be a number");
      return;
    }
    *out = float(json_object_get_double(v));
  }
  // The text is copied into `*out`, so it stays valid after the tree is released.
  void Str(const char* key, std::string* out) {
    json_object* v = Get(key);
    if (!v) return;
    if (!json_object_is_type(v, json_type_string)) {
      Fail(std::string(key) + " should be a text");
      return;
    }
    *out = json_object_get_string(v);
  }
  // Calls `each` for every element of an array key.
  void Array(const char* key, const std::function<void(json_object*, size_t)>& each) {
    json_object* v = Get(key);
    if (!v) return;
    if (!json_object_is_type(v, json_type_array)) {
      Fail(std::string(key) + " should be a list");
      return;
    }
    // ok() is asked before each element, so the list ends at the first one that fails, including
    // failures in a Fields built inside `each`. A JSON null element arrives as a null pointer,
    // which Object and Room give a meaning.
    for (size_t i = 0; i < json_object_array_length(v) && ok(); i++) each(json_object_array_get_idx(v, i), i);
  }
  // Appends to `out`, leaving entries already there in front. Numbers are not turned into texts: a
  // 5 in the list is an error naming its position.
  void StrArray(const char* key, std::vector<std::string>* out) {
    Array(key, [&](json_object* e, size_t i) {
      if (!json_object_is_type(e, json_type_string)) {
        Fail(std::string(key) + "[" + std::to_string(i) + "] should be a text");
        return;
      }
      out->push_back(json_object_get_string(e));
    });
  }
  // The list must have exactly N elements; a shorter one is not padded. Elements must be JSON
  // integers, so 1.0 and true, which Int accepts, are refused here. Negative values wrap as in
  // U32: -2 is stored as 0xFFFFFFFE.
  template <size_t N>
  void WordArray(const char* key, uint32_t (&out)[N]) {
    json_object* v = Get(key);
    if (!v) return;
    if (!json_object_is_type(v, json_type_array) || json_object_array_length(v) != N) {
      Fail(std::string(key) + " should be a list of " + std::to_string(N) + " numbers");
      return;
    }
    for (size_t i = 0; i < N && ok(); i++) {
      json_object* e = json_object_array_get_idx(v, i);
      // For a null element json-c returns 0 here, and the type test that follows refuses it.
      double d = json_object_get_double(e);
      if (!json_object_is_type(e, json_type_int) || d < -2147483648.0 || d > 4294967295.0) {
        Fail(std::string(key) + " should hold 32-bit whole numbers");
        return;
      }
      // The step through int64_t is needed for negative values, as converting a negative double
      // such as -1.0 straight to an unsigned type is undefined.
      out[i] = uint32_t(int64_t(d));
    }
  }

  // Called last: every key present must have been read.
  bool Done() {
    // Must stay ahead of the loop: after a failure `obj_` may not be an object at all, and the
    // foreach macro needs one.
    if (!ok()) return false;
    json_object_object_foreach(obj_, key, value) {
      (void)value;
      // Catches misspelt keys, which would otherwise leave a default in place without a word. A
      // key read only after Done would be reported here too, so new fields have to be read before
      // it.
      if (!used_.count(key)) return Fail(std::string("unknown key \"") + key + "\"");
    }
    return true;
  }

 private:
  // Borrowed from the tree, which GameDescription_FromJson releases at its end; a Fields must not
  // be kept beyond that.
  json_object* obj_;
  std::string where_;
  // Not owned: the caller's string, the same one in every Fields of a parse.
  std::string* error_;
  std::set<std::string> used_;
};

// Appends the file's bytes to `*out` in pieces of up to 64 KB, so a caller wanting just the file
// passes an empty vector. Returns false when the file cannot be opened; an empty file gives true
// and adds nothing.
bool ReadFile(const std::string& path, std::vector<uint8_t>* out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  uint8_t buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out->insert(out->end(), buffer, buffer + n);
  std::fclose(f);
  return true;
}

// The value of one hexadecimal digit in either case, 'b' and 'B' both giving 11, or -1 for any
// other character, which Texture turns into an error.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Makes a path relative to the description's directory: "data" and "a.png" give "data/a.png". A
// path starting with '/' is used as it is, and an empty one stays empty, so it does not turn into
// the directory itself.
std::string Resolve(const std::string& baseDir, const std::string& path) {
  if (path.empty() || path[0] == '/' || baseDir.empty()) return path;
  return baseDir + "/" + path;
}

// Holds what the section readers share: the directory that file names are relative to, and the
// error string. A method returns true when its object was read completely; list callers append the
// result only then.
struct Reader {
  std::string baseDir;
  std::string* error;

  bool Header(json_object* v, HeaderDescription* h) {
    Fields f(v, "header", error);
    f.Int("debug", &h->debugFlag, 0, 255);
    f.Int("version", &h->version, 0, 255);
    f.Str("file_name", &h->fileName);
    f.Str("config_name", &h->configName);
    f.Int("last_instance_id", &h->lastInstanceId, -1, 2147483647.0);
    f.Int("last_tile_id", &h->lastTileId, -1, 2147483647.0);
    f.U32("game_id", &h->gameId);
    f.WordArray("held", h->held);
    f.Str("game_name", &h->gameName);
    f.WordArray("version_words", h->versionWords);
    f.S32("width", &h->width);
    f.S32("height", &h->height);
    f.U32("info_flags", &h->infoFlags);
    f.Str("display_name", &h->displayName);
    f.WordArray("held64", h->held64);
    f.WordArray("feature_mask", h->featureMask);
    f.U32("steam_app_id", &h->steamAppId);
    f.U32("word31", &h->word31);
    f.Float("game_speed", &h->gameSpeed);
    // Asked separately from the Array call so that an empty list still counts as given, while an
    // absent or null key does not.
    if (f.Get("room_order")) {
      h->roomOrderGiven = true;
      f.Array("room_order", [&](json_object* e, size_t i) {
        // Compared as 64-bit values before narrowing, so 4294967296 is refused where a plain cast
        // would turn it into room 0. Fractional notation such as 2.0 is refused too, unlike in
        // Int.
        if (!json_object_is_type(e, json_type_int) || json_object_get_int64(e) < INT32_MIN ||
            json_object_get_int64(e) > INT32_MAX) {
          f.Fail("room_order[" + std::to_string(i) + "] should be a room index");
          return;
        }
        h->roomOrder.push_back(int32_t(json_object_get_int64(e)));
      });
    }
    return f.Done();
  }

  bool Options(json_object* v, OptionsDescription* o) {
    Fields f(v, "options", error);
    f.U32("flags", &o->flags);
    f.S32("value_a", &o->valueA);
    f.U32("window_colour", &o->windowColour);
    f.S32("colour_depth", &o->colourDepth);
    f.S32("resolution", &o->resolution);
    f.S32("frequency", &o->frequency);
    f.S32("value_b", &o->valueB);
    f.S32("value_c", &o->valueC);
    f.Str("text_d", &o->textD);
    f.U32("flag_e", &o->flagE);
    f.Array("constants", [&](json_object* e, size_t i) {
      // The position goes into the location text, so a bad value is reported as, for example,
      // "options constant 2: value should be a text".
      Fields c(e, "options constant " + std::to_string(i), error);
      std::pair<std::string, std::string> pair;
      c.Str("name", &pair.first);
      c.Str("value", &pair.second);
      // A constant that fails is left out, and its message in the shared string ends the list and
      // makes f.Done below return false.
      if (c.Done()) o->constants.push_back(pair);
    });
    return f.Done();
  }

  bool Languages(json_object* v, LanguagesDescription* l) {
    Fields f(v, "languages", error);
    f.U32("unused", &l->unused);
    f.StrArray("entries", &l->entryNames);
    // Texts are collected per language in list order, so a text's position is what ties it to the
    // others.
    f.Array("languages", [&](json_object* e, size_t i) {
      Fields g(e, "language " + std::to_string(i), error);
      LanguageDescription lang;
      g.Str("name", &lang.name);
      g.Str("region", &lang.region);
      g.StrArray("texts", &lang.texts);
      if (g.Done()) l->languages.push_back(lang);
    });
    return f.Done();
  }

  bool Object(json_object* v, size_t index, ObjectDescription* o) {
    // A null in the list is a deliberate gap: it returns true and is appended as an absent object,
    // so later ones keep their indices. In [a, null, b], b stays object 2.
    if (json_object_is_type(v, json_type_null)) {
      o->present = false;
      return true;
    }
    Fields f(v, "object " + std::to_string(index), error);
    f.Str("name", &o->name);
    f.S32("sprite", &o->sprite);
    f.Bool("visible", &o->visible);
    f.Bool("solid", &o->solid);
    f.S32("depth", &o->depth);
    f.Bool("persistent", &o->persistent);
    f.Str("parent", &o->parent);
    f.S32("mask", &o->mask);
    f.Bool("physics", &o->physics);
    f.Bool("sensor", &o->sensor);
    f.S32("shape", &o->shape);
    f.Float("density", &o->density);
    f.Float("restitution", &o->restitution);
    f.S32("group", &o->group);
    f.Float("linear_damping", &o->linearDamping);
    f.Float("angular_damping", &o->angularDamping);
    f.Array("points", [&](json_object* e, size_t) {
      // Each point must be exactly two elements, which also makes the indexing of elements 0 and 1
      // below valid. A null element fails the type test first.
      if (!json_object_is_type(e, json_type_array) || json_object_array_length(e) != 2) {
        f.Fail("points should be pairs [x, y]");
        return;
      }
      o->points.push_back({float(json_object_get_double(json_object_array_get_idx(e, 0))),
                           float(json_object_get_double(json_object_array_get_idx(e, 1)))});
    });
    f.Float("friction", &o->friction);
    f.Bool("awake", &o->awake);
    f.Bool("kinematic", &o->kinematic);
    f.Int("event_kinds", &o->eventKinds, 0, 15);
    f.Array("events", [&](json_object* e, size_t i) {
      // f.where() leads the location, so a message reads "object 2 event 0: ..." and can be found
      // in a long description.
      Fields g(e, f.where() + " event " + std::to_string(i), error);
      EventDescription ev;
      g.Int("kind", &ev.kind, 0, 14);
      // `sub` may be a text or a number. A text such as "wall" goes into `subObject` and leaves
      // `sub` at its default; 3 goes into `sub`. The Get here also marks the key as used, which
      // the text branch relies on for Done.
      json_object* sub = g.Get("sub");
      if (sub && json_object_is_type(sub, json_type_string))
        ev.subObject = json_object_get_string(sub);
      else
        g.S32("sub", &ev.sub);
      g.Str("code", &ev.code);
      if (g.Done()) o->events.push_back(ev);
    });
    return f.Done();
  }

  bool Room(json_object* v, size_t index, RoomDescription* r) {
    // As with objects, null keeps the place of a room that is absent, so the indices of the rooms
    // after it do not shift.
    if (json_object_is_type(v, json_type_null)) {
      r->present = false;
      return true;
    }
    Fields f(v, "room " + std::to_string(index), error);
    f.Str("name", &r->name);
    f.Str("caption", &r->caption);
    f.S32("width", &r->width);
    f.S32("height", &r->height);
    f.S32("speed", &r->speed);
    f.U32("persistent", &r->persistent);
    f.U32("colour", &r->colour);
    f.U32("show_colour", &r->showColour);
    f.Str("creation_code", &r->creationCode);
    f.U32("flags", &r->flags);
    // A given list replaces the slots a RoomDescription starts with instead of adding to them, and
    // [] leaves none. Without the key, the starting slots stay.
    if (f.Get("backgrounds")) r->backgrounds.clear();
    f.Array("backgrounds", [&](json_object* e, size_t i) {
      Fields g(e, f.where() + " background " + std::to_string(i), error);
      BackgroundSlot b;
      g.U32("visible", &b.visible);
      g.U32("foreground", &b.foreground);
      g.S32("index", &b.index);
      g.S32("x", &b.x);
      g.S32("y", &b.y);
      g.U32("tile_x", &b.tileX);
      g.U32("tile_y", &b.tileY);
      g.S32("speed_x", &b.speedX);
      g.S32("speed_y", &b.speedY);
      g.U32("stretch", &b.stretch);
      if (g.Done()) r->backgrounds.push_back(b);
    });
    // Views follow the same rule as backgrounds: a given list replaces the starting ones.
    if (f.Get("views")) r->views.clear();
    f.Array("views", [&](json_object* e, size_t i) {
      Fields g(e, f.where() + " view " + std::to_string(i), error);
      ViewSlot s;
      g.U32("visible", &s.visible);
      g.S32("x", &s.x);
      g.S32("y", &s.y);
      g.S32("width", &s.width);
      g.S32("height", &s.height);
      g.S32("port_x", &s.portX);
      g.S32("port_y", &s.portY);
      g.S32("port_width", &s.portWidth);
      g.S32("port_height", &s.portHeight);
      g.S32("border_x", &s.borderX);
      g.S32("border_y", &s.borderY);
      g.S32("speed_x", &s.speedX);
      g.S32("speed_y", &s.speedY);
      g.S32("follow", &s.follow);
      if (g.Done()) r->views.push_back(s);
    });
    f.Array("instances", [&](json_object* e, size_t i) {
      Fields g(e, f.where() + " instance " + std::to_string(i), error);
      InstanceDescription inst;
      g.S32("x", &inst.x);
      g.S32("y", &inst.y);
      // The object may be given by name or by index. A text fills `object`; anything else goes to
      // S32, which stores a number in `objectIndex`, keeps the default when the key is absent, and
      // reports other types.
      json_object* object = g.Get("object");
      if (object && json_object_is_type(object, json_type_string))
        inst.object = json_object_get_string(object);
      else
        g.S32("object", &inst.objectIndex);
      g.S32("id", &inst.id);
      g.Str("creation_code", &inst.creationCode);
      g.Float("scale_x", &inst.scaleX);
      g.Float("scale_y", &inst.scaleY);
      g.U32("colour", &inst.colour);
      g.Float("angle", &inst.angle);
      g.Str("pre_creation_code", &inst.preCreationCode);
      if (g.Done()) r->instances.push_back(inst);
    });
    f.Array("tiles", [&](json_object* e, size_t i) {
      Fields g(e, f.where() + " tile " + std::to_string(i), error);
      TileDescription t;
      g.S32("x", &t.x);
      g.S32("y", &t.y);
      g.S32("background", &t.background);
      g.S32("left", &t.left);
      g.S32("top", &t.top);
      g.S32("width", &t.width);
      g.S32("height", &t.height);
      g.S32("depth", &t.depth);
      g.S32("id", &t.id);
      g.Float("scale_x", &t.scaleX);
      g.Float("scale_y", &t.scaleY);
      g.U32("colour", &t.colour);
      if (g.Done()) r->tiles.push_back(t);
    });
    f.U32("physics_world", &r->physicsWorld);
    // WordArray fills unsigned words, so the signed values go through a copy. Copying the current
    // values in first keeps them when the key is absent; -1 passes through as 0xFFFFFFFF and comes
    // back as -1.
    uint32_t unread[4];
    for (int i = 0; i < 4; i++) unread[i] = uint32_t(r->unread[i]);
    f.WordArray("unread", unread);
    for (int i = 0; i < 4; i++) r->unread[i] = int32_t(unread[i]);
    f.Float("gravity_x", &r->gravityX);
    f.Float("gravity_y", &r->gravityY);
    f.Float("pixels_to_metres", &r->pixelsToMetres);
    f.Array("layers", [&](json_object* e, size_t i) {
      LayerDescription l;
      // Layer reports its own errors under the full location, such as "room 1 layer 0", and the
      // layer is moved into the room only when all of it was read.
      if (Layer(e, f.where() + " layer " + std::to_string(i), &l)) r->layers.push_back(std::move(l));
    });
    return f.Done();
  }

  // A room layer (layer mode): its kind's fields beside the common ones.
  bool Layer(json_object* v, const std::string& where, LayerDescription* l) {
    // Fields of every kind are accepted whatever `kind` says, so a key that belongs to another
    // kind is stored and not reported as unknown.
    Fields f(v, where, error);
    f.Str("name", &l->name);
    f.S32("id", &l->id);
    f.S32("kind", &l->kind);
    f.S32("depth", &l->depth);
    f.Float("x", &l->x);
    f.Float("y", &l->y);
    f.Float("hspeed", &l->hspeed);
    f.Float("vspeed", &l->vspeed);
    f.Bool("visible", &l->visible);
    f.Bool("background_visible", &l->bgVisible);
    f.Bool("foreground", &l->bgForeground);
    f.S32("sprite", &l->bgSprite);
    f.Bool("htiled", &l->htiled);
    f.Bool("vtiled", &l->vtiled);
    f.Bool("stretch", &l->stretch);
    f.U32("colour", &l->bgColour);
    f.Float("image_index", &l->imageIndex);
    f.Float("image_speed", &l->imageSpeed);
    f.S32("speed_type", &l->speedType);
    f.Array("instances", [&](json_object* e, size_t i) {
      // Ids must be written as JSON integers; a text or 100001.0 is refused.
      if (!json_object_is_type(e, json_type_int)) {
        f.Fail("instances[" + std::to_string(i) + "] should be an instance id");
        return;
      }
      l->instances.push_back(int32_t(json_object_get_int64(e)));
    });
    f.Array("tiles", [&](json_object* e, size_t i) {
      Fields g(e, where + " tile " + std::to_string(i), error);
      LayerTileDescription t;
      g.S32("x", &t.x);
      g.S32("y", &t.y);
      g.S32("sprite", &t.sprite);
      g.S32("left", &t.left);
      g.S32("top", &t.top);
      g.S32("width", &t.width);
      g.S32("height", &t.height);
      g.Float("scale_x", &t.scaleX);
      g.Float("scale_y", &t.scaleY);
      g.U32("colour", &t.colour);
      if (g.Done()) l->tiles.push_back(t);
    });
    f.Array("sprites", [&](json_object* e, size_t i) {
      Fields g(e, where + " sprite " + std::to_string(i), error);
      LayerSpriteDescription s;
      g.Str("name", &s.name);
      g.S32("sprite", &s.sprite);
      g.S32("x", &s.x);
      g.S32("y", &s.y);
      g.Float("scale_x", &s.scaleX);
      g.Float("scale_y", &s.scaleY);
      g.U32("colour", &s.colour);
      g.Float("image_speed", &s.imageSpeed);
      g.S32("speed_type", &s.speedType);
      g.Float("image_index", &s.imageIndex);
      g.Float("angle", &s.angle);
      if (g.Done()) l->sprites.push_back(s);
    });
    f.S32("tile_set", &l->tileSet);
    f.S32("width", &l->width);
    f.S32("height", &l->height);
    // Cell words take the same range as U32, so a word with its top bit set can be written either
    // way: 2147483648 and -2147483648 both become 0x80000000.
    f.Array("cells", [&](json_object* e, size_t i) {
      double d = json_object_get_double(e);
      if (!json_object_is_type(e, json_type_int) || d < -2147483648.0 || d > 4294967295.0) {
        f.Fail("cells[" + std::to_string(i) + "] should be a 32-bit cell word");
        return;
      }
      l->cells.push_back(uint32_t(int64_t(d)));
    });
    return f.Done();
  }

  bool Texture(json_object* v, size_t index, TextureDescription* t) {
    Fields f(v, "texture " + std::to_string(index), error);
    f.U32("flags", &t->flags);
    std::string file, hex;
    f.Str("file", &file);
    f.Str("hex", &hex);
    // Done comes before any file is opened, so a misspelt key is reported ahead of a missing file.
    if (!f.Done()) return false;
    // ReadFile and the hex loop both append to `image`: with both keys given, the file's bytes
    // come first and the hex bytes follow.
    if (!file.empty() && !ReadFile(Resolve(baseDir, file), &t->image)) return f.Fail("cannot read " + file);
    // Checked first because the loop takes digits in pairs and reads hex[i + 1] without a test of
    // its own.
    if (hex.size() % 2) return f.Fail("hex has an odd number of digits");
    for (size_t i = 0; i < hex.size(); i += 2) {
      // The first digit of a pair is the high half: "1f" gives 1 and 15, and 1 << 4 | 15 is 31.
      int hi = HexDigit(hex[i]), lo = HexDigit(hex[i + 1]);
      if (hi < 0 || lo < 0) return f.Fail("hex holds a character that is not a hexadecimal digit");
      t->image.push_back(uint8_t(hi << 4 | lo));
    }
    return true;
  }

  // A sprite; its frames are PNG files.
  bool Sprite(json_object* v, size_t index, SpriteDescription* s) {
    Fields f(v, "sprite " + std::to_string(index), error);
    std::vector<std::string> files;
    f.S32("index", &s->index);
    f.Str("name", &s->name);
    f.StrArray("frames", &files);
    f.S32("origin_x", &s->originX);
    f.S32("origin_y", &s->originY);
    f.S32("bbox_mode", &s->bboxMode);
    // Read as unsigned words and converted back, so negative edges survive. The words start at
    // zero and are copied unconditionally, so without a `bbox` key all four edges become 0.
    uint32_t box[4] = {0, 0, 0, 0};
    f.WordArray("bbox", box);
    for (int i = 0; i < 4; i++) s->bbox[i] = int32_t(box[i]);
    f.Bool("precise", &s->precise);
    f.Bool("transparent", &s->transparent);
    f.Bool("smooth", &s->smooth);
    f.Bool("preload", &s->preload);
    f.Str("texture_group", &s->textureGroup);
    f.S32("texture_page_size", &s->texturePageSize);
    // A skeleton sprite: the skeleton text, its atlas text and the PNG page image every page shows.
    std::string skeleton, atlas, page;
    f.Str("skeleton", &skeleton);
    f.Str("skeleton_atlas", &atlas);
    f.Str("skeleton_page", &page);
    f.S32("width", &s->width);
    f.S32("height", &s->height);
    f.Float("playback_speed", &s->playbackSpeed);
    f.S32("playback_speed_type", &s->playbackSpeedType);
    if (!f.Done()) return false;
    const int32_t pageSize = s->texturePageSize;
    // 0 skips the check; other sizes must pass the packer's own test, so a bad size is reported
    // against this sprite.
    if (pageSize != 0 && !TexturePacker::ValidPageSize(pageSize))
      return f.Fail("texture_page_size should be a power of two from " +
                    std::to_string(TexturePacker::kMinPageSize) + " to " +
                    std::to_string(TexturePacker::kPageSize));
    // From here a sprite is one of two kinds. With a skeleton it must have no frames and needs
    // both the atlas and the page, and returns from this branch; otherwise its frames are loaded
    // below.
    if (!skeleton.empty()) {
      if (!files.empty()) return f.Fail("a skeleton sprite has no frames");
      if (atlas.empty() || page.empty()) return f.Fail("a skeleton needs skeleton_atlas and skeleton_page");
      std::vector<uint8_t> json, atlasText, png;
      if (!ReadFile(Resolve(baseDir, skeleton), &json)) return f.Fail("cannot read " + skeleton);
      if (!ReadFile(Resolve(baseDir, atlas), &atlasText)) return f.Fail("cannot read " + atlas);
      if (!ReadFile(Resolve(baseDir, page), &png)) return f.Fail("cannot read " + page);
      if (json.empty()) return f.Fail(skeleton + " is empty");
      Picture picture;
      std::string why;
      // Decoded to prove that the page is a readable PNG and to learn its size. The pixels are
      // then dropped, as the sprite keeps the PNG bytes themselves.
      if (!Picture_DecodePng(png.data(), png.size(), &picture, &why)) return f.Fail(page + ": " + why);
      s->skeletonJson.assign(json.begin(), json.end());
      s->skeletonAtlas.assign(atlasText.begin(), atlasText.end());
      // The move empties `png`, so it has to come after the decoding.
      s->skeletonPage = std::move(png);
      s->skeletonPageWidth = picture.width;
      s->skeletonPageHeight = picture.height;
      // A skeleton sprite has no frame to take a size from, so both keys must be given within this
      // range.
      if (s->width < 1 || s->height < 1 || s->width > 32767 || s->height > 32767)
        return f.Fail("width and height should be from 1 to 32767");
      return true;
    }
    // Frames are decoded in list order, which becomes the frame order. The first file that cannot
    // be read or decoded ends the sprite.
    for (const std::string& file : files) {
      std::vector<uint8_t> png;
      if (!ReadFile(Resolve(baseDir, file), &png)) return f.Fail("cannot read " + file);
      Picture picture;
      std::string why;
      if (!Picture_DecodePng(png.data(), png.size(), &picture, &why)) return f.Fail(file + ": " + why);
      s->frames.push_back(std::move(picture));
    }
    return true;
  }

  // A font baked from a font file (resolved beside the description) with its licence recorded.
  bool Font(json_object* v, size_t index, FontDescription* d) {
    Fields f(v, "font " + std::to_string(index), error);
    f.Str("name", &d->name);
    f.Str("face", &d->faceName);
    f.Str("file", &d->file);
    f.Str("characters", &d->characters);
    f.S32("size", &d->size);
    f.Bool("bold", &d->bold);
    f.Bool("italic", &d->italic);
    f.S32("anti_alias", &d->antiAlias);
    f.Float("x_scale", &d->xscale);
    f.Float("y_scale", &d->yscale);
    f.Str("licence", &d->licence);
    f.Str("texture_group", &d->textureGroup);
    if (!f.Done()) return false;
    // A FontDescription can also carry a ready glyph sheet, but the JSON has no key for one, so a
    // font read here needs a file.
    if (d->file.empty()) return f.Fail("no font file");
    // Only the presence of the text is checked; the licence file is not opened.
    if (d->licence.empty()) return f.Fail("no licence: name the font's licence file kept beside the content");
    // Resolved here because the font file is not opened in this step, and whoever opens it later
    // gets a path that already includes the description's directory.
    d->file = Resolve(baseDir, d->file);
    return true;
  }

  // A background; its picture is a PNG file.
  bool Background(json_object* v, size_t index, BackgroundDescription* d) {
    Fields f(v, "background " + std::to_string(index), error);
    std::string file;
    f.Str("name", &d->name);
    f.Str("image", &file);
    f.Bool("transparent", &d->transparent);
    f.Bool("smooth", &d->smooth);
    f.Bool("preload", &d->preload);
    f.Str("texture_group", &d->textureGroup);
    // The presence of the object is what makes the background a tile set; keys left out of it keep
    // their defaults.
    if (json_object* t = f.Get("tile_set")) {
      // Layer mode: the background is a tile set of tiles of one size laid out in columns.
      Fields g(t, f.where() + " tile_set", error);
      TileSetDescription& s = d->tileSet;
      s.present = true;
      g.S32("tile_width", &s.tileWidth);
      g.S32("tile_height", &s.tileHeight);
      g.S32("border_x", &s.borderX);
      g.S32("border_y", &s.borderY);
      g.S32("columns", &s.columns);
      g.S32("frames_per_tile", &s.framesPerTile);
      g.S32("tile_count", &s.tileCount);
      // The upper limit is 2^53, up to which a double, the type Int reads through, holds every
      // whole number exactly.
      g.Int("frame_time", &s.frameTime, 0, 9007199254740992.0);
      g.Array("ids", [&](json_object* e, size_t i) {
        if (!json_object_is_type(e, json_type_int) || json_object_get_int64(e) < 0) {
          g.Fail("ids[" + std::to_string(i) + "] should be an image tile");
          return;
        }
        s.ids.push_back(uint32_t(json_object_get_int64(e)));
      });
      // The nested object needs its own Done, as f knows only the key "tile_set" and not the keys
      // inside it.
      if (!g.Done()) return false;
    }
    if (!f.Done()) return false;
    std::vector<uint8_t> png;
    // A background must have an image: without the key the path stays empty and cannot be opened.
    if (!ReadFile(Resolve(baseDir, file), &png)) return f.Fail("cannot read " + file);
    Picture picture;
    std::string why;
    if (!Picture_DecodePng(png.data(), png.size(), &picture, &why)) return f.Fail(file + ": " + why);
    d->width = picture.width;
    d->height = picture.height;
    d->pixels = std::move(picture.pixels);
    return true;
  }

  // A path: points are [x, y, speed] lists.
  bool Path(json_object* v, size_t index, PathDescription* d) {
    Fields f(v, "path " + std::to_string(index), error);
    f.Str("name", &d->name);
    f.S32("kind", &d->kind);
    f.Bool("closed", &d->closed);
    f.S32("precision", &d->precision);
    f.Array("points", [&](json_object* e, size_t i) {
      // The speed has no default: a point of just [x, y] is refused. The exact length also keeps
      // the loop over three elements within the list.
      if (!json_object_is_type(e, json_type_array) || json_object_array_length(e) != 3) {
        f.Fail("points[" + std::to_string(i) + "] should be a list of x, y and speed");
        return;
      }
      std::array<float, 3> p{};
      for (size_t k = 0; k < 3; k++) p[k] = float(json_object_get_double(json_object_array_get_idx(e, k)));
      d->points.push_back(p);
    });
    return f.Done();
  }
};

}  // namespace

// Returns false with the first problem in `*error`. `*game` is filled as the reading goes and
// lists are appended to, so it should start fresh, and after a failure it may hold a part of the
// description.
bool GameDescription_FromJson(const std::string& text, const std::string& baseDir, GameDescription* game,
                              std::string* manifestPath, std::string* error) {
  // Needed before anything is read: a message left over from an earlier call would make every
  // Fields refuse to read.
  error->clear();
  json_tokener* tok = json_tokener_new();
  json_object* root = json_tokener_parse_ex(tok, text.c_str(), int(text.size()));
  json_tokener_error jerr = json_tokener_get_error(tok);
  // Text that ends too early, such as a lone "{", gives no root and a "continue" state instead of
  // success, so it is reported here as well.
  if (!root || jerr != json_tokener_success) {
    *error = std::string("the description is not valid JSON: ") + json_tokener_error_desc(jerr) +
             " near byte " + std::to_string(json_tokener_get_parse_end(tok));
    // Freed after the message is built, which still asks the tokener for the position.
    json_tokener_free(tok);
    if (root) json_object_put(root);
    return false;
  }
  // The tree does not depend on the tokener; `root` is owned here and released once at the end.
  json_tokener_free(tok);

  Reader r{baseDir, error};
  Fields f(root, "description", error);
  std::string manifest;
  f.Str("manifest", &manifest);
  *manifestPath = manifest.empty() ? "" : Resolve(baseDir, manifest);
  // The result is not needed, as a failure is in the shared string; f.Get then returns null for
  // the keys that follow, so later sections are passed over.
  if (json_object* v = f.Get("header")) r.Header(v, &game->header);
  if (json_object* v = f.Get("options"); v && error->empty()) r.Options(v, &game->options);
  if (json_object* v = f.Get("languages"); v && error->empty()) r.Languages(v, &game->languages);
  f.Array("scripts", [&](json_object* e, size_t i) {
    Fields g(e, "script " + std::to_string(i), error);
    ScriptDescription s;
    g.Str("name", &s.name);
    g.Str("code", &s.code);
    if (g.Done()) game->scripts.push_back(s);
  });
  f.StrArray("global_init", &game->globalInit);
  f.Array("time_lines", [&](json_object* e, size_t i) {
    Fields g(e, "time line " + std::to_string(i), error);
    TimeLineDescription t;
    g.Str("name", &t.name);
    // A failed moment also makes g not ok through the shared string, so a time line is never
    // stored with a moment missing.
    g.Array("moments", [&](json_object* m, size_t j) {
      Fields h(m, g.where() + " moment " + std::to_string(j), error);
      MomentDescription moment;
      h.S32("time", &moment.time);
      h.Str("code", &moment.code);
      if (h.Done()) t.moments.push_back(moment);
    });
    if (g.Done()) game->timeLines.push_back(t);
  });
  f.Array("objects", [&](json_object* e, size_t i) {
    ObjectDescription o;
    // Absent objects are appended too, since Object returns true for null.
    if (r.Object(e, i, &o)) game->objects.push_back(o);
  });
  f.Array("rooms", [&](json_object* e, size_t i) {
    RoomDescription room;
    if (r.Room(e, i, &room)) game->rooms.push_back(room);
  });
  f.Array("texture_pages", [&](json_object* e, size_t i) {
    Fields g(e, "texture page " + std::to_string(i), error);
    TexturePageDescription p;
    g.U16("x", &p.x);
    g.U16("y", &p.y);
    g.U16("width", &p.width);
    g.U16("height", &p.height);
    g.U16("offset_x", &p.offsetX);
    g.U16("offset_y", &p.offsetY);
    g.U16("crop_width", &p.cropWidth);
    g.U16("crop_height", &p.cropHeight);
    g.U16("original_width", &p.originalWidth);
    g.U16("original_height", &p.originalHeight);
    // The range of a signed 16-bit number, so unlike the U16 fields above this one can be
    // negative.
    g.Int("texture", &p.texture, -32768, 32767);
    if (g.Done()) game->texturePages.push_back(p);
  });
  f.Array("textures", [&](json_object* e, size_t i) {
    TextureDescription t;
    if (r.Texture(e, i, &t)) game->textures.push_back(t);
  });
  f.Array("sprites", [&](json_object* e, size_t i) {
    SpriteDescription s;
    // Moved, not copied, as a sprite carries the decoded pixels of its frames.
    if (r.Sprite(e, i, &s)) game->sprites.push_back(std::move(s));
  });
  f.Array("fonts", [&](json_object* e, size_t i) {
    FontDescription d;
    if (r.Font(e, i, &d)) game->fonts.push_back(std::move(d));
  });
  f.Array("backgrounds", [&](json_object* e, size_t i) {
    BackgroundDescription d;
    if (r.Background(e, i, &d)) game->backgrounds.push_back(std::move(d));
  });
  f.Array("paths", [&](json_object* e, size_t i) {
    PathDescription d;
    if (r.Path(e, i, &d)) game->paths.push_back(std::move(d));
  });
  f.Array("sounds", [&](json_object* e, size_t i) {
    Fields g(e, "sound " + std::to_string(i), error);
    SoundDescription d;
    g.Str("name", &d.name);
    g.Str("wav", &d.wavFile);
    g.Str("ogg", &d.oggName);
    g.Float("volume", &d.volume);
    g.S32("group", &d.group);
    // `wav` is optional, and the file is read only while nothing has failed. `wavFile` keeps the
    // path as written in the description; the resolved one is used just for reading.
    if (!d.wavFile.empty() && g.ok() && !ReadFile(Resolve(r.baseDir, d.wavFile), &d.wav))
      g.Fail("cannot read " + d.wavFile);
    if (g.Done()) game->sounds.push_back(std::move(d));
  });
  f.StrArray("audio_groups", &game->audioGroups);
  std::string byteCode;
  f.Str("byte_code", &byteCode);  // a file of assembler text
  // The file's content is stored as text and is not assembled here, so mistakes in the byte code
  // do not show up in this function.
  if (!byteCode.empty()) {
    std::vector<uint8_t> text;
    if (!ReadFile(Resolve(baseDir, byteCode), &text))
      f.Fail("cannot read " + byteCode);
    else
      game->byteCode.assign(text.begin(), text.end());
  }
  // Done walks the keys of `root`, so it has to run before the tree is released on the next line.
  bool ok = f.Done() && error->empty();
  json_object_put(root);
  return ok;
}
