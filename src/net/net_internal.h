// The networking module's own types: the socket object, the listening server, the socket table and
// the module's settings. Main thread only.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include <netinet/in.h>

#include "platform/net/sockets.h"
#include "net/framing.h"

class zvServer;

// Socket kinds: the first argument of the creating built-ins.
enum : int32_t {
  SOCKET_TCP = 0,
  SOCKET_UDP = 1,
  SOCKET_BLUETOOTH = 2,
  SOCKET_TCP_UNBOUND = 3,
  SOCKET_UDP_STREAM = 4
};
// A server's client: greeted and waiting for its hello, connected, gone.
enum : int32_t { CLIENT_GREETED = 1, CLIENT_CONNECTED = 2, CLIENT_CLOSED = 3 };

constexpr int32_t kSocketTableSize = 1024;
constexpr int32_t kMaxServerClients = 1014;
// What a socket keeps of bytes the system would not take at once, before sends are refused.
constexpr int64_t kOutboxLimit = 32 * 1024 * 1024;
// Datagrams one socket reads in one frame at most.
constexpr int32_t kDatagramsPerFrame = 4096;
// What one socket may cost in one frame: the events it hands to the script, and the time they take
// (microseconds by the runner's clock). Past either its reading stops, and what the peer sent beyond
// waits in the system's buffer for the next frame, in order. The first few events of a frame go
// whatever the clock says, so a busy machine still moves every stream on, and a few packets that
// came together arrive in the same frame.
constexpr int32_t kEventsPerFrame = 1000;
constexpr int64_t kTimePerFrame = 4000;
constexpr int32_t kEventsPerFrameAlways = 16;
// What peers can make the process hold, together: every socket's outbox, the bytes of connections
// closed while still sending, and the packets under way in the readers beyond their first buffer. A
// send that could pass it is refused; readers that pass it lose their packets under way, largest
// first, and their connections are closed. Sixteen packets of the largest size, or eight full
// outboxes: far more than a game of this runner has in flight, small beside the machine.
constexpr int64_t kPeerMemoryBudget = 256ll * 1024 * 1024;
// Connections closed while still sending, kept until their bytes are out: at most this many and this
// many bytes (two full outboxes); past either the oldest is closed with what it still had to send.
constexpr int32_t kClosingCountLimit = 64;
constexpr int64_t kClosingByteLimit = 64ll * 1024 * 1024;

extern int32_t NetworkConnectTimeout;   // ms; a connection attempt and each step of the handshake
extern bool NetworkNonBlockingConnect;  // connect without blocking, report the outcome as an event
extern int32_t NetworkLastResult;       // last resolution or connect result
extern int32_t NetworkHelloLimit;       // ms a server waits for a client's hello

// The greeting, hello and acknowledgement of the handshake.
extern const uint8_t kGreeting[18];  // "KQ:Remote-Connect" and a zero byte
extern const uint8_t kHello[16];
extern const uint8_t kAcknowledgement[12];
extern const uint8_t kGoodbye[6];  // "KQ:BYE"

class zvSocket {
 public:
  explicit zvSocket(int32_t kind);
  // An accepted connection; withBuffer gives it a 4,096-byte receive buffer.
  zvSocket(sock::Handle handle, int32_t kind, bool withBuffer);
  ~zvSocket();
  zvSocket(const zvSocket&) = delete;
  zvSocket& operator=(const zvSocket&) = delete;

  void AllocReceiveBuffer(int64_t size);
  bool HasReceiveBuffer() const { return hasReceiveBuffer; }
  sock::Handle CreateHandle();
  int32_t Open();
  int32_t Bind(uint16_t port);
  int32_t Listen(int32_t backlog);
  int32_t Connect(const char* host, int32_t port);
  void UpdateConnect();
  int32_t SetTimeouts(int32_t readMs, int32_t writeMs);
  // Closing resets the connection at once from now on (what waits to be sent is dropped).
  int32_t SetAbortiveClose();
  int32_t Available();
  // Bytes handed to the system, or -1. What the system does not take at once is kept and sent in
  // later frames, in order (never part of a packet on its own); -1 when that would exceed the limit.
  int32_t SendRaw(const uint8_t* bytes, int64_t length);
  void FlushOutbox();
  bool OutboxEmpty() const { return outboxStart >= outbox.size(); }
  // Brings this socket's share of the peers' memory (Network_PeerMemory) up to date.
  void Account();
  // 0 all sent, -3 sent in part, -2 failed (-2 too for a host that cannot be resolved).
  int32_t SendTo(const char* host, int32_t port, const uint8_t* bytes, int64_t length);
  int32_t SendToAddress(const sockaddr_in& to, const uint8_t* bytes, int64_t length);
  int32_t SendDatagram(const char* host, int32_t port, const uint8_t* bytes, int64_t size, bool framed);
  int32_t SendBroadcast(int32_t port, const uint8_t* bytes, int64_t size);
  void ReadDatagrams();
  void UpdatePeerAddress();
  void Disconnect();
  void Close();

  // Packets and the handshake.
  int32_t SendPacket(const uint8_t* payload, int64_t size);
  // True when this call read anything. Packets and raw pieces go to the server when given (its
  // client), else to DeliverData. A peer that breaks the framing is reported and disconnected
  // (false).
  bool ReadFramed(zvServer* server);
  int32_t ConnectFramed(const char* host, int32_t port);
  int32_t HandshakeStep();
  // Hands received bytes to the game as a data event (the payload only, for a packet).
  void DeliverData(int64_t size, const uint8_t* bytes);

