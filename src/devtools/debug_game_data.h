// The game-structure reply's sections (after its 12-byte header): VER_, CODE, OBJ_, SCRT, FUNC,
// CCOD and TMLN, each a four-character tag written as a u32 and its body.
#pragma once

class IBuffer;

void Debug_WriteGameStructure(IBuffer* b);
