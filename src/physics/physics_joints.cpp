// The joint registry, the joints' value codes, and the world's joint constructors.
#include <cmath>
#include <map>
#include <unordered_map>
#include <vector>

#include "physics/physics_checks.h"
#include "physics/physics_joint.h"
#include "physics/physics_object.h"
#include "physics/physics_world.h"

namespace {

// Owns the records. Both tables gain and lose an entry together, and the pointer entry must go
// before its joint is freed, since a later joint could get the same address.
std::map<int32_t, CPhysicsJoint*> s_joints;
std::unordered_map<const b2Joint*, CPhysicsJoint*> s_byJoint;
// The last id given out. It is raised before use, so the first joint gets 1, and 0 in an empty
// gearOf slot matches no joint.
int32_t s_lastId = 0;

// Wakes both bodies even when the value being set equals the old one. A sleeping body is not
// solved, so its motor would have no effect.
void Wake(b2Joint* j) {
  j->GetBodyA()->SetAwake(true);
  j->GetBodyB()->SetAwake(true);
}

// Always returns false, so a caller can report and fail in one statement. Functions that return an
// id write "Refuse(...), -1" instead.
bool Refuse(const char* condition) {
  Physics_ReportRefusal(condition);
  return false;
}

// Stops at the first bad value, so one call makes at most one report. Callers pass lengths already
// multiplied by the scale, so the numbers tested are the ones the engine gets.
bool AllOk(std::initializer_list<double> values) {
  for (double v : values)
    if (!Physics_ValueOk(v)) return Refuse("b2IsValid(value)");
  return true;
}

// Turns a frequency into a rotational spring using the bodies' combined inertia. With a combined
// inertia of 2, 1 Hz and ratio 0.5, stiffness is 2 * 6.283² = 78.96 and damping 2 * 2 * 0.5 *
// 6.283 = 12.57. Zero for both means a rigid weld to the engine.
void AngularStiffness(float frequency, float ratio, const b2Body* a, const b2Body* b, float* stiffness,
                      float* damping) {
  if (frequency == 0) {
    *stiffness = *damping = 0;
    return;
  }
  b2AngularStiffness(*stiffness, *damping, frequency, ratio, a, b);
}

}  // namespace

// The same conversion for movement along a line, with the bodies' combined mass. Masses 2 and 2
// combine to 1, so 1 Hz gives a stiffness of 39.48. A static body has mass 0, and then the other
// body's mass counts alone.
void PhysicsJoint_LinearStiffness(float frequency, float ratio, const b2Body* a, const b2Body* b,
                                  float* stiffness, float* damping) {
  if (frequency == 0) {
    *stiffness = *damping = 0;
    return;
  }
  b2LinearStiffness(*stiffness, *damping, frequency, ratio, a, b);
}

// ---------------------------------------------------------------------------------------------
// Registry

CPhysicsJoint* PhysicsJoint_Create(CPhysicsWorld* world, const b2JointDef* def, int32_t kind) {
  // The engine is locked during a step, contact callbacks included, and cannot add joints then.
  // Testing first means a refused call uses up no id.
  if (world->world->IsLocked()) {
    Physics_ReportRefusal("IsLocked() == false");
    return nullptr;
  }
  auto* r = new CPhysicsJoint();
  r->world = world;
  // The engine copies what it needs from the definition, so callers can pass a local one.
  r->joint = world->world->CreateJoint(def);
  r->id = ++s_lastId;
  r->kind = kind;
  s_joints[r->id] = r;
  s_byJoint[r->joint] = r;
  return r;
}

CPhysicsJoint* PhysicsJoint_Find(int32_t id) {
  auto it = s_joints.find(id);
  return it == s_joints.end() ? nullptr : it->second;
}

CPhysicsJoint* PhysicsJoint_FindByJoint(const b2Joint* joint) {
  auto it = s_byJoint.find(joint);
  return it == s_byJoint.end() ? nullptr : it->second;
}

