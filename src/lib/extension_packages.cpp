#include "lib/extension_packages.h"

#include <cstring>

#include "core/console.h"
#include "core/runtime_error.h"
#include "core/value.h"
#include "gamedata/chunk_check.h"
#include "gamedata/chunk_dispatch.h"
#include "gamedata/le_bytes.h"
#include "world/error_report.h"
#include "world/instance.h"
#include "world/script.h"
#include "lib/external_calls.h"

namespace {

std::vector<CExtensionPackage> g_packages;
// Built by Extension_Prepare: for every id up to the largest, the external call it is bound to
// (-1 when the definition failed) and whether a function has it.
std::vector<int32_t> g_dllIds;
std::vector<bool> g_bound;
// The container the last check ran over, so the loader reads texts with the same bounds.
const uint8_t* g_checkedData = nullptr;
uint32_t g_checkedSize = 0;

// The longest text the chunk may give (a name or a file name).
constexpr uint32_t kMaxText = 1024;

class Reader {
 public:
  Reader(const uint8_t* data, uint32_t size, std::string* error) : data_(data), size_(size), error_(error) {}

  bool Word(uint32_t at, uint32_t* value, const char* what) {
    if (uint64_t(at) + 4 > size_) return Fail(at, what, "lies outside the data");
    *value = uint32_t(data_[at]) | uint32_t(data_[at + 1]) << 8 | uint32_t(data_[at + 2]) << 16 |
             uint32_t(data_[at + 3]) << 24;
    return true;
  }
  // A text offset (0: none) pointing at a zero-terminated text inside the data.
  bool Text(uint32_t at, std::string* out, const char* what) {
    uint32_t offset = 0;
    if (!Word(at, &offset, what)) return false;
    out->clear();
    if (offset == 0) return true;
    if (offset >= size_) return Fail(at, what, "points outside the data");
    const uint8_t* start = data_ + offset;
    uint32_t room = std::min<uint32_t>(size_ - offset, kMaxText + 1);
    const void* end = std::memchr(start, 0, room);
    if (!end) return Fail(at, what, "is not terminated within 1024 bytes");
    out->assign(reinterpret_cast<const char*>(start), size_t(static_cast<const uint8_t*>(end) - start));
    return true;
  }
  // A list {count, count offsets} at `at`: the count, which must fit the data that follows.
  bool List(uint32_t at, uint32_t* count, const char* what) {
    if (!Word(at, count, what)) return false;
    if (uint64_t(at) + 4 + uint64_t(*count) * 4 > size_)
      return Fail(at, what, "has more entries than the data holds");
    return true;
  }
  bool Fail(uint32_t at, const char* what, const char* why) {
    *error_ = std::string(what) + " at offset " + std::to_string(at) + " " + why;
    return false;
  }

