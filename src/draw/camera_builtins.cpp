// The camera and view built-ins: cameras by id through the manager, and the port, visibility,
// surface and camera fields of the current room's eight views.
#include <string>

#include "core/arg_readers.h"
#include "core/function_table.h"
#include "core/ref_array.h"
#include "core/value.h"
#include "world/builtin_variables.h"
#include "world/error_report.h"
#include "world/room.h"
#include "world/run_room.h"
#include "draw/builtins.h"
#include "draw/camera.h"

namespace {

// The match is exact, so surplus arguments are refused just as missing ones are.
bool CountIs(int32_t argc, int32_t want, const char* name) {
  if (argc == want) return true;
  Error_Show((std::string(name) + "() - wrong number of arguments").c_str(), false);
  return false;
}

// The camera the first argument names after the count check; null when either fails.
CCamera* Camera(RValue* r, int32_t argc, RValue* a, int32_t want, const char* name) {
  // The result is set to -1 before anything can fail, so a caller may simply return on null.
  // Setters that succeed leave this -1 in place as well.
  ValueMakeReal(r, -1);
  // The count is checked before the first argument is read, so a call without arguments never gets
  // as far as a[0].
  if (!CountIs(argc, want, name)) return nullptr;
  return g_CameraManager.GetCamera(ArgInt32(a, 0));
}

void F_camera_create(RValue* r, CInstance*, CInstance*, int32_t argc, RValue*) {
  ValueMakeReal(r, -1);
  if (argc != 0) {
    Error_Show("camera_create() - doesn't take any arguments", false);
    return;
  }
  ValueMakeReal(r, g_CameraManager.CreateCamera()->id);
}

// Takes the four rectangle values and up to six optional ones, so it tests a minimum and does not
// go through Camera() with its exact count.
void F_camera_create_view(RValue* r, CInstance*, CInstance*, int32_t argc, RValue* a) {
  ValueMakeReal(r, -1);
  if (argc < 4) {
    Error_Show("camera_create_view() - must have at least 4 arguments", false);
    return;
  }
  // Created only after the count check, so a refused call leaves no stray camera in the manager.
  CCamera* c = g_CameraManager.CreateCamera();
  c->viewX = ArgFloat(a, 0), c->viewY = ArgFloat(a, 1), c->viewW = ArgFloat(a, 2), c->viewH = ArgFloat(a, 3);
  c->angle = argc > 4 ? ArgFloat(a, 4) : 0;
  c->target = argc > 5 ? ArgInt32(a, 5) : -1;
  // A missing speed becomes -1, not the 0 the class starts with, while a missing border becomes 0.
  // With seven arguments speedX is the given value and speedY is still -1.
  c->speedX = argc > 6 ? ArgFloat(a, 6) : -1;
  c->speedY = argc > 7 ? ArgFloat(a, 7) : -1;
  c->borderX = argc > 8 ? ArgFloat(a, 8) : 0;
  c->borderY = argc > 9 ? ArgFloat(a, 9) : 0;
  // Build2D is passed the centre, not the corner: x 100 with width 640 gives 420. Everything else
  // about the rectangle has to be in the fields before this call.
  c->Build2D(c->viewX + c->viewW * 0.5f, c->viewY + c->viewH * 0.5f);
  ValueMakeReal(r, c->id);
}

void F_camera_destroy(RValue* r, CInstance*, CInstance*, int32_t argc, RValue* a) {
  CCamera* c = Camera(r, argc, a, 1, "camera_destroy");
  if (!c) return;
  // The manager holds the active camera as a plain pointer, so it is cleared before the deletion;
  // GetActiveCamera must not hand out a camera that is gone. The default id is left alone here,
  // since camera_get_default looks it up again.
  if (g_CameraManager.GetActiveCamera() == c) g_CameraManager.SetActive(nullptr);
  g_CameraManager.DeleteCamera(c->id);
}

// The script gets -1 whether or not the camera was found, because Apply returns nothing to report.
void F_camera_apply(RValue* r, CInstance*, CInstance*, int32_t argc, RValue* a) {
  if (CCamera* c = Camera(r, argc, a, 1, "camera_apply")) c->Apply();
}

void F_camera_get_active(RValue* r, CInstance*, CInstance*, int32_t, RValue*) {
  CCamera* c = g_CameraManager.GetActiveCamera();
  ValueMakeReal(r, c ? c->id : -1);
}

// The stored id is looked up at each call because its camera may have been destroyed since it was
// set; the answer is then -1.
void F_camera_get_default(RValue* r, CInstance*, CInstance*, int32_t, RValue*) {
  ValueMakeReal(r, g_CameraManager.GetCamera(g_DefaultCameraId) ? g_DefaultCameraId : -1);
}

// An id that names no camera leaves the earlier default in force. The result value is not written
// on any path.
void F_camera_set_default(RValue*, CInstance*, CInstance*, int32_t argc, RValue* a) {
  if (argc < 1) return;
  int32_t id = ArgInt32(a, 0);
  if (g_CameraManager.GetCamera(id)) g_DefaultCameraId = id;
}

// Shared body of the two matrix setters; view picks which matrix is replaced. A refused array
// leaves the camera unchanged.
void SetMatrix(RValue* r, int32_t argc, RValue* a, const char* name, bool view) {
  CCamera* c = Camera(r, argc, a, 2, name);
  if (!c) return;
  // The tests run from the outside in: kind, then pointer, then row count. Each one makes the next
  // read valid, and rows[0] below depends on all three.
  if (ValueKind(&a[1]) != VALUE_ARRAY || !a[1].arr || a[1].arr->rowCount < 1) {
    Error_Report((std::string(name) + "() - array invalid (has it been created properly?)").c_str(), false);
    return;
  }
  const RefArrayRow& row = a[1].arr->rows[0];
  if (row.length != 16 || !row.items) {
    Error_Report((std::string(name) + "() - must be 16 entries in array").c_str(), false);
    return;
  }
  // The entries are gathered in a local matrix, so the camera is handed all 16 together and never
  // a partly read set.
  Matrix m;
  // Entries are read as float arguments are (a string or unset entry is the reader's error), but as
  // elements: the call's own argument count does not limit the read.
  for (int i = 0; i < 16; i++) m.m[i] = ReadElement(ArgFloat, row.items, i);
  // This goes through the setters rather than assigning view or proj directly, because the camera
  // also keeps products and inverses that depend on them.
  if (view)
    c->SetViewMat(m);
  else
    c->SetProjMat(m);
}
void F_camera_set_view_mat(RValue* r, CInstance*, CInstance*, int32_t argc, RValue* a) {
  SetMatrix(r, argc, a, "camera_set_view_mat", true);
}
void F_camera_set_proj_mat(RValue* r, CInstance*, CInstance*, int32_t argc, RValue* a) {
  SetMatrix(r, argc, a, "camera_set_proj_mat", false);
}

// Returns a flat array of 16 numbers in the same order SetMatrix reads them, so a matrix fetched
// here can be passed straight back. On failure the script gets the number -1 instead of an array.
void GetMatrix(RValue* r, int32_t argc, RValue* a, const char* name, bool view) {
  CCamera* c = Camera(r, argc, a, 1, name);
  if (!c) return;
  const Matrix& m = view ? c->view : c->proj;
  // Camera() has already put a number in r, so that value is released before the fields are
  // overwritten to make it an array.
  ValueRelease(r);
  r->kind = VALUE_ARRAY;
  r->flags = 0;
  r->arr = RefArrayNew(r);
  // Filling from the top index down brings the array to its full 16 elements with the first write;
  // the other writes fall inside it.
  for (int i = 15; i >= 0; i--) {
    RValue v;
    ValueMakeReal(&v, m.m[i]);
    ArraySetValue(r, &v, i);
  }
}
void F_camera_get_view_mat(RValue* r, CInstance*, CInstance*, int32_t argc, RValue* a) {
  GetMatrix(r, argc, a, "camera_get_view_mat", true);
}
void F_camera_get_proj_mat(RValue* r, CInstance*, CInstance*, int32_t argc, RValue* a) {
  GetMatrix(r, argc, a, "camera_get_proj_mat", false);
}

// The one name gives both the function's name and the text of its error message. The integer is
// stored as given, without checking that it names an instance or script.
#define KQ_CAMERA_SET_INT(name, field)                                        \
  void F_##name(RValue* r, CInstance*, CInstance*, int32_t argc, RValue* a) { \
    if (CCamera* c = Camera(r, argc, a, 2, #name)) c->field = ArgInt32(a, 1); \
  }
// The changes flag is true for position and size, which alter the rectangle, and false for speed
// and border, which do not. The matrices are not rebuilt here; the setter only raises viewChanged.
#define KQ_CAMERA_SET_PAIR(name, fx, fy, changes)                             \
  void F_##name(RValue* r, CInstance*, CInstance*, int32_t argc, RValue* a) { \
    CCamera* c = Camera(r, argc, a, 3, #name);                                \
    if (!c) return;                                                           \
    c->fx = ArgFloat(a, 1);                                                   \
    c->fy = ArgFloat(a, 2);                                                   \
    if (changes) c->viewChanged = true;                                       \
  }
// The field replaces the -1 that Camera() wrote, so a field that holds -1 itself, such as an unset
// target, reads the same as a failed call.
#define KQ_CAMERA_GET(name, field)                                             \
  void F_##name(RValue* r, CInstance*, CInstance*, int32_t argc, RValue* a) {  \
    if (CCamera* c = Camera(r, argc, a, 1, #name)) ValueMakeReal(r, c->field); \
  }

KQ_CAMERA_SET_INT(camera_set_view_target, target)
KQ_CAMERA_SET_INT(camera_set_update_script, updateScript)
KQ_CAMERA_SET_INT(camera_set_begin_script, beginScript)
KQ_CAMERA_SET_INT(camera_set_end_script, endScript)
KQ_CAMERA_SET_PAIR(camera_set_view_pos, viewX, viewY, true)
KQ_CAMERA_SET_PAIR(camera_set_view_size, viewW, viewH, true)
KQ_CAMERA_SET_PAIR(camera_set_view_speed, speedX, speedY, false)
KQ_CAMERA_SET_PAIR(camera_set_view_border, borderX, borderY, false)
void F_camera_set_view_angle(RValue* r, CInstance*, CInstance*, int32_t argc, RValue* a) {
  CCamera* c = Camera(r, argc, a, 2, "camera_set_view_angle");
  if (!c) return;
  c->angle = ArgFloat(a, 1);
  // The angle turns the view, so it raises the same mark as a new position or size.
  c->viewChanged = true;
}
KQ_CAMERA_GET(camera_get_update_script, updateScript)
KQ_CAMERA_GET(camera_get_begin_script, beginScript)
KQ_CAMERA_GET(camera_get_end_script, endScript)
KQ_CAMERA_GET(camera_get_view_x, viewX)
KQ_CAMERA_GET(camera_get_view_y, viewY)
KQ_CAMERA_GET(camera_get_view_width, viewW)
KQ_CAMERA_GET(camera_get_view_height, viewH)
KQ_CAMERA_GET(camera_get_view_speed_x, speedX)
KQ_CAMERA_GET(camera_get_view_speed_y, speedY)
KQ_CAMERA_GET(camera_get_view_border_x, borderX)
KQ_CAMERA_GET(camera_get_view_border_y, borderY)
KQ_CAMERA_GET(camera_get_view_angle, angle)
KQ_CAMERA_GET(camera_get_view_target, target)

// Views: an index outside 0 to 7 addresses view 0.
CView* ViewArg(RValue* a) {
  // Without a current room there is no view: the getters then leave their result unwritten and the
  // setters do nothing.
  if (!CurrentRoom) return nullptr;
  int32_t i = ArgInt32(a, 0);
  if (i < 0 || i >= ROOM_VIEW_COUNT) i = 0;
  return CurrentRoom->views[i];
}
// Rounded as the view variables round, so a setter and its variable agree on every value, those
// past 32 bits included.
int32_t Rounded(RValue* a) { return BuiltinRoundInt(ArgReal(a, 1)); }

// Makes a getter and setter for one integer field of a view. Neither looks at argc, unlike the
// camera functions, and the setter reads its value only once a view has been found.
#define KQ_VIEW_FIELD(getter, setter, field)                               \
  void F_##getter(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) { \
    if (CView* v = ViewArg(a)) ValueMakeReal(r, v->field);                 \
  }                                                                        \
  void F_##setter(RValue*, CInstance*, CInstance*, int32_t, RValue* a) {   \
    if (CView* v = ViewArg(a)) v->field = Rounded(a);                      \
  }
KQ_VIEW_FIELD(view_get_xport, view_set_xport, xport)
KQ_VIEW_FIELD(view_get_yport, view_set_yport, yport)
KQ_VIEW_FIELD(view_get_wport, view_set_wport, wport)
KQ_VIEW_FIELD(view_get_hport, view_set_hport, hport)
KQ_VIEW_FIELD(view_get_surface_id, view_set_surface_id, surfaceId)
KQ_VIEW_FIELD(view_get_camera, view_set_camera, cameraId)
void F_view_get_visible(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) {
  if (CView* v = ViewArg(a)) ValueMakeReal(r, v->visible ? 1 : 0);
}
void F_view_set_visible(RValue*, CInstance*, CInstance*, int32_t, RValue* a) {
  // The value is already a whole number here, so the test amounts to 1 or more: 2 shows the view,
  // 0 and -1 hide it.
  if (CView* v = ViewArg(a)) v->visible = Rounded(a) > 0.5;
}

}  // namespace

