/*
 * Pins down the byte format in which values are written to a stream and read back. A value is a
 * 32-bit kind word, low byte first, followed by a payload that depends on the kind; an array is
 * its row count, then for each row a length and the elements, each a full value again. The tests
 * compare written bytes with literal ones, read literal bytes back, run nested arrays both ways,
 * and feed in damaged, cut and overly deep streams. The byte stream fake holds the bytes and a
 * position, which must be set back to 0 before reading what was just written.
 */
#include "core/value_serialise.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/ref_array.h"
#include "core/value.h"
#include "tests/core/byte_stream_fake.h"

namespace {

std::vector<uint8_t> Bytes(std::initializer_list<int> list) {
  std::vector<uint8_t> out;
  for (int b : list) out.push_back(static_cast<uint8_t>(b));
  return out;
}

// Low byte first, as the format wants: 0x7FFFFFFF is appended as FF FF FF 7F.
void Append32(std::vector<uint8_t>* out, uint32_t n) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(n >> (8 * i)));
}

std::vector<uint8_t> Serialised(const RValue* v) {
  ByteStreamFake stream;
  EXPECT_TRUE(ValueSerialise(v, &stream));
  return stream.bytes;
}

// Builds a one-row array value of the given elements (copied).
void MakeArray(RValue* v, std::initializer_list<RValue> items) {
  // The value must be undefined before the first assignment, since callers pass uninitialised
  // locals. Item k goes to column k of row 0. With an empty list nothing is assigned and the value
  // stays undefined rather than becoming an array.
  ValueSetUndefined(v);
  int32_t k = 0;
  for (const RValue& item : items) ValueAssign(v, &item, k++);
}

TEST(ValueSerialise, ByteForms) {
  RValue real, boolean, str, i32, i64, unset, undefined, marked, emptyArray, nullArray;
  ValueMakeReal(&real, 2.5);
  ValueMakeBool(&boolean, true);
  str.flags = 0;
  ValueMakeString(&str, "ab");
  ValueMakeInt32(&i32, -2);
  ValueMakeInt64(&i64, 0x0102030405060708LL);
  ValueSetUndefined(&unset);
  unset.kind = VALUE_UNSET;
  ValueSetUndefined(&undefined);
  ValueMakeReal(&marked, 17);
  // The mark is the top bit of the kind word. A marked number is written as that word alone, so
  // the 17 does not reach the stream.
  marked.kind |= VALUE_MARK_MAP;
  ValueSetUndefined(&nullArray);
  nullArray.kind = VALUE_ARRAY;
  nullArray.arr = nullptr;
  MakeArray(&emptyArray, {});

  // Reals and bools share an 8-byte double payload: 2.5 is 0x4004000000000000, hence the closing
  // 4, 0x40. Strings carry no length and end at a zero byte. Unset and undefined are a bare kind
  // word, and an array with no record is written as having 0 rows.
  struct Case {
    const char* what;
    const RValue* v;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"real 2.5", &real, Bytes({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0x40})},
      {"bool", &boolean, Bytes({13, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F})},
      {"string ab", &str, Bytes({1, 0, 0, 0, 'a', 'b', 0})},
      {"int32 -2", &i32, Bytes({7, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF})},
      {"int64", &i64, Bytes({10, 0, 0, 0, 8, 7, 6, 5, 4, 3, 2, 1})},
      {"unset", &unset, Bytes({0xFF, 0xFF, 0xFF, 0})},
      {"undefined", &undefined, Bytes({5, 0, 0, 0})},
      {"number with ds_map mark", &marked, Bytes({0, 0, 0, 0x80})},
      {"array without record", &nullArray, Bytes({2, 0, 0, 0, 0, 0, 0, 0})},
  };
  for (const Case& c : cases) EXPECT_EQ(Serialised(c.v), c.bytes) << c.what;
  ValueRelease(&str);
  ValueRelease(&emptyArray);
}

