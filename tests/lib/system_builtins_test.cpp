// External calls into a native library built beside the tests, their argument checks and the
// folder rule; the window, clipboard and priority built-ins; the built-ins of platforms this
// system does not run on.
#include "lib/system_builtins.h"

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "core/console.h"
#include "core/function_table.h"
#include "core/value.h"
#include "lib/external_calls.h"
#include "lib/unsupported_builtins.h"
#include "tests/lib/lib_call.h"
#include "tests/lib/lib_test_game.h"

namespace {

// R and Str give bare values rather than Val: CallWith takes them over and releases them once the
// call is done.
RValue R(double d) {
  RValue v;
  ValueMakeReal(&v, d);
  return v;
}
RValue Str(const std::string& t) {
  RValue v;
  ValueMakeString(&v, t.c_str());
  return v;
}

// Calls with owned arguments; the result stays in the returned value.
Val CallWith(const char* name, std::vector<RValue> args) {
  LibRegisterOnce();
  int32_t index = -1;
  // EXPECT and not ASSERT, since ASSERT's bare return does not compile in a function that returns
  // a value.
  EXPECT_TRUE(Function_Find(name, &index)) << name;
  std::vector<RValue*> q;
  // The gate wants pointers; they point into args, so args must not grow between here and the
  // call.
  for (RValue& a : args) q.push_back(&a);
  Val result;
  CallBuiltinByIndex(nullptr, nullptr, &result.v, int32_t(q.size()), index, q.data());
  for (RValue& a : args) ValueRelease(&a);
  return result;
}

// Any value that is not a string comes back as a marker text, so a comparison with "" fails for
// undefined instead of passing by accident.
std::string TextOf(const Val& v) {
  const char* t = ValueKind(&v.v) == VALUE_STRING ? ValueGetString(&v.v) : nullptr;
  return t ? t : "<not a string>";
}

// The declared functions and the library folder outlive a single test, so both are set before each
// test and cleared after it. Tests outside the fixture then do not inherit the folder.
class External : public ::testing::Test {
 protected:
  void SetUp() override {
    LibTestGame_Load();
    ExternalCalls_Reset();
    ExternalCalls_SetFolder(KQ_TEST_EXTENSION_DIR);
  }
  void TearDown() override {
    ExternalCalls_Reset();
    ExternalCalls_SetFolder("");
  }
  // Built with the fixture object, so it exists before SetUp runs and until TearDown is over.
  LibErrors errors;
};

TEST_F(External, DeclaredFunctionsAreCalledWithTheirTypes) {
  const char* dll = "test_extension.dll";  // found as test_extension.so
  // In the numbered forms the types follow the two names, arguments first and result last, 0 for a
  // number and 1 for a text. So 1, 0, 0 on ext_len_times reads as text, number, giving a number.
  double seven = Num(CallWith("external_define0", {Str(dll), Str("ext_seven"), R(0)}));
  double sub = Num(CallWith("external_define2", {Str(dll), Str("ext_sub"), R(0), R(0), R(0)}));
  double len = Num(CallWith("external_define2", {Str(dll), Str("ext_len_times"), R(1), R(0), R(0)}));
  double greet = Num(CallWith("external_define1", {Str(dll), Str("ext_greet"), R(1), R(1)}));
  // The general form carries its own argument count, here 4, and then one type for each: 0, 1, 0,
  // 1 matches ext_mix's number, text, number, text.
  double mix =
      Num(CallWith("external_define", {Str(dll), Str("ext_mix"), R(1), R(1), R(4), R(0), R(1), R(0), R(1)}));
  double none = Num(CallWith("external_define0", {Str(dll), Str("ext_null"), R(1)}));
  // With eight arguments only the result type is given; the arguments are all numbers.
  double w8 = Num(CallWith("external_define8", {Str(dll), Str("ext_weigh8"), R(0)}));
  // Five leading values and sixteen types, 21 arguments to the built-in in all.
  std::vector<RValue> define16 = {Str(dll), Str("ext_weigh16"), R(0), R(0), R(16)};
  for (int i = 0; i < 16; i++) define16.push_back(R(0));
  double w16 = Num(CallWith("external_define", define16));
  // A refused declaration answers -1, so this must hold before the ids are used below.
  for (double id : {seven, sub, len, greet, mix, none, w8, w16}) EXPECT_GE(id, 0);
  EXPECT_EQ(errors.NonFatal(), "");

  EXPECT_EQ(Num(CallWith("external_call", {R(seven)})), 7);
  // Subtraction shows the order of the arguments: swapped, the answer would be -6.
  EXPECT_EQ(Num(CallWith("external_call2", {R(sub), R(10), R(4)})), 6);
  EXPECT_EQ(Num(CallWith("external_call", {R(len), Str("abcd"), R(2.5)})), 10);
  EXPECT_EQ(Num(CallWith("external_call", {R(len), R(3), R(2)})), 0)
      << "a number for a text is an empty text";
  EXPECT_EQ(TextOf(CallWith("external_call1", {R(greet), Str("Zoë")})), "hello Zoë");
  EXPECT_EQ(TextOf(CallWith("external_call", {R(mix), R(1.5), Str("a"), R(-2), Str("b")})), "1.5|a|-2|b");
  // The C function returns NULL; the script still gets a string, an empty one, not undefined.
  EXPECT_EQ(TextOf(CallWith("external_call", {R(none)})), "");
  // A pointer value given for a text hands over its address, as buffer_get_address's result does.
  double first = Num(CallWith("external_define1", {Str(dll), Str("ext_first_byte"), R(1), R(0)}));
  static const char kBytes[] = "\x05\x07";
  RValue address;
  ValueMakePtr(&address, const_cast<char*>(kBytes));
  // The two bytes differ, so 5 shows that the address arrived unshifted; the next check gives a
  // text to the same declaration and reads 'A', 65.
  EXPECT_EQ(Num(CallWith("external_call1", {R(first), address})), 5);
  EXPECT_EQ(Num(CallWith("external_call", {R(first), Str("A")})), 65);
  // The weights 1 to 8 add up to 36, and the last argument is 2 instead of 1, which adds its
  // weight of 8 once more: 44.
  EXPECT_EQ(Num(CallWith("external_call8", {R(w8), R(1), R(1), R(1), R(1), R(1), R(1), R(1), R(2)})), 36 + 8);
  std::vector<RValue> call16 = {R(w16)};
  // The same scheme with sixteen: the weights sum to 136 and the doubled last one adds 16, giving
  // 152.
  for (int i = 0; i < 16; i++) call16.push_back(R(i == 15 ? 2 : 1));
  EXPECT_EQ(Num(CallWith("external_call", call16)), 136 + 16);

  // Wrong argument counts and unknown ids call nothing; after external_free nothing is called.
  EXPECT_EQ(Num(CallWith("external_call", {R(sub), R(1)})), 0);
  EXPECT_EQ(Num(CallWith("external_call", {R(99)})), 0);
  // The two forms part ways on -1: the general call hands back -1, the numbered one below answers
  // 0, as both do for a wrong count or a freed id.
  EXPECT_EQ(Num(CallWith("external_call", {R(-1)})), -1);
  EXPECT_EQ(Num(CallWith("external_call2", {R(-1), R(1), R(2)})), 0);
  // A name that is no text is the text reader's error, and frees nothing.
  RValue undefined;
  ValueSetUndefined(&undefined);
  CallWith("external_free", {undefined});
  EXPECT_EQ(errors.Fatal(), "external_free argument 1 incorrect type (undefined) expecting a String (ZVGS)");
  EXPECT_EQ(Num(CallWith("external_call2", {R(sub), R(10), R(4)})), 6);
  CallWith("external_free", {Str(dll)});
  EXPECT_EQ(Num(CallWith("external_call2", {R(sub), R(10), R(4)})), 0);
  // Declaring again loads the library again.
  double again = Num(CallWith("external_define2", {Str(dll), Str("ext_sub"), R(0), R(0), R(0)}));
  // The call goes through the id just returned, so nothing here relies on the old one coming back.
  EXPECT_EQ(Num(CallWith("external_call2", {R(again), R(10), R(4)})), 6);
}

// Each bad declaration must answer -1 and report exactly its own message.
TEST_F(External, DeclarationsAreCheckedAndRefused) {
  struct Case {
    std::vector<RValue> args;
    const char* message;
  };
  std::vector<Case> cases;
  // The count promises one argument but no type follows it; the next case stops before the count.
  cases.push_back({{Str("test_extension.so"), Str("ext_sub"), R(0), R(0), R(1)},
                   "Wrong number of arguments to external_define()"});
  cases.push_back(
      {{Str("test_extension.so"), Str("ext_sub")}, "Wrong number of arguments to external_define()"});
  {
    // Five arguments with a single text, the fourth: one text is enough for the refusal once there
    // are more than four.
    std::vector<RValue> a = {Str("test_extension.so"), Str("ext_weigh8"), R(0), R(0), R(5)};
    for (int i = 0; i < 5; i++) a.push_back(R(i == 3 ? 1 : 0));
    cases.push_back({a, "DLL functions with more than 4 arguments cannot have string arguments"});
  }
  {
    std::vector<RValue> a = {Str("test_extension.so"), Str("ext_weigh16"), R(0), R(0), R(17)};
    for (int i = 0; i < 17; i++) a.push_back(R(0));
    cases.push_back({a, "DLL functions can have at most 16 arguments"});
  }
  // Paths that climb out of the folder, directly or by way of a subfolder, an absolute path, a
  // system library by its bare name, which the dynamic loader could find on its own search path,
  // and a file that does not exist.
  const char* refused[] = {"../lib/test_extension.so", "/lib/x86_64-linux-gnu/libc.so.6", "libc.so.6",
                           "sub/../../test_extension.so", "missing.dll"};
  for (const char* name : refused)
    cases.push_back(
        {{Str(name), Str("ext_seven"), R(0), R(0), R(0)}, "Error defining an external function."});
  // Here the library itself is found; only the function is missing.
  cases.push_back({{Str("test_extension.so"), Str("no_such_function"), R(0), R(0), R(0)},
                   "Error defining an external function."});
  for (Case& c : cases) {
    // The reports are shared by all the cases, so without this a later case would also see the
    // earlier messages.
    LibErrors::Reports().clear();
    TErrStreamConsole out;
    tagIConsole* old = ReleaseConsole;
    ReleaseConsole = &out;
    double id = Num(CallWith("external_define", c.args));
    // The old console goes back before `out` is destroyed at the end of the round.
    ReleaseConsole = old;
    EXPECT_EQ(id, -1) << c.message;
    EXPECT_EQ(errors.NonFatal(), c.message);
  }
}

// On Linux a higher nice value means less processor time and 0 is normal. Priorities -3 to -1 map
// to 19, 10 and 5; everything else here, including the out-of-range 7 and -4, maps to 0.
TEST(SystemBuiltins, PrioritiesNeverRiseAboveNormal) {
  struct Case {
    int32_t priority, nice;
  } cases[] = {{-3, 19}, {-2, 10}, {-1, 5}, {0, 0}, {1, 0}, {2, 0}, {3, 0}, {7, 0}, {-4, 0}};
  for (const Case& c : cases) EXPECT_EQ(Priority_NiceFor(c.priority), c.nice) << c.priority;
}

// On a thread of its own, since the built-in changes the priority of the thread that calls it:
// lowering it and then asking to raise it again (refused without the right to, which the thread
// gives up first, as a player's process has it not) says nothing.
TEST(SystemBuiltins, APriorityTheSystemRefusesIsLeftUnsaid) {
  TErrStreamConsole out;
  tagIConsole* old = ReleaseConsole;
  ReleaseConsole = &out;
  bool refused = false;
  std::thread([&refused] {
    __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    // Version 3 of the capability interface spreads its bits over two 32-bit words, hence the
    // array of two and the division and remainder by 32 below.
    __user_cap_data_struct caps[2] = {};
    if (syscall(SYS_capget, &header, caps) == 0) {
      // Only the effective bit is dropped, as that is the set the kernel checks; a process id of 0
      // in the header means the calling thread.
      caps[CAP_SYS_NICE / 32].effective &= ~(1u << (CAP_SYS_NICE % 32));
      syscall(SYS_capset, &header, caps);
    }
    // The lowest priority comes first and takes the thread to nice 19; every later one asks for a
    // smaller value, 10, 5, 0 and 0.
    for (double p : {-3.0, -2.0, -1.0, 0.0, 3.0}) CallWith("set_program_priority", {R(p)});
    // Linux keeps the nice value per thread, so the thread id is asked for. Still 19 means that
    // every raise was refused.
    refused = getpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid))) == 19;
  }).join();
  EXPECT_TRUE(refused) << "the way back up is refused";
  ReleaseConsole = old;
  EXPECT_EQ(std::string(out.Text() ? out.Text() : ""), "");
}

