// Text and binary files by handle and the single text file: handle limits, CR LF handling, the
// save-area rules (append copies the file beside the program), the byte-order mark, and the order in
// which the file module enters its built-ins.
#include "core/function_table.h"
#include "lib/buffered_file.h"
#include "lib/file_builtins.h"
#include "lib/file_register.h"
#include "tests/lib/file_fixture.h"

using namespace filetest;

class FileHandles : public FileTest {
 protected:
  void TearDown() override {
    FileBin_CloseAll();
    FileTest::TearDown();
  }
};

TEST_F(FileHandles, ThirtyOneOfEachThenTheLimit) {
  Put(data + "in.txt", "x");
  for (int i = 1; i <= 31; ++i) {
    ASSERT_EQ(CallReal(F_file_bin_open, {S("b.bin"), R(1)}), i);
    ASSERT_EQ(CallReal(F_file_text_open_read, {S("in.txt")}), i);
  }
  TakeError();
  EXPECT_EQ(CallReal(F_file_bin_open, {S("b.bin"), R(1)}), -1);
  EXPECT_NE(TakeError().find("Cannot open another file (maximum exceeded)."), std::string::npos);
  EXPECT_EQ(CallReal(F_file_text_open_write, {S("t.txt")}), -1);
  EXPECT_NE(TakeError().find("Cannot open another file (maximum exceeded)."), std::string::npos);
  EXPECT_FALSE(Exists(save + "b.bin"));  // written only when closed
  CallReal(F_file_bin_close, {R(7)});
  EXPECT_TRUE(Exists(save + "b.bin"));
  EXPECT_EQ(CallReal(F_file_bin_open, {S("b.bin"), R(0)}), 7);
}

TEST_F(FileHandles, HandlesOutsideTheTableAreNotOpen) {
  struct Case {
    BuiltinFunction f;
    const char* message;
  } cases[] = {
      {F_file_bin_position, "File is not opened."},
      {F_file_bin_read_byte, "File is not opened."},
      {F_file_bin_close, "Trying to close unopened file."},
      {F_file_bin_rewrite, "Trying to rewrite unopened file."},
      {F_file_text_eof, "File is not opened for reading."},
      {F_file_text_read_string, "File is not opened for reading."},
      {F_file_text_write_string, "File not opened for writing."},
      {F_file_text_close, "Trying to close text file that has not been opened."},
  };
  for (const Case& c : cases) {
    for (int h : {0, 32, -1}) {
      TakeError();
      Result r;
      CallInto(&r, c.f, {R(h), S("x")});
      EXPECT_NE(TakeError().find(c.message), std::string::npos) << c.message << " handle " << h;
    }
  }
  // A text handle open the other way round counts as not open for the call.
  const double writing = CallReal(F_file_text_open_write, {S("w.txt")});
  const double reading = CallReal(F_file_text_open_from_string, {S("1 2")});
  const struct {
    BuiltinFunction f;
    double handle;
    const char* message;
  } wrongWay[] = {
      {F_file_text_eof, writing, "File is not opened for reading."},
      {F_file_text_eoln, writing, "File is not opened for reading."},
      {F_file_text_read_string, writing, "File is not opened for reading."},
      {F_file_text_read_real, writing, "File is not opened for reading."},
      {F_file_text_readln, writing, "File is not opened for reading."},
      {F_file_text_write_string, reading, "File not opened for writing."},
      {F_file_text_write_real, reading, "File not opened for writing."},
      {F_file_text_writeln, reading, "File not opened for writing."},
  };
  for (const auto& c : wrongWay) {
    TakeError();
    Result r;
    CallInto(&r, c.f, {R(c.handle), S("x")});
    EXPECT_NE(TakeError().find(c.message), std::string::npos) << c.message << " handle " << c.handle;
  }
  EXPECT_EQ(CallReal(F_file_text_read_real, {R(reading)}), 1);  // the refused calls moved nothing
  CallReal(F_file_text_close, {R(writing)});
  CallReal(F_file_text_close, {R(reading)});
  EXPECT_EQ(Get(save + "w.txt"), "");
}

