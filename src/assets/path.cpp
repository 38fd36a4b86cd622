/*
 * Turns a path's control points into a polyline with running distances, and answers position
 * queries along it by fraction of length. Edits change the control points and then call Compute,
 * which rebuilds the polyline, length and time from scratch, so queries do no curve work. A table
 * owns the paths and their names by index, filled from the game data or at run time. Other code
 * reaches the table through the Path_ functions, or through a small set of callbacks that hides
 * the class.
 */
#include "assets/path.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/memory_manager.h"
#include "gamedata/chunk_dispatch.h"
#include "gamedata/le_bytes.h"
#include "world/error_report.h"
#include "world/path_motion.h"
#include "assets/asset_gfx.h"

namespace {

PathPoint Mid(const PathPoint& a, const PathPoint& b) {
  return {(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, (a.speed + b.speed) * 0.5f};
}

// Squared, so no root is needed: the test against 16 in Piece means a distance of 4.
float Dist2(const PathPoint& a, const PathPoint& b) {
  return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y);
}

}  // namespace

CPath::~CPath() { Clear(); }

// Kind, closed flag and precision survive; only the points and the values derived from them go.
void CPath::Clear() {
  if (control_) KQ_FREE(control_);
  if (computed_) KQ_FREE(computed_);
  control_ = nullptr;
  computed_ = nullptr;
  controlCapacity_ = computedCapacity_ = controlCount_ = computedCount_ = 0;
  length_ = time_ = 0;
}

void CPath::Free(CPath* path) { delete path; }

// An entry holds the name offset at 0, kind at 4, closed flag at 8, precision at 12, point count
// at 16, and from 20 on 12 bytes a point, so point 2 starts at 44. The count is used as it stands;
// Path_CheckChunk is where it is tested against the data.
bool CPath::LoadFromChunk(const uint8_t* e, uint8_t*) {
  Clear();
  kind_ = Le_ReadU32(e + 4) == 1 ? 1 : 0;
  closed_ = Le_ReadU32(e + 8) != 0;
  precision_ = Le_ReadS32(e + 12);
  int32_t n = Le_ReadS32(e + 16);
  controlCapacity_ = controlCount_ = n;
  // The 4 spare bytes keep the request above zero for a path without points.
  control_ = static_cast<PathPoint*>(KQ_ALLOC_CLEAR(sizeof(PathPoint) * size_t(n) + 4));
  for (int32_t i = 0; i < n; i++)
    control_[i] = {Le_ReadF32(e + 20 + 12 * i), Le_ReadF32(e + 24 + 12 * i), Le_ReadF32(e + 28 + 12 * i)};
  Compute();
  return true;
}

void CPath::Assign(const CPath& s) {
  // Needed because Clear would free the very points about to be copied.
  if (&s == this) return;
  Clear();
  kind_ = s.kind_;
  closed_ = s.closed_;
  precision_ = s.precision_;
  controlCapacity_ = controlCount_ = s.controlCount_;
  control_ = static_cast<PathPoint*>(KQ_ALLOC_CLEAR(sizeof(PathPoint) * size_t(controlCount_) + 4));
  if (controlCount_) std::memcpy(control_, s.control_, sizeof(PathPoint) * size_t(controlCount_));
  Compute();
}

void CPath::AddComputed(const PathPoint& p) {
  // From empty the first block holds 11 points; at 100 points the next holds 100 + 1 + 50 = 151.
  if (computedCount_ >= computedCapacity_) {
    // Grows by half as well as by ten, so a long smooth path does not copy its points over and over.
    int32_t capacity = computedCount_ + 1 + std::max(10, computedCount_ / 2);
    auto* grown = static_cast<PathCurvePoint*>(KQ_ALLOC_CLEAR(sizeof(PathCurvePoint) * size_t(capacity)));
    if (computed_) {
      std::memcpy(grown, computed_, sizeof(PathCurvePoint) * size_t(computedCount_));
      KQ_FREE(computed_);
    }
    computed_ = grown;
    computedCapacity_ = capacity;
  }
  // The distance is a placeholder until Compute fills it in a pass over the finished list.
  computed_[computedCount_++] = {p.x, p.y, p.speed, 0};
}

