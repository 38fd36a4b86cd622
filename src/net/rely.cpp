#include "net/rely.h"

#include <arpa/inet.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/crc32.h"

namespace net {

namespace {

uint32_t ReadU32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
void WriteU32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  return line;
}

}  // namespace

std::vector<uint8_t> Rely_BuildPacket(uint8_t kind, uint32_t id, const uint8_t* bytes, size_t length) {
  std::vector<uint8_t> p(kRelyHeaderSize + length, 0);
  p[4] = kind;
  WriteU32(p.data() + 8, id);
  if (length) std::memcpy(p.data() + kRelyHeaderSize, bytes, length);
  WriteU32(p.data(), Crc32_Buffer(p.data() + 4, p.size() - 4));
  return p;
}

RelyLayer::RelyLayer(Io* io, const RelySettings& settings) : io_(io), settings_(settings) {}

std::string RelyLayer::Where(const sockaddr_in& a) {
  char text[16];
  inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
  return Format("%s:%d", text, int(ntohs(a.sin_port)));
}

int64_t RelyLayer::SendReliable(int32_t socket, const sockaddr_in& to, const uint8_t* data, size_t size, int64_t now) {
  if (pendingBytes_ + size + kRelyHeaderSize > settings_.pendingInAll) {
    io_->Warn(Format("RELY: %zu bytes already await acknowledgement; %zu more refused\n", pendingBytes_, size));
    return -1;
  }
  uint32_t& next = streams_[Key(socket, to.sin_addr.s_addr, to.sin_port)];
  if (next == 0) next = 1;
  uint32_t id = next++;
  Pending p{socket, to, id, Rely_BuildPacket(RELY_DATA, id, data, size), now, 0};
  int32_t sent = io_->Send(socket, to, p.packet.data(), p.packet.size());
  pendingBytes_ += p.packet.size();
  pending_.push_back(std::move(p));
  pendingIndex_[PendingKey(socket, to.sin_addr.s_addr, to.sin_port, id)] = std::prev(pending_.end());
  if (sent > kRelyHeaderSize) return sent - kRelyHeaderSize;
  if (sent >= 0) return -4;
  return int64_t(sent) - kRelyHeaderSize;
}

void RelyLayer::ResetPeer(Peer* peer) {
  for (auto& h : peer->held) heldInAll_ -= h.second.size();
  peer->held.clear();
  peer->heldBytes = 0;
  peer->next = 1;
}

RelyLayer::Peer* RelyLayer::FindPeer(int32_t socket, const sockaddr_in& from, uint32_t firstId, int64_t now) {
  Key key(socket, from.sin_addr.s_addr, from.sin_port);
  auto it = peers_.find(key);
  if (it != peers_.end()) return &it->second;
  if (peers_.size() >= settings_.maxPeers) {
    // Make room by forgetting the peer heard from least recently, if it has been quiet a while.
    auto oldest = peers_.end();
    for (auto i = peers_.begin(); i != peers_.end(); ++i)
      if (oldest == peers_.end() || i->second.lastHeard < oldest->second.lastHeard) oldest = i;
    if (oldest == peers_.end() || now - oldest->second.lastHeard <= settings_.ackDelay * 10) {
      io_->Warn(Format("RELY: %zu peers already; packets from %s ignored\n", peers_.size(), Where(from).c_str()));
      return nullptr;
    }
    ResetPeer(&oldest->second);
    peers_.erase(oldest);
  }
  Peer& peer = peers_[key];
  peer.address = from;
  peer.socket = socket;
  peer.lastFlush = now;
  peer.lastHeard = now;
  // A sender numbers from 1; a first number far beyond that is a sender this side forgot while it
  // was quiet, and it goes on from there.
  if (firstId > settings_.window) {
    peer.next = firstId;
    io_->Warn(Format("RELY: %s goes on at packet %u\n", Where(from).c_str(), firstId));
  }
  return &peer;
}

void RelyLayer::RecordReceived(Peer* peer, uint32_t id, int64_t now) {
  peer->ring[peer->writePos] = id;
  peer->writePos = uint8_t((peer->writePos + 1) % kRelyRing);
  if ((peer->writePos + 1) % kRelyRing == peer->ackPos) FlushAcks(peer, now);
}

