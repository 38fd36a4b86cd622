/*
 * Turns the three JSON texts of the description folder into one GameSource and refuses what it
 * does not recognise. GameSource_Read loads the files; GameSource_Parse parses all three and then
 * lets ReadGame, ReadObjects and ReadRooms fill the result in turn. They read each JSON object
 * through a Fields, and all of these share one error string: the first message put in it makes
 * later reads do nothing. A reader's values therefore count only once its Done() has returned
 * true.
 */
#include "tools/game_data/game_source.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <set>

#include <json-c/json.h>

namespace {

// A name's position is its event kind number: Create is 0, Collision 4, CleanUp 12. Reordering the
// names or inserting one would renumber the kinds of the parsed events.
const char* const kKindNames[] = {"Create",     "Destroy", "Alarm",  "Step", "Collision",
                                  "Keyboard",   "Mouse",   "Other",  "Draw", "KeyPress",
                                  "KeyRelease", "Trigger", "CleanUp"};
constexpr uint32_t kKindCount = sizeof kKindNames / sizeof kKindNames[0];

// The keys of one JSON object, read one by one; Done() reports a key nobody asked for, so a
// misspelt key never silently takes its default.
class Fields {
 public:
  // The error string is shared with the readers of nested objects and must outlive this one; where
  // is put in front of each message.
  Fields(json_object* obj, std::string where, std::string* error)
      : obj_(obj), where_(std::move(where)), error_(error) {
    if (!json_object_is_type(obj, json_type_object)) Fail("is not a JSON object");
  }
  bool ok() const { return error_->empty(); }
  const std::string& where() const { return where_; }
  // The first message wins and later calls leave it alone. The result is false so that a caller
  // can report and leave in one statement.
  bool Fail(const std::string& message) {
    if (error_->empty()) *error_ = where_ + ": " + message;
    return false;
  }
  // Marks the key as known even when it is absent. Null comes back for a missing key, for a JSON
  // null and after any failure, and the typed getters take it as "keep the default". The object
  // returned still belongs to the document.
  json_object* Get(const char* key) {
    used_.insert(key);
    json_object* v = nullptr;
    if (!ok() || !json_object_object_get_ex(obj_, key, &v) || json_object_is_type(v, json_type_null))
      return nullptr;
    return v;
  }
  // Asks whether the key is written at all, which the getters do not tell. It does not consult
  // ok(), so it checks the type itself before looking inside.
  bool Has(const char* key) {
    json_object* v = nullptr;
    return json_object_is_type(obj_, json_type_object) && json_object_object_get_ex(obj_, key, &v);
  }
  void Int(const char* key, int64_t* out, double lo, double hi) {
    json_object* v = Get(key);
    if (!v) return;
    if (!json_object_is_type(v, json_type_int) && !json_object_is_type(v, json_type_double)) {
      Fail(std::string(key) + " should be a number");
      return;
    }
    // Both JSON number types become a double, so 30.0 reads as 30 and 30.5 is refused. The limits
    // used in this code lie far below 2^53, so whole numbers within them are exact.
    double d = json_object_get_double(v);
    // NaN is unequal to itself and fails the floor test; the infinities fail the limits.
    if (d != std::floor(d) || d < lo || d > hi) {
      Fail(std::string(key) + " should be a whole number from " + std::to_string((long long)lo) + " to " +
           std::to_string((long long)hi));
      return;
    }
    *out = int64_t(d);
  }
  // Works on a 64-bit copy that starts with the current value, so an absent key or a failed check
  // writes the old value back.
  void S32(const char* key, int32_t* out, double lo = -2147483648.0, double hi = 2147483647.0) {
    int64_t v = *out;
    Int(key, &v, lo, hi);
    *out = int32_t(v);
  }
  void Float(const char* key, float* out) {
    json_object* v = Get(key);
    if (!v) return;
    if (!json_object_is_type(v, json_type_int) && !json_object_is_type(v, json_type_double)) {
      Fail(std::string(key) + " should be a number");
      return;
    }
    *out = float(json_object_get_double(v));
  }
  void Bool(const char* key, bool* out) {
    json_object* v = Get(key);
    if (!v) return;
    if (!json_object_is_type(v, json_type_boolean)) {
      Fail(std::string(key) + " should be true or false");
      return;
    }
    *out = json_object_get_boolean(v);
  }
  void Str(const char* key, std::string* out) {
    json_object* v = Get(key);
    if (!v) return;
    if (!json_object_is_type(v, json_type_string)) {
      Fail(std::string(key) + " should be a text");
      return;
    }
    *out = json_object_get_string(v);
  }
  void Array(const char* key, const std::function<void(json_object*, size_t)>& each) {
    json_object* v = Get(key);
    if (!v) return;
    if (!json_object_is_type(v, json_type_array)) {
      Fail(std::string(key) + " should be a list");
      return;
    }
    // ok() is tested before each element, so a callback that fails only has to return and the loop
    // ends.
    for (size_t i = 0; i < json_object_array_length(v) && ok(); i++) each(json_object_array_get_idx(v, i), i);
  }
  void StrArray(const char* key, std::vector<std::string>* out) {
    Array(key, [&](json_object* e, size_t i) {
      if (!json_object_is_type(e, json_type_string)) {
        Fail(std::string(key) + "[" + std::to_string(i) + "] should be a text");
        return;
      }
      out->push_back(json_object_get_string(e));
    });
  }
  // A list of bit numbers 0-31 into a flag word.
  void Bits(const char* key, uint32_t* out) {
    // An absent list keeps the default word, while a list that is there replaces it whole: [0, 3]
    // gives 1 + 8 = 9 and an empty list gives 0.
    if (!Get(key)) return;
    *out = 0;
    Array(key, [&](json_object* e, size_t i) {
      // The range is checked before the shift, since shifting a 32-bit value by 32 or more is
      // undefined.
      if (!json_object_is_type(e, json_type_int) || json_object_get_int64(e) < 0 ||
          json_object_get_int64(e) > 31) {
        Fail(std::string(key) + "[" + std::to_string(i) + "] should be a bit number from 0 to 31");
        return;
      }
      *out |= 1u << json_object_get_int64(e);
    });
  }
  // Call it after the last key has been asked for; one asked for later would be reported as
  // unknown. The ok() test comes first because the loop needs a real JSON object.
  bool Done() {
    if (!ok()) return false;
    json_object_object_foreach(obj_, key, value) {
      (void)value;
      if (!used_.count(key)) return Fail(std::string("unknown key \"") + key + "\"");
    }
    return true;
  }

