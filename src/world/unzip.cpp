/*
 * Unpacks a zip archive, from a path or from memory, into a folder. Both commands fetch the lazily
 * loaded libzip table, open the archive and pass it to one shared loop, which checks each name and
 * size, reads the entry whole into memory and hands it to the installed writer. A bad entry is
 * passed over, so the answer counts entries in the archive, not files written. The writer and both
 * size limits are process-wide state.
 */
#include "world/unzip.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/stat.h>
#include <zip.h>

#include "platform/system/shared_library.h"
#include "core/console.h"
#include "core/value.h"

// libzip is loaded when a game first unpacks an archive, not with the program: with the crypto
// library it brings it was a tenth of every start's loading and linking, for a built-in few games use.
namespace {
// The types come from zip.h through decltype, whose operand is not evaluated, so naming the
// functions here makes no link-time reference to libzip.
struct ZipApi {
  decltype(&zip_open) open;
  decltype(&zip_discard) discard;
  decltype(&zip_error_init) error_init;
  decltype(&zip_error_fini) error_fini;
  decltype(&zip_source_buffer_create) source_buffer_create;
  decltype(&zip_open_from_source) open_from_source;
  decltype(&zip_source_free) source_free;
  decltype(&zip_get_num_entries) get_num_entries;
  decltype(&zip_get_name) get_name;
  decltype(&zip_stat_index) stat_index;
  decltype(&zip_fopen_index) fopen_index;
  decltype(&zip_fread) fread;
  decltype(&zip_fclose) fclose;
};

// Null when the library or one of its functions is missing (said once). Loaded once; it stays
// loaded until the process ends.
const ZipApi* Zip() {
  // The initialiser runs a single time and a failed load is kept as null, so later calls neither
  // retry nor repeat the message.
  static const ZipApi* api = []() -> const ZipApi* {
    static ZipApi a;
    SharedLibrary lib(KQ_ZIP_LIBRARY);
    lib.Get(a.open, "zip_open");
    lib.Get(a.discard, "zip_discard");
    lib.Get(a.error_init, "zip_error_init");
    lib.Get(a.error_fini, "zip_error_fini");
    lib.Get(a.source_buffer_create, "zip_source_buffer_create");
    lib.Get(a.open_from_source, "zip_open_from_source");
    lib.Get(a.source_free, "zip_source_free");
    lib.Get(a.get_num_entries, "zip_get_num_entries");
    lib.Get(a.get_name, "zip_get_name");
    lib.Get(a.stat_index, "zip_stat_index");
    lib.Get(a.fopen_index, "zip_fopen_index");
    lib.Get(a.fread, "zip_fread");
    lib.Get(a.fclose, "zip_fclose");
    if (!lib.ok()) {
      ReleaseConsole->Output("UNZIP: archives cannot be read: %s could not be loaded\n", KQ_ZIP_LIBRARY);
      return nullptr;
    }
    return &a;
  }();
  return api;
}
}  // namespace

static uint64_t s_entryLimit = 64ull << 20;
static uint64_t s_totalLimit = 256ull << 20;

// Creates each parent of the path, outermost first: "a/b/c.txt" makes "a", then "a/b". Starting at
// 1 keeps a leading slash from asking for a folder with an empty name.
static bool MakeFolders(const std::string& path) {
  for (size_t i = 1; i < path.size(); i++) {
    if (path[i] != '/') continue;
    std::string part = path.substr(0, i);
    if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return false;
  }
  return true;
}

static bool DefaultWrite(const char* path, const void* bytes, size_t length) {
  std::string p(path);
  if (!MakeFolders(p)) return false;
  FILE* f = fopen(path, "wb");
  if (!f) return false;
  bool ok = fwrite(bytes, 1, length, f) == length;
  // The close comes first in the test so that it happens even after a short write. It also
  // flushes, so a full disk may only show here.
  return fclose(f) == 0 && ok;
}

static UnzipWriteFn s_write = DefaultWrite;

void Unzip_SetWriter(UnzipWriteFn write) { s_write = write ? write : DefaultWrite; }
void Unzip_SetEntryLimit(uint64_t bytes) { s_entryLimit = bytes; }
void Unzip_SetTotalLimit(uint64_t bytes) { s_totalLimit = bytes; }

