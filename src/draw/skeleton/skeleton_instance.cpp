// Skeleton instances: the posed skeleton of one instance, its animation tracks driven by the image
// index, mixes, skins, attachments (also made at run time from sprite frames), bones exchanged
// through ds_maps, and the animation events delivered to the owner instance.
#include <cmath>
#include <cstring>

#include "core/console.h"
#include "core/saturate.h"
#include "core/value.h"
#include "ds/ds_map.h"
#include "ds/ds_mutex.h"
#include "gamedata/game_header.h"
#include "world/builtin_variables_services.h"
#include "world/event.h"
#include "world/event_dispatch.h"
#include "world/frame_clock.h"
#include "world/geometry.h"
#include "world/instance.h"
#include "world/room.h"
#include "world/run_room.h"
#include "assets/sprite.h"
#include "assets/texture.h"
#include "draw/skeleton/skeleton.h"

namespace {

// Zero or less means no override, and Skeleton_GameSpeed then asks the frame clock. A value above
// zero replaces the clock in every conversion between animation time and frames.
float s_fixedSpeed = 0;
CInstance* s_eventOwner = nullptr;  // the owner of the pose whose events are being delivered

// Sub-events of EV_OTHER: 58 is raised by each Pose that has an owner, 59 for each user event key
// that is delivered to an owner.
constexpr int32_t kEventAnimationUpdate = 58;
constexpr int32_t kEventAnimationEvent = 59;

// Hands one event key to the owner's script through a ds_map that is readable as the current event
// data while the script runs. Without an owner the key is dropped.
void AnimationEvent(int32_t track, const SkelEvent* event) {
  CInstance* owner = s_eventOwner;
  if (!event || !event->data || !owner) return;
  const SkelEventData* d = event->data;
  // A text on the key itself wins over the default text of the event's setup data. With neither,
  // the "string" entry is still there, but empty.
  const char* text = event->hasString ? event->stringValue.c_str()
                     : d->hasString   ? d->stringValue.c_str()
                                      : "";
  int32_t map = DsMapFromPairs(5, "name", 0.0, d->name.c_str(), "track", double(track), nullptr, "integer",
                               double(event->intValue), nullptr, "float", double(event->floatValue), nullptr,
                               "string", 0.0, text);
  // The id alone would not identify the map after the script has run: the script may destroy it
  // and make another that gets the same id. The serial tells the two apart.
  const uint64_t serial = DsMapSerialAt(map);
  // Event scripts can nest, as a script may pose another skeleton that crosses keys of its own.
  // The outer script must find its own map again when the inner one is done, so the old value is
  // put back at the end.
  int32_t saved = g_BuiltinSeam.eventData;
  g_BuiltinSeam.eventData = map;
  PerformInstanceEvent(owner, owner, EV_OTHER, kEventAnimationEvent);
  // A map the event's script made in this one's place is the script's.
  if (map >= 0) DsMapDestroyIfSame(map, serial);
  g_BuiltinSeam.eventData = saved;
}

// Called back while Pose applies the animation state. Other kinds of notice are dropped, so only
// event keys reach the scripts.
void Listener(SkelAnimationState*, int32_t track, int32_t type, const SkelEvent* event, int32_t) {
  if (type == SKEL_EVENT_USER) AnimationEvent(track, event);
}

// Gives an entry only if it has an animation, so callers test the result once and then read
// e->animation freely. A negative track or a missing state counts as an empty track.
const SkelTrackEntry* Track(const SkelAnimationState* state, int32_t track) {
  if (!state || track < 0) return nullptr;
  const SkelTrackEntry* e = SkelAnimationState_GetCurrent(state, track);
  return e && e->animation ? e : nullptr;
}

// The game speed is the script's to set, to any number.
int32_t FramesOf(float duration, float speed) { return SaturateInt32(duration * speed + 0.5f); }

// Reads a number entry of the map into a float field; an absent key leaves the field alone.
void ReadMapFloat(const char* key, CDS_Map* map, float* field) {
  // The key is a string value made for this one lookup and must be released on both outcomes. The
  // found pair is read at once, while the caller's mutex hold keeps the map in place.
  RValue k;
  ValueMakeString(&k, key);
  if (DsMapPair* p = map->Find(&k)) *field = float(ValueToReal(&p->value));
  ValueRelease(&k);
}

}  // namespace

