// The level achievements: the levels that earn them, their Steam names and the store game service's
// identifiers (18-character texts; this build's own placeholders, never sent where the service is
// absent). The level-passed script and the continue script post them.
#pragma once
#include <cstdint>

#include "game/kit/kit.h"

namespace puzzle {

struct LevelAchievement {
  int32_t level;
  const char* steam[2];  // in order; the second may be null
  const char* store[2];
};

inline constexpr LevelAchievement kLevelAchievements[] = {
    {3, {"FirstSteps", nullptr}, {"PELMORA_ACH_LVL003", nullptr}},
    {10, {"GrassLand_Part1Finished", nullptr}, {"PELMORA_ACH_LVL010", nullptr}},
    {20, {"GrassLandCompleted", nullptr}, {"PELMORA_ACH_LVL020", nullptr}},
    {30, {"SandLand_Part1Finished", nullptr}, {"PELMORA_ACH_LVL030", nullptr}},
    {40, {"SandLandCompleted", nullptr}, {"PELMORA_ACH_LVL040", nullptr}},
    {50, {"CandyLand_Part1Finished", nullptr}, {"PELMORA_ACH_LVL050", nullptr}},
    {60, {"CandyLandCompleted", nullptr}, {"PELMORA_ACH_LVL060", nullptr}},
    {70, {"PatchLand_Part1Finished", nullptr}, {"PELMORA_ACH_LVL070", nullptr}},
    {80, {"PatchLandCompleted", nullptr}, {"PELMORA_ACH_LVL080", nullptr}},
    {90, {"PixelLand_Part1Finished", nullptr}, {"PELMORA_ACH_LVL090", nullptr}},
    {100, {"PixelLandCompleted", "PelmoraCompleted"}, {"PELMORA_ACH_LVL100", "PELMORA_ACH_FINISH"}},
};

// Posts a row: the store service's identifiers on Android (under one availability test), the Steam
// names on Windows (each set unless Steam reports it unlocked); nothing elsewhere.
void PostLevelAchievement(const kq::Ctx& c, const LevelAchievement& row);

// The level number of a level room's name ("room_level1" .. "room_level100"), else 0.
int32_t LevelOfRoomName(const kq::Value& name);

}  // namespace puzzle
