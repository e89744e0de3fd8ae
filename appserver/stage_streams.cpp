// The connection stage's streamed answers: after a worker wrote a stream's
// head (chunked transfer encoding) it hands the connection with the
// stream's feed to its loop, which sends what the feed has as chunks when
// the feed wakes it and at each sweep, and ends the stream when the feed
// says, when the connection's time is up, when the client goes or takes
// nothing, or when the server stops. No worker waits meanwhile.
#include <algorithm>
#include <cstdio>

#include <sys/epoll.h>

#include "stage_loop.h"
#include "stage_stream.h"

namespace appserver {

namespace stage {

namespace {

// One chunk of the transfer encoding.
void AppendChunk(std::string& out, const std::string& data)
{
  char size[20];
  std::snprintf(size, sizeof size, "%zx\r\n", data.size());
  out += size;
  out += data;
  out += "\r\n";
}

}  // namespace

void Loop::Stream(Connection* c, uint32_t ready)
{
  if (ready & (EPOLLRDHUP | EPOLLHUP | EPOLLERR))
    return Drop(c);  // the client went: the stream and its place are given back
  const auto now = Clock::now();
  if (!c->streamAttached) {
    // Handed by its worker: from here on the feed wakes this loop.
    c->streamAttached = true;
    c->streamMovedAt = now;
    c->streamMovedMark = c->taken;
    c->stream->Attach([inbox = &inbox_, fd = c->fd] { inbox->Ready(fd); });
  }
  Pump(c, now);
}

void Loop::Pump(Connection* c, Clock::time_point now)
{
  if (c->phase != Connection::Phase::Streaming || !c->stream)
    return;
  if (!Flush(c))
    return Drop(c);
  std::string data;
  const StreamFeed::Next next = c->stream->Take(now, c->out.size() - std::min(c->outAt, c->out.size()), data);
  if (next == StreamFeed::Next::Behind)
    return Drop(c);
  if (!data.empty()) {
    AppendChunk(c->out, data);
    if (!Flush(c))
      return Drop(c);
  }
  if (next == StreamFeed::Next::Last)
    return EndStream(c, false);
  Watch(c);
}

void Loop::PumpReady()
{
  const auto now = Clock::now();
  for (const int fd : inbox_.TakeReady()) {
    // A descriptor whose stream ended meanwhile may serve another
    // connection now: a pump of it is harmless.
    const auto it = connections_.find(fd);
    if (it != connections_.end() && it->second->phase == Connection::Phase::Streaming &&
        it->second->streamAttached)
      Pump(it->second.get(), now);
  }
}

void Loop::SweepStream(Connection* c, Clock::time_point now)
{
  if (now >= c->lifeEnd)
    // Without the feed's last bytes: the client follows it again on a new
    // connection.
    return EndStream(c, true);
  if (c->out.empty() || c->taken != c->streamMovedMark) {
    c->streamMovedAt = now;
    c->streamMovedMark = c->taken;
  } else if (now - c->streamMovedAt >= book_.Rules().rateWindow) {
    return Drop(c);  // the client takes nothing of what waits for it
  }
  Pump(c, now);
}

void Loop::EndStream(Connection* c, bool close)
{
  c->stream.reset();  // its place is given back now
  c->streamAttached = false;
  c->out += "0\r\n\r\n";
  c->closeAfter = c->closeAfter || close;
  // The rest goes out as the rest of any answer, and the connection goes
  // on (or ends) after it.
  c->phase = Connection::Phase::Writing;
  StartTaking(*c, book_.Rules(), c->out.size() - c->outAt);
  Progress(c, 0);
}

}  // namespace stage

}  // namespace appserver