TEST_F(FileHandles, BinaryModes) {
  EXPECT_EQ(CallReal(F_file_bin_open, {S("missing.bin"), R(0)}), -1);
  EXPECT_NE(log.text.find("Error opening binary file missing.bin\n"), std::string::npos);

  double h = CallReal(F_file_bin_open, {S("new/b.bin"), R(1)});
  for (int b : {1, 2, 3, 0x1FF}) CallReal(F_file_bin_write_byte, {R(h), R(b)});
  EXPECT_EQ(CallReal(F_file_bin_size, {R(h)}), 4);
  EXPECT_FALSE(Exists(save + "new/b.bin"));
  CallReal(F_file_bin_close, {R(h)});
  EXPECT_EQ(Get(save + "new/b.bin"), std::string("\x01\x02\x03\xFF", 4));

  // Mode 2 writes over the first bytes and keeps the rest.
  h = CallReal(F_file_bin_open, {S("new/b.bin"), R(2)});
  CallReal(F_file_bin_write_byte, {R(h), R(9)});
  EXPECT_EQ(CallReal(F_file_bin_read_byte, {R(h)}), 2);
  CallReal(F_file_bin_seek, {R(h), R(3)});
  EXPECT_EQ(CallReal(F_file_bin_read_byte, {R(h)}), 255);
  TakeError();
  EXPECT_EQ(CallReal(F_file_bin_read_byte, {R(h)}), 0);
  EXPECT_NE(TakeError().find("Error reading byte."), std::string::npos);
  CallReal(F_file_bin_close, {R(h)});
  EXPECT_EQ(Get(save + "new/b.bin"), std::string("\x09\x02\x03\xFF", 4));

  // Mode 0 never writes; rewrite empties the file.
  h = CallReal(F_file_bin_open, {S("new/b.bin"), R(0)});
  CallReal(F_file_bin_write_byte, {R(h), R(7)});
  CallReal(F_file_bin_rewrite, {R(h)});
  CallReal(F_file_bin_write_byte, {R(h), R(5)});
  CallReal(F_file_bin_close, {R(h)});
  EXPECT_EQ(Get(save + "new/b.bin"), "\x05");
  // A refused name opens nothing.
  EXPECT_EQ(CallReal(F_file_bin_open, {S("/etc/kq_never.bin"), R(1)}), -1);
}

TEST_F(FileHandles, TextLinesAndLineBreaks) {
  double w = CallReal(F_file_text_open_write, {S("t.txt")});
  CallReal(F_file_text_write_string, {R(w), S("one\ntwo\r\nthree")});
  CallReal(F_file_text_writeln, {R(w)});
  CallReal(F_file_text_write_real, {R(w), R(1.5)});
  CallReal(F_file_text_close, {R(w)});
  CallReal(F_file_text_close, {R(w)});  // closing twice does nothing
  EXPECT_EQ(Get(save + "t.txt"), "one\r\ntwo\r\nthree\r\n1.5 ");

  double r = CallReal(F_file_text_open_read, {S("t.txt")});
  EXPECT_EQ(CallText(F_file_text_read_string, {R(r)}), "one");
  EXPECT_EQ(CallReal(F_file_text_eoln, {R(r)}), 1);
  EXPECT_EQ(CallText(F_file_text_readln, {R(r)}), "\r\n");
  EXPECT_EQ(CallText(F_file_text_readln, {R(r)}), "two\r\n");
  EXPECT_EQ(CallText(F_file_text_read_string, {R(r)}), "three");
  CallText(F_file_text_readln, {R(r)});
  EXPECT_EQ(CallReal(F_file_text_read_real, {R(r)}), 1.5);
  CallText(F_file_text_readln, {R(r)});
  EXPECT_EQ(CallReal(F_file_text_eof, {R(r)}), 1);
  CallReal(F_file_text_close, {R(r)});

  Put(data + "bom.txt", "\xEF\xBB\xBFhello\n");
  r = CallReal(F_file_text_open_read, {S("bom.txt")});
  EXPECT_EQ(CallText(F_file_text_read_string, {R(r)}), "hello");
  CallReal(F_file_text_close, {R(r)});
  EXPECT_EQ(CallReal(F_file_text_open_read, {S("nowhere.txt")}), -1);
  EXPECT_NE(log.text.find("ERROR!!! :: Failed to open file: nowhere.txt\n"), std::string::npos);
  // Reading names the file as given; writing names the path it resolved to, none for a refused name,
  // whose refusal is said once.
  for (BuiltinFunction open : {F_file_text_open_write, F_file_text_open_append}) {
    log.text.clear();
    EXPECT_EQ(CallReal(open, {S("/etc/kq_never.txt")}), -1);
    EXPECT_EQ(log.text,
              "Error! not allowing save with filename '/etc/kq_never.txt'\n"
              "ERROR!!! :: Failed to open file: \n");
  }

  r = CallReal(F_file_text_open_from_string, {S("a b\n2.5")});
  EXPECT_EQ(CallText(F_file_text_read_string, {R(r)}), "a b");
  EXPECT_EQ(CallReal(F_file_text_read_real, {R(r)}), 2.5);
  // A byte 0xFF is the end-of-file mark to read_string: left out, the line read on past it.
  r = CallReal(F_file_text_open_from_string, {S("x\xFFy\nz")});
  EXPECT_EQ(CallText(F_file_text_read_string, {R(r)}), "xy");
  EXPECT_EQ(CallReal(F_file_text_open_from_string, {R(3)}), -1);
  EXPECT_NE(log.text.find("ERROR!!! :: wrong type for filename\n"), std::string::npos);
}

