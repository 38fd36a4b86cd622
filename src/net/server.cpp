// The listening side: a stream server accepts connections, gives each an entry of the socket table,
// greets it and checks its hello (unless it is raw), reads its packets and notices when it leaves; a
// datagram server reads the datagrams of its one socket. It never waits: every look is a poll with a
// zero time limit.
#include <algorithm>
#include <cstring>

#include "core/console.h"
#include "net/net_internal.h"

zvServer::zvServer(bool r) : datagram(65536, 0), raw(r) {}

zvServer::~zvServer() {
  Destroy();
  delete listening;
}

int32_t zvServer::Start(int32_t k, int32_t p, int32_t max) {
  maxClients = max;
  kind = k;
  if (k != SOCKET_TCP && k != SOCKET_UDP && k != SOCKET_TCP_UNBOUND && k != SOCKET_UDP_STREAM) return -1;
  zvSocket* s = new zvSocket(k);
  s->Open();
  if (s->handle == sock::kNoHandle) {
    DebugConsole->Output("Error: Can't open main server socket\n");
    delete s;
    return -1;
  }
  int32_t r = s->Bind(uint16_t(p));
  if (r != 0) {
    DebugConsole->Output("cannot bind port ");
    delete s;
    return r;
  }
  if (k == SOCKET_TCP || k == SOCKET_TCP_UNBOUND) {
    r = s->Listen(5);
    if (r != 0) {
      DebugConsole->Output("cannot listen on selected port");
      delete s;
      return r;
    }
  }
  listening = s;
  s->port = p;
  return 0;
}

void zvServer::SetId(int32_t index) {
  id = index;
  if (listening) listening->tableIndex = index;
}

void zvServer::Process() {
  if (!listening || listening->handle == sock::kNoHandle || processing || destroyed) return;
  NetworkBusy busy;
  processing = true;
  if (kind == SOCKET_TCP || kind == SOCKET_TCP_UNBOUND)
    ProcessTcp();
  else
    ProcessUdp();
  processing = false;
}

bool zvServer::RemoveClient(zvSocket* socket) {
  auto it = std::find(clients.begin(), clients.end(), socket);
  if (it == clients.end()) return false;
  clients.erase(it);
  return true;
}

void zvServer::Destroy() {
  // The listening socket is closed now and deleted with the server, which may outlive this call
  // while the events that destroyed it are still running.
  if (listening) listening->Close();
  clients.clear();
}

void zvServer::ProcessTcp() {
  // A client that never says hello would keep its entry for good: a connection flood could fill the
  // table. It is closed once its time is up, without an event (it never connected). A client whose
  // reader broke is closed; one holding the first bytes of a header is read whatever comes.
  int64_t now = Network_Now();
  bool served = false;              // events were raised: the script may have changed the set
  std::vector<zvSocket*> hadShare;  // read below already this frame: not read again
  for (zvSocket* c : std::vector<zvSocket*>(clients)) {
    if (destroyed) return;
    // Events raised for earlier clients may have taken this one out of the set; until some are
    // raised, no client is looked up (this runs every frame for every client).
    if (c->destroyed || (served && std::find(clients.begin(), clients.end(), c) == clients.end())) continue;
    if (c->handle == sock::kNoHandle) {
      // A send closed the connection (its peer took too little of a packet): it left.
      served = true;
      ClientGone(c);
      continue;
    }
    if (c->reader.Broken()) {
      // Its packet under way went over the peers' memory budget: closed as one that left.
      served = true;
      c->ReadFramed(this);
      if (destroyed) return;
      if (!c->destroyed && std::find(clients.begin(), clients.end(), c) != clients.end()) ClientGone(c);
      continue;
    }
    // The first bytes of a header wait for the rest only so long, also when nothing more comes.
    if (c->reader.HoldsCutHeader() && !c->reading) {
      served = true;
      if (c->ReadFramed(this)) hadShare.push_back(c);
      continue;
    }
    if (c->state != CLIENT_GREETED || (now - c->acceptedTime) / 1000 <= NetworkHelloLimit) continue;
    Network_Warn("Server %d: client %s sent no hello within %d ms; closed\n", id, c->addressText.c_str(),
                 NetworkHelloLimit);
    RemoveClient(c);
    c->Disconnect();
    c->state = CLIENT_CLOSED;
    Network_FreeSocketSlot(c);
  }
  std::vector<zvSocket*> set;
  set.reserve(clients.size() + 1);
  set.push_back(listening);
  set.insert(set.end(), clients.begin(), clients.end());
  std::vector<sock::Handle> handles(set.size());
  for (size_t i = 0; i < set.size(); i++) handles[i] = set[i]->handle;
  std::vector<uint8_t> ready(set.size(), 0);
  int32_t n = sock::PollReadable(handles.data(), int32_t(handles.size()), ready.data());
  if (n == 0) return;
  if (n < 0) {
    if (const char* text = sock::ErrorText(sock::LastError())) DebugConsole->Output("%s", text);
    return;
  }
  for (size_t i = 0; i < set.size() && !destroyed; i++) {
    if (!ready[i]) continue;
    if (i == 0) {
      AcceptOne();
      continue;
    }
    zvSocket* c = set[i];
    // Events raised for earlier clients may have taken this one out of the set.
    if (std::find(clients.begin(), clients.end(), c) == clients.end() || c->destroyed || c->reading) continue;
    if (std::find(hadShare.begin(), hadShare.end(), c) != hadShare.end()) continue;
    if (c->ReadFramed(this)) continue;
    if (destroyed) return;
    if (std::find(clients.begin(), clients.end(), c) == clients.end() || c->destroyed) continue;
    ClientGone(c);
  }
}

