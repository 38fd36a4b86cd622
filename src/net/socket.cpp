// The socket object: creating, binding, connecting (blocking or not), sending and reading streams
// and datagrams, and the handshake that opens a connection between two programs of this runner.
#include <algorithm>
#include <chrono>
#include <cstring>

#include <sys/socket.h>

#include "core/console.h"
#include "world/command_line.h"
#include "lib/buffer_table.h"
#include "lib/byte_buffer.h"
#include "net/net_internal.h"
#include "net/network.h"
#include "net/rely.h"

const uint8_t kGreeting[18] = {'K', 'Q', ':', 'R', 'e', 'm', 'o', 't', 'e',
                               '-', 'C', 'o', 'n', 'n', 'e', 'c', 't', 0};
// The hello and acknowledgement words only recognise a peer of this runner.
const uint8_t kHello[16] = {0x4E, 0x52, 0x51, 0x4B, 0x4F, 0x4C, 0x45, 0x48, 16, 0, 0, 0, 1, 0, 0, 0};
const uint8_t kAcknowledgement[12] = {0x4E, 0x52, 0x51, 0x4B, 0x21, 0x4B, 0x43, 0x41, 12, 0, 0, 0};
const uint8_t kGoodbye[6] = {'K', 'Q', ':', 'B', 'Y', 'E'};

namespace {

// The reader's view of a connected handle.
class HandleSource : public net::ByteSource {
 public:
  explicit HandleSource(sock::Handle h) : h_(h) {}
  int64_t Available() override { return sock::Available(h_); }
  int64_t Receive(uint8_t* into, int64_t max) override {
    if (max > INT32_MAX) max = INT32_MAX;
    return sock::Receive(h_, into, int32_t(max), 0);
  }

 private:
  sock::Handle h_;
};

int64_t SteadyMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool TimeUp(int64_t since) { return (Network_Now() - since) / 1000 > NetworkConnectTimeout; }

// Unread bytes would make the close a reset, which can lose what is still on its way to the peer:
// they are read away first.
void CloseGracefully(sock::Handle h) {
  uint8_t scrap[4096];
  for (int i = 0; i < 256 && sock::Available(h) > 0; i++)
    if (sock::Receive(h, scrap, sizeof scrap, 0) <= 0) break;
  sock::Shutdown(h);
  sock::Close(h);
}

struct Closing {
  sock::Handle handle;
  std::vector<uint8_t> bytes;
  size_t start;
  int64_t progress;  // when the peer last took bytes
};
std::vector<Closing> g_closing;
constexpr int64_t kClosingPatience = 30000000;  // microseconds without progress

int64_t g_peerBytes = 0;
int64_t g_budget = kPeerMemoryBudget;
int32_t g_closingCountLimit = kClosingCountLimit;
int64_t g_closingByteLimit = kClosingByteLimit;
int64_t g_closingBytes = 0;

void ForgetClosing(size_t i) {
  int64_t size = int64_t(g_closing[i].bytes.capacity());
  g_closingBytes -= size;
  g_peerBytes -= size;
  g_closing.erase(g_closing.begin() + long(i));
}

void KeepClosing(sock::Handle h, std::vector<uint8_t> bytes) {
  int64_t size = int64_t(bytes.capacity());
  g_closing.push_back({h, std::move(bytes), 0, Network_Now()});
  g_closingBytes += size;
  g_peerBytes += size;
  while (!g_closing.empty() &&
         (int64_t(g_closing.size()) > g_closingCountLimit || g_closingBytes > g_closingByteLimit)) {
    Closing& oldest = g_closing.front();
    Network_Warn(
        "%zu closed connections still sending %lld bytes, more than %d or %lld bytes: the oldest is "
        "closed with %zu bytes not sent\n",
        g_closing.size(), (long long)g_closingBytes, g_closingCountLimit, (long long)g_closingByteLimit,
        oldest.bytes.size() - oldest.start);
    CloseGracefully(oldest.handle);
    ForgetClosing(0);
  }
}

// Sends what the system takes now; true when the connection is done with (all sent, or failed).
bool FlushOne(Closing& c, int64_t now) {
  while (c.start < c.bytes.size()) {
    size_t left = c.bytes.size() - c.start;
    int32_t r =
        sock::Send(c.handle, c.bytes.data() + c.start, int32_t(left > (1u << 30) ? (1u << 30) : left));
    if (r <= 0) {
      if (r < 0 && sock::LastError() != sock::kErrWouldBlock) return true;  // the peer is gone
      break;
    }
    c.start += size_t(r);
    c.progress = now;
  }
  if (c.start >= c.bytes.size()) return true;
  if (now - c.progress > kClosingPatience) {
    Network_Warn("A closed connection's peer took nothing for 30 s; %zu bytes not sent\n",
                 c.bytes.size() - c.start);
    return true;
  }
  return false;
}

}  // namespace

