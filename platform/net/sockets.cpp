/*
 * Wraps the POSIX IPv4 socket calls so that a failure comes back as a return value plus a
 * translated code kept per thread. The two small helpers at the top write that code: one turns
 * errno into it, the other clears it, and the wrappers for options, binding, connecting, sending
 * and receiving end in one of them. A stream goes from creation through options to bind, listen
 * and accept, or to connect followed by a wait for writability and a look at the pending error.
 * The probing and closing calls leave the thread's code alone, so they can run between a failure
 * and the reading of its code.
 */
#include "platform/net/sockets.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sock_diag.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sock {

namespace {

// Per thread, so a failure on one thread cannot overwrite the code another thread is about to
// read.
thread_local int32_t t_lastError = 0;
std::atomic<uint32_t> g_broadcast{0};
std::atomic<int64_t> g_receiveCalls{0};

// Reads errno, so it has to run directly after the failed call, before anything else can change
// errno. Its -1 lets a wrapper record the failure and return in one statement.
int32_t Fail(bool connecting = false) {
  t_lastError = CodeOfErrno(errno, connecting);
  return -1;
}
int32_t Ok() {
  t_lastError = 0;
  return 0;
}

int32_t SetInt(Handle h, int level, int name, int value) {
  if (setsockopt(h, level, name, &value, sizeof value) != 0) return Fail();
  return Ok();
}

// A zero or negative time leaves the timeval at zero, which the system takes as no time limit.
// 2500 ms becomes 2 seconds and 500000 microseconds; the split is needed because tv_usec must stay
// below one million.
int32_t SetTime(Handle h, int name, int32_t ms) {
  timeval tv{};
  if (ms > 0) {
    tv.tv_sec = ms / 1000;
    tv.tv_usec = (ms % 1000) * 1000;
  }
  if (setsockopt(h, SOL_SOCKET, name, &tv, sizeof tv) != 0) return Fail();
  return Ok();
}

}  // namespace

int32_t LastError() { return t_lastError; }

int32_t CodeOfErrno(int error, bool connecting) {
  switch (error) {
    case 0: return 0;
    case EINTR: return kErrInterrupted;
    case EBADF: return kErrBadHandle;
    case EACCES:
    case EPERM: return kErrAccess;
    case EFAULT: return kErrFault;
    case EINVAL: return kErrInvalid;
    case EMFILE:
    case ENFILE: return kErrTooManyFiles;
#if EAGAIN != EWOULDBLOCK
    // Linux gives both names the same number, and a switch cannot hold the same case twice, so
    // this label exists only where they differ.
    case EWOULDBLOCK:
#endif
    case EAGAIN: return kErrWouldBlock;
    // The same errno has two meanings: for a connect it says the attempt is under way, which
    // callers expect as 10035, while for other calls it stays 10036.
    case EINPROGRESS: return connecting ? kErrWouldBlock : kErrInProgress;
    case EALREADY: return kErrAlready;
    case ENOTSOCK: return kErrNotSocket;
    case EDESTADDRREQ: return kErrNoDestination;
    case EMSGSIZE: return kErrTooLong;
    case EPROTOTYPE: return kErrWrongType;
    case ENOPROTOOPT: return kErrBadOption;
    case EPROTONOSUPPORT: return kErrNoProtocol;
    case EOPNOTSUPP: return kErrNotSupported;
    case ETIMEDOUT: return kErrTimedOut;
    case ECONNREFUSED: return kErrRefused;
    // The rest keep a code of their own above the Winsock range, so they are never mistaken for one.
    default: return 20000 + error;
  }
}

// The returned pointers are string literals, so they stay valid and must not be freed. Zero and
// the codes from 20000 up that CodeOfErrno makes for unmapped errors give null, so a caller has to
// check before printing.
const char* ErrorText(int32_t code) {
  switch (code) {
    case 10004: return "Error (WSAEINTR): interrupted system call\n";
    case 10009: return "Error (WSAEBADF): bad file number\n";
    case 10013: return "Error (WSAEACCES): permission denied\n";
    case 10014: return "Error (WSAEFAULT): bad address\n";
    case 10022: return "Error (WSAEINVAL): invalid argument\n";
    case 10024: return "Error (WSAEMFILE): too many open files\n";
    case 10035: return "Error (WSAEWOULDBLOCK): operation would block\n";
    case 10036: return "Error (WSAEINPROGRESS): operation now in progress\n";
    case 10037: return "Error (WSAEALREADY): operation already in progress\n";
    case 10038: return "Error (WSAENOTSOCK): socket operation on non-socket\n";
    case 10039: return "Error (WSAEDESTADDRREQ): destination address required\n";
    case 10040: return "Error (WSAEDESTADDRREQ): message too long\n";
    case 10041: return "Error (WSAEPROTOTYPE): protocol wrong type for socket\n";
    case 10042: return "Error (WSAEPROTOTYPE): bad protocol option / protocol not available\n";
    case 10043: return "Error (WSAEPROTONOSUPPORT): protocol not suppported\n";
    case 10045: return "Error (WSAEOPNOTSUPP): operation not supported on socket\n";
    case 10060: return "Error (WSAETIMEDOUT): Connection timed out.\n";
    case 10061: return "Error (WSAECONNREFUSED): Connection refused.\n";
    case 10108: return "Error (WSASERVICE_NOT_FOUND): (Winsock2)\n";
    default: return nullptr;
  }
}

