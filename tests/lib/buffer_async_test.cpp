// Asynchronous buffer save and load: files of a group in its folder of the save area, the
// save-load event with its map, the group rules, and buffers deleted while a load waits.
#include "lib/buffer_async.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/function_table.h"
#include "ds/ds_map.h"
#include "world/builtin_variables_services.h"
#include "world/event_dispatch.h"
#include "world/room.h"
#include "lib/buffer_table.h"
#include "lib/byte_buffer.h"
#include "app/event_passes.h"
#include "tests/core/error_capture.h"
#include "tests/lib/async_map.h"
#include "tests/lib/file_fixture.h"
#include "tests/lib/lib_test_game.h"
#include "tests/support/builtin_call.h"

namespace {

std::vector<std::string> g_maps;  // "id=.. status=.. error=.." per delivered event

using asyncmap::Number;

void RecordMap() {
  int32_t m = g_BuiltinSeam.asyncLoad;
  g_maps.push_back("id=" + std::to_string(int(Number(m, "id"))) +
                   " status=" + std::to_string(int(Number(m, "status"))) +
                   " error=" + std::to_string(int(Number(m, "error"))));
}

class BufferAsync : public filetest::FileTest {
 protected:
  void SetUp() override {
    filetest::FileTest::SetUp();
    static bool registered = false;
    if (!registered) {
      RegisterBufferFunctions();
      registered = true;
    }
    CRoom* room = LibTestGame_NewRoom();
    LibTestGame_AddInstance(room, O_LONE);
    LibTestGame_AsyncHook() = RecordMap;
    g_maps.clear();
    BufferAsync_Reset();
  }
  void TearDown() override {
    AsyncRequest_FreeAll();
    BufferAsync_Reset();
    Buffer_DeleteAll();
    LibTestGame_AsyncHook() = nullptr;
    filetest::FileTest::TearDown();
  }
  // The result as a number; -999 when it is not a real.
  double Call(const char* name, std::vector<RValue> args) {
    RValue r = CallValue(name, std::move(args));
    double d = ValueKind(&r) == VALUE_REAL ? r.real : -999;
    ValueRelease(&r);
    return d;
  }
  int32_t Make(int32_t size, int32_t kind, const char* bytes) {
    int32_t b = Buffer_Create(size, kind, 1);
    if (bytes) memcpy(Buffer_Get(b)->Data(), bytes, size_t(size));
    return b;
  }
  ErrorCapture fatal;
};

}  // namespace

TEST_F(BufferAsync, SaveWritesIntoTheDefaultFolderAndDeliversTheEvent) {
  int32_t b = Make(4, buffer_fixed, "WXYZ");
  double id = Call("buffer_save_async", {Num(b), Text("four.bin"), Num(0), Num(4)});
  EXPECT_GE(id, 0);
  memcpy(Buffer_Get(b)->Data(), "0000", 4);  // later changes do not reach the file
  ProcessAsyncQueue();
  EXPECT_EQ(Get(save + "default/four.bin"), "WXYZ");
  ASSERT_EQ(g_maps.size(), 1u);
  EXPECT_EQ(g_maps[0], "id=" + std::to_string(int(id)) + " status=1 error=0");
  // A range past the end is clamped to the buffer.
  Call("buffer_save_async", {Num(b), Text("clamped.bin"), Num(2), Num(100)});
  ProcessAsyncQueue();
  EXPECT_EQ(Get(save + "default/clamped.bin"), "00");
}

TEST_F(BufferAsync, AGroupIsOneRequestAndOneEvent) {
  int32_t b = Make(2, buffer_fixed, "ab");
  Call("buffer_async_group_begin", {Text("slot1")});
  EXPECT_EQ(Call("buffer_save_async", {Num(b), Text("a.bin"), Num(0), Num(1)}), -1);
  EXPECT_EQ(Call("buffer_save_async", {Num(b), Text("b.bin"), Num(1), Num(1)}), -1);
  double id = Call("buffer_async_group_end", {});
  EXPECT_GE(id, 0);
  ProcessAsyncQueue();
  EXPECT_EQ(Get(save + "slot1/a.bin"), "a");
  EXPECT_EQ(Get(save + "slot1/b.bin"), "b");
  EXPECT_EQ(g_maps.size(), 1u);

  // Loading the group back: size -1 into a 1-byte fixed buffer grows it to the file.
  int32_t into = Make(1, buffer_fixed, nullptr);
  Call("buffer_async_group_begin", {Text("slot1")});
  Call("buffer_load_async", {Num(into), Text("a.bin"), Num(0), Num(-1)});
  Call("buffer_async_group_end", {});
  ProcessAsyncQueue();
  EXPECT_EQ(Buffer_Get(into)->Data()[0], 'a');
  EXPECT_EQ(g_maps.back().substr(g_maps.back().find("status")), "status=1 error=0");
}