// An unknown id returns false quietly; a locked world returns false with a report. The recursion
// goes one level deep, because gears couple only revolute and prismatic joints, never other gears.
bool PhysicsJoint_Delete(int32_t id) {
  CPhysicsJoint* r = PhysicsJoint_Find(id);
  if (!r) return false;
  // Tested before anything is removed, so a refused deletion leaves the tables and the gears
  // whole.
  if (r->world->world->IsLocked()) return Refuse("IsLocked() == false");
  // A gear over this joint would go on using it: it goes first.
  std::vector<int32_t> gears;
  // The ids are gathered first because each deletion erases from the map being walked. With gear 3
  // over joints 1 and 2, deleting 1 gathers 3, removes it, then removes 1; joint 2 stays.
  for (auto& e : s_joints)
    if (e.second->kind == kJointGear && (e.second->gearOf[0] == id || e.second->gearOf[1] == id))
      gears.push_back(e.first);
  for (int32_t g : gears) PhysicsJoint_Delete(g);
  // The record is freed last: its joint pointer is the key for the second table and the argument
  // for the engine, and its world pointer finds the engine world.
  s_joints.erase(id);
  s_byJoint.erase(r->joint);
  r->world->world->DestroyJoint(r->joint);
  delete r;
  return true;
}

// Uses the engine joint pointer only as a key and never follows it, and calls nothing on the
// engine world.
void PhysicsJoint_ForgetWorld(CPhysicsWorld* world) {
  for (auto it = s_joints.begin(); it != s_joints.end();) {
    if (it->second->world == world) {
      s_byJoint.erase(it->second->joint);
      delete it->second;
      // Erasing returns the next entry; stepping on from the erased one would be invalid.
      it = s_joints.erase(it);
    } else {
      ++it;
    }
  }
}

// Only the records are freed here; no engine joint is destroyed. As the ids restart, one kept from
// before would name a new joint.
void PhysicsJoint_FreeAll() {
  for (auto& e : s_joints) delete e.second;
  s_joints.clear();
  s_byJoint.clear();
  s_lastId = 0;
}

int32_t PhysicsJoint_Count() { return int32_t(s_joints.size()); }

// Ids are global, so the deletion runs in the world stored in the joint's record.
bool CPhysicsWorld::DeleteJoint(int32_t id) {
  CPhysicsJoint* r = PhysicsJoint_Find(id);
  return r && PhysicsJoint_Delete(id);
}

void CPhysicsWorld::DeleteAllJoints() {
  // Deleting frees the nodes of the engine's list, so ids are collected before the first deletion.
  // A gear already removed along with one of its joints is simply not found when its turn comes.
  std::vector<int32_t> ids;
  for (b2Joint* j = world->GetJointList(); j; j = j->GetNext())
    if (CPhysicsJoint* r = PhysicsJoint_FindByJoint(j)) ids.push_back(r->id);
  for (int32_t id : ids) PhysicsJoint_Delete(id);
}

// ---------------------------------------------------------------------------------------------
// Values

void CPhysicsJoint::EnableMotor(bool on) {
  // The kind decides which engine class the joint is cast to, so it must match the definition the
  // joint was made from. Kinds without a motor ignore the call.
  switch (kind) {
    case kJointRevolute:
      Wake(joint);
      static_cast<b2RevoluteJoint*>(joint)->EnableMotor(on);
      break;
    case kJointPrismatic:
      Wake(joint);
      static_cast<b2PrismaticJoint*>(joint)->EnableMotor(on);
      break;
    case kJointWheel:
      Wake(joint);
      static_cast<b2WheelJoint*>(joint)->EnableMotor(on);
      break;
    default: break;
  }
}

