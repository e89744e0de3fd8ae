#include "platform/http_client.h"
#include "platform/http_limits.h"

#include <algorithm>
#include <cerrno>
#include <array>
#include <atomic>
#include <chrono>
#include <exception>
#include <limits>
#include <map>
#include <mutex>

#include <time.h>

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QStringList>
#include <QUrl>

namespace plat {

namespace {

std::atomic<int> GCancelGeneration{0};
std::atomic<int> GDefaultStallTimeout{60000};
// The test switch's stall time-out over the site's (0: none).
std::atomic<int> GStallOverride{0};
std::mutex GSettingNamesMutex;
QString GSilentWaitName;
QString GMaxAnswerName;

// The tail of a limit's message that names its setting; none without a name.
QString NamedSetting(const QString& Name, const QString& Text)
{
    return Name.isEmpty() ? QString() : Text.arg(Name);
}
std::atomic<qint64> GMaxAnswerBytes{kDefaultHttpMaxAnswerBytes};
// The monotonic time (ms) by which every request after the first cancel must
// have ended; 0 before it.
std::atomic<long long> GCancelDeadlineMs{0};
static_assert(std::atomic<int>::is_always_lock_free, "the cancel flag must be usable in a signal handler");
static_assert(std::atomic<long long>::is_always_lock_free, "the cancel deadline must be usable in a signal handler");

constexpr int kAfterCancelConnectMs = 3000;
// What all requests after the first cancel get together.
constexpr int kAfterCancelBudgetMs = 5000;
// The last requests end this long before the budget does: the program's own
// shutdown after them (files, logs, objects) must fit in the budget too.
constexpr int kShutdownTailMs = 300;

// The monotonic time (ms) by which every request must have ended while the
// program starts; 0 for none.
std::atomic<long long> GStartDeadlineMs{0};

// What a request of the start says when the start's time is up.
QString StartTimeText()
{
    return QStringLiteral("The time for the requests of the start has run out");
}

thread_local THttpCancelRules TCancelRules;

std::mutex GObserverMutex;
std::shared_ptr<const THttpRequestObserver> GObserver;
std::shared_ptr<const THttpTransferObserver> GTransferObserver;

// clock_gettime is async-signal-safe, so the signal handler may read it.
long long MonotonicMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Process-wide state: library initialisation, the shared cookie store and
// the CA file setting.
struct TGlobal
{
    CURLSH* Share = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> Locks;
    std::mutex CaMutex;
    QString CaFile;
};

void LockShare(CURL*, curl_lock_data data, curl_lock_access, void* user)
{
    static_cast<TGlobal*>(user)->Locks[static_cast<size_t>(data)].lock();
}

void UnlockShare(CURL*, curl_lock_data data, void* user)
{
    static_cast<TGlobal*>(user)->Locks[static_cast<size_t>(data)].unlock();
}

// Lives until the process ends: client objects held by singletons may still
// run their destructors during static destruction.
TGlobal& Global()
{
    static TGlobal* global = [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        auto* g = new TGlobal;
        g->Share = curl_share_init();
        curl_share_setopt(g->Share, CURLSHOPT_LOCKFUNC, LockShare);
        curl_share_setopt(g->Share, CURLSHOPT_UNLOCKFUNC, UnlockShare);
        curl_share_setopt(g->Share, CURLSHOPT_USERDATA, g);
        curl_share_setopt(g->Share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
        return g;
    }();
    return *global;
}

EHttpTransportError::TKind KindOf(CURLcode code)
{
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
        return EHttpTransportError::hteConnect;
    case CURLE_OPERATION_TIMEDOUT:
        return EHttpTransportError::hteTimeout;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_USE_SSL_FAILED:
        return EHttpTransportError::hteTls;
    case CURLE_ABORTED_BY_CALLBACK:
        return EHttpTransportError::hteAborted;
    default:
        return EHttpTransportError::hteOther;
    }
}

// Blanks, controls and non-ASCII characters are not allowed in a request
// line; everything else, including existing %XX escapes, passes unchanged.
QByteArray NormalizeUrl(const QString& url)
{
    const QByteArray utf8 = url.toUtf8();
    QByteArray out;
    out.reserve(utf8.size());
    static const char hex[] = "0123456789ABCDEF";
    for (const char c : utf8) {
        const auto b = static_cast<unsigned char>(c);
        if (b <= 0x20 || b >= 0x7F) {
            out.append('%');
            out.append(hex[b >> 4]);
            out.append(hex[b & 0x0F]);
        } else {
            out.append(c);
        }
    }
    return out;
}

QString MediaTypeOf(const QString& contentType)
{
    const qsizetype semicolon = contentType.indexOf(QLatin1Char(';'));
    return (semicolon < 0 ? contentType : contentType.left(semicolon)).trimmed();
}

// A request body read from a device as it is sent.
size_t ReadBodySource(char* buffer, size_t size, size_t count, void* user)
{
    auto* source = static_cast<QIODevice*>(user);
    const qint64 read = source->read(buffer, static_cast<qint64>(size * count));
    return read < 0 ? CURL_READFUNC_ABORT : static_cast<size_t>(read);
}

// The library goes back in the body when it must send it again.
int SeekBodySource(void* user, curl_off_t offset, int origin)
{
    auto* source = static_cast<QIODevice*>(user);
    if (origin != SEEK_SET)
        return CURL_SEEKFUNC_CANTSEEK;
    return source->seek(static_cast<qint64>(offset)) ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_FAIL;
}

} // namespace

QByteArray THttpResponse::Header(const QByteArray& name) const
{
    for (const auto& header : Headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return header.second;
    }
    return QByteArray();
}

struct THttpClient::TImpl
{
    CURL* Easy = nullptr;
    CURLM* Multi = nullptr;
    // The trust and identity settings the handles were last used with; a
    // change drops the handles, so that no kept-alive connection or cached
    // TLS session made under the old settings is used again.
    QString TlsKey;
    bool Busy = false;

