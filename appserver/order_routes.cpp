#include "order_routes.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include <httplib.h>
#include <sqlite3.h>

#include "fault_switch.h"
#include "guarded_server.h"
#include "order_read.h"
#include "order_save.h"
#include "progress_stream.h"
#include "server_clock.h"
#include "server_util.h"
#include "session_store.h"

namespace appserver {

namespace {

// A whole id of 1 to 18 digits, 0 otherwise.
long long DigitsId(const std::string& text)
{
  if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos)
    return 0;
  return std::stoll(text);
}

enum class FaultOutcome { Serve, Done, DropAfter, CutAnswer, GatewayAfter };

// The page a gateway in between answers with: no JSON error of the server.
void GatewayPage(httplib::Response& res, int status)
{
  res.status = status;
  res.set_content("<html><head><title>" + std::to_string(status) + " Gateway</title></head><body><h1>" +
                      std::to_string(status) + " Gateway</h1></body></html>\n",
                  "text/html");
}

// Applies a test fault to a request before its work: answers a status or drops
// the connection (Done), waits (Serve), or asks the caller to drop after its
// work (DropAfter) or to cut its answer off (CutAnswer).
FaultOutcome ApplyFault(const OrderRoutesContext& c, const std::string& op, const std::string& seizoNo,
                        const httplib::Request& req, httplib::Response& res, std::string* other = nullptr,
                        int* status = nullptr)
{
  if (!c.faults || seizoNo.empty())
    return FaultOutcome::Serve;
  const auto fault = c.faults->Take(op, seizoNo);
  if (!fault)
    return FaultOutcome::Serve;
  if (fault->action == "answer-other") {
    if (other)
      *other = fault->other;
    return FaultOutcome::Serve;
  }
  if (fault->retryAfter >= 0)
    res.set_header("Retry-After", std::to_string(fault->retryAfter));
  if (fault->action == "status")
    throw RequestError(fault->status, fault->field.empty() ? "fault" : fault->field,
                       fault->message.empty() ? "a test fault refused the " + op + " of " + seizoNo : fault->message);
  if (fault->action == "gateway") {
    GatewayPage(res, fault->status);
    return FaultOutcome::Done;
  }
  if (fault->action == "gateway-after") {
    if (status)
      *status = fault->status;
    return FaultOutcome::GatewayAfter;
  }
  if (fault->action == "delay") {
    std::this_thread::sleep_for(std::chrono::milliseconds(fault->delayMs));
    return FaultOutcome::Serve;
  }
  if (fault->action == "cut")
    return FaultOutcome::CutAnswer;
  if (fault->action == "drop-before") {
    // With delayMs the request is held that long first (a save the client
    // is killed or stopped during, never stored).
    if (fault->delayMs > 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(fault->delayMs));
    DropConnection(req, c.port());
    res.status = 500;
    res.set_content("{}", kJsonContentType);
    return FaultOutcome::Done;
  }
  return FaultOutcome::DropAfter;
}

// An order's answer up to this size goes whole, with its length; a larger
// one is streamed as it is read, in pieces of kPieceBytes. The library
// copies a piece twice into its chunk, growing the copy by doubling: a
// piece of 64 KiB made that copy a block of 128 KiB or more, which the
// allocator maps and unmaps on its own every time (page faults and TLB
// flushes on every core, four fifths of the read's CPU on a busy machine).
constexpr size_t kWholeAnswerBytes = 256 * 1024;
constexpr size_t kPieceBytes = 32 * 1024;

// Answers with the order as it is read (chunked): its first piece now, the
// rest a piece at a time as the client takes them, so that the server holds
// a piece and the read's rows whatever the order's size. The read ends when
// its client goes or the server stops (looked at before every piece); a
// failure after the head cuts the answer off, which its client sees as a
// transfer that broke.
void StreamOrder(httplib::Response& res, std::unique_ptr<Connection> db, std::shared_ptr<OrderAnswer> answer,
                 std::string first)
{
  struct Read {
    std::unique_ptr<Connection> db;  // outlives the answer's statements
    std::shared_ptr<OrderAnswer> answer;
    std::string piece;
    bool more = true;
  };
  auto read = std::make_shared<Read>();
  read->db = std::move(db);
  read->answer = std::move(answer);
  read->piece = std::move(first);
  res.set_chunked_content_provider(kJsonContentType, [read](size_t, httplib::DataSink& sink) {
    // A client that went ends the read here, before its next piece is read.
    // This look only saves that piece: what bounds the read of a client that
    // went is the library, which ends a chunked answer at the first write
    // that fails (after the client closed, the second at the latest: the
    // first goes into the kernel and draws the client's reset), so the read
    // goes at most two pieces past the client's going with the look or
    // without it (OrderReadStreamTest.AReadWhoseClientWentStops holds for
    // both).
    if (GuardedServer::CurrentClientGone())
      return false;
    if (!read->piece.empty() && !sink.write(read->piece.data(), read->piece.size()))
      return false;
    read->piece.clear();
    if (!read->more) {
      read->answer.reset();  // the read transaction ends with the answer
      sink.done();
      return true;
    }
    try {
      read->more = read->answer->Next(read->piece, kPieceBytes);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "hv-appserver: an order read failed after its first bytes: %s\n", e.what());
      return false;
    }
    return true;
  });
}

}  // namespace

