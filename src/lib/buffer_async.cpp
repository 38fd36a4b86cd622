/*
 * Queues buffer saves and loads asked for by scripts and runs each group of them as one
 * asynchronous request with one result event. The save and load built-ins append an Entry to
 * s_pending; with no group open, Start takes it at once under the name "default", otherwise
 * entries wait for the group's end. Start moves the entries into a heap Group carried by an
 * AsyncRequest, whose callbacks then do the rest: Tick does the file work, Complete builds the
 * event's map and CleanUp frees the Group. A group holds saves or loads, not both.
 */
#include "lib/buffer_async.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/arg_readers.h"
#include "core/console.h"
#include "core/runtime_error.h"
#include "core/value.h"
#include "ds/ds_map.h"
#include "world/async_requests.h"
#include "world/event_dispatch.h"
#include "lib/buffer_table.h"
#include "lib/byte_buffer.h"
#include "lib/file_support.h"
#include "lib/save_area.h"

namespace {

// A save fills data when it is queued; a load leaves data empty and carries the buffer index, with
// size and offset as the script gave them.
struct Entry {
  int32_t buffer = -1;  // loads: looked up again when the work runs
  std::string fileName;
  std::vector<uint8_t> data;  // saves: the bytes as they were when queued
  int64_t size = 0;
  int64_t offset = 0;
};

struct Group {
  std::vector<Entry> entries;  // oldest first; the work walks them newest first
  std::string name;
  bool save = false;
  // Starts at 1 and only ever drops to 0, so a single failed file marks the whole group as failed.
  int32_t status = 1;
  int32_t error = 0;
};

// At most one of the two lists holds entries: each built-in refuses to add while the other list is
// not empty.
struct Pending {
  bool open = false;
  std::string groupName;
  std::vector<Entry> saves, loads;
} s_pending;

// The options the platforms with save dialogs use; kept, without effect here.
struct Options {
  std::string subtitle, slotTitle;
  bool showDialog = false;
  int32_t padIndex = 0, slotSize = 0, outOfSpaceMessage = 0;
} s_options;

void SaveGroup(Group* g) {
  std::string folder = LoadSave_SavePath(g->name.c_str());
  // Newest first means that of two saves under one name, the older bytes are written last. A
  // failure does not stop the loop; the remaining files are still tried.
  for (auto e = g->entries.rbegin(); e != g->entries.rend(); ++e) {
    std::string path = folder.empty() ? std::string() : folder + "/" + e->fileName;
    // data() of an empty vector may be null, so an empty save passes a valid pointer with length
    // 0.
    const void* bytes = e->data.empty() ? static_cast<const void*>("") : e->data.data();
    if (path.empty() || !LoadSave_WriteFile(path.c_str(), bytes, e->data.size())) g->status = 0;
  }
}

// A file in the save area hides the bundle's file of the same name; if reading it fails, the
// bundle is not tried.
bool ReadNamed(const std::string& name, std::string* bytes) {
  if (LoadSave_SaveFileExists(name.c_str())) return LoadSave_ReadSaveFile(name.c_str(), bytes);
  return LoadSave_ReadBundleFile(name.c_str(), bytes);
}

// Looks for "group/file" in the save area, then in the bundle, and only then for the bare file
// name through ReadNamed.
void LoadGroup(Group* g) {
  for (auto e = g->entries.rbegin(); e != g->entries.rend(); ++e) {
    std::string path = g->name + "/" + e->fileName;
    std::string bytes;
    bool read;
    if (LoadSave_SaveFileExists(path.c_str()))
      read = LoadSave_ReadSaveFile(path.c_str(), &bytes);
    else
      read = LoadSave_ReadBundleFile(path.c_str(), &bytes) || ReadNamed(e->fileName, &bytes);
    IBuffer* b = Buffer_Get(e->buffer);
    if (!read || !b) {  // a buffer deleted since the load was queued fails its file
      g->status = 0;
      continue;
    }
    // An empty file counts as read: the buffer stays untouched and the status stays as it was.
    if (!bytes.empty())
      Buffer_CopyMemory(b, reinterpret_cast<const uint8_t*>(bytes.data()), int64_t(bytes.size()), 0, e->size,
                        e->offset, true, false, false);
  }
}

void Tick(AsyncRequest* r) {
  // Keeps a finished request from doing its file work a second time.
  if (r->state == ASYNC_FINISHED) return;
  Group* g = static_cast<Group*>(r->userData);
  if (g->save)
    SaveGroup(g);
  else
    LoadGroup(g);
  // Finished also covers failure; the outcome travels in the group's status.
  r->state = ASYNC_FINISHED;
}

// Reads the Group, so it has to run before CleanUp deletes it.
int32_t Complete(AsyncRequest* r, void* userData, int32_t* map) {
  Group* g = static_cast<Group*>(userData);
  *map = DsMapFromPairs(3, "id", double(r->id), (const char*)nullptr, "status", double(g->status),
                        (const char*)nullptr, "error", double(g->error), (const char*)nullptr);
  return 72;  // ev_save_load
}

// Clearing the pointer makes a repeated call harmless, since deleting null does nothing.
void CleanUp(AsyncRequest* r) {
  delete static_cast<Group*>(r->userData);
  r->userData = nullptr;
}

int32_t Start(bool save, std::vector<Entry>* entries, const std::string& groupName) {
  std::vector<Entry> taken;
  // `entries` points into s_pending, so the swap must come before the clears below or the work
  // would be lost. It also leaves nothing pending when the load check refuses the group.
  taken.swap(*entries);
  s_pending.saves.clear();
  s_pending.loads.clear();
  if (!save) {
    int32_t inBundle = 0;
    for (auto e = taken.rbegin(); e != taken.rend(); ++e) {
      ReleaseConsole->Output("LOAD: checking file %s\n", e->fileName.c_str());
      if (LoadSave_BundleFileExists(e->fileName.c_str())) ++inBundle;
    }
    ReleaseConsole->Output("LOAD: numFiles %d, numBundleFiles %d\n", int32_t(taken.size()), inBundle);
    // With 3 files, 1 or 2 found in the bundle is refused, while 0 or 3 goes ahead. The check uses
    // bare file names, without the group folder.
    if (inBundle > 0 && inBundle < int32_t(taken.size())) {
      RuntimeError("Do not mix buffer loads from bundle and savedata in one group.");
      return -1;
    }
  }
  Group* g = new Group;
  g->entries.swap(taken);
  g->name = groupName;
  g->save = save;
  AsyncRequest* r = new AsyncRequest;
  r->id = AsyncRequest_NextId();
  r->tick = Tick;
  r->complete = Complete;
  r->cleanUp = CleanUp;
  r->userData = g;
  // The id is copied first, so the request is not touched after it has been handed over.
  int32_t id = r->id;
  AsyncRequest_Add(r);
  return id;
}

// The clamped range [offset, offset + count) of a buffer.
void ClampToBuffer(const IBuffer* b, int64_t* offset, int64_t* count) {
  // Offset first, since the count depends on it. In a buffer of 100 bytes, offset 90 with count 20
  // gives count 10, a count of -1 gives the rest, and offset 150 becomes 100 with count 0.
  if (*offset < 0) *offset = 0;
  if (*offset > b->Size()) *offset = b->Size();
  if (*count < 0 || *count > b->Size() - *offset) *count = b->Size() - *offset;
}

// Matches whole folder names only: with folder "/tmp/", "/tmp/a" matches, but "/tmpa" does not, as
// its next character is no slash.
bool StartsWithFolder(const std::string& path, const std::string& folder) {
  if (folder.empty()) return false;
  std::string f = folder;
  while (f.size() > 1 && f.back() == '/') f.pop_back();
  return path == f || (path.size() > f.size() && path.compare(0, f.size(), f) == 0 && path[f.size()] == '/');
}

}  // namespace

