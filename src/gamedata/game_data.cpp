#include "gamedata/game_data.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <link.h>
#include <unistd.h>

#include "platform/system/regular_file.h"
#include "platform/system/system.h"
#include "gamedata/chunk_check.h"
#include "gamedata/chunk_dispatch.h"
#include "gamedata/debug_symbols.h"
#include "gamedata/game_header.h"
#include "gamedata/gamedata_log.h"
#include "gamedata/language.h"
#include "gamedata/le_bytes.h"
#include "gamedata/texture_setup.h"

GameDataState g_GameData;

// The container's offsets and length word are 32-bit: no larger file can be valid.
static constexpr uint64_t kContainerLimit = 0xFFFFFFFFull;

static GameDataHooks g_Hooks;

void GameData_SetHooks(const GameDataHooks* hooks) { g_Hooks = hooks ? *hooks : GameDataHooks{}; }
const GameDataHooks& GameData_Hooks() { return g_Hooks; }

// The program's own embedded container (kq_embed_gamedata), when it has one.
extern "C" __attribute__((weak)) uint8_t kq_embedded_gamedata[];

// The byte ranges of the PNG files the TXTR chunk's entries point at (an entry's image offset is its
// second or, in layer mode, third word: both are tried). Every read is bounded by the chunk.
static std::vector<std::pair<uint32_t, uint32_t>> PngRanges(const uint8_t* data, uint32_t size) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<std::pair<uint32_t, uint32_t>> ranges;
  if (size < 8) return ranges;
  uint64_t pos = 8;
  while (pos + 8 <= size) {
    uint32_t code = Le_ReadU32(data + pos), length = Le_ReadU32(data + pos + 4);
    uint64_t body = pos + 8, end = body + length;
    if (end > size) break;
    if (std::memcmp(data + pos, "TXTR", 4) == 0 && length >= 4) {
      uint32_t count = Le_ReadU32(data + body);
      for (uint64_t i = 0; i < count && body + 8 + 4 * i <= end; i++) {
        uint32_t entry = Le_ReadU32(data + body + 4 + 4 * i);
        for (uint32_t field : {4u, 8u}) {
          if (uint64_t(entry) + field + 4 > end) continue;
          uint64_t image = Le_ReadU32(data + entry + field);
          if (image < body || image + 8 > end || std::memcmp(data + image, kSignature, 8) != 0) continue;
          // The file's own chunks to IEND: length, type, data, CRC.
          uint64_t at = image + 8;
          bool whole = false;
          while (at + 12 <= end) {
            uint64_t next =
                at + 12 +
                ((uint32_t(data[at]) << 24) | (data[at + 1] << 16) | (data[at + 2] << 8) | data[at + 3]);
            if (next > end) break;
            bool last = std::memcmp(data + at + 4, "IEND", 4) == 0;
            at = next;
            if (last) {
              whole = true;
              break;
            }
          }
          if (whole) ranges.emplace_back(uint32_t(image), uint32_t(at));
        }
      }
    }
    (void)code;
    pos = end;
  }
  std::sort(ranges.begin(), ranges.end());
  return ranges;
}

// Where the bytes at `data` come from in the file of the program (or library) whose loaded image
// holds them: that file and its offset there. False when no loaded file holds all `size` bytes.
static bool LoadedFileOffset(const uint8_t* data, uint32_t size, std::string* file, uint64_t* offset) {
  struct Find {
    uintptr_t at;
    uint32_t size;
    std::string* file;
    uint64_t* offset;
  } find{reinterpret_cast<uintptr_t>(data), size, file, offset};
  return dl_iterate_phdr(
             [](dl_phdr_info* info, size_t, void* arg) -> int {
               Find* f = static_cast<Find*>(arg);
               for (int i = 0; i < info->dlpi_phnum; i++) {
                 const ElfW(Phdr)& ph = info->dlpi_phdr[i];
                 uintptr_t start = info->dlpi_addr + ph.p_vaddr;
                 if (ph.p_type != PT_LOAD || f->at < start || f->at - start > ph.p_filesz ||
                     ph.p_filesz - (f->at - start) < f->size)
                   continue;
                 // The program itself has no name here; its file is always reachable through /proc,
                 // even when it has been replaced or removed since it started.
                 *f->file = info->dlpi_name && info->dlpi_name[0] ? info->dlpi_name : "/proc/self/exe";
                 *f->offset = ph.p_offset + (f->at - start);
                 return 1;
               }
               return 0;
             },
             &find) == 1;
}

