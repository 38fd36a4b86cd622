/*
 * Gives scripts three ways to work with files: byte files by handle, text files by handle, and one
 * older text file that needs no handle. An opening function places a BufferedFile in a slot of a
 * static table and returns the slot's number, and later calls check that number and the slot's
 * mode before touching the buffer. The single file shares the text table, in the slot that is
 * never handed out as a handle. Written data sits in the buffer until the file is closed, so each
 * slot has to be closed for its output to be kept. RegisterFileHandleFunctions empties both tables
 * and then publishes the functions by name.
 */
#include "lib/file_builtins.h"

#include <cstring>
#include <string>

#include "core/arg_readers.h"
#include "core/console.h"
#include "core/function_table.h"
#include "core/value.h"
#include "world/error_report.h"
#include "lib/buffered_file.h"
#include "lib/file_support.h"
#include "lib/save_area.h"

namespace {

// The same bound sizes both tables and they are numbered apart, so a binary file and a text file
// can both hold handle 1 at the same time.
const int kSlots = 32;  // handles 1 to 31; text slot 0 is the single file

// A default-made BinSlot is a free one, so closing assigns BinSlot() instead of clearing fields
// one by one.
struct BinSlot {
  bool used = false;
  std::string name;  // as the script gave it: re-opened by file_bin_rewrite
  // 0 reads, 1 writes, 2 does both. It decides which byte operations are accepted, and
  // file_bin_rewrite changes it to 1.
  int32_t mode = 0;
  BufferedFile* file = nullptr;
};
// Here mode doubles as the "in use" mark: a slot is free exactly when mode is 0, so mode and file
// must be set and cleared together.
struct TextSlot {
  int mode = 0;  // 0 closed, 1 reading, 2 writing
  BufferedFile* file = nullptr;
  bool eof = false;  // the single file's end-of-file flag: set by a read that met the end
};

BinSlot s_bin[kSlots];
TextSlot s_text[kSlots];

void Report(const char* message) { Error_Report(message, false); }

// Returns null after reporting a bad handle, and callers then leave without setting a result. The
// range is tested before the table is indexed, so a negative or large handle never reaches s_bin.
BinSlot* OpenBin(RValue* args) {
  int32_t h = ArgInt32(args, 0);
  if (h < 1 || h >= kSlots || !s_bin[h].used) {
    Report("File is not opened.");
    return nullptr;
  }
  return &s_bin[h];
}

// Works on a slot that is already closed too, so callers need not test first. All three fields go
// back to their starting values, which makes the slot free again.
void CloseText(TextSlot* s) {
  if (s->file) BufferedFile_Close(s->file);
  s->file = nullptr;
  s->mode = 0;
  s->eof = false;
}

// Starts at 1 so the single file's slot is never given out. Returns the lowest free number, or -1
// when all 31 are taken.
int FreeTextSlot() {
  for (int i = 1; i < kSlots; ++i)
    if (s_text[i].mode == 0) return i;
  return -1;
}

// The mode must match exactly, so a closed slot (mode 0) and a slot open in the other direction
// fail alike, with the caller's message. A slot that is returned has an open file in it.
TextSlot* TextFor(RValue* args, int mode, const char* message) {
  int32_t h = ArgInt32(args, 0);
  if (h < 1 || h >= kSlots || s_text[h].mode != mode) {
    Report(message);
    return nullptr;
  }
  return &s_text[h];
}

const char kNotForReading[] = "File is not opened for reading.";
const char kNotForWriting[] = "File not opened for writing.";

}  // namespace

// ---- binary files --------------------------------------------------------------------------------

static BufferedFile* OpenBinFile(const char* name, int32_t mode) {
  // Any mode other than 0 and 1 opens as "r+b", so 2 is not checked for by name.
  return BufferedFile_Open(name, mode == 0 ? "rb" : mode == 1 ? "wb" : "r+b");
}