// The factor between animation time and the image index. A change of game speed therefore changes
// the frame counts of animations already playing.
float Skeleton_GameSpeed() {
  if (s_fixedSpeed > 0) return s_fixedSpeed;
  return float(FrameClock_GameSpeed());
}

void Skeleton_SetGameSpeedForTests(float speed) { s_fixedSpeed = speed; }

// A null sprite gives a record with no skeleton. The copy hook starts from such a record and lets
// CopyFrom fill it.
CSkeletonInstance::CSkeletonInstance(const CSkeletonSprite* sprite)
    : CSkeletonInstance(sprite ? sprite->model : nullptr) {}

// The shared model keeps the setup data alive for as long as this record exists, even after the
// sprite is freed or loaded anew. The plain pointers to animations, skins and attachments rely on
// that.
CSkeletonInstance::CSkeletonInstance(std::shared_ptr<SkeletonModel> model) : model_(std::move(model)) {
  if (data()) Init();
}

// model_ is released after this body, so the setup data is still there while the objects built on
// it are disposed of.
CSkeletonInstance::~CSkeletonInstance() {
  SkelAnimationState_Dispose(state_);
  SkelAnimationStateData_Dispose(stateData_);
  SkelSkeletonBounds_Dispose(bounds_);
  SkelSkeleton_Dispose(skeleton_);
}

// Builds the runtime objects in the order they depend on each other: skeleton, mix table,
// animation state, bounds. A failed step ends it early, which is why the other methods test the
// pointers they use.
void CSkeletonInstance::Init() {
  SkelSkeletonData* d = data();
  skeleton_ = SkelSkeleton_Create(d);
  if (!skeleton_) return;
  // Read before any pose overwrites the root's scale. Pose multiplies the instance's scale by
  // these: a root made at 0.5 with an image_xscale of 2 ends up at 1.
  rootScaleX = skeleton_->Root()->scaleX;
  rootScaleY = skeleton_->Root()->scaleY;
  stateData_ = SkelAnimationStateData_Create(d);
  state_ = SkelAnimationState_Create(stateData_);
  if (!stateData_ || !state_) return;
  state_->rendererObject = this;
  state_->listener = Listener;
  // The first animation is the default on track 0. Data without animations leaves the track empty,
  // and Pose then only places the skeleton.
  if (!d->animations.empty()) PutOnTrack(d->animations.front().get(), 0);
  // The skin goes on before the slots are reset, because the reset looks up the slots' setup
  // attachments through the skin in use.
  if (d->defaultSkin) SkelSkeleton_SetSkinByName(skeleton_, d->defaultSkin->name.c_str());
  SkelSkeleton_SetSlotsToSetupPose(skeleton_);
  bounds_ = SkelSkeletonBounds_Create();
  // The first pose always runs, also at frame 0 with the placement a new skeleton starts with.
  timeChanged = true;
}

// Starts an animation as a loop. Track 0 is the one the image index drives, so its step counting
// restarts too: with lastFrame left at 20 of 30, a first pose at frame 1 would play the new
// animation 19 frames back.
void CSkeletonInstance::PutOnTrack(const SkelAnimation* animation, int32_t track) {
  if (track == 0) {
    current_ = animation;
    lastFrame = 0;
  }
  SkelAnimationState_SetAnimation(state_, track, animation, true);
}