Handle CreateStream() {
  Handle h = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (h < 0) {
    Fail();
    return kNoHandle;
  }
  Ok();
  return h;
}

Handle CreateDatagram() {
  Handle h = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  if (h < 0) {
    Fail();
    return kNoHandle;
  }
  Ok();
  return h;
}

int32_t SetNonBlocking(Handle h, bool on) {
  // The present flags are read first and only O_NONBLOCK is changed, since F_SETFL replaces the
  // whole set of status flags.
  int flags = fcntl(h, F_GETFL, 0);
  if (flags < 0) return Fail();
  flags = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  if (fcntl(h, F_SETFL, flags) != 0) return Fail();
  return Ok();
}

int32_t SetNoDelay(Handle h) { return SetInt(h, IPPROTO_TCP, TCP_NODELAY, 1); }

// With `on` and zero seconds, closing a stream drops unsent data and resets the connection; with a
// positive time, close may wait that long for the data to go out.
int32_t SetLinger(Handle h, bool on, int32_t seconds) {
  linger l{};
  l.l_onoff = on ? 1 : 0;
  l.l_linger = seconds;
  if (setsockopt(h, SOL_SOCKET, SO_LINGER, &l, sizeof l) != 0) return Fail();
  return Ok();
}

int32_t SetReuseAddress(Handle h) { return SetInt(h, SOL_SOCKET, SO_REUSEADDR, 1); }
int32_t SetBroadcast(Handle h) { return SetInt(h, SOL_SOCKET, SO_BROADCAST, 1); }
int32_t SetReceiveTimeout(Handle h, int32_t ms) { return SetTime(h, SO_RCVTIMEO, ms); }
int32_t SetSendTimeout(Handle h, int32_t ms) { return SetTime(h, SO_SNDTIMEO, ms); }