void Network_FlushClosing(int32_t waitMs) {
  int64_t end = SteadyMillis() + waitMs;
  for (;;) {
    int64_t now = Network_Now();
    for (size_t i = 0; i < g_closing.size();) {
      if (FlushOne(g_closing[i], now)) {
        CloseGracefully(g_closing[i].handle);
        ForgetClosing(i);
      } else {
        i++;
      }
    }
    if (g_closing.empty() || SteadyMillis() >= end) return;
    sock::WaitReady(g_closing.front().handle, false, true, 10);
  }
}

size_t Network_ClosingCount() { return g_closing.size(); }

int64_t Network_PeerMemory() { return g_peerBytes; }
int64_t Network_PeerMemoryBudget() { return g_budget; }

void Network_SetPeerMemoryBounds(int64_t budget, int32_t closingCount, int64_t closingBytes) {
  g_budget = budget > 0 ? budget : kPeerMemoryBudget;
  g_closingCountLimit = closingCount > 0 ? closingCount : kClosingCountLimit;
  g_closingByteLimit = closingBytes > 0 ? closingBytes : kClosingByteLimit;
}

void Network_TrimIncoming() {
  while (g_peerBytes > g_budget) {
    zvSocket* largest = nullptr;
    for (SocketSlot& e : SocketTable) {
      zvSocket* s = e.used ? e.socket : nullptr;
      // One whose reader is running further up the stack is left alone.
      if (!s || s->reading || s->destroyed || s->reader.Expected() <= 0) continue;
      if (s->reader.ExtraBytes() > (largest ? largest->reader.ExtraBytes() : 0)) largest = s;
    }
    if (!largest) return;
    largest->reader.Abandon("the peers hold " + std::to_string(g_peerBytes) +
                            " bytes, more than the budget of " + std::to_string(g_budget) +
                            ", and its packet under way (" + std::to_string(largest->reader.Held()) +
                            " bytes so far) is the largest");
    largest->Account();
  }
}

void zvSocket::Account() {
  int64_t now = int64_t(outbox.capacity()) + reader.ExtraBytes();
  g_peerBytes += now - charged;
  charged = now;
}

zvSocket::zvSocket(int32_t k) : kind(k), reader(net::kPacketHeaderSize) { NetworkLastResult = 0; }

zvSocket::zvSocket(sock::Handle h, int32_t k, bool withBuffer) : zvSocket(k) {
  handle = h;
  if (withBuffer) AllocReceiveBuffer(4096);
}

zvSocket::~zvSocket() { Close(); }

void zvSocket::AllocReceiveBuffer(int64_t size) {
  reader = net::FrameReader(size);
  datagram.assign(size_t(size < 65536 ? 65536 : size), 0);
  hasReceiveBuffer = true;
  Account();
}

sock::Handle zvSocket::CreateHandle() {
  handle = kind == SOCKET_UDP ? sock::CreateDatagram() : sock::CreateStream();
  if (handle != sock::kNoHandle) sock::SetNonBlocking(handle, true);
  return handle;
}