void RegisterOrderRoutes(httplib::Server& server, std::shared_ptr<OrderRoutesContext> context)
{
  const auto ctx = context;

  server.Get(R"(/api/processeditor/v2/([^/]*))", [ctx](const httplib::Request& req, httplib::Response& res) {
    ctx->guard(req, res, [&] {
      ctx->requireSession(req, 0);
      const long long id = DigitsId(req.matches[1]);
      if (id <= 0)
        throw RequestError(400, "id", "the order id must be digits");
      auto db = std::make_unique<Connection>(ctx->dbPath, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
      FaultOutcome outcome = FaultOutcome::Serve;
      long long answered = id;
      if (ctx->faults) {
        std::string other;
        if (const auto number = OrderNumberOfId(db->Get(), id))
          outcome = ApplyFault(*ctx, "read", *number, req, res, &other);
        if (outcome == FaultOutcome::Done)
          return;
        if (!other.empty()) {
          Statement st(db->Get(), "SELECT ID FROM SEIZOMST WHERE SEIZONO = ?");
          st.Bind(1, other);
          if (st.Step())
            answered = st.Int(0);
        }
      }
      auto answer = std::make_shared<OrderAnswer>(db->Get(), answered);
      if (!answer->Found())
        throw RequestError(404, "id", "no order with this id");
      if (outcome == FaultOutcome::CutAnswer) {
        // The whole length announced, half of the body sent, then the
        // connection closed: a transfer cut off on its way.
        auto text = std::make_shared<std::string>();
        while (answer->Next(*text, std::string::npos)) {
        }
        res.set_content_provider(text->size(), kJsonContentType,
                                 [text](size_t offset, size_t, httplib::DataSink& sink) {
                                   if (offset == 0)
                                     sink.write(text->data(), text->size() / 2);
                                   return false;
                                 });
        return;
      }
      std::string first;
      if (!answer->Next(first, kWholeAnswerBytes) || outcome == FaultOutcome::DropAfter) {
        // A small order goes with its length, as any small answer.
        while (answer->Next(first, std::string::npos)) {
        }
        res.set_content(std::move(first), kJsonContentType);
        if (outcome == FaultOutcome::DropAfter)
          DropConnection(req, ctx->port());
        return;
      }
      StreamOrder(res, std::move(db), std::move(answer), std::move(first));
    });
  });

  server.Post(R"(/api/lock/seizomst/(\d{1,18}))", [ctx](const httplib::Request& req, httplib::Response& res) {
    ctx->guard(req, res, [&] {
      const long long logId = DigitsId(req.matches[1]);
      const Session session = ctx->requireSession(req, logId);
      if (session.logId != logId)
        throw RequestError(403, "logid", "not the log id of this session");
      const Json body = ParseJsonBody(req.body, ctx->bodyLimits);
      if (!body.is_array() || body.size() != 1 || !body[0].is_object())
        throw RequestError(400, "body", "the body must be an array holding one object");
      const auto idMember = body[0].find("id");
      if (idMember == body[0].end() || !idMember->is_string() || DigitsId(idMember->get<std::string>()) <= 0)
        throw RequestError(400, "id", "\"id\" must be the order id as a string of digits");
      const long long orderId = DigitsId(idMember->get<std::string>());
      std::string number;
      {
        Connection db(ctx->dbPath, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
        const auto found = OrderNumberOfId(db.Get(), orderId);
        if (!found)
          throw RequestError(404, "id", "no order with this id");
        number = *found;
      }
      const FaultOutcome outcome = ApplyFault(*ctx, "lock", number, req, res);
      if (outcome == FaultOutcome::Done)
        return;
      SessionStore::LockHolderSession holder;
      switch (ctx->sessions->Lock(session.logId, orderId, &holder)) {
        case SessionStore::LockResult::Locked:
          break;
        case SessionStore::LockResult::HeldByOther: {
          // The refusal names the session that holds the order and when the
          // server drops it (with its locks) unless it calls again.
          Json body;
          body["errorDetails"]["errorField"] = "id";
          body["errorDetails"]["errorMessage"] = "the order " + number + " is being edited in another session";
          body["errorDetails"]["lockHolder"] = Json{{"logId", holder.logId},
                                                    {"lastCall", ServerClock::LocalText(holder.lastCall)},
                                                    {"dropAt", ServerClock::LocalText(holder.dropAt)}};
          res.status = 423;
          res.set_content(DumpJson(body), kJsonContentType);
          return;
        }
        case SessionStore::LockResult::NoSession:
          throw RequestError(401, "session", "no valid session");
      }
      res.set_content(Json{{"id", idMember->get<std::string>()}}.dump(), kJsonContentType);
      if (outcome == FaultOutcome::DropAfter)
        DropConnection(req, ctx->port());
    });
  });

  server.Delete(R"(/api/lock/seizomst/(\d{1,18}))", [ctx](const httplib::Request& req, httplib::Response& res) {
    ctx->guard(req, res, [&] {
      const long long logId = DigitsId(req.matches[1]);
      const Session session = ctx->requireSession(req, logId);
      if (session.logId != logId)
        throw RequestError(403, "logid", "not the log id of this session");
      const FaultOutcome outcome = ApplyFault(*ctx, "release", "*", req, res);
      if (outcome == FaultOutcome::Done)
        return;
      ctx->sessions->ReleaseLocks(session.logId);
      res.set_content("{}", kJsonContentType);
      if (outcome == FaultOutcome::DropAfter)
        DropConnection(req, ctx->port());
    });
  });

  server.Post("/api/processeditor", [ctx](const httplib::Request& req, httplib::Response& res) {
    ctx->guard(req, res, [&] {
      const Session session = ctx->requireSession(req, 0);
      if (DigitsId(req.get_header_value("exelogid")) != session.logId)
        throw RequestError(403, "exelogid", "\"exelogid\" is not the log id of this session");
      // The body is checked and read where it lies (a large one in the file
      // the connection stage wrote it to), never built as a document.
      const auto spooled = GuardedServer::CurrentSpooledBody();
      const BodySource body = spooled ? BodySource::File(spooled->fd, spooled->size) : BodySource::Memory(req.body);
      const BodyIndex index = CheckJsonBody(body, ctx->bodyLimits);
      if (!index.rootObject)
        throw RequestError(400, "body", "the body is not a JSON object");
      int gatewayStatus = 0;
      const FaultOutcome outcome =
          ApplyFault(*ctx, "save", SaveBodyOrderNumber(body, index), req, res, nullptr, &gatewayStatus);
      if (outcome == FaultOutcome::Done)
        return;
      Connection db(ctx->dbPath, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
      // Streams of the order's save progress hear every step as it is
      // written, and the end also when the save is refused or fails.
      const std::string orderNo = SaveBodyOrderNumber(body, index);
      ProgressHub* progress = ctx->progress;
      if (progress)
        progress->BeginSave(orderNo);
      struct EndSave {
        ProgressHub* hub;
        std::string no;
        ~EndSave() { if (hub) hub->EndSave(no); }
      } endSave{progress, orderNo};
      const long long id = SaveOrder(db.Get(), body, index, session, *ctx->sessions, ctx->clock->NowText(),
                                     [&](long long buno, long long koteino) {
                                       if (progress)
                                         progress->Publish(orderNo, buno, koteino);
                                     },
                                     ctx->bodyLimits.stop);
      res.set_content(Json{{"id", id}}.dump(), kJsonContentType);
      if (outcome == FaultOutcome::DropAfter)
        DropConnection(req, ctx->port());
      if (outcome == FaultOutcome::GatewayAfter)
        GatewayPage(res, gatewayStatus);
    });
  });

  if (ctx->faults) {
    server.Post("/api/test/faults", [ctx](const httplib::Request& req, httplib::Response& res) {
      ctx->guard(req, res, [&] {
        const Json body = ParseJsonBody(req.body, ctx->bodyLimits);
        ctx->faults->Add(body);
        res.set_content("{}", kJsonContentType);
      });
    });
    server.Delete("/api/test/faults", [ctx](const httplib::Request& req, httplib::Response& res) {
      ctx->guard(req, res, [&] {
        ctx->faults->Clear();
        res.set_content("{}", kJsonContentType);
      });
    });
  }
}

}  // namespace appserver