    // Per-request state, read by the callbacks.
    THttpClient* Owner = nullptr;
    THttpResponse* Response = nullptr;
    QStringList ExtraCaFiles;
    QString CaError;
    bool Aborted = false;
    // The answer's body passed the size limit (set with Aborted).
    bool TooLarge = false;
    qint64 MaxBody = 0;
    qint64 BodyBytes = 0;
    size_t HeaderBytes = 0;
    // An exception thrown by a callback of the caller; carried past the
    // library and thrown again once the request is wound up.
    std::exception_ptr Pending;

    ~TImpl() { Drop(); }

    void Drop()
    {
        if (Multi)
            curl_multi_cleanup(Multi);
        if (Easy)
            curl_easy_cleanup(Easy);
        Multi = nullptr;
        Easy = nullptr;
    }

    void Ensure()
    {
        if (!Easy)
            Easy = curl_easy_init();
        if (!Multi)
            Multi = curl_multi_init();
        if (!Easy || !Multi)
            throw EHttpTransportError(EHttpTransportError::hteOther, QStringLiteral("The HTTP library could not be initialised"));
    }

    static size_t OnHeader(char* data, size_t size, size_t count, void* user)
    {
        auto* self = static_cast<TImpl*>(user);
        const size_t length = size * count;
        self->HeaderBytes += length;
        QByteArray line(data, static_cast<qsizetype>(length));
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        THttpResponse& response = *self->Response;
        if (line.startsWith("HTTP/")) {
            // A new status line starts a new answer (after 100 Continue and the like).
            response.Headers.clear();
            response.StatusLine = QString::fromLatin1(line);
            const QList<QByteArray> parts = line.split(' ');
            response.StatusCode = parts.size() > 1 ? parts.at(1).toInt() : 0;
            const qsizetype first = line.indexOf(' ');
            const qsizetype second = first < 0 ? -1 : line.indexOf(' ', first + 1);
            response.ReasonPhrase = second < 0 ? QString() : QString::fromLatin1(line.mid(second + 1)).trimmed();
        } else if (!line.isEmpty()) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0)
                response.Headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        }
        return length;
    }

    static size_t OnBody(char* data, size_t size, size_t count, void* user)
    {
        auto* self = static_cast<TImpl*>(user);
        const size_t length = size * count;
        self->BodyBytes += static_cast<qint64>(length);
        if (self->MaxBody > 0 && self->BodyBytes > self->MaxBody &&
            (self->Owner->CollectBody || self->Owner->LimitStreamedBody)) {
            // Refused while it arrives: an answer is never held whole past
            // the limit, let alone parsed.
            self->TooLarge = true;
            self->Aborted = true;
            return 0;
        }
        if (self->Owner->CollectBody) {
            QByteArray& body = self->Response->Body;
            // A large answer is received into room of its announced size
            // (bounded by the size limit): growing by doubling would copy it
            // again and again.
            curl_off_t announced = -1;
            if (body.isEmpty() && curl_easy_getinfo(self->Easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) ==
                                      CURLE_OK) {
                constexpr curl_off_t kRoomCap = 256LL * 1024 * 1024;
                const curl_off_t cap = self->MaxBody > 0 ? std::min<curl_off_t>(self->MaxBody, kRoomCap) : kRoomCap;
                if (announced > static_cast<curl_off_t>(length) && announced <= cap)
                    body.reserve(static_cast<qsizetype>(announced));
            }
            body.append(data, static_cast<qsizetype>(length));
        } else if (self->Response->IsErrorStatus()) {
            // An error answer is no stream: its body is kept (capped) and
            // not handed on.
            constexpr qsizetype kErrorBodyCap = 64 * 1024;
            const qsizetype room = kErrorBodyCap - self->Response->Body.size();
            if (room > 0)
                self->Response->Body.append(data, std::min(room, static_cast<qsizetype>(length)));
            return length;
        }
        try {
            if (self->Owner->OnReceive &&
                !self->Owner->OnReceive(self->Owner, QByteArray(data, static_cast<qsizetype>(length)))) {
                self->Aborted = true;
                return 0;
            }
        } catch (...) {
            self->Pending = std::current_exception();
            self->Aborted = true;
            return 0;
        }
        return length;
    }

    // Gives the connection the trusted certificates: the system's and the
    // extra CA files. Reading the system's bundle costs far more than the
    // handshake itself, so the store is built once per set of files (as they
    // are on disk) and shared by every connection that trusts that set.
    static CURLcode OnSslContext(CURL*, void* sslContext, void* user)
    {
        auto* self = static_cast<TImpl*>(user);
        QString error;
        X509_STORE* store = SharedCaStore(self->ExtraCaFiles, error);
        if (!store) {
            self->CaError = error;
            return CURLE_SSL_CACERT_BADFILE;
        }
        SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(sslContext), store);
        return CURLE_OK;
    }

    static X509_STORE* SharedCaStore(const QStringList& Files, QString& Error)
    {
        static std::mutex mutex;
        static std::map<QString, X509_STORE*> stores; // kept for the process
        QString key;
        for (const QString& file : Files) {
            const QFileInfo info(file);
            key += file + u'|' + QString::number(info.size()) + u'|' +
                   QString::number(info.lastModified().toMSecsSinceEpoch()) + u'\n';
        }
        const std::lock_guard<std::mutex> lock(mutex);
        if (const auto it = stores.find(key); it != stores.end())
            return it->second;
        X509_STORE* store = X509_STORE_new();
        if (!store || X509_STORE_set_default_paths(store) != 1) {
            X509_STORE_free(store);
            Error = QStringLiteral("The system's CA certificates cannot be read");
            return nullptr;
        }
        for (const QString& file : Files) {
            if (X509_STORE_load_locations(store, QFile::encodeName(file).constData(), nullptr) != 1) {
                X509_STORE_free(store);
                Error = QStringLiteral("The CA file \"%1\" cannot be read").arg(file);
                return nullptr;
            }
        }
        stores.emplace(key, store);
        return store;
    }
};

