// The skeleton text reader, over json-c. Every member is checked for its kind and range; the first
// fault ends the read and names where it was found.
//
// The text: an object with
//   "skeleton": {"width", "height"} (optional);
//   "bones": [{"name", "parent" (every bone but the first, an earlier bone), "length", "x", "y",
//     "rotation", "scaleX", "scaleY", "shearX", "shearY", "inheritRotation", "inheritScale" or
//     "transform" ("normal", "onlyTranslation", "noRotationOrReflection", "noScale",
//     "noScaleOrReflection")}];
//   "slots": [{"name", "bone", "color" ("rrggbb" or "rrggbbaa"), "attachment"}];
//   "ik": [{"name", "order", "bones" (one, or a bone and its child), "target", "mix", "bendPositive"}];
//   "transform": [{"name", "order", "bones", "target", "rotation", "x", "y", "scaleX", "scaleY",
//     "shearY", "rotateMix", "translateMix", "scaleMix", "shearMix"}];
//   "path": [{"name", "order", "bones", "target" (a slot), "positionMode" ("fixed" | "percent"),
//     "spacingMode" ("length" | "fixed" | "percent"), "rotateMode" ("tangent" | "chain" |
//     "chainScale"), "rotation", "position", "spacing", "rotateMix", "translateMix"}];
//     (a constraint's "bones" may be one "bone"; without "order", constraints keep reading order);
//   "skins": {skin: {slot: {name: attachment}}} or [{"name", "attachments": {slot: {name: attachment}}}],
//     an attachment being {"type": "region" (default) | "mesh" | "linkedmesh" | "boundingbox" |
//     "path" | "point" | "clipping", "path" or "name" (the atlas region, default the attachment's
//     name), region: "x", "y", "scaleX", "scaleY", "rotation", "width", "height", "color"; mesh:
//     "uvs", "triangles", "vertices", "hull", "width", "height", "color"; linked mesh: "parent" (a
//     mesh of the same slot), "skin" (the parent's skin, default "default"), "deform" (whether the
//     parent's deform keys move it, default true), "width", "height", "color"; bounding box:
//     "vertexCount", "vertices"; path: "closed", "constantSpeed", "vertexCount", "vertices",
//     "lengths"; point: "x", "y", "rotation"; clipping: "end" (a slot), "vertexCount", "vertices"}
//     (vertices unweighted, x y per vertex, or weighted: per vertex a bone count then (bone, x, y,
//     weight) per bone);
//   "events": {name: {"int", "float", "string"}};
//   "animations": {name: {"bones": {bone: {"rotate": [{"time", "angle"}], "translate" / "scale" /
//     "shear": [{"time", "x", "y"}]}}, "slots": {slot: {"attachment": [{"time", "name"}],
//     "color": [{"time", "color"}]}}, "ik": {constraint: [{"time", "mix", "bendPositive"}]},
//     "transform": {constraint: [{"time", "rotateMix", "translateMix", "scaleMix", "shearMix"}]},
//     "paths": {constraint: {"position": [{"time", "position"}], "spacing": [{"time", "spacing"}],
//     "mix": [{"time", "rotateMix", "translateMix"}]}}, "deform" (or "ffd"): {skin: {slot:
//     {attachment: [{"time", "offset", "vertices"}]}}} (offsets from the setup vertices, starting
//     at "offset"; the others 0), "events": [{"time", "name", "int", "float", "string"}],
//     "drawOrder": [{"time", "offsets": [{"slot", "offset"}]}]}},
//     each value key optionally with "curve": "linear", "stepped" or [cx1, cy1, cx2, cy2].
// Unknown members are ignored; the features this runtime lacks are refused by name.
#include <algorithm>
#include <cmath>
#include <cstring>

#include <json-c/json.h>

#include "platform/skeleton/skeleton_runtime.h"

