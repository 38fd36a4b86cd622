// The INI model (parser edge cases, the written form byte for byte, duplicates and order, values
// kept that no form can save, atomic writes) and the INI built-ins with the game's own entries.
#include "tests/lib/file_fixture.h"

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <signal.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "lib/ini_builtins.h"
#include "lib/ini_file.h"

using namespace filetest;

class Ini : public FileTest {
 protected:
  void TearDown() override {
    Ini_CloseOpen();
    FileTest::TearDown();
  }
};

// The model a text parses to, in the written form (which lists newest first).
static std::string Parsed(const std::string& text) {
  IniFile ini;
  ini.OpenFromBytes(text.data(), text.size());
  return ini.Flush();
}

TEST_F(Ini, ParserEdgeCases) {
  struct Case {
    const char* what;
    std::string text;
    std::string model;
  } cases[] = {
      {"plain value, trailing blanks and comment cut; blanks before = cut",
       "[s]\r\nkey   = value  ; note\r\nk2=v2#x\n", "[s]\r\nk2=\"v2\"\r\nkey=\"value\"\r\n"},
      {"quoted values keep blanks; the other quote may appear inside; no escapes",
       "[s]\nq=\" a b \" trailing\ns='say \"hi\"'\nd=\"it's\"\n",
       "[s]\r\nd=\"it's\"\r\ns='say \"hi\"'\r\nq=\" a b \"\r\n"},
      {"an unterminated quote runs to the line end", "[s]\nq=\"open\nk=v\n", "[s]\r\nk=\"v\"\r\nq=\"open\"\r\n"},
      {"= at the end of a line (LF, CR LF, or only a comment after it): not stored",
       "[s]\na=\nb=\r\nc= ;c\nd=1\n", "[s]\r\nd=\"1\"\r\n"},
      {"CR-only line ends: the next line becomes the value", "[s]\ra=\rb=1\r", "[s]\r\na=\"b=1\"\r\n"},
      {"= at the very end of the text: stored empty", "[s]\na=", "[s]\r\na=\"\"\r\n"},
      {"two double quotes: stored empty", "[s]\na=\"\"\n", "[s]\r\na=\"\"\r\n"},
      {"a line without = joins the next key's name, across a header", "[s]\nlone\n[t]\nk=v\n",
       "[s]\r\nlone\n[t]\nk=\"v\"\r\n"},
      {"comment lines before the first header (LF, CR LF, CR)", "; one\n# two\r\n; three\r[s]\nk=v\n",
       "[s]\r\nk=\"v\"\r\n"},
      {"text before the first header is ignored, keys included", "a=1\nb=2\n[s]\nk=v\n", "[s]\r\nk=\"v\"\r\n"},
      {"blanks inside the brackets belong to the name", "[ s ]\nk=v\n", "[ s ]\r\nk=\"v\"\r\n"},
      {"a byte-order mark is skipped", "\xEF\xBB\xBF[s]\nk=v\n", "[s]\r\nk=\"v\"\r\n"},
      {"duplicates are kept, newest first", "[a]\nk=1\nk=2\n[b]\n[a]\nk=3\n",
       "[a]\r\nk=\"3\"\r\n[b]\r\n[a]\r\nk=\"2\"\r\nk=\"1\"\r\n"},
      {"an unterminated header ends the parse, keeping what came before", "[s]\nk=v\n[broken\nz=1\n",
       "[s]\r\nk=\"v\"\r\n"},
      {"no header at all", "k=v\n", ""},
      {"empty text", "", ""},
      {"a NUL byte is an ordinary byte to the parser", std::string("[s]\nk=a\0b\n", 10),
       std::string("[s]\r\nk=\"a\0b\"\r\n", 14)},
  };
  for (const Case& c : cases) EXPECT_EQ(Parsed(c.text), c.model) << c.what;
}

TEST_F(Ini, LookupsAreExactAndFindTheNewest) {
  IniFile ini;
  ini.OpenFromString("[Levels]\nLevel1=3\n[levels]\nLevel1=9\n[Levels]\nLevel1=5\n[ s ]\nn= 42abc\n");
  EXPECT_STREQ(ini.ReadString("Levels", "Level1", "none"), "5");
  EXPECT_STREQ(ini.ReadString("levels", "Level1", "none"), "9");
  EXPECT_STREQ(ini.ReadString("Levels", "level1", "none"), "none");
  EXPECT_STREQ(ini.ReadString("s", "n", "none"), "none");
  EXPECT_EQ(ini.ReadInt(" s ", "n", 0), 42);
  EXPECT_EQ(ini.ReadString("x", "y", nullptr), nullptr);
  EXPECT_FALSE(ini.Dirty());
}

