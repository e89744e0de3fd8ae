#include "component/sse_thread.h"

#include <QStringDecoder>

#include <algorithm>
#include <chrono>

#include "component/hv_session.h"
#include "util/orvel_messages.h"
#include "platform/exception.h"
#include "platform/http_client.h"
#include "platform/threads.h"

namespace {

// An event that never ends is dropped rather than kept growing.
constexpr qsizetype kMaxEventBytes = 1024 * 1024;

// Tests only: see TSSEThread::SetMomentHookForTests.
std::function<void(TSSEThread::TMoment)> GMomentHook;

// The end of the first event in Buffer (the index after its blank line)
// and where its text ends; -1 when no event is complete yet.
qsizetype EventEnd(const QByteArray& Buffer, qsizetype& TextEnd)
{
    qsizetype best = -1;
    qsizetype length = 0;
    for (const char* separator : {"\r\n\r\n", "\n\n", "\r\r"}) {
        const qsizetype p = Buffer.indexOf(separator);
        if (p >= 0 && (best < 0 || p < best)) {
            best = p;
            length = static_cast<qsizetype>(qstrlen(separator));
        }
    }
    if (best < 0)
        return -1;
    TextEnd = best;
    return best + length;
}

bool HasDataLine(const QString& Event)
{
    const QStringList lines = Event.split(QLatin1Char('\n'));
    return std::any_of(lines.begin(), lines.end(), [](const QString& line) {
        return line.startsWith(QLatin1String("data:"));
    });
}

} // namespace

TSSEThread::TSSEThread(bool, const QString& url, TWorkEvent WorkEvent) : FUrl(url), FWorkEvent(std::move(WorkEvent))
{
}

TSSEThread::~TSSEThread()
{
    Finish();
    std::unique_lock lock(FMutex);
    FChanged.wait(lock, [this] { return !FRunning; });
}

QString TSSEThread::Msg() const
{
    std::lock_guard lock(FMutex);
    return FMsg;
}

QString TSSEThread::ErrorText() const
{
    std::lock_guard lock(FMutex);
    return FErrorText;
}

bool TSSEThread::Ended() const
{
    std::lock_guard lock(FMutex);
    return !FRunning;
}

namespace {

long long SteadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The Retry-After of an answer in ms (its seconds form), -1 when it has
// none that can be read.
int RetryAfterMs(const plat::THttpResponse& Response)
{
    bool ok = false;
    const long long seconds = Response.Header("Retry-After").trimmed().toLongLong(&ok);
    if (!ok || seconds < 0)
        return -1;
    return static_cast<int>(std::min<long long>(seconds, 3600) * 1000);
}

} // namespace

bool TSSEThread::ReceivedWithin(int Ms) const
{
    const long long last = FLastReceiveMs.load();
    return last != 0 && !Ended() && SteadyMs() - last < Ms;
}

bool TSSEThread::HeardWithin(int Ms) const
{
    const long long last = FLastHeardMs.load();
    return last != 0 && !Ended() && SteadyMs() - last < Ms;
}

void TSSEThread::Finish()
{
    // Set under the lock, so that a pause between its look at the flag and
    // its wait cannot miss the notification.
    std::lock_guard lock(FMutex);
    FFinished = true;
    FChanged.notify_all();
}

void TSSEThread::SetMomentHookForTests(std::function<void(TMoment)> Hook)
{
    GMomentHook = std::move(Hook);
}

bool TSSEThread::Pause(int Ms)
{
    std::unique_lock lock(FMutex);
    return !FChanged.wait_for(lock, std::chrono::milliseconds(Ms), [this] {
        const bool finished = FFinished.load();
        if (!finished && GMomentHook)
            GMomentHook(TMoment::PauseLooked);
        return finished;
    });
}

void TSSEThread::Execute(plat::THttpClient* HttpClient, const QString& AURL)
{
    if (!HttpClient)
        throw EArgumentException(QStringLiteral("The event stream needs an HTTP client"));
    IHVSession* session = HVSession();
    if (!session)
        throw Exception(QStringLiteral("No session to follow the event stream with"));
    {
        std::lock_guard lock(FMutex);
        if (FRunning)
            return;
        FRunning = true;
        FBuffer.clear();
        FErrorText.clear();
    }
    FFinished = false;
    FLastStatus = 0;
    FHttp = HttpClient;

    FHttp->SetHeader(QStringLiteral("Cache-Control"), QStringLiteral("no-cache"));
    FHttp->SetHeader(QStringLiteral("Accept"), QStringLiteral("text/event-stream"));
    if (session->TokenType() == QLatin1String("Bearer")) {
        FHttp->RemoveHeader(QStringLiteral("SESSIONID"));
        FHttp->SetHeader(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + session->SessionID());
    } else {
        FHttp->RemoveHeader(QStringLiteral("Authorization"));
        FHttp->SetHeader(QStringLiteral("SESSIONID"), session->SessionID());
    }
    FHttp->SetHeader(QStringLiteral("Connection"), QStringLiteral("keep-alive"));
    FHttp->CollectBody = false;
    // A stream may stay silent between events for longer than a request may
    // stall; Finish and the reconnect rules end it instead.
    FStallTimeoutBefore = FHttp->StallTimeout();
    FHttp->SetStallTimeout(0);
    FHttp->OnReceive = [this](plat::THttpClient*, const QByteArray& chunk) { return OnReceive(chunk); };
    // Looked at every 50 ms also while the stream is silent, so Finish ends
    // the running GET at once.
    FHttp->OnProgress = [this](plat::THttpClient*) { return !FFinished.load(); };

    const QString url = session->RestURL() + AURL;
    plat::RunTask([this, url] { Run(url); });
}