int32_t zvSocket::Open() {
  if (kind != SOCKET_TCP && kind != SOCKET_UDP) return -1;
  if (handle == sock::kNoHandle) {
    handle = kind == SOCKET_TCP ? sock::CreateStream() : sock::CreateDatagram();
    if (handle == sock::kNoHandle) {
      DebugConsole->Output("Error: Can't create socket\n");
      return -1;
    }
  }
  if (kind == SOCKET_TCP && sock::SetNoDelay(handle) != 0) {
    DebugConsole->Output("Error (0x%8x): Could not set socket option\n", unsigned(sock::LastError()));
    return -1;
  }
  if (sock::SetNonBlocking(handle, true) != 0)
    DebugConsole->Output("Error: Can't put socket into ASYNC mode\n");
  return SetTimeouts(readTimeout, writeTimeout);
}

int32_t zvSocket::Bind(uint16_t p) {
  int32_t r = sock::BindAny(handle, p);
  if (r == 0) return 0;
  DebugConsole->Output("Error (0x%8x): Can't bind port\n", unsigned(sock::LastError()));
  DebugConsole->Output("Setting SO_REUSEADDR and retrying...");
  sock::SetReuseAddress(handle);
  r = sock::BindAny(handle, p);
  if (r != 0)
    DebugConsole->Output("Error (0x%8x): Can't bind port even with SO_REUSEADDR\n",
                         unsigned(sock::LastError()));
  return r;
}

int32_t zvSocket::Listen(int32_t backlog) {
  int32_t r = sock::Listen(handle, backlog);
  if (r != 0) DebugConsole->Output("Error: Can't listen to socket\n");
  return r;
}

int32_t zvSocket::Connect(const char* host, int32_t p) {
  sockaddr_in to{};
  int32_t resolverError = 0;
  if (!sock::Resolve(host, &to, &resolverError)) {
    NetworkLastResult = resolverError;
    return -1;
  }
  to.sin_port = htons(uint16_t(p));
  addressText = sock::AddressText(to);
  port = p;
  if (handle == sock::kNoHandle) handle = sock::CreateStream();
  if (handle == sock::kNoHandle) {
    NetworkLastResult = -1;
    return -1;
  }
  sock::SetNoDelay(handle);
  if (sock::SetNonBlocking(handle, true) != 0)
    DebugConsole->Output("ioctlsocket failed with error: %ld\n", long(sock::LastError()));
  if (sock::Connect(handle, to) != 0 && sock::LastError() != sock::kErrWouldBlock) {
    DebugConsole->Output("Error (0x%8x): Could not set socket option\n", unsigned(sock::LastError()));
    sock::Close(handle);
    handle = sock::kNoHandle;
    NetworkLastResult = -1;
    return -1;
  }
  NetworkLastResult = 0;
  if (NetworkNonBlockingConnect) {
    connecting = true;
    connectTime = Network_Now();
    return 0;
  }
  // Blocking: wait for the outcome here. The handle itself stays non-blocking, so that no later send
  // or read can hold the frame; what a send cannot hand over at once waits in the outbox.
  // A limit of zero or less is already over, as for the handshake (TimeUp): never a wait without end.
  int32_t ready = sock::WaitReady(handle, true, true, NetworkConnectTimeout > 0 ? NetworkConnectTimeout : 0);
  int32_t pending = ready == 1 ? sock::PendingError(handle) : 0;
  if (ready != 1) {
    DebugConsole->Output("Socket timeout connecting\n");
  } else if (pending != 0) {
    if (const char* text = sock::ErrorText(pending)) DebugConsole->Output("%s", text);
  }
  if (ready != 1 || pending != 0) {
    sock::Close(handle);
    handle = sock::kNoHandle;
    NetworkLastResult = -1;
  }
  return NetworkLastResult;
}