TEST_F(Ini, WrittenFormAndOrderAfterAChange) {
  {
    IniFile ini("order.ini", true);
    ini.WriteKey("A", "a1", "1");
    ini.WriteKey("A", "a2", "2");
    ini.WriteKey("B", "b", "x");
    EXPECT_EQ(ini.Flush(), "[B]\r\nb=\"x\"\r\n[A]\r\na2=\"2\"\r\na1=\"1\"\r\n");
  }
  EXPECT_EQ(Get(save + "order.ini"), "[B]\r\nb=\"x\"\r\n[A]\r\na2=\"2\"\r\na1=\"1\"\r\n");
  struct stat before;
  ASSERT_EQ(stat((save + "order.ini").c_str(), &before), 0);
  {
    // Read back and unchanged: not rewritten.
    IniFile ini("order.ini", true);
    ini.Flush();
    std::filesystem::remove(save + "order.ini");
    ini.Flush();
    EXPECT_FALSE(Exists(save + "order.ini"));
    ini.WriteKey("B", "b", "y");
    ini.Flush();
  }
  // One change flips the order.
  EXPECT_EQ(Get(save + "order.ini"), "[A]\r\na1=\"1\"\r\na2=\"2\"\r\n[B]\r\nb=\"y\"\r\n");
}

TEST_F(Ini, EveryValueIsKeptAndWrittenInAFormThatReadsBack) {
  // Double quotes unless the value holds one; then single quotes; with both kinds, plain.
  struct Entry {
    const char *section, *key, *value;
  };
  struct Written {
    Entry entry;
    const char* lines;
  } written[] = {
      {{"s", "q", "say \"hi\""}, "q='say \"hi\"'\r\n"},
      {{"s", "a", "it's = [x] ;#"}, "a=\"it's = [x] ;#\"\r\n"},
      {{"s", "e", ""}, "e=\"\"\r\n"},
      {{"s", "d", "\""}, "d='\"'\r\n"},
      {{"s", "both", "a \"b\" 'c'"}, "both=a \"b\" 'c'\r\n"},
      {{"s", "k\r\n[x]", "v"}, "k\r\n[x]=\"v\"\r\n"},  // a name runs to its '='
      {{"a\nb", "k", "v"}, "[a\nb]\r\nk=\"v\"\r\n"},
  };
  // What no form holds: a line break in the value, both quote kinds with something the plain form
  // loses, or names the reader would cut or split.
  const Entry unsaved[] = {
      {"s", "nl", "two\nlines"}, {"s", "cr", "cr\r"},      {"s", "quoted", "\"a' b"}, {"s", "note", "a\"b'c;d"},
      {"s", "blank", "a\"b'c "}, {"a]b", "k", "v"},         {"s", "k=1", "v"},        {"s", "[x", "v"},
      {"s", "#k", "v"},         {"s", " k", "v"},          {"s", "k\t", "v"},       {"s", "k;", "v"},
  };
  F_IniOpen("quotes.ini");
  IniFile* ini = Ini_Current();
  for (const Written& w : written) EXPECT_TRUE(ini->WriteKey(w.entry.section, w.entry.key, w.entry.value));
  for (const Entry& e : unsaved) EXPECT_TRUE(ini->WriteKey(e.section, e.key, e.value)) << e.key;
  EXPECT_FALSE(ini->WriteKey(nullptr, "k", "v"));
  EXPECT_FALSE(ini->WriteKey("s", nullptr, "v"));
  for (const Entry& e : unsaved) EXPECT_STREQ(ini->ReadString(e.section, e.key, nullptr), e.value) << e.key;
  Ini_CloseOpen();

  std::string file = Get(save + "quotes.ini");
  for (const Written& w : written) EXPECT_NE(file.find(w.lines), std::string::npos) << w.lines;
  for (const char* left : {"lines", "cr", "quoted", "note", "blank", "a]b", "k=1", "[x=", "#k", "k\t", "k;"})
    EXPECT_EQ(file.find(left), std::string::npos) << left;
  EXPECT_NE(log.text.find("INI: key \"quoted\" of section \"s\" is not saved"), std::string::npos) << log.text;
  EXPECT_NE(log.text.find("it is kept while the game runs"), std::string::npos);
  // The file alone reads back everything written, whole.
  IniFile disk;
  disk.OpenFromBytes(file.data(), file.size());
  for (const Written& w : written)
    EXPECT_STREQ(disk.ReadString(w.entry.section, w.entry.key, nullptr), w.entry.value) << w.lines;

  // Opened again in the same run, the unsaved entries are there too.
  F_IniOpen("quotes.ini");
  EXPECT_FALSE(Ini_Current()->Dirty());
  for (const Written& w : written)
    EXPECT_STREQ(Ini_Current()->ReadString(w.entry.section, w.entry.key, nullptr), w.entry.value) << w.lines;
  for (const Entry& e : unsaved)
    EXPECT_STREQ(Ini_Current()->ReadString(e.section, e.key, nullptr), e.value) << e.key;

  // Deleted entries do not come back.
  for (const char* section : {"s", "a]b", "a\nb"}) Ini_Current()->DeleteSection(section);
  Ini_CloseOpen();
  F_IniOpen("quotes.ini");
  EXPECT_TRUE(Ini_Current()->Sections().empty());
}

