#include "common/helvin_dm.h"

#include <algorithm>

#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QSaveFile>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <exception>
#include <optional>

#include "common/calendar_read.h"
#include "common/calendar_tbl.h"
#include "common/capacity_bucket.h"
#include "common/connection_list.h"
#include "common/frm_splash.h"
#include "common/helvin_dm_legacy.h"
#include "common/kado_count.h"
#include "util/cv_ini_file.h"
#include "util/hv_setup.h"
#include "util/orvel_dates.h"
#include "util/orvel_folders.h"
#include "util/orvel_identity.h"
#include "util/orvel_messages.h"
#include "util/shared_clock.h"
#include "component/hatuban.h"
#include "component/hv_cal_list.h"
#include "component/hv_query.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/folders.h"
#include "platform/http_client.h"
#include "platform/http_limits.h"
#include "platform/json.h"
#include "platform/machine_identity.h"
#include "platform/text.h"
#include "platform/threads.h"

THelvinDM* HelvinDM = nullptr;
std::uint16_t ProgramKind = 0;

QString DMComputerName;
bool SessionViewPrivilege = false;
std::array<QString, 3> JustifyCaptions;
std::array<QString, 2> BlankCaptions;
QString HVHanbaiCaption;
std::array<TJKBN_STATUS, 6> JKBNStatus;

namespace {

constexpr int kKeepAliveInterval = 300000;
const QString kLoginPath = QStringLiteral("/setting/initialize");
const QString kJsonMediaType = QStringLiteral("application/json");

// The switches the login copies, in the order the login takes them.
constexpr int kCopiedUserCodes[] = {14, 16, 18, 22, 26, 29, 30, 32, 33, 34, 35, 36, 37, 40, 41, 52};
std::array<bool, 181> GLoginUserCodes{};

std::atomic<bool> GTerminated{false};

// A member of a login answer, or null when it is missing (for the members
// that are not required).
const plat::Json& MemberOrNull(const plat::Json& Object, std::string_view Name)
{
    static const plat::Json null;
    const plat::Json* member = plat::JsonMember(Object, Name);
    return member ? *member : null;
}

// How a settings value is written to ServerSetUp.Ini: a text without its
// quotes, anything else as its JSON text.
QString SettingValueText(const plat::Json& Value)
{
    if (Value.is_string())
        return plat::FromUtf8(Value.get_ref<const std::string&>());
    return plat::FromUtf8(plat::JsonDump(Value));
}

// The message of a JSON error answer ({"errorDetails": {"errorMessage"}}),
// or the answer text as it came when it has none.
QString RefusalMessage(const THVResponseRec& Response)
{
    plat::Json body;
    if (plat::JsonTryParse(plat::ToUtf8(Response.ResultText), body) && body.is_object()) {
        const plat::Json* details = plat::JsonMember(body, "errorDetails");
        if (details && details->is_object()) {
            const plat::Json* message = plat::JsonMember(*details, "errorMessage");
            if (message && message->is_string() && !message->get_ref<const std::string&>().empty())
                return plat::FromUtf8(message->get_ref<const std::string&>());
        }
    }
    if (!Response.ResultText.trimmed().isEmpty())
        return Response.ResultText;
    return QStringLiteral("HTTP %1").arg(Response.StatusCode);
}

// The computer name the login reports: what the system gives in a buffer of
// 16 characters, so a longer name (or none) reports the fixed fallback.
QString LoginTerminalName()
{
    const QString name = gloOrvelLib_GetComputerName();
    if (name.isEmpty() || name.size() > 15)
        return QStringLiteral("UnKnownComputer");
    return name;
}

// The module's jobs that must never escape a destructor go to the error
// display instead.
void HandOver(std::exception_ptr Error)
{
    try {
        plat::HandleMainThreadException(Error);
    } catch (...) {
    }
}

// A start-up answer must be a JSON object; false for anything else (an HTML
// page of a web server that is not the application server, say).
bool ParseJsonObject(const QString& Text, plat::Json& Out)
{
    try {
        Out = plat::JsonParse(Text);
    } catch (const std::exception&) {  // the parser's errors and ours alike
        return false;
    }
    return Out.is_object();
}

// What the operator sees instead of the parser's text: what was expected and
// from where. An answer that is JSON but passes a limit of the parse (nested
// too deep, an object too wide) says so, with the limit.
QString NotJsonMessage(const QString& Url, const QString& What, const QString& ContentType, const QString& Text)
{
    try {
        plat::JsonParse(Text);
    } catch (const EJsonLimitError& e) {
        QString reason = e.Message();
        reason.remove(QStringLiteral("Invalid JSON: "));
        return QStringLiteral("The server at %1 answered the %2 with JSON that is nested too deep or too wide to be "
                              "read: %3")
            .arg(Url, What, reason);
    } catch (const std::exception&) {
    }
    return QStringLiteral("The server at %1 did not answer the %2 with JSON (it sent %3). "
                          "Check that HELVIN_URL in Setup/setup.ini names the application server.")
        .arg(Url, What, ContentType.isEmpty() ? QStringLiteral("no content type") : ContentType);
}

} // namespace

bool LoginUserCode(int n)
{
    if (n < 0 || n >= static_cast<int>(GLoginUserCodes.size()))
        return false;
    return GLoginUserCodes[static_cast<size_t>(n)];
}

bool IsBucketMode()
{
    return ::HVSetUp().GetUserCode(51);
}

void ApplicationTerminate()
{
    GTerminated = true;
    // A running message loop ends at once; before the loop the program body
    // looks at the flag.
    if (QCoreApplication::instance())
        QCoreApplication::exit(0);
}

bool ApplicationTerminated()
{
    return GTerminated;
}

void ApplicationResetTerminated()
{
    GTerminated = false;
}

