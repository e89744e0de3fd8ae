#pragma once

#include <functional>
#include <memory>
#include <string>

#include "json_body.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace appserver {

class FaultSwitch;
class ProgressHub;
class ServerClock;
class SessionStore;
struct Session;

// What the order endpoints need of the server around them.
struct OrderRoutesContext {
  std::string dbPath;
  const ServerClock* clock = nullptr;
  SessionStore* sessions = nullptr;
  FaultSwitch* faults = nullptr;          // null unless started with --faults
  ProgressHub* progress = nullptr;        // the save's progress streams; may be null
  std::function<int()> port;              // the port the server listens on
  JsonBodyLimits bodyLimits;              // what one request body may hold
  // Runs a handler body, answering a RequestError as JSON and anything else
  // as the error page.
  std::function<void(const httplib::Request&, httplib::Response&, const std::function<void()>&)> guard;
  // The caller's live session (401 otherwise), preferring the named log id.
  std::function<Session(const httplib::Request&, long long)> requireSession;
};

// The order endpoints:
//   GET    /api/processeditor/v2/<id>     the whole order (order_read.h)
//   POST   /api/lock/seizomst/<logid>     lock an order for the session
//   DELETE /api/lock/seizomst/<logid>     free every lock of the session
//   POST   /api/processeditor             save an order (order_save.h)
// and, with --faults only, POST and DELETE /api/test/faults (fault_switch.h).
void RegisterOrderRoutes(httplib::Server& server, std::shared_ptr<OrderRoutesContext> context);

}  // namespace appserver
