// The error dialog as a player meets it, in the program under a virtual X display: a game's
// non-fatal error opens the dialog; Copy puts its text on the X clipboard, and another program
// pasting while the dialog is still open gets the text, accented letters unchanged; a paste whose
// window is gone before the answer reaches it costs the program nothing; Ignore lets the game go on
// to its normal end. The test is that other program: an Xlib client that finds the dialog by its
// title, clicks its buttons and asks for the clipboard. Each step waits for what it needs, within a
// generous bound.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/program_game.h"
#include "tests/support/xvfb.h"
#include "tools/gamedata_builder/gamedata_builder.h"

namespace {

const char kMessage[] = "Erro: a\xC3\xA7\xC3\xA3o inv\xC3\xA1lida \xE2\x80\x94 caf\xC3\xA9";

// The game: its room's creation code raises the error (fatal or not), then says it went on.
std::string WriteGame(const std::string& dir, bool fatal) {
  const GameDescription g =
      ScriptGame("errordialog",
                 std::string("  push.e ") + (fatal ? "1" : "0") + "\n  conv.i.v\n  push.s \"" + kMessage +
                     "\"\n  conv.s.v\n  call.i show_error 2\n  popz.v\n"
                     "  push.s \"the game went on\"\n  conv.s.v\n  call.i show_debug_message 1\n  popz.v\n");
  std::vector<uint8_t> bytes;
  std::string error;
  EXPECT_TRUE(GameDataBuilder_Build(g, {}, &bytes, &error)) << error;
  const std::string path = dir + "/errordialog.win";
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return path;
}

// The program on the display, its output in a file; stopped and reaped when this goes.
struct Program {
  pid_t pid = -1;
  int exitCode = -2;  // -1: ended by a signal
  std::string outPath;

  bool Start(const std::string& display, const std::string& game, const std::string& dir) {
    outPath = dir + "/out.txt";
    std::vector<std::string> env;
    for (char** e = environ; *e; e++)
      if (std::strncmp(*e, "DISPLAY=", 8) != 0 && std::strncmp(*e, "SDL_VIDEODRIVER=", 16) != 0)
        env.push_back(*e);
    env.push_back("DISPLAY=" + display);
    env.push_back("XDG_DATA_HOME=" + dir);
    std::vector<std::string> args = {std::string(std::getenv("KQ_BINARY_DIR")) + "/bin/kqrunner", "-frames",
                                     "3", "-game", game};
    std::vector<char*> argv, envp;
    for (std::string& s : args) argv.push_back(s.data());
    argv.push_back(nullptr);
    for (std::string& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const bool started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (!started) pid = -1;
    return started;
  }

  bool Ended() {
    if (pid <= 0) return true;
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) != pid) return false;
    exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    pid = -1;
    return true;
  }

  std::string Output() const {
    std::ifstream in(outPath);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  ~Program() { xvfb::Stop(pid); }
};

// The program's windows come and go while the test looks at them: a window gone between the list
// of windows and the question about it is no fault.
int IgnoreVanishedWindows(Display* d, XErrorEvent* e) {
  if (e->error_code == BadWindow) return 0;
  char text[160] = "";
  XGetErrorText(d, e->error_code, text, sizeof text);
  ADD_FAILURE() << "X error in the test: " << text << " (request " << int(e->request_code) << ")";
  return 0;
}

// The other program on the display.
struct Peer {
  Display* d = nullptr;
  Window window = None;  // the window pastes are asked for
  Atom clipboard = None, utf8 = None, property = None;

  bool Open(const std::string& name) {
    d = XOpenDisplay(name.c_str());
    if (!d) return false;
    XSetErrorHandler(IgnoreVanishedWindows);
    window = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 10, 10, 0, 0, 0);
    clipboard = XInternAtom(d, "CLIPBOARD", False);
    utf8 = XInternAtom(d, "UTF8_STRING", False);
    property = XInternAtom(d, "KQ_PASTED", False);
    return true;
  }
  ~Peer() {
    if (d) XCloseDisplay(d);
  }

