// Byte buffers: the kinds at the edges of their data, the table and built-ins, files, and the game
// save and secure maps going through script buffers.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/function_table.h"
#include "ds/ds_builtins.h"
#include "ds/ds_map.h"
#include "ds/ds_secure.h"
#include "world/event_dispatch.h"
#include "lib/buffer_table.h"
#include "lib/byte_buffer.h"
#include "lib/file_register.h"
#include "app/game_load.h"
#include "app/game_save.h"
#include "app/startup.h"
#include "tests/core/error_capture.h"
#include "tests/lib/file_fixture.h"
#include "tests/lib/lib_test_game.h"
#include "tests/support/builtin_call.h"

namespace {

// Holds one RValue and releases it at the end of scope, so a test can leave early through an
// ASSERT without losing a string. It starts as the real 0, so the value is well defined even when
// the call under test writes nothing into it.
struct Owned {
  RValue v;
  Owned() { ValueMakeReal(&v, 0); }
  ~Owned() { ValueRelease(&v); }
  // Widens both integer kinds to double so one comparison serves every numeric result. Any other
  // kind reads the real member, so a pointer result has to be looked at through v directly, and
  // the kind itself needs its own check.
  double N() const {
    switch (ValueKind(&v)) {
      case VALUE_INT32: return v.v32;
      case VALUE_INT64: return double(v.v64);
      default: return v.real;
    }
  }
  std::string T() const {
    const char* t = ValueGetString(&v);
    return t ? t : "<none>";
  }
};

// Copies all Size() bytes, not just those up to Position(), so expected lists must also spell out
// the bytes that a write left alone.
std::vector<uint8_t> Bytes(const IBuffer& b) { return std::vector<uint8_t>(b.Data(), b.Data() + b.Size()); }

int32_t Write(IBuffer& b, int32_t type, double value) {
  RValue v = Num(value);
  return b.Write(type, &v);
}

// The text value is released only after the write has returned, and the result code is kept aside
// so the release can come before the return.
int32_t WriteText(IBuffer& b, int32_t type, const char* text) {
  RValue v;
  ValueMakeString(&v, text);
  int32_t r = b.Write(type, &v);
  ValueRelease(&v);
  return r;
}

// Errors the built-ins report, and calls by name as compiled code makes them.
std::vector<std::string> g_reports;
// Keeps the text alone; the flag that comes with a report is dropped.
void Record(const char* text, bool) { g_reports.push_back(text); }

// The setting for one built-in test. Built-ins are registered once per process through the static
// flag, while the report list and the reporter are set up afresh for each object. The destructor
// takes the reporter away and empties the buffer table, so the next test starts with no buffers
// left over and can count on index 0 being free.
struct Calls {
  Calls() {
    static bool registered = false;
    if (!registered) {
      RegisterBufferFunctions();
      registered = true;
    }
    g_reports.clear();
    Event_SetErrorReporter(Record);
  }
  ~Calls() {
    Event_SetErrorReporter(nullptr);
    Buffer_DeleteAll();
  }
  Owned Call(const char* name, std::vector<RValue> args) {
    Owned r;
    r.v = CallValue(name, std::move(args));
    return r;
  }
  // Gives an empty text when nothing was reported, so a missing report shows up as a failed
  // comparison and not as a read from an empty vector.
  std::string LastReport() const { return g_reports.empty() ? "" : g_reports.back(); }
  // As a member it is built before the constructor's body runs and destroyed after the
  // destructor's body, so it is in place for the registration and for the final deletion of the
  // buffers.
  ErrorCapture fatal;
};

}  // namespace

// ---- the buffer at the edges of its data --------------------------------------------------------------

TEST(ByteBuffer, ValuesAreLittleEndianAndReadBackInTheirKinds) {
  // One row per type: the number written, its bytes, the number read back and the kind it comes
  // back in. The last two need not match what went in: a bool written as 7 is stored as 1, and a
  // u32 comes back as a 64-bit integer because 4294967295 does not fit a signed 32-bit one.
  struct Case {
    int32_t type;
    double value;
    std::vector<uint8_t> bytes;
    double back;
    uint32_t kind;
  } cases[] = {
      {buffer_u16, 0x1234, {0x34, 0x12}, 4660, VALUE_INT32},
      {buffer_s8, -2, {0xFE}, -2, VALUE_INT32},
      {buffer_s16, -2, {0xFE, 0xFF}, -2, VALUE_INT32},
      {buffer_u32, 4294967295.0, {0xFF, 0xFF, 0xFF, 0xFF}, 4294967295.0, VALUE_INT64},
      {buffer_s32, -1, {0xFF, 0xFF, 0xFF, 0xFF}, -1, VALUE_INT32},
      {buffer_f32, 0.5, {0, 0, 0, 0x3F}, 0.5, VALUE_REAL},
      {buffer_f64, 1.0, {0, 0, 0, 0, 0, 0, 0xF0, 0x3F}, 1.0, VALUE_REAL},
      {buffer_bool, 7, {1}, 1, VALUE_INT32},
      {buffer_u64, 258, {2, 1, 0, 0, 0, 0, 0, 0}, 258, VALUE_INT64},
  };
  for (const Case& c : cases) {
    // A new buffer for each row, 8 bytes long because the widest types here, f64 and u64, need
    // exactly that.
    Buffer_Standard b(8, buffer_fixed, 1);
    ASSERT_EQ(Write(b, c.type, c.value), BUFFER_OK) << c.type;
    // Compares only as many bytes as the row lists; the rest of the 8 are outside the value.
    EXPECT_EQ(std::vector<uint8_t>(b.Data(), b.Data() + c.bytes.size()), c.bytes) << c.type;
    b.Seek(buffer_seek_start, 0);
    Owned r;
    ASSERT_EQ(b.Read(c.type, &r.v), BUFFER_OK);
    EXPECT_EQ(ValueKind(&r.v), c.kind) << c.type;
    EXPECT_EQ(r.N(), c.back) << c.type;
  }
}