TEST(ValueSerialise, ArrayOfInt32AndUndefinedIs24Bytes) {
  RValue seven, undefined, array;
  ValueMakeInt32(&seven, 7);
  ValueSetUndefined(&undefined);
  MakeArray(&array, {seven, undefined});
  // Six words of 4 bytes: kind 2 (array), 1 row, length 2, then kind 7 with the value 7, then kind
  // 5, which has no payload.
  std::vector<uint8_t> expected =
      Bytes({2, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 7, 0, 0, 0, 7, 0, 0, 0, 5, 0, 0, 0});
  EXPECT_EQ(Serialised(&array), expected);

  ByteStreamFake stream(expected);
  RValue back;
  ValueSetUndefined(&back);
  ASSERT_TRUE(ValueDeserialise(&back, &stream));
  ASSERT_EQ(back.kind, VALUE_ARRAY);
  // The record's owner is the address of the value that was read into, not of the one that was
  // written.
  EXPECT_EQ(back.arr->owner, &back);
  ASSERT_EQ(back.arr->rowCount, 1);
  ASSERT_EQ(back.arr->rows[0].length, 2);
  EXPECT_EQ(back.arr->rows[0].items[0].kind, VALUE_INT32);
  EXPECT_EQ(back.arr->rows[0].items[0].v32, 7);
  EXPECT_EQ(back.arr->rows[0].items[1].kind, VALUE_UNDEFINED);
  EXPECT_EQ(stream.position, expected.size());
  ValueRelease(&back);
  ValueRelease(&array);
}

// Reads one value that is expected to be valid. startFlags is set beforehand to show whether the
// reader keeps or clears old flags. The caller must release a returned string or array.
RValue ReadBack(std::vector<uint8_t> bytes, uint32_t startFlags, size_t* consumed = nullptr) {
  ByteStreamFake stream(std::move(bytes));
  RValue v;
  ValueSetUndefined(&v);
  v.flags = startFlags;
  EXPECT_TRUE(ValueDeserialise(&v, &stream)) << ValueDeserialise_LastError();
  if (consumed) *consumed = stream.position;
  return v;
}

TEST(ValueSerialise, ReadsBackKindsPayloadsAndFlags) {
  RValue real = ReadBack(Bytes({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0x40}), 8);
  EXPECT_EQ(real.kind, VALUE_REAL);
  EXPECT_EQ(real.real, 2.5);
  EXPECT_EQ(real.flags, 8u);  // a number keeps the flags it had

  RValue str = ReadBack(Bytes({1, 0, 0, 0, 'a', 'b', 0}), 8);
  EXPECT_EQ(str.kind, VALUE_STRING);
  EXPECT_STREQ(ValueGetString(&str), "ab");
  EXPECT_EQ(str.flags, 0u);  // a string is made afresh
  ValueRelease(&str);

  // With the mark set no number follows, so the four bytes are the whole value and the payload
  // reads as zero.
  RValue marked = ReadBack(Bytes({0, 0, 0, 0x80}), 0);
  EXPECT_EQ(marked.kind, VALUE_MARK_MAP);
  EXPECT_EQ(marked.v64, 0);

  RValue unset = ReadBack(Bytes({0xFF, 0xFF, 0xFF, 0}), 0);
  EXPECT_EQ(unset.kind, VALUE_UNSET);

  RValue emptyArray = ReadBack(Bytes({2, 0, 0, 0, 0, 0, 0, 0}), 0);
  ASSERT_EQ(emptyArray.kind, VALUE_ARRAY);
  // Zero rows still give a real record, so a null array does not come back as null.
  ASSERT_NE(emptyArray.arr, nullptr);
  EXPECT_EQ(emptyArray.arr->rowCount, 0);
  ValueRelease(&emptyArray);

  RValue i64 = ReadBack(Bytes({10, 0, 0, 0, 8, 7, 6, 5, 4, 3, 2, 1}), 0);
  EXPECT_EQ(i64.kind, VALUE_INT64);
  EXPECT_EQ(i64.v64, 0x0102030405060708LL);
}

TEST(ValueSerialise, ReadInt32StopsAtTheEnd) {
  ByteStreamFake stream(Bytes({0xFE, 0xFF, 0xFF, 0xFF, 1, 0}));
  int32_t n = 5;
  EXPECT_TRUE(ValueStream_ReadInt32(&stream, &n));
  EXPECT_EQ(n, -2);
  EXPECT_FALSE(ValueStream_ReadInt32(&stream, &n));  // two bytes are not an s32
  // A failed read overwrites the output with 0; the earlier -2 is not kept.
  EXPECT_EQ(n, 0);
}