void F_file_bin_open(RValue* result, CInstance*, CInstance*, int32_t, RValue* args) {
  CArgString name = ArgString(args, 0);
  int32_t mode = ArgInt32(args, 1);
  // The failure value goes in first, so each early return below gives -1 without setting it again.
  ValueMakeReal(result, -1);
  int slot = -1;
  // The loop ends at the first free slot: with 1 and 3 in use, slot becomes 2.
  for (int i = 1; i < kSlots && slot < 0; ++i)
    if (!s_bin[i].used) slot = i;
  if (slot < 0) {
    Report("Cannot open another file (maximum exceeded).");
    return;
  }
  BufferedFile* f = name.IsNull() ? nullptr : OpenBinFile(name.c_str(), mode);
  // Reading needs no place in the save area, but a file that may be written must have one; an
  // empty savePath therefore refuses modes other than 0.
  if (!f || (mode != 0 && f->savePath.empty())) {
    if (f) {
      f->write = false;  // nothing of a refused open is written
      BufferedFile_Close(f);
    }
    ReleaseConsole->Output("Error opening binary file %s\n", name.IsNull() ? "" : name.c_str());
    return;
  }
  BinSlot& s = s_bin[slot];
  s.used = true;
  // The name can't be null here: a null name left f null and returned above.
  s.name = name.c_str();
  s.mode = mode;
  s.file = f;
  ValueMakeReal(result, slot);
}

// Starts the file again as an empty one to write, under the same handle. The name comes from the
// slot, since the script passes only the handle. Whatever mode it was opened in, it is mode 1
// afterwards, so file_bin_read_byte reports an error from then on.
void F_file_bin_rewrite(RValue*, CInstance*, CInstance*, int32_t, RValue* args) {
  int32_t h = ArgInt32(args, 0);
  if (h < 1 || h >= kSlots || !s_bin[h].used) {
    Report("Trying to rewrite unopened file.");
    return;
  }
  BinSlot& s = s_bin[h];
  BufferedFile_Close(s.file);
  s.file = OpenBinFile(s.name.c_str(), 1);
  s.mode = 1;
}

void F_file_bin_close(RValue*, CInstance*, CInstance*, int32_t, RValue* args) {
  int32_t h = ArgInt32(args, 0);
  if (h < 1 || h >= kSlots || !s_bin[h].used) {
    Report("Trying to close unopened file.");
    return;
  }
  BinSlot& s = s_bin[h];
  BufferedFile_Close(s.file);
  // Clearing the slot frees its number for the next open, and a second close of the same handle is
  // reported instead of closing the buffer twice.
  s = BinSlot();
}

void F_file_bin_position(RValue* result, CInstance*, CInstance*, int32_t, RValue* args) {
  if (BinSlot* s = OpenBin(args)) ValueMakeReal(result, static_cast<double>(BufferedFile_Tell(s->file)));
}

// The size is that of the data held in the buffer; the disk is not asked.
void F_file_bin_size(RValue* result, CInstance*, CInstance*, int32_t, RValue* args) {
  if (BinSlot* s = OpenBin(args)) ValueMakeReal(result, static_cast<double>(s->file->data.size()));
}

void F_file_bin_seek(RValue*, CInstance*, CInstance*, int32_t, RValue* args) {
  if (BinSlot* s = OpenBin(args)) BufferedFile_Seek(s->file, ArgInt32(args, 1), 0);
}

void F_file_bin_read_byte(RValue* result, CInstance*, CInstance*, int32_t, RValue* args) {
  BinSlot* s = OpenBin(args);
  if (!s) return;
  // A file in mode 1 can't be read at all. Both failures give 0 as well as a report, so a script
  // can't tell them from a real zero byte by the result alone.
  if (s->mode == 1 || BufferedFile_Eof(s->file)) {
    Report("Error reading byte.");
    ValueMakeReal(result, 0);
    return;
  }
  ValueMakeReal(result, BufferedFile_ReadChar(s->file));
}

void F_file_bin_write_byte(RValue*, CInstance*, CInstance*, int32_t, RValue* args) {
  BinSlot* s = OpenBin(args);
  // In a mode that does not write, the byte is dropped without a report; only a bad handle is
  // reported.
  if (!s || (s->mode != 1 && s->mode != 2)) return;
  // Only the low eight bits are kept: 256 is written as 0, 257 as 1 and -1 as 255.
  uint8_t b = static_cast<uint8_t>(ArgInt32(args, 1) & 0xFF);
  BufferedFile_Write(&b, 1, 1, s->file);
}