TNetworkInfo GetNetworkInfo()
{
    TNetworkInfo info;
    info.HostName = plat::MachineIdentity().HostName();
    info.IPAddress = plat::MachineIdentity().IPv4Address();
    return info;
}

THelvinDM::THelvinDM()
    : FLoginInfo(std::make_unique<THVLoginInfo>()), FIdHTTP(std::make_unique<plat::THttpClient>()),
      FhttpSeq(std::make_unique<plat::THttpClient>()), FhttpJob(std::make_unique<plat::THttpClient>()),
      FhttpDate(std::make_unique<plat::THttpClient>()), FDatabase(std::make_unique<THVNoConnection>()),
      FHATUBANDB(std::make_unique<THVNoConnection>()), FHATUBAN(std::make_unique<THATUBAN>()),
      FqueGetSysDate(std::make_unique<THVQuery>()), FqueBucket(std::make_unique<THVQuery>()),
      FqueLockLog(std::make_unique<THVQuery>()), FCalendarTbl(std::make_unique<TCalendarTbl>()),
      FjobTimer(std::make_unique<QTimer>())
{
    HelvinDM = this;
    SetHVSession(this);
    // Every statement the SQL dataset sends names the operator of the run.
    SetHVQueryOperatorCode([this] { return TantoCD(); });

    FHATUBAN->SetDatabase(FHATUBANDB.get());
    FHATUBAN->SetHttp(FhttpSeq.get());
    for (THVQuery* query : {FqueGetSysDate.get(), FqueBucket.get(), FqueLockLog.get()})
        query->Connection = FDatabase.get();
    FqueGetSysDate->SetHttp(FIdHTTP.get());

    THVLegacyHost host;
    host.TantoCD = [this] { return TantoCD(); };
    host.ProgramKind = [] { return static_cast<int>(ProgramKind); };
    host.Database = FDatabase.get();
    host.HATUBANDB = FHATUBANDB.get();
    host.IdHTTP = FIdHTTP.get();
    FLegacy = std::make_unique<THelvinDMLegacy>(std::move(host));

    FjobTimer->setInterval(kKeepAliveInterval);
    QObject::connect(FjobTimer.get(), &QTimer::timeout, [this] { jobTimerTimer(); });
}

THelvinDM::~THelvinDM()
{
    DataModuleDestroy();
    FjobTimer.reset();
    // The store refers to queBucket; it goes first.
    BucketCalendarTbl.reset();
    FHATUBAN->SetDatabase(nullptr);
    if (HVSession() == this)
        SetHVSession(nullptr);
    if (HelvinDM == this) {
        SetHVQueryOperatorCode({});
        HelvinDM = nullptr;
    }
}

// ---- Creation ---------------------------------------------------------------------

void THelvinDM::DataModuleCreate()
{
    DataModuleCreate(gloOrvelLib_CommandLineParams());
}

void THelvinDM::DataModuleCreate(const QStringList& Params)
{
    SetSaveTagID(0);
    SetLogID(0);
    *FLoginInfo = THVLoginInfo();
    FParamKmSeqNo.clear();
    SetOrvelLibUseDM();
    // The format settings of the program are fixed already (plat::FormatSettings):
    // nothing of the system's locale can change them during the run.
    DMComputerName = gloOrvelLib_GetComputerName();
    FLegacy->TantoTableKind = 0;

    FParams = Params;
    ReadCommandLine();

    const QString setupFolder = plat::ResolveEntry(plat::AppDir(), QStringLiteral("Setup"));
    FConnectionList = std::make_unique<TConnectionList>();
    {
        TCvIniFile setupIni(plat::ResolveEntry(setupFolder, QStringLiteral("setup.ini")));
        SetRestURL(setupIni.ReadString(QStringLiteral("Setting"), QStringLiteral("HELVIN_URL"), QString()));
        // The CA that signed the server's certificate, when the system's
        // store does not know it (a site's own CA); a relative name lies in
        // the Setup folder.
        const QString caFile = setupIni.ReadString(QStringLiteral("Setting"), QStringLiteral("HELVIN_CA_FILE"), QString());
        if (!caFile.isEmpty())
            SetCaFile(QFileInfo(caFile).isAbsolute() ? caFile : plat::JoinPath(setupFolder, caFile));
        // The largest answer taken from the server, in MiB (0 or less: the
        // default of 768 MiB); a larger one is refused while it arrives.
        const int maxAnswerMiB = setupIni.ReadInteger(QStringLiteral("Setting"), QStringLiteral("HELVIN_MAX_ANSWER_MB"), 0);
        plat::SetHttpMaxAnswerBytes(static_cast<qint64>(maxAnswerMiB) * 1024 * 1024);
        // The wait for a server that sends nothing: a large order's answer
        // on a busy server may take minutes before its first byte.
        FSilentWaitSetSec = setupIni.ReadInteger(QStringLiteral("Setting"), QStringLiteral("HELVIN_SILENT_WAIT_SEC"), 0);
        FSilentWaitSec = FSilentWaitSetSec > 0
                             ? std::clamp(FSilentWaitSetSec, std::min(SilentWaitFloorSec, kMaxSilentWaitSec), kMaxSilentWaitSec)
                             : kDefaultSilentWaitSec;
        plat::SetHttpSilentWait(FSilentWaitSec * 1000);
        // A silent server must not hold the start: every request before the
        // main window ends within one deadline (0 or less: the default).
        const int startSec = setupIni.ReadInteger(QStringLiteral("Setting"), QStringLiteral("HELVIN_START_LIMIT_SEC"), 0);
        FStartLimitMs = (startSec > 0 ? std::min(startSec, 3600) : 50) * 1000;
        const int saveMin = setupIni.ReadInteger(QStringLiteral("Setting"), QStringLiteral("HELVIN_SAVE_LIMIT_MIN"), 0);
        FSaveLimitMs = (saveMin > 0 ? std::min(saveMin, 24 * 60) : 30) * 60 * 1000;
    }
    plat::SetHttpStartDeadline(FStartLimitMs);
    // The messages of a silent server and of an answer over the limit name
    // what sets them; the module's own clients were made before the setting.
    const QString inSetup = QStringLiteral(" in Setup/setup.ini");
    plat::SetHttpLimitSettingNames(plat::HttpStallOverride() > 0 ? QStringLiteral("the test switch QTX_HTTP_STALL_MS")
                                                                 : QStringLiteral("HELVIN_SILENT_WAIT_SEC") + inSetup,
                                   QStringLiteral("HELVIN_MAX_ANSWER_MB") + inSetup);
    for (plat::THttpClient* http : {FIdHTTP.get(), FhttpSeq.get(), FhttpJob.get(), FhttpDate.get()})
        http->SetStallTimeout(plat::DefaultHttpStallTimeout());
    SetRestURL2(QString());

    ApplyTokenRule(setupFolder);

    // The first use reads the settings the previous run stored.
    HVSetUp();

    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        const QString exeName = QFileInfo(gloOrvelLib_GetExeFileName()).completeBaseName();
        app->setApplicationDisplayName(HVResource().getResource(exeName));
    }

    FindClientCertificate();
    CheckServiceStatus();
}