TEST(ValueSerialise, PointerReadsBackAsUndefinedAndStaysInStep) {
  // A pointer, then the real 1: the pointer's 8 bytes are consumed but never become an address.
  std::vector<uint8_t> bytes = Bytes({3, 0, 0, 0, 0x78, 0x56, 0x34, 0x12, 0, 0, 0, 0});
  size_t consumed = 0;
  RValue v = ReadBack(bytes, 8, &consumed);
  EXPECT_EQ(v.kind, VALUE_UNDEFINED);
  EXPECT_EQ(v.ptr, nullptr);
  EXPECT_EQ(v.flags, 0u);  // the owned-pointer flag must not survive either
  // 4 bytes of kind and 8 of address. Skipping the address without counting it would make the next
  // value start in the wrong place.
  EXPECT_EQ(consumed, 12u);
}

TEST(ValueSerialise, NestedArraysRoundTrip) {
  RValue inner, outer, text, number;
  text.flags = 0;
  ValueMakeString(&text, "level 7");
  ValueMakeReal(&number, -0.25);
  MakeArray(&inner, {text, number});
  ValueSetUndefined(&outer);
  // An index is row times the stride plus column. Writing column 1 of row 2 first makes all three
  // rows at once, and column 0 of that row is filled in as well.
  ValueAssign(&outer, &number, 2 * ARRAY_INDEX_STRIDE + 1);  // rows 0 and 1 empty, row 2 of two
  ValueAssign(&outer, &inner, 0);

  ByteStreamFake stream;
  ASSERT_TRUE(ValueSerialise(&outer, &stream));
  size_t written = stream.position;
  // Writing leaves the position at the end, so it has to go back to the start before reading.
  stream.position = 0;
  RValue back;
  ValueSetUndefined(&back);
  ASSERT_TRUE(ValueDeserialise(&back, &stream));
  EXPECT_EQ(stream.position, written);

  ByteStreamFake again;
  ASSERT_TRUE(ValueSerialise(&back, &again));
  // Writing the copy again and comparing bytes checks the whole tree at once, including the empty
  // row and the nested array.
  EXPECT_EQ(again.bytes, stream.bytes);
  ASSERT_EQ(back.arr->rowCount, 3);
  EXPECT_EQ(back.arr->rows[1].length, 0);
  const RValue& nested = back.arr->rows[0].items[0];
  ASSERT_EQ(nested.kind, VALUE_ARRAY);
  EXPECT_STREQ(ValueGetString(&nested.arr->rows[0].items[0]), "level 7");

  for (RValue* v : {&back, &outer, &inner, &text}) ValueRelease(v);
}

TEST(ValueSerialise, BadStreamsAreRejected) {
  // Counts far beyond the data. With 0x7FFFFFFF rows the stream ends at the first row's length;
  // with a row of that length the one undefined element reads well and the second finds no kind
  // word. Hence the two different errors below.
  std::vector<uint8_t> hugeRows = Bytes({2, 0, 0, 0});
  Append32(&hugeRows, 0x7FFFFFFF);
  std::vector<uint8_t> hugeRow = Bytes({2, 0, 0, 0, 1, 0, 0, 0});
  Append32(&hugeRow, 0x7FFFFFFF);
  Append32(&hugeRow, VALUE_UNDEFINED);

  // Besides cut streams, this covers words close to valid ones: 0xFFFFFE is one below unset, and
  // 0x01000000 has a bit in the top byte that is not the map mark.
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* error;
  } cases[] = {
      {"empty stream", {}, "ends before a kind word"},
      {"cut kind word", Bytes({0, 0}), "ends before a kind word"},
      {"cut real", Bytes({0, 0, 0, 0, 1, 2, 3}), "ends inside a number"},
      {"cut int32", Bytes({7, 0, 0, 0, 1}), "ends inside an integer"},
      {"cut int64", Bytes({10, 0, 0, 0, 1, 2, 3, 4}), "ends inside an integer"},
      {"cut pointer", Bytes({3, 0, 0, 0}), "ends inside a pointer"},
      {"array without row count", Bytes({2, 0, 0, 0}), "ends inside an array"},
      {"negative row count", Bytes({2, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}), "negative array row count"},
      {"negative row length", Bytes({2, 0, 0, 0, 1, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF}),
       "negative array row length"},
      {"huge row count", hugeRows, "ends inside an array"},
      {"huge row length", hugeRow, "ends before a kind word"},
      {"kind 15", Bytes({15, 0, 0, 0}), "unknown value kind"},
      {"kind 0xFFFFFE", Bytes({0xFE, 0xFF, 0xFF, 0}), "unknown value kind"},
      {"stray high bit", Bytes({0, 0, 0, 0x01}), "unknown value kind"},
      {"unknown kind inside an array", Bytes({2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 99, 0, 0, 0}),
       "unknown value kind"},
  };
  for (const Case& c : cases) {
    ByteStreamFake stream(c.bytes);
    RValue v;
    ValueSetUndefined(&v);
    // Set so that the check below proves a failed read clears the flags, and does not merely leave
    // them alone.
    v.flags = 8;
    EXPECT_FALSE(ValueDeserialise(&v, &stream)) << c.what;
    EXPECT_NE(std::string(ValueDeserialise_LastError()).find(c.error), std::string::npos)
        << c.what << ": " << ValueDeserialise_LastError();
    EXPECT_EQ(v.kind, VALUE_UNDEFINED) << c.what;
    EXPECT_EQ(v.flags, 0u) << c.what;
    EXPECT_EQ(v.v64, 0) << c.what;
  }
}

