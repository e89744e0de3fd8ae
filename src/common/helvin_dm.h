#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "common/kotei_lib.h"
#include "util/hv_resource.h"
#include "component/hv_request.h"
#include "component/hv_session.h"
#include "platform/datetime.h"
#include "platform/json.h"

class QObject;
class QTimer;
class QWidget;
class TBucketCalendarTbl;
class TCalendarTbl;
class TConnectionList;
class THelvinDM;
class THATUBAN;
class THelvinDMLegacy;
class THVNoConnection;
class THVQuery;
class THVSetUp;
class TKingakuCal;

namespace plat {
class THttpClient;
}

// Which program of the suite is running; shared code branches on it. 0 until
// the program body sets its own number.
extern std::uint16_t ProgramKind;

// The login record of the session.
struct THVLoginInfo
{
    QString TantoNM;
    QString TantoGRCD;
    QString BumonCD;
    QString BumonNM;
    QString BIZCD;
    bool LoginOK = true;
    QString ErrorMessage;
    QString SecurityPass;
    QString SecureKey;
    bool ReadOnly = false;
};
using PHVLoginInfo = THVLoginInfo*;

struct TNetworkInfo
{
    QString HostName;
    QString IPAddress;
};

// Host name and first IPv4 address of this host (empty when it has none).
TNetworkInfo GetNetworkInfo();

// One work-result kind as the result entry offers it.
struct TJKBN_STATUS
{
    int DispIndex = 0;
    bool PERMISSION = false;
    QString Caption;
};

// Values of the module's unit that the login fills (read by the windows).
extern QString DMComputerName;
extern bool SessionViewPrivilege;
extern std::array<QString, 3> JustifyCaptions;
extern std::array<QString, 2> BlankCaptions;
extern QString HVHanbaiCaption;
extern std::array<TJKBN_STATUS, 6> JKBNStatus;
// Copies of the customer switches taken when the login answer is applied:
// LoginUserCode(n) is the switch UserCode<n> as it stood then, for n among
// 14, 16, 18, 22, 26, 29, 30, 32, 33, 34, 35, 36, 37, 40, 41 and 52; false
// for any other n.
bool LoginUserCode(int n);

// Capacity-bucket mode of the site (the settings switch UserCode51).
bool IsBucketMode();

// The application's request to end, as a failed login or the end of the
// desktop session makes it: the program body does not enter (or leaves) the
// message loop once it is set.
void ApplicationTerminate();
bool ApplicationTerminated();
// Forgets an earlier request (a program body that starts again, tests).
void ApplicationResetTerminated();

// The central data module: the session values and the HTTP clients through
// which every server request of the program goes, and the request wrappers
// the rest of the program calls. One instance exists while the program runs;
// it is reachable through HelvinDM and, for the data components, as the
// current session.
//
// Life: the constructor only builds the components (clients, queries, the
// calendar store, the keep-alive timer). DataModuleCreate then reads the
// command line, the server address, the token and the client certificate and
// asks for the service status; SettingInitialize logs in. Destroying the
// module stops the keep-alive and logs the session out (DataModuleDestroy).
class THelvinDM : public IHVSession
{
public:
    // Callback of a successful login; receives the login answer.
    using TLoginCallback = std::function<void(const plat::Json& Answer)>;
    // Callback of the raw form: the status code and the answer text.
    using TLoginRawCallback = std::function<void(int StatusCode, const QString& Text)>;

    THelvinDM();
    ~THelvinDM() override;
    THelvinDM(const THelvinDM&) = delete;
    THelvinDM& operator=(const THelvinDM&) = delete;

    // ---- Creation and destruction -------------------------------------------
    // The creation steps, with the program's command line or with Params in
    // its place. An exception ends the steps where it is raised; the module
    // stays usable (the caller hands the exception to the error display).
    void DataModuleCreate();
    void DataModuleCreate(const QStringList& Params);
    // Stops the keep-alive, logs out when a session is open and frees what
    // the session owns. Runs once; the destructor runs it when nobody did.
    void DataModuleDestroy();