QStringList THelvinDM::SetupNotes() const
{
    if (FSilentWaitSetSec <= 0 || FSilentWaitSetSec == FSilentWaitSec)
        return {};
    return {gloOrvelLib_GetMessageArgs(QStringLiteral("MES_SILENTWAITBOUND"),
                                       {QString::number(FSilentWaitSetSec), QString::number(FSilentWaitSec)})};
}

void THelvinDM::ReadCommandLine()
{
    FParamSeizoNo.clear();
    FParamTabNo = 0;
    FTokenMode = false;
    // Every parameter is tested against every switch. A switch matches
    // anywhere in the parameter, but its value is taken from the position
    // right after the switch's length, counted from the parameter's start.
    const auto valueOf = [](const QString& param, const QString& sw) -> std::optional<QString> {
        if (!param.toUpper().contains(sw.toUpper()))
            return std::nullopt;
        return param.mid(sw.size());
    };
    for (const QString& param : std::as_const(FParams)) {
        if (param.toUpper() == QStringLiteral("/TOKEN"))
            FTokenMode = true;
        if (const auto v = valueOf(param, QStringLiteral("/sno=")))
            FParamSeizoNo = *v;
        if (const auto v = valueOf(param, QStringLiteral("/tab=")))
            FParamTabNo = plat::StrToIntDef(*v, 0);
        if (const auto v = valueOf(param, QStringLiteral("/kmseqno="))) {
            for (const QString& item : v->split(u',')) {
                int number = 0;
                const QString trimmed = item.trimmed();
                if (!trimmed.isEmpty() && plat::TryStrToInt(trimmed, number))
                    FParamKmSeqNo.append(QString::number(number));
            }
        }
        if (const auto v = valueOf(param, QStringLiteral("/sessionid=")))
            SetSessionID(*v);
        if (const auto v = valueOf(param, QStringLiteral("/token_type=")))
            SetTokenType(*v);
        if (const auto v = valueOf(param, QStringLiteral("/refresh_token=")))
            FRefreshToken = *v;
        if (const auto v = valueOf(param, QStringLiteral("/expires_in=")))
            FExpiresIn = plat::StrToIntDef(*v, 0);
    }
}

void THelvinDM::ApplyTokenRule(const QString& SetupFolder)
{
    if (!FTokenMode || !SessionID().isEmpty())
        return;
    const QString client = QStringLiteral("client");
    const QString accessToken = QStringLiteral("access_token");
    const QString lastPublish = QStringLiteral("last_publish");

    QString token;
    plat::TDateTime t1 = 0;
    {
        TCvIniFile tokenIni(plat::ResolveEntry(SetupFolder, QStringLiteral("token.ini")), TCvIniEncoding::Utf8);
        token = tokenIni.ReadString(client, accessToken, QString());
        t1 = tokenIni.ReadDateTime(client, lastPublish, 0);
    }
    {
        // The token may have been renewed by another program of the suite,
        // which keeps it in this program's GRD ini: the later one wins, and
        // token.ini on a tie.
        TCvIniFile grdIni(gloOrvelLib_GetFormIniFileName(), TCvIniEncoding::Utf8);
        const plat::TDateTime t2 = grdIni.ReadDateTime(client, lastPublish, 0);
        if (t2 > t1)
            token = grdIni.ReadString(client, accessToken, QString());
    }
    SetSessionID(token);
    if (!token.isEmpty()) {
        SetTokenType(QStringLiteral("Bearer"));
        SetRestURL2(QStringLiteral("/client"));
    }
}

void THelvinDM::FindClientCertificate()
{
    const QUrl url(RestURL() + QStringLiteral("/api/servicestatus"));
    if (url.scheme().compare(QStringLiteral("https"), Qt::CaseInsensitive) != 0 || url.host().isEmpty())
        return;
    const QString folder = gloOrvelLib_GetUserFolder(QStringLiteral("SETUP"));
    const QString fileName = plat::ResolveEntry(folder, url.host() + QStringLiteral(".pem"));
    if (!QFileInfo(fileName).isFile())
        return;
    // The general client and the number client share one TLS set-up; the
    // keep-alive and date clients never send a certificate.
    FIdHTTP->SetClientCertificate(fileName, fileName);
    FhttpSeq->SetClientCertificate(fileName, fileName);
}