  sock::Handle handle = sock::kNoHandle;
  sock::Handle broadcastHandle = sock::kNoHandle;
  int32_t kind;
  int32_t state = 0;
  bool connecting = false, needsHandshake = false, handshaking = false, reliable = false;
  int32_t handshakeStep = 0;
  int64_t handshakeTime = 0, connectTime = 0;
  int64_t acceptedTime = 0;  // a server's client: when it was accepted (its hello is awaited from then)
  net::FrameReader reader;
  std::vector<uint8_t> datagram;  // receive buffer of a datagram socket
  std::vector<uint8_t> sendBuffer;
  std::vector<uint8_t> helloBytes;  // a server's client: the hello gathered so far
  std::vector<uint8_t> outbox;
  size_t outboxStart = 0;
  int32_t tableIndex = -1;
  std::string addressText;
  int32_t port = 0, otherPort = 0;
  int32_t readTimeout = 120, writeTimeout = 120;
  // Taken out of the table while an event was running: its handles are closed, and the object is
  // deleted once the events are over (whoever was reading from it stops at once).
  bool destroyed = false;
  bool reading = false;
  bool abortiveClose = false;
  std::string brokenReason;
  int64_t charged = 0;  // this socket's share of the peers' memory

 private:
  void Enqueue(const uint8_t* bytes, int64_t length);
  bool hasReceiveBuffer = false;
  bool broadcastHandleMade = false;
};

class zvServer {
 public:
  explicit zvServer(bool raw);
  ~zvServer();
  zvServer(const zvServer&) = delete;
  zvServer& operator=(const zvServer&) = delete;

  int32_t Start(int32_t kind, int32_t port, int32_t maxClients);
  void SetId(int32_t index);
  void Process();
  void OnClientData(zvSocket* client, const uint8_t* bytes, int64_t length);
  bool RemoveClient(zvSocket* socket);
  void Destroy();

  zvSocket* listening = nullptr;
  std::vector<zvSocket*> clients;  // the read set besides the listening socket
  std::vector<uint8_t> datagram;
  int32_t id = 0;
  bool raw;
  int32_t kind = 0;
  int32_t maxClients = kMaxServerClients;
  bool destroyed = false;
  bool processing = false;

 private:
  void ProcessTcp();
  void ProcessUdp();
  void AcceptOne();
  void Refuse(zvSocket* client);
  void ClientGone(zvSocket* client);
};

// One entry of the socket table.
struct SocketSlot {
  bool used = false;
  bool serverClient = false;  // accepted by a server of this table, which reads it
  zvSocket* socket = nullptr;
  zvServer* server = nullptr;
};
extern SocketSlot SocketTable[kSocketTableSize];

int32_t Network_AllocSocketSlot();
int32_t Network_FreeSocketSlot(zvSocket* socket);
// The socket that sends for an entry: its socket, or its server's listening socket; null for an
// index that names no used entry.
zvSocket* Network_TargetSocket(int32_t index);

// While events run, sockets and servers that leave the table are kept (closed) until the outermost
// guard ends, so that the code that raised the event never touches a deleted object.
class NetworkBusy {
 public:
  NetworkBusy();
  ~NetworkBusy();
  NetworkBusy(const NetworkBusy&) = delete;
  NetworkBusy& operator=(const NetworkBusy&) = delete;
};
void Network_Retire(zvSocket* socket);
void Network_Retire(zvServer* server);

// Connections closed while bytes they reported as sent still waited in their outbox: kept open out
// of the table until those bytes are handed over, then closed. Each poll sends what the system
// takes (waitMs 0); the shut-down waits up to waitMs in all. One that takes nothing for 30 s, or
// fails, is closed without the rest.
void Network_FlushClosing(int32_t waitMs);
size_t Network_ClosingCount();
int64_t Network_PeerMemoryBudget();
// Over the budget: the readers holding the largest packets under way drop them and are broken (their
// connections close when they are next served), until the peers' memory fits or none is left.
void Network_TrimIncoming();

// The events (net_events.cpp).
void Network_PostConnectEvent(int32_t serverIndex, int32_t clientIndex, int32_t port, int32_t otherPort,
                              const std::string& address, bool connected);
void Network_PostDataEvent(int32_t socketIndex, int32_t buffer, int64_t size);
void Network_PostConnectResult(int32_t socketIndex, bool succeeded);

// Console lines about peers that break the rules: at most a few a second, the rest counted, so a
// hostile peer cannot flood the console.
void Network_Warn(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Network_DebugDump(const char* prefix, const uint8_t* bytes, int64_t length);
int64_t Network_Now();  // microseconds (the runner's clock)

// One socket's share of a frame (kEventsPerFrame, kTimePerFrame), counted from when it is made.
class FrameShare {
 public:
  FrameShare() : until_(Network_Now() + kTimePerFrame) {}
  // Counts one event handed to the script: false once the share is spent.
  bool Spend() {
    ++events_;
    return events_ < kEventsPerFrameAlways || (events_ < kEventsPerFrame && Network_Now() < until_);
  }

 private:
  int32_t events_ = 0;
  int64_t until_;
};
