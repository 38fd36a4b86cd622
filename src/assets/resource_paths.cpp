// The path family of the resource built-ins: each finds the path and calls its operation.
#include <string>

#include "core/arg_readers.h"
#include "core/function_table.h"
#include "core/value.h"
#include "world/error_report.h"
#include "assets/path.h"
#include "assets/resource_sprites.h"

namespace {

// The instances and the argument count are unnamed, so no built-in here can tell how many
// arguments came. Each reads fixed positions in args, so the count given to Function_Add has to
// cover the highest position its body reads.
#define BUILTIN(name) void name(RValue* result, CInstance*, CInstance*, int32_t, RValue* args)

void Real(RValue* r, double v) { ValueMakeReal(r, v); }
// Path_Data is reached only for an index the table holds; any other index gives null. Callers test
// the pointer before using it and choose their own answer for a missing path.
CPath* Find(RValue* args, int32_t i) {
  int32_t index = ArgInt32(args, i);
  return Path_ExistsInTable(index) ? Path_Data(index) : nullptr;
}

BUILTIN(path_exists) { Real(result, Find(args, 0) ? 1 : 0); }
BUILTIN(path_get_name) { ValueMakeString(result, Path_GetName(ArgInt32(args, 0))); }
// A missing path gives -1, and so do the other numeric getters below, except path_get_closed.
BUILTIN(path_get_length) {
  CPath* p = Find(args, 0);
  Real(result, p ? p->GetLength() : -1);
}
// The second argument scales the path's own time: if GetTime gives 200, an argument of 0.5 gives
// 100. It is read only when the path exists.
BUILTIN(path_get_time) {
  CPath* p = Find(args, 0);
  Real(result, p ? ArgFloat(args, 1) * p->GetTime() : -1);
}
BUILTIN(path_get_kind) {
  CPath* p = Find(args, 0);
  Real(result, p ? p->GetKind() : -1);
}
// An open path and a missing one both give 0 here, so a script needs path_exists to tell them
// apart.
BUILTIN(path_get_closed) {
  CPath* p = Find(args, 0);
  Real(result, p && p->GetClosed() ? 1 : 0);
}
BUILTIN(path_get_precision) {
  CPath* p = Find(args, 0);
  Real(result, p ? p->GetPrecision() : -1);
}
BUILTIN(path_get_number) {
  CPath* p = Find(args, 0);
  Real(result, p ? p->GetNumber() : -1);
}
// The point number goes to GetPoint as read, with no range check at this level; the same holds for
// the y and speed forms.
BUILTIN(path_get_point_x) {
  CPath* p = Find(args, 0);
  Real(result, p ? p->GetPoint(ArgInt32(args, 1)).x : -1);
}
BUILTIN(path_get_point_y) {
  CPath* p = Find(args, 0);
  Real(result, p ? p->GetPoint(ArgInt32(args, 1)).y : -1);
}
BUILTIN(path_get_point_speed) {
  CPath* p = Find(args, 0);
  Real(result, p ? p->GetPoint(ArgInt32(args, 1)).speed : -1);
}
BUILTIN(path_get_x) {
  CPath* p = Find(args, 0);
  Real(result, p ? p->XPosition(ArgFloat(args, 1)) : -1);
}
BUILTIN(path_get_y) {
  CPath* p = Find(args, 0);
  Real(result, p ? p->YPosition(ArgFloat(args, 1)) : -1);
}
BUILTIN(path_get_speed) {
  CPath* p = Find(args, 0);
  Real(result, p ? p->SpeedPosition(ArgFloat(args, 1)) : -1);
}
// Like the other built-ins here that cast result to void, this leaves result as it came. A missing
// path is ignored without a report, and the new value is then not even read.
BUILTIN(path_set_kind) {
  (void)result;
  if (CPath* p = Find(args, 0)) p->SetKind(ArgInt32(args, 1));
}
BUILTIN(path_set_closed) {
  (void)result;
  if (CPath* p = Find(args, 0)) p->SetClosed(ArgBool(args, 1));
}
BUILTIN(path_set_precision) {
  (void)result;
  if (CPath* p = Find(args, 0)) p->SetPrecision(ArgInt32(args, 1));
}
BUILTIN(path_add) {
  (void)args;
  Real(result, Path_Add());
}
// The index is checked first, so Path_Duplicate sees only paths in the table. Failure is reported
// and gives 0, not the -1 of the getters.
BUILTIN(path_duplicate) {
  int32_t index = ArgInt32(args, 0);
  if (!Path_ExistsInTable(index)) {
    Error_Report("Trying to duplicate non-existing path.", false);
    Real(result, 0);
    return;
  }
  Real(result, Path_Duplicate(index));
}
// Neither index is checked here. Path_Assign judges both, and its false return becomes the one
// report.
BUILTIN(path_assign) {
  (void)result;
  int32_t to = ArgInt32(args, 0), from = ArgInt32(args, 1);
  if (!Path_Assign(to, from)) Error_Report("Error assigning a path.", false);
}
BUILTIN(path_append) {
  (void)result;
  // The destination is resolved and reported first, so when both paths are missing only the first
  // message appears.
  CPath* p = Find(args, 0);
  if (!p) return Error_Report("Appending to non-existing path.", false);
  CPath* q = Find(args, 1);
  if (!q) return Error_Report("Appending a non-existing path.", false);
  p->Append(q);
}
BUILTIN(path_delete) {
  int32_t index = ArgInt32(args, 0);
  // A missing path is reported and gives 0, the same number as a delete that Path_Delete refuses;
  // only the report separates the two.
  if (!Path_ExistsInTable(index)) {
    Error_Report("Trying to delete non-existing path.", false);
    Real(result, 0);
    return;
  }
  Real(result, Path_Delete(index) ? 1 : 0);
}
BUILTIN(path_add_point) {
  (void)result;
  CPath* p = Find(args, 0);
  if (!p) return;
  // The values are read into locals because C++ leaves the order in which call arguments are
  // evaluated open. This way x, y and speed are read in that order.
  float x = ArgFloat(args, 1), y = ArgFloat(args, 2), speed = ArgFloat(args, 3);
  p->AddPoint(x, y, speed);
}
BUILTIN(path_insert_point) {
  (void)result;
  CPath* p = Find(args, 0);
  if (!p) return;
  // The point number is read before the coordinates, in script order, and is passed on without a
  // range check.
  int32_t n = ArgInt32(args, 1);
  float x = ArgFloat(args, 2), y = ArgFloat(args, 3), speed = ArgFloat(args, 4);
  p->InsertPoint(n, x, y, speed);
}
BUILTIN(path_change_point) {
  (void)result;
  CPath* p = Find(args, 0);
  if (!p) return;
  int32_t n = ArgInt32(args, 1);
  float x = ArgFloat(args, 2), y = ArgFloat(args, 3), speed = ArgFloat(args, 4);
  p->ChangePoint(n, x, y, speed);
}
BUILTIN(path_delete_point) {
  (void)result;
  if (CPath* p = Find(args, 0)) p->DeletePoint(ArgInt32(args, 1));
}
BUILTIN(path_clear_points) {
  (void)result;
  if (CPath* p = Find(args, 0)) p->Clear();
}
BUILTIN(path_reverse) {
  (void)result;
  if (CPath* p = Find(args, 0)) p->Reverse();
}
BUILTIN(path_mirror) {
  (void)result;
  if (CPath* p = Find(args, 0)) p->Mirror();
}
BUILTIN(path_flip) {
  (void)result;
  if (CPath* p = Find(args, 0)) p->Flip();
}
BUILTIN(path_rotate) {
  (void)result;
  if (CPath* p = Find(args, 0)) p->Rotate(ArgFloat(args, 1));
}
BUILTIN(path_rescale) {
  (void)result;
  CPath* p = Find(args, 0);
  if (!p) return;
  // Both factors are read into locals first, which keeps them in script order, as in
  // path_add_point.
  float xs = ArgFloat(args, 1), ys = ArgFloat(args, 2);
  p->Scale(xs, ys);
}
BUILTIN(path_shift) {
  (void)result;
  CPath* p = Find(args, 0);
  if (!p) return;
  float dx = ArgFloat(args, 1), dy = ArgFloat(args, 2);
  p->Shift(dx, dy);
}

}  // namespace