THttpClient::THttpClient() : FImpl(std::make_unique<TImpl>()), FStallTimeout(DefaultHttpStallTimeout())
{
    Global();
    FHeaders.append({QStringLiteral("Accept"), QStringLiteral("text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8")});
    FHeaders.append({QStringLiteral("User-Agent"), QStringLiteral("Mozilla/3.0 (compatible; Indy Library)")});
}

THttpClient::~THttpClient() = default;

void THttpClient::SetHeader(const QString& name, const QString& value)
{
    // A line break would let the value start a header of its own.
    const auto breaks = [](const QString& text) { return text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n')); };
    if (name.trimmed().isEmpty() || name.contains(QLatin1Char(':')) || breaks(name) || breaks(value))
        throw EArgumentException(QStringLiteral("The request header \"%1\" cannot be sent as given").arg(name));
    if (value.isEmpty()) {
        RemoveHeader(name);
        return;
    }
    bool found = false;
    for (qsizetype i = 0; i < FHeaders.size();) {
        if (FHeaders[i].first.compare(name, Qt::CaseInsensitive) == 0) {
            if (found) {
                FHeaders.removeAt(i);
                continue;
            }
            FHeaders[i] = {name, value};
            found = true;
        }
        ++i;
    }
    if (!found)
        FHeaders.append({name, value});
}

void THttpClient::RemoveHeader(const QString& name)
{
    FHeaders.removeIf([&](const QPair<QString, QString>& h) { return h.first.compare(name, Qt::CaseInsensitive) == 0; });
}

void THttpClient::ClearHeaders()
{
    FHeaders.clear();
}

bool THttpClient::HasHeader(const QString& name) const
{
    for (const auto& h : FHeaders) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QString THttpClient::Header(const QString& name) const
{
    for (const auto& h : FHeaders) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return QString();
}

QList<QPair<QString, QString>> THttpClient::Headers() const
{
    return FHeaders;
}

void THttpClient::SetClientCertificate(const QString& certFile, const QString& keyFile)
{
    FClientCertFile = certFile;
    FClientKeyFile = keyFile;
}

THttpResponse THttpClient::Get(const QString& url)
{
    return Perform("GET", url, nullptr);
}

THttpResponse THttpClient::Post(const QString& url, const QByteArray& body)
{
    return Perform("POST", url, &body);
}

THttpResponse THttpClient::Post(const QString& url, QIODevice& body)
{
    return Perform("POST", url, nullptr, &body);
}

THttpResponse THttpClient::Delete(const QString& url, const QByteArray& body)
{
    return Perform("DELETE", url, body.isEmpty() ? nullptr : &body);
}

THttpResponse THttpClient::Perform(const char* method, const QString& url, const QByteArray* body, QIODevice* source)
{
    TImpl& impl = *FImpl;
    if (impl.Busy)
        throw Exception(QStringLiteral("The HTTP client is already carrying a request"));
    // A body read from a device goes out from its start, its length known
    // before the first byte.
    const qint64 sentBytes = source ? source->size() : body ? body->size() : 0;
    if (source && !source->seek(0))
        throw Exception(QStringLiteral("Cannot read the request's body: %1").arg(source->errorString()));
    std::shared_ptr<const THttpRequestObserver> observer;
    {
        const std::lock_guard<std::mutex> lock(GObserverMutex);
        observer = GObserver;
    }
    if (observer && *observer)
        (*observer)(method, url);
    // The generation is taken before the thread's rules are asked: a cancel
    // after this point reaches the request in the transfer loop.
    const int generation = GCancelGeneration.load();
    const THttpCancelRules rules = TCancelRules;
    if (generation != 0 && !rules.StartAfterCancel)
        throw EHttpTransportError(EHttpTransportError::hteAborted,
                                  QStringLiteral("No new request is sent while the program ends"));

    QStringList caFiles;
    if (const QString global = HttpCaFile(); !global.isEmpty())
        caFiles.append(global);
    if (!FCaFile.isEmpty())
        caFiles.append(FCaFile);
    const QString tlsKey = caFiles.join(QLatin1Char('\n')) + QLatin1Char('\n') + FClientCertFile + QLatin1Char('\n') + FClientKeyFile;
    if (tlsKey != impl.TlsKey) {
        impl.Drop();
        impl.TlsKey = tlsKey;
    }
    impl.Ensure();

    THttpResponse response;
    impl.Owner = this;
    impl.Response = &response;
    impl.ExtraCaFiles = caFiles;
    impl.CaError.clear();
    impl.Aborted = false;
    impl.TooLarge = false;
    impl.MaxBody = GMaxAnswerBytes.load();
    impl.BodyBytes = 0;
    impl.HeaderBytes = 0;
    impl.Pending = nullptr;

    CURL* easy = impl.Easy;
    // The reset would leak the cookie file list of the previous request, so
    // the list is released first; the cookies live in the shared store.
    curl_easy_setopt(easy, CURLOPT_COOKIEFILE, nullptr);
    curl_easy_reset(easy);
    char errorBuffer[CURL_ERROR_SIZE] = {};
    const QByteArray urlBytes = NormalizeUrl(url);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(easy, CURLOPT_URL, urlBytes.constData());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    if (FFreshConnection)
        curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(easy, CURLOPT_SHARE, Global().Share);
    curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");
    // After a cancel (the program is ending) the requests that still go out
    // share what is left of one short budget.
    int connectTimeout = FConnectTimeout;
    int transferTimeout = FTransferTimeout;
    if (generation != 0) {
        const long long left =
            GCancelDeadlineMs.load() - kShutdownTailMs - std::max(0, rules.ReserveMs) - MonotonicMs();
        if (left <= 0) {
            impl.Response = nullptr;
            throw EHttpTransportError(EHttpTransportError::hteTimeout,
                                      QStringLiteral("The time left for requests while the program ends has run out"));
        }
        const int budget = static_cast<int>(left);
        connectTimeout = std::min(connectTimeout > 0 ? connectTimeout : kAfterCancelConnectMs,
                                  std::min(kAfterCancelConnectMs, budget));
        transferTimeout = transferTimeout > 0 ? std::min(transferTimeout, budget) : budget;
    }
    // Whether the start's deadline, not the request's own time-outs, set
    // how long this request may take: its time-out is then the start's.
    bool startLimited = false;
    if (const long long startDeadline = GStartDeadlineMs.load(); startDeadline != 0) {
        const long long left = startDeadline - MonotonicMs();
        if (left <= 0) {
            impl.Response = nullptr;
            throw EHttpTransportError(EHttpTransportError::hteTimeout,
                                      StartTimeText());
        }
        const int budget = static_cast<int>(std::min<long long>(left, std::numeric_limits<int>::max()));
        startLimited = connectTimeout <= 0 || transferTimeout <= 0 || budget < connectTimeout || budget < transferTimeout;
        connectTimeout = connectTimeout > 0 ? std::min(connectTimeout, budget) : budget;
        transferTimeout = transferTimeout > 0 ? std::min(transferTimeout, budget) : budget;
    }
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connectTimeout));
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(transferTimeout));

    curl_easy_setopt(easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    // The trusted certificates come from OnSslContext alone: libcurl reads no
    // bundle of its own and caches none.
    curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(easy, CURLOPT_CA_CACHE_TIMEOUT, 0L);
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &TImpl::OnSslContext);
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, &impl);
    const QByteArray certFile = QFile::encodeName(FClientCertFile);
    const QByteArray keyFile = QFile::encodeName(FClientKeyFile.isEmpty() ? FClientCertFile : FClientKeyFile);
    if (!FClientCertFile.isEmpty()) {
        curl_easy_setopt(easy, CURLOPT_SSLCERT, certFile.constData());
        curl_easy_setopt(easy, CURLOPT_SSLCERTTYPE, "PEM");
        curl_easy_setopt(easy, CURLOPT_SSLKEY, keyFile.constData());
        curl_easy_setopt(easy, CURLOPT_SSLKEYTYPE, "PEM");
    }

    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &TImpl::OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &impl);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &TImpl::OnBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &impl);

    if (source) {
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(sentBytes));
        curl_easy_setopt(easy, CURLOPT_READFUNCTION, &ReadBodySource);
        curl_easy_setopt(easy, CURLOPT_READDATA, source);
        curl_easy_setopt(easy, CURLOPT_SEEKFUNCTION, &SeekBodySource);
        curl_easy_setopt(easy, CURLOPT_SEEKDATA, source);
    } else if (body) {
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body->constData());
    } else {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    }
    if (qstrcmp(method, "GET") != 0 && qstrcmp(method, "POST") != 0)
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method);

    curl_slist* headerList = nullptr;
    QList<QByteArray> headerLines;
    for (const auto& h : FHeaders)
        headerLines.append(h.first.toUtf8() + ": " + h.second.toUtf8());
    // Suppress what the library would add on its own: a form content type
    // for bodies and the 100-continue handshake for large ones.
    if (!HasHeader(QStringLiteral("Content-Type")))
        headerLines.append("Content-Type:");
    if (!HasHeader(QStringLiteral("Expect")))
        headerLines.append("Expect:");
    for (const QByteArray& line : headerLines)
        headerList = curl_slist_append(headerList, line.constData());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headerList);

    impl.Busy = true;
    CURLcode result = CURLE_OK;
    bool cancelled = false;
    curl_multi_add_handle(impl.Multi, easy);
    auto lastProgress = std::chrono::steady_clock::now();
    // The stall clock restarts whenever a byte goes out or comes in.
    auto lastActivity = lastProgress;
    curl_off_t lastBytes = 0;
    bool stalled = false;
    long long finishBy = 0;
    for (;;) {
        int running = 0;
        const CURLMcode mc = curl_multi_perform(impl.Multi, &running);
        if (mc != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
        if (running == 0)
            break;
        curl_multi_poll(impl.Multi, nullptr, 0, 50, nullptr);
        if (impl.Aborted)
            break;
        if (GCancelGeneration.load() != generation) {
            if (!rules.FinishOnCancel) {
                cancelled = true;
                break;
            }
            // A request that may finish gets the budget less its reserve.
            if (finishBy == 0)
                finishBy = GCancelDeadlineMs.load() - kShutdownTailMs - std::max(0, rules.ReserveMs);
            if (MonotonicMs() >= finishBy) {
                cancelled = true;
                break;
            }
        }
        if (FStallTimeout > 0) {
            curl_off_t up = 0, down = 0;
            curl_easy_getinfo(easy, CURLINFO_SIZE_UPLOAD_T, &up);
            curl_easy_getinfo(easy, CURLINFO_SIZE_DOWNLOAD_T, &down);
            curl_off_t pretransfer = 0;
            curl_easy_getinfo(easy, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
            const auto now = std::chrono::steady_clock::now();
            // Header bytes count too: the body counter alone stays 0 until the body.
            const curl_off_t bytes = up + down + static_cast<curl_off_t>(impl.HeaderBytes);
            if (pretransfer == 0) {
                // Still connecting: that is the connect time-out's to limit.
                lastActivity = now;
            } else if (bytes != lastBytes) {
                lastBytes = bytes;
                lastActivity = now;
            } else if (now - lastActivity >= std::chrono::milliseconds(FStallTimeout)) {
                if (StallExempt && StallExempt(this)) {
                    lastActivity = now;
                } else {
                    stalled = true;
                    break;
                }
            }
        }
        if (OnProgress) {
            const auto now = std::chrono::steady_clock::now();
            if (now - lastProgress >= std::chrono::milliseconds(50)) {
                lastProgress = now;
                try {
                    if (!OnProgress(this)) {
                        cancelled = true;
                        break;
                    }
                } catch (...) {
                    impl.Pending = std::current_exception();
                    break;
                }
            }
        }
    }
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(impl.Multi, &queued)) {
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy)
            result = msg->data.result;
    }
    curl_multi_remove_handle(impl.Multi, easy);
    curl_slist_free_all(headerList);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr);
    impl.Busy = false;
    impl.Response = nullptr;

    if (impl.Pending) {
        impl.Drop();
        std::rethrow_exception(impl.Pending);
    }
    if (stalled || impl.TooLarge) {
        impl.Drop();
        QString silentName, maxName;
        {
            const std::lock_guard<std::mutex> lock(GSettingNamesMutex);
            silentName = GSilentWaitName;
            maxName = GMaxAnswerName;
        }
        if (stalled)
            throw EHttpTransportError(
                EHttpTransportError::hteTimeout,
                QStringLiteral("The server sent nothing for %1 seconds%2")
                    .arg(QString::number(FStallTimeout / 1000.0),
                         NamedSetting(silentName, QStringLiteral(" (the wait for a silent server, set by %1)"))),
                EHttpTransportError::htdSilent);
        const QString mib = QString::number(static_cast<double>(impl.MaxBody) / (1024.0 * 1024.0));
        throw EHttpTransportError(
            EHttpTransportError::hteOther,
            QStringLiteral("The server's answer is larger than the limit of %1 bytes%2")
                .arg(QString::number(impl.MaxBody),
                     NamedSetting(maxName, QStringLiteral(" (") + mib + QStringLiteral(" MiB, set by %1)"))),
            EHttpTransportError::htdTooLarge);
    }
    if (cancelled || impl.Aborted) {
        // A connection left in the middle of an answer cannot be reused.
        impl.Drop();
        throw EHttpTransportError(EHttpTransportError::hteAborted, QStringLiteral("The request was cancelled"));
    }
    if (result == CURLE_OPERATION_TIMEDOUT && startLimited)
        throw EHttpTransportError(EHttpTransportError::hteTimeout,
                                  StartTimeText());
    if (result != CURLE_OK) {
        QString message = !impl.CaError.isEmpty() ? impl.CaError
                          : errorBuffer[0]        ? QString::fromLocal8Bit(errorBuffer)
                                                  : QString::fromLatin1(curl_easy_strerror(result));
        EHttpTransportError::TKind kind = KindOf(result);
        // A peer that closes or resets the connection during the handshake
        // gave no verdict on the certificate: it went away (a server being
        // ended or restarted), as when it closes before the answer.
        long osError = 0;
        if (kind == EHttpTransportError::hteTls && curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &osError) == CURLE_OK &&
            (osError == ECONNRESET || osError == EPIPE || osError == ECONNABORTED))
            kind = EHttpTransportError::hteConnect;
        // Header bytes mean the answer had begun when the connection broke.
        EHttpTransportError::TDetail detail = EHttpTransportError::htdNone;
        if (kind == EHttpTransportError::hteConnect && impl.HeaderBytes > 0)
            detail = EHttpTransportError::htdCut;
        else if (result == CURLE_COULDNT_CONNECT)
            detail = EHttpTransportError::htdNotListening;
        throw EHttpTransportError(kind, message, detail);
    }

    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    response.StatusCode = static_cast<int>(status);
    response.ContentType = QString::fromLatin1(response.Header("Content-Type"));
    response.MediaType = MediaTypeOf(response.ContentType);
    std::shared_ptr<const THttpTransferObserver> transfer;
    {
        const std::lock_guard<std::mutex> lock(GObserverMutex);
        transfer = GTransferObserver;
    }
    if (transfer && *transfer)
        (*transfer)(method, url, sentBytes, impl.BodyBytes);
    return response;
}