    // ---- Login (settings initialization) ------------------------------------
    // Posts the terminal's identity, applies the answer and, when that
    // completes, calls Callback with it. A server busy for a moment (429 or
    // 503 with a Retry-After of at most LoginRetryMaxS seconds) is asked
    // again when it says, at most LoginTries times in all and within
    // LoginRetryBudgetMs of waits, the splash saying so (MES_LOGINWAIT); a
    // server that gives no answer after such a refusal (a restart after a
    // stop) is asked again a second later within the same bounds. A login
    // that finds nothing listening at the address (the server restarting)
    // is asked again each second while the start's time
    // (HELVIN_START_LIMIT_SEC) lasts. The end of the desktop session ends
    // the wait, and the login, at once. Any
    // other status than 200, or a refusal past those bounds, shows the answer
    // as the rules say, sets LoginOK to False and asks the application to
    // terminate. A 200 answer that cannot be applied raises.
    static constexpr int LoginRetryMaxS = 5;
    static constexpr int LoginTries = 5;
    static constexpr int LoginRetryBudgetMs = 10000;
    void SettingInitialize(const TLoginCallback& Callback, const QString& Option);
    // The same login; Callback gets the status and the raw text. A status
    // other than 200 shows a message box with both instead.
    void SettingInitialize(const TLoginRawCallback& Callback, const QString& Option);
    // The login request body.
    QString MakeInitializeContents(const QString& Option);
    // Applies a login answer in its fixed order; True when it completes.
    bool ApplyInitializeSettings(const plat::Json& Answer, const QString& Option);
    // Writes ServerSetUp.Ini from the "settings" object (unless it is empty)
    // and reads the settings object again.
    void LoadSetting(const plat::Json& Settings);
    // Fills the company month list of the calendar pop-up from the "Z" months.
    void ReadCompanyCalendarList(const plat::Json& Calendar);
    // Reads the input and view fonts from the resource store.
    void ReadFontSettings();
    // True when a parameter of the command line contains "/DEBUGMODE@R".
    bool CheckUsedDrawSwitch() const;

    // ---- Keep-alive ---------------------------------------------------------
    // The keep-alive request (the timer's event).
    void jobTimerTimer();
    // 2 armed, 1 request in progress, 0 idle or stopped.
    int JobTimerTag() const { return FjobTimerTag; }
    bool JobTimerEnabled() const;
    int JobTimerInterval() const;
    // The keep-alive period: 300000 ms, or the value of the environment
    // variable QTX_KEEPALIVE_MS when it holds a positive number (a test hook
    // that shortens the wait; not meant for production use).
    static int KeepAliveInterval();

    // ---- Limits from setup.ini ([Setting]) -------------------------------------
    // HELVIN_START_LIMIT_SEC (default 50): the requests before the main
    // window (service status, login, the modules' first reads) share one
    // deadline of this many seconds from DataModuleCreate; the program
    // clears it once its main window shows. HELVIN_SAVE_LIMIT_MIN (default
    // 30): the longest an order save waits for its answer.
    int StartLimitMs() const { return FStartLimitMs; }
    int SaveLimitMs() const { return FSaveLimitMs; }
    // HELVIN_SILENT_WAIT_SEC (default 300, SilentWaitFloorSec to 3600): how
    // long a request waits for a server that sends nothing before it fails
    // (the stall time-out of every client the program makes; the test
    // switch QTX_HTTP_STALL_MS goes over it). Long enough for a large
    // order's answer on a busy server; a value outside the bounds is taken
    // as the nearest bound and said in the info log (SetupNotes).
    static constexpr int kDefaultSilentWaitSec = 300;
    static constexpr int kMaxSilentWaitSec = 3600;
    static inline int SilentWaitFloorSec = 60;
    int SilentWaitSec() const { return FSilentWaitSec; }
    // What the reading of setup.ini changed of its values, for the info log
    // of each import; empty when it took them as they are.
    QStringList SetupNotes() const;

