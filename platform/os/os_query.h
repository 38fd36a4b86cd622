// What the platform services ask of the operating system, over Linux facilities: the kernel's
// version (uname), the user's language and country (the locale environment), whether a network
// interface is up (getifaddrs), and the processor and memory figures of the machine description
// (cpuid, sysfs, sysinfo). Pure parsing is split from the system calls so tests feed it texts.
#pragma once
#include <cstdint>
#include <string>

namespace os {

// major * 65536 + minor of a kernel release text such as "6.1.0-18-amd64"; -1 when it does not
// start with two dot-separated numbers.
int32_t VersionNumberOfRelease(const char* release);
// The running kernel's version as above (uname), -1 when it cannot be read.
int32_t KernelVersionNumber();

// The locale that names the user's messages: the first of LC_ALL, LC_MESSAGES, LANG that is set
// and not empty; empty when none is.
std::string MessagesLocale();
// Splits a locale name "language[_TERRITORY][.codeset][@modifier]" into its language (lower case)
// and territory (upper case). "C", "POSIX" and empty names have neither.
void SplitLocale(const std::string& locale, std::string* language, std::string* territory);

// True when an interface other than loopback is up and running with an address.
bool NetworkConnected();

// The processor's brand text from the extended identification leaves (empty when the processor
// has none); physical cores and logical processors (both at least 1 when anything is known).
std::string ProcessorBrand();
void ProcessorCounts(int32_t* physicalCores, int32_t* logicalProcessors);
// Physical memory available to programs, in bytes, and the memory in use in percent; false when
// the system cannot say.
bool MemoryStatus(uint64_t* availableBytes, int32_t* loadPercent);

}  // namespace os
