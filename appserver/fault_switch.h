#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "server_util.h"

namespace httplib {
struct Request;
}

namespace appserver {

// Test-only faults for the order endpoints, present only when the server is
// started with --faults (never in the demo or in production). A rule names an
// operation ("lock", "read", "save" or "release") and an order number ("*"
// for a release, which names no order); the next request of that operation
// on that order takes the rule (once, or `count` times):
//   "status"       answer `status` with the JSON error body, do nothing;
//   "drop-before"  close the connection without an answer (after `delayMs`
//                  when given), do nothing;
//   "drop-after"   do the work (a save commits, a release frees), then close the connection
//                  without an answer;
//   "delay"        wait `delayMs`, then serve the request normally;
//   "answer-other" (reads only) answer with the order `other` instead, as a
//                  proxy or server that mixes answers up would;
//   "cut"          (reads only) announce the whole answer, send the first half
//                  of its body, then close the connection (a transfer cut off);
//   "gateway"      answer `status` with a page that is not the server's JSON
//                  error, do nothing (a gateway in between that could not
//                  forward the request, or a server answering it is busy);
//   "gateway-after" do the work (a save commits), then answer `status` with
//                  such a page (a gateway's time-out after forwarding).
// With `retryAfter` (seconds) the answers of "status" and "gateway" carry a
// Retry-After header; with `field` and `message` the JSON error body of
// "status" names that field and says that message (a refusal of the
// server's own that a test needs word for word).
// Tests set rules with POST /api/test/faults (a JSON object or an array of
// them) and clear them with DELETE /api/test/faults; see order_routes.cpp.
struct Fault {
  std::string op;
  std::string seizoNo;
  std::string action;
  int status = 500;
  int delayMs = 0;
  int count = 1;
  int retryAfter = -1;
  std::string other;
  std::string field;
  std::string message;
};

class FaultSwitch {
 public:
  // Adds rules from a JSON object or array; throws RequestError(400) on a bad rule.
  void Add(const Json& rules);
  void Clear();
  // Takes the first rule for the operation and order, if any.
  std::optional<Fault> Take(const std::string& op, const std::string& seizoNo);

 private:
  std::mutex mutex_;
  std::vector<Fault> rules_;
};

// Closes the connection a request came on without sending anything: the
// peer sees the connection end before any byte of an answer.
void DropConnection(const httplib::Request& req, int serverPort);

}  // namespace appserver
