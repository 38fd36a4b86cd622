/*
 * Runs one small built game for a whole test suite and turns the maps its store event receives
 * into plain C++ values. The suite's set-up builds a room with one instance whose event code is
 * the native function in kTable; each test's set-up then installs the store double before it
 * starts the store. Frame drives the path: the store's update, then the asynchronous queue, whose
 * store events run that function and append to g_events. Console reads the captured text from a
 * moving offset, so each call sees new text.
 */
#include "tests/services/store_game.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "core/code.h"
#include "core/runtime_error.h"
#include "core/value.h"
#include "ds/ds_list.h"
#include "ds/ds_map.h"
#include "ds/ds_mutex.h"
#include "gamedata/game_header.h"
#include "world/builtin_variables_services.h"
#include "world/command_line.h"
#include "world/error_report.h"
#include "lib/save_area.h"
#include "services/store/store.h"
#include "app/event_passes.h"
#include "tests/support/built_game.h"

bool StoreGame::ok = false;
std::string StoreGame::error;

namespace {

std::vector<StoreEvent> g_events;

StoreEvent ReadMap(int32_t index);

StoreValue ReadValue(const RValue& v) {
  StoreValue out;
  // The list mark is a bit beside the kind, so it is tested first; the value's number is then a
  // list index and each element a map index.
  if (v.kind & VALUE_MARK_LIST) {
    out.kind = StoreValue::kList;
    CDS_List* list = DsListGet(int32_t(v.real));
    for (int32_t i = 0; list && i < list->Size(); i++)
      out.list.push_back(ReadMap(int32_t(list->GetItem(i)->real)));
    return out;
  }
  switch (ValueKind(&v)) {
    case VALUE_STRING:
      out.kind = StoreValue::kText;
      out.text = ValueGetString(&v) ? ValueGetString(&v) : "";
      break;
    case VALUE_INT64:
      out.kind = StoreValue::kInt64;
      out.i64 = v.v64;
      break;
    // Any other kind becomes a number, with the kind left at its default kNumber.
    default: out.number = ValueToReal(&v);
  }
  return out;
}

StoreEvent ReadMap(int32_t index) {
  StoreEvent e;
  CDS_Map* map = DsMapGet(index);
  if (!map) return e;
  // Keys without a text all land on "?", so the last of them wins.
  for (DsMapPair* p = map->FindFirst(); p; p = map->FindNext(&p->key))
    e[ValueGetString(&p->key) ? ValueGetString(&p->key) : "?"] = ReadValue(p->value);
  return e;
}

void kql_Object_oStoreEvents_Other_69(CInstance*, CInstance*, RValue*, int, RValue**) {
  // ReadMap takes no lock itself, so both of its outside callers hold the mutex around it.
  DsMutexHold hold;
  g_events.push_back(ReadMap(g_BuiltinSeam.asyncLoad));
}

const CompiledScriptEntry kTable[] = {{"kql_Object_oStoreEvents_Other_69", kql_Object_oStoreEvents_Other_69}};

std::string Scratch(const char* leaf) {
  const char* base = std::getenv("TEST_TMPDIR");
  // A relative TEST_TMPDIR is ignored; without a usable one, leaf "save" gives "/tmp/store_save/".
  std::string folder = std::string(base && base[0] == '/' ? base : "/tmp") + "/store_" + leaf + "/";
  std::filesystem::create_directories(folder);
  return folder;
}

}  // namespace

StoreEvent ReadStoreMap(int32_t index) {
  DsMutexHold hold;
  return ReadMap(index);
}

std::string StoreGame::ProgramFolder() { return Scratch("program"); }
std::string StoreGame::SaveFolder() { return Scratch("save"); }

void StoreGame::WriteFile(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

void StoreGame::SetUpTestSuite() {
  LoadSave_SetFoldersForTest(SaveFolder().c_str(), Scratch("data").c_str());
  GameDescription g;
  g.header.gameName = "storetest";
  g.header.width = 320;
  g.header.height = 240;
  ObjectDescription o;
  o.name = "oStoreEvents";
  EventDescription e;
  e.kind = 7;
  e.sub = 69;
  e.code = kTable[0].name;
  o.events.push_back(e);
  g.objects.push_back(o);
  RoomDescription room;
  room.name = "rStore";
  room.width = 320;
  room.height = 240;
  InstanceDescription i;
  i.object = "oStoreEvents";
  i.id = 100001;
  room.instances = {i};
  g.rooms = {room};
  ok = BuiltGame_Start(g, &error, {kTable[0].name}, kTable, 1);
}

void StoreGame::TearDownTestSuite() {
  BuiltGame_Stop();
  LoadSave_SetFoldersForTest(nullptr, nullptr);
}

void StoreGame::SetUp() {
  ASSERT_TRUE(ok) << error;
  g_RunnerFlags.noDialogs = true;
  ErrorAbort = 0;
  ValueRelease(&ErrorLast);
  ValueSetString(&ErrorLast, "");
  ProcessAsyncQueue();  // nothing left from an earlier test
  // Cleared after the queue has run, because running it can record leftovers here.
  g_events.clear();
  storedouble::Install();
  Steam_SetProgramFolder(ProgramFolder());
  std::filesystem::remove(ProgramFolder() + "store_app_id.txt");
  savedConsole = ReleaseConsole;
  ReleaseConsole = &console;
  g_GameHeader.steamAppId = 480;
  // The double, program folder, console and app id must be in place before this start.
  Steam_Init();
  // Marks the start-up text as read, so a test's first Console call returns what the test caused.
  consumed = console.text.size();
}

void StoreGame::TearDown() {
  // Shuts down while the double and the captured console are still in place.
  Steam_Shutdown();
  g_GameHeader.steamAppId = 0;
  ReleaseConsole = savedConsole;
  Steam_SetProgramFolder("");
  storedouble::Uninstall();
}

void StoreGame::Restart() {
  Steam_Shutdown();
  storedouble::Rearm();
  Steam_Init();
  // Start-up text is skipped here too; a test that wants it must call Steam_Init itself.
  consumed = console.text.size();
}

std::vector<StoreEvent> StoreGame::Frame() {
  g_events.clear();
  Steam_Update();
  ProcessAsyncQueue();
  return g_events;
}

std::string StoreGame::Console() {
  std::string text = console.text.substr(consumed);
  consumed = console.text.size();
  return text;
}

namespace {
const StoreValue* Find(const StoreEvent& e, const std::string& key) {
  auto it = e.find(key);
  if (it == e.end()) {
    ADD_FAILURE() << "no key " << key;
    return nullptr;
  }
  return &it->second;
}
}  // namespace

double Num(const StoreEvent& e, const std::string& key) {
  const StoreValue* v = Find(e, key);
  // A missing key has already failed in Find, so the kind check passes on null and 0 is returned;
  // the test goes on.
  EXPECT_TRUE(!v || v->kind == StoreValue::kNumber) << key << " is not a number";
  return v ? v->number : 0;
}
std::string Str(const StoreEvent& e, const std::string& key) {
  const StoreValue* v = Find(e, key);
  EXPECT_TRUE(!v || v->kind == StoreValue::kText) << key << " is not a text";
  return v ? v->text : "";
}
int64_t I64(const StoreEvent& e, const std::string& key) {
  const StoreValue* v = Find(e, key);
  EXPECT_TRUE(!v || v->kind == StoreValue::kInt64) << key << " is not an int64";
  return v ? v->i64 : 0;
}
