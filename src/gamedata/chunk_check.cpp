// The container walk and the layout checks of every chunk that the runner core reads (general
// header, options, languages, scripts, global init code, time lines, objects, rooms, texture pages
// and textures, texts). Other chunks are checked by the checks their subsystems register.
#include "gamedata/chunk_check.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "gamedata/chunk_dispatch.h"
#include "gamedata/code_chunk_check.h"
#include "gamedata/game_header.h"
#include "gamedata/le_bytes.h"
#include "gamedata/room_layer_check.h"

// An empty chunk text marks a fault that belongs to no chunk, such as a bad container header, so
// the message then leaves the chunk out.
void GameDataError_Format(const GameDataError* e, char* out, size_t capacity) {
  if (e->chunk[0])
    std::snprintf(out, capacity, "bad game data: chunk %s at offset %u (0x%x): %s", e->chunk, e->offset,
                  e->offset, e->message);
  else
    std::snprintf(out, capacity, "bad game data at offset %u (0x%x): %s", e->offset, e->offset, e->message);
}

// The shared end of the failure path. A null error record is allowed and simply drops the details,
// so a caller that wants only the verdict can pass none. A message longer than its buffer is cut
// off but still terminated.
static void SetError(GameDataError* e, uint32_t code, uint32_t offset, const char* format, va_list args) {
  if (!e) return;
  if (code)
    ChunkCode_Text(code, e->chunk);
  else
    e->chunk[0] = 0;
  e->offset = offset;
  std::vsnprintf(e->message, sizeof e->message, format, args);
}

// Returns false in every case, so that a check can record its fault and give up in one return
// statement. The offset counts from the start of the whole data, not of the chunk, and the chunk
// named is the one in c->code at the time of the call.
bool ChunkCheck_Fail(ChunkCheck* c, uint32_t offset, const char* format, ...) {
  va_list args;
  va_start(args, format);
  SetError(c->error, c->code, offset, format, args);
  va_end(args);
  return false;
}

// Most other checks rest on this one: a record must lie wholly between bodyStart and bodyEnd, the
// latter exclusive. Offset 0 is refused even for a record of no bytes, so callers whose format
// uses 0 for an empty slot must skip it first.
bool ChunkCheck_Record(ChunkCheck* c, uint32_t offset, uint64_t bytes, const char* what) {
  if (offset == 0) return ChunkCheck_Fail(c, offset, "%s: offset is 0", what);
  // The sum is made in 64 bits because offset and size both come from the data: 0xFFFFFFF0 plus 32
  // would wrap to 16 in 32 bits and pass.
  if (offset < c->bodyStart || uint64_t(offset) + bytes > c->bodyEnd)
    return ChunkCheck_Fail(c, offset, "%s: %llu bytes at offset %u lie outside the chunk body (%u to %u)",
                           what, (unsigned long long)bytes, offset, c->bodyStart, c->bodyEnd);
  return true;
}

// Leaves *value untouched on failure, so callers may use it only after a true result.
bool ChunkCheck_Word(ChunkCheck* c, uint32_t offset, uint32_t* value, const char* what) {
  if (!ChunkCheck_Record(c, offset, 4, what)) return false;
  *value = Le_ReadU32(c->data + offset);
  return true;
}

// Checks a count word followed by that many 4-byte words; a count of 3 needs 16 bytes. What those
// words point to is left to the caller. After success the count is bounded by the body size, which
// keeps the 4 * i offsets in the callers' loops from wrapping.
bool ChunkCheck_List(ChunkCheck* c, uint32_t offset, uint32_t* count, const char* what) {
  if (!ChunkCheck_Word(c, offset, count, what)) return false;
  // The count word had to pass on its own before it could be read; only now is the real size
  // known. The 4ull keeps the product in 64 bits for counts near the 32-bit limit.
  if (!ChunkCheck_Record(c, offset, 4 + 4ull * *count, what)) return false;
  return true;
}

// A reference points at the first character, with the length word in the four bytes before it and
// a zero byte after the text. For reference 100 and length 5, the length is at 96, the characters
// at 100 to 104 and the zero at 105. The limit is the whole data, not the chunk body, as texts may
// lie in another chunk. Faults are reported at the field that holds the reference.
bool ChunkCheck_Text(ChunkCheck* c, uint32_t fieldOffset, uint32_t ref, bool optional, const char* what) {
  if (ref == 0) return optional ? true : ChunkCheck_Fail(c, fieldOffset, "%s: text offset is 0", what);
  // Keeps ref - 4 from going below 0 and the length word inside the data, so that the next read is
  // in bounds.
  if (ref < 4 || ref > c->size)
    return ChunkCheck_Fail(c, fieldOffset, "%s: text offset %u lies outside the data", what, ref);
  uint32_t length = Le_ReadU32(c->data + ref - 4);
  if (uint64_t(ref) + length + 1 > c->size)
    return ChunkCheck_Fail(c, fieldOffset, "%s: text at %u of length %u runs past the end of the data", what,
                           ref, length);
  // A zero inside the text would make its length word disagree with the length found by scanning
  // for the terminator.
  if (std::memchr(c->data + ref, 0, length))
    return ChunkCheck_Fail(c, fieldOffset, "%s: text at %u is shorter than its length word %u", what, ref,
                           length);
  if (c->data[ref + length] != 0)
    return ChunkCheck_Fail(c, fieldOffset, "%s: text at %u of length %u is not terminated", what, ref,
                           length);
  return true;
}