// Halves a quadratic curve with ends p1 and p3 and handle p2. m is the curve's middle: for 0,0
// then 10,0 then 10,10 it is 7.5, 2.5. The left half is emitted before m and the right half after
// it, which keeps the points in travel order. The ends themselves are not emitted, so a depth of 3
// gives at most 7 points.
void CPath::Piece(int32_t depth, PathPoint p1, PathPoint p2, PathPoint p3) {
  if (depth <= 0) return;
  PathPoint m = {(p1.x + 2 * p2.x + p3.x) / 4, (p1.y + 2 * p2.y + p3.y) / 4,
                 (p1.speed + 2 * p2.speed + p3.speed) / 4};
  // A half is split further only while its end is more than 4 units from the handle, so short
  // pieces stop before the depth runs out.
  if (Dist2(p1, p2) > 16) Piece(depth - 1, p1, Mid(p1, p2), m);
  AddComputed(m);
  if (Dist2(p2, p3) > 16) Piece(depth - 1, m, Mid(p2, p3), p3);
}

void CPath::Compute() {
  // Only the count is reset; the buffer is kept and reused by the next rebuild.
  computedCount_ = 0;
  int32_t n = controlCount_;
  if (kind_ == 1) {
    if (n > 0) {
      // Precision loaded from the game data is used unclamped, but the depth stops at 12 (4,095
      // points a piece), so a damaged entry cannot ask for millions of points.
      int32_t depth = std::min(precision_, 12);
      if (!closed_) AddComputed(control_[0]);
      // An open path of n points has n - 2 pieces, so 3 points make one and 2 points make none,
      // leaving just the two ends. A closed path has n pieces, with the indices wrapping to the
      // start.
      int32_t K = closed_ ? n - 1 : n - 3;
      for (int32_t i = 0; i <= K; i++) {
        const PathPoint& a = control_[i % n];
        const PathPoint& b = control_[(i + 1) % n];
        const PathPoint& c = control_[(i + 2) % n];
        // Each piece runs between the midpoints of two neighbouring sides with their shared point
        // as handle. The next piece begins at the same midpoint in the same direction, so the
        // joins are smooth.
        Piece(depth, Mid(a, b), b, Mid(b, c));
      }
      if (closed_) {
        // A closed curve that gave no point (precision 0) keeps its first control point.
        if (computedCount_ == 0) AddComputed(control_[0]);
        // Copied out first because AddComputed may free computed_ while growing.
        PathPoint first = {computed_[0].x, computed_[0].y, computed_[0].speed};
        AddComputed(first);
      } else {
        AddComputed(control_[n - 1]);
      }
    }
  } else {
    for (int32_t i = 0; i < n; i++) AddComputed(control_[i]);
    if (closed_ && n > 0) AddComputed(control_[0]);
  }
  length_ = 0;
  time_ = 0;
  if (computedCount_ > 0) computed_[0].distance = 0;
  for (int32_t i = 1; i < computedCount_; i++) {
    PathCurvePoint& p = computed_[i - 1];
    PathCurvePoint& q = computed_[i];
    float dx = q.x - p.x, dy = q.y - p.y;
    float d = std::sqrt(dx * dx + dy * dy);
    length_ += d;
    q.distance = length_;
    // Speed is a percentage, averaged over the two ends. A segment of 50 units between speeds 100
    // and 50 averages 75 and adds 50 / 0.75 = 66.7 to the time.
    time_ += d / (((p.speed + q.speed) * 0.5f) / 100.0f);
  }
}

