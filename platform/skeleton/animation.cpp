// Animations: sampling timelines at a time, mix durations, and the track state that advances
// animations, mixes them and fires the events whose keys it crosses.
#include <algorithm>
#include <cmath>

#include "platform/skeleton/skeleton_runtime.h"

namespace {

// Shortest turn, in (-180, 180].
float WrapDegrees(float d) {
  // fmod keeps the sign of d, so the result lies within (-360, 360) and one correction is enough:
  // 350 becomes -10, -190 becomes 170, and -180 becomes 180.
  d = std::fmod(d, 360.0f);
  if (d > 180) d -= 360;
  if (d <= -180) d += 360;
  return d;
}

// The key at or before `time` (-1 before the first key).
int32_t KeyAt(const SkelTimeline& t, float time) {
  // Finds the first key later than `time` and steps back one; times must ascend. With keys at 0, 1
  // and 2, time 1 gives key 1. Of several keys at the same time, the last wins.
  auto it = std::upper_bound(t.times.begin(), t.times.end(), time);
  return int32_t(it - t.times.begin()) - 1;
}

// The same for keys that switch (attachments, draw order): a key within the tolerance is reached.
int32_t DiscreteKeyAt(const SkelTimeline& t, float time) {
  // Compared in double, so that adding the small tolerance is not lost to float rounding.
  auto it = std::upper_bound(t.times.begin(), t.times.end(), double(time) + kSkelTimeTolerance,
                             [](double v, float k) { return v < double(k); });
  return int32_t(it - t.times.begin()) - 1;
}

// Turns the linear progress from `key` to the next one (0..1) into curved progress. Stepped keys
// return 0, which holds the key's own value until the next key is reached.
float Eased(const SkelTimeline& t, int32_t key, float percent) {
  switch (t.curveTypes[size_t(key)]) {
    case SKEL_CURVE_STEPPED: return 0;
    case SKEL_CURVE_BEZIER: {
      // curveIndex is the offset of this key's first sample; the samples are x, y pairs with x
      // ascending.
      const float* s = &t.curveSamples[size_t(t.curveIndex[size_t(key)])];
      float px = 0, py = 0;
      for (int32_t i = 0; i < kSkelCurveSamples; i++) {
        float x = s[i * 2], y = s[i * 2 + 1];
        // Interpolates between the previous point, at first (0, 0), and the first sample at or
        // past `percent`. Between (0.2, 0.1) and (0.4, 0.5), 0.3 gives 0.3. The test x > px
        // prevents a division by zero.
        if (x >= percent) return x > px ? py + (y - py) * (percent - px) / (x - px) : y;
        px = x, py = y;
      }
      // Past the last sample the curve runs straight to (1, 1).
      return py + (1 - py) * (px < 1 ? (percent - px) / (1 - px) : 0);
    }
    default: return percent;
  }
}

// The values of a value timeline at `time` into out[valueCount]; false before the first key.
// Rotations between keys turn the short way.
bool Sample(const SkelTimeline& t, float time, float* out) {
  int32_t k = KeyAt(t, time);
  // `out` is left untouched here, so callers must not use it after false.
  if (k < 0) return false;
  const int32_t n = t.valueCount;
  const float* a = &t.values[size_t(k) * size_t(n)];
  // From the last key on its values hold, as there is no next key to read.
  if (size_t(k) + 1 >= t.times.size()) {
    std::copy(a, a + n, out);
    return true;
  }
  const float* b = a + n;
  float span = t.times[size_t(k) + 1] - t.times[size_t(k)];
  float percent = span > 0 ? std::clamp((time - t.times[size_t(k)]) / span, 0.0f, 1.0f) : 1.0f;
  percent = Eased(t, k, percent);
  for (int32_t i = 0; i < n; i++) {
    // From 170 to -170 the plain difference is -340; wrapped it is 20, so halfway gives 180 rather
    // than 0.
    float delta = t.type == SKEL_TIMELINE_ROTATE ? WrapDegrees(b[i] - a[i]) : b[i] - a[i];
    out[i] = a[i] + delta * percent;
  }
  return true;
}

// A deform moves the slot only while it shows the keyed attachment (or a linked mesh inheriting its
// deform); a slot whose deform was keyed for something else starts again from no offsets.
void ApplyDeform(const SkelTimeline& t, SkelSkeleton* s, float time, float alpha) {
  SkelSlot& slot = s->slots[size_t(t.index)];
  const SkelAttachment* shown = slot.attachment;
  if (!shown || !t.attachment) return;
  if (shown != t.attachment) {
    // A linked mesh qualifies only when it inherits deform and its parent is the keyed mesh.
    const SkelMeshAttachment* linked =
        shown->type == SKEL_ATTACHMENT_MESH ? static_cast<const SkelMeshAttachment*>(shown) : nullptr;
    if (!linked || !linked->inheritDeform || linked->parentMesh != t.attachment) return;
  }
  int32_t k = KeyAt(t, time);
  if (k < 0) return;
  const size_t n = size_t(t.valueCount);
  // Offsets made for another attachment, or of another length, mean nothing here and would be
  // blended in below.
  if (slot.deformFor != t.attachment || slot.deform.size() != n) {
    slot.deform.assign(n, 0.0f);
    slot.deformFor = t.attachment;
  }
  const float* a = &t.values[size_t(k) * n];
  // At the last key b stays equal to a, so the target is that key's own offsets.
  float percent = 0;
  const float* b = a;
  if (size_t(k) + 1 < t.times.size()) {
    b = a + n;
    float span = t.times[size_t(k) + 1] - t.times[size_t(k)];
    percent = Eased(t, k, span > 0 ? std::clamp((time - t.times[size_t(k)]) / span, 0.0f, 1.0f) : 1.0f);
  }
  for (size_t i = 0; i < n; i++) {
    float target = a[i] + (b[i] - a[i]) * percent;
    // Moves from the present offset toward the target: from 10 toward 20 with alpha 0.25 gives
    // 12.5.
    slot.deform[i] += (target - slot.deform[i]) * alpha;
  }
}

// Before a timeline's first key the skeleton keeps what it has. Otherwise values move from their
// present state toward the keyed one by alpha, and alpha 1 reaches it. `discrete` lets attachments
// and draw order switch, since those cannot be blended.
void ApplyTimeline(const SkelTimeline& t, SkelSkeleton* s, float time, float alpha, bool discrete) {
  float v[4];
  switch (t.type) {
    case SKEL_TIMELINE_ROTATE: {
      if (!Sample(t, time, v)) return;
      SkelBone& b = s->bones[size_t(t.index)];
      // Keys are relative to the setup pose, and the blend takes the short way too. A bone at 350
      // with a target of 10 and alpha 0.5 turns by 10 to 360.
      b.rotation += WrapDegrees(b.data->rotation + v[0] - b.rotation) * alpha;
      return;
    }
    case SKEL_TIMELINE_TRANSLATE:
    case SKEL_TIMELINE_SHEAR: {
      if (!Sample(t, time, v)) return;
      SkelBone& b = s->bones[size_t(t.index)];
      // References pick the translate or shear pair, so both kinds share the arithmetic below.
      float& x = t.type == SKEL_TIMELINE_TRANSLATE ? b.x : b.shearX;
      float& y = t.type == SKEL_TIMELINE_TRANSLATE ? b.y : b.shearY;
      float sx = t.type == SKEL_TIMELINE_TRANSLATE ? b.data->x : b.data->shearX;
      float sy = t.type == SKEL_TIMELINE_TRANSLATE ? b.data->y : b.data->shearY;
      x += (sx + v[0] - x) * alpha;
      y += (sy + v[1] - y) * alpha;
      return;
    }
    case SKEL_TIMELINE_SCALE: {
      if (!Sample(t, time, v)) return;
      SkelBone& b = s->bones[size_t(t.index)];
      // Scale keys multiply the setup scale instead of adding to it: setup 2 with key 1.5 aims for
      // 3.
      b.scaleX += (b.data->scaleX * v[0] - b.scaleX) * alpha;
      b.scaleY += (b.data->scaleY * v[1] - b.scaleY) * alpha;
      return;
    }
    case SKEL_TIMELINE_COLOR: {
      if (!Sample(t, time, v)) return;
      SkelSlot& slot = s->slots[size_t(t.index)];
      // Colours are absolute; the setup colour plays no part.
      slot.r += (v[0] - slot.r) * alpha;
      slot.g += (v[1] - slot.g) * alpha;
      slot.b += (v[2] - slot.b) * alpha;
      slot.a += (v[3] - slot.a) * alpha;
      return;
    }
    case SKEL_TIMELINE_ATTACHMENT: {
      if (!discrete) return;
      int32_t k = DiscreteKeyAt(t, time);
      if (k < 0) return;
      SkelSlot& slot = s->slots[size_t(t.index)];
      // A key without a name empties the slot.
      SkelSlot_SetAttachment(
          &slot, t.hasName[size_t(k)] ? SkelSkeleton_GetAttachment(s, t.index, t.names[size_t(k)]) : nullptr);
      return;
    }
    case SKEL_TIMELINE_IK: {
      if (!Sample(t, time, v)) return;
      SkelIkConstraint& c = s->ikConstraints[size_t(t.index)];
      c.mix += (v[0] - c.mix) * alpha;
      // The bend switches at its key, it does not ease.
      c.bendDirection = t.values[size_t(KeyAt(t, time)) * 2 + 1] < 0 ? -1 : 1;
      return;
    }
    case SKEL_TIMELINE_TRANSFORM: {
      if (!Sample(t, time, v)) return;
      SkelTransformConstraint& c = s->transformConstraints[size_t(t.index)];
      c.rotateMix += (v[0] - c.rotateMix) * alpha;
      c.translateMix += (v[1] - c.translateMix) * alpha;
      c.scaleMix += (v[2] - c.scaleMix) * alpha;
      c.shearMix += (v[3] - c.shearMix) * alpha;
      return;
    }
    case SKEL_TIMELINE_PATH_POSITION:
    case SKEL_TIMELINE_PATH_SPACING: {
      if (!Sample(t, time, v)) return;
      SkelPathConstraint& c = s->pathConstraints[size_t(t.index)];
      float& value = t.type == SKEL_TIMELINE_PATH_POSITION ? c.position : c.spacing;
      value += (v[0] - value) * alpha;
      return;
    }
    case SKEL_TIMELINE_PATH_MIX: {
      if (!Sample(t, time, v)) return;
      SkelPathConstraint& c = s->pathConstraints[size_t(t.index)];
      c.rotateMix += (v[0] - c.rotateMix) * alpha;
      c.translateMix += (v[1] - c.translateMix) * alpha;
      return;
    }
    case SKEL_TIMELINE_DEFORM: ApplyDeform(t, s, time, alpha); return;
    case SKEL_TIMELINE_DRAW_ORDER: {
      if (!discrete) return;
      int32_t k = DiscreteKeyAt(t, time);
      if (k < 0) return;
      const std::vector<int32_t>& order = t.drawOrders[size_t(k)];
      // order[i] is the slot drawn at place i; an empty order restores the slots' own sequence.
      for (size_t i = 0; i < s->drawOrder.size(); i++)
        s->drawOrder[i] = order.empty() ? &s->slots[i] : &s->slots[size_t(order[i])];
      return;
    }
    // Events depend on the span of time crossed, not on the pose at one time, so FireEvents
    // handles them.
    case SKEL_TIMELINE_EVENT: return;
  }
}

// Folds unwrapped track time into the animation. With duration 1, looping time 2.5 gives 0.5 and
// -0.25 gives 0.75. A looping time equal to the duration gives 0, while without looping it stays
// at the end.
float AnimationTime(const SkelAnimation* a, double time, bool loop) {
  double d = a->duration;
  if (d <= 0) return 0;
  if (loop) {
    double r = std::fmod(time, d);
    return float(r < 0 ? r + d : r);
  }
  return float(std::clamp(time, 0.0, d));
}

// Only records the event; the listener hears of it in DispatchEvents. The loop number is floor(at
// / d), so 2.5 with duration 1 is loop 2. It is clamped before the cast because an out-of-range
// conversion to int32_t is undefined.
void Queue(SkelAnimationState* state, const SkelTrackEntry* e, const SkelEvent* ev, double at) {
  double d = e->animation->duration;
  double loops = e->loop && d > 0 ? std::floor(at / d) : 0;
  state->queue.push_back({e->trackIndex, ev, int32_t(std::clamp(loops, -2147483647.0, 2147483647.0))});
}

// The event keys an entry crossed between its last time and its time, in unwrapped track time (a
// looping key at k stands at k + n x duration for every loop n). The play position counts as a
// tolerance ahead in the direction of play, so that steps summing to a key time reach it.
void FireEvents(SkelAnimationState* state, SkelTrackEntry* e) {
  const SkelAnimation* a = e->animation;
  const double from = e->lastTime, to = e->time, eps = kSkelTimeTolerance;
  const bool fresh = e->fresh, forward = to >= from;
  // Moved up before any return, so the next call starts where this one ended.
  e->lastTime = e->time;
  e->fresh = false;
  // A standing entry fires nothing, except on its first pass, when a key right at its start still
  // counts.
  if (from == to && !fresh) return;
  const double d = a->duration;
  // Forward: keys in (lo, hi], or [lo, hi] for a fresh entry; backward: keys in [lo, hi).
  const double lo = forward ? from + eps : to - eps, hi = forward ? to + eps : from - eps;
  auto inside = [&](double k) {
    return forward ? ((k > lo || (fresh && k >= from - eps)) && k <= hi) : (k >= lo && k < hi);
  };
  for (const SkelTimeline& t : a->timelines) {
    if (t.type != SKEL_TIMELINE_EVENT) continue;
    const size_t n = t.events.size();
    if (!e->loop || d <= 0) {
      // Played once: the position clamps into the animation.
      for (size_t j = 0; j < n; j++) {
        size_t i = forward ? j : n - 1 - j;
        double k = t.times[i];
        // Past the end both positions clamp to the duration: going from 3 to 4 with duration 2
        // gives 2 and 2, and a key at 2 does not fire a second time.
        double cl = std::clamp(from, 0.0, std::max(d, 0.0)), ct = std::clamp(to, 0.0, std::max(d, 0.0));
        bool in = forward ? ((k > cl + eps || (fresh && k >= cl - eps)) && k <= ct + eps)
                          : (k >= ct - eps && k < cl - eps);
        if (in) Queue(state, e, &t.events[i], k);
      }
      continue;
    }
    if (std::fabs(to - from) >= d) {
      // A whole loop or more: each key once, in the direction of play.
      for (size_t j = 0; j < n; j++) Queue(state, e, &t.events[forward ? j : n - 1 - j], to);
      continue;
    }
    // Less than a loop: the keys of at most three loops can lie between the two ends.
    const double base = std::floor(std::min(lo, hi) / d) * d - d;
    // base lies one loop before the loop of the lower end, because a key at the very end of a loop
    // stands at the start of the next. With duration 2 and a step from 4.5 to 5.5, the loops tried
    // start at 2, 4, 6 and 8, and a key at 0.8 fires at 4.8.
    for (int loop = 0; loop < 4; loop++) {
      // Backward play visits loops and keys from the latest down, so events queue in the order
      // they are crossed.
      int l = forward ? loop : 3 - loop;
      for (size_t j = 0; j < n; j++) {
        size_t i = forward ? j : n - 1 - j;
        double k = base + double(l) * d + t.times[i];
        if (inside(k)) Queue(state, e, &t.events[i], k);
      }
    }
  }
}

}  // namespace

