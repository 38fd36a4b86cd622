// libFuzzer takes its longest input from the seeds when -max_len is not given, so a target seeded
// with small files never tries a longer input. A target calls this from LLVMFuzzerInitialize to add
// its own default; a -max_len on the command line still wins.
#pragma once
#include <cstring>
#include <vector>

inline void FuzzDefaultMaxLen(int* argc, char*** argv, const char* flag) {
  for (int i = 1; i < *argc; i++)
    if (std::strncmp((*argv)[i], "-max_len=", 9) == 0) return;
  static std::vector<char*> args;
  args.assign(*argv, *argv + *argc);
  args.push_back(const_cast<char*>(flag));
  args.push_back(nullptr);
  *argc = int(args.size()) - 1;
  *argv = args.data();
}