// Only -1 can stand for "no code", and only where allowNone permits it; other negative values
// fail. A negative codeEntryCount means that the number of entries is not known, and then no upper
// limit is applied.
bool ChunkCheck_CodeIndex(ChunkCheck* c, uint32_t fieldOffset, int32_t index, bool allowNone,
                          const char* what) {
  if (index == -1 && allowNone) return true;
  if (index < 0) return ChunkCheck_Fail(c, fieldOffset, "%s: code entry index %d is negative", what, index);
  if (c->codeEntryCount >= 0 && index >= c->codeEntryCount)
    return ChunkCheck_Fail(c, fieldOffset, "%s: code entry index %d is not below the code entry count %d",
                           what, index, c->codeEntryCount);
  return true;
}

namespace {

// Three codes stand for the one general header. The framing walk uses this to refuse a second
// header even under a different code, and GameData_Check uses it to find the layout version.
bool IsHeaderCode(uint32_t code) {
  return code == ChunkCodeOf("GEN8") || code == ChunkCodeOf("GEN7") || code == ChunkCodeOf("GENL");
}

// With start 20 and length 12, the body covers 28 to 39 and the next chunk header is at 40.
struct ChunkPlace {
  uint32_t code;
  uint32_t start;   // offset of the chunk header
  uint32_t length;  // body length
};

// Facts that one chunk's check leaves for checks of other chunks.
struct CrossFacts {
  bool haveObjects = false;
  // One byte for each slot of the object list, 0 where the slot's offset is 0. An object index
  // must therefore be below the size and also hit a slot that is filled.
  std::vector<uint8_t> objectPresent;
  bool haveRooms = false;
  std::vector<uint8_t> roomPresent;
  uint32_t headerCode = 0;
  // Kept until all chunks have been checked, because the room chunk may come after the header. The
  // field offset lets a late failure still point at the word at fault.
  std::vector<std::pair<uint32_t, int32_t>> roomOrder;      // field offset, room index
  std::vector<std::pair<uint32_t, int32_t>> placedObjects;  // field offset, object index
};

// These two readers check no bounds: the caller must already have had the word accepted by a
// record, word, list or body-size check.
inline uint32_t U32(const ChunkCheck* c, uint32_t offset) { return Le_ReadU32(c->data + offset); }
inline int32_t S32(const ChunkCheck* c, uint32_t offset) { return Le_ReadS32(c->data + offset); }

// Compares the size of the body with a number of 4-byte words counted from its start. The count is
// 64-bit so that sums built from 32-bit counts in the data do not wrap before the comparison.
bool CheckBodyWords(ChunkCheck* c, uint64_t words, const char* what) {
  if (uint64_t(c->bodyEnd - c->bodyStart) < words * 4)
    return ChunkCheck_Fail(c, c->bodyStart, "%s needs %llu bytes, the chunk holds %u", what,
                           (unsigned long long)(words * 4), c->bodyEnd - c->bodyStart);
  return true;
}

// Word index of the room count in the general header, by byte-code version.
int HeaderRoomCountWord(int version) {
  if (version < 8) return 9;
  if (version <= 9) return 25;
  if (version == 10) return 26;
  if (version == 11) return 28;
  if (version == 12) return 30;
  if (version == 13) return 31;
  return 32;
}

// Works in two steps: first the fixed words up to the room count, then, once that count can be
// read, the room order behind it. Needs dataVersion and layerMode to be set already, which
// GameData_Check does before it checks the chunks.
bool CheckHeader(ChunkCheck* c, CrossFacts* f) {
  const uint32_t b = c->bodyStart;
  int v = c->dataVersion;
  uint64_t need = 12;
  if (v >= 8) need = 18;
  if (v >= 10) need = 26;
  if (v >= 11) need = 28;
  if (v >= 12) need = 30;
  if (v >= 13) need = 31;
  if (v >= 14) need = 33;
  int countWord = HeaderRoomCountWord(v);
  // Makes sure that the count word itself is covered. For version 10 the table gives 26 words, but
  // the count is word 26, so 27 are needed.
  if (need < uint64_t(countWord) + 1) need = uint64_t(countWord) + 1;
  if (!CheckBodyWords(c, need, "the general header")) return false;
  uint32_t rooms = U32(c, b + 4 * countWord);
  // For version 16 in layer mode with 5 rooms this is 32 + 1 + 5 + 11 = 49 words, or 196 bytes.
  uint64_t total = uint64_t(countWord) + 1 + rooms;
  if (c->layerMode && v >= 14) total += 11;  // 40 skipped bytes and the game speed
  if (!CheckBodyWords(c, total, "the general header with its room order")) return false;
  if (!ChunkCheck_Text(c, b + 4, U32(c, b + 4), true, "game file name")) return false;
  if (!ChunkCheck_Text(c, b + 8, U32(c, b + 8), true, "configuration name")) return false;
  if (!ChunkCheck_Text(c, b + 40, U32(c, b + 40), true, "game name")) return false;
  if (v >= 10 && !ChunkCheck_Text(c, b + 100, U32(c, b + 100), true, "display name")) return false;
  for (uint32_t i = 0; i < rooms; i++) {
    uint32_t at = b + 4 * (countWord + 1 + i);
    f->roomOrder.push_back({at, S32(c, at)});
  }
  // The cross-reference check needs the code under which the header was found, to name the right
  // chunk when a room order entry is wrong.
  f->headerCode = c->code;
  return true;
}

bool CheckOptions(ChunkCheck* c) {
  const uint32_t b = c->bodyStart;
  if (!CheckBodyWords(c, 1, "the options record")) return false;
  uint64_t countWord;
  // The sign of the first word chooses the layout. A negative word means a versioned record with
  // the constant count in word 15; otherwise the count follows the fixed words, at 34 or, from
  // data version 5, at 35.
  if (S32(c, b) < 0) {
    if (!CheckBodyWords(c, 2, "the options record")) return false;
    if (U32(c, b + 4) != 2) return true;  // another layout version: nothing is read
    if (!CheckBodyWords(c, 16, "the options record")) return false;
    if (!ChunkCheck_Text(c, b + 52, U32(c, b + 52), true, "option text")) return false;
    countWord = 15;
  } else {
    countWord = c->dataVersion >= 5 ? 35 : 34;
    if (!CheckBodyWords(c, countWord + 1, "the options record")) return false;
    if (!ChunkCheck_Text(c, b + 26 * 4, U32(c, b + 26 * 4), true, "option text")) return false;
  }
  uint32_t k = U32(c, b + 4 * uint32_t(countWord));
  // Each constant takes two words, a name and a value reference, so 3 constants in the versioned
  // layout need 16 + 6 = 22 words. Neither reference may be 0.
  if (!CheckBodyWords(c, countWord + 1 + 2ull * k, "the option constants")) return false;
  for (uint32_t i = 0; i < k; i++) {
    uint32_t at = b + 4 * uint32_t(countWord + 1 + 2ull * i);
    if (!ChunkCheck_Text(c, at, U32(c, at), false, "constant name")) return false;
    if (!ChunkCheck_Text(c, at + 4, U32(c, at + 4), false, "constant value")) return false;
  }
  return true;
}

bool CheckLanguages(ChunkCheck* c) {
  const uint32_t b = c->bodyStart;
  if (!CheckBodyWords(c, 3, "the language header")) return false;
  uint64_t languages = U32(c, b + 4), entries = U32(c, b + 8);
  // Both counts come from the data: bound each before multiplying, so the product cannot wrap.
  uint64_t bodyWords = (c->bodyEnd - c->bodyStart) / 4;
  // Dividing instead of multiplying keeps the test free of overflow, and entries + 2 is never 0.
  // Once past it, languages * (entries + 2) is at most bodyWords.
  if (entries > bodyWords || languages > bodyWords / (entries + 2))
    return ChunkCheck_Fail(c, b + 4, "%llu languages of %llu entries do not fit the chunk",
                           (unsigned long long)languages, (unsigned long long)entries);
  // After the three header words come one text per entry, then entries + 2 texts for each
  // language: 3 languages of 10 entries take 3 + 10 + 36 = 49 words. All words from the fourth on
  // are text references, so one loop covers both parts.
  if (!CheckBodyWords(c, 3 + entries + languages * (entries + 2), "the language table")) return false;
  uint64_t words = 3 + entries + languages * (entries + 2);
  for (uint64_t w = 3; w < words; w++) {
    uint32_t at = b + uint32_t(4 * w);
    if (!ChunkCheck_Text(c, at, U32(c, at), false, "language text")) return false;
  }
  return true;
}

bool CheckScripts(ChunkCheck* c) {
  uint32_t n;
  if (!ChunkCheck_List(c, c->bodyStart, &n, "script list")) return false;
  for (uint32_t i = 0; i < n; i++) {
    uint32_t e = U32(c, c->bodyStart + 4 + 4 * i);
    // An empty slot is valid and keeps its index; it has to be skipped here because the record
    // check refuses offset 0.
    if (e == 0) continue;
    if (!ChunkCheck_Record(c, e, 8, "script entry")) return false;
    if (!ChunkCheck_Text(c, e, U32(c, e), false, "script name")) return false;
    if (!ChunkCheck_CodeIndex(c, e + 4, S32(c, e + 4), false, "script code")) return false;
  }
  return true;
}

// Has the shape of an offset list, but its words are code entry indices themselves, so they are
// checked in place and 0 is an ordinary index.
bool CheckGlobalInit(ChunkCheck* c) {
  uint32_t n;
  if (!ChunkCheck_List(c, c->bodyStart, &n, "global init list")) return false;
  for (uint32_t i = 0; i < n; i++) {
    uint32_t at = c->bodyStart + 4 + 4 * i;
    if (!ChunkCheck_CodeIndex(c, at, S32(c, at), false, "global init code")) return false;
  }
  return true;
}

// An action list {s32 count, count offsets}; only the first action's ninth word is read.
bool CheckActions(ChunkCheck* c, uint32_t at, const char* what) {
  int32_t count = S32(c, at);
  if (count < 0) return ChunkCheck_Fail(c, at, "%s: action count %d is negative", what, count);
  if (!ChunkCheck_Record(c, at, 4 + 4ull * uint32_t(count), what)) return false;
  if (count == 0) return true;
  // The other offsets in the list are not followed. The first must lead to 36 bytes, which just
  // takes in the ninth word, at byte 32.
  uint32_t action = U32(c, at + 4);
  if (!ChunkCheck_Record(c, action, 36, "action record")) return false;
  return ChunkCheck_CodeIndex(c, action + 32, S32(c, action + 32), false, "action code");
}

bool CheckTimeLines(ChunkCheck* c) {
  uint32_t n;
  if (!ChunkCheck_List(c, c->bodyStart, &n, "time line list")) return false;
  for (uint32_t i = 0; i < n; i++) {
    uint32_t e = U32(c, c->bodyStart + 4 + 4 * i);
    if (e == 0) continue;
    if (!ChunkCheck_Record(c, e, 8, "time line entry")) return false;
    if (!ChunkCheck_Text(c, e, U32(c, e), false, "time line name")) return false;
    uint32_t moments = U32(c, e + 4);
    // The moments are pairs of words from e + 8 on, so 2 moments make the entry 24 bytes long. The
    // size is checked before the loop reads any pair.
    if (!ChunkCheck_Record(c, e, 8 + 8ull * moments, "time line moments")) return false;
    for (uint32_t m = 0; m < moments; m++) {
      // The second word of the pair holds the offset of the event entry: e + 12 for moment 0, e +
      // 20 for moment 1.
      uint32_t entry = U32(c, e + 12 + 8 * m);
      if (!ChunkCheck_Record(c, entry, 4, "moment event entry")) return false;
      if (!CheckActions(c, entry, "moment event entry")) return false;
    }
  }
  return true;
}

constexpr int kEventKinds = 15;
// Events of this kind carry an object index as their sub-kind, so their limit is the object count
// and not kMaxSubKind.
constexpr int kCollisionKind = 4;
constexpr int32_t kMaxSubKind = 255;

// The entries vary in size, so each part is accepted before the count in it is used: fixed fields,
// shape points, event kinds, then each kind's event list and actions. Parent indices are collected
// on the way and the chains are walked only after all of them are known to be valid.
bool CheckObjects(ChunkCheck* c, CrossFacts* f) {
  uint32_t n;
  if (!ChunkCheck_List(c, c->bodyStart, &n, "object list")) return false;
  f->haveObjects = true;
  f->objectPresent.assign(n, 0);
  // Filled before the entries are checked, because an object may name a parent that stands later
  // in the list.
  for (uint32_t i = 0; i < n; i++) f->objectPresent[i] = U32(c, c->bodyStart + 4 + 4 * i) != 0;
  std::vector<int32_t> parents(n, -1);
  int v = c->dataVersion;
  for (uint32_t i = 0; i < n; i++) {
    uint32_t e = U32(c, c->bodyStart + 4 + 4 * i);
    if (e == 0) continue;
    uint32_t pointsAt = v >= 9 ? 80 : 68;
    uint64_t kindsAt;
    if (v <= 5) {
      if (!ChunkCheck_Record(c, e, 36, "object entry")) return false;
      kindsAt = 32;
    } else {
      if (!ChunkCheck_Record(c, e, pointsAt, "object entry")) return false;
      int32_t points = S32(c, e + 64);
      if (points < 0) return ChunkCheck_Fail(c, e + 64, "object shape point count %d is negative", points);
      // The event kinds follow the points, at 8 bytes per point: from version 9 an entry with 3
      // points has them at 80 + 24 = 104. Negative counts were refused above, as the cast would
      // turn them into huge ones.
      kindsAt = pointsAt + 8ull * uint32_t(points);
      if (!ChunkCheck_Record(c, e, kindsAt + 4, "object shape points")) return false;
    }
    if (!ChunkCheck_Text(c, e, U32(c, e), false, "object name")) return false;
    int32_t parent = S32(c, e + 24);
    // Any negative parent means none. A parent must be a filled slot, which also lets the chain
    // walk below index parents without a further check.
    if (parent >= 0 && (uint32_t(parent) >= n || !f->objectPresent[parent]))
      return ChunkCheck_Fail(c, e + 24, "object %u names parent %d, which does not exist", i, parent);
    parents[i] = parent;
    uint32_t kinds = U32(c, e + uint32_t(kindsAt));
    if (kinds > kEventKinds)
      return ChunkCheck_Fail(c, e + uint32_t(kindsAt), "object %u has %u event kinds, at most %d are known",
                             i, kinds, kEventKinds);
    if (!ChunkCheck_Record(c, e, kindsAt + 4 + 4ull * kinds, "object event kinds")) return false;
    for (uint32_t k = 0; k < kinds; k++) {
      uint32_t listAt = U32(c, e + uint32_t(kindsAt) + 4 + 4 * k);
      uint32_t count;
      if (!ChunkCheck_List(c, listAt, &count, "event list")) return false;
      for (uint32_t j = 0; j < count; j++) {
        uint32_t ev = U32(c, listAt + 4 + 4 * j);
        if (!ChunkCheck_Record(c, ev, 8, "event entry")) return false;
        int32_t sub = S32(c, ev);
        // The kind is the position in the outer list. With 20 objects a collision event may name 0
        // to 19, while other kinds allow 0 to 255.
        int32_t limit = k == kCollisionKind ? int32_t(n) - 1 : kMaxSubKind;
        if (sub < 0 || sub > limit)
          return ChunkCheck_Fail(c, ev, "event of kind %u has sub-kind %d, outside 0 to %d", k, sub, limit);
        if (!CheckActions(c, ev + 4, "event entry")) return false;
      }
    }
  }
  // A parent chain that comes back on itself would make every walk up the chain endless.
  for (uint32_t i = 0; i < n; i++) {
    int32_t p = parents[i];
    for (uint32_t steps = 0; p >= 0; steps++) {
      // Two tests are needed. Reaching i again finds a loop that i is part of; the step limit
      // finds a loop further up that i only leads into, since a chain without a loop has fewer
      // than n ancestors.
      if (steps >= n || uint32_t(p) == i)
        return ChunkCheck_Fail(c, U32(c, c->bodyStart + 4 + 4 * i) + 24, "object %u is its own ancestor", i);
      p = parents[p];
    }
  }
  return true;
}

// A room's list whose offset may be 0 (an empty list), each entry a record of `bytes` bytes.
bool CheckRoomList(ChunkCheck* c, uint32_t fieldAt, uint32_t bytes, uint32_t maxCount, const char* what,
                   uint32_t* listAt, uint32_t* count) {
  *listAt = U32(c, fieldAt);
  *count = 0;
  // The zero count set above tells the caller that there is nothing to walk; *listAt is then 0 and
  // must not be read from.
  if (*listAt == 0) return true;
  if (!ChunkCheck_List(c, *listAt, count, what)) return false;
  if (*count > maxCount)
    return ChunkCheck_Fail(c, *listAt, "%s has %u entries, at most %u fit", what, *count, maxCount);
  for (uint32_t i = 0; i < *count; i++)
    if (!ChunkCheck_Record(c, U32(c, *listAt + 4 + 4 * i), bytes, what)) return false;
  return true;
}

// Room and code references are checked at once, but the objects named by placed instances are only
// noted for CheckCrossReferences, as the object chunk may come later.
bool CheckRooms(ChunkCheck* c, CrossFacts* f) {
  uint32_t n;
  if (!ChunkCheck_List(c, c->bodyStart, &n, "room list")) return false;
  f->haveRooms = true;
  f->roomPresent.assign(n, 0);
  // The placed-instance records listed so far: a bit for each byte of the chunk body, where every
  // listed record lies (a set of offsets cost a node allocation for each of a game's instances).
  std::vector<uint64_t> placed((uint64_t(c->bodyEnd - c->bodyStart) + 63) / 64);
  for (uint32_t i = 0; i < n; i++) {
    uint32_t r = U32(c, c->bodyStart + 4 + 4 * i);
    if (r == 0) continue;
    f->roomPresent[i] = 1;
    if (!ChunkCheck_Record(c, r, 88, "room record")) return false;
    // The version is the signed upper half of the word at 0x24: 0x00020001 gives 2. From version 2
    // the record has one more word, the layer list offset at 0x58, hence 92 bytes instead of 88.
    int32_t version = int16_t(U32(c, r + 0x24) >> 16);
    if (version >= 2 && !ChunkCheck_Record(c, r, 92, "room record")) return false;
    if (!ChunkCheck_Text(c, r, U32(c, r), false, "room name")) return false;
    if (!ChunkCheck_Text(c, r + 4, U32(c, r + 4), true, "room caption")) return false;
    if (!ChunkCheck_CodeIndex(c, r + 0x20, S32(c, r + 0x20), true, "room creation code")) return false;
    uint32_t at, count;
    if (!CheckRoomList(c, r + 0x28, 40, 8, "background list", &at, &count)) return false;
    if (!CheckRoomList(c, r + 0x2C, 56, 8, "view list", &at, &count)) return false;
    if (!CheckRoomList(c, r + 0x30, 40, 0xffffffffu, "placed-instance list", &at, &count)) return false;
    for (uint32_t k = 0; k < count; k++) {
      uint32_t inst = U32(c, at + 4 + 4 * k);
      // The loader rewrites the code words of each placed instance; a record reached twice would
      // have its already rewritten words taken for code entry indices.
      const uint32_t bit = inst - c->bodyStart;
      uint64_t& word = placed[bit / 64];
      if (word & (uint64_t(1) << (bit % 64)))
        return ChunkCheck_Fail(c, at + 4 + 4 * k, "placed-instance record at %u is listed twice", inst);
      word |= uint64_t(1) << (bit % 64);
      f->placedObjects.push_back({inst + 8, S32(c, inst + 8)});
      if (!ChunkCheck_CodeIndex(c, inst + 0x10, S32(c, inst + 0x10), true, "instance creation code"))
        return false;
      if (!ChunkCheck_CodeIndex(c, inst + 0x24, S32(c, inst + 0x24), true, "instance pre-creation code"))
        return false;
    }
    if (!CheckRoomList(c, r + 0x34, 48, 0xffffffffu, "tile list", &at, &count)) return false;
    if (version >= 2) {
      if (!ChunkCheck_RoomLayers(c, U32(c, r + 0x58))) return false;
    }
  }
  return true;
}

bool CheckTexturePages(ChunkCheck* c) {
  uint32_t n;
  if (!ChunkCheck_List(c, c->bodyStart, &n, "texture page list")) return false;
  for (uint32_t i = 0; i < n; i++) {
    uint32_t e = U32(c, c->bodyStart + 4 + 4 * i);
    if (e != 0 && !ChunkCheck_Record(c, e, 22, "texture page entry")) return false;  // 0: no record
  }
  return true;
}

bool CheckTextures(ChunkCheck* c) {
  uint32_t n;
  if (!ChunkCheck_List(c, c->bodyStart, &n, "texture list")) return false;
  uint32_t entryBytes = c->layerMode ? 12 : 8;
  for (uint32_t i = 0; i < n; i++) {
    uint32_t e = U32(c, c->bodyStart + 4 + 4 * i);
    if (!ChunkCheck_Record(c, e, entryBytes, "texture entry")) return false;
    // The image offset is the last word of the entry, at e + 8 in layer mode and e + 4 otherwise.
    // Only its first byte is required to lie in the chunk; the image's extent is not checked here.
    if (!ChunkCheck_Record(c, U32(c, e + entryBytes - 4), 1, "texture image")) return false;
  }
  return true;
}

bool CheckStrings(ChunkCheck* c) {
  uint32_t n;
  if (!ChunkCheck_List(c, c->bodyStart, &n, "text list")) return false;
  for (uint32_t i = 0; i < n; i++) {
    uint32_t at = c->bodyStart + 4 + 4 * i;
    uint32_t e = U32(c, at);
    // Five bytes are the length word and the terminator of an empty text. They must be accepted
    // before the length is read for the full size: a text of 7 characters needs 12 bytes.
    if (!ChunkCheck_Record(c, e, 5, "text entry")) return false;
    if (!ChunkCheck_Record(c, e, 5ull + U32(c, e), "text entry")) return false;
    // Text references point past the length word, hence e + 4. This adds the tests for the
    // terminator and for zeros inside the text.
    if (!ChunkCheck_Text(c, at, e + 4, false, "text entry")) return false;
  }
  return true;
}

bool CheckCoreChunk(ChunkCheck* c, CrossFacts* f) {
  switch (c->code) {
    case ChunkCodeOf("GEN7"):
    case ChunkCodeOf("GEN8"):
    case ChunkCodeOf("GENL"): return CheckHeader(c, f);
    case ChunkCodeOf("OPTN"): return CheckOptions(c);
    case ChunkCodeOf("LANG"): return CheckLanguages(c);
    case ChunkCodeOf("SCPT"): return CheckScripts(c);
    case ChunkCodeOf("GLOB"): return CheckGlobalInit(c);
    case ChunkCodeOf("TMLN"): return CheckTimeLines(c);
    case ChunkCodeOf("OBJT"): return CheckObjects(c, f);
    case ChunkCodeOf("ROOM"): return CheckRooms(c, f);
    case ChunkCodeOf("TPAG"): return CheckTexturePages(c);
    case ChunkCodeOf("TXTR"): return CheckTextures(c);
    case ChunkCodeOf("STRG"): return CheckStrings(c);
    // Accepting unknown codes here leaves them to the check that a subsystem may have registered,
    // which GameData_Check runs next.
    default: return true;  // CODE, VARI and FUNC are checked together once every chunk is placed
  }
}

// Runs after the chunk checks, when the facts from all chunks are in, so the order of chunks in
// the container does not matter.
bool CheckCrossReferences(ChunkCheck* c, CrossFacts* f, const std::vector<ChunkPlace>& places) {
  // Points the check back at a chunk already walked, so that a failure names the chunk holding the
  // bad reference and not the last one checked. When no chunk has the code, c stays as it was.
  auto enter = [&](uint32_t code) {
    for (const ChunkPlace& p : places)
      if (p.code == code) {
        c->code = code;
        c->bodyStart = p.start + 8;
        c->bodyEnd = p.start + 8 + p.length;
      }
  };
  // A room order without a room chunk fails at its first entry, because roomPresent is then empty.
  if (f->haveRooms || !f->roomOrder.empty()) {
    enter(f->headerCode);
    for (auto [at, room] : f->roomOrder)
      if (room < 0 || size_t(room) >= f->roomPresent.size() || !f->roomPresent[room])
        return ChunkCheck_Fail(c, at, "the room order names room %d, which does not exist", room);
  }
  enter(ChunkCodeOf("ROOM"));
  // A negative object index passes as no object. Without an object chunk any index from 0 up
  // fails.
  for (auto [at, object] : f->placedObjects)
    if (object >= 0 && (size_t(object) >= f->objectPresent.size() || !f->objectPresent[object]))
      return ChunkCheck_Fail(c, at, "a placed instance names object %d, which does not exist", object);
  return true;
}

}  // namespace

