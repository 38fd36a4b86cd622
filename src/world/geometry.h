// Instance geometry: the integer bounding box of an instance and the tests of an instance against a
// point, a rectangle, an ellipse, a segment and another instance. Every test rejects by box first;
// the pixel stage runs only when the caller asks for precision and the collision sprite is precise.
//
// The box is {left, top, right, bottom} in room pixels with both edges inside, so a one-pixel box
// has left == right. The collision sprite is the one named by mask_index when that is 0 or more,
// else sprite_index.
//
// Sprites and their masks belong to the asset layer, which plugs in through Geometry_SetServices;
// until it does, no sprite exists: boxes are single pixels and the sprite-needing stages answer
// false.
#pragma once
#include <cstdint>

class CInstance;

// What the tests need to know of a sprite.
struct CollisionSpriteInfo {
  int32_t frames;
  int32_t left, top, right, bottom;  // the sprite's box in frame pixels
  int32_t xorigin, yorigin;
  int32_t width, height;
  bool precise;
};

// The pixel stage of each test: the sprite, frame (image_index truncated), the instance's box,
// position (integers), scales and angle, then the shape in integers.
struct GeometryServices {
  bool (*spriteInfo)(int32_t sprite, CollisionSpriteInfo* info);  // false: no such sprite
  bool (*precisePoint)(int32_t sprite, int32_t frame, const int32_t* box, int32_t x, int32_t y, float xscale,
                       float yscale, float angle, int32_t px, int32_t py);
  bool (*preciseRectangle)(int32_t sprite, int32_t frame, const int32_t* box, int32_t x, int32_t y,
                           float xscale, float yscale, float angle, const int32_t* rect);
  bool (*preciseEllipse)(int32_t sprite, int32_t frame, const int32_t* box, int32_t x, int32_t y,
                         float xscale, float yscale, float angle, const int32_t* rect);
  bool (*preciseLine)(int32_t sprite, int32_t frame, const int32_t* box, int32_t x, int32_t y, float xscale,
                      float yscale, float angle, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  // Two instances' masks; each side as above.
  bool (*preciseInstances)(int32_t spriteA, int32_t frameA, const int32_t* boxA, int32_t xA, int32_t yA,
                           float xsA, float ysA, float angleA, int32_t spriteB, int32_t frameB,
                           const int32_t* boxB, int32_t xB, int32_t yB, float xsB, float ysB, float angleB);
};
// Null members: no sprite exists; a precise stage without its hook answers true (box only).
void Geometry_SetServices(const GeometryServices* services);
// The table as installed (every member null until then).
const GeometryServices& Geometry_Services();

// Skeleton sprites (plugged in by the drawing layer's skeleton module): an instance whose sprite is
// a skeleton takes its box from the skeleton's bounding polygons and its precise tests from them;
// each hook poses the skeleton at the instance's frame, position, scales and angle.
struct SkeletonGeometryServices {
  bool (*has)(CInstance* instance);                  // makes the skeleton state on first use
  bool (*box)(CInstance* instance, int32_t box[4]);  // false: no polygons
  bool (*point)(CInstance* instance, float px, float py);
  bool (*rectangle)(CInstance* instance, float x1, float y1, float x2, float y2);
  bool (*ellipse)(CInstance* instance, const int32_t* rect);
  bool (*line)(CInstance* instance, float x1, float y1, float x2, float y2);
  // a's skeleton against b's skeleton when it has one, else against b's collision sprite.
  bool (*instances)(CInstance* a, CInstance* b);
};
void Geometry_SetSkeletonServices(const SkeletonGeometryServices* services);
// The table as installed (every member null until then).
const SkeletonGeometryServices& Geometry_SkeletonServices();
// The current collision instance: the instance whose skeleton is being asked for its box or tested,
// set for the length of each skeleton call and restored afterwards (null outside them). A skeleton
// posed by a collision delivers its animation events to it.
CInstance* Geometry_CollisionInstance();

// The instance's collision sprite, or false when it has none.
bool Geometry_CollisionSprite(const CInstance* instance, CollisionSpriteInfo* info);
bool Geometry_SpriteExists(int32_t sprite);
// A sprite's own record (its size for wrapping margins, its box); false when it does not exist.
bool Geometry_SpriteInfo(int32_t sprite, CollisionSpriteInfo* info);

// Recomputes the box, clears the dirty flag and takes the sprite's precise flag. With update, the
// collision pass's index follows the new box. Rounding: truncation toward zero when fast collisions
// are on and the second collision option is off, else nearest (halves to even).
void Compute_BoundingBox(CInstance* instance, bool update);
// Compute_BoundingBox when the box is dirty; the form the instance services take.
void Geometry_RefreshBox(CInstance* instance);

bool Instance_CollisionPoint(CInstance* instance, float x, float y, bool precise);
// The corners in any order.
bool Instance_CollisionRectangle(CInstance* instance, float x1, float y1, float x2, float y2, bool precise);
// The ellipse inscribed in the rectangle.
bool Instance_CollisionEllipse(CInstance* instance, float x1, float y1, float x2, float y2, bool precise);
bool Instance_CollisionLine(CInstance* instance, float x1, float y1, float x2, float y2, bool precise);
// Never true for a == b or when either is marked for removal.
bool Collision_Instance(CInstance* a, CInstance* b, bool precise);

// The rectangle {left, top, right, bottom}: centre and radii by truncating integer halves; a zero
// radius holds no point.
bool EllipseContainsPoint(const int32_t* rect, int32_t px, int32_t py);

// Saturating conversions used by the box: toward zero, and to nearest with halves to even.
int32_t Geometry_Truncate(double v);
int32_t Geometry_Round(double v);