    // ---- Calendar operations ------------------------------------------------
    TCalendarTbl* CalendarTbl() const { return FCalendarTbl.get(); }
    // Reloads the person-to-group map and applies every month of CalArray.
    void CalendarRead(const plat::Json& CalArray);
    // The three time-pattern tables from the login answer.
    void ReadTimePatterns(const plat::Json& Answer);
    // -1 for a company holiday, else the pattern number of the company day.
    int GetZenshaKadoPtn(plat::TDateTime KadoYMD) const;
    // The working-day and working-minute counts over the module's calendar
    // store (see common/kado_count.h for the counting rules).
    int GetKadoNissu(plat::TDateTime YMDS, plat::TDateTime YMDE) const;
    int GetKikaiKadoM(const QString& KikaiCD, plat::TDateTime StartDate, plat::TDateTime EndDate,
                      int ZangyoLevel) const;
    int GetTantoKadoM(const QString& TantoCD, plat::TDateTime StartDate, plat::TDateTime EndDate,
                      int ZangyoLevel) const;

    // The capacity buckets of a site in bucket mode: made and loaded on
    // queBucket by the login; nullptr otherwise.
    std::unique_ptr<TBucketCalendarTbl> BucketCalendarTbl;

    // ---- Properties ---------------------------------------------------------
    // The first command-line parameter in the site's operator-code format.
    QString TantoCD() const;
    // First character of FMenuLevel; a blank before the login.
    QChar MenuLevel() const;
    THVSetUp& HVSetUp() const;
    THVResource& HVResource() const;
    bool IsSectoralMode() const;
    bool SimpleMode() const;
    bool TokenMode() const { return FTokenMode; }
    THVLoginInfo LoginInfo() const { return *FLoginInfo; }
    PHVLoginInfo LoginInfoPtr() const { return FLoginInfo.get(); }
    QString ParamSeizoNo() const { return FParamSeizoNo; }
    void SetParamSeizoNo(const QString& Value) { FParamSeizoNo = Value; }
    int ParamTabNo() const { return FParamTabNo; }
    void SetParamTabNo(int Value) { FParamTabNo = Value; }
    const QStringList& ParamKmSeqNo() const { return FParamKmSeqNo; }
    QString RefreshToken() const { return FRefreshToken; }
    int ExpiresIn() const { return FExpiresIn; }
    TConnectionList* ConnectionList() const { return FConnectionList.get(); }
    THelvinDMLegacy& Legacy() const { return *FLegacy; }

    // Menu level of the login, upper-cased; "-" when the server sent none.
    QString FMenuLevel;
    QString FLostQuery;
    plat::TDateTime ExecuteDate = 0;
    QString IPAddress;
    bool UsedDrawFlg = false;
    bool V3SShiftUsedFlg = false;
    TCaptionTypeRec InputFont;
    TCaptionTypeRec ViewFont;
    plat::TDateTime CalEndDate = 0;

    // Registers the module with the utility library.
    void SetOrvelLibUseDM();
    // Gives a form and the components it owns directly the configured fonts.
    void FormFontSetValue(QWidget* Frm);
    // Published handler without a body.
    void HVResourceLanguageChanged(QObject* Sender) { (void)Sender; }
    // The login's work event: lets window messages run during the transfer.
    bool HttpWorkProcessMessages(plat::THttpClient* Sender);

    // ---- Components ---------------------------------------------------------
    THVNoConnection* Database() const { return FDatabase.get(); }
    THVNoConnection* HATUBANDB() const { return FHATUBANDB.get(); }
    THATUBAN* HATUBAN() const { return FHATUBAN.get(); }
    THVQuery* queGetSysDate() const { return FqueGetSysDate.get(); }
    THVQuery* queBucket() const { return FqueBucket.get(); }
    THVQuery* queLockLog() const { return FqueLockLog.get(); }

    // ---- Session values (set at start-up and login) -------------------------
    // Worker tasks read them while the main thread may set them.
    QString RestURL() const override { return Locked(FRestURL); }
    void SetRestURL(const QString& Value) { SetLocked(FRestURL, Value); }
    QString RestURL2() const override { return Locked(FRestURL2); }
    void SetRestURL2(const QString& Value) { SetLocked(FRestURL2, Value); }
    QString SessionID() const override { return Locked(FSessionID); }
    void SetSessionID(const QString& Value) { SetLocked(FSessionID, Value); }
    QString TokenType() const override { return Locked(FTokenType); }
    void SetTokenType(const QString& Value) { SetLocked(FTokenType, Value); }
    int LogID() const override { return Locked(FLogID); }
    void SetLogID(int Value) { SetLocked(FLogID, Value); }
    int SaveTagID() const override { return Locked(FSaveTagID); }
    void SetSaveTagID(int Value) { SetLocked(FSaveTagID, Value); }
    THVWindowHandle MainWindowHandle() const override { return Locked(FMainWindowHandle); }
    void SetMainWindowHandle(THVWindowHandle Value) { SetLocked(FMainWindowHandle, Value); }

