// Fuzz target of the achievement cache reader: any bytes as the records of the cache file, and the
// same bytes as the file in a scratch save area loaded into the queue (its size checked first, the
// queue written back when it differs). Nothing may be read past the bytes; the records kept are
// exactly the whole ones at the front, and what is written back is their serialised form.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/console.h"
#include "lib/save_area.h"
#include "services/achievements.h"
#include "tests/fuzz/fuzz_max_len.h"

namespace {
std::string g_folder;
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  FuzzDefaultMaxLen(argc, argv, "-max_len=8192");
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && base[0] == '/' ? base : "/tmp") + "/kq_fuzz_achievements_XXXXXX";
  if (mkdtemp(pattern.data())) g_folder = pattern + "/";
  LoadSave_SetFoldersForTest(g_folder.c_str(), g_folder.c_str());
  static DummyConsole quiet;
  ReleaseConsole = &quiet;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<AchievementCacheRecord> records;
  bool whole = AchievementCache_Parse(data, size, &records);
  std::string back = AchievementCache_Serialise(records);
  // The records are the front of the bytes, and all of them when the bytes end on a record.
  if (back.size() > size || std::memcmp(back.data(), data, back.size()) != 0) std::abort();
  if (whole != (back.size() == size)) std::abort();
  std::vector<AchievementCacheRecord> again;
  if (!AchievementCache_Parse(reinterpret_cast<const uint8_t*>(back.data()), back.size(), &again) ||
      again != records)
    std::abort();

  if (g_folder.empty()) return 0;
  std::string path = g_folder + AchievementCache_FileName();
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  AchievementCache_Reset();
  AchievementCache_Load();
  size_t kept =
      records.size() < size_t(kAchievementCacheLimit) ? records.size() : size_t(kAchievementCacheLimit);
  std::vector<AchievementCacheRecord> queue = AchievementCache_Records();
  if (queue.size() != kept || !std::equal(queue.begin(), queue.end(), records.begin())) std::abort();
  AchievementCache_Reset();
  return 0;
}