TEST_F(Ini, FlushCommandAndModelsFromText) {
  IniFile ini("cmd.ini", false);
  ini.WriteKey("s", "k", "v");
  EXPECT_TRUE(ini.WriteKey("SYSTEM_COMMAND", "INI_FILE_FLUSH", "NOW"));
  EXPECT_EQ(Get(save + "cmd.ini"), "[s]\r\nk=\"v\"\r\n");
  EXPECT_EQ(ini.FindSection("SYSTEM_COMMAND"), nullptr);
  // A model from a text is never written, but its text comes back.
  IniFile text;
  text.OpenFromString("[t]\nk=v\n");
  text.WriteKey("t", "k2", "w");
  EXPECT_EQ(text.Flush(), "[t]\r\nk2=\"w\"\r\nk=\"v\"\r\n");
  EXPECT_FALSE(text.Dirty());
}

TEST_F(Ini, FailedWriteKeepsTheModelDirtyAndLogs) {
  // A folder where the file should be: the write fails.
  std::filesystem::create_directories(save + "blocked.ini");
  IniFile ini("blocked.ini", false);
  ini.WriteKey("s", "k", "v");
  ini.Flush();
  EXPECT_TRUE(ini.Dirty());
  EXPECT_NE(log.text.find("could not write \"blocked.ini\""), std::string::npos) << log.text;
  std::filesystem::remove(save + "blocked.ini");
  ini.Flush();
  EXPECT_FALSE(ini.Dirty());
  EXPECT_EQ(Get(save + "blocked.ini"), "[s]\r\nk=\"v\"\r\n");
}