    // ---- HTTP clients -------------------------------------------------------
    // General requests.
    plat::THttpClient* IdHTTP() const override { return FIdHTTP.get(); }
    // Number blocks.
    plat::THttpClient* httpSeq() const override { return FhttpSeq.get(); }
    // The keep-alive request only.
    plat::THttpClient* httpJob() const { return FhttpJob.get(); }
    // The server date only.
    plat::THttpClient* httpDate() const { return FhttpDate.get(); }

    // A CA file (PEM) trusted besides the system's store by every HTTP client
    // of the process (the HELVIN_CA_FILE setting); empty for none.
    void SetCaFile(const QString& APath);

    // ---- Request wrappers ---------------------------------------------------
    // GET RestURL + "/api" + URL through AHTTP, or IdHTTP when none is given,
    // with the session id and the saved-tag id.
    THVResponseRec GetRequest(THVWindowHandle AHandle, const QString& URL, plat::THttpClient* AHTTP = nullptr);
    // POST to RestURL + "/api" + RestURL2 + URL, or to URL itself when
    // AbsolutePath is true, through Sender, or IdHTTP when Sender is nullptr.
    THVResponseRec PostRequest(plat::THttpClient* Sender, const QString& URL, const QString& Contents,
                               bool AbsolutePath);
    // DELETE RestURL + "/api" + URL through IdHTTP.
    THVResponseRec DeleteRequest(const QString& URL);

    // Asynchronous forms: the request runs on a task of the thread pool and
    // returns at once; ResponseEvent (required) is called on the main thread
    // with Sender and the result, and the task waits for it. An exception the
    // request raises instead of a result goes to the main thread's error
    // handling and the event is not called. The GET's error page owner is
    // Sender's window when Sender is a widget with a native window.
    void GetRequest(QObject* Sender, const QString& URL, THVHttpResponseEvent ResponseEvent,
                    plat::THttpClient* AHTTP);
    void PostRequest(QObject* Sender, const QString& URL, const QString& Contents,
                     THVHttpResponseEvent ResponseEvent);
    void DeleteRequest(QObject* Sender, const QString& URL, THVHttpResponseEvent ResponseEvent);

    // The server's date and time, or the local clock's on any failure.
    plat::TDateTime GetSysDate();
    // Older form through the SQL dataset: the database's date plus the
    // settings' offset, GetFromDbFlg True; the local clock and False on any
    // failure.
    plat::TDateTime GetSysDate(bool& GetFromDbFlg);

    // ---- Checks used by the plan model (helvin_dm_checks.cpp) ----------------
    // The person KeyCD in the person master of the master-data module: its
    // name, or ErrorFlag with the not-found (or empty-code) message.
    static void ErrorCheckTanto(const QString& KeyCD, QString& ResultNM, QString& ErrorMes, bool& ErrorFlag);