// t is a fraction of the length, not of the point count. Values outside 0 to 1 stop at the ends,
// NaN gives the start, and an empty path gives the origin at speed 100.
void CPath::GetPosition(float t, float* x, float* y, float* speed) const {
  if (computedCount_ == 0) {
    *x = 0, *y = 0, *speed = 100;
    return;
  }
  const PathCurvePoint* r = nullptr;
  if (computedCount_ == 1 || length_ == 0 || t <= 0 || std::isnan(t))
    r = &computed_[0];
  else if (t >= 1)
    r = &computed_[computedCount_ - 1];
  if (r) {
    *x = r->x, *y = r->y, *speed = r->speed;
    return;
  }
  float s = length_ * t;
  // Defaults to the last segment and searches only the ones before it, so a distance that rounding
  // pushes up to the full length still has a segment.
  int32_t i = computedCount_ - 2;
  for (int32_t k = 0; k <= computedCount_ - 3; k++)
    if (s < computed_[k + 1].distance) {
      i = k;
      break;
    }
  const PathCurvePoint& p = computed_[i];
  const PathCurvePoint& q = computed_[i + 1];
  float L = q.distance - p.distance;
  // Two points in the same place make a segment of no length, which would divide by zero below.
  if (L == 0) {
    *x = p.x, *y = p.y, *speed = p.speed;
    return;
  }
  // With distances 0, 10 and 40, t = 0.5 gives s = 20, which falls in the second segment at (20 -
  // 10) / 30 = 0.33 of the way.
  float f = (s - p.distance) / L;
  *x = p.x + (q.x - p.x) * f;
  *y = p.y + (q.y - p.y) * f;
  *speed = p.speed + (q.speed - p.speed) * f;
}

float CPath::XPosition(float t) const {
  float x, y, s;
  GetPosition(t, &x, &y, &s);
  return x;
}
float CPath::YPosition(float t) const {
  float x, y, s;
  GetPosition(t, &x, &y, &s);
  return y;
}
float CPath::SpeedPosition(float t) const {
  float x, y, s;
  GetPosition(t, &x, &y, &s);
  return s;
}

PathPoint CPath::GetPoint(int32_t i) const {
  // An index outside the path gives the origin with speed 1 instead of failing.
  if (i < 0 || i >= controlCount_) return {0, 0, 1.0f};
  return control_[i];
}

// The middle of the control points' bounding box, not their average and not that of the curve.
// Without points the opposite starting limits cancel and the centre is 0, 0.
void CPath::GetCentre(float* cx, float* cy) const {
  float minx = 1e8f, miny = 1e8f, maxx = -1e8f, maxy = -1e8f;
  for (int32_t i = 0; i < controlCount_; i++) {
    minx = std::min(minx, control_[i].x);
    maxx = std::max(maxx, control_[i].x);
    miny = std::min(miny, control_[i].y);
    maxy = std::max(maxy, control_[i].y);
  }
  *cx = (minx + maxx) / 2;
  *cy = (miny + maxy) / 2;
}

int32_t CPath::Draw(float x, float y, bool absolute) const {
  float ox = x, oy = y;
  // A relative path is shifted so that its start falls on x, y.
  if (!absolute) {
    float fx, fy, fs;
    GetPosition(0, &fx, &fy, &fs);
    ox = x - fx;
    oy = y - fy;
  }
  // One step for about every 4 units, so a length of 100 takes 25. The negated test below also
  // stops a NaN length.
  double k = std::nearbyint(double(length_) * 0.25);
  if (!(k > 0)) return 0;
  // Long paths are drawn in strips of at most 1001 points, each starting where the last ended.
  int32_t steps = int32_t(std::min(k, 1e6));
  std::vector<float> xy;
  const AssetGfx& gfx = AssetGfx_Get();
  int32_t drawn = 0;
  for (int32_t i = 0; i <= steps; i++) {
    float px, py, ps;
    GetPosition(float(i) / float(steps), &px, &py, &ps);
    xy.push_back(px + ox);
    xy.push_back(py + oy);
    if (xy.size() == 2002 || i == steps) {
      gfx.lineStrip(xy.data(), int32_t(xy.size() / 2));
      // Counts points sent, so the point shared by two strips is counted twice.
      drawn += int32_t(xy.size() / 2);
      xy.assign(xy.end() - 2, xy.end());
    }
  }
  return drawn;
}

// points must not refer to this path's own array, which is freed before the copy when it has to
// grow. A smaller count keeps the larger buffer.
void CPath::SetPoints(const PathPoint* points, int32_t count) {
  if (count < 0) count = 0;
  if (count > controlCapacity_) {
    if (control_) KQ_FREE(control_);
    control_ = static_cast<PathPoint*>(KQ_ALLOC_CLEAR(sizeof(PathPoint) * size_t(count)));
    controlCapacity_ = count;
  }
  if (count) std::memcpy(control_, points, sizeof(PathPoint) * size_t(count));
  controlCount_ = count;
  Compute();
}

