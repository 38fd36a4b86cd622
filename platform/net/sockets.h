// IPv4 sockets over POSIX, shaped like the Winsock calls the networking module was written against:
// handles are plain descriptors (-1 for none), failures leave a Winsock-style error code for
// LastError, and every call that could wait is either asked with a time limit or made on a
// non-blocking handle. Sends never raise SIGPIPE.
#pragma once
#include <cstdint>
#include <string>

#include <netinet/in.h>

namespace sock {

using Handle = int;
constexpr Handle kNoHandle = -1;

// Winsock-style codes of the failures the module reports (10035 would block, 10061 refused, ...).
enum : int32_t {
  kErrInterrupted = 10004,
  kErrBadHandle = 10009,
  kErrAccess = 10013,
  kErrFault = 10014,
  kErrInvalid = 10022,
  kErrTooManyFiles = 10024,
  kErrWouldBlock = 10035,
  kErrInProgress = 10036,
  kErrAlready = 10037,
  kErrNotSocket = 10038,
  kErrNoDestination = 10039,
  kErrTooLong = 10040,
  kErrWrongType = 10041,
  kErrBadOption = 10042,
  kErrNoProtocol = 10043,
  kErrNotSupported = 10045,
  kErrTimedOut = 10060,
  kErrRefused = 10061,
  kErrNoService = 10108,
};

// The code of the last failed call on this thread (0 when the last one succeeded). A connect still
// under way reads kErrWouldBlock, as Winsock reports it.
int32_t LastError();
// The console text of a code ("Error (WSAECONNREFUSED): Connection refused.\n"), or null for a code
// without one.
const char* ErrorText(int32_t code);
// The Winsock-style code of a system error number.
int32_t CodeOfErrno(int error, bool connecting);

// New handles (close-on-exec); kNoHandle on failure.
Handle CreateStream();
Handle CreateDatagram();

// 0 on success, else -1 with LastError set.
int32_t SetNonBlocking(Handle h, bool on);
int32_t SetNoDelay(Handle h);
int32_t SetLinger(Handle h, bool on, int32_t seconds);
int32_t SetReuseAddress(Handle h);
int32_t SetBroadcast(Handle h);
int32_t SetReceiveTimeout(Handle h, int32_t milliseconds);
int32_t SetSendTimeout(Handle h, int32_t milliseconds);

// Binds to any local address and the port (0: the system picks one).
int32_t BindAny(Handle h, uint16_t port);
int32_t Listen(Handle h, int32_t backlog);
// A waiting connection, made non-blocking; kNoHandle when none waits or on failure.
Handle Accept(Handle h, sockaddr_in* peer);
// Starts a connection; 0 when made at once, -1 with LastError (kErrWouldBlock: still under way).
int32_t Connect(Handle h, const sockaddr_in& to);
// Waits up to timeout ms (0: only looks, -1: without limit) for the handle to become readable or
// writable as asked: 1 ready, 0 not within the time, -1 failed.
int32_t WaitReady(Handle h, bool read, bool write, int32_t timeoutMs);
// Looks (without waiting) which of the handles are readable, closed or failed: ready[i] 1 for those.
// The number ready, or -1 with LastError.
int32_t PollReadable(const Handle* handles, int32_t count, uint8_t* ready);
// Whether the peer has ended its side of the stream (or the connection failed), also while bytes it
// sent before are still waiting to be read. Only looks.
bool PeerFinished(Handle h);
// The handle's pending error (SO_ERROR) as a Winsock-style code, 0 when none.
int32_t PendingError(Handle h);
// Bytes waiting to be read (for a datagram handle: the size of the next datagram); 0 when none or
// when the call fails.
int32_t Available(Handle h);
// recv / recvfrom / send / sendto: the byte count, or -1 with LastError (0 from a receive: the
// peer closed the stream).
int32_t Receive(Handle h, void* into, int32_t length, int32_t flags);
int32_t ReceiveFrom(Handle h, void* into, int32_t length, sockaddr_in* from);
int32_t Send(Handle h, const void* bytes, int32_t length);
// Bytes a send on a stream handle is sure to hand to the system at once, going by the room left in its
// send buffer (half of it, for what the system keeps beside each piece); 0 when that cannot be told.
int64_t SendRoom(Handle h);
// How many receive calls (both kinds) this process has made: tests count the reads of a frame.
int64_t ReceiveCalls();
int32_t SendTo(Handle h, const void* bytes, int32_t length, const sockaddr_in& to);
// The connected peer's address; false when there is none.
bool PeerAddress(Handle h, sockaddr_in* out);
// The local port the handle is bound to, 0 when none.
uint16_t LocalPort(Handle h);
// Shuts both directions (failures ignored).
void Shutdown(Handle h);
void Close(Handle h);

// The IPv4 address of a host: "localhost" is 127.0.0.1 without asking the resolver, a dotted
// address is read as it stands, anything else goes to the resolver (IPv4 answers only). False on
// failure, with the resolver's code in *resolverError when given (0 otherwise).
bool Resolve(const char* host, sockaddr_in* out, int32_t* resolverError);
// "%d.%d.%d.%d" of the address (never more than 15 characters).
std::string AddressText(const sockaddr_in& address);
sockaddr_in MakeAddress(uint32_t hostOrderIp, uint16_t port);

// Where broadcasts go: 255.255.255.255 unless a test points them elsewhere (0 puts it back), so
// tests never send beyond the machine.
void SetBroadcastAddressForTest(uint32_t hostOrderIp);
uint32_t BroadcastAddress();

}  // namespace sock
