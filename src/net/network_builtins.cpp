// The socket table, the 15 network built-ins, the per-frame poll and the tear-down.
#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/arg_readers.h"
#include "core/console.h"
#include "core/function_table.h"
#include "core/timing.h"
#include "core/value.h"
#include "world/error_report.h"
#include "lib/buffer_table.h"
#include "lib/byte_buffer.h"
#include "net/net_internal.h"
#include "net/network.h"
#include "net/rely.h"

// Maps the indexes scripts hold to socket and server objects, and carries out the script calls,
// the frame step and the shut-down on them. A creating built-in takes the lowest free entry and
// returns its index; later calls turn that index back into a socket and hand the work to it. Once
// a frame the poll walks the entries, sends what waits, moves connections on and reads. Events
// raised on the way may change the table, so an object leaving it goes through Network_Retire,
// which puts off the deletion while a NetworkBusy guard is alive. RegisterNetworkFunctions empties
// the table, so it has to run before scripts make sockets.
SocketSlot SocketTable[kSocketTableSize];
// One past the highest entry handed out since the table was last cleared: the entries past it are
// unused, and the walks over the table stop there (a start and a frame without sockets touch none of
// the table's 24 KiB, six pages of their own).
static int32_t s_socketTop = 0;
// In milliseconds; scripts change it with option 0 of network_set_config, and the flag below with
// option 1.
int32_t NetworkConnectTimeout = 50000;
bool NetworkNonBlockingConnect = false;
// In these built-ins only a failed network_resolve writes it; a successful one leaves the earlier
// value standing.
int32_t NetworkLastResult = 0;
int32_t NetworkHelloLimit = 10000;

namespace {

// ---- objects that leave the table while events run -------------------------------------------

int32_t g_busy = 0;
// These two lists own objects that are already closed and out of the table, until the outermost
// guard deletes them.
std::vector<zvSocket*> g_retiredSockets;
std::vector<zvServer*> g_retiredServers;

// ---- console lines about peers ------------------------------------------------------------------

constexpr int32_t kWarningsPerSecond = 20;
// Start of the current one-second window, on the SteadyMillis clock.
int64_t g_warnWindow = 0;
int32_t g_warnCount = 0;
int32_t g_warnSuppressed = 0;

// A steady clock, since a wall clock set back would leave the warning window open for as long as
// the step back was.
int64_t SteadyMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The range test has to come first: the index comes straight from a script, and the && keeps one
// outside the table from being used to read it.
bool ValidIndex(int32_t index) { return index >= 0 && index < kSocketTableSize && SocketTable[index].used; }

// The bytes a send built-in may take from a buffer: from its first byte, never past what it holds.
// False for a buffer index that names no buffer or a negative size.
bool BufferBytes(int32_t bufferIndex, int64_t size, const uint8_t** data, int64_t* length) {
  IBuffer* b = Buffer_Get(bufferIndex);
  // On failure the outputs stay untouched. Size 0 passes with length 0, and a size beyond the
  // contents is cut: 100 asked of a buffer with 40 bytes used gives 40.
  if (!b || size < 0) return false;
  *data = b->Data();
  *length = size < b->UsedSize() ? size : b->UsedSize();
  return true;
}

// The socket layer needs no start-up on this platform; the calls mark where it would be started.
void StartWinsock() {}

}  // namespace

// ---- shared with the rest of the module ---------------------------------------------------------

NetworkBusy::NetworkBusy() { g_busy++; }

// Guards nest, for instance when a script event calls network_connect during the poll. The counter
// lets only the outermost one delete, when no caller further up can still be using a retired
// object.
NetworkBusy::~NetworkBusy() {
  if (--g_busy > 0) return;
  // The lists are swapped into locals before deleting. A destructor that itself opened and closed
  // a guard would then find the global lists empty instead of deleting the same pointers again,
  // and the loop picks up whatever was retired meanwhile.
  while (!g_retiredSockets.empty() || !g_retiredServers.empty()) {
    std::vector<zvSocket*> sockets;
    std::vector<zvServer*> servers;
    sockets.swap(g_retiredSockets);
    servers.swap(g_retiredServers);
    for (zvSocket* s : sockets) delete s;
    for (zvServer* s : servers) delete s;
  }
}

