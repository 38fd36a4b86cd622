// Asynchronous dialogs (show_message_async, show_question_async, get_string_async,
// get_integer_async, get_login_async): each call queues a request on the asynchronous list and
// returns its id at once. One dialog is open at a time, oldest first: the frame's asynchronous
// pass opens the oldest queued dialog (through the window layer's modal boxes, which answer at
// once when nothing can be shown), delivers its answer as "other" event 63 with a map, and only
// then opens the next one.
#pragma once
#include <cstdint>
#include <string>

#include "lib/dialog_text.h"

enum DialogKind : int32_t { DIALOG_INPUT = 0, DIALOG_QUESTION = 1, DIALOG_MESSAGE = 2, DIALOG_LOGIN = 3 };

// The requests: texts are copied (null stays null). Each returns the request id.
int32_t DialogRequest_InputQuery(const char* caption, const char* prompt, const char* defaultText);
int32_t DialogRequest_Question(const char* caption, const char* prompt);
int32_t DialogRequest_Message(const char* caption, const char* text);
int32_t DialogRequest_Login(const char* userName, const char* password);

// Queued requests whose result has not been delivered (tests).
int32_t DialogQueue_Count();
// Requests whose dialog has been opened so far (tests: the order of openings).
int32_t DialogQueue_OpenedCount();

// The longest answer kept, in bytes of UTF-8 (longer ones are cut at a character boundary).
constexpr int32_t DIALOG_ANSWER_MAX = 8193;
// The most of an edit's text a dialog reads, in UTF-16 units.
constexpr size_t DIALOG_EDIT_UNITS = 4096;
// An edit's text as an answer: at most DIALOG_EDIT_UNITS UTF-16 units, and then (as those can take
// up to three bytes each) at most DIALOG_ANSWER_MAX bytes.
void Dialog_ReadEdit(std::string* text);
// The question dialog: 1 Yes, 0 No. Writes "Finished dialog - IDOK" or "- IDCANCEL" on the release
// console, whether the game waits for it or it serves a queued request.
int32_t Dialog_AskQuestion(const char* caption, const char* prompt);
