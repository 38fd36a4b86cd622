// A file held whole in memory: opening for reading loads it, a file open for writing is written
// out whole (atomically, into the save area) when it is closed. Reading looks in the save area
// first and beside the program second, for every user (game saves included), so a stale copy
// beside the program never hides the player's file.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct BufferedFile {
  std::vector<uint8_t> data;
  size_t pos = 0;
  bool text = false;
  bool write = false;
  std::string savePath;  // where a file open for writing goes at close; empty when refused
};

// mode: "t" text, "r"/"a" read, "w"/"a"/"+" write, "a" append. Null when nothing was loaded and
// the mode does not write.
BufferedFile* BufferedFile_Open(const char* name, const char* mode);
// The older single text file's open: the name as given, relative to the current folder, with no
// save-area rules and no byte-order mark skipped. mode "r" reads a file that exists; "w" creates or
// empties the file at once and "a" creates it when missing and keeps its text to write after, as the
// stream it stands for does (written out whole at close). Null when the file cannot be had so.
BufferedFile* BufferedFile_OpenAsGiven(const char* path, const char* mode);
// Over bytes already in memory (reading only).
BufferedFile* BufferedFile_OpenBytes(const char* bytes, size_t length, bool text);
// Writes a file open for writing (false when that failed) and frees the record.
bool BufferedFile_Close(BufferedFile* f);
size_t BufferedFile_Tell(const BufferedFile* f);
size_t BufferedFile_Seek(BufferedFile* f, int64_t offset, int origin);
bool BufferedFile_Eof(const BufferedFile* f);
bool BufferedFile_Eoln(const BufferedFile* f);
// The byte at the position; at the end 0xFF (the end mark) and the position moves one further.
int BufferedFile_ReadChar(BufferedFile* f);
// strtod rules (C locale) after white space; the bytes the number took (0 and 0.0 when none).
size_t BufferedFile_ReadReal(BufferedFile* f, double* value);
size_t BufferedFile_Read(void* dest, size_t size, size_t count, BufferedFile* f);
void BufferedFile_Write(const void* src, size_t size, size_t count, BufferedFile* f);
// Writes text, a line feed not after a carriage return becoming CR LF; the bytes written.
size_t BufferedFile_WriteText(BufferedFile* f, const char* text);