void THelvinDM::CheckServiceStatus()
{
    const THVResponseRec response = GetRequest(MainWindowHandle(), QStringLiteral("/servicestatus"));
    if (response.StatusCode != 200)
        return;
    plat::Json body;
    if (!ParseJsonObject(response.ResultText, body)) {
        // Not the application server: no login is tried, so this is the one
        // message the operator sees, and the program ends with 1.
        FLoginInfo->LoginOK = false;
        ApplicationTerminate();
        throw EJsonError(
            NotJsonMessage(RestURL(), QStringLiteral("service status"), response.ContentType, response.ResultText));
    }
    // The member names contain a dot: they are names, not paths.
    const plat::Json& date = plat::JsonRequire(body, "version.date");
    if (!date.is_null())
        HVSetUp().version.date = plat::JsonText(date);
    const plat::Json& hash = plat::JsonRequire(body, "version.hash");
    if (!hash.is_null())
        HVSetUp().version.hash = plat::JsonText(hash);
}

// ---- Destruction -------------------------------------------------------------------

void THelvinDM::DataModuleDestroy()
{
    if (FDestroyed)
        return;
    FDestroyed = true;
    // A program that never showed its window leaves no deadline behind; the
    // logout below is not cut by it.
    plat::SetHttpStartDeadline(0);

    if (FjobTimer)
        FjobTimer->stop();
    // A keep-alive still marked as running gets at most ten short waits.
    for (int wait = 0; FjobTimerTag == 1; ++wait) {
        if (wait == 10) {
            FjobTimerTag = 0;
            break;
        }
        QThread::msleep(10);
    }
    FjobTimerTag = 0;

    const int logId = LogID();
    if (logId > 0) {
        try {
            DeleteRequest(kLoginPath + u'/' + QString::number(logId));
        } catch (...) {
            HandOver(std::current_exception());
        }
    }

    FParamKmSeqNo.clear();
    FConnectionList.reset();
}

// ---- Login --------------------------------------------------------------------------

QString THelvinDM::MakeInitializeContents(const QString& Option)
{
    plat::Json body = plat::Json::object();
    body["terminal"] = plat::ToUtf8(LoginTerminalName());
    body["exename"] = plat::ToUtf8(gloOrvelLib_GetExeFileName());
    const QString tantoCD = TantoCD();
    if (tantoCD.trimmed() == QStringLiteral("/token"))
        body["tantocd"] = nullptr;
    else
        body["tantocd"] = plat::ToUtf8(tantoCD);

    // A host without an IPv4 address reports 0.0.0.0.
    const QStringList parts = GetNetworkInfo().IPAddress.split(u'.');
    QStringList numbers;
    for (int i = 0; i < 4; ++i) {
        const int number = i < parts.size() ? plat::StrToIntDef(parts[i], 0) : 0;
        numbers.append(QString::number(number));
        body["ip" + std::to_string(i + 1)] = plat::ToUtf8(numbers.last());
    }
    IPAddress = numbers.join(u'.');

    body["macaddress"] = plat::ToUtf8(gloOrvelLib_GetMacAddress());
    body["username"] = plat::ToUtf8(gloOrvelLib_GetWindowsUserName());
    body["version"] = plat::ToUtf8(gloOrvelLib_GetExeVersion());
    if (!Option.isEmpty())
        body["option"] = plat::ToUtf8(Option);
    return plat::JsonDumpText(body);
}

bool THelvinDM::HttpWorkProcessMessages(plat::THttpClient* /*Sender*/)
{
    plat::ProcessMessages();
    return true;
}

namespace {

// Keeps the login's work event on the general client until the login (and
// the application its callback runs) is over, whatever way it ends.
class TWorkEventGuard
{
public:
    TWorkEventGuard(THelvinDM& DM, plat::THttpClient& Http) : FHttp(Http)
    {
        FHttp.OnProgress = [&DM](plat::THttpClient* Sender) { return DM.HttpWorkProcessMessages(Sender); };
    }
    ~TWorkEventGuard() { FHttp.OnProgress = nullptr; }
    TWorkEventGuard(const TWorkEventGuard&) = delete;
    TWorkEventGuard& operator=(const TWorkEventGuard&) = delete;

private:
    plat::THttpClient& FHttp;
};



} // namespace

std::optional<THVResponseRec> THelvinDM::PostLogin(const QString& Contents)
{
    const auto nowMs = [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    };
    long long waitedMs = 0;
    bool toldToWait = false;
    for (int tries = 1;; ++tries) {
        // The answer's "sysdate" was read between these two moments (see
        // util/shared_clock.h).
        FLoginSentAt = plat::Now();
        THVResponseRec response = PostRequest(nullptr, kLoginPath, Contents, false);
        FLoginReceivedAt = plat::Now();
        const bool busy = (response.StatusCode == 429 || response.StatusCode == 503) && response.RetryAfterS >= 0 &&
                          response.RetryAfterS <= LoginRetryMaxS;
        // A server that said to come again and does not answer then is
        // restarting (a stop's refusal says so): it is asked again, within
        // the same tries and budget of waits, a second later, not shown as
        // refused.
        const bool away = toldToWait && response.StatusCode == 0;
        // Nothing listens at the address (the server restarting, or not up
        // yet): asked again each second while the start's time lasts.
        const bool notListening = response.StatusCode == 0 && response.NotListening;
        toldToWait = toldToWait || busy;
        // Retry-After 0 (the server held its refusal already) is still a
        // short pause, not a burst of requests.
        const long long pause = away || notListening ? 1000LL : std::max(250LL, response.RetryAfterS * 1000LL);
        const int startLeft = plat::HttpStartDeadlineLeftMs();
        const bool giveUp = notListening ? (startLeft >= 0 ? pause >= startLeft : waitedMs + pause > LoginRetryBudgetMs)
                                         : !(busy || away) || tries >= LoginTries || waitedMs + pause > LoginRetryBudgetMs;
        if (giveUp) {
            SplashNote(QString());
            return response;
        }
        const long long wake = nowMs() + pause;
        long long shown = -1;
        for (long long now = nowMs(); now < wake; now = nowMs()) {
            if (ApplicationTerminated()) {
                SplashNote(QString());
                return std::nullopt;
            }
            if (const long long left = (wake - now + 999) / 1000; left != shown) {
                shown = left;
                SplashNote(gloOrvelLib_GetMessage(QStringLiteral("MES_LOGINWAIT"), QString::number(left)));
            }
            plat::ProcessMessages();
            QThread::msleep(static_cast<unsigned long>(std::min(20LL, wake - now)));
        }
        waitedMs += pause;
    }
}