void zvSocket::UpdateConnect() {
  if (connecting) {
    bool writable = handle != sock::kNoHandle && sock::WaitReady(handle, false, true, 0) == 1;
    int32_t pending = writable ? sock::PendingError(handle) : 0;
    if (writable && pending == 0) {
      connectTime = 0;
      connecting = false;
      if (needsHandshake) {
        handshakeStep = 0;
        handshaking = true;
      } else {
        Network_PostConnectResult(tableIndex, true);
      }
    } else if ((writable && pending != 0) || TimeUp(connectTime)) {
      // A refused connection is said at once rather than when the time limit ends.
      connectTime = 0;
      connecting = false;
      needsHandshake = false;
      sock::Close(handle);
      handle = sock::kNoHandle;
      Network_PostConnectResult(tableIndex, false);
    }
    return;
  }
  if (handshaking) {
    int32_t r = HandshakeStep();
    if (r == 0) {
      connectTime = 0;
      connecting = false;
      handshaking = false;
      needsHandshake = false;
      sock::Close(handle);
      handle = sock::kNoHandle;
      Network_PostConnectResult(tableIndex, false);
    } else if (r == 2) {
      handshaking = false;
      needsHandshake = false;
      Network_PostConnectResult(tableIndex, true);
    }
  }
}

int32_t zvSocket::SetTimeouts(int32_t readMs, int32_t writeMs) {
  readTimeout = readMs;
  writeTimeout = writeMs;
  int32_t r = sock::SetReceiveTimeout(handle, readMs);
  if (r == 0) r = sock::SetSendTimeout(handle, writeMs);
  return r;
}

int32_t zvSocket::SetAbortiveClose() {
  int32_t r = sock::SetLinger(handle, true, 0);
  if (r != 0)
    DebugConsole->Output("Error (0x%08x): Could not set socket option\n", unsigned(sock::LastError()));
  if (r == 0) abortiveClose = true;
  return r;
}

int32_t zvSocket::Available() { return sock::Available(handle); }

int32_t zvSocket::SendRaw(const uint8_t* bytes, int64_t length) {
  if (handle == sock::kNoHandle || length < 0 || length > INT32_MAX) return -1;
  if (kind == SOCKET_UDP) return sock::Send(handle, bytes, int32_t(length));
  FlushOutbox();
  // Only bytes that wait in an outbox hold memory here, so only they count against the peers' budget:
  // a send the system is sure to take at once goes through whatever other peers hold. One that may
  // have to wait needs room for all of it, and is refused before any of it goes otherwise.
  int64_t waiting = int64_t(outbox.size() - outboxStart);
  int64_t room = g_budget - (g_peerBytes - int64_t(outbox.capacity())) - waiting;
  if (length > room && (!OutboxEmpty() || length > sock::SendRoom(handle))) {
    Network_Warn("Socket %d: %lld bytes refused: the sockets already hold %lld bytes of the %lld they may\n",
                 tableIndex, (long long)length, (long long)g_peerBytes, (long long)g_budget);
    return -1;
  }
  if (!OutboxEmpty()) {
    if (waiting + length > kOutboxLimit) {
      Network_Warn("Socket %d: the peer takes nothing; %lld bytes refused\n", tableIndex, (long long)length);
      return -1;
    }
    Enqueue(bytes, length);
    Account();
    return int32_t(length);
  }
  int32_t r = sock::Send(handle, bytes, int32_t(length));
  if (r < 0) {
    if (sock::LastError() != sock::kErrWouldBlock) return -1;
    r = 0;
  }
  if (r < length) {
    if (length - r > kOutboxLimit) {
      // Never part of a packet on its own: what was sent is followed by the rest or by nothing.
      Network_Warn("Socket %d: %lld bytes too many to keep for a slow peer; connection closed\n", tableIndex,
                   (long long)(length - r));
      Disconnect();
      return -1;
    }
    // Kept even past the budget when the system took less than it was sure to: once part of the
    // bytes went, the rest must follow.
    Enqueue(bytes + r, length - r);
    Account();
  }
  return int32_t(length);
}

