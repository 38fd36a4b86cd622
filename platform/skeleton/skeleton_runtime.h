// A small skeletal-animation runtime of our own: skeleton data and atlases read from text, posed
// skeletons (bones, slots, skins, attachments), animations sampled on tracks with mixing and
// events, and bounding polygons with point and segment tests. Pure library: no runner types.
//
// Everything read is outside input. A reader checks every count, index and number and refuses a
// damaged text whole, with a reason; nothing half-built is ever handed out.
//
// Geometry conventions (the data's own space is y-up, rotations in degrees counter-clockwise):
// - A bone's local transform is x, y, rotation, scale x/y and shear x/y. Its world transform is
//   the 2 x 2 matrix (a b / c d) and the position (worldX, worldY).
// - The root bone is placed at the skeleton's x and y. The skeleton's flips and the process-wide
//   y-down switch mirror the whole skeleton: flip x negates x, and flip y differing from y-down
//   negates y (so with y-down on, data drawn y-up comes out upright on a y-down screen).
// - A child bone always takes its parent's full transform for its position. For its axes it
//   takes the parent's matrix whole when both inherit flags are set; otherwise the parent's matrix
//   is split (after taking the skeleton's mirror out) into a rotation and a signed scale, and the
//   child takes only the rotation (inherit rotation), only the scale (inherit scale: the parent's
//   x and y scales multiply the child's own) or neither.
//   The skeleton's mirror is applied to every bone either way.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// ---- limits of what the readers accept ----
constexpr size_t kSkelMaxJsonBytes = 16u << 20;  // a skeleton text
constexpr size_t kSkelMaxAtlasBytes = 4u << 20;  // an atlas text
constexpr int32_t kSkelMaxItems = 65535;         // bones, slots, skins, animations, events, regions, pages
constexpr int32_t kSkelMaxVertices = 65536;      // vertices of one mesh or bounding polygon
constexpr int32_t kSkelMaxKeys = 1 << 19;        // keys of all timelines together
constexpr int32_t kSkelMaxTracks = 64;           // tracks of an animation state
constexpr double kSkelMaxNumber = 1e9;           // any number read: finite and within +/- this

// ---- errors ----

// The runtime's error hook, one for the process (null, the default: reports go nowhere). The readers
// do not use it: a refused text answers null with the reason in its error, and the caller decides
// whether to show it (a skeleton of the game data is refused without a word).
void SkelRuntime_SetErrorHook(void (*hook)(const char* text));
auto SkelRuntime_ErrorHook() -> void (*)(const char* text);
void SkelRuntime_ReportError(const std::string& text);

// ---- atlas ----

struct SkelAtlasPage {
  std::string name;
  int32_t width = 0, height = 0;  // the size region coordinates refer to
  int32_t rendererObject = -1;    // the caller's texture for the page (-1: none)
};

struct SkelAtlasRegion {
  std::string name;
  SkelAtlasPage* page = nullptr;
  int32_t x = 0, y = 0;                           // top-left of the packed rectangle in the page
  int32_t width = 0, height = 0;                  // the image's size (unrotated)
  int32_t originalWidth = 0, originalHeight = 0;  // before trimming
  int32_t offsetX = 0, offsetY = 0;               // the trimmed image's bottom-left inside the original
  bool rotate = false;                            // stored turned 90 degrees clockwise
  int32_t index = -1;
  float u = 0, v = 0, u2 = 0, v2 = 0;  // the packed rectangle in texture coordinates
};

// What the caller does with page images: `create` is called for each page once its header lines
// are read, with path = folder + page name; it may set the page's renderer object and its size.
// `dispose` is called for each page when the atlas is disposed.
struct SkelAtlasPageHooks {
  void (*create)(SkelAtlasPage* page, const char* path) = nullptr;
  void (*dispose)(SkelAtlasPage* page) = nullptr;
};

struct SkelAtlas {
  std::vector<std::unique_ptr<SkelAtlasPage>> pages;
  std::vector<std::unique_ptr<SkelAtlasRegion>> regions;
  SkelAtlasPageHooks hooks;
};