TEST_F(FileHandles, AppendCopiesTheFileBesideTheProgram) {
  Put(data + "log.txt", "first\r\n");
  double h = CallReal(F_file_text_open_append, {S("log.txt")});
  CallReal(F_file_text_write_string, {R(h), S("second")});
  CallReal(F_file_text_close, {R(h)});
  EXPECT_EQ(Get(save + "log.txt"), "first\r\nsecond");
  EXPECT_EQ(Get(data + "log.txt"), "first\r\n");
  // The save area's copy is the one appended to from now on.
  h = CallReal(F_file_text_open_append, {S("log.txt")});
  CallReal(F_file_text_writeln, {R(h)});
  CallReal(F_file_text_close, {R(h)});
  EXPECT_EQ(Get(save + "log.txt"), "first\r\nsecond\r\n");
}

TEST_F(FileHandles, SingleFileUsesTheNameAsGiven) {
  // Relative to the current folder (here the program folder), never in the save area; made at open.
  CallReal(F_file_open_write, {S("single.txt")});
  EXPECT_TRUE(Exists(data + "single.txt"));
  CallReal(F_file_write_string, {S("a\nb")});
  CallReal(F_file_writeln, {});
  CallReal(F_file_write_real, {R(2.5)});
  CallReal(F_file_close, {});
  EXPECT_EQ(Get(data + "single.txt"), "a\r\nb\r\n    2.5000");
  EXPECT_FALSE(Exists(save + "single.txt"));
  CallReal(F_file_open_read, {S("single.txt")});
  EXPECT_EQ(CallText(F_file_read_string, {}), "a");
  EXPECT_EQ(CallText(F_file_readln, {}), "b\n");
  EXPECT_EQ(CallReal(F_file_eof, {}), 0);
  EXPECT_EQ(CallReal(F_file_read_real, {}), 2.5);
  EXPECT_EQ(CallReal(F_file_eof, {}), 1);  // the number ran to the end of the file
  CallText(F_file_read_string, {});
  EXPECT_EQ(CallReal(F_file_eof, {}), 1);
  // A last line without a line break comes back exactly.
  Put(data + "last.txt", "only line");
  CallReal(F_file_open_read, {S("last.txt")});
  EXPECT_EQ(CallText(F_file_read_string, {}), "only line");
  // Names outside the current folder are taken as they stand: append keeps the text and adds to it.
  Put(root + "/elsewhere.txt", "first\r\n");
  CallReal(F_file_open_append, {S("../elsewhere.txt")});
  CallReal(F_file_write_string, {S("second")});
  CallReal(F_file_close, {});
  EXPECT_EQ(Get(root + "/elsewhere.txt"), "first\r\nsecond");
  // A file only in the save area is no file of this name: the single file stays closed, silently.
  Put(save + "saved.txt", "x");
  log.text.clear();
  CallReal(F_file_open_read, {S("saved.txt")});
  EXPECT_EQ(log.text, "");
  TakeError();
  CallText(F_file_read_string, {});
  EXPECT_NE(TakeError().find("File not opened for reading."), std::string::npos);
  // With the single file closed: file_eof's message differs from the other readers'.
  struct Case {
    BuiltinFunction f;
    const char* message;
  } closed[] = {
      {F_file_write_string, "File not opened for writing."},
      {F_file_eof, "File is not opened for reading."},
      {F_file_read_string, "File not opened for reading."},
      {F_file_read_real, "File not opened for reading."},
      {F_file_readln, "File not opened for reading."},
  };
  for (const Case& c : closed) {
    TakeError();
    CallReal(c.f, {S("x")});
    EXPECT_NE(TakeError().find(c.message), std::string::npos) << c.message;
  }
  // A string value without its text names no file: each opener says so, and the file open before is
  // closed all the same.
  const Case noName[] = {{F_file_open_write, "Error opening file for writing."},
                         {F_file_open_append, "Error opening file for appending."}};
  for (const Case& c : noName) {
    CallReal(F_file_open_read, {S("single.txt")});
    RValue noText;
    ValueSetUndefined(&noText);
    noText.kind = VALUE_STRING;
    TakeError();
    CallReal(c.f, {noText});
    EXPECT_NE(TakeError().find(c.message), std::string::npos) << c.message;
    CallText(F_file_read_string, {});
    EXPECT_NE(TakeError().find("File not opened for reading."), std::string::npos) << c.message;
  }
}