namespace {

// A linked mesh waiting for its parent (every skin read first).
struct PendingLink {
  // Borrowed pointer: the mesh itself is owned by the skin it was added to. Moving its unique_ptr
  // about does not move the mesh, so the pointer holds until ResolveLinks uses it.
  SkelMeshAttachment* mesh;
  // Names as given in the text. They stay unresolved here because the skin that holds the parent
  // may be read after this mesh.
  std::string skin, parent;
  // Starts at -1 and is filled in by ReadSkin, since ReadAttachment is not told which slot it
  // reads for.
  int32_t slot;
  // The place in the text, kept so that a fault found by ResolveLinks can still name the linked
  // mesh.
  std::string where;
};

// Deform values of all keys together, at most.
constexpr size_t kMaxDeformFloats = size_t(1) << 23;

// State of one read, handed to the Read functions below. They fill `data` in step and look names
// up in what is already there, so the order in which they run matters.
struct Reader {
  SkelJson* json;
  // Borrowed from ReadSkeletonData, which owns the data until the read has succeeded.
  SkelSkeletonData* data;
  std::string error;
  // One running count for the whole text, raised by ReadTime for a timeline key and by ReadSkin
  // for an attachment, and held against kSkelMaxKeys.
  int32_t keys = 0;
  std::vector<PendingLink> links;
  // Floats taken by deform keys so far. They need a limit of their own because one short key
  // expands to the full deform length of its attachment.
  size_t deformFloats = 0;
  // Returns false so that a caller can write `return r.Fail(...)`. Only the first message is kept,
  // so a later failure on the way out cannot replace the most exact one.
  bool Fail(const std::string& why) {
    if (error.empty()) error = why;
    return false;
  }
};

// Gives a borrowed reference that lives as long as the parsed tree. json-c stores a JSON null as a
// null pointer, so a null member and a missing one both come back as nullptr.
json_object* Member(json_object* o, const char* key) {
  json_object* v = nullptr;
  return json_object_object_get_ex(o, key, &v) ? v : nullptr;
}

// json-c gives 1 and 1.0 different types, so both have to count as numbers.
bool IsNumber(json_object* v) {
  return json_object_is_type(v, json_type_double) || json_object_is_type(v, json_type_int);
}

// Shared check behind Float, Int and Numbers. `out` is written only when the value passes.
bool Number(Reader& r, json_object* v, const std::string& where, double* out) {
  if (!v || !IsNumber(v)) return r.Fail(where + " must be a number");
  double d = json_object_get_double(v);
  // The finite test is needed beside the magnitude test: a comparison with NaN is false, so NaN
  // alone would slip past the second half.
  if (!std::isfinite(d) || std::fabs(d) > kSkelMaxNumber) return r.Fail(where + " is out of range");
  *out = d;
  return true;
}

// An optional number member: `def` when absent (a JSON null counts as absent).
bool Float(Reader& r, json_object* o, const char* key, float def, float* out, const std::string& where) {
  // `def` is not held against the number range, and `where` is joined with the key name only for a
  // member that is there.
  json_object* v = Member(o, key);
  if (!v) {
    *out = def;
    return true;
  }
  double d;
  if (!Number(r, v, where + " \"" + key + "\"", &d)) return false;
  *out = float(d);
  return true;
}

// Reads through Number, so the value has passed the kSkelMaxNumber range before it is cast down to
// int32_t.
bool Int(Reader& r, json_object* o, const char* key, int32_t def, int32_t* out, const std::string& where) {
  json_object* v = Member(o, key);
  if (!v) {
    *out = def;
    return true;
  }
  double d;
  if (!Number(r, v, where + " \"" + key + "\"", &d)) return false;
  // Tests the value and not the JSON type: 3.0 is taken as 3, while 2.5 is refused instead of
  // being cut to 2.
  if (d != std::floor(d)) return r.Fail(where + " \"" + key + "\" must be a whole number");
  *out = int32_t(d);
  return true;
}

bool Bool(Reader& r, json_object* o, const char* key, bool def, bool* out, const std::string& where) {
  json_object* v = Member(o, key);
  if (!v) {
    *out = def;
    return true;
  }
  // The type is tested first because json_object_get_boolean converts other kinds, so a 1 or a
  // non-empty text would otherwise count as true.
  if (!json_object_is_type(v, json_type_boolean))
    return r.Fail(where + " \"" + key + "\" must be true or false");
  *out = json_object_get_boolean(v);
  return true;
}

// An optional string member; *present says whether it was given (a JSON null is not).
bool String(Reader& r, json_object* o, const char* key, std::string* out, bool* present,
            const std::string& where) {
  // When the member is missing, `out` is left as it was. Callers rely on it: ReadAttachment sets
  // its type to "region" beforehand and keeps that if no type is given.
  json_object* v = Member(o, key);
  *present = v != nullptr;
  if (!v) return true;
  // json_object_get_string would turn a number or an object into text, so the kind is checked
  // before the value is copied.
  if (!json_object_is_type(v, json_type_string)) return r.Fail(where + " \"" + key + "\" must be a text");
  *out = std::string(json_object_get_string(v), size_t(json_object_get_string_len(v)));
  return true;
}

// Value of one hexadecimal digit in either case, or -1 for any other character, which Colour turns
// into a refusal.
int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Splits the text into pairs of digits and scales each to 0..1. "ff8000" gives 255/255 = 1,
// 128/255 = about 0.502, 0 and an alpha of 1.
bool Colour(Reader& r, json_object* o, const char* key, float rgba[4], const std::string& where) {
  std::string text;
  bool present;
  if (!String(r, o, key, &text, &present, where)) return false;
  // A missing colour leaves `rgba` alone, so the caller must fill it first; the callers here start
  // from opaque white.
  if (!present) return true;
  if (text.size() != 6 && text.size() != 8)
    return r.Fail(where + " \"" + key + "\" must be rrggbb or rrggbbaa");
  for (size_t i = 0; i < 4; i++) {
    // True only for the alpha of a six-digit colour: at i = 3 the pair would start at 6, which is
    // the size of the text. Alpha is then fully opaque.
    if (i * 2 >= text.size()) {
      rgba[i] = 1;
      continue;
    }
    // Both digits are in bounds, because the size is 6 or 8 and the test above has ruled out a
    // missing pair.
    int hi = Hex(text[i * 2]), lo = Hex(text[i * 2 + 1]);
    if (hi < 0 || lo < 0) return r.Fail(where + " \"" + key + "\" must be hexadecimal");
    rgba[i] = float(hi * 16 + lo) / 255.0f;
  }
  return true;
}

// Refuses a null pointer too, so callers may pass the result of a look-up or a null list element
// straight in.
bool Object(Reader& r, json_object* v, const std::string& where) {
  if (!v || !json_object_is_type(v, json_type_object)) return r.Fail(where + " must be an object");
  return true;
}

// As with Object, a null pointer is refused. Callers for which the list is optional test for null
// before they call.
bool Array(Reader& r, json_object* v, const std::string& where) {
  if (!v || !json_object_is_type(v, json_type_array)) return r.Fail(where + " must be a list");
  return true;
}

// Every element of a number list.
bool Numbers(Reader& r, json_object* v, const std::string& where, std::vector<float>* out) {
  // Callers that treat the list as optional look the member up first; a null `v` is a fault here.
  if (!Array(r, v, where)) return false;
  size_t n = json_object_array_length(v);
  out->clear();
  out->reserve(n);
  for (size_t i = 0; i < n; i++) {
    double d;
    // A JSON null inside the list arrives as a null pointer and is refused by Number, with its
    // position in the message.
    if (!Number(r, json_object_array_get_idx(v, i), where + " element " + std::to_string(i), &d))
      return false;
    out->push_back(float(d));
  }
  return true;
}

// A member that must be absent or an empty list: a feature this runtime does not have.
bool Unsupported(Reader& r, json_object* o, const char* key, const std::string& what) {
  // A null member passes as absent, like a missing one.
  json_object* v = Member(o, key);
  if (!v) return true;
  if (json_object_is_type(v, json_type_array) && json_object_array_length(v) == 0) return true;
  // An empty object passes as well as an empty list. Any other value, even false or 0, counts as
  // use of the feature and is refused.
  if (json_object_is_type(v, json_type_object) && json_object_object_length(v) == 0) return true;
  return r.Fail(what + " are not supported");
}

// ---- bones and slots ----

bool ReadBones(Reader& r, json_object* list) {
  if (!list) return r.Fail("the skeleton has no bones");
  if (!Array(r, list, "\"bones\"")) return false;
  size_t n = json_object_array_length(list);
  if (n == 0) return r.Fail("the skeleton has no bones");
  if (n > size_t(kSkelMaxItems)) return r.Fail("too many bones");
  for (size_t i = 0; i < n; i++) {
    json_object* o = json_object_array_get_idx(list, i);
    std::string where = "bone " + std::to_string(i);
    if (!Object(r, o, where)) return false;
    auto b = std::make_unique<SkelBoneData>();
    // The index equals the place in data->bones. Bone timelines are stored by this index, and
    // weighted vertices name bones by their place in the same list, so the two must stay in step.
    b->index = int32_t(i);
    bool present;
    if (!String(r, o, "name", &b->name, &present, where)) return false;
    if (!present) return r.Fail(where + " has no name");
    where = "bone \"" + b->name + "\"";
    // The bone being read is not in the list until the end of the loop, so a match here can only
    // be an earlier one.
    if (SkelSkeletonData_FindBone(r.data, b->name.c_str())) return r.Fail(where + " is named twice");
    std::string parent;
    if (!String(r, o, "parent", &parent, &present, where)) return false;
    if (present) {
      if (i == 0) return r.Fail("the first bone must be the root, without a parent");
      // Searches only the bones read so far. A bone that names itself or a later bone as parent
      // finds nothing, so no cycle can form.
      b->parent = SkelSkeletonData_FindBone(r.data, parent.c_str());
      if (!b->parent) return r.Fail(where + ": parent \"" + parent + "\" is not an earlier bone");
    } else if (i != 0) {
      return r.Fail(where + " has no parent (only the first bone may be a root)");
    }
    // Scales default to 1 and the other numbers to 0, so a bone that gives none of them sits on
    // its parent's origin, unturned and unscaled.
    if (!Float(r, o, "length", 0, &b->length, where) || !Float(r, o, "x", 0, &b->x, where) ||
        !Float(r, o, "y", 0, &b->y, where) || !Float(r, o, "rotation", 0, &b->rotation, where) ||
        !Float(r, o, "scaleX", 1, &b->scaleX, where) || !Float(r, o, "scaleY", 1, &b->scaleY, where) ||
        !Float(r, o, "shearX", 0, &b->shearX, where) || !Float(r, o, "shearY", 0, &b->shearY, where) ||
        !Bool(r, o, "inheritRotation", true, &b->inheritRotation, where) ||
        !Bool(r, o, "inheritScale", true, &b->inheritScale, where))
      return false;
    // Applied after the two inherit flags and stronger than them. "normal" sets both again even if
    // the text switched one off, while "noScale" clears only the scale flag: with
    // "inheritRotation" false beside it, both end up false.
    std::string transform;
    if (!String(r, o, "transform", &transform, &present, where)) return false;
    if (present) {
      if (transform == "normal") {
        b->inheritRotation = b->inheritScale = true;
      } else if (transform == "onlyTranslation") {
        b->inheritRotation = b->inheritScale = false;
      } else if (transform == "noRotationOrReflection") {
        b->inheritRotation = false;
      } else if (transform == "noScale" || transform == "noScaleOrReflection") {
        b->inheritScale = false;
      } else {
        return r.Fail(where + ": transform \"" + transform + "\" is unknown");
      }
    }
    r.data->bones.push_back(std::move(b));
  }
  return true;
}

// Needs the bones to be read, since each slot is tied to one by pointer. The place in the list
// becomes the slot's index, which attachments, path targets and timelines refer to.
bool ReadSlots(Reader& r, json_object* list) {
  if (!list) return true;
  if (!Array(r, list, "\"slots\"")) return false;
  size_t n = json_object_array_length(list);
  if (n > size_t(kSkelMaxItems)) return r.Fail("too many slots");
  for (size_t i = 0; i < n; i++) {
    json_object* o = json_object_array_get_idx(list, i);
    std::string where = "slot " + std::to_string(i);
    if (!Object(r, o, where)) return false;
    auto s = std::make_unique<SkelSlotData>();
    s->index = int32_t(i);
    bool present;
    if (!String(r, o, "name", &s->name, &present, where)) return false;
    if (!present) return r.Fail(where + " has no name");
    where = "slot \"" + s->name + "\"";
    if (SkelSkeletonData_FindSlot(r.data, s->name.c_str())) return r.Fail(where + " is named twice");
    std::string bone;
    if (!String(r, o, "bone", &bone, &present, where)) return false;
    // A missing "bone" and an unknown one end in the same refusal, as a slot cannot do without a
    // bone.
    s->boneData = present ? SkelSkeletonData_FindBone(r.data, bone.c_str()) : nullptr;
    if (!s->boneData) return r.Fail(where + ": bone \"" + bone + "\" does not exist");
    float rgba[4] = {1, 1, 1, 1};
    if (!Colour(r, o, "color", rgba, where)) return false;
    s->r = rgba[0], s->g = rgba[1], s->b = rgba[2], s->a = rgba[3];
    // Only recorded, not looked up: skins are read after the slots, so there is nothing yet to
    // check the name against.
    if (!String(r, o, "attachment", &s->attachmentName, &s->hasAttachment, where)) return false;
    // An empty or null "dark" passes; any colour given there is refused, so that it is not
    // silently dropped.
    if (!Unsupported(r, o, "dark", where + ": two-colour tinting")) return false;
    r.data->slots.push_back(std::move(s));
  }
  return true;
}

// ---- attachments ----

// Vertex data of n vertices: unweighted (2n floats) or weighted.
bool ReadVertices(Reader& r, json_object* o, int32_t n, SkelVertexAttachment* a, const std::string& where) {
  // The numbers are read into a flat list first. Its length then tells the two forms apart, as the
  // text has no flag for it.
  std::vector<float> v;
  json_object* list = Member(o, "vertices");
  if (!list) return r.Fail(where + " has no vertices");
  if (!Numbers(r, list, where + " vertices", &v)) return false;
  // Counts floats, two per vertex, for weighted and unweighted vertices alike. It is the size of
  // the result, not of the stored data.
  a->worldVerticesLength = n * 2;
  // The length cannot mislead: a weighted vertex takes at least five numbers (a count, a bone, x,
  // y and a weight), so n of them need 5n or more and never exactly 2n. `bones` stays empty for
  // the unweighted form.
  if (v.size() == size_t(n) * 2) {
    a->vertices = std::move(v);
    return true;
  }
  int32_t boneCount = int32_t(r.data->bones.size());
  size_t i = 0;
  for (int32_t vertex = 0; vertex < n; vertex++) {
    // The loop runs by vertex, not by list length, so the end of the list must be tested before
    // each count is read.
    if (i >= v.size()) return r.Fail(where + ": the weighted vertices end early");
    // The count is consumed here, leaving `i` at the first group of four for this vertex.
    float count = v[i++];
    // Checked while still a float, so the cast below gets a whole number from 1 to the number of
    // bones.
    if (count != std::floor(count) || count < 1 || count > float(boneCount))
      return r.Fail(where + ": a weighted vertex has a bad bone count");
    int32_t k = int32_t(count);
    // Compares with what is left after `i`, which is never past the end here, so the subtraction
    // cannot wrap. Passing it means the inner loop can read its k groups without further tests.
    if (size_t(k) * 4 > v.size() - i) return r.Fail(where + ": the weighted vertices end early");
    // Splits the list in two. For the vertex 2, 0, 5, 6, 0.5, 1, 3, 4, 0.5 `bones` receives 2, 0,
    // 1 and `vertices` receives 5, 6, 0.5, 3, 4, 0.5.
    a->bones.push_back(k);
    for (int32_t j = 0; j < k; j++, i += 4) {
      float bone = v[i];
      if (bone != std::floor(bone) || bone < 0 || bone >= float(boneCount))
        return r.Fail(where + ": a weighted vertex names a bone that does not exist");
      a->bones.push_back(int32_t(bone));
      // The order x, y, weight has to stay in step with the bone indices: the group for the n-th
      // index starts at float 3n, counting indices without the counts between them.
      a->vertices.push_back(v[i + 1]);
      a->vertices.push_back(v[i + 2]);
      a->vertices.push_back(v[i + 3]);
    }
  }
  // Numbers left over after the last vertex mean that the list and the vertex count disagree.
  if (i != v.size()) return r.Fail(where + ": the vertices do not match the vertex count");
  return true;
}

bool FindRegion(Reader& r, const std::string& path, SkelAtlasRegion** region, const std::string& where) {
  *region = SkelAtlas_FindRegion(r.json->atlas, path);
  // A region missing from the atlas ends the whole read; no attachment is left without one.
  if (!*region) return r.Fail(where + ": region \"" + path + "\" is not in the atlas");
  return true;
}

// Reads one attachment of the type it names. `name` is the key in the skin and stays the
// attachment's own name, while `path` is only used to find the atlas region. `out` is set only
// when everything has been read.
bool ReadAttachment(Reader& r, json_object* o, const std::string& name, std::unique_ptr<SkelAttachment>* out,
                    const std::string& where) {
  if (!Object(r, o, where)) return false;
  std::string type = "region", path = name, alias;
  bool present;
  if (!String(r, o, "type", &type, &present, where)) return false;
  // Later sources win: the key is the default, "name" replaces it and "path" replaces both. For
  // the key "head" with "name": "a" and "path": "b", region "b" is looked up.
  if (!String(r, o, "name", &alias, &present, where)) return false;
  if (present) path = alias;
  if (!String(r, o, "path", &alias, &present, where)) return false;
  if (present) path = alias;
  // Opaque white, which stands unless the type reads a "color".
  float rgba[4] = {1, 1, 1, 1};
  if (type == "region") {
    auto a = std::make_unique<SkelRegionAttachment>(name, path);
    if (!Float(r, o, "x", 0, &a->x, where) || !Float(r, o, "y", 0, &a->y, where) ||
        !Float(r, o, "scaleX", 1, &a->scaleX, where) || !Float(r, o, "scaleY", 1, &a->scaleY, where) ||
        !Float(r, o, "rotation", 0, &a->rotation, where) || !Float(r, o, "width", 32, &a->width, where) ||
        !Float(r, o, "height", 32, &a->height, where) || !Colour(r, o, "color", rgba, where))
      return false;
    a->r = rgba[0], a->g = rgba[1], a->b = rgba[2], a->a = rgba[3];
    SkelAtlasRegion* region;
    // The region is looked up once the other members have passed, so a fault in those is the one
    // reported.
    if (!FindRegion(r, path, &region, where)) return false;
    SkelRegionAttachment_SetRegion(a.get(), region);
    *out = std::move(a);
    return true;
  }
  if (type == "mesh" || type == "skinnedmesh" || type == "weightedmesh") {
    auto a = std::make_unique<SkelMeshAttachment>(name, path);
    // A mesh has no vertex count of its own in the text. The number of uv pairs sets it, so the
    // uvs must be read before the vertices and the triangles, which are checked against it.
    json_object* uvs = Member(o, "uvs");
    if (!uvs) return r.Fail(where + " has no uvs");
    if (!Numbers(r, uvs, where + " uvs", &a->regionUVs)) return false;
    if (a->regionUVs.size() % 2 || a->regionUVs.empty()) return r.Fail(where + ": the uvs must be pairs");
    // Tested on size_t, before the count is narrowed to int32_t.
    if (a->regionUVs.size() / 2 > size_t(kSkelMaxVertices)) return r.Fail(where + " has too many vertices");
    int32_t n = int32_t(a->regionUVs.size() / 2);
    // Values a little outside 0 to 1 are allowed, up to one region size beyond either edge.
    for (float uv : a->regionUVs)
      if (uv < -1 || uv > 2) return r.Fail(where + ": a uv lies far outside its region");
    if (!ReadVertices(r, o, n, a.get(), where)) return false;
    std::vector<float> tris;
    json_object* triangles = Member(o, "triangles");
    if (!triangles) return r.Fail(where + " has no triangles");
    if (!Numbers(r, triangles, where + " triangles", &tris)) return false;
    if (tris.size() % 3) return r.Fail(where + ": the triangles must be index triples");
    // Six indices per permitted vertex, which is two triangles for each.
    if (tris.size() > size_t(kSkelMaxVertices) * 6) return r.Fail(where + " has too many triangles");
    for (float t : tris) {
      // The index must be whole and below the vertex count before it is narrowed to uint16_t,
      // where a bad value would turn into some other index.
      if (t != std::floor(t) || t < 0 || t >= float(n))
        return r.Fail(where + ": a triangle names a vertex that does not exist");
      a->triangles.push_back(uint16_t(t));
    }
    if (!Int(r, o, "hull", 0, &a->hullLength, where) || !Float(r, o, "width", 0, &a->width, where) ||
        !Float(r, o, "height", 0, &a->height, where) || !Colour(r, o, "color", rgba, where))
      return false;
    // The hull is held against the vertex count n, so 0 (the default) and n both pass.
    if (a->hullLength < 0 || a->hullLength > n) return r.Fail(where + ": the hull is longer than the mesh");
    a->r = rgba[0], a->g = rgba[1], a->b = rgba[2], a->a = rgba[3];
    SkelAtlasRegion* region;
    if (!FindRegion(r, path, &region, where)) return false;
    a->region = region;
    // Comes after the region and the region uvs have both been set on the mesh.
    SkelMeshAttachment_UpdateUVs(a.get());
    *out = std::move(a);
    return true;
  }
  if (type == "linkedmesh") {
    auto a = std::make_unique<SkelMeshAttachment>(name, path);
    // The skin starts as "default" and the slot as -1; the slot is set by ReadSkin once the
    // attachment has been returned.
    PendingLink link{a.get(), "default", "", -1, where};
    bool inherit = true;
    if (!String(r, o, "parent", &link.parent, &present, where)) return false;
    if (!present) return r.Fail(where + " names no parent mesh");
    std::string skin;
    if (!String(r, o, "skin", &skin, &present, where)) return false;
    if (present) link.skin = skin;
    if (!Bool(r, o, "deform", true, &inherit, where) || !Float(r, o, "width", 0, &a->width, where) ||
        !Float(r, o, "height", 0, &a->height, where) || !Colour(r, o, "color", rgba, where))
      return false;
    a->inheritDeform = inherit;
    a->r = rgba[0], a->g = rgba[1], a->b = rgba[2], a->a = rgba[3];
    SkelAtlasRegion* region;
    if (!FindRegion(r, path, &region, where)) return false;
    // The mesh has its region but no geometry yet, so its uvs are not updated here. ResolveLinks
    // does so after copying the parent's.
    a->region = region;
    // Added last, after every check that can fail, so a refused mesh leaves no link behind. At
    // most one link is added per attachment, which ReadSkin counts on.
    r.links.push_back(std::move(link));
    *out = std::move(a);
    return true;
  }
  if (type == "path") {
    auto a = std::make_unique<SkelPathAttachment>(name);
    int32_t n = 0;
    if (!Bool(r, o, "closed", false, &a->closed, where) ||
        !Bool(r, o, "constantSpeed", true, &a->constantSpeed, where) ||
        !Int(r, o, "vertexCount", 0, &n, where))
      return false;
    // Per point the handle before it, the point and the handle after it.
    if (n < 3 || n > kSkelMaxVertices || n % 3)
      return r.Fail(where + ": the vertex count must be a multiple of 3 from 3 to " +
                    std::to_string(kSkelMaxVertices));
    // The count must be right before the vertices are read, because ReadVertices sizes and checks
    // everything by it.
    if (!ReadVertices(r, o, n, a.get(), where)) return false;
    if (json_object* lengths = Member(o, "lengths")) {
      if (!Numbers(r, lengths, where + " lengths", &a->lengths)) return false;
      // There is room for one length per three vertices: a path of 6 vertices may give at most 2.
      // Fewer, or none at all, are accepted.
      if (a->lengths.size() > size_t(n / 3)) return r.Fail(where + ": more lengths than curves");
    }
    *out = std::move(a);
    return true;
  }
  if (type == "point") {
    // A point has no region and no vertices, so nothing is looked up and a "path" or "name" in the
    // text has no effect.
    auto a = std::make_unique<SkelPointAttachment>(name);
    if (!Float(r, o, "x", 0, &a->x, where) || !Float(r, o, "y", 0, &a->y, where) ||
        !Float(r, o, "rotation", 0, &a->rotation, where))
      return false;
    *out = std::move(a);
    return true;
  }
  if (type == "clipping") {
    auto a = std::make_unique<SkelClippingAttachment>(name);
    std::string end;
    if (!String(r, o, "end", &end, &present, where)) return false;
    if (present) {
      // Works because the slots are read in full before any skin. Without an "end" the field keeps
      // its initial value.
      a->endSlot = SkelSkeletonData_FindSlotIndex(r.data, end.c_str());
      if (a->endSlot < 0) return r.Fail(where + ": end slot \"" + end + "\" does not exist");
    }
    int32_t n = 0;
    if (!Int(r, o, "vertexCount", 0, &n, where)) return false;
    // Three is the least that encloses an area. A missing count reads as 0 and is refused here
    // too.
    if (n < 3 || n > kSkelMaxVertices)
      return r.Fail(where + ": the vertex count must be 3 to " + std::to_string(kSkelMaxVertices));
    if (!ReadVertices(r, o, n, a.get(), where)) return false;
    *out = std::move(a);
    return true;
  }
  if (type == "boundingbox") {
    auto a = std::make_unique<SkelBoundingBoxAttachment>(name);
    // -1 stands for a count that was not given, so that it can be worked out from the vertices
    // below.
    int32_t n = -1;
    if (!Int(r, o, "vertexCount", -1, &n, where)) return false;
    if (n == -1) {
      // Without a count the vertices must be unweighted.
      json_object* v = Member(o, "vertices");
      if (!v || !json_object_is_type(v, json_type_array)) return r.Fail(where + " has no vertices");
      // A list of 8 numbers gives 4 vertices, which ReadVertices then finds to be exactly two
      // numbers each and takes as unweighted.
      size_t len = json_object_array_length(v);
      if (len % 2) return r.Fail(where + ": without a vertex count the vertices must be x, y pairs");
      // Capped at one above the limit, so that a huge list still fits int32_t and is then refused
      // by the range test below. An empty list gives 0 and is refused there as well.
      n = int32_t(std::min(len / 2, size_t(kSkelMaxVertices) + 1));
    }
    if (n < 1 || n > kSkelMaxVertices)
      return r.Fail(where + ": the vertex count must be 1 to " + std::to_string(kSkelMaxVertices));
    if (!ReadVertices(r, o, n, a.get(), where)) return false;
    *out = std::move(a);
    return true;
  }
  return r.Fail(where + ": attachment type \"" + type + "\" is not supported");
}

// `slots` null: a skin without attachments.
bool ReadSkin(Reader& r, const std::string& skinName, json_object* slots) {
  std::string where = "skin \"" + skinName + "\"";
  if (slots && !Object(r, slots, where)) return false;
  // Tested before the skin is built, so two skins of one name never stand side by side; the
  // look-ups by name would only ever find the first.
  if (SkelSkeletonData_FindSkin(r.data, skinName.c_str())) return r.Fail(where + " is named twice");
  if (int32_t(r.data->skins.size()) >= kSkelMaxItems) return r.Fail("too many skins");
  // Stays local until it is complete. If an attachment fails, the skin and its meshes are
  // destroyed, and links to them are left in the reader; no harm comes of it because a failure
  // ends the read before ResolveLinks.
  auto skin = std::make_unique<SkelSkin>();
  skin->name = skinName;
  if (slots) {
    json_object_object_foreach(slots, slotName, attachments) {
      // Slots are named in the text but stored by index, and the index is part of the key under
      // which the attachment is filed.
      int32_t slot = SkelSkeletonData_FindSlotIndex(r.data, slotName);
      std::string at = where + " slot \"" + std::string(slotName) + "\"";
      if (slot < 0) return r.Fail(at + " does not exist");
      if (!Object(r, attachments, at)) return false;
      json_object_object_foreach(attachments, attachmentName, value) {
        std::unique_ptr<SkelAttachment> a;
        // Remembered to see whether the next attachment turns out to be a linked mesh.
        size_t links = r.links.size();
        if (!ReadAttachment(r, value, attachmentName, &a,
                            at + " attachment \"" + std::string(attachmentName) + "\""))
          return false;
        // The list has grown, so its last entry belongs to the attachment just read. Its parent
        // will be sought at this same slot.
        if (r.links.size() > links) r.links.back().slot = slot;
        // Attachments are drawn from the same allowance as the animation keys read later.
        if (++r.keys > kSkelMaxKeys) return r.Fail("too many attachments");
        // A repeated name replaces the earlier attachment: a linked mesh among those goes unresolved.
        if (const SkelAttachment* old = SkelSkin_GetAttachment(skin.get(), slot, attachmentName))
          r.links.erase(std::remove_if(r.links.begin(), r.links.end(),
                                       [old](const PendingLink& l) { return l.mesh == old; }),
                        r.links.end());
        // Must follow the clean-up above: replacing an attachment destroys the old one, after
        // which its pointer could no longer be looked up and matched to a link.
        SkelSkin_AddAttachment(skin.get(), slot, attachmentName, std::move(a));
      }
    }
  }
  // Taken before the move below. Only the owning pointer moves, so the raw one stays good for as
  // long as the data lives.
  if (skinName == "default") r.data->defaultSkin = skin.get();
  r.data->skins.push_back(std::move(skin));
  return true;
}

// Accepts both forms of the member and passes each skin to ReadSkin, so the checks are the same
// for either.
bool ReadSkins(Reader& r, json_object* skins) {
  if (!skins) return true;
  if (json_object_is_type(skins, json_type_object)) {
    // A skin whose value is null reaches ReadSkin as a null pointer and becomes a skin without
    // attachments.
    json_object_object_foreach(skins, name, slots) {
      if (!ReadSkin(r, name, slots)) return false;
    }
    return true;
  }
  if (!Array(r, skins, "\"skins\"")) return false;
  for (size_t i = 0, n = json_object_array_length(skins); i < n; i++) {
    json_object* o = json_object_array_get_idx(skins, i);
    std::string where = "skin " + std::to_string(i), name;
    bool present;
    if (!Object(r, o, where) || !String(r, o, "name", &name, &present, where)) return false;
    if (!present) return r.Fail(where + " has no name");
    // May be null, which gives an empty skin just as in the object form.
    json_object* attachments = Member(o, "attachments");
    if (!ReadSkin(r, name, attachments)) return false;
  }
  return true;
}

// Every linked mesh takes its parent's geometry (the parent a mesh of its own, in the named skin
// at the same slot) and keeps its own region.
bool ResolveLinks(Reader& r) {
  // Run once all skins are in place, so a linked mesh may name a parent in a skin that comes later
  // in the text.
  for (PendingLink& l : r.links) {
    const SkelSkin* skin = SkelSkeletonData_FindSkin(r.data, l.skin.c_str());
    if (!skin) return r.Fail(l.where + ": skin \"" + l.skin + "\" does not exist");
    // The slot is that of the linked mesh, so a mesh of the right name under another slot is not
    // found.
    const SkelAttachment* parent = SkelSkin_GetAttachment(skin, l.slot, l.parent);
    if (!parent || parent->type != SKEL_ATTACHMENT_MESH)
      return r.Fail(l.where + ": parent mesh \"" + l.parent + "\" is not in skin \"" + l.skin + "\"");
    auto* p = static_cast<const SkelMeshAttachment*>(parent);
    if (p->parentMesh || p == l.mesh) return r.Fail(l.where + ": the parent is a linked mesh itself");
    SkelMeshAttachment* m = l.mesh;
    // The parent is remembered as well as copied. Both meshes belong to skins of the same skeleton
    // data, so the pointer lasts as long as they do.
    m->parentMesh = p;
    // Geometry is copied, not shared: each linked mesh holds its own vertices, uvs and triangles.
    m->bones = p->bones;
    m->vertices = p->vertices;
    m->worldVerticesLength = p->worldVerticesLength;
    m->regionUVs = p->regionUVs;
    m->triangles = p->triangles;
    m->hullLength = p->hullLength;
    // 0 counts as not given, since that is the default when the linked mesh is read. A parent 64
    // wide gives 64 to a child without a width, while a child with 32 keeps 32.
    if (m->width == 0) m->width = p->width;
    if (m->height == 0) m->height = p->height;
    // Needs the region uvs copied above together with the mesh's own region, which was set when it
    // was read.
    SkelMeshAttachment_UpdateUVs(m);
  }
  r.links.clear();
  return true;
}

// ---- constraints ----

// "bones" (a list of names) or one "bone", each an existing bone, none twice.
bool ReadConstraintBones(Reader& r, json_object* o, std::vector<SkelBoneData*>* bones,
                         const std::string& where) {
  // Names from either form are gathered first, so that the existence and repeat checks below are
  // written once. If both members are given, "bones" is used and "bone" is not looked at.
  std::vector<std::string> names;
  json_object* list = Member(o, "bones");
  if (list) {
    if (!Array(r, list, where + " bones")) return false;
    size_t n = json_object_array_length(list);
    if (n > size_t(kSkelMaxItems)) return r.Fail(where + " names too many bones");
    for (size_t i = 0; i < n; i++) {
      json_object* v = json_object_array_get_idx(list, i);
      if (!v || !json_object_is_type(v, json_type_string)) return r.Fail(where + " bones must be names");
      names.emplace_back(json_object_get_string(v), size_t(json_object_get_string_len(v)));
    }
  } else {
    std::string one;
    bool present;
    if (!String(r, o, "bone", &one, &present, where)) return false;
    if (present) names.push_back(one);
  }
  // Catches an empty list as well as the case where neither member is given.
  if (names.empty()) return r.Fail(where + " constrains no bone");
  for (const std::string& n : names) {
    SkelBoneData* b = SkelSkeletonData_FindBone(r.data, n.c_str());
    if (!b) return r.Fail(where + ": bone \"" + n + "\" does not exist");
    // Names are unique among bones, so comparing pointers is enough to find a repeat.
    if (std::find(bones->begin(), bones->end(), b) != bones->end())
      return r.Fail(where + ": bone \"" + n + "\" is named twice");
    // Keeps the order of the text, which ReadIk depends on to tell the parent bone from the child.
    bones->push_back(b);
  }
  return true;
}

bool ConstraintHeader(Reader& r, json_object* o, size_t i, const char* kind, std::string* name,
                      int32_t* order, std::string* where) {
  *where = std::string(kind) + " constraint " + std::to_string(i);
  // Until the name is known a fault is reported by position; afterwards `where` is rebuilt with
  // the name and serves the caller for its remaining checks.
  if (!Object(r, o, *where)) return false;
  bool present;
  if (!String(r, o, "name", name, &present, *where)) return false;
  if (!present) return r.Fail(*where + " has no name");
  *where = std::string(kind) + " constraint \"" + *name + "\"";
  // The default is the position within its own list, so the first ik and the first transform
  // constraint both get 0 when neither gives an order.
  if (!Int(r, o, "order", int32_t(i), order, *where)) return false;
  return true;
}

// A null result means the fault has already been recorded, so callers only need to return false.
SkelBoneData* TargetBone(Reader& r, json_object* o, const std::string& where) {
  std::string target;
  bool present;
  if (!String(r, o, "target", &target, &present, where)) return nullptr;
  if (!present) return r.Fail(where + " has no target"), nullptr;
  SkelBoneData* b = SkelSkeletonData_FindBone(r.data, target.c_str());
  if (!b) r.Fail(where + ": target bone \"" + target + "\" does not exist");
  return b;
}

bool ListOf(Reader& r, json_object* list, const char* key, size_t* n) {
  *n = 0;
  // A missing list is not a fault: the count stays 0 and the caller's loop does not run.
  if (!list) return true;
  if (!Array(r, list, std::string("\"") + key + "\"")) return false;
  *n = json_object_array_length(list);
  if (*n > size_t(kSkelMaxItems)) return r.Fail(std::string("too many ") + key + " constraints");
  return true;
}

bool ReadIk(Reader& r, json_object* list) {
  size_t n;
  if (!ListOf(r, list, "ik", &n)) return false;
  for (size_t i = 0; i < n; i++) {
    json_object* o = json_object_array_get_idx(list, i);
    auto c = std::make_unique<SkelIkConstraintData>();
    std::string where;
    bool bendPositive = true;
    // Evaluated from left to right, stopping at the first failure. ConstraintHeader has to come
    // first, as it fills `where` for the calls after it.
    if (!ConstraintHeader(r, o, i, "ik", &c->name, &c->order, &where) ||
        !ReadConstraintBones(r, o, &c->bones, where) || !(c->target = TargetBone(r, o, where)) ||
        !Float(r, o, "mix", 1, &c->mix, where) || !Bool(r, o, "bendPositive", true, &bendPositive, where))
      return false;
    // Names need only be unique among ik constraints. Animations look each kind up in its own
    // list, so a transform constraint may share the name.
    for (const auto& other : r.data->ikConstraints)
      if (other->name == c->name) return r.Fail(where + " is named twice");
    if (c->bones.size() > 2) return r.Fail(where + " constrains more than two bones");
    // Compares with the direct parent: a grandchild of the first bone is refused, and so is the
    // pair given child first.
    if (c->bones.size() == 2 && c->bones[1]->parent != c->bones[0])
      return r.Fail(where + ": the second bone must be a child of the first");
    for (const SkelBoneData* b : c->bones)
      if (b == c->target) return r.Fail(where + ": the target is one of its bones");
    // The flag becomes a sign, 1 or -1, the same form in which ik timelines store it.
    c->bendDirection = bendPositive ? 1 : -1;
    r.data->ikConstraints.push_back(std::move(c));
  }
  return true;
}

bool ReadTransformConstraints(Reader& r, json_object* list) {
  size_t n;
  if (!ListOf(r, list, "transform", &n)) return false;
  for (size_t i = 0; i < n; i++) {
    json_object* o = json_object_array_get_idx(list, i);
    auto c = std::make_unique<SkelTransformConstraintData>();
    std::string where;
    // The scale members default to 0, unlike those of a bone, because they are offsets and not
    // factors. The four mixes default to 1.
    if (!ConstraintHeader(r, o, i, "transform", &c->name, &c->order, &where) ||
        !ReadConstraintBones(r, o, &c->bones, where) || !(c->target = TargetBone(r, o, where)) ||
        !Float(r, o, "rotation", 0, &c->offsetRotation, where) || !Float(r, o, "x", 0, &c->offsetX, where) ||
        !Float(r, o, "y", 0, &c->offsetY, where) || !Float(r, o, "scaleX", 0, &c->offsetScaleX, where) ||
        !Float(r, o, "scaleY", 0, &c->offsetScaleY, where) ||
        !Float(r, o, "shearY", 0, &c->offsetShearY, where) ||
        !Float(r, o, "rotateMix", 1, &c->rotateMix, where) ||
        !Float(r, o, "translateMix", 1, &c->translateMix, where) ||
        !Float(r, o, "scaleMix", 1, &c->scaleMix, where) || !Float(r, o, "shearMix", 1, &c->shearMix, where))
      return false;
    for (const auto& other : r.data->transformConstraints)
      if (other->name == c->name) return r.Fail(where + " is named twice");
    for (const SkelBoneData* b : c->bones)
      if (b == c->target) return r.Fail(where + ": the target is one of its bones");
    r.data->transformConstraints.push_back(std::move(c));
  }
  return true;
}

// A mode member: absent gives the default, else one of the names (their index).
bool Mode(Reader& r, json_object* o, const char* key, const std::vector<const char*>& names, int32_t def,
          int32_t* out, const std::string& where) {
  // Gives the matching name's index, which the caller casts to an enumeration. The names must
  // therefore be listed in the order of the enumerators' values.
  std::string text;
  bool present;
  if (!String(r, o, key, &text, &present, where)) return false;
  *out = def;
  if (!present) return true;
  // An exact match is needed; "Percent" does not match "percent" and is refused below.
  for (size_t i = 0; i < names.size(); i++)
    if (text == names[i]) return *out = int32_t(i), true;
  return r.Fail(where + ": " + key + " \"" + text + "\" is unknown");
}

bool ReadPathConstraints(Reader& r, json_object* list) {
  size_t n;
  if (!ListOf(r, list, "path", &n)) return false;
  for (size_t i = 0; i < n; i++) {
    json_object* o = json_object_array_get_idx(list, i);
    auto c = std::make_unique<SkelPathConstraintData>();
    std::string where, target;
    bool present;
    // Plain integers because Mode is shared by three enumerations; they are cast once all members
    // have been read.
    int32_t position, spacing, rotate;
    if (!ConstraintHeader(r, o, i, "path", &c->name, &c->order, &where) ||
        !ReadConstraintBones(r, o, &c->bones, where) || !String(r, o, "target", &target, &present, where))
      return false;
    if (!present) return r.Fail(where + " has no target");
    // The target is a slot and is kept as an index. What the slot shows is not examined, since the
    // skins have not been read yet.
    c->target = SkelSkeletonData_FindSlotIndex(r.data, target.c_str());
    if (c->target < 0) return r.Fail(where + ": target slot \"" + target + "\" does not exist");
    // In each list a name's place is its enumerator's value. A new mode has to be added at the
    // matching place in both the list and the enumeration.
    if (!Mode(r, o, "positionMode", {"fixed", "percent"}, SKEL_POSITION_PERCENT, &position, where) ||
        !Mode(r, o, "spacingMode", {"length", "fixed", "percent"}, SKEL_SPACING_LENGTH, &spacing, where) ||
        !Mode(r, o, "rotateMode", {"tangent", "chain", "chainScale"}, SKEL_ROTATE_TANGENT, &rotate, where) ||
        !Float(r, o, "rotation", 0, &c->offsetRotation, where) ||
        !Float(r, o, "position", 0, &c->position, where) || !Float(r, o, "spacing", 0, &c->spacing, where) ||
        !Float(r, o, "rotateMix", 1, &c->rotateMix, where) ||
        !Float(r, o, "translateMix", 1, &c->translateMix, where))
      return false;
    c->positionMode = SkelPositionMode(position);
    c->spacingMode = SkelSpacingMode(spacing);
    c->rotateMode = SkelRotateMode(rotate);
    for (const auto& other : r.data->pathConstraints)
      if (other->name == c->name) return r.Fail(where + " is named twice");
    r.data->pathConstraints.push_back(std::move(c));
  }
  return true;
}

// The values read here are the event's own. An event key that leaves out "int" or "float" takes
// them over in ReadEventTimeline.
bool ReadEvents(Reader& r, json_object* events) {
  if (!events) return true;
  if (!Object(r, events, "\"events\"")) return false;
  // The names are the keys of a JSON object, of which json-c keeps one entry each, so no test for
  // repeats is made.
  json_object_object_foreach(events, name, o) {
    std::string where = "event \"" + std::string(name) + "\"";
    if (!Object(r, o, where)) return false;
    if (int32_t(r.data->events.size()) >= kSkelMaxItems) return r.Fail("too many events");
    auto e = std::make_unique<SkelEventData>();
    e->name = name;
    if (!Int(r, o, "int", 0, &e->intValue, where) || !Float(r, o, "float", 0, &e->floatValue, where) ||
        !String(r, o, "string", &e->stringValue, &e->hasString, where))
      return false;
    r.data->events.push_back(std::move(e));
  }
  return true;
}

// ---- animations ----

// Points along a cubic from (0, 0) to (1, 1) with control points (cx1, cy1), (cx2, cy2).
void BezierSamples(float cx1, float cy1, float cx2, float cy2, std::vector<float>* out) {
  // Starts at 1 because the point (0, 0) is known and left out; the last step has t = 1 and gives
  // (1, 1). With control points (0.5, 0) and (1, 1), the point at t = 0.5 is x = 0.1875 + 0.375 +
  // 0.125 = 0.6875 and y = 0.375 + 0.125 = 0.5.
  for (int32_t i = 1; i <= kSkelCurveSamples; i++) {
    float t = float(i) / float(kSkelCurveSamples), u = 1 - t;
    float x = 3 * u * u * t * cx1 + 3 * u * t * t * cx2 + t * t * t;
    float y = 3 * u * u * t * cy1 + 3 * u * t * t * cy2 + t * t * t;
    // Stored as x, y pairs, so one curve takes 2 * kSkelCurveSamples floats.
    out->push_back(x);
    out->push_back(y);
  }
}

// Adds one entry to curveTypes and one to curveIndex for each key that passes, so both stay in
// step with the key times. A key without a curve is linear.
bool ReadCurve(Reader& r, json_object* key, SkelTimeline* t, const std::string& where) {
  json_object* c = Member(key, "curve");
  uint8_t type = SKEL_CURVE_LINEAR;
  int32_t index = -1;
  if (c) {
    // Control points in the order cx1, cy1, cx2, cy2. These starting values lie on the straight
    // line from (0, 0) to (1, 1).
    float cv[4] = {0, 0, 1, 1};
    bool bezier = false;
    if (json_object_is_type(c, json_type_string)) {
      std::string s = json_object_get_string(c);
      if (s == "stepped")
        type = SKEL_CURVE_STEPPED;
      else if (s != "linear")
        return r.Fail(where + ": curve \"" + s + "\" is unknown");
    } else if (json_object_is_type(c, json_type_array)) {
      std::vector<float> v;
      if (!Numbers(r, c, where + " curve", &v)) return false;
      if (v.size() != 4) return r.Fail(where + ": a curve list holds four numbers");
      std::copy(v.begin(), v.end(), cv);
      // Both the list and the number form end up in `cv` and share the range check and the
      // sampling below.
      bezier = true;
    } else if (IsNumber(c)) {
      // The form with separate members: "curve" itself is cx1, while "c2", "c3" and "c4" supply
      // the others, with 0, 1 and 1 when missing.
      double d;
      if (!Number(r, c, where + " curve", &d)) return false;
      cv[0] = float(d);
      if (!Float(r, key, "c2", 0, &cv[1], where) || !Float(r, key, "c3", 1, &cv[2], where) ||
          !Float(r, key, "c4", 1, &cv[3], where))
        return false;
      bezier = true;
    } else {
      return r.Fail(where + ": the curve must be a name, a number or a list");
    }
    if (bezier) {
      // The curve's x must run from 0 to 1 for it to be a function of time.
      if (cv[0] < 0 || cv[0] > 1 || cv[2] < 0 || cv[2] > 1) return r.Fail(where + ": curve x outside 0 to 1");
      type = SKEL_CURVE_BEZIER;
      // The offset of the curve's first float, taken before the samples are added. The first curve
      // of a timeline gets 0 and the next 2 * kSkelCurveSamples; keys of the other types hold -1.
      index = int32_t(t->curveSamples.size());
      BezierSamples(cv[0], cv[1], cv[2], cv[3], &t->curveSamples);
    }
  }
  t->curveTypes.push_back(type);
  t->curveIndex.push_back(index);
  return true;
}

// Adds the key's time to the timeline. It runs before the key's values are read, and
// ReadEventTimeline takes the time back from the end of the list.
bool ReadTime(Reader& r, json_object* key, SkelTimeline* t, const std::string& where) {
  float time;
  if (!Float(r, key, "time", 0, &time, where)) return false;
  if (time < 0) return r.Fail(where + ": time is negative");
  // Keeps the times in rising order, with equal neighbours allowed. A key without a time reads as
  // 0, so it is refused once an earlier key lies above 0.
  if (!t->times.empty() && time < t->times.back()) return r.Fail(where + ": key times go backwards");
  if (++r.keys > kSkelMaxKeys) return r.Fail("too many keys");
  t->times.push_back(time);
  return true;
}

// A timeline of value keys (the named members, each with its default), curves between them.
bool ReadValueTimeline(Reader& r, json_object* list, SkelTimelineType type, int32_t index,
                       const std::vector<std::pair<const char*, float>>& members, SkelAnimation* anim,
                       const std::string& where) {
  // Here the list is required: a timeline that is named but null is a fault, while an empty list
  // is accepted and adds nothing.
  if (!Array(r, list, where)) return false;
  SkelTimeline t;
  t.type = type;
  t.index = index;
  // Each key adds exactly this many values, so those of key i start at i * valueCount.
  t.valueCount = int32_t(members.size());
  for (size_t i = 0, n = json_object_array_length(list); i < n; i++) {
    json_object* key = json_object_array_get_idx(list, i);
    std::string at = where + " key " + std::to_string(i);
    if (!Object(r, key, at) || !ReadTime(r, key, &t, at)) return false;
    for (const auto& [name, def] : members) {
      float v;
      if (!Float(r, key, name, def, &v, at)) return false;
      // The newer name of the one value of a rotate key.
      if (type == SKEL_TIMELINE_ROTATE && !Member(key, name) && !Float(r, key, "value", def, &v, at))
        return false;
      // Values go in the order of `members`. For a translate timeline with two keys the list is
      // x0, y0, x1, y1.
      t.values.push_back(v);
    }
    if (!ReadCurve(r, key, &t, at)) return false;
  }
  // Timelines without keys are dropped. ReadAnimations takes the last time of each stored
  // timeline, which requires that there is one.
  if (!t.times.empty()) anim->timelines.push_back(std::move(t));
  return true;
}

bool ReadBoneTimelines(Reader& r, json_object* bones, SkelAnimation* anim, const std::string& where) {
  if (!bones) return true;
  if (!Object(r, bones, where + " bones")) return false;
  json_object_object_foreach(bones, boneName, timelines) {
    std::string at = where + " bone \"" + std::string(boneName) + "\"";
    SkelBoneData* bone = SkelSkeletonData_FindBone(r.data, boneName);
    if (!bone) return r.Fail(at + " does not exist");
    if (!Object(r, timelines, at)) return false;
    // The kind decides the members and their defaults: scale falls back to 1, the others to 0. An
    // unknown kind is refused, unlike unknown members elsewhere, which are ignored.
    json_object_object_foreach(timelines, kind, list) {
      std::string tl = at + " " + std::string(kind);
      std::string k = kind;
      bool ok;
      if (k == "rotate")
        ok = ReadValueTimeline(r, list, SKEL_TIMELINE_ROTATE, bone->index, {{"angle", 0}}, anim, tl);
      else if (k == "translate")
        ok = ReadValueTimeline(r, list, SKEL_TIMELINE_TRANSLATE, bone->index, {{"x", 0}, {"y", 0}}, anim, tl);
      else if (k == "scale")
        ok = ReadValueTimeline(r, list, SKEL_TIMELINE_SCALE, bone->index, {{"x", 1}, {"y", 1}}, anim, tl);
      else if (k == "shear")
        ok = ReadValueTimeline(r, list, SKEL_TIMELINE_SHEAR, bone->index, {{"x", 0}, {"y", 0}}, anim, tl);
      else
        ok = r.Fail(tl + ": timelines of this kind are not supported");
      if (!ok) return false;
    }
  }
  return true;
}

bool ReadSlotTimelines(Reader& r, json_object* slots, SkelAnimation* anim, const std::string& where) {
  if (!slots) return true;
  if (!Object(r, slots, where + " slots")) return false;
  json_object_object_foreach(slots, slotName, timelines) {
    std::string at = where + " slot \"" + std::string(slotName) + "\"";
    int32_t slot = SkelSkeletonData_FindSlotIndex(r.data, slotName);
    if (slot < 0) return r.Fail(at + " does not exist");
    if (!Object(r, timelines, at)) return false;
    json_object_object_foreach(timelines, kind, list) {
      std::string tl = at + " " + std::string(kind);
      std::string k = kind;
      // Checked before the kind is known, so a value that is not a list is reported as such even
      // for a kind that does not exist.
      if (!Array(r, list, tl)) return false;
      SkelTimeline t;
      t.index = slot;
      size_t n = json_object_array_length(list);
      if (k == "attachment") {
        t.type = SKEL_TIMELINE_ATTACHMENT;
        for (size_t i = 0; i < n; i++) {
          json_object* key = json_object_array_get_idx(list, i);
          std::string ka = tl + " key " + std::to_string(i), name;
          bool present;
          if (!Object(r, key, ka) || !ReadTime(r, key, &t, ka) ||
              !String(r, key, "name", &name, &present, ka))
            return false;
          // `names` and `hasName` gain one entry per key alongside the times. A null or missing
          // name gives false, which keeps it apart from an empty one. No curve is read, as there
          // is nothing between two names to blend.
          t.names.push_back(name);
          t.hasName.push_back(present);
        }
      } else if (k == "color") {
        t.type = SKEL_TIMELINE_COLOR;
        t.valueCount = 4;
        for (size_t i = 0; i < n; i++) {
          json_object* key = json_object_array_get_idx(list, i);
          std::string kc = tl + " key " + std::to_string(i);
          // Set afresh for each key, so a key without a colour is opaque white and does not repeat
          // the key before it.
          float rgba[4] = {1, 1, 1, 1};
          if (!Object(r, key, kc) || !ReadTime(r, key, &t, kc) || !Colour(r, key, "color", rgba, kc) ||
              !ReadCurve(r, key, &t, kc))
            return false;
          // Four floats per key, in the order r, g, b, a, to agree with the valueCount of 4.
          t.values.insert(t.values.end(), rgba, rgba + 4);
        }
      } else {
        return r.Fail(tl + ": timelines of this kind are not supported");
      }
      if (!t.times.empty()) anim->timelines.push_back(std::move(t));
    }
  }
  return true;
}

// Shared by the three kinds of constraint, whose data types have a `name` in common. Gives the
// place in the list, or -1 if there is no such name.
template <typename T>
int32_t ConstraintIndex(const std::vector<std::unique_ptr<T>>& list, const char* name) {
  for (size_t i = 0; i < list.size(); i++)
    if (list[i]->name == name) return int32_t(i);
  return -1;
}

// Takes the whole animation object, because the three kinds sit in separate members of it. Each is
// optional.
bool ReadConstraintTimelines(Reader& r, json_object* o, SkelAnimation* anim, const std::string& where) {
  if (json_object* ik = Member(o, "ik")) {
    if (!Object(r, ik, where + " ik")) return false;
    json_object_object_foreach(ik, name, list) {
      std::string at = where + " ik constraint \"" + std::string(name) + "\"";
      int32_t index = ConstraintIndex(r.data->ikConstraints, name);
      if (index < 0) return r.Fail(at + " does not exist");
      if (!Array(r, list, at)) return false;
      SkelTimeline t;
      t.type = SKEL_TIMELINE_IK;
      t.index = index;
      // Not read through ReadValueTimeline, because the second value is a boolean in the text and
      // has to be turned into a number.
      t.valueCount = 2;
      for (size_t i = 0, n = json_object_array_length(list); i < n; i++) {
        json_object* key = json_object_array_get_idx(list, i);
        std::string ka = at + " key " + std::to_string(i);
        float mix;
        bool bend;
        if (!Object(r, key, ka) || !ReadTime(r, key, &t, ka) || !Float(r, key, "mix", 1, &mix, ka) ||
            !Bool(r, key, "bendPositive", true, &bend, ka) || !ReadCurve(r, key, &t, ka))
          return false;
        t.values.push_back(mix);
        // A key with "mix" 0.5 and "bendPositive" false is stored as 0.5, -1.
        t.values.push_back(bend ? 1.0f : -1.0f);
      }
      if (!t.times.empty()) anim->timelines.push_back(std::move(t));
    }
  }
  if (json_object* transform = Member(o, "transform")) {
    if (!Object(r, transform, where + " transform")) return false;
    json_object_object_foreach(transform, name, list) {
      std::string at = where + " transform constraint \"" + std::string(name) + "\"";
      int32_t index = ConstraintIndex(r.data->transformConstraints, name);
      if (index < 0) return r.Fail(at + " does not exist");
      if (!ReadValueTimeline(r, list, SKEL_TIMELINE_TRANSFORM, index,
                             {{"rotateMix", 1}, {"translateMix", 1}, {"scaleMix", 1}, {"shearMix", 1}}, anim,
                             at))
        return false;
    }
  }
  // "paths" is preferred, and "path" is looked at only when it is missing or null.
  json_object* paths = Member(o, "paths");
  if (!paths) paths = Member(o, "path");
  if (paths) {
    if (!Object(r, paths, where + " paths")) return false;
    json_object_object_foreach(paths, name, timelines) {
      std::string at = where + " path constraint \"" + std::string(name) + "\"";
      int32_t index = ConstraintIndex(r.data->pathConstraints, name);
      if (index < 0) return r.Fail(at + " does not exist");
      if (!Object(r, timelines, at)) return false;
      json_object_object_foreach(timelines, kind, list) {
        std::string k = kind, tl = at + " " + k;
        bool ok;
        if (k == "position")
          ok = ReadValueTimeline(r, list, SKEL_TIMELINE_PATH_POSITION, index, {{"position", 0}}, anim, tl);
        else if (k == "spacing")
          ok = ReadValueTimeline(r, list, SKEL_TIMELINE_PATH_SPACING, index, {{"spacing", 0}}, anim, tl);
        else if (k == "mix")
          ok = ReadValueTimeline(r, list, SKEL_TIMELINE_PATH_MIX, index,
                                 {{"rotateMix", 1}, {"translateMix", 1}}, anim, tl);
        else
          ok = r.Fail(tl + ": timelines of this kind are not supported");
        if (!ok) return false;
      }
    }
  }
  return true;
}

// Deform keys: per skin, slot and attachment, offsets from the attachment's setup vertices.
bool ReadDeformTimelines(Reader& r, json_object* deform, SkelAnimation* anim, const std::string& where) {
  if (!deform) return true;
  if (!Object(r, deform, where + " deform")) return false;
  json_object_object_foreach(deform, skinName, slots) {
    std::string ws = where + " deform skin \"" + std::string(skinName) + "\"";
    // Unlike the linked mesh case there is no default: the skin must be named and must exist, or
    // the read ends.
    const SkelSkin* skin = SkelSkeletonData_FindSkin(r.data, skinName);
    if (!skin) return r.Fail(ws + " does not exist");
    if (!Object(r, slots, ws)) return false;
    json_object_object_foreach(slots, slotName, attachments) {
      std::string wl = ws + " slot \"" + std::string(slotName) + "\"";
      int32_t slot = SkelSkeletonData_FindSlotIndex(r.data, slotName);
      if (slot < 0) return r.Fail(wl + " does not exist");
      if (!Object(r, attachments, wl)) return false;
      json_object_object_foreach(attachments, attachmentName, list) {
        std::string at = wl + " attachment \"" + std::string(attachmentName) + "\"";
        const SkelAttachment* a = SkelSkin_GetAttachment(skin, slot, attachmentName);
        if (!a) return r.Fail(at + " does not exist");
        // The cast below is valid only for attachments that carry vertices, so a region or a point
        // must be turned away first.
        if (!SkelAttachment_HasVertices(a)) return r.Fail(at + " has no vertices to deform");
        auto* va = static_cast<const SkelVertexAttachment*>(a);
        // A linked mesh has its parent's vertices by now, because ResolveLinks runs before the
        // animations are read.
        const int32_t length = SkelVertexAttachment_DeformLength(va);
        if (!Array(r, list, at)) return false;
        SkelTimeline t;
        t.type = SKEL_TIMELINE_DEFORM;
        t.index = slot;
        // The attachment is held by pointer and belongs to its skin, so a timeline must not be
        // used after that skin is gone.
        t.attachment = va;
        t.valueCount = length;
        for (size_t i = 0, n = json_object_array_length(list); i < n; i++) {
          json_object* key = json_object_array_get_idx(list, i);
          std::string ka = at + " key " + std::to_string(i);
          int32_t offset;
          if (!Object(r, key, ka) || !ReadTime(r, key, &t, ka) || !Int(r, key, "offset", 0, &offset, ka))
            return false;
          // Counted by full length, not by the values given, because that is what the key will
          // take up. The test comes before the list is enlarged.
          r.deformFloats += size_t(length);
          if (r.deformFloats > kMaxDeformFloats) return r.Fail("too many deform values");
          size_t base = t.values.size();
          // Each key is stored in full, starting as zeros, so a key without "vertices" means no
          // change from the setup.
          t.values.resize(base + size_t(length), 0.0f);
          if (json_object* v = Member(key, "vertices")) {
            std::vector<float> values;
            if (!Numbers(r, v, ka + " vertices", &values)) return false;
            // A negative offset is ruled out first, since the casts that follow would turn it into
            // a huge number. The rest is written as a subtraction so that no sum can overflow.
            if (offset < 0 || size_t(offset) > size_t(length) ||
                values.size() > size_t(length) - size_t(offset))
              return r.Fail(ka + ": the vertices run past the attachment's");
            // With a length of 8, an offset of 2 and three values a, b, c, the second key has base
            // 8, fills places 10 to 12 and reads 0, 0, a, b, c, 0, 0, 0.
            std::copy(values.begin(), values.end(), t.values.begin() + std::ptrdiff_t(base + size_t(offset)));
          }
          if (!ReadCurve(r, key, &t, ka)) return false;
        }
        if (!t.times.empty()) anim->timelines.push_back(std::move(t));
      }
    }
  }
  return true;
}

bool ReadEventTimeline(Reader& r, json_object* list, SkelAnimation* anim, const std::string& where) {
  if (!list) return true;
  if (!Array(r, list, where + " events")) return false;
  SkelTimeline t;
  t.type = SKEL_TIMELINE_EVENT;
  for (size_t i = 0, n = json_object_array_length(list); i < n; i++) {
    json_object* key = json_object_array_get_idx(list, i);
    std::string at = where + " event key " + std::to_string(i), name;
    bool present;
    if (!Object(r, key, at) || !ReadTime(r, key, &t, at) || !String(r, key, "name", &name, &present, at))
      return false;
    // Events must be read before the animations: the key's defaults come from the entry found
    // here, and the key keeps a pointer to it.
    const SkelEventData* data = SkelSkeletonData_FindEvent(r.data, name.c_str());
    if (!data) return r.Fail(at + ": event \"" + name + "\" does not exist");
    SkelEvent e;
    e.data = data;
    // The time that ReadTime has just added for this key, so the event and the timeline agree.
    e.time = t.times.back();
    // A missing "int" or "float" takes the event's own value. The text is not taken over: without
    // one, hasString is false and stringValue is empty.
    if (!Int(r, key, "int", data->intValue, &e.intValue, at) ||
        !Float(r, key, "float", data->floatValue, &e.floatValue, at) ||
        !String(r, key, "string", &e.stringValue, &e.hasString, at))
      return false;
    t.events.push_back(std::move(e));
  }
  if (!t.times.empty()) anim->timelines.push_back(std::move(t));
  return true;
}

bool ReadDrawOrderTimeline(Reader& r, json_object* list, SkelAnimation* anim, const std::string& where) {
  if (!list) return true;
  if (!Array(r, list, where + " draw order")) return false;
  SkelTimeline t;
  t.type = SKEL_TIMELINE_DRAW_ORDER;
  // The slots are complete by now, so each stored order covers all of them.
  int32_t slotCount = int32_t(r.data->slots.size());
  for (size_t i = 0, n = json_object_array_length(list); i < n; i++) {
    json_object* key = json_object_array_get_idx(list, i);
    std::string at = where + " draw order key " + std::to_string(i);
    if (!Object(r, key, at) || !ReadTime(r, key, &t, at)) return false;
    // Left empty when the key has no "offsets". Otherwise place p holds the setup index of the
    // slot to be drawn p-th.
    std::vector<int32_t> order;
    json_object* offsets = Member(key, "offsets");
    if (offsets) {
      if (!Array(r, offsets, at + " offsets")) return false;
      // Slots named in the offsets (in their setup order) move; the others keep their order in the
      // places left.
      order.assign(size_t(slotCount), -1);
      std::vector<int32_t> unchanged;
      // Walks the setup order once across all offsets. Slots passed on the way to a named one are
      // collected as unchanged.
      int32_t original = 0;
      for (size_t j = 0, m = json_object_array_length(offsets); j < m; j++) {
        json_object* off = json_object_array_get_idx(offsets, j);
        std::string ao = at + " offset " + std::to_string(j), slotName;
        bool present;
        int32_t shift;
        if (!Object(r, off, ao) || !String(r, off, "slot", &slotName, &present, ao) ||
            !Int(r, off, "offset", 0, &shift, ao))
          return false;
        int32_t slot = SkelSkeletonData_FindSlotIndex(r.data, slotName.c_str());
        if (slot < 0) return r.Fail(ao + ": slot \"" + slotName + "\" does not exist");
        // `original` stands one past the last slot moved, so naming the same slot twice is refused
        // here too.
        if (slot < original) return r.Fail(ao + ": offsets must follow the setup order of their slots");
        while (original < slot) unchanged.push_back(original++);
        // Summed in 64 bits, so that a large offset cannot overflow before the range test. That
        // test also has to come before the place is used as an index.
        int64_t target = int64_t(original) + shift;
        if (target < 0 || target >= slotCount || order[size_t(target)] != -1)
          return r.Fail(ao + ": the offset moves the slot outside the order or onto another");
        // With four slots and slot 0 moved by 2, order[2] becomes 0 and slots 1, 2 and 3 end up
        // unchanged.
        order[size_t(target)] = original++;
      }
      while (original < slotCount) unchanged.push_back(original++);
      // Fills the free places from the end, taking unchanged slots from the back so they keep
      // their order. In the example with four slots, place 3 gets 3, place 1 gets 2 and place 0
      // gets 1, giving 1, 2, 0, 3. Each moved slot took one place, so there are exactly as many
      // unchanged slots as free places.
      for (int32_t k = slotCount - 1; k >= 0; k--)
        if (order[size_t(k)] == -1) {
          order[size_t(k)] = unchanged.back();
          unchanged.pop_back();
        }
    }
    // Added even when empty, so that drawOrders keeps one entry per key time.
    t.drawOrders.push_back(std::move(order));
  }
  if (!t.times.empty()) anim->timelines.push_back(std::move(t));
  return true;
}

// Runs last, since the timelines refer to bones, slots, constraints, skins and events by index or
// pointer. A failing animation is dropped and ends the read.
bool ReadAnimations(Reader& r, json_object* animations) {
  if (!animations) return true;
  if (!Object(r, animations, "\"animations\"")) return false;
  json_object_object_foreach(animations, name, o) {
    std::string where = "animation \"" + std::string(name) + "\"";
    if (!Object(r, o, where)) return false;
    if (int32_t(r.data->animations.size()) >= kSkelMaxItems) return r.Fail("too many animations");
    auto anim = std::make_unique<SkelAnimation>();
    anim->name = name;
    // Two spellings are accepted, "drawOrder" first.
    json_object* drawOrder = Member(o, "drawOrder");
    if (!drawOrder) drawOrder = Member(o, "draworder");
    // Timelines are stored in the order of these calls: bones, slots, constraints, deform, events,
    // draw order.
    if (!ReadBoneTimelines(r, Member(o, "bones"), anim.get(), where) ||
        !ReadSlotTimelines(r, Member(o, "slots"), anim.get(), where) ||
        !ReadConstraintTimelines(r, o, anim.get(), where) ||
        !ReadDeformTimelines(r, Member(o, "deform") ? Member(o, "deform") : Member(o, "ffd"), anim.get(),
                             where) ||
        !ReadEventTimeline(r, Member(o, "events"), anim.get(), where) ||
        !ReadDrawOrderTimeline(r, drawOrder, anim.get(), where))
      return false;
    // The last time is the latest of its timeline because ReadTime refuses times that go
    // backwards. Reading it needs at least one key, which is why the functions above drop empty
    // timelines.
    for (const SkelTimeline& t : anim->timelines) anim->duration = std::max(anim->duration, t.times.back());
    r.data->animations.push_back(std::move(anim));
  }
  return true;
}

}  // namespace