// The ranges of the container outside its PNG files, in order.
static std::vector<std::pair<uint32_t, uint32_t>> OutsidePngs(const uint8_t* data, uint32_t size) {
  std::vector<std::pair<uint32_t, uint32_t>> ranges;
  uint32_t from = 0;
  auto keep = [&](uint32_t to) {
    if (to > from) ranges.emplace_back(from, to);
  };
  for (const auto& [start, end] : PngRanges(data, size)) {
    if (start < from) {
      from = std::max(from, end);
      continue;
    }
    keep(start);
    from = end;
  }
  keep(size);
  return ranges;
}

// Reads `size` bytes at `offset` of the file `fd`; 0, or the reason (EIO: the file is shorter).
static int ReadAt(int fd, uint8_t* into, uint32_t size, uint64_t offset) {
  for (uint32_t at = 0; at < size;) {
    ssize_t n = pread(fd, into + at, size - at, off_t(offset + at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : EIO;
    at += uint32_t(n);
  }
  return 0;
}

// The loaders patch the container in place (the TXTR loader turns each page entry's page index into a
// texture id), so a second load of the same bytes would read ids for indices. The program's embedded
// container lives as long as the program: before every later load (a game change, a restart) its
// bytes as built are read back from the program's file, where the loader found them at the start.
// The PNG files of its texture pages, most of its size, are only ever read (and read only when a page
// is first drawn), so they are not put back. Copying the rest aside at the first load instead cost
// every start a few milliseconds and 3 MB for what only a second pass needs; the copy stays the way
// when the file cannot be found. Containers that tests and tools hand over are theirs to renew.
bool GameData_IsInProgramFile(const uint8_t* data) { return data && data == kq_embedded_gamedata; }

static bool EmbeddedData_StartAsBuilt(uint8_t* data, uint32_t size, std::string* error) {
  struct Kept {
    uint32_t offset;
    std::vector<uint8_t> bytes;
  };
  static std::vector<Kept> asBuilt;  // only when the program's file cannot be read back
  static std::string file;
  static uint64_t fileOffset = 0;
  static uint32_t asBuiltSize = 0;
  if (!data || data != kq_embedded_gamedata) return true;
  if (asBuiltSize == size) {
    for (const Kept& k : asBuilt) std::memcpy(data + k.offset, k.bytes.data(), k.bytes.size());
    if (file.empty()) return true;
    // The container as built, whose PNG files say which ranges to put back.
    std::vector<uint8_t> built(size);
    int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    int failure = fd < 0 ? errno : ReadAt(fd, built.data(), size, fileOffset);
    if (fd >= 0) close(fd);
    if (failure) {
      *error = "the game data could not be read again from " + file + " (" + std::strerror(failure) + ")";
      return false;
    }
    for (const auto& [from, to] : OutsidePngs(built.data(), size))
      std::memcpy(data + from, built.data() + from, to - from);
    return true;
  }
  asBuilt.clear();
  asBuiltSize = size;
  if (LoadedFileOffset(data, size, &file, &fileOffset)) return true;
  file.clear();
  for (const auto& [from, to] : OutsidePngs(data, size))
    asBuilt.push_back({from, std::vector<uint8_t>(data + from, data + to)});
  return true;
}

// Debug symbols are source texts and line tables, far smaller than the game they describe, and only an
// aid: a file past this bound is left out (with a line saying so) rather than read.
static constexpr uint64_t kDebugSymbolLimit = 256ull << 20;

// Reads through a window of the file, so that a walk over many small chunk headers reads the file a
// block at a time rather than 8 bytes at a time.
struct WindowedFile {
  const sys::RegularFile* file;
  uint64_t start = 0;
  uint32_t filled = 0;
  uint8_t window[4096];
  std::string why;
};

static bool ReadThroughWindow(void* context, uint64_t offset, uint8_t* into, uint32_t count) {
  auto* w = static_cast<WindowedFile*>(context);
  if (count > sizeof w->window) return w->file->ReadAt(offset, into, count, &w->why);
  if (offset < w->start || offset + count > w->start + w->filled) {
    uint64_t left = w->file->Size() > offset ? w->file->Size() - offset : 0;
    uint32_t want = uint32_t(std::min<uint64_t>(sizeof w->window, left));
    w->filled = 0;
    if (want < count || !w->file->ReadAt(offset, w->window, want, &w->why)) {
      if (w->why.empty()) w->why = "it became shorter while it was read";
      return false;
    }
    w->start = offset;
    w->filled = want;
  }
  std::memcpy(into, w->window + (offset - w->start), count);
  return true;
}

// The game file, judged by its size, its header and its chunk headers before it is read whole, so a
// huge or foreign file costs a few reads rather than its size in memory and time. kAbsent: there is no
// such file; kNotRead: *error says why.
static sys::FileRead ReadGameFile(const std::string& name, std::vector<uint8_t>* bytes, std::string* error) {
  sys::RegularFile file;
  std::string why;
  sys::FileRead opened = file.Open(name, &why);
  if (opened == sys::FileRead::kNotRead) *error = "the game file " + name + " is not read: " + why;
  if (opened != sys::FileRead::kRead) return opened;
  if (file.Size() == 0) {
    *error = "the game file " + name + " is empty";
    return sys::FileRead::kNotRead;
  }
  if (file.Size() > kContainerLimit) {
    *error = "the game file " + name + " is not read: it is " + std::to_string(file.Size()) +
             " bytes, more than a game file can hold (" + std::to_string(kContainerLimit) + ")";
    return sys::FileRead::kNotRead;
  }
  WindowedFile windowed{&file};
  GameDataError fault;
  if (!GameData_CheckFraming(file.Size(), ReadThroughWindow, &windowed, &fault)) {
    char text[512];
    GameDataError_Format(&fault, text, sizeof text);
    *error = std::string(text) + (windowed.why.empty() ? "" : " (" + windowed.why + ")") + " (" + name + ")";
    return sys::FileRead::kNotRead;
  }
  std::vector<uint8_t> whole(static_cast<size_t>(file.Size()));
  if (!file.ReadAt(0, whole.data(), whole.size(), &why)) {
    *error = "the game file " + name + " is not read: " + why;
    return sys::FileRead::kNotRead;
  }
  bytes->swap(whole);
  return sys::FileRead::kRead;
}

// The debug-symbol file beside the game: true with its bytes; false with *why empty when there is none,
// else with the reason it is left out. Its length word (the second) must match its size, as the symbol
// loader requires, and that is looked at before the file is read.
static bool ReadDebugSymbolFile(const std::string& name, std::vector<uint8_t>* bytes, std::string* why) {
  sys::RegularFile file;
  why->clear();
  if (file.Open(name, why) != sys::FileRead::kRead) return false;
  uint64_t size = file.Size();
  if (size > kDebugSymbolLimit) {
    *why = "it is " + std::to_string(size) + " bytes, more than the " + std::to_string(kDebugSymbolLimit) +
           " read for debug symbols";
    return false;
  }
  uint8_t head[8];
  if (size < 8) {
    *why = "it is " + std::to_string(size) + " bytes, too few for a chunk file";
    return false;
  }
  if (!file.ReadAt(0, head, 8, why)) return false;
  if (Le_ReadU32(head + 4) != size - 8) {
    *why = "its length word says " + std::to_string(Le_ReadU32(head + 4)) + " bytes follow, the file holds " +
           std::to_string(size - 8);
    return false;
  }
  std::vector<uint8_t> whole(static_cast<size_t>(size));
  if (!file.ReadAt(0, whole.data(), whole.size(), why)) return false;
  bytes->swap(whole);
  return true;
}

bool RunnerLoadGame(const GameDataRequest& request, std::string* error) {
  GameDataState& g = g_GameData;
  GAMEDATA_DEBUG_PRINT("RunnerLoadGame: %s\n", request.gameName.c_str());
  g.inAWindow = request.inAWindow;
  g.iniSettings = request.iniSettings;

  g.haveDescriptor = false;
  g.descriptor = CompiledGameDescriptor{};
  if (request.describe && request.describe(&g.descriptor)) {
    if (!CompiledGame_CheckDescriptor(&g.descriptor, error)) {
      *error = "the compiled game is inconsistent: " + *error;
      return false;
    }
    g.haveDescriptor = true;
    g.codeEntryCount = g.descriptor.functionCount;
    g.currentFrame = g.descriptor.currentFrame;
  }

  std::string name;
  bool embedded = g.haveDescriptor && g.descriptor.data;
  if (embedded) {
    name = sys::ExecutablePath();
    // Said, not refused: a player or a tool that names a file should learn it is not the one running.
    // On standard error, as the runner's other start-up notes: the consoles are quiet in headless runs.
    if (!request.gameName.empty())
      std::fprintf(
          stderr,
          "kqrunner: this program runs its own game data and ignores -game (and data.win): %s is not read\n",
          request.gameName.c_str());
  } else if (!request.gameName.empty() || request.gameNameGiven) {
    // An empty name given is a name no file has: the start ends as for any game not found.
    name = request.gameName;
    GAMEDATA_DEBUG_PRINT("RunnerLoadGame() - %s\n", name.c_str());
  } else {
    // There is no file dialog to ask with: no name is the end of the start-up.
    *error = "no game data: this program has none embedded, and neither -game nor data.win names a file";
    return false;
  }
  g.gameFileName = name;
  if (request.fileChosen) request.fileChosen(name.c_str());

  GAMEDATA_DEBUG_PRINT("ZVG Game launching. Game file: %s\n", name.c_str());
  size_t slash = name.rfind('/');
  if (slash == std::string::npos) slash = name.rfind('\\');
  g.haveOptionsIni = false;
  if (slash != std::string::npos) {
    std::string ini = name.substr(0, slash) + "/options.ini";
    GAMEDATA_DEBUG_PRINT("Checking if INIFile exists at %s\n", ini.c_str());
    std::string why;
    sys::FileRead read = IniText_ReadFile(&g.optionsIni, ini.c_str(), &why);
    g.haveOptionsIni = read == sys::FileRead::kRead;
    if (g.haveOptionsIni) {
      GAMEDATA_DEBUG_PRINT("INIFile %s Exists, loading....\n", ini.c_str());
      Options_ReadIniDefault(&g.optionsIni, &g.iniSettings);
    }
    if (read == sys::FileRead::kNotRead)
      std::fprintf(stderr, "kqrunner: %s is not read (%s): the game starts without it\n", ini.c_str(),
                   why.c_str());
  }

  size_t dot = name.rfind('.');
  g.debugSymbolData.clear();
  g_DebugSymbols = DebugSymbols();
  // Only the file's own extension is replaced: a dot in a folder's name is not one.
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
    std::string symbols = name.substr(0, dot) + ".zvdebug";
    std::string why;
    if (ReadDebugSymbolFile(symbols, &g.debugSymbolData, &why)) {
      DebugSymbols_Load(g.debugSymbolData.data(), uint32_t(g.debugSymbolData.size()));
    } else if (!why.empty()) {
      g.debugSymbolData.clear();
      std::fprintf(stderr, "kqrunner: %s is not read (%s): the game starts without it\n", symbols.c_str(),
                   why.c_str());
    }
  }

  GAMEDATA_DEBUG_PRINT("Reading File %s\n", name.c_str());
  g.data = nullptr;
  g.size = 0;
  g.embedded = embedded;
  if (embedded) {
    g.data = g.descriptor.data;
    g.size = g.descriptor.dataLength;
    if (!EmbeddedData_StartAsBuilt(g.data, g.size, error)) return false;
  } else if (sys::FileRead read = ReadGameFile(name, &g.fileData, error); read != sys::FileRead::kRead) {
    GAMEDATA_ERROR_PRINT("FAILED to load File %s\n", name.c_str());
    if (read == sys::FileRead::kNotRead) return false;
  } else {
    GAMEDATA_DEBUG_PRINT("Loaded File %s(%d)\n", name.c_str(), int(g.fileData.size()));
    g.data = g.fileData.data();
    g.size = uint32_t(g.fileData.size());
  }
  if (!g.data) {
    *error = "Unable to find game!!: " + name;
    if (g_Hooks.showMessage) g_Hooks.showMessage(error->c_str());
    return false;
  }
  if (g.size >= 4 && (std::memcmp(g.data, "FORM", 4) == 0 || std::memcmp(g.data, "MROF", 4) == 0))
    GAMEDATA_DEBUG_PRINT("IFF wad found\n");
  if (g.firstGameName.empty()) g.firstGameName = name;

  GameDataError fault;
  if (!GameData_Check(g.data, g.size, g.haveDescriptor ? g.codeEntryCount : -1, &fault)) {
    char text[512];
    GameDataError_Format(&fault, text, sizeof text);
    *error = std::string(text) + " (" + name + ")";
    return false;
  }
  return true;
}

template <typename Fn>
static void WalkChunks(uint8_t* data, uint32_t size, Fn&& visit) {
  for (uint32_t pos = 8; pos < size && size - pos >= 8;) {
    uint32_t code = Le_ReadU32(data + pos), length = Le_ReadU32(data + pos + 4);
    if (length > size - pos - 8) return;  // never reached for checked data
    visit(code, data + pos + 8, length);
    pos += 8 + length;
  }
}

static bool IsHeaderCode(uint32_t code) {
  return code == ChunkCodeOf("GEN8") || code == ChunkCodeOf("GEN7") || code == ChunkCodeOf("GENL");
}

void LoadGameHeader(uint8_t* data, uint32_t size) {
  GameDataState& g = g_GameData;
  g.formBase = data;
  g.dataEnd = data + size;
  GameHeader_Reset();
  if (!data || size < 8 || Le_ReadU32(data + 4) != size - 8) return;
  WalkChunks(data, size, [&](uint32_t code, uint8_t* body, uint32_t length) {
    if (length == 0) return;
    if (code == ChunkCodeOf("STRG")) {
      GAMEDATA_DEBUG_PRINT("ID_STRG\n");
      g.strgCount = Le_ReadU32(body);
      g.strgList = body + 4;
    } else if (code == ChunkCodeOf("CODE")) {
      GAMEDATA_DEBUG_PRINT("Code_Load()\n");
      g.codePresent = true;
      g.codeEntryCount = Le_ReadS32(body);
      g.codeList = body + 4;
    } else if (code == ChunkCodeOf("VARI")) {
      GAMEDATA_DEBUG_PRINT("VARI_Load()\n");
      g.variBody = body;
      g.variWords = length / 4;
    } else if (IsHeaderCode(code)) {
      GAMEDATA_DEBUG_PRINT("Get Header Information\n");
      g.headerBody = body;
      GameHeader_ReadEarly(body, length, data, g.inAWindow);
      GAMEDATA_DEBUG_PRINT("InitKQLFunctions\n");
      if (g_Hooks.registerBuiltins) g_Hooks.registerBuiltins();
    }
  });
}

bool LoadGameData(std::string* error) {
  GAMEDATA_DEBUG_PRINT("LoadGameData()\n");
  return ProcessChunks(g_GameData.data, g_GameData.size, error);
}

// The chunks the runner core loads itself; every other known code goes to its registered loader.
static void DispatchCoreChunk(uint32_t code, uint8_t* body, uint32_t length, uint8_t* formBase) {
  GameDataState& g = g_GameData;
  switch (code) {
    case ChunkCodeOf("GEN8"): GameHeader_Load(body, length, formBase, g.inAWindow, false); break;
    case ChunkCodeOf("GEN7"):
    case ChunkCodeOf("GENL"): GameHeader_Load(body, length, formBase, g.inAWindow, true); break;
    case ChunkCodeOf("OPTN"):
      Options_Load(body, length, formBase, g_GameHeader.dataVersion, g.inAWindow);
      break;
    case ChunkCodeOf("LANG"): Language_Load(body, length, formBase); break;
    case ChunkCodeOf("TPAG"): g.tpagBody = body; break;
    case ChunkCodeOf("TXTR"):
      Texture_LoadChunk(body, length, formBase, g.tpagBody, g_GameHeader.layerMode);
      break;
    case ChunkCodeOf("GLOB"):
      g.globCount = Le_ReadU32(body);
      g.globList = body + 4;
      break;
    default: break;
  }
}

bool ProcessChunks(uint8_t* data, uint32_t size, std::string* error) {
  GameDataState& g = g_GameData;
  error->clear();
  GAMEDATA_DEBUG_PRINT("initialise everything!\n");
  GameData_ClearAssetTables();
  Options_Init();
  Language_Clear();
  g.tpagBody = nullptr;
  g.globCount = 0;
  g.globList = nullptr;
  if (g.haveDescriptor) CompiledGame_SetupVariables(&g.descriptor, &g.globalCount, &g.instanceCount);
  // Code objects are made while the chunks load, so the game's own compiled-script table must be the
  // one in use before the walk, whatever an earlier load left there.
  if (g.haveDescriptor)
    Code_SetCompiledScripts(g.descriptor.scripts, g.descriptor.scripts ? g.descriptor.functionCount : 0);
  if (g_Hooks.createGlobalObject)
    g_Hooks.createGlobalObject(g.globalCount > g.instanceCount ? g.globalCount : g.instanceCount);
  if (!data) {
    *error = "no game data is loaded";
    return false;
  }
  if (size < 8 || Le_ReadU32(data + 4) != size - 8) return true;

  bool ok = true;
  WalkChunks(data, size, [&](uint32_t code, uint8_t* body, uint32_t length) {
    char name[5];
    ChunkCode_Text(code, name);
    GAMEDATA_DEBUG_PRINT("Process Chunk: %s   %d\n", name, int(length));
    if (length == 0) return;
    if (!ChunkCode_IsKnown(code)) {
      GAMEDATA_RELEASE_PRINT("unknown Chunk %s:%d\n", name, int(code));
      if (ok) *error = std::string("unknown chunk ") + name;
      ok = false;
      return;
    }
    DispatchCoreChunk(code, body, length, data);
    const ChunkLoaderEntry* entry = GameData_FindChunkLoader(code);
    if (entry && entry->load) entry->load(body, length, data);
  });

  if (g_Hooks.afterChunks) g_Hooks.afterChunks();
  if (g.haveDescriptor) {
    std::string unbound;
    if (!CompiledGame_BindReferences(&g.descriptor, &unbound)) {
      if (ok) *error = "the compiled game names what this runner does not have: " + unbound;
      ok = false;
    }
  }
  return ok;
}

void GameData_Free() {
  g_GameData = GameDataState();
  // Option text D and the header's texts point into the data being released.
  g_Options = GameOptions();
  g_DebugSymbols = DebugSymbols();
  GameHeader_Reset();
  g_TextureIdMap.clear();
  Language_Clear();
}