 private:
  json_object* obj_;
  std::string where_;
  std::string* error_;
  std::set<std::string> used_;
};

// Owns a parsed document.
struct Document {
  json_object* root = nullptr;
  // Releases the whole tree, so pointers got through Fields must not be kept longer than this
  // object.
  ~Document() {
    if (root) json_object_put(root);
  }
  bool Parse(const std::string& text, const std::string& file, std::string* error) {
    json_tokener* tok = json_tokener_new();
    root = json_tokener_parse_ex(tok, text.c_str(), int(text.size()));
    json_tokener_error jerr = json_tokener_get_error(tok);
    // Text that breaks off early gives no root and leaves the tokener waiting for more, which
    // fails here too.
    bool ok = root && jerr == json_tokener_success;
    // The message takes the position from the tokener, so it is built before the tokener is freed.
    if (!ok)
      *error = file + ": not valid JSON: " + json_tokener_error_desc(jerr) + " near byte " +
               std::to_string(json_tokener_get_parse_end(tok));
    json_tokener_free(tok);
    return ok;
  }
};

// Names that pass become parts of function names. The explicit ranges keep the answer independent
// of the locale.
bool IsIdentifier(const std::string& s) {
  if (s.empty() || (s[0] >= '0' && s[0] <= '9')) return false;
  for (char c : s)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
      return false;
  return true;
}

// "Kind_n": a known kind and a whole sub-kind without sign or leading zeros.
bool ParseEvent(const std::string& text, SourceEvent* out) {
  // The last underscore parts the kind from the number. The size test leaves room for one to five
  // digits, so sub stays at 99999 or below and cannot overflow. "Collision_176" gives kind 4 and
  // sub 176.
  size_t bar = text.rfind('_');
  if (bar == std::string::npos || bar + 1 >= text.size() || text.size() - bar > 6) return false;
  int kind = EventKindOf(text.substr(0, bar));
  if (kind < 0) return false;
  std::string digits = text.substr(bar + 1);
  // With no leading zeros, each pair of kind and number has a single spelling, so ReadObjects can
  // find repeats by comparing texts.
  if (digits.size() > 1 && digits[0] == '0') return false;
  int32_t sub = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    sub = sub * 10 + (c - '0');
  }
  out->kind = uint32_t(kind);
  out->sub = sub;
  out->text = text;
  return true;
}