bool Unzip_NameIsSafe(const char* name) {
  if (!name || !*name || name[0] == '/' || name[0] == '\\') return false;
  if (((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')) && name[1] == ':')
    return false;
  // Every part between separators (either slash) must not be "..".
  const char* part = name;
  for (const char* p = name;; p++) {
    if (*p == '/' || *p == '\\' || *p == 0) {
      // The end of the string counts as a separator, so "a/.." is caught as well as "a/../b". The
      // length test lets a part such as "..a" through.
      if (p - part == 2 && part[0] == '.' && part[1] == '.') return false;
      if (*p == 0) break;
      part = p + 1;
    }
  }
  return true;
}

static int32_t UnzipArchive(const ZipApi& z, zip_t* archive, const char* folder, int32_t limit,
                            int32_t stride, char* names) {
  uint64_t total = 0;
  zip_int64_t count = z.get_num_entries(archive, 0);
  if (count < 0) count = 0;
  if (count > INT32_MAX) count = INT32_MAX;
  for (zip_int64_t i = 0; i < count; i++) {
    const char* name = z.get_name(archive, (zip_uint64_t)i, 0);
    if (!name) continue;
    std::string path = std::string(folder ? folder : "") + "/" + name;
    // Row i belongs to entry i and is filled before the checks below, so names later refused or
    // skipped are listed too.
    if (names && i < limit && stride > 0)
      snprintf(names + (size_t)i * (size_t)stride, (size_t)stride, "%s", path.c_str());
    if (!Unzip_NameIsSafe(name)) {
      ReleaseConsole->Output("UNZIP: refused entry name %s\n", name);
      continue;
    }
    zip_stat_t st;
    if (z.stat_index(archive, (zip_uint64_t)i, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) continue;
    // Folder entries and empty files end here: nothing is created for them.
    if (st.size == 0) continue;
    if (st.size > s_entryLimit) {
      ReleaseConsole->Output("UNZIP: entry %s is larger than %llu bytes, skipped\n", name,
                             (unsigned long long)s_entryLimit);
      continue;
    }
    // Many entries each under the entry limit still add up: the archive as a whole is capped too.
    if (st.size > s_totalLimit - total) {
      // Comparing with what is left avoids an overflowing sum. With 200 MiB written of 256, a 60
      // MiB entry exceeds the 56 left and is skipped, while a later 50 MiB one still fits.
      ReleaseConsole->Output("UNZIP: entry %s would take the archive past %llu bytes, skipped\n", name,
                             (unsigned long long)s_totalLimit);
      continue;
    }
    zip_file_t* file = z.fopen_index(archive, (zip_uint64_t)i, 0);
    if (!file) continue;
    char* bytes = static_cast<char*>(malloc((size_t)st.size));
    zip_uint64_t got = 0;
    // One read may give fewer bytes than asked, so it repeats up to the stated size. A failed
    // allocation leaves got at 0, which is why memory is tested before damage below.
    while (bytes && got < st.size) {
      zip_int64_t n = z.fread(file, bytes + got, st.size - got);
      if (n <= 0) break;
      got += (zip_uint64_t)n;
    }
    z.fclose(file);
    if (!bytes && st.size > 0) {
      ReleaseConsole->Output("UNZIP: no memory for entry %s (%llu bytes), skipped\n", name,
                             (unsigned long long)st.size);
    } else if (got < st.size) {
      // An entry that yields fewer bytes than it states is not written: a cut file is not the file.
      std::printf("read underflow detected");
      ReleaseConsole->Output("UNZIP: entry %s is damaged, skipped\n", name);
    } else if (path.size() > 1023 || !s_write(path.c_str(), bytes, (size_t)got)) {
      ReleaseConsole->Output("UNZIP: Failed to write compressed file entry :o");
    } else {
      total += got;
    }
    free(bytes);
  }
  // This function owns the archive it was passed; discard closes it without writing anything back.
  z.discard(archive);
  return (int32_t)count;
}

int32_t Unzip_CannotOpen(const char* zipPath) {
  ReleaseConsole->Output("Unable to open %s for decompression\n", zipPath ? zipPath : "");
  return 0;
}

int32_t Command_Unzip(const char* zipPath, const char* folder, int32_t limit, int32_t stride, char* names) {
  int error = 0;
  const ZipApi* z = Zip();
  zip_t* archive = zipPath && z ? z->open(zipPath, ZIP_RDONLY, &error) : nullptr;
  if (!archive) return Unzip_CannotOpen(zipPath);
  return UnzipArchive(*z, archive, folder, limit, stride, names);
}

int32_t Command_UnzipMemory(const void* bytes, size_t size, const char* folder) {
  const ZipApi* z = Zip();
  if (!z) return 0;
  zip_error_t error;
  z->error_init(&error);
  // The 0 tells libzip not to free the buffer, which must stay valid until the archive is
  // discarded.
  zip_source_t* source = z->source_buffer_create(bytes, size, 0, &error);
  zip_t* archive = source ? z->open_from_source(source, ZIP_RDONLY, &error) : nullptr;
  z->error_fini(&error);
  if (!archive) {
    // A successful open hands the source to the archive; after a failed one it is still ours to
    // free.
    if (source) z->source_free(source);
    return 0;
  }
  return UnzipArchive(*z, archive, folder, 0, 0, nullptr);
}
