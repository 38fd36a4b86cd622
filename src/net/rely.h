// Reliable UDP: a UDP socket switched to the reliable mode (network_set_config 2) sends each buffer
// as a numbered, checksummed packet that it keeps and sends again every three seconds until the
// receiver acknowledges it; the receiver checks the checksum, hands the game every packet once and
// in the order sent, and returns the numbers it received in acknowledgement lists (once a second,
// or at once when 255 are waiting).
//
// Packet (little-endian words): u32 CRC-32/JAMCRC of the bytes from offset 4 to the end, u8 kind
// (0 plain, 1 data, 2 acknowledgement list), three zero bytes, u32 sequence number; then the game's
// bytes (kind 1), or the numbers acknowledged, 4 bytes each (kind 2). A plain packet carries its
// bytes from offset 8 and no number.
//
// Numbers count from 1 for each pair of sending socket and destination, so the receiver can put
// packets back in order and tell an old one from a new one exactly. Everything a peer sends is
// outside input: a number far ahead of the next one expected (1,024 or more) or far behind it is
// ignored with a console line; packets held for reordering are bounded per peer and in all; peers
// are bounded in number and forgotten when idle; an acknowledgement removes only packets that were
// sent to the address it came from, on the socket it came in on; acknowledgement lists are not
// themselves acknowledged; and a packet never acknowledged is given up after ten resends (the
// receiver, holding what came after it, goes on without it once the sender has surely given up).
#pragma once
#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <tuple>
#include <vector>

class zvSocket;

namespace net {

enum : uint8_t { RELY_PLAIN = 0, RELY_DATA = 1, RELY_ACKS = 2 };
constexpr int32_t kRelyHeaderSize = 12;
constexpr int32_t kRelyRing = 255;  // numbers a peer keeps waiting for acknowledgement

struct RelySettings {
  int64_t resendDelay = 3000000;   // microseconds
  int64_t ackDelay = 1000000;      // microseconds
  int32_t maxResends = 10;
  uint32_t window = 1024;          // how far ahead of the next number a packet may be
  size_t maxPeers = 256;
  int64_t peerIdle = 300000000;    // microseconds without a packet before a peer is forgotten
  size_t heldPerPeer = 4 * 1024 * 1024;  // bytes held for reordering, per peer and in all
  size_t heldInAll = 32 * 1024 * 1024;
  size_t pendingInAll = 64 * 1024 * 1024;  // bytes of sent packets awaiting acknowledgement
  // How long packets wait for a missing one before it counts as lost and the stream goes on past
  // it: longer than the sender keeps resending (maxResends resends, resendDelay apart).
  int64_t gapWait = 35000000;
};

// Builds a packet of the kind with the number and the bytes, its checksum written.
std::vector<uint8_t> Rely_BuildPacket(uint8_t kind, uint32_t id, const uint8_t* bytes, size_t length);

class RelyLayer {
 public:
  class Io {
   public:
    virtual ~Io() = default;
    // Sends one datagram from the socket: the bytes sent, or a negative value.
    virtual int32_t Send(int32_t socket, const sockaddr_in& to, const uint8_t* bytes, size_t length) = 0;
    // Hands one payload to the game; false when the socket is gone (stop delivering).
    virtual bool Deliver(int32_t socket, const uint8_t* bytes, size_t length) = 0;
    // A line for the debug console (the layer's own texts) and for the release console (peers that
    // break the rules, packets given up).
    virtual void Debug(const std::string& line) = 0;
    virtual void Warn(const std::string& line) = 0;
  };

  explicit RelyLayer(Io* io, const RelySettings& settings = RelySettings());

  // Sends the bytes reliably: the payload bytes sent, or a negative value (-4 when no more than
  // the header went out). Kept for resending whatever the first send did, unless the packets
  // awaiting acknowledgement already hold too much (then -1 and nothing is sent).
  int64_t SendReliable(int32_t socket, const sockaddr_in& to, const uint8_t* data, size_t size, int64_t now);
  // One datagram that came in on the socket from `from`: payloads for the game go to Io::Deliver.
  void Receive(int32_t socket, const sockaddr_in& from, const uint8_t* bytes, size_t length, int64_t now);
  // Once a frame: acknowledgement lists that are due, at most one resend, idle peers forgotten.
  void Update(int64_t now);
  // The socket is gone: its peers, streams and packets awaiting acknowledgement go with it.
  void ForgetSocket(int32_t socket);
  void Clear();

  size_t PeerCount() const { return peers_.size(); }
  size_t PendingCount() const { return pending_.size(); }
  size_t HeldBytes() const { return heldInAll_; }
  RelySettings& Settings() { return settings_; }

 private:
  using Key = std::tuple<int32_t, uint32_t, uint16_t>;  // socket, address, port (network order)
  struct Peer {
    uint32_t next = 1;
    std::map<uint32_t, std::vector<uint8_t>> held;
    size_t heldBytes = 0;
    uint32_t ring[kRelyRing] = {};
    uint8_t ackPos = 0, writePos = 0;
    int64_t lastFlush = 0, lastHeard = 0;
    int64_t gapSince = 0;  // when the packets held began to wait for a missing one
    sockaddr_in address{};
    int32_t socket = -1;
  };
  struct Pending {
    int32_t socket;
    sockaddr_in to;
    uint32_t id;
    std::vector<uint8_t> packet;
    int64_t sent;
    int32_t resends;
  };
  using PendingKey = std::tuple<int32_t, uint32_t, uint16_t, uint32_t>;

  Peer* FindPeer(int32_t socket, const sockaddr_in& from, uint32_t firstId, int64_t now);
  void RecordReceived(Peer* peer, uint32_t id, int64_t now);
  void FlushAcks(Peer* peer, int64_t now);
  void Acknowledge(int32_t socket, const sockaddr_in& from, uint32_t id);
  void DropPending(std::list<Pending>::iterator it);
  void ResetPeer(Peer* peer);
  // Moves the payloads that follow in order from the held packets into `ready`.
  void Release(Peer* peer, std::vector<std::vector<uint8_t>>* ready, int64_t now);
  static std::string Where(const sockaddr_in& a);

  Io* io_;
  RelySettings settings_;
  std::map<Key, Peer> peers_;
  std::map<Key, uint32_t> streams_;  // the next number for each destination of each socket
  std::list<Pending> pending_;       // oldest send first
  std::map<PendingKey, std::list<Pending>::iterator> pendingIndex_;
  size_t heldInAll_ = 0;
  size_t pendingBytes_ = 0;
};

}  // namespace net

// The layer of the socket table (network_builtins.cpp): sends through the table's sockets and
// delivers as data events.
net::RelyLayer& Rely_Layer();
void Rely_Receive(zvSocket* socket, const sockaddr_in& from, const uint8_t* bytes, int32_t length);
