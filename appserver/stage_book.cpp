// The stage's count per peer address: connections and answer bytes.
#include "stage_book.h"

#include <algorithm>

#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>

namespace appserver {

namespace stage {

bool PeerBook::EnterPeer(const std::string& peer)
{
  std::lock_guard lock(mutex_);
  PeerCount& count = peers_[peer];
  if (count.connections >= perPeer_)
    return false;
  ++count.connections;
  return true;
}

void PeerBook::LeavePeer(const std::string& peer)
{
  std::lock_guard lock(mutex_);
  const auto it = peers_.find(peer);
  if (it != peers_.end() && --it->second.connections <= 0 && it->second.Unused())
    peers_.erase(it);
}

bool PeerBook::StartLarge(const std::string& peer)
{
  std::lock_guard lock(mutex_);
  PeerCount& count = peers_[peer];
  if (count.answerBytes > 0 && count.buildingLarge > 0)
    return false;
  ++count.buildingLarge;
  return true;
}

void PeerBook::EndLarge(const std::string& peer)
{
  std::lock_guard lock(mutex_);
  const auto it = peers_.find(peer);
  if (it == peers_.end() || it->second.buildingLarge <= 0)
    return;
  --it->second.buildingLarge;
  if (it->second.Unused())
    peers_.erase(it);
}

bool PeerBook::Room(size_t held, size_t bytes) const
{
  if (held == 0)
    return answerBytes_ + bytes <= rules_.budget;
  return held + bytes <= rules_.perPeer && answerBytes_ + bytes + std::min(rules_.reserve, rules_.budget) <= rules_.budget;
}

bool PeerBook::BookAnswer(Connection& c, size_t bytes)
{
  std::lock_guard lock(mutex_);
  PeerCount& count = peers_[c.peer];
  if (!Room(count.answerBytes, bytes)) {
    // Remembered, so that the address's next requests are refused before
    // their answers are built while it holds what it holds.
    if (count.answerBytes > 0 && bytes > rules_.smallAnswer)
      count.refusedAnswer = count.refusedAnswer == 0 ? bytes : std::min(count.refusedAnswer, bytes);
    return false;
  }
  answerBytes_ += bytes;
  count.answerBytes += bytes;
  c.held += bytes;
  return true;
}

void PeerBook::ReleasePart(Connection& c, size_t bytes)
{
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
    if (it->second.Unused())
      peers_.erase(it);
  }
  c.held -= bytes;
}

size_t PeerBook::Booked() const
{
  std::lock_guard lock(mutex_);
  return answerBytes_;
}

size_t PeerBook::BookedBy(const std::string& peer) const
{
  std::lock_guard lock(mutex_);
  const auto it = peers_.find(peer);
  return it == peers_.end() ? 0 : it->second.answerBytes;
}

bool PeerBook::NoRoomForAnswer(const Connection& c)
{
  {
    std::lock_guard lock(mutex_);
    const auto it = peers_.find(c.peer);
    if (it == peers_.end() || it->second.answerBytes == 0)
      return false;  // an address that holds nothing is always served
    // The room a large answer needs: as much as one refused to it already,
    // or at least more than a small one.
    const size_t needed = std::max(it->second.refusedAnswer, rules_.smallAnswer + 1);
    if (Room(it->second.answerBytes, needed))
      return false;
  }
  return MayBeLarge(c);
}

bool PeerBook::MayBeLarge(const Connection& c) const
{
  if (!mayBeLarge_)
    return true;
  // The request line: "METHOD target HTTP/1.1" after any blank lines.
  const std::string& in = c.in;
  const size_t start = std::min(in.size(), in.find_first_not_of("\r\n"));
  const size_t space = in.find(' ', start);
  if (space == std::string::npos)
    return false;
  const size_t end = in.find_first_of(" ?#\r\n", space + 1);
  const std::string method = in.substr(start, space - start);
  const std::string path = in.substr(space + 1, end == std::string::npos ? std::string::npos : end - space - 1);
  return mayBeLarge_(method, path);
}

void PeerBook::Close(std::unique_ptr<Connection> c, bool clean)
{
  if (c->ssl) {
    if (clean)
      SSL_shutdown(c->ssl);  // one non-blocking attempt at a clean close
    SSL_free(c->ssl);
    ERR_clear_error();
  }
  ::shutdown(c->fd, SHUT_RDWR);
  ::close(c->fd);
  ReleaseAnswer(*c);
  LeavePeer(c->peer);
}

}  // namespace stage

}  // namespace appserver