void RelyLayer::FlushAcks(Peer* peer, int64_t now) {
  int count = (peer->writePos - peer->ackPos + kRelyRing) % kRelyRing;
  if (count == 0) return;
  std::vector<uint8_t> ids(size_t(count) * 4);
  for (int i = 0; i < count; i++) WriteU32(ids.data() + 4 * i, peer->ring[(peer->ackPos + i) % kRelyRing]);
  // Acknowledgement lists carry no number of their own: they are never acknowledged or resent (a
  // lost one is made good by the acknowledgement of the resent packet).
  std::vector<uint8_t> packet = Rely_BuildPacket(RELY_ACKS, 0, ids.data(), ids.size());
  io_->Send(peer->socket, peer->address, packet.data(), packet.size());
  peer->ackPos = peer->writePos;
  peer->lastFlush = now;
}

void RelyLayer::DropPending(std::list<Pending>::iterator it) {
  pendingIndex_.erase(PendingKey(it->socket, it->to.sin_addr.s_addr, it->to.sin_port, it->id));
  pendingBytes_ -= it->packet.size();
  pending_.erase(it);
}

void RelyLayer::Acknowledge(int32_t socket, const sockaddr_in& from, uint32_t id) {
  auto it = pendingIndex_.find(PendingKey(socket, from.sin_addr.s_addr, from.sin_port, id));
  if (it != pendingIndex_.end()) DropPending(it->second);
}

void RelyLayer::Receive(int32_t socket, const sockaddr_in& from, const uint8_t* bytes, size_t length, int64_t now) {
  if (length < 8) return;
  uint8_t kind = bytes[4];
  if ((kind == RELY_DATA || kind == RELY_ACKS) && length < size_t(kRelyHeaderSize)) return;
  if (Crc32_Buffer(bytes + 4, length - 4) != ReadU32(bytes)) {
    io_->Debug(Format("RELY: crc on incoming packet from %s does not match, discarding!\n", Where(from).c_str()));
    return;
  }
  if (kind == RELY_PLAIN) {
    io_->Deliver(socket, bytes + 8, length - 8);
    return;
  }
  if (kind == RELY_ACKS) {
    for (size_t at = kRelyHeaderSize; at + 4 <= length; at += 4) Acknowledge(socket, from, ReadU32(bytes + at));
    return;
  }
  if (kind != RELY_DATA) {
    io_->Debug(Format("RELY: malformed packet from %s (unknown type).  discarding!\n", Where(from).c_str()));
    return;
  }
  uint32_t id = ReadU32(bytes + 8);
  if (id == 0) {
    io_->Warn(Format("RELY: packet without a number from %s ignored\n", Where(from).c_str()));
    return;
  }
  Peer* peer = FindPeer(socket, from, id, now);
  if (!peer) return;
  peer->lastHeard = now;
  int64_t ahead = int32_t(id - peer->next);
  uint32_t window = settings_.window;
  if (ahead < 0 && -ahead > int64_t(window)) {
    if (id > window) {
      io_->Warn(Format("RELY: packet %u from %s is far behind packet %u; ignored\n", id, Where(from).c_str(),
                       peer->next));
      return;
    }
    // A sender that started again numbers from 1.
    io_->Warn(Format("RELY: %s numbers its packets from the start again\n", Where(from).c_str()));
    ResetPeer(peer);
    ahead = int32_t(id - peer->next);
  }
  if (ahead >= int64_t(window)) {
    io_->Warn(Format("RELY: packet %u from %s is far ahead of packet %u; ignored\n", id, Where(from).c_str(),
                     peer->next));
    return;
  }
  size_t size = length - kRelyHeaderSize;
  const uint8_t* payload = bytes + kRelyHeaderSize;
  if (ahead < 0 || peer->held.count(id)) {
    // Had already: acknowledged again, since the sender evidently missed the acknowledgement.
    io_->Debug(Format("Already received packet %u from %s\n", id, Where(from).c_str()));
    RecordReceived(peer, id, now);
    return;
  }
  std::vector<std::vector<uint8_t>> ready;
  if (ahead > 0) {
    if (peer->heldBytes + size > settings_.heldPerPeer || heldInAll_ + size > settings_.heldInAll) {
      // Not acknowledged: the sender sends it again once the gap before it has closed.
      io_->Warn(Format("RELY: too much held for %s; packet %u left for its resend\n", Where(from).c_str(), id));
      return;
    }
    if (peer->held.empty()) peer->gapSince = now;
    peer->held[id].assign(payload, payload + size);
    peer->heldBytes += size;
    heldInAll_ += size;
    RecordReceived(peer, id, now);
    return;
  }
  ready.emplace_back(payload, payload + size);
  peer->next++;
  if (peer->next == 0) peer->next = 1;
  Release(peer, &ready, now);
  RecordReceived(peer, id, now);
  // The peer is not touched from here on: an event may destroy the socket, and its peers with it.
  for (const std::vector<uint8_t>& p : ready)
    if (!io_->Deliver(socket, p.data(), p.size())) break;
}