    // ---- Master-code checks (helvin_dm_master_checks.cpp) -------------------
    // Each check looks KeyCD up in its master on qCheck (the query runs also
    // for an empty key) and gives the code's name in ResultNM, or ErrorFlag
    // with the not-found message ("MES_NULLERROR" for an empty key) in
    // ErrorMes. Every value travels as a parameter, so a key with a quote in
    // it is simply not found. qCheck stays open for the caller to read the
    // found row (ErrorCheckSeizoNo closes it); the next check clears it. Some
    // checks also fill ResultNM2..ResultNM7. A refused SELECT raises and
    // leaves the outputs as they were. Main thread only: the checks share
    // qCheck and the result fields.
    THVQuery* qCheck() const;
    QString ResultNM2, ResultNM3, ResultNM4, ResultNM5, ResultNM6, ResultNM7;
    void ErrorCheckMaker(const QString& KeyCD, QString& ResultNM, QString& ErrorMes, bool& ErrorFlag);
    // The caption is "HINSYUCD" for MID "HINMOK", else MID + "_HINSYUCD".
    void ErrorCheckMeisyo(const QString& MID, const QString& KeyCD, QString& ResultNM, QString& ErrorMes,
                          bool& ErrorFlag);
    // ResultNM2: the colour as decimal text, white when not found.
    void ErrorCheckFuryo(const QString& KeyCD, QString& ResultNM, QString& ErrorMes, bool& ErrorFlag);
    void ErrorCheckKanagata(const QString& KeyCD, QString& ResultNM, QString& ErrorMes, bool& ErrorFlag);
    // A found customer must also have every role of TypeSet; each missing
    // role sets ErrorFlag and its message (the last one wins), the name stays.
    void ErrorCheckTokui(const QString& KeyCD, TTokuiTypeSet TypeSet, QString& ResultNM, QString& ErrorMes,
                         bool& ErrorFlag);
    void ErrorCheckKPTN(const QString& KeyCD, QString& ResultNM, QString& ErrorMes, bool& ErrorFlag);
    void ErrorCheckLocation(const QString& KeyCD, QString& ResultNM, QString& ErrorMes, bool& ErrorFlag);
    // ResultNM2: the colour as decimal text, white when not found.
    void ErrorCheckSagyo(const QString& KeyCD, QString& ResultNM, QString& ErrorMes, bool& ErrorFlag);
    void ErrorCheckKikai(const QString& KeyCD, QString& ResultNM, QString& ErrorMes, bool& ErrorFlag);
    void ErrorCheckBumon(const QString& KeyCD, QString& ResultNM, QString& ErrorMes, bool& ErrorFlag);
    THVQuery* ErrorCheckBuzai(const QString& KeyCD, QString& ResultNM, QString& ErrorMes, bool& ErrorFlag);
    void ErrorCheckKikaiGR(const QString& KeyCD, QString& ResultNM, QString& ErrorMes, bool& ErrorFlag);
    void ErrorCheckTantoGR(const QString& KeyCD, QString& ResultNM, QString& ErrorMes, bool& ErrorFlag);
    THVQuery* ErrorCheckKikaiTBL(const QString& KeyCD, QString& ResultNM, QString& ErrorMes, bool& ErrorFlag);
    // Also an error when the group is found but KoteiCD does not occur in
    // KeyCD; an empty KoteiCD is no error.
    THVQuery* ErrorCheckKikaiTBL(const QString& KeyCD, const QString& KoteiCD, QString& ResultNM, QString& ErrorMes,
                                 bool& ErrorFlag);
    THVQuery* ErrorCheckTantoTBL(const QString& KeyCD, QString& ResultNM, QString& ErrorMes, bool& ErrorFlag);
    // ResultNM2: the second name (cleared when not found); closes qCheck.
    void ErrorCheckSeizoNo(const QString& KeyCD, QString& ResultNM, QString& ErrorMes, bool& ErrorFlag);
    void ErrorCheckBuhinCD(const QString& KeyCD, QString& ResultNM, QString& ErrorMes, bool& ErrorFlag);
    // The part numbered KeyCD (blanks trimmed) of order SeizoNo; ResultNM2..7:
    // material, part number, quantity, part code, remark, memo.
    void ErrorCheckBuhinKoMst(const QString& SeizoNo, const QString& KeyCD, QString& ResultNM, QString& ErrorMes,
                              bool& ErrorFlag);
    // The step numbered KeyCD of part BuNo (both trimmed) of order SeizoNo:
    // its process code; ResultNM2 the process name, ResultNM3 the step id.
    void ErrorCheckKeikakuMst(const QString& SeizoNo, const QString& BuNo, const QString& KeyCD, QString& ResultNM,
                              QString& ErrorMes, bool& ErrorFlag);
    void ErrorCheckKOTEID(const QString& KeyCD, QString& ResultNM, QString& ErrorMes, bool& ErrorFlag);
    void ErrorCheckKOTEIC(const QString& KeyCD, QString& ResultNM, QString& ErrorMes, bool& ErrorFlag);
    void ErrorCheckKOTEIK(const QString& KeyCD, QString& ResultNM, QString& ErrorMes, bool& ErrorFlag);
    void ErrorCheckKOTEIG(const QString& KeyCD, QString& ResultNM, QString& ErrorMes, bool& ErrorFlag);
    void ErrorCheckJIGU(const QString& KeyCD, QString& ResultNM, QString& ErrorMes, bool& ErrorFlag);
    void ErrorCheckSeizoKbn(const QString& KeyCD, QString& ResultNM, QString& ErrorMes, bool& ErrorFlag);
    void ErrorCheckSiire(const QString& KeyCD, QString& ResultNM, QString& ErrorMes, bool& ErrorFlag);
    // ToriKbn 1, 2, 3 demand the supplier's purchase, outsourcing or in-house
    // kind; a failed demand, or (UserCode74) a stopped supplier, is an error
    // without ResultNM.
    void ErrorCheckSiire2(const QString& KeyCD, int ToriKbn, QString& ResultNM, QString& ErrorMes, bool& ErrorFlag);
    THVQuery* ErrorCheckJiguTbl(const QString& KeyCD, QString& ResultNM, QString& ErrorMes, bool& ErrorFlag);
    // KeyCD is a list of bucket codes (commas and blanks separate them,
    // double quotes group one); ResultNM gets one comma-separated name per
    // item, empty for unknown codes, which the error message lists.
    void ErrorCheckSomeBucketMst(const QString& KeyCD, QString& ResultNM, QString& ErrorMes, bool& ErrorFlag);
    // True when the database has the table ATableName (qCheck, closed again).
    bool TableExists(const QString& ATableName);
    // The NMFIELD of the TABLE row whose FIELD is DATA, empty when none;
    // whether such a row exists. TABLE must be a master table of the suite,
    // FIELD and NMFIELD plain identifiers: anything else raises
    // EHVDatabaseError and sends nothing. queGetSysDate is closed afterwards.
    QString CodeToName(const QString& TABLE, const QString& FIELD, const QString& DATA, const QString& NMFIELD);
    bool OverlapCheck(const QString& TABLE, const QString& FIELD, const QString& DATA);