int32_t CPath::AddPoint(float x, float y, float speed) {
  int32_t at = controlCount_;
  InsertPoint(at, x, y, speed);
  return at;
}

void CPath::InsertPoint(int32_t index, float x, float y, float speed) {
  // An index equal to the count is allowed and appends, which is what AddPoint relies on.
  if (index < 0 || index > controlCount_) return;
  if (controlCount_ + 1 > controlCapacity_) {
    int32_t capacity = controlCount_ + 1 + 5;
    auto* grown = static_cast<PathPoint*>(KQ_ALLOC_CLEAR(sizeof(PathPoint) * size_t(capacity)));
    if (control_) {
      std::memcpy(grown, control_, sizeof(PathPoint) * size_t(controlCount_));
      KQ_FREE(control_);
    }
    control_ = grown;
    controlCapacity_ = capacity;
  }
  // The ranges overlap, so memmove is required. When appending, zero bytes are moved.
  std::memmove(control_ + index + 1, control_ + index, sizeof(PathPoint) * size_t(controlCount_ - index));
  control_[index] = {x, y, speed};
  controlCount_++;
  Compute();
}

void CPath::ChangePoint(int32_t index, float x, float y, float speed) {
  if (index < 0 || index >= controlCount_) return;
  control_[index] = {x, y, speed};
  Compute();
}

void CPath::DeletePoint(int32_t index) {
  if (index < 0 || index >= controlCount_) return;
  std::memmove(control_ + index, control_ + index + 1, sizeof(PathPoint) * size_t(controlCount_ - index - 1));
  controlCount_--;
  Compute();
}

void CPath::Reverse() {
  if (controlCount_ < 2) return;
  // With an odd count the middle point is swapped with itself, which is harmless.
  for (int32_t i = 0; i <= (controlCount_ - 1) / 2; i++)
    std::swap(control_[i], control_[controlCount_ - 1 - i]);
  Compute();
}

// Leaves the computed curve out of date, so each caller must end with Compute. The transforms use
// it twice and rebuild only once.
void CPath::ShiftRaw(float dx, float dy) {
  for (int32_t i = 0; i < controlCount_; i++) control_[i].x += dx, control_[i].y += dy;
}

void CPath::Shift(float dx, float dy) {
  ShiftRaw(dx, dy);
  Compute();
}

void CPath::Append(const CPath* o) {
  if (!o || o->controlCount_ == 0) return;
  std::vector<PathPoint> add(o->control_, o->control_ + o->controlCount_);  // `o` may be this path
  for (const PathPoint& p : add) {
    if (controlCount_ + 1 > controlCapacity_) {
      // Sized for everything being added, so the loop reallocates at most once.
      int32_t capacity = controlCount_ + int32_t(add.size()) + 5;
      auto* grown = static_cast<PathPoint*>(KQ_ALLOC_CLEAR(sizeof(PathPoint) * size_t(capacity)));
      if (control_) {
        std::memcpy(grown, control_, sizeof(PathPoint) * size_t(controlCount_));
        KQ_FREE(control_);
      }
      control_ = grown;
      controlCapacity_ = capacity;
    }
    control_[controlCount_++] = p;
  }
  Compute();
}

// Reflects around the middle of the bounding box, so the path stays in place: with x from 10 to 30
// the centre is 20, and a point at 10 goes to 30.
void CPath::Mirror() {
  float cx, cy;
  GetCentre(&cx, &cy);
  ShiftRaw(-cx, -cy);
  for (int32_t i = 0; i < controlCount_; i++) control_[i].x = -control_[i].x;
  ShiftRaw(cx, cy);
  Compute();
}

void CPath::Flip() {
  float cx, cy;
  GetCentre(&cx, &cy);
  ShiftRaw(-cx, -cy);
  for (int32_t i = 0; i < controlCount_; i++) control_[i].y = -control_[i].y;
  ShiftRaw(cx, cy);
  Compute();
}