void BufferAsync_Reset() {
  s_pending = Pending();
  s_options = Options();
}

void F_buffer_save_async(RValue* result, CInstance*, CInstance*, int32_t, RValue* args) {
  ValueMakeReal(result, -1);
  if (!s_pending.loads.empty()) {
    RuntimeError("mixing async save and loads in the same group");
    return;
  }
  IBuffer* b = Buffer_Get(ArgInt32(args, 0));
  CArgString name = ArgString(args, 1);
  if (!b) {
    Event_ReportError("Illegal Buffer Index", false);
    return;
  }
  if (name.IsNull()) return;
  Entry e;
  e.fileName = name.c_str();
  int64_t offset = ArgInt32(args, 2), count = ArgInt32(args, 3);
  ClampToBuffer(b, &offset, &count);
  // Copies the bytes now, so later writes to the buffer, or its deletion, do not change what is
  // saved.
  e.data.assign(b->Data() + offset, b->Data() + offset + count);
  e.size = count;
  e.offset = offset;
  s_pending.saves.push_back(std::move(e));
  // Inside an open group the result stays -1; the request id comes from the group's end.
  if (!s_pending.open) ValueMakeReal(result, Start(true, &s_pending.saves, "default"));
}

void F_buffer_load_async(RValue* result, CInstance*, CInstance*, int32_t, RValue* args) {
  ValueMakeReal(result, -1);
  if (!s_pending.saves.empty()) {
    RuntimeError("mixing async save and loads in the same group");
    return;
  }
  int32_t index = ArgInt32(args, 0);
  CArgString name = ArgString(args, 1);
  if (!Buffer_Get(index)) {
    Event_ReportError("Illegal Buffer Index", false);
    return;
  }
  if (name.IsNull()) return;
  Entry e;
  e.buffer = index;
  e.fileName = name.c_str();
  e.offset = ArgInt32(args, 2);
  e.size = ArgInt32(args, 3);
  s_pending.loads.push_back(std::move(e));
  if (!s_pending.open) ValueMakeReal(result, Start(false, &s_pending.loads, "default"));
}