// Lengths and positions are divided by the world's scale to return to the caller's units. A code
// that does not apply to this kind reads as 0.
double CPhysicsJoint::GetValue(int32_t code) const {
  float scale = world->scale;
  // About 0.0167 at an update speed of 60. The engine's getters multiply the stored impulse by
  // this factor, so codes 4, 5, 6, 9 and 13 vary with the update speed.
  float step = 1.0f / float(world->updateSpeed);
  // Each pointer below is set only when the kind matches, so the cases can test the pointer
  // instead of the kind.
  auto* revolute = kind == kJointRevolute ? static_cast<b2RevoluteJoint*>(joint) : nullptr;
  auto* prismatic = kind == kJointPrismatic ? static_cast<b2PrismaticJoint*>(joint) : nullptr;
  auto* wheel = kind == kJointWheel ? static_cast<b2WheelJoint*>(joint) : nullptr;
  // Shared by two kinds, so a non-null pointer does not tell them apart. Codes 15 and 22 therefore
  // test the kind itself.
  auto* distance =
      kind == kJointDistance || kind == kJointRope ? static_cast<b2DistanceJoint*>(joint) : nullptr;
  auto* pulley = kind == kJointPulley ? static_cast<b2PulleyJoint*>(joint) : nullptr;
  auto* weld = kind == kJointWeld ? static_cast<b2WeldJoint*>(joint) : nullptr;
  auto* friction = kind == kJointFriction ? static_cast<b2FrictionJoint*>(joint) : nullptr;
  switch (code) {
    case 0: return joint->GetAnchorA().x / scale;
    case 1: return joint->GetAnchorA().y / scale;
    case 2: return joint->GetAnchorB().x / scale;
    case 3: return joint->GetAnchorB().y / scale;
    // Read "at one step's length", as scripts have always seen these values.
    case 4: return joint->GetReactionForce(step).x;
    case 5: return joint->GetReactionForce(step).y;
    case 6: return joint->GetReactionTorque(step);
    case 7:
      if (revolute) return revolute->GetMotorSpeed();
      if (prismatic) return prismatic->GetMotorSpeed();
      if (wheel) return wheel->GetMotorSpeed();
      return 0;
    // Angles here are in radians, while the limits under codes 19 and 20 are converted to degrees.
    case 8:
      if (revolute) return revolute->GetJointAngle();
      if (weld) return weld->GetReferenceAngle();
      return 0;
    case 9:
      if (revolute) return revolute->GetMotorTorque(step);
      if (wheel) return wheel->GetMotorTorque(step);
      return 0;
    case 10:
      if (revolute) return revolute->GetMaxMotorTorque();
      if (wheel) return wheel->GetMaxMotorTorque();
      return 0;
    case 11:
      if (prismatic) return prismatic->GetJointTranslation() / scale;
      if (wheel) return wheel->GetJointTranslation() / scale;
      return 0;
    // A prismatic joint gives a speed along its axis, not divided by the scale; a wheel gives a
    // turning speed in radians per second.
    case 12:
      if (prismatic) return prismatic->GetJointSpeed();
      if (wheel) return wheel->GetJointAngularSpeed();
      return 0;
    case 13: return prismatic ? prismatic->GetMotorForce(step) : 0;
    case 14: return prismatic ? prismatic->GetMaxMotorForce() : 0;
    case 15:
      if (kind == kJointDistance) return distance->GetLength() / scale;
      if (pulley) return pulley->GetLengthA() / scale;
      return 0;
    case 16: return pulley ? pulley->GetLengthB() / scale : 0;
    // Read from the record, because the engine holds only the stiffness and damping computed from
    // these two numbers.
    case 17: return kind == kJointDistance || wheel || weld ? dampingRatio : 0;
    case 18: return kind == kJointDistance || wheel || weld ? frequency : 0;
    case 19: return revolute ? double(Physics_ToDegrees(revolute->GetLowerLimit())) : 0;
    case 20: return revolute ? double(Physics_ToDegrees(revolute->GetUpperLimit())) : 0;
    case 21: return revolute && revolute->IsLimitEnabled() ? 1 : 0;
    case 22: return kind == kJointRope ? distance->GetMaxLength() / scale : 0;
    case 23: return friction ? friction->GetMaxTorque() : 0;
    case 24: return friction ? friction->GetMaxForce() : 0;
    default: return 0;
  }
}

