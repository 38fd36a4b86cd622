// The INI model (parser edge cases, the written form byte for byte, duplicates and order, values
// kept that no form can save, atomic writes) and the INI built-ins with the game's own entries.
#include <climits>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>

#include <linux/capability.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "lib/ini_builtins.h"
#include "lib/ini_file.h"
#include "tests/lib/file_fixture.h"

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
      {"an unterminated quote runs to the line end", "[s]\nq=\"open\nk=v\n",
       "[s]\r\nk=\"v\"\r\nq=\"open\"\r\n"},
      {"= at the end of a line (LF, CR LF, or only a comment after it): not stored",
       "[s]\na=\nb=\r\nc= ;c\nd=1\n", "[s]\r\nd=\"1\"\r\n"},
      {"CR-only line ends: the next line becomes the value", "[s]\ra=\rb=1\r", "[s]\r\na=\"b=1\"\r\n"},
      {"= at the very end of the text: stored empty", "[s]\na=", "[s]\r\na=\"\"\r\n"},
      {"two double quotes: stored empty", "[s]\na=\"\"\n", "[s]\r\na=\"\"\r\n"},
      {"a line without = joins the next key's name, across a header", "[s]\nlone\n[t]\nk=v\n",
       "[s]\r\nlone\n[t]\nk=\"v\"\r\n"},
      {"comment lines before the first header (LF, CR LF, CR)", "; one\n# two\r\n; three\r[s]\nk=v\n",
       "[s]\r\nk=\"v\"\r\n"},
      {"text before the first header is ignored, keys included", "a=1\nb=2\n[s]\nk=v\n",
       "[s]\r\nk=\"v\"\r\n"},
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

