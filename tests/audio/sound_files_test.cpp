// Sounds of the older layer added, replaced and deleted from files: a save area and a program folder of
// their own under the test's temporary folder, a small WAV written by the test, a damaged one, a
// missing one and names that try to leave both folders. Mixed by hand on the null device.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/function_table.h"
#include "gamedata/le_bytes.h"
#include "lib/save_area.h"
#include "audio/audio_engine.h"
#include "audio/sound_older.h"
#include "assets/resource_sprites.h"
#include "tests/audio/al_fixture.h"
#include "tests/audio/test_wav.h"
#include "tests/support/builtin_call.h"

namespace {

namespace fs = std::filesystem;

constexpr int kClickAt = 100;

void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

class SoundFiles : public ALTest {
 protected:
  void SetUp() override {
    ALTest::SetUp();
    root = fs::path(::testing::TempDir()) / "kq_sound_files";
    fs::remove_all(root);
    save = root / "save";
    program = root / "program";
    fs::create_directories(save);
    fs::create_directories(program);
    LoadSave_SetFoldersForTest((save.string() + "/").c_str(), (program.string() + "/").c_str());
    savedConsole = ReleaseConsole;
    ReleaseConsole = &console;
    Sound_Clear();
    SoundHardware_ForgetSlots();
    WriteFile(save / "click.wav", MakeWav(2000, kClickAt));
    std::vector<uint8_t> damaged = MakeWav(2000, kClickAt);
    Le_WriteU32(damaged.data() + 40, 0x7FFFFFF0u);  // a data chunk far longer than the file
    WriteFile(save / "broken.wav", damaged);
    WriteFile(program / "sfx" / "beside.wav", MakeWav(2000, kClickAt));
    WriteFile(root / "outside.wav", MakeWav(2000, kClickAt));
    WriteFile(save / "empty.wav", {});
  }
  void TearDown() override {
    Sound_Clear();
    SoundHardware_ForgetSlots();
    Audio_EngineEnabled = false;
    ReleaseConsole = savedConsole;
    LoadSave_SetFoldersForTest(nullptr, nullptr);
    ALTest::TearDown();
    fs::remove_all(root);
  }

  // The first non-zero sample of a slot's sound played once, or -1.
  int FirstSound(int32_t slot) {
    SND_Play(nullptr, slot, false);
    std::vector<int16_t> out;
    for (int block = 0; block < 4; block++) {
      ALu_LastMixTime.store(0);
      int16_t frames[800 * 2];
      ALu_MixData(device, frames, 800);
      ALu_AdvanceSources(device, 800);
      for (int i = 0; i < 800; i++) out.push_back(frames[2 * i]);
    }
    for (size_t i = 0; i < out.size(); i++)
      if (out[i] != 0) return int(i);
    return -1;
  }