// The atlas text format, line by line (leading and trailing blanks ignored, CR LF or LF):
//   a page: a blank line (or the start), the page's image name, then "key: value" lines:
//     "size: w, h" (else the size the create hook gives), "format", "filter", "repeat", "pma"
//     (read and ignored; any other key is ignored too);
//   then its regions: a name line, then "key: value" lines: "xy: x, y" and "size: w, h" (both
//     required), "orig: w, h", "offset: x, y", "rotate: true|false|90|0", "index: n"; "split" and
//     "pad" are read and ignored.
// A page name must be a bare file name (no folder separator, not "." or ".."). Null with *error
// for a damaged text; the hooks' create has then run for the pages read so far and their dispose
// runs before returning.
SkelAtlas* SkelAtlas_Create(const char* text, size_t length, const char* folder,
                            const SkelAtlasPageHooks* hooks, std::string* error);
void SkelAtlas_Dispose(SkelAtlas* atlas);
SkelAtlasRegion* SkelAtlas_FindRegion(const SkelAtlas* atlas, const std::string& name);
// Texture coordinates from the region's rectangle and its page's size.
void SkelAtlasRegion_UpdateUVs(SkelAtlasRegion* region);

// ---- skeleton data ----

struct SkelBoneData {
  int32_t index = 0;
  std::string name;
  SkelBoneData* parent = nullptr;  // always an earlier bone; null only for the root (bone 0)
  float length = 0, x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1, shearX = 0, shearY = 0;
  bool inheritRotation = true, inheritScale = true;
};

struct SkelSlotData {
  int32_t index = 0;
  std::string name;
  SkelBoneData* boneData = nullptr;
  float r = 1, g = 1, b = 1, a = 1;
  std::string attachmentName;  // the setup attachment
  bool hasAttachment = false;
};

enum SkelAttachmentType : int32_t {
  SKEL_ATTACHMENT_REGION = 0,
  SKEL_ATTACHMENT_BOUNDING_BOX = 1,
  SKEL_ATTACHMENT_MESH = 2,      // also a linked mesh: a mesh sharing another's geometry
  SKEL_ATTACHMENT_PATH = 3,      // a curve path constraints place bones along
  SKEL_ATTACHMENT_POINT = 4,     // a point and a direction in its bone; shows nothing
  SKEL_ATTACHMENT_CLIPPING = 5,  // a clipping polygon (read, not applied)
};

struct SkelAttachment {
  explicit SkelAttachment(SkelAttachmentType t, std::string n) : type(t), name(std::move(n)) {}
  virtual ~SkelAttachment() = default;
  SkelAttachmentType type;
  std::string name;
};

// Vertices in bone space: unweighted, x and y per vertex in the slot's bone; or weighted, each
// vertex a list of (bone, x, y, weight), `bones` holding per vertex its count then its bone indices
// and `vertices` the x, y, weight triples.
struct SkelVertexAttachment : SkelAttachment {
  using SkelAttachment::SkelAttachment;
  std::vector<int32_t> bones;
  std::vector<float> vertices;
  int32_t worldVerticesLength = 0;  // floats: 2 per vertex
};
// Bounding boxes, meshes, paths and clipping polygons are vertex attachments.
inline bool SkelAttachment_HasVertices(const SkelAttachment* a) {
  return a && (a->type == SKEL_ATTACHMENT_BOUNDING_BOX || a->type == SKEL_ATTACHMENT_MESH ||
               a->type == SKEL_ATTACHMENT_PATH || a->type == SKEL_ATTACHMENT_CLIPPING);
}
// The floats a deform of the attachment holds: an x, y offset per vertex, or per bone of a weighted
// vertex (added to its position in that bone).
inline int32_t SkelVertexAttachment_DeformLength(const SkelVertexAttachment* a) {
  return int32_t(a->bones.empty() ? a->vertices.size() : a->vertices.size() / 3 * 2);
}

