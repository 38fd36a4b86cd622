#include "lib/ini_file.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <set>
#include <vector>

#include <sys/stat.h>

#include "core/console.h"
#include "core/ini_parse.h"
#include "lib/save_area.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsComment(char c) { return c == '#' || c == ';'; }

bool HasAny(const std::string& text, const char* chars) {
  return text.find_first_of(chars) != std::string::npos;
}

// A key name reads back as written unless it holds '=', starts like a header or a comment, or has
// blanks (or comment marks) at either end that the reader skips or cuts. Line breaks inside are
// read back: a name runs to its '='.
bool KeyNameReadsBack(const std::string& key) {
  if (HasAny(key, "=")) return false;
  if (key.empty()) return true;
  char first = key.front(), last = key.back();
  if (first == '[' || IsComment(first) || IsBlank(first)) return false;
  return !IsComment(last) && !IsBlank(last);
}

// The value as the reader takes it back whole: in double quotes, else in single quotes, else plain
// (no quote to open it, nothing the reader cuts or ends it at). False when no form holds it.
bool WrittenValue(const std::string& value, std::string* out) {
  if (HasAny(value, "\r\n")) return false;
  for (char quote : {'"', '\''})
    if (value.find(quote) == std::string::npos) {
      *out = quote + value + quote;
      return true;
    }
  char first = value.front(), last = value.back();  // both quotes: not empty
  if (first == '"' || first == '\'' || IsBlank(first) || last == ' ' || last == '\t' || HasAny(value, "#;"))
    return false;
  *out = value;
  return true;
}

// Why an entry cannot be written in any form that reads back whole, or null when it can.
const char* Unwritable(const std::string& section, const IniFile::Key& key, std::string* value) {
  if (HasAny(section, "]")) return "the section name holds ']'";
  if (!KeyNameReadsBack(key.name))
    return "the key name holds '=', starts with '[', '#', ';' or a blank, or ends with a blank, '#' or ';'";
  if (!WrittenValue(key.value, value))
    return "the value holds a line break, or both quote kinds and a comment mark, a quote first or a blank "
           "at an end";
  return nullptr;
}

// Entries of named files that no written form holds, kept for the rest of the run so that a file
// opened again still gives them (newest first, as the model lists them).
struct Unsaved {
  std::string section;
  IniFile::Key key;
};
std::map<std::string, std::vector<Unsaved>>& UnsavedEntries() {
  static std::map<std::string, std::vector<Unsaved>> entries;
  return entries;
}

// An INI file larger than this is neither read nor ever replaced: no game keeps settings of that
// size, and reading it whole at every open would stall the game or exhaust its memory.
constexpr size_t kReadLimit = size_t(16) << 20;

// What is at a file's path, to tell whether the disk changed since a model looked.
struct DiskState {
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  struct timespec mtime = {};
  bool operator==(const DiskState& o) const {
    return exists == o.exists && dev == o.dev && ino == o.ino && size == o.size &&
           mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec;
  }
};

DiskState DiskStateOf(const std::string& path) {
  DiskState d;
  struct stat st;
  if (path.empty() || lstat(path.c_str(), &st) != 0) return d;
  d.exists = true;
  d.dev = st.st_dev;
  d.ino = st.st_ino;
  d.size = st.st_size;
  d.mtime = st.st_mtim;
  return d;
}

// The text a model of a named file meant to write and could not (a read-only save area, a full
// disk, or a file there that was not read and so is never replaced), with the disk as it was then.
// While the disk stays so, later models of the file in this run read that text instead of the disk,
// so what the game wrote is still there for it, and one that can write writes it.
struct Pending {
  std::string text;
  DiskState disk;
};
std::map<std::string, Pending>& PendingTexts() {
  static std::map<std::string, Pending> texts;
  return texts;
}

// Each file's "not read" or "could not write" is said once a run (for each reason): games open
// their files at every turn.
bool FirstTime(const std::string& what) {
  static std::set<std::string> said;
  return said.insert(what).second;
}

}  // namespace

