/*
 * Runs an HTTP or HTTPS server on loopback that answers each request from a queue of scripted
 * answers and records every request it receives. The constructor routes all methods to
 * TImpl::Handle, starts the server on its own thread and waits until it listens. Handle records
 * the request, then picks an answer under the shared mutex: an exact key is tried first, then the
 * longest matching prefix, and a queue's last answer repeats. It then delays, drops, streams or
 * sends that answer. The destructor sets Stopped and wakes every wait before the server is stopped
 * and its thread joined.
 */
#include "scripted_server.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <gtest/gtest.h>
#include <httplib.h>

namespace {

// Finds the accepted socket of the request by its two port numbers and shuts
// it down, so that the client sees the connection end without an answer.
// The server library does not hand its sockets to handlers.
void ShutDownConnection(int localPort, int remotePort)
{
    // Only descriptors below the soft open-file limit, capped at 65536, are tried. Descriptors
    // that are not IPv4 sockets fail one of the two checks below and are skipped.
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    const int maxFd = static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 65536));
    for (int fd = 0; fd < maxFd; ++fd) {
        sockaddr_in local{};
        sockaddr_in peer{};
        socklen_t localLen = sizeof local;
        socklen_t peerLen = sizeof peer;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLen) != 0 || local.sin_family != AF_INET)
            continue;
        if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLen) != 0)
            continue;
        // Both ports must match in this order. A client socket in this same process holds the two
        // ports the other way round, so it is never the one shut down.
        if (ntohs(local.sin_port) == localPort && ntohs(peer.sin_port) == remotePort) {
            shutdown(fd, SHUT_RDWR);
            return;
        }
    }
}

// Headers the server library adds to every request it hands over.
bool IsServerPseudoHeader(const std::string& name)
{
    return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

// The match ignores case and the first match wins. found is optional, so an absent header can be
// told apart from one with an empty value.
QByteArray FindHeader(const QList<QPair<QByteArray, QByteArray>>& headers, const QByteArray& name, bool* found)
{
    for (const auto& h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0) {
            if (found)
                *found = true;
            return h.second;
        }
    }
    if (found)
        *found = false;
    return QByteArray();
}

TScriptedAnswer Answer(int status, const char* contentType, const std::string& body)
{
    TScriptedAnswer a;
    a.Status = status;
    a.ContentType = contentType;
    a.Body = body;
    return a;
}

} // namespace

TScriptedAnswer TScriptedAnswer::Json(int status, const std::string& body)
{
    return Answer(status, "application/json; charset=utf-8", body);
}

TScriptedAnswer TScriptedAnswer::Html(int status, const std::string& body)
{
    return Answer(status, "text/html; charset=utf-8", body);
}

TScriptedAnswer TScriptedAnswer::Text(int status, const std::string& body)
{
    return Answer(status, "text/plain; charset=utf-8", body);
}

// Each piece is a text and the pause in milliseconds before it is sent. holdOpen keeps the stream
// open after the last piece.
TScriptedAnswer TScriptedAnswer::Stream(int status, const std::string& contentType,
                                        const QList<QPair<std::string, int>>& pieces, bool holdOpen)
{
    TScriptedAnswer a;
    a.Status = status;
    a.ContentType = contentType;
    a.Pieces = pieces;
    a.HoldOpen = holdOpen;
    return a;
}

TScriptedAnswer TScriptedAnswer::Dropped(int delayMs)
{
    TScriptedAnswer a;
    a.Drop = true;
    a.DelayMs = delayMs;
    return a;
}

// The header is appended, so a repeated name is sent twice. It returns *this so that calls can be
// chained onto the factories.
TScriptedAnswer& TScriptedAnswer::WithHeader(const std::string& name, const std::string& value)
{
    Headers.append({name, value});
    return *this;
}

// This replaces any earlier delay, including the one given to Dropped.
TScriptedAnswer& TScriptedAnswer::WithDelay(int ms)
{
    DelayMs = ms;
    return *this;
}

QByteArray TRecordedRequest::Header(const QByteArray& name) const
{
    return FindHeader(Headers, name, nullptr);
}

bool TRecordedRequest::HasHeader(const QByteArray& name) const
{
    bool found = false;
    FindHeader(Headers, name, &found);
    return found;
}

struct TScriptedServer::TImpl
{
    struct TQueue
    {
        // Shared with the handlers that send them: a large body is sent from
        // where it is scripted, never copied for a request.
        QList<std::shared_ptr<const TScriptedAnswer>> Answers;
        // Next stops at the answer count, so once the queue is used up its last answer repeats.
        qsizetype Next = 0;
    };

    TMode Mode = smHttps;
    std::unique_ptr<httplib::Server> Server;
    std::thread Thread;
    int Port = 0;

    mutable std::mutex Mutex;
    std::condition_variable Stopping;
    bool Stopped = false;
    std::map<std::string, TQueue> Exact;   // key: METHOD + " " + path
    std::map<std::string, TQueue> Prefix;  // same key form
    // Requests are kept in arrival order, including those that got the 404 answer.
    QList<TRecordedRequest> Requests;