namespace {

// The container's header and chunk headers, read through `read`: every chunk's place, or false with the
// fault. Only 8-byte headers are read, so that a file can be judged before it is read whole. The chunks
// seen so far are kept in a set besides the list: a container of many small chunks costs no more than
// one walk. A code no loader knows is no fault of the framing: the chunk walk reports it in its own words.
bool CheckFraming(ChunkCheck* c, uint64_t size, ContainerReadFn read, void* context,
                  std::vector<ChunkPlace>* places) {
  uint8_t head[8];
  // Must come before the size is narrowed to 32 bits below, or a larger file would be judged by
  // its remainder.
  if (size > 0xFFFFFFFFull)
    return ChunkCheck_Fail(c, 0, "%llu bytes are more than a container can hold", (unsigned long long)size);
  if (size < 8) return ChunkCheck_Fail(c, 0, "%u bytes are too few for the container header", uint32_t(size));
  if (!read(context, 0, head, 8)) return ChunkCheck_Fail(c, 0, "the container header could not be read");
  if (std::memcmp(head, "FORM", 4) != 0) return ChunkCheck_Fail(c, 0, "the data does not start with FORM");
  const uint32_t total = uint32_t(size);
  // The length word counts what follows the 8-byte container header, so data of 100 bytes must say
  // 92.
  if (Le_ReadU32(head + 4) != total - 8)
    return ChunkCheck_Fail(c, 4, "the container's length word says %u bytes follow, the data holds %u",
                           Le_ReadU32(head + 4), total - 8);

  std::unordered_set<uint32_t> seen;
  bool header = false;
  for (uint32_t pos = 8; pos < total;) {
    // Cleared so that a broken header is not blamed on the chunk before it; the new code is set as
    // soon as it has been read.
    c->code = 0;
    if (total - pos < 8) return ChunkCheck_Fail(c, pos, "a chunk header runs past the end of the data");
    if (!read(context, pos, head, 8)) return ChunkCheck_Fail(c, pos, "the chunk header could not be read");
    uint32_t code = Le_ReadU32(head), length = Le_ReadU32(head + 4);
    c->code = code;
    // The subtraction cannot wrap, as at least 8 bytes are known to be left. With 100 bytes in all
    // and a header at 60, a body may hold 32. This also keeps pos from wrapping when it is moved
    // on.
    if (length > total - pos - 8)
      return ChunkCheck_Fail(c, pos + 4,
                             "the chunk's body of %u bytes runs past the end of the data (%u left)", length,
                             total - pos - 8);
    if (!seen.insert(code).second) return ChunkCheck_Fail(c, pos, "the chunk appears a second time");
    // The header decides how every other chunk is read: there must be one layout, not two.
    if (IsHeaderCode(code)) {
      if (header) return ChunkCheck_Fail(c, pos, "a second general header");
      header = true;
    }
    if (places) places->push_back({code, pos, length});
    pos += 8 + length;
  }
  c->code = 0;
  return true;
}

// Does no bounds check of its own and relies on CheckFraming, which asks only for 8-byte headers
// that it knows to lie inside the size.
bool ReadFromMemory(void* context, uint64_t offset, uint8_t* into, uint32_t count) {
  std::memcpy(into, static_cast<const uint8_t*>(context) + offset, count);
  return true;
}

}  // namespace

