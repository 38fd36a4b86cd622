// Paths: straight and smooth computation, position at t, editing, drawing and the table.
#include "assets/path.h"

#include <cmath>

#include <gtest/gtest.h>

#include "world/path_motion.h"
#include "tests/assets/asset_test_util.h"

using namespace assettest;

namespace {

struct Pt {
  float x, y, speed;
};

// Nothing here asks for a computation, so the path's getters have to reflect the last setter by
// themselves.
void Fill(CPath& p, int kind, bool closed, int precision, const std::vector<Pt>& points) {
  for (const Pt& q : points) p.AddPoint(q.x, q.y, q.speed);
  p.SetKind(kind);
  p.SetClosed(closed);
  p.SetPrecision(precision);
}

// Leaves out the speeds. The results are compared exactly, which works because the expected
// coordinates have exact float values.
std::vector<std::pair<float, float>> Computed(const CPath& p) {
  std::vector<std::pair<float, float>> out;
  for (int i = 0; i < p.GetComputedCount(); i++) out.push_back({p.GetComputed(i).x, p.GetComputed(i).y});
  return out;
}

TEST(Path, Computation) {
  using V = std::vector<std::pair<float, float>>;
  struct Case {
    const char* what;
    int kind;
    bool closed;
    int precision;
    std::vector<Pt> points;
    V computed;
    // Checked only when above 0. A 0 leaves the length untested and doesn't claim that the path
    // has none, as the short legs case shows.
    float length;
  };
  // A closed straight path repeats its first point at the end, so the triangle measures 100 + 100
  // + 141.42. A smooth path bends between the middles of its legs: for the short legs, from (2, 0)
  // around the corner (4, 0) to (4, 2), whose middle is x = (2 + 8 + 4) / 4 = 3.5 and y = (0 + 0 +
  // 2) / 4 = 0.5. Legs this short are not split further, although precision 4 would allow 15
  // points.
  std::vector<Case> cases = {
      {"closed triangle",
       0,
       true,
       4,
       {{0, 0, 100}, {100, 0, 100}, {100, 100, 100}},
       V{{0, 0}, {100, 0}, {100, 100}, {0, 0}},
       341.42136f},
      {"open triangle",
       0,
       false,
       4,
       {{0, 0, 100}, {100, 0, 100}, {100, 100, 100}},
       V{{0, 0}, {100, 0}, {100, 100}},
       200},
      {"smooth open, two points", 1, false, 4, {{0, 0, 100}, {50, 0, 100}}, V{{0, 0}, {50, 0}}, 50},
      {"smooth open, one point", 1, false, 4, {{7, 8, 100}}, V{{7, 8}, {7, 8}}, 0},
      {"smooth closed, one point", 1, true, 4, {{7, 8, 100}}, V{{7, 8}, {7, 8}}, 0},
      {"smooth open, precision 0",
       1,
       false,
       0,
       {{0, 0, 100}, {100, 0, 100}, {100, 100, 100}},
       V{{0, 0}, {100, 100}},
       141.42136f},
      {"smooth open, short legs",
       1,
       false,
       4,
       {{0, 0, 100}, {4, 0, 100}, {4, 4, 100}},
       V{{0, 0}, {3.5f, 0.5f}, {4, 4}},
       0},
      {"smooth closed, precision 0",
       1,
       true,
       0,
       {{0, 0, 100}, {10, 0, 100}, {10, 10, 100}},
       V{{0, 0}, {0, 0}},
       0},
      {"empty", 0, true, 4, {}, V{}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CPath p;
    Fill(p, c.kind, c.closed, c.precision, c.points);
    EXPECT_EQ(Computed(p), c.computed);
    if (c.length > 0) {
      EXPECT_NEAR(p.GetLength(), c.length, 1e-3);
    }
  }
}

TEST(Path, SmoothPieceCountIsBoundedByPrecision) {
  // The legs are long enough that depth, not leg length, ends the splitting: the counts are 3, 5,
  // 9 and 17.
  for (int d : {1, 2, 3, 4}) {
    CPath p;
    Fill(p, 1, false, d, {{0, 0, 100}, {1000, 0, 100}, {1000, 1000, 100}});
    // One piece of at most 2^d - 1 points between the two ends.
    EXPECT_EQ(p.GetComputedCount(), 2 + (1 << d) - 1) << d;
  }
}

TEST(Path, PositionAndSpeed) {
  CPath p;
  Fill(p, 0, false, 4, {{0, 0, 100}, {100, 0, 200}});
  struct Case {
    float t, x, speed;
  };
  // Positions outside 0..1 are held at the ends, and NaN counts as the start. Speed is
  // interpolated like the coordinates: a quarter of the way from 100 to 200 is 125.
  for (Case c : {Case{0.5f, 50, 150}, Case{0, 0, 100}, Case{-1, 0, 100}, Case{1, 100, 200}, Case{2, 100, 200},
                 Case{NAN, 0, 100}, Case{0.25f, 25, 125}}) {
    float x, y, s;
    p.GetPosition(c.t, &x, &y, &s);
    EXPECT_FLOAT_EQ(x, c.x) << c.t;
    EXPECT_FLOAT_EQ(s, c.speed) << c.t;
  }
  // Speeds are percentages, so the mean of 150 covers 100 units in 100 / 1.5, about 66.67.
  EXPECT_NEAR(p.GetTime(), 100 / 1.5f, 1e-3);
  CPath empty;
  EXPECT_FLOAT_EQ(empty.SpeedPosition(0.5f), 100);
  CPath still;
  // Both points coincide, so the length is 0 and the position must not come from a division by it.
  Fill(still, 0, false, 4, {{5, 6, 100}, {5, 6, 100}});
  EXPECT_FLOAT_EQ(still.XPosition(0.7f), 5);
  CPath stop;
  Fill(stop, 0, false, 4, {{0, 0, 0}, {10, 0, 0}});
  EXPECT_TRUE(std::isinf(stop.GetTime()));
}

TEST(Path, Editing) {
  CPath p;
  Fill(p, 0, false, 4, {{0, 0, 100}, {10, 0, 100}, {10, 20, 50}});
  p.Reverse();
  EXPECT_FLOAT_EQ(p.GetPoint(0).y, 20);
  EXPECT_FLOAT_EQ(p.GetPoint(2).y, 0);
  // An index out of range gives a point with speed 1 instead of failing.
  EXPECT_FLOAT_EQ(p.GetPoint(9).speed, 1.0f);
  p.InsertPoint(1, 5, 5, 100);
  p.InsertPoint(9, 0, 0, 0);  // out of range: nothing
  EXPECT_EQ(p.GetNumber(), 4);
  p.DeletePoint(1);
  p.ChangePoint(0, 10, 30, 80);
  // Mirror, Scale and Rotate work about the middle of the path's bounds. Point 0 starts at x = 10,
  // is mirrored about 5 to 0, and scaling by 2 moves it to 5 - 10 = -5. Half a turn then takes it
  // to 15. Speeds stay as they were.
  p.Mirror();  // about x = 5
  EXPECT_FLOAT_EQ(p.GetPoint(0).x, 0);
  p.Scale(2, 1);
  EXPECT_FLOAT_EQ(p.GetPoint(0).x, -5);
  p.Rotate(180);
  EXPECT_NEAR(p.GetPoint(0).x, 15, 1e-4);
  EXPECT_FLOAT_EQ(p.GetPoint(0).speed, 80);
  // Appending a path to itself must stop at the 3 points it had at the start, which gives 6.
  p.Append(&p);
  EXPECT_EQ(p.GetNumber(), 6);
  p.SetKind(2);
  EXPECT_EQ(p.GetKind(), 0);
  p.SetKind(-1);
  EXPECT_EQ(p.GetKind(), 0);
  p.SetPrecision(12);
  EXPECT_EQ(p.GetPrecision(), 8);
  CPath one;
  Fill(one, 0, false, 4, {{1, 2, 100}});
  one.Reverse();
  EXPECT_FLOAT_EQ(one.GetPoint(0).x, 1);
}

TEST(Path, DrawRoundsTheStepCount) {
  FakeGfx gfx;
  struct Case {
    float length;
    size_t points;
  };
  // There is one step per 4 units, with halves rounded to even: 2 / 4 = 0.5 gives no step and
  // draws nothing, 2.1 gives one step, and 10 / 4 = 2.5 gives two steps, so three points. Length
  // 8000 takes 2000 steps or 2001 points, plus one because the second strip repeats the point
  // where the first ended.
  for (Case c : {Case{2, 0}, Case{2.1f, 2}, Case{10, 3}, Case{8000, 2001 + 1}}) {
    gfx.strips.clear();
    CPath p;
    Fill(p, 0, false, 4, {{0, 0, 100}, {c.length, 0, 100}});
    p.Draw(0, 0, true);
    size_t total = 0;
    for (const auto& s : gfx.strips) {
      // A strip holds x and y for each point, hence the halves. No strip may exceed 1001 points.
      EXPECT_LE(s.size() / 2, 1001u);
      total += s.size() / 2;
    }
    EXPECT_EQ(total, c.points) << c.length;
  }
  gfx.strips.clear();
  CPath p;
  Fill(p, 0, false, 4, {{10, 10, 100}, {30, 10, 100}});
  // With false the path is shifted so that its start, (10, 10), lands on the given position.
  p.Draw(100, 200, false);
  ASSERT_EQ(gfx.strips.size(), 1u);
  EXPECT_FLOAT_EQ(gfx.strips[0][0], 100);
  EXPECT_FLOAT_EQ(gfx.strips[0][1], 200);
}

TEST(PathTable, AddDeleteDuplicateAssignAndMotionSource) {
  Path_Clear();
  int32_t a = Path_Add();
  EXPECT_STREQ(Path_GetName(a), "__newpath0");
  Path_Data(a)->AddPoint(0, 0, 100);
  Path_Data(a)->AddPoint(30, 40, 100);
  // Open, so the length is the single leg of 50; the way back would double it.
  Path_Data(a)->SetClosed(false);
  int32_t b = Path_Duplicate(a);
  EXPECT_FLOAT_EQ(Path_Data(b)->GetLength(), 50);
  EXPECT_EQ(Path_Find("__newpath1"), b);
  // Keeps whatever the refused self-assignment prints out of the test's output.
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  EXPECT_FALSE(Path_Assign(a, a));
  testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(Path_Delete(a));
  EXPECT_FALSE(Path_Delete(a));
  EXPECT_STREQ(Path_GetName(a), "<undefined>");
  EXPECT_TRUE(Path_Assign(a, b));  // an empty slot gets a new path
  EXPECT_FLOAT_EQ(Path_Data(a)->GetLength(), 50);
  // Slot 7 lies beyond the table. Assigning fills an emptied slot but doesn't make the table grow.
  EXPECT_FALSE(Path_Assign(7, b));
  Path_RegisterSource();
  EXPECT_TRUE(Path_Exists(b));
  EXPECT_FALSE(Path_Exists(5));
  Path_Clear();
  EXPECT_FALSE(Path_Exists(b));
  // The source is global, so it is detached for the tests that follow.
  Path_SetSource(nullptr);
}

}  // namespace
