// Text forms byte for byte, and damaged texts: a read that fails leaves the structure as it was.
#include <string>

#include "core/ref_array.h"
#include "ds/ds_builtins.h"
#include "ds/ds_record.h"
#include "ds/ds_stream.h"

#include "ds_test_util.h"

class DsTextForm : public DsTest {};

TEST_F(DsTextForm, EmptyMapAndOldForm) {
  int32_t m = NewMap();
  EXPECT_EQ(Call(ds_map_write, {R(m)}).Str(), "9201000000000000");
  Call(ds_map_read, {R(m), S("1:41:3FF0000000000000")});
  EXPECT_EQ(CallR(ds_map_size, {R(m)}), 1);
  // Key 41 is the byte of 'A', and 3FF0000000000000 is the double 1 with its highest byte first;
  // the current form stores it as 000000000000F03F.
  EXPECT_EQ(CallR(ds_map_find_value, {R(m), S("A")}), 1);
  // Old form: string value (flag 2), repeated keys kept, trailing separator.
  Call(ds_map_read, {R(m), S("3:41:6263,1:41:4000000000000000,")});
  // Two, not three: the read replaced the entry from before. Both new entries have the key "A",
  // and the lookup gives the first, 6263 or "bc", not the second's 2.
  EXPECT_EQ(CallR(ds_map_size, {R(m)}), 2);
  EXPECT_EQ(Call(ds_map_find_value, {R(m), S("A")}).Str(), "bc");
}

TEST_F(DsTextForm, MapRoundTripOfMixedKinds) {
  int32_t m = NewMap();
  Call(ds_map_add, {R(m), S("s"), S("text")});
  Call(ds_map_add, {R(m), R(2), I64(-5)});
  Call(ds_map_add, {R(m), S("i"), I32(7)});
  Call(ds_map_add, {R(m), S("u"), U()});
  Call(ds_map_add, {R(m), S("b"), B(true)});
  V text = Call(ds_map_write, {R(m)});
  int32_t n = NewMap();
  Call(ds_map_read, {R(n), text});
  // Comparing whole texts also covers the undefined value under "u", which has no check of its own
  // below.
  EXPECT_EQ(Call(ds_map_write, {R(n)}).Str(), text.Str());
  EXPECT_EQ(Call(ds_map_find_value, {R(n), S("s")}).Str(), "text");
  V i64 = Call(ds_map_find_value, {R(n), R(2)});
  EXPECT_EQ(i64.Kind(), VALUE_INT64);
  EXPECT_EQ(i64.v.v64, -5);
  EXPECT_EQ(Call(ds_map_find_value, {R(n), S("i")}).Kind(), VALUE_INT32);
  EXPECT_EQ(Call(ds_map_find_value, {R(n), S("b")}).Kind(), VALUE_BOOL);
}

TEST_F(DsTextForm, NestedMarkIsWrittenAsItsKindWordAndReadAsUndefined) {
  int32_t m = NewMap(), l = NewList();
  Call(ds_map_add_list, {R(m), S("k"), R(l)});
  V text = Call(ds_map_write, {R(m)});
  EXPECT_EQ(DsCapture::Console(), "Attempting to WriteValue for unsupported type 1073741824\n");
  // Header with a count of one, then the key (kind 1, length 1, byte 6B or 'k'), then the value's
  // kind word alone: 00000040 is 0x40000000, the 1073741824 of the message.
  EXPECT_EQ(text.Str(),
            "9201000001000000"
            "01000000"
            "010000006B"
            "00000040");
  // The capture appends, so without this the next comparison would see both messages.
  DsCapture::Clear();
  int32_t n = NewMap();
  Call(ds_map_read, {R(n), text});
  EXPECT_EQ(DsCapture::Console(), "Attempting to ReadValue for unsupported type 1073741824\n");
  EXPECT_TRUE(Call(ds_map_find_value, {R(n), S("k")}).IsUndefined());
  EXPECT_EQ(CallR(ds_map_exists, {R(n), S("k")}), 1);
}

TEST_F(DsTextForm, ListTextStartsWithTagAndRoundTrips) {
  int32_t l = NewList();
  Call(ds_list_add, {R(l), R(1.5), S(""), I64(1LL << 40)});
  V text = Call(ds_list_write, {R(l)});
  // After the tag and the count 3: kind 0 with the double 1.5 (3FF8000000000000, lowest byte
  // first), kind 1 with length 0 and no bytes, kind 10 with 1 << 40, whose one set bit falls in
  // the sixth byte.
  EXPECT_EQ(text.Str(),
            "2E01000003000000"
            "00000000000000000000F83F"
            "0100000000000000"
            "0A000000"
            "0000000000010000");
  int32_t r = NewList();
  Call(ds_list_read, {R(r), text});
  EXPECT_EQ(Call(ds_list_write, {R(r)}).Str(), text.Str());
}