void SkelAnimation_Apply(const SkelAnimation* a, SkelSkeleton* s, double time, bool loop, float alpha,
                         bool discrete) {
  if (!a || !s) return;
  float t = AnimationTime(a, time, loop);
  // Stored order matters: a deform checks the attachment its slot shows at that moment, which an
  // earlier timeline may just have changed.
  for (const SkelTimeline& tl : a->timelines) ApplyTimeline(tl, s, t, alpha, discrete);
}

// ---- mix durations ----

SkelAnimationStateData* SkelAnimationStateData_Create(SkelSkeletonData* data) {
  if (!data) return nullptr;
  SkelAnimationStateData* d = new SkelAnimationStateData();
  d->skeletonData = data;
  return d;
}

void SkelAnimationStateData_Dispose(SkelAnimationStateData* data) { delete data; }

void SkelAnimationStateData_SetMix(SkelAnimationStateData* d, const SkelAnimation* from,
                                   const SkelAnimation* to, float duration) {
  // Pairs are directed: a mix from one animation to another says nothing about the way back.
  // Setting a pair again replaces its duration.
  if (!from || !to) return;
  for (auto& m : d->mixes)
    if (m.first.first == from && m.first.second == to) {
      m.second = duration;
      return;
    }
  d->mixes.push_back({{from, to}, duration});
}