    // ---- Result and purchase date checks (helvin_dm_date_checks.cpp) --------
    // Whether a result or a purchase may still be entered for a date. Times
    // are HHMM numbers, -1 for none. The UseServer forms read the period from
    // the server's settings table (queSelSettingValue) and store its in-force
    // flag in the settings object; the others read the settings object. A
    // server date that cannot be read raises EConvertError; the process-wide
    // date format is never touched. The completion checks report through
    // pubErrorMessage or Msg (and an error box when asked) and never raise
    // for a blocked date. Main thread only.
    QString JisekInpKikanStr, JisekInpKikanStr2, pubErrorMessage;
    // Result input period: start and end times compared as HHMM numbers.
    bool JisekiDateCheck(plat::TDateTime ckDate, int ckTime, bool UseServer);
    // The server's result period, compared with a date and time.
    bool JisekiDateCheck(plat::TDateTime ckDateTime);
    // The purchase input period of the settings, dates only.
    bool JisekiDateCheck2(plat::TDateTime ckDate, int ckTime);
    // Purchase input period: the period's times are turned into minutes
    // first, so 0790 counts as 0830.
    bool SiireDateCheck(plat::TDateTime ckDate, int ckTime, bool UseServer);
    bool SiireDateCheck(plat::TDateTime ckDate, bool TimeCheck);
    // With UserCode57: false, with ErrorMsg, when the person's daily report of
    // the working day of YmdS is entered (InsertFlg) or approved.
    bool JisekiSyukinDataCheck(bool InsertFlg, const QString& TantoCD, plat::TDateTime YmdS, QString& ErrorMsg);
    // KataKanJiseki: rule 1 blocks from the day after the inspection or
    // completion date at the day-change time, rule 2 once the date is set.
    bool JisekiKanryoCheck(plat::TDateTime ckDate, const QString& seizono, bool DispDialog);
    bool JisekiKanryoCheck2(plat::TDateTime ckDate, const QString& SEIZONO, bool DispDlg);
    // KataKanryo: rule 1 blocks as soon as ckDate lies after the date.
    // KanryoCase: -1 none, 1 inspected / 2 completed (rule 1), 3 / 4 (rule 2).
    bool JisekiKanryoCheck3(plat::TDateTime ckDate, const QString& SEIZONO, int& KanryoCase, bool DispDlg);
    // KataKanKoutei on given dates (0 = not set) or on the order's dates.
    bool JisekiKanryoCheck4(plat::TDateTime ckDate, plat::TDateTime KanryoYmd, plat::TDateTime KensyYmd,
                            int& KanryoCase, QString& Msg, bool DispDlg);
    bool JisekiKanryoCheck4(plat::TDateTime ckDate, const QString& SEIZONO, int& KanryoCase, QString& Msg,
                            bool DispDlg);
    bool JisekiKanryoCheck4_BeforProc(int& KataKanryoKoutei, int& KataKanryoKouteiYmd, int& KanryoCase);
    bool JisekiKanryoCheck4_MainProc(plat::TDateTime ckDate, plat::TDateTime KanryoYmd, plat::TDateTime KensyYmd,
                                     int KataKanryoKoutei, int KataKanryoKouteiYmd, int& KanryoCase, QString& Msg,
                                     bool DispDlg);
    // True, with the period's end in SIENDYMD, when the supplier's purchases
    // of the date are closed; false when the closing table does not exist.
    bool SimekirizumiCheck(THVQuery* ckQuery, plat::TDateTime ckDate, const QString& ckSICD,
                           plat::TDateTime& SIENDYMD);

