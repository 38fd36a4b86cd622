// The platform layer's pieces on their own: kernel versions, locales through the language table,
// the machine id made for a game, the machine description's text, the callback queue's drain and
// the cloud completion's map.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/os/os_query.h"
#include "core/memory_manager.h"
#include "core/value.h"
#include "ds/ds_map.h"
#include "ds/ds_stack.h"
#include "lib/utf8.h"
#include "services/callbacks.h"
#include "services/cloud.h"
#include "services/machine_description.h"
#include "services/platform_layer.h"
#include "tests/services/services_game.h"
#include "tests/support/builtin_call.h"

namespace {

// The major number goes in the high 16 bits and the minor in the low ones, so "6.1.0-18-amd64"
// gives 6 * 65536 + 1 = 393217 and what follows the minor has no effect. A release without both
// numbers gives -1.
TEST(ServicesPlatform, KernelReleasesAsVersionNumbers) {
  EXPECT_EQ(os::VersionNumberOfRelease("6.1.0-18-amd64"), 6 * 65536 + 1);
  EXPECT_EQ(os::VersionNumberOfRelease("10.0"), 655360);
  EXPECT_EQ(os::VersionNumberOfRelease("6"), -1);
  EXPECT_EQ(os::VersionNumberOfRelease("linux"), -1);
  EXPECT_EQ(os::VersionNumberOfRelease(""), -1);
}

TEST(ServicesPlatform, LocalesThroughTheLanguageTable) {
  // The language comes from the table, so it can differ from the locale's own: km gives kh, nb
  // gives no and sr gives hr. One that the table doesn't cover gives "--" but keeps its region, as
  // fa_IR does. Encodings after '.' and modifiers after '@' are cut off, and without '_' the
  // region is empty.
  const struct {
    const char* locale;
    const char* language;
    const char* region;
  } cases[] = {
      {"pt_BR.UTF-8", "pt", "BR"},
      {"da_DK", "da", "DK"},
      {"ca_ES@valencia", "ca", "ES"},
      {"en_US.UTF-8", "en", "US"},
      {"hsb_DE.UTF-8", "dsb", "DE"},
      {"dsb_DE", "dsb", "DE"},
      {"km_KH", "kh", "KH"},
      {"nb_NO", "no", "NO"},
      {"sr_RS@latin", "hr", "RS"},
      {"fa_IR", "--", "IR"},
      {"de", "de", ""},
      {"C.UTF-8", "--", ""},
      {"POSIX", "--", ""},
      {"", "--", ""},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(Platform_LanguageOfLocale(c.locale), c.language) << c.locale;
    EXPECT_EQ(Platform_RegionOfLocale(c.locale), c.region) << c.locale;
  }
  EXPECT_STREQ(Platform_LanguageCodeOfId(6), "da");
  EXPECT_STREQ(Platform_LanguageCodeOfId(3), "ca");
  EXPECT_STREQ(Platform_LanguageCodeOfId(46), "dsb");
  EXPECT_STREQ(Platform_LanguageCodeOfId(83), "kh");
  // An id can also end in "--", the same answer an unknown locale gets.
  EXPECT_STREQ(Platform_LanguageCodeOfId(41), "--");
}

TEST(ServicesPlatform, TheMachineIdIsAKeyedDigestForTheGameNeverTheRawId) {
  const std::string raw = "0123456789abcdef0123456789abcdef";
  // HMAC-SHA-1 keyed with the raw id over "udid:" and the game's name, its first 16 bytes.
  EXPECT_EQ(Platform_MachineIdFor(raw, "servicestest"), "8c2d5257-b18c-020d-17fa-9e2cac28cf90");
  // The same raw id under another game's name must give another id, so two games can't match a
  // machine by it.
  EXPECT_NE(Platform_MachineIdFor(raw, "othergame"), Platform_MachineIdFor(raw, "servicestest"));
  EXPECT_EQ(Platform_MachineIdFor(raw, "servicestest").find(raw.substr(0, 8)), std::string::npos);
}

TEST(ServicesPlatform, MachineDescriptionFragments) {
  MachineFacts f;
  f.cpuBrand = "Some \"Quoted\" CPU";
  f.physicalCores = 4;
  f.logicalProcessors = 8;
  // Printed as 16 lower-case hex digits, padded with zeros on the left.
  f.availableMemory = 0x12345678ABull;
  f.memoryLoad = 37;
  MachineFacts::Adapter a, b;
  a.width = 1920, a.height = 1080, a.refreshRate = 60, a.bitsPerPixel = 32, a.description = "First";
  b.width = 1280, b.height = 1024, b.refreshRate = 75, b.bitsPerPixel = 32, b.description = "Second";
  // The expected text lists the second adapter before the first, with the count in front of both.
  f.adapters = {a, b};
  EXPECT_EQ(Platform_DescribeMachine(f),
            "\"cpu\" : \"Some \\\"Quoted\\\" CPU\",\"cpuN\" : \"4,8\",\"w64\" : \"64\",\"phyM\" : "
            "\"0x00000012345678ab\","
            "\"ldM\" : \"37\",\"mon\" : "
            "\"2,(1280,1024,75,32,'Second',0x00000000,)(1920,1080,60,32,'First',0x00000000,)\",");
  // Keeps only the first adapter, so the count drops to 1.
  f.adapters.resize(1);
  std::string one = Platform_DescribeMachine(f);
  EXPECT_NE(one.find("\"mon\" : \"1,(1920,1080,60,32,'First',0x00000000,)\","), std::string::npos);

  // This machine: every key, in order, with the counts the system gives.
  std::string here = Platform_DescribeMachine();
  // Each search starts at the previous hit, so a key that is present but out of order fails too.
  size_t at = 0;
  for (const char* key : {"\"cpu\" : \"", "\"cpuN\" : \"", "\"w64\" : \"64\",", "\"phyM\" : \"0x",
                          "\"ldM\" : \"", "\"mon\" : \""}) {
    size_t found = here.find(key, at);
    ASSERT_NE(found, std::string::npos) << key << " in " << here;
    at = found;
  }
  EXPECT_EQ(here.back(), ',');
  int32_t cores = 0, logical = 0;
  os::ProcessorCounts(&cores, &logical);
  EXPECT_GE(cores, 1);
  EXPECT_GE(logical, cores);
  // Two F digits of four set bits each make 8.
  EXPECT_EQ(Platform_CountBits(0xF0F0u), 8);
}

// ---- the callback queue -------------------------------------------------------------------------

std::vector<std::string> g_runs;
// Only 3 and 4 count as existing scripts; the tests use 7 for a missing one.
bool Exists(int32_t script) { return script == 3 || script == 4; }
// Writes a call down as the script, a colon and each argument after a space, such as "3: a 5". The
// text made from an argument is freed here, and the argument itself is released once it has been
// copied into the line.
bool Run(int32_t script, int32_t count, RValue* arguments) {
  std::string line = std::to_string(script) + ":";
  for (int32_t i = 0; i < count; i++) {
    char* text = ValueToNewText(&arguments[i]);
    line += std::string(" ") + (text ? text : "");
    KQ_FREE(text);
    ValueRelease(&arguments[i]);
  }
  g_runs.push_back(line);
  return false;
}
const CallbackScriptRunner kRunner = {Exists, Run};

class CallbackQueue : public ServicesGame {
 protected:
  void SetUp() override {
    ServicesGame::SetUp();
    g_runs.clear();
    Services_SetCallbackScriptRunner(&kRunner);
    queue = DsQueueCreate();
    Services_SetCallbackQueue(queue);
  }
  // The queue and the runner are unhooked before the queue is destroyed, so the service isn't left
  // holding a dead handle.
  void TearDown() override {
    Services_SetCallbackQueue(-1);
    Services_SetCallbackScriptRunner(nullptr);
    Call("ds_queue_destroy", {double(queue)});
  }
  // The queue holds plain values with no mark between records: a script, an argument count, then
  // that many arguments.
  void Put(std::vector<RValue> values) {
    for (RValue& v : values) CallValue("ds_queue_enqueue", {Num(queue), v});
  }
  int32_t queue = -1;
};

TEST_F(CallbackQueue, RecordsRunInOrderAndBrokenOnesAreDropped) {
  Services_SetCallbackQueue(-1);
  Services_DrainCallbacks();  // no queue: nothing
  Services_SetCallbackQueue(queue);

  Put({Num(3), Num(2), Text("a"), Num(5)});
  Services_DrainCallbacks();
  EXPECT_EQ(g_runs, (std::vector<std::string>{"3: a 5"}));

  // A negative start and a text are skipped value by value; a script that is not there goes whole.
  g_runs.clear();
  // -1 and "x" are skipped singly. 7 is a valid start but no such script exists, so its count of 1
  // takes "lost" away with it. Then 4 runs with no arguments and 3 runs with 9.
  Put({Num(-1), Text("x"), Num(7), Num(1), Text("lost"), Num(4), Num(0), Num(3), Num(1), Num(9)});
  Services_DrainCallbacks();
  EXPECT_EQ(g_runs, (std::vector<std::string>{"4:", "3: 9"}));
  EXPECT_EQ(DsQueueSize(queue), 0);

  // A record that promises more values than the queue holds is dropped, never read past.
  g_runs.clear();
  // The record asks for five arguments and only one follows, so nothing runs and the queue still
  // ends up empty.
  Put({Num(3), Num(5), Text("only one")});
  Services_DrainCallbacks();
  EXPECT_TRUE(g_runs.empty());
  EXPECT_EQ(DsQueueSize(queue), 0);
}

// ---- the cloud completion -----------------------------------------------------------------------

using CloudCompletion = ServicesGame;

TEST_F(CloudCompletion, TheMapOfAnAnswer) {
  auto read = [](int32_t map, const char* key) {
    CDS_Map* m = DsMapGet(map);
    RValue k;
    ValueMakeString(&k, key);
    DsMapPair* p = m ? m->Find(&k) : nullptr;
    ValueRelease(&k);
    if (!p) return std::string("<none>");
    if (ValueKind(&p->value) == VALUE_STRING) return std::string(ValueGetString(&p->value));
    return std::to_string(int(p->value.real));
  };
  int32_t map = -1;
  const char data[] = "first\0second";
  // The length is 12, which takes in the inner zero byte but not the closing one. With status 0
  // the text before that byte becomes the description and the text after it the result.
  EXPECT_EQ(Cloud_Complete(7, 0, data, sizeof data - 1, &map), 67);
  EXPECT_EQ(read(map, "id"), "7");
  EXPECT_EQ(read(map, "description"), "first");
  EXPECT_EQ(read(map, "resultString"), "second");
  EXPECT_EQ(read(map, "errorString"), "0");
  EXPECT_EQ(read(map, "status"), "0");
  // Each completion hands back a map through the same variable, so it is destroyed before the next
  // call overwrites the handle.
  DsMapDestroy(map);
  // With status 200 the same bytes give only their first string, as the result, and the
  // description reads "0".
  EXPECT_EQ(Cloud_Complete(8, 200, data, sizeof data - 1, &map), 67);
  EXPECT_EQ(read(map, "resultString"), "first");
  EXPECT_EQ(read(map, "description"), "0");
  DsMapDestroy(map);
  // A negative status sends the text to errorString instead, and the result reads "0".
  EXPECT_EQ(Cloud_Complete(9, -1, "no network", 10, &map), 67);
  EXPECT_EQ(read(map, "errorString"), "no network");
  EXPECT_EQ(read(map, "resultString"), "0");
  DsMapDestroy(map);
}

}  // namespace