// Closes the text files as well, the single file among them, so this one call empties both tables.
void FileBin_CloseAll() {
  for (BinSlot& s : s_bin) {
    if (s.used) BufferedFile_Close(s.file);
    s = BinSlot();
  }
  FileText_CloseAll();
}

// ---- text files by handle ------------------------------------------------------------------------

static void OpenTextForWriting(RValue* result, RValue* args, const char* mode) {
  CArgString name = ArgString(args, 0);
  // Shared by open_write and open_append, which differ only in the mode string. The result stays
  // -1 unless the last line is reached.
  ValueMakeReal(result, -1);
  int slot = FreeTextSlot();
  if (slot < 0) {
    Report("Cannot open another file (maximum exceeded).");
    return;
  }
  BufferedFile* f = name.IsNull() ? nullptr : BufferedFile_Open(name.c_str(), mode);
  if (!f || f->savePath.empty()) {
    // The line names the path the file was to be written at: empty for a name the save area refused
    // (the refusal itself has already named the full path).
    std::string resolved = f ? f->savePath : name.IsNull() ? std::string() : LoadSave_SavePath(name.c_str());
    if (f) {
      // Must come before the close, which would otherwise write the refused file out.
      f->write = false;
      BufferedFile_Close(f);
    }
    ReleaseConsole->Output("ERROR!!! :: Failed to open file: %s\n", resolved.c_str());
    return;
  }
  s_text[slot].file = f;
  s_text[slot].mode = 2;
  ValueMakeReal(result, slot);
}

// Unlike the writing opens, this does not look at savePath, because nothing will be written back.
void F_file_text_open_read(RValue* result, CInstance*, CInstance*, int32_t, RValue* args) {
  CArgString name = ArgString(args, 0);
  ValueMakeReal(result, -1);
  int slot = FreeTextSlot();
  if (slot < 0) {
    Report("Cannot open another file (maximum exceeded).");
    return;
  }
  BufferedFile* f = name.IsNull() ? nullptr : BufferedFile_Open(name.c_str(), "rt");
  if (!f) {
    ReleaseConsole->Output("ERROR!!! :: Failed to open file: %s\n", name.IsNull() ? "" : name.c_str());
    return;
  }
  s_text[slot].file = f;
  s_text[slot].mode = 1;
  ValueMakeReal(result, slot);
}

void F_file_text_open_write(RValue* result, CInstance*, CInstance*, int32_t, RValue* args) {
  OpenTextForWriting(result, args, "wt");
}

// The existing text (from the save area, else a copy of the file beside the program) is kept and
// written back into the save area with what is added; the file beside the program is not touched.
void F_file_text_open_append(RValue* result, CInstance*, CInstance*, int32_t, RValue* args) {
  OpenTextForWriting(result, args, "at");
}

// Puts the string itself behind a handle, so the reading functions work on it just as on a file.
// No file is named or touched.
void F_file_text_open_from_string(RValue* result, CInstance*, CInstance*, int32_t, RValue* args) {
  ValueMakeReal(result, -1);
  int slot = FreeTextSlot();
  if (slot < 0) {
    Report("Cannot open another file (maximum exceeded).");
    return;
  }
  // A number is not turned into text here: it leaves the result at -1 with a line on the console.
  if (ValueKind(&args[0]) != VALUE_STRING) {
    ReleaseConsole->Output("ERROR!!! :: wrong type for filename\n");
    return;
  }
  CArgString text = ArgString(args, 0);
  const char* t = text.IsNull() ? "" : text.c_str();
  // The length comes from strlen, so an empty or null string gives a file of no bytes that is
  // still open for reading.
  s_text[slot].file = BufferedFile_OpenBytes(t, strlen(t), true);
  s_text[slot].mode = 1;
  ValueMakeReal(result, slot);
}

// Only a handle out of range is reported; closing one in range that isn't open does nothing.
// Handle 0 is refused, which keeps the single file out of reach here.
void F_file_text_close(RValue*, CInstance*, CInstance*, int32_t, RValue* args) {
  int32_t h = ArgInt32(args, 0);
  if (h < 1 || h >= kSlots) {
    Report("Trying to close text file that has not been opened.");
    return;
  }
  CloseText(&s_text[h]);
}

