/*
 * Saves a map as an 80-character machine key followed by Base64 of its JSON text, and loads it
 * back only where the key matches. DsSecureContent and DsSecureLoadContent do the conversion for
 * both the file and the buffer built-ins. File names pass through SecurePath, and buffers are
 * reached through installed hooks. The loading built-ins set their result to -1 first, so an early
 * return reports failure.
 */
#include "ds/ds_secure.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/system/atomic_file.h"
#include "platform/system/system.h"
#include "core/base64.h"
#include "core/digest.h"
#include "core/ref_string.h"
#include "core/string_builder.h"
#include "core/value.h"
#include "ds/ds_builtin_util.h"
#include "ds/ds_builtins.h"
#include "ds/ds_list.h"
#include "ds/ds_map.h"
#include "ds/ds_mutex.h"
#include "ds/ds_nested.h"
#include "ds/json_convert.h"

static std::string KeyDigest(const std::string& message) {
  return SHA1_OfBytes(message.data(), message.size());
}

// ---- key ---------------------------------------------------------------------------------------

static std::string s_testMachineId;
// Kept apart from the text so that an empty test id still counts as an id; only a null one
// restores the real id.
static bool s_useTestMachineId = false;

void DsSecureSetMachineIdForTest(const char* id) {
  s_useTestMachineId = id != nullptr;
  s_testMachineId = id ? id : "";
}

static std::string MachineIdText() {
  if (s_useTestMachineId) return s_testMachineId;
  std::string id;
  // A failed or empty lookup falls back to a fixed text, so the key stays the same from run to
  // run.
  if (!sys::MachineId(&id) || id.empty()) id = "NOT SUPPORTED";
  return id;
}

std::string DsSecureKey() {
  // Mixing: the first digest covers the id under one label, the second covers the first digest,
  // the id reversed and a second label, so neither half is a plain hash of the id alone.
  std::string id = MachineIdText();
  // The labels are part of the saved format: changing either one changes every key, and content
  // saved earlier would no longer load.
  std::string first = KeyDigest("kq-ds-map-secure/1:" + id);
  return first + KeyDigest(first + ":kq-ds-map-secure/2:" + std::string(id.rbegin(), id.rend()));
}

bool DsSecureKeyMatches(const char* text, size_t length) {
  // The comparison below reads 80 characters, and DsSecureLoadContent relies on this test before
  // it skips the same 80.
  if (!text || length < 80) return false;
  std::string key = DsSecureKey();
  // Ten groups of 8 characters cover the whole 80-digit key.
  for (int group = 0; group < 10; ++group)
    if (memcmp(text + 8 * group, key.data() + 8 * group, 8) != 0) return false;
  return true;
}

// ---- content -----------------------------------------------------------------------------------

std::string DsSecureContent(CDS_Map* map) {
  std::string json = DsMapToJsonText(map);
  // Base64 gives 4 characters for every 3 bytes begun, plus a terminator: 10 bytes need 4 * 4 + 1
  // = 17. The resize below then cuts the string at its first zero byte.
  std::string b64(4 * ((json.size() + 2) / 3) + 1, '\0');
  Base64Encode(reinterpret_cast<const uint8_t*>(json.data()), static_cast<int32_t>(json.size()), b64.data());
  b64.resize(strlen(b64.c_str()));
  return DsSecureKey() + b64;
}

int32_t DsSecureLoadContent(const char* data, size_t length) {
  if (!DsSecureKeyMatches(data, length)) return -1;
  std::string b64(data + 80, length - 80);
  // Four characters decode to at most three bytes, and the 4 spare bytes cover rounding: 16
  // characters get room for 16 bytes.
  std::vector<uint8_t> json(b64.size() * 3 / 4 + 4);
  int32_t n = Base64Decode(b64.c_str(), static_cast<int32_t>(json.size()), json.data(), true);
  if (n < 0) return -1;
  json.resize(static_cast<size_t>(n));
  // The JSON reader takes a C string, so the decoded bytes need a terminator.
  json.push_back(0);
  return DsMapFromJsonText(reinterpret_cast<const char*>(json.data()));
}

