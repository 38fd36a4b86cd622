// External calls and extension packages: every calling pattern against the project's own test
// library, where libraries may come from and the check before loading, the runner's operations a
// library receives, and a synthetic EXTN chunk (read, bound, called, initialised and finalised, and
// refused when it breaks its bounds).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/code.h"
#include "core/console.h"
#include "core/value.h"
#include "world/command_line.h"
#include "world/error_report.h"
#include "world/run_room.h"
#include "world/script.h"
#include "lib/extension_packages.h"
#include "lib/external_calls.h"
#include "app/event_passes.h"
#include "tests/services/net_game.h"
#include "tests/support/builtin_call.h"

namespace {

const char* kLibrary = "ext_library.so";

// A console's lines (the release console's unless told) while it lives.
class Captured {
 public:
  explicit Captured(tagIConsole*& console = ReleaseConsole) : console_(console), saved_(console) {
    console = &capture_;
  }
  ~Captured() { console_ = saved_; }
  const std::string& Text() const { return capture_.text; }

 private:
  CaptureConsole capture_;
  tagIConsole*& console_;
  tagIConsole* saved_;
};

struct Arg {
  bool text;
  double number;
  std::string chars;
};

RValue Value(const Arg& a) {
  RValue v;
  if (a.text)
    ValueMakeString(&v, a.chars.c_str());
  else
    ValueMakeReal(&v, a.number);
  return v;
}

// Calls a declared function; the result as text ("r:<number>" or "s:<text>").
std::string Call(int32_t id, const std::vector<Arg>& args) {
  std::vector<RValue> values;
  for (const Arg& a : args) values.push_back(Value(a));
  RValue result;
  ValueMakeReal(&result, -1);
  DLL_Call(id, int32_t(values.size()), values.data(), &result);
  std::string out;
  if (ValueKind(&result) == VALUE_STRING) {
    const char* t = ValueGetString(&result);
    out = std::string("s:") + (t ? t : "");
  } else {
    char b[64];
    std::snprintf(b, sizeof b, "r:%g", result.real);
    out = b;
  }
  ValueRelease(&result);
  for (RValue& v : values) ValueRelease(&v);
  return out;
}

int32_t Define(const std::string& name, const std::string& kinds, bool textResult,
               const char* library = kLibrary) {
  uint8_t flags[17] = {};
  for (size_t i = 0; i < kinds.size(); i++) flags[i] = kinds[i] == 's';
  return DLL_Define(library, name.c_str(), 0, int32_t(kinds.size()), flags, textResult);
}

class ExtCalls : public NetGame {
 protected:
  void SetUp() override {
    NetGame::SetUp();
    ExternalCalls_Reset();
    ExternalCalls_SetFolder(KQ_EXT_LIBRARY_DIR);
  }
  void TearDown() override {
    ExternalCalls_Reset();
    ExternalCalls_SetFolder("");
    g_RunnerFlags.externalCallsOff = false;
    NetGame::TearDown();
  }
};

TEST_F(ExtCalls, EveryPatternOfArgumentsAndResultsIsCalledWithItsValues) {
  // Every mix of reals and texts for 0 to 4 arguments, and 5 to 16 reals, each with a real and a
  // text result. Each argument has a value of its own, so a swapped or dropped one shows.
  std::vector<std::string> patterns;
  for (int n = 0; n <= 4; n++)
    for (int mask = 0; mask < (1 << n); mask++) {
      std::string p;
      for (int i = 0; i < n; i++) p += (mask >> i & 1) ? 's' : 'r';
      patterns.push_back(p);
    }
  for (int n = 5; n <= 16; n++) patterns.push_back(std::string(size_t(n), 'r'));
  int calls = 0;
  for (const std::string& p : patterns) {
    std::vector<Arg> args;
    double weighed = 0.5;
    std::string listed;
    for (size_t i = 0; i < p.size(); i++) {
      Arg a{p[i] == 's', 1.25 + double(i), std::string(i + 1, char('a' + i))};
      args.push_back(a);
      double w = a.text ? 1000.0 * double(a.chars.size()) + double(uint8_t(a.chars[0])) : a.number;
      weighed += double(i + 1) * w;
      char b[64];
      std::snprintf(b, sizeof b, "%g", a.number);
      listed += (i ? "|" : "") + (a.text ? a.chars : std::string(b));
    }
    for (bool textResult : {false, true}) {
      std::string name = "ext_" + (p.empty() ? std::string("v") : p) + (textResult ? "_s" : "_r");
      int32_t id = Define(name, p, textResult);
      ASSERT_GE(id, 0) << name;
      char expected[64];
      std::snprintf(expected, sizeof expected, "r:%g", weighed);
      EXPECT_EQ(Call(id, args), textResult ? "s:" + listed : std::string(expected)) << name;
      // One argument more or fewer calls nothing.
      std::vector<Arg> more = args;
      more.push_back({false, 1, ""});
      EXPECT_EQ(Call(id, more), "r:0") << name;
      calls++;
    }
  }
  EXPECT_EQ(calls, 2 * (31 + 12));

  // A text for a real parameter is read as the number it spells; a real for a text parameter
  // passes an empty text, never a null pointer; a null text result is an empty text.
  int32_t mixed = Define("ext_rs_s", "rs", true);
  EXPECT_EQ(Call(mixed, {{true, 0, "2.5"}, {false, 7, ""}}), "s:2.5|");
  EXPECT_EQ(Call(Define("ext_null_s", "", true), {}), "s:");

  // A real parameter gets what the number reader makes of the value: a text that spells no number
  // is NaN, a NaN or infinite real is 0, the other numeric kinds their value, anything else 0.
  int32_t echo = Define("ext_r_s", "r", true);
  struct Case {
    std::function<void(RValue*)> make;
    const char* expected;
  } numbers[] = {
      {[](RValue* v) { ValueMakeString(v, "abc"); }, "nan"},
      {[](RValue* v) { ValueMakeString(v, " 0x10 "); }, "16"},
      {[](RValue* v) { ValueMakeReal(v, std::nan("")); }, "0"},
      {[](RValue* v) { ValueMakeReal(v, -HUGE_VAL); }, "0"},
      {[](RValue* v) { ValueMakeInt64(v, -5); }, "-5"},
      {[](RValue* v) { ValueMakeBool(v, true); }, "1"},
      {[](RValue* v) { ValueSetUndefined(v); }, "0"},
  };
  for (const Case& c : numbers) {
    RValue value, result;
    c.make(&value);
    ValueMakeReal(&result, -1);
    DLL_Call(echo, 1, &value, &result);
    const char* text = ValueKind(&result) == VALUE_STRING ? ValueGetString(&result) : nullptr;
    std::string got = text ? text : "<not a text>";
    if (got == "-nan") got = "nan";  // the sign of a NaN is not the point
    EXPECT_EQ(got, c.expected);
    ValueRelease(&result);
    ValueRelease(&value);
  }
  // After the library is freed, its functions call nothing; the ids stay.
  DLL_Free(kLibrary);
  EXPECT_EQ(Call(mixed, {{false, 1, ""}, {true, 0, "x"}}), "r:0");
  EXPECT_EQ(Call(9999, {}), "r:0");
}

TEST_F(ExtCalls, LibrariesComeOnlyFromTheGamesFolderAndAreCheckedBeforeLoading) {
  namespace fs = std::filesystem;
  struct Case {
    std::string library, line;
  } cases[] = {
      {std::string(KQ_EXT_LIBRARY_DIR) + "/ext_library.so", "refused: only libraries in the game's folder"},
      {"../ext/ext_library.so", "refused: only libraries in the game's folder"},
      {"C:\\ext_library.dll", "refused: only libraries in the game's folder"},
      {"missing.dll", "not found in"},
  };
  for (const Case& c : cases) {
    Captured capture(ErrorConsole);
    EXPECT_EQ(Define("ext_v_r", "", false, c.library.c_str()), -1) << c.library;
    EXPECT_NE(capture.Text().find(c.line), std::string::npos) << c.library << ": " << capture.Text();
  }
  // The .dll a game names is found as the .so beside it.
  EXPECT_EQ(Call(Define("ext_v_r", "", false, "ext_library.dll"), {}), "r:0.5");

  // A folder of our own: a library others may change, and a link leading out, are refused.
  fs::path folder = fs::path(::testing::TempDir()) / "ext_folder";
  fs::remove_all(folder);
  fs::create_directories(folder / "sub");
  fs::copy_file(fs::path(KQ_EXT_LIBRARY_DIR) / kLibrary, folder / "open.so");
  chmod((folder / "open.so").c_str(), 0666);
  fs::copy_file(fs::path(KQ_EXT_LIBRARY_DIR) / kLibrary, folder / "sub" / "kept.so");
  fs::create_symlink(fs::path(KQ_EXT_LIBRARY_DIR) / kLibrary, folder / "outside.so");
  std::ofstream(folder / "notes.so") << "not a library";
  // A game's Windows library with ours beside it.
  std::ofstream(folder / "both.dll") << "MZ not for this system";
  fs::copy_file(fs::path(KQ_EXT_LIBRARY_DIR) / kLibrary, folder / "both.so");
  ExternalCalls_SetFolder(folder.string());
  {
    Captured capture(ErrorConsole);
    EXPECT_EQ(Define("ext_v_r", "", false, "open.so"), -1);
    EXPECT_NE(capture.Text().find("refused: others than its owner may change it"), std::string::npos)
        << capture.Text();
    EXPECT_EQ(Define("ext_v_r", "", false, "outside.so"), -1);
  }
  {
    // A file that is no library is said once, as that, not also as missing.
    Captured capture(ErrorConsole);
    EXPECT_EQ(Define("ext_v_r", "", false, "notes.so"), -1);
    EXPECT_EQ(capture.Text().rfind(
                  "External library '" + (folder / "notes.so").string() + "' could not be loaded: ", 0),
              0u)
        << capture.Text();
    EXPECT_EQ(std::count(capture.Text().begin(), capture.Text().end(), '\n'), 1) << capture.Text();
  }
  {
    // The one that loads is taken without a word about the other.
    Captured capture(ErrorConsole);
    EXPECT_EQ(Call(Define("ext_v_r", "", false, "both.dll"), {}), "r:0.5");
    EXPECT_EQ(capture.Text(), "");
  }
  EXPECT_EQ(Call(Define("ext_r_r", "r", false, "sub\\kept.so"), {{false, 2, ""}}), "r:2.5");

  // Argument limits, each with its line.
  ExternalCalls_SetFolder(KQ_EXT_LIBRARY_DIR);
  {
    Captured capture;
    EXPECT_EQ(Define("ext_rrrrrrrrrrrrrrrr_r", std::string(17, 'r'), false), -1);
    EXPECT_NE(
        capture.Text().find("function ext_rrrrrrrrrrrrrrrr_r has too many parameters (limit 16) - has 17"),
        std::string::npos);
    EXPECT_EQ(Define("ext_rrrrs_r", "rrrrs", false), -1);
    EXPECT_NE(capture.Text().find("has more than 4 parameters and they are not all numbers"),
              std::string::npos);
  }
  {
    // A name the library does not export fails quietly.
    Captured capture;
    Captured errors(ErrorConsole);
    EXPECT_EQ(Define("no_such_function", "", false), -1);
    EXPECT_EQ(capture.Text(), "");
    EXPECT_EQ(errors.Text(), "");
  }
  fs::remove_all(folder);
}

TEST_F(ExtCalls, WithExternalCallsOffDefinitionsLoadButNothingIsCalled) {
  g_RunnerFlags.externalCallsOff = true;
  Captured capture;
  // RegisterCallbacks still runs at its definition; every call answers the real 0.
  int32_t reg = Define("RegisterCallbacks", "", false);
  int32_t seven = Define("ext_r_r", "r", false);
  int32_t registered = Define("ext_registered", "", false);
  EXPECT_GE(reg, 0);
  EXPECT_GE(seven, 0);
  EXPECT_EQ(Call(seven, {{false, 3, ""}}), "r:0");
  EXPECT_EQ(Call(Define("ext_r_s", "r", true), {{false, 3, ""}}), "r:0");
  // A name the library lacks still fails.
  EXPECT_EQ(Define("no_such_function", "", false), -1);
  EXPECT_EQ(capture.Text(), "");
  g_RunnerFlags.externalCallsOff = false;
  EXPECT_EQ(Call(registered, {}), "r:1");
  EXPECT_EQ(Call(seven, {{false, 3, ""}}), "r:3.5");
}

TEST_F(ExtCalls, RegisterCallbacksGivesALibraryTheRunnersOperations) {
  ASSERT_GE(Define("RegisterCallbacks", "", false), 0);
  EXPECT_EQ(Call(Define("ext_registered", "", false), {}), "r:1");
  int32_t post = Define("ext_post", "rsr", false);
  std::string map = Call(post, {{false, 70, ""}, {true, 0, "léger"}, {false, 42, ""}});
  EXPECT_NE(map, "r:-1");
  ProcessAsyncQueue();
  EXPECT_EQ(AsyncMaps(), (std::vector<std::string>{"kind=léger;value=42.000000;extra=yes"}));
}

// ---------------------------------------------------------------------------------------------------
// A synthetic EXTN chunk inside a small container.

class Chunk {
 public:
  // Offset of a zero-terminated text placed at the end.
  uint32_t Text(const std::string& s) {
    uint32_t at = uint32_t(bytes.size());
    bytes.insert(bytes.end(), s.begin(), s.end());
    bytes.push_back(0);
    return at;
  }
  uint32_t Words(const std::vector<uint32_t>& words) {
    uint32_t at = uint32_t(bytes.size());
    for (uint32_t w : words)
      for (int i = 0; i < 4; i++) bytes.push_back(uint8_t(w >> (8 * i)));
    return at;
  }
  void Patch(uint32_t at, uint32_t w) {
    for (int i = 0; i < 4; i++) bytes[at + uint32_t(i)] = uint8_t(w >> (8 * i));
  }
  std::vector<uint8_t> bytes = std::vector<uint8_t>(8, 0);  // a container header of our own
};

struct Synthetic {
  Chunk c;
  uint32_t body = 0, bodyEnd = 0;
  uint32_t addRecord = 0, fileRecord = 0, toolsRecord = 0;
  // Two packages and an empty slot: "Tools" (two files: the test library with its initialisation
  // and finalisation, and a file that is no library) and the store's own package, which is dropped.
  Synthetic(const std::string& initName = "ext_init", const std::string& fileName = "ext_library.so",
            const std::string& finalName = "ext_final") {
    auto fn = [&](const std::string& name, uint32_t id, uint32_t kind, uint32_t result,
                  const std::string& ext, std::vector<uint32_t> kinds) {
      std::vector<uint32_t> w = {c.Text(name), id, kind, result, c.Text(ext), uint32_t(kinds.size())};
      w.insert(w.end(), kinds.begin(), kinds.end());
      return c.Words(w);
    };
    addRecord = fn("add", 3, 12, 2, "ext_rr_r", {2, 2});
    uint32_t greet = fn("greet", 1, 11, 1, "ext_s_s", {1});
    uint32_t again = fn("add", 7, 12, 2, "ext_r_r", {2});
    uint32_t initCount = fn("init_count", 4, 12, 2, "ext_init_count", {});
    uint32_t finalCount = fn("final_count", 6, 12, 2, "ext_final_count", {});
    uint32_t ghost = fn("ghost", 5, 12, 2, "ghost", {});
    uint32_t init = fn("ext_init", 8, 12, 2, "ext_init", {});
    uint32_t final = fn("ext_final", 10, 12, 2, "ext_final", {});
    uint32_t store = fn("store_only", 9, 12, 2, "ext_v_r", {});
    fileRecord = c.Words({c.Text(fileName), c.Text(finalName), c.Text(initName), 1, 8, addRecord, greet,
                          again, initCount, finalCount, init, final, 0});
    uint32_t other = c.Words({c.Text("notes.txt"), 0, 0, 2, 1, ghost});
    toolsRecord = c.Words({c.Text("Tools"), c.Text("two"), c.Text("three"), 2, fileRecord, other});
    uint32_t storeFile = c.Words({c.Text(kLibrary), 0, 0, 1, 1, store});
    uint32_t storePackage = c.Words({c.Text("TeskGames"), 0, 0, 1, storeFile});
    body = c.Words({3, toolsRecord, 0, storePackage});
    bodyEnd = uint32_t(c.bytes.size());
  }
  bool Parse(std::vector<CExtensionPackage>* packages, std::string* error) {
    return Extension_Parse(c.bytes.data(), uint32_t(c.bytes.size()), body, bodyEnd, packages, error);
  }
};

class ExtPackages : public ExtCalls {
 protected:
  void TearDown() override {
    Extension_Clear();
    ExtCalls::TearDown();
  }
  static RValue Number(double d) {
    RValue v;
    ValueMakeReal(&v, d);
    return v;
  }
  static std::string Result(int32_t id, std::vector<RValue> args, bool* handled = nullptr) {
    RValue r;
    ValueMakeString(&r, "untouched");
    bool h = Extension_CallFunction(id, int32_t(args.size()), args.data(), &r);
    if (handled) *handled = h;
    std::string out;
    if (ValueKind(&r) == VALUE_STRING) {
      out = ValueGetString(&r);
    } else {
      char b[64];
      std::snprintf(b, sizeof b, "%g", r.real);
      out = b;
    }
    ValueRelease(&r);
    for (RValue& a : args) ValueRelease(&a);
    return out;
  }
};

TEST_F(ExtPackages, ASyntheticChunkIsReadBoundCalledAndRunAtStartAndEnd) {
  Synthetic s;
  std::vector<CExtensionPackage> packages;
  std::string error;
  ASSERT_TRUE(s.Parse(&packages, &error)) << error;
  ASSERT_EQ(packages.size(), 3u);
  EXPECT_FALSE(packages[1].present);
  const CExtensionPackage& tools = packages[0];
  EXPECT_EQ(tools.name, "Tools");
  EXPECT_EQ(tools.secondText, "two");
  ASSERT_EQ(tools.files.size(), 2u);
  EXPECT_EQ(tools.files[0].initName, "ext_init");
  EXPECT_EQ(tools.files[0].finalName, "ext_final");
  ASSERT_EQ(tools.files[0].functions.size(), 8u);  // the last record offset is 0: a default function
  EXPECT_EQ(tools.files[0].functions[7].argCount, -1);
  EXPECT_EQ(tools.files[0].functions[7].name, "");
  EXPECT_EQ(tools.FindFunction("add")->id, 3);  // the first of that name

  ASSERT_TRUE(Extension_Load(s.c.bytes.data() + s.body, s.bodyEnd - s.body, s.c.bytes.data()));
  EXPECT_EQ(Extension_FindFunction("store_only"), 9);
  ASSERT_TRUE(Extension_Prepare());
  EXPECT_EQ(Extension_FindFunction("store_only"), -1);  // the store's package was dropped
  EXPECT_EQ(Extension_FindFunction("add"), 3);
  EXPECT_EQ(Extension_FindFunction("nothing"), -1);

  EXPECT_EQ(Result(3, {Number(2), Number(3)}), "8.5");
  RValue text;
  ValueMakeString(&text, "ab");
  RValue result;
  ValueMakeReal(&result, 0);
  EXPECT_TRUE(Extension_CallById(500001, 1, &text, &result));
  EXPECT_STREQ(ValueGetString(&result), "ab");
  ValueRelease(&result);
  ValueRelease(&text);
  bool handled = false;
  EXPECT_EQ(Result(5, {}, &handled), "0");  // bound, but its file is no library: nothing is called
  EXPECT_TRUE(handled);
  EXPECT_EQ(Result(2, {}, &handled), "untouched");  // no function has id 2
  EXPECT_FALSE(handled);
  EXPECT_EQ(Result(9, {}, &handled), "untouched");
  EXPECT_EQ(Result(100000, {}, &handled), "untouched");

  // The file's initialisation runs at game start and its finalisation at game end, once each.
  double before = std::stod(Result(4, {}));
  ASSERT_TRUE(Extension_Initialise());
  EXPECT_EQ(std::stod(Result(4, {})), before + 1);
  double finals = std::stod(Result(6, {}));
  ASSERT_TRUE(Extension_Finalise());
  EXPECT_EQ(std::stod(Result(6, {})), finals + 1);
}

TEST_F(ExtPackages, AnInitialisationOrFinalisationFoundNowhereIsAFatalError) {
  {
    Synthetic s("nowhere_to_be_found");
    ASSERT_TRUE(Extension_Load(s.c.bytes.data() + s.body, s.bodyEnd - s.body, s.c.bytes.data()));
    ASSERT_TRUE(Extension_Prepare());
    int32_t room = NewRoom;
    EXPECT_FALSE(Extension_Initialise());
    EXPECT_STREQ(ValueGetString(&ErrorLast), "Could not locate initialization function nowhere_to_be_found");
    EXPECT_EQ(NewRoom, -400) << "fatal";
    NewRoom = room;
    ErrorAbort = 0;
  }
  Extension_Clear();
  Synthetic s("ext_init", "ext_library.so", "gone_at_the_end");
  ASSERT_TRUE(Extension_Load(s.c.bytes.data() + s.body, s.bodyEnd - s.body, s.c.bytes.data()));
  ASSERT_TRUE(Extension_Prepare());
  ASSERT_TRUE(Extension_Initialise());
  int32_t room = NewRoom;
  EXPECT_FALSE(Extension_Finalise());
  EXPECT_STREQ(ValueGetString(&ErrorLast), "Could not locate finalization function gone_at_the_end");
  EXPECT_EQ(NewRoom, -400) << "fatal";
  NewRoom = room;
  ErrorAbort = 0;
}

// Scripts standing in for the game's: one whose run ends with a fatal error, and one that counts.
int g_finalRuns = 0;
void FailingScript(CInstance*, CInstance*, RValue*, int, RValue**) {
  Error_Report("the script failed", true);
}
void CountingScript(CInstance*, CInstance*, RValue*, int, RValue**) { g_finalRuns++; }

// An initialisation or finalisation script whose run fails stops the start or the end there, its error
// shown once as it was raised; a game already ending through an error still runs its finalisation.
TEST_F(ExtPackages, AnInitialisationOrFinalisationScriptThatFailsStopsThere) {
  Synthetic s("failing_init");
  ASSERT_TRUE(Extension_Load(s.c.bytes.data() + s.body, s.bodyEnd - s.body, s.c.bytes.data()));
  ASSERT_TRUE(Extension_Prepare());
  const CompiledScript failing{"kql_Script_failing_init", FailingScript};
  const CompiledScript counting{"kql_Script_ext_final", CountingScript};
  CScript init("failing_init"), final("ext_final");
  init.compiled = &failing;
  final.compiled = &counting;
  CScript* table[] = {&init, &final};
  CScript** savedTable = Script_Table;
  int32_t savedCount = Script_TableCount, room = NewRoom;
  Script_Table = table;
  Script_TableCount = 2;
  CaptureConsole errors;
  tagIConsole* savedErrors = ErrorConsole;
  ErrorConsole = &errors;

  bool started = Extension_Initialise();
  std::string shown = errors.text;
  int endedRuns = g_finalRuns;
  bool ended = Extension_Finalise();  // the game is ending through the error
  int finalRuns = g_finalRuns - endedRuns;
  NewRoom = room;
  ErrorAbort = 0;
  final.compiled = &failing;
  bool failedEnd = Extension_Finalise();

  ErrorConsole = savedErrors;
  Script_Table = savedTable;
  Script_TableCount = savedCount;
  NewRoom = room;
  ErrorAbort = 0;
  EXPECT_FALSE(started);
  size_t at = shown.find("the script failed");
  EXPECT_NE(at, std::string::npos) << shown;
  EXPECT_EQ(shown.find("the script failed", at + 1), std::string::npos) << shown;
  EXPECT_TRUE(ended);
  EXPECT_EQ(finalRuns, 1);
  EXPECT_FALSE(failedEnd);
}

// A function whose id is negative or above 65535 gets no table entry: it is not bound, found by name or
// called by id; the rest of its package (and its file) loads, is bound and is called as before.
TEST_F(ExtPackages, AFunctionWhoseIdIsOutsideTheTableIsLeftOutAndTheRestLoad) {
  struct Case {
    uint32_t id;
    const char* line;  // on the release console, or empty
  } cases[] = {
      {0xFFFFFFFFu, ""},
      {0x80000000u, ""},
      {70000, "Extension function add has the id 70000, above 65535: it cannot be called"},
      {0x7FFFFFFFu, "Extension function add has the id 2147483647, above 65535"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    Synthetic s;
    s.c.Patch(s.addRecord + 4, c.id);  // the first "add" of the file (id 3)
    std::vector<CExtensionPackage> packages;
    std::string error;
    ASSERT_TRUE(s.Parse(&packages, &error)) << error;
    Captured console;
    ASSERT_TRUE(Extension_Load(s.c.bytes.data() + s.body, s.bodyEnd - s.body, s.c.bytes.data()));
    ASSERT_TRUE(Extension_Prepare());
    if (*c.line) {
      EXPECT_NE(console.Text().find(c.line), std::string::npos) << console.Text();
    } else {
      EXPECT_EQ(console.Text().find("Extension function add"), std::string::npos) << console.Text();
    }
    // The package's first "add" has no id to give: the name is not found (as for a negative id).
    EXPECT_EQ(Extension_FindFunction("add"), -1);
    EXPECT_FALSE(Extension_HasId(int32_t(c.id)));
    bool handled = true;
    EXPECT_EQ(Result(3, {Number(2), Number(3)}, &handled), "untouched");
    EXPECT_FALSE(handled);
    // The others load and are called.
    EXPECT_EQ(Extension_FindFunction("greet"), 1);
    EXPECT_EQ(Result(7, {Number(2)}), "2.5");
    double before = std::stod(Result(4, {}));
    ASSERT_TRUE(Extension_Initialise());
    EXPECT_EQ(std::stod(Result(4, {})), before + 1);
    Extension_Clear();
  }
}

TEST_F(ExtPackages, AChunkThatBreaksItsBoundsIsRefusedWithTheReason) {
  struct Case {
    const char* what;
    std::function<void(Synthetic&)> spoil;
    const char* reason;
  };
  const Case cases[] = {
      {"package count", [](Synthetic& s) { s.c.Patch(s.body, 0x40000000); },
       "has more entries than the data holds"},
      {"package offset", [](Synthetic& s) { s.c.Patch(s.body + 4, 0xFFFFFF00u); }, "lies outside the data"},
      {"function count", [](Synthetic& s) { s.c.Patch(s.fileRecord + 16, 0x3FFFFFFF); }, "has more entries"},
      {"text offset", [](Synthetic& s) { s.c.Patch(s.toolsRecord, 0x7FFFFFFF); }, "points outside the data"},
      {"unterminated text",
       [](Synthetic& s) {
         s.c.Patch(s.toolsRecord, uint32_t(s.c.bytes.size()));
         s.c.bytes.insert(s.c.bytes.end(), 2000, 'x');
       },
       "is not terminated within 1024 bytes"},
      {"argument count", [](Synthetic& s) { s.c.Patch(s.addRecord + 20, 0x20000000); }, "has more entries"},
  };
  for (const Case& c : cases) {
    Synthetic s;
    c.spoil(s);
    std::vector<CExtensionPackage> packages;
    std::string error;
    EXPECT_FALSE(s.Parse(&packages, &error)) << c.what;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
    EXPECT_TRUE(packages.empty());
  }
  for (const char* name :
       {"../ext_library.so", "sub\\..\\..\\x.dll", "/lib/libc.so.6", "C:\\x.dll", "\\\\server\\x.dll"}) {
    Synthetic s("ext_init", name);
    std::vector<CExtensionPackage> packages;
    std::string error;
    EXPECT_FALSE(s.Parse(&packages, &error)) << name;
    EXPECT_NE(error.find("leads out of the game's folder"), std::string::npos) << error;
  }
  // Two dots inside a name are no step out.
  {
    Synthetic s("ext_init", "ext..library.so");
    std::vector<CExtensionPackage> packages;
    std::string error;
    EXPECT_TRUE(s.Parse(&packages, &error)) << error;
  }
  // An empty chunk holds no packages.
  std::vector<CExtensionPackage> none;
  std::string error;
  std::vector<uint8_t> empty(8, 0);
  EXPECT_TRUE(Extension_Parse(empty.data(), 8, 4, 8, &none, &error));
  EXPECT_TRUE(none.empty());
}

}  // namespace
