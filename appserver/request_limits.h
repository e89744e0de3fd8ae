#pragma once

#include <cstddef>
#include <string>

namespace appserver {

// What one HTTP request may bring before any handler or login sees it. The
// HTTP library below checks a declared Content-Length and the length of one
// header line only; these limits cover the rest.
struct RequestLimits {
  size_t maxHeaderLines = 100;          // request line and header lines of one request
  size_t maxHeaderBytes = 64 * 1024;    // all of them together
  size_t maxBodyBytes = 32 * 1024 * 1024;  // Content-Length or the chunks of a chunked body
  int requestSeconds = 10;              // from a request's first byte until it is all there
};

// Follows the bytes of a connection's requests as the HTTP library reads
// them: the head of each request, then its body by Content-Length or by
// chunks, then the next request. Says when a request breaks a limit, so the
// connection can be dropped before the library buffers what is too much.
class RequestFraming {
 public:
  explicit RequestFraming(const RequestLimits& limits) : limits_(limits) {}

  // Takes the next bytes; false once a limit is broken (and from then on).
  bool Feed(const char* data, size_t size);

  // True between a request's first byte and its last one.
  bool InRequest() const { return state_ != State::Idle; }
  // Why Feed() said false; empty while all is well.
  const std::string& Violation() const { return violation_; }

 private:
  enum class State { Idle, Head, Body, ChunkSize, ChunkData, ChunkDataEnd, Trailer, Broken };

  bool LineDone();
  bool Break(const std::string& why);

  RequestLimits limits_;
  State state_ = State::Idle;
  std::string line_;
  size_t headLines_ = 0;
  size_t headBytes_ = 0;
  unsigned long long contentLength_ = 0;
  bool chunked_ = false;
  unsigned long long remaining_ = 0;  // of the body or of the current chunk
  unsigned long long bodyBytes_ = 0;
  std::string violation_;
};

}  // namespace appserver