namespace {

// A distance joint without a spring is a rod (its limits at its length); with one, a spring
// between free limits.
void ShapeDistance(b2DistanceJoint* d, float length, float frequency, float ratio) {
  // The engine clamps each length limit against the other, so the order matters. Growing a rod
  // from 2 to 5 with the old maximum still in place would hold the minimum at 2, so the maximum is
  // opened first. Shrinking from 5 to 3 needs the minimum lowered before the maximum, or the
  // maximum would stay at 5.
  float stiffness, damping;
  PhysicsJoint_LinearStiffness(frequency, ratio, d->GetBodyA(), d->GetBodyB(), &stiffness, &damping);
  d->SetStiffness(stiffness);
  d->SetDamping(damping);
  // The engine raises a length that is too short to its own small minimum, so the limits use the
  // returned length, not the requested one.
  float l = d->SetLength(length);
  d->SetMaxLength(b2_maxFloat);
  if (frequency == 0) {
    d->SetMinLength(l);
    d->SetMaxLength(l);
  } else {
    d->SetMinLength(0);
  }
}

}  // namespace

// Uses the same codes as GetValue. A code that the joint's kind does not handle is ignored without
// a report.
void CPhysicsJoint::SetValue(int32_t code, float value) {
  if (!Physics_ValueOk(value)) {
    Refuse("b2IsValid(value)");
    return;
  }
  float scale = world->scale;
  switch (kind) {
    case kJointRevolute: {
      auto* j = static_cast<b2RevoluteJoint*>(joint);
      // The comma keeps both calls under the one condition.
      if (code == 7) Wake(joint), j->SetMotorSpeed(value);
      if (code == 10) j->SetMaxMotorTorque(value);
      // Each code replaces one limit, given in degrees, and keeps the other. With limits of -45
      // and 45, setting the lower to 90 is refused; to move to 90 and 120, set the upper limit
      // first.
      if (code == 19 || code == 20) {
        float lower = code == 19 ? Physics_ToRadians(value) : j->GetLowerLimit();
        float upper = code == 20 ? Physics_ToRadians(value) : j->GetUpperLimit();
        if (!(lower <= upper)) {
          Refuse("lower <= upper");
          return;
        }
        j->SetLimits(lower, upper);
      }
      // A number stands in for a flag: 1 turns the limits on, and 0.5 or less turns them off.
      if (code == 21) j->EnableLimit(value > 0.5f);
      break;
    }
    case kJointPrismatic: {
      auto* j = static_cast<b2PrismaticJoint*>(joint);
      if (code == 7) Wake(joint), j->SetMotorSpeed(value);
      if (code == 14) j->SetMaxMotorForce(value);
      break;
    }
    case kJointWheel: {
      auto* j = static_cast<b2WheelJoint*>(joint);
      if (code == 7) Wake(joint), j->SetMotorSpeed(value);
      if (code == 10) j->SetMaxMotorTorque(value);
      // The new number goes into the record first, then both engine values are recomputed, since
      // damping depends on frequency and ratio together. The bodies' masses at this moment are
      // used.
      if (code == 17 || code == 18) {
        (code == 17 ? dampingRatio : frequency) = value;
        float stiffness, damping;
        PhysicsJoint_LinearStiffness(frequency, dampingRatio, j->GetBodyA(), j->GetBodyB(), &stiffness,
                                     &damping);
        j->SetStiffness(stiffness);
        j->SetDamping(damping);
      }
      break;
    }
    case kJointWeld: {
      auto* j = static_cast<b2WeldJoint*>(joint);
      // A weld is soft only in rotation, so its spring is made from inertia, not mass.
      if (code == 17 || code == 18) {
        (code == 17 ? dampingRatio : frequency) = value;
        float stiffness, damping;
        AngularStiffness(frequency, dampingRatio, j->GetBodyA(), j->GetBodyB(), &stiffness, &damping);
        j->SetStiffness(stiffness);
        j->SetDamping(damping);
      }
      break;
    }
    case kJointDistance: {
      auto* j = static_cast<b2DistanceJoint*>(joint);
      // Passing the stored frequency keeps a rod a rod and a spring a spring at the new length.
      if (code == 15) ShapeDistance(j, value * scale, frequency, dampingRatio);
      if (code == 17 || code == 18) {
        (code == 17 ? dampingRatio : frequency) = value;
        // The length read back is already in metres, so it is not scaled again. Setting the
        // frequency to 0 turns a spring into a rod at its rest length.
        ShapeDistance(j, j->GetLength(), frequency, dampingRatio);
      }
      break;
    }
    case kJointRope:
      if (code == 22) {
        auto* j = static_cast<b2DistanceJoint*>(joint);
        // Both lengths move together, as they were equal at creation. The lower limit stays put,
        // so the bodies can still come closer.
        j->SetLength(value * scale);
        j->SetMaxLength(value * scale);
      }
      break;
    case kJointFriction: {
      auto* j = static_cast<b2FrictionJoint*>(joint);
      // Negative limits would trip the engine's own assertion, so they are refused here, before
      // the joint is touched.
      if ((code == 23 || code == 24) && !(value >= 0)) {
        Refuse(code == 23 ? "b2IsValid(torque) && torque >= 0.0f" : "b2IsValid(force) && force >= 0.0f");
        return;
      }
      if (code == 23) j->SetMaxTorque(value);
      if (code == 24) j->SetMaxForce(value);
      break;
    }
    default: break;
  }
}