void zvSocket::Enqueue(const uint8_t* bytes, int64_t length) {
  // The bytes already sent leave first when there are many of them, and before the outbox grows, so
  // that it never grows for them (past the budget's room).
  if (outboxStart > 0 &&
      (outboxStart >= outbox.size() / 2 || outbox.size() + size_t(length) > outbox.capacity())) {
    outbox.erase(outbox.begin(), outbox.begin() + long(outboxStart));
    outboxStart = 0;
  }
  size_t need = outbox.size() + size_t(length);
  if (need > outbox.capacity()) {
    // Doubling, but never past the outbox limit or the room the budget leaves.
    int64_t room = g_budget - (g_peerBytes - int64_t(outbox.capacity()));
    size_t grown =
        std::min({outbox.capacity() * 2, size_t(kOutboxLimit), size_t(std::max<int64_t>(room, 0))});
    outbox.reserve(std::max(need, grown));
  }
  outbox.insert(outbox.end(), bytes, bytes + length);
}

void zvSocket::FlushOutbox() {
  while (outboxStart < outbox.size() && handle != sock::kNoHandle) {
    size_t left = outbox.size() - outboxStart;
    int32_t r =
        sock::Send(handle, outbox.data() + outboxStart, int32_t(left > (1u << 30) ? (1u << 30) : left));
    if (r <= 0) {
      if (r < 0 && sock::LastError() != sock::kErrWouldBlock)
        outboxStart = outbox.size();  // the stream is gone
      break;
    }
    outboxStart += size_t(r);
  }
  if (outboxStart >= outbox.size() && outbox.capacity() > 0) {
    std::vector<uint8_t>().swap(outbox);
    outboxStart = 0;
    Account();
  }
}

int32_t zvSocket::SendTo(const char* host, int32_t p, const uint8_t* bytes, int64_t length) {
  sockaddr_in to{};
  int32_t resolverError = 0;
  if (!sock::Resolve(host, &to, &resolverError)) {
    // Nothing was sent: a failure, whatever the resolver's own code.
    NetworkLastResult = resolverError;
    return -2;
  }
  to.sin_port = htons(uint16_t(p));
  return SendToAddress(to, bytes, length);
}

int32_t zvSocket::SendToAddress(const sockaddr_in& to, const uint8_t* bytes, int64_t length) {
  if (handle == sock::kNoHandle || length < 0 || length > INT32_MAX) return -2;
  int32_t r = sock::SendTo(handle, bytes, int32_t(length), to);
  if (r < 0) return -2;
  return r < length ? -3 : 0;
}

int32_t zvSocket::SendDatagram(const char* host, int32_t p, const uint8_t* bytes, int64_t size, bool framed) {
  if (size < 0 || size > 0xFFFFFFF0ll) return -2;
  sendBuffer.clear();
  if (framed)
    net::Framing_Write(&sendBuffer, bytes, uint32_t(size));
  else
    sendBuffer.assign(bytes, bytes + size);
  int32_t r = SendTo(host, p, sendBuffer.data(), int64_t(sendBuffer.size()));
  return r < 0 ? r : int32_t(sendBuffer.size());
}

int32_t zvSocket::SendBroadcast(int32_t p, const uint8_t* bytes, int64_t size) {
  if (broadcastHandle == sock::kNoHandle) {
    broadcastHandle = sock::CreateDatagram();
    if (broadcastHandle == sock::kNoHandle) return -1;
    sock::SetBroadcast(broadcastHandle);
    sock::SetNonBlocking(broadcastHandle, true);
  }
  if (size < 0 || size > INT32_MAX) return -2;
  sockaddr_in to = sock::MakeAddress(sock::BroadcastAddress(), uint16_t(p));
  int32_t r = sock::SendTo(broadcastHandle, bytes, int32_t(size), to);
  if (r < 0) return -2;
  return r < size ? -3 : 0;
}