IniFile::IniFile(const char* fileName, bool readAtOnce) {
  if (fileName) {
    m_hasName = true;
    m_fileName = fileName;
  }
  // Reading now or at Parse gives the same model.
  (void)readAtOnce;
  if (m_hasName) m_savePath = LoadSave_SavePath(m_fileName.c_str());
  auto pending = !m_savePath.empty() ? PendingTexts().find(m_savePath) : PendingTexts().end();
  if (pending != PendingTexts().end()) {
    ReadText();  // for what is on the disk (the text itself gives way to the pending one)
    if (pending->second.disk == DiskStateOf(m_savePath)) {
      m_text = pending->second.text;
      m_haveText = true;
      m_retry = true;
    } else {
      // The file changed on the disk since (deleted, replaced): the disk is the file again.
      PendingTexts().erase(pending);
      m_notRead.clear();
      m_text.clear();
      m_haveText = false;
    }
  }
  Parse();
  // What an earlier model of this file could not save comes back on top of what the file holds,
  // without making the model dirty.
  auto it = m_hasName ? UnsavedEntries().find(m_fileName) : UnsavedEntries().end();
  if (it == UnsavedEntries().end()) return;
  for (auto u = it->second.rbegin(); u != it->second.rend(); ++u) {
    Section* s = FindSectionMutable(u->section.c_str());
    if (!s) {
      m_sections.insert(m_sections.begin(), Section{u->section, {}});
      s = &m_sections.front();
    }
    s->keys.insert(s->keys.begin(), u->key);
  }
}

bool IniFile::ReadText() {
  if (!m_hasName) return false;
  std::string bytes, why;
  m_notRead.clear();
  switch (LoadSave_ReadFileLimited(m_savePath, &bytes, kReadLimit, &why)) {
    case LoadSaveRead::kRead:
      m_text.swap(bytes);
      m_haveText = true;
      return true;
    case LoadSaveRead::kNotRead:
      // The file is there but its content is unknown: it is never replaced (that would lose it).
      m_notRead = why;
      if (FirstTime("read " + m_savePath + " " + why))
        ReleaseConsole->Output(
            "INI: \"%s\" is there but could not be read (%s); it is left as it is, and changes to it are "
            "kept "
            "only while the game runs\n",
            m_fileName.c_str(), why.c_str());
      break;
    case LoadSaveRead::kAbsent: break;
  }
  if (LoadSave_ReadFileLimited(LoadSave_BundlePath(m_fileName.c_str()), &bytes, kReadLimit, nullptr) ==
      LoadSaveRead::kRead) {
    m_text.swap(bytes);
    m_haveText = true;
    return true;
  }
  return false;
}

bool IniFile::OpenFromString(const char* text) {
  return OpenFromBytes(text ? text : "", text ? strlen(text) : 0);
}

bool IniFile::OpenFromBytes(const char* bytes, size_t length) {
  m_text.assign(bytes ? bytes : "", bytes ? length : 0);
  m_haveText = true;
  return Parse();
}

bool IniFile::Parse() {
  if (!m_haveText && !ReadText()) return false;
  ParseText(m_text.data(), m_text.size());
  std::string().swap(m_text);
  m_haveText = false;
  return true;
}

void IniFile::ParseText(const char* t, size_t len) {
  // Read in file order, then turned round once: the model lists the newest first, and putting each
  // entry at the head as it comes took time growing with the square of the key count.
  std::vector<Section> read = Ini_Parse(t, len);
  for (Section& s : read) std::reverse(s.keys.begin(), s.keys.end());
  m_sections.reserve(m_sections.size() + read.size());
  m_sections.insert(m_sections.begin(), std::make_move_iterator(read.rbegin()),
                    std::make_move_iterator(read.rend()));
}

IniFile::Section* IniFile::FindSectionMutable(const char* section) {
  if (!section) return nullptr;
  for (Section& s : m_sections)
    if (s.name == section) return &s;
  return nullptr;
}

const IniFile::Section* IniFile::FindSection(const char* section) const {
  return const_cast<IniFile*>(this)->FindSectionMutable(section);
}

const IniFile::Key* IniFile::GetKey(const char* section, const char* key) const {
  const Section* s = FindSection(section);
  if (!s || !key) return nullptr;
  for (const Key& k : s->keys)
    if (k.name == key) return &k;
  return nullptr;
}