 private:
  const uint8_t* data_;
  uint32_t size_;
  std::string* error_;
};

bool ParseFunction(Reader& r, uint32_t at, CExtensionFunction* f) {
  uint32_t id = 0, kind = 0, resultKind = 0, argCount = 0;
  if (!r.Text(at, &f->name, "a function's name") || !r.Word(at + 4, &id, "a function's id") ||
      !r.Word(at + 8, &kind, "a function's kind") ||
      !r.Word(at + 12, &resultKind, "a function's result kind") ||
      !r.Text(at + 16, &f->externalName, "a function's external name") ||
      !r.List(at + 20, &argCount, "a function's argument kinds"))
    return false;
  // An id outside 0 to 65535 is kept as read: that function gets no table entry (Extension_Prepare),
  // and the rest of the package loads.
  f->id = int32_t(id);
  f->kind = int32_t(kind);
  f->resultKind = int32_t(resultKind);
  f->argCount = int32_t(argCount);
  for (uint32_t i = 0; i < argCount && i < 16; i++) {
    uint32_t k = 0;
    r.Word(at + 24 + 4 * i, &k, "an argument kind");
    f->argKinds[i] = int32_t(k);
  }
  return true;
}

// An absolute name, a drive, or a ".." step (either separator).
bool LeavesFolder(const std::string& n) {
  if (n.empty()) return false;
  if (n[0] == '/' || n[0] == '\\' || n.find(':') != std::string::npos) return true;
  size_t start = 0;
  for (;;) {
    size_t end = n.find_first_of("/\\", start);
    if (n.compare(start, end == std::string::npos ? std::string::npos : end - start, "..") == 0) return true;
    if (end == std::string::npos) return false;
    start = end + 1;
  }
}

bool ParseFile(Reader& r, uint32_t at, CExtensionFile* file) {
  uint32_t kind = 0, count = 0;
  if (!r.Text(at, &file->fileName, "a file's name") ||
      !r.Text(at + 4, &file->finalName, "a finalisation name") ||
      !r.Text(at + 8, &file->initName, "an initialisation name") ||
      !r.Word(at + 12, &kind, "a file's kind") || !r.List(at + 16, &count, "a file's functions"))
    return false;
  // The file is looked for in the game's folder: a name may not lead anywhere else.
  if (LeavesFolder(file->fileName))
    return r.Fail(at, "a file's name", ("\"" + file->fileName + "\" leads out of the game's folder").c_str());
  file->kind = int32_t(kind);
  file->functions.resize(count);
  for (uint32_t i = 0; i < count; i++) {
    uint32_t offset = 0;
    r.Word(at + 20 + 4 * i, &offset, "a function offset");
    if (offset != 0 && !ParseFunction(r, offset, &file->functions[i])) return false;
  }
  return true;
}

bool ParsePackage(Reader& r, uint32_t at, CExtensionPackage* p) {
  uint32_t count = 0;
  if (!r.Text(at, &p->name, "a package's name") ||
      !r.Text(at + 4, &p->secondText, "a package's second text") ||
      !r.Text(at + 8, &p->thirdText, "a package's third text") ||
      !r.List(at + 12, &count, "a package's files"))
    return false;
  p->files.resize(count);
  for (uint32_t i = 0; i < count; i++) {
    uint32_t offset = 0;
    r.Word(at + 16 + 4 * i, &offset, "a file offset");
    if (offset != 0 && !ParseFile(r, offset, &p->files[i])) return false;
  }
  p->present = true;
  return true;
}

// Runs the named initialisation or finalisation of a file: a script of that name, else a function
// of the same package. False after a fatal error.
bool RunNamed(const CExtensionPackage& package, const std::string& name, const char* missing) {
  if (name.empty()) return true;
  CInstance* temp = new CInstance(0, 0, 0, 0, false);
  bool ok = true;
  RValue result{};
  int32_t script = Script_Find(name.c_str());
  if (script >= 0) {
    // A game already ending through an error still runs its finalisations.
    bool endingBefore = ErrorAbort != 0;
    ErrorPending = 0;
    Script_Execute(script, temp, temp, 0, &result, nullptr);  // found just now, so it runs
    if (ErrorPending || (ErrorAbort && !endingBefore)) {
      // An error the run raised fatally was shown as it came; one it left pending is shown now. Either
      // way the start (or end) stops here rather than going on with the next files.
      const char* pending = ValueGetString(&ErrorLast);
      if (!ErrorAbort) Error_Show(pending ? pending : "", true);
      ErrorPending = 0;
      ok = false;
    }
  } else if (const CExtensionFunction* f = package.FindFunction(name.c_str())) {
    Extension_CallFunction(f->id, 0, nullptr, &result);
  } else {
    char text[1024];
    std::snprintf(text, sizeof text, missing, name.c_str());
    Error_Show(text, true);
    ok = false;
  }
  ValueRelease(&result);
  delete temp;
  return ok;
}

}  // namespace

const CExtensionFunction* CExtensionPackage::FindFunction(const char* name) const {
  if (!name) return nullptr;
  for (const CExtensionFile& file : files)
    for (const CExtensionFunction& f : file.functions)
      if (f.name == name) return &f;
  return nullptr;
}

bool Extension_Parse(const uint8_t* container, uint32_t containerSize, uint32_t bodyStart, uint32_t bodyEnd,
                     std::vector<CExtensionPackage>* packages, std::string* error) {
  packages->clear();
  if (bodyEnd > containerSize || bodyStart > bodyEnd) {
    *error = "the chunk lies outside the data";
    return false;
  }
  if (bodyEnd == bodyStart) return true;  // no packages
  Reader r(container, containerSize, error);
  uint32_t count = 0;
  if (!r.List(bodyStart, &count, "the package list")) return false;
  if (uint64_t(bodyStart) + 4 + uint64_t(count) * 4 > bodyEnd)
    return r.Fail(bodyStart, "the package list", "overruns the chunk");
  packages->resize(count);
  for (uint32_t i = 0; i < count; i++) {
    uint32_t offset = 0;
    r.Word(bodyStart + 4 + 4 * i, &offset, "a package offset");
    if (offset != 0 && !ParsePackage(r, offset, &(*packages)[i])) {
      packages->clear();
      return false;
    }
  }
  return true;
}

bool Extension_CheckChunk(ChunkCheck* check) {
  std::vector<CExtensionPackage> packages;
  std::string error;
  if (!Extension_Parse(check->data, check->size, check->bodyStart, check->bodyEnd, &packages, &error))
    return ChunkCheck_Fail(check, check->bodyStart, "%s", error.c_str());
  g_checkedData = check->data;
  g_checkedSize = check->size;
  return true;
}

