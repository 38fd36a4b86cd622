// Where script-named files are written and read: the resolution table, the allow-lists and the
// primitives on top of them.
#include <climits>
#include <filesystem>

#include "lib/file_support.h"
#include "lib/fs_builtins.h"
#include "tests/lib/file_fixture.h"

using namespace filetest;

namespace fs = std::filesystem;

class SaveArea : public FileTest {};

TEST_F(SaveArea, ResolutionTable) {
  // Current folder = program folder (data/).
  struct Case {
    std::string name;
    std::string savePath;  // "" = refused
    std::string bundlePath;
  } cases[] = {
      {"SaveGame.sav", save + "SaveGame.sav", data + "SaveGame.sav"},
      {"./SaveGame.sav", save + "SaveGame.sav", data + "SaveGame.sav"},
      {"levels/one.txt", save + "levels/one.txt", data + "levels/one.txt"},
      {"levels\\one.txt", save + "levels/one.txt", data + "levels/one.txt"},
      {"a/../b.txt", save + "b.txt", data + "b.txt"},
      // Climbing out of the current folder: elsewhere on the machine, refused.
      {"../escape.txt", "", ""},
      {"../../../../../../etc/passwd", "", ""},
      {"/etc/passwd", "", ""},
      // Already resolved: stays where it is (resolving twice changes nothing).
      {save + "SaveGame.sav", save + "SaveGame.sav", ""},
      {save + "x/../y.txt", save + "y.txt", ""},
      {data + "f.txt", save + "f.txt", data + "f.txt"},
      // A sibling whose name starts with the folder's name is not inside it.
      {root + "/save2/x.txt", "", ""},
      {root + "/dataX/x.txt", "", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LoadSave_SavePath(c.name.c_str()), c.savePath) << c.name;
    EXPECT_EQ(LoadSave_BundlePath(c.name.c_str()), c.bundlePath) << c.name;
  }
  EXPECT_EQ(LoadSave_SavePath(nullptr), "");
  EXPECT_NE(log.text.find("Error! not allowing save with filename '/etc/passwd'"), std::string::npos)
      << log.text;
  // Idempotent for every accepted name.
  for (const Case& c : cases) {
    if (c.savePath.empty()) continue;
    EXPECT_EQ(LoadSave_SavePath(c.savePath.c_str()), c.savePath) << c.name;
  }
}

TEST_F(SaveArea, CurrentFolderElsewhere) {
  struct Case {
    const char* cwd;  // relative to root, or absolute
    std::string name;
    std::string savePath;
    std::string bundlePath;
  };
  fs::create_directories(root + "/elsewhere");
  // The save area below the current folder (the current folder is the home folder).
  std::vector<Case> cases = {
      {"elsewhere", "SaveGame.sav", save + "SaveGame.sav", data + "SaveGame.sav"},
      {"", "SaveGame.sav", save + "SaveGame.sav", data + "SaveGame.sav"},
      {"", "save/SaveGame.sav", save + "SaveGame.sav", data + "save/SaveGame.sav"},
      {"", "save2/x", save + "save2/x", data + "save2/x"},
      // The current folder is the root: every path lies below it, yet none leaves the save area.
      {"/", "SaveGame.sav", save + "SaveGame.sav", data + "SaveGame.sav"},
      {"/", "/etc/passwd", save + "etc/passwd", data + "etc/passwd"},
      {"/", "../../etc/passwd", save + "etc/passwd", data + "etc/passwd"},
      {"/", save + "k.ini", save + "k.ini", data + save.substr(1) + "k.ini"},
      // The current folder inside the save area: names resolve in place.
      {"save", "x.ini", save + "x.ini", data + "x.ini"},
  };
  for (const Case& c : cases) {
    std::string cwd = c.cwd[0] == '/' ? std::string(c.cwd) : root + (c.cwd[0] ? "/" : "") + c.cwd;
    ASSERT_EQ(chdir(cwd.c_str()), 0) << cwd;
    EXPECT_EQ(LoadSave_SavePath(c.name.c_str()), c.savePath) << c.cwd << " : " << c.name;
    EXPECT_EQ(LoadSave_BundlePath(c.name.c_str()), c.bundlePath) << c.cwd << " : " << c.name;
  }
}

TEST_F(SaveArea, SaveAreaReachedThroughASymlink) {
  // The save area is named through a link; getcwd gives the real folder.
  fs::create_symlink(root + "/save", root + "/link");
  LoadSave_SetFoldersForTest((root + "/link/").c_str(), data.c_str());
  ASSERT_EQ(chdir(save.c_str()), 0);
  EXPECT_EQ(LoadSave_SavePath("a.ini"), root + "/link/a.ini");
  EXPECT_EQ(LoadSave_SavePath((root + "/link/b/c.ini").c_str()), root + "/link/b/c.ini");
  EXPECT_TRUE(LoadSave_InSaveArea(save + "a.ini"));
}