const char* IniFile::ReadString(const char* section, const char* key, const char* def) const {
  const Key* k = GetKey(section, key);
  return k ? k->value.c_str() : def;
}

int IniFile::ReadInt(const char* section, const char* key, int def) const {
  const Key* k = GetKey(section, key);
  // atoi's rules, held at the int range's ends (atoi itself is undefined past them).
  return k ? Ini_ReadInt(k->value.c_str()) : def;
}

bool IniFile::WriteKey(const char* section, const char* key, const char* value) {
  m_dirty = true;
  if (section && strcmp(section, "SYSTEM_COMMAND") == 0) {
    if (key && value && strcmp(key, "INI_FILE_FLUSH") == 0 && strcmp(value, "NOW") == 0) Flush();
    return true;
  }
  if (!section || !key) return false;
  // Every entry is kept; one that no written form holds is left out when the file is written.
  Section* s = FindSectionMutable(section);
  Key* k = nullptr;
  if (s) {
    for (Key& each : s->keys)
      if (each.name == key) {
        k = &each;
        break;
      }
  } else {
    m_sections.insert(m_sections.begin(), Section{section, {}});
    s = &m_sections.front();
  }
  if (!k) {
    s->keys.insert(s->keys.begin(), Key{key, std::string()});
    k = &s->keys.front();
  }
  k->value = value ? value : "";
  return true;
}

bool IniFile::DeleteKey(const char* section, const char* key) {
  Section* s = FindSectionMutable(section);
  if (!s || !key) return false;
  for (size_t i = 0; i < s->keys.size(); ++i) {
    if (s->keys[i].name == key) {
      s->keys.erase(s->keys.begin() + static_cast<ptrdiff_t>(i));
      m_dirty = true;
      return true;
    }
  }
  return false;
}

bool IniFile::DeleteSection(const char* section) {
  if (!section) return false;
  for (size_t i = 0; i < m_sections.size(); ++i) {
    if (m_sections[i].name == section) {
      m_sections.erase(m_sections.begin() + static_cast<ptrdiff_t>(i));
      m_dirty = true;
      return true;
    }
  }
  return false;
}

std::string IniFile::Flush(bool closing) {
  std::string text, value;
  std::vector<Unsaved> unsaved;
  for (const Section& s : m_sections) {
    if (!HasAny(s.name, "]")) text += "[" + s.name + "]\r\n";
    for (const Key& k : s.keys) {
      if (const char* why = Unwritable(s.name, k, &value)) {
        if (m_dirty)
          ReleaseConsole->Output(
              "INI: key \"%s\" of section \"%s\" is not saved (%s); it is kept while the game runs\n",
              k.name.c_str(), s.name.c_str(), why);
        unsaved.push_back(Unsaved{s.name, k});
        continue;
      }
      text += k.name + "=" + value + "\r\n";
    }
  }
  if (m_hasName) {
    if (unsaved.empty())
      UnsavedEntries().erase(m_fileName);
    else
      UnsavedEntries()[m_fileName] = std::move(unsaved);
  }
  if ((m_dirty || m_retry) && m_hasName) {
    std::string why;
    bool written = false;
    // Gone since: writing loses nothing.
    if (!m_notRead.empty() && !DiskStateOf(m_savePath).exists) m_notRead.clear();
    if (!m_notRead.empty())
      why = "the file there could not be read, and is not replaced";
    else
      written = LoadSave_WriteFile(m_fileName.c_str(), text.data(), text.size(), &why);
    if (written) {
      m_dirty = m_retry = false;
      PendingTexts().erase(m_savePath);
    } else {
      // Later models of the file read this text for the rest of the run, and write it when they can.
      if (!m_savePath.empty()) PendingTexts()[m_savePath] = Pending{text, DiskStateOf(m_savePath)};
      if (m_dirty && FirstTime("write " + m_savePath + " " + why))
        ReleaseConsole->Output("INI: could not write \"%s\" (%s); the changes are kept %s\n",
                               m_fileName.c_str(), why.c_str(),
                               closing ? "while the game runs, not on the disk" : "for the next flush");
      if (closing) m_dirty = false;
    }
  } else {
    m_dirty = false;
  }
  return text;
}