// Moves the animation from lastFrame to the given frame, places the root, lets the owner's script
// adjust bones, then computes world transforms and bounds. The step is relative, so the track's
// time depends on the poses made before. Collision tests pass no owner.
void CSkeletonInstance::Pose(int32_t frame, float x, float y, float xscale, float yscale, float angle,
                             CInstance* owner) {
  if (!skeleton_) return;
  SkelBone* root = skeleton_->Root();
  // The root holds the size without its sign, which goes into flipX and flipY. An xscale of -2 on
  // a root of scale 1 is kept as scale 2 with flipX set.
  float sx = std::fabs(xscale * rootScaleX), sy = std::fabs(yscale * rootScaleY);
  bool current = !timeChanged && frame == lastFrame && skeleton_->x == x && skeleton_->y == y &&
                 root->scaleX == sx && root->scaleY == sy && root->rotation == angle;
  // With an owner the work goes on even for an unchanged pose: the update event has to run, and
  // its script may move bones.
  if (current && !owner) return;
  // Scripts run below may free this record (a sprite change): it then waits until the pose ends.
  Skeleton_PoseBegin();
  if (!current) {
    int32_t n = GetFrameCount(0);
    // The count is 0 for an empty track or an animation shorter than half a frame. The test keeps
    // the remainders and the division below from dividing by zero.
    if (n > 0 && state_ && current_) {
      int64_t now = int64_t(frame) % n, old = int64_t(lastFrame) % n;
      // A step from the last frame to frame 0 is one frame forward; any other step back plays back.
      if (old - now >= n - 1) now += n;
      // With n at 30, going from frame 29 to 0 makes now 30, so the step is 1/30 of the duration.
      // Going from 20 to 10 gives -10/30. Taking a share of the duration makes n frames span it
      // exactly, even where n was rounded.
      float delta = float(double(now - old) / double(n)) * current_->duration;
      SkelAnimationState_Update(state_, delta);
      CInstance* savedOwner = s_eventOwner;
      // Without an owner, a pose made for a collision test delivers its events to the instance
      // under test, so that keys crossed before the instance is next drawn are not lost. Only to
      // the instance that holds this skeleton: posing the other side of a test fires nothing.
      CInstance* tested = Geometry_CollisionInstance();
      // The owner is set just around the apply, in which the listener runs. The old value comes
      // back afterwards because an event script may itself pose a skeleton and pass through here
      // again.
      s_eventOwner = owner ? owner : tested && tested->skeletonInstance == this ? tested : nullptr;
      SkelAnimationState_Apply(state_, skeleton_);
      s_eventOwner = savedOwner;
    }
    lastFrame = frame;
    skeleton_->x = x;
    skeleton_->y = y;
    // The sign of the product decides, so a negative xscale on a root made with a negative scale
    // cancels out and leaves the skeleton unflipped.
    skeleton_->flipX = xscale * rootScaleX < 0;
    skeleton_->flipY = yscale * rootScaleY < 0;
    // Written after the apply, so the instance's placement replaces whatever scale and rotation
    // the animation gave the root. The next call compares against these same values.
    root->scaleX = sx;
    root->scaleY = sy;
    root->rotation = angle;
    timeChanged = false;
  }
  // The event comes after the animation but before the world transforms, so bones its script
  // changes with SetBoneState already show in this pose.
  if (owner) PerformInstanceEvent(owner, owner, EV_OTHER, kEventAnimationUpdate);
  SkelSkeleton_UpdateWorldTransform(skeleton_);
  // Needs the world transforms just computed, as the bounding polygons are worked out from them.
  // The last argument also renews the box around them all.
  if (bounds_) SkelSkeletonBounds_Update(bounds_, skeleton_, true);
  // If a script freed this record and this is the outermost pose, the record is deleted here. No
  // member may be touched after this call.
  Skeleton_PoseEnd();
}

// A duration of 1.5 at a game speed of 30 gives 45 frames. An empty track gives 0, which callers
// must not divide by.
int32_t CSkeletonInstance::GetFrameCount(int32_t track) const {
  const SkelTrackEntry* e = Track(state_, track);
  return e ? FramesOf(e->animation->duration, Skeleton_GameSpeed()) : 0;
}

// The track's time runs on past the end of a loop, so it is wrapped: time 2.5 of a duration of 2
// at speed 30 is 75 of 60 frames, which gives 15.
float CSkeletonInstance::GetFrame(int32_t track) const {
  const SkelTrackEntry* e = Track(state_, track);
  float speed = Skeleton_GameSpeed();
  if (!e || speed < 1) return 0;
  return WrapFloat(float(e->time) * speed, e->animation->duration * speed);
}

