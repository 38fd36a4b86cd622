// The hand-written test skeleton ("hero": bones root, body, arm; slots hitbox, torso, arm; skins
// default, red, blue; events shout and footstep; animations walk and jump) and its atlas, read from
// tests/skeleton/data.
#pragma once
#include <memory>
#include <string>

#include "platform/skeleton/skeleton_runtime.h"

// The bytes of a file of tests/skeleton/data ("" when it cannot be read).
std::string SkeletonTestFile(const char* name);

// The hero's atlas and data, read once per call; owned by the object.
struct HeroData {
  HeroData();
  ~HeroData();
  SkelAtlas* atlas = nullptr;
  SkelJson* json = nullptr;
  SkelSkeletonData* data = nullptr;
  std::string error;
};
