/*
 * Fault rules arrive as JSON, are checked one by one by ParseRule and are kept under a mutex in
 * FaultSwitch. Take hands them out one use at a time, matched on operation and order number.
 * DropConnection finds the socket behind a request by scanning this process's open descriptors and
 * shuts it down.
 */
#include "fault_switch.h"

#include <cstring>
#include <filesystem>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <httplib.h>

namespace appserver {

namespace {

// Turns one JSON object into a Fault. op, seizono and action must be strings. Numeric keys that
// are absent keep the Fault's own values. The rule is accepted only if op, action and the optional
// keys fit together.
Fault ParseRule(const Json& rule)
{
  if (!rule.is_object())
    throw RequestError(400, "fault", "a fault rule is a JSON object");
  Fault f;
  const auto text = [&](const char* key, std::string& out, bool required) {
    const auto it = rule.find(key);
    if (it == rule.end()) {
      if (required)
        throw RequestError(400, key, std::string("the fault rule has no \"") + key + "\"");
      return;
    }
    if (!it->is_string())
      throw RequestError(400, key, std::string("\"") + key + "\" must be a string");
    out = it->get<std::string>();
  };
  // Rejects non-integers and values outside low..high before the narrowing get<int>. For example,
  // "status": 700 and "delayMs": 1.5 both throw.
  const auto number = [&](const char* key, int& out, int low, int high) {
    const auto it = rule.find(key);
    if (it == rule.end())
      return;
    if (!it->is_number_integer() || it->get<long long>() < low || it->get<long long>() > high)
      throw RequestError(400, key, std::string("\"") + key + "\" is out of range");
    out = it->get<int>();
  };
  text("op", f.op, true);
  text("seizono", f.seizoNo, true);
  text("action", f.action, true);
  number("status", f.status, 100, 599);
  number("delayMs", f.delayMs, 0, 600000);
  number("count", f.count, 1, 1000000);
  number("retryAfter", f.retryAfter, 0, 3600);
  text("other", f.other, false);
  text("field", f.field, false);
  text("message", f.message, false);
  if (f.op != "lock" && f.op != "read" && f.op != "save" && f.op != "release" && f.op != "sysdate")
    throw RequestError(400, "op", "the operation must be lock, read, save, release or sysdate");
  // The server's time names no order; it is only held back on its way.
  if (f.op == "sysdate" && (f.seizoNo != "*" || f.action != "delay"))
    throw RequestError(400, "op", "a sysdate rule takes \"*\" as its order number and the action delay");
  // A release frees every lock of its session and names no order.
  if (f.op == "release" && f.seizoNo != "*")
    throw RequestError(400, "seizono", "a release rule takes \"*\" as its order number");
  if (f.action != "status" && f.action != "drop-before" && f.action != "drop-after" && f.action != "delay" &&
      f.action != "answer-other" && f.action != "cut" && f.action != "gateway" && f.action != "gateway-after")
    throw RequestError(400, "action",
                       "the action must be status, drop-before, drop-after, delay, answer-other, cut, gateway or "
                       "gateway-after");
  if (f.action == "cut" && f.op != "read")
    throw RequestError(400, "action", "cut takes a read rule");
  // An empty field or message counts as absent, so only non-empty ones tie the rule to the status
  // action.
  if ((!f.field.empty() || !f.message.empty()) && f.action != "status")
    throw RequestError(400, "message", "field and message take a status rule");
  if (f.action == "answer-other" && (f.op != "read" || f.other.empty()))
    throw RequestError(400, "other", "answer-other takes a read rule and the order number in \"other\"");
  return f;
}

// Compares the peer by the text inet_ntop gives, so the address must be spelled in that same form.
// Socket families other than IPv4 and IPv6 never match.
bool SamePeer(const sockaddr_storage& peer, const std::string& address, int port)
{
  char text[INET6_ADDRSTRLEN] = {};
  if (peer.ss_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(&peer);
    inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    return ntohs(in->sin_port) == port && address == text;
  }
  if (peer.ss_family == AF_INET6) {
    const auto* in = reinterpret_cast<const sockaddr_in6*>(&peer);
    inet_ntop(AF_INET6, &in->sin6_addr, text, sizeof text);
    return ntohs(in->sin6_port) == port && address == text;
  }
  return false;
}

// Gives -1 when getsockname fails or the family is not IP.
int LocalPort(int fd)
{
  sockaddr_storage local{};
  socklen_t length = sizeof local;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0)
    return -1;
  if (local.ss_family == AF_INET)
    return ntohs(reinterpret_cast<const sockaddr_in*>(&local)->sin_port);
  if (local.ss_family == AF_INET6)
    return ntohs(reinterpret_cast<const sockaddr_in6*>(&local)->sin6_port);
  return -1;
}

}  // namespace

void FaultSwitch::Add(const Json& rules)
{
  // Every rule is parsed before the lock is taken, so one bad rule in an array throws and adds
  // none of them.
  std::vector<Fault> parsed;
  if (rules.is_array())
    for (const Json& rule : rules)
      parsed.push_back(ParseRule(rule));
  else
    parsed.push_back(ParseRule(rules));
  std::lock_guard lock(mutex_);
  rules_.insert(rules_.end(), parsed.begin(), parsed.end());
}

void FaultSwitch::Clear()
{
  std::lock_guard lock(mutex_);
  rules_.clear();
}

std::optional<Fault> FaultSwitch::Take(const std::string& op, const std::string& seizoNo)
{
  std::lock_guard lock(mutex_);
  // The first matching rule in insertion order wins. Matching is exact string equality, so a "*"
  // rule is found only when the caller passes "*" itself.
  for (auto it = rules_.begin(); it != rules_.end(); ++it) {
    if (it->op != op || it->seizoNo != seizoNo)
      continue;
    // The copy is taken before the decrement, so the caller sees the count as it was before this
    // use. A rule with count 3 serves three calls and is erased on the third.
    Fault taken = *it;
    // Erasing invalidates it, which is harmless because the function returns at once.
    if (--it->count <= 0)
      rules_.erase(it);
    return taken;
  }
  return std::nullopt;
}

void DropConnection(const httplib::Request& req, int serverPort)
{
  // The request does not carry its socket: find the connected socket of this
  // process whose peer is the request's peer and shut it down, so that the
  // answer the server writes afterwards goes nowhere.
  std::error_code ec;
  // With the error_code overload, an unreadable /proc/self/fd gives an empty loop and nothing is
  // dropped.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    const int fd = std::atoi(entry.path().filename().c_str());
    struct stat info{};
    if (fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode))
      continue;
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0)
      continue;
    // The local-port check keeps a socket that only shares the peer's address and port, but not
    // this server's port, from being shut down.
    if (SamePeer(peer, req.remote_addr, req.remote_port) && LocalPort(fd) == serverPort) {
      ::shutdown(fd, SHUT_RDWR);
      return;
    }
  }
}

}  // namespace appserver