// Degrees, turning counter-clockwise where y points down: at 90 a point 1 to the right of the
// centre goes to 1 above it.
void CPath::Rotate(float angle) {
  float cx, cy;
  GetCentre(&cx, &cy);
  ShiftRaw(-cx, -cy);
  float r = angle * 3.1415927410125732f / 180.0f, c = std::cos(r), s = std::sin(r);
  for (int32_t i = 0; i < controlCount_; i++) {
    // Both coordinates are saved because the second formula needs x as it was before the first one
    // overwrote it.
    float x = control_[i].x, y = control_[i].y;
    control_[i].x = c * x + s * y;
    control_[i].y = c * y - s * x;
  }
  ShiftRaw(cx, cy);
  Compute();
}

// Scales around the centre, so a negative factor also mirrors and a zero flattens the path onto
// the centre line.
void CPath::Scale(float sx, float sy) {
  float cx, cy;
  GetCentre(&cx, &cy);
  ShiftRaw(-cx, -cy);
  for (int32_t i = 0; i < controlCount_; i++) control_[i].x *= sx, control_[i].y *= sy;
  ShiftRaw(cx, cy);
  Compute();
}

void CPath::SetKind(int32_t kind) {
  kind_ = kind == 1 ? 1 : 0;
  Compute();
}
void CPath::SetClosed(bool closed) {
  closed_ = closed;
  Compute();
}
void CPath::SetPrecision(int32_t precision) {
  // At 0 a curve's pieces give no points, and an open curve is a straight line between its ends; 8
  // allows up to 255 points a piece.
  precision_ = std::clamp(precision, 0, 8);
  Compute();
}

// ---- the table ----------------------------------------------------------------------------------

namespace {

// Owns the paths. It runs parallel to g_PathNames, and both must keep the same size. A deleted
// path leaves a null in its slot, so the indices of the others do not change.
std::vector<CPath*> g_Paths;
std::vector<char*> g_PathNames;

// Allocated with KQ_ALLOC because the names are released with KQ_FREE.
char* CopyText(const char* s) {
  size_t n = std::strlen(s);
  char* c = static_cast<char*>(KQ_ALLOC(n + 1));
  std::memcpy(c, s, n + 1);
  return c;
}

// Adds at the end without reusing empty slots, and the index goes into the default name.
int32_t AppendSlot() {
  int32_t index = int32_t(g_Paths.size());
  g_Paths.push_back(new CPath());
  char name[32];
  std::snprintf(name, sizeof name, "__newpath%d", index);
  g_PathNames.push_back(CopyText(name));
  return index;
}

bool SourceExists(int32_t i) { return Path_ExistsInTable(i); }
double SourceLength(int32_t i) { return Path_ExistsInTable(i) ? g_Paths[size_t(i)]->GetLength() : 0; }
void SourcePosition(int32_t i, float t, float* x, float* y, float* s) {
  if (Path_ExistsInTable(i))
    g_Paths[size_t(i)]->GetPosition(t, x, y, s);
  else
    *x = 0, *y = 0, *s = 100;
}
// Has static storage because Path_SetSource is given its address.
const PathSource kSource = {SourceExists, SourceLength, SourcePosition};

}  // namespace

void Path_Init() {
  // A table left from an earlier pass is freed, not forgotten.
  Path_Clear();
}

void Path_Clear() {
  for (CPath* p : g_Paths) delete p;
  for (char* n : g_PathNames)
    if (n) KQ_FREE(n);
  g_Paths.clear();
  g_PathNames.clear();
}

// Walks the list just as Path_Load will, so that the loader can read offsets and counts without
// testing them again. Both take a body under 4 bytes as an empty table and a zero offset as an
// empty slot.
bool Path_CheckChunk(ChunkCheck* c) {
  if (c->bodyEnd - c->bodyStart < 4) return true;
  uint32_t count = 0;
  if (!ChunkCheck_List(c, c->bodyStart, &count, "path list")) return false;
  for (uint32_t i = 0; i < count; i++) {
    uint32_t field = c->bodyStart + 4 + 4 * i, e = 0, name = 0, points = 0;
    std::memcpy(&e, c->data + field, 4);
    if (e == 0) continue;
    // The five fixed fields take 20 bytes and must be inside the data before the name offset and
    // point count are read.
    if (!ChunkCheck_Record(c, e, 20, "path entry")) return false;
    std::memcpy(&name, c->data + e, 4);
    std::memcpy(&points, c->data + e + 16, 4);
    if (!ChunkCheck_Text(c, e, name, false, "path name")) return false;
    // The product is made in 64 bits, so a huge count cannot wrap to a small size and pass.
    if (points && !ChunkCheck_Record(c, e + 20, uint64_t(points) * 12, "path points")) return false;
  }
  return true;
}

