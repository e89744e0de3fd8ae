#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace httplib {
struct Response;
}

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
// Each stream holds an HTTP worker while it lasts, so they are bounded well
// below the workers: per session, per operator (over all its sessions) and
// in all.
//
// The order save (POST /api/processeditor) reports what it writes through
// BeginSave / Publish / EndSave under the normalised order number.
class ProgressHub {
 public:
  struct Options {
    int idleLimitMs = 30000;
    int keepAliveMs = 2000;
    int maxPerSession = 2;
    int maxPerOperator = 4;
    int maxTotal = 16;  // a quarter of the HTTP workers
    // A pause after every published step, so that a test can watch a save.
    int publishDelayMs = 0;
  };

  explicit ProgressHub(Options options);
  ~ProgressHub();

  // "/" becomes "-" and blanks go: the number the client asks for.
  static std::string NormaliseOrder(const std::string& orderNo);

  // The save side. Publish reports one part and step (status 1); EndSave
  // reports status 4 to every stream of the order.
  void BeginSave(const std::string& orderNo);
  void Publish(const std::string& orderNo, long long buno, long long koteino);
  void EndSave(const std::string& orderNo);

  enum class Opened { Yes, SessionFull, OperatorFull, ServerFull };
  // Sets up the streamed answer for one GET of the session `logId` of
  // operator `tantoCd`, which ends by `connectionEnd` at the latest; nothing
  // is set when the session, the operator or the server has as many streams
  // open as it may.
  Opened Stream(const std::string& orderNo, long long logId, const std::string& tantoCd,
                std::chrono::steady_clock::time_point connectionEnd, httplib::Response& res);

  // Ends every stream at once; later streams end at their first look.
  void Shutdown();
  int OpenStreams() const;

 private:
  struct Subscriber;
  void Post(const std::string& order, const std::string& event);

  Options options_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool shutdown_ = false;
  int total_ = 0;
  std::map<long long, int> perSession_;
  std::map<std::string, int> perOperator_;
  std::multimap<std::string, std::shared_ptr<Subscriber>> subscribers_;
};

}  // namespace appserver