TEST_F(DsTextForm, ArrayRecordsRowByRow) {
  V a;
  V one = R(1), sa = S("a"), sb = S("b");
  ValueAssign(&a.v, &one.v, 0);
  // A flat index holds row * 32000 + column: 32000 is row 1, column 0, and 32001 is row 1, column
  // 1.
  ValueAssign(&a.v, &sa.v, 32000);
  ValueAssign(&a.v, &sb.v, 32001);
  DsStream s;
  WriteValue(&s, &a.v);
  // Kind 2 and two rows; row 0 has length 1 and the number 1, row 1 has length 2 and the strings
  // "a" and "b".
  EXPECT_EQ(s.ToHex(),
            "02000000"
            "02000000"
            "01000000"
            "00000000000000000000F03F"
            "02000000"
            "010000000100000061"
            "010000000100000062");
  DsStream in;
  ASSERT_TRUE(in.FromHex(s.ToHex().c_str()));
  V back;
  ASSERT_TRUE(ReadValue(&back.v, &in, DS_READ_CURRENT));
  ASSERT_EQ(back.Kind(), VALUE_ARRAY);
  ASSERT_EQ(back.v.arr->rowCount, 2);
  EXPECT_EQ(back.v.arr->rows[1].length, 2);
  EXPECT_STREQ(ValueGetString(&back.v.arr->rows[1].items[1]), "b");
}

TEST_F(DsTextForm, LegacyAndPreviousModes) {
  // Legacy: kind word, f64, string; the value becomes the string.
  int32_t l = NewList();
  // The last argument, 1, asks for the legacy layout; the tag is the same 2E01 as in the current
  // form and could not tell them apart. The string is length 2, then 68 69.
  Call(ds_list_read, {R(l),
                      S("2E01000001000000"
                        "00000000"
                        "0000000000000000"
                        "020000006869"),
                      R(1)});
  EXPECT_EQ(Call(ds_list_find_value, {R(l), R(0)}).Str(), "hi");
  // Previous version (tag 301): a number record as in the current form.
  Call(ds_list_read, {R(l), S("2D01000001000000"
                              "00000000000000000000F03F")});
  EXPECT_EQ(CallR(ds_list_find_value, {R(l), R(0)}), 1);
  // A pointer record reads as undefined: an address from a text means nothing here.
  Call(ds_list_read, {R(l), S("2E01000001000000"
                              "03000000"
                              "0010000000000000")});
  EXPECT_TRUE(Call(ds_list_find_value, {R(l), R(0)}).IsUndefined());
}

