// Programs for the interpreter's tests: assembled from text, linked against the runner's own tables
// (global and instance variables by name, built-in variables by "@name", built-ins by name, scripts by
// the program's own code names), one code object per code entry, and run under both loops.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/code.h"
#include "core/value.h"
#include "vm/vm.h"
#include "vm/vm_assembler.h"

class CInstance;

// The runner state the tests run in: built-in variables registered, the global object (64 slots),
// variable names reset, errors of the interpreter and of the run-time error function recorded.
void VmTestReset();
// Deletes the harness's instances (before a test starts a game of its own, whose ids they would share).
void VmTestDropInstances();
// The same without forgetting variable names: a new global object and new instances, flags cleared.
void VmTestResetState();

// What a run gave: its result value as text, and every error reported while it ran.
struct VmResult {
  std::string value;                // VmDescribe of the result ("<none>" when the run returned nothing)
  std::vector<std::string> errors;  // interpreter errors and run-time errors, in order
  bool operator==(const VmResult& o) const { return value == o.value && errors == o.errors; }
  std::string Text() const;
};

// "real 2.5", "int32 7", "int64 12", "string \"ab\"", "bool 1", "undefined", "unset", "array[2]", ...
std::string VmDescribe(const RValue& v);

class VmProgram {
 public:
  // Assembles and links; `Ok()` tells, `Error()` says why not. Local counts follow the program.
  explicit VmProgram(const std::string& text);
  ~VmProgram();
  bool Ok() const { return m_error.empty(); }
  const std::string& Error() const { return m_error; }
  CCode* Code(const std::string& name) const;
  const VMAsmProgram& Assembled() const { return m_asm; }
  // Prepares every buffer; "" or the first refusal.
  std::string Prepare();

  // Runs one entry under one loop: self and other (null: a plain instance of the harness), arguments.
  VmResult Run(const std::string& entry, bool debugLoop, const std::vector<RValue>& args = {},
               CInstance* self = nullptr, CInstance* other = nullptr);

 private:
  std::string m_error;
  VMAsmProgram m_asm;
  std::vector<std::unique_ptr<VMBuffer>> m_buffers;
  std::vector<CCode*> m_codes;  // by entry
};

// Runs under the fast loop and the debugging loop (calling `setup` before each run when given) and
// fails the test when the two differ; the fast loop's result.
VmResult VmRunBoth(VmProgram& p, const std::string& entry, const std::vector<RValue>& args = {},
                   const std::function<void()>& setup = nullptr, CInstance* self = nullptr,
                   CInstance* other = nullptr);

// The harness's own instance (self of runs that name none), and a second one.
CInstance* VmSelf();
CInstance* VmOther();

// Built-ins registered for the tests: "vm_record" (appends its arguments' descriptions to VmRecorded()
// and returns its argument count), "vm_twice" (argument 0 times 2), "vm_fixed2" (registered with 2
// arguments; returns the first), "vm_array" (an array of its arguments), "vm_reenter" (runs the
// program's "main" again, nested in the running one).
std::vector<std::string>& VmRecorded();

// The index of a global variable by name (added when absent) and of an instance variable.
int32_t VmGlobalId(const std::string& name);
int32_t VmInstanceId(const std::string& name);
