/*
 * Checks what the save built-ins are given and answers with a request id, while the platform
 * operations behind them are empty. SaveChecked sets the result to 0 before it looks at anything,
 * so a refused call or an unreadable file still answers 0, and the id is written last.
 * Cloud_Complete is the other direction: it turns a request's status and bytes into the event's
 * map.
 */
#include "services/cloud.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/arg_readers.h"
#include "core/console.h"
#include "core/value.h"
#include "ds/ds_map.h"
#include "world/async_requests.h"
#include "world/error_report.h"
#include "lib/save_area.h"
#include "services/services_internal.h"

int32_t Cloud_Complete(int32_t id, int32_t status, const char* data, size_t length, int32_t* map) {
  // Two zero bytes behind the data, so both texts of a status-0 answer end.
  std::string copy(data ? data : "", data ? length : 0);
  copy.append(2, '\0');
  const char* text = copy.c_str();
  // A negative status makes the data the error, a positive one the result. Status 0 holds two
  // texts: "ab", a zero byte and "cd" give the description "ab" and the result "cd". With "ab"
  // alone, text + 3 is the second appended zero, so the result is empty.
  const char* error = status < 0 ? text : nullptr;
  const char* resultText = status > 0 ? text : status == 0 ? text + std::strlen(text) + 1 : nullptr;
  const char* description = status == 0 ? text : nullptr;
  *map = DsMapFromPairs(5, "id", double(id), (const char*)nullptr, "errorString", 0.0, error, "resultString",
                        0.0, resultText, "status", double(status), (const char*)nullptr, "description", 0.0,
                        description);
  return 67;
}

namespace {

// The checks of both save built-ins: the count, then one string among the two arguments.
bool SaveChecked(RValue* result, int32_t argc, RValue* args) {
  ValueMakeReal(result, 0);
  if (argc != 2) {
    Error_Report("Illegal argument count", false);
    return false;
  }
  if (args[0].kind != VALUE_STRING && args[1].kind != VALUE_STRING) {
    Error_Report("Illegal argument type", false);
    return false;
  }
  return true;
}

// The platform's cloud operations: no cloud service on this platform.
void PlatformCloudSave(const char*, const char*) {}
void PlatformCloudSynchronise() {}

}  // namespace

namespace svc {

SVC_BUILTIN(cloud_file_save) {
  if (!SaveChecked(result, argc, args)) return;
  CArgString name = ArgString(args, 0);
  const char* given = name.c_str() ? name.c_str() : "";
  std::string path = LoadSave_ReadPath(given);
  // There is no path to show here, so the message names the file as given.
  if (path.empty()) {
    if (ReleaseConsole) ReleaseConsole->Output("ERROR!!! :: Failed to open file: %s\n", given);
    return;
  }
  std::string bytes;
  if (!LoadSave_ReadFile(path, &bytes)) {
    if (ReleaseConsole) ReleaseConsole->Output("ERROR!!! :: Failed to open file: %s\n", path.c_str());
    return;
  }
  CArgString description = ArgString(args, 1);
  // Taken before the platform call, since a request started there would use this id.
  int32_t id = AsyncRequest_PeekNextId();
  PlatformCloudSave(bytes.c_str(), description.c_str());
  ValueMakeReal(result, id);
}

SVC_BUILTIN(cloud_string_save) {
  if (!SaveChecked(result, argc, args)) return;
  CArgString text = ArgString(args, 0), description = ArgString(args, 1);
  int32_t id = AsyncRequest_PeekNextId();
  PlatformCloudSave(text.c_str(), description.c_str());
  ValueMakeReal(result, id);
}

SVC_BUILTIN(cloud_synchronise) {
  int32_t id = AsyncRequest_PeekNextId();
  PlatformCloudSynchronise();
  ValueMakeReal(result, id);
}

}  // namespace svc