// Keeps the atlas pointer for looking up regions in each later read, so the atlas must still exist
// then. The reader is released with SkelJson_Dispose.
SkelJson* SkelJson_Create(const SkelAtlas* atlas) {
  SkelJson* json = new SkelJson();
  json->atlas = atlas;
  return json;
}

void SkelJson_Dispose(SkelJson* json) { delete json; }

static SkelSkeletonData* ReadSkeletonData(SkelJson* json, const char* text, size_t length) {
  // Clears the message of the previous read, so after a success the error text is empty.
  json->error.clear();
  if (!text || length == 0) {
    json->error = "the skeleton text is empty";
    return nullptr;
  }
  // Tested before parsing, which also bounds the length ahead of its cast to int for json-c.
  if (length > kSkelMaxJsonBytes) {
    json->error = "the skeleton text is larger than " + std::to_string(kSkelMaxJsonBytes) + " bytes";
    return nullptr;
  }
  json_tokener* tok = json_tokener_new();
  if (!tok) {
    json->error = "out of memory";
    return nullptr;
  }
  // Strict parsing alone would refuse anything after the first value, so the flag for trailing
  // characters is needed beside it. Text that is not valid UTF-8 is refused.
  json_tokener_set_flags(
      tok, JSON_TOKENER_STRICT | JSON_TOKENER_ALLOW_TRAILING_CHARS | JSON_TOKENER_VALIDATE_UTF8);
  // The first value ends where the tokener stops; the rest of the text is not looked at.
  json_object* root = json_tokener_parse_ex(tok, text, int(length));
  // The error code has to be fetched before the tokener is freed.
  json_tokener_error jerr = json_tokener_get_error(tok);
  json_tokener_free(tok);
  if (!root) {
    json->error = std::string("the skeleton text is not JSON: ") +
                  (jerr == json_tokener_continue ? "it ends early" : json_tokener_error_desc(jerr));
    return nullptr;
  }
  // Owned here until the very end, so a return on failure frees whatever had been read.
  auto data = std::make_unique<SkelSkeletonData>();
  Reader r{json, data.get(), {}};
  bool ok = Object(r, root, "the skeleton text");
  if (ok) {
    if (json_object* sk = Member(root, "skeleton")) {
      ok = Object(r, sk, "\"skeleton\"") && Float(r, sk, "width", 0, &data->width, "\"skeleton\"") &&
           Float(r, sk, "height", 0, &data->height, "\"skeleton\"");
    }
  }
  // The order carries the references: slots need bones, constraints need bones and slots, skins
  // need both, links need all skins, and animations need everything before them. The first failure
  // skips the rest.
  ok = ok && ReadBones(r, Member(root, "bones")) && ReadSlots(r, Member(root, "slots")) &&
       ReadIk(r, Member(root, "ik")) && ReadTransformConstraints(r, Member(root, "transform")) &&
       ReadPathConstraints(r, Member(root, "path")) && ReadSkins(r, Member(root, "skins")) &&
       ResolveLinks(r) && ReadEvents(r, Member(root, "events")) &&
       ReadAnimations(r, Member(root, "animations"));
  // Releases the whole tree on success and failure alike. The texts and numbers taken from it were
  // copied, so nothing in the data refers to it.
  json_object_put(root);
  if (!ok) {
    json->error = r.error;
    return nullptr;
  }
  // Ownership passes to the caller, who hands the data back to SkelSkeletonData_Dispose.
  return data.release();
}