TEST(SystemBuiltins, ClipboardTextRoundTrips) {
  LibTestGame_Load();
  // The text mixes one-, two- and three-byte UTF-8 characters.
  CallWith("clipboard_set_text", {Str("Grüße, ĉiuj — ☃")});
  EXPECT_EQ(Num(CallWith("clipboard_has_text", {})), 1);
  EXPECT_EQ(TextOf(CallWith("clipboard_get_text", {})), "Grüße, ĉiuj — ☃");
  // A number is read as the text it prints as; a value the text reader refuses is its error, answers 0
  // and leaves the clipboard as it was.
  LibErrors errors;
  CallWith("clipboard_set_text", {R(5)});
  EXPECT_EQ(TextOf(CallWith("clipboard_get_text", {})), "5");
  EXPECT_EQ(errors.Fatal(), "");
  RValue undefined;
  ValueSetUndefined(&undefined);
  EXPECT_EQ(Num(CallWith("clipboard_set_text", {undefined})), 0);
  EXPECT_EQ(errors.Fatal(),
            "clipboard_set_text argument 1 incorrect type (undefined) expecting a String (ZVGS)");
  EXPECT_EQ(TextOf(CallWith("clipboard_get_text", {})), "5");
  CallWith("clipboard_set_text", {Str("")});
  // An empty text counts as no text.
  EXPECT_EQ(Num(CallWith("clipboard_has_text", {})), 0);
  Val device = CallWith("window_device", {});
  // The kind is checked as well as the address: the answer is a null pointer value, not undefined.
  EXPECT_EQ(ValueKind(&device.v), uint32_t(VALUE_PTR));
  EXPECT_EQ(device.v.ptr, nullptr);
}