void Draw_RegisterCameraBuiltins() {
  struct Entry {
    const char* name;
    BuiltinFunction f;
    int32_t argc;
  };
// Builds the script name and the function name from one word, so an entry cannot pair a name with
// another built-in's function.
#define E(name, n) \
  { #name, F_##name, n }
  // The counts repeat what the camera functions check themselves, so change both together. For
  // camera_create_view the 4 is the minimum, not the full number.
  static const Entry kEntries[] = {
      E(camera_create, 0),
      E(camera_create_view, 4),
      E(camera_destroy, 1),
      E(camera_apply, 1),
      E(camera_get_active, 0),
      E(camera_get_default, 0),
      E(camera_set_default, 1),
      E(camera_set_view_mat, 2),
      E(camera_set_proj_mat, 2),
      E(camera_set_view_target, 2),
      E(camera_set_update_script, 2),
      E(camera_set_begin_script, 2),
      E(camera_set_end_script, 2),
      E(camera_set_view_pos, 3),
      E(camera_set_view_size, 3),
      E(camera_set_view_speed, 3),
      E(camera_set_view_border, 3),
      E(camera_set_view_angle, 2),
      E(camera_get_view_mat, 1),
      E(camera_get_proj_mat, 1),
      E(camera_get_update_script, 1),
      E(camera_get_begin_script, 1),
      E(camera_get_end_script, 1),
      E(camera_get_view_x, 1),
      E(camera_get_view_y, 1),
      E(camera_get_view_width, 1),
      E(camera_get_view_height, 1),
      E(camera_get_view_speed_x, 1),
      E(camera_get_view_speed_y, 1),
      E(camera_get_view_border_x, 1),
      E(camera_get_view_border_y, 1),
      E(camera_get_view_angle, 1),
      E(camera_get_view_target, 1),
      E(view_get_visible, 1),
      E(view_set_visible, 2),
      E(view_get_xport, 1),
      E(view_set_xport, 2),
      E(view_get_yport, 1),
      E(view_set_yport, 2),
      E(view_get_wport, 1),
      E(view_set_wport, 2),
      E(view_get_hport, 1),
      E(view_set_hport, 2),
      E(view_get_surface_id, 1),
      E(view_set_surface_id, 2),
      E(view_get_camera, 1),
      E(view_set_camera, 2),
  };
#undef E
  // The names are string literals and last for the whole run, so the table can be passed on
  // without copying them.
  for (const Entry& e : kEntries) Function_Add(e.name, e.f, e.argc, false);
}