// Each kind with a small content, then damaged texts that must all be refused: every kind but the
// map is left unchanged; a map is left empty (scripts test for that after a failed read).
TEST_F(DsTextForm, DamagedTextsLeaveEveryKindUnchangedAndMapsEmpty) {
  struct Kind {
    const char* name;
    BuiltinFunction create, write, read;
    V (*fill)(int32_t);
    bool emptied;
  } kinds[] = {
      {"list", ds_list_create, ds_list_write, ds_list_read,
       [](int32_t i) {
         Call(ds_list_add, {R(i), S("keep"), R(2)});
         return V();
       }},
      {"map", ds_map_create, ds_map_write, ds_map_read,
       [](int32_t i) {
         Call(ds_map_add, {R(i), S("keep"), R(2)});
         return V();
       },
       true},
      {"stack", ds_stack_create, ds_stack_write, ds_stack_read,
       [](int32_t i) {
         Call(ds_stack_push, {R(i), S("keep"), R(2)});
         return V();
       }},
      {"queue", ds_queue_create, ds_queue_write, ds_queue_read,
       [](int32_t i) {
         Call(ds_queue_enqueue, {R(i), S("keep"), R(2)});
         return V();
       }},
      {"priority", ds_priority_create, ds_priority_write, ds_priority_read,
       [](int32_t i) {
         Call(ds_priority_add, {R(i), S("keep"), R(2)});
         return V();
       }},
  };
  for (const Kind& k : kinds) {
    int32_t index = static_cast<int32_t>(CallR(k.create, {}));
    // Taken before the fill, as the text a map must give back after a refused read.
    std::string empty = Call(k.write, {R(index)}).Str();
    k.fill(index);
    std::string good = Call(k.write, {R(index)}).Str();
    // Two digits make a byte, so digits 0 to 7 are the tag and 8 to 15 the count. FFFFFF7F there
    // reads as 2147483647 and FFFFFFFF as -1, while the digits from 16 on stay as they were.
    std::string damaged[] = {
        good.substr(0, good.size() - 1),                   // odd length
        "ZZ" + good.substr(2),                             // not hexadecimal
        good.substr(0, good.size() - 8),                   // truncated inside the last record
        good.substr(0, 8),                                 // header only
        good.substr(0, 8) + "FFFFFF7F" + good.substr(16),  // count far beyond the data
        good.substr(0, 8) + "FFFFFFFF" + good.substr(16),  // negative count
        "",                                                // empty
        "0",
    };
    for (const std::string& bad : damaged) {
      // The previous read emptied the map; on an empty one the check below would pass without the
      // read doing anything.
      if (k.emptied) k.fill(index);
      Call(k.read, {R(index), S(bad.c_str())});
      EXPECT_EQ(Call(k.write, {R(index)}).Str(), k.emptied ? empty : good)
          << k.name << " after reading '" << bad << "'";
    }
    // A string without text (what a legacy read makes of an empty one) gives nothing to read either.
    if (k.emptied) k.fill(index);
    V noText;
    noText.v.kind = VALUE_STRING;
    noText.v.str = nullptr;
    Call(k.read, {R(index), noText});
    EXPECT_EQ(Call(k.write, {R(index)}).Str(), k.emptied ? empty : good)
        << k.name << " after a string without text";
  }
  int32_t g = static_cast<int32_t>(CallR(ds_grid_create, {R(2), R(1)}));
  Call(ds_grid_set, {R(g), R(0), R(0), S("keep")});
  std::string good = Call(ds_grid_write, {R(g)}).Str();
  // A grid's text has two sizes after its tag. In order: one byte short, a size of -1, 0x4000 by
  // 0x4000 (268435456 cells) with hardly any data, 2 by 1 without cells, and an odd number of
  // digits.
  std::string damaged[] = {
      good.substr(0, good.size() - 2), "5A020000FFFFFFFF01000000",      "5A02000000400000004000000000000000",
      "5A0200000200000001000000",      good.substr(0, good.size() - 1),
  };
  for (const std::string& bad : damaged) {
    Call(ds_grid_read, {R(g), S(bad.c_str())});
    EXPECT_EQ(Call(ds_grid_write, {R(g)}).Str(), good) << "grid after reading '" << bad << "'";
  }
}

TEST_F(DsTextForm, DamagedQueuePositionsAndOldMapFormsAreRefused) {
  int32_t q = static_cast<int32_t>(CallR(ds_queue_create, {}));
  Call(ds_queue_enqueue, {R(q), R(1)});
  std::string good = Call(ds_queue_write, {R(q)}).Str();
  // head beyond tail, tail beyond capacity
  std::string record = "00000000000000000000F03F";
  // The words after the tag are tail, head and capacity: 1, 2, 2 puts the head past the tail, and
  // 3, 0, 2 puts the tail past the capacity. Both texts carry two whole records, so the positions
  // are what gets them refused.
  for (const std::string& bad : {std::string("CA000000010000000200000002000000") + record + record,
                                 std::string("CA000000030000000000000002000000") + record + record}) {
    Call(ds_queue_read, {R(q), S(bad.c_str())});
    EXPECT_EQ(Call(ds_queue_write, {R(q)}).Str(), good) << bad;
  }
  int32_t m = NewMap();
  // In order: a value two digits short, half a key byte, no value, a key that is not hexadecimal,
  // a flag that is not a number, a semicolon where a comma belongs, and a tag one below the
  // current 9201 whose single entry is absent.
  for (const char* bad :
       {"1:41:3FF00000000000", "1:4:3FF0000000000000", "1:41", "1:GG:3FF0000000000000",
        "x:41:3FF0000000000000", "1:41:3FF0000000000000;1:42:3FF0000000000000", "9101000001000000"}) {
    Call(ds_map_add, {R(m), S("keep"), R(1)});
    Call(ds_map_read, {R(m), S(bad)});
    EXPECT_EQ(CallR(ds_map_size, {R(m)}), 0) << bad;
  }
}

TEST_F(DsTextForm, DeepArrayNestingIsRefused) {
  // 100 arrays nested in one another: beyond what a text may hold.
  std::string text = "2E01000001000000";
  // Each pass adds 12 bytes: an array of one row with one item, which is the next pass's array.
  // Some 1200 bytes thus ask for a hundred levels.
  for (int i = 0; i < 100; ++i)
    text +=
        "02000000"
        "01000000"
        "01000000";
  text += "05000000";
  int32_t l = NewList();
  Call(ds_list_add, {R(l), S("keep")});
  Call(ds_list_read, {R(l), S(text.c_str())});
  EXPECT_EQ(Call(ds_list_find_value, {R(l), R(0)}).Str(), "keep");
}
