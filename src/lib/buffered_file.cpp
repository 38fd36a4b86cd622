#include "lib/buffered_file.h"

#include <cctype>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "lib/file_support.h"
#include "lib/save_area.h"

BufferedFile* BufferedFile_Open(const char* name, const char* mode) {
  if (!name || !mode) return nullptr;
  bool text = strchr(mode, 't') != nullptr;
  bool read = strchr(mode, 'r') || strchr(mode, 'a');
  bool write = strchr(mode, 'w') || strchr(mode, 'a') || strchr(mode, '+');
  bool append = strchr(mode, 'a') != nullptr;
  std::string bytes;
  bool loaded = false;
  // Resolved once: a refused or redirected name is said once.
  std::string save = write ? LoadSave_SavePath(name) : std::string();
  if (read && write) {
    // Something at the save path that cannot be read (a folder, a file without read rights or
    // larger than memory) would be replaced by only what is written now: the open fails instead.
    struct stat st;
    if (!save.empty() && lstat(save.c_str(), &st) == 0) {
      if (!LoadSave_ReadFile(save, &bytes)) return nullptr;
      loaded = true;
    } else {
      loaded = LoadSave_ReadFile(LoadSave_BundlePath(name), &bytes);
    }
  } else if (read) {
    loaded = LoadSave_ReadFile(LoadSave_ReadPath(name), &bytes);
  }
  if (!loaded && !write) return nullptr;
  BufferedFile* f = new BufferedFile;
  f->text = text;
  if (loaded) {
    f->data.assign(bytes.begin(), bytes.end());
    if (text && f->data.size() >= 3 && memcmp(f->data.data(), "\xEF\xBB\xBF", 3) == 0) f->pos = 3;
    if (write && append) f->pos = f->data.size();
  }
  if (write) {
    f->write = true;
    f->savePath = save;
  }
  return f;
}

BufferedFile* BufferedFile_OpenAsGiven(const char* path, const char* mode) {
  if (!path || !path[0] || !mode) return nullptr;
  bool append = strchr(mode, 'a') != nullptr;
  bool write = append || strchr(mode, 'w') != nullptr;
  std::string bytes;
  if (write) {
    // Made (or emptied) now, as the stream would be; never waiting on a FIFO, and only a regular
    // file is taken.
    int flags = O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC | (append ? 0 : O_TRUNC);
    int fd = open(path, flags, 0666);
    if (fd < 0) return nullptr;
    struct stat st;
    bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    close(fd);
    if (!regular) return nullptr;
    if (append) LoadSave_ReadFile(path, &bytes);
  } else if (!LoadSave_ReadFile(path, &bytes)) {
    return nullptr;
  }
  BufferedFile* f = new BufferedFile;
  f->text = true;
  f->data.assign(bytes.begin(), bytes.end());
  if (write) {
    f->write = true;
    // Where the stream was opened, even should the current folder change before the close.
    f->savePath = path;
    char cwd[4096];
    if (path[0] != '/' && getcwd(cwd, sizeof cwd)) f->savePath = std::string(cwd) + "/" + path;
    f->pos = f->data.size();
  }
  return f;
}

BufferedFile* BufferedFile_OpenBytes(const char* bytes, size_t length, bool text) {
  BufferedFile* f = new BufferedFile;
  f->text = text;
  if (bytes) f->data.assign(bytes, bytes + length);
  return f;
}

bool BufferedFile_Close(BufferedFile* f) {
  if (!f) return false;
  bool ok = true;
  if (f->write) ok = LoadSave_WriteResolved(f->savePath, f->data.data(), f->data.size());
  delete f;
  return ok;
}

size_t BufferedFile_Tell(const BufferedFile* f) { return f->pos; }

size_t BufferedFile_Seek(BufferedFile* f, int64_t offset, int origin) {
  int64_t base;
  switch (origin) {
    case 0: base = 0; break;
    case 1: base = static_cast<int64_t>(f->pos); break;
    case 2: base = static_cast<int64_t>(f->data.size()); break;
    default: return f->pos;
  }
  int64_t p = base + offset;
  f->pos = p < 0 ? 0 : static_cast<size_t>(p);
  return f->pos;
}

bool BufferedFile_Eof(const BufferedFile* f) { return f->pos >= f->data.size(); }

bool BufferedFile_Eoln(const BufferedFile* f) {
  return BufferedFile_Eof(f) || f->data[f->pos] == '\r' || f->data[f->pos] == '\n';
}

int BufferedFile_ReadChar(BufferedFile* f) {
  if (f->pos >= f->data.size()) {
    if (f->pos <= f->data.size()) ++f->pos;
    return 0xFF;
  }
  return f->data[f->pos++];
}

size_t BufferedFile_ReadReal(BufferedFile* f, double* value) {
  *value = 0;
  size_t n = f->data.size();
  while (f->pos < n && isspace(f->data[f->pos])) ++f->pos;
  if (f->pos >= n) return 0;
  // strtod needs a terminated text; a number is never longer than a few hundred bytes.
  size_t take = n - f->pos < 512 ? n - f->pos : 512;
  std::string chunk(reinterpret_cast<const char*>(f->data.data() + f->pos), take);
  char* end = nullptr;
  double v = File_StrToD(chunk.c_str(), &end);
  size_t used = static_cast<size_t>(end - chunk.c_str());
  if (used == 0) return 0;
  *value = v;
  f->pos += used;
  return used;
}

size_t BufferedFile_Read(void* dest, size_t size, size_t count, BufferedFile* f) {
  size_t want = size * count;
  size_t have = f->pos < f->data.size() ? f->data.size() - f->pos : 0;
  size_t n = want < have ? want : have;
  if (n) memcpy(dest, f->data.data() + f->pos, n);
  f->pos += n;
  return n;
}

void BufferedFile_Write(const void* src, size_t size, size_t count, BufferedFile* f) {
  size_t n = size * count;
  // A script can seek anywhere; a write far past the end must not ask for gigabytes.
  const size_t kLimit = size_t(1) << 30;
  if (n > kLimit || f->pos > kLimit - n) return;
  if (f->pos + n > f->data.size()) f->data.resize(f->pos + n);
  if (n) memcpy(f->data.data() + f->pos, src, n);
  f->pos += n;
}

size_t BufferedFile_WriteText(BufferedFile* f, const char* text) {
  if (!text) return 0;
  std::string out;
  for (const char* p = text; *p; ++p) {
    if (*p == '\n' && (p == text || p[-1] != '\r')) out += '\r';
    out += *p;
  }
  BufferedFile_Write(out.data(), 1, out.size(), f);
  return out.size();
}