// The cast is sound because the entry belongs to this record's own state. Track returns it as
// const to serve the const methods too.
void CSkeletonInstance::SetFrame(int32_t track, float frame) {
  SkelTrackEntry* e = const_cast<SkelTrackEntry*>(Track(state_, track));
  float speed = Skeleton_GameSpeed();
  // Written as a negated comparison so that a speed that is not a number is refused as well. A
  // frame that is not finite would spoil the track's time for good.
  if (!e || !(speed > 0) || !std::isfinite(frame)) return;
  e->time = WrapFloat(frame, e->animation->duration * speed) / speed;
  // A jump: the keys between the old and the new time are not crossed.
  e->lastTime = e->time;
  // Makes the next Pose apply the state even if frame and placement are unchanged. lastFrame stays
  // as it is, so that pose still adds its own step to the time set here.
  timeChanged = true;
}

// Looks the animation up by name, so it need not be on a track. An unknown name is logged and
// counts as 0 frames.
int32_t CSkeletonInstance::GetFrames(const char* name) const {
  const SkelAnimation* a = SkelSkeletonData_FindAnimation(data(), name);
  if (!a) {
    ReleaseConsole->Output("WARNING: Could not find animation \"%s\"\n", name ? name : "");
    return 0;
  }
  return FramesOf(a->duration, Skeleton_GameSpeed());
}

// The length in animation time, which unlike GetFrames does not vary with the game speed.
float CSkeletonInstance::GetDuration(const char* name) const {
  const SkelAnimation* a = SkelSkeletonData_FindAnimation(data(), name);
  if (!a) {
    ReleaseConsole->Output("WARNING: Could not find animation \"%s\"\n", name ? name : "");
    return 0;
  }
  return a->duration;
}

void CSkeletonInstance::SetAnimation(const char* name) { SetAnimationExt(name, 0); }

// A null name stands for the first animation, on track 0 only. An unknown name or a track outside
// 0 to kSkelMaxTracks - 1 leaves the tracks as they were.
void CSkeletonInstance::SetAnimationExt(const char* name, int32_t track) {
  SkelSkeletonData* d = data();
  if (!d || !state_) return;
  if (!name) {
    if (track != 0 || d->animations.empty()) return;
    name = d->animations.front()->name.c_str();
  }
  const SkelAnimation* a = SkelSkeletonData_FindAnimation(d, name);
  if (a && track >= 0 && track < kSkelMaxTracks) PutOnTrack(a, track);
}

std::string CSkeletonInstance::GetAnimationName(int32_t track) const {
  const SkelTrackEntry* e = Track(state_, track);
  return e ? e->animation->name : std::string();
}

// Clearing track 0 leaves current_ set, but Pose then gets a frame count of 0 and skips the
// animation step.
void CSkeletonInstance::ClearTrack(int32_t track) {
  if (state_ && track >= 0 && size_t(track) < state_->tracks.size())
    SkelAnimationState_ClearTrack(state_, track);
}

// A duration that is not finite is kept out of the mix table, which CopyFrom also carries over to
// copies.
void CSkeletonInstance::SetMix(const char* from, const char* to, float duration) {
  if (stateData_ && std::isfinite(duration))
    SkelAnimationStateData_SetMixByName(stateData_, from, to, duration);
}

void CSkeletonInstance::SetSkin(const char* name) {
  if (!skeleton_) return;
  if (name)
    SkelSkeleton_SetSkinByName(skeleton_, name);
  else if (data()->defaultSkin)
    SkelSkeleton_SetSkinByName(skeleton_, data()->defaultSkin->name.c_str());
  // The reset brings in the new skin's attachments. It also undoes what SetAttachment put in the
  // slots before.
  SkelSkeleton_SetSlotsToSetupPose(skeleton_);
}

std::string CSkeletonInstance::GetSkinName() const {
  return skeleton_ && skeleton_->skin ? skeleton_->skin->name : std::string();
}

