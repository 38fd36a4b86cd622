// The remote-debugger link: one TCP connection from a debugger, served once a frame (and
// continuously while the game stands paused at a breakpoint).
//
// The link is off unless the command line asks for it (-debugserver PORT, with -debugaddress ADDR
// to listen elsewhere than the loopback address 127.0.0.1, and -debugwait to hold the game until the
// debugger resumes it). A connecting debugger is greeted with "KQ:Remote-Connect", must answer with
// this runner's hello within 10 seconds and is acknowledged; one debugger at a time (another gets
// "KQ:BYE"). Every packet is outside input: frames are bounded by the packet framing, every field
// of a request is read within the packet's bytes, counts are bounded by the bytes that could hold
// them, breakpoint addresses must be instructions of live code buffers, object handles must be live
// objects, and pages are at most 50 entries. A packet that breaks any of this closes the link with a
// line on the error console; the game goes on.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class IBuffer;

// The request header.
constexpr uint32_t kDebugPacketMagic = 0xBE11C0DEu;
constexpr uint32_t kDebugPacketHeaderSize = 44;

// Starts listening on address:port (port 0: the system picks one); `wait` holds the game paused until
// the debugger resumes it. False, with a line on the error console, when the port cannot be had.
bool Debug_StartServer(const char* address, uint16_t port, bool wait);
// The port listened on, 0 when there is no server.
uint16_t Debug_ServerPort();
// Closes the connection and the server.
void Debug_StopServer();

// Announces the listening link to address:port (a datagram "KQS:Ping" behind the socket layer's
// packet header, every half second) until a debugger connects. False without a server.
bool Debug_StartPing(const char* address, uint16_t port);
// The start-up step: starts the server when the command line asks for one (and, with -debugping PORT,
// announces it on the loopback address).
void Debug_InitHook();
// The per-frame service: accepts, reads and answers the debugger; breakpoints are disarmed while it
// runs. Nothing without a server.
void Debug_Tick();
bool Debug_IsConnected();
bool Debug_IsPaused();
// The run-time error text sent with the next paused state.
void Debug_SetPendingMessage(const char* text);
// Holds the game where it stands, serving the debugger, until it resumes, steps, goes away or the
// program is asked to end. Nothing without a connected debugger. 1 when left for a step, else 0.
int Debug_PauseLoop();
// Command 6: into (0), over (1) or out (2) from where the byte code stands; the game goes on until
// the interpreter's debugging loop reaches the step's stop, where it stands again.
void Debug_Step(int32_t kind);
// Console output for the debugger (the consoles call it with every formatted text): kept while a
// debugger is connected and sent with the next status or paused state; a text that would make the
// gathered text reach 32,767 bytes is dropped whole. Safe from any thread.
void Debug_AppendOutput(const char* text);

// A tagged message for the debugger (category 1 user messages, 2 game events, 4 graphics), sent with
// the next status poll of a game of the newer format: at most 4,096 a period (the overflow is said
// once a period), each cut to 511 bytes.
void Debug_AddTag(uint32_t category, const char* format, ...) __attribute__((format(printf, 2, 3)));
size_t Debug_TagCount();

// While a modal dialog holds the main thread (the dialog built-ins tell the link), a thread of the
// link's own serves the debugger every 16 ms; it runs no game code (no watches, no pixel read-back).
// Stop joins it before the dialog returns.
void Debug_StartKeepAlive();
void Debug_StopKeepAlive();
bool Debug_KeepAliveRunning();

// Handles one complete request (header included) and appends what is sent back to `out`. False
// when the packet is malformed: the link then closes. The reply buffer is the link's own.
bool ProcessDebugPacket(const uint8_t* packet, size_t size, std::vector<uint8_t>* out);
// Clears the link's per-connection state (tests and the fuzzer).
void Debug_ResetState();
// The bytes that arrays the game has let go of may keep alive through the debugger's handles (64 MiB);
// 0 or less puts the default back. For tests.
void Debug_SetArrayHandleBytes(int64_t bytes);
// For the collector: the arrays the link keeps alive for its handles (what they hold stays too).
struct RValue;
void Debug_MarkHeld(void (*mark)(const RValue* value));