TEST_F(BufferAsync, ADeletedBufferFailsItsLoadInsteadOfBeingWritten) {
  Put(save + "default/data.bin", "12345678");
  int32_t b = Make(2, buffer_grow, nullptr);
  Call("buffer_load_async", {Num(b), Text("data.bin"), Num(0), Num(-1)});
  Call("buffer_delete", {Num(b)});
  ProcessAsyncQueue();
  ASSERT_EQ(g_maps.size(), 1u);
  EXPECT_NE(g_maps[0].find("status=0"), std::string::npos);

  // A missing file fails too; the event comes all the same.
  int32_t c = Make(2, buffer_grow, nullptr);
  Call("buffer_load_async", {Num(c), Text("none.bin"), Num(0), Num(-1)});
  ProcessAsyncQueue();
  EXPECT_NE(g_maps.back().find("status=0"), std::string::npos);
}

TEST_F(BufferAsync, GroupRules) {
  struct Case {
    const char* name;
    const char* fatal;
  } names[] = {{"has space", "Group name should not contain whitespace or slash characters."},
               {"a/b", "Group name should not contain whitespace or slash characters."},
               {"..", "Group name should not contain whitespace or slash characters."},
               {"plain", ""}};
  for (const Case& c : names) {
    ErrorCapture::Clear();
    BufferAsync_Reset();
    Call("buffer_async_group_begin", {Text(c.name)});
    EXPECT_EQ(ErrorCapture::Only(), c.fatal) << c.name;
  }
  Call("buffer_async_group_begin", {Text("again")});
  EXPECT_EQ(ErrorCapture::Only(), "only one buffer group at a time");
  ErrorCapture::Clear();
  Call("buffer_async_group_end", {});
  EXPECT_EQ(ErrorCapture::Only(), "no content in group to save");
  ErrorCapture::Clear();
  Call("buffer_async_group_end", {});
  EXPECT_EQ(ErrorCapture::Only(), "no matching buffer_group_begin");

  ErrorCapture::Clear();
  int32_t b = Make(1, buffer_fixed, "x");
  Call("buffer_async_group_begin", {Text("mixed")});
  Call("buffer_save_async", {Num(b), Text("x.bin"), Num(0), Num(1)});
  Call("buffer_load_async", {Num(b), Text("x.bin"), Num(0), Num(1)});
  EXPECT_EQ(ErrorCapture::Only(), "mixing async save and loads in the same group");

  // Some files beside the program and some only in the save area.
  ErrorCapture::Clear();
  BufferAsync_Reset();
  Put(data + "bundled.bin", "b");
  Put(save + "mine/saved.bin", "s");
  Call("buffer_async_group_begin", {Text("mine")});
  Call("buffer_load_async", {Num(b), Text("bundled.bin"), Num(0), Num(1)});
  Call("buffer_load_async", {Num(b), Text("saved.bin"), Num(0), Num(1)});
  log.text.clear();
  EXPECT_EQ(Call("buffer_async_group_end", {}), -1);
  EXPECT_EQ(ErrorCapture::Only(), "Do not mix buffer loads from bundle and savedata in one group.");
  // Each file's origin is looked up and told, the newest entry first, then the counts.
  EXPECT_EQ(log.text,
            "LOAD: checking file saved.bin\nLOAD: checking file bundled.bin\n"
            "LOAD: numFiles 2, numBundleFiles 1\n");
}

TEST_F(BufferAsync, OptionsAndTheInPlaceFolder) {
  EXPECT_EQ(Call("buffer_async_group_option", {Text("showdialog"), Num(1)}), 1);
  log.text.clear();
  // The options this platform keeps without a use answer 0 and say nothing.
  for (const char* kept : {"savepadindex", "saveslotsize", "vita_outofspace_msg"})
    EXPECT_EQ(Call("buffer_async_group_option", {Text(kept), Num(1)}), 0) << kept;
  EXPECT_EQ(log.text, "");
  EXPECT_EQ(Call("buffer_async_group_option", {Text("nonsense"), Num(1)}), 0);
  EXPECT_EQ(log.text, "unknown option nonsense passed to F_BUFFER_Async_Group_Option\n");
  // A folder outside the save area and the temp folder does not unlock writes there.
  Call("buffer_async_group_option", {Text("temprloc"), Text("/usr")});
  EXPECT_TRUE(LoadSave_SavePath("/usr/outside.bin").empty());
  EXPECT_NE(log.text.find("temprloc folder refused: /usr"), std::string::npos);
  Call("buffer_async_group_option", {Text("temprloc"), Text((save + "inplace").c_str())});
  EXPECT_FALSE(LoadSave_SavePath((save + "inplace/x.bin").c_str()).empty());
}