// The socket is closed at once in either case; only the deletion may wait. The caller must have
// unlinked it first and pass it once: under a guard a second call would list the pointer twice and
// delete it twice.
void Network_Retire(zvSocket* socket) {
  if (!socket) return;
  socket->Close();
  if (g_busy > 0) {
    socket->destroyed = true;
    g_retiredSockets.push_back(socket);
  } else {
    delete socket;
  }
}

void Network_Retire(zvServer* server) {
  // Null is accepted because Network_FreeSocketSlot passes on both pointers of an entry, whichever
  // of them is set.
  if (!server) return;
  server->Destroy();
  if (g_busy > 0) {
    server->destroyed = true;
    g_retiredServers.push_back(server);
  } else {
    delete server;
  }
}

// Prints up to 20 lines in a window and counts the rest. With 25 calls inside one second, 20 are
// printed and 5 counted; the first call after the window ends prints the "5 more" line before its
// own. The count is shown only when such a later call comes.
void Network_Warn(const char* format, ...) {
  int64_t now = SteadyMillis();
  if (now - g_warnWindow >= 1000) {
    if (g_warnSuppressed > 0)
      ReleaseConsole->Output("(%d more network warnings not shown)\n", g_warnSuppressed);
    g_warnWindow = now;
    g_warnCount = 0;
    g_warnSuppressed = 0;
  }
  if (g_warnCount >= kWarningsPerSecond) {
    g_warnSuppressed++;
    return;
  }
  g_warnCount++;
  char line[512];
  va_list args;
  va_start(args, format);
  // Cuts the text to 511 characters and the closing zero, however long the arguments are.
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  // The finished text goes through "%s" so that percent signs that came in with the arguments are
  // not read as a format again.
  ReleaseConsole->Output("%s", line);
}

void Network_ResetWarnings() {
  g_warnWindow = 0;
  g_warnCount = 0;
  g_warnSuppressed = 0;
}

void Network_DebugDump(const char* prefix, const uint8_t* bytes, int64_t length) {
  std::string text = net::Network_HexDumpText(bytes, length);
  // The dump's first line follows the prefix on the same line.
  DebugConsole->Output("%s%s", prefix, text.c_str());
}

int64_t Network_Now() { return Timing_Time(); }

// Takes the lowest unused entry, so a freed index is soon handed out again: with 0, 1 and 2 taken
// and 1 freed, the next call returns 1 and the top stays at 3. A script that kept the old index
// then reaches the new object. Returns -1 when all entries are taken.
int32_t Network_AllocSocketSlot() {
  for (int32_t i = 0; i < kSocketTableSize; i++) {
    if (SocketTable[i].used) continue;
    // Resets the whole entry, so that no flag or pointer of its previous user carries over.
    SocketTable[i] = SocketSlot{};
    SocketTable[i].used = true;
    s_socketTop = std::max(s_socketTop, i + 1);
    return i;
  }
  return -1;
}

// Finds the entry by its object and returns the index it had, or -1 when no used entry holds the
// socket.
int32_t Network_FreeSocketSlot(zvSocket* socket) {
  for (int32_t i = 0; i < s_socketTop; i++) {
    SocketSlot& e = SocketTable[i];
    if (!e.used || e.socket != socket) continue;
    // The entry is emptied before anything is closed, so code reached from the closing finds it
    // unused and cannot retire the same object again.
    e.used = false;
    e.serverClient = false;
    zvSocket* s = e.socket;
    zvServer* server = e.server;
    e.socket = nullptr;
    e.server = nullptr;
    RELY_ForgetSocket(i);
    Network_Retire(s);
    Network_Retire(server);
    return i;
  }
  return -1;
}

zvSocket* Network_TargetSocket(int32_t index) {
  if (!ValidIndex(index)) return nullptr;
  SocketSlot& e = SocketTable[index];
  if (e.socket) return e.socket;
  // Can be null for a used entry too, when its server has no listening socket, so callers test the
  // result rather than the index.
  return e.server ? e.server->listening : nullptr;
}

// ---- the table's life ------------------------------------------------------------------------------