    // ---- Display formats and value checks (common/dm_formats.h) -------------
    QString OrvelSuryoFormatKeishiki() const;
    QString OrvelSuryoKeisiki() const;
    QString OrvelKingakuFormatKeishiki() const;
    QString OrvelKingakuKeisiki() const;
    QString OrvelTankaFormatKeishiki() const;
    QString OrvelTankaKeisiki() const;
    QString OrvelSuryoFormatFloat(const QString& Dummy, double Suryo) const;
    QString OrvelKingakuFormatFloat(const QString& Dummy, double Kingaku, const QString& RateCD = QString()) const;
    QString OrvelTankaFormatFloat(const QString& Dummy, double Kingaku, const QString& RateCD = QString()) const;
    QString OrvelKBSuryoFormatFloat(const QString& Dummy, double Suryo) const;
    QString OrvelSiireSuryoFormatFloat(double Suryo) const;
    double OrvelSuryoCheck(double Suryo) const;
    double OrvelKingakuCheck(double Kingaku, bool CheckOverFlg, bool DispDialogFlg) const;
    double OrvelTankaCheck(double Tanka) const;
    QString SizeBikouSet(double KSIZEW, double KSIZEL, double KSIZEH, double MSIZEP, double MSIZEH) const;
    bool BlobUpload(int& BlobSeqNo, const QByteArray* BinaryData, const QString& FileName, const QString& Biko,
                    const QString& BlobID = QString(), const QString& Title1 = QString(),
                    const QString& Title2 = QString());
    bool BlobDownload(int BlobSeqNo, QByteArray* BinaryData, QString& FileName, QString& Biko);
    bool BlobDelete(int BlobSeqNo);
    // Frees the shared amount calculator (common/class_hv_calc.h).
    void FreeOfKingakuCal();

