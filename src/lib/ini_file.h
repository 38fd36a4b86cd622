// The INI model: named sections, each a list of key/value texts, read from a file or a text,
// changed in memory and written back whole. Texts are bytes (UTF-8, never decoded); names compare
// byte for byte. Lists grow at the head, so a model written back reverses the order of sections
// and of keys within each section; duplicates are kept and look-ups find the newest.
//
// Written form: "[name]\r\n" then "key=\"value\"\r\n" per key; a value holding '"' is written in
// single quotes, one holding both quote kinds plain (key=value); no byte-order mark, no escapes.
// Every entry is kept in memory, but one that no form reads back whole (a value holding CR or LF,
// or both quote kinds and also a '#' or ';', a quote first or a blank at an end; a section name
// holding ']'; a key name holding '=', starting with '[', '#', ';' or a blank, or ending with a
// blank, '#' or ';') is left out of the text, reported on the release console as not saved, and
// kept for the rest of the run: a model of the same file made later gets it back.
#pragma once
#include <string>
#include <vector>

#include "core/ini_parse.h"

class IniFile {
 public:
  using Key = IniParsedKey;
  using Section = IniParsedSection;  // keys: index 0 is the head (newest)

  IniFile() = default;
  // A model of the named file: read from the save area when the file is there, else from beside
  // the program; empty when neither holds it. Written to the save area.
  IniFile(const char* fileName, bool readAtOnce);

  // Parses a text (up to its first NUL); the model has no file name and is never written.
  bool OpenFromString(const char* text);
  bool OpenFromBytes(const char* bytes, size_t length);  // the same without the NUL rule
  bool Parse();

  const Section* FindSection(const char* section) const;
  const Key* GetKey(const char* section, const char* key) const;
  // The stored value, or the default as given (may be null).
  const char* ReadString(const char* section, const char* key, const char* def) const;
  // The value read as a whole number (atoi's rules, held at the int range's ends), or the default.
  int ReadInt(const char* section, const char* key, int def) const;

  bool WriteKey(const char* section, const char* key, const char* value);
  bool DeleteKey(const char* section, const char* key);
  bool DeleteSection(const char* section);
  // Builds the text (without the entries it cannot hold); when dirty and named, writes it to the
  // save area atomically. A failed write keeps the model dirty and is logged with the system's
  // reason (once a run for each file and reason), as kept for the next flush, or, when `closing`
  // (the model goes next), as kept while the game runs: later models of the file read the text that
  // could not be written, while the file on the disk stays as it was, and write it when they can.
  // A file in the save area that is there but could not be read (not a regular file, not readable,
  // over 16 MiB) is never replaced: its changes are kept in the same way. Returns the text.
  std::string Flush(bool closing = false);

  bool Dirty() const { return m_dirty; }
  bool HasName() const { return m_hasName; }
  const std::string& FileName() const { return m_fileName; }
  const std::vector<Section>& Sections() const { return m_sections; }  // index 0 is the head

 private:
  Section* FindSectionMutable(const char* section);
  bool ReadText();
  void ParseText(const char* t, size_t len);

  bool m_hasName = false;
  std::string m_fileName;
  std::string m_savePath;  // where the named file is written (empty when the name is refused)
  std::vector<Section> m_sections;
  std::string m_text;
  bool m_haveText = false;
  bool m_dirty = false;
  // The text came from an earlier model that could not write it: written at the next flush.
  bool m_retry = false;
  // Why the file in the save area, there, could not be read ("" when read or absent): never replaced.
  std::string m_notRead;
};