bool Path_Load(uint8_t* body, uint32_t length, uint8_t* base) {
  Path_Clear();
  if (length < 4) return true;
  uint32_t n = Le_ReadU32(body);
  // Filled with nulls so that skipped entries stay empty and every path keeps its index from the
  // file.
  g_Paths.assign(n, nullptr);
  g_PathNames.assign(n, nullptr);
  for (uint32_t i = 0; i < n; i++) {
    uint32_t off = Le_ReadU32(body + 4 + 4 * i);
    if (!off) continue;
    CPath* p = new CPath();
    p->LoadFromChunk(base + off, base);
    g_Paths[i] = p;
    // The name is copied, so the table does not depend on the game data staying in memory.
    g_PathNames[i] = CopyText(reinterpret_cast<const char*>(base + Le_ReadU32(base + off)));
  }
  return true;
}

void Path_RegisterLoader() {
  GameData_RegisterChunkLoader(ChunkCodeOf("PATH"), Path_Load, Path_CheckChunk);
  GameData_RegisterClear(CLEAR_PATH, Path_Clear);
  Path_RegisterSource();
}

void Path_RegisterSource() { Path_SetSource(&kSource); }

int32_t Path_Number() { return int32_t(g_Paths.size()); }
bool Path_ExistsInTable(int32_t i) { return i >= 0 && i < Path_Number() && g_Paths[size_t(i)]; }
// The text belongs to the table and is valid only until the path is deleted or the table cleared.
const char* Path_GetName(int32_t i) {
  return Path_ExistsInTable(i) && g_PathNames[size_t(i)] ? g_PathNames[size_t(i)] : "<undefined>";
}
// Exact, case-sensitive search that returns the lowest matching index.
int32_t Path_Find(const char* name) {
  if (!name) return -1;
  for (int32_t i = 0; i < Path_Number(); i++)
    if (g_Paths[size_t(i)] && g_PathNames[size_t(i)] && std::strcmp(g_PathNames[size_t(i)], name) == 0)
      return i;
  return -1;
}
CPath* Path_Data(int32_t i) { return i >= 0 && i < Path_Number() ? g_Paths[size_t(i)] : nullptr; }
int32_t Path_Add() { return AppendSlot(); }

bool Path_Delete(int32_t i) {
  if (!Path_ExistsInTable(i)) return false;
  CPath::Free(g_Paths[size_t(i)]);
  g_Paths[size_t(i)] = nullptr;
  KQ_FREE(g_PathNames[size_t(i)]);
  g_PathNames[size_t(i)] = nullptr;
  return true;
}

int32_t Path_Duplicate(int32_t source) {
  if (!Path_ExistsInTable(source)) return -1;
  int32_t i = AppendSlot();
  // Both pointers are looked up after AppendSlot, which may move the table's storage. The path
  // objects themselves stay where they are.
  g_Paths[size_t(i)]->Assign(*g_Paths[size_t(source)]);
  return i;
}

// The destination may be an empty slot, which gets a new path but no name, so Path_GetName still
// gives "<undefined>" for it. A missing source or bad index fails silently; only assigning a path
// to itself is reported.
bool Path_Assign(int32_t destination, int32_t source) {
  if (!Path_ExistsInTable(source) || destination < 0 || destination >= Path_Number()) return false;
  if (destination == source) {
    Error_Report("ERROR: Can not assign a path to itself!", false);
    return false;
  }
  if (!g_Paths[size_t(destination)]) g_Paths[size_t(destination)] = new CPath();
  g_Paths[size_t(destination)]->Assign(*g_Paths[size_t(source)]);
  return true;
}