void THelvinDM::SettingInitialize(const TLoginCallback& Callback, const QString& Option)
{
    const QString contents = MakeInitializeContents(Option);
    TWorkEventGuard workEvent(*this, *FIdHTTP);
    const std::optional<THVResponseRec> asked = PostLogin(contents);
    if (!asked) {
        FLoginInfo->LoginOK = false;
        return;
    }
    const THVResponseRec& response = *asked;
    if (response.StatusCode != 200) {
        LoginRefused(response);
        return;
    }
    plat::Json answer;
    if (!ParseJsonObject(response.ResultText, answer)) {
        LoginNotJson(response);
        return;
    }
    if (ApplyInitializeSettings(answer, Option) && Callback)
        Callback(answer);
}

void THelvinDM::SettingInitialize(const TLoginRawCallback& Callback, const QString& Option)
{
    const QString contents = MakeInitializeContents(Option);
    TWorkEventGuard workEvent(*this, *FIdHTTP);
    const std::optional<THVResponseRec> asked = PostLogin(contents);
    if (!asked) {
        FLoginInfo->LoginOK = false;
        return;
    }
    const THVResponseRec& response = *asked;
    if (response.StatusCode != 200) {
        plat::Beep();
        gloOrvelLib_MessageDlg(QString::number(response.StatusCode) + u'\r' + response.ResultText, mtError, {mbOK}, 0);
        FLoginInfo->LoginOK = false;
        ApplicationTerminate();
        return;
    }
    plat::Json answer;
    if (!ParseJsonObject(response.ResultText, answer)) {
        LoginNotJson(response);
        return;
    }
    if (ApplyInitializeSettings(answer, Option) && Callback)
        Callback(response.StatusCode, response.ResultText);
}

void THelvinDM::LoginNotJson(const THVResponseRec& Response)
{
    try {
        gloOrvelLib_MessageDlg(
            NotJsonMessage(RestURL(), QStringLiteral("login"), Response.ContentType, Response.ResultText), mtError,
            {mbOK}, 0);
    } catch (...) {
        HandOver(std::current_exception());
    }
    FLoginInfo->LoginOK = false;
    ApplicationTerminate();
}

void THelvinDM::LoginRefused(const THVResponseRec& Response)
{
    const bool json = Response.ContentType == kJsonMediaType;
    try {
        if (json) {
            // The server says why; without this the program would just vanish.
            gloOrvelLib_MessageDlg(RefusalMessage(Response), mtError, {mbOK}, 0);
        } else if (Response.StatusCode != 500) {
            // (A 500 page has been shown by the request itself.)
            plat::Beep();
            gloOrvelLib_ShowErrorHtml(Response.ResultText);
        }
    } catch (...) {
        HandOver(std::current_exception());
    }
    FLoginInfo->LoginOK = false;
    ApplicationTerminate();
}

