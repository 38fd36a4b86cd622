#include "lib/dialog_queue.h"

#include <cstring>
#include <deque>

#include "platform/window/dialogs.h"
#include "core/console.h"
#include "core/number_text.h"
#include "ds/ds_map.h"
#include "gfx/d3d_device.h"
#include "world/async_requests.h"

namespace {

// A queued dialog waits in this state until its answer arrives; the pass leaves it alone.
constexpr int32_t DIALOG_WAITING = 1;
constexpr int32_t EVENT_DIALOG = 63;

struct DialogData {
  AsyncRequest* request = nullptr;
  DialogKind kind = DIALOG_MESSAGE;
  std::string text[3];
  bool hasText[3] = {false, false, false};
  bool opened = false;
  bool deferred = false;  // made by a dialog event: opens on a later visit of the pass, not this one
  int32_t status = 0;
  std::string answer;    // the user name for a login
  std::string password;  // logins only; wiped once delivered
};

// Oldest first.
std::deque<DialogData*> g_queue;
int32_t g_opened = 0;
// Set from a dialog's completion until its clean-up, around the game's dialog event. A dialog that
// event asks for would otherwise open in the same walk of the list, and where dialogs answer at
// once (no display) a game answering each dialog with another would never leave the pass.
bool g_delivering = false;

}  // namespace

void Dialog_ReadEdit(std::string* text) {
  Dialog_CutUtf16(text, DIALOG_EDIT_UNITS);
  Dialog_CutUtf8(text, DIALOG_ANSWER_MAX);
}

int32_t Dialog_AskQuestion(const char* caption, const char* prompt) {
  bool yes = Window_QuestionBox(prompt, caption) == 1;
  ReleaseConsole->Output("%s", yes ? "Finished dialog - IDOK\n" : "Finished dialog - IDCANCEL\n");
  return yes ? 1 : 0;
}

namespace {

const char* TextOrNull(const DialogData* d, int i) { return d->hasText[i] ? d->text[i].c_str() : nullptr; }

void OpenDialog(DialogData* d) {
  d->opened = true;
  g_opened++;
  GR_D3D_PrepareForDialog();
  switch (d->kind) {
    case DIALOG_INPUT: {
      TInputField field = {nullptr, d->hasText[2] ? d->text[2] : std::string(), false};
      Dialog_CutUtf8(&field.value, DIALOG_ANSWER_MAX);
      TInputRequest request = {TextOrNull(d, 0), TextOrNull(d, 1), &field, 1};
      bool ok = Window_InputDialog(request) == 1;
      d->status = ok ? 1 : 0;
      d->answer = ok ? field.value : std::string();
      Dialog_ReadEdit(&d->answer);
      break;
    }
    case DIALOG_QUESTION: {
      bool yes = Dialog_AskQuestion(TextOrNull(d, 0), TextOrNull(d, 1)) == 1;
      d->status = yes ? 1 : 0;
      d->answer = yes ? "1" : "";
      break;
    }
    case DIALOG_MESSAGE:
      Window_MessageBox(TextOrNull(d, 1), TextOrNull(d, 0));
      d->status = 1;
      d->answer = "OK";
      break;
    case DIALOG_LOGIN: {
      TInputField fields[2] = {{"Username", d->text[0], false}, {"Password", d->text[1], true}};
      // The texts the game passed in are not needed once they are in the dialog.
      Dialog_Wipe(&d->text[1]);
      for (TInputField& f : fields) Dialog_CutUtf8(&f.value, DIALOG_ANSWER_MAX);
      TInputRequest request = {"Login", nullptr, fields, 2};
      bool ok = Window_InputDialog(request) == 1;
      d->status = ok ? 1 : 0;
      if (ok) {
        d->answer = fields[0].value;
        d->password = fields[1].value;
        Dialog_ReadEdit(&d->answer);
        Dialog_ReadEdit(&d->password);
      }
      Dialog_Wipe(&fields[1].value);
      break;
    }
  }
  d->request->state = ASYNC_FINISHED;
}

// Runs on every pass: only the oldest queued request opens, and only once.
void Tick(AsyncRequest* r) {
  DialogData* d = static_cast<DialogData*>(r->userData);
  if (!d || d->opened || g_queue.empty() || g_queue.front() != d) return;
  if (d->deferred) {
    d->deferred = false;
    return;
  }
  OpenDialog(d);
}

int32_t Complete(AsyncRequest* r, void* user, int32_t* map) {
  DialogData* d = static_cast<DialogData*>(user);
  g_delivering = true;
  double id = r->id, status = d->status;
  switch (d->kind) {
    case DIALOG_INPUT:
    case DIALOG_QUESTION:
      *map = DsMapFromPairs(4, "id", id, (const char*)nullptr, "result", 0.0, d->answer.c_str(), "value",
                            NumberText_ParseReal(d->answer.c_str()), (const char*)nullptr, "status", status,
                            (const char*)nullptr);
      break;
    case DIALOG_MESSAGE:
      *map = DsMapFromPairs(2, "id", id, (const char*)nullptr, "status", 1.0, (const char*)nullptr);
      break;
    case DIALOG_LOGIN:
      *map = DsMapFromPairs(4, "id", id, (const char*)nullptr, "username", 0.0, d->answer.c_str(), "password",
                            0.0, d->password.c_str(), "status", status, (const char*)nullptr);
      Dialog_Wipe(&d->password);
      break;
  }
  return EVENT_DIALOG;
}

// After delivery, and for requests dropped at shut-down: leaves the queue, so the next dialog opens.
void CleanUp(AsyncRequest* r) {
  DialogData* d = static_cast<DialogData*>(r->userData);
  g_delivering = false;
  if (!d) return;
  for (auto it = g_queue.begin(); it != g_queue.end(); ++it)
    if (*it == d) {
      g_queue.erase(it);
      break;
    }
  Dialog_Wipe(&d->password);
  Dialog_Wipe(&d->text[1]);
  delete d;
  r->userData = nullptr;
}

int32_t Queue(DialogKind kind, const char* a, const char* b, const char* c) {
  DialogData* d = new DialogData;
  d->kind = kind;
  d->deferred = g_delivering;
  const char* texts[3] = {a, b, c};
  for (int i = 0; i < 3; i++)
    if (texts[i]) {
      d->text[i] = texts[i];
      d->hasText[i] = true;
    }
  AsyncRequest* r = new AsyncRequest;
  r->state = DIALOG_WAITING;
  r->complete = Complete;
  r->cleanUp = CleanUp;
  r->tick = Tick;
  r->userData = d;
  r->id = AsyncRequest_NextId();
  d->request = r;
  g_queue.push_back(d);
  AsyncRequest_Add(r);
  return r->id;
}

}  // namespace

int32_t DialogRequest_InputQuery(const char* caption, const char* prompt, const char* defaultText) {
  return Queue(DIALOG_INPUT, caption, prompt, defaultText);
}
int32_t DialogRequest_Question(const char* caption, const char* prompt) {
  return Queue(DIALOG_QUESTION, caption, prompt, nullptr);
}
int32_t DialogRequest_Message(const char* caption, const char* text) {
  return Queue(DIALOG_MESSAGE, caption, text, nullptr);
}
int32_t DialogRequest_Login(const char* userName, const char* password) {
  return Queue(DIALOG_LOGIN, userName, password, nullptr);
}

int32_t DialogQueue_Count() { return int32_t(g_queue.size()); }
int32_t DialogQueue_OpenedCount() { return g_opened; }