TEST(ByteBuffer, AlignmentFixedEndAndGrowth) {
  Buffer_Standard aligned(16, buffer_fixed, 4);
  // With alignment 4, position 1 is rounded up to 4 before the byte goes in, so the byte lands at
  // offset 4 and the position ends at 5.
  aligned.Seek(buffer_seek_start, 1);
  ASSERT_EQ(Write(aligned, buffer_u8, 9), BUFFER_OK);
  EXPECT_EQ(aligned.Data()[4], 9);
  EXPECT_EQ(aligned.Position(), 5);

  Buffer_Standard fixed(4, buffer_fixed, 1);
  EXPECT_EQ(Write(fixed, buffer_u32, 1), BUFFER_OK);
  // The first u32 filled all 4 bytes. A refused write must leave the position at 4 and not move it
  // part of the way.
  EXPECT_EQ(Write(fixed, buffer_u32, 2), BUFFER_NO_ROOM);
  EXPECT_EQ(fixed.Position(), 4);
  Owned past;
  // A read past the end gives its answer in two places: the result code is BUFFER_BAD_TYPE, and
  // BUFFER_READ_PAST is put in the value itself.
  EXPECT_EQ(fixed.Read(buffer_u8, &past.v), BUFFER_BAD_TYPE);
  EXPECT_EQ(past.N(), BUFFER_READ_PAST);

  Buffer_Standard grow(1, buffer_grow, 1);
  ASSERT_EQ(Write(grow, buffer_u8, 1), BUFFER_OK);
  // The byte and the 8-byte real need 9 bytes together, yet the size ends at 16: a write grows the
  // buffer with room to spare. A copy into a grow buffer, tested further down, takes the exact
  // size instead.
  ASSERT_EQ(Write(grow, buffer_f64, 2), BUFFER_OK);
  EXPECT_EQ(grow.Size(), 16);

  // f16 is named but refused, after the alignment step only.
  Buffer_Standard half(8, buffer_fixed, 2);
  half.Seek(buffer_seek_start, 1);
  EXPECT_EQ(Write(half, buffer_f16, 1), BUFFER_BAD_TYPE);
  EXPECT_EQ(half.Position(), 2);
}

TEST(ByteBuffer, WrapCarriesTheAlignmentBaseRoundTheEnd) {
  Buffer_Standard wrap(6, buffer_wrap, 4);
  wrap.Seek(buffer_seek_start, 4);
  ASSERT_EQ(Write(wrap, buffer_u32, double(0x04030201)), BUFFER_OK);
  // The u32 starts at offset 4 of 6, so its low bytes 1 and 2 take offsets 4 and 5, and 3 and 4
  // carry on at offsets 0 and 1.
  EXPECT_EQ(Bytes(wrap), (std::vector<uint8_t>{3, 4, 0, 0, 1, 2}));
  EXPECT_EQ(wrap.Position(), 2);
  // One trip round 6 bytes is not a multiple of the alignment 4; the 2 left over is kept as the
  // base that later alignment steps add to the position.
  EXPECT_EQ(wrap.AlignBase(), 2);
  // Aligned relative to the whole stream: 2 + base 2 is already a multiple of 4.
  ASSERT_EQ(Write(wrap, buffer_u8, 9), BUFFER_OK);
  EXPECT_EQ(wrap.Data()[2], 9);
}

// Rows worked on 10 bytes. An offset from the end counts backwards, so 3 gives 7, and -3 would
// give 13 but stops at 10. Results below 0 stop at 0 in a fixed buffer, yet a relative seek may go
// past the end (5 + 20 = 25). A wrap buffer folds instead: 5 + 7 = 12 becomes 2, and 5 - 27 = -22
// becomes 8. An unknown base, here 9, leaves the position at 5.
TEST(ByteBuffer, SeekTable) {
  struct Case {
    int32_t kind, base;
    int64_t start, offset, expected;
  } cases[] = {
      {buffer_fixed, buffer_seek_end, 0, 3, 7},        {buffer_fixed, buffer_seek_end, 0, -3, 10},
      {buffer_fixed, buffer_seek_start, 5, -4, 0},     {buffer_fixed, buffer_seek_relative, 5, -9, 0},
      {buffer_fixed, buffer_seek_relative, 5, 20, 25}, {buffer_wrap, buffer_seek_relative, 5, 7, 2},
      {buffer_wrap, buffer_seek_relative, 5, -27, 8},  {buffer_fixed, 9, 5, 3, 5},
  };
  for (const Case& c : cases) {
    Buffer_Standard b(10, c.kind, 1);
    b.Seek(buffer_seek_start, c.start);
    EXPECT_EQ(b.Seek(c.base, c.offset), c.expected) << c.kind << " " << c.base << " " << c.offset;
  }
}