// ---- built-ins ---------------------------------------------------------------------------------

static DsSecureBufferHooks s_bufferHooks = {nullptr, nullptr};

// The hooks are copied, so the caller's structure need not outlive the call. Null removes both,
// and each buffer built-in tests the one it uses.
void DsSetSecureBufferHooks(const DsSecureBufferHooks* hooks) {
  s_bufferHooks = hooks ? *hooks : DsSecureBufferHooks{nullptr, nullptr};
}
const DsSecureBufferHooks& DsGetSecureBufferHooks() { return s_bufferHooks; }

static CDS_Map* SecureMapArg(RValue* args) {
  DsMutexHold hold;
  return DsArgStructure<CDS_Map>(&g_DsMapTable, args, 0);
}

static DsSecurePathFn s_pathResolver = nullptr;

void DsSetSecurePathResolver(DsSecurePathFn resolver) { s_pathResolver = resolver; }
DsSecurePathFn DsSecurePathResolver() { return s_pathResolver; }

static bool SecurePath(const CArgString& name, bool forWrite, std::string* path) {
  if (name.IsNull()) return false;
  if (!s_pathResolver) {
    *path = name.c_str();
    return true;
  }
  // An empty path counts as a refusal even when the resolver answers true.
  return s_pathResolver(name.c_str(), forWrite, path) && !path->empty();
}

// The file name goes through the installed resolver (the save-area rules); the file is replaced
// atomically, so a crash while saving leaves the previous file whole.
DS_BUILTIN_DEF(ds_map_secure_save) {
  CDS_Map* m = SecureMapArg(args);
  // The result is 0 on success and failure alike; a refused name or a failed write is told through
  // DsReportError.
  DsResultReal(result, 0);
  if (!m) return;
  CArgString name = ArgString(args, 1);
  std::string path;
  if (!SecurePath(name, true, &path)) {
    // A null name ends the call without a report; only a name the resolver refused gets one.
    if (!name.IsNull()) DsReportError("ds_map_secure_save: unable to write the file", false);
    return;
  }
  std::string content = DsSecureContent(m);
  if (!sys::AtomicReplaceFile(path, content, nullptr)) {
    DsReportError("ds_map_secure_save: unable to write the file", false);
    return;
  }
}

DS_BUILTIN_DEF(ds_map_secure_load) {
  DsResultReal(result, -1);
  CArgString name = ArgString(args, 0);
  std::string path;
  FILE* f = SecurePath(name, false, &path) ? fopen(path.c_str(), "rb") : nullptr;
  if (!f) return;
  std::string content;
  char key[80];
  size_t got = fread(key, 1, sizeof key, f);
  // The key is checked before the rest is read, so a file of another machine is not loaded into
  // memory. Content then stays empty and the result remains -1.
  if (got == sizeof key && DsSecureKeyMatches(key, got)) {
    content.assign(key, got);
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) content.append(buffer, n);
  }
  fclose(f);
  // DsSecureLoadContent checks the key again, which is why the key was put at the front of
  // content.
  if (!content.empty()) DsResultReal(result, DsSecureLoadContent(content.data(), content.size()));
}

DS_BUILTIN_DEF(ds_map_secure_save_buffer) {
  CDS_Map* m = SecureMapArg(args);
  if (!m) return;
  if (!s_bufferHooks.writeText) {
    DsReportError("ds_map_secure_save_buffer: buffers are not available", false);
    DsResultReal(result, -1);
    return;
  }
  std::string content = DsSecureContent(m);
  // The hook receives result and is the one to set it on this path.
  s_bufferHooks.writeText(ArgInt32(args, 1), content.c_str(), result);
}

DS_BUILTIN_DEF(ds_map_secure_load_buffer) {
  DsResultReal(result, -1);
  if (!s_bufferHooks.readRest) {
    DsReportError("ds_map_secure_load_buffer: buffers are not available", false);
    return;
  }
  std::string content;
  if (s_bufferHooks.readRest(ArgInt32(args, 0), &content))
    DsResultReal(result, DsSecureLoadContent(content.data(), content.size()));
}