void Network_DestroySocket(int32_t index) {
  // Destroying an index twice, or one never handed out, does nothing.
  if (index < 0 || index >= kSocketTableSize || !SocketTable[index].used) return;
  SocketSlot& e = SocketTable[index];
  // Marked unused and cleared first, with the objects kept in locals: a nested call for the same
  // index returns at the test above.
  e.used = false;
  e.serverClient = false;
  zvServer* server = e.server;
  zvSocket* socket = e.socket;
  e.server = nullptr;
  e.socket = nullptr;
  if (server) {
    // Its clients stay, as stand-alone sockets of the table read by the poll.
    for (int32_t i = 0; i < s_socketTop; i++) {
      SocketSlot& other = SocketTable[i];
      // RemoveClient tells whether the socket was this server's. Clearing serverClient is what
      // makes Network_Poll read the socket from now on; left set, it would be skipped with no
      // server to read it. This must come before the server is retired, which may delete it at
      // once.
      if (other.used && other.serverClient && other.socket && server->RemoveClient(other.socket))
        other.serverClient = false;
    }
    Network_Retire(server);
  }
  if (socket) {
    // A server may still list this socket as a client. It is taken off every list before it is
    // retired, or a server would go on using a deleted object.
    for (int32_t i = 0; i < s_socketTop; i++)
      if (SocketTable[i].used && SocketTable[i].server) SocketTable[i].server->RemoveClient(socket);
    socket->Disconnect();
    socket->state = CLIENT_CLOSED;
    RELY_ForgetSocket(index);
    Network_Retire(socket);
  }
}

void Network_DestroyAll() {
  for (int32_t i = 0; i < s_socketTop; i++) Network_DestroySocket(i);
  RELY_Clear();
  // What the game sent last still reaches its peers, as long as they take it within a few seconds.
  Network_FlushClosing(5000);
}

void Network_Poll() {
  // Has to outlive the whole walk: an event may destroy the very socket whose read raised it, and
  // that object must stay valid until the read returns.
  NetworkBusy busy;
  Network_FlushClosing(0);
  // Events may hand out entries past the top as the walk goes: it looks at the top each time.
  for (int32_t i = 0; i < s_socketTop; i++) {
    // A reference into the fixed array stays valid whatever events do to the table, but its
    // contents may change, which is why used, server and socket are read again after the connect
    // step.
    SocketSlot& e = SocketTable[i];
    if (!e.used) continue;
    if (e.socket) {
      e.socket->FlushOutbox();
      e.socket->UpdateConnect();
    }
    // The connect event may have destroyed the entry, or put something else in it.
    if (!e.used) continue;
    if (e.server) {
      e.server->Process();
      continue;
    }
    zvSocket* s = e.socket;
    // Leaves out sockets that something else serves: a server's clients are read by its Process,
    // and sockets still connecting or shaking hands are not yet ready for game data.
    if (!s || !s->HasReceiveBuffer() || e.serverClient || s->connecting || s->handshaking) continue;
    if (s->kind == SOCKET_TCP || s->kind == SOCKET_TCP_UNBOUND)
      s->ReadFramed(nullptr);
    else if (s->kind == SOCKET_UDP || s->kind == SOCKET_UDP_STREAM)
      s->ReadDatagrams();
  }
  RELY_Update();
}

void Network_PollServers() {
  // Counts on top of a guard the caller may hold, so with network_connect waiting nothing is
  // deleted when this call ends.
  NetworkBusy busy;
  for (int32_t i = 0; i < s_socketTop; i++)
    if (SocketTable[i].used && SocketTable[i].server) SocketTable[i].server->Process();
}

uint16_t Network_LocalPort(int32_t index) {
  zvSocket* s = Network_TargetSocket(index);
  return s ? sock::LocalPort(s->handle) : 0;
}

bool Network_EntryUsed(int32_t index) { return ValidIndex(index); }

int32_t Network_EntriesUsed() {
  int32_t n = 0;
  for (const SocketSlot& e : SocketTable) n += e.used ? 1 : 0;
  return n;
}

void Network_SetHelloLimit(int32_t milliseconds) {
  NetworkHelloLimit = milliseconds > 0 ? milliseconds : 10000;
}