void F_buffer_async_group_begin(RValue*, CInstance*, CInstance*, int32_t, RValue* args) {
  if (s_pending.open) {
    RuntimeError("only one buffer group at a time");
    return;
  }
  CArgString name = ArgString(args, 0);
  const char* text = name.IsNull() ? "" : name.c_str();
  // The name becomes a folder in the path, so separators in it would change where the files go.
  if (strpbrk(text, " \t\r\n\\/")) {
    RuntimeError("Group name should not contain whitespace or slash characters.");
    return;
  }
  // "." and ".." are folder names too, but they would put the group's files beside or above it.
  if (!text[0] || strcmp(text, ".") == 0 || strcmp(text, "..") == 0) {
    RuntimeError("Group name should not contain whitespace or slash characters.");
    return;
  }
  s_pending.open = true;
  s_pending.groupName = text;
}

void F_buffer_async_group_end(RValue* result, CInstance*, CInstance*, int32_t, RValue*) {
  ValueMakeReal(result, -1);
  if (!s_pending.open) {
    RuntimeError("no matching buffer_group_begin");
    return;
  }
  // Start takes the name by reference, so it needs a copy that survives clearing groupName.
  std::string name = s_pending.groupName;
  s_pending.open = false;
  s_pending.groupName.clear();
  if (!s_pending.loads.empty())
    ValueMakeReal(result, Start(false, &s_pending.loads, name));
  else if (!s_pending.saves.empty())
    ValueMakeReal(result, Start(true, &s_pending.saves, name));
  else
    RuntimeError("no content in group to save");
}

void F_buffer_async_group_option(RValue* result, CInstance*, CInstance*, int32_t, RValue* args) {
  ValueMakeReal(result, 0);
  // The result is 1 only for the two texts and showdialog; the other options leave it at 0.
  CArgString option = ArgString(args, 0);
  if (option.IsNull()) return;
  const char* o = option.c_str();
  if (strcmp(o, "subtitle") == 0 || strcmp(o, "slottitle") == 0) {
    CArgString v = ArgString(args, 1);
    (strcmp(o, "subtitle") == 0 ? s_options.subtitle : s_options.slotTitle) = v.IsNull() ? "" : v.c_str();
    ValueMakeReal(result, 1);
  } else if (strcmp(o, "showdialog") == 0) {
    s_options.showDialog = ArgBool(args, 1);
    ValueMakeReal(result, 1);
  } else if (strcmp(o, "temprloc") == 0) {
    // Unlocks writing in place under a folder, so only folders of the save area or the temp folder
    // are taken: a script must not open the whole file system to writes.
    CArgString v = ArgString(args, 1);
    if (v.IsNull()) return;
    std::string full = LoadSave_FullPath(v.c_str());
    if (LoadSave_InSaveArea(full) || StartsWithFolder(full, LoadSave_FullPath(File_GetTempDirectory())))
      ChosenFileNames_AddSave(full.c_str(), true);
    else
      ReleaseConsole->Output("buffer_async_group_option: temprloc folder refused: %s\n", v.c_str());
  } else if (strcmp(o, "savepadindex") == 0) {
    s_options.padIndex = ArgInt32(args, 1);
  } else if (strcmp(o, "saveslotsize") == 0) {
    s_options.slotSize = ArgInt32(args, 1);
  } else if (strcmp(o, "vita_outofspace_msg") == 0) {
    s_options.outOfSpaceMessage = ArgInt32(args, 1);
  } else {
    ReleaseConsole->Output("unknown option %s passed to F_BUFFER_Async_Group_Option\n", o);
  }
}