void zvSocket::ReadDatagrams() {
  if (handle == sock::kNoHandle || reading) return;
  if (datagram.size() < 65536) datagram.assign(65536, 0);
  reading = true;
  FrameShare share;
  // Readiness rather than the waiting byte count: an empty datagram counts 0 bytes and would
  // otherwise never be read, hiding every datagram behind it.
  for (int32_t n = 0; n < kDatagramsPerFrame && !destroyed; n++) {
    if (sock::WaitReady(handle, true, false, 0) != 1) break;
    sockaddr_in from{};
    // A read of 0 stops: a stream handle (kind 4) whose peer closed reads 0 for good, and an empty
    // datagram is taken off the queue by the read, so the rest come next frame.
    int32_t r = sock::ReceiveFrom(handle, datagram.data(), int32_t(datagram.size()), &from);
    if (r <= 0) break;
    addressText = sock::AddressText(from);
    port = ntohs(from.sin_port);
    const uint8_t* payload = datagram.data();
    if (reliable) payload = RELY_Unwrap(tableIndex, datagram.data(), r, addressText.c_str(), port);
    if (!payload) continue;
    DeliverData(r - (payload - datagram.data()), payload);
    if (!share.Spend()) break;
  }
  reading = false;
}

void zvSocket::UpdatePeerAddress() {
  sockaddr_in a{};
  if (!sock::PeerAddress(handle, &a)) return;
  addressText = sock::AddressText(a);
  otherPort = ntohs(a.sin_port);
}

void zvSocket::Disconnect() {
  if (handle == sock::kNoHandle) return;
  FlushOutbox();
  if (!OutboxEmpty() && !abortiveClose) {
    // What a send reported as sent still reaches the peer: the handle closes once it is out.
    KeepClosing(handle, std::vector<uint8_t>(outbox.begin() + long(outboxStart), outbox.end()));
  } else {
    CloseGracefully(handle);
  }
  handle = sock::kNoHandle;
  std::vector<uint8_t>().swap(outbox);
  outboxStart = 0;
  reader.Reset();
  Account();
}

void zvSocket::Close() {
  reader = net::FrameReader(net::kPacketHeaderSize);
  hasReceiveBuffer = false;
  std::vector<uint8_t>().swap(datagram);
  std::vector<uint8_t>().swap(sendBuffer);
  std::vector<uint8_t>().swap(outbox);
  outboxStart = 0;
  for (sock::Handle* h : {&handle, &broadcastHandle}) {
    if (*h == sock::kNoHandle) continue;
    sock::Shutdown(*h);
    sock::Close(*h);
    *h = sock::kNoHandle;
  }
  Account();
}

// ---------------------------------------------------------------------------------------------------
// Packets

int32_t zvSocket::SendPacket(const uint8_t* payload, int64_t size) {
  if (g_RunnerFlags.networkDebug) Network_DebugDump("WRI : ", payload, size);
  if (size < 0 || size + net::kPacketHeaderSize > net::Framing_PacketLimit()) {
    Network_Warn("Socket %d: a packet of %lld bytes is more than a peer accepts; not sent\n", tableIndex,
                 (long long)size);
    return -1;
  }
  sendBuffer.clear();
  net::Framing_Write(&sendBuffer, payload, uint32_t(size));
  return SendRaw(sendBuffer.data(), int64_t(sendBuffer.size()));
}

namespace {

struct FramedTarget {
  zvSocket* socket;
  zvServer* server;
  FrameShare share;
};

// False stops the reading: the event destroyed the socket or its server, or the socket's share of
// this frame is spent (the rest is read next frame).
bool DeliverPiece(void* context, const uint8_t* bytes, int64_t length) {
  FramedTarget* t = static_cast<FramedTarget*>(context);
  if (t->server)
    t->server->OnClientData(t->socket, bytes, length);
  else
    t->socket->DeliverData(length, bytes);
  if (t->socket->destroyed || (t->server && t->server->destroyed)) return false;
  return t->share.Spend();
}

}  // namespace

