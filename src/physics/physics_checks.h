// Checks made before every call into the physics engine that the engine would refuse by stopping
// the process. Debian's engine is built with its assertions on, so a bad polygon, a chain with
// points on top of each other, limits out of order or a value that is not a number must never
// reach it: each check answers whether the call is safe and, when not, the text of the condition
// that fails (the runner reports it as a non-fatal error and skips the call).
//
// The polygon and mass checks follow the engine's own arithmetic step by step in single precision,
// so that they refuse what the engine would stop on, with a thin margin where rounding decides.
#pragma once
#include <cstdint>

#include <box2d/box2d.h>

// A number the engine can take: finite and below 1e9 in size (larger values overflow the squares
// and products of its arithmetic).
bool Physics_ValueOk(double v);
// A coordinate or length of a shape: finite and at most 1e6 metres (its mass sums fourth powers).
bool Physics_LengthOk(double v);

// The points that b2PolygonShape::Set accepts: 3 to 8 points whose welded convex hull has at
// least 3 vertices, edges of non-zero length and an area above the engine's epsilon.
bool Physics_PolygonOk(const b2Vec2* points, int32_t count, const char** why);
// A polygon shape (made by Set or SetAsBox) whose mass can be computed: its area is positive.
bool Physics_PolygonAreaOk(const b2PolygonShape& shape, const char** why);

// Points that b2ChainShape::CreateChain (open) or CreateLoop (closed) accepts: at least 2 (open) or
// 3 (closed) points, consecutive points (and, for a loop, the last and the first) farther apart
// than the engine's linear slop.
bool Physics_ChainOk(const b2Vec2* points, int32_t count, bool closed, const char** why);
// An edge whose length is above the linear slop (a shorter one stops the engine's edge collision).
bool Physics_EdgeOk(b2Vec2 a, b2Vec2 b, const char** why);

// b2Body::ResetMassData is sound for the body with its fixtures and, when `extra` is given, a
// shape of that density created in front of them: the inertia about the centre of mass stays
// positive and finite. fixedRotation: the body's own flag when negative, else 0 or 1 as it will be.
bool Physics_MassOk(const b2Body* body, const b2Shape* extra, float extraDensity, int32_t fixedRotation,
                    const char** why);
// The same for a list of shapes and densities in the body's fixture order (newest first).
bool Physics_MassOkShapes(const b2Shape* const* shapes, const float* densities, int32_t count,
                          bool fixedRotation, const char** why);
// The same after b2Fixture::SetDensity (fixture's density replaced by `density`).
bool Physics_MassOkWithDensity(const b2Body* body, const b2Fixture* fixture, float density, const char** why);
// b2Body::SetMassData with these values is sound for the body.
bool Physics_MassDataOk(const b2Body* body, float mass, b2Vec2 centre, float inertia, const char** why);
