/*
 * Keeps a ranked table of ten scores in memory and turns it into bytes and back. Adding a score
 * pushes the lower places down and raises a changed flag, which decides whether
 * HighScore_SaveIfChanged writes at all. Encoding, decoding, saving and loading each clear that
 * flag, so a table just stored or read counts as unchanged.
 */
#include "lib/highscore.h"

#include <cstring>

#include "lib/save_area.h"

namespace {

struct Place {
  bool hasName = false;
  std::string name;
  int32_t score = 0;
};

Place s_places[10];
// Counted from 0, while place arguments count from 1. A score that beats no place leaves it alone.
int32_t s_last = 0;
bool s_changed = false;
std::string s_emptyName = "<nobody>";

void PutU32(std::string* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

bool GetU32(const std::string& in, size_t* pos, uint32_t* v) {
  // The size is tested first because the unsigned subtraction would wrap on fewer than 4 bytes.
  if (in.size() < 4 || *pos > in.size() - 4) return false;
  *v = 0;
  for (int i = 0; i < 4; ++i) *v |= static_cast<uint32_t>(static_cast<uint8_t>(in[*pos + i])) << (8 * i);
  *pos += 4;
  return true;
}

const char kFileName[] = "hiscore.dat";
// The longest name the file reads back.
const size_t kNameMaxBytes = 256;

}  // namespace

void HighScore_Init() {
  for (Place& p : s_places) {
    p.hasName = true;
    p.name = s_emptyName;
    p.score = 0;
  }
}

void HighScore_Clear() { HighScore_Init(); }

void HighScore_Set(int32_t place, const char* name, int32_t score) {
  if (place < 1 || place > 10) return;
  Place& p = s_places[place - 1];
  p.hasName = true;
  p.name = name ? name : "";
  p.score = score;
}

void HighScore_Add(const char* name, int32_t score) {
  int found = -1;
  // The first strictly lower score gives the slot: adding 50 to 90, 50, 20 finds index 2, and 20
  // moves down.
  for (int i = 0; i < 10 && found < 0; ++i)
    if (s_places[i].score < score) found = i;
  if (found < 0) return;
  s_last = found;
  // Goes from the bottom up so that each place is copied before it is overwritten; the tenth entry
  // drops out.
  for (int i = 9; i > found; --i) s_places[i] = s_places[i - 1];
  s_places[found].hasName = true;
  s_places[found].name = name ? name : "";
  s_places[found].score = score;
  s_changed = true;
}

const char* HighScore_GetName(int32_t place) {
  if (place < 1 || place > 10 || !s_places[place - 1].hasName) return nullptr;
  return s_places[place - 1].name.c_str();
}

int32_t HighScore_GetScore(int32_t place) { return place < 1 || place > 10 ? 0 : s_places[place - 1].score; }
int32_t HighScore_LastPlace() { return s_last; }
bool HighScore_Changed() { return s_changed; }
// Shows from the next HighScore_Init or HighScore_Clear on; names already in the table stay.
void HighScore_SetEmptyName(const char* name) { s_emptyName = name ? name : ""; }
void HighScore_Show() {}

std::string HighScore_Encode() {
  std::string out = "HISC";
  // Holds the place of the total length, filled in at offset 4 once the size is known.
  PutU32(&out, 0);
  for (const Place& p : s_places) {
    if (!p.hasName) {
      PutU32(&out, 0);
      PutU32(&out, 0);
      continue;
    }
    // A longer name ends the reading of the file, losing it and every place below it: it is kept
    // whole in the table but written cut, never inside a character.
    size_t n = p.name.size();
    if (n > kNameMaxBytes) {
      n = kNameMaxBytes;
      while (n > 0 && (static_cast<uint8_t>(p.name[n]) & 0xC0) == 0x80) --n;
    }
    // The length leaves out the padding: a 5-byte name writes 5, its bytes, then three 0xF0.
    PutU32(&out, static_cast<uint32_t>(n));
    out.append(p.name, 0, n);
    while (out.size() % 4) out.push_back(static_cast<char>(0xF0));
    PutU32(&out, static_cast<uint32_t>(p.score));
  }
  uint32_t length = static_cast<uint32_t>(out.size());
  for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<char>((length >> (8 * i)) & 0xFF);
  s_changed = false;
  return out;
}

bool HighScore_Decode(const std::string& bytes) {
  s_changed = false;
  size_t pos = 4;
  uint32_t length;
  if (bytes.size() < 8 || memcmp(bytes.data(), "HISC", 4) != 0 || !GetU32(bytes, &pos, &length)) return false;
  if (length > bytes.size()) return false;
  for (Place& p : s_places) {
    uint32_t n;
    if (!GetU32(bytes, &pos, &n)) break;
    // The position is at most the size here, so the subtraction cannot wrap. Stopping leaves the
    // lower places as they were before the call.
    if (n > kNameMaxBytes || n > bytes.size() - pos) {
      p.hasName = false;
      p.name.clear();
      break;
    }
    if (n == 0) {
      p.hasName = false;
      p.name.clear();
    } else {
      p.hasName = true;
      p.name.assign(bytes, pos, n);
      pos += n;
      // Skips the padding, so 17 becomes 20. This may pass the end of the bytes; GetU32 then fails
      // and ends the loop.
      pos = (pos + 3) & ~static_cast<size_t>(3);
    }
    uint32_t score;
    if (!GetU32(bytes, &pos, &score)) break;
    p.score = static_cast<int32_t>(score);
  }
  return true;
}

void HighScore_Save(const std::string& path) {
  std::string bytes = HighScore_Encode();
  // A table that cannot be written is dropped without a word: the player has no remedy at shut-down.
  std::string unreported;
  LoadSave_WriteResolved(path, bytes.data(), bytes.size(), &unreported);
  s_changed = false;
}

void HighScore_Load(const std::string& path) {
  std::string bytes;
  if (LoadSave_ReadFile(path, &bytes)) HighScore_Decode(bytes);
  s_changed = false;
}

void HighScore_LoadDefault() { HighScore_Load(LoadSave_SavePath(kFileName)); }

void HighScore_SaveIfChanged() {
  if (s_changed) HighScore_Save(LoadSave_SavePath(kFileName));
}
