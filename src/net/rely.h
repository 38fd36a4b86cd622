// Reliable UDP: a UDP socket switched to the reliable mode (network_set_config 2) sends each buffer
// as a numbered, checksummed packet that it keeps and sends again every three seconds until the
// receiver acknowledges it; the receiver checks the checksum, hands the game every new packet at
// once (duplicates removed, no reordering) and sends the numbers it received back in
// acknowledgement lists, once a second or at once when its ring of numbers is full. Acknowledgement
// lists are numbered, kept, resent and acknowledged like data.
//
// Packet (little-endian words): u32 CRC-32/JAMCRC of the bytes from offset 4 to the end, u8 kind
// (0 plain, 1 data, 2 acknowledgement list), three zero bytes, u32 sequence number; then the game's
// bytes (kind 1), or the numbers acknowledged, 4 bytes each (kind 2). A plain packet carries its
// bytes from offset 8 and no number.
//
// One sequence counter serves every socket of the process, so a socket made again goes on with new
// numbers, and a receiver tells packets apart by number alone. An acknowledgement removes the first
// packet awaiting one with that number, whoever sends it; the packets are found by number in constant
// time, so a long list of numbers nobody sent costs no more than its length.
//
// Bounds of our own (everything a peer sends is outside input): at most kRelyMaxPeers peers are
// remembered (the one heard from least recently makes room, once it has been quiet a while); the
// packets awaiting acknowledgement hold at most kRelyPendingLimit bytes (a send past it is refused,
// an acknowledgement list past it goes once without being kept); a destroyed socket's packets are
// no longer sent. A packet never acknowledged is otherwise resent for as long as its socket lives.
//
// Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <vector>

enum : uint8_t { RELY_PLAIN = 0, RELY_DATA = 1, RELY_ACKS = 2 };
constexpr int32_t kRelyHeaderSize = 12;
constexpr int32_t kRelyRing = 255;  // numbers a peer's ring keeps
constexpr size_t kRelyMaxPeers = 256;
constexpr size_t kRelyPendingLimit = 64 * 1024 * 1024;

// One per (address, port, receiving socket) that packets come from.
struct RelyPeer {
  std::string address;  // dotted text
  int32_t port = 0;
  int32_t socket = -1;                // table index of the receiving socket
  uint32_t received[kRelyRing] = {};  // ring of numbers received; 0 where never written
  uint8_t ackPosition = 0;            // numbers from here up to the write position await acknowledgement
  uint8_t writePosition = 0;          // where the next number goes
  int64_t lastFlush = 0;              // microseconds; when a list was last sent (creation at first)
  int64_t lastHeard = 0;              // microseconds; for the bound on peers
};

// One per packet sent and not yet acknowledged.
struct RelyPending {
  uint32_t id = 0;
  std::vector<uint8_t> packet;  // the whole packet as sent
  std::string address;          // the destination as given
  int32_t port = 0;
  int32_t socket = -1;  // table index of the sending socket
  int64_t sent = 0;     // microseconds of the last send
  uint64_t order = 0;   // raised each time it goes to the end of the list: the list's order
};

extern uint32_t RelySequence;                   // the next number; starts at 1, never restarts
extern int64_t RelyResendDelay;                 // microseconds after which a packet goes again (3 s)
extern int64_t RelyAckDelay;                    // microseconds between lists to one peer (1 s)
extern std::list<RelyPeer> RelyPeerList;        // creation order
extern std::list<RelyPending> RelyPendingList;  // oldest send first; changed only by the routines below

// Sends the script's bytes as a reliable packet to host:port from the socket: the payload bytes
// sent, -4 when no more than the header went, or the send's negative result minus 12. Kept for
// resending whatever the send did; -1 and nothing sent when the packets kept already hold too much.
int32_t RELY_SendReliable(int32_t socket, const char* host, int32_t port, const uint8_t* data, int64_t size);
// One datagram that came in on the socket: where the game's payload begins within the bytes, or
// null when nothing is for the game (short, bad checksum, unknown kind, duplicate, list).
const uint8_t* RELY_Unwrap(int32_t socket, const uint8_t* bytes, int32_t length, const char* address,
                           int32_t port);
// Once a frame: the acknowledgement lists that are due, then at most one resend.
void RELY_Update();

// The layer's steps, in the order a packet meets them.
// A packet of the kind with the number and the bytes, its checksum written.
std::vector<uint8_t> RELY_BuildPacket(uint8_t kind, uint32_t id, const uint8_t* bytes, size_t length);
// One bare datagram from the socket: the bytes sent, or a negative value (-1: no such socket).
int32_t RELY_SendBuffer(int32_t socket, const char* host, int32_t port, const uint8_t* packet, size_t size);
// Keeps the packet for resending (false when it would pass the bound; then it is not kept).
bool RELY_QueuePending(int32_t socket, const char* host, int32_t port, std::vector<uint8_t> packet,
                       uint32_t id);
// Removes the first packet awaiting acknowledgement with the number; false when none had it.
bool RELY_Acknowledge(uint32_t id);
// How many packets awaiting acknowledgement the acknowledgements have looked at so far (tests and
// benchmarks: the cost of a list of numbers).
uint64_t RELY_RecordsExamined();
// Whether the number is new from this peer; records it (and sends the list at once when the ring
// is full).
bool RELY_RecordReceived(int32_t socket, const char* address, int32_t port, uint32_t id);
RelyPeer* RELY_FindPeer(const char* address, int32_t port, int32_t socket);
// The numbers awaiting acknowledgement, 4 bytes each in ring order; empty when none.
std::vector<uint8_t> RELY_BuildAckBuffer(const RelyPeer& peer);
void RELY_FlushAcks(RelyPeer* peer);
int32_t RELY_SendAckList(int32_t socket, const char* host, int32_t port, const std::vector<uint8_t>& ids);

// The socket at the index is gone: its packets awaiting acknowledgement are dropped.
void RELY_ForgetSocket(int32_t socket);
// Shut-down: peers and packets go (the sequence goes on).
void RELY_Clear();

// Where the layer's datagrams go: the socket table, unless a test or the fuzzer puts its own in
// place (null puts the table back).
using RelySendFn = int32_t (*)(int32_t socket, const char* host, int32_t port, const uint8_t* bytes,
                               size_t length);
void RELY_SetTransport(RelySendFn send);