// After binding to port 0, LocalPort tells which port the system picked.
int32_t BindAny(Handle h, uint16_t port) {
  sockaddr_in a = MakeAddress(INADDR_ANY, port);
  if (bind(h, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return Fail();
  return Ok();
}

int32_t Listen(Handle h, int32_t backlog) {
  if (listen(h, backlog) != 0) return Fail();
  return Ok();
}

// With a non-blocking listening handle and nobody waiting, this returns kNoHandle with LastError
// at kErrWouldBlock, which is how a caller tells an empty queue from a real failure. `peer` may be
// null and is written only on success.
Handle Accept(Handle h, sockaddr_in* peer) {
  sockaddr_in a{};
  socklen_t length = sizeof a;
  // Accepted handles do not take the listening handle's non-blocking mode on this system: ask for it.
  Handle c = accept4(h, reinterpret_cast<sockaddr*>(&a), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (c < 0) {
    Fail();
    return kNoHandle;
  }
  if (peer) *peer = a;
  Ok();
  return c;
}

int32_t Connect(Handle h, const sockaddr_in& to) {
  // Passing true turns EINPROGRESS into kErrWouldBlock. The caller then waits for writability with
  // WaitReady and asks PendingError whether the attempt succeeded, since becoming ready alone does
  // not prove that.
  if (connect(h, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) return Fail(true);
  return Ok();
}

int32_t WaitReady(Handle h, bool read, bool write, int32_t timeoutMs) {
  pollfd p{};
  p.fd = h;
  p.events = short((read ? POLLIN : 0) | (write ? POLLOUT : 0));
  int r;
  do {
    // A signal restarts the wait with the full timeout, so the total can exceed timeoutMs when
    // signals arrive. For example, an interruption after 80 of 100 ms can make it 180 ms.
    r = poll(&p, 1, timeoutMs);
  } while (r < 0 && errno == EINTR);
  if (r < 0) return Fail();
  Ok();
  if (r == 0) return 0;
  // An error or a hang-up makes the handle ready too: the caller reads the pending error.
  return 1;
}

// Uses poll rather than a read, so no bytes are consumed and LastError is unchanged. POLLRDHUP has
// to be requested in `events`; hang-ups and errors are reported without asking. A negative handle
// counts as finished, while a failed poll counts as not finished.
bool PeerFinished(Handle h) {
  if (h < 0) return true;
  pollfd p{};
  p.fd = h;
  p.events = short(POLLIN | POLLRDHUP);
  int r;
  do {
    r = poll(&p, 1, 0);
  } while (r < 0 && errno == EINTR);
  return r == 1 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

// `ready` must have room for `count` entries and is cleared before the poll, so it holds zeros
// even if the poll fails. Negative handles may stay in the array: poll skips them and their entry
// remains 0. A count of zero or less polls nothing and returns 0.
int32_t PollReadable(const Handle* handles, int32_t count, uint8_t* ready) {
  std::vector<pollfd> p(size_t(count > 0 ? count : 0));
  for (int32_t i = 0; i < count; i++) {
    p[size_t(i)].fd = handles[i];
    p[size_t(i)].events = POLLIN;
    ready[i] = 0;
  }
  int r;
  do {
    r = poll(p.data(), nfds_t(p.size()), 0);
  } while (r < 0 && errno == EINTR);
  if (r < 0) return Fail();
  Ok();
  int32_t n = 0;
  for (int32_t i = 0; i < count; i++) {
    if (p[size_t(i)].fd >= 0 && (p[size_t(i)].revents & (POLLIN | POLLHUP | POLLERR))) {
      ready[i] = 1;
      n++;
    }
  }
  return n;
}

int32_t PendingError(Handle h) {
  int error = 0;
  socklen_t length = sizeof error;
  // Here the query itself failed, so its own errno is returned in place of a pending error. The
  // result is the only report, as LastError is not touched.
  if (getsockopt(h, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return CodeOfErrno(errno, false);
  // Reading SO_ERROR also clears it in the system, so a second call normally gives 0; the caller
  // must keep the first answer.
  return CodeOfErrno(error, false);
}

int32_t Available(Handle h) {
  int n = 0;
  // A result of 0 does not tell an empty queue from a failed query or a closed stream.
  if (h < 0 || ioctl(h, FIONREAD, &n) != 0) return 0;
  return n > 0 ? n : 0;
}

int64_t ReceiveCalls() { return g_receiveCalls.load(std::memory_order_relaxed); }

int32_t Receive(Handle h, void* into, int32_t length, int32_t flags) {
  // Counted before the call, so failed and would-block receives are included. Relaxed order is
  // enough because the counter guards no other data.
  g_receiveCalls.fetch_add(1, std::memory_order_relaxed);
  if (length < 0) length = 0;
  ssize_t r = recv(h, into, size_t(length), flags);
  if (r < 0) return Fail();
  t_lastError = 0;
  return int32_t(r);
}

// A datagram longer than `length` is cut: the rest is discarded and the count covers only the
// bytes stored. `from` may be null and is filled only on success.
int32_t ReceiveFrom(Handle h, void* into, int32_t length, sockaddr_in* from) {
  g_receiveCalls.fetch_add(1, std::memory_order_relaxed);
  if (length < 0) length = 0;
  sockaddr_in a{};
  socklen_t size = sizeof a;
  ssize_t r = recvfrom(h, into, size_t(length), 0, reinterpret_cast<sockaddr*>(&a), &size);
  if (r < 0) return Fail();
  if (from) *from = a;
  t_lastError = 0;
  return int32_t(r);
}

int32_t Send(Handle h, const void* bytes, int32_t length) {
  if (length < 0) length = 0;
  // MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE instead of raising a signal that
  // would end the process. EPIPE has no mapping, so LastError becomes 20000 + 32 = 20032. A stream
  // may take fewer bytes than asked, so the caller must go on from the returned count.
  ssize_t r = send(h, bytes, size_t(length), MSG_NOSIGNAL);
  if (r < 0) return Fail();
  t_lastError = 0;
  return int32_t(r);
}

int64_t SendRoom(Handle h) {
  // The system takes a send's bytes while what its send queue holds (the bytes and their bookkeeping)
  // is below the buffer's size.
  uint32_t memory[SK_MEMINFO_VARS] = {};
  socklen_t size = sizeof memory;
  // The size check matters because the system reports how much it filled in; a shorter answer
  // would leave the queued figure at zero and make the buffer look empty.
  if (h < 0 || getsockopt(h, SOL_SOCKET, SO_MEMINFO, memory, &size) != 0 ||
      size < socklen_t(sizeof(uint32_t) * (SK_MEMINFO_WMEM_QUEUED + 1)))
    return 0;
  // The subtraction is signed because the queue can exceed the buffer size. A buffer of 87040 with
  // 7040 queued leaves 80000, so 40000 is returned; an overfull queue gives 0.
  int64_t room = int64_t(memory[SK_MEMINFO_SNDBUF]) - int64_t(memory[SK_MEMINFO_WMEM_QUEUED]);
  return room > 0 ? room / 2 : 0;
}

int32_t SendTo(Handle h, const void* bytes, int32_t length, const sockaddr_in& to) {
  if (length < 0) length = 0;
  ssize_t r =
      sendto(h, bytes, size_t(length), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  if (r < 0) return Fail();
  t_lastError = 0;
  return int32_t(r);
}

bool PeerAddress(Handle h, sockaddr_in* out) {
  sockaddr_in a{};
  socklen_t length = sizeof a;
  if (getpeername(h, reinterpret_cast<sockaddr*>(&a), &length) != 0 || a.sin_family != AF_INET) return false;
  *out = a;
  return true;
}

uint16_t LocalPort(Handle h) {
  sockaddr_in a{};
  socklen_t length = sizeof a;
  if (h < 0 || getsockname(h, reinterpret_cast<sockaddr*>(&a), &length) != 0 || a.sin_family != AF_INET)
    return 0;
  return ntohs(a.sin_port);
}

void Shutdown(Handle h) {
  if (h >= 0) shutdown(h, SHUT_RDWR);
}

// The caller's copy of the handle keeps its value and must be dropped, since the system may give
// the same number to the next descriptor opened.
void Close(Handle h) {
  if (h >= 0) close(h);
}

// Fills only the family and the address; the port stays 0 for the caller to set. `out` is written
// on success only.
bool Resolve(const char* host, sockaddr_in* out, int32_t* resolverError) {
  if (resolverError) *resolverError = 0;
  if (!host) host = "";
  const char* text = std::strcmp(host, "localhost") == 0 ? "127.0.0.1" : host;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  // inet_pton accepts just the full four-part form, so a short form such as "10.1" goes on to the
  // resolver, which may block.
  if (inet_pton(AF_INET, text, &a.sin_addr) == 1) {
    *out = a;
    return true;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;  // every socket of the module is IPv4: take only IPv4 answers
  addrinfo* list = nullptr;
  int r = getaddrinfo(text, nullptr, &hints, &list);
  if (r != 0 || !list) {
    if (resolverError) *resolverError = r != 0 ? r : EAI_NONAME;
    if (list) freeaddrinfo(list);
    return false;
  }
  // Takes the first usable IPv4 entry and frees the whole list before returning, because its
  // entries belong to the list.
  for (addrinfo* i = list; i; i = i->ai_next) {
    if (i->ai_family == AF_INET && i->ai_addrlen >= sizeof(sockaddr_in)) {
      std::memcpy(&a.sin_addr, &reinterpret_cast<sockaddr_in*>(i->ai_addr)->sin_addr, sizeof a.sin_addr);
      freeaddrinfo(list);
      *out = a;
      return true;
    }
  }
  freeaddrinfo(list);
  if (resolverError) *resolverError = EAI_NONAME;
  return false;
}

// Converts to host order first so the shifts pick the parts from left to right: 0x7F000001 gives
// 127, 0, 0 and 1. The longest text is 15 characters, which with the terminator fills the 16-byte
// buffer.
std::string AddressText(const sockaddr_in& address) {
  uint32_t ip = ntohl(address.sin_addr.s_addr);
  char text[16];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", ip >> 24, (ip >> 16) & 255, (ip >> 8) & 255, ip & 255);
  return text;
}

sockaddr_in MakeAddress(uint32_t hostOrderIp, uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(hostOrderIp);
  a.sin_port = htons(port);
  return a;
}

void SetBroadcastAddressForTest(uint32_t hostOrderIp) { g_broadcast = hostOrderIp; }
uint32_t BroadcastAddress() {
  // Read once into a local, so the zero test and the returned value agree even if another thread
  // changes the setting in between.
  uint32_t b = g_broadcast;
  return b ? b : INADDR_BROADCAST;
}

}  // namespace sock