// Searches the current skin, then the others, then the attachments made at run time. With
// createdOnly the skins are passed over, so a made attachment can be reached even if a skin uses
// the same name. A null name empties the slot; an unknown one leaves it alone.
void CSkeletonInstance::SetAttachment(const char* slotName, const char* name, bool createdOnly) {
  if (!skeleton_) return;
  SkelSlot* slot = SkelSkeleton_FindSlot(skeleton_, slotName);
  if (!slot) return;
  if (!name) {
    SkelSlot_SetAttachment(slot, nullptr);
    return;
  }
  int32_t index = slot->data->index;
  if (!createdOnly) {
    if (SkelAttachment* a = SkelSkin_GetAttachment(skeleton_->skin, index, name))
      return SkelSlot_SetAttachment(slot, a);
    for (const auto& skin : data()->skins)
      if (skin.get() != skeleton_->skin)
        if (SkelAttachment* a = SkelSkin_GetAttachment(skin.get(), index, name))
          return SkelSlot_SetAttachment(slot, a);
  }
  // Skins find an attachment by slot and name, these by name alone, so one made attachment can go
  // in different slots. If two share a name, the one made first is used.
  for (const Created& c : created_)
    if (c.attachment->name == name) return SkelSlot_SetAttachment(slot, c.attachment.get());
}

std::string CSkeletonInstance::GetAttachmentName(const char* slotName) const {
  SkelSlot* slot = skeleton_ ? SkelSkeleton_FindSlot(skeleton_, slotName) : nullptr;
  return slot && slot->attachment ? slot->attachment->name : std::string();
}

// Returns the caller's own pointer as a yes, not a string held here, so it lasts only as long as
// the argument does.
const char* CSkeletonInstance::FindAttachment(const char* slotName, const char* name) const {
  if (!skeleton_ || !name) return nullptr;
  int32_t index = SkelSkeleton_FindSlotIndex(skeleton_, slotName);
  if (index < 0) return nullptr;
  for (const auto& skin : data()->skins)
    if (SkelSkin_GetAttachment(skin.get(), index, name)) return name;
  for (const Created& c : created_)
    if (c.attachment->name == name) return name;
  return nullptr;
}

void CSkeletonInstance::CreateAttachment(const char* name, CSprite* sprite, int32_t frame, float x, float y,
                                         float xscale, float yscale, float angle) {
  if (!sprite || !name) return;
  // The frame wraps round: frame 7 of a sprite with 4 frames uses frame 3.
  const TPageEntry* e = sprite->frameCount > 0 ? sprite->FrameEntry(frame % sprite->frameCount) : nullptr;
  const TextureSlot* t = e ? Texture_Slot(e->texture) : nullptr;
  if (!e || !t) {
    ErrorConsole->Output("ERROR: Sprite '%s' is not valid for use as an attachment\n",
                         sprite->name ? sprite->name : "");
    return;
  }
  // Turns pixels on the texture page into shares of its size: x 256 and width 128 on a page 1024
  // wide give 0.25 and 0.375.
  float u = e->x * t->recipWidth, v = e->y * t->recipHeight;
  float u2 = (e->x + e->width) * t->recipWidth, v2 = (e->y + e->height) * t->recipHeight;
  CreateAttachmentFromTexture(name, sprite->name ? sprite->name : "", e->texture, e->width, e->height, u, v,
                              u2, v2, x - float(e->xOffset), y - float(e->yOffset), xscale, yscale, angle);
}

void CSkeletonInstance::CreateAttachmentFromTexture(const char* name, const char* pageName, int32_t textureId,
                                                    int32_t width, int32_t height, float u, float v, float u2,
                                                    float v2, float x, float y, float xscale, float yscale,
                                                    float angle) {
  if (!name || !data()) return;
  const TextureSlot* t = Texture_Slot(textureId);
  // The attachment points to the region and the region to the page, both without owning them. The
  // record keeps all of them together so that they live equally long.
  Created c;
  c.atlas = std::make_unique<SkelAtlas>();  // no hooks: the texture stays the sprite's
  auto page = std::make_unique<SkelAtlasPage>();
  page->name = pageName ? pageName : "";
  page->rendererObject = textureId;
  page->width = t ? t->width : 0;
  page->height = t ? t->height : 0;
  auto region = std::make_unique<SkelAtlasRegion>();
  region->name = name;
  region->page = page.get();
  region->width = region->originalWidth = width;
  region->height = region->originalHeight = height;
  region->u = u, region->v = v, region->u2 = u2, region->v2 = v2;
  c.attachment = std::make_unique<SkelRegionAttachment>(name, name);
  SkelRegionAttachment* a = c.attachment.get();
  a->width = float(width), a->height = float(height);
  a->scaleX = xscale, a->scaleY = yscale, a->x = x, a->y = y, a->rotation = angle;
  SkelRegionAttachment_SetRegion(a, region.get());
  c.atlas->pages.push_back(std::move(page));
  c.atlas->regions.push_back(std::move(region));
  // Slots hold plain pointers to these attachments. Each is allocated on its own, so its address
  // stays the same when the vector grows and moves its records.
  created_.push_back(std::move(c));
}