void zvServer::Refuse(zvSocket* client) {
  client->UpdatePeerAddress();
  DebugConsole->Output("Client Refused: %s\n", client->addressText.c_str());
  if (client->SendRaw(kGoodbye, sizeof kGoodbye) != int32_t(sizeof kGoodbye))
    DebugConsole->Output("send error");
  client->Disconnect();
  delete client;
}

void zvServer::AcceptOne() {
  sockaddr_in peer{};
  sock::Handle h = sock::Accept(listening->handle, &peer);
  if (h == sock::kNoHandle) {
    if (const char* text = sock::ErrorText(sock::LastError())) DebugConsole->Output("%s", text);
    return;
  }
  zvSocket* client = new zvSocket(h, kind, true);
  // A full server or table refuses on the debug console only, as the game is not told.
  if (int32_t(clients.size()) >= maxClients) return Refuse(client);
  // The read set holds 1,024 handles, the listening one among them: a client it cannot hold is
  // refused rather than left unserved.
  if (clients.size() + 1 >= size_t(kSocketTableSize)) {
    Network_Warn("Server %d refused a client: its read set is full\n", id);
    return Refuse(client);
  }
  int32_t index = Network_AllocSocketSlot();
  if (index < 0) return Refuse(client);
  SocketSlot& slot = SocketTable[index];
  slot.serverClient = true;
  slot.socket = client;
  slot.server = nullptr;
  client->tableIndex = index;
  client->acceptedTime = Network_Now();
  clients.push_back(client);
  client->UpdatePeerAddress();
  DebugConsole->Output("Client(%d) Connected: %s\n", index, client->addressText.c_str());
  client->port = listening->port;
  if (!raw) {
    client->state = CLIENT_GREETED;
    if (client->SendRaw(kGreeting, sizeof kGreeting) != int32_t(sizeof kGreeting)) {
      // The peer is gone already (it reset the connection as it came): nothing more will come from
      // it and the script never learned its index, so it leaves as a client gone before its
      // handshake ended, entry and descriptor freed, without an event.
      DebugConsole->Output("send error");
      ClientGone(client);
    }
    return;
  }
  client->state = CLIENT_CONNECTED;
  Network_PostConnectEvent(id, index, client->port, client->otherPort, client->addressText, true);
}

void zvServer::ClientGone(zvSocket* client) {
  DebugConsole->Output("Client(%d) Disconnected: %s\n", client->tableIndex, client->addressText.c_str());
  int32_t p = client->port, other = client->otherPort;
  std::string address = client->addressText;
  bool wasConnected = client->state == CLIENT_CONNECTED;
  RemoveClient(client);
  client->Disconnect();
  client->state = CLIENT_CLOSED;
  int32_t freed = Network_FreeSocketSlot(client);
  if (wasConnected) Network_PostConnectEvent(id, freed, p, other, address, false);
}

void zvServer::ProcessUdp() {
  FrameShare share;
  for (int32_t n = 0; n < kDatagramsPerFrame && !destroyed; n++) {
    if (sock::WaitReady(listening->handle, true, false, 0) != 1) return;
    sockaddr_in from{};
    int32_t r = sock::ReceiveFrom(listening->handle, datagram.data(), int32_t(datagram.size()), &from);
    if (r < 0) return;
    if (r == 0) continue;
    listening->addressText = sock::AddressText(from);
    listening->port = listening->otherPort = ntohs(from.sin_port);
    OnClientData(listening, datagram.data(), r);
    if (!share.Spend()) return;
  }
}

void zvServer::OnClientData(zvSocket* client, const uint8_t* bytes, int64_t length) {
  bool datagrams = kind == SOCKET_UDP || kind == SOCKET_UDP_STREAM;
  if (client->state == CLIENT_GREETED && !datagrams) {
    // The hello may come in pieces: its bytes are gathered until the whole record is there, and
    // refused as soon as they differ from it.
    std::vector<uint8_t>& hello = client->helloBytes;
    size_t take = std::min<size_t>(size_t(length), sizeof kHello - hello.size());
    hello.insert(hello.end(), bytes, bytes + take);
    size_t compared = std::min<size_t>(hello.size(), 12);
    bool matches = std::memcmp(hello.data(), kHello, compared) == 0;
    if (matches && hello.size() < sizeof kHello) return;
    hello.clear();
    if (matches) {
      client->SendRaw(kAcknowledgement, sizeof kAcknowledgement);
      client->state = CLIENT_CONNECTED;
      Network_PostConnectEvent(id, client->tableIndex, client->port, client->otherPort, client->addressText,
                               true);
      return;
    }
    DebugConsole->Output("ERROR: login failed\n");
    RemoveClient(client);
    Network_FreeSocketSlot(client);
    return;
  }
  if (client->state == CLIENT_CONNECTED || datagrams) {
    if (client->tableIndex >= 0) client->DeliverData(length, bytes);
  }
}