TEST_F(SaveArea, AllowLists) {
  std::string picked = root + "/Picked/Out.TXT";
  EXPECT_EQ(LoadSave_SavePath(picked.c_str()), "");
  ChosenFileNames_AddSave(picked.c_str(), false);
  log.text.clear();
  // An exact entry matches ignoring the case of A-Z, and writes in place without a message.
  EXPECT_EQ(LoadSave_SavePath((root + "/picked/out.txt").c_str()), root + "/picked/out.txt");
  EXPECT_EQ(log.text, "");
  // A picked file under the current folder is still written into the save area, with a warning.
  ChosenFileNames_AddSave((data + "mine.txt").c_str(), false);
  EXPECT_EQ(LoadSave_SavePath("mine.txt"), save + "mine.txt");
  EXPECT_NE(log.text.find("Warning! Save location - redirected to: '" + save + "mine.txt'"),
            std::string::npos);
  // A prefix entry admits the folder and below, not a sibling that shares its first letters, and
  // counts letter case.
  ChosenFileNames_AddSave((root + "/ws/123").c_str(), true);
  EXPECT_EQ(LoadSave_SavePath((root + "/ws/123/a.txt").c_str()), root + "/ws/123/a.txt");
  EXPECT_EQ(LoadSave_SavePath((root + "/ws/1234/a.txt").c_str()), "");
  EXPECT_EQ(LoadSave_SavePath((root + "/WS/123/a.txt").c_str()), "");
  // Reading: the open list.
  std::string opened = root + "/other/in.txt";
  EXPECT_EQ(LoadSave_BundlePath(opened.c_str()), "");
  ChosenFileNames_AddOpen(opened.c_str());
  EXPECT_EQ(LoadSave_BundlePath(opened.c_str()), opened);
}

TEST_F(SaveArea, PrimitivesReadTheSaveAreaFirstAndWriteOnlyThere) {
  Put(data + "both.txt", "beside the program");
  Put(save + "both.txt", "player's copy");
  Put(data + "bundle_only.txt", "bundle");
  std::string bytes;
  EXPECT_EQ(LoadSave_ReadPath("both.txt"), save + "both.txt");
  EXPECT_EQ(LoadSave_ReadPath("bundle_only.txt"), data + "bundle_only.txt");
  EXPECT_EQ(LoadSave_ReadPath("missing.txt"), "");
  ASSERT_TRUE(LoadSave_ReadSaveFile("both.txt", &bytes));
  EXPECT_EQ(bytes, "player's copy");
  ASSERT_TRUE(LoadSave_ReadBundleFile("both.txt", &bytes));
  EXPECT_EQ(bytes, "beside the program");
  EXPECT_FALSE(LoadSave_ReadFile("", &bytes));
  EXPECT_FALSE(LoadSave_FileExists(save));  // a folder is not a file

  // Folders are made inside the save area; writes never leave it.
  ASSERT_TRUE(LoadSave_WriteFile("deep/er/f.bin", "abc", 3));
  EXPECT_EQ(Get(save + "deep/er/f.bin"), "abc");
  EXPECT_FALSE(LoadSave_WriteFile("../outside.bin", "x", 1));
  EXPECT_FALSE(Exists(root + "/outside.bin"));
  EXPECT_TRUE(LoadSave_DeleteFile("deep/er/f.bin"));
  EXPECT_FALSE(LoadSave_DeleteFile("bundle_only.txt"));
  EXPECT_TRUE(Exists(data + "bundle_only.txt"));
}

// Temporary files of replacements a kill cut short are removed when the save area is first used:
// only our own naming, only those not changed for a minute (another process may be writing), in
// subfolders too, never through a symbolic link.
TEST_F(SaveArea, StaleTemporaryFilesOfAKilledSaveAreRemovedWhenTheAreaOpens) {
  auto old = [](const std::string& path) {
    Put(path, "half a save");
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::minutes(5));
  };
  old(save + ".walk.ini.tmp.Ab3xZ9");
  old(save + "sub/.SaveGame.sav.tmp.000000");
  Put(save + ".walk.ini.tmp.q1W2e3", "a write in progress");  // just now
  old(save + ".walk.ini.tmp.short");                          // not six characters
  old(save + "walk.ini.tmp.Ab3xZ9");                          // not hidden
  old(save + ".walk.ini");
  old(root + "/elsewhere/.x.tmp.Ab3xZ9");
  fs::create_directory_symlink(root + "/elsewhere", save + "link");

  EXPECT_EQ(LoadSave_SavePath("walk.ini"), save + "walk.ini");  // the first use of this save area
  EXPECT_FALSE(Exists(save + ".walk.ini.tmp.Ab3xZ9"));
  EXPECT_FALSE(Exists(save + "sub/.SaveGame.sav.tmp.000000"));
  for (const std::string& kept :
       {save + ".walk.ini.tmp.q1W2e3", save + ".walk.ini.tmp.short", save + "walk.ini.tmp.Ab3xZ9",
        save + ".walk.ini", root + "/elsewhere/.x.tmp.Ab3xZ9"})
    EXPECT_TRUE(Exists(kept)) << kept;
}

// A name no file system takes (PATH_MAX bytes or more) is refused at once with a clear message,
// whatever its length, by every built-in that resolves names; one byte shorter is still resolved.
TEST_F(SaveArea, NamesLongerThanThePathLimitAreRefusedAtOnce) {
  std::string longest(PATH_MAX - 1, 'a'), tooLong(PATH_MAX, 'a'), huge(size_t(64) << 20, 'a');
  EXPECT_EQ(LoadSave_FullPath(longest.c_str()), data + longest);
  EXPECT_EQ(log.text.find("file name refused"), std::string::npos) << log.text.substr(0, 200);
  for (const std::string* name : {&tooLong, &huge}) {
    log.text.clear();
    EXPECT_EQ(LoadSave_FullPath(name->c_str()), "");
    EXPECT_EQ(LoadSave_SavePath(name->c_str()), "");
    EXPECT_EQ(LoadSave_BundlePath(name->c_str()), "");
    EXPECT_EQ(CallReal(F_file_exists, {S(name->c_str())}), 0);
    EXPECT_FALSE(LoadSave_WriteFile(name->c_str(), "x", 1));
    EXPECT_NE(log.text.find("Error! file name refused: it is longer than the system's path limit (" +
                            std::to_string(PATH_MAX - 1) + " bytes)\n"),
              std::string::npos)
        << log.text.substr(0, 200);
  }
}