SkelSkeletonData* SkelJson_ReadSkeletonData(SkelJson* json, const char* text, size_t length) {
  if (!json) return nullptr;
  // A refusal is left in the reader's error text for the caller, which decides whether it is shown.
  return ReadSkeletonData(json, text, length);
}

void SkelSkeletonData_Dispose(SkelSkeletonData* data) { delete data; }

// ---- look-ups ----

SkelBoneData* SkelSkeletonData_FindBone(const SkelSkeletonData* data, const char* name) {
  // A walk through the list that returns the first match. During a read it sees only the bones
  // added so far, which is how ReadBones enforces parents before children.
  if (!data || !name) return nullptr;
  for (const auto& b : data->bones)
    if (b->name == name) return b.get();
  return nullptr;
}

// Goes through the index look-up, so null arguments and unknown names both arrive as -1 and give
// nullptr.
SkelSlotData* SkelSkeletonData_FindSlot(const SkelSkeletonData* data, const char* name) {
  int32_t i = SkelSkeletonData_FindSlotIndex(data, name);
  return i < 0 ? nullptr : data->slots[size_t(i)].get();
}

// Gives the place in data->slots, which is the same number as the slot's own index, or -1 for null
// arguments and unknown names.
int32_t SkelSkeletonData_FindSlotIndex(const SkelSkeletonData* data, const char* name) {
  if (!data || !name) return -1;
  for (size_t i = 0; i < data->slots.size(); i++)
    if (data->slots[i]->name == name) return int32_t(i);
  return -1;
}

