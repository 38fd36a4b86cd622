// The machine described as one text of JSON key-value fragments, each ending in a comma, for the
// caller to place inside a JSON object: the processor's brand and core counts, whether the system
// is 64-bit, the physical memory available and in use, and every display adapter with its mode,
// name and video memory (unknown here: 0).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct MachineFacts {
  std::string cpuBrand;
  int32_t physicalCores = 0, logicalProcessors = 0;
  bool system64 = true;
  uint64_t availableMemory = 0;
  int32_t memoryLoad = 0;
  struct Adapter {
    int32_t width = 640, height = 480, refreshRate = 60, bitsPerPixel = 8;
    std::string description;
    uint32_t videoMemory = 0;
  };
  std::vector<Adapter> adapters;
};

// The facts of this machine: the processor and memory from the system, the adapters from the
// renderer's table.
MachineFacts Platform_MachineFacts();
// The text of the facts; texts inside quotes are escaped as JSON strings.
std::string Platform_DescribeMachine(const MachineFacts& facts);
std::string Platform_DescribeMachine();
int32_t Platform_CountBits(uint32_t mask);