// ---- the built-ins ---------------------------------------------------------------------------------

#define NET_BUILTIN(name) \
  static void F_##name(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)

namespace {

// Returns the new index, or -1 when the table is full. The entry and the socket's tableIndex must
// name each other, and the receive buffer is what makes Network_Poll read the socket at all.
int32_t CreateSocket(int32_t kind) {
  if (kind == SOCKET_BLUETOOTH) Error_Report("Error: Bluetooth not yet implemented", false);
  int32_t index = Network_AllocSocketSlot();
  if (index < 0) {
    Error_Report("Cannot allocate any more sockets", false);
    return -1;
  }
  zvSocket* s = new zvSocket(kind);
  SocketTable[index].socket = s;
  s->tableIndex = index;
  s->AllocReceiveBuffer(65536);
  return index;
}

int32_t CreateServer(int32_t kind, int32_t port, int32_t maxClients, bool raw) {
  StartWinsock();
  // Both limits are checked before an entry is taken, so a refused count leaves the table as it
  // was. Counts from 1 to kMaxServerClients inclusive pass.
  if (maxClients > kMaxServerClients) {
    char text[128];
    std::snprintf(text, sizeof text,
                  "Maximum number of clients for server must be less than %d on this platform",
                  kMaxServerClients);
    Error_Report(text, false);
    return -1;
  }
  if (maxClients < 1) {
    Error_Report("Maximum number of clients for server cannot be less than 1", false);
    return -1;
  }
  if (kind == SOCKET_BLUETOOTH) Error_Report("Error: Bluetooth not yet implemented", false);
  int32_t index = Network_AllocSocketSlot();
  if (index < 0) {
    Error_Report("Cannot allocate anymore sockets", false);
    return -1;
  }
  zvServer* server = new zvServer(raw);
  SocketTable[index].server = server;
  // A server that fails to start gives its entry back before it is deleted, so the table never
  // points to a dead object. Only a started server learns its index, through SetId.
  if (server->Start(kind, port, maxClients) < 0) {
    SocketTable[index] = SocketSlot{};
    delete server;
    return -1;
  }
  server->SetId(index);
  return index;
}

int32_t SendUdp(int32_t index, const char* host, int32_t port, int32_t buffer, int64_t size, bool framed) {
  const uint8_t* data = nullptr;
  int64_t length = 0;
  if (!ValidIndex(index) || !BufferBytes(buffer, size, &data, &length)) return -1;
  zvSocket* own = SocketTable[index].socket;
  // Reliable delivery needs a framed send and the flag on the entry's own socket. Raw sends skip
  // it, and so do server entries, which have no socket of their own and send from the listening
  // one.
  if (framed && own && own->reliable) return RELY_SendReliable(index, host, port, data, length);
  zvSocket* target = Network_TargetSocket(index);
  return target ? target->SendDatagram(host, port, data, length, framed) : -1;
}

}  // namespace

NET_BUILTIN(network_create_socket) {
  // Set first, so that the early return below reports failure.
  ValueMakeReal(result, -1);
  StartWinsock();
  int32_t kind = ArgInt32(args, 0);
  int32_t index = CreateSocket(kind);
  if (index < 0) return;
  if (kind == SOCKET_UDP || kind == SOCKET_UDP_STREAM) SocketTable[index].socket->CreateHandle();
  ValueMakeReal(result, index);
}

NET_BUILTIN(network_create_socket_ext) {
  ValueMakeReal(result, -1);
  StartWinsock();
  int32_t kind = ArgInt32(args, 0), port = ArgInt32(args, 1);
  int32_t index = CreateSocket(kind);
  if (index < 0) return;
  zvSocket* s = SocketTable[index].socket;
  s->CreateHandle();
  // If the port cannot be bound the entry is destroyed again and the result stays -1, so a script
  // never holds a half-made socket. SOCKET_TCP_UNBOUND skips the bind and ignores the port
  // argument.
  if (kind != SOCKET_TCP_UNBOUND && s->Bind(uint16_t(port)) != 0) {
    Network_DestroySocket(index);
    return;
  }
  ValueMakeReal(result, index);
}