// Asks the buffer directly, so no failed read is needed first, unlike file_eof with its flag.
void F_file_text_eof(RValue* result, CInstance*, CInstance*, int32_t, RValue* args) {
  if (TextSlot* s = TextFor(args, 1, kNotForReading))
    ValueMakeReal(result, BufferedFile_Eof(s->file) ? 1 : 0);
}

void F_file_text_eoln(RValue* result, CInstance*, CInstance*, int32_t, RValue* args) {
  if (TextSlot* s = TextFor(args, 1, kNotForReading))
    ValueMakeReal(result, BufferedFile_Eoln(s->file) ? 1 : 0);
}

// Reads up to the line break but not past it. With "ab\r\ncd" the first call gives "ab" and
// further calls give "" until file_text_readln steps over the break.
void F_file_text_read_string(RValue* result, CInstance*, CInstance*, int32_t, RValue* args) {
  TextSlot* s = TextFor(args, 1, kNotForReading);
  if (!s) return;
  std::string line;
  for (;;) {
    if (BufferedFile_Eof(s->file)) break;
    int c = BufferedFile_ReadChar(s->file);
    if (c == '\r' || c == '\n') {
      s->file->pos--;  // the line break stays for file_text_readln
      break;
    }
    if (c != 0xFF) line += static_cast<char>(c);  // 0xFF is the end-of-file mark, never text
  }
  ValueMakeString(result, line.c_str());
}

void F_file_text_read_real(RValue* result, CInstance*, CInstance*, int32_t, RValue* args) {
  TextSlot* s = TextFor(args, 1, kNotForReading);
  if (!s) return;
  // Starts at 0, so a scan that stores no number gives 0.
  double v = 0;
  BufferedFile_ReadReal(s->file, &v);
  ValueMakeReal(result, v);
}

// Returns the rest of the line with its break included: after file_text_read_string has taken "ab"
// from "ab\r\ncd", this gives "\r\n" and the next read starts at "cd". Only a line feed ends the
// line, so a lone carriage return is passed over as text.
void F_file_text_readln(RValue* result, CInstance*, CInstance*, int32_t, RValue* args) {
  TextSlot* s = TextFor(args, 1, kNotForReading);
  if (!s) return;
  std::string line;
  while (!BufferedFile_Eof(s->file)) {
    int c = BufferedFile_ReadChar(s->file);
    line += static_cast<char>(c);
    if (c == '\n') break;
  }
  ValueMakeString(result, line.c_str());
}

// Adds no line break; scripts call file_text_writeln for that.
void F_file_text_write_string(RValue*, CInstance*, CInstance*, int32_t, RValue* args) {
  TextSlot* s = TextFor(args, 2, kNotForWriting);
  if (!s) return;
  CArgString text = ArgString(args, 1);
  BufferedFile_WriteText(s->file, text.c_str());
}

void F_file_text_write_real(RValue*, CInstance*, CInstance*, int32_t, RValue* args) {
  TextSlot* s = TextFor(args, 2, kNotForWriting);
  if (!s) return;
  // The blank after the number keeps numbers written in a row apart: 1.5 and 2 become "1.5 2 ". %g
  // keeps six significant digits, so 3.14159265 is written as "3.14159 ".
  std::string t = File_FormatNumber("%g ", ArgReal(args, 1));
  BufferedFile_Write(t.data(), 1, t.size(), s->file);
}

void F_file_text_writeln(RValue*, CInstance*, CInstance*, int32_t, RValue* args) {
  if (TextSlot* s = TextFor(args, 2, kNotForWriting)) BufferedFile_Write("\r\n", 1, 2, s->file);
}

// Walks the table from slot 0, so the single file is closed along with the handles.
void FileText_CloseAll() {
  for (TextSlot& s : s_text) CloseText(&s);
}

// ---- the single text file ------------------------------------------------------------------------
// The older stream-style file: the name as given, relative to the current folder, with none of the
// save-area rules the handle-based files follow. A missing file leaves it closed without a word.

static TextSlot& Single() { return s_text[0]; }