// Used while reading to refuse repeated skins and later to find the skins of linked meshes and
// deform timelines.
SkelSkin* SkelSkeletonData_FindSkin(const SkelSkeletonData* data, const char* name) {
  if (!data || !name) return nullptr;
  for (const auto& s : data->skins)
    if (s->name == name) return s.get();
  return nullptr;
}

SkelEventData* SkelSkeletonData_FindEvent(const SkelSkeletonData* data, const char* name) {
  if (!data || !name) return nullptr;
  for (const auto& e : data->events)
    if (e->name == name) return e.get();
  return nullptr;
}

SkelAnimation* SkelSkeletonData_FindAnimation(const SkelSkeletonData* data, const char* name) {
  if (!data || !name) return nullptr;
  for (const auto& a : data->animations)
    if (a->name == name) return a.get();
  return nullptr;
}

void SkelSkin_AddAttachment(SkelSkin* skin, int32_t slotIndex, const std::string& name,
                            std::unique_ptr<SkelAttachment> attachment) {
  // Taken before the move, after which `attachment` is empty.
  SkelAttachment* raw = attachment.get();
  auto key = std::make_pair(slotIndex, name);
  // The key is the pair of slot and name, so one name may be used under several slots of a skin.
  auto it = skin->attachments.find(key);
  if (it != skin->attachments.end()) {
    // A repeated name replaces the earlier attachment in its place.
    for (auto& entry : skin->order)
      if (entry.second == it->second.get()) entry.second = raw;
    // Destroys the old attachment, so it has to come after the loop above, which still compares
    // with the old pointer.
    it->second = std::move(attachment);
    return;
  }
  // The map owns the attachment; `order` keeps only its pointer, to remember the sequence in which
  // attachments were added.
  skin->attachments.emplace(key, std::move(attachment));
  skin->order.emplace_back(slotIndex, raw);
}

SkelAttachment* SkelSkin_GetAttachment(const SkelSkin* skin, int32_t slotIndex, const std::string& name) {
  // A null skin counts as one without attachments. The result still belongs to the skin and ceases
  // to be valid when that entry is replaced.
  if (!skin) return nullptr;
  auto it = skin->attachments.find(std::make_pair(slotIndex, name));
  return it == skin->attachments.end() ? nullptr : it->second.get();
}