NET_BUILTIN(network_create_server) {
  int32_t kind = ArgInt32(args, 0), port = ArgInt32(args, 1), maxClients = ArgInt32(args, 2);
  ValueMakeReal(result, CreateServer(kind, port, maxClients, false));
}

NET_BUILTIN(network_create_server_raw) {
  int32_t kind = ArgInt32(args, 0), port = ArgInt32(args, 1), maxClients = ArgInt32(args, 2);
  ValueMakeReal(result, CreateServer(kind, port, maxClients, true));
}

NET_BUILTIN(network_connect) {
  ValueMakeReal(result, 0);
  StartWinsock();
  if (argc != 3) {
    Error_Report("Illegal argument count", false);
    return;
  }
  int32_t index = ArgInt32(args, 0);
  // Connecting needs a socket of the entry's own; a server's index is refused here, although the
  // send built-ins accept it.
  if (!ValidIndex(index) || !SocketTable[index].socket) {
    Error_Report("Illegal socket index", false);
    return;
  }
  CArgString host = ArgString(args, 1);
  // The pointer is used throughout the connect. If an event destroys this entry meanwhile, the
  // guard below only lets the object be retired, so it outlives the call.
  zvSocket* s = SocketTable[index].socket;
  NetworkBusy busy;  // the blocking handshake serves this program's servers, whose events may run
  ValueMakeReal(result, s->ConnectFramed(host.c_str(), ArgInt32(args, 2)));
}

NET_BUILTIN(network_connect_raw) {
  ValueMakeReal(result, 0);
  StartWinsock();
  int32_t index = ArgInt32(args, 0);
  if (!ValidIndex(index) || !SocketTable[index].socket) {
    Error_Report("Illegal socket index", false);
    return;
  }
  CArgString host = ArgString(args, 1);
  ValueMakeReal(result, SocketTable[index].socket->Connect(host.c_str(), ArgInt32(args, 2)));
}

NET_BUILTIN(network_send_packet) {
  ValueMakeReal(result, -1);
  const uint8_t* data = nullptr;
  int64_t length = 0;
  zvSocket* target = Network_TargetSocket(ArgInt32(args, 0));
  if (!target) return;
  // Read only once the target is known: a call on an unused entry gives -1 without looking at the
  // other arguments.
  const int32_t buffer = ArgInt32(args, 1);
  const int32_t size = ArgInt32(args, 2);
  if (!BufferBytes(buffer, size, &data, &length)) return;
  ValueMakeReal(result, target->SendPacket(data, length));
}

NET_BUILTIN(network_send_raw) {
  ValueMakeReal(result, -1);
  const uint8_t* data = nullptr;
  int64_t length = 0;
  zvSocket* target = Network_TargetSocket(ArgInt32(args, 0));
  if (!target) return;
  const int32_t buffer = ArgInt32(args, 1);
  const int32_t size = ArgInt32(args, 2);
  if (!BufferBytes(buffer, size, &data, &length)) return;
  ValueMakeReal(result, target->SendRaw(data, length));
}

NET_BUILTIN(network_send_broadcast) {
  ValueMakeReal(result, -1);
  StartWinsock();
  const uint8_t* data = nullptr;
  int64_t length = 0;
  // The buffer is checked first, and read once; then the socket, the port and the size in order.
  const int32_t buffer = ArgInt32(args, 2);
  if (!Buffer_Get(buffer)) {
    Error_Report("Illegal Buffer ID", false);
    return;
  }
  zvSocket* target = Network_TargetSocket(ArgInt32(args, 0));
  if (!target) return;
  const int32_t port = ArgInt32(args, 1);
  const int32_t size = ArgInt32(args, 3);
  if (!BufferBytes(buffer, size, &data, &length)) return;
  int32_t r = target->SendBroadcast(port, data, length);
  // A success reports the bytes taken from the buffer, not the value SendBroadcast returned: size
  // 100 with 40 bytes held gives 40. Negative codes pass through unchanged.
  ValueMakeReal(result, r >= 0 ? double(length) : double(r));
}