// Missing keys keep the defaults of GameSource, except that game_name must be given. The checks
// between scripts and global_init wait for Done(), when both lists are complete.
bool ReadGame(json_object* root, GameSource* g, std::string* error) {
  Fields f(root, "game.json", error);
  // This text and the ones read into choice are dropped; they are asked for so that Done() accepts
  // their keys.
  std::string about;
  f.Str("about", &about);
  f.Str("game_name", &g->gameName);
  f.Str("display_name", &g->displayName);
  f.Str("file_name", &g->fileName);
  f.Str("config_name", &g->configName);
  f.S32("debug", &g->debug, 0, 255);
  f.S32("bytecode_version", &g->bytecodeVersion, 14, 255);
  if (json_object* w = f.Get("window")) {
    if (!json_object_is_type(w, json_type_array) || json_object_array_length(w) != 2 ||
        !json_object_is_type(json_object_array_get_idx(w, 0), json_type_int) ||
        !json_object_is_type(json_object_array_get_idx(w, 1), json_type_int))
      return f.Fail("window should be [width, height]");
    g->width = json_object_get_int(json_object_array_get_idx(w, 0));
    g->height = json_object_get_int(json_object_array_get_idx(w, 1));
    if (g->width < 1 || g->height < 1 || g->width > 16384 || g->height > 16384)
      return f.Fail("window size out of range");
  }
  f.Bits("info_flag_bits", &g->infoFlags);
  f.Int("last_instance_id", &g->lastInstanceId, -1, 2147483647.0);
  // The nested object has its own reader and needs its own Done(), because the outer one knows no
  // more than the key "options".
  if (json_object* o = f.Get("options")) {
    Fields p(o, "game.json options", error);
    p.Bits("flag_bits", &g->optionFlags);
    p.S32("value_a", &g->optionValueA);
    p.Array("constants", [&](json_object* e, size_t i) {
      if (!json_object_is_type(e, json_type_array) || json_object_array_length(e) != 2 ||
          !json_object_is_type(json_object_array_get_idx(e, 0), json_type_string) ||
          !json_object_is_type(json_object_array_get_idx(e, 1), json_type_string)) {
        p.Fail("constants[" + std::to_string(i) + "] should be [name, value]");
        return;
      }
      g->constants.emplace_back(json_object_get_string(json_object_array_get_idx(e, 0)),
                                json_object_get_string(json_object_array_get_idx(e, 1)));
    });
    if (!p.Done()) return false;
  }
  f.StrArray("scripts", &g->scripts);
  std::string choice;
  f.Str("script_choice", &choice);
  f.StrArray("global_init", &g->globalInit);
  f.S32("room_function_base", &g->roomFunctionBase, 0, 1 << 24);
  f.Str("room_function_choice", &choice);
  if (!f.Done()) return false;
  if (g->gameName.empty()) return f.Fail("no game_name");
  // The set finds repeated script names and then serves as the lookup for global_init.
  std::set<std::string> names;
  for (size_t i = 0; i < g->scripts.size(); i++) {
    if (!IsIdentifier(g->scripts[i])) return f.Fail("script " + std::to_string(i) + " has no usable name");
    if (!names.insert(g->scripts[i]).second) return f.Fail("script " + g->scripts[i] + " is listed twice");
  }
  for (const std::string& s : g->globalInit)
    if (!names.count(s)) return f.Fail("global_init names " + s + ", which is not a script");
  return true;
}