bool zvSocket::ReadFramed(zvServer* server) {
  if (handle == sock::kNoHandle || reading || destroyed) return false;
  reading = true;
  HandleSource source(handle);
  FramedTarget target{this, server, FrameShare()};
  net::FrameReader::Result r = reader.Read(&source, DeliverPiece, &target, Network_Now());
  reading = false;
  if (destroyed || (server && server->destroyed)) return r == net::FrameReader::kRead;
  Account();
  if (r != net::FrameReader::kBroken && Network_PeerMemory() > Network_PeerMemoryBudget()) {
    Network_TrimIncoming();
    if (reader.Broken()) r = net::FrameReader::kBroken;
  }
  if (r == net::FrameReader::kNothing && reader.HoldsCutHeader() && sock::PeerFinished(handle)) {
    // The rest of that header will never come: its first bytes are raw bytes after all.
    reading = true;
    reader.FlushPartial(DeliverPiece, &target);
    reading = false;
    if (!destroyed) Account();
    return false;
  }
  if (r != net::FrameReader::kBroken) return r == net::FrameReader::kRead;
  brokenReason = reader.Error();
  Network_Warn("Connection %d (%s): %s; closed\n", tableIndex, addressText.c_str(), brokenReason.c_str());
  reader = net::FrameReader(reader.BufferSize() > 65536 ? 65536 : reader.BufferSize());
  Account();
  // A server closes its client as one that left; a script's own socket stops here, without an event.
  if (!server) Disconnect();
  return false;
}

void zvSocket::DeliverData(int64_t size, const uint8_t* bytes) {
  if (g_RunnerFlags.networkDebug) Network_DebugDump("RCV : ", bytes, size);
  const uint8_t* data = bytes;
  int64_t length = size;
  if (net::Framing_IsPacket(bytes, size) && size >= net::kPacketHeaderSize) {
    uint32_t announced =
        uint32_t(bytes[8]) | uint32_t(bytes[9]) << 8 | uint32_t(bytes[10]) << 16 | uint32_t(bytes[11]) << 24;
    data = bytes + net::kPacketHeaderSize;
    length = std::min<int64_t>(announced, size - net::kPacketHeaderSize);
  }
  int32_t index = Buffer_Create(length, 0, 1);  // buffer_fixed, alignment 1
  IBuffer* buffer = Buffer_Get(index);
  if (!buffer) return;
  if (length > 0) std::memcpy(buffer->Data(), data, size_t(length));
  Network_PostDataEvent(tableIndex, index, length);
  // The script may have deleted the buffer itself, and another may have taken its index since.
  if (Buffer_Get(index) == buffer) Buffer_Delete(index);
}

// ---------------------------------------------------------------------------------------------------
// The handshake

namespace {

// Reads toward `count` bytes of `expected` into `into`, serving this program's servers while it
// waits, until all came, the bytes so far differ from what is expected, the peer closed, or the time
// ran out. The bytes read.
int32_t WaitForData(zvSocket* s, int64_t timeoutMs, const uint8_t* expected, int32_t count, uint8_t* into) {
  int64_t start = SteadyMillis();
  int32_t got = 0;
  for (;;) {
    int32_t waiting = sock::Available(s->handle);
    if (waiting > 0) {
      int32_t r = sock::Receive(s->handle, into + got, std::min(waiting, count - got), 0);
      if (r > 0) got += r;
      if (got == count || std::memcmp(into, expected, size_t(got)) != 0) return got;
    } else if (sock::PeerFinished(s->handle)) {
      return got;
    }
    Network_PollServers();
    if (SteadyMillis() - start > timeoutMs) return got;
    sock::WaitReady(s->handle, true, false, 1);
  }
}

}  // namespace