// (socket, host, port, buffer, size), shared by the framed and the raw built-in.
static int32_t SendUdpArgs(RValue* args, bool framed) {
  int32_t index = ArgInt32(args, 0);
  CArgString host = ArgString(args, 1);
  int32_t port = ArgInt32(args, 2), buffer = ArgInt32(args, 3), size = ArgInt32(args, 4);
  return SendUdp(index, host.c_str(), port, buffer, size, framed);
}

NET_BUILTIN(network_send_udp) { ValueMakeReal(result, SendUdpArgs(args, true)); }

NET_BUILTIN(network_send_udp_raw) { ValueMakeReal(result, SendUdpArgs(args, false)); }

NET_BUILTIN(network_resolve) {
  StartWinsock();
  CArgString host = ArgString(args, 0);
  sockaddr_in a{};
  int32_t resolverError = 0;
  if (sock::Resolve(host.c_str(), &a, &resolverError)) {
    ValueSetString(result, sock::AddressText(a).c_str());
  } else {
    // The script gets an empty string, and the resolver's code is kept here.
    NetworkLastResult = resolverError;
    ValueSetString(result, "");
  }
}

NET_BUILTIN(network_destroy) { Network_DestroySocket(ArgInt32(args, 0)); }

NET_BUILTIN(network_set_timeout) {
  ValueMakeReal(result, 0);
  zvSocket* target = Network_TargetSocket(ArgInt32(args, 0));
  if (!target) return;
  const int32_t readTimeout = ArgInt32(args, 1);
  const int32_t writeTimeout = ArgInt32(args, 2);
  ValueMakeReal(result, target->SetTimeouts(readTimeout, writeTimeout));
}

NET_BUILTIN(network_set_config) {
  ValueMakeReal(result, 0);
  int32_t option = ArgInt32(args, 0);
  switch (option) {
    case 0: NetworkConnectTimeout = ArgInt32(args, 1); break;
    case 1: NetworkNonBlockingConnect = ArgBool(args, 1); break;
    case 2:
    // Options 2 and 3 share this body: 2 turns reliable delivery on for the socket, 3 turns it
    // off. An index without a socket of its own is ignored, and the result stays 0.
    case 3: {
      int32_t index = ArgInt32(args, 1);
      if (ValidIndex(index) && SocketTable[index].socket) SocketTable[index].socket->reliable = option == 2;
      break;
    }
    case 4: {
      int32_t index = ArgInt32(args, 1);
      if (ValidIndex(index) && SocketTable[index].socket)
        ValueMakeReal(result, SocketTable[index].socket->SetAbortiveClose());
      break;
    }
    default: Error_Report("network_set_config : unknown parameter", false); ValueMakeReal(result, -1);
  }
}

void RegisterNetworkFunctions() {
  // Only forgets the entries, without closing or deleting what they point to, so live sockets must
  // have gone through Network_DestroyAll before. The top is reset after the loop because it bounds
  // it.
  for (int32_t i = 0; i < s_socketTop; i++) SocketTable[i] = SocketSlot{};
  s_socketTop = 0;
  // The number is the argument count and has to match the highest argument the function reads: 2
  // for network_create_socket_ext, which reads arguments 0 and 1.
  Function_Add("network_create_socket", F_network_create_socket, 1, false);
  Function_Add("network_create_socket_ext", F_network_create_socket_ext, 2, false);
  Function_Add("network_create_server", F_network_create_server, 3, false);
  Function_Add("network_create_server_raw", F_network_create_server_raw, 3, false);
  Function_Add("network_connect", F_network_connect, 3, false);
  Function_Add("network_connect_raw", F_network_connect_raw, 3, false);
  Function_Add("network_send_packet", F_network_send_packet, 3, false);
  Function_Add("network_send_raw", F_network_send_raw, 3, false);
  Function_Add("network_send_broadcast", F_network_send_broadcast, 4, false);
  Function_Add("network_send_udp", F_network_send_udp, 5, false);
  Function_Add("network_send_udp_raw", F_network_send_udp_raw, 5, false);
  Function_Add("network_resolve", F_network_resolve, 1, false);
  Function_Add("network_destroy", F_network_destroy, 1, false);
  Function_Add("network_set_timeout", F_network_set_timeout, 3, false);
  Function_Add("network_set_config", F_network_set_config, 2, false);
}