void TSSEThread::Run(const QString& URL)
{
    int failures = 0;
    int pause = ReconnectPauseMs;
    auto failed = [&] {
        ++failures;
        if (failures >= MaxFailures)
            return false;
        const bool goOn = Pause(pause);
        pause = std::min(pause * 2, MaxReconnectPauseMs);
        return goOn;
    };

    try {
        while (!FFinished) {
            {
                std::lock_guard lock(FMutex);
                FBuffer.clear();
            }
            plat::THttpResponse response;
            try {
                response = FHttp->Get(URL);
            } catch (const EHttpTransportError& e) {
                if (FFinished)
                    break;
                {
                    std::lock_guard lock(FMutex);
                    FErrorText = e.Message();
                }
                if (!failed())
                    break;
                continue;
            }
            FLastStatus = response.StatusCode;
            if (response.IsErrorStatus()) {
                const QString body = QString::fromUtf8(response.Body);
                {
                    std::lock_guard lock(FMutex);
                    FErrorText = body.isEmpty() ? response.StatusLine : body;
                }
                if (response.StatusCode == 403) {
                    // Whoever owns the reader may free it on the main thread;
                    // the window is posted there, never waited for.
                    plat::Queue([body] { gloOrvelLib_ShowTextWindow(body); });
                    break;
                }
                if (response.StatusCode == 401 || response.StatusCode == 500)
                    break;
                // A refusal for load: asked again when the server says, and
                // no failure (the server is there).
                const int retryAfterMs = RetryAfterMs(response);
                if ((response.StatusCode == 429 || response.StatusCode == 503) && retryAfterMs >= 0) {
                    FLastHeardMs = SteadyMs();
                    if (!Pause(std::clamp(retryAfterMs, ReconnectPauseMs, MaxReconnectPauseMs)))
                        break;
                    continue;
                }
                if (!failed())
                    break;
                continue;
            }
            // The server closed the stream after a good answer: follow it again.
            failures = 0;
            pause = ReconnectPauseMs;
            if (!Pause(ReconnectPauseMs))
                break;
        }
    } catch (...) {
        std::lock_guard lock(FMutex);
        FErrorText = QStringLiteral("The event stream failed");
    }

    FHttp->OnReceive = nullptr;
    FHttp->OnProgress = nullptr;
    FHttp->CollectBody = true;
    FHttp->SetStallTimeout(FStallTimeoutBefore);
    // Ended and notified under the lock: whoever sees the reader ended (or
    // wakes in the destructor) may free it at once, and the task must not
    // touch it after that.
    std::lock_guard lock(FMutex);
    FRunning = false;
    if (GMomentHook)
        GMomentHook(TMoment::Ending);
    FChanged.notify_all();
}

bool TSSEThread::OnReceive(const QByteArray& Chunk)
{
    if (FFinished)
        return false;
    FLastReceiveMs = SteadyMs();
    FLastHeardMs = FLastReceiveMs.load();
    // Only a success answer's body arrives here (the client keeps an error
    // body apart).
    QList<QString> events;
    {
        std::lock_guard lock(FMutex);
        FBuffer.append(Chunk);
        for (;;) {
            qsizetype textEnd = 0;
            const qsizetype end = EventEnd(FBuffer, textEnd);
            if (end < 0)
                break;
            QByteArray raw = FBuffer.left(textEnd);
            FBuffer.remove(0, end);
            raw.replace("\r\n", "\n");
            raw.replace('\r', '\n');
            QStringDecoder decoder(QStringDecoder::Utf8);
            events << decoder.decode(raw);
        }
        if (FBuffer.size() > kMaxEventBytes)
            FBuffer.clear();
    }
    for (const QString& event : events) {
        if (!HasDataLine(event))
            continue;
        {
            std::lock_guard lock(FMutex);
            FMsg = event;
        }
        if (FWorkEvent)
            FWorkEvent(this);
        if (FFinished)
            return false;
    }
    return true;
}
