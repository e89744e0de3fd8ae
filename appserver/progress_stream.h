#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "stage_stream.h"

namespace appserver {

// The save progress of orders as server-sent events:
// GET /api/processeditor/progress/<order number> streams
//   data: {"buno":<part>,"koteino":<step>,"status":<n>}
// and a blank line per event while the order is being saved; status 4 comes
// last and the stream closes. While nothing happens it sends ": keep-alive"
// every keepAlive ms; with no event within the idle limit it sends
// {"buno":0,"koteino":0,"status":4} and closes. A stream never answers 404.
// A stream also ends when its connection's time is up, without the final
// event (the save may still run): the client follows the order again on a
// new connection.
//
// A stream is a feed of the connection stage (stage_stream.h): the stage
// writes it and no worker waits while it lasts, so the bounds (per session,
// per operator over all its sessions, in all) are there for memory and
// descriptors, not for workers. Events wait in a stream's feed while its
// client has not taken what it was sent; past maxQueuedBytes the stream is
// dropped (a client that reads does not get there).
//
// The order save (POST /api/processeditor) reports what it writes through
// BeginSave / Publish / EndSave under the normalised order number.
class ProgressHub {
 public:
  struct Options {
    int idleLimitMs = 30000;
    int keepAliveMs = 2000;
    int maxPerSession = 2;
    int maxPerOperator = 64;
    int maxTotal = 1024;
    // Event bytes waiting for one stream's client.
    size_t maxQueuedBytes = 64 * 1024;
    // A pause after every published step, so that a test can watch a save.
    int publishDelayMs = 0;
  };

  explicit ProgressHub(Options options);
  ~ProgressHub();
  ProgressHub(const ProgressHub&) = delete;
  ProgressHub& operator=(const ProgressHub&) = delete;

  const Options& Settings() const { return options_; }

  // "/" becomes "-" and blanks go: the number the client asks for.
  static std::string NormaliseOrder(const std::string& orderNo);

  // The save side. Publish reports one part and step (status 1); EndSave
  // reports status 4 to every stream of the order.
  void BeginSave(const std::string& orderNo);
  void Publish(const std::string& orderNo, long long buno, long long koteino);
  void EndSave(const std::string& orderNo);

  enum class Opened { Yes, SessionFull, OperatorFull, ServerFull };
  // Opens a stream of the order for the session `logId` of operator
  // `tantoCd`: its feed, for the connection stage, in `feed`. Nothing is
  // opened when the session, the operator or the server has as many streams
  // open as it may (or the hub was shut down). A stream counts until its
  // feed is freed.
  Opened Open(const std::string& orderNo, long long logId, const std::string& tantoCd,
              std::shared_ptr<stage::StreamFeed>& feed);

  // Every open stream is dropped at its next look, and no more are opened.
  void Shutdown();
  int OpenStreams() const;

 private:
  struct Shared;
  class Feed;
  void Post(const std::string& order, long long buno, long long koteino, int status);

  Options options_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace appserver
