// The network event: other event 68, run at once (not queued) on every instance that has it, with a
// map in async_load saying what happened. One map serves every event: emptied and filled again each
// time, left filled until the next one.
#include "ds/ds_map.h"
#include "world/async_requests.h"
#include "world/builtin_variables_services.h"
#include "net/net_internal.h"

namespace {

int32_t g_eventMap = -1;
uint64_t g_eventMapSerial = 0;

int32_t PrepareEventMap() {
  // A script may have destroyed the map (and another may have taken its index), or the runner freed
  // every structure for a restart: make a new one then.
  const CDS_Map* m = g_eventMap >= 0 ? DsMapGet(g_eventMap) : nullptr;
  if (m && m->Serial() == g_eventMapSerial) {
    DsMapClear(g_eventMap);
  } else {
    // Eight buckets, as a script's ds_map_create(8): a script that walks async_load meets the keys
    // in that map's order.
    g_eventMap = DsMapCreate(8);
    g_eventMapSerial = DsMapGet(g_eventMap)->Serial();
  }
  return g_eventMap;
}

void Dispatch(int32_t map) {
  NetworkBusy busy;
  // Restored rather than cleared: a network event can run inside another asynchronous event (a
  // blocking connect made there), whose map stays its own.
  int32_t saved = g_BuiltinSeam.asyncLoad;
  g_BuiltinSeam.asyncLoad = map;
  HandleNetworkingEvent();
  g_BuiltinSeam.asyncLoad = saved;
}

// The address and port of events 3 and 4: the entry's socket, or its server's listening socket.
void EntryAddress(int32_t index, std::string* address, int32_t* port) {
  *address = "";
  *port = 0;
  if (zvSocket* s = Network_TargetSocket(index)) {
    *address = s->addressText;
    *port = s->port;
  }
}

}  // namespace

void Network_PostConnectEvent(int32_t serverIndex, int32_t clientIndex, int32_t port, int32_t otherPort,
                              const std::string& address, bool connected) {
  int32_t map = PrepareEventMap();
  DsMapAddRealUnchecked(map, "type", connected ? 1 : 2);
  DsMapAddRealUnchecked(map, "id", serverIndex);
  DsMapAddRealUnchecked(map, "socket", clientIndex);
  DsMapAddRealUnchecked(map, "port", port);
  DsMapAddRealUnchecked(map, "other_port", otherPort);
  DsMapAddStringUnchecked(map, "ip", address.c_str());
  Dispatch(map);
}

void Network_PostDataEvent(int32_t socketIndex, int32_t buffer, int64_t size) {
  std::string address;
  int32_t port = 0;
  EntryAddress(socketIndex, &address, &port);
  int32_t map = PrepareEventMap();
  DsMapAddRealUnchecked(map, "type", 3);
  DsMapAddRealUnchecked(map, "id", socketIndex);
  DsMapAddRealUnchecked(map, "buffer", buffer);
  DsMapAddRealUnchecked(map, "size", double(size));
  DsMapAddStringUnchecked(map, "ip", address.c_str());
  DsMapAddRealUnchecked(map, "port", port);
  Dispatch(map);
}

void Network_PostConnectResult(int32_t socketIndex, bool succeeded) {
  std::string address;
  int32_t port = 0;
  EntryAddress(socketIndex, &address, &port);
  int32_t map = PrepareEventMap();
  DsMapAddRealUnchecked(map, "type", 4);
  DsMapAddRealUnchecked(map, "socket", socketIndex);
  DsMapAddRealUnchecked(map, "id", socketIndex);
  DsMapAddRealUnchecked(map, "succeeded", succeeded ? 1 : 0);
  DsMapAddStringUnchecked(map, "ip", address.c_str());
  DsMapAddRealUnchecked(map, "port", port);
  Dispatch(map);
}
