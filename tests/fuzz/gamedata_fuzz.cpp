// Fuzz target of the game-data reader: any bytes go through the check; whatever the check accepts
// is then loaded (header pass, chunk walk, the runner core's loaders, binding), which must never
// read or write outside the data. The same bytes are also read as a game file (an in-memory file,
// judged by its headers before it is read whole), which must accept exactly what the check of the
// embedded bytes accepts.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "gamedata/chunk_check.h"
#include "gamedata/compiled_game.h"
#include "gamedata/game_data.h"
#include "gamedata/gamedata_log.h"
#include "tests/fuzz/fuzz_max_len.h"

static void Quiet(GameDataConsole, const char*) {}

static void Nothing(CInstance*, CInstance*, RValue*, int, RValue**) {}
// As many compiled functions as the seeds' games name (the fixture game has 17), so that built games
// pass the check and reach the loaders.
#define KQ_FN4(p) \
  {p "0", Nothing}, {p "1", Nothing}, {p "2", Nothing}, { p "3", Nothing }
static const CompiledScriptEntry kTable[] = {KQ_FN4("a"), KQ_FN4("b"), KQ_FN4("c"), KQ_FN4("d"),
                                             KQ_FN4("e"), KQ_FN4("f"), KQ_FN4("g"), KQ_FN4("h")};
static const int32_t kTableCount = int32_t(sizeof kTable / sizeof kTable[0]);
static VariableRef g_Score = {"score", 0};
static VariableRef* g_VariableRefs[] = {&g_Score, nullptr};
static FunctionRef* g_FunctionRefs[] = {nullptr};
static std::vector<uint8_t> g_Data;

static bool Describe(CompiledGameDescriptor* d) {
  g_Score.id = 0;
  *d = {g_Data.data(),  uint32_t(g_Data.size()), 1,      1,      kTableCount,
        g_VariableRefs, g_FunctionRefs,          kTable, nullptr};
  return true;
}

// The game as a file: no embedded data, so the loader reads the file it is given.
static bool DescribeFileGame(CompiledGameDescriptor* d) {
  g_Score.id = 0;
  *d = {nullptr, 0, 1, 1, kTableCount, g_VariableRefs, g_FunctionRefs, kTable, nullptr};
  return true;
}

// Loads the bytes from a file through the program's reader: whether the load succeeds.
static bool LoadFromFile(const uint8_t* bytes, size_t size) {
  static int fd = memfd_create("kq_fuzz_game", 0);
  if (fd < 0 || ftruncate(fd, 0) != 0 || (size && pwrite(fd, bytes, size, 0) != ssize_t(size))) std::abort();
  GameDataRequest request;
  request.describe = DescribeFileGame;
  request.gameName = "/proc/self/fd/" + std::to_string(fd);
  std::string error;
  GameData_Free();
  bool loaded = RunnerLoadGame(request, &error);
  if (!loaded && error.empty()) std::abort();
  GameData_Free();
  return loaded;
}

static bool ReadBytes(void* context, uint64_t offset, uint8_t* into, uint32_t count) {
  std::memcpy(into, static_cast<const uint8_t*>(context) + offset, count);
  return true;
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  FuzzDefaultMaxLen(argc, argv, "-max_len=65536");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  if (size > 1 << 20) return 0;
  GameDataLog_SetSink(Quiet);
  // A private, writable copy: the loaders patch the data in place, as they do the embedded data.
  g_Data.assign(bytes, bytes + size);
  GameDataRequest request;
  request.describe = Describe;
  std::string error;
  GameData_Free();
  bool loaded = RunnerLoadGame(request, &error);
  if (loaded) {
    LoadGameHeader(g_GameData.data, g_GameData.size);
    LoadGameData(&error);
  }
  GameData_Free();
  // The loaders patched g_Data; the file gets the bytes as given. Empty data is no game either way. A
  // file is also judged by its chunk headers before it is read; a chunk no loader knows passes there and
  // the chunk walk refuses it, as it does for embedded data.
  GameDataError framing;
  bool framed = size > 0 && GameData_CheckFraming(size, ReadBytes, const_cast<uint8_t*>(bytes), &framing);
  if (LoadFromFile(bytes, size) != (loaded && framed)) std::abort();
  return 0;
}
