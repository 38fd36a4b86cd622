// A shared library loaded when a feature first needs it rather than with the program, and its
// functions looked up by name. Once one lookup fails the rest are skipped and ok() stays false; the
// library stays loaded until the process ends.
#pragma once
#include <dlfcn.h>

class SharedLibrary {
 public:
  explicit SharedLibrary(const char* soname) : handle_(dlopen(soname, RTLD_NOW | RTLD_LOCAL)), ok_(handle_) {}
  template <class Fn>
  void Get(Fn& fn, const char* name) {
    if (ok_) fn = reinterpret_cast<Fn>(dlsym(handle_, name));
    ok_ = ok_ && fn;
  }
  bool ok() const { return ok_; }

 private:
  void* handle_;
  bool ok_;
};
