// Paths: control points with speeds, straight or smooth, open or closed; after every change the
// computed points, their distances, the length and the time are recomputed. The table holds what
// scripts index; path motion reads it through Path_RegisterSource.
#pragma once
#include <cstdint>

#include "gamedata/chunk_check.h"

struct PathPoint {
  float x, y, speed;
};

struct PathCurvePoint {
  float x, y, speed, distance;
};

class CPath {
 public:
  CPath() = default;
  ~CPath();
  CPath(const CPath&) = delete;
  CPath& operator=(const CPath&) = delete;

  bool LoadFromChunk(const uint8_t* entry, uint8_t* base);
  void Assign(const CPath& source);
  void Clear();
  static void Free(CPath* path);

  void GetPosition(float t, float* x, float* y, float* speed) const;
  float XPosition(float t) const;
  float YPosition(float t) const;
  float SpeedPosition(float t) const;
  float GetLength() const { return length_; }
  float GetTime() const { return time_; }
  int32_t GetNumber() const { return controlCount_; }
  int32_t GetKind() const { return kind_; }
  bool GetClosed() const { return closed_; }
  int32_t GetPrecision() const { return precision_; }
  PathPoint GetPoint(int32_t index) const;
  int32_t GetComputedCount() const { return computedCount_; }
  const PathCurvePoint& GetComputed(int32_t i) const { return computed_[i]; }
  void GetCentre(float* cx, float* cy) const;

  // Draws the path as a line strip through the drawing plug; returns the vertex count (0: none).
  int32_t Draw(float x, float y, bool absolute) const;

  int32_t AddPoint(float x, float y, float speed);
  // All control points at once (one computation, however many), kind and closure kept.
  void SetPoints(const PathPoint* points, int32_t count);
  void InsertPoint(int32_t index, float x, float y, float speed);
  void ChangePoint(int32_t index, float x, float y, float speed);
  void DeletePoint(int32_t index);
  void Reverse();
  void Shift(float dx, float dy);
  void Append(const CPath* other);
  void Mirror();
  void Flip();
  void Rotate(float angle);
  void Scale(float sx, float sy);
  void SetKind(int32_t kind);
  void SetClosed(bool closed);
  void SetPrecision(int32_t precision);

 private:
  void Compute();
  void AddComputed(const PathPoint& p);
  void Piece(int32_t depth, PathPoint p1, PathPoint p2, PathPoint p3);
  void ShiftRaw(float dx, float dy);

  int32_t controlCapacity_ = 0;
  PathPoint* control_ = nullptr;
  int32_t computedCapacity_ = 0;
  PathCurvePoint* computed_ = nullptr;
  int32_t controlCount_ = 0;
  int32_t kind_ = 0;
  bool closed_ = true;
  int32_t precision_ = 4;
  int32_t computedCount_ = 0;
  float length_ = 0;
  float time_ = 0;
};

void Path_Init();
void Path_Clear();
bool Path_Load(uint8_t* body, uint32_t length, uint8_t* base);
bool Path_CheckChunk(ChunkCheck* check);
// Registers the PATH loader, check and clearing with the dispatcher, and hands the table to path
// motion.
void Path_RegisterLoader();
void Path_RegisterSource();
int32_t Path_Number();
bool Path_ExistsInTable(int32_t index);
const char* Path_GetName(int32_t index);
int32_t Path_Find(const char* name);
CPath* Path_Data(int32_t index);
int32_t Path_Add();
bool Path_Delete(int32_t index);
int32_t Path_Duplicate(int32_t source);
bool Path_Assign(int32_t destination, int32_t source);
