#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "request_limits.h"
#include "stage_book.h"

typedef struct ssl_ctx_st SSL_CTX;

namespace appserver {

namespace stage {
class AcceptGate;
class Loop;
class StreamFeed;
}

// The HTTP(S) server, with a connection stage of its own in front of the
// library's request handling. A worker is given only a request that has
// arrived whole:
// - the connection stage (a few threads, each an epoll loop over
//   non-blocking sockets and non-blocking TLS) accepts, runs the TLS
//   handshake, waits for a request's head, reads its body and waits between
//   the requests of a keep-alive connection, holding no worker meanwhile;
// - it follows each request as its bytes arrive (RequestFraming) and drops
//   the connection when the request breaks a limit: too many header lines,
//   too large a header, a body over the limit; a body refused before login
//   is answered 413 first, and the rest of it is read and dropped (at most
//   2 MiB, for at most 5 s) so that the client reads the answer;
// - a handshake or a request's head must arrive within
//   RequestLimits::headSeconds (the head counted from its first byte), the
//   whole request within RequestLimits::requestSeconds, the next request of
//   a connection within the keep-alive time, and no connection stays open
//   longer than `connectionSeconds` whatever it does (it is closed between
//   requests, or after the answer under way);
// - one peer address has at most `perPeer` connections open, one network
//   (a /24, a /64) at most SetPerNetwork; one more is closed at once, as is
//   one of an address that holds more than a few once the descriptors kept
//   in reserve are reached, and near the end of the descriptors the held
//   refusals are closed first (stage::PeerBook); the next connection
//   requests of an address refused so are dropped by the kernel for a
//   second (stage::AcceptGate);
// - a request that arrived whole goes to one of `workers` threads, which
//   runs the library's routing over the buffered request and writes the
//   answer to the connection; when every worker is busy with a request the
//   stage refuses it 503 (after a quarter of a second in which a worker
//   finishing an answer may still take it) and closes the connection;
// - a refusal for load or abuse (429 or 503 with Retry-After, a worker's or
//   the stage's) is held by the stage for Retry-After (or as long as its
//   handler asked: HoldRefusal), at most stage::kRefusalHold, before it is
//   written, holding no worker;
// - after the answer the connection returns to the stage.
// The server owns the stage's parts and the calls run one way, down: this
// class (the contract, the workers: guarded_server.cpp, guarded_worker.cpp)
// owns the loops (stage_loop.h), which follow the connections and hand
// whole requests to the workers through the function the server gives them;
// both ask the book of peer addresses and answer bytes (stage_book.h), and
// all of them share the connection's state (stage_connection.h), which knows
// none of them. A worker gives a connection back through its loop's inbox.
// Everything ends at once when BeginStop() was called. With certFile and
// keyFile it speaks TLS 1.2 or later only.
class GuardedServer : public httplib::Server {
 public:
  GuardedServer(const RequestLimits& limits, const std::string& certFile, const std::string& keyFile, int workers,
                int perPeer, int connectionSeconds);
  ~GuardedServer() override;

  bool is_valid() const override;

  // Binds host:port (port 0: any free one) and listens with the system's
  // largest backlog. The port, or -1 with errno set.
  int Listen(const std::string& host, int port);
  // Starts the connection stage and the workers. Every worker counts as free
  // from here on, whether its thread runs yet or not: the first clients of a
  // server that was just started are served, not refused.
  void Start();
  // Makes every connection end at its next read or write; call before Stop().
  void BeginStop() { stopping_ = true; }
  // Closes the listening socket and every connection and ends the threads.
  void Stop();
  // Set once BeginStop() was called: long work (a body's parse) looks at it.
  const std::atomic<bool>& Stopping() const { return stopping_; }