void SkelAnimationStateData_SetMixByName(SkelAnimationStateData* d, const char* from, const char* to,
                                         float duration) {
  const SkelAnimation* a = SkelSkeletonData_FindAnimation(d->skeletonData, from);
  const SkelAnimation* b = SkelSkeletonData_FindAnimation(d->skeletonData, to);
  // An unknown name leaves the mixes as they were.
  if (a && b) SkelAnimationStateData_SetMix(d, a, b, duration);
}

float SkelAnimationStateData_GetMix(const SkelAnimationStateData* d, const SkelAnimation* from,
                                    const SkelAnimation* to) {
  for (const auto& m : d->mixes)
    if (m.first.first == from && m.first.second == to) return m.second;
  return d->defaultMix;
}

// ---- track state ----

SkelAnimationState* SkelAnimationState_Create(SkelAnimationStateData* data) {
  if (!data) return nullptr;
  SkelAnimationState* s = new SkelAnimationState();
  // Borrowed, not copied: SetAnimation reads mix durations through it, so it has to outlive the
  // state.
  s->data = data;
  return s;
}

void SkelAnimationState_Dispose(SkelAnimationState* state) { delete state; }

SkelTrackEntry* SkelAnimationState_SetAnimation(SkelAnimationState* state, int32_t track,
                                                const SkelAnimation* animation, bool loop) {
  if (!state || !animation || track < 0 || track >= kSkelMaxTracks) return nullptr;
  // Tracks skipped over stay null, which is why the loops over tracks test each entry.
  if (size_t(track) >= state->tracks.size()) state->tracks.resize(size_t(track) + 1);
  auto entry = std::make_unique<SkelTrackEntry>();
  entry->animation = animation;
  entry->trackIndex = track;
  entry->loop = loop;
  std::unique_ptr<SkelTrackEntry>& slot = state->tracks[size_t(track)];
  if (slot) {
    float mix = SkelAnimationStateData_GetMix(state->data, slot->animation, animation);
    if (mix > 0) {
      // When A is fading into B and C is set, A is dropped and B fades out under C. So an entry
      // never carries a chain of more than one predecessor.
      slot->mixingFrom.reset();  // only the newest animation fades out
      entry->mixingFrom = std::move(slot);
      entry->mixDuration = mix;
    }
  }
  slot = std::move(entry);
  // The state owns the entry. The pointer ends with the track being cleared, the state being
  // disposed of, or a later animation replacing the entry and finishing its mix.
  return slot.get();
}