bool Extension_Load(uint8_t* body, uint32_t length, uint8_t* formBase) {
  Extension_Clear();
  if (!body || !formBase || body < formBase) return false;
  uint32_t start = uint32_t(body - formBase);
  // Texts may lie anywhere in the container the check measured; unchecked data only up to the chunk's end.
  uint32_t size = formBase == g_checkedData ? g_checkedSize : start + length;
  g_checkedData = nullptr;  // one check, one load: a later container at the same address is measured again
  std::string error;
  if (!Extension_Parse(formBase, size, start, start + length, &g_packages, &error)) {
    ReleaseConsole->Output("Extension packages not loaded: %s\n", error.c_str());
    return false;
  }
  return true;
}

void Extension_Install() {
  GameData_RegisterChunkLoader(ChunkCodeOf("EXTN"), Extension_Load, Extension_CheckChunk);
}

void Extension_Clear() {
  g_packages.clear();
  g_dllIds.clear();
  g_bound.clear();
}

const std::vector<CExtensionPackage>& Extension_Packages() { return g_packages; }

bool Extension_Prepare() {
  int32_t maxId = 0;
  for (CExtensionPackage& p : g_packages) {
    if (p.present && p.name == "TeskGames") p = CExtensionPackage();  // the store's own package: dropped
    if (!p.present) continue;
    for (const CExtensionFile& file : p.files)
      for (const CExtensionFunction& f : file.functions) {
        if (Extension_IdInTable(f.id)) {
          maxId = std::max(maxId, f.id);
        } else if (f.id > kExtensionMaxId) {
          // Beyond the table's bound (a negative id is the package's own way to leave one out).
          ReleaseConsole->Output("Extension function %s has the id %d, above %d: it cannot be called\n",
                                 f.name.c_str(), f.id, kExtensionMaxId);
        }
      }
  }
  g_dllIds.assign(size_t(maxId) + 1, -1);
  g_bound.assign(size_t(maxId) + 1, false);
  for (const CExtensionPackage& p : g_packages) {
    if (!p.present) continue;
    for (const CExtensionFile& file : p.files) {
      for (const CExtensionFunction& f : file.functions) {
        if (!Extension_IdInTable(f.id)) continue;  // no table entry: it cannot be called by id
        uint8_t kinds[16];
        for (int i = 0; i < 16; i++) kinds[i] = f.argKinds[i] == 1 ? 1 : 0;
        // The library is looked for in the game's own folder only (external_calls.h).
        g_dllIds[size_t(f.id)] = DLL_Define(file.fileName.c_str(), f.externalName.c_str(),
                                            f.kind == 12 ? 0 : 1, f.argCount, kinds, f.resultKind == 1);
        g_bound[size_t(f.id)] = true;
      }
    }
  }
  return true;
}

int32_t Extension_FindFunction(const char* name) {
  for (const CExtensionPackage& p : g_packages) {
    if (!p.present) continue;
    const CExtensionFunction* f = p.FindFunction(name);
    if (f && Extension_IdInTable(f->id)) return f->id;
  }
  return -1;
}

bool Extension_HasId(int32_t id) {
  for (const CExtensionPackage& p : g_packages) {
    if (!p.present || p.name == "TeskGames") continue;
    for (const CExtensionFile& file : p.files)
      for (const CExtensionFunction& f : file.functions)
        if (f.id == id && Extension_IdInTable(id)) return true;
  }
  return false;
}

bool Extension_CallFunction(int32_t id, int32_t argc, RValue* args, RValue* result) {
  if (id < 0 || size_t(id) >= g_bound.size() || !g_bound[size_t(id)]) return false;
  DLL_Call(g_dllIds[size_t(id)], argc, args, result);
  return true;
}

bool Extension_CallById(int32_t index, int32_t argc, RValue* args, RValue* result) {
  return Extension_CallFunction(index - 500000, argc, args, result);
}

bool Extension_Initialise() {
  for (const CExtensionPackage& p : g_packages) {
    if (!p.present) continue;
    for (const CExtensionFile& file : p.files)
      if (!RunNamed(p, file.initName, "Could not locate initialization function %s")) return false;
  }
  return true;
}

bool Extension_Finalise() {
  for (const CExtensionPackage& p : g_packages) {
    if (!p.present) continue;
    for (const CExtensionFile& file : p.files)
      if (!RunNamed(p, file.finalName, "Could not locate finalization function %s")) return false;
  }
  return true;
}