// A whole number is read as atoi reads one, but a value past the int range is held at its end, not
// wrapped: a huge count stays huge and a huge negative one stays negative.
TEST_F(Ini, WholeNumbersPastTheIntRangeAreHeldAtItsEnds) {
  struct Case {
    const char* value;
    int expected;
  } cases[] = {{"99999999999", INT32_MAX}, {"-99999999999", INT32_MIN},
               {"2147483648", INT32_MAX},  {"-2147483648", INT32_MIN},
               {"2147483647", INT32_MAX},  {" +12x", 12},
               {"4294967297", INT32_MAX},  {"abc", 0}};
  for (const Case& c : cases) {
    IniFile ini;
    ini.OpenFromString((std::string("[s]\nn=") + c.value + "\n").c_str());
    EXPECT_EQ(ini.ReadInt("s", "n", -7), c.expected) << c.value;
    EXPECT_EQ(ini.ReadInt("s", "missing", -7), -7);
  }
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
      {"s", "nl", "two\nlines"}, {"s", "cr", "cr\r"}, {"s", "quoted", "\"a' b"}, {"s", "note", "a\"b'c;d"},
      {"s", "blank", "a\"b'c "}, {"a]b", "k", "v"},   {"s", "k=1", "v"},         {"s", "[x", "v"},
      {"s", "#k", "v"},          {"s", " k", "v"},    {"s", "k\t", "v"},         {"s", "k;", "v"},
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
  EXPECT_NE(log.text.find("INI: key \"quoted\" of section \"s\" is not saved"), std::string::npos)
      << log.text;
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

// Closing a model whose file cannot be written keeps the changes for the run only: the console says
// so, with the reason. On a read-only file system where the save area's folder does not exist yet,
// the reason is the folder that cannot be made, not the missing folder the write then finds.
TEST_F(Ini, AClosedModelThatCannotBeWrittenSaysNotSavedAndWhy) {
  std::filesystem::create_directories(save + "blocked.ini");
  F_IniOpen("blocked.ini");
  F_IniWriteReal("s", "k", 1);
  Ini_CloseOpen();
  EXPECT_NE(log.text.find("INI: \"blocked.ini\" is there but could not be read (it is a folder)"),
            std::string::npos)
      << log.text;
  EXPECT_NE(
      log.text.find("INI: could not write \"blocked.ini\" (the file there could not be read, and is not "
                    "replaced); the changes are kept while the game runs, not on the disk\n"),
      std::string::npos)
      << log.text;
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
    F_IniOpen("walk.ini");
    log.text += "read back " + std::to_string(int(F_IniReadReal("walk", "pushes", 0))) + "\n";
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
  EXPECT_NE(said.find("INI: could not write \"walk.ini\" (cannot make the folder of"), std::string::npos)
      << said;
  EXPECT_NE(said.find("Read-only file system); the changes are kept while the game runs, not on the disk\n"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("read back 3\n"), std::string::npos) << "kept while the game runs: " << said;
}

// Runs `body` in a child process without the capabilities that let root read any file, so a file
// with no read permission is unreadable whoever runs the tests; what the body writes to `out` comes
// back. Exit code 77 from the body's process means the case cannot be set up here.
static int InChildWithoutOverrides(const std::function<int(std::string* out)>& body, std::string* out) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return -1;
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    close(pipeFds[0]);
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct caps[2] = {};
    if (syscall(SYS_capget, &header, caps) != 0) _exit(77);
    for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) caps[cap / 32].effective &= ~(1u << (cap % 32));
    if (syscall(SYS_capset, &header, caps) != 0) _exit(77);
    std::string text;
    int rc = body(&text);
    ssize_t n = write(pipeFds[1], text.data(), text.size());
    _exit(n == ssize_t(text.size()) ? rc : 1);
  }
  close(pipeFds[1]);
  char buffer[4096];
  for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) out->append(buffer, size_t(n));
  close(pipeFds[0]);
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// A file in the save area that is there but cannot be read (a folder, a FIFO, one over 16 MiB, one
// without read permission) is never replaced: the console says once that it is not read, a change
// to it is kept while the game runs (a later model reads it back), and the thing at the path stays
// as it was. Once it is gone, the file is written again. A FIFO is never waited on.
TEST_F(Ini, AFileThereButNotReadIsNeverReplacedAndItsChangesLastTheRun) {
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> make;
    const char* reason;
  };
  const std::string kept = "[Levels]\r\nLevel1=\"2.000000\"\r\n";
  const Case cases[] = {
      {"a folder", [](const std::string& p) { std::filesystem::create_directories(p); }, "(it is a folder)"},
      {"a FIFO", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
       "(it is not a regular file)"},
      {"over 16 MiB",
       [&](const std::string& p) {
         Put(p, kept);
         ASSERT_EQ(truncate(p.c_str(), (16 << 20) + 1), 0);  // sparse: no disk used
       },
       "(it is 16777217 bytes, more than the 16777216 read here)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = std::string("kept_") + std::to_string(&c - cases) + ".ini";
    const std::string path = save + name;
    c.make(path);
    struct stat before;
    ASSERT_EQ(lstat(path.c_str(), &before), 0);
    log.text.clear();
    for (int i = 0; i < 2; i++) {
      F_IniOpen(name.c_str());
      EXPECT_EQ(F_IniReadReal("Levels", "Level2", 0), i) << "the change is there for the run";
      F_IniWriteReal("Levels", "Level2", 1);
      Ini_CloseOpen();
    }
    struct stat after;
    ASSERT_EQ(lstat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_size, before.st_size);
    EXPECT_EQ(after.st_mode, before.st_mode);
    if (S_ISREG(after.st_mode)) {
      EXPECT_EQ(Get(path).substr(0, kept.size()), kept);
    }
    const std::string notRead =
        "INI: \"" + name + "\" is there but could not be read " + c.reason +
        "; it is left as it is, and changes to it are kept only while the game runs\n";
    EXPECT_EQ(log.text.find(notRead), log.text.rfind(notRead)) << "said once: " << log.text;
    EXPECT_NE(log.text.find(notRead), std::string::npos) << log.text;
    EXPECT_NE(log.text.find("INI: could not write \"" + name + "\" (the file there could not be read"),
              std::string::npos)
        << log.text;

    // Gone: the disk is the file again, and it is written.
    std::filesystem::remove_all(path);
    F_IniOpen(name.c_str());
    EXPECT_EQ(F_IniReadReal("Levels", "Level2", 0), 0);
    F_IniWriteReal("Levels", "Level3", 1);
    Ini_CloseOpen();
    EXPECT_EQ(Get(path), "[Levels]\r\nLevel3=\"1.000000\"\r\n");
  }

  // No read permission (root's overriding capabilities dropped in a child).
  const std::string path = save + "unreadable.ini";
  Put(path, kept);
  ASSERT_EQ(chmod(path.c_str(), 0200), 0);
  std::string said;
  int rc = InChildWithoutOverrides(
      [&](std::string* out) {
        log.text.clear();
        F_IniOpen("unreadable.ini");
        F_IniWriteReal("Levels", "Level2", 1);
        Ini_CloseOpen();
        F_IniOpen("unreadable.ini");
        double back = F_IniReadReal("Levels", "Level2", 0);
        Ini_CloseOpen();
        *out = log.text;
        return back == 1 ? 0 : 3;
      },
      &said);
  ASSERT_NE(rc, 77) << "cannot drop the capabilities here";
  EXPECT_EQ(rc, 0) << said;
  EXPECT_NE(said.find("\"unreadable.ini\" is there but could not be read (Permission denied)"),
            std::string::npos)
      << said;
  EXPECT_EQ(Get(path), kept) << "the unreadable file is left whole";
}

