// The layer records of saved games: every layer of a room with its background, tile-map, sprite
// and tile elements (instances go back on their layers when the saved instances are restored).
// The loading, copying and room start and end operations are declared with the layer model.
#pragma once
#include <cstdint>

class CRoom;
class CSaveBuffer;
class IValueStream;

// Writes the room's layer count and records; false when the stream refused an item.
bool Layer_SaveRoom(CRoom* room, IValueStream* buffer);
// Reads one saved layer record into the room (inserted by depth, elements with new ids); false,
// with whatever was read so far left in the room, when the record is cut short or a count does not
// fit the bytes left. A null room reads and links nothing.
bool Layer_ReadSaved(CRoom* room, CSaveBuffer* buffer);