void SetHttpSilentWait(int ms)
{
    GDefaultStallTimeout = ms;
}

void SetDefaultHttpStallTimeout(int ms)
{
    GStallOverride = std::max(0, ms);
}

int DefaultHttpStallTimeout()
{
    const int over = GStallOverride.load();
    return over > 0 ? over : GDefaultStallTimeout.load();
}

int HttpStallOverride()
{
    return GStallOverride.load();
}

void SetHttpLimitSettingNames(const QString& SilentWait, const QString& MaxAnswer)
{
    const std::lock_guard<std::mutex> lock(GSettingNamesMutex);
    GSilentWaitName = SilentWait;
    GMaxAnswerName = MaxAnswer;
}

void CancelHttpRequests()
{
    long long none = 0;
    GCancelDeadlineMs.compare_exchange_strong(none, MonotonicMs() + kAfterCancelBudgetMs);
    GCancelGeneration.fetch_add(1);
}

bool HttpRequestsCancelled()
{
    return GCancelGeneration.load() != 0;
}

void ResetHttpCancelForTest()
{
    GCancelGeneration = 0;
    GCancelDeadlineMs = 0;
}

int HttpCancelBudgetLeft()
{
    if (GCancelGeneration.load() == 0)
        return -1;
    return static_cast<int>(std::max(0LL, GCancelDeadlineMs.load() - kShutdownTailMs - MonotonicMs()));
}

