// Golden pictures: a presented frame compared pixel for pixel with tests/golden/<name>.png.
#pragma once
#include <cstdint>
#include <string>

// With KQ_UPDATE_GOLDEN=1 the golden picture is written instead; on a mismatch the frame goes beside
// it as <name>.actual.png. Returns "" when equal, else why not. `bgra` holds B, G, R, A rows of
// width * 4 bytes; the alpha is ignored (a presented frame is opaque).
std::string Golden_MatchFrame(const uint8_t* bgra, int width, int height, const std::string& name);
