/*
 * Reads the test files whole into memory, then builds the atlas first and the skeleton data
 * against it; failure at either step leaves data null.
 */
#include "tests/skeleton/skeleton_test_data.h"

#include <fstream>
#include <sstream>

std::string SkeletonTestFile(const char* name) {
  std::string path = KQ_SKELETON_DATA_DIR;
  path += '/';
  path += name;
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

HeroData::HeroData() {
  std::string atlasText = SkeletonTestFile("hero.atlas"), jsonText = SkeletonTestFile("hero.json");
  atlas = SkelAtlas_Create(atlasText.data(), atlasText.size(), "", nullptr, &error);
  // Returning early still counts as constructed, so the destructor runs with json and data null.
  if (!atlas) return;
  json = SkelJson_Create(atlas);
  data = SkelJson_ReadSkeletonData(json, jsonText.data(), jsonText.size());
  if (!data) error = json->error;
}

HeroData::~HeroData() {
  // Reverse order of creation, because json was created from atlas.
  SkelSkeletonData_Dispose(data);
  SkelJson_Dispose(json);
  SkelAtlas_Dispose(atlas);
}
