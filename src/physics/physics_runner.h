// What the runner core asks of physics: start-up and shut-down, the built-ins, a runtime room's
// world, the bodies of instances of objects that use physics, and the motion phase of a room
// with a world.
#pragma once
#include <cstdint>

class CInstance;
class CRoom;

// Start-up: the built-in variables' physics services and the rooms' physics hooks. Shut-down: every
// fixture record and joint.
void Physics_Install();
void Physics_Shutdown();
// Adds the 98 physics built-ins to the function table (the registration driver's step).
void RegisterPhysicsFunctions();

// A room built from its template (the template's physics flag set): its own empty world with the
// template's scale, the room speed as update speed and the template's gravity.
void Physics_RoomBuilt(CRoom* room);
// The room's world goes (its bodies, joints and particles with it); instances keep no body.
void Physics_RoomCleared(CRoom* room);
// A new instance of an object that uses physics gets its body from the object's shape.
void Physics_CreateInstanceFixture(CInstance* instance, CRoom* room);
// The instance's body (with its joints) goes, and when its object uses physics it gets a new one in
// the room's world from the object's shape: after its object changed, and for a persistent
// instance entering a room.
void Physics_ReplaceInstanceBody(CInstance* instance, CRoom* room);
// The instance is going: its body and the body's joints go.
void Physics_InstanceDestroyed(CInstance* instance);
// The frame step's motion phase in a room with a world: the world's update; false when the
// current room has none (the ordinary motion and collision passes run).
bool Physics_MotionPhase(bool anyPath);