int32_t zvSocket::ConnectFramed(const char* host, int32_t p) {
  int32_t r = Connect(host, p);
  if (r != 0) return r;
  if (NetworkNonBlockingConnect) {
    needsHandshake = true;
    return 0;
  }
  // Every byte counts: the greeting up to and including its zero byte, the whole acknowledgement.
  uint8_t bytes[18];
  if (WaitForData(this, 5000, kGreeting, 18, bytes) != 18 || std::memcmp(bytes, kGreeting, 18) != 0) {
    Disconnect();
    return -1;
  }
  SendRaw(kHello, sizeof kHello);
  if (WaitForData(this, 5000, kAcknowledgement, 12, bytes) != 12 ||
      std::memcmp(bytes, kAcknowledgement, 12) != 0) {
    Disconnect();
    return -1;
  }
  DebugConsole->Output("Socket Connected.\n");
  return 0;
}

namespace {

// What came of a handshake record so far: its count when the bytes waiting (none read) begin the
// record, -1 when they differ from it.
int32_t PeekRecord(sock::Handle h, int32_t waiting, const uint8_t* record, int32_t size) {
  if (waiting <= 0) return 0;
  uint8_t bytes[32];
  int32_t n = sock::Receive(h, bytes, waiting < size ? waiting : size, MSG_PEEK);
  if (n <= 0) return 0;
  return std::memcmp(bytes, record, size_t(n)) == 0 ? n : -1;
}

}  // namespace

int32_t zvSocket::HandshakeStep() {
  int64_t now = Network_Now();
  if (handshakeStep == 0) {
    handshakeTime = now;
    DebugConsole->Output("handshake start %lld\n", (long long)handshakeTime);
    handshakeStep = 1;
    return 1;
  }
  if (handshakeStep == 1) {
    int32_t n = Available();
    DebugConsole->Output("handshake wait1 peek %d\n", n);
    // What came so far must begin the greeting ("KQ:BYE" from a full server fails at once), and a
    // peer that ended the stream before the whole greeting fails at once too.
    bool differs = PeekRecord(handle, n, kGreeting, 18) < 0;
    bool finished = n < 18 && sock::PeerFinished(handle);
    if (!TimeUp(handshakeTime) && n < 18 && !differs && !finished) {
      DebugConsole->Output("handshake wait1 %d < %d\n", n, 18);
      return 1;
    }
    if (n == 0) {
      // A peer that ended the stream fails before the time is up: no expiry to tell of.
      if (TimeUp(handshakeTime))
        DebugConsole->Output("handshake wait1 time_expired %lld %lld\n", (long long)handshakeTime,
                             (long long)now);
      Disconnect();
      return 0;
    }
    if (n != 18) {
      Disconnect();
      return 0;
    }
    uint8_t bytes[18];
    int32_t r = sock::Receive(handle, bytes, 18, 0);
    DebugConsole->Output("handshake wait1 read %d\n", r);
    if (r < 18 || std::memcmp(bytes, kGreeting, 18) != 0) {
      Disconnect();
      return 0;
    }
    SendRaw(kHello, sizeof kHello);
    handshakeTime = Network_Now();
    handshakeStep = 3;
    return 1;
  }
  if (handshakeStep == 3) {
    int32_t n = Available();
    DebugConsole->Output("handshake wait2 peek %d\n", n);
    if (n < 12) {
      // Part of the acknowledgement waits for the rest only while it begins the record, the peer
      // may still send, and the time is not up.
      if (PeekRecord(handle, n, kAcknowledgement, 12) < 0 || TimeUp(handshakeTime) ||
          sock::PeerFinished(handle)) {
        Disconnect();
        return 0;
      }
      return 1;
    }
    uint8_t bytes[12];
    int32_t r = sock::Receive(handle, bytes, 12, 0);
    if (r < 12 || std::memcmp(bytes, kAcknowledgement, 12) != 0) {
      Disconnect();
      return 0;
    }
    DebugConsole->Output("Socket Connected.\n");
    return 2;
  }
  return 1;
}