void F_file_open_read(RValue*, CInstance*, CInstance*, int32_t, RValue* args) {
  // Closing comes before the name is looked at, so a missing file leaves nothing open, not the
  // earlier file.
  CloseText(&Single());
  CArgString name = ArgString(args, 0);
  if (name.IsNull() || !File_Exists(name.c_str())) return;
  BufferedFile* f = BufferedFile_OpenAsGiven(name.c_str(), "r");
  if (!f) return;
  Single().file = f;
  Single().mode = 1;
}

// The file open before is closed (and written) first, whether or not the new name opens.
static void OpenSingleForWriting(RValue* args, const char* mode, const char* message) {
  CArgString name = ArgString(args, 0);
  CloseText(&Single());
  if (name.IsNull()) {
    Report(message);
    return;
  }
  BufferedFile* f = BufferedFile_OpenAsGiven(name.c_str(), mode);
  // A failed open is not reported here. The slot stays closed, so the next write reports that no
  // file is open for writing.
  if (!f) return;
  Single().file = f;
  Single().mode = 2;
}

void F_file_open_write(RValue*, CInstance*, CInstance*, int32_t, RValue* args) {
  OpenSingleForWriting(args, "w", "Error opening file for writing.");
}

void F_file_open_append(RValue*, CInstance*, CInstance*, int32_t, RValue* args) {
  OpenSingleForWriting(args, "a", "Error opening file for appending.");
}

void F_file_close(RValue*, CInstance*, CInstance*, int32_t, RValue*) { CloseText(&Single()); }

// Gives the flag, not the position. With "ab\n", file_read_string stops at the break and this
// still gives 0; the next read finds nothing, returns "" and sets the flag. With "ab" the first
// read already meets the end.
void F_file_eof(RValue* result, CInstance*, CInstance*, int32_t, RValue*) {
  if (Single().mode != 1) {
    Report("File is not opened for reading.");
    return;
  }
  ValueMakeReal(result, Single().eof ? 1 : 0);
}

// The next byte, or -1 with the end-of-file flag set.
static int SingleGet() {
  // Callers check for mode 1 first, which guarantees that file is not null.
  BufferedFile* f = Single().file;
  if (BufferedFile_Eof(f)) {
    Single().eof = true;
    return -1;
  }
  return BufferedFile_ReadChar(f);
}

// Valid only straight after a SingleGet that returned a byte. After -1 nothing was consumed, and
// stepping back would deliver an old byte again.
static void SingleUnget() { Single().file->pos--; }

// Takes the line break out of the file but leaves it out of the result, whereas
// file_text_read_string leaves it to be read.
void F_file_read_string(RValue* result, CInstance*, CInstance*, int32_t, RValue*) {
  if (Single().mode != 1) {
    Report("File not opened for reading.");
    return;
  }
  std::string line;
  // A long line comes in pieces: 1500 characters give 1023 on the first call and 477 on the
  // second.
  while (line.size() < 1023) {
    int c = SingleGet();
    if (c < 0) break;
    if (c == '\r') {
      // CR LF is one line break, as a text stream reads it.
      int n = SingleGet();
      // A carriage return alone also ends the line, so the byte after it belongs to the next line
      // and is put back. At the end n is -1 and there is nothing to put back.
      if (n >= 0 && n != '\n') SingleUnget();
      break;
    }
    if (c == '\n') break;
    line += static_cast<char>(c);
  }
  ValueMakeString(result, line.c_str());
}

void F_file_read_real(RValue* result, CInstance*, CInstance*, int32_t, RValue*) {
  if (Single().mode != 1) {
    Report("File not opened for reading.");
    return;
  }
  double v = 0;
  BufferedFile_ReadReal(Single().file, &v);
  // A scan that ran into the end (a number that ends the file, or only blanks left) met end of file.
  if (BufferedFile_Eof(Single().file)) Single().eof = true;
  ValueMakeReal(result, v);
}