void RelyLayer::Release(Peer* peer, std::vector<std::vector<uint8_t>>* ready, int64_t now) {
  for (auto h = peer->held.find(peer->next); h != peer->held.end(); h = peer->held.find(peer->next)) {
    peer->heldBytes -= h->second.size();
    heldInAll_ -= h->second.size();
    ready->push_back(std::move(h->second));
    peer->held.erase(h);
    peer->next++;
    if (peer->next == 0) peer->next = 1;
  }
  // What is still held waits for the next missing packet from now on.
  peer->gapSince = now;
}

void RelyLayer::Update(int64_t now) {
  // Payloads released past a lost packet, delivered once the walk over the peers is done (an event
  // may destroy the socket, and its peers with it).
  std::vector<std::pair<int32_t, std::vector<std::vector<uint8_t>>>> late;
  for (auto it = peers_.begin(); it != peers_.end();) {
    Peer& peer = it->second;
    if (!peer.held.empty() && now - peer.gapSince > settings_.gapWait) {
      // The sender gave the missing packet up long ago: go on from the first one held.
      uint32_t first = peer.held.begin()->first;
      for (const auto& h : peer.held)
        if (h.first - peer.next < first - peer.next) first = h.first;
      io_->Warn(Format("RELY: packets %u to %u from %s never came; going on without them\n", peer.next, first - 1,
                       Where(peer.address).c_str()));
      peer.next = first;
      late.emplace_back(peer.socket, std::vector<std::vector<uint8_t>>());
      Release(&peer, &late.back().second, now);
    }
    if (now - peer.lastFlush > settings_.ackDelay) FlushAcks(&peer, now);
    bool quiet = peer.held.empty() && peer.ackPos == peer.writePos && now - peer.lastHeard > settings_.peerIdle;
    if (quiet)
      it = peers_.erase(it);
    else
      ++it;
  }
  while (!pending_.empty()) {
    auto it = pending_.begin();
    if (now - it->sent <= settings_.resendDelay) break;
    if (it->resends >= settings_.maxResends) {
      io_->Warn(Format("RELY: packet %u to %s was never acknowledged; given up after %d resends\n", it->id,
                       Where(it->to).c_str(), it->resends));
      DropPending(it);
      continue;
    }
    if (io_->Send(it->socket, it->to, it->packet.data(), it->packet.size()) < 0) {
      DropPending(it);
      continue;
    }
    it->sent = now;
    it->resends++;
    pending_.splice(pending_.end(), pending_, it);
    break;  // one resend a frame
  }
  for (const auto& [socket, payloads] : late)
    for (const std::vector<uint8_t>& p : payloads)
      if (!io_->Deliver(socket, p.data(), p.size())) break;
}

void RelyLayer::ForgetSocket(int32_t socket) {
  for (auto it = peers_.begin(); it != peers_.end();) {
    if (std::get<0>(it->first) == socket) {
      ResetPeer(&it->second);
      it = peers_.erase(it);
    } else {
      ++it;
    }
  }
  for (auto it = streams_.begin(); it != streams_.end();) it = std::get<0>(it->first) == socket ? streams_.erase(it) : std::next(it);
  for (auto it = pending_.begin(); it != pending_.end();) {
    auto next = std::next(it);
    if (it->socket == socket) DropPending(it);
    it = next;
  }
}

void RelyLayer::Clear() {
  peers_.clear();
  streams_.clear();
  pending_.clear();
  pendingIndex_.clear();
  heldInAll_ = 0;
  pendingBytes_ = 0;
}

}  // namespace net
