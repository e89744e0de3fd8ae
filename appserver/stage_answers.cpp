// The connection stage's writing: the rest of an answer a worker handed to
// the loop, and what the stage answers itself (a 100 Continue, a refusal).
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <openssl/bio.h>
#include <openssl/ssl.h>

#include "stage_loop.h"

namespace appserver {

namespace stage {

std::string JsonAnswer(int status, const char* reason, const std::string& field, const std::string& message,
                       const char* extraHeaders)
{
  const std::string body =
      R"({"errorDetails":{"errorField":")" + field + R"(","errorMessage":")" + message + R"("}})";
  return "HTTP/1.1 " + std::to_string(status) + " " + reason +
         "\r\nContent-Type: application/json; charset=utf-8\r\n" + extraHeaders +
         "Connection: close\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

namespace {

// The bytes written to the connection's socket so far (with TLS, of its
// records).
size_t WireWritten(const Connection& c)
{
  if (c.ssl)
    if (BIO* wire = SSL_get_wbio(c.ssl))
      return static_cast<size_t>(BIO_number_written(wire));
  return c.wireOut;
}

}  // namespace

size_t KernelQueued(const Connection& c)
{
  int queued = 0;
  if (::ioctl(c.fd, SIOCOUTQ, &queued) != 0 || queued < 0)
    return 0;
  return static_cast<size_t>(queued);
}

void StartTaking(Connection& c, const AnswerRules& rules, size_t bytes)
{
  c.handedAt = Clock::now();
  c.queuedMark = KernelQueued(c);
  c.wireMark = WireWritten(c);
  c.writeBy = rules.Deadline(c.handedAt, bytes + c.queuedMark);
  c.taken = 0;
  c.takenSamples.clear();
}

size_t AnswerTaken(const Connection& c)
{
  const size_t reached = c.queuedMark + (WireWritten(c) - c.wireMark);
  return reached - std::min(reached, KernelQueued(c));
}

// Sends the answer bytes the stage holds; false on an error.
bool Loop::Flush(Connection* c)
{
  c->wantWrite = c->wantRead = false;
  // What went is cut off the buffer once it is a quarter of the rest (or
  // kKeepBuffer): the buffer holds at most a quarter more than the client
  // has still to take, and its bytes move four times at most on average.
  size_t sent = 0;
  bool ok = true;
  const size_t first = std::min(c->outAt, c->out.size());
  const size_t total = c->out.size() - first;
  const char* data = c->out.data() + first;
  while (sent < total) {
    const size_t left = total - sent;
    if (c->ssl) {
      const int rc = SSL_write(c->ssl, data + sent, static_cast<int>(std::min<size_t>(left, 1 << 20)));
      if (rc > 0) {
        sent += static_cast<size_t>(rc);
        continue;
      }
      const int err = SSL_get_error(c->ssl, rc);
      c->wantWrite = err == SSL_ERROR_WANT_WRITE;
      c->wantRead = err == SSL_ERROR_WANT_READ;
      ok = c->wantWrite || c->wantRead;
      break;
    }
    const ssize_t n = ::send(c->fd, data + sent, left, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      c->wireOut += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR)
      continue;
    c->wantWrite = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    ok = c->wantWrite;
    break;
  }
  if (sent == total) {
    std::string().swap(c->out);  // a large answer's buffer goes at once
    c->outAt = 0;
  } else {
    c->outAt = first + sent;
    const size_t rest = c->out.size() - c->outAt;
    if (c->outAt >= std::max(kKeepBuffer, rest / 4)) {
      c->out = c->out.substr(c->outAt);
      c->outAt = 0;
    }
  }
  // What went is no longer held for the client.
  c->taken += sent;
  book_.ReleasePart(*c, sent);
  return ok;
}

// Answers the connection and closes it: the answer is sent, the write
// side shut, and what the client still sends read and dropped for a
// moment so that the close does not reset the connection before the
// client read the answer.
void Loop::Refuse(Connection* c, std::string answer, Clock::duration time, unsigned long long drainLimit)
{
  c->phase = Connection::Phase::Closing;
  c->out += answer;
  c->closeBy = Clock::now() + time;
  c->lastByte = Clock::now();
  c->drained = 0;
  c->drainLimit = drainLimit;
}

void Loop::Hold(Connection* c, std::string answer)
{
  Unwatch(c);
  c->in.clear();
  c->framed = 0;
  ForgetBody(*c);
  c->out += answer;
  c->closeAfter = true;
  c->phase = Connection::Phase::Held;
  c->holdUntil = Clock::now() + book_.RefusalHold(c->peer, kRefusalHold);
}

void Loop::Release(Connection* c)
{
  if (c->closeAfter) {
    Refuse(c, std::string(), kRefuseTime, 0);
  } else {
    c->phase = Connection::Phase::Writing;
    StartTaking(*c, book_.Rules(), c->out.size());
  }
  Progress(c, 0);
}

void Loop::ShedHeld(int most)
{
  std::vector<Connection*> held;
  for (auto& [fd, c] : connections_)
    if (c->phase == Connection::Phase::Held)
      held.push_back(c.get());
  for (Connection* c : book_.FirstToShed(std::move(held), most)) {
    Flush(c);
    Drop(c);
  }
}

}  // namespace stage

}  // namespace appserver