// Closing a model whose file cannot be written drops the changes: the console says so, with the
// system's reason. On a read-only file system where the save area's folder does not exist yet, the
// reason is the folder that cannot be made, not the missing folder the write then finds.
TEST_F(Ini, AClosedModelThatCannotBeWrittenSaysNotSavedAndWhy) {
  std::filesystem::create_directories(save + "blocked.ini");
  F_IniOpen("blocked.ini");
  F_IniWriteReal("s", "k", 1);
  Ini_CloseOpen();
  EXPECT_NE(log.text.find("INI: could not write \"blocked.ini\" (cannot replace"), std::string::npos) << log.text;
  EXPECT_NE(log.text.find("Is a directory); the changes are not saved\n"), std::string::npos) << log.text;
  EXPECT_EQ(log.text.find("kept for the next flush"), std::string::npos) << log.text;

  // A read-only file system, mounted in a child's own mount namespace.
  std::string readOnly = root + "/readonly";
  std::filesystem::create_directories(readOnly);
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(out[0]);
    if (unshare(getuid() == 0 ? CLONE_NEWNS : CLONE_NEWUSER | CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", readOnly.c_str(), "tmpfs", MS_RDONLY, nullptr) != 0)
      _exit(77);
    LoadSave_SetFoldersForTest((readOnly + "/walk/").c_str(), data.c_str());
    log.text.clear();
    F_IniOpen("walk.ini");
    F_IniWriteReal("walk", "pushes", 3);
    Ini_CloseOpen();
    ssize_t n = write(out[1], log.text.data(), log.text.size());
    _exit(n == ssize_t(log.text.size()) ? 0 : 1);
  }
  close(out[1]);
  std::string said;
  char buffer[4096];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) said.append(buffer, size_t(n));
  close(out[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace for a read-only file system here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_NE(said.find("INI: could not write \"walk.ini\" (cannot make the folder of"), std::string::npos) << said;
  EXPECT_NE(said.find("Read-only file system); the changes are not saved\n"), std::string::npos) << said;
}

TEST_F(Ini, FoldersAreMadeOnlyInsideTheSaveArea) {
  IniFile inside("sub/dir/x.ini", false);
  inside.WriteKey("s", "k", "v");
  inside.Flush();
  EXPECT_TRUE(Exists(save + "sub/dir/x.ini"));
  std::string outside = root + "/outside/dir/x.ini";
  IniFile abs(outside.c_str(), false);
  abs.WriteKey("s", "k", "v");
  abs.Flush();
  EXPECT_FALSE(Exists(root + "/outside"));
}

TEST_F(Ini, GameEntriesWriteTheSaveFileByteForByte) {
  F_IniOpen("SaveGame.sav");
  EXPECT_EQ(F_IniReadReal("Levels", "Level11", -1), -1);
  F_IniWriteReal("Levels", "Level11", 1);
  Result closed;
  CallInto(&closed, F_ini_close, {});
  EXPECT_EQ(Get(save + "SaveGame.sav"), "[Levels]\r\nLevel11=\"1.000000\"\r\n");
  EXPECT_EQ(closed.Text(), "[Levels]\r\nLevel11=\"1.000000\"\r\n");
  F_IniOpen("SaveGame.sav");
  EXPECT_EQ(F_IniReadReal("Levels", "Level11", -1), 1);
  EXPECT_FALSE(Exists(data + "SaveGame.sav"));
}

// A Portuguese number locale writes 1,5 with printf; the save file must still say 1.500000. The
// locale is built into the scratch folder when the system has none installed.
static bool UseCommaLocale(const std::string& folder) {
  if (setlocale(LC_NUMERIC, "pt_BR.UTF-8")) return true;
  std::string cmd = "localedef -i pt_BR -f UTF-8 '" + folder + "/pt_BR.UTF-8' >/dev/null 2>&1";
  if (system(cmd.c_str()) != 0) return false;
  setenv("LOCPATH", folder.c_str(), 1);
  return setlocale(LC_NUMERIC, "pt_BR.UTF-8") != nullptr;
}

TEST_F(Ini, NumbersIgnoreADecimalCommaLocale) {
  std::string old = setlocale(LC_NUMERIC, nullptr);
  if (!UseCommaLocale(root)) GTEST_SKIP() << "no locale with a decimal comma can be made here";
  char probe[16];
  snprintf(probe, sizeof probe, "%.1f", 2.5);
  EXPECT_STREQ(probe, "2,5");  // the locale is in force
  F_IniOpen("num.ini");
  F_IniWriteReal("s", "k", 2.5);
  Ini_FlushOpen();
  EXPECT_EQ(F_IniReadReal("s", "k", 0), 2.5);
  setlocale(LC_NUMERIC, old.c_str());
  unsetenv("LOCPATH");
  EXPECT_EQ(Get(save + "num.ini"), "[s]\r\nk=\"2.500000\"\r\n");
}

TEST_F(Ini, BuiltinsWithoutAnOpenFileReport) {
  struct Case {
    BuiltinFunction f;
    const char* message;
  } cases[] = {
      {F_ini_read_string, "Trying to read from undefined INI file"},
      {F_ini_write_string, "Trying to read from undefined INI file"},
      {F_ini_write_real, "Trying to read from undefined INI file"},
      {F_ini_key_exists, "Trying to read from undefined INI file"},
      {F_ini_section_exists, "Trying to read from undefined INI file"},
      {F_ini_key_delete, "Trying to change undefined INI file"},
      {F_ini_section_delete, "Trying to change undefined INI file"},
  };
  for (const Case& c : cases) {
    TakeError();
    Result r;
    CallInto(&r, c.f, {S("s"), S("k"), R(7)});
    EXPECT_NE(TakeError().find(c.message), std::string::npos) << c.message;
  }
  EXPECT_EQ(CallReal(F_ini_read_real, {S("s"), S("k"), R(7)}), 7);
  EXPECT_EQ(CallText(F_ini_close, {}), "");
}

TEST_F(Ini, Builtins) {
  Put(data + "prefs.ini", "[p]\nname=Ana\nvol=abc\n");
  CallReal(F_ini_open, {S("prefs.ini")});
  EXPECT_EQ(CallText(F_ini_read_string, {S("p"), S("name"), S("x")}), "Ana");
  EXPECT_EQ(CallText(F_ini_read_string, {S("p"), S("none"), R(5)}), "5");
  EXPECT_EQ(CallReal(F_ini_read_real, {S("p"), S("vol"), R(9)}), 0);  // no number: 0, not the default
  EXPECT_EQ(CallReal(F_ini_key_exists, {S("p"), S("name")}), 1);
  EXPECT_EQ(CallReal(F_ini_section_exists, {S("q")}), 0);
  CallReal(F_ini_write_string, {S("p"), S("name"), S("Bia")});
  CallReal(F_ini_key_delete, {S("p"), S("vol")});
  // Opening another file writes the changed one first, into the save area.
  CallReal(F_ini_open, {S("other.ini")});
  EXPECT_EQ(Get(save + "prefs.ini"), "[p]\r\nname=\"Bia\"\r\n");
  EXPECT_EQ(Get(data + "prefs.ini"), "[p]\nname=Ana\nvol=abc\n");
  CallReal(F_ini_open_from_string, {S("[a]\nx=1\ny=2\n")});
  EXPECT_FALSE(Exists(save + "other.ini"));  // unchanged: never written
  CallReal(F_ini_section_delete, {S("zz")});
  EXPECT_EQ(CallText(F_ini_close, {}), "[a]\r\ny=\"2\"\r\nx=\"1\"\r\n");
}

TEST_F(Ini, TheOpenFileIsWrittenAtTheEnd) {
  F_IniOpen("SaveGame.sav");
  F_IniWriteReal("Tempo", "t1", 12.5);
  Ini_CloseOpen();  // what shut-down runs
  EXPECT_EQ(Get(save + "SaveGame.sav"), "[Tempo]\r\nt1=\"12.500000\"\r\n");
  EXPECT_EQ(Ini_Current(), nullptr);
}

// A game killed while saving its progress: the child rewrites SaveGame.sav over and over (every key
// holds the same round number), the parent kills it with SIGKILL at random moments. The file left
// behind always parses whole, with one round's numbers throughout.
TEST_F(Ini, SaveFileSurvivesAKilledWriter) {
  std::mt19937 rng(7);
  int seen = 0;
  for (int round = 0; round < 20; ++round) {
    int pipefd[2];
    ASSERT_EQ(pipe(pipefd), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(pipefd[0]);
      for (int n = 1;; ++n) {
        F_IniOpen("SaveGame.sav");
        for (int level = 0; level < 60; ++level)
          F_IniWriteReal("Levels", ("Level" + std::to_string(level)).c_str(), n);
        Ini_FlushOpen();
        char c = 1;
        if (write(pipefd[1], &c, 1) != 1) _exit(3);
      }
    }
    close(pipefd[1]);
    int want = 1 + static_cast<int>(rng() % 15);
    for (int i = 0; i < want; ++i) {
      char c;
      ASSERT_EQ(read(pipefd[0], &c, 1), 1) << "writer stopped early";
      ++seen;
    }
    kill(pid, SIGKILL);
    int status;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    close(pipefd[0]);
    IniFile check("SaveGame.sav", true);
    const IniFile::Section* levels = check.FindSection("Levels");
    ASSERT_NE(levels, nullptr) << "round " << round;
    ASSERT_EQ(levels->keys.size(), 60u) << "round " << round;
    for (const IniFile::Key& k : levels->keys) ASSERT_EQ(k.value, levels->keys[0].value) << "round " << round;
  }
  EXPECT_GT(seen, 20);
}