// ---------------------------------------------------------------------------------------------
// Constructors

namespace {

// Two different bodies that can be joined; both are woken.
bool Prepare(CPhysicsObject* a, CPhysicsObject* b, CPhysicsWorld* w) {
  // A missing object or body fails quietly; the tests after this one report their reason.
  if (!a || !b || !a->body || !b->body) return false;
  if (a->world != w || b->world != w) return Refuse("bodyA->GetWorld() == bodyB->GetWorld() == world");
  if (a->body == b->body) return Refuse("def->bodyA != def->bodyB");
  // PhysicsJoint_Create tests this too, but testing here keeps a refused call from waking the
  // bodies.
  if (w->world->IsLocked()) return Refuse("IsLocked() == false");
  a->body->SetAwake(true);
  b->body->SetAwake(true);
  return true;
}

// Real ids start at 1, so -1 can only mean failure.
int32_t Made(CPhysicsJoint* r) { return r ? r->id : -1; }

}  // namespace

int32_t CPhysicsWorld::CreateDistanceJoint(CPhysicsObject* a, CPhysicsObject* b, float x1, float y1, float x2,
                                           float y2, bool collide) {
  // Anchors are world points in the caller's units: at a scale of 0.1, an x of 50 becomes 5
  // metres. Values are checked before Prepare, so a bad one wakes nothing.
  if (!AllOk({x1 * scale, y1 * scale, x2 * scale, y2 * scale}) || !Prepare(a, b, this)) return -1;
  b2DistanceJointDef d;
  // Sets the length and both limits to the present distance between the anchors. With no stiffness
  // that makes a rod, matching the record's frequency of 0.
  d.Initialize(a->body, b->body, b2Vec2(x1 * scale, y1 * scale), b2Vec2(x2 * scale, y2 * scale));
  d.stiffness = d.damping = 0;
  d.collideConnected = collide;
  return Made(PhysicsJoint_Create(this, &d, kJointDistance));
}

int32_t CPhysicsWorld::CreateRopeJoint(CPhysicsObject* a, CPhysicsObject* b, float x1, float y1, float x2,
                                       float y2, float maxLength, bool collide) {
  if (!AllOk({x1 * scale, y1 * scale, x2 * scale, y2 * scale, maxLength * scale}) || !Prepare(a, b, this))
    return -1;
  // A rope holds its bodies within its length and lets them come closer: a distance joint whose
  // upper limit alone acts.
  b2DistanceJointDef d;
  // Filled in by hand because Initialize would fix the length at the anchors' present distance.
  // Anchors must then be given in each body's own coordinates.
  d.bodyA = a->body;
  d.bodyB = b->body;
  d.localAnchorA = a->body->GetLocalPoint(b2Vec2(x1 * scale, y1 * scale));
  d.localAnchorB = b->body->GetLocalPoint(b2Vec2(x2 * scale, y2 * scale));
  d.maxLength = maxLength * scale;
  d.length = d.maxLength;
  // Must be below the maximum, or the engine would treat the joint as a rigid rod.
  d.minLength = 0;
  d.stiffness = d.damping = 0;
  d.collideConnected = collide;
  return Made(PhysicsJoint_Create(this, &d, kJointRope));
}

