// Fuzz target of the skeleton text reader: any bytes as a skeleton text over a fixed atlas; what
// the reader accepts is posed, animated and measured. Seed: tests/fuzz/seeds/skeleton_json.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tests/fuzz/fuzz_max_len.h"
#include "tests/fuzz/skeleton_fuzz_common.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  FuzzDefaultMaxLen(argc, argv, "-max_len=16384");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  static SkelAtlas* atlas = [] {
    std::string error;
    SkelAtlas* a = SkelAtlas_Create(kFuzzHeroAtlas, sizeof kFuzzHeroAtlas - 1, "", nullptr, &error);
    if (!a) std::abort();
    return a;
  }();
  SkelJson* json = SkelJson_Create(atlas);
  SkelSkeletonData* data = SkelJson_ReadSkeletonData(json, reinterpret_cast<const char*>(bytes), size);
  if (!data && json->error.empty()) std::abort();  // a refusal always names its reason
  if (data) FuzzWorkSkeleton(data);
  SkelSkeletonData_Dispose(data);
  SkelJson_Dispose(json);
  return 0;
}
