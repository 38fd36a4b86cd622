// Skeleton sprites: sprites whose picture is a skeleton of the skeletal-animation runtime
// (platform/skeleton), the skeleton state of the instances that show them, collisions through the
// skeleton's bounding polygons, and their drawing through the renderer's vertex batch.
//
// A skeleton is driven by the instance's image index, not by time: a change of frame becomes
// seconds at the game speed and the animation state moves by that much (backwards too).
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/skeleton/skeleton_runtime.h"
#include "draw/skeleton/skeleton_scramble.h"

class CD3DTexture;
class CInstance;
class CSprite;
class CSkeletonInstance;

// The runtime objects of one skeleton sprite. Shared by the sprite and every skeleton instance made
// from it, so deleting the sprite while instances still show it leaves nothing dangling.
struct SkeletonModel {
  SkelAtlas* atlas = nullptr;
  SkelJson* json = nullptr;
  SkelSkeletonData* data = nullptr;
  ~SkeletonModel();  // data, reader, then the atlas with its page textures
};

class CSkeletonSprite {
 public:
  CSkeletonSprite() = default;
  ~CSkeletonSprite() = default;
  CSkeletonSprite(const CSkeletonSprite&) = delete;
  CSkeletonSprite& operator=(const CSkeletonSprite&) = delete;

  // The game data's block: the skeleton text, the atlas text (both scrambled, unscrambled into
  // copies) and the PNG page image that every page of the atlas shows at the stored page size.
  bool LoadFromMemory(const uint8_t* block, uint32_t jsonLength, uint32_t atlasLength, uint32_t imageLength,
                      int32_t pageWidth, int32_t pageHeight);
  // "<folder><name>.atlas" and "<folder><name>.json" beside a path naming the ".json" file; page
  // images by their bare names from the save area or beside the program.
  bool LoadFromFile(const char* path);
  bool LoadFiles(const std::string& name, const std::string& folder);
  bool IsValid() const { return model && model->atlas && model->json && model->data; }
  SkelSkeletonData* Data() const { return model ? model->data : nullptr; }

  // Append to the ds_list: animation names, skin names, one ds_map per slot ("name", "bone",
  // "attachment" or "(none)").
  void AnimationList(int32_t list) const;
  void SkinList(int32_t list) const;
  void SlotData(int32_t list) const;

  // Drawing (skeleton_draw.cpp). Angles in degrees; colours 0x00BBGGRR.
  void Draw(int32_t frame, float x, float y, float xscale, float yscale, float angle, uint32_t colour,
            float alpha);
  void DrawPose(const char* animation, const char* skin, int32_t frame, float x, float y, float xscale,
                float yscale, float angle, uint32_t colour, float alpha, CInstance* instance);
  void DrawTime(const char* animation, const char* skin, float time, float x, float y, float xscale,
                float yscale, float angle, uint32_t colour, float alpha);
  void DrawInstance(CSkeletonInstance* source, const char* animation, const char* skin, float frame, float x,
                    float y, float xscale, float yscale, float angle, uint32_t colour, float alpha);
  void DrawCollision(const char* animation, int32_t frame, float x, float y, float xscale, float yscale,
                     float angle, uint32_t colour);
  static void DrawSkeleton(SkelSkeleton* skeleton, uint32_t colour, float alpha);

  std::shared_ptr<SkeletonModel> model;
  std::string error;  // why the last load failed ("" after a good one)
};

class CSkeletonInstance {
 public:
  explicit CSkeletonInstance(const CSkeletonSprite* sprite);
  explicit CSkeletonInstance(std::shared_ptr<SkeletonModel> model);
  ~CSkeletonInstance();
  CSkeletonInstance(const CSkeletonInstance&) = delete;
  CSkeletonInstance& operator=(const CSkeletonInstance&) = delete;

  // Makes this record a copy of another's state (animation on track 0, skin, attachments, created
  // attachments, mixes, pose).
  void CopyFrom(const CSkeletonInstance* source);

  // Poses the skeleton for a frame and placement; with an owner, the owner's animation-update event
  // runs before the world transform. Cheap when nothing changed.
  void Pose(int32_t frame, float x, float y, float xscale, float yscale, float angle, CInstance* owner);
  int32_t GetFrameCount(int32_t track) const;
  float GetFrame(int32_t track) const;
  void SetFrame(int32_t track, float frame);
  int32_t GetFrames(const char* name) const;
  float GetDuration(const char* name) const;

  void SetAnimation(const char* name);
  void SetAnimationExt(const char* name, int32_t track);
  std::string GetAnimationName(int32_t track) const;
  void ClearTrack(int32_t track);
  void SetMix(const char* from, const char* to, float duration);
  void SetSkin(const char* name);
  std::string GetSkinName() const;

