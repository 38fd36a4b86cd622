/*
 * Finds the chunks of a debug-symbol file and turns their offsets into line tables, source texts
 * and instance names. DebugSymbols_Load walks the chunk headers once and leaves pointers into the
 * caller's bytes in g_DebugSymbols, copying nothing, so those bytes must outlive it. The offsets
 * inside the chunks are not looked at until DebugSymbols_ReadLines or DebugSymbols_InstanceName
 * follows them and checks each against the file size. DebugSymbols_ReadLines copies what it reads,
 * while DebugSymbols_InstanceName returns a pointer into the file's bytes.
 */
#include "gamedata/debug_symbols.h"

#include <cstdio>
#include <cstring>
#include <map>

#include "gamedata/gamedata_log.h"
#include "gamedata/le_bytes.h"

DebugSymbols g_DebugSymbols;

void DebugSymbols_Load(const uint8_t* data, uint32_t size) {
  // Resetting first keeps chunk pointers of an earlier file from surviving when this one is
  // refused below.
  g_DebugSymbols = DebugSymbols();
  g_DebugSymbols.data = data;
  g_DebugSymbols.size = size;
  // The length word counts what follows the 8-byte header: a file of 100 bytes must say 92.
  if (!data || size < 8 || Le_ReadU32(data + 4) != size - 8) return;
  for (uint32_t pos = 8; pos < size;) {
    if (size - pos < 8) break;
    uint32_t code = Le_ReadU32(data + pos), length = Le_ReadU32(data + pos + 4);
    // At least 8 bytes are known to remain, so the subtraction cannot wrap, whereas pos + 8 +
    // length could.
    if (length > size - pos - 8) {
      GAMEDATA_ERROR_PRINT("debug symbols: chunk at offset %u runs past the end of the file; ignored\n", pos);
      // No chunk is read from a damaged file, but its bytes stay: the debugger is sent the file whole.
      g_DebugSymbols = DebugSymbols();
      g_DebugSymbols.data = data;
      g_DebugSymbols.size = size;
      return;
    }
    char name[5];
    ChunkCode_Text(code, name);
    GAMEDATA_DEBUG_PRINT("Process Chunk: %s   %d\n", name, int(length));
    const uint8_t* body = data + pos + 8;
    // A chunk too short for its count word is passed over as if it were absent.
    if (length >= 4) {
      if (code == ChunkCodeOf("DBGI")) {
        g_DebugSymbols.dbgi = body + 4;
        g_DebugSymbols.dbgiLength = length - 4;
        // The count is stored as the file gives it; OffsetTable compares it with the chunk length
        // before it is used.
        g_DebugSymbols.dbgiCount = Le_ReadU32(body);
      } else if (code == ChunkCodeOf("SCPT")) {
        g_DebugSymbols.scpt = body + 4;
        g_DebugSymbols.scptLength = length - 4;
        g_DebugSymbols.scptCount = Le_ReadU32(body);
      } else if (code == ChunkCodeOf("INST")) {
        uint32_t count = Le_ReadU32(body);
        // The list must fit the chunk; a count beyond it keeps only what is there.
        uint32_t fits = (length - 4) / 4;
        // A chunk of 20 bytes has room for (20 - 4) / 4 = 4 entries, so a count of 9 becomes 4 and
        // DebugSymbols_InstanceName can rely on instCount.
        g_DebugSymbols.instCount = count < fits ? count : fits;
        g_DebugSymbols.instList = body + 4;
      }
    }
    pos += 8 + length;
  }
}

