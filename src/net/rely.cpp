/*
 * Sends numbered packets and keeps each until its number comes back; on the receiving side it
 * filters duplicates and gathers the numbers to return. A send builds the packet, hands it to
 * g_send and queues it, and RELY_Update sends it again later. Incoming bytes go through
 * RELY_Unwrap, which records the number in the peer's ring, then returns the payload or lets an
 * acknowledgement list remove queued packets. The pending list, its index by number and the byte
 * total describe the same packets, so they must change together.
 */
#include "net/rely.h"

#include <cstring>
#include <unordered_map>

#include "core/console.h"
#include "core/crc32.h"
#include "net/net_internal.h"

uint32_t RelySequence = 1;
int64_t RelyResendDelay = 3000000;
int64_t RelyAckDelay = 1000000;
std::list<RelyPeer> RelyPeerList;
std::list<RelyPending> RelyPendingList;

namespace {

// A peer quiet this long may make room for a new one once the peers are at their bound.
constexpr int64_t kRelyPeerQuiet = 10000000;

// Sum of the packet sizes in RelyPendingList, headers included; RELY_QueuePending adds to it and
// FreePending subtracts.
size_t g_pendingBytes = 0;
// Every packet awaiting acknowledgement by its number (a number may repeat: RELY_Acknowledge takes the
// one first in the list).
std::unordered_multimap<uint32_t, std::list<RelyPending>::iterator> g_pendingById;
uint64_t g_lastOrder = 0;
uint64_t g_examined = 0;

uint32_t ReadU32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void WriteU32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

// The socket is looked up at each send, so a resend whose table entry has gone gets -1 and
// RELY_Update drops the packet.
int32_t TableSend(int32_t socket, const char* host, int32_t port, const uint8_t* bytes, size_t length) {
  zvSocket* s = Network_TargetSocket(socket);
  return s ? s->SendDatagram(host, port, bytes, int64_t(length), false) : -1;
}

RelySendFn g_send = TableSend;

// The index entry goes before the list node, because erasing the node invalidates the iterator the
// entry is matched by. Returns the next node, so loops can erase as they walk.
std::list<RelyPending>::iterator FreePending(std::list<RelyPending>::iterator it) {
  auto range = g_pendingById.equal_range(it->id);
  for (auto m = range.first; m != range.second; ++m) {
    if (m->second != it) continue;
    g_pendingById.erase(m);
    break;
  }
  g_pendingBytes -= it->packet.size();
  return RelyPendingList.erase(it);
}

}  // namespace

void RELY_SetTransport(RelySendFn send) { g_send = send ? send : TableSend; }

std::vector<uint8_t> RELY_BuildPacket(uint8_t kind, uint32_t id, const uint8_t* bytes, size_t length) {
  std::vector<uint8_t> p(kRelyHeaderSize + length, 0);
  p[4] = kind;
  WriteU32(p.data() + 8, id);
  if (length) std::memcpy(p.data() + kRelyHeaderSize, bytes, length);
  // Written last, as the checksum covers the kind, the padding, the number and the payload.
  WriteU32(p.data(), Crc32_Buffer(p.data() + 4, p.size() - 4));
  return p;
}

int32_t RELY_SendBuffer(int32_t socket, const char* host, int32_t port, const uint8_t* packet, size_t size) {
  return g_send(socket, host, port, packet, size);
}

bool RELY_QueuePending(int32_t socket, const char* host, int32_t port, std::vector<uint8_t> packet,
                       uint32_t id) {
  if (g_pendingBytes + packet.size() > kRelyPendingLimit) return false;
  // The size must be added before the packet is moved from below.
  g_pendingBytes += packet.size();
  RelyPending p;
  p.id = id;
  p.packet = std::move(packet);
  p.address = host ? host : "";
  p.port = port;
  p.socket = socket;
  p.sent = Network_Now();
  p.order = ++g_lastOrder;
  RelyPendingList.push_back(std::move(p));
  g_pendingById.emplace(id, std::prev(RelyPendingList.end()));
  return true;
}

