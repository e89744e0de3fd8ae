#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace appserver {

// What one HTTP request may bring before any handler or login sees it. The
// HTTP library below checks a declared Content-Length and the length of one
// header line only; these limits cover the rest.
struct RequestLimits {
  size_t maxHeaderLines = 100;          // request line and header lines of one request
  size_t maxHeaderBytes = 64 * 1024;    // all of them together
  size_t maxBodyBytes = 512 * 1024 * 1024;  // Content-Length or the chunks of a chunked body
  int requestSeconds = 10;              // from a request's first byte until it is all there ...
  // ... and a second more for each of these bytes its body declares, so
  // that a large body (the save of a large order) may come over a slower
  // network at this rate or faster.
  size_t bodyBytesPerSecond = 1024 * 1024;
  int headSeconds = 5;                  // from a request's first byte until its head is there; a TLS handshake
  // A request that carries no live session (the login among them) may bring
  // at most this much body. hasSession is asked, with the request's Cookie,
  // Authorization, SESSIONID and exelogid lines, only for a body over it;
  // without hasSession every request may bring maxBodyBytes.
  size_t maxAnonymousBodyBytes = 64 * 1024;
  std::function<bool(const std::vector<std::pair<std::string, std::string>>& credentials)> hasSession;
};

// Follows the bytes of a connection's requests as the HTTP library reads
// them: the head of each request, then its body by Content-Length or by
// chunks (every byte of which, the chunks' size lines and the trailer
// included, counts against the body's limits), then the next request. Says when a request breaks a limit, so the
// connection can be dropped before the library buffers what is too much.
class RequestFraming {
 public:
  explicit RequestFraming(const RequestLimits& limits) : limits_(limits) {}

  // Takes the next bytes; false once a limit is broken (and from then on).
  bool Feed(const char* data, size_t size);
  // Takes the next bytes up to the end of the current request and says how
  // many it took: fewer than `size` when a request ended before them (the
  // rest belongs to the next one), when its head ended before them (the
  // caller looks at the head before its body is taken), or a limit was
  // broken (Broken()).
  size_t Take(const char* data, size_t size);
  bool Broken() const { return state_ == State::Broken; }
  // True once the head is there and declares a body over maxBodyBytes: the
  // library refuses it (413) without reading it, so it is not waited for.
  bool BodyOverLimit() const { return state_ == State::Body && contentLength_ > limits_.maxBodyBytes; }

  // True between a request's first byte and its last one.
  bool InRequest() const { return state_ != State::Idle; }
  // True between a request's first byte and the end of its head.
  bool InHead() const { return state_ == State::Head; }
  // Why Feed() said false; empty while all is well.
  const std::string& Violation() const { return violation_; }
  // The status that answers the broken request: 431 for a header over its
  // limits, 413 for a body over its limits, 400 for a request that is not
  // HTTP; 0 while all is well.
  int Status() const { return status_; }
  // True when Feed() said false for a body that a request without a session
  // may not bring; the client is told so (413) before the connection ends.
  bool AnonymousBodyRefused() const { return anonymousRefused_; }
  // The Cookie, Authorization, SESSIONID and exelogid lines of the current
  // (or, between requests, the last) request, as they came.
  const std::vector<std::pair<std::string, std::string>>& Credentials() const { return credentials_; }
  // The Content-Length of the current request; 0 when it has none.
  unsigned long long DeclaredBody() const { return contentLength_; }
  // True from the end of a head that declares a body by its length (not in
  // chunks) until the body's last byte.
  bool InBodyByLength() const { return state_ == State::Body; }
  // True from the end of a head that declares a chunked body until its end.
  bool InChunks() const { return chunked_ && (state_ == State::ChunkSize || state_ == State::ChunkData ||
                                              state_ == State::ChunkDataEnd || state_ == State::Trailer); }
  // Where the data of a chunked body's chunks go as they are taken (its
  // size lines, line ends and trailer not); none when null.
  void SetChunkSink(std::string* sink) { chunkSink_ = sink; }
  // Of a body by length, the bytes still to come.
  unsigned long long BodyLeft() const { return state_ == State::Body ? remaining_ : 0; }

 private:
  enum class State { Idle, Head, Body, ChunkSize, ChunkData, ChunkDataEnd, Trailer, Broken };

  size_t Consume(const char* data, size_t size, bool stopAtEnd);
  bool LineDone();
  bool Break(const std::string& why, int status);
  size_t BreakAt(const std::string& why, int status, size_t at);
  // Counts one byte of a chunked body's framing; false (and broken) past a limit.
  bool CountBodyByte();
  // False (and broken) when a body of `bytes` is more than this request may bring.
  bool BodyAllowed(unsigned long long bytes);

  RequestLimits limits_;
  State state_ = State::Idle;
  std::string line_;
  size_t headLines_ = 0;
  size_t headBytes_ = 0;
  unsigned long long contentLength_ = 0;
  bool lengthSeen_ = false;
  bool chunked_ = false;
  unsigned long long remaining_ = 0;  // of the body or of the current chunk
  unsigned long long bodyBytes_ = 0;     // a chunked body's data so far
  unsigned long long framingBytes_ = 0;  // ... and its framing (size lines, line ends, trailer)
  std::vector<std::pair<std::string, std::string>> credentials_;
  int sessionKnown_ = -1;  // -1 not asked yet, else 0 or 1
  bool anonymousRefused_ = false;
  std::string violation_;
  int status_ = 0;
  std::string* chunkSink_ = nullptr;
};

}  // namespace appserver