bool ReadObjects(json_object* root, GameSource* g, std::string* error) {
  Fields f(root, "objects.json", error);
  std::string about;
  f.Str("about", &about);
  f.Array("objects", [&](json_object* e, size_t i) {
    // Built in a local and appended after its last check, so g->objects never holds a half-read
    // entry.
    SourceObject o;
    Fields h(e, "objects.json object " + std::to_string(i), error);
    h.S32("index", &o.index, 0, 65535);
    h.Str("name", &o.name);
    h.Str("sprite", &o.sprite);
    h.Str("mask", &o.mask);
    h.Bool("visible", &o.visible);
    h.Bool("solid", &o.solid);
    h.Bool("persistent", &o.persistent);
    h.S32("depth", &o.depth);
    h.Str("parent", &o.parent);
    std::vector<std::string> events;
    h.StrArray("events", &events);
    std::string choice;
    h.Str("choice", &choice);
    // A bare return is enough: the message is already in the shared string, which stops the list
    // and makes f.Done() false.
    if (!h.Done()) return;
    if (!h.Has("index")) return (void)h.Fail("no index");
    if (!IsIdentifier(o.name)) return (void)h.Fail("no usable name");
    std::set<std::string> seen;
    for (const std::string& text : events) {
      SourceEvent ev;
      if (!ParseEvent(text, &ev))
        return (void)h.Fail(o.name + ": event \"" + text +
                            "\" is not Kind_n with a known kind (Create, Step, ...)");
      if (!seen.insert(text).second) return (void)h.Fail(o.name + ": event " + text + " is listed twice");
      o.events.push_back(ev);
    }
    // The table holds one list per kind: events keep their order within a kind.
    std::stable_sort(o.events.begin(), o.events.end(),
                     [](const SourceEvent& a, const SourceEvent& b) { return a.kind < b.kind; });
    // Comparing with the last entry is enough, since each accepted index is above the one before
    // it. Gaps are allowed: 3 may be followed by 7.
    if (!g->objects.empty() && o.index <= g->objects.back().index)
      return (void)h.Fail(o.name + ": objects must be listed in ascending index order, each index once");
    g->objects.push_back(std::move(o));
  });
  if (!f.Done()) return false;
  // Indices cannot repeat by now but names still can, and two objects of one name would give the
  // same names in ObjectEventFunction.
  std::set<std::string> names;
  for (const SourceObject& o : g->objects)
    if (!names.insert(o.name).second) return f.Fail("object " + o.name + " is defined twice");
  return true;
}