TEST(UnsupportedPlatforms, FixedAnswersAndConsoleLines) {
  LibTestGame_Load();
  int32_t index = -1;
  // Registers the two groups only when the lookup fails, so a process that already has them does
  // not add them twice.
  if (!Function_Find("win8_share_url", &index)) {
    InitWin8Functions();
    InitPushFunctions();
  }
  // An empty line means the built-in must answer without printing anything.
  struct Case {
    const char* name;
    int argc;
    double result;
    const char* line;
  } cases[] = {
      {"win8_device_touchscreen_available", 0, 0, "Windows8 functionality not supported\n"},
      {"win8_secondarytile_pin", 8, 0, "Windows8 functionality not supported\n"},
      {"push_local_notification", 4, 0, "Push notification functionality not supported on this platform\n"},
      {"push_get_first_local_notification", 1, -1, ""},
      {"push_get_next_local_notification", 1, -1, ""},
      {"push_cancel_local_notification", 1, -1, ""},
  };
  for (const Case& c : cases) {
    TErrStreamConsole out;
    tagIConsole* old = ReleaseConsole;
    ReleaseConsole = &out;
    std::vector<RValue> args;
    for (int i = 0; i < c.argc; i++) args.push_back(R(i));
    double r = Num(CallWith(c.name, args));
    ReleaseConsole = old;
    EXPECT_EQ(r, c.result) << c.name;
    EXPECT_STREQ(out.Text(), c.line) << c.name;
  }
}

}  // namespace