// Writes the bone's setup values, which all instances of the sprite share; GetBoneState gives the
// posed ones. The mutex is held from the lookup to the last write so that the map cannot go away
// in between.
bool CSkeletonInstance::GetBoneData(const char* name, int32_t map) const {
  SkelBone* bone = skeleton_ ? SkelSkeleton_FindBone(skeleton_, name) : nullptr;
  if (!bone) return false;
  DsMutexHold hold;
  CDS_Map* m = DsMapGet(map);
  if (!m) return false;
  const SkelBoneData* d = bone->data;
  m->AddKeyValue("length", d->length, nullptr);
  m->AddKeyValue("x", d->x, nullptr);
  m->AddKeyValue("y", d->y, nullptr);
  m->AddKeyValue("angle", d->rotation, nullptr);
  m->AddKeyValue("xscale", d->scaleX, nullptr);
  m->AddKeyValue("yscale", d->scaleY, nullptr);
  // The root has no parent and writes no such key, so an older "parent" entry in a reused map
  // stays.
  if (d->parent) m->AddKeyValue("parent", 0, d->parent->name.c_str());
  return true;
}

// The local values are current, but the world values date from the last transform update: after
// SetBoneState they follow with the next Pose that computes transforms.
bool CSkeletonInstance::GetBoneState(const char* name, int32_t map) const {
  SkelBone* b = skeleton_ ? SkelSkeleton_FindBone(skeleton_, name) : nullptr;
  if (!b) return false;
  DsMutexHold hold;
  CDS_Map* m = DsMapGet(map);
  if (!m) return false;
  m->AddKeyValue("x", b->x, nullptr);
  m->AddKeyValue("y", b->y, nullptr);
  m->AddKeyValue("angle", b->rotation, nullptr);
  m->AddKeyValue("xscale", b->scaleX, nullptr);
  m->AddKeyValue("yscale", b->scaleY, nullptr);
  m->AddKeyValue("worldX", b->worldX, nullptr);
  m->AddKeyValue("worldY", b->worldY, nullptr);
  m->AddKeyValue("worldAngleX", SkelBone_GetWorldRotationX(b), nullptr);
  m->AddKeyValue("worldAngleY", SkelBone_GetWorldRotationY(b), nullptr);
  m->AddKeyValue("worldScaleX", SkelBone_GetWorldScaleX(b), nullptr);
  m->AddKeyValue("worldScaleY", SkelBone_GetWorldScaleY(b), nullptr);
  m->AddKeyValue("appliedAngle", b->appliedRotation, nullptr);
  m->AddKeyValue("worldSignX", b->worldSignX, nullptr);
  m->AddKeyValue("worldSignY", b->worldSignY, nullptr);
  if (b->parent) m->AddKeyValue("parent", 0, b->parent->data->name.c_str());
  return true;
}

bool CSkeletonInstance::SetBoneData(const char* name, int32_t map) {
  SkelBone* bone = skeleton_ ? SkelSkeleton_FindBone(skeleton_, name) : nullptr;
  if (!bone) return false;
  DsMutexHold hold;
  CDS_Map* m = DsMapGet(map);
  if (!m) return false;
  // The setup data is the sprite's: every instance of the sprite sees the change.
  SkelBoneData* d = const_cast<SkelBoneData*>(bone->data);
  ReadMapFloat("length", m, &d->length);
  ReadMapFloat("x", m, &d->x);
  ReadMapFloat("y", m, &d->y);
  ReadMapFloat("angle", m, &d->rotation);
  ReadMapFloat("xscale", m, &d->scaleX);
  ReadMapFloat("yscale", m, &d->scaleY);
  return true;
}

