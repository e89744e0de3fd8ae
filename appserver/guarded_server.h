#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>

#include <httplib.h>

#include "request_limits.h"

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;

namespace appserver {

// The HTTP(S) server with the connection handling of its own in front of
// the library's request parsing:
// - `workers` threads serve one connection each; a connection that finds
//   every worker busy is not queued but answered 503 at once by one of a few
//   threads kept for that (within a second or two), or closed at once when
//   those are busy too;
// - one peer address has at most `perPeer` connections served at once; one
//   more is closed at once;
// each connection is served with non-blocking reads and writes that
// - give up when a request's head does not arrive within
//   RequestLimits::headSeconds of its first byte (a TLS handshake neither),
//   or the whole request within RequestLimits::requestSeconds, so slow
//   clients cannot hold the workers;
// - refuse too many header lines, too large a header and a chunked body over
//   the body limit while it streams in, before the library buffers it;
// - end at once when BeginStop() was called, whatever is in flight;
// - after a body refused before login (413), read and drop the rest of it
//   (at most 2 MiB, for at most 5 s) so that the client reads the answer.
// With certFile and keyFile it speaks TLS 1.2 or later only.
class GuardedServer : public httplib::Server {
 public:
  GuardedServer(const RequestLimits& limits, const std::string& certFile, const std::string& keyFile, int workers,
                int perPeer);
  ~GuardedServer() override;

  bool is_valid() const override;

  // Makes every connection end at its next read or write; call before stop().
  void BeginStop() { stopping_ = true; }
  // Set once BeginStop() was called: long work (a body's parse) looks at it.
  const std::atomic<bool>& Stopping() const { return stopping_; }

  // On the thread of a request's handler: true when its client has closed
  // the connection (or the server is stopping). False elsewhere.
  static bool CurrentClientGone();

 private:
  bool process_and_close_socket(socket_t sock) override;

  // Answers 503 on a connection that found every worker busy, within a
  // short bound, and closes it.
  void RefuseBusy(socket_t sock, SSL* ssl);
  // Counts a connection of a peer address; false when it has too many.
  bool EnterPeer(const std::string& peer);
  void LeavePeer(const std::string& peer);

  RequestLimits limits_;
  int perPeer_;
  std::mutex peersMutex_;
  std::map<std::string, int> peers_;
  bool tls_ = false;
  SSL_CTX* ctx_ = nullptr;
  std::atomic<bool> stopping_{false};
};

}  // namespace appserver