  // The mapped top-level window titled `title`, or None.
  Window Find(const char* title) {
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    Window found = None;
    if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) return None;
    for (unsigned i = 0; i < count && found == None; i++) {
      char* name = nullptr;
      XWindowAttributes a;
      if (XFetchName(d, children[i], &name) && name && std::strcmp(name, title) == 0 &&
          XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable)
        found = children[i];
      if (name) XFree(name);
    }
    if (children) XFree(children);
    return found;
  }

  // A left click at (x, y) of the window: the pointer moved there, then pressed and released.
  void Click(Window w, int x, int y) {
    XWarpPointer(d, None, w, 0, 0, 0, 0, x, y);
    XSync(d, False);
    for (int type : {ButtonPress, ButtonRelease}) {
      XEvent e = {};
      Aim(&e.xbutton, type, w, x, y);
      e.xbutton.button = Button1;
      e.xbutton.state = type == ButtonRelease ? Button1Mask : 0;
      XSendEvent(d, w, True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &e);
    }
    XSync(d, False);
  }

  // A key pressed and released on the window.
  void Key(Window w, KeySym key) {
    for (int type : {KeyPress, KeyRelease}) {
      XEvent e = {};
      Aim(&e.xkey, type, w, 0, 0);
      e.xkey.keycode = XKeysymToKeycode(d, key);
      XSendEvent(d, w, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &e);
    }
    XSync(d, False);
  }

  // What a button's and a key's event have alike.
  template <typename Event>
  void Aim(Event* e, int type, Window w, int x, int y) {
    e->type = type;
    e->display = d;
    e->window = w;
    e->root = DefaultRootWindow(d);
    e->x = x;
    e->y = y;
    e->same_screen = True;
  }

  // Asks the clipboard's owner for its text as UTF-8; true with *text when it answered with it.
  bool Paste(std::string* text) {
    XDeleteProperty(d, window, property);
    XConvertSelection(d, clipboard, utf8, property, window, CurrentTime);
    XSync(d, False);
    XEvent e;
    if (!xvfb::WaitUntil([&] { return XCheckTypedWindowEvent(d, window, SelectionNotify, &e); }))
      return false;
    if (e.xselection.property == None) return false;
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, window, property, 0, 1 << 20, True, AnyPropertyType, &type, &format, &items,
                           &after, &data) != Success)
      return false;
    const bool ok = type == utf8 && format == 8 && data;
    if (ok) text->assign(reinterpret_cast<char*>(data), items);
    if (data) XFree(data);
    return ok;
  }

  // A paste asked for by a window that is gone before the owner can answer: the server is held
  // while the request is made and the window destroyed, so the answer is always late.
  void PasteFromAVanishingWindow() {
    XGrabServer(d);
    Window gone = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 10, 10, 0, 0, 0);
    XConvertSelection(d, clipboard, utf8, property, gone, CurrentTime);
    XDestroyWindow(d, gone);
    XUngrabServer(d);
    XSync(d, False);
  }
};

// The dialog's buttons: their centres in its layout, the Windows template's in dialog units (a unit
// is 3/2 pixels across and 13/8 down).
struct Spot {
  int x, y;
};
Spot Centre(int x, int y, int w, int h) { return {x * 3 / 2 + w * 3 / 2 / 2, y * 13 / 8 + h * 13 / 8 / 2}; }
const Spot kCopy = Centre(291, 286, 50, 14), kClear = Centre(342, 286, 50, 14),
           kAbort = Centre(7, 286, 50, 14), kIgnore = Centre(65, 286, 50, 14);

// A virtual display, the other program on it, and the program running the game until its dialog
// is open.
class ErrorDialogProgram : public ::testing::Test {
 protected:
  void Open(bool fatal) {
    ASSERT_TRUE(server_.Start(1024, 768)) << "no virtual X display (Xvfb: scripts/setup installs it)";
    dir_ = Home("kq_error_dialog_");
    const std::string game = WriteGame(dir_, fatal);
    ASSERT_TRUE(peer_.Open(server_.name));
    ASSERT_TRUE(program_.Start(server_.name, game, dir_));
    ASSERT_TRUE(
        xvfb::WaitUntil([&] { return (dialog_ = peer_.Find("Code Error")) != None || program_.Ended(); }) &&
        dialog_ != None)
        << "no dialog; the program said:\n"
        << program_.Output();
    EXPECT_EQ(XGetSelectionOwner(peer_.d, peer_.clipboard), None);
  }
  void Click(Spot at) { peer_.Click(dialog_, at.x, at.y); }
  // Copy clicked, and the program taking the clipboard.
  void Copy() {
    Click(kCopy);
    ASSERT_TRUE(xvfb::WaitUntil([&] { return XGetSelectionOwner(peer_.d, peer_.clipboard) != None; }))
        << program_.Output();
  }
  void TearDown() override {
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  xvfb::Server server_;
  std::string dir_;
  Peer peer_;
  Program program_;
  Window dialog_ = None;
};

}  // namespace