// Rooms, their tiles and their instances each get a Fields whose place extends the outer one, so a
// message can begin "rooms.json room 2 tile 0". Background and object names are taken as written,
// not looked up here.
bool ReadRooms(json_object* root, GameSource* g, std::string* error) {
  Fields f(root, "rooms.json", error);
  std::string about;
  f.Str("about", &about);
  if (json_object* l = f.Get("level_rooms")) {
    Fields h(l, "rooms.json level_rooms", error);
    h.S32("first_index", &g->firstLevelRoom, 0, 65535);
    h.S32("count", &g->levelCount, 0, 999);
    if (!h.Done()) return false;
  }
  f.Array("rooms", [&](json_object* e, size_t i) {
    SourceRoom r;
    Fields h(e, "rooms.json room " + std::to_string(i), error);
    h.S32("index", &r.index, 0, 65535);
    h.Str("name", &r.name);
    h.S32("width", &r.width, 1, 65535);
    h.S32("height", &r.height, 1, 65535);
    h.S32("speed", &r.speed, 1, 1000);
    h.Bool("persistent", &r.persistent);
    // Int works on 64 bits, so the unsigned colour passes through a wider copy that brings the
    // default in and the result out. The upper limit is 0xFFFFFF, three bytes.
    int64_t colour = r.colour;
    h.Int("colour", &colour, 0, 16777215);
    r.colour = uint32_t(colour);
    h.Bool("show_colour", &r.showColour);
    h.Bool("creation_code", &r.creationCode);
    h.Str("background", &r.background);
    h.Array("tiles", [&](json_object* te, size_t k) {
      SourceTile t;
      Fields n(te, h.where() + " tile " + std::to_string(k), error);
      n.Str("background", &t.background);
      n.S32("x", &t.x);
      n.S32("y", &t.y);
      n.S32("depth", &t.depth);
      n.Array("source", [&](json_object* v, size_t j) {
        // A fifth element has to be refused before j is used as an index into the four parts.
        if (j > 3 || !json_object_is_type(v, json_type_int) || json_object_get_int64(v) < 0 ||
            json_object_get_int64(v) > 65535)
          return (void)n.Fail("source should be [left, top, width, height] in pixels");
        int32_t* parts[] = {&t.left, &t.top, &t.width, &t.height};
        *parts[j] = int32_t(json_object_get_int64(v));
      });
      if (!n.Done()) return;
      if (t.background.empty()) return (void)n.Fail("no background");
      // This catches a short or missing source list as well: [0, 0, 32] leaves the height at 0.
      if (t.width <= 0 || t.height <= 0)
        return (void)n.Fail("source should be [left, top, width, height] in pixels");
      r.tiles.push_back(t);
    });
    std::string choice;
    h.Str("choice", &choice);
    h.Array("instances", [&](json_object* ie, size_t k) {
      SourceInstance in;
      Fields n(ie, h.where() + " instance " + std::to_string(k), error);
      n.Str("object", &in.object);
      n.S32("x", &in.x);
      n.S32("y", &in.y);
      n.Float("scale_x", &in.scaleX);
      n.Float("scale_y", &in.scaleY);
      n.Bool("creation_code", &in.creationCode);
      if (!n.Done()) return;
      if (in.object.empty()) return (void)n.Fail("no object");
      r.instances.push_back(in);
    });
    if (!h.Done()) return;
    if (!h.Has("index")) return (void)h.Fail("no index");
    if (!IsIdentifier(r.name)) return (void)h.Fail("no usable name");
    if (!g->rooms.empty() && r.index <= g->rooms.back().index)
      return (void)h.Fail(r.name + ": rooms must be listed in ascending index order, each index once");
    g->rooms.push_back(std::move(r));
  });
  return f.Done();
}

bool ReadFile(const std::string& path, std::string* out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out->append(buffer, n);
  // fread returns 0 both at the end and on an error, so ferror decides, and it must be asked
  // before the file is closed.
  bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

}  // namespace

// The match is exact, case included: "Step" gives 3 and "step" gives -1.
int EventKindOf(const std::string& name) {
  for (uint32_t k = 0; k < kKindCount; k++)
    if (name == kKindNames[k]) return int(k);
  return -1;
}

// A number outside the table gives "Event" instead of reading past the array.
const char* EventKindName(uint32_t kind) { return kind < kKindCount ? kKindNames[kind] : "Event"; }

std::string ObjectEventFunction(const std::string& object, uint32_t kind, int32_t sub) {
  return "kql_Object_" + object + "_" + EventKindName(kind) + "_" + std::to_string(sub);
}

bool GameSource_Parse(const std::string& gameJson, const std::string& objectsJson,
                      const std::string& roomsJson, GameSource* out, std::string* error) {
  // The readers take a non-empty error as a failure, so a message left from an earlier call would
  // stop them all.
  error->clear();
  *out = GameSource();
  Document game, objects, rooms;
  if (!game.Parse(gameJson, "game.json", error) || !objects.Parse(objectsJson, "objects.json", error) ||
      !rooms.Parse(roomsJson, "rooms.json", error))
    return false;
  // Stops at the first reader that fails; *out then holds what was read up to that point and
  // should not be used.
  return ReadGame(game.root, out, error) && ReadObjects(objects.root, out, error) &&
         ReadRooms(rooms.root, out, error);
}

// The file names stand in the order of GameSource_Parse's parameters. When a file cannot be read,
// *out is left untouched.
bool GameSource_Read(const std::string& folder, GameSource* out, std::string* error) {
  std::string texts[3];
  const char* files[3] = {"game.json", "objects.json", "rooms.json"};
  for (int i = 0; i < 3; i++)
    if (!ReadFile(folder + "/" + files[i], &texts[i])) {
      *error = "cannot read " + folder + "/" + files[i];
      return false;
    }
  return GameSource_Parse(texts[0], texts[1], texts[2], out, error);
}
