/*
 * Collects facts about the machine and writes them as text in two separate steps.
 * Platform_MachineFacts does the querying; Platform_DescribeMachine works from the struct alone,
 * so facts filled in by hand can be described too. Fragment escapes nothing, so texts from outside
 * go through JsonEscaped before they reach it.
 */
#include "services/machine_description.h"

#include <cstdio>

#include "platform/os/os_query.h"
#include "gfx/d3d_device.h"

namespace {

// Quotes, backslashes and control characters would end the JSON string early or break it.
std::string JsonEscaped(const std::string& text) {
  std::string out;
  // Read as unsigned: a byte of 0x80 or more in a signed char would be negative and fall under the
  // control characters.
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(char(c));
    } else if (c < 0x20) {
      char u[8];
      std::snprintf(u, sizeof u, "\\u%04x", c);
      out += u;
    } else {
      out.push_back(char(c));
    }
  }
  return out;
}

void Fragment(std::string* out, const char* key, const std::string& value) {
  *out += '"';
  *out += key;
  *out += "\" : \"";
  *out += value;
  *out += "\",";
}

}  // namespace

int32_t Platform_CountBits(uint32_t mask) { return __builtin_popcount(mask); }

MachineFacts Platform_MachineFacts() {
  MachineFacts f;
  f.cpuBrand = os::ProcessorBrand();
  os::ProcessorCounts(&f.physicalCores, &f.logicalProcessors);
  // This is a 64-bit program on a 64-bit system.
  f.system64 = sizeof(void*) == 8;
  // A failed query sets both to 0, whatever it may have written before failing.
  if (!os::MemoryStatus(&f.availableMemory, &f.memoryLoad)) f.availableMemory = 0, f.memoryLoad = 0;
  for (int32_t i = 0; g_D3D.adapters && i < g_D3D.adapterCount; i++) {
    const D3DAdapterInfo& a = g_D3D.adapters[i];
    MachineFacts::Adapter out;
    // An adapter without a size keeps the struct's default mode and is still listed.
    if (a.width > 0 && a.height > 0) {
      out.width = a.width;
      out.height = a.height;
      out.refreshRate = a.refreshRate;
      out.bitsPerPixel = a.bitsPerPixel;
    }
    out.description = a.description;
    f.adapters.push_back(out);
  }
  return f;
}

std::string Platform_DescribeMachine(const MachineFacts& f) {
  std::string out;
  char text[128];
  Fragment(&out, "cpu", JsonEscaped(f.cpuBrand));
  std::snprintf(text, sizeof text, "%d,%d", f.physicalCores, f.logicalProcessors);
  Fragment(&out, "cpuN", text);
  Fragment(&out, "w64", f.system64 ? "64" : "32");
  std::snprintf(text, sizeof text, "0x%016llx", (unsigned long long)f.availableMemory);
  Fragment(&out, "phyM", text);
  std::snprintf(text, sizeof text, "%d", f.memoryLoad);
  Fragment(&out, "ldM", text);
  // The adapters from the last to the first.
  std::string list;
  // The test comes before the decrement, so two adapters are visited as 1, 0 and an empty list
  // ends at once.
  for (size_t i = f.adapters.size(); i-- > 0;) {
    const MachineFacts::Adapter& a = f.adapters[i];
    std::snprintf(text, sizeof text, "(%d,%d,%d,%d,'", a.width, a.height, a.refreshRate, a.bitsPerPixel);
    list += text;
    list += JsonEscaped(a.description);
    std::snprintf(text, sizeof text, "',0x%08x,)", a.videoMemory);
    list += text;
  }
  std::snprintf(text, sizeof text, "%d,", int(f.adapters.size()));
  // The count comes first: one adapter in the default mode starts as 1,(640,480,60,8,' and its
  // name follows.
  Fragment(&out, "mon", text + list);
  return out;
}

std::string Platform_DescribeMachine() { return Platform_DescribeMachine(Platform_MachineFacts()); }