// Ties script names to the functions above. The number is the argument count and includes the path
// index. The final flag is false for the built-ins that only read and true for those that add,
// change or remove paths.
void Resource_RegisterPathFunctions() {
  Function_Add("path_exists", path_exists, 1, false);
  Function_Add("path_get_name", path_get_name, 1, false);
  // A second script name for the same function; a change to path_get_name reaches both.
  Function_Add("path_name", path_get_name, 1, false);
  Function_Add("path_get_length", path_get_length, 1, false);
  Function_Add("path_get_time", path_get_time, 2, false);
  Function_Add("path_get_kind", path_get_kind, 1, false);
  Function_Add("path_get_closed", path_get_closed, 1, false);
  Function_Add("path_get_precision", path_get_precision, 1, false);
  Function_Add("path_get_number", path_get_number, 1, false);
  Function_Add("path_get_point_x", path_get_point_x, 2, false);
  Function_Add("path_get_point_y", path_get_point_y, 2, false);
  Function_Add("path_get_point_speed", path_get_point_speed, 2, false);
  Function_Add("path_get_x", path_get_x, 2, false);
  Function_Add("path_get_y", path_get_y, 2, false);
  Function_Add("path_get_speed", path_get_speed, 2, false);
  Function_Add("path_set_kind", path_set_kind, 2, true);
  Function_Add("path_set_closed", path_set_closed, 2, true);
  Function_Add("path_set_precision", path_set_precision, 2, true);
  Function_Add("path_add", path_add, 0, true);
  Function_Add("path_duplicate", path_duplicate, 1, true);
  Function_Add("path_assign", path_assign, 2, true);
  Function_Add("path_append", path_append, 2, true);
  Function_Add("path_delete", path_delete, 1, true);
  Function_Add("path_add_point", path_add_point, 4, true);
  // Five arguments: the path, the point number, x, y and speed, matching positions 0 to 4 in the
  // body.
  Function_Add("path_insert_point", path_insert_point, 5, true);
  Function_Add("path_change_point", path_change_point, 5, true);
  Function_Add("path_delete_point", path_delete_point, 2, true);
  Function_Add("path_clear_points", path_clear_points, 1, true);
  Function_Add("path_reverse", path_reverse, 1, true);
  Function_Add("path_mirror", path_mirror, 1, true);
  Function_Add("path_flip", path_flip, 1, true);
  Function_Add("path_rotate", path_rotate, 2, true);
  Function_Add("path_rescale", path_rescale, 3, true);
  Function_Add("path_shift", path_shift, 3, true);
}