    // The next answer for the request, or a 404 when nothing is scripted.
    std::shared_ptr<const TScriptedAnswer> Pick(const std::string& method, const std::string& path)
    {
        std::lock_guard lock(Mutex);
        const std::string key = method + " " + path;
        TQueue* queue = nullptr;
        if (auto it = Exact.find(key); it != Exact.end()) {
            queue = &it->second;
        } else {
            size_t best = 0;
            for (auto& [prefix, q] : Prefix) {
                // The longest matching prefix wins. With the prefixes "GET /api" and "GET
                // /api/lock", the key "GET /api/lock/seizomst/3" takes the second queue.
                if (key.compare(0, prefix.size(), prefix) == 0 && prefix.size() > best) {
                    best = prefix.size();
                    queue = &q;
                }
            }
        }
        if (!queue || queue->Answers.isEmpty())
            return std::make_shared<const TScriptedAnswer>(TScriptedAnswer::Text(404, "No script for " + key));
        // Worked through: with a queue of A and B, requests get A, then B, then B on every later
        // request.
        std::shared_ptr<const TScriptedAnswer> answer = queue->Answers.at(std::min(queue->Next, queue->Answers.size() - 1));
        if (queue->Next < queue->Answers.size())
            ++queue->Next;
        return answer;
    }

    void Handle(const httplib::Request& req, httplib::Response& res)
    {
        TRecordedRequest recorded;
        recorded.Method = QString::fromStdString(req.method);
        const std::string& target = req.target;
        // Only the path, with the query cut off, is matched against the scripts; the query is kept
        // apart in the record.
        const size_t question = target.find('?');
        const std::string path = target.substr(0, question);
        recorded.Path = QString::fromStdString(path);
        recorded.Query = question == std::string::npos ? QString() : QString::fromStdString(target.substr(question + 1));
        for (const auto& [name, value] : req.headers) {
            if (!IsServerPseudoHeader(name))
                recorded.Headers.append({QByteArray::fromStdString(name), QByteArray::fromStdString(value)});
        }
        recorded.Body = QByteArray::fromStdString(req.body);
        {
            std::lock_guard lock(Mutex);
            // The request is recorded before an answer is picked or delayed, so a test can see it
            // while its answer is still pending.
            Requests.append(recorded);
        }

        const std::shared_ptr<const TScriptedAnswer> picked = Pick(req.method, path);
        const TScriptedAnswer& answer = *picked;
        // The callback runs on the server's thread, outside the mutex and before any delay.
        if (answer.OnArrival)
            answer.OnArrival(recorded);
        if (answer.DelayMs > 0) {
            std::unique_lock lock(Mutex);
            // The predicate ends the delay early once the destructor sets Stopped, and the answer
            // then goes on as usual.
            Stopping.wait_for(lock, std::chrono::milliseconds(answer.DelayMs), [this] { return Stopped; });
        }
        if (answer.Drop) {
            // The status is set for the library only, because the socket is already shut down by
            // then.
            ShutDownConnection(req.local_port, req.remote_port);
            res.status = 500;
            return;
        }
        res.status = answer.Status;
        for (const auto& [name, value] : answer.Headers)
            res.set_header(name, value);
        if (!answer.Pieces.isEmpty() || answer.HoldOpen) {
            // The index is kept in a shared_ptr so that it survives from one provider call to the
            // next and is shared by copies of the lambda.
            auto next = std::make_shared<qsizetype>(0);
            res.set_chunked_content_provider(
                answer.ContentType.empty() ? "application/octet-stream" : answer.ContentType,
                [this, picked, next](size_t, httplib::DataSink& sink) {
                    const TScriptedAnswer& answer = *picked;
                    if (*next < answer.Pieces.size()) {
                        const auto& [text, pause] = answer.Pieces.at((*next)++);
                        std::unique_lock lock(Mutex);
                        // The wait returns true only when the server is stopping, and returning
                        // false then ends the stream.
                        if (Stopping.wait_for(lock, std::chrono::milliseconds(pause), [this] { return Stopped; }))
                            return false;
                        lock.unlock();
                        return sink.write(text.data(), text.size());
                    }
                    // Returning false here ends the connection without the chunked body's
                    // terminating chunk.
                    if (answer.CutAfterPieces)
                        return false;
                    if (!answer.HoldOpen) {
                        sink.done();
                        return true;
                    }
                    // Held open: look every 50 ms whether the server stops or
                    // the client has gone.
                    std::unique_lock lock(Mutex);
                    if (Stopping.wait_for(lock, std::chrono::milliseconds(50), [this] { return Stopped; }))
                        return false;
                    return sink.is_writable();
                });
            return;
        }
        if (answer.Body.empty()) {
            if (!answer.ContentType.empty())
                res.set_content(answer.Body, answer.ContentType.c_str());
            return;
        }
        // The body is sent from the shared answer without a copy, at most 64 KiB per call, and the
        // library asks again from the new offset. A 150 KiB body goes out as 64, 64 and 22 KiB.
        res.set_content_provider(
            answer.Body.size(), answer.ContentType.empty() ? "" : answer.ContentType.c_str(),
            [picked](size_t offset, size_t length, httplib::DataSink& sink) {
                return sink.write(picked->Body.data() + offset, std::min<size_t>(length, 64 * 1024));
            });
        // When the script gives no content type, the response carries no Content-Type header at
        // all.
        if (answer.ContentType.empty())
            res.headers.erase("Content-Type");
    }
};