int32_t CPhysicsWorld::CreateRevoluteJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y,
                                           float lower, float upper, bool limit, float maxTorque, float speed,
                                           bool motor, bool collide) {
  // The angle limits go to the engine as given, in radians, unlike the degrees SetValue takes.
  if (!AllOk({x * scale, y * scale, lower, upper, maxTorque, speed})) return -1;
  if (!(lower <= upper)) return Refuse("lower <= upper"), -1;
  if (!Prepare(a, b, this)) return -1;
  b2RevoluteJointDef d;
  // Records the bodies' present relative angle as the zero for the limits. Bodies at 30 and 75
  // degrees start with a joint angle of 0, not 45.
  d.Initialize(a->body, b->body, b2Vec2(x * scale, y * scale));
  d.lowerAngle = lower;
  d.upperAngle = upper;
  d.enableLimit = limit;
  d.maxMotorTorque = maxTorque;
  d.motorSpeed = speed;
  d.enableMotor = motor;
  d.collideConnected = collide;
  return Made(PhysicsJoint_Create(this, &d, kJointRevolute));
}

int32_t CPhysicsWorld::CreatePrismaticJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y, float ax,
                                            float ay, float lower, float upper, bool limit, float maxForce,
                                            float speed, bool motor, bool collide) {
  // The axis is only a direction, which the engine normalizes, so it is not scaled. The
  // translation limits are lengths and are.
  if (!AllOk({x * scale, y * scale, ax, ay, lower * scale, upper * scale, maxForce, speed})) return -1;
  if (!(lower * scale <= upper * scale)) return Refuse("m_lowerTranslation <= m_upperTranslation"), -1;
  if (!Prepare(a, b, this)) return -1;
  b2PrismaticJointDef d;
  d.Initialize(a->body, b->body, b2Vec2(x * scale, y * scale), b2Vec2(ax, ay));
  d.lowerTranslation = lower * scale;
  d.upperTranslation = upper * scale;
  d.enableLimit = limit;
  d.maxMotorForce = maxForce;
  d.motorSpeed = speed;
  d.enableMotor = motor;
  d.collideConnected = collide;
  return Made(PhysicsJoint_Create(this, &d, kJointPrismatic));
}

int32_t CPhysicsWorld::CreatePulleyJoint(CPhysicsObject* a, CPhysicsObject* b, float gx1, float gy1,
                                         float gx2, float gy2, float lx1, float ly1, float lx2, float ly2,
                                         float ratio, bool collide) {
  // The ground anchors are world points and are scaled. The body anchors are in each body's own
  // coordinates and are used unscaled.
  if (!AllOk({gx1 * scale, gy1 * scale, gx2 * scale, gy2 * scale, lx1, ly1, lx2, ly2, ratio})) return -1;
  if (!(ratio > 1.19209289550781250000000000000000000e-7F)) return Refuse("ratio > b2_epsilon"), -1;
  if (!Prepare(a, b, this)) return -1;
  b2PulleyJointDef d;
  // Initialize wants world points, so the body anchors are converted. The engine then keeps
  // lengthA + ratio * lengthB constant: at ratio 2, side A gives 2 metres for each metre side B
  // takes.
  d.Initialize(a->body, b->body, b2Vec2(gx1 * scale, gy1 * scale), b2Vec2(gx2 * scale, gy2 * scale),
               a->body->GetWorldPoint(b2Vec2(lx1, ly1)), b->body->GetWorldPoint(b2Vec2(lx2, ly2)), ratio);
  d.collideConnected = collide;
  return Made(PhysicsJoint_Create(this, &d, kJointPulley));
}