  // On the thread of a request's handler: true when its client has closed
  // the connection (or the server is stopping). False elsewhere.
  static bool CurrentClientGone();
  // On the thread of a request's handler: the body the stage wrote to a
  // file as it arrived (SetSpooledBodies), open until the request is done;
  // none elsewhere or for a body in memory (the request's own).
  struct SpooledBody {
    int fd;
    size_t size;
  };
  static std::optional<SpooledBody> CurrentSpooledBody();
  // On the thread of a request's handler whose answer is a refusal for load
  // or abuse: the stage holds it this long (at most stage::kRefusalHold)
  // instead of its Retry-After, which then counts from the hold's end (a
  // refusal whose wait the hold serves whole says Retry-After: 0). Nothing
  // elsewhere.
  static void HoldRefusal(std::chrono::steady_clock::duration hold);
  // On the thread of a request's handler: answers it with a stream (chunked,
  // of `contentType`) that the connection stage writes from `feed`: the
  // worker writes the head and hands the connection to its loop, which
  // sends what the feed has as it comes and ends the stream when the feed
  // says, when the connection's time is up, when the client goes or takes
  // nothing over a rate window (stage::AnswerRules), or at once when the
  // server stops. The connection goes on after the stream as the head
  // said. A handler outside the stage answers nothing (the connection
  // ends).
  static void AnswerByStream(httplib::Response& res, const char* contentType,
                             std::shared_ptr<stage::StreamFeed> feed);
  // The backlog Listen() asks for: the most the system allows.
  static int ListenBacklog();
  // Set as the library's post-routing handler (the server takes that
  // hook): on a worker, takes a large answer's body out of the library's
  // answer once its length is in the head, so that after the head it goes
  // to the client, and what the client does not take at once to the stage,
  // in its own room, never copied (a slow reader's answer would otherwise
  // be held twice while it is handed over).
  static void KeepLargeBody(const httplib::Request& req, httplib::Response& res);

  // Tells which requests may build a large answer (by method and path);
  // without it every request may. Such a request from an address that
  // holds answer bytes in the stage and has no room left for another large
  // answer (its share, or the whole budget) is answered 503 with
  // Retry-After by the stage at once, before any worker builds the answer:
  // a slow reader's address gets nothing more built while it reads. While
  // an address holds answer bytes, its requests of those routes are built
  // one at a time: the next waits in the stage for the turn, holding no
  // worker (stage::AnswerRules::turnWait at most, then 503 with Retry-After).
  void SetLargeAnswers(std::function<bool(const std::string& method, const std::string& path)> mayBeLarge)
  {
    book_.SetLargeAnswers(std::move(mayBeLarge));
  }
  // Tells whether a request body of a declared length may come now; a
  // request whose head declares one that may not is answered 503 with
  // Retry-After by the stage before its body is read.
  void SetLargeBodies(std::function<bool(unsigned long long declared)> mayCome,
                      std::function<int()> retrySeconds = {})
  {
    book_.SetLargeBodies(std::move(mayCome), std::move(retrySeconds));
  }
  // Tells which request bodies (by method, path and declared length) the
  // stage writes to an unnamed file in `folder` as they arrive instead of
  // holding them (CurrentSpooledBody); set before Start().
  void SetSpooledBodies(std::string folder,
                        std::function<bool(const std::string& method, const std::string& path,
                                           unsigned long long declared)> spooled)
  {
    book_.SetSpooledBodies(std::move(folder), std::move(spooled));
  }
  // The most connections one network (a /24 of IPv4, a /64 of IPv6) may
  // hold open, beside the most of one address; set before Start(), which
  // bounds both by the descriptor limit.
  void SetPerNetwork(int perNetwork) { book_.SetPerNetwork(std::max(1, perNetwork)); }
  // How the stage holds answers for clients that read slowly (the budget,
  // the least rate and its windows); set before Start().
  void SetAnswerRules(const stage::AnswerRules& rules) { book_.SetRules(rules); }

 private:
  using Connection = stage::Connection;

  // Hands a connection whose request arrived whole to a worker; false (and
  // the connection left with the caller) when every worker is busy.
  bool Dispatch(std::unique_ptr<Connection>& connection);
  void Work();
  // Serves the buffered request on a worker; the connection back when it
  // carries more requests, else null (and closed).
  std::unique_ptr<Connection> Serve(std::unique_ptr<Connection> connection);

  RequestLimits limits_;
  size_t workers_;
  int connectionSeconds_;
  stage::PeerBook book_;
  bool tls_ = false;
  SSL_CTX* ctx_ = nullptr;
  int listenFd_ = -1;
  std::unique_ptr<stage::AcceptGate> gate_;
  std::atomic<bool> stopping_{false};
  bool started_ = false;

  std::vector<std::unique_ptr<stage::Loop>> loops_;
  std::vector<std::thread> workerThreads_;
  std::mutex jobsMutex_;
  std::condition_variable jobsReady_;
  std::deque<std::unique_ptr<Connection>> jobs_;
  size_t taken_ = 0;  // requests handed to the workers and not done yet
  std::atomic<int> waiting_{0};  // whole requests that wait a moment for a worker
  bool jobsOver_ = false;
};

}  // namespace appserver