bool THelvinDM::ApplyInitializeSettings(const plat::Json& Answer, const QString& Option)
{
    THVSetUp& setUp = HVSetUp();

    // 1. Operator-code format back to its defaults.
    setUp.TantoCDLength = 6;
    setUp.TantoCDJustify = 0;
    setUp.TantoCDBlock = 0;
    FLegacy->TantoTableKind = 0;

    // 2. The login values.
    const plat::Json& data = plat::JsonRequire(Answer, "setting_data");
    SetLogID(plat::StrToIntDef(gloOrvelLib_JsonToStr(plat::JsonRequire(data, "logid")), 0));
    ExecuteDate = gloOrvelLib_JsonToDateTime(plat::JsonRequire(data, "sysdate"), false);
    if (const plat::Json& sysdate = plat::JsonRequire(data, "sysdate"); sysdate.is_string())
        NoteServerTime(gloOrvelLib_JsonToStr(sysdate), FLoginSentAt, FLoginReceivedAt);
    FMenuLevel = gloOrvelLib_JsonToStr(plat::JsonRequire(data, "menulevel")).toUpper();
    if (FMenuLevel.isEmpty())
        FMenuLevel = QStringLiteral("-");
    FLoginInfo->TantoNM = gloOrvelLib_JsonToStr(plat::JsonRequire(data, "tantonm"));
    FLoginInfo->TantoGRCD = gloOrvelLib_JsonToStr(plat::JsonRequire(data, "tantogrcd"));
    FLoginInfo->BumonCD = gloOrvelLib_JsonToStr(plat::JsonRequire(data, "bumoncd"));
    FLoginInfo->BumonNM = gloOrvelLib_JsonToStr(plat::JsonRequire(data, "bumonnm"));

    // 3. Security texts only for the secure option.
    FLoginInfo->SecureKey.clear();
    if (Option == QStringLiteral("secure")) {
        FLoginInfo->SecurityPass = gloOrvelLib_JsonToStr(plat::JsonRequire(data, "securitypass"));
        FLoginInfo->SecureKey = gloOrvelLib_JsonToStr(plat::JsonRequire(data, "secure_key"));
    }

    // 4. The site's operator-code format.
    setUp.TantoCDLength = plat::StrToIntDef(gloOrvelLib_JsonToStr(plat::JsonRequire(data, "length")), 6);
    setUp.TantoCDJustify = plat::StrToIntDef(gloOrvelLib_JsonToStr(plat::JsonRequire(data, "justify")), 0);
    setUp.TantoCDBlock = plat::StrToIntDef(gloOrvelLib_JsonToStr(plat::JsonRequire(data, "block")), 0);

    // 5. The calendar pop-up's company months.
    const plat::Json& calendar = plat::JsonRequire(Answer, "calendar");
    ReadCompanyCalendarList(calendar);

    // 6. Report titles from the resource texts.
    setUp.KBTyouhyo_Tyumonsyos[0].Title = gloOrvelLib_GetCaption(QStringLiteral("CYUMONSYOHIKAE"));
    setUp.KBTyouhyo_Tyumonsyos[1].Title = gloOrvelLib_GetCaption(QStringLiteral("CYUMONKENJURYOSYO"));
    setUp.KBTyouhyo_Tyumonsyos[2].Title = gloOrvelLib_GetCaption(QStringLiteral("NOUHINSYO"));
    setUp.SetNouhinTitle1(gloOrvelLib_GetCaption(QStringLiteral("HB-NOUHINSYO")));
    setUp.SetNouhinTitle2(gloOrvelLib_GetCaption(QStringLiteral("HB-SEIKYUSYO")));
    setUp.SetNouhinTitle3(gloOrvelLib_GetCaption(QStringLiteral("HB-NOUHINSYOHIKAE")));
    setUp.SetKariNouhinTitle1(gloOrvelLib_GetCaption(QStringLiteral("HB-KARINOUHINSYO")));
    setUp.SetKariNouhinTitle2(gloOrvelLib_GetCaption(QStringLiteral("HB-BUPPINJURYOSYO")));
    setUp.SetKariNouhinTitle3(gloOrvelLib_GetCaption(QStringLiteral("HB-NOUHINSYOHIKAE")));

    // 7. The site settings: stored, then read again.
    LoadSetting(plat::JsonRequire(Answer, "settings"));

    // 8.
    setUp.DirectDBName = RestURL();
    setUp.UserName.clear();

    // 9. Time patterns, with the day change of the settings just read.
    ReadTimePatterns(Answer);

    // 10., 11. The company days of the window (Sundays off) and empty month lists.
    FCalendarTbl->PrepareLoad(setUp.CalStart);

    // 12. The months the server sends, over the Sunday pattern.
    CalendarRead(calendar);

    // 13. Capacity buckets.
    if (IsBucketMode())
        LoadCapacityBuckets(BucketCalendarTbl, FqueBucket.get());

    // 14.
    ReadFontSettings();

    // 15.
    JustifyCaptions = {gloOrvelLib_GetCaption(QStringLiteral("RIGHTJUSTIFY-NUM")),
                       gloOrvelLib_GetCaption(QStringLiteral("LEFTJUSTIFY-ALL")),
                       gloOrvelLib_GetCaption(QStringLiteral("RIGHTJUSTIFY-ALL"))};
    BlankCaptions = {QStringLiteral("(Space)"), QStringLiteral("0")};
    HVHanbaiCaption = gloOrvelLib_GetCaption(QStringLiteral("HVHANBAI"));

    // 16. Work-result kinds; the first four may be switched off by the settings.
    JKBNStatus = {{
        {1, setUp.WrbInpChakusyu == 0, gloOrvelLib_GetCaption(QStringLiteral("CYAKKOU"))},
        {2, setUp.WrbInpkanryo == 0, gloOrvelLib_GetCaption(QStringLiteral("KANRYO"))},
        {3, setUp.WrbInpKeizoku == 0, gloOrvelLib_GetCaption(QStringLiteral("KEIZOKU"))},
        {4, setUp.WrbInpChudan == 0, gloOrvelLib_GetCaption(QStringLiteral("CYUDAN"))},
        {5, true, gloOrvelLib_GetCaption(QStringLiteral("EDIT"))},
        {6, true, gloOrvelLib_GetCaption(QStringLiteral("R47-HNYURYOKU"))},
    }};

    // 17.
    GLoginUserCodes.fill(false);
    for (int n : kCopiedUserCodes)
        GLoginUserCodes[static_cast<size_t>(n)] = setUp.GetUserCode(n);

    // 18. The input horizon.
    CalEndDate = plat::IncMonth(plat::DateOf(ExecuteDate), 36);

    // 19.
    UsedDrawFlg = CheckUsedDrawSwitch();

    // 20.
    V3SShiftUsedFlg = CheckV3SShiftUsed();

    // 21. Only the programs of the suite that show sessions ask.
    switch (ProgramKind) {
    case 8:
    case 9:
    case 28:
    case 29:
    case 127:
    case 128:
    case 135:
        SessionViewPrivilege = HasSessionViewPrivilege(&FLegacy->qCheck(), FDatabase->Username());
        break;
    default:
        break;
    }

    // 22.
    setUp.OnWriteSetUp = FLegacy->WriteSetUpEvent();

    // 23. Keep-alive armed.
    FjobTimerTag = 2;
    FjobTimer->setInterval(KeepAliveInterval());
    FjobTimer->start();

    // 24.
    return true;
}