TEST(ByteBuffer, TextsStringsAndTheMissingText) {
  Buffer_Standard b(16, buffer_fixed, 1);
  ASSERT_EQ(WriteText(b, buffer_string, "ab"), BUFFER_OK);
  // buffer_string adds a zero byte after "ab", which makes 3 bytes; buffer_text below adds none,
  // so "cd" moves the position by 2 only.
  EXPECT_EQ(b.Position(), 3);
  ASSERT_EQ(WriteText(b, buffer_text, "cd"), BUFFER_OK);
  EXPECT_EQ(b.Position(), 5);
  b.Seek(buffer_seek_start, 0);
  Owned first, second;
  // Reading as text also stops at the zero byte and steps over it; otherwise the next read would
  // start on that zero and give an empty text.
  b.Read(buffer_text, &first.v);
  EXPECT_EQ(first.T(), "ab");
  b.Read(buffer_string, &second.v);
  EXPECT_EQ(second.T(), "cd");  // up to the next zero byte

  Buffer_Standard m(8, buffer_grow, 1);
  // A null text is not the same as an empty one: it reads back as a text of the single character
  // 4.
  m.WriteString(nullptr);
  m.Seek(buffer_seek_start, 0);
  char* t = m.ReadString();
  ASSERT_NE(t, nullptr);
  EXPECT_STREQ(t, "\x04");
  // ReadString hands its block over to the caller, who must free it.
  free(t);
}

TEST(ByteBuffer, ResizeFillPeekPoke) {
  Buffer_Standard b(10, buffer_fixed, 1);
  b.Seek(buffer_seek_start, 8);
  // Position 8 lies outside the new 6 bytes, and it goes back to 0, not to the new end.
  b.Resize(6);
  EXPECT_EQ(b.Position(), 0);
  b.Resize(10);

  memset(b.Data(), 0xAA, 10);
  RValue v = Num(double(0x01020304));
  // Two values fit at offsets 0 and 4. A third would need bytes 8 to 11 of a 10-byte range, so it
  // is left out, and the last true makes the 2 bytes left over zero instead of 0xAA.
  b.Fill(0, 10, buffer_u32, &v, -1, true);
  EXPECT_EQ(Bytes(b), (std::vector<uint8_t>{4, 3, 2, 1, 4, 3, 2, 1, 0, 0}));

  // Stride: each value 3 bytes after the last, the byte between them kept without zero gaps.
  memset(b.Data(), 0xAA, 10);
  RValue one = Num(7);
  // The range is offsets 1 to 7, so values start at 1 and 4. The next would start at 7 and need
  // offset 8, outside the range, so it is dropped whole and not cut in half.
  b.Fill(1, 7, buffer_u16, &one, 3, false);
  EXPECT_EQ(Bytes(b), (std::vector<uint8_t>{0xAA, 7, 0, 0xAA, 7, 0, 0xAA, 0xAA, 0xAA, 0xAA}));

  // An empty text takes no room, so the whole range is gaps: zeroed, and the fill ends.
  for (int32_t alignment : {1, 4}) {
    // With alignment 4 the start must still be offset 1: were it rounded up to 4, bytes 1 to 3
    // would keep their 0xAA. Bytes 0 and 7 lie outside the range and stay in both runs.
    Buffer_Standard e(8, buffer_fixed, alignment);
    memset(e.Data(), 0xAA, 8);
    RValue empty;
    ValueMakeString(&empty, "");
    e.Fill(1, 6, buffer_text, &empty, -1, true);
    ValueRelease(&empty);
    EXPECT_EQ(Bytes(e), (std::vector<uint8_t>{0xAA, 0, 0, 0, 0, 0, 0, 0xAA})) << alignment;
  }

  Owned p;
  b.Peek(9, buffer_u16, &p.v);  // would run past the end: nothing read
  EXPECT_EQ(p.N(), 0);
  RValue big = Num(0xBEEF);
  // A u16 at offset 9 would need offsets 9 and 10 of a 10-byte buffer, so not even the half that
  // fits is written. At offset 8 the same value fits exactly.
  b.Poke(9, buffer_u16, &big);  // nothing written
  EXPECT_EQ(b.Data()[9], 0xAA);
  b.Poke(8, buffer_u16, &big);
  b.Peek(8, buffer_u16, &p.v);
  EXPECT_EQ(p.N(), 0xBEEF);

  Buffer_Standard wrap(4, buffer_wrap, 1);
  b.Poke(0, buffer_u8, &one);
  // In a wrap buffer the same overrun is allowed: the low byte 0xEF takes the last offset and the
  // high byte 0xBE goes to offset 0.
  wrap.Poke(3, buffer_u16, &big);
  EXPECT_EQ(wrap.Data()[3], 0xEF);
  EXPECT_EQ(wrap.Data()[0], 0xBE);
}

TEST(ByteBuffer, FastBuffersTakeBytesOnly) {
  Buffer_Fast f(2, 1);
  EXPECT_EQ(Write(f, buffer_u16, 1), BUFFER_FAST_TYPE);
  // The value is cut to its low 8 bits and not refused: 300 is stored as 44.
  EXPECT_EQ(Write(f, buffer_u8, 300), BUFFER_OK);
  EXPECT_EQ(Write(f, buffer_u8, 2), BUFFER_OK);
  EXPECT_EQ(Write(f, buffer_u8, 3), BUFFER_NO_ROOM);
  f.Seek(buffer_seek_start, 0);
  Owned r;
  EXPECT_EQ(f.Read(buffer_u8, &r.v), BUFFER_OK);
  // A fast buffer gives its byte back as a real, where the standard buffer's integer types up to
  // 32 bits signed come back as VALUE_INT32.
  EXPECT_EQ(ValueKind(&r.v), uint32_t(VALUE_REAL));
  EXPECT_EQ(r.N(), 300 & 255);
}