// Judges the framing alone, without the data in memory, and keeps no list of chunks. The size is
// clamped only for the check's own field; the full 64-bit size goes to CheckFraming, which refuses
// one that is too large.
bool GameData_CheckFraming(uint64_t size, ContainerReadFn read, void* context, GameDataError* error) {
  ChunkCheck c{};
  c.size = size > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(size);
  c.error = error;
  return CheckFraming(&c, size, read, context, nullptr);
}

// The steps depend on each other: framing gives the chunk places, the header gives the layout, the
// byte code gives the limit for code indices, and only then can chunks be checked. References
// between chunks come last. The first fault ends the check.
bool GameData_Check(const uint8_t* data, uint32_t size, int32_t codeEntryCount, GameDataError* error) {
  ChunkCheck c{};
  c.data = data;
  c.size = size;
  c.dataVersion = kDefaultDataVersion;
  c.codeEntryCount = codeEntryCount;
  c.error = error;
  if (!data) return ChunkCheck_Fail(&c, 0, "there is no data");
  std::vector<ChunkPlace> places;
  // The const_cast only fits the pointer to the reader's context type; ReadFromMemory does not
  // write through it.
  if (!CheckFraming(&c, size, ReadFromMemory, const_cast<uint8_t*>(data), &places)) return false;

  // The general header decides the layout of the other chunks, whatever its place.
  for (const ChunkPlace& p : places) {
    if (IsHeaderCode(p.code) && p.length >= 4) {
      // The version is the second byte of the header's body, and layer mode comes from its twelfth
      // word, which is read only when the body has the 48 bytes to hold it. Without a usable
      // header the default version stays and layer mode is off.
      c.dataVersion = data[p.start + 9];
      c.layerMode = p.length >= 48 && Le_ReadU32(data + p.start + 8 + 44) >= 2;
      break;
    }
  }

  // Byte code: its code entries count as code entry indices besides the compiled game's.
  CodeChunkPlace code, vari, func;
  for (const ChunkPlace& p : places) {
    CodeChunkPlace* place = p.code == ChunkCodeOf("CODE")   ? &code
                            : p.code == ChunkCodeOf("VARI") ? &vari
                            : p.code == ChunkCodeOf("FUNC") ? &func
                                                            : nullptr;
    if (place) *place = {p.start + 8, p.length};
  }
  if (code.length >= 4) {
    // The top bit is masked off, so the count cannot turn negative and switch off the limit in
    // ChunkCheck_CodeIndex.
    int32_t entries = int32_t(Le_ReadU32(data + code.bodyStart) & 0x7FFFFFFF);
    // The larger count wins: with 50 compiled entries and 80 in the byte code, indices up to 79
    // pass. An unknown count of -1 becomes the byte code's count.
    if (c.codeEntryCount < entries) c.codeEntryCount = entries;
  }

  CrossFacts facts;
  for (const ChunkPlace& p : places) {
    if (p.length == 0) continue;  // announced and skipped by the dispatcher
    c.code = p.code;
    c.bodyStart = p.start + 8;
    c.bodyEnd = p.start + 8 + p.length;
    if (!CheckCoreChunk(&c, &facts)) return false;
    // A registered check runs after the core check of the same chunk and sees the same body limits
    // and layout. A chunk with no loader, or a loader with no check, passes.
    const ChunkLoaderEntry* entry = GameData_FindChunkLoader(p.code);
    if (entry && entry->check && !entry->check(&c)) return false;
  }
  if (!CodeChunks_Check(&c, code, vari, func)) return false;
  return CheckCrossReferences(&c, &facts, places);
}
