// Networking: TCP and UDP sockets for scripts. One table of 1,024 entries holds every socket and
// server a script makes (its index is what the script holds); the frame step polls them once a
// frame, and what happens on them reaches the game as the network event (other event 68) with a map
// in async_load: a client connected to or left a server (types 1 and 2), data arrived (3), a
// non-blocking connection attempt ended (4).
//
// Two programs of this runner talk in packets (framing.h) after a short handshake that proves each
// to the other; a UDP socket can be switched to reliable delivery (rely.h). Every byte a peer sends
// is outside input: see framing.h and rely.h for how each is bounded.
#pragma once
#include <cstdint>

// The registration driver's "Networking.." step: empties the table and enters the 15 built-ins.
void RegisterNetworkFunctions();
// Once a frame, after the begin-step events: connections under way, servers, reading, reliable UDP.
void Network_Poll();
// Every server's service, in index order (a blocking connect serves this program's own servers
// while it waits).
void Network_PollServers();
// Destroys entry `index` (network_destroy): sockets are closed, no event is raised.
void Network_DestroySocket(int32_t index);
// Every entry (shut-down).
void Network_DestroyAll();

// For tests and tools: the local port entry `index`'s socket (or server) is bound to, 0 when none;
// whether the entry is taken; and the number of entries taken.
uint16_t Network_LocalPort(int32_t index);
bool Network_EntryUsed(int32_t index);
int32_t Network_EntriesUsed();
// How long a server waits for a client's hello before closing the connection, in milliseconds
// (default 10,000); a value of 0 or less puts the default back.
void Network_SetHelloLimit(int32_t milliseconds);
// The memory peers make this process hold (outboxes, closed connections still sending, packets under
// way), and its bounds: the budget (256 MiB), the closed connections kept sending (64, 64 MiB). A
// value of 0 or less puts that default back.
int64_t Network_PeerMemory();
void Network_SetPeerMemoryBounds(int64_t budget, int32_t closingCount, int64_t closingBytes);
// Console lines about misbehaving peers are limited to 20 a second; tests start each case afresh.
void Network_ResetWarnings();
