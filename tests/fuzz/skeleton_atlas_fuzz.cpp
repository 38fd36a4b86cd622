// Fuzz target of the atlas text reader: any bytes as an atlas text (page hooks that count); an
// accepted atlas is checked and a fixed skeleton is read over it and worked. Seed:
// tests/fuzz/seeds/skeleton_atlas.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tests/fuzz/fuzz_max_len.h"
#include "tests/fuzz/skeleton_fuzz_common.h"

namespace {
int g_pagesMade = 0;
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  FuzzDefaultMaxLen(argc, argv, "-max_len=8192");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  SkelAtlasPageHooks hooks;
  hooks.create = [](SkelAtlasPage* page, const char* path) {
    if (!path || std::string(path).find('/') != std::string::npos) std::abort();
    page->rendererObject = 1;
    g_pagesMade++;
  };
  hooks.dispose = [](SkelAtlasPage* page) {
    if (page->rendererObject == 1) g_pagesMade--;
  };
  std::string error;
  g_pagesMade = 0;
  SkelAtlas* atlas = SkelAtlas_Create(reinterpret_cast<const char*>(bytes), size, "", &hooks, &error);
  if (!atlas) {
    if (error.empty() || g_pagesMade != 0) std::abort();  // refused whole, with a reason
    return 0;
  }
  for (const auto& r : atlas->regions) {
    if (!r->page || r->u < 0 || r->v < 0 || r->u2 > 1.0001f || r->v2 > 1.0001f) std::abort();
    if (SkelAtlas_FindRegion(atlas, r->name) == nullptr) std::abort();
  }
  SkelJson* json = SkelJson_Create(atlas);
  SkelSkeletonData* data = SkelJson_ReadSkeletonData(json, kFuzzHeroJson, sizeof kFuzzHeroJson - 1);
  if (data) FuzzWorkSkeleton(data);
  SkelSkeletonData_Dispose(data);
  SkelJson_Dispose(json);
  SkelAtlas_Dispose(atlas);
  if (g_pagesMade != 0) std::abort();
  return 0;
}