void THelvinDM::LoadSetting(const plat::Json& Settings)
{
    if (!Settings.is_object())
        throw EJsonError(QStringLiteral("The member \"settings\" of the login answer is not a JSON object."));
    QStringList lines{QStringLiteral("[Setting]")};
    for (auto it = Settings.begin(); it != Settings.end(); ++it)
        lines.append(plat::FromUtf8(it.key()) + u'=' + SettingValueText(it.value()));

    // An empty object leaves the file of the previous run as it is.
    if (lines.size() > 1) {
        const QString fileName =
            plat::ResolveEntry(gloOrvelLib_GetUserFolder(QStringLiteral("SetUp")), QStringLiteral("ServerSetUp.Ini"));
        QByteArray bytes("\xEF\xBB\xBF");
        for (const QString& line : std::as_const(lines))
            bytes += line.toUtf8() + "\r\n";
        QSaveFile file(fileName);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
            throw ECvIniFileError(QStringLiteral("Cannot write %1: %2").arg(fileName, file.errorString()));
    }
    HVSetUp().ReadSetUp();
}

void THelvinDM::ReadCompanyCalendarList(const plat::Json& Calendar)
{
    THVCalList& list = HVCalList();
    list.Clear();
    if (!Calendar.is_array())
        throw EJsonError(QStringLiteral("The member \"calendar\" of the login answer is not a JSON array."));
    for (const plat::Json& entry : Calendar) {
        const int year = gloOrvelLib_JsonToInt(MemberOrNull(entry, "cyear"));
        const int month = gloOrvelLib_JsonToInt(MemberOrNull(entry, "cmonth"));
        const QString kind = gloOrvelLib_JsonToStr(MemberOrNull(entry, "ckbn"));
        const QString table = gloOrvelLib_JsonToStr(MemberOrNull(entry, "ctable"));
        if (kind == QStringLiteral("Z"))
            list.Add(year, month, table);
    }
}

void THelvinDM::ReadFontSettings()
{
    THVResource& resource = HVResource();
    resource.getFontValue(ctInput);
    InputFont.Charset = resource.FontValue().Charset;
    InputFont.Name = resource.FontValue().Name;
    InputFont.Size = resource.FontValue().Size;
    resource.getFontValue(ctView);
    ViewFont.Charset = resource.FontValue().Charset;
    ViewFont.Name = resource.FontValue().Name;
    ViewFont.Size = resource.FontValue().Size;
    SetOrvelLibUseDM();
}

bool THelvinDM::CheckUsedDrawSwitch() const
{
    for (const QString& param : FParams)
        if (param.toUpper().contains(QStringLiteral("/DEBUGMODE@R")))
            return true;
    return false;
}

// ---- Keep-alive ---------------------------------------------------------------------

int THelvinDM::KeepAliveInterval()
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue("QTX_KEEPALIVE_MS", &ok);
    return ok && value > 0 ? value : kKeepAliveInterval;
}

bool THelvinDM::JobTimerEnabled() const
{
    return FjobTimer && FjobTimer->isActive();
}

int THelvinDM::JobTimerInterval() const
{
    return FjobTimer ? FjobTimer->interval() : 0;
}

void THelvinDM::jobTimerTimer()
{
    FjobTimerTag = 1;
    // The answer does not matter and no failure is shown by the timer: the
    // request only keeps the session open.
    try {
        SendGetRequest(MainWindowHandle(), FhttpJob.get(), kLoginPath + u'/' + QString::number(LogID()), SessionID(), 0);
    } catch (...) {
    }
    FjobTimerTag = 0;
}

// ---- Calendar operations ------------------------------------------------------------

void THelvinDM::CalendarRead(const plat::Json& CalArray)
{
    ::CalendarRead(*FCalendarTbl, CalArray,
                   [this](const QString& Path) { return GetRequest(MainWindowHandle(), Path); });
}

void THelvinDM::ReadTimePatterns(const plat::Json& Answer)
{
    ::ReadTimePatterns(*FCalendarTbl, Answer, HVSetUp().DayChgTime);
}

int THelvinDM::GetZenshaKadoPtn(plat::TDateTime KadoYMD) const
{
    return ::GetZenshaKadoPtn(*FCalendarTbl, KadoYMD);
}

int THelvinDM::GetKadoNissu(plat::TDateTime YMDS, plat::TDateTime YMDE) const
{
    return ::GetKadoNissu(*FCalendarTbl, YMDS, YMDE);
}

int THelvinDM::GetKikaiKadoM(const QString& KikaiCD, plat::TDateTime StartDate, plat::TDateTime EndDate,
                             int ZangyoLevel) const
{
    return ::GetKikaiKadoM(*FCalendarTbl, KikaiCD, StartDate, EndDate, ZangyoLevel);
}

int THelvinDM::GetTantoKadoM(const QString& TantoCD, plat::TDateTime StartDate, plat::TDateTime EndDate,
                             int ZangyoLevel) const
{
    return ::GetTantoKadoM(*FCalendarTbl, TantoCD, StartDate, EndDate, ZangyoLevel);
}

// ---- Properties ---------------------------------------------------------------------

QString THelvinDM::TantoCD() const
{
    return gloOrvelLib_GetLoginTantoCD(FParams);
}

QChar THelvinDM::MenuLevel() const
{
    return FMenuLevel.isEmpty() ? QChar(u' ') : FMenuLevel.at(0);
}

THVSetUp& THelvinDM::HVSetUp() const
{
    return ::HVSetUp();
}

THVResource& THelvinDM::HVResource() const
{
    return ::HVResource();
}

bool THelvinDM::IsSectoralMode() const
{
    return HVSetUp().GetUserCode(84);
}

bool THelvinDM::SimpleMode() const
{
    return ProgramKind == 3;
}

void THelvinDM::SetOrvelLibUseDM()
{
    TOrvelLib_UseDM_Params params;
    params.SrcDM = this;
    params.Database = FDatabase.get();
    params.CalendarTbl = FCalendarTbl.get();
    params.qCheck = &FLegacy->qCheck();
    params.queGetSysDate = FqueGetSysDate.get();
    params.ViewFont = ViewFont;
    params.FormFontSetValue = [this](QWidget* Frm) { FormFontSetValue(Frm); };
    gloOrvelLib_UseDM(params);
}