  fs::path root, save, program;
  tagIConsole* savedConsole = nullptr;
  CaptureConsole console;
};

TEST_F(SoundFiles, AddFindsTheFileOnlyInsideItsFoldersAndPlaysWhatItDecodes) {
  const std::string outsideAbsolute = (root / "outside.wav").string();
  const struct {
    const char* name;
    bool added;
    bool sound;  // the prepared slot holds a playable sound
    const char* fileName;
    ALenum loadError;  // what the loader reports for a slot without sound
  } cases[] = {
      {"click.wav", true, true, "click.wav", 0},                                        // save area
      {"sfx/beside.wav", true, true, "beside.wav", 0},                                  // beside the program
      {"sfx\\beside.wav", true, true, "beside.wav", 0},                                 // either slash
      {"broken.wav", true, false, "broken.wav", ALUT_ERROR_CORRUPT_OR_TRUNCATED_DATA},  // damaged
      {"empty.wav", true, false, "empty.wav", ALUT_ERROR_UNSUPPORTED_FILE_TYPE},        // no bytes
      {"missing.wav", false, false, "", 0},
      {"../outside.wav", false, false, "", 0},  // exists, but outside both folders
      {outsideAbsolute.c_str(), false, false, "", 0},
      {"", false, false, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    console.text.clear();
    int32_t before = Sound_Number();
    int32_t index = Sound_Add(c.name, 0, true);
    ASSERT_EQ(Sound_Number(), before + 1);
    // The new position exists, named after the file name as passed, whether or not the load worked.
    EXPECT_TRUE(Sound_Exists(before));
    EXPECT_STREQ(Sound_Name(before), c.name);
    EXPECT_EQ(Sound_Find(c.name), before);
    CSound* s = Sound_Data(before);
    ASSERT_NE(s, nullptr);
    if (!c.added) {
      EXPECT_EQ(index, -1);
      EXPECT_EQ(s->kind, -1);
      EXPECT_EQ(s->GetHandle(), -1);
      continue;
    }
    EXPECT_EQ(index, before);
    EXPECT_EQ(s->kind, 0);
    EXPECT_EQ(s->fileName, c.fileName);
    EXPECT_EQ(s->extension, ".wav");
    ASSERT_GE(s->handle, 0);  // preloaded
    EXPECT_EQ(SND_SlotSound(s->handle) != nullptr, c.sound);
    if (c.sound) {
      EXPECT_EQ(FirstSound(s->handle), kClickAt);
      EXPECT_EQ(console.text, "");
    } else {
      char line[160];
      std::snprintf(line, sizeof line, "ALUT error on load %08x(%d) : %s\n", unsigned(c.loadError),
                    int(c.loadError), alutGetErrorString(c.loadError));
      EXPECT_EQ(console.text, line);
      EXPECT_EQ(FirstSound(s->handle), -1);
    }
  }
}

TEST_F(SoundFiles, PreloadOffWaitsForFirstUseAndANegativeKindNeverPrepares) {
  int32_t later = Sound_Add("click.wav", 0, false);
  ASSERT_EQ(later, 0);
  EXPECT_EQ(Sound_Data(later)->handle, -1);
  int32_t slot = Sound_Data(later)->GetHandle();
  ASSERT_GE(slot, 0);
  EXPECT_EQ(FirstSound(slot), kClickAt);

  int32_t odd = Sound_Add("click.wav", -5, true);
  ASSERT_EQ(odd, 1);
  EXPECT_EQ(Sound_Data(odd)->GetHandle(), -1);
}

TEST_F(SoundFiles, ReplaceKeepsTheNameAndDeleteKeepsThePosition) {
  ASSERT_EQ(Sound_Add("click.wav", 0, true), 0);
  ASSERT_EQ(Sound_Add("click.wav", 0, true), 1);

  // A missing file: false, yet the position holds a new empty sound under its old name.
  EXPECT_FALSE(Sound_Replace(0, "missing.wav", 0, true));
  EXPECT_TRUE(Sound_Exists(0));
  EXPECT_EQ(Sound_Data(0)->kind, -1);
  EXPECT_STREQ(Sound_Name(0), "click.wav");
  EXPECT_TRUE(Sound_Replace(0, "sfx/beside.wav", 2, true));
  EXPECT_STREQ(Sound_Name(0), "click.wav");
  EXPECT_EQ(Sound_Data(0)->fileName, "beside.wav");
  EXPECT_EQ(Sound_Data(0)->kind, 2);
  EXPECT_EQ(FirstSound(Sound_Data(0)->GetHandle()), kClickAt);
  EXPECT_TRUE(Sound_Replace(0, "broken.wav", 0, true));  // damaged: loads, plays nothing
  EXPECT_EQ(SND_SlotSound(Sound_Data(0)->handle), nullptr);

  EXPECT_TRUE(Sound_Delete(1));
  EXPECT_EQ(Sound_Number(), 2);
  EXPECT_FALSE(Sound_Exists(1));
  EXPECT_EQ(Sound_Data(1), nullptr);
  EXPECT_STREQ(Sound_Name(1), "<undefined>");
  EXPECT_EQ(Sound_Find("click.wav"), 0);
  EXPECT_FALSE(Sound_Delete(1));
  // A deleted position takes a new sound but no name.
  EXPECT_TRUE(Sound_Replace(1, "click.wav", 0, true));
  EXPECT_TRUE(Sound_Exists(1));
  EXPECT_STREQ(Sound_Name(1), "<undefined>");

  for (int32_t bad : {-1, 2, 1 << 30}) {
    EXPECT_FALSE(Sound_Replace(bad, "click.wav", 0, true)) << bad;
    EXPECT_FALSE(Sound_Delete(bad)) << bad;
  }
  EXPECT_EQ(Sound_Number(), 2);
}

TEST_F(SoundFiles, BuiltinsResultsAndTheNewAudioGate) {
  Function_FreeTable();
  InitResourceFunctions();
  RValue added = CallValue("sound_add", {Text("click.wav"), Num(0), Num(1)});
  EXPECT_EQ(added.real, 0.0);
  RValue missing = CallValue("sound_add", {Text("missing.wav"), Num(0), Num(1)});
  EXPECT_EQ(missing.real, -1.0);
  EXPECT_EQ(Call("sound_exists", {1}), 1.0);
  EXPECT_EQ(CallValue("sound_replace", {Num(5), Text("click.wav"), Num(0), Num(1)}).real, 0.0);  // absent
  EXPECT_EQ(CallValue("sound_replace", {Num(1), Text("click.wav"), Num(0), Num(1)}).real, 1.0);
  EXPECT_EQ(CallValue("sound_replace", {Num(1), Text("../outside.wav"), Num(0), Num(1)}).real, 0.0);
  EXPECT_EQ(Call("sound_delete", {0}), 1.0);
  EXPECT_EQ(Call("sound_exists", {0}), 0.0);
  EXPECT_EQ(Call("sound_replace", {0, 0, 0, 1}), 0.0);  // a deleted sound is absent to scripts
  EXPECT_EQ(Sound_Number(), 2);

  Audio_EngineEnabled = true;
  for (RValue r : {CallValue("sound_add", {Text("click.wav"), Num(0), Num(1)}),
                   CallValue("sound_replace", {Num(1), Text("click.wav"), Num(0), Num(1)}),
                   CallValue("sound_delete", {Num(1)})})
    EXPECT_EQ(ValueKind(&r), uint32_t(VALUE_UNDEFINED));
  EXPECT_EQ(Sound_Number(), 2);
  EXPECT_TRUE(Sound_Exists(1));
  Function_FreeTable();
}

// A freealut that is already open refuses a second start: the back end prints freealut's error and
// the sounds go on over the context that is current.
TEST_F(SoundFiles, AStartThatFreealutRefusesIsPrintedAndTheAudioStaysOn) {
  ASSERT_EQ(alutInit(nullptr, nullptr), 1);
  console.text.clear();
  SND_Init();
  EXPECT_EQ(console.text, "ALUT Error : ALUT was given an invalid operation\n");
  EXPECT_FALSE(Audio_NoAudio);
  ASSERT_EQ(Sound_Add("click.wav", 0, true), 0);
  EXPECT_NE(SND_SlotSound(Sound_Data(0)->handle), nullptr);
  SND_Quit();
  alutExit();
}

}  // namespace