  // Attachment look-up order: the current skin, the other skins in the data's order, then the
  // attachments made at run time in creation order.
  void SetAttachment(const char* slot, const char* name, bool createdOnly);
  std::string GetAttachmentName(const char* slot) const;
  const char* FindAttachment(const char* slot, const char* name) const;
  void CreateAttachment(const char* name, CSprite* sprite, int32_t frame, float x, float y, float xscale,
                        float yscale, float angle);
  void CreateAttachmentFromTexture(const char* name, const char* pageName, int32_t textureId, int32_t width,
                                   int32_t height, float u, float v, float u2, float v2, float x, float y,
                                   float xscale, float yscale, float angle);

  bool GetBoneData(const char* bone, int32_t map) const;
  bool GetBoneState(const char* bone, int32_t map) const;
  bool SetBoneData(const char* bone, int32_t map);
  bool SetBoneState(const char* bone, int32_t map);

  // Bounds and collisions (skeleton_collision.cpp); each test poses first.
  bool GetBoundingBox(int32_t box[4], int32_t frame, float x, float y, float xscale, float yscale,
                      float angle);
  bool GetMinMax(float* minX, float* minY, float* maxX, float* maxY);
  int32_t GetNumBounds();
  bool GetBounds(int32_t index, std::string* name, int32_t* count, std::vector<float>* points);
  bool CollidePoint(int32_t frame, float x, float y, float xscale, float yscale, float angle, float px,
                    float py);
  bool CollideLine(int32_t frame, float x, float y, float xscale, float yscale, float angle, float x1,
                   float y1, float x2, float y2);
  bool CollideRectangle(int32_t frame, float x, float y, float xscale, float yscale, float angle, float x1,
                        float y1, float x2, float y2);
  bool CollideEllipse(int32_t frame, float x, float y, float xscale, float yscale, float angle,
                      const int32_t rect[4]);
  bool CollideSprite(int32_t frame, float x, float y, float xscale, float yscale, float angle,
                     CSprite* sprite, const int32_t rect[4], int32_t image, float ox, float oy, float oxscale,
                     float oyscale, float oangle);
  bool CollideInstance(int32_t frame, float x, float y, float xscale, float yscale, float angle,
                       CSkeletonInstance* other, int32_t oframe, float ox, float oy, float oxscale,
                       float oyscale, float oangle);

  SkelSkeleton* skeleton() const { return skeleton_; }
  SkelSkeletonBounds* bounds() const { return bounds_; }
  SkelAnimationState* state() const { return state_; }
  SkelSkeletonData* data() const { return model_ ? model_->data : nullptr; }
  const SkeletonModel* model() const { return model_.get(); }

  int32_t lastFrame = 0;
  bool drawCollision = false;
  bool timeChanged = false;
  float rootScaleX = 1, rootScaleY = 1;

 private:
  void Init();
  void PutOnTrack(const SkelAnimation* animation, int32_t track);

  std::shared_ptr<SkeletonModel> model_;
  struct Created {
    std::unique_ptr<SkelAtlas> atlas;  // its one page and one region
    std::unique_ptr<SkelRegionAttachment> attachment;
  };
  std::vector<Created> created_;
  SkelSkeleton* skeleton_ = nullptr;
  SkelSkeletonBounds* bounds_ = nullptr;
  const SkelAnimation* current_ = nullptr;
  SkelAnimationState* state_ = nullptr;
  SkelAnimationStateData* stateData_ = nullptr;
};

// The game speed frames turn into seconds with: the game clock's rate in the layer mode, else the
// current room's speed (30 without a room). Tests may fix it (0 restores).
float Skeleton_GameSpeed();
void Skeleton_SetGameSpeedForTests(float speed);

// Skeleton states freed while one of them is delivering events (a script changed its instance's
// sprite) wait here until no pose is running.
void Skeleton_PoseBegin();
void Skeleton_PoseEnd();

// The sprite's skeleton record (null unless a valid skeleton sprite).
CSkeletonSprite* Skeleton_SpriteOf(CSprite* sprite);
// The instance's skeleton state, made on first use when its sprite is a skeleton sprite.
CSkeletonInstance* Skeleton_GetInstance(CInstance* instance);
void Skeleton_FreeInstance(CInstance* instance);

// Hooks the sprites' skeleton records, the sprite drawing, the instances and the collision tests up to
// skeletons; y-down posing.
void Skeleton_Install();

// Where skeleton drawing reserves vertices (GR_D3D_AllocVerts unless replaced; tests capture here)
// and draws lines (GR_Draw_Line). Null restores.
typedef uint8_t* (*Skeleton_AllocFn)(int kind, CD3DTexture* texture, uint32_t format, int n);
typedef void (*Skeleton_LineFn)(float x1, float y1, float x2, float y2);
void Skeleton_SetDrawHooks(Skeleton_AllocFn alloc, Skeleton_LineFn line);