namespace {

std::string Say(const char* format, uint32_t a, uint32_t b = 0) {
  char text[160];
  std::snprintf(text, sizeof text, format, a, b);
  return text;
}

// The offset table of a chunk: its count must fit the chunk, and the chunk the file.
bool OffsetTable(const DebugSymbols& s, const uint8_t* table, uint32_t length, uint32_t count,
                 const char* chunk, std::string* why) {
  // An absent chunk is no error; the callers then take its count as 0.
  if (!table) return true;
  // The sum is made in 64 bits so that a large length cannot wrap back into range.
  if (table < s.data || uint64_t(table - s.data) + length > s.size) {
    *why = std::string(chunk) + " lies outside the file";
    return false;
  }
  if (count > length / 4) {
    *why = chunk + Say(" lists %u entries but holds room for %u", count, length / 4);
    return false;
  }
  return true;
}

bool ReadTables(const DebugSymbols& s, DebugLineData* out, std::string* why) {
  if (!OffsetTable(s, s.dbgi, s.dbgiLength, s.dbgiCount, "DBGI", why)) return false;
  uint32_t count = s.dbgi ? s.dbgiCount : 0;
  out->tableOf.assign(count, -1);
  // Maps a table's file offset to its index in out->tables, so that entries with the same offset
  // share one copy.
  std::map<uint32_t, int32_t> seen;
  // Tables can never hold more words than the file: overlapping ones that would are damage.
  uint64_t words = 0;
  for (uint32_t i = 0; i < count; i++) {
    uint32_t at = Le_ReadU32(s.dbgi + 4 * size_t(i));
    // The entry keeps the -1 it was given by assign.
    if (at == 0) continue;
    auto known = seen.find(at);
    if (known != seen.end()) {
      out->tableOf[i] = known->second;
      continue;
    }
    if (at > s.size || s.size - at < 4) {
      *why = Say("DBGI entry %u: table offset %u lies outside the file", i, at);
      return false;
    }
    uint32_t n = Le_ReadU32(s.data + at);
    // Dividing the bytes left avoids multiplying n by 4, which could wrap for a huge count.
    if (n > (s.size - at - 4) / 4) {
      *why = Say("DBGI entry %u: %u words run past the end of the file", i, n);
      return false;
    }
    if (n % 2) {
      *why = Say("DBGI entry %u: an odd word count (%u) for pairs", i, n);
      return false;
    }
    // The count word is included, and shared tables were skipped above. In a file of 400 bytes, or
    // 100 words, two distinct tables of 60 words add up to 122 and are refused. This also bounds
    // the memory used.
    words += 1 + uint64_t(n);
    if (words > s.size / 4) {
      *why = Say("DBGI entry %u: tables overlap", i);
      return false;
    }
    std::vector<CodeLinePair> pairs(n / 2);
    const uint8_t* p = s.data + at + 4;
    for (uint32_t k = 0; k < n / 2; k++, p += 8) {
      pairs[k] = {Le_ReadS32(p), Le_ReadS32(p + 4)};
      if (pairs[k].pc < 0 || pairs[k].position < 0) {
        *why = Say("DBGI entry %u: pair %u is negative", i, k);
        return false;
      }
      // Equal program counters may follow each other; only a step back is refused.
      if (k > 0 && pairs[k].pc < pairs[k - 1].pc) {
        *why = Say("DBGI entry %u: pair %u is out of program-counter order", i, k);
        return false;
      }
    }
    // Taken before push_back, so it is the position the new table will get.
    int32_t index = int32_t(out->tables.size());
    out->tables.push_back(std::move(pairs));
    seen[at] = index;
    out->tableOf[i] = index;
  }
  return true;
}

bool ReadSources(const DebugSymbols& s, DebugLineData* out, std::string* why) {
  if (!OffsetTable(s, s.scpt, s.scptLength, s.scptCount, "SCPT", why)) return false;
  uint32_t count = s.scpt ? s.scptCount : 0;
  out->sourceOf.assign(count, -1);
  std::map<uint32_t, int32_t> seen;
  uint64_t bytes = 0;
  for (uint32_t i = 0; i < count; i++) {
    uint32_t at = Le_ReadU32(s.scpt + 4 * size_t(i));
    if (at == 0) continue;
    auto known = seen.find(at);
    if (known != seen.end()) {
      out->sourceOf[i] = known->second;
      continue;
    }
    // Even an empty text needs its NUL, so an offset equal to the file size is refused.
    if (at >= s.size) {
      *why = Say("SCPT entry %u: text offset %u lies outside the file", i, at);
      return false;
    }
    const void* end = std::memchr(s.data + at, 0, s.size - at);
    if (!end) {
      *why = Say("SCPT entry %u: the text at %u has no end inside the file", i, at);
      return false;
    }
    size_t length = size_t(static_cast<const uint8_t*>(end) - (s.data + at));
    // An offset into the middle of another text is a new key and gets its own copy, so the total
    // is held to the file size to stop such copies from piling up.
    bytes += length + 1;
    if (bytes > s.size) {
      *why = Say("SCPT entry %u: texts overlap", i);
      return false;
    }
    int32_t index = int32_t(out->sources.size());
    out->sources.emplace_back(reinterpret_cast<const char*>(s.data + at), length);
    seen[at] = index;
    out->sourceOf[i] = index;
  }
  return true;
}

}  // namespace

bool DebugSymbols_ReadLines(const DebugSymbols& symbols, DebugLineData* out, std::string* why) {
  *out = DebugLineData();
  why->clear();
  if (!symbols.data) return true;
  // The sources can fail after the tables were read; both are then dropped, so the caller never
  // gets half a result.
  if (ReadTables(symbols, out, why) && ReadSources(symbols, out, why)) return true;
  *out = DebugLineData();
  return false;
}

const char* DebugSymbols_InstanceName(const DebugSymbols& s, uint32_t k) {
  if (!s.data || !s.instList || k >= s.instCount) return nullptr;
  uint32_t record = Le_ReadU32(s.instList + 4 * size_t(k));
  // The record must hold a whole 4-byte word before its name offset can be read.
  if (record == 0 || record > s.size || s.size - record < 4) return nullptr;
  uint32_t name = Le_ReadU32(s.data + record);
  // The result is used as a C string, so its NUL must be found inside the file first.
  if (name == 0 || name >= s.size || !std::memchr(s.data + name, 0, s.size - name)) return nullptr;
  return reinterpret_cast<const char*>(s.data + name);
}
