// A small game for the room, instance, variable-access and with-block tests, written with the
// builder library and loaded in process as embedded data.
//
// Objects: 0 oBase, 1 oKid <- oBase, 2 oKeeper (persistent), 3 oOther, 4 oDeep (depth 50).
// Rooms (order 0, 1, 3; slot 2 empty):
//   0 rStart  854 x 480, caption "Start", creation code; placed: oBase 100001 (10, 20, creation
//             code), oKid 100002, oKeeper 100003, nothing (object -1) 100004, oOther 100005;
//             tiles 20000001 (depth 10), 20000002 (depth 1000000); background 0 visible, speed 2, 3
//   1 rNext   persistent; placed oBase 100010
//   3 rLast   no instances, no tiles
// The last placed id is 100010, so the first instance made at run time gets 100011.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

enum RoomsTestObject : int32_t { O_BASE, O_KID, O_KEEPER, O_OTHER, O_DEEP };

// Names of the compiled functions run so far ("<name>:<self id>").
std::vector<std::string>& RoomsTrace();

// Builds and loads the game (rooms installed, data checked, chunks dispatched), clearing every
// running room first; fails the test on an error.
void LoadRoomsGame();
// Builds the game, applies the patch to its bytes and loads it; the load result.
bool LoadPatchedRoomsGame(void (*patch)(std::vector<uint8_t>* bytes), std::string* error);

// Byte offset (from the container's start) of room i's record in built bytes; 0 for an empty slot.
uint32_t RoomRecordOffset(const std::vector<uint8_t>& bytes, int32_t room);
uint32_t ReadU32(const std::vector<uint8_t>& bytes, uint32_t at);
void WriteU32(std::vector<uint8_t>* bytes, uint32_t at, uint32_t value);