void THelvinDM::FormFontSetValue(QWidget* Frm)
{
    if (!Frm)
        return;
    const QObjectList children = Frm->children();
    for (QObject* child : children)
        gloOrvelLib_SetComboListStyle(child);

    QFont formFont = Frm->font();
    if (!ViewFont.Name.isEmpty())
        formFont.setFamily(ViewFont.Name);
    if (ViewFont.Size > 0)
        formFont.setPointSize(ViewFont.Size);
    Frm->setFont(formFont);

    // Tool bars, titles and paint boxes take the input font (a paint box and
    // a title only its face).
    for (QObject* child : children) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (!widget)
            continue;
        const QString className = QString::fromLatin1(widget->metaObject()->className());
        const bool withSize = className == QStringLiteral("TCoolBar");
        if (!withSize && className != QStringLiteral("THVTitle") && className != QStringLiteral("TPaintBox"))
            continue;
        QFont font = widget->font();
        if (!InputFont.Name.isEmpty())
            font.setFamily(InputFont.Name);
        if (withSize && InputFont.Size > 0)
            font.setPointSize(InputFont.Size);
        widget->setFont(font);
    }
}

void THelvinDM::SetCaFile(const QString& APath)
{
    plat::SetHttpCaFile(APath);
}

THVResponseRec THelvinDM::GetRequest(THVWindowHandle AHandle, const QString& URL, plat::THttpClient* AHTTP)
{
    return SendGetRequest(AHandle, AHTTP ? AHTTP : IdHTTP(), URL, SessionID(), SaveTagID());
}

THVResponseRec THelvinDM::PostRequest(plat::THttpClient* Sender, const QString& URL, const QString& Contents,
                                      bool AbsolutePath)
{
    const QString fullUrl = AbsolutePath ? URL : RestURL() + QStringLiteral("/api") + RestURL2() + URL;
    return SendPostRequest(MainWindowHandle(), Sender ? Sender : IdHTTP(), fullUrl, Contents);
}

THVResponseRec THelvinDM::DeleteRequest(const QString& URL)
{
    return SendDeleteRequest(MainWindowHandle(), IdHTTP(), URL, SessionID());
}

namespace {

// Runs Request on a pool task and hands its result to ResponseEvent on the
// main thread, waiting until the event has run.
void RunAsync(QObject* Sender, std::function<THVResponseRec()> Request, THVHttpResponseEvent ResponseEvent)
{
    if (!ResponseEvent)
        throw EArgumentException(QStringLiteral("The response event of an asynchronous request is not assigned."));
    plat::RunTask([Sender, Request = std::move(Request), ResponseEvent = std::move(ResponseEvent)] {
        THVResponseRec response;
        try {
            response = Request();
        } catch (...) {
            // No result to deliver: the error goes where every error of the
            // main thread goes.
            plat::Queue([error = std::current_exception()] { plat::HandleMainThreadException(error); });
            return;
        }
        plat::Synchronize([&] { ResponseEvent(Sender, response); });
    });
}

} // namespace

void THelvinDM::GetRequest(QObject* Sender, const QString& URL, THVHttpResponseEvent ResponseEvent,
                           plat::THttpClient* AHTTP)
{
    // Taking a widget's window id would create a native window; a widget that
    // has none yet leaves the application's window as the owner.
    THVWindowHandle handle = MainWindowHandle();
    if (auto* widget = qobject_cast<QWidget*>(Sender); widget && widget->internalWinId())
        handle = static_cast<THVWindowHandle>(widget->internalWinId());
    RunAsync(
        Sender, [this, handle, URL, AHTTP] { return GetRequest(handle, URL, AHTTP); }, std::move(ResponseEvent));
}

void THelvinDM::PostRequest(QObject* Sender, const QString& URL, const QString& Contents,
                            THVHttpResponseEvent ResponseEvent)
{
    RunAsync(
        Sender, [this, URL, Contents] { return PostRequest(nullptr, URL, Contents, false); },
        std::move(ResponseEvent));
}

void THelvinDM::DeleteRequest(QObject* Sender, const QString& URL, THVHttpResponseEvent ResponseEvent)
{
    RunAsync(Sender, [this, URL] { return DeleteRequest(URL); }, std::move(ResponseEvent));
}

plat::TDateTime THelvinDM::GetSysDate()
{
    // The status is not looked at: whatever answer carries a readable
    // "sysdate" counts, and anything else falls back to the local clock.
    try {
        const plat::TDateTime sent = plat::Now();
        const THVResponseRec response = GetRequest(MainWindowHandle(), QStringLiteral("/sysdate"), httpDate());
        const plat::TDateTime received = plat::Now();
        plat::Json body;
        if (plat::JsonTryParse(plat::ToUtf8(response.ResultText), body) && body.is_object()) {
            const auto member = body.find("sysdate");
            if (member != body.end()) {
                const plat::TDateTime value = gloOrvelLib_JsonToDateTime(*member, false);
                if (member->is_string())
                    NoteServerTime(gloOrvelLib_JsonToStr(*member), sent, received);
                if (value != 0)
                    return value;
            }
        }
    } catch (const Exception&) {
    }
    return plat::Now();
}

plat::TDateTime THelvinDM::GetSysDate(bool& GetFromDbFlg)
{
    GetFromDbFlg = false;
    try {
        THVQuery& query = *FqueGetSysDate;
        query.Close();
        query.SQL().SetText(QStringLiteral(" SELECT SYSDATE FROM DUAL "));
        query.Open();
        const plat::TDateTime value = query.FieldByName(QStringLiteral("SYSDATE"))->AsDateTime() + HVSetUp().OffsetTime();
        query.Close();
        GetFromDbFlg = true;
        return value;
    } catch (const Exception&) {
        return plat::Now();
    }
}