TEST(ByteBuffer, CopiesWrapAndClampTheirRanges) {
  Buffer_Standard src(6, buffer_wrap, 1);
  for (int i = 0; i < 6; ++i) src.Data()[i] = uint8_t(i + 1);
  Buffer_Standard dst(4, buffer_fixed, 1);
  // Four bytes from offset 4 of a wrap source: 5, 6, 1, 2.
  src.Copy(4, 4, &dst, 0);
  // The copy reads offsets 4 and 5, then goes round to 0 and 1 of the source.
  EXPECT_EQ(Bytes(dst), (std::vector<uint8_t>{5, 6, 1, 2}));
  // A fixed destination clips the count to what is left after the offset.
  EXPECT_EQ(src.Copy(0, 6, &dst, 3), 4);
  // Copy returns the offset where the copied bytes end in the destination, not their count: offset
  // 3 plus the single byte that fits gives 4.
  EXPECT_EQ(dst.Data()[3], 1);
  // Offset 4 is already the end of the 4-byte destination, so there is nothing to clip to and the
  // copy fails with -1.
  EXPECT_EQ(src.Copy(0, 2, &dst, 4), -1);
  // A grow destination takes the exact size needed.
  Buffer_Standard grow(1, buffer_grow, 1);
  // Offset 2 plus 6 bytes gives 8, both as the returned end and as the new size.
  EXPECT_EQ(src.Copy(0, 6, &grow, 2), 8);
  EXPECT_EQ(grow.Size(), 8);
}

// Far seeks and huge ranges fail cleanly instead of overflowing sizes or asking for huge blocks.
TEST(ByteBuffer, SizesStayUnderTheCap) {
  Buffer_Standard grow(4, buffer_grow, 1);
  grow.Seek(buffer_seek_start, 2000000000);
  // The two seeks add up to 4000000000, more than a signed 32-bit number can hold. Seeking there
  // is allowed; it is the write that must fail, with the size still 4.
  grow.Seek(buffer_seek_relative, 2000000000);
  EXPECT_EQ(Write(grow, buffer_u8, 1), BUFFER_NO_ROOM);
  EXPECT_EQ(grow.Size(), 4);
  EXPECT_EQ(grow.WriteBytes("x", 1, 1), 0);
  // A size over the cap still makes a usable object, but one with no bytes.
  Buffer_Standard big(BUFFER_MAX_SIZE + 1, buffer_fixed, 1);
  EXPECT_EQ(big.Size(), 0);
  uint8_t source[4] = {1, 2, 3, 4};
  Buffer_Standard g(1, buffer_grow, 1);
  // Four bytes placed at the cap itself would need a block larger than the cap, so the copy fails
  // before the 1-byte buffer is changed.
  EXPECT_EQ(Buffer_CopyMemory(&g, source, 4, 0, 4, BUFFER_MAX_SIZE, true, false, false), -1);
  EXPECT_EQ(g.Size(), 1);
}