SkelTrackEntry* SkelAnimationState_GetCurrent(const SkelAnimationState* state, int32_t track) {
  if (!state || track < 0 || size_t(track) >= state->tracks.size()) return nullptr;
  return state->tracks[size_t(track)].get();
}

void SkelAnimationState_ClearTrack(SkelAnimationState* state, int32_t track) {
  if (!state || track < 0 || size_t(track) >= state->tracks.size()) return;
  // The skeleton keeps its last pose, and events already queued are still delivered.
  state->tracks[size_t(track)].reset();
}

void SkelAnimationState_ClearTracks(SkelAnimationState* state) {
  if (state) state->tracks.clear();
}

void SkelAnimationState_Update(SkelAnimationState* state, float delta) {
  // A NaN or infinity added once would stay in the track times for good.
  if (!state || !std::isfinite(delta)) return;
  for (auto& e : state->tracks) {
    if (!e) continue;
    // Time is not wrapped here, because FireEvents needs the full value to count loops. A negative
    // delta plays backward.
    e->time += delta;
    if (e->mixingFrom) {
      e->mixingFrom->time += delta;
      e->mixTime += delta;
    }
  }
}

// Tracks apply in ascending order, each blending over the result of those below.
void SkelAnimationState_ApplyPose(SkelAnimationState* state, SkelSkeleton* skeleton) {
  if (!state || !skeleton) return;
  for (auto& e : state->tracks) {
    if (!e) continue;
    float alpha = 1;
    if (SkelTrackEntry* from = e->mixingFrom.get()) {
      // The outgoing animation is laid down in full, then the new one is blended over it: 0.1 into
      // a mix of 0.4 gives alpha 0.25. Attachments and draw order are left to the new animation.
      SkelAnimation_Apply(from->animation, skeleton, from->time, from->loop, 1, false);
      FireEvents(state, from);
      alpha = e->mixDuration > 0 ? float(std::clamp(e->mixTime / e->mixDuration, 0.0, 1.0)) : 1.0f;
    }
    SkelAnimation_Apply(e->animation, skeleton, e->time, e->loop, alpha, true);
    FireEvents(state, e.get());
    // Dropped only after this pass, so the events the old entry crossed in its last step are still
    // queued.
    if (e->mixingFrom && e->mixTime >= e->mixDuration) e->mixingFrom.reset();
  }
}

void SkelAnimationState_DispatchEvents(SkelAnimationState* state) {
  // A listener that applies the state again returns from here, and the loop already running
  // delivers what it added.
  if (!state || state->dispatching) return;
  state->dispatching = true;
  // By index: the listener may queue more (it may apply this state again).
  for (size_t i = 0; i < state->queue.size(); i++) {
    // Copied, because a listener that queues more may make the vector reallocate.
    SkelQueuedEvent q = state->queue[i];
    if (state->listener) state->listener(state, q.trackIndex, SKEL_EVENT_USER, q.event, q.loopCount);
  }
  state->queue.clear();
  state->dispatching = false;
}

void SkelAnimationState_Apply(SkelAnimationState* state, SkelSkeleton* skeleton) {
  // The whole pose is finished before a listener runs, so listeners see all tracks applied.
  SkelAnimationState_ApplyPose(state, skeleton);
  SkelAnimationState_DispatchEvents(state);
}
