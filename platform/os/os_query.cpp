/*
 * Answers questions about the machine and the user's settings by asking the kernel, the
 * environment, the processor and the text files under /proc and /sys. Nothing is cached, so each
 * call reflects the state at that moment. The functions stand apart from one another, except that
 * the kernel version query passes its text to the release parser and the processor count uses a
 * small number-file reader. Missing information shows as -1, an empty text, false or a fallback
 * figure.
 */
#include "platform/os/os_query.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <utility>

#include <cpuid.h>
#include <dirent.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace os {

// "6.1.0-18-amd64" gives 6 * 65536 + 1 = 393217; what follows the second number is ignored. The
// digit checks come first because strtol would also accept leading spaces and signs.
int32_t VersionNumberOfRelease(const char* release) {
  if (!release || !std::isdigit((unsigned char)release[0])) return -1;
  char* end = nullptr;
  long major = std::strtol(release, &end, 10);
  if (*end != '.' || !std::isdigit((unsigned char)end[1])) return -1;
  long minor = std::strtol(end + 1, nullptr, 10);
  // These limits keep the result inside int32_t: 32767 * 65536 + 65535 is exactly its maximum.
  // Numbers too long for strtol come back as its largest value and fail here too.
  if (major < 0 || major > 32767 || minor < 0 || minor > 65535) return -1;
  return int32_t(major * 65536 + minor);
}

int32_t KernelVersionNumber() {
  struct utsname u;
  if (uname(&u) != 0) return -1;
  return VersionNumberOfRelease(u.release);
}

std::string MessagesLocale() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(name);
    if (v && v[0]) return v;
  }
  return "";
}

// "pt_BR.UTF-8" gives "pt" and "BR", and "de@euro" gives "de" with no territory. Both outputs are
// cleared before `locale` is read, so neither may be the same string as `locale`.
void SplitLocale(const std::string& locale, std::string* language, std::string* territory) {
  language->clear();
  territory->clear();
  if (locale.empty() || locale == "C" || locale == "POSIX" || locale.compare(0, 2, "C.") == 0) return;
  size_t i = 0;
  while (i < locale.size() && std::isalpha((unsigned char)locale[i]))
    language->push_back(char(std::tolower((unsigned char)locale[i++])));
  if (i < locale.size() && locale[i] == '_') {
    for (++i; i < locale.size() && std::isalnum((unsigned char)locale[i]); ++i)
      territory->push_back(char(std::toupper((unsigned char)locale[i])));
  }
}

bool NetworkConnected() {
  struct ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return false;
  bool up = false;
  for (struct ifaddrs* a = list; a && !up; a = a->ifa_next) {
    // Entries without an address are skipped before the flags count; an address of any family will
    // do.
    if (!a->ifa_addr || (a->ifa_flags & IFF_LOOPBACK)) continue;
    if ((a->ifa_flags & IFF_UP) && (a->ifa_flags & IFF_RUNNING)) up = true;
  }
  freeifaddrs(list);
  return up;
}

std::string ProcessorBrand() {
  unsigned int a = 0, b = 0, c = 0, d = 0;
  // The first leaf reports the highest extended leaf in `a`; the brand text needs all three leaves
  // up to 0x80000004.
  if (!__get_cpuid(0x80000000u, &a, &b, &c, &d) || a < 0x80000004u) return "";
  // Three leaves of 16 bytes make 48, and the zeroed 49th byte ends the text even when the
  // processor fills all the others.
  char brand[49] = {};
  for (unsigned int leaf = 0; leaf < 3; ++leaf) {
    __get_cpuid(0x80000002u + leaf, &a, &b, &c, &d);
    unsigned int regs[4] = {a, b, c, d};
    std::memcpy(brand + 16 * leaf, regs, 16);
  }
  return brand;
}

namespace {
bool ReadNumberFile(const std::string& path, long* value) {
  FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return false;
  bool ok = std::fscanf(f, "%ld", value) == 1;
  std::fclose(f);
  return ok;
}
}  // namespace

void ProcessorCounts(int32_t* physicalCores, int32_t* logicalProcessors) {
  long online = sysconf(_SC_NPROCESSORS_ONLN);
  int32_t logical = online > 0 ? int32_t(online) : 1;
  // A core is a (package, core) pair of the processors' topology.
  std::set<std::pair<long, long>> cores;
  if (DIR* dir = opendir("/sys/devices/system/cpu")) {
    while (struct dirent* e = readdir(dir)) {
      // The digit test keeps "cpu0" but passes over neighbours such as "cpufreq".
      if (std::strncmp(e->d_name, "cpu", 3) != 0 || !std::isdigit((unsigned char)e->d_name[3])) continue;
      std::string base = std::string("/sys/devices/system/cpu/") + e->d_name + "/topology/";
      // Core numbers can repeat between packages, so both parts are needed. Hardware threads of
      // one core give the same pair and the set keeps it once: 8 processors sharing 4 pairs count
      // as 4 cores.
      long package = 0, core = 0;
      if (ReadNumberFile(base + "physical_package_id", &package) && ReadNumberFile(base + "core_id", &core))
        cores.insert({package, core});
    }
    closedir(dir);
  }
  // Without readable topology the logical count stands in. The smaller figure wins, so 4 cores
  // found with 2 processors online are reported as 2.
  int32_t physical = cores.empty() ? logical : int32_t(cores.size());
  *physicalCores = physical < logical ? physical : logical;
  *logicalProcessors = logical;
}

bool MemoryStatus(uint64_t* availableBytes, int32_t* loadPercent) {
  // MemAvailable counts what programs can have without swapping (free memory alone undercounts).
  uint64_t totalKb = 0, availableKb = 0;
  bool haveTotal = false, haveAvailable = false;
  if (FILE* f = std::fopen("/proc/meminfo", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
      unsigned long long kb = 0;
      if (std::sscanf(line, "MemTotal: %llu kB", &kb) == 1)
        totalKb = kb, haveTotal = true;
      else if (std::sscanf(line, "MemAvailable: %llu kB", &kb) == 1)
        availableKb = kb, haveAvailable = true;
    }
    std::fclose(f);
  }
  // If either line is missing, both figures come from sysinfo so that they match. Its free memory
  // leaves out reclaimable cache, so the load reads higher on this path.
  if (!haveTotal || !haveAvailable) {
    struct sysinfo si;
    if (sysinfo(&si) != 0 || si.totalram == 0) return false;
    totalKb = uint64_t(si.totalram) * si.mem_unit / 1024;
    availableKb = uint64_t(si.freeram) * si.mem_unit / 1024;
  }
  if (totalKb == 0) return false;
  // Without this cap the unsigned subtraction below could wrap. With 16000000 kB in total and
  // 4000000 available, the load is 75 percent.
  if (availableKb > totalKb) availableKb = totalKb;
  *availableBytes = availableKb * 1024;
  *loadPercent = int32_t((totalKb - availableKb) * 100 / totalKb);
  return true;
}

}  // namespace os
