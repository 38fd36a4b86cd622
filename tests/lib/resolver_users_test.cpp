// The other users of script-named files go through the save-area rules once the file layer is
// registered: secure map files, game saves, unpacked zip entries.
#include <zip.h>

#include "ds/ds_builtins.h"
#include "ds/ds_secure.h"
#include "world/unzip.h"
#include "lib/file_register.h"
#include "app/game_save.h"
#include "tests/lib/file_fixture.h"

using namespace filetest;

class ResolverUsers : public FileTest {
 protected:
  void SetUp() override {
    FileTest::SetUp();
    FileLayer_InstallResolvers();
  }
  void TearDown() override {
    DsSetSecurePathResolver(nullptr);
    GameSave_SetPathResolver(nullptr);
    Unzip_SetWriter(nullptr);
    FileTest::TearDown();
  }
};

TEST_F(ResolverUsers, SecureMapFilesNeverLeaveTheSaveArea) {
  DsSecureSetMachineIdForTest("machine-one");
  double m = CallReal(ds_map_create, {});
  CallReal(ds_map_add, {R(m), S("level"), R(7)});
  CallReal(ds_map_secure_save, {R(m), S("maps/progress.dat")});
  EXPECT_TRUE(Exists(save + "maps/progress.dat"));
  for (std::string name :
       {std::string("../escape.dat"), root + "/escape.dat", std::string("/tmp/../") + root + "/e.dat"}) {
    CallReal(ds_map_secure_save, {R(m), S(name.c_str())});
  }
  EXPECT_FALSE(Exists(root + "/escape.dat"));
  EXPECT_FALSE(Exists(root + "/e.dat"));

  double loaded = CallReal(ds_map_secure_load, {S("maps/progress.dat")});
  ASSERT_GE(loaded, 0);
  EXPECT_EQ(CallReal(ds_map_find_value, {R(loaded), S("level")}), 7);
  // A file outside is never read, even when it exists.
  Put(root + "/outside.dat", Get(save + "maps/progress.dat"));
  EXPECT_EQ(CallReal(ds_map_secure_load, {S("../outside.dat")}), -1);
  EXPECT_EQ(CallReal(ds_map_secure_load, {S((root + "/outside.dat").c_str())}), -1);
  CallReal(ds_map_destroy, {R(loaded)});
  CallReal(ds_map_destroy, {R(m)});
  DsSecureSetMachineIdForTest(nullptr);
}

TEST_F(ResolverUsers, GameSavesAndZipEntries) {
  char path[1024];
  ASSERT_TRUE(GameSave_ResolvePath("slot1.sav", true, path, sizeof path));
  EXPECT_EQ(std::string(path), save + "slot1.sav");
  EXPECT_FALSE(GameSave_ResolvePath("../slot1.sav", true, path, sizeof path));
  // Reading: the player's file before a stale one beside the program.
  Put(data + "slot1.sav", "old");
  ASSERT_TRUE(GameSave_ResolvePath("slot1.sav", false, path, sizeof path));
  EXPECT_EQ(std::string(path), data + "slot1.sav");
  Put(save + "slot1.sav", "new");
  ASSERT_TRUE(GameSave_ResolvePath("slot1.sav", false, path, sizeof path));
  EXPECT_EQ(std::string(path), save + "slot1.sav");

  // Entries arrive as "<folder>/<entry>" and are written by the save path: a folder outside the
  // save area or climbing out of it takes nothing there.
  std::string zipPath = data + "pack.zip";
  int error = 0;
  zip_t* z = zip_open(zipPath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(z, nullptr);
  static const char kBytes[] = "level data";
  zip_file_add(z, "lv/one.txt", zip_source_buffer(z, kBytes, 10, 0), ZIP_FL_ENC_UTF_8);
  ASSERT_EQ(zip_close(z), 0);
  Result r;
  CallInto(&r, F_zip_unzip, {S("pack.zip"), S("unpacked")});
  EXPECT_EQ(r.Real(), 1);
  EXPECT_EQ(Get(save + "unpacked/lv/one.txt"), "level data");
  for (std::string folder : {root + "/outside", std::string("../outside")})
    CallReal(F_zip_unzip, {S("pack.zip"), S(folder.c_str())});
  EXPECT_FALSE(Exists(root + "/outside"));
}