THttpCancelScope::THttpCancelScope(const THttpCancelRules& Rules) : FPrevious(TCancelRules)
{
    TCancelRules = Rules;
}

THttpCancelScope::~THttpCancelScope()
{
    TCancelRules = FPrevious;
}

THttpCancelRules HttpCancelRules()
{
    return TCancelRules;
}

void SetHttpStartDeadline(int Ms)
{
    GStartDeadlineMs = Ms > 0 ? MonotonicMs() + Ms : 0;
}

int HttpStartDeadlineLeftMs()
{
    const long long deadline = GStartDeadlineMs.load();
    if (deadline == 0)
        return -1;
    return static_cast<int>(std::clamp<long long>(deadline - MonotonicMs(), 0, std::numeric_limits<int>::max()));
}

void SetHttpRequestObserver(THttpRequestObserver Observer)
{
    const std::lock_guard<std::mutex> lock(GObserverMutex);
    GObserver = Observer ? std::make_shared<const THttpRequestObserver>(std::move(Observer)) : nullptr;
}

void SetHttpTransferObserver(THttpTransferObserver Observer)
{
    const std::lock_guard<std::mutex> lock(GObserverMutex);
    GTransferObserver = Observer ? std::make_shared<const THttpTransferObserver>(std::move(Observer)) : nullptr;
}

void SetHttpMaxAnswerBytes(qint64 bytes)
{
    GMaxAnswerBytes = bytes > 0 ? bytes : kDefaultHttpMaxAnswerBytes;
}

qint64 HttpMaxAnswerBytes()
{
    return GMaxAnswerBytes.load();
}

void SetHttpCaFile(const QString& path)
{
    TGlobal& g = Global();
    std::lock_guard lock(g.CaMutex);
    g.CaFile = path;
}

QString HttpCaFile()
{
    TGlobal& g = Global();
    std::lock_guard lock(g.CaMutex);
    return g.CaFile;
}

void ClearHttpCookies()
{
    CURL* easy = curl_easy_init();
    if (!easy)
        return;
    curl_easy_setopt(easy, CURLOPT_SHARE, Global().Share);
    curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");
    curl_easy_setopt(easy, CURLOPT_COOKIELIST, "ALL");
    curl_easy_cleanup(easy);
}

QString EncodeUrlComponent(const QString& text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

} // namespace plat
