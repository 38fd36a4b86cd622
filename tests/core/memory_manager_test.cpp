#include <gtest/gtest.h>
#include "core/memory_manager.h"

TEST(MemoryManager, ZeroSizeGivesNull) {
  EXPECT_EQ(MemAlloc(0, __FILE__, __LINE__, false), nullptr);
}