TEST(ValueSerialise, EveryTruncationOfAValidStreamIsRejected) {
  RValue inner, outer, text, seven;
  text.flags = 0;
  ValueMakeString(&text, "abc");
  ValueMakeInt32(&seven, 7);
  MakeArray(&inner, {text, seven});
  // The last element is an int32 on purpose. A cut string still reads, so if the text came last, a
  // cut inside it would pass as a valid stream.
  MakeArray(&outer, {inner, text, seven});
  std::vector<uint8_t> full = Serialised(&outer);
  for (size_t cut = 0; cut < full.size(); ++cut) {
    // A string cut inside its text still reads (up to the end of the data); what follows it cannot.
    ByteStreamFake stream(std::vector<uint8_t>(full.begin(), full.begin() + cut));
    RValue v;
    ValueSetUndefined(&v);
    EXPECT_FALSE(ValueDeserialise(&v, &stream)) << "cut at " << cut;
    // Whatever was built before the cut has been dropped, so there is nothing to release here.
    EXPECT_EQ(v.kind, VALUE_UNDEFINED);
  }
  for (RValue* v : {&outer, &inner, &text}) ValueRelease(v);
}

TEST(ValueSerialise, NestingIsLimited) {
  // Arrays nested deeper than the limit are refused when read...
  std::vector<uint8_t> deep;
  // Each turn opens an array of one row with one element, and the next turn supplies that element.
  // The undefined after the loop closes the innermost one, so depth is the only thing wrong with
  // this stream.
  for (int i = 0; i < VALUE_SERIALISE_MAX_DEPTH + 10; ++i) {
    Append32(&deep, VALUE_ARRAY);
    Append32(&deep, 1);
    Append32(&deep, 1);
  }
  Append32(&deep, VALUE_UNDEFINED);
  ByteStreamFake stream(deep);
  RValue v;
  ValueSetUndefined(&v);
  EXPECT_FALSE(ValueDeserialise(&v, &stream));
  EXPECT_NE(std::string(ValueDeserialise_LastError()).find("nested too deeply"), std::string::npos);
  EXPECT_EQ(v.kind, VALUE_UNDEFINED);

  // ...and an array that holds itself is written to a finite, readable stream.
  RValue self;
  RValue zero;
  ValueMakeReal(&zero, 0);
  // The zero makes element 0 exist first; the array is then stored into its own first element.
  MakeArray(&self, {zero});
  ArraySetValue(&self, &self, 0);
  ByteStreamFake out;
  // The write reports failure because of the depth, yet what it wrote must still be a complete
  // value.
  EXPECT_FALSE(ValueSerialise(&self, &out));
  out.position = 0;
  RValue back;
  ValueSetUndefined(&back);
  EXPECT_TRUE(ValueDeserialise(&back, &out)) << ValueDeserialise_LastError();
  ValueRelease(&back);
  // Break the cycle before releasing.
  RValue* element = &self.arr->rows[0].items[0];
  // The element's hold on the array is given up by hand and the element then overwritten.
  // Otherwise the release below would leave the record held by its own element and never freed.
  self.arr->refcount--;
  ValueSetUndefined(element);
  ValueRelease(&self);
}

}  // namespace