// Changes a closed model could not write (its folder cannot be made) are read back by the later
// models of the file in the run, said once, and written by the first model that can, even one that
// changed nothing. A file put there from outside meanwhile is the file again.
TEST_F(Ini, ChangesThatCouldNotBeWrittenAreReadBackAndWrittenWhenTheyCanBe) {
  Put(save + "sub", "a file where the folder should be");
  log.text.clear();
  for (int level = 1; level <= 3; level++) {
    F_IniOpen("sub/save.ini");
    EXPECT_EQ(F_IniReadReal("Levels", ("Level" + std::to_string(level - 1)).c_str(), 0), level > 1 ? 2 : 0);
    F_IniWriteReal("Levels", ("Level" + std::to_string(level)).c_str(), 2);
    Ini_CloseOpen();
  }
  const std::string said = "INI: could not write \"sub/save.ini\" (cannot make the folder of";
  EXPECT_NE(log.text.find(said), std::string::npos) << log.text;
  EXPECT_EQ(log.text.find(said), log.text.rfind(said)) << "said once: " << log.text;
  EXPECT_NE(log.text.find("the changes are kept while the game runs, not on the disk\n"), std::string::npos);

  std::filesystem::remove(save + "sub");
  F_IniOpen("sub/save.ini");  // changes nothing: still writes what was kept
  Ini_CloseOpen();
  const std::string written = Get(save + "sub/save.ini");
  EXPECT_EQ(written.size(),
            std::string("[Levels]\r\n").size() + 3 * std::string("LevelN=\"2.000000\"\r\n").size())
      << written;
  for (const char* key : {"Level1=\"2.000000\"\r\n", "Level2=\"2.000000\"\r\n", "Level3=\"2.000000\"\r\n"})
    EXPECT_NE(written.find(key), std::string::npos) << written;

  // Kept again, then the file replaced from outside: the disk wins.
  std::filesystem::remove_all(save + "sub");
  Put(save + "sub", "");
  F_IniOpen("sub/save.ini");
  F_IniWriteReal("Levels", "Level9", 2);
  Ini_CloseOpen();
  std::filesystem::remove(save + "sub");
  Put(save + "sub/save.ini", "[Other]\r\nk=\"v\"\r\n");
  F_IniOpen("sub/save.ini");
  EXPECT_EQ(F_IniReadReal("Levels", "Level9", 0), 0);
  Ini_CloseOpen();
  EXPECT_EQ(Get(save + "sub/save.ini"), "[Other]\r\nk=\"v\"\r\n");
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
      {F_ini_read_real, "Trying to read from undefined INI file"},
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
  // The compiled game's own entries say the same, the writer included, and open nothing.
  TakeError();
  EXPECT_EQ(F_IniReadReal("s", "k", 3), 3);
  EXPECT_NE(TakeError().find("Trying to read from undefined INI file"), std::string::npos);
  F_IniWriteReal("s", "k", 4);
  EXPECT_NE(TakeError().find("Trying to read from undefined INI file"), std::string::npos);
  EXPECT_EQ(CallText(F_ini_close, {}), "");
}

TEST_F(Ini, Builtins) {
  Put(data + "prefs.ini", "[p]\nname=Ana\nvol=abc\n");
  CallReal(F_ini_open, {S("prefs.ini")});
  EXPECT_EQ(CallText(F_ini_read_string, {S("p"), S("name"), S("x")}), "Ana");
  EXPECT_EQ(CallText(F_ini_read_string, {S("p"), S("none"), R(5)}), "5");
  // The default may be of any kind: it comes back as its text, without an error.
  RValue undefined;
  ValueSetUndefined(&undefined);
  EXPECT_EQ(CallText(F_ini_read_string, {S("p"), S("none"), undefined}), "undefined");
  EXPECT_EQ(CallText(F_ini_read_string, {S("p"), S("none"), R(2.5)}), "2.50");
  EXPECT_EQ(TakeError(), "");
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