TEST(ByteBuffer, Base64AndDigests) {
  IBuffer empty;
  // A buffer made without a size gets its storage from the decoding. It ends up longer than the
  // decoded data, 3 bytes followed by 4 zeros, so Size() is not the decoded length.
  ASSERT_TRUE(empty.Base64Decode("AQID", 0, -1));
  EXPECT_EQ(Bytes(empty), (std::vector<uint8_t>{1, 2, 3, 0, 0, 0, 0}));
  Owned text;
  // The length 3 is given outright because taking the whole buffer would encode the zeros behind
  // the data too.
  empty.Base64Encode(&text.v, 0, 3);
  EXPECT_EQ(text.T(), "AQID");
  EXPECT_FALSE(empty.Base64Decode(nullptr, 0, -1));

  Buffer_Standard abc(3, buffer_fixed, 1);
  memcpy(abc.Data(), "abc", 3);
  Owned md5, sha1;
  // A length of -1 takes everything from the offset to the end. The expected texts are the
  // well-known digests of "abc".
  abc.MD5(&md5.v, 0, -1);
  abc.SHA1(&sha1.v, 0, -1);
  EXPECT_EQ(md5.T(), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(sha1.T(), "a9993e364706816aba3e25717850c26c9cd0d89d");

  // A wrap range past the end digests from the offset to the end, then from the start.
  Buffer_Standard wrap(3, buffer_wrap, 1);
  memcpy(wrap.Data(), "cab", 3);
  Owned wrapped;
  // From offset 1 of "cab", 3 bytes are "ab" and then "c" from the start, which gives the digest
  // of "abc".
  wrap.MD5(&wrapped.v, 1, 3);
  EXPECT_EQ(wrapped.T(), md5.T());
}

// ---- the table and the built-ins ------------------------------------------------------------------------

TEST(BufferBuiltins, TableReusesTheLowestIndexAndGrowsByDoubling) {
  Calls c;
  std::vector<int32_t> made;
  // 33 buffers are one more than 32, which is what pushes the capacity to 64.
  for (int i = 0; i < 33; ++i)
    made.push_back(int32_t(c.Call("buffer_create", {Num(4), Num(buffer_fixed), Num(1)}).N()));
  EXPECT_EQ(made[0], 0);
  EXPECT_EQ(made[32], 32);
  EXPECT_EQ(Buffer_TableCapacity(), 64);
  c.Call("buffer_delete", {Num(3)});
  // Index 3 is the only gap below 33, and it is filled before the table goes further.
  EXPECT_EQ(c.Call("buffer_create", {Num(4), Num(buffer_grow), Num(1)}).N(), 3);
}

TEST(BufferBuiltins, MessagesAndDefaults) {
  Calls c;
  EXPECT_EQ(c.Call("buffer_create", {Num(0), Num(buffer_fixed), Num(1)}).N(), -1);
  EXPECT_EQ(c.LastReport(), "buffer_create: Illegal size");
  EXPECT_EQ(c.Call("buffer_create", {Num(4), Num(buffer_fixed), Num(2000)}).N(), -1);
  EXPECT_EQ(c.LastReport(), "buffer_create: Illegal alignment size");
  EXPECT_EQ(c.Call("buffer_create", {Num(4), Num(buffer_network), Num(1)}).N(), -1);
  // An unknown kind is a fatal script error and so arrives through the error capture, while a bad
  // size or alignment is only reported.
  EXPECT_EQ(c.fatal.Only(),
            "Unknown buffer type, should be one of buffer_fixed, buffer_grow, buffer_wrap, "
            "buffer_fast, buffer_vbuffer");

  g_reports.clear();
  // Deleting an index that names no buffer is silent, unlike writing to one just below.
  c.Call("buffer_delete", {Num(7)});
  EXPECT_TRUE(g_reports.empty());
  EXPECT_EQ(c.Call("buffer_write", {Num(7), Num(buffer_u8), Num(1)}).N(), -1);
  EXPECT_EQ(c.LastReport(), "Illegal Buffer Index");

  int32_t fixed = int32_t(c.Call("buffer_create", {Num(1), Num(buffer_fixed), Num(1)}).N());
  // Position 1 is the end of a 1-byte buffer, so the read that follows finds nothing left.
  c.Call("buffer_seek", {Num(fixed), Num(buffer_seek_start), Num(1)});
  EXPECT_EQ(c.Call("buffer_read", {Num(fixed), Num(buffer_u8)}).N(), 0);
  EXPECT_EQ(c.LastReport(), "Attempting to read from outside the buffer, returning 0");
  // Clears the standard buffer's report, so that the check for silence below speaks of the fast
  // buffer alone: it gives the same 0 but reports nothing.
  g_reports.clear();
  int32_t fast = int32_t(c.Call("buffer_create", {Num(1), Num(buffer_fast), Num(1)}).N());
  c.Call("buffer_seek", {Num(fast), Num(buffer_seek_start), Num(1)});
  EXPECT_EQ(c.Call("buffer_read", {Num(fast), Num(buffer_u8)}).N(), 0);
  EXPECT_TRUE(g_reports.empty());

  c.Call("buffer_copy", {Num(fixed), Num(0), Num(1), Num(fixed), Num(0)});
  EXPECT_EQ(c.LastReport(), "Source and Destination buffers can't be the same");

  Owned exists = c.Call("buffer_exists", {Num(fixed)});
  EXPECT_EQ(ValueKind(&exists.v), uint32_t(VALUE_BOOL));
  RValue array;
  ValueSetUndefined(&array);
  // A value that is not a number, here undefined, is answered with -1.
  EXPECT_EQ(c.Call("buffer_get_type", {array}).N(), -1);
  EXPECT_EQ(c.Call("buffer_sizeof", {Num(buffer_f64)}).N(), 8);
}

// An index that names no buffer (or vertex buffer, or surface): each built-in's own message and default.
TEST(BufferBuiltins, BadIndicesSayTheirOwnMessages) {
  Calls c;
  // The table holds only the buffer made here, so 9 names nothing. The rows use it for vertex
  // buffers too, and 77 for a surface that does not exist.
  const double good = c.Call("buffer_create", {Num(16), Num(buffer_grow), Num(1)}).N(), bad = 9;
  struct Case {
    const char* name;
    std::vector<double> args;
    const char* message;
    double result;  // NAN: not a number
  } cases[] = {
      {"buffer_get_size", {bad}, "Illegal Buffer Index", -1},
      {"buffer_tell", {bad}, "Illegal Buffer Index", -1},
      {"buffer_seek", {bad, buffer_seek_start, 0}, "Illegal Buffer Index", -1},
      {"buffer_read", {bad, buffer_u8}, "Illegal Buffer Index", 0},
      {"buffer_write", {bad, buffer_u8, 1}, "Illegal Buffer Index", -1},
      {"buffer_poke", {bad, 0, buffer_u8, 1}, "Illegal Buffer Index", NAN},
      {"buffer_peek", {bad, 0, buffer_u8}, "Illegal Buffer Index", NAN},
      {"buffer_save", {bad, 0}, "Illegal Buffer Index", 0},
      {"buffer_save_ext", {bad, 0, 0, 1}, "Illegal Buffer Index", NAN},
      {"buffer_load_ext", {bad, 0, 0}, "Illegal Buffer Index", NAN},
      {"buffer_load_partial", {bad, 0, 0, 1, 0}, "Illegal Buffer Index", NAN},
      {"buffer_fill", {bad, 0, buffer_u8, 1, 1}, "Illegal Buffer Index", NAN},
      {"buffer_resize", {bad, 4}, "Illegal Buffer Index", NAN},
      {"buffer_md5", {bad, 0, 1}, "Illegal Buffer Index", NAN},
      {"buffer_sha1", {bad, 0, 1}, "Illegal Buffer Index", NAN},
      {"buffer_base64_encode", {bad, 0, 1}, "Illegal Buffer Index", NAN},
      {"buffer_base64_decode_ext", {bad, 0, 0}, "Illegal Buffer Index", NAN},
      {"buffer_copy", {bad, 0, 1, good, 0}, "Illegal Source Buffer Index", 0},
      {"buffer_copy", {good, 0, 1, bad, 0}, "Illegal Destination Buffer Index", 0},
      {"buffer_get_address", {bad}, "buffer_get_address: Illegal Buffer Index", NAN},
      {"buffer_get_surface", {bad, 0, 0, 0, 0}, "Error in buffer_get_surface(): Illegal Buffer Index", NAN},
      {"buffer_get_surface",
       {good, 77, 0, 0, 0},
       "Error in buffer_get_surface(): surface does not exist",
       NAN},
      {"buffer_set_surface", {bad, 0, 0, 0, 0}, "Error in buffer_set_surface(): Illegal Buffer Index", NAN},
      {"buffer_set_surface",
       {good, 77, 0, 0, 0},
       "Error in buffer_set_surface(): surface does not exist",
       NAN},
      {"buffer_create_from_vertex_buffer",
       {bad, buffer_fixed, 1},
       "buffer_create_from_vertex_buffer: Specified vertex buffer doesn't exist.",
       -1},
      {"buffer_create_from_vertex_buffer_ext",
       {bad, buffer_fixed, 1, 0, 1},
       "buffer_create_from_vertex_buffer_ext: Specified vertex buffer doesn't exist.",
       -1},
      {"buffer_copy_from_vertex_buffer",
       {bad, 0, 1, good, 0},
       "buffer_copy_from_vertex_buffer: Illegal Vertex Buffer Index",
       NAN},
  };
  for (const Case& t : cases) {
    g_reports.clear();
    std::vector<RValue> args;
    for (double a : t.args) args.push_back(Num(a));
    Owned r = c.Call(t.name, args);
    // Compares the whole list and not just the last entry, so a built-in that reports twice fails
    // as well.
    EXPECT_EQ(g_reports, std::vector<std::string>{t.message}) << t.name;
    // NAN is not equal to anything, itself included, so these rows need isnan and have only their
    // message checked.
    if (!std::isnan(t.result)) {
      EXPECT_EQ(r.N(), t.result) << t.name;
    }
  }
  // The address comes back as a null pointer of pointer kind, which N() cannot show.
  Owned address = c.Call("buffer_get_address", {Num(bad)});
  EXPECT_EQ(ValueKind(&address.v), uint32_t(VALUE_PTR));
  EXPECT_EQ(address.v.ptr, nullptr);
  EXPECT_EQ(c.fatal.Only(), "");
}

// Every numeric argument of the surface built-ins is read as a 32-bit integer, the mode and the row gap
// included, before the surface is looked for.
TEST(BufferBuiltins, SurfaceArgumentsAreReadAsIntegers) {
  Calls c;
  const double good = c.Call("buffer_create", {Num(16), Num(buffer_grow), Num(1)}).N();
  for (const char* name : {"buffer_get_surface", "buffer_set_surface"}) {
    for (int32_t i = 2; i <= 4; i++) {
      std::vector<RValue> args = {Num(good), Num(77), Num(0), Num(0), Num(0)};
      // One argument at a time is made undefined, and surface 77 does not exist, so an error
      // naming the argument shows that it was read before the surface was looked for. Messages
      // count arguments from 1, hence i + 1.
      ValueSetUndefined(&args[size_t(i)]);
      ErrorCapture::Clear();
      g_reports.clear();
      c.Call(name, args);
      EXPECT_EQ(c.fatal.Only(), std::string(name) + " argument " + std::to_string(i + 1) +
                                    " incorrect type (undefined) expecting a Number (ZVGI32)");
    }
  }
}

// With several numeric arguments of a wrong kind the readers' errors come in argument order (a game
// ends on the first, so the first bad one is named), whatever order the operation takes them in.
TEST(BufferBuiltins, NumericArgumentsAreReadInOrder) {
  Calls c;
  const double good = c.Call("buffer_create", {Num(16), Num(buffer_grow), Num(1)}).N();
  const double other = c.Call("buffer_create", {Num(16), Num(buffer_grow), Num(1)}).N();
  // Positions count from 0 and leave out what is not read as a plain integer: the value of
  // buffer_fill and the destination buffer of buffer_copy, both at 3, and the file name of
  // buffer_load_partial at 1.
  struct Case {
    const char* name;
    int argc;
    std::vector<int> numbers;  // the argument positions read as integers after the buffer
  };
  for (const Case& k :
       {Case{"buffer_poke", 4, {1, 2}}, Case{"buffer_peek", 3, {1, 2}}, Case{"buffer_seek", 3, {1, 2}},
        Case{"buffer_fill", 5, {1, 2, 4}}, Case{"buffer_md5", 3, {1, 2}}, Case{"buffer_sha1", 3, {1, 2}},
        Case{"buffer_base64_encode", 3, {1, 2}}, Case{"buffer_copy", 5, {1, 2, 4}},
        Case{"buffer_load_partial", 5, {2, 3, 4}}}) {
    std::vector<RValue> args;
    for (int i = 0; i < k.argc; i++) args.push_back(Num(1));
    ValueRelease(&args[0]);
    args[0] = Num(good);
    // The destination has to be a real buffer other than the source, or the copy would have a
    // complaint of its own besides those of the numbers.
    if (std::strcmp(k.name, "buffer_copy") == 0) args[3] = Num(other);
    if (std::strcmp(k.name, "buffer_load_partial") == 0) args[1] = Text("no such file.bin");
    std::vector<std::string> expected;
    for (int i : k.numbers) {
      // All the numbers are made undefined in the same call, so the list of messages shows the
      // order in which they are read and not just that each is checked.
      ValueSetUndefined(&args[size_t(i)]);
      expected.push_back(std::string(k.name) + " argument " + std::to_string(i + 1) +
                         " incorrect type (undefined) expecting a Number (ZVGI32)");
    }
    ErrorCapture::Clear();
    g_reports.clear();
    c.Call(k.name, args);
    EXPECT_EQ(ErrorCapture::Messages(), expected) << k.name;
  }
}

// The value a built-in writes is one of its arguments: its type's reader names that argument's own
// position (not 1), on a standard and on a fast buffer, and buffer_fill reads it before the size after it.
TEST(BufferBuiltins, TheValueWrittenIsNamedByItsOwnPosition) {
  Calls c;
  const double standard = c.Call("buffer_create", {Num(16), Num(buffer_grow), Num(1)}).N();
  const double fast = c.Call("buffer_create", {Num(16), Num(buffer_fast), Num(1)}).N();
  const std::string number = " incorrect type (undefined) expecting a Number (ZVGI32)";
  const std::string text = " incorrect type (undefined) expecting a String (ZVGS)";
  struct Case {
    const char* name;
    double buffer;
    std::vector<double> rest;  // after the buffer; -1 stands for undefined
    std::vector<std::string> expected;
  };
  // Marks an argument that is to be undefined. No row can therefore pass a real -1.
  const double u = -1;
  int row = 0;
  for (const Case& k : {
           Case{"buffer_write", standard, {buffer_u8, u}, {"buffer_write argument 3" + number}},
           Case{"buffer_write", standard, {buffer_string, u}, {"buffer_write argument 3" + text}},
           Case{"buffer_write", fast, {buffer_u8, u}, {"buffer_write argument 3" + number}},
           Case{"buffer_poke", standard, {0, buffer_s32, u}, {"buffer_poke argument 4" + number}},
           Case{"buffer_poke", fast, {0, buffer_u8, u}, {"buffer_poke argument 4" + number}},
           Case{"buffer_fill",
                standard,
                {0, buffer_s16, u, u},
                {"buffer_fill argument 4" + number, "buffer_fill argument 5" + number}},
           Case{"buffer_fill",
                standard,
                {0, buffer_text, u, u},
                {"buffer_fill argument 4" + text, "buffer_fill argument 5" + number}},
       }) {
    // The buffer goes first, so rest[0] is argument 2 in the messages; that is why the value of
    // buffer_write is argument 3 and that of buffer_poke argument 4.
    std::vector<RValue> args = {Num(k.buffer)};
    for (double d : k.rest) {
      RValue v = Num(d);
      if (d == u) ValueSetUndefined(&v);
      args.push_back(v);
    }
    ErrorCapture::Clear();
    c.Call(k.name, args);
    EXPECT_EQ(ErrorCapture::Messages(), k.expected) << "row " << row++ << ": " << k.name;
  }
}

// The fixture supplies the save folder, the captured log and the Get, Put and Exists helpers used
// below.
class BufferFiles : public filetest::FileTest {};

TEST_F(BufferFiles, SaveAndLoadRawBytesInTheSaveArea) {
  Calls c;
  int32_t b = int32_t(c.Call("buffer_create", {Num(4), Num(buffer_fixed), Num(1)}).N());
  // The low byte is stored first, so 0x44434241 reads as "ABCD" in the file.
  c.Call("buffer_write", {Num(b), Num(buffer_u32), Num(double(0x44434241))});
  EXPECT_EQ(c.Call("buffer_save", {Num(b), Text("raw.bin")}).N(), 0);
  EXPECT_EQ(Get(save + "raw.bin"), "ABCD");
  c.Call("buffer_save_ext", {Num(b), Text("part.bin"), Num(1), Num(2)});
  EXPECT_EQ(Get(save + "part.bin"), "BC");

  int32_t loaded = int32_t(c.Call("buffer_load", {Text("raw.bin")}).N());
  ASSERT_GE(loaded, 0);
  EXPECT_EQ(Buffer_Get(loaded)->Size(), 4);
  EXPECT_EQ(memcmp(Buffer_Get(loaded)->Data(), "ABCD", 4), 0);
  // Takes 2 bytes from file offset 2, "CD", and puts them over the first two bytes of "ABCD",
  // which leaves "CDCD".
  c.Call("buffer_load_partial", {Num(loaded), Text("raw.bin"), Num(2), Num(2), Num(0)});
  EXPECT_EQ(memcmp(Buffer_Get(loaded)->Data(), "CDCD", 4), 0);

  EXPECT_EQ(c.Call("buffer_load", {Text("missing.bin")}).N(), -1);
  EXPECT_EQ(c.LastReport(), "Cannot load buffer file");
  // An empty file is no failure: it gives a valid index to a buffer of size 0, a size that
  // buffer_create refuses.
  Put(save + "empty.bin", "");
  int32_t empty = int32_t(c.Call("buffer_load", {Text("empty.bin")}).N());
  ASSERT_GE(empty, 0);
  EXPECT_EQ(Buffer_Get(empty)->Size(), 0);
  // Names outside the save area are refused like every other script-named file.
  c.Call("buffer_save", {Num(b), Text("/tmp/../etc/kq_buffer_escape")});
  EXPECT_FALSE(Exists("/etc/kq_buffer_escape"));
  EXPECT_EQ(c.Call("buffer_load", {Text("http://example/x")}).N(), -1);
}

TEST_F(BufferFiles, SecureMapsGoThroughBuffers) {
  Calls c;
  static bool ds = false;
  if (!ds) {
    RegisterDataStructureFunctions();
    ds = true;
  }
  // Saving and loading must see the same machine id, so a fixed one is set here and taken away at
  // the end, where a later test could otherwise pick it up.
  DsSecureSetMachineIdForTest("buffer-test-machine");
  int32_t map = DsMapCreate();
  DsMapAddDouble(map, "level", 12);
  int32_t b = int32_t(c.Call("buffer_create", {Num(16), Num(buffer_grow), Num(1)}).N());
  EXPECT_EQ(c.Call("ds_map_secure_save_buffer", {Num(map), Num(b)}).N(), 0);
  EXPECT_GT(Buffer_Get(b)->Position(), 80);
  // Saving leaves the position behind the written data, so the buffer is rewound before it is
  // loaded from.
  c.Call("buffer_seek", {Num(b), Num(buffer_seek_start), Num(0)});
  int32_t back = int32_t(c.Call("ds_map_secure_load_buffer", {Num(b)}).N());
  ASSERT_GE(back, 0);
  RValue key;
  ValueMakeString(&key, "level");
  DsMapPair* pair = DsMapGet(back)->Find(&key);
  // The key was needed only for the search. The pair belongs to the loaded map, so its value is
  // read before that map is destroyed.
  ValueRelease(&key);
  ASSERT_NE(pair, nullptr);
  EXPECT_EQ(pair->value.real, 12);
  DsMapDestroy(map);
  DsMapDestroy(back);
  DsSecureSetMachineIdForTest(nullptr);
}

TEST_F(BufferFiles, GameSaveToABufferMatchesTheFileAndLoadsBack) {
  Calls c;
  LibTestGame_NewRoom();
  FileLayer_InstallResolvers();
  GameSaveLoad_InstallBuiltins();
  g_RunnerGlobals.score = 42;
  ASSERT_TRUE(GameSave("slot.sav"));
  int32_t b = int32_t(c.Call("buffer_create", {Num(1), Num(buffer_grow), Num(1)}).N());
  GameSaveToBufferIndex(b);  // what game_save_buffer calls
  IBuffer* buffer = Buffer_Get(b);
  std::string file = Get(save + "slot.sav");
  // The position marks the end of the save. Size() would not do, since a grow buffer may be larger
  // than what was written to it.
  ASSERT_EQ(int64_t(file.size()), buffer->Position());
  EXPECT_EQ(memcmp(buffer->Data(), file.data(), file.size()), 0);

  // Changes the score after saving, so that finding 42 again can only come from the load.
  g_RunnerGlobals.score = 7;
  c.Call("buffer_seek", {Num(b), Num(buffer_seek_start), Num(0)});
  // This only queues the load; the score changes when GameLoad_Apply runs. Deleting the buffer in
  // between checks that the queue does not lean on it.
  GameLoadFromBufferIndex(b);
  c.Call("buffer_delete", {Num(b)});  // the queued load holds its own copy
  ASSERT_TRUE(GameLoad_Apply()) << GameLoad_LastError();
  EXPECT_EQ(g_RunnerGlobals.score, 42);

  int32_t aligned = int32_t(c.Call("buffer_create", {Num(64), Num(buffer_grow), Num(4)}).N());
  log.text.clear();
  GameLoadFromBufferIndex(aligned);
  EXPECT_NE(log.text.find("needs a buffer of alignment 1"), std::string::npos);
  // A refused buffer must leave the queue empty, or the file load queued below would itself be
  // ignored.
  EXPECT_FALSE(GameLoad_Pending());
  // Behind a queued file load every buffer, usable, unusable or missing, is refused with the queue's
  // own line.
  int32_t usable = int32_t(c.Call("buffer_create", {Num(64), Num(buffer_grow), Num(1)}).N());
  g_RunnerGlobals.score = 7;
  ASSERT_TRUE(GameLoad("slot.sav"));
  // All three give the same single line, so the queue is checked before the buffer is looked up
  // and before its alignment is tested. 9999 names no buffer at all.
  for (int32_t refused : {usable, aligned, 9999}) {
    log.text.clear();
    GameLoadFromBufferIndex(refused);
    EXPECT_EQ(log.text, "WARNING: Load game being ignored due to load game already queued\n") << refused;
  }
  c.Call("buffer_delete", {Num(usable)});
  // The file load queued first must survive the three refusals and still bring the score back.
  ASSERT_TRUE(GameLoad_Apply()) << GameLoad_LastError();
  EXPECT_EQ(g_RunnerGlobals.score, 42);
  // The table hands out the lowest free index, so this buffer took the one that b had. It has to
  // go before the last check, which needs b to name nothing.
  c.Call("buffer_delete", {Num(aligned)});

  log.text.clear();
  GameLoadFromBufferIndex(b);
  EXPECT_NE(log.text.find("WARNING: No buffer available for " + std::to_string(b)), std::string::npos);
  EXPECT_FALSE(GameLoad_Pending());
}