// Keeps the break in the result, with CR LF shortened to "\n". A lone carriage return does not end
// the line here, as it does in file_read_string: "a\rb\n" comes back whole.
void F_file_readln(RValue* result, CInstance*, CInstance*, int32_t, RValue*) {
  if (Single().mode != 1) {
    Report("File not opened for reading.");
    return;
  }
  std::string line;
  while (line.size() < 1023) {
    int c = SingleGet();
    if (c < 0) break;
    if (c == '\r') {
      int n = SingleGet();
      if (n == '\n') {
        line += '\n';
        break;
      }
      // The byte looked at goes back so the next round handles it in the usual way, and the
      // carriage return itself is added below as text.
      if (n >= 0) SingleUnget();
    }
    line += static_cast<char>(c);
    if (c == '\n') break;
  }
  ValueMakeString(result, line.c_str());
}

void F_file_write_string(RValue*, CInstance*, CInstance*, int32_t, RValue* args) {
  if (Single().mode != 2) {
    Report(kNotForWriting);
    return;
  }
  CArgString text = ArgString(args, 0);
  BufferedFile_WriteText(Single().file, text.c_str());
}

void F_file_write_real(RValue*, CInstance*, CInstance*, int32_t, RValue* args) {
  if (Single().mode != 2) {
    Report(kNotForWriting);
    return;
  }
  // Right-aligned in ten columns with four decimals: 3.5 becomes four blanks and "3.5000". A
  // longer number takes more than ten.
  std::string t = File_FormatNumber("%10.4f", ArgReal(args, 0));
  BufferedFile_Write(t.data(), 1, t.size(), Single().file);
}

void F_file_writeln(RValue*, CInstance*, CInstance*, int32_t, RValue*) {
  if (Single().mode != 2) {
    Report(kNotForWriting);
    return;
  }
  BufferedFile_Write("\r\n", 1, 2, Single().file);
}

void RegisterFileHandleFunctions() {
  struct Entry {
    const char* name;
    BuiltinFunction fn;
    // The functions ignore their own count parameter and index args directly, so this number has
    // to cover the highest index they read: file_bin_seek uses args[0] and args[1], hence 2.
    int32_t argc;
  };
  // In the order scripts and tools see the module's entries.
  static const Entry kEntries[] = {
      {"file_bin_open", F_file_bin_open, 2},
      {"file_bin_rewrite", F_file_bin_rewrite, 1},
      {"file_bin_close", F_file_bin_close, 1},
      {"file_bin_position", F_file_bin_position, 1},
      {"file_bin_size", F_file_bin_size, 1},
      {"file_bin_seek", F_file_bin_seek, 2},
      {"file_bin_read_byte", F_file_bin_read_byte, 1},
      {"file_bin_write_byte", F_file_bin_write_byte, 2},
      {"file_text_open_from_string", F_file_text_open_from_string, 1},
      {"file_text_open_read", F_file_text_open_read, 1},
      {"file_text_open_write", F_file_text_open_write, 1},
      {"file_text_open_append", F_file_text_open_append, 1},
      {"file_text_close", F_file_text_close, 1},
      {"file_text_read_string", F_file_text_read_string, 1},
      {"file_text_read_real", F_file_text_read_real, 1},
      {"file_text_readln", F_file_text_readln, 1},
      {"file_text_eof", F_file_text_eof, 1},
      {"file_text_eoln", F_file_text_eoln, 1},
      {"file_text_write_string", F_file_text_write_string, 2},
      {"file_text_write_real", F_file_text_write_real, 2},
      {"file_text_writeln", F_file_text_writeln, 1},
      {"file_open_read", F_file_open_read, 1},
      {"file_open_write", F_file_open_write, 1},
      {"file_open_append", F_file_open_append, 1},
      {"file_close", F_file_close, 0},
      {"file_read_string", F_file_read_string, 0},
      {"file_read_real", F_file_read_real, 0},
      {"file_readln", F_file_readln, 0},
      {"file_eof", F_file_eof, 0},
      {"file_write_string", F_file_write_string, 1},
      {"file_write_real", F_file_write_real, 1},
      {"file_writeln", F_file_writeln, 0},
  };
  // Both tables are emptied before anything is added, so registering again starts with no handle
  // left open from before.
  for (TextSlot& s : s_text) CloseText(&s);
  for (BinSlot& s : s_bin) {
    if (s.used) BufferedFile_Close(s.file);
    s = BinSlot();
  }
  for (const Entry& e : kEntries) Function_Add(e.name, e.fn, e.argc, false);
}
