#pragma once

#include <atomic>
#include <string>

#include <httplib.h>

#include "request_limits.h"

typedef struct ssl_ctx_st SSL_CTX;

namespace appserver {

// The HTTP(S) server with the connection handling of its own in front of
// the library's request parsing: each connection is served with non-blocking
// reads and writes that
// - give up when a request does not arrive whole within
//   RequestLimits::requestSeconds of its first byte (or the TLS handshake
//   takes as long), so slow clients cannot hold the workers;
// - refuse too many header lines, too large a header and a chunked body over
//   the body limit while it streams in, before the library buffers it;
// - end at once when BeginStop() was called, whatever is in flight;
// - after a body refused before login (413), read and drop the rest of it
//   (at most 2 MiB, for at most 5 s) so that the client reads the answer.
// With certFile and keyFile it speaks TLS 1.2 or later only.
class GuardedServer : public httplib::Server {
 public:
  GuardedServer(const RequestLimits& limits, const std::string& certFile, const std::string& keyFile);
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

  RequestLimits limits_;
  bool tls_ = false;
  SSL_CTX* ctx_ = nullptr;
  std::atomic<bool> stopping_{false};
};

}  // namespace appserver