int32_t CPhysicsWorld::CreateWheelJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y, float ax,
                                        float ay, bool motor, float maxTorque, float speed, float frequency,
                                        float dampingRatio, bool collide) {
  if (!AllOk({x * scale, y * scale, ax, ay, maxTorque, speed, frequency, dampingRatio}) ||
      !Prepare(a, b, this))
    return -1;
  b2WheelJointDef d;
  d.Initialize(a->body, b->body, b2Vec2(x * scale, y * scale), b2Vec2(ax, ay));
  d.enableMotor = motor;
  d.maxMotorTorque = maxTorque;
  d.motorSpeed = speed;
  PhysicsJoint_LinearStiffness(frequency, dampingRatio, a->body, b->body, &d.stiffness, &d.damping);
  d.collideConnected = collide;
  CPhysicsJoint* r = PhysicsJoint_Create(this, &d, kJointWheel);
  // Kept so that a later change to one of them can recompute the spring with the other.
  if (r) r->frequency = frequency, r->dampingRatio = dampingRatio;
  return Made(r);
}

int32_t CPhysicsWorld::CreateWeldJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y, float angle,
                                       float frequency, float dampingRatio, bool collide) {
  // The sign is flipped on the way in: an angle of 90 becomes about -1.571 radians. Converted
  // first so that the check covers the result.
  float reference = Physics_ToRadians(-double(angle));
  if (!AllOk({x * scale, y * scale, reference, frequency, dampingRatio}) || !Prepare(a, b, this)) return -1;
  b2WeldJointDef d;
  d.Initialize(a->body, b->body, b2Vec2(x * scale, y * scale));
  // Must follow Initialize, which sets the reference angle from the bodies' present rotation.
  d.referenceAngle = reference;
  AngularStiffness(frequency, dampingRatio, a->body, b->body, &d.stiffness, &d.damping);
  d.collideConnected = collide;
  CPhysicsJoint* r = PhysicsJoint_Create(this, &d, kJointWeld);
  if (r) r->frequency = frequency, r->dampingRatio = dampingRatio;
  return Made(r);
}

int32_t CPhysicsWorld::CreateFrictionJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y,
                                           float maxForce, float maxTorque, bool collide) {
  if (!AllOk({x * scale, y * scale, maxForce, maxTorque})) return -1;
  if (!(maxForce >= 0)) return Refuse("b2IsValid(force) && force >= 0.0f"), -1;
  if (!(maxTorque >= 0)) return Refuse("b2IsValid(torque) && torque >= 0.0f"), -1;
  if (!Prepare(a, b, this)) return -1;
  b2FrictionJointDef d;
  d.Initialize(a->body, b->body, b2Vec2(x * scale, y * scale));
  d.maxForce = maxForce;
  d.maxTorque = maxTorque;
  d.collideConnected = collide;
  return Made(PhysicsJoint_Create(this, &d, kJointFriction));
}

int32_t CPhysicsWorld::CreateGearJoint(CPhysicsObject* a, CPhysicsObject* b, CPhysicsJoint* j1,
                                       CPhysicsJoint* j2, float ratio) {
  // The engine's gear can couple only these two kinds. Other kinds and missing joints give -1
  // without a report.
  auto coupled = [](const CPhysicsJoint* j) {
    return j->kind == kJointRevolute || j->kind == kJointPrismatic;
  };
  if (!j1 || !j2 || !coupled(j1) || !coupled(j2)) return -1;
  if (j1->world != this || j2->world != this) return Refuse("joint1 and joint2 in this world"), -1;
  if (!AllOk({ratio}) || !Prepare(a, b, this)) return -1;
  b2GearJointDef d;
  d.bodyA = a->body;
  d.bodyB = b->body;
  d.joint1 = j1->joint;
  d.joint2 = j2->joint;
  // The engine holds coordinate1 + ratio * coordinate2 constant: at ratio 2, the first joint moves
  // by 2 for each -1 of the second.
  d.ratio = ratio;
  d.collideConnected = false;
  CPhysicsJoint* r = PhysicsJoint_Create(this, &d, kJointGear);
  // PhysicsJoint_Delete finds the gear through these ids, so it goes before either joint it
  // depends on.
  if (r) r->gearOf[0] = j1->id, r->gearOf[1] = j2->id;
  return Made(r);
}