TEST_F(ErrorDialogProgram, CopyServesOtherProgramsWhileOpenAndIgnoreLetsTheGameEnd) {
  Open(false);
  if (HasFatalFailure()) return;
  Copy();

  // Pasted while the dialog is open: the dialog's whole text, the message's letters unchanged.
  std::string pasted;
  ASSERT_TRUE(peer_.Paste(&pasted)) << program_.Output();
  const std::string head = "\n" + std::string(43, '_') + "\n" + std::string(92, '#') + "\nERROR in\n";
  EXPECT_EQ(pasted.compare(0, head.size(), head), 0) << pasted;
  EXPECT_NE(pasted.find(std::string("\n") + kMessage + "\n"), std::string::npos) << pasted;

  // A requestor gone before the answer, and one that names no property to answer into (which the
  // program refuses), then a paste as before: the program is still there and still answers.
  peer_.PasteFromAVanishingWindow();
  XConvertSelection(peer_.d, peer_.clipboard, peer_.utf8, None, peer_.window, CurrentTime);
  XEvent refused;
  ASSERT_TRUE(xvfb::WaitUntil([&] {
    return XCheckTypedWindowEvent(peer_.d, peer_.window, SelectionNotify, &refused);
  })) << program_.Output();
  EXPECT_EQ(refused.xselection.property, None);
  std::string again;
  ASSERT_TRUE(peer_.Paste(&again)) << program_.Output();
  EXPECT_EQ(again, pasted);
  EXPECT_NE(peer_.Find("Code Error"), Window(None)) << "the dialog is still open";

  Click(kIgnore);
  ASSERT_TRUE(xvfb::WaitUntil([&] { return program_.Ended(); })) << program_.Output();
  const std::string out = program_.Output();
  EXPECT_EQ(program_.exitCode, 0) << out;
  EXPECT_NE(out.find("the game went on\n"), std::string::npos) << out;
  EXPECT_NE(out.find("BadWindow"), std::string::npos) << "the late answer met no error?\n" << out;
  EXPECT_NE(out.find("BadAtom"), std::string::npos) << out;
  EXPECT_EQ(out.find("X Error of failed request"), std::string::npos) << out;
}

// A fatal error offers no Ignore, Escape does not close the dialog, Copy after Clear leaves the
// clipboard as it was (another program's, here), and Abort ends the game. The program takes the
// display's events in order, so what a later click or paste shows follows the earlier clicks.
TEST_F(ErrorDialogProgram, FatalErrorEndsOnlyThroughAbortAndCopyAfterClearCopiesNothing) {
  Open(true);
  if (HasFatalFailure()) return;
  Click(kIgnore);  // where Ignore would be
  peer_.Key(dialog_, XK_Escape);
  Copy();
  EXPECT_NE(peer_.Find("Code Error"), Window(None)) << "neither closed the dialog";
  std::string pasted;
  ASSERT_TRUE(peer_.Paste(&pasted)) << program_.Output();
  EXPECT_NE(pasted.find(kMessage), std::string::npos) << pasted;

  XSetSelectionOwner(peer_.d, peer_.clipboard, peer_.window, CurrentTime);
  XSync(peer_.d, False);
  ASSERT_EQ(XGetSelectionOwner(peer_.d, peer_.clipboard), peer_.window);
  Click(kClear);
  Click(kCopy);
  Click(kAbort);
  ASSERT_TRUE(xvfb::WaitUntil([&] { return program_.Ended(); })) << program_.Output();
  EXPECT_EQ(program_.exitCode, 2) << program_.Output();  // ended by an error
  EXPECT_EQ(XGetSelectionOwner(peer_.d, peer_.clipboard), peer_.window)
      << "Copy after Clear took the clipboard";
}