int32_t RELY_SendReliable(int32_t socket, const char* host, int32_t port, const uint8_t* data, int64_t size) {
  if (size < 0) size = 0;
  // Checked before a number is taken, so a refused send uses none up. The sum counts the header
  // too, matching the test in RELY_QueuePending.
  if (g_pendingBytes + size_t(size) + kRelyHeaderSize > kRelyPendingLimit) {
    Network_Warn("RELY: %zu bytes already await acknowledgement; %lld more refused\n", g_pendingBytes,
                 (long long)size);
    return -1;
  }
  uint32_t id = RelySequence++;
  std::vector<uint8_t> packet = RELY_BuildPacket(RELY_DATA, id, data, size_t(size));
  int32_t sent = RELY_SendBuffer(socket, host, port, packet.data(), packet.size());
  RELY_QueuePending(socket, host, port, std::move(packet), id);
  // With a 5-byte payload, 17 bytes sent gives 5, exactly 12 gives -4, and a failure of -1 gives
  // -13.
  if (sent > kRelyHeaderSize) return sent - kRelyHeaderSize;
  if (sent >= 0) return -4;
  return sent - kRelyHeaderSize;
}

bool RELY_Acknowledge(uint32_t id) {
  auto range = g_pendingById.equal_range(id);
  if (range.first == range.second) return false;
  auto first = range.first->second;
  // Entries sharing a number have no useful order in the index, so the lowest order value finds
  // the one nearest the front of the list.
  for (auto m = range.first; m != range.second; ++m) {
    g_examined++;
    if (m->second->order < first->order) first = m->second;
  }
  FreePending(first);
  return true;
}

uint64_t RELY_RecordsExamined() { return g_examined; }

RelyPeer* RELY_FindPeer(const char* address, int32_t port, int32_t socket) {
  for (RelyPeer& p : RelyPeerList)
    if (p.port == port && p.socket == socket && p.address == address) return &p;
  return nullptr;
}

bool RELY_RecordReceived(int32_t socket, const char* address, int32_t port, uint32_t id) {
  int64_t now = Network_Now();
  RelyPeer* peer = RELY_FindPeer(address, port, socket);
  if (peer) {
    peer->lastHeard = now;
    // The whole ring is searched, including numbers already acknowledged, so a duplicate is
    // recognised until 255 newer numbers have overwritten it.
    for (uint32_t r : peer->received) {
      if (r != id) continue;
      DebugConsole->Output("Already received packet %d from %s:%d\n", int32_t(id), address, port);
      return false;
    }
  } else {
    if (RelyPeerList.size() >= kRelyMaxPeers) {
      auto quietest = RelyPeerList.begin();
      for (auto it = RelyPeerList.begin(); it != RelyPeerList.end(); ++it)
        if (it->lastHeard < quietest->lastHeard) quietest = it;
      // When even the quietest peer was heard within the last 10 seconds, the newcomer's packet is
      // dropped unrecorded, so its number is not acknowledged and a later resend can still be
      // accepted.
      if (now - quietest->lastHeard <= kRelyPeerQuiet) {
        Network_Warn("RELY: %zu peers already; packet %u from %s:%d ignored\n", RelyPeerList.size(), id,
                     address, port);
        return false;
      }
      RelyPeerList.erase(quietest);
    }
    RelyPeerList.emplace_back();
    peer = &RelyPeerList.back();
    peer->address = address;
    peer->port = port;
    peer->socket = socket;
    // Starting from now gives the first list a full RelyAckDelay to gather numbers.
    peer->lastFlush = now;
    peer->lastHeard = now;
  }
  peer->received[peer->writePosition] = id;
  peer->writePosition = uint8_t((peer->writePosition + 1) % kRelyRing);
  // Equal positions mean an empty ring, so it is flushed one slot early: with ackPosition 0, the
  // flush comes when writePosition reaches 254, after 254 numbers.
  if ((peer->writePosition + 1) % kRelyRing == peer->ackPosition) RELY_FlushAcks(peer);
  return true;
}

std::vector<uint8_t> RELY_BuildAckBuffer(const RelyPeer& peer) {
  // Adding the ring size keeps the difference positive after a wrap: from ackPosition 250 to
  // writePosition 3 is (3 - 250 + 255) % 255 = 8 numbers, in slots 250 to 254 and 0 to 2.
  int count = (peer.writePosition - peer.ackPosition + kRelyRing) % kRelyRing;
  std::vector<uint8_t> ids(size_t(count) * 4);
  for (int i = 0; i < count; i++)
    WriteU32(ids.data() + 4 * i, peer.received[(peer.ackPosition + i) % kRelyRing]);
  return ids;
}

