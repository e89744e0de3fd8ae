#pragma once

// A streamed answer that the connection stage writes itself: its worker
// writes the head (chunked transfer encoding) and hands the connection with
// the stream's feed to its loop, which holds no worker while the stream
// lasts. Knows nothing of what is streamed.

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

namespace appserver {

namespace stage {

// Where a streamed answer's bytes come from. The loop that writes the
// stream asks it for bytes when it was woken and at each sweep of its
// connections, one call at a time; the feed's owner fills it from any
// thread. The feed is freed when the stream ends (the connection's time is
// up, the client went, the server stops or the feed said so).
class StreamFeed {
 public:
  enum class Next {
    More,    // the stream goes on
    Last,    // the stream ends after the bytes just taken
    Behind,  // the client did not take what it was given: the connection is dropped
  };

  virtual ~StreamFeed() = default;

  // Called once, by the loop that writes the stream: `wake` (cheap, any
  // thread) tells the loop that the feed has bytes to take. The feed calls
  // it no more once it is freed.
  virtual void Attach(std::function<void()> wake) = 0;
  // Appends to `out` what the stream has for its client at `now` (bytes
  // posted since, or what its timers want sent). `unsent` is what the loop
  // still holds for the client, not taken by the kernel yet: while it is
  // not zero the feed gives nothing (posts wait in the feed), and it says
  // Behind once what waits there passes its bound.
  virtual Next Take(std::chrono::steady_clock::time_point now, size_t unsent, std::string& out) = 0;
};

}  // namespace stage

}  // namespace appserver