// Takes local values only; world entries in the map are ignored. An animation that moves this bone
// overwrites them at the next apply, so the animation update event is the place to set them.
bool CSkeletonInstance::SetBoneState(const char* name, int32_t map) {
  SkelBone* b = skeleton_ ? SkelSkeleton_FindBone(skeleton_, name) : nullptr;
  if (!b) return false;
  DsMutexHold hold;
  CDS_Map* m = DsMapGet(map);
  if (!m) return false;
  ReadMapFloat("x", m, &b->x);
  ReadMapFloat("y", m, &b->y);
  ReadMapFloat("angle", m, &b->rotation);
  ReadMapFloat("xscale", m, &b->scaleX);
  ReadMapFloat("yscale", m, &b->scaleY);
  return true;
}

// Rebuilds this record from the shared model, then carries the source's state over by name. Of the
// tracks, only track 0 is taken. The source must be another record, as everything held here is
// disposed of first.
void CSkeletonInstance::CopyFrom(const CSkeletonInstance* src) {
  SkelAnimationState_Dispose(state_);
  SkelAnimationStateData_Dispose(stateData_);
  SkelSkeletonBounds_Dispose(bounds_);
  SkelSkeleton_Dispose(skeleton_);
  // Init can return early, so the pointers are cleared first: otherwise the destructor would
  // dispose of the old objects a second time.
  state_ = nullptr, stateData_ = nullptr, bounds_ = nullptr, skeleton_ = nullptr, current_ = nullptr;
  created_.clear();
  lastFrame = 0, drawCollision = false, timeChanged = false, rootScaleX = rootScaleY = 1;
  model_ = src->model_;
  if (!data()) return;
  Init();
  if (!skeleton_ || !src->skeleton_) return;
  if (const SkelTrackEntry* e = Track(src->state_, 0)) SetAnimation(e->animation->name.c_str());
  if (src->skeleton_->skin) SkelSkeleton_SetSkinByName(skeleton_, src->skeleton_->skin->name.c_str());
  SkelSkeleton_SetSlotsToSetupPose(skeleton_);
  // Made anew because each record owns its attachments, and borrowed ones would dangle once the
  // source is freed. This comes before the slot loop, where SetAttachment must find them by name.
  for (const Created& c : src->created_) {
    const SkelRegionAttachment* a = c.attachment.get();
    const SkelAtlasRegion* r = a->region;
    CreateAttachmentFromTexture(r->name.c_str(), r->page->name.c_str(), r->page->rendererObject, r->width,
                                r->height, r->u, r->v, r->u2, r->v2, a->x, a->y, a->scaleX, a->scaleY,
                                a->rotation);
  }
  for (size_t i = 0; i < src->skeleton_->slots.size() && i < skeleton_->slots.size(); i++)
    if (const SkelAttachment* a = src->skeleton_->slots[i].attachment)
      SetAttachment(skeleton_->slots[i].data->name.c_str(), a->name.c_str(), false);
  if (stateData_ && src->stateData_)
    for (const auto& m : src->stateData_->mixes)
      SkelAnimationStateData_SetMixByName(stateData_, m.first.first->name.c_str(),
                                          m.first.second->name.c_str(), m.second);
  drawCollision = src->drawCollision;
  const SkelBone* root = src->skeleton_->Root();
  // The copy must be posed even when the source's pose matches its setup values.
  timeChanged = true;
  // The source's placement again: its root scales with the flips put back as signs.
  float xs = (src->skeleton_->flipX ? -root->scaleX : root->scaleX) / (rootScaleX != 0 ? rootScaleX : 1);
  float ys = (src->skeleton_->flipY ? -root->scaleY : root->scaleY) / (rootScaleY != 0 ? rootScaleY : 1);
  // The new track starts at time 0, so this one step takes it to the source's frame. Without an
  // owner no update event runs.
  Pose(src->lastFrame, src->skeleton_->x, src->skeleton_->y, xs, ys, root->rotation, nullptr);
  timeChanged = false;
}
