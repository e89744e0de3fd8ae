// The stage's count per peer address and network: connections, answer bytes
// and the turns of large answers.
#include "stage_book.h"

#include <algorithm>

#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include "abuse_guards.h"

namespace appserver {

namespace stage {

// try_emplace makes the entry only once, so the network prefix is worked out on an address's first
// count and is kept until Forget erases the address.
PeerBook::PeerCount& PeerBook::Count(const std::string& peer)
{
  const auto [it, made] = peers_.try_emplace(peer);
  if (made)
    it->second.network = AddressPrefix(peer);
  return it->second;
}

void PeerBook::Forget(std::map<std::string, PeerCount>::iterator it)
{
  // An address is dropped only once it has no connections, no booked bytes and no large build in a
  // worker. Its network is dropped with it only when the network's connections and bytes are also
  // gone.
  if (!it->second.Unused())
    return;
  const auto net = networks_.find(it->second.network);
  if (net != networks_.end() && net->second.connections <= 0 && net->second.answerBytes == 0)
    networks_.erase(net);
  peers_.erase(it);
}

// Past the reserve line, an address with fewer than kFewConnections may still get one more
// connection. With room_ 1000 and reserve_ 50, at 950 open, an address holding 4 is refused while
// one holding 3 is let in.
bool PeerBook::EnterPeer(const std::string& peer)
{
  std::lock_guard lock(mutex_);
  PeerCount& count = Count(peer);
  NetworkCount& network = networks_[count.network];
  // Past the reserve line only an address that holds a few connections at
  // most gets one more.
  const bool reserved = room_ > 0 && connections_ >= room_ - reserve_ && count.connections >= kFewConnections;
  if (count.connections >= perPeer_ || network.connections >= perNetwork_ || reserved) {
    // Count may have just made the entry, so a refused, unknown address is forgotten again.
    Forget(peers_.find(peer));
    return false;
  }
  ++count.connections;
  ++network.connections;
  ++connections_;
  return true;
}

void PeerBook::LeavePeer(const std::string& peer)
{
  std::lock_guard lock(mutex_);
  const auto it = peers_.find(peer);
  // An unknown address, or one at zero, is ignored, so an extra leave never drives the counts
  // below zero.
  if (it == peers_.end() || it->second.connections <= 0)
    return;
  --it->second.connections;
  --connections_;
  if (const auto net = networks_.find(it->second.network); net != networks_.end())
    --net->second.connections;
  Forget(it);
}

int PeerBook::Connections() const
{
  std::lock_guard lock(mutex_);
  return connections_;
}

int PeerBook::ConnectionsOf(const std::string& peer) const { return Of(peer, &PeerCount::connections); }

int PeerBook::Crowded() const
{
  std::lock_guard lock(mutex_);
  // With room_ 1000 and margin_ 20, 990 open gives 10 held refusals to close.
  return room_ > 0 ? std::max(0, connections_ - (room_ - margin_)) : 0;
}

std::vector<Connection*> PeerBook::FirstToShed(std::vector<Connection*> held, int most) const
{
  std::vector<std::pair<int, Connection*>> ranked;
  {
    std::lock_guard lock(mutex_);
    for (Connection* c : held) {
      const auto it = peers_.find(c->peer);
      // The counts are read under the lock; sorting happens after it is released. An address no
      // longer counted ranks 0 and so is shed last.
      ranked.emplace_back(it == peers_.end() ? 0 : it->second.connections, c);
    }
  }
  // A negative `most` sheds nothing. partial_sort orders only the first `shed` entries, by
  // connections, most first.
  const size_t shed = std::min(ranked.size(), static_cast<size_t>(std::max(0, most)));
  std::partial_sort(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(shed), ranked.end(),
                    [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<Connection*> out;
  for (size_t i = 0; i < shed; ++i)
    out.push_back(ranked[i].second);
  return out;
}

Clock::duration PeerBook::RefusalHold(const std::string& peer, Clock::duration hold) const
{
  std::lock_guard lock(mutex_);
  // The hold is lengthened only when the descriptors are bounded and the reserve line is reached.
  if (room_ <= 0 || connections_ < room_ - reserve_)
    return hold;
  const auto it = peers_.find(peer);
  return it != peers_.end() && it->second.connections >= kFewConnections ? std::max(hold, kCrowdHold) : hold;
}

std::string PeerBook::TurnKey(const std::string& peer,
                              const std::vector<std::pair<std::string, std::string>>& credentials)
{
  std::string key = peer;
  for (const auto& [name, value] : credentials)
    key += '\n' + name + ':' + value;
  return key;
}

bool PeerBook::StartLarge(const std::string& peer, const std::string& key)
{
  std::lock_guard lock(mutex_);
  PeerCount& count = Count(peer);
  int& building = turns_[key];
  // The request is refused only while the address holds answer bytes and the same key already has
  // a build in a worker. Each true result counts a build that EndLarge must give back.
  if (count.answerBytes > 0 && building > 0)
    return false;
  ++building;
  ++count.buildingLarge;
  return true;
}

void PeerBook::EndLarge(const std::string& peer, const std::string& key)
{
  std::lock_guard lock(mutex_);
  // The key's entry is erased when its last build ends. The address may then be forgotten as well.
  if (const auto turn = turns_.find(key); turn != turns_.end() && --turn->second <= 0)
    turns_.erase(turn);
  const auto it = peers_.find(peer);
  if (it == peers_.end() || it->second.buildingLarge <= 0)
    return;
  --it->second.buildingLarge;
  Forget(it);
}

bool PeerBook::Room(size_t held, size_t networkHeld, size_t bytes) const
{
  // Take a budget of 96 MiB, a reserve of 32 MiB and 60 MiB already booked. An idle address of an
  // idle network may still book 36 MiB. A holding one may book only while 60 + bytes + 32 ≤ 96, so
  // 4 MiB. min keeps a reserve above the budget from blocking every holder.
  if (held == 0 && networkHeld == 0)
    return answerBytes_ + bytes <= rules_.budget;
  return held + bytes <= rules_.perPeer && networkHeld + bytes <= rules_.perNetwork &&
         answerBytes_ + bytes + std::min(rules_.reserve, rules_.budget) <= rules_.budget;
}

bool PeerBook::BookAnswer(Connection& c, size_t bytes)
{
  std::lock_guard lock(mutex_);
  PeerCount& count = Count(c.peer);
  NetworkCount& network = networks_[count.network];
  if (!Room(count.answerBytes, network.answerBytes, bytes)) {
    // Remembered, so that the address's next requests are refused before
    // their answers are built while it holds what it holds.
    if (count.answerBytes > 0 && bytes > rules_.smallAnswer)
      count.refusedAnswer = count.refusedAnswer == 0 ? bytes : std::min(count.refusedAnswer, bytes);
    Forget(peers_.find(c.peer));
    return false;
  }
  answerBytes_ += bytes;
  count.answerBytes += bytes;
  network.answerBytes += bytes;
  c.held += bytes;
  return true;
}

void PeerBook::ReleasePart(Connection& c, size_t bytes)
{
  // The release is clamped to what the connection booked. A release of zero returns without taking
  // the lock.
  bytes = std::min(bytes, c.held);
  if (bytes == 0)
    return;
  std::lock_guard lock(mutex_);
  answerBytes_ -= bytes;
  const auto it = peers_.find(c.peer);
  if (it != peers_.end()) {
    it->second.answerBytes -= bytes;
    if (it->second.answerBytes == 0)
      it->second.refusedAnswer = 0;
    if (const auto net = networks_.find(it->second.network); net != networks_.end())
      net->second.answerBytes -= std::min(bytes, net->second.answerBytes);
    Forget(it);
  }
  c.held -= bytes;
}

size_t PeerBook::Booked() const
{
  std::lock_guard lock(mutex_);
  return answerBytes_;
}

size_t PeerBook::BookedBy(const std::string& peer) const { return Of(peer, &PeerCount::answerBytes); }

bool PeerBook::NoRoomForAnswer(const Connection& c)
{
  {
    std::lock_guard lock(mutex_);
    const auto it = peers_.find(c.peer);
    if (it == peers_.end())
      return false;
    const auto net = networks_.find(it->second.network);
    const size_t networkHeld = net == networks_.end() ? 0 : net->second.answerBytes;
    if (it->second.answerBytes == 0 && networkHeld == 0)
      return false;  // an address of a network that holds nothing is always served
    // The room a large answer needs: as much as one refused to it already,
    // or at least more than a small one.
    const size_t needed = std::max(it->second.refusedAnswer, rules_.smallAnswer + 1);
    if (Room(it->second.answerBytes, networkHeld, needed))
      return false;
  }
  // The lock is released first, so the large-answer callback runs outside the mutex.
  return MayBeLarge(c);
}

namespace {

// The method and path of the request line ("METHOD target HTTP/1.1" after
// any blank lines) of a buffered head; false when there is none.
bool RequestLine(const Connection& c, std::string& method, std::string& path)
{
  const std::string& in = c.in;
  // When the buffer is all CR/LF, find_first_not_of gives npos. Clamping it to size makes the
  // space search fail, so the function returns false.
  const size_t start = std::min(in.size(), in.find_first_not_of("\r\n"));
  const size_t space = in.find(' ', start);
  if (space == std::string::npos)
    return false;
  const size_t end = in.find_first_of(" ?#\r\n", space + 1);
  method = in.substr(start, space - start);
  // The path stops at the first space, '?', '#', CR or LF, so the query and fragment are left out.
  path = in.substr(space + 1, end == std::string::npos ? std::string::npos : end - space - 1);
  return true;
}

}  // namespace

bool PeerBook::MayBeLarge(const Connection& c) const
{
  if (!mayBeLarge_)
    return true;
  std::string method, path;
  return RequestLine(c, method, path) && mayBeLarge_(method, path);
}

std::string PeerBook::SpoolFolder(const Connection& c, unsigned long long declared) const
{
  std::string method, path;
  // With no spool callback, or no request line in the buffer, the body stays in memory.
  if (!spooled_ || !RequestLine(c, method, path) || !spooled_(method, path, declared))
    return std::string();
  return spoolFolder_;
}

void PeerBook::Close(std::unique_ptr<Connection> c, bool clean)
{
  if (c->ssl) {
    if (clean)
      SSL_shutdown(c->ssl);  // one non-blocking attempt at a clean close
    SSL_free(c->ssl);
    // Clears this thread's OpenSSL error queue so that later TLS calls on it do not see errors
    // left by this connection.
    ERR_clear_error();
  }
  ::shutdown(c->fd, SHUT_RDWR);
  ::close(c->fd);
  // Bytes are released before the peer leaves. Forget then erases the address only after both its
  // bytes and its connection count are gone.
  ReleaseAnswer(*c);
  LeavePeer(c->peer);
}

}  // namespace stage

}  // namespace appserver