    // ---- Rates, man-hours and other helpers (common/dm_rates.h) --------------
    // The rate operations run on Legacy().qCheck() with the module's settings;
    // with Rate_use off they answer 0 or empty and send nothing.
    double ConvRate_Get(const QString& SICD, plat::TDateTime YMD);
    double ConvRate_Get_TokuiMst(const QString& TOKUICD, plat::TDateTime YMD);
    double RateCalc(double CONVRATE, int CALCKBN1, int CALCKBN2, int CALCKBN3, double Value) const;
    void RateCalcKbn_Get(const QString& SICD, int& CALCKBN1, int& CALCKBN2, int& CALCKBN3);
    void RateCalcKbn_Get_TokuiMst(const QString& TOKUICD, int& CALCKBN1, int& CALCKBN2, int& CALCKBN3);
    // The supplier's rate code and name from the master-data module's cache.
    void RateCD_NM_Get(const QString& SICD, QString& RATECD, QString& RATENM);
    void RateCD_NM_Get_TokuiMst(const QString& TOKUICD, QString& RATECD, QString& RATENM);
    // Man-hours in the site's unit (the settings' KousuType).
    QString KosuTani() const;
    int KosuStrToMin(const QString& KosuStr) const;
    int KosuToMin(double Kosu) const;
    double MinToKosu(int Min) const;
    QString MinToKosuStr(int Min) const;
    std::int32_t DarkColor(std::int32_t Color) const;
    int SeizoCountUp(const QString& KataCd, int SeizoKbn);
    // Raises: this program does not store die counters (nothing is sent).
    void SeizoCntUpdate(int KAISUU, const QString& KATACD, int SEIZOKBN);
    void DateTimeParam_ZeroToNull(THVQuery* Q) const;
    // The shared amount calculator, made on first use.
    TKingakuCal* GetKingakuCal();

private:
    void ReadCommandLine();
    void ApplyTokenRule(const QString& SetupFolder);
    void FindClientCertificate();
    void CheckServiceStatus();
    // A status other than 200 of the first form's login.
    void LoginRefused(const THVResponseRec& Response);
    // The login request, asked again while the server is busy for a moment;
    // nullopt when the program was asked to end while it waited.
    std::optional<THVResponseRec> PostLogin(const QString& Contents);
    // When the last login request went and its answer came (this PC's clock).
    plat::TDateTime FLoginSentAt = 0;
    plat::TDateTime FLoginReceivedAt = 0;
    void LoginNotJson(const THVResponseRec& Response);

    template <class T>
    T Locked(const T& Field) const
    {
        std::lock_guard lock(FLock);
        return Field;
    }
    template <class T>
    void SetLocked(T& Field, const T& Value)
    {
        std::lock_guard lock(FLock);
        Field = Value;
    }

    QStringList FParams;
    bool FTokenMode = false;
    QString FParamSeizoNo;
    int FParamTabNo = 0;
    QStringList FParamKmSeqNo;
    QString FRefreshToken;
    int FExpiresIn = 0;
    int FStartLimitMs = 50 * 1000;
    int FSilentWaitSec = kDefaultSilentWaitSec;
    // HELVIN_SILENT_WAIT_SEC as setup.ini gave it (0: not given).
    int FSilentWaitSetSec = 0;
    int FSaveLimitMs = 30 * 60 * 1000;
    std::unique_ptr<THVLoginInfo> FLoginInfo;
    bool FDestroyed = false;
    int FjobTimerTag = 0;

    mutable std::mutex FLock; // the session values are read by worker tasks
    QString FRestURL;
    QString FRestURL2;
    QString FSessionID;
    QString FTokenType;
    int FLogID = 0;
    int FSaveTagID = 0;
    THVWindowHandle FMainWindowHandle = 0;

    std::unique_ptr<plat::THttpClient> FIdHTTP;
    std::unique_ptr<plat::THttpClient> FhttpSeq;
    std::unique_ptr<plat::THttpClient> FhttpJob;
    std::unique_ptr<plat::THttpClient> FhttpDate;
    std::unique_ptr<THVNoConnection> FDatabase;
    std::unique_ptr<THVNoConnection> FHATUBANDB;
    std::unique_ptr<THATUBAN> FHATUBAN;
    std::unique_ptr<THVQuery> FqueGetSysDate;
    std::unique_ptr<THVQuery> FqueBucket;
    std::unique_ptr<THVQuery> FqueLockLog;
    std::unique_ptr<THelvinDMLegacy> FLegacy;
    std::unique_ptr<TCalendarTbl> FCalendarTbl;
    std::unique_ptr<TConnectionList> FConnectionList;
    std::unique_ptr<QTimer> FjobTimer;
};

// The one central data module; nullptr before it is created and after it is
// destroyed.
extern THelvinDM* HelvinDM;