void RELY_FlushAcks(RelyPeer* peer) {
  std::vector<uint8_t> ids = RELY_BuildAckBuffer(*peer);
  // lastFlush stays as it was when there is nothing to send, so the first number after a quiet
  // spell goes out at the next RELY_Update.
  if (ids.empty()) return;
  RELY_SendAckList(peer->socket, peer->address.c_str(), peer->port, ids);
  peer->ackPosition = peer->writePosition;
  peer->lastFlush = Network_Now();
}

int32_t RELY_SendAckList(int32_t socket, const char* host, int32_t port, const std::vector<uint8_t>& ids) {
  uint32_t id = RelySequence++;
  std::vector<uint8_t> packet = RELY_BuildPacket(RELY_ACKS, id, ids.data(), ids.size());
  int32_t sent = RELY_SendBuffer(socket, host, port, packet.data(), packet.size());
  // A list is resent like data until the peer acknowledges it.
  if (!RELY_QueuePending(socket, host, port, std::move(packet), id))
    Network_Warn("RELY: too much awaits acknowledgement; a list for %s:%d goes once\n", host, port);
  return sent;
}

const uint8_t* RELY_Unwrap(int32_t socket, const uint8_t* bytes, int32_t length, const char* address,
                           int32_t port) {
  if (length < 8) return nullptr;
  uint8_t kind = bytes[4];
  // The 8-byte minimum covers a plain packet; these two kinds also have a number at offset 8,
  // which needs 12 bytes.
  if ((kind == RELY_DATA || kind == RELY_ACKS) && length < kRelyHeaderSize) return nullptr;
  if (Crc32_Buffer(bytes + 4, size_t(length) - 4) != ReadU32(bytes)) {
    DebugConsole->Output("RELY: crc on incoming packet from %s:%d does not match, discarding!\n", address,
                         port);
    return nullptr;
  }
  switch (kind) {
    case RELY_PLAIN: return bytes + 8;
    case RELY_DATA:
      return RELY_RecordReceived(socket, address, port, ReadU32(bytes + 8)) ? bytes + kRelyHeaderSize
                                                                            : nullptr;
    case RELY_ACKS:
      // A list is recorded like data, so its own number gets acknowledged and a repeated list
      // removes nothing more. One to three stray bytes at its end are ignored.
      if (RELY_RecordReceived(socket, address, port, ReadU32(bytes + 8)))
        for (int32_t at = kRelyHeaderSize; at + 4 <= length; at += 4) RELY_Acknowledge(ReadU32(bytes + at));
      return nullptr;
    default:
      DebugConsole->Output("RELY: malformed packet from %s:%d (unknown type).  discarding!\n", address, port);
      return nullptr;
  }
}

void RELY_Update() {
  int64_t now = Network_Now();
  for (RelyPeer& peer : RelyPeerList)
    if (now - peer.lastFlush > RelyAckDelay) RELY_FlushAcks(&peer);
  for (auto it = RelyPendingList.begin(); it != RelyPendingList.end();) {
    // Sends and resends go to the end of the list, so the first packet not yet due ends the
    // search.
    if (now - it->sent <= RelyResendDelay) break;
    if (RELY_SendBuffer(it->socket, it->address.c_str(), it->port, it->packet.data(), it->packet.size()) <
        0) {
      it = FreePending(it);  // cannot be sent: given up
      continue;
    }
    it->sent = now;
    it->order = ++g_lastOrder;
    // Splicing moves the node without invalidating iterators, so the entry in g_pendingById stays
    // good.
    RelyPendingList.splice(RelyPendingList.end(), RelyPendingList, it);
    break;  // one resend a frame
  }
}

void RELY_ForgetSocket(int32_t socket) {
  for (auto it = RelyPendingList.begin(); it != RelyPendingList.end();)
    it = it->socket == socket ? FreePending(it) : std::next(it);
}

// The index holds iterators into the pending list, so both are emptied together.
void RELY_Clear() {
  RelyPeerList.clear();
  RelyPendingList.clear();
  g_pendingById.clear();
  g_pendingBytes = 0;
}