TScriptedServer::TScriptedServer(TMode mode) : FImpl(std::make_unique<TImpl>())
{
    FImpl->Mode = mode;
    if (mode == smHttps)
        FImpl->Server = std::make_unique<httplib::SSLServer>(QTX_TEST_CERT_DIR "/server.pem", QTX_TEST_CERT_DIR "/server.key");
    else if (mode == smHttpsClientCert)
        FImpl->Server = std::make_unique<httplib::SSLServer>(QTX_TEST_CERT_DIR "/server.pem", QTX_TEST_CERT_DIR "/server.key",
                                                             QTX_TEST_CERT_DIR "/ca.pem");
    else
        FImpl->Server = std::make_unique<httplib::Server>();
    if (!FImpl->Server->is_valid())
        throw std::runtime_error("The scripted server could not load its certificate");

    httplib::Server& server = *FImpl->Server;
    // The raw TImpl pointer stays valid because the destructor joins the server thread before
    // FImpl is destroyed.
    const auto handler = [impl = FImpl.get()](const httplib::Request& req, httplib::Response& res) { impl->Handle(req, res); };
    server.Get(".*", handler);
    server.Post(".*", handler);
    server.Put(".*", handler);
    server.Patch(".*", handler);
    server.Delete(".*", handler);
    server.Options(".*", handler);
    server.set_keep_alive_timeout(2);
    // Without it, headers and body written separately wait for delayed ACKs.
    server.set_tcp_nodelay(true);

    FImpl->Port = server.bind_to_any_port("127.0.0.1");
    if (FImpl->Port <= 0)
        throw std::runtime_error("The scripted server found no free port");
    FImpl->Thread = std::thread([&server] { server.listen_after_bind(); });
    // Busy-waits so that tests can connect as soon as the constructor returns.
    while (!server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TScriptedServer::~TScriptedServer()
{
    {
        std::lock_guard lock(FImpl->Mutex);
        // Stopped is set and all waiters are woken before stop(), so no handler stays asleep in a
        // delay or a stream while the server shuts down.
        FImpl->Stopped = true;
    }
    FImpl->Stopping.notify_all();
    FImpl->Server->stop();
    if (FImpl->Thread.joinable())
        FImpl->Thread.join();
}

int TScriptedServer::Port() const
{
    return FImpl->Port;
}

QString TScriptedServer::BaseUrl() const
{
    // Both TLS modes give an https URL.
    return QStringLiteral("%1://127.0.0.1:%2").arg(FImpl->Mode != smHttp ? QStringLiteral("https") : QStringLiteral("http")).arg(FImpl->Port);
}

QString TScriptedServer::CaFile()
{
    return QStringLiteral(QTX_TEST_CERT_DIR "/ca.pem");
}

void TScriptedServer::Script(const QString& method, const QString& path, const TScriptedAnswer& answer, bool prefix)
{
    std::lock_guard lock(FImpl->Mutex);
    // The method is upper-cased, so "get" and "GET" script the same key. A second script for a key
    // is queued behind the first rather than replacing it.
    const std::string key = method.toUpper().toStdString() + " " + path.toStdString();
    (prefix ? FImpl->Prefix : FImpl->Exact)[key].Answers.append(std::make_shared<const TScriptedAnswer>(answer));
}

void TScriptedServer::Reset()
{
    // Requests already being handled keep the answers they picked, because those answers are held
    // by shared pointers.
    std::lock_guard lock(FImpl->Mutex);
    FImpl->Exact.clear();
    FImpl->Prefix.clear();
    FImpl->Requests.clear();
}

QList<TRecordedRequest> TScriptedServer::Requests() const
{
    std::lock_guard lock(FImpl->Mutex);
    return FImpl->Requests;
}

int TScriptedServer::RequestCount() const
{
    std::lock_guard lock(FImpl->Mutex);
    return static_cast<int>(FImpl->Requests.size());
}

TRecordedRequest TScriptedServer::LastRequest() const
{
    std::lock_guard lock(FImpl->Mutex);
    if (FImpl->Requests.isEmpty()) {
        // This records a non-fatal test failure and returns an empty request instead of aborting.
        ADD_FAILURE() << "The scripted server has received no request";
        return TRecordedRequest();
    }
    return FImpl->Requests.last();
}