TEST_F(FileHandles, ShutDownWritesOpenFiles) {
  double b = CallReal(F_file_bin_open, {S("b.bin"), R(1)});
  CallReal(F_file_bin_write_byte, {R(b), R(65)});
  double t = CallReal(F_file_text_open_write, {S("t.txt")});
  CallReal(F_file_text_write_string, {R(t), S("kept")});
  FileBin_CloseAll();
  EXPECT_EQ(Get(save + "b.bin"), "A");
  EXPECT_EQ(Get(save + "t.txt"), "kept");
}

// The module's entries in their fixed order, each with its argument count; only load_csv is pure.
TEST(FileRegistration, TheModuleRegistersItsEntriesInOrder) {
  const struct {
    const char* name;
    int32_t argc;
  } entries[] = {
      {"file_bin_open", 2},
      {"file_bin_rewrite", 1},
      {"file_bin_close", 1},
      {"file_bin_position", 1},
      {"file_bin_size", 1},
      {"file_bin_seek", 2},
      {"file_bin_read_byte", 1},
      {"file_bin_write_byte", 2},
      {"file_text_open_from_string", 1},
      {"file_text_open_read", 1},
      {"file_text_open_write", 1},
      {"file_text_open_append", 1},
      {"file_text_close", 1},
      {"file_text_read_string", 1},
      {"file_text_read_real", 1},
      {"file_text_readln", 1},
      {"file_text_eof", 1},
      {"file_text_eoln", 1},
      {"file_text_write_string", 2},
      {"file_text_write_real", 2},
      {"file_text_writeln", 1},
      {"file_open_read", 1},
      {"file_open_write", 1},
      {"file_open_append", 1},
      {"file_close", 0},
      {"file_read_string", 0},
      {"file_read_real", 0},
      {"file_readln", 0},
      {"file_eof", 0},
      {"file_write_string", 1},
      {"file_write_real", 1},
      {"file_writeln", 0},
      {"file_exists", 1},
      {"file_delete", 1},
      {"file_rename", 2},
      {"file_copy", 2},
      {"directory_exists", 1},
      {"directory_create", 1},
      {"directory_destroy", 1},
      {"file_find_first", 2},
      {"file_find_next", 0},
      {"file_find_close", 0},
      {"file_attributes", 2},
      {"filename_name", 1},
      {"filename_path", 1},
      {"filename_dir", 1},
      {"filename_drive", 1},
      {"filename_ext", 1},
      {"filename_change_ext", 2},
      {"execute_program", 3},
      {"execute_shell", 2},
      {"parameter_count", 0},
      {"parameter_string", 1},
      {"environment_get_variable", 1},
      {"ini_open_from_string", 1},
      {"ini_open", 1},
      {"ini_close", 0},
      {"ini_read_string", 3},
      {"ini_read_real", 3},
      {"ini_write_string", 3},
      {"ini_write_real", 3},
      {"ini_key_exists", 2},
      {"ini_section_exists", 1},
      {"ini_key_delete", 2},
      {"ini_section_delete", 1},
      {"http_post_string", 2},
      {"http_get", 1},
      {"http_get_file", 2},
      {"http_request", 4},
      {"json_encode", 1},
      {"json_decode", 1},
      {"zip_unzip", 2},
      {"load_csv", 1},
  };
  int32_t index = -1;
  if (!Function_Find("file_bin_open", &index)) RegisterFileFunctions();
  ASSERT_TRUE(Function_Find("file_bin_open", &index));
  for (const auto& expected : entries) {
    FunctionEntry* e = nullptr;
    int32_t argc = -2;
    bool pure = true;
    Function_GetEntry(index++, &e, nullptr, &argc, &pure);
    ASSERT_NE(e, nullptr) << expected.name;
    EXPECT_STREQ(e->name, expected.name);
    EXPECT_EQ(argc, expected.argc) << expected.name;
    EXPECT_EQ(pure, std::string(expected.name) == "load_csv") << expected.name;
  }
}