struct SkelRegionAttachment : SkelAttachment {
  SkelRegionAttachment(std::string n, std::string p)
      : SkelAttachment(SKEL_ATTACHMENT_REGION, std::move(n)), path(std::move(p)) {}
  std::string path;
  float x = 0, y = 0, scaleX = 1, scaleY = 1, rotation = 0, width = 32, height = 32;
  float r = 1, g = 1, b = 1, a = 1;
  // The corners in bone space and their texture coordinates, in corner order: bottom-left,
  // top-left, top-right, bottom-right of the upright image (x, y pairs).
  float offset[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  float uvs[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  SkelAtlasRegion* region = nullptr;  // its page's renderer object is the texture
};

struct SkelMeshAttachment : SkelVertexAttachment {
  SkelMeshAttachment(std::string n, std::string p)
      : SkelVertexAttachment(SKEL_ATTACHMENT_MESH, std::move(n)), path(std::move(p)) {}
  std::string path;
  std::vector<float> regionUVs;     // per vertex, 0..1 over the region image
  std::vector<float> uvs;           // per vertex, in the page
  std::vector<uint16_t> triangles;  // vertex indices, three per triangle
  int32_t hullLength = 0;
  float width = 0, height = 0;
  float r = 1, g = 1, b = 1, a = 1;
  SkelAtlasRegion* region = nullptr;
  // A linked mesh: the mesh whose geometry it copied and whether that mesh's deform keys move it.
  const SkelMeshAttachment* parentMesh = nullptr;
  bool inheritDeform = true;
};

struct SkelBoundingBoxAttachment : SkelVertexAttachment {
  explicit SkelBoundingBoxAttachment(std::string n)
      : SkelVertexAttachment(SKEL_ATTACHMENT_BOUNDING_BOX, std::move(n)) {}
};

// Cubic curves through its points: per point the handle before it, the point, the handle after it
// (x, y each); consecutive points make a curve, and a closed path joins the last to the first.
struct SkelPathAttachment : SkelVertexAttachment {
  explicit SkelPathAttachment(std::string n) : SkelVertexAttachment(SKEL_ATTACHMENT_PATH, std::move(n)) {}
  bool closed = false, constantSpeed = true;
  std::vector<float> lengths;  // as the text gives them (lengths are measured on the posed curve)
};

struct SkelPointAttachment : SkelAttachment {
  explicit SkelPointAttachment(std::string n) : SkelAttachment(SKEL_ATTACHMENT_POINT, std::move(n)) {}
  float x = 0, y = 0, rotation = 0;
};

struct SkelClippingAttachment : SkelVertexAttachment {
  explicit SkelClippingAttachment(std::string n)
      : SkelVertexAttachment(SKEL_ATTACHMENT_CLIPPING, std::move(n)) {}
  int32_t endSlot = -1;
};

// Corners from x, y, scale, rotation, width, height and the region's trimming; UVs from the region.
void SkelRegionAttachment_UpdateOffset(SkelRegionAttachment* region);
void SkelRegionAttachment_SetRegion(SkelRegionAttachment* attachment, SkelAtlasRegion* region);
void SkelMeshAttachment_UpdateUVs(SkelMeshAttachment* mesh);

struct SkelSkin {
  std::string name;
  // Keyed by (slot index, attachment name); `order` keeps the order of reading.
  std::map<std::pair<int32_t, std::string>, std::unique_ptr<SkelAttachment>> attachments;
  std::vector<std::pair<int32_t, SkelAttachment*>> order;
};
void SkelSkin_AddAttachment(SkelSkin* skin, int32_t slotIndex, const std::string& name,
                            std::unique_ptr<SkelAttachment> attachment);
SkelAttachment* SkelSkin_GetAttachment(const SkelSkin* skin, int32_t slotIndex, const std::string& name);

struct SkelEventData {
  std::string name;
  int32_t intValue = 0;
  float floatValue = 0;
  std::string stringValue;
  bool hasString = false;
};

// One key of an event timeline: the values the key gives (the event data's unless the key sets them).
struct SkelEvent {
  const SkelEventData* data = nullptr;
  float time = 0;
  int32_t intValue = 0;
  float floatValue = 0;
  std::string stringValue;
  bool hasString = false;
};

struct SkelSkeleton;

enum SkelTimelineType : int32_t {
  SKEL_TIMELINE_ROTATE,
  SKEL_TIMELINE_TRANSLATE,
  SKEL_TIMELINE_SCALE,
  SKEL_TIMELINE_SHEAR,
  SKEL_TIMELINE_ATTACHMENT,
  SKEL_TIMELINE_COLOR,
  SKEL_TIMELINE_EVENT,
  SKEL_TIMELINE_DRAW_ORDER,
  SKEL_TIMELINE_IK,             // index: the ik constraint; mix, bend direction (+1 / -1, not eased)
  SKEL_TIMELINE_TRANSFORM,      // the transform constraint; rotate, translate, scale, shear mixes
  SKEL_TIMELINE_PATH_POSITION,  // the path constraint; position
  SKEL_TIMELINE_PATH_SPACING,   // spacing
  SKEL_TIMELINE_PATH_MIX,       // rotate and translate mixes
  SKEL_TIMELINE_DEFORM,         // index: the slot; per key the attachment's deform offsets
};

// Between two keys a curve maps the linear fraction to the eased one.
enum SkelCurveType : uint8_t { SKEL_CURVE_LINEAR = 0, SKEL_CURVE_STEPPED = 1, SKEL_CURVE_BEZIER = 2 };

// One timeline: key times (never decreasing) and, per key, `valueCount` floats (rotate 1,
// translate/scale/shear 2, colour 4), or names (attachment), events, draw orders.
struct SkelTimeline {
  SkelTimelineType type = SKEL_TIMELINE_ROTATE;
  int32_t index = 0;  // the bone or slot
  std::vector<float> times;
  std::vector<float> values;
  int32_t valueCount = 0;
  std::vector<uint8_t> curveTypes;  // per key: the curve to the next key
  std::vector<int32_t> curveIndex;  // per key: where its samples start in curveSamples (-1: none)
  std::vector<float> curveSamples;  // per bezier key: kSkelCurveSamples (x, y) points of the curve
  std::vector<std::string> names;   // attachment keys
  std::vector<uint8_t> hasName;     // attachment keys: 0 empties the slot
  std::vector<SkelEvent> events;    // event keys
  std::vector<std::vector<int32_t>> drawOrders;      // draw-order keys: slot indices; empty: the setup order
  const SkelVertexAttachment* attachment = nullptr;  // deform keys: the attachment they move
};
constexpr int32_t kSkelCurveSamples = 10;
constexpr double kSkelTimeTolerance = 1e-5;  // seconds

struct SkelAnimation {
  std::string name;
  float duration = 0;  // the last key time of any timeline
  std::vector<SkelTimeline> timelines;
};

// Constraints. Each applies, in the skeleton's constraint order, to the world transforms already
// worked out, and the bones below the ones it moved follow it.

// Turns one bone, or a parent and its child, so that the chain's end reaches for the target bone.
struct SkelIkConstraintData {
  std::string name;
  int32_t order = 0;
  std::vector<SkelBoneData*> bones;  // one, or a bone and a child of it
  SkelBoneData* target = nullptr;
  int32_t bendDirection = 1;  // two bones: +1 bends the child counter-clockwise (y-up), -1 the other way
  float mix = 1;
};

// Moves bones' world rotation, position, scale and shear toward the target bone's (plus offsets).
struct SkelTransformConstraintData {
  std::string name;
  int32_t order = 0;
  std::vector<SkelBoneData*> bones;
  SkelBoneData* target = nullptr;
  float rotateMix = 1, translateMix = 1, scaleMix = 1, shearMix = 1;
  float offsetRotation = 0, offsetX = 0, offsetY = 0, offsetScaleX = 0, offsetScaleY = 0, offsetShearY = 0;
};

enum SkelPositionMode : int32_t { SKEL_POSITION_FIXED = 0, SKEL_POSITION_PERCENT = 1 };
enum SkelSpacingMode : int32_t { SKEL_SPACING_LENGTH = 0, SKEL_SPACING_FIXED = 1, SKEL_SPACING_PERCENT = 2 };
enum SkelRotateMode : int32_t { SKEL_ROTATE_TANGENT = 0, SKEL_ROTATE_CHAIN = 1, SKEL_ROTATE_CHAIN_SCALE = 2 };

// Places bones one after another along the path the target slot shows: the first at `position`
// along it, each next one `spacing` further (plus the bone's length in the length mode); turned
// along the curve (tangent) or toward the next bone's place (chain; chain scale also stretches).
struct SkelPathConstraintData {
  std::string name;
  int32_t order = 0;
  std::vector<SkelBoneData*> bones;
  int32_t target = -1;  // a slot
  SkelPositionMode positionMode = SKEL_POSITION_PERCENT;
  SkelSpacingMode spacingMode = SKEL_SPACING_LENGTH;
  SkelRotateMode rotateMode = SKEL_ROTATE_TANGENT;
  float offsetRotation = 0, position = 0, spacing = 0, rotateMix = 1, translateMix = 1;
};

struct SkelSkeletonData {
  std::vector<std::unique_ptr<SkelBoneData>> bones;  // bone 0 is the root
  std::vector<std::unique_ptr<SkelSlotData>> slots;
  std::vector<std::unique_ptr<SkelSkin>> skins;
  SkelSkin* defaultSkin = nullptr;  // the skin named "default", when there is one
  std::vector<std::unique_ptr<SkelEventData>> events;
  std::vector<std::unique_ptr<SkelAnimation>> animations;
  std::vector<std::unique_ptr<SkelIkConstraintData>> ikConstraints;
  std::vector<std::unique_ptr<SkelTransformConstraintData>> transformConstraints;
  std::vector<std::unique_ptr<SkelPathConstraintData>> pathConstraints;
  float width = 0, height = 0;
};

SkelBoneData* SkelSkeletonData_FindBone(const SkelSkeletonData* data, const char* name);
SkelSlotData* SkelSkeletonData_FindSlot(const SkelSkeletonData* data, const char* name);
int32_t SkelSkeletonData_FindSlotIndex(const SkelSkeletonData* data, const char* name);
SkelSkin* SkelSkeletonData_FindSkin(const SkelSkeletonData* data, const char* name);
SkelEventData* SkelSkeletonData_FindEvent(const SkelSkeletonData* data, const char* name);
SkelAnimation* SkelSkeletonData_FindAnimation(const SkelSkeletonData* data, const char* name);

// ---- reading skeleton data ----

// Reads skeleton texts, making region and mesh attachments from an atlas's regions (a region or
// mesh whose image the atlas lacks refuses the text). The reader keeps the last error.
struct SkelJson {
  const SkelAtlas* atlas = nullptr;
  std::string error;
};
SkelJson* SkelJson_Create(const SkelAtlas* atlas);
void SkelJson_Dispose(SkelJson* json);
// Reads the first JSON value of text[0 .. length) (what follows it is ignored); null with the
// reader's error set when the text is damaged, too large or uses a feature this runtime lacks
// (two-colour tinting).
SkelSkeletonData* SkelJson_ReadSkeletonData(SkelJson* json, const char* text, size_t length);
void SkelSkeletonData_Dispose(SkelSkeletonData* data);

// ---- posed skeletons ----

struct SkelBone {
  const SkelBoneData* data = nullptr;
  SkelBone* parent = nullptr;
  float x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1, shearX = 0, shearY = 0;
  float appliedRotation = 0;  // the rotation the last world transform used
  float a = 1, b = 0, c = 0, d = 1, worldX = 0, worldY = 0;
  float worldSignX = 1, worldSignY = 1;
};

struct SkelSlot {
  const SkelSlotData* data = nullptr;
  SkelSkeleton* skeleton = nullptr;
  SkelBone* bone = nullptr;
  float r = 1, g = 1, b = 1, a = 1;
  SkelAttachment* attachment = nullptr;
  // Deform offsets keyed for `deformFor` (they move it, or a linked mesh inheriting its deform);
  // cleared when the slot changes attachment.
  std::vector<float> deform;
  const SkelVertexAttachment* deformFor = nullptr;
};

struct SkelIkConstraint {
  const SkelIkConstraintData* data = nullptr;
  std::vector<SkelBone*> bones;
  SkelBone* target = nullptr;
  int32_t bendDirection = 1;
  float mix = 1;
};

struct SkelTransformConstraint {
  const SkelTransformConstraintData* data = nullptr;
  std::vector<SkelBone*> bones;
  SkelBone* target = nullptr;
  float rotateMix = 1, translateMix = 1, scaleMix = 1, shearMix = 1;
};

struct SkelPathConstraint {
  const SkelPathConstraintData* data = nullptr;
  std::vector<SkelBone*> bones;
  SkelSlot* target = nullptr;
  float position = 0, spacing = 0, rotateMix = 1, translateMix = 1;
};

enum SkelConstraintKind : int32_t {
  SKEL_CONSTRAINT_IK = 0,
  SKEL_CONSTRAINT_TRANSFORM = 1,
  SKEL_CONSTRAINT_PATH = 2
};

struct SkelSkeleton {
  SkelSkeletonData* data = nullptr;  // outlives the skeleton
  std::vector<SkelBone> bones;
  std::vector<SkelSlot> slots;
  std::vector<SkelSlot*> drawOrder;
  SkelSkin* skin = nullptr;
  float r = 1, g = 1, b = 1, a = 1;
  float x = 0, y = 0;
  bool flipX = false, flipY = false;
  std::vector<SkelIkConstraint> ikConstraints;
  std::vector<SkelTransformConstraint> transformConstraints;
  std::vector<SkelPathConstraint> pathConstraints;
  std::vector<std::pair<SkelConstraintKind, int32_t>> constraintOrder;  // by their order, then kind
  SkelBone* Root() { return bones.empty() ? nullptr : &bones[0]; }
};

// The process-wide y-down switch (off at start).
void SkelBone_SetYDown(bool yDown);
bool SkelBone_IsYDown();
float SkelBone_GetWorldRotationX(const SkelBone* bone);  // degrees
float SkelBone_GetWorldRotationY(const SkelBone* bone);
float SkelBone_GetWorldScaleX(const SkelBone* bone);
float SkelBone_GetWorldScaleY(const SkelBone* bone);

// A skeleton in the setup pose with no skin (slots show their setup attachments from the default
// skin). Null for data without bones.
SkelSkeleton* SkelSkeleton_Create(SkelSkeletonData* data);
void SkelSkeleton_Dispose(SkelSkeleton* skeleton);
// Every bone's world transform from its local one, then the constraints in order.
void SkelSkeleton_UpdateWorldTransform(SkelSkeleton* skeleton);
// Bones and constraint values back to the setup pose.
void SkelSkeleton_SetBonesToSetupPose(SkelSkeleton* skeleton);
// Draw order, colours and attachments back to the setup pose.
void SkelSkeleton_SetSlotsToSetupPose(SkelSkeleton* skeleton);
// Changing skins: when the skeleton had a skin, every slot showing an attachment of the old skin
// takes the new skin's attachment of the same name (or keeps its own when the new skin has none);
// without an old skin, every slot with a setup attachment takes the new skin's one of that name
// when it has one. Null clears the skin. Returns false (nothing changed) for an unknown name.
void SkelSkeleton_SetSkin(SkelSkeleton* skeleton, SkelSkin* skin);
bool SkelSkeleton_SetSkinByName(SkelSkeleton* skeleton, const char* name);
// The current skin's attachment, else the default skin's; null when neither has one.
SkelAttachment* SkelSkeleton_GetAttachment(const SkelSkeleton* skeleton, int32_t slotIndex,
                                           const std::string& name);
SkelBone* SkelSkeleton_FindBone(SkelSkeleton* skeleton, const char* name);
SkelSlot* SkelSkeleton_FindSlot(SkelSkeleton* skeleton, const char* name);
int32_t SkelSkeleton_FindSlotIndex(const SkelSkeleton* skeleton, const char* name);
// Changing the attachment drops the slot's deform.
void SkelSlot_SetAttachment(SkelSlot* slot, SkelAttachment* attachment);
// Where a point attachment lies in the world, and its direction in degrees.
void SkelPointAttachment_ComputeWorldPosition(const SkelPointAttachment* point, const SkelBone* bone,
                                              float* x, float* y, float* rotation);

// World positions of the four corners (corner order as SkelRegionAttachment) into out[8].
void SkelRegionAttachment_ComputeWorldVertices(const SkelRegionAttachment* region, const SkelBone* bone,
                                               float* out);
// World positions of a vertex attachment's vertices (worldVerticesLength floats), moved by the
// slot's deform when it is keyed for the attachment.
void SkelVertexAttachment_ComputeWorldVertices(const SkelVertexAttachment* attachment, const SkelSlot* slot,
                                               float* out);

// ---- animations ----

// Applies the animation at `time` (looped into the duration when `loop`) over the skeleton, each
// value moved from the skeleton's current one toward the animation's by `alpha`. With `discrete`,
// attachment and draw-order keys apply too. Events are not fired here.
void SkelAnimation_Apply(const SkelAnimation* animation, SkelSkeleton* skeleton, double time, bool loop,
                         float alpha, bool discrete);

struct SkelAnimationStateData {
  SkelSkeletonData* skeletonData = nullptr;
  float defaultMix = 0;
  // (from, to) -> seconds, in the order set (a repeated pair keeps its place).
  std::vector<std::pair<std::pair<const SkelAnimation*, const SkelAnimation*>, float>> mixes;
};
SkelAnimationStateData* SkelAnimationStateData_Create(SkelSkeletonData* data);
void SkelAnimationStateData_Dispose(SkelAnimationStateData* data);
void SkelAnimationStateData_SetMix(SkelAnimationStateData* data, const SkelAnimation* from,
                                   const SkelAnimation* to, float duration);
// Nothing when either name is unknown.
void SkelAnimationStateData_SetMixByName(SkelAnimationStateData* data, const char* from, const char* to,
                                         float duration);
float SkelAnimationStateData_GetMix(const SkelAnimationStateData* data, const SkelAnimation* from,
                                    const SkelAnimation* to);

struct SkelTrackEntry {
  const SkelAnimation* animation = nullptr;
  int32_t trackIndex = 0;
  bool loop = true;
  // Track time in seconds since the animation was set (it may run backwards), kept in double so
  // that many small steps land on key times.
  double time = 0;
  double lastTime = 0;  // the time events were last fired up to
  bool fresh = true;    // no events fired yet: a key at the start time fires too
  std::unique_ptr<SkelTrackEntry> mixingFrom;
  double mixTime = 0;
  float mixDuration = 0;
};

// Listener event types: only user events (SKEL_EVENT_USER) are delivered.
enum SkelEventType : int32_t {
  SKEL_EVENT_START = 0,
  SKEL_EVENT_END = 1,
  SKEL_EVENT_COMPLETE = 2,
  SKEL_EVENT_USER = 3
};

struct SkelAnimationState;
typedef void (*SkelAnimationStateListener)(SkelAnimationState* state, int32_t trackIndex, int32_t type,
                                           const SkelEvent* event, int32_t loopCount);

struct SkelQueuedEvent {
  int32_t trackIndex;
  const SkelEvent* event;
  int32_t loopCount;
};

struct SkelAnimationState {
  SkelAnimationStateData* data = nullptr;
  std::vector<std::unique_ptr<SkelTrackEntry>> tracks;  // the track count is its size
  void* rendererObject = nullptr;
  SkelAnimationStateListener listener = nullptr;
  std::vector<SkelQueuedEvent> queue;  // fired, not yet delivered
  bool dispatching = false;
};
SkelAnimationState* SkelAnimationState_Create(SkelAnimationStateData* data);
void SkelAnimationState_Dispose(SkelAnimationState* state);
// Puts the animation on the track, looping or not, at time 0. When the track was playing another
// animation and a mix duration is set from it to this one, the old one keeps playing and fades out
// over that time. Null for a track outside 0 .. kSkelMaxTracks - 1.
SkelTrackEntry* SkelAnimationState_SetAnimation(SkelAnimationState* state, int32_t track,
                                                const SkelAnimation* animation, bool loop);
SkelTrackEntry* SkelAnimationState_GetCurrent(const SkelAnimationState* state, int32_t track);
void SkelAnimationState_ClearTrack(SkelAnimationState* state, int32_t track);
void SkelAnimationState_ClearTracks(SkelAnimationState* state);
// Advances every track (and its mix) by delta seconds; negative plays backwards.
void SkelAnimationState_Update(SkelAnimationState* state, float delta);
// Poses the skeleton from the tracks (track 0 first, later tracks over it; a track mixing out
// applies fully, then the new animation over it by the mix fraction) and queues the events whose
// keys the tracks crossed since the last apply: moving forward, keys in (last, now]; moving
// backward, keys in [now, last) in reverse order (so a key fires when the play position arrives at
// it from either side); a track that moved a whole loop or more fires each key once. Key times
// within kSkelTimeTolerance count as reached, here and for attachment and draw-order keys. Then delivers the
// queue to the listener (SkelAnimationState_DispatchEvents).
void SkelAnimationState_Apply(SkelAnimationState* state, SkelSkeleton* skeleton);
// The same without delivering: the events wait in the queue.
void SkelAnimationState_ApplyPose(SkelAnimationState* state, SkelSkeleton* skeleton);
// Delivers the queued events in order. The listener may change or apply the state again: events
// queued meanwhile are delivered by the same loop, and a nested call delivers nothing.
void SkelAnimationState_DispatchEvents(SkelAnimationState* state);

// ---- bounding polygons ----

struct SkelPolygon {
  std::vector<float> vertices;  // x, y pairs in world space
};

struct SkelSkeletonBounds {
  std::vector<SkelBoundingBoxAttachment*> boundingBoxes;
  std::vector<SkelPolygon> polygons;  // one per bounding box; kept between updates
  int32_t count = 0;                  // polygons of the last update
  float minX = 0, minY = 0, maxX = 0, maxY = 0;
};
SkelSkeletonBounds* SkelSkeletonBounds_Create();
void SkelSkeletonBounds_Dispose(SkelSkeletonBounds* bounds);
// The world polygons of every slot showing a bounding box, in slot order; with updateAabb the box
// around them (all zero when there is none).
void SkelSkeletonBounds_Update(SkelSkeletonBounds* bounds, const SkelSkeleton* skeleton, bool updateAabb);
// The first polygon containing the point (even-odd rule), or null.
SkelBoundingBoxAttachment* SkelSkeletonBounds_ContainsPoint(const SkelSkeletonBounds* bounds, float x,
                                                            float y);
// The first polygon one of whose edges the segment crosses or touches, or null.
SkelBoundingBoxAttachment* SkelSkeletonBounds_IntersectsSegment(const SkelSkeletonBounds* bounds, float x1,
                                                                float y1, float x2, float y2);
bool SkelPolygon_ContainsPoint(const SkelPolygon& polygon, float x, float y);
bool SkelPolygon_IntersectsSegment(const SkelPolygon& polygon, float x1, float y1, float x2, float y2);
